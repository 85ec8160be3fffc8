// Legacy text patchers: "qor v2;" text builds the same object graph as the
// JSON form of the same patch; connect indices count from the newest box;
// hidden, lcolor, fasten, setfont and "user com"; the "#N" legacy creator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/app/appsteps.h"
#include "core/object/newobject_state.h"
#include "internals/newobj.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpreset.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Test object that adds a fixed number to each int it gets and passes the sum on. Chained through
// cords, several of them show whether a patch is really wired up, and their count shows what was
// freed.
struct Adder {
    t_object ob;
    t_atom_long addend;
    void* out;
};

t_class* s_adder = nullptr;
// Points at the running fixture's heard vector and is null between tests. All adders write to the
// same vector, so the order of its entries is the order in which the objects ran.
std::vector<t_atom_long>* s_heard = nullptr;
// Constructions minus frees over the whole process. Tests compare it with a value taken beforehand
// instead of expecting an absolute count.
long s_adders_alive = 0;

// Without arguments the addend is 0, so a bare "ltest_add" passes numbers through unchanged. One
// inlet and one outlet are made because the cords in the test patches attach to index 0 on both
// sides.
void* adder_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Adder*>(object_alloc(s_adder));
    x->addend = argc > 0 ? atom_getlong(argv) : 0;
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    ++s_adders_alive;
    return x;
}

void adder_free(Adder*)
{
    --s_adders_alive;
}

void adder_int(Adder* x, t_atom_long n)
{
    // The sum is noted before it goes out. The outlet call runs the connected objects before it
    // returns, so noting it afterwards would list a chain's results back to front.
    if (s_heard)
        s_heard->push_back(n + x->addend);
    outlet_int(x->out, n + x->addend);
}

// One box of a graph: class, text, rectangle, hidden.
struct BoxShape {
    std::string cls;
    std::string text;
    t_rect rect;
    int hidden;
    // Height is left out on purpose: a legacy "newex" line gives only x, y and width, and the JSON
    // form of the same patch writes a height of 0, so the two heights need not agree.
    bool operator==(const BoxShape& o) const
    {
        return cls == o.cls && text == o.text && rect.x == o.rect.x && rect.y == o.rect.y &&
               rect.width == o.rect.width && hidden == o.hidden;
    }
};

// Ends are held as positions in the box list instead of pointers, which lets cords from two
// separate patchers be compared. The positions count from the oldest box, unlike the indices in
// legacy "connect" lines.
struct CordShape {
    long from, outlet, to, inlet;
    int hidden;
    bool operator==(const CordShape& o) const
    {
        return from == o.from && outlet == o.outlet && to == o.to && inlet == o.inlet && hidden == o.hidden;
    }
};

// Gives an empty string both for a box without a text buffer and for one whose buffer holds no
// atoms. Otherwise atom_gettext allocates the text, as pointer and size start at null and 0, and
// it is freed here once copied.
std::string boxText(t_jbox* b)
{
    if (!b->b_text || atombuf_count(b->b_text) == 0)
        return "";
    char* text = nullptr;
    long size = 0;
    atom_gettext(atombuf_count(b->b_text), b->b_text->a_argv, &size, &text, 0);
    std::string s = text ? text : "";
    sysmem_freeptr(text);
    return s;
}

// The object graph of a patcher: boxes in list order, cords by box index.
struct Graph {
    std::vector<BoxShape> boxes;
    std::vector<CordShape> cords;
};

Graph graphOf(t_jpatcher* p)
{
    Graph g;
    std::vector<void*> boxes = jpatcher_list_items(p->p_boxes);
    // Linear search for a box's position. A cord end that is not in this patcher's list gives -1,
    // so a stray connection shows up as a mismatch instead of being dropped.
    auto indexOf = [&](void* b) {
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i] == b)
                return static_cast<long>(i);
        return -1L;
    };
    for (void* item : boxes) {
        auto* b = static_cast<t_jbox*>(item);
        g.boxes.push_back({jbox_getclassname(b)->s_name, boxText(b), b->b_patching_rect, b->b_hidden});
    }
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        g.cords.push_back({indexOf(l->box1), static_cast<long>(l->outletnum), indexOf(l->box2),
                           static_cast<long>(l->inletnum), jpatchline_get_hidden(&l->l_ob)});
    }
    return g;
}

// The length is passed explicitly, and the result is null when the text is refused or makes no
// patcher. The caller owns what comes back: tests either hand it to keep() or free it themselves.
t_jpatcher* fromLegacy(const std::string& text)
{
    return reinterpret_cast<t_jpatcher*>(
        jpatcher_fromlegacytext("test", text.c_str(), static_cast<long>(text.size()), 0, nullptr));
}

