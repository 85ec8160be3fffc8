// The object box: box text makes the named object (which finds its box while
// it is made), "p" makes a subpatcher, an interface class name rebuilds the
// box as that interface box, and anything else becomes a placeholder that
// keeps its text and grows inlets and outlets for its cords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/jnewobj.h"
#include "jpatcherlib/patcher/jnewobj_retype.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"
#include "core/object/attr_internal.h"
#include "core/object/objectlayer.h"

using namespace ptest;

namespace {

// Test object that adds its creation argument to each number it receives. It also records which
// box it could find while its constructor ran, so a test can check that the link existed by then
// and not only afterwards.
struct Plus {
    t_object ob;
    t_atom_long addend;
    void* out;
    t_object* box_at_construction;
};

t_class* s_plus = nullptr;

void* plus_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Plus*>(object_alloc(s_plus));
    x->addend = argc > 0 ? atom_getlong(argv) : 0;
    // Together with the default inlet this gives the two inlets that the tests expect.
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    // The lookup happens inside the constructor on purpose: the field stays useful only if nothing
    // updates it once the object is finished.
    object_obex_lookup(x, gensym("#B"), &x->box_at_construction);
    return x;
}

void plus_int(Plus* x, t_atom_long n)
{
    outlet_int(x->out, n + x->addend);
}

// An object that saves the messages which make it again: its creation line,
// then "#X set n;" to itself; "save2" sends it "ptest_after m;" once the box holds it.
struct Saved {
    t_object ob;
    t_atom_long value;
    t_atom_long after;
    // Stays null until the "ptest_after" message arrives, and then holds the box found at that
    // moment.
    t_object* box_when_after;
};

t_class* s_saved = nullptr;

void* saved_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Saved*>(object_alloc(s_saved));
    x->value = x->after = 0;
    x->box_when_after = nullptr;
    outlet_new(x, nullptr);
    gensym("#X")->s_thing = &x->ob;          // the saved lines after the first reach it
    // The second name is bound so that the line written by "save2", which is addressed to
    // "ptest_after", also reaches this object.
    gensym("ptest_after")->s_thing = &x->ob;
    return x;
}
// the names it bound never outlive it
void saved_free(Saved* x)
{
    // A name is cleared only while it still points at this object. An instance made later takes
    // both names over, and freeing the older one must not cut the newer one off.
    for (t_symbol* name : {gensym("#X"), gensym("ptest_after")})
        if (name->s_thing == &x->ob)
            name->s_thing = nullptr;
}
void saved_set(Saved* x, t_atom_long n) { x->value = n; }
// Looks the box up when the message arrives, so the result shows whether the box already held the
// object by then.
void saved_after(Saved* x, t_atom_long n)
{
    x->after = n;
    object_obex_lookup(x, gensym("#B"), &x->box_when_after);
}
// Writes the two lines that rebuild the object: one that creates it through "#N", and one that
// sends "set" with the current value to whatever "#X" is bound to. The order matters, because the
// constructor run by the first line binds "#X" for the second.
void saved_save(Saved* x, void* bb)
{
    binbuf_vinsert(bb, "ss", gensym("#N"), gensym("ptest_saved"));
    binbuf_vinsert(bb, "ssl", gensym("#X"), gensym("set"), static_cast<long>(x->value));
}
void saved_save2(Saved* x, void* bb)
{
    // The first symbol is the receiver and the second the message, which happen to share a name.
    // Sending the value plus one keeps this line's effect distinct from that of "set".
    binbuf_vinsert(bb, "ssl", gensym("ptest_after"), gensym("ptest_after"), static_cast<long>(x->value + 1));
}

