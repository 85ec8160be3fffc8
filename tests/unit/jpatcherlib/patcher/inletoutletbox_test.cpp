// Inlet and outlet boxes: a subpatcher box takes its inlets and outlets from
// the inlet and outlet boxes inside, left to right by x; moving one renumbers
// the ports and keeps the cords; deleting one takes its port and its cords.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks how inlet and outlet boxes placed inside a subpatcher become the ports of the box that
// holds it. The fixture makes an outer patcher p with one object box, pbox, and keeps the patcher
// held by that box in sub. Tests add port boxes to sub and then read the result one level up, on
// pbox's numbered ports and on the cords in p. Ports are compared by pointer as well as by number,
// because the number may change while the port object has to stay the same.
class InletOutletBoxes : public PatcherTest {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, so p is
    // freed either way. The check that the held object is a patcher has to come before the cast to
    // t_jpatcher.
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        pbox = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&p->p_ob, "p inner"));
        ASSERT_TRUE(pbox);
        ASSERT_TRUE(jpatcher_is_patcher(pbox->b_object));
        sub = reinterpret_cast<t_jpatcher*>(pbox->b_object);
    }
    void TearDown() override { object_free(p); }

    // Builds the port box from attribute text, so class and position are in place when the box is
    // created. The result may be null, and a test that depends on it has to check.
    t_jbox* port(const char* cls, int x, int y = 10)
    {
        t_object* o = newobject_sprintf(&sub->p_ob, "@qorclass %s @patching_rect %d %d 25 25", cls, x, y);
        return reinterpret_cast<t_jbox*>(o);
    }
    // The port object on the enclosing box that this inlet box stands for. It comes back through
    // the pointer argument, with 0 as the success code, and stays null if the call fails.
    void* inletOf(t_jbox* b)
    {
        void* i = nullptr;
        EXPECT_EQ(jinlet_get_inlet(&b->b_ob, &i), 0);
        return i;
    }
    void* outletOf(t_jbox* b)
    {
        void* o = nullptr;
        EXPECT_EQ(joutlet_get_outlet(&b->b_ob, &o), 0);
        return o;
    }
    // Goes through the position setter instead of writing b_patching_rect, since the renumbering
    // under test has to follow from the move. The y is kept, so x alone changes.
    void move(t_jbox* b, double x)
    {
        t_pt pt{x, b->b_patching_rect.y};
        jbox_set_patching_position(&b->b_ob, &pt);
    }

    t_jpatcher* p = nullptr;
    t_jbox* pbox = nullptr;
    t_jpatcher* sub = nullptr;
};

TEST_F(InletOutletBoxes, InletsRunLeftToRightAndFollowMoves)
{
    t_jbox* a = port("inlet", 100);
    t_jbox* b = port("inlet", 20);
    t_jbox* c = port("inlet", 60);
    ASSERT_TRUE(a && b && c);
        ASSERT_EQ(jbox_numinlets(pbox), 3);
    // Created in the order 100, 20, 60, but numbered by x: b (20) is inlet 0, c (60) is inlet 1
    // and a (100) is inlet 2.
    EXPECT_EQ(jbox_getinlet(pbox, 0), inletOf(b));
    EXPECT_EQ(jbox_getinlet(pbox, 1), inletOf(c));
    EXPECT_EQ(jbox_getinlet(pbox, 2), inletOf(a));
    // jinlet_getindex counts from 1 while jbox_getinlet counts from 0, so the inlet in slot 2
    // reports 3.
    EXPECT_EQ(jinlet_getindex(a), 3);

    // a cord into each inlet of the subpatcher box
    std::vector<t_jbox*> src;
    for (int i = 0; i < 3; ++i) {
        src.push_back(newBox(p, "ptest_ui", {10.0 + 60 * i, 200, 40, 20, 1, 1}));
        // Source i feeds inlet i, so src[0] goes to b, src[1] to c and src[2] to a.
        ASSERT_EQ(jpatcher_connectobj(p, &src[i]->b_ob, 0, &pbox->b_ob, i, 1, 0, 0), 0);
    }
    // Taken before the move, so the next check shows that the same inlet object changed its place
    // and was not replaced by a new one.
    void* into_a = inletOf(a);
    move(a, 0);
    EXPECT_EQ(jbox_getinlet(pbox, 0), into_a) << "the box moved to x 0 gives the first inlet";
    EXPECT_EQ(jinlet_getindex(a), 1);
    EXPECT_EQ(jinlet_getindex(b), 2);
    ASSERT_EQ(jpatcher_list_items(p->p_lines).size(), 3u);
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        // A cord stores both the inlet pointer and its number, and the two must still agree after
        // renumbering.
        EXPECT_EQ(jbox_getinlet(pbox, l->inletnum), l->inlet) << "each cord keeps its inlet, renumbered";
        // a went from slot 2 to slot 0, so the cord from src[2] now says 0. That pushed b from 0
        // to 1, which is what the cord from src[0] must say.
        if (l->box1 == src[2]) {
            EXPECT_EQ(l->inletnum, 0);
        }
        if (l->box1 == src[0]) {
            EXPECT_EQ(l->inletnum, 1);
        }
    }
}

