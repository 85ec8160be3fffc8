// Patchers: the three construction forms and their defaults, ids, nesting,
// teardown order (freebang through the whole tree, inner patchers first,
// before any box is freed), and freeing patchers in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "fresh_process.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Makes patchers through newPatcher and through object_new_typed, with six number atoms or with
// one dictionary atom, then reads the patcher, box and cord structs directly to check what came
// out. Nesting is set up by hand: a UiBox stores the inner patcher and the inner patcher's "box"
// attribute points back at that box, so freeing the outer patcher frees the inner one too. Some
// state outlives a single patcher: the object bound to #P, the id counter, the default grid size
// and the event log. Tests that change or depend on these put them back, clear them first or run
// in a fresh process.
class Patcher : public PatcherTest {};

long idNumber(t_jpatcher* p)
{
    // Skips the four characters of "pat-" and reads the rest as decimal, so "pat-12" gives 12. The
    // id must start with that prefix, which the defaults test checks separately.
    return std::strtol(p->p_patcherid->s_name + 4, nullptr, 10);
}

TEST_F(Patcher, EmptyPatcherHasTheDefaults)
{
    // Two patchers are made back to back so that their ids can be compared: with no other patcher
    // made in between, the second number is one above the first.
    t_jpatcher* a = newPatcher();
    t_jpatcher* b = newPatcher();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->p_locked, 1);
    EXPECT_EQ(jpatcher_get_locked(&a->p_ob), 1);
    EXPECT_EQ(a->p_classnamespace, gensym("box"));
    EXPECT_TRUE(jpatcher_is_box_namespace(&a->p_ob));
    // The rectangle starts as zeros, so x and y would match even if nothing were written; the
    // width and height are what show that the call filled it in.
    t_rect r{};
    EXPECT_EQ(jpatcher_get_defrect(&a->p_ob, &r), 0);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(jpatcher_get_fileversion(&a->p_ob), 1);
    EXPECT_EQ(a->p_gridsize[0], 15);
    EXPECT_EQ(a->p_inlettargetwidth, 9.0);
    EXPECT_EQ(a->p_inletscaleratio, 0.85);
    EXPECT_EQ(a->p_inletinset, 5.0);
    EXPECT_EQ(a->p_boxanimatetime, 200);
    EXPECT_EQ(a->p_statusbarvisible, 2);
    EXPECT_EQ(std::strncmp(a->p_patcherid->s_name, "pat-", 4), 0);
    EXPECT_EQ(idNumber(b), idNumber(a) + 1);
    EXPECT_EQ(jpatcher_frompatcherid(a->p_patcherid), a);
    EXPECT_EQ(jpatcher_getcount(a), 0);
    EXPECT_EQ(gensym("#P")->s_thing, nullptr) << "construction ended: #P is restored";

    // the setter of "locked" keeps the patcher locked; "getlocked" answers 0
    jpatcher_set_locked(&a->p_ob, 0);
    EXPECT_EQ(jpatcher_get_locked(&a->p_ob), 1);
    // 7 is neither answer a lock flag could give, so reading 0 afterwards shows that the method
    // wrote through the pointer.
    t_atom_long locked = 7;
    object_method(a, gensym("getlocked"), &locked);
    EXPECT_EQ(locked, 0);

    // The symbol is kept because the patcher's fields can't be read after the free. The lookup
    // that follows must give null, which shows that a freed patcher leaves the id table.
    t_symbol* id = a->p_patcherid;
    object_free(a);
    EXPECT_EQ(jpatcher_frompatcherid(id), nullptr);
    EXPECT_EQ(jpatcher_frompatcherid(gensym("pat-0")), nullptr);
    object_free(b);
}

