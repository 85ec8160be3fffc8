// Scripting a patcher: each subcommand changes what it names and nothing
// else, one "script" message is one undo step that gives back the saved
// document exactly (and redo the scripted one), wrong patterns do nothing
// and post nothing, and the failures post the system's texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_script.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Instance layout of the class registered as sctest_add. The object header has to stay the first
// member, because the pointer from object_alloc is used both as a plain object and as this struct.
struct Adder {
    t_object ob;
    void* out;
};

// Static, so the class outlives each test's fixture and SetUp registers it a single time per run.
t_class* s_adder = nullptr;

// The arguments are ignored: "sctest_add 5" and "sctest_add 7" build the same kind of object and
// differ just in the text of their box, which is what the tests compare.
void* adder_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Adder*>(object_alloc(s_adder));
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    return x;
}

// Turns the whole patcher into JSON text by way of a dictionary. Two results are compared as
// strings, so any saved attribute that a script or an undo gets wrong shows up, also one that no
// check names.
std::string saved(t_jpatcher* p)
{
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // The text is copied before the writer goes; a missing or empty handle gives an empty string.
    std::string text = h && *h ? *h : "";
    object_free(w);
    object_free(d);
    return text;
}

t_jpatchercontroller* ctl(t_jpatcher* p)
{
    return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
}

// Sends the text as the arguments of one "script" message, so its first word is the subcommand or
// the "hidden" mark. The parser decides the types: 10 arrives as an integer, 10.5 as a float. A
// failed assertion in here leaves this helper alone; the calling test goes on.
void script(t_jpatcher* p, const char* text)
{
    // A count of zero with a null pointer makes atom_setparse allocate the atoms, which is why
    // they are released below.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, text), QOR_ERR_NONE) << text;
    t_atom rv;
    object_method_typed(p, gensym("script"), ac, av, &rv);
    sysmem_freeptr(av);
}

t_jbox* named(t_jpatcher* p, const char* name)
{
    return jpatcher_getnamedbox(p, gensym(name));
}

// The box must exist, as its address is taken unchecked. The rectangle starts zeroed, so its
// fields are defined whatever the call writes.
t_rect rect(t_jbox* b)
{
    t_rect r{};
    jbox_get_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
    return r;
}

// A null box, a box without text and an empty text all give "", so a check on a missing box fails
// as a comparison instead of crashing.
std::string boxText(t_jbox* b)
{
    if (!b || !b->b_text || atombuf_count(b->b_text) == 0)
        return "";
    // Null and size zero ask atom_gettext to allocate the string; it is copied and then freed
    // here.
    char* text = nullptr;
    long size = 0;
    atom_gettext(atombuf_count(b->b_text), b->b_text->a_argv, &size, &text, 0);
    std::string s = text ? text : "";
    sysmem_freeptr(text);
    return s;
}

long cordCount(t_jpatcher* p)
{
    return static_cast<long>(jpatcher_list_items(p->p_lines).size());
}

// Accepts null boxes, so the result of named() can be passed straight in: a name that is gone
// counts as no cord.
t_jpatchline* cord(t_jpatcher* p, t_jbox* from, long outlet, t_jbox* to, long inlet)
{
    return from && to ? jpatcher_getpatchline(p, &from->b_ob, outlet, &to->b_ob, inlet) : nullptr;
}

// The numbers in the checks come from this document. Both cords start at "a" (outlet 0 to "b",
// outlet 1 to "n"), "c" has none, and the ids stay usable for finding a box after its name has
// moved. Changing a rectangle, a cord or the box order here changes the expected values below.
const char* kStart = R"({"patcher":{"boxes":[
  {"box":{"qorclass":"ptest_ui","patching_rect":[10.0,10.0,40.0,20.0],"id":"obj-1","varname":"a"}},
  {"box":{"qorclass":"ptest_ui","patching_rect":[10.0,60.0,40.0,20.0],"id":"obj-2","varname":"b"}},
  {"box":{"qorclass":"ptest_hold","patching_rect":[90.0,60.0,50.0,20.0],"id":"obj-3","varname":"c"}},
  {"box":{"qorclass":"newobj","text":"sctest_add 5","patching_rect":[90.0,120.0,60.0,22.0],"id":"obj-4","varname":"n"}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-1",1],"destination":["obj-4",0]}}]}})";

// Hands out patchers through fresh() and keeps them in a list until the test ends, so a test can
// use one per case without freeing any itself.
class Script : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        jpatcher_legacy_init();
        // SetUp runs before each test but the class stays registered, hence the guard.
        if (!s_adder) {
            s_adder = class_new("sctest_add", as_method(adder_new), nullptr, sizeof(Adder), nullptr, A_GIMME, 0);
            class_register(gensym("box"), s_adder);
        }
    }
    void TearDown() override
    {
        // Runs also when a fatal assertion ended the test early, so the patchers made up to then
        // are still freed.
        for (t_jpatcher* q : made)
            object_free(q);
    }
    // Gives a patcher holding kStart with nothing left to undo. The tests rely on that: any undo
    // step found afterwards must come from the script they sent.
    t_jpatcher* fresh()
    {
        t_jpatcher* p = newPatcher();
        made.push_back(p);
        t_dictionary* d = dictionary_fromjson(kStart);
        jpatcher_pastefromdictionary(p, d);
        object_free(d);
        // the set-up is not an undo step of the scripts under test
        while (jpatchercontroller_canundo(ctl(p)))
            jpatchercontroller_undo(ctl(p));
        return p;
    }
    std::vector<t_jpatcher*> made;
};