class ObjectBox : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The classes are registered once for the program, while each test gets a patcher of its
        // own. The one pointer guards both classes.
        if (!s_plus) {
            t_class* c = class_new("ptest_plus", as_method(plus_new), nullptr, sizeof(Plus), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(plus_int), "int", A_LONG, 0);
            class_register(gensym("box"), c);
            s_plus = c;
            c = class_new("ptest_saved", as_method(saved_new), as_method(saved_free), sizeof(Saved), nullptr, A_GIMME,
                          0);
            class_addmethod(c, as_method(saved_set), "set", A_LONG, 0);
            class_addmethod(c, as_method(saved_after), "ptest_after", A_LONG, 0);
            // The save methods take a raw pointer, so they are registered as A_CANT, which keeps
            // them from being called by ordinary typed messages.
            class_addmethod(c, as_method(saved_save), "save", A_CANT, 0);
            class_addmethod(c, as_method(saved_save2), "save2", A_CANT, 0);
            class_register(gensym("box"), c);
            s_saved = c;
        }
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }

    // Makes a box the way a saved patcher does, from a dictionary. The extra text is placed inside
    // the box's braces and so must begin with a comma. Nothing is escaped, so quotes in the box
    // text would break the JSON, as would text too long for the buffer. The box returned need not
    // be an object box, since an interface class name gives a box of that class.
    t_jbox* box(const char* text, double x = 10, double y = 10, const char* extra = "")
    {
        char json[1024];
        snprintf(json, sizeof(json),
                 R"({"box":{"qorclass":"newobj","text":"%s","patching_rect":[%g,%g,80.0,22.0]%s}})", text, x, y,
                 extra);
        t_dictionary* d = dictionary_fromjson(json);
        EXPECT_TRUE(d) << json;
        t_atom a, rv;
        atom_setobj(&a, d);
        // The result starts as a null object, so a call that sets no result gives the caller null
        // and not a stray pointer.
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        return static_cast<t_jbox*>(atom_getobj(&rv));
    }

    t_jpatcher* p = nullptr;
};

TEST_F(ObjectBox, TextMakesTheNamedObjectWhichKnowsItsBox)
{
    t_jbox* b = box("ptest_plus 5");
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("newobj"));
    ASSERT_TRUE(b->b_object);
    EXPECT_EQ(object_classname(b->b_object), gensym("ptest_plus"));
    auto* plus = reinterpret_cast<Plus*>(b->b_object);
    EXPECT_EQ(plus->addend, 5);
    EXPECT_EQ(plus->box_at_construction, &b->b_ob) << "the object finds its box while it is made";
    EXPECT_EQ(b->b_bogus, 0);
    EXPECT_EQ(jbox_numinlets(b), 2);
    EXPECT_EQ(jbox_numoutlets(b), 1);
    // The box's own class is "newobj", but asking for its qorclass gives the class of the object
    // it holds.
    EXPECT_EQ(jbox_get_qorclass(&b->b_ob), gensym("ptest_plus"));
    EXPECT_EQ(jbox_get_object(&b->b_ob), b->b_object);

    t_jbox* sink = newBox(p, "ptest_ui", {10, 100, 50, 20, 1, 1});
    ASSERT_EQ(jpatcher_connectobj(p, &b->b_ob, 0, &sink->b_ob, 0, 1, 0, 0), 0);
    events().clear();
    typedmess(b->b_object, gensym("int"), 0, nullptr);
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(b->b_object, gensym("int"), 1, &one);
    ASSERT_FALSE(events().empty());
    // Only the last event is checked: the 1 sent second plus the creation argument 5 makes 6. The
    // "int" sent first has no argument, and its output is left open.
    EXPECT_EQ(events().back().value, 6);
}

