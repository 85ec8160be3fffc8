// Box inlets and outlets: mirroring the held object's lists, numbering,
// placement along the edges, the smallest width, connection order right to
// left, dynamic inlets and outlets, and the connection rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks where a box puts its inlets and outlets, how it numbers them, and in what order its cords
// deliver. Tests build boxes from a rectangle plus inlet and outlet counts, then compare the
// worked-out places, the places kept in the inlet and outlet records, or the log of received
// events with the expected ones. Two kinds of box are used: ptest_ui, and ptest_hold, whose inlets
// and outlets belong to an inner object. The event log is shared, so it is cleared before a send
// is measured.
class BoxIo : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    t_jpatcher* p = nullptr;
};

TEST_F(BoxIo, PlacementFollowsTheInletRules)
{
    struct Case {
        const char* what;
        double width;
        long count, index;
        double x, w;
    };
    // With 3 inlets on width 100, an inset of 5 and a width of 9 leave 100 - 10 - 9 = 81, so the
    // steps are 40.5 and x is 5, 45.5 and 86. Ten inlets on width 40 have no room for that: they
    // shrink to 40 / 10 = 4 and fill the edge from 0 to the last at 36.
    const Case cases[] = {
        {"3 inlets, width 100, first", 100, 3, 0, 5, 9},
        {"3 inlets, width 100, middle", 100, 3, 1, 45.5, 9},
        {"3 inlets, width 100, last", 100, 3, 2, 86, 9},
        {"1 inlet, width 20", 20, 1, 0, 5, 9},
        {"1 inlet, width 15", 15, 1, 0, 6, 6},
        {"1 inlet, width 8", 8, 1, 0, 0.8, 6},
        {"10 inlets, width 40, first", 40, 10, 0, 0, 4},
        {"10 inlets, width 40, last", 40, 10, 9, 36, 4},
    };
    for (const Case& c : cases) {
        t_jbox* b = newBox(p, "ptest_ui", {0, 0, c.width, 20, c.count, 1});
        ASSERT_TRUE(b) << c.what;
        // Starts with values no case expects, so a field left unwritten by a successful call would
        // show.
        t_rect r{-1, -1, -1, -1};
        double corner = 0;
        ASSERT_EQ(jbox_ioplacement(b, nullptr, c.index, &r, &corner, 0), 0) << c.what;
        EXPECT_NEAR(r.x, c.x, 1e-9) << c.what;
        EXPECT_NEAR(r.width, c.w, 1e-9) << c.what;
        EXPECT_EQ(r.y, 0) << c.what;
        EXPECT_EQ(r.height, 3) << c.what;
        EXPECT_EQ(corner, 3.0) << c.what;
        object_free(b);
    }
}

TEST_F(BoxIo, IndexAtTheCountIsRefusedAndOutletsSitAtTheBottom)
{
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 100, 30, 2, 2});
    // Four different values make it visible that the refused call below leaves the rectangle as it
    // was.
    t_rect r{1, 2, 3, 4};
    // The count is 2, so the valid indexes are 0 and 1.
    EXPECT_EQ(jbox_ioplacement(b, nullptr, 2, &r, nullptr, 0), -1);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.height, 4);
    // A missing rectangle is refused as well, while a missing corner pointer is accepted, as the
    // next call shows.
    EXPECT_EQ(jbox_ioplacement(b, nullptr, 0, nullptr, nullptr, 0), -1);
    ASSERT_EQ(jbox_ioplacement(b, nullptr, 1, &r, nullptr, 1), 0);
    // The last argument of 1 asks for an outlet, which sits on the lower edge: height 30 less 3
    // gives 27. Its x is 100 - 5 - 9 = 86.
    EXPECT_EQ(r.y, 27);
    EXPECT_EQ(r.height, 3);
    EXPECT_EQ(r.x, 86);
    // 2 inlets: 2 x 5 + 2 x 9 + 1 x 4.5
    EXPECT_DOUBLE_EQ(jbox_iowidth(b), 32.5);
}