TEST_F(Script, ArgumentPatternsMatchExactTypesAndCounts)
{
    t_atom av[3];
    atom_setsym(av, gensym("foo"));
    atom_setlong(av + 1, 10);
    atom_setfloat(av + 2, 2.5);
    // The type codes follow from the atoms above: 1 is an integer, 2 a float, 3 a symbol, and 0
    // fills an unused place. Extra atoms are allowed: "fewer required" passes three and has two
    // checked. In "too few atoms" the third atom is there in the array, but argc says 2 while 3
    // are required, so the answer is 0.
    struct Case {
        const char* what;
        long argc, required, t1, t2, t3;
        long expected;
    };
    for (const Case& c : std::initializer_list<Case>{{"exact", 3, 3, 3, 1, 2, 1},
                                                     {"fewer required", 3, 2, 3, 1, 0, 1},
                                                     {"nothing required", 0, 0, 0, 0, 0, 1},
                                                     {"too few atoms", 2, 3, 3, 1, 2, 0},
                                                     {"integer is no float", 2, 2, 3, 2, 0, 0},
                                                     {"float is no integer", 3, 3, 3, 1, 1, 0},
                                                     {"symbol is no integer", 1, 1, 1, 0, 0, 0}})
        EXPECT_EQ(jpatcher_script_validate_args(c.argc, av, c.required, c.t1, c.t2, c.t3), c.expected) << c.what;
}