t_jpatcher* fromJson(const std::string& json)
{
    t_dictionary* d = dictionary_fromjson(json.c_str());
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so can't
    // be used in a function that returns one.
    EXPECT_TRUE(d) << json;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    // The dictionary is only needed while the patcher is constructed, so it is freed here and the
    // caller is left with the patcher alone.
    object_free(d);
    return p;
}

class Legacy : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        fontinfo_init();   // the built-in font numbers, as at start-up
        // The class outlives each test, so it is made and registered on the first SetUp only. The
        // static pointer doubles as the "already done" flag.
        if (!s_adder) {
            t_class* c = class_new("ltest_add", as_method(adder_new), as_method(adder_free), sizeof(Adder), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(adder_int), "int", A_LONG, 0);
            class_register(gensym("box"), c);
            s_adder = c;
        }
        s_heard = &heard;
    }
    void TearDown() override
    {
        // Patchers go while s_heard still points at a live vector, so an adder that ran during the
        // free would have somewhere to write.
        for (t_jpatcher* p : made)
            object_free(p);
        s_heard = nullptr;
    }
    // Marks a patcher to be freed in TearDown, even when an assertion ends the test early. Null
    // passes through unrecorded, so a call can wrap a read that may fail and be checked
    // afterwards. A patcher given to keep() must not be freed by the test as well.
    t_jpatcher* keep(t_jpatcher* p)
    {
        if (p)
            made.push_back(p);
        return p;
    }
    std::vector<t_jpatcher*> made;
    std::vector<t_atom_long> heard;
};

// With three boxes made, legacy index 0 is the third box, 1 the second and 2 the first. So
// "connect 2 0 1 0" joins the first box to the second, and "connect 1 0 0 0" the second to the
// third, which are obj-1 to obj-2 and obj-2 to obj-3 in the JSON.
TEST_F(Legacy, TextAndJsonOfOnePatchBuildTheSameGraph)
{
    t_jpatcher* legacy = keep(fromLegacy("qor v2;\n"
                                         "#N vpatcher 10 59 610 459;\n"
                                         "#P newex 50 50 50 196617 ltest_add 5;\n"
                                         "#P newex 50 100 60 196617 ltest_add 7;\n"
                                         "#P hidden newex 200 100 40 196617 ltest_add 1;\n"
                                         "#P connect 2 0 1 0;\n"
                                         "#P hidden connect 1 0 0 0;\n"
                                         "#P pop;\n"));
    ASSERT_TRUE(legacy);
    t_jpatcher* json = keep(fromJson(R"({"patcher":{"boxes":[
        {"box":{"qorclass":"newobj","text":"ltest_add 5","patching_rect":[50,50,50,0],"id":"obj-1"}},
        {"box":{"qorclass":"newobj","text":"ltest_add 7","patching_rect":[50,100,60,0],"id":"obj-2"}},
        {"box":{"qorclass":"newobj","text":"ltest_add 1","patching_rect":[200,100,40,0],"id":"obj-3","hidden":1}}],
      "lines":[
        {"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
        {"patchline":{"source":["obj-2",0],"destination":["obj-3",0],"hidden":1}}]}})"));
    ASSERT_TRUE(json);
    const Graph a = graphOf(legacy), b = graphOf(json);
    ASSERT_EQ(a.boxes.size(), 3u);
    ASSERT_EQ(a.cords.size(), 2u);
    EXPECT_TRUE(a.boxes == b.boxes);
    EXPECT_TRUE(a.cords == b.cords);
    EXPECT_EQ(a.boxes[2].text, "ltest_add 1") << "the last box made is in front";
    EXPECT_EQ(a.boxes[2].hidden, 1);

    // both run: 1 -> +5 -> +7 -> +1
    auto* first = static_cast<t_jbox*>(linklist_getindex(legacy->p_boxes, 0));
    heard.clear();
    object_method(first->b_object, gensym("int"), t_atom_long(1));
    EXPECT_EQ(heard, (std::vector<t_atom_long>{6, 13, 14}));
    EXPECT_EQ(gensym("#P")->s_thing, nullptr) << "the reader leaves no patcher bound";
    EXPECT_EQ(legacy->p_importing, 0);
}

// The fourth number packs font and size: 196617 is 3 * 65536 + 9, so the high part gives font
// number 3 and the low part size 9. What follows it is the text of the box.
TEST_F(Legacy, NewexTakesRectangleFontAndText)
{
    t_jpatcher* p = keep(fromLegacy("qor v2; #N vpatcher 10 59 610 459; #P newex 50 50 50 196617 metro 100; #P pop;"));
    ASSERT_TRUE(p);
    auto* b = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
    ASSERT_TRUE(b);
    EXPECT_EQ(boxText(b), "metro 100");
    EXPECT_EQ(b->b_patching_rect.x, 50);
    EXPECT_EQ(b->b_patching_rect.y, 50);
    EXPECT_EQ(b->b_patching_rect.width, 50);
    EXPECT_EQ(b->b_fontname, gensym("Geneva")) << "font number 3";
    EXPECT_EQ(b->b_fontsize, 9.0) << "size code 9";
    // The "vpatcher" line gives edges, not a size: left 10, top 59, right 610, bottom 459. Width
    // is 610 - 10 = 600 and height 459 - 59 = 400.
    EXPECT_EQ(p->p_defrect.width, 600);
    EXPECT_EQ(p->p_defrect.height, 400);
}