// A box made from its dictionary has no store yet: its patcher, itself as
// "#B", its self-notification and its deferred text geometry are answered from
// the record. The store it makes when asked holds the same.
TEST_F(ObjectBox, BoxAnswersFromItsRecordUntilItsStoreIsNeeded)
{
    t_jbox* b = box("ptest_plus 1");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->obex, nullptr);
    EXPECT_EQ(obex_kept_in_record(b), 1);
    struct Case {
        const char* key;
        t_object* expect;
    };
    for (Case c : {Case{"#P", &p->p_ob}, Case{"#B", &b->b_ob}, Case{"#S", nullptr}, Case{"time", nullptr}}) {
        // Starts as a pointer that is not null, so the rows that expect null show that the lookup
        // wrote it. For "#S" and "time" the lookup succeeds with a null value, while an unknown
        // key below gives an error.
        t_object* v = reinterpret_cast<t_object*>(1);
        EXPECT_EQ(object_obex_lookup(b, gensym(c.key), &v), 0) << c.key;
        EXPECT_EQ(v, c.expect) << c.key;
    }
    t_object* v = nullptr;
    EXPECT_NE(object_obex_lookup(b, gensym("absent"), &v), 0);
    EXPECT_EQ(object_obex_flags_get(b), t_atom_long{OBEX_FLAG_AUTOSTIMULATE} | OBEX_FLAG_DEFERREDATTR);
    EXPECT_EQ(object_attr_deferredname(b), gensym("boxtextinfo"));
    EXPECT_EQ(b->obex, nullptr) << "none of these made the store";

    // Asking for the store is what creates it. The checks that follow compare it with the answers
    // given from the record, so the change must not show to callers.
    t_obex* store = object_obex_get(b);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(b->obex, store);
    t_obex_info* info = obex_info_get(store);
    EXPECT_EQ(info->patcher, &p->p_ob);
    EXPECT_EQ(info->box, &b->b_ob);
    EXPECT_EQ(info->flags, t_atom_long{OBEX_FLAG_AUTOSTIMULATE} | OBEX_FLAG_DEFERREDATTR);
    EXPECT_EQ(info->refcount, 1);
    EXPECT_EQ(object_attr_deferredname(b), gensym("boxtextinfo")) << "still deferred in the store";

    // the object in the box keeps its patcher and box beside it, without a store
    t_object* obj = b->b_object;
    ASSERT_TRUE(obj);
    EXPECT_EQ(obex_links_kept(obj), 1);
    t_object* pv = nullptr;
    t_object* bv = nullptr;
    EXPECT_EQ(object_obex_lookup(obj, gensym("#P"), &pv), 0);
    EXPECT_EQ(object_obex_lookup(obj, gensym("#B"), &bv), 0);
    EXPECT_EQ(pv, &p->p_ob);
    EXPECT_EQ(bv, &b->b_ob);
    // The held object behaves in the same way: asking for its store moves the patcher and box
    // links into it, and they no longer count as kept beside the object.
    t_obex* objstore = object_obex_get(obj);
    ASSERT_NE(objstore, nullptr);
    EXPECT_EQ(obex_info_get(objstore)->box, &b->b_ob);
    EXPECT_EQ(obex_info_get(objstore)->patcher, &p->p_ob);
    EXPECT_EQ(obex_links_kept(obj), 0);

    // a second box: its attribute table asked for makes the text geometry and the store
    t_jbox* b2 = box("ptest_plus 2", 100, 10);
    ASSERT_TRUE(b2);
    EXPECT_EQ(obex_kept_in_record(b2), 1);
    // Asking for the attribute itself ends the deferral, so there is no deferred name left. Asking
    // only for the store, as with the first box, leaves the attribute deferred.
    EXPECT_NE(object_attr_get(b2, gensym("boxtextinfo")), nullptr);
    EXPECT_NE(b2->obex, nullptr);
    EXPECT_EQ(object_attr_deferredname(b2), nullptr);
}

TEST_F(ObjectBox, UnknownNameBecomesAPlaceholderThatKeepsTextAndCords)
{
    // The capture must exist before the box is made, as the error is posted during creation.
    qortest::ConsoleCapture capture;
    t_jbox* b = box("nosuchclass 1 2");
    ASSERT_TRUE(b);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "nosuchclass: No such object"));
    EXPECT_EQ(b->b_bogus, 1);
    ASSERT_TRUE(b->b_object);
    EXPECT_EQ(object_classname(b->b_object), gensym("jbogus"));
    EXPECT_EQ(atombuf_count(b->b_text), 3);
    EXPECT_EQ(jbox_numinlets(b), 0);
    t_jbox* src = newBox(p, "ptest_ui", {10, 100, 50, 20, 1, 1});
    // The placeholder has no inlets yet, and a cord into inlet 3 makes it grow to four, numbered 0
    // to 3. In the same way, a cord from outlet 1 gives it two outlets.
    ASSERT_EQ(jpatcher_connectobj(p, &src->b_ob, 0, &b->b_ob, 3, 1, 0, 0), 0);
    EXPECT_EQ(jbox_numinlets(b), 4);
    ASSERT_EQ(jpatcher_connectobj(p, &b->b_ob, 1, &src->b_ob, 0, 1, 0, 0), 0);
    EXPECT_EQ(jbox_numoutlets(b), 2);
    t_symbol* name = nullptr;
    object_method(b, gensym("postname"), &name);
    // The name to post is the first word of the text, not the class of the placeholder object
    // inside.
    EXPECT_EQ(name, gensym("nosuchclass"));
}