TEST_F(InletOutletBoxes, OutletsAtTheSameXPutTheNewerOneLeft)
{
    t_jbox* older = port("outlet", 40, 100);
    t_jbox* newer = port("outlet", 40, 150);
    ASSERT_EQ(jbox_numoutlets(pbox), 2);
    // With x equal at 40, y (100 and 150) does not decide: the box added last takes the lower
    // number.
    EXPECT_EQ(jbox_getoutlet(pbox, 0), outletOf(newer));
    EXPECT_EQ(jbox_getoutlet(pbox, 1), outletOf(older));
    EXPECT_EQ(joutlet_getindex(newer), 1);
}

// The subpatcher box's outlets after the document is written and read back:
// the y of the outlet box behind each, left to right.
TEST_F(InletOutletBoxes, OutletsAtTheSameXKeepTheirOrderAcrossSaveAndLoad)
{
    // Left to right this gives y 200 (x 10), then 150 (the newer at x 40), then 100.
    port("outlet", 40, 100);
    port("outlet", 40, 150);   // added later: the left one
    port("outlet", 10, 200);
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    // The second round saves and loads the patcher that the first round loaded. Checking inside
    // the loop matters: if each load swapped the two boxes at x 40, two loads would cancel out and
    // a single check at the end would miss it.
    for (int round = 0; round < 2; ++round) {
        t_atom a;
        atom_setobj(&a, d);
        auto* again = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        // Each round owns one dictionary: it is freed as soon as the patcher is built from it, and
        // a new one is written from that patcher below. The last one is freed after the loop.
        object_free(d);
        ASSERT_TRUE(again);
        auto* b = static_cast<t_jbox*>(linklist_getindex(again->p_boxes, 0));
        ASSERT_TRUE(b && jpatcher_is_patcher(b->b_object));
        ASSERT_EQ(jbox_numoutlets(b), 3);
        // Starts at -1, which no box here has as its y, so a port number that no box reports shows
        // up as a mismatch.
        std::vector<double> ys(3, -1);
        for (void* item : jpatcher_list_items(reinterpret_cast<t_jpatcher*>(b->b_object)->p_boxes)) {
            auto* ob = static_cast<t_jbox*>(item);
            const long index = joutlet_getindex(ob);
            // Port numbers start at 1, and 0 means no enclosing box, so the range is checked
            // before index - 1 is used to write into ys.
            if (index >= 1 && index <= 3)
                ys[index - 1] = ob->b_patching_rect.y;
        }
        EXPECT_EQ(ys, (std::vector<double>{200, 150, 100})) << "after " << round + 1 << " save(s)";
        d = dictionary_new();
        jpatcher_appendtodictionary(again, d);
        object_free(again);
    }
    object_free(d);
}