TEST_F(Legacy, SetfontChangesTheFontOfTheBoxesThatFollow)
{
    t_jpatcher* p = keep(fromLegacy("qor v2; #N vpatcher 0 0 100 100; #P window setfont Courier 14.;"
                                    "#P newex 5 5 50 196617 ltest_add; #P pop;"));
    ASSERT_TRUE(p);
    auto* b = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
    // The box line still carries 196617, which alone would give Geneva at 9 as in the test above.
    // The font set by "setfont" wins over it.
    EXPECT_EQ(b->b_fontname, gensym("Courier"));
    EXPECT_EQ(b->b_fontsize, 14.0);
}

// Box indices here are 2 for the box at 10 10, 1 for the one at 10 80 and 0 for the one at 90 80.
// "fasten" takes the same four numbers as "connect" and then x y pairs, "lcolor" colours the cord
// made just before it, and a fifth number on "connect" is that cord's colour.
TEST_F(Legacy, CordColoursMidpointsAndRefusals)
{
    qortest::ConsoleCapture capture;
    t_jpatcher* p = keep(fromLegacy("qor v2; #N vpatcher 0 0 300 300;"
                                    "#P lcolor 1;"   // before any cord: nothing
                                    "#P newex 10 10 50 196617 ltest_add; #P newex 10 80 50 196617 ltest_add;"
                                    "#P newex 90 80 50 196617 ltest_add;"
                                    "#P fasten 2 0 1 0 30 40 30 60 7;"
                                    "#P lcolor 1;"
                                    "#P connect 2 0 0 0 -1;"
                                    "#P connect 2 0 zero 0;"
                                    "#P pop;"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(capture.contains("patcher: connect: invalid arguments"));
    // Two cords from four attempts at touching one: the early "lcolor" has nothing to colour, and
    // the "connect" with a symbol for an index is reported and makes no cord.
    ASSERT_EQ(jpatcher_list_items(p->p_lines).size(), 2u);
    // Cords are listed newest first, the reverse of the boxes, so index 0 is the later "connect"
    // and index 1 the "fasten" before it.
    auto* hiddenCord = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, 0));
    auto* fastened = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, 1));
    EXPECT_EQ(jpatchline_get_hidden(&hiddenCord->l_ob), 1) << "a negative colour hides the cord";
    t_jrgba c{};
    jpatchline_get_color(&fastened->l_ob, &c);
    EXPECT_NEAR(c.red, 0.6667, 1e-4);
    long n = 0;
    t_atom* av = nullptr;
    // With count 0 and a null pointer going in, the attribute call allocates the atoms, and the
    // test frees them below. The values are 30 40 30 60, so the last one is the y of the second
    // point.
    object_attr_getvalueof(&fastened->l_ob, gensym("midpoints"), &n, &av);
    ASSERT_EQ(n, 4) << "the odd last atom is ignored";
    EXPECT_EQ(atom_getfloat(av + 3), 60);
    sysmem_freeptr(av);
}