TEST_F(ObjectBox, CommasAndSemicolonsOfSavedTextAreOrdinaryCharacters)
{
    // object box text is read with commas and semicolons as characters, so
    // saved text never holds a separator and is made as written
    qortest::ConsoleCapture capture;
    t_jbox* b = box("ptest_plus 1, 2;");
    ASSERT_TRUE(b);
    EXPECT_FALSE(capture.contains(POSTLEVEL_ERROR, "object box has comma or semicolon"));
    EXPECT_EQ(b->b_bogus, 0);
    // The text splits at spaces only, into "ptest_plus", "1," and "2;". The last two are symbols
    // because the punctuation stays attached to the digits.
    ASSERT_EQ(atombuf_count(b->b_text), 3);
    EXPECT_EQ(atom_getsym(b->b_text->a_argv + 1), gensym("1,"));
    EXPECT_EQ(atom_getsym(b->b_text->a_argv + 2), gensym("2;"));
}

TEST_F(ObjectBox, EmptyOrUnevaluatedBoxHoldsNothing)
{
    // The second box names a class that exists, so it stays empty only because of "noeval".
    // Neither box is marked as a placeholder.
    for (t_jbox* b : {box(""), box("ptest_plus 3", 10, 10, R"(,"noeval":1)")}) {
        ASSERT_TRUE(b);
        EXPECT_EQ(b->b_object, nullptr);
        EXPECT_EQ(b->b_bogus, 0);
        EXPECT_EQ(jbox_numinlets(b), 0);
    }
}

TEST_F(ObjectBox, PMakesANamedSubpatcherHeldByTheBox)
{
    t_jbox* b = box("p inner");
    ASSERT_TRUE(b);
    ASSERT_TRUE(jpatcher_is_patcher(b->b_object));
    auto* sub = reinterpret_cast<t_jpatcher*>(b->b_object);
    EXPECT_EQ(sub->p_name, gensym("inner"));
    EXPECT_EQ(jpatcher_getparentpatcher(sub), p);
    EXPECT_TRUE(jnewobj_containspatcher(b));
    // "#P" must not stay bound once the subpatcher is made, or objects made later could take it
    // for their patcher.
    EXPECT_EQ(gensym("#P")->s_thing, nullptr);
    // a saved subpatcher keeps its boxes
    t_jbox* saved = box("p saved", 10, 60,
                        R"(,"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"ptest_plus 2","patching_rect":[1.0,1.0,50.0,20.0]}}]})");
    ASSERT_TRUE(saved && jpatcher_is_patcher(saved->b_object));
    EXPECT_EQ(jpatcher_getcount(reinterpret_cast<t_jpatcher*>(saved->b_object)), 1);
}

TEST_F(ObjectBox, InterfaceClassNameRebuildsTheBox)
{
    t_jbox* b = box("ptest_ui 7 @tin 3", 40, 60, R"(,"varname":"knob")");
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("ptest_ui"));
    EXPECT_EQ(b->b_patching_rect.x, 40);
    EXPECT_EQ(b->b_patching_rect.y, 60);
    // The default would not show whether "@tin 3" was applied, so the number of inlets is used as
    // evidence that the attribute in the text was passed on.
    EXPECT_EQ(jbox_numinlets(b), 3) << "the attribute setting reached the interface box";
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("knob")), b);
    EXPECT_EQ(jpatcher_getcount(p), 1) << "the object box is gone";
}

struct Sized {
    t_jbox b;
};