// Each script message: what it changes, then one undo gives back the saved
// document byte for byte and one redo the scripted one.
TEST_F(Script, EachSubcommandIsOneUndoStep)
{
    // The check sees the patcher after the script and before the undo. It must just read, since
    // the scripted state is saved after it has run. A fatal assertion in a check leaves the
    // lambda, not the loop.
    struct Case {
        const char* text;
        std::function<void(t_jpatcher*)> check;
    };
    const std::vector<Case> cases{
        {"move a 100 200",
         [](t_jpatcher* p) {
             const t_rect r = rect(named(p, "a"));
             EXPECT_EQ(r.x, 100);
             EXPECT_EQ(r.y, 200);
             EXPECT_EQ(r.width, 40);
         }},
        {"offset b 5 -5", [](t_jpatcher* p) { EXPECT_EQ(rect(named(p, "b")).y, 55); }},
        {"size a 70 30",
         [](t_jpatcher* p) {
             EXPECT_EQ(rect(named(p, "a")).width, 70);
             EXPECT_EQ(rect(named(p, "a")).x, 10);
         }},
        {"offsetfrom a c 1 5 5",
         [](t_jpatcher* p) {
             // With the flag at 1 the offset counts from the bottom right corner of "c", which
             // lies at 90, 60 and measures 50 by 20: x is 145 and y is 85. With 0, in the next
             // case, it counts from the left edge: 90 + 5 = 95.
             EXPECT_EQ(rect(named(p, "a")).x, 90 + 50 + 5);
             EXPECT_EQ(rect(named(p, "a")).y, 60 + 20 + 5);
         }},
        {"offsetfrom a c 0 5 5", [](t_jpatcher* p) { EXPECT_EQ(rect(named(p, "a")).x, 95); }},
        {"hide a", [](t_jpatcher* p) { EXPECT_TRUE(named(p, "a")->b_hidden); }},
        {"ignoreclick b", [](t_jpatcher* p) { EXPECT_TRUE(jbox_get_ignoreclick(&named(p, "b")->b_ob)); }},
        {"background a 1", [](t_jpatcher* p) { EXPECT_TRUE(jbox_get_background(&named(p, "a")->b_ob)); }},
        {"sendtoback b",   // the box list runs from back to front, the newest box in front
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_list_items(p->p_boxes).front(), static_cast<void*>(named(p, "b"))); }},
        {"bringtofront a",
         [](t_jpatcher* p) { EXPECT_EQ(jpatcher_list_items(p->p_boxes).back(), static_cast<void*>(named(p, "a"))); }},
        {"sendbox a patching_rect 1 2 3 4", [](t_jpatcher* p) { EXPECT_EQ(rect(named(p, "a")).width, 3); }},
        {"connect b 0 a 1",
         [](t_jpatcher* p) {
             // The new cord runs from "b" back to "a", a pair that kStart leaves unconnected, so
             // finding it proves that the script made it.
             t_jpatchline* l = cord(p, named(p, "b"), 0, named(p, "a"), 1);
             ASSERT_TRUE(l);
             EXPECT_FALSE(jpatchline_get_hidden(&l->l_ob));
         }},
        {"hidden connect b 0 a 1",
         [](t_jpatcher* p) {
             t_jpatchline* l = cord(p, named(p, "b"), 0, named(p, "a"), 1);
             ASSERT_TRUE(l);
             EXPECT_TRUE(jpatchline_get_hidden(&l->l_ob));
         }},
        {"hidden connectcolor b 0 a 1 3",
         [](t_jpatcher* p) {
             t_jpatchline* l = cord(p, named(p, "b"), 0, named(p, "a"), 1);
             ASSERT_TRUE(l);
             EXPECT_FALSE(jpatchline_get_hidden(&l->l_ob)) << "the colour row ignores the hidden mark";
         }},
        {"disconnect a 0 b 0",
         [](t_jpatcher* p) {
             EXPECT_FALSE(cord(p, named(p, "a"), 0, named(p, "b"), 0));
             // The cord from outlet 1 of "a" to "n" has to survive.
             EXPECT_EQ(cordCount(p), 1);
         }},
        {"delete a",
         [](t_jpatcher* p) {
             EXPECT_FALSE(named(p, "a"));
             EXPECT_EQ(cordCount(p), 0) << "the box's cords go with it";
         }},
        {"newobject sctest_add 7",
         [](t_jpatcher* p) {
             ASSERT_EQ(jpatcher_list_items(p->p_boxes).size(), 5u);
             // This subcommand gives no name to look the box up by, so its text is searched in the
             // saved document, with the quotes to match the whole string.
             EXPECT_NE(saved(p).find("\"sctest_add 7\""), std::string::npos);
         }},
        {"newdefault foo 20 30 sctest_add 3",
         [](t_jpatcher* p) {
             t_jbox* b = named(p, "foo");
             ASSERT_TRUE(b);
             EXPECT_EQ(boxText(b), "sctest_add 3");
             EXPECT_EQ(rect(b).x, 20);
             EXPECT_EQ(rect(b).y, 30);
         }},
        {"hidden newdefault foo sctest_add",
         [](t_jpatcher* p) {
             ASSERT_TRUE(named(p, "foo"));
             EXPECT_TRUE(named(p, "foo")->b_hidden);
         }},
        {"new foo newex 40 40 50 196617 sctest_add 9",
         [](t_jpatcher* p) {
             ASSERT_TRUE(named(p, "foo"));
             EXPECT_EQ(boxText(named(p, "foo")), "sctest_add 9");
             EXPECT_FALSE(named(p, "foo")->b_hidden);
         }},
        {"hidden new b newex 40 40 50 196617 sctest_add 9",
         [](t_jpatcher* p) {
             ASSERT_TRUE(named(p, "b"));
             EXPECT_EQ(boxText(named(p, "b")), "sctest_add 9") << "the name moves to the new box";
             EXPECT_TRUE(named(p, "b")->b_hidden);
             // The old box is fetched by id because its former name now leads to the new one.
             t_symbol* old = jbox_get_varname(&jpatcher_getboxfromid(p, gensym("obj-2"))->b_ob);
             EXPECT_TRUE(!old || old == gensym("")) << "the old holder loses the name";
             // Symbols are shared by the whole process, so a binding left on this one would still
             // be there for the cases that follow. The hidden mark must likewise be used up by the
             // one box.
             EXPECT_EQ(gensym("#P")->s_thing, nullptr);
             EXPECT_EQ(p->p_hidenext, 0);
         }},
        {"nth z ptest_ui 2",
         [](t_jpatcher* p) {
             // Collected in list order, the two ptest_ui boxes are "a" and "b". The script counts
             // from 1, so 2 means index 1 here.
             std::vector<t_jbox*> uis;
             for (void* b : jpatcher_list_items(p->p_boxes))
                 if (jbox_getclassname(static_cast<t_jbox*>(b)) == gensym("ptest_ui"))
                     uis.push_back(static_cast<t_jbox*>(b));
             ASSERT_EQ(uis.size(), 2u);
             EXPECT_EQ(named(p, "z"), uis[1]) << "the second in the patcher's box order";
             // The box that was not picked keeps its own name; the test works out which one that
             // is instead of assuming an order.
             EXPECT_EQ(jbox_get_varname(&uis[0]->b_ob), uis[0] == jpatcher_getboxfromid(p, gensym("obj-1")) ? gensym("a") : gensym("b"));
         }},
        {"class z sctest_add 5", [](t_jpatcher* p) { EXPECT_EQ(named(p, "z"), jpatcher_getboxfromid(p, gensym("obj-4"))); }},
        {"replace n newex 0 0 60 196617 sctest_add 8",
         [](t_jpatcher* p) {
             t_jbox* b = named(p, "n");
             ASSERT_TRUE(b);
             // The script gives 0 0 as the position, yet the box stays at x 90: replacing takes
             // the text from the message and the place from the old box.
             EXPECT_EQ(boxText(b), "sctest_add 8");
             EXPECT_EQ(b->b_id, gensym("obj-4")) << "the replacement keeps the id";
             EXPECT_EQ(rect(b).x, 90) << "and the position";
             EXPECT_TRUE(cord(p, named(p, "a"), 1, b, 0)) << "and the cords";
             EXPECT_EQ(jpatcher_list_items(p->p_boxes).size(), 4u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        t_jpatcher* p = fresh();
        const std::string before = saved(p);
        script(p, c.text);
        c.check(p);
        const std::string after = saved(p);
        // Without a real change the two comparisons below would hold for a script that did
        // nothing.
        EXPECT_NE(after, before);
        ASSERT_TRUE(jpatchercontroller_canundo(ctl(p)));
        jpatchercontroller_undo(ctl(p));
        // fresh() left no history, so one undo must use it all up; a subcommand recorded as two
        // steps would fail here.
        EXPECT_FALSE(jpatchercontroller_canundo(ctl(p))) << "one step";
        EXPECT_EQ(saved(p), before);
        jpatchercontroller_redo(ctl(p));
        EXPECT_EQ(saved(p), after);
    }
}

TEST_F(Script, WrongPatternsAndUnknownNamesDoNothing)
{
    // Each text breaks one rule: a mark with no command after it, a float where an integer is due,
    // a missing argument, an unknown name or command, a ninth ptest_ui box where there are two,
    // arguments "5 6" where the box has "5", or a number in front of the command.
    for (const char* text : {"hidden", "hidden 5", "move a 10.5 20", "move a 10", "move nobody 1 2", "frobnicate a",
                             "connectcolor a 0 b 1", "nth z ptest_ui 9", "class z sctest_add 5 6", "delete nobody",
                             "replace nobody sctest_add 1", "offsetfrom a nobody 0 1 1", "5 move a 1 2"}) {
        SCOPED_TRACE(text);
        t_jpatcher* p = fresh();
        const std::string before = saved(p);
        // Created after fresh(), so that messages from the set-up are not counted.
        qortest::ConsoleCapture capture;
        script(p, text);
        EXPECT_EQ(saved(p), before);
        EXPECT_EQ(capture.size(), 0u);
        // Catches an empty undo step, which the comparison of the saved texts could not show.
        EXPECT_FALSE(jpatchercontroller_canundo(ctl(p)));
    }
}

TEST_F(Script, FailedConnectionsPostTheSystemsTexts)
{
    struct Case {
        const char* text;
        const char* line;   // null: nothing posted
    };
    // "zz" names no box, outlet 9 does not exist on "a", and the cord from outlet 1 of "a" leads
    // to "n", not to "b". Asking for a cord that exists is no failure and stays silent.
    for (const Case& c : std::initializer_list<Case>{
             {"connect a 0 zz 0", "script connect: can't make connection (a 0 -> zz 0)"},
             {"connect a 9 b 0", "script connect: can't make connection (a 9 -> b 0)"},
             {"connect a 0 b 0", nullptr},   // that cord is there already
             {"disconnect a 1 b 1", "script disconnect: connection not found"}}) {
        SCOPED_TRACE(c.text);
        t_jpatcher* p = fresh();
        const std::string before = saved(p);
        qortest::ConsoleCapture capture;
        script(p, c.text);
        EXPECT_EQ(saved(p), before);
        if (c.line) {
            const std::vector<std::string> texts = capture.texts();
            ASSERT_EQ(texts.size(), 1u);
            // Searched for, not compared, so the posted line may carry more around this text.
            EXPECT_NE(texts[0].find(c.line), std::string::npos) << texts[0];
        }
        else
            EXPECT_EQ(capture.size(), 0u);
    }
}

}  // namespace