TEST_F(Legacy, UserComMakesACommentWithTheTwoByteMarker)
{
    // a comment class that records the first legacy argument it is given
    static t_atom first;
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("ltest_comment", as_method(+[](t_symbol*, long argc, t_atom* argv) -> void* {
                          t_dictionary* d = object_dictionaryarg(argc, argv);
                          if (!d)
                              return nullptr;
                          auto* b = static_cast<t_jbox*>(object_alloc(c));
                          t_atom a;
                          atom_setobj(&a, d);
                          jbox_new(b, 0, 1, &a);
                          // The box is its own object, with no separate one inside it. This is set
                          // before jbox_ready, which comes last, once the box is fully set up.
                          b->b_object = &b->b_ob;
                          jbox_ready(b);
                          return b;
                      }),
                      as_method(+[](t_jbox* b) { jbox_free(b); }), sizeof(t_jbox), nullptr, A_GIMME, 0);
        // Has the constructor called with a dictionary, which the lambda above fetches with
        // object_dictionaryarg. Without one the constructor gives up and returns null.
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        // Receives the legacy arguments after the class name and keeps only the first. An empty
        // list leaves the earlier value alone, which is why the test resets it before reading any
        // text.
        class_addmethod(c, as_method(+[](t_dictionary*, t_symbol*, long argc, t_atom* argv) {
                            if (argc > 0)
                                first = argv[0];
                        }),
                        "stdargs", A_CANT, 0);
        class_register(gensym("box"), c);
        // "user com" ends up at the class known as "comment", so the alias routes it to this
        // recording class.
        class_alias(c, gensym("comment"));
    }
    atom_setlong(&first, 0);
    t_jpatcher* p = keep(fromLegacy("qor v2; #N vpatcher 0 0 300 300; #P user ltest_comment 10 10 100 hello;"
                                    "#P pop;"));
    ASSERT_TRUE(p);
    EXPECT_EQ(jpatcher_getcount(p), 1);
    // The first argument is the plain x position, 10. With "user com" the marker symbol takes that
    // first place instead.
    EXPECT_EQ(atom_getlong(&first), 10) << "no marker without com";
    t_jpatcher* q = keep(fromLegacy("qor v2; #N vpatcher 0 0 300 300; #P user com 10 10 100 hello; #P pop;"));
    ASSERT_TRUE(q);
    EXPECT_EQ(object_classname(linklist_getindex(q->p_boxes, 0)), gensym("ltest_comment"));
    EXPECT_EQ(atom_getsym(&first), gensym("twobytecomment"));

    // a class that cannot be made: a placeholder at the given place, 100 by 20
    qortest::ConsoleCapture capture;
    t_jpatcher* r = keep(fromLegacy("qor v2; #N vpatcher 0 0 300 300; #P user ltest_missing 15 25 100; #P pop;"));
    ASSERT_TRUE(r);
    auto* b = static_cast<t_jbox*>(linklist_getindex(r->p_boxes, 0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_bogus, 1);
    EXPECT_EQ(b->b_patching_rect.x, 15);
    EXPECT_EQ(b->b_patching_rect.width, 100);
    // The line gives only 15 25 100 for x, y and width, so the height of 20 comes from the reader.
    EXPECT_EQ(b->b_patching_rect.height, 20);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ltest_missing: no such object"));
    // "user" without a class symbol makes nothing
    t_jpatcher* e = keep(fromLegacy("qor v2; #N vpatcher 0 0 300 300; #P user 15 25; #P pop;"));
    ASSERT_TRUE(e);
    EXPECT_EQ(jpatcher_getcount(e), 0);
}

TEST_F(Legacy, NotALegacyPatcherIsRefused)
{
    // In turn: no text at all, a body without the header, another version number, and the right
    // header without its closing semicolon. Each is refused with the same error, which starts with
    // the name passed in.
    for (const char* text : {"", "#N vpatcher 0 0 1 1; #P pop;", "qor v3; #N vpatcher 0 0 1 1;", "qor v2"}) {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(jpatcher_fromlegacytext("bad.pat", text, static_cast<long>(std::strlen(text)), 0, nullptr), nullptr)
            << text;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bad.pat: not a legacy patcher")) << text;
    }
    qortest::ConsoleCapture capture;
    // 7 is the length of "qor v2;". The header is complete, so the text counts as legacy, but no
    // line makes a patcher, and that gets an error of its own.
    EXPECT_EQ(jpatcher_fromlegacytext("empty.pat", "qor v2;", 7, 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "empty.pat: legacy patcher makes no patcher"));
}