// Harnesses that make patchers by the thousand restart the ids once no
// patcher lives; while any patcher lives the counter runs on, so live patchers
// never share an id (a subpatcher held by a box counts as live too).
TEST_F(Patcher, IdsRestartOnlyWhenNoPatcherLives)
{
    // The exact ids expected below need a process with no other patcher alive: one left by an
    // earlier test would make every restart here answer false.
    QORTEST_IN_FRESH_PROCESS();
    t_jpatcher* a = newPatcher();
    t_jpatcher* b = newPatcher();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(qor::jpatcher::patcherid_restart()) << "two patchers live";
    object_free(a);
    EXPECT_FALSE(qor::jpatcher::patcherid_restart()) << "one patcher lives";
    // Freeing the first patcher does not release its number: with the second still alive the new
    // one gets the number after it.
    t_jpatcher* c = newPatcher();
    ASSERT_TRUE(c);
    EXPECT_EQ(idNumber(c), idNumber(b) + 1);
    object_free(b);

    // The two links do different jobs: the pointer stored in the holder makes the box free the
    // inner patcher, and the "box" attribute tells the inner patcher which box holds it.
    t_jpatcher* outer = newPatcher();
    t_jpatcher* inner = newPatcher();
    t_jbox* holder = newBox(outer, "ptest_ui", {10, 10, 60, 20});
    ASSERT_TRUE(outer && inner && holder);
    reinterpret_cast<UiBox*>(holder)->inner = inner;
    object_attr_setobj(inner, gensym("box"), &holder->b_ob);
    // With this one gone, the outer patcher and its subpatcher are the last two alive, so the
    // refusal that follows is due to them alone.
    object_free(c);
    EXPECT_FALSE(qor::jpatcher::patcherid_restart()) << "a patcher and its subpatcher live";
    object_free(outer);   // frees the box, which frees the inner patcher

    // This succeeds only if freeing the outer patcher really took the inner one with it; a
    // surviving subpatcher would still block the restart.
    EXPECT_TRUE(qor::jpatcher::patcherid_restart());
    t_jpatcher* d = newPatcher();
    t_jpatcher* e = newPatcher();
    ASSERT_TRUE(d && e);
    EXPECT_STREQ(d->p_patcherid->s_name, "pat-1");
    EXPECT_STREQ(e->p_patcherid->s_name, "pat-2");
    EXPECT_EQ(jpatcher_frompatcherid(gensym("pat-1")), d);
    EXPECT_FALSE(qor::jpatcher::patcherid_restart());
    object_free(d);
    object_free(e);
}

TEST_F(Patcher, NumberFormKeepsPoundPUntilPop)
{
    // The first four atoms are the default rectangle as x, y, width and height, here 10, 20, 300
    // and 200. They are floats, while the last two are integers.
    t_atom av[6];
    const double v[4] = {10, 20, 300, 200};
    for (int i = 0; i < 4; ++i)
        atom_setfloat(av + i, v[i]);
    atom_setlong(av + 4, 1);
    atom_setlong(av + 5, 0);
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 6, av));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->p_defrect.x, 10);
    EXPECT_EQ(p->p_defrect.height, 200);
    EXPECT_EQ(p->p_oldformat, 1);
    EXPECT_EQ(p->p_importing, 1);
    EXPECT_EQ(gensym("#P")->s_thing, p) << "boxes made by the text find the patcher";
    // The "pop" message ends the build that this form leaves open. Without it #P would stay bound
    // to this patcher, and the next patcher made would take it as its creation patcher.
    object_method(p, gensym("pop"));
    EXPECT_EQ(gensym("#P")->s_thing, nullptr);
    EXPECT_EQ(p->p_importing, 0);
    object_free(p);
}