TEST_F(BoxIo, HeldObjectListsAreMirrored)
{
    t_jbox* b = newBox(p, "ptest_hold", {0, 0, 100, 20, 3, 2});
    ASSERT_TRUE(b);
    auto* inner = reinterpret_cast<HoldBox*>(b)->inner;
    EXPECT_EQ(b->b_object, &inner->ob);
    EXPECT_EQ(b->b_drawfirstin, 1);
    EXPECT_EQ(jbox_numinlets(b), 3);
    EXPECT_EQ(jbox_numoutlets(b), 2);
    // The held object is its own first inlet, so three inlets mean the object plus inlet records 1
    // and 2.
    EXPECT_EQ(jbox_getinlet(b, 0), &inner->ob);
    EXPECT_EQ(jbox_getinlet(b, 1), inlet_nth(&inner->ob, 1));
    EXPECT_EQ(jbox_getinlet(b, 2), inlet_nth(&inner->ob, 2));
    EXPECT_EQ(jbox_getinlet(b, 3), nullptr);
    EXPECT_EQ(jbox_getoutlet(b, 1), outlet_nth(&inner->ob, 1));
    EXPECT_EQ(jbox_getinletindex(b, inlet_nth(&inner->ob, 2)), 2);
    // Outlet indexes are reported from 1, although jbox_getoutlet counts from 0: outlet 0 answers
    // 1 here.
    EXPECT_EQ(jbox_getoutletindex(b, outlet_nth(&inner->ob, 0)), 1);
    EXPECT_EQ(jbox_getinletindex(b, &inner->ob), 0);
    // positions are kept in the records
    auto* in2 = static_cast<t_inlet*>(inlet_nth(&inner->ob, 2));
    EXPECT_EQ(in2->i_x, 86);
    jbox_setrect(b, gensym("patching_rect"), 0, 0, 200, 20);
    // A resize must update the kept place without a further call: 200 - 5 - 9 = 186, where it was
    // 86 at width 100.
    EXPECT_EQ(in2->i_x, 186);
}

TEST_F(BoxIo, OutletSendsRightToLeftAndBottomFirst)
{
    t_jbox* src = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1});
    t_jbox* left = newBox(p, "ptest_ui", {50, 100, 50, 20, 1, 1});
    t_jbox* right = newBox(p, "ptest_ui", {200, 100, 50, 20, 1, 1});
    t_jbox* lower = newBox(p, "ptest_ui", {50, 200, 50, 20, 1, 1});
    // made in an order that differs from the expected delivery order
    ASSERT_TRUE(connect(p, src, 0, right, 0));
    // Cords are made in the order right, left, lower, while delivery is expected as right, lower,
    // left, so creation order cannot pass by chance.
    ASSERT_TRUE(connect(p, src, 0, left, 0));
    ASSERT_TRUE(connect(p, src, 0, lower, 0));
    // Drops whatever was logged during the setup, so the log holds just this one send.
    events().clear();
    outlet_int(jbox_getoutlet(src, 0), 1);
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].who, right);
    EXPECT_EQ(events()[1].who, lower) << "same x: the lower box first";
    EXPECT_EQ(events()[2].who, left);

    // moving a destination re-sorts
    jbox_setrect(right, gensym("patching_rect"), 0, 100, 50, 20);
    // The box named right now has x 0, left of the two at 50, so it moves from first place to
    // last.
    events().clear();
    outlet_int(jbox_getoutlet(src, 0), 2);
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].who, lower);
    EXPECT_EQ(events()[2].who, right);
}

// A wide fan-out made in a scrambled order: every send reaches the
// receivers right to left, and at the same x the lowest first, also after
// cords go and come back.
TEST_F(BoxIo, WideFanOutSendsInPlaceOrder)
{
    constexpr int kReceivers = 40;
    t_jbox* src = newBox(p, "ptest_ui", {0, 0, 50, 20, 1, 1});
    std::vector<t_jbox*> rx(kReceivers);
    std::vector<std::pair<int, int>> place(kReceivers);   // whole x, y
    for (int i = 0; i < kReceivers; ++i) {
        // 7 and 20 share no factor, so i and i + 20 get the same x and no other pair does. Their
        // heights differ because 20 is not a multiple of 3: receiver 0 is at 0, 100 and receiver
        // 20 at 0, 200. Without ties there is exactly one right order.
        place[i] = {(i * 7) % 20 * 60, 100 + (i % 3) * 50};   // x shared by two receivers, at other heights
        rx[i] = newBox(p, "ptest_ui", {double(place[i].first), double(place[i].second), 50, 20, 1, 1});
    }
    std::vector<t_jpatchline*> cords(kReceivers);
    for (int k = 0; k < kReceivers; ++k) {
        // 13 and 40 share no factor, so each receiver is wired exactly once, in the order 0, 13,
        // 26, 39, 12 and so on.
        const int i = (k * 13) % kReceivers;
        cords[i] = connect(p, src, 0, rx[i], 0);
        ASSERT_TRUE(cords[i]);
    }
    auto expected = [&](const std::vector<bool>& on) {
        std::vector<int> idx;
        for (int i = 0; i < kReceivers; ++i)
            if (on[i])
                idx.push_back(i);
        // Pairs compare by x and then by y, so one greater-than covers both parts of the rule.
        std::sort(idx.begin(), idx.end(),
                  [&](int a, int b) { return place[a] > place[b]; });   // larger x first, then larger y
        std::vector<t_jbox*> order;
        for (int i : idx)
            order.push_back(rx[i]);
        return order;
    };
    // Reads the order from the receivers' side: one int is sent and the log lists the boxes as
    // they got it.
    auto delivered = [&] {
        events().clear();
        outlet_int(jbox_getoutlet(src, 0), 1);
        std::vector<t_jbox*> order;
        for (const auto& e : events())
            order.push_back(static_cast<t_jbox*>(e.who));
        return order;
    };
    std::vector<bool> on(kReceivers, true);
    EXPECT_EQ(delivered(), expected(on));
    // every third cord goes, then half of those come back
    for (int i = 0; i < kReceivers; i += 3) {
        // Freeing the cord is what disconnects it. Receivers 0, 3, 6 up to 39 go, 14 of the 40.
        object_free(cords[i]);
        on[i] = false;
    }
    EXPECT_EQ(delivered(), expected(on));
    for (int i = 0; i < kReceivers; i += 6) {
        // Receivers 0, 6, 12 up to 36 are wired again, 7 in all. Their cords are now the newest,
        // so a list that merely appended would deliver them out of place.
        cords[i] = connect(p, src, 0, rx[i], 0);
        ASSERT_TRUE(cords[i]);
        on[i] = true;
    }
    EXPECT_EQ(delivered(), expected(on));
}