// Constructor of a minimal interface box. If the box part cannot be set up, the half-made object
// is freed and null returned. On success the steps run in order: set up the box, point it at
// itself, then declare it ready.
void* sized_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Sized*>(object_alloc(class_findbyname(gensym("box"), gensym("ptest_sized"))));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // An interface box is its own object, which is how it differs from an object box that holds a
    // separate one.
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void sized_free(Sized* x)
{
    jbox_free(&x->b);
}

TEST_F(ObjectBox, AnInterfaceBoxNamedInAnObjectBoxTakesItsClassDefaultSize)
{
    if (!class_findbyname(gensym("box"), gensym("ptest_sized"))) {
        t_class* c = class_new("ptest_sized", as_method(sized_new), as_method(sized_free), sizeof(Sized), nullptr,
                               A_GIMME, 0);
        // The standard box attributes have to be added first, because the next line gives a
        // default to one of them, "patching_rect".
        jbox_initclass(c, 0);
        class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 40.");
        class_register(gensym("box"), c);
    }
    // typed as a new object box, and retyped from an object box
    t_jbox* b = box("ptest_sized", 40, 60);
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("ptest_sized"));
    EXPECT_EQ(b->b_patching_rect.x, 40);
    EXPECT_EQ(b->b_patching_rect.y, 60);
    EXPECT_EQ(b->b_patching_rect.width, 100) << "not the smallest size a box may have";
    EXPECT_EQ(b->b_patching_rect.height, 40);

    t_jbox* o = box("ptest_plus", 200, 10);
    // The replaced object box had a size of its own, and only its position carries over to the
    // interface box.
    auto* r = reinterpret_cast<t_jbox*>(jnewobj_retype(o, "ptest_sized"));
    ASSERT_TRUE(r);
    EXPECT_EQ(object_classname(r), gensym("ptest_sized"));
    EXPECT_EQ(r->b_patching_rect.x, 200);
    EXPECT_EQ(r->b_patching_rect.width, 100);
    EXPECT_EQ(r->b_patching_rect.height, 40);
    // a size the dictionary gives wins over the default
    t_jbox* given = newBox(p, "ptest_sized", {10, 300, 33, 44});
    EXPECT_EQ(given->b_patching_rect.width, 33);
    EXPECT_EQ(given->b_patching_rect.height, 44);
}

TEST_F(ObjectBox, ColourMessageUsesThePalette)
{
    t_jbox* b = box("ptest_plus");
    t_jrgba want{};
    // Each pair is the number sent and the palette entry expected. Within the range the entry is
    // one higher, so 3 gives 4, while 16 and -1 both give entry 1.
    for (auto [n, entry] : std::initializer_list<std::pair<long, long>>{{3, 4}, {16, 1}, {-1, 1}}) {
        object_method(b, gensym("color"), n);
        set_jrgba_from_boxcolor_index(entry, &want);
        EXPECT_NEAR(b->b_color.red, want.red, 1e-6) << n;
        EXPECT_NEAR(b->b_color.blue, want.blue, 1e-6) << n;
    }
}