TEST_F(Patcher, DictionaryFormBuildsBoxesAndCords)
{
    // Each end of a patchline is a pair of box id and index, so this cord runs from outlet 0 of
    // obj-7 to inlet 0 of obj-8. The ids are what the cord is resolved by.
    const char* json = R"({"patcher":{"rect":[5.0,6.0,700.0,500.0],"boxes":[
        {"box":{"qorclass":"ptest_ui","id":"obj-7","patching_rect":[10.0,10.0,50.0,20.0]}},
        {"box":{"qorclass":"ptest_ui","id":"obj-8","patching_rect":[10.0,100.0,50.0,20.0]}}],
        "lines":[{"patchline":{"source":["obj-7",0],"destination":["obj-8",0]}}]}})";
    t_dictionary* d = dictionary_fromjson(json);
    ASSERT_TRUE(d);
    // A single atom holding a dictionary object is what selects this form, as against the six
    // numbers of the number form.
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->p_defrect.width, 700);
    EXPECT_EQ(jpatcher_getcount(p), 2);
    t_jbox* src = jpatcher_getboxfromid(p, gensym("obj-7"));
    t_jbox* dst = jpatcher_getboxfromid(p, gensym("obj-8"));
    ASSERT_TRUE(src && dst);
    auto* cord = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(&p->p_ob));
    ASSERT_TRUE(cord);
    EXPECT_EQ(cord->box1, src);
    EXPECT_EQ(cord->box2, dst);
    EXPECT_EQ(cord->connected, 1);
    // Sending a value shows that the cord carries messages and is not just recorded: 42 leaves the
    // first box and must be the last value the second one received.
    outlet_int(jbox_getoutlet(src, 0), 42);
    EXPECT_EQ(reinterpret_cast<UiBox*>(dst)->last, 42);
    EXPECT_EQ(gensym("#P")->s_thing, nullptr);
    object_free(p);
    // The dictionary still belongs to the caller after the patcher is built from it, so it is
    // freed separately.
    object_free(d);
}

// Thousands of boxes: every id is still found (across the growth of the id
// table), every cord joins its boxes, and a freed box is no longer found.
TEST_F(Patcher, LargePatcherFindsEveryBoxById)
{
    // The boxes form one chain, each joined to the next, so 5000 boxes need 4999 cords.
    constexpr int kBoxes = 5000;
    std::string json = R"({"patcher":{"boxes":[)";
    for (int i = 1; i <= kBoxes; i++)
        json += std::string(i > 1 ? "," : "") + R"({"box":{"qorclass":"ptest_ui","id":"big-)" + std::to_string(i) +
                R"(","patching_rect":[10.0,10.0,50.0,20.0]}})";
    json += R"(],"lines":[)";
    // Stops one short of the box count because the last box has no successor to connect to.
    for (int i = 1; i < kBoxes; i++)
        json += std::string(i > 1 ? "," : "") + R"({"patchline":{"source":["big-)" + std::to_string(i) +
                R"(",0],"destination":["big-)" + std::to_string(i + 1) + R"(",0]}})";
    json += "]}}";
    t_dictionary* d = dictionary_fromjson(json.c_str());
    ASSERT_TRUE(d);
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(p);
    EXPECT_EQ(jpatcher_getcount(p), kBoxes);
    EXPECT_EQ(linklist_getsize(p->p_lines), kBoxes - 1);
    for (int i = 1; i <= kBoxes; i++) {
        t_jbox* b = jpatcher_getboxfromid(p, gensym(("big-" + std::to_string(i)).c_str()));
        // Asserts rather than expects, since the next line reads through the pointer; it also
        // stops at the first missing id instead of reporting thousands.
        ASSERT_TRUE(b) << i;
        ASSERT_EQ(b->b_id, gensym(("big-" + std::to_string(i)).c_str())) << i;
    }
    // A box from the middle of the chain is chosen because it has a cord on both sides: from
    // big-2499 and to big-2501. Freeing it must remove both and leave the neighbours usable.
    t_jbox* gone = jpatcher_getboxfromid(p, gensym("big-2500"));
    object_free(gone);
    EXPECT_EQ(jpatcher_getboxfromid(p, gensym("big-2500")), nullptr);
    EXPECT_EQ(jpatcher_getcount(p), kBoxes - 1);
    t_jbox* first = jpatcher_getboxfromid(p, gensym("big-2499"));
    ASSERT_TRUE(first);
    outlet_int(jbox_getoutlet(first, 0), 5);   // its cord went with the freed box
    // The chain past the gap must still work: 6 sent from big-2501 has to arrive at big-2502.
    t_jbox* next = jpatcher_getboxfromid(p, gensym("big-2501"));
    ASSERT_TRUE(next);
    outlet_int(jbox_getoutlet(next, 0), 6);
    EXPECT_EQ(reinterpret_cast<UiBox*>(jpatcher_getboxfromid(p, gensym("big-2502")))->last, 6);
    object_free(p);
    object_free(d);
}