// "pop" normally ends construction and unbinds "#P". When the text stops short, the end of the
// read has to do both, or the patcher would stay marked as importing and later "#P" messages would
// still reach it.
TEST_F(Legacy, UnpoppedTextStillEndsConstruction)
{
    t_jpatcher* p = keep(fromLegacy("qor v2; #N vpatcher 0 0 300 300; #P newex 10 10 50 196617 ltest_add;"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->p_importing, 0);
    EXPECT_EQ(gensym("#P")->s_thing, nullptr);
}

// A subpatcher the text makes but no box takes (no "newobj" line follows its
// "pop", or the text never ends it) is freed when the read ends, with what it
// holds; one a box takes stays. Patchers take ids in the order made.
TEST_F(Legacy, SubpatcherNoBoxTakesIsFreedWithTheRead)
{
    struct Case {
        const char* text;
        long boxes;                // boxes of the patcher made
        std::vector<bool> alive;   // the inner patchers, in the order made
    } cases[] = {
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#P pop;\n"
         "#P newobj 30 30 60 196617 p inner;\n#P pop;\n",
         1, {true}},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#P pop;\n#P pop;\n", 0, {false}},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#P inlet 20 10 15;\n", 0, {false}},
        // the unended middle patcher goes, and the boxed one inside it with it
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#N vpatcher 20 20 200 200;\n"
         "#P pop;\n#P newobj 30 30 60 196617 p deep;\n",
         0, {false, false}},
        // two subpatchers, the second without its box line
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#P pop;\n"
         "#P newobj 30 30 60 196617 p one;\n#N vpatcher 20 20 200 200;\n#P pop;\n#P pop;\n",
         1, {true, false}},
    };
    for (const Case& c : cases) {
        t_jpatcher* probe = newPatcher();
        ASSERT_TRUE(probe);
        // Finds the number the next patcher will get. Ids look like "pat-" and a number, so
        // skipping 4 characters leaves the number: if the probe is pat-7, the outermost patcher of
        // the text is pat-8 and the inner ones are pat-9, pat-10 and so on. No other patcher may
        // be made in between.
        const long first = std::strtol(probe->p_patcherid->s_name + 4, nullptr, 10) + 1;
        object_free(probe);
        t_jpatcher* p = fromLegacy(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->p_patcherid, gensym(("pat-" + std::to_string(first)).c_str())) << c.text;
        EXPECT_EQ(jpatcher_getcount(p), c.boxes) << c.text;
        for (size_t i = 0; i < c.alive.size(); ++i) {
            const std::string id = "pat-" + std::to_string(first + 1 + static_cast<long>(i));
            EXPECT_EQ(jpatcher_frompatcherid(gensym(id.c_str())) != nullptr, c.alive[i]) << c.text << " inner " << i;
        }
        EXPECT_EQ(gensym("#P")->s_thing, nullptr) << c.text;
        // Freed here and not through keep(), since the loop below checks that a boxed subpatcher
        // goes with the patcher that holds its box.
        object_free(p);
        for (size_t i = 0; i < c.alive.size(); ++i) {
            const std::string id = "pat-" + std::to_string(first + 1 + static_cast<long>(i));
            EXPECT_EQ(jpatcher_frompatcherid(gensym(id.c_str())), nullptr) << c.text << " inner " << i;
        }
    }
}

// Text that makes more than one outermost patcher keeps the first; each
// further one goes with the read unless a box took it (an embedded box's "pop"
// takes the newest patcher), and one already freed with the box that held it
// is not freed again. Patchers take ids in the order made.
TEST_F(Legacy, FurtherOutermostPatchersGoUnlessABoxTookThem)
{
    // In the last row the second patcher is itself unwanted but has a box that took the third.
    // Freeing the second frees the third with it, so both ids must be gone and the third must not
    // be freed again on its own.
    struct Case {
        const char* what;
        const char* text;
        long boxes;                // boxes of the patcher made
        std::vector<bool> alive;   // the further patchers, in the order made
        long heldInlets;           // inlets of the first box's held patcher, -1 for none
    } cases[] = {
        {"no box takes it",
         "qor v2;\n#N vpatcher 0 0 400 400;\n#P pop;\n#N vpatcher 0 0 100 100;\n#P inlet 10 10 15;\n#P pop;\n", 0,
         {false}, -1},
        {"an embedded box of the first takes it",
         "qor v2;\n#N vpatcher 0 0 400 400;\n#P bpatcher 10 10 100 100 0 0 <none> 2;\n#P pop;\n"
         "#N vpatcher 0 0 100 100;\n#P inlet 10 10 15;\n#P pop;\n#BP pop;\n",
         1, {true}, 1},
        {"an embedded box takes it before its text ends",
         "qor v2;\n#N vpatcher 0 0 400 400;\n#P bpatcher 10 10 100 100 0 0 <none> 2;\n#P pop;\n"
         "#N vpatcher 0 0 100 100;\n#BP pop;\n#P inlet 10 10 15;\n#P inlet 40 10 15;\n",
         1, {true}, 2},
        {"a box of an earlier further patcher takes it",
         "qor v2;\n#N vpatcher 0 0 400 400;\n#P pop;\n#N vpatcher 0 0 300 300;\n"
         "#P bpatcher 10 10 100 100 0 0 <none> 2;\n#P pop;\n#N vpatcher 0 0 100 100;\n#P inlet 10 10 15;\n"
         "#P pop;\n#BP pop;\n",
         0, {false, false}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qortest::ConsoleCapture console;
        t_jpatcher* probe = newPatcher();
        ASSERT_TRUE(probe);
        const long first = std::strtol(probe->p_patcherid->s_name + 4, nullptr, 10) + 1;
        object_free(probe);
        auto idOf = [&](size_t i) { return gensym(("pat-" + std::to_string(first + 1 + static_cast<long>(i))).c_str()); };
        t_jpatcher* p = fromLegacy(c.text);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->p_patcherid, gensym(("pat-" + std::to_string(first)).c_str()));
        // One warning for each read, not for each extra patcher: the last row makes two further
        // patchers and still expects a count of 1.
        EXPECT_EQ(console.countContaining(POSTLEVEL_WARN, "legacy patcher makes more than one patcher; only the first is kept"),
                  1u);
        ASSERT_EQ(jpatcher_getcount(p), c.boxes);
        for (size_t i = 0; i < c.alive.size(); ++i)
            EXPECT_EQ(jpatcher_frompatcherid(idOf(i)) != nullptr, c.alive[i]) << "further " << i;
        if (c.heldInlets >= 0) {
            auto* box = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
            auto* held = reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(box));
            ASSERT_TRUE(held);
            EXPECT_EQ(held, jpatcher_frompatcherid(idOf(0)));
            EXPECT_EQ(held->p_importing, 0) << "construction ends with the read";
            // The embedded box's inlets follow the inlet boxes of the patcher it holds. In the row
            // where "#BP pop" comes early, both inlets are added after the box took the patcher,
            // and both still count.
            EXPECT_EQ(jbox_numinlets(box), c.heldInlets);
        }
        EXPECT_EQ(gensym("#P")->s_thing, nullptr);
        EXPECT_EQ(g_qor_newest, nullptr) << "nothing the read made is left to adopt";
        object_free(p);   // frees what its boxes hold once
        for (size_t i = 0; i < c.alive.size(); ++i)
            EXPECT_EQ(jpatcher_frompatcherid(idOf(i)), nullptr) << "further " << i;
    }
}