// "bgcolor" reads back as four numbers whether the box keeps the usual white
// or was given another colour (by its dictionary or set later; fewer than
// four numbers leave the rest zero, as for any array attribute), the body is
// filled with it, and a freed box's colour never shows on a box made after it.
TEST_F(ObjectBox, BackgroundColourReadsAsSetFillsTheBodyAndGoesWithTheBox)
{
    struct Case {
        const char* extra;                  // dictionary keys
        std::vector<double> set;            // then set to this (none: left as read)
        std::vector<double> want;
    };
    // The rows cover the usual white, a colour from the dictionary, one set later, a return to
    // white, and three numbers only. In the last case alpha becomes 0 and does not keep the
    // earlier 1.
    const Case cases[] = {
        {"", {}, {1, 1, 1, 1}},
        {R"(,"bgcolor":[0.5,0.25,0.0,1.0])", {}, {0.5, 0.25, 0, 1}},
        {"", {0.2, 0.4, 0.6, 0.8}, {0.2, 0.4, 0.6, 0.8}},
        {R"(,"bgcolor":[0.5,0.25,0.0,1.0])", {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"", {1, 0, 0}, {1, 0, 0, 0}},
    };
    // The second round begins with a white box straight after the last coloured one was freed, so
    // a colour left behind under the same address would show up.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.extra) + " set " + std::to_string(c.set.size()));
            t_jbox* b = box("ptest_plus", 10, 10, c.extra);
            ASSERT_TRUE(b);
            if (!c.set.empty()) {
                std::vector<t_atom> av(c.set.size());
                for (size_t i = 0; i < c.set.size(); ++i)
                    atom_setfloat(&av[i], c.set[i]);
                EXPECT_EQ(object_attr_setvalueof(b, gensym("bgcolor"), static_cast<long>(av.size()), av.data()),
                          QOR_ERR_NONE);
            }
            // Zero and null ask the getter to supply the array itself, which is why the test frees
            // it afterwards.
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(object_attr_getvalueof(b, gensym("bgcolor"), &ac, &av), QOR_ERR_NONE);
            ASSERT_EQ(ac, 4);
            for (long i = 0; i < 4; ++i)
                EXPECT_EQ(atom_getfloat(av + i), c.want[static_cast<size_t>(i)]) << i;
            sysmem_freeptr(av);
            t_jboxdrawparams params{};
            object_method(b, gensym("getdrawparams"), nullptr, &params);
            // The fill colour is read from the drawing parameters as well, since an attribute that
            // reads back correctly does not prove that the body is painted with it.
            EXPECT_EQ(params.d_boxfillcolor.red, c.want[0]);
            EXPECT_EQ(params.d_boxfillcolor.alpha, c.want[3]);
            object_free(b);   // the next box most often takes its memory
        }
    }
}