TEST_F(Patcher, ParentIsTheHoldingBoxsPatcher)
{
    t_jpatcher* outer = newPatcher();
    t_jpatcher* other = newPatcher();
    // made while "other" is being built: its creation patcher is "other"
    gensym("#P")->s_thing = other;
    // #P is bound to "other" during this call, which is how the inner patcher gets a parent
    // without being in a box. It is cleared right after so that nothing made later is attached to
    // "other".
    t_jpatcher* inner = newPatcher();
    gensym("#P")->s_thing = nullptr;
    EXPECT_EQ(jpatcher_getparentpatcher(inner), other);

    t_jbox* holder = newBox(outer, "ptest_ui", {10, 10, 60, 20});
    reinterpret_cast<UiBox*>(holder)->inner = inner;
    // Once the holding box is set it wins over the creation patcher: the parent changes from
    // "other" to "outer".
    object_attr_setobj(inner, gensym("box"), &holder->b_ob);
    EXPECT_EQ(jpatcher_getparentpatcher(inner), outer);
    EXPECT_EQ(jpatcher_gettoppatcher(inner), outer);
    EXPECT_EQ(jpatcher_get_toppatcher(&inner->p_ob), &outer->p_ob);
    EXPECT_EQ(jpatcher_getparentclass(inner), gensym("jpatcher"));
    // The outer patcher was made before #P was bound and sits in no box, so it has no parent.
    EXPECT_EQ(jpatcher_getparentpatcher(outer), nullptr);
    object_free(outer);   // frees the box, which frees the inner patcher
    object_free(other);
}

TEST_F(Patcher, FreebangReachesEveryObjectInnerFirstBeforeAnyBoxIsFreed)
{
    t_jpatcher* outer = newPatcher();
    t_jbox* a = newBox(outer, "ptest_ui", {10, 10, 60, 20});
    t_jbox* holder = newBox(outer, "ptest_ui", {100, 10, 60, 20});
    t_jpatcher* inner = newPatcher();
    reinterpret_cast<UiBox*>(holder)->inner = inner;
    object_attr_setobj(inner, gensym("box"), &holder->b_ob);
    t_jbox* i1 = newBox(inner, "ptest_ui", {10, 10, 60, 20});
    t_jbox* i2 = newBox(inner, "ptest_ui", {10, 50, 60, 20});
    // Drops whatever was logged while the boxes were made, so that the log holds the teardown
    // alone.
    events().clear();
    object_free(outer);

    std::vector<std::string> kinds;
    std::vector<void*> who;
    for (const Event& e : events()) {
        kinds.push_back(e.what);
        who.push_back(e.who);
    }
    // Four boxes give four freebangs and four frees, hence at least 8 events. It is an assertion
    // because the checks below index the first four entries.
    ASSERT_GE(kinds.size(), 8u);
    // Entries 0 to 3 must be the freebangs of both patchers. Within one patcher either order of
    // its two boxes is accepted; what is fixed is that the inner pair precedes the outer pair.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kinds[i], "freebang") << i;
    // the inner patcher's boxes come first
    EXPECT_TRUE((who[0] == i1 || who[0] == i2) && (who[1] == i1 || who[1] == i2));
    EXPECT_TRUE((who[2] == a || who[2] == holder) && (who[3] == a || who[3] == holder));
    // Nothing but frees may follow, so no object gets its freebang after some box has already been
    // freed.
    for (size_t i = 4; i < kinds.size(); ++i)
        EXPECT_EQ(kinds[i], "free") << i;
}