// Once a read ends, a "newobj" box made elsewhere does not adopt the patcher
// the read returned (its caller owns it) or anything else the read made.
TEST_F(Legacy, NewobjAfterAReadDoesNotAdoptWhatTheReadMade)
{
    // The patcher is ended by its "pop", then left without one, then given a subpatcher that no
    // box takes. None of the three may leave a candidate for adoption behind.
    const char* texts[] = {
        "qor v2;\n#N vpatcher 0 0 400 400;\n#P newex 10 10 50 196617 ltest_add;\n#P pop;\n",
        "qor v2;\n#N vpatcher 0 0 400 400;\n#P newex 10 10 50 196617 ltest_add;\n",
        "qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#P pop;\n#P pop;\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        qortest::ConsoleCapture console;
        t_jpatcher* q = newPatcher();   // made first: making it makes it the newest object
        ASSERT_TRUE(q);
        t_jpatcher* p = fromLegacy(text);
        ASSERT_TRUE(p);
        // The same five arguments a "#P newobj 30 30 60 196617 p" line would give, but sent to
        // another patcher after the read is over.
        t_atom a[5];
        atom_setlong(a, 30);
        atom_setlong(a + 1, 30);
        atom_setlong(a + 2, 60);
        atom_setlong(a + 3, 196617);
        atom_setsym(a + 4, gensym("p"));
        auto* box = reinterpret_cast<t_jbox*>(jpatcher_newinstance(q, gensym("newobj"), 5, a));
        ASSERT_TRUE(box);
        // Worked out before q is freed, because the box goes with q. Had the box adopted p,
        // freeing q would have freed p too, and the object_free below would free it a second time.
        const bool adopted = jbox_getobject(box) == &p->p_ob;
        EXPECT_FALSE(adopted) << "the box would free the read's patcher its caller frees";
        EXPECT_TRUE(box->b_bogus);
        object_free(q);
        if (!adopted)
            object_free(p);
    }
}

// An object a "#N" line makes is the next "newobj" box's; when no box takes
// it before the next "#N" line, the patcher's "pop" or the end of the text,
// it goes then, once.
TEST_F(Legacy, CreatorLineObjectNoBoxTakesIsFreedWithTheRead)
{
    // With two creator lines in a row, the second replaces the first: the object with 4 is freed
    // and the box takes the one with 5. In the last row the object belongs to the inner patcher
    // and goes at that patcher's "pop", so the box after it takes the patcher and no adder is
    // left.
    struct Case {
        const char* text;
        long boxes;
        long alive;              // objects of the creator lines left after the read
        t_atom_long addend = 0;  // of the one the box took
    } cases[] = {
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N ltest_add 4;\n#P pop;\n", 0, 0},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N ltest_add 4;\n", 0, 0},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#P pop;\n#N ltest_add 4;\n", 0, 0},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N ltest_add 4;\n#N ltest_add 5;\n"
         "#P newobj 30 30 60 196617 ltest_add 5;\n#P pop;\n",
         1, 1, 5},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N ltest_add 4;\n#P newobj 30 30 60 196617 ltest_add 4;\n#P pop;\n",
         1, 1, 4},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpatcher 20 20 200 200;\n#N ltest_add 4;\n#P pop;\n"
         "#P newobj 30 30 60 196617 p inner;\n#P pop;\n",
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const long before = s_adders_alive;
        t_jpatcher* p = fromLegacy(c.text);
        ASSERT_TRUE(p);
        ASSERT_EQ(jpatcher_getcount(p), c.boxes);
        EXPECT_EQ(s_adders_alive - before, c.alive);
        if (c.alive) {
            auto* box = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
            t_object* held = jbox_getobject(box);
            ASSERT_TRUE(held);
            ASSERT_EQ(object_classname(held), gensym("ltest_add"));
            // The class is asserted just above because this cast is unchecked. The addend tells
            // which creator line's object the box holds.
            EXPECT_EQ(reinterpret_cast<Adder*>(held)->addend, c.addend);
        }
        EXPECT_EQ(g_qor_newest, nullptr);
        object_free(p);
        // Back to the starting count exactly. A leaked adder would leave it higher, and one freed
        // twice would leave it lower.
        EXPECT_EQ(s_adders_alive, before);
    }
}