TEST_F(BoxIo, ConnectionRule)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 2, 1});
    t_jbox* b = newBox(p, "ptest_hold", {0, 100, 50, 20, 2, 2});
    t_jbox* none = newBox(p, "ptest_hold", {0, 200, 50, 20, 0, 0});
    // The answer is -1 for yes and 0 for no. The receiving box comes first and the sending box
    // second, followed by the outlet and the inlet.
    EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 0, 1), -1);
    EXPECT_EQ(jbox_outletcanconnecttoinlet(a, a, 0, 0), 0) << "same box";
    EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 5, 0), 0) << "no such outlet";
    EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, 0, 5), 0) << "no such inlet";
    EXPECT_EQ(jbox_outletcanconnecttoinlet(b, a, -1, -1), 0);
    EXPECT_EQ(jbox_outletcanconnect(b, a, 0), -1);
    EXPECT_EQ(jbox_inletcanconnect(a, b, 1), -1);
    // A count of 0 inlets still leaves the held object itself to connect to, whereas outlets have
    // no such stand-by, so the reverse direction fails.
    EXPECT_EQ(jbox_outletcanconnect(none, a, 0), -1) << "the held object's own first inlet";
    EXPECT_EQ(jbox_outletcanconnect(a, none, 0), 0) << "no outlets";
    EXPECT_EQ(jbox_outletcanconnecttoinlet(b, nullptr, 0, 0), 0);
}

TEST_F(BoxIo, DynamicOutletsRenumberCordsAndTellTheViews)
{
    t_jbox* b = newBox(p, "ptest_hold", {0, 0, 80, 20, 1, 2});
    t_jbox* dst = newBox(p, "ptest_ui", {0, 100, 50, 20, 1, 1});
    auto* inner = reinterpret_cast<HoldBox*>(b)->inner;
    t_jpatchline* cord = connect(p, b, 1, dst, 0);
    ASSERT_TRUE(cord);
    View* v = newView(p);
    // The outlet is added between dynlet_begin and dynlet_end, and the checks wait until the end
    // has been sent.
    object_method(b, gensym("dynlet_begin"));
    outlet_new(inner, nullptr);   // new outlets go in front: the old ones move right
    object_method(b, gensym("dynlet_end"));
    EXPECT_EQ(jbox_numoutlets(b), 3);
    // The cord left outlet 1 of two. With a new outlet in front, that same outlet is number 2, and
    // the cord must follow it.
    EXPECT_EQ(cord->outletnum, 2);
    // Comparing the whole list means that one change gives exactly one notice to the view.
    EXPECT_EQ(noticesFor(v, "boxnotify", b), std::vector<std::string>{"inletoutlet"});
    jpatcher_removeview(p, &v->ob);
    object_free(v);
}