TEST_F(InletOutletBoxes, DeletingAnInletBoxTakesItsInletAndOnlyItsCords)
{
    t_jbox* left = port("inlet", 10);
    t_jbox* mid = port("inlet", 50);
    t_jbox* right = port("inlet", 90);
    (void)left;
    t_jbox* s0 = newBox(p, "ptest_ui", {10, 200, 40, 20, 1, 1});
    t_jbox* s2 = newBox(p, "ptest_ui", {90, 200, 40, 20, 1, 1});
    // The cords go into slots 1 (mid) and 2 (right). Slot 0 stays without a cord.
    ASSERT_EQ(jpatcher_connectobj(p, &s0->b_ob, 0, &pbox->b_ob, 1, 1, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, &s2->b_ob, 0, &pbox->b_ob, 2, 1, 0, 0), 0);
    void* into_right = inletOf(right);
    t_atom a;
    atom_setobj(&a, mid);
    // The box to delete is passed as an object atom, the argument form of the "remove" message.
    jpatcher_remove(sub, gensym("remove"), 1, &a);
    ASSERT_EQ(jbox_numinlets(pbox), 2);
    // The cord from s0 into mid is gone and the one from s2 remains. Its inlet object is
    // unchanged, but its number drops from 2 to 1 because mid's slot closed up.
    ASSERT_EQ(jpatcher_list_items(p->p_lines).size(), 1u);
    auto* l = static_cast<t_jpatchline*>(linklist_getindex(p->p_lines, 0));
    EXPECT_EQ(l->box1, s2);
    EXPECT_EQ(l->inlet, into_right);
    EXPECT_EQ(l->inletnum, 1) << "the cord into the right inlet follows it to its new number";
}

TEST_F(InletOutletBoxes, MessagesPassThroughTheSubpatcher)
{
    t_jbox* in = port("inlet", 10);
    t_jbox* out = port("outlet", 10, 100);
    // The path under test is pbox's inlet 0, the inlet box, this cord inside sub, the outlet box,
    // pbox's outlet 0, and then the outer cord to sink.
    ASSERT_EQ(jpatcher_connectobj(sub, &in->b_ob, 0, &out->b_ob, 0, 1, 0, 0), 0);
    t_jbox* sink = newBox(p, "ptest_ui", {10, 200, 40, 20, 1, 1});
    ASSERT_EQ(jpatcher_connectobj(p, &pbox->b_ob, 0, &sink->b_ob, 0, 1, 0, 0), 0);
    // Cleared after the wiring, so the count below covers just what the message causes.
    events().clear();
    t_atom a;
    atom_setlong(&a, 42);
    typedmess(static_cast<t_object*>(jbox_getinlet(pbox, 0)), gensym("int"), 1, &a);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].value, 42);
}

TEST_F(InletOutletBoxes, IndexAssistanceAndComment)
{
    // A patcher that no box holds, so its inlet box has no port to number and reports 0, which
    // cannot be confused with a real index because those start at 1.
    t_jpatcher* alone = newPatcher();
    auto* lonely = reinterpret_cast<t_jbox*>(newobject_sprintf(&alone->p_ob, "@qorclass inlet @patching_rect 5 5 25 25"));
    ASSERT_TRUE(lonely);
    EXPECT_EQ(jinlet_getindex(lonely), 0) << "no enclosing box";
    object_free(alone);

    t_jbox* in = reinterpret_cast<t_jbox*>(
        newobject_sprintf(&sub->p_ob, "@qorclass inlet @patching_rect 5 5 25 25 @comment level"));
    t_jbox* out = port("outlet", 5, 50);
    char text[512];
    object_method(in, gensym("assist"), nullptr, t_atom_long(1), t_atom_long(0), text);
    // A box with a comment answers with that comment in quotes; the outlet box below has none and
    // answers with its default sentence.
    EXPECT_STREQ(text, "\"level\"");
    object_method(out, gensym("assist"), nullptr, t_atom_long(1), t_atom_long(0), text);
    EXPECT_STREQ(text, "Sends Messages Out Patcher's Outlet");
    t_jboxdrawparams dp{};
    EXPECT_EQ(jbox_getdrawparams(in, nullptr, &dp), 0);
    EXPECT_EQ(dp.d_cornerradius, 16);
    EXPECT_EQ(dp.d_borderthickness, 0);
    object_attr_setsym(in, gensym("comment"), gensym(""));
    // Asked again after the attribute changed: the answer follows the comment's current value, not
    // the one given at creation.
    object_method(in, gensym("assist"), nullptr, t_atom_long(1), t_atom_long(0), text);
    EXPECT_STREQ(text, "Outputs Incoming Messages to Patcher");
}