// Objects that take a double click: one with "dblclick", one with only
// "mousedoubleclick" (it gets the view, point and modifiers), one with both.
struct Clicked {
    t_object ob;
};
// Shared by the handlers of all the click classes. It is cleared before each click, so a
// comparison sees only what that click caused.
std::vector<std::string> g_clicks;
void clicked_dblclick(Clicked*)
{
    g_clicks.push_back("dblclick");
}
// Records the arguments as text, so one string comparison checks them all. The view is turned into
// a number and never followed, which lets the test pass a made-up pointer.
void clicked_mousedoubleclick(Clicked*, t_object* view, t_pt pt, long mods)
{
    g_clicks.push_back("mousedoubleclick " + std::to_string(reinterpret_cast<t_ptr_int>(view)) + " " +
                       std::to_string(static_cast<long>(pt.x)) + " " + std::to_string(static_cast<long>(pt.y)) + " " +
                       std::to_string(mods));
}
// Declared ahead because the class is built with this constructor, whose body comes only after it.
void* clicked_new(t_symbol*, long, t_atom*);
// Returns the class if it is already loaded, and then the two flags have no effect. Each name must
// therefore be used with one combination of handlers only.
t_class* clicked_class(const char* name, bool dbl, bool mouse)
{
    t_class* c = class_getifloaded(gensym("box"), gensym(name));
    if (c)
        return c;
    c = class_new(name, as_method(clicked_new), nullptr, sizeof(Clicked), nullptr, A_GIMME, 0);
    if (dbl)
        class_addmethod(c, as_method(clicked_dblclick), "dblclick", A_CANT, 0);
    if (mouse)
        class_addmethod(c, as_method(clicked_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    class_register(gensym("box"), c);
    return c;
}
void* clicked_new(t_symbol* s, long, t_atom*)
{
    return object_alloc(class_getifloaded(gensym("box"), s));
}

TEST_F(ObjectBox, ADoubleClickGoesToTheHeldObject)
{
    struct Case { const char* name; bool dbl, mouse; std::vector<std::string> got; };
    const std::vector<Case> cases = {
        {"ptest_dblclick", true, false, {"dblclick"}},
        {"ptest_mousedbl", false, true, {"mousedoubleclick 4096 7 9 16"}},
        {"ptest_bothdbl", true, true, {"dblclick"}},
        {"ptest_nodbl", false, false, {}},
    };
    for (const Case& k : cases) {
        clicked_class(k.name, k.dbl, k.mouse);
        t_jbox* b = box(k.name);
        ASSERT_NE(b, nullptr) << k.name;
        // The box has to hold a separate object, otherwise the test would not show the click being
        // passed on.
        ASSERT_NE(jbox_get_object(&b->b_ob), &b->b_ob) << k.name;
        g_clicks.clear();
        // The method is fetched and called directly because the point is passed by value. The cast
        // must match the method's real parameters exactly, as nothing checks them.
        method m = zgetfn(&b->b_ob, gensym("mousedoubleclick"));
        ASSERT_NE(m, nullptr) << k.name;
        qor::fn_cast<void (*)(t_object*, t_object*, t_pt, long)>(m)(&b->b_ob, reinterpret_cast<t_object*>(4096),
                                                                     t_pt{7, 9}, 16);
        EXPECT_EQ(g_clicks, k.got) << k.name;
    }
    g_clicks.clear();
}

TEST_F(ObjectBox, ClassFactoriesByNamespace)
{
    t_jpatcher* other = newPatcher();
    // The namespace is set before the factory is asked for and before the box is made, since both
    // depend on it.
    object_method(p, gensym("setclassnamespace"), gensym("ptest_ns"));
    object_method(other, gensym("setclassnamespace"), gensym("ptest_ns"));
    t_object* f1 = jpatcher_getclassfactory(p);
    ASSERT_TRUE(f1);
    EXPECT_EQ(jpatcher_getclassfactory(other), f1) << "one factory per namespace, made on first use";
    EXPECT_NE(f1, gensym("#N")->s_thing);
    // no class of that name in the namespace: the factory makes nothing and the box is a placeholder
    t_jbox* b = box("ptest_plus 1");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_bogus, 1);
    // With the namespace back at "box" the patcher uses the factory bound to "#N" again, and the
    // text that gave a placeholder a moment ago now makes its object.
    object_method(p, gensym("setclassnamespace"), gensym("box"));
    EXPECT_EQ(jpatcher_getclassfactory(p), gensym("#N")->s_thing);
    t_jbox* made = box("ptest_plus 1");
    EXPECT_EQ(made->b_bogus, 0);
    object_free(other);
}


// Writes the boxes and cords of a patcher as a patcher dictionary.
t_dictionary* writePatcher(t_jpatcher* p)
{
    std::vector<t_atom> boxes, lines;
    // Boxes are written in the patcher's own order, starting from the first object, so the rebuilt
    // patcher receives them in the same sequence.
    for (t_object* o = jpatcher_get_firstobject(&p->p_ob); o; o = jbox_get_nextobject(o)) {
        t_dictionary* d = dictionary_new();
        object_method(o, gensym("appendtodictionary"), d);
        t_dictionary* entry = dictionary_new();
        dictionary_appenddictionary(entry, gensym("box"), reinterpret_cast<t_object*>(d));
        boxes.emplace_back();
        atom_setobj(&boxes.back(), entry);
    }
    for (t_object* l = jpatcher_get_firstline(&p->p_ob); l; l = jpatchline_get_nextline(l)) {
        t_dictionary* d = dictionary_new();
        object_method(l, gensym("appendtodictionary"), d);
        t_dictionary* entry = dictionary_new();
        dictionary_appenddictionary(entry, gensym("patchline"), reinterpret_cast<t_object*>(d));
        lines.emplace_back();
        atom_setobj(&lines.back(), entry);
    }
    t_dictionary* inner = dictionary_new();
    dictionary_appendatoms(inner, gensym("boxes"), static_cast<long>(boxes.size()), boxes.data());
    dictionary_appendatoms(inner, gensym("lines"), static_cast<long>(lines.size()), lines.data());
    t_dictionary* top = dictionary_new();
    dictionary_appenddictionary(top, gensym("patcher"), reinterpret_cast<t_object*>(inner));
    return top;
}

TEST_F(ObjectBox, SavedMessagesRemakeTheObjectAndRunAfterTheBoxHoldsIt)
{
    t_jbox* first = box("ptest_saved");
    ASSERT_TRUE(first);
    auto* made = reinterpret_cast<Saved*>(jbox_get_object(&first->b_ob));
    ASSERT_TRUE(made);
    // Set directly on the object, so the 42 is in no creation text and can reach the remade object
    // only through the saved messages.
    made->value = 42;
    t_dictionary* d = dictionary_new();
    object_method(first, gensym("jsave"), d);
    ASSERT_TRUE(dictionary_hasentry(d, gensym("save")));
    ASSERT_TRUE(dictionary_hasentry(d, gensym("save2")));
    // The save adds the message entries to the dictionary, and the test supplies the class, text
    // and rectangle needed to make a box from it. The rectangle counts up from 50, giving left 50,
    // top 51, width 52 and height 53.
    dictionary_appendsym(d, gensym("qorclass"), gensym("newobj"));
    dictionary_appendstring(d, gensym("text"), "ptest_saved");
    t_atom r[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(r + i, 50.0 + i);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    t_dictionary* outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
    t_atom a, rv;
    atom_setobj(&a, outer);
    atom_setobj(&rv, nullptr);
    // Remaking the object runs its constructor, which binds "#X" to the new instance. The earlier
    // binding is noted here so that the test can check it is put back.
    void* const boundBefore = gensym("#X")->s_thing;
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(outer);
    EXPECT_EQ(gensym("#X")->s_thing, boundBefore) << "the script's \"#X\" does not outlive it";
    auto* again = static_cast<t_jbox*>(atom_getobj(&rv));
    ASSERT_TRUE(again);
    auto* remade = reinterpret_cast<Saved*>(jbox_get_object(&again->b_ob));
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, made);
    EXPECT_EQ(remade->value, 42) << "the saved messages set it up";
    // "save2" wrote the value plus one, so 42 arrives as 43. The object starts with 0 here, so the
    // number also shows that the message arrived.
    EXPECT_EQ(remade->after, 43) << "\"save2\" ran";
    EXPECT_EQ(remade->box_when_after, &again->b_ob) << "after the box held it";
}

TEST_F(ObjectBox, PlaceholderKeepsTextAndCordsThroughASave)
{
    t_jbox* missing = box("nosuchclass 1 2", 10, 10);
    t_jbox* plus = box("ptest_plus 4", 10, 100);
    // One cord enters the placeholder at inlet 3 and the other leaves it from outlet 1, so both
    // depend on inlets and outlets that exist only because the cords made them grow.
    ASSERT_EQ(jpatcher_connectobj(p, &plus->b_ob, 0, &missing->b_ob, 3, 1, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, &missing->b_ob, 1, &plus->b_ob, 1, 1, 0, 0), 0);
    t_dictionary* saved = writePatcher(p);

    t_atom a;
    atom_setobj(&a, saved);
    auto* again = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(again);
    EXPECT_EQ(jpatcher_getcount(again), 2);
    // Ids are kept through the save, so the boxes of the new patcher can be found by the ids of
    // the old ones.
    t_jbox* back = jpatcher_getboxfromid(again, missing->b_id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->b_bogus, 1);
    ASSERT_EQ(atombuf_count(back->b_text), 3);
    EXPECT_EQ(atom_getsym(back->b_text->a_argv), gensym("nosuchclass"));
    EXPECT_EQ(atom_getlong(back->b_text->a_argv + 2), 2);
    EXPECT_EQ(jbox_numinlets(back), 4) << "the cord into inlet 3 grew it again";
    // The cords are counted by walking the list. A cord whose inlet or outlet was not grown again
    // in time would be missing from it.
    int cords = 0;
    for (t_object* l = jpatcher_get_firstline(&again->p_ob); l; l = jpatchline_get_nextline(l))
        ++cords;
    EXPECT_EQ(cords, 2);
    t_jbox* plus2 = jpatcher_getboxfromid(again, plus->b_id);
    ASSERT_TRUE(plus2 && plus2->b_object);
    EXPECT_EQ(reinterpret_cast<Plus*>(plus2->b_object)->addend, 4);
    // The second patcher and the dictionary do not belong to the fixture, which frees only its own
    // patcher, so both are freed here.
    object_free(again);
    object_free(saved);
}

}  // namespace