TEST_F(Patcher, PatchersFreeInAnyOrder)
{
    // Pass 0 frees the patchers in the order they were made, with boxes and cords still in place.
    // Pass 1 frees a connected box first and then the patchers in reverse.
    for (int order = 0; order < 2; ++order) {
        t_jpatcher* p1 = newPatcher();
        t_jpatcher* p2 = newPatcher();
        t_jbox* a = newBox(p1, "ptest_ui", {10, 10, 60, 20});
        t_jbox* b = newBox(p1, "ptest_hold", {10, 80, 60, 20});
        t_jbox* c = newBox(p2, "ptest_hold", {10, 10, 60, 20});
        // The two cords form a loop, so each box is both a source and a destination. Freeing
        // either one has to remove an incoming and an outgoing cord.
        ASSERT_TRUE(connect(p1, a, 0, b, 1));
        ASSERT_TRUE(connect(p1, b, 1, a, 0));
        ASSERT_TRUE(c);
        View* v = newView(p1);
        if (order == 0) {
            object_free(p1);
            object_free(p2);
        } else {
            object_free(b);   // a box first, then the patchers
            EXPECT_EQ(jpatcher_get_firstline(&p1->p_ob), nullptr) << "its cords went with it";
            object_free(p2);
            object_free(p1);
        }
        // Here the view is freed after the patcher it was made for, unlike the tests that call
        // freeView first.
        object_free(v);
    }
}