// Every inlet and outlet of the box sits where the placement rule puts it now.
void expectPlacesAsWorkedOut(t_jbox* b, const char* what)
{
    long k = 0;
    for (long i = 0; i < jbox_numinlets(b); ++i) {
        auto* in = static_cast<t_inlet*>(jbox_getinlet(b, i));
        t_rect r{};
        if (i == 0 && b->b_drawfirstin)
            continue;   // the held object itself: no place kept
        ASSERT_EQ(jbox_ioplacement(b, nullptr, i, &r, nullptr, 0), 0) << what;
        // Places are kept as 16-bit whole numbers with the fraction cut off, so a worked-out 45.5
        // is stored as 45.
        EXPECT_EQ(in->i_x, static_cast<t_int16>(std::trunc(r.x))) << what << ": inlet " << i;
        ++k;
    }
    // Guards against a check that passes without comparing any inlet. A box whose sole inlet is
    // the held object would fail here, so callers need at least two inlets while the first is
    // drawn.
    EXPECT_GT(k, 0) << what;
    for (long i = 0; i < jbox_numoutlets(b); ++i) {
        auto* out = static_cast<t_outlet*>(jbox_getoutlet(b, i));
        t_rect r{};
        ASSERT_EQ(jbox_ioplacement(b, nullptr, i, &r, nullptr, 1), 0) << what;
        EXPECT_EQ(out->o_x, static_cast<t_int16>(std::trunc(r.x))) << what << ": outlet " << i;
    }
}

TEST_F(BoxIo, PlacingAgainFollowsEveryChangeSinceTheLastPlacing)
{
    struct Case {
        const char* what;
        void (*change)(t_jpatcher* p, t_jbox* b);
    };
    // The changes write fields or inner lists directly instead of going through jbox_setrect, so
    // the next placing has to find them by itself. The two moved by hand must be put back although
    // the box is otherwise the same.
    const Case cases[] = {
        {"nothing changed", [](t_jpatcher*, t_jbox*) {}},
        {"width written directly", [](t_jpatcher*, t_jbox* b) { b->b_patching_rect.width = 300; }},
        {"patcher inlet width", [](t_jpatcher* p, t_jbox*) { p->p_inlettargetwidth = 14; }},
        {"patcher inlet inset", [](t_jpatcher* p, t_jbox*) { p->p_inletinset = 11; }},
        {"patcher inlet ratio", [](t_jpatcher* p, t_jbox*) { p->p_inletscaleratio = 0.5; }},
        {"first inlet no longer drawn", [](t_jpatcher*, t_jbox* b) { b->b_drawfirstin = 0; }},
        {"an inlet moved by hand",
         [](t_jpatcher*, t_jbox* b) { static_cast<t_inlet*>(jbox_getinlet(b, 2))->i_x = 1; }},
        {"an outlet moved by hand",
         [](t_jpatcher*, t_jbox* b) { static_cast<t_outlet*>(jbox_getoutlet(b, 1))->o_x = 1; }},
        {"an inlet added to the held object",
         [](t_jpatcher*, t_jbox* b) { inlet_new(reinterpret_cast<HoldBox*>(b)->inner, nullptr); }},
        {"an outlet added to the held object",
         [](t_jpatcher*, t_jbox* b) { outlet_new(reinterpret_cast<HoldBox*>(b)->inner, nullptr); }},
    };
    for (const Case& c : cases) {
        // A patcher for each case, because some changes alter its inlet settings and would carry
        // over to the next row.
        t_jpatcher* q = newPatcher();
        t_jbox* b = newBox(q, "ptest_hold", {0, 0, 100, 20, 3, 2});
        ASSERT_TRUE(b) << c.what;
        jbox_updateinletoutletxpos(b);
        // The second call gives any shortcut for unchanged boxes the chance to take hold, which
        // the call after the change must then see through.
        jbox_updateinletoutletxpos(b);   // placed twice with nothing changed
        c.change(q, b);
        jbox_updateinletoutletxpos(b);
        expectPlacesAsWorkedOut(b, c.what);
        object_free(b);
        object_free(q);
    }
}

// The places kept on the inlets and outlets are the placement rule's at every
// width: spread, narrowed when they crowd the box (down to the corner), and a
// single one on a narrow box.
TEST_F(BoxIo, KeptPlacesFollowThePlacementRuleAtEveryWidth)
{
    for (const double width : {6.0, 12.0, 15.0, 20.0, 40.0, 100.0, 1000.0}) {
        // Starts at 2 because the first inlet is the held object, which has no kept place. The
        // single one on a narrow box is covered by the outlet count of 1 instead.
        for (const long count : {2L, 3L, 5L, 12L}) {
            for (const long outlets : {1L, 2L, 12L}) {
                const std::string what = "width " + std::to_string(width) + ", " + std::to_string(count) +
                                          " inlets, " + std::to_string(outlets) + " outlets";
                t_jbox* b = newBox(p, "ptest_hold", {0, 0, width, 20, count, outlets});
                ASSERT_TRUE(b) << what;
                jbox_updateinletoutletxpos(b);
                expectPlacesAsWorkedOut(b, what.c_str());
                object_free(b);
            }
        }
    }
}

}  // namespace