// "#N vpreset" makes the collector "#X" names; its "append" lines fill slots
// the preset box made next takes over (a legacy "preset" box line gives its
// rectangle as the box's arguments). A collector no preset box takes goes
// with the read.
TEST_F(Legacy, PresetSlotsFromTheCreatorLineGoToThePresetBox)
{
    struct Case {
        const char* text;
        long boxes;
        // Entry i stands for slot i + 1. "append 1 0 7" and "append 3 0 8" fill slots 1 and 3,
        // which gives 1 0 1 0, while a preset box without a collector starts with none stored.
        std::vector<t_atom_long> stored;   // slots stored in the preset box, 1 to 4
    } cases[] = {
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpreset 10;\n#X append 1 0 7;\n#X append 3 0 8;\n"
         "#P preset 10 10 50 20;\n#P pop;\n",
         1, {1, 0, 1, 0}},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#P preset 10 10 50 20;\n#P pop;\n", 1, {0, 0, 0, 0}},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#N vpreset 10;\n#X append 2 0 7;\n#P pop;\n", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        t_jpatcher* p = fromLegacy(c.text);
        ASSERT_TRUE(p);
        ASSERT_EQ(jpatcher_getcount(p), c.boxes);
        EXPECT_EQ(gensym("#X")->s_thing, nullptr) << "no collector is left named";
        if (c.boxes) {
            auto* box = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
            ASSERT_EQ(object_classname(box), gensym("preset"));
            // Third number of "preset 10 10 50 20", which shows that the rectangle was read from
            // the box's arguments.
            EXPECT_EQ(box->b_patching_rect.width, 50);
            for (size_t i = 0; i < c.stored.size(); ++i)
                EXPECT_EQ(jpreset_isstored(reinterpret_cast<t_jpreset*>(box), static_cast<t_atom_long>(i + 1)),
                          c.stored[i])
                    << "slot " << i + 1;
        }
        object_free(p);
    }
}

TEST_F(Legacy, NewobjWithoutACreatorLineMakesAPlaceholder)
{
    // "newobj" takes the object the line before it made; with no such line
    // the newest object is the patcher itself, a cord, one freed by an
    // earlier reading, or a subpatcher another box holds ("pop" makes it the
    // newest again): the box is a placeholder instead.
    struct Case {
        // The second row repeats the first so that it is read straight after a patcher was freed,
        // when a stale pointer to the newest object would do harm. In the last row the subpatcher
        // already belongs to the "newex" box, and the "newobj" after its "pop" must not take it
        // too.
        const char* text;
        long boxes;
    } cases[] = {
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#P newobj 30 30 60 196617 ltest_add;\n#P pop;\n", 1},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#P newobj 30 30 60 196617 ltest_add;\n#P pop;\n", 1},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#P newex 10 10 50 196617 ltest_add;\n"
         "#P newex 10 50 50 196617 ltest_add;\n#P connect 1 0 0 0;\n#P newobj 30 30 60 196617 ltest_add;\n#P pop;\n",
         3},
        {"qor v2;\n#N vpatcher 0 0 400 400;\n#P newex 10 10 50 196617 vpatcher 20 20 200 200;\n#P pop;\n"
         "#P newobj 30 30 60 196617 p inner;\n#P pop;\n",
         2},
    };
    for (const Case& c : cases) {
        qortest::ConsoleCapture console;
        t_jpatcher* p = fromLegacy(c.text);
        ASSERT_TRUE(p) << c.text;
        ASSERT_EQ(jpatcher_getcount(p), c.boxes) << c.text;
        long placeholders = 0;
        for (long i = 0; i < c.boxes; ++i) {
            auto* b = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, i));
            t_object* held = jbox_getobject(b);
            // A box holding its own patcher would free it again while that patcher is being freed.
            EXPECT_NE(held, &p->p_ob) << c.text;
            EXPECT_FALSE(held && object_classname(held) == gensym("jpatchline")) << c.text;
            placeholders += b->b_bogus ? 1 : 0;
        }
        EXPECT_EQ(placeholders, 1) << c.text;   // the newobj box
        EXPECT_EQ(console.countContaining(1, "newobj: no object was made for this box"), 1u) << c.text;
        object_free(p);   // frees once: the box holds neither its patcher nor a cord
        EXPECT_EQ(g_qor_newest, nullptr) << "a freed patcher is no longer the newest object";
    }
}