TEST_F(Patcher, AtomReallocAndGridDefaults)
{
    long n = 0;
    t_atom* av = nullptr;
    // Starting from a count of 0 and a null pointer, the call allocates; the next one grows the
    // same array from 3 to 5.
    EXPECT_EQ(jpatcher_atomrealloc(3, &n, &av), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(jpatcher_atomrealloc(5, &n, &av), 0);
    EXPECT_EQ(n, 5);
    // A request for 0 succeeds but does not shrink: the count stays at 5. A null count pointer is
    // refused with -1.
    EXPECT_EQ(jpatcher_atomrealloc(0, &n, &av), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(jpatcher_atomrealloc(2, nullptr, &av), -1);
    // The array belongs to the caller, who releases it with sysmem_freeptr.
    sysmem_freeptr(av);

    double x = 0, y = 0;
    jpatcher_setdefaultgridsize(1, 20);   // a value not above 1 is ignored
    jpatcher_getdefaultgridsize(&x, &y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 20);
    // The default grid size is shared by the whole process, so 15 by 15 is put back; the defaults
    // test expects a new patcher to start with 15.
    jpatcher_setdefaultgridsize(15, 15);
}

// An object with one inlet and one outlet, made by object boxes.
t_class* s_jpatchertest_pass_class = nullptr;

// One inlet and one outlet are the least that lets the test's cord run from outlet 0 of one such
// object to inlet 0 of the next. The arguments are ignored.
void* jpatchertest_pass_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_object*>(object_alloc(s_jpatchertest_pass_class));
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

// Two object boxes and a cord between them, every saved flag at value v.
std::string jpatchertest_flagged(const char* v, const char* midpoints, const char* a, const char* b)
{
    // The value is pasted into the JSON unquoted, so it must be a valid number such as 0 or 1. Its
    // first character also picks the font size: 15.5 for "1", otherwise 5.5.
    const std::string flags = std::string(R"("hidden":)") + v + R"(,"background":)" + v + R"(,"ignoreclick":)" + v +
                              R"(,"presentation":)" + v + R"(,"fontname":"Courier","fontface":)" + v +
                              R"(,"fontsize":)" + (v[0] == '1' ? "15.5" : "5.5");
    // The second box does not vary with the value. It covers other spellings: a whole number
    // beside a fraction in the rectangle, a font face by name, and a font size of 0.5, which must
    // come out as 4.0.
    return std::string(R"({"patcher":{"fileversion":1,"boxes":[{"box":{"qorclass":"newobj","text":"jpatchertest_pass","id":")") + a +
           R"(","patching_rect":[10.0,10.0,60.0,22.0],)" + flags +
           R"(}},{"box":{"qorclass":"newobj","text":"jpatchertest_pass","id":")" + b +
           R"(","patching_rect":[15,90.5,70.0,24.0],"fontface":"italic","fontsize":0.5}}],"lines":[{"patchline":{"source":[")" + a +
           R"(",0],"destination":[")" + b + R"(",0],"hidden":)" + v + R"(,"disabled":)" + v +
           R"(,"midpoints":)" + midpoints + "}}]}}";
}

// Saved flags, fonts and rectangles of object boxes and flags of cords take
// effect whether they are set or clear, and a patcher with a view hears of
// each one set while boxes are pasted into it, as always.
TEST_F(Patcher, SavedFlagsOfObjectBoxesAndCordsAreAppliedAndAnnounced)
{
    // The static pointer keeps the class from being registered twice in one process. It has to be
    // registered under "box" before the JSON is loaded, since the object boxes find it by their
    // text.
    if (!s_jpatchertest_pass_class) {
        s_jpatchertest_pass_class = class_new("jpatchertest_pass", as_method(jpatchertest_pass_new), nullptr,
                                              sizeof(t_object), nullptr, A_GIMME, 0);
        class_register(gensym("box"), s_jpatchertest_pass_class);
    }
    struct Case {
        const char* value;
        const char* midpoints;
        char expect;
        long nummidpoints;
    };
    // Midpoints are saved as a flat list of x and y, so four numbers make 2 points and an empty
    // list makes none.
    for (const Case& c : {Case{"0", "[]", 0, 0}, Case{"1", "[30.0,50.0,30.0,70.0]", 1, 2}}) {
        SCOPED_TRACE(c.value);
        t_dictionary* d = dictionary_fromjson(jpatchertest_flagged(c.value, c.midpoints, "fl-1", "fl-2").c_str());
        ASSERT_TRUE(d);
        t_atom a;
        atom_setobj(&a, d);
        auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        // Freed before anything is checked, so the patcher must already have taken what it needs
        // from the dictionary.
        object_free(d);
        ASSERT_TRUE(p);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("fl-1"));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->b_hidden, c.expect);
        EXPECT_EQ(b->b_background, c.expect);
        EXPECT_EQ(b->b_ignoreclick, c.expect);
        EXPECT_EQ(b->b_presentation, c.expect);
        EXPECT_EQ(b->b_fontface, c.expect);
        EXPECT_EQ(b->b_fontname, gensym("Courier"));
        EXPECT_EQ(b->b_fontsize, c.expect ? 15.5 : 5.5);
        EXPECT_EQ(b->b_patching_rect.y, 10.0);
        EXPECT_EQ(b->b_patching_rect.width, 60.0);
        t_jbox* second = jpatcher_getboxfromid(p, gensym("fl-2"));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->b_fontface, 2) << "a face given by name";
        EXPECT_EQ(second->b_fontsize, 4.0) << "the smallest size";
        EXPECT_EQ(second->b_patching_rect.x, 15.0);
        EXPECT_EQ(second->b_patching_rect.y, 90.5);
        EXPECT_EQ(second->b_patching_rect.width, 70.0);
        EXPECT_EQ(second->b_patching_rect.height, 24.0);
        auto* cord = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(&p->p_ob));
        ASSERT_TRUE(cord);
        EXPECT_EQ(cord->connected, 1);
        EXPECT_EQ(jpatchline_get_hidden(&cord->l_ob), c.expect);
        EXPECT_EQ(cord->disabled, c.expect);
        EXPECT_EQ(jpatchline_get_nummidpoints(&cord->l_ob), c.nummidpoints);
        object_free(p);
    }

    // pasted into a patcher with a view: clear flags are still set, and told
    t_jpatcher* p = newPatcher();
    ASSERT_TRUE(p);
    // The view has to exist before the paste, or there would be nobody to record the notices that
    // the boxes and the cord send.
    View* v = newView(p);
    t_dictionary* d = dictionary_fromjson(jpatchertest_flagged("0", "[]", "fl-3", "fl-4").c_str());
    ASSERT_TRUE(d);
    jpatcher_pastefromdictionary(p, d);
    object_free(d);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("fl-3"));
    ASSERT_TRUE(b);
    // Looks for the presence of each notice, not for its count or place, so extra notices don't
    // fail the test.
    const std::vector<std::string> boxnotices = noticesFor(v, "boxnotify", b);
    EXPECT_NE(std::find(boxnotices.begin(), boxnotices.end(), "hidden"), boxnotices.end());
    EXPECT_NE(std::find(boxnotices.begin(), boxnotices.end(), "ignoreclick"), boxnotices.end());
    auto* cord = jpatcher_get_firstline(&p->p_ob);
    ASSERT_TRUE(cord);
    const std::vector<std::string> linenotices = noticesFor(v, "linenotify", cord);
    EXPECT_NE(std::find(linenotices.begin(), linenotices.end(), "hidden"), linenotices.end());
    EXPECT_NE(std::find(linenotices.begin(), linenotices.end(), "linechanged"), linenotices.end());
    freeView(p, v);
    object_free(p);
}