// An inlet or outlet box writes the keys every box has, then its comment.
TEST_F(InletOutletBoxes, SavedPortKeepsTheBoxKeysAndItsComment)
{
    auto* in = reinterpret_cast<t_jbox*>(newobject_sprintf(
        &sub->p_ob, "@qorclass inlet @patching_rect 5 5 25 25 @comment level @hidden 1 @hint tip @varname gain"));
    ASSERT_TRUE(in);
    t_dictionary* d = dictionary_new();
    object_method(in, gensym("appendtodictionary"), d);
    t_atom_long hidden = 0;
    t_symbol *hint = nullptr, *comment = nullptr, *varname = nullptr, *cls = nullptr;
    EXPECT_EQ(dictionary_getlong(d, gensym("hidden"), &hidden), 0);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(dictionary_getsym(d, gensym("hint"), &hint), 0);
    // gensym returns one symbol per distinct text, so comparing pointers compares the names.
    EXPECT_EQ(hint, gensym("tip"));
    EXPECT_EQ(dictionary_getsym(d, gensym("comment"), &comment), 0);
    EXPECT_EQ(comment, gensym("level"));
    EXPECT_EQ(dictionary_getsym(d, gensym("varname"), &varname), 0);
    EXPECT_EQ(varname, gensym("gain"));
    EXPECT_EQ(dictionary_getsym(d, gensym("qorclass"), &cls), 0);
    EXPECT_EQ(cls, gensym("inlet"));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("presentation"))) << "at its default";
    object_free(d);
}

TEST_F(InletOutletBoxes, SavedSubpatcherRebuildsItsPortsInOrder)
{
    // The right inlet is made first, so creation order and left-to-right order differ and the
    // check at the end can tell them apart.
    port("inlet", 80);
    port("inlet", 30);
    port("outlet", 50, 100);
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_jpatcher* again = reinterpret_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1,
                                                                       [&] {
                                                                           // Static because its address is returned from the
                                                                           // lambda and read by object_new_typed after the
                                                                           // lambda has ended.
                                                                           static t_atom a;
                                                                           atom_setobj(&a, d);
                                                                           return &a;
                                                                       }()));
    object_free(d);
    ASSERT_TRUE(again);
    auto* b = static_cast<t_jbox*>(linklist_getindex(again->p_boxes, 0));
    ASSERT_TRUE(b && jpatcher_is_patcher(b->b_object));
    ASSERT_EQ(jbox_numinlets(b), 2);
    ASSERT_EQ(jbox_numoutlets(b), 1);
    auto* inner = reinterpret_cast<t_jpatcher*>(b->b_object);
    for (void* item : jpatcher_list_items(inner->p_boxes)) {
        auto* ib = static_cast<t_jbox*>(item);
        if (object_classname(ib) == gensym("inlet")) {
            // x 30 must be inlet 1 and x 80 inlet 2. The class test skips the outlet box, which is
            // in the same list.
            EXPECT_EQ(jinlet_getindex(ib), ib->b_patching_rect.x == 30 ? 1 : 2);
        }
    }
    object_free(again);
}

}  // namespace