TEST_F(Legacy, CreatorMakesObjectsByOlderNames)
{
    t_object* creator = static_cast<t_object*>(gensym("#N")->s_thing);
    ASSERT_TRUE(creator);
    EXPECT_EQ(creator, c_qnew());
    t_atom a;
    atom_setlong(&a, 4);
    // Cleared first, so that whatever is found here afterwards must come from the message. The
    // selector sent to the creator is the class name and the arguments are those of the new
    // object.
    g_qor_newest = nullptr;
    typedmess(creator, gensym("ltest_add"), 1, &a);
    ASSERT_TRUE(g_qor_newest);
    EXPECT_EQ(object_classname(g_qor_newest), gensym("ltest_add"));
    EXPECT_EQ(reinterpret_cast<Adder*>(g_qor_newest)->addend, 4);
    object_free(g_qor_newest);
    // No box took the object, so the test frees it and clears the pointer. Otherwise the unknown
    // class below could seem to have made something.
    g_qor_newest = nullptr;
    typedmess(creator, gensym("ltest_nosuchclass"), 0, nullptr);
    EXPECT_EQ(g_qor_newest, nullptr);
    EXPECT_EQ(qnew_getclass(), nullptr);
}

// Inside the subpatcher the boxes count from the newest: 0 is the adder, 1 the outlet, 2 the inlet
// at x 20 and 3 the inlet at x 100. So the left inlet feeds the adder and the adder feeds the
// outlet. In the outer patcher 1 is the "p inner" box and 0 the adder after it.
TEST_F(Legacy, SubpatcherWithCommentedInletsFromText)
{
    t_jpatcher* p = keep(fromLegacy("qor v2;\n"
                                    "#N vpatcher 0 0 400 400;\n"
                                    "#N vpatcher 20 20 200 200;\n"
                                    "#N comlet level;\n"
                                    "#P inlet 100 10 15;\n"
                                    "#P inlet 20 10 15;\n"
                                    "#P outlet 20 150 15;\n"
                                    "#P newex 20 60 50 196617 ltest_add 10;\n"
                                    "#P connect 2 0 0 0;\n"
                                    "#P connect 0 0 1 0;\n"
                                    "#P pop;\n"
                                    "#P newobj 30 30 60 196617 p inner;\n"
                                    "#P newex 30 100 60 196617 ltest_add 1;\n"
                                    "#P connect 1 0 0 0;\n"
                                    "#P pop;\n"));
    ASSERT_TRUE(p);
    ASSERT_EQ(jpatcher_getcount(p), 2);
    auto* pbox = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 0));
    ASSERT_TRUE(jpatcher_is_patcher(pbox->b_object));
    // The cast relies on the jpatcher_is_patcher check just before it. The "newobj" line took the
    // subpatcher popped above it, and its text "p inner" gives the name.
    auto* sub = reinterpret_cast<t_jpatcher*>(pbox->b_object);
    EXPECT_EQ(sub->p_name, gensym("inner"));
    EXPECT_EQ(jbox_numinlets(pbox), 2);
    EXPECT_EQ(jbox_numoutlets(pbox), 1);
    // the inlet box at x 100 carries the comment and is the second inlet
    auto* right = static_cast<t_jbox*>(linklist_getindex(sub->p_boxes, 0));
    EXPECT_EQ(object_attr_getsym(right, gensym("comment")), gensym("level"));
    // Inlets are numbered from 1 by x position, not by the order made: this box came first but
    // sits at 100, right of the one at 20. The "comlet" line gives its text to the next inlet
    // only.
    EXPECT_EQ(jinlet_getindex(right), 2);
    ASSERT_EQ(jpatcher_list_items(p->p_lines).size(), 1u);
    // a message into the left inlet runs through the subpatcher
    heard.clear();
    t_atom a;
    atom_setlong(&a, 5);
    typedmess(jbox_getinlet(pbox, 0) ? static_cast<t_object*>(jbox_getinlet(pbox, 0)) : nullptr, gensym("int"), 1, &a);
    // 5 + 10 = 15 inside the subpatcher, then 15 + 1 = 16 in the outer adder. The second entry
    // proves that the subpatcher's outlet passes on to the cord outside it.
    EXPECT_EQ(heard, (std::vector<t_atom_long>{15, 16}));
}

}  // namespace