// A new box goes after the others of its layer: background boxes stay in
// front of the list, each kind in the order made; the list is whole
// however the layers come.
TEST_F(Patcher, NewBoxesGoToTheEndOfTheirLayer)
{
    struct Case {
        const char* layers;   // one letter per box in the order made: b background, f foreground
    };
    // The cases cover a lone box, a single layer, both ways of meeting the other layer for the
    // first time, and layers that alternate.
    for (const Case& c : {Case{"f"}, Case{"b"}, Case{"ff"}, Case{"fff"}, Case{"bf"}, Case{"fb"}, Case{"fbfb"},
                          Case{"bbff"}, Case{"ffbb"}, Case{"fbbfbf"}}) {
        SCOPED_TRACE(c.layers);
        std::string json = R"({"patcher":{"boxes":[)";
        std::vector<std::string> back;
        std::vector<std::string> front;
        for (size_t i = 0; c.layers[i]; ++i) {
            const std::string id = "ord-" + std::to_string(i);
            const bool bg = c.layers[i] == 'b';
            (bg ? back : front).push_back(id);
            json += std::string(i ? "," : "") + R"({"box":{"qorclass":"ptest_ui","id":")" + id +
                    R"(","background":)" + (bg ? "1" : "0") + R"(,"patching_rect":[10.0,10.0,50.0,20.0]}})";
        }
        json += "]}}";
        t_dictionary* d = dictionary_fromjson(json.c_str());
        ASSERT_TRUE(d);
        t_atom a;
        atom_setobj(&a, d);
        auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        object_free(d);
        ASSERT_TRUE(p);
        // The expected list is the background ids followed by the foreground ids, each in the
        // order made. For "fbfb" that is ord-1, ord-3, ord-0, ord-2.
        std::vector<std::string> expected = back;
        expected.insert(expected.end(), front.begin(), front.end());
        std::vector<std::string> order;
        for (void* b : jpatcher_list_items(p->p_boxes))
            order.push_back(static_cast<t_jbox*>(b)->b_id->s_name);
        EXPECT_EQ(order, expected);
        EXPECT_EQ(jpatcher_getcount(p), static_cast<long>(expected.size()));
        EXPECT_EQ(jpatcher_getbgcount(p), static_cast<long>(back.size()));
        object_free(p);
    }
}

}  // namespace
