// The Watchpoints window: one row per watchpoint in id order, made or gone as
// watchpoints come and go, cell texts for sender, value, count and recent
// history; the number menu's items; the Action menu's change as one undo
// step; and "Remove Watchpoint" deferred and found again by name, so that a
// watchpoint freed meanwhile (its patcher closed) is never touched.
#include <gtest/gtest.h>

#include <string>

#include <juce_events/juce_events.h>

#include "core/object/msgstack.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/console/tapviewer.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "jpatcherlib/view/patcherview.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

// Reads through the viewer's one shared data view, so the window must have been shown first. The
// row is a handle from tapviewer_rowfor().
std::string cell(const char* column, void* row)
{
    char text[256] = "";
    jdataview_getcelltext(tapviewer_dataview(), gensym(column), row, text, sizeof text);
    return text;
}

// Both cords leave the same outlet of one box, so a number sent there passes both, and each test
// decides which of them carries a watchpoint.
class TapWindow : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        patcherview_initclass();
        tapcontroller_initclass();
        msg_stack_init();
        p = ptest::newPatcher();
        a = ptest::newBox(p, "ptest_ui", {100, 100, 50, 20, 1, 2});
        b = ptest::newBox(p, "ptest_ui", {100, 200, 50, 20, 2, 1});
        c = ptest::newBox(p, "ptest_ui", {200, 200, 50, 20, 2, 1});
        ab = ptest::connect(p, a, 0, b, 0);
        ac = ptest::connect(p, a, 0, c, 0);
    }
    void TearDown() override
    {
        // Tracing is a global switch, so it goes off first, whether or not the test turned it on.
        // The window then closes before the patcher and its watchpoints are freed.
        trace_enable(0);
        tapcontroller_close();
        if (p)
            object_free(p);
        // Whatever is still queued runs here, so it cannot run in the middle of the next test.
        sched_dequeue();
    }
    // Two atoms, id and flags, control the watchpoint of a cord. Flags of 0 remove it, other flags
    // make or change it, and an id of 0 with flags set still makes one.
    void info(t_jpatchline* l, long id, long flags)
    {
        t_atom av[2];
        atom_setlong(av, id);
        atom_setlong(av + 1, flags);
        object_attr_setvalueof(l, gensym("wiretap_info"), 2, av);
    }
    t_wiretap* tap(t_jpatchline* l) { return reinterpret_cast<t_wiretap*>(object_attr_getobj(l, gensym("wiretap"))); }

    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr, *c = nullptr;
    t_jpatchline *ab = nullptr, *ac = nullptr;
};

TEST_F(TapWindow, ListsEveryWatchpointAndFollowsThem)
{
    // The ids are given in falling order and before the window exists, so both rows come from the
    // window's first listing.
    info(ac, 9, 1);
    info(ab, 4, 3);
    ASSERT_NE(gensym("tapcontroller_show")->s_thing, nullptr) << "reached through its symbol";
    tapcontroller_show();
    ASSERT_NE(tapviewer_get(), nullptr) << "the table box was made";
    EXPECT_EQ(tapviewer_numrows(), 2);
    EXPECT_NE(tapviewer_rowfor(tap(ab)), nullptr);

    trace_enable(1);
    for (long i = 1; i <= 4; ++i)
        outlet_int(static_cast<t_outlet*>(jbox_getoutlet(a, 0)), i);
    void* row = tapviewer_rowfor(tap(ab));
    EXPECT_EQ(cell("classname", row), "ptest_ui");
    EXPECT_EQ(cell("value", row), "4");
    EXPECT_EQ(cell("count", row), "4");
    // The numbers 1 to 4 were sent. The last one is the current value, and the history lists those
    // before it, newest first.
    EXPECT_EQ(cell("history", row), "3 2 1");

    t_atom items[8];
    char enabled[8] = {};
    // The position in this menu is what tapviewer_choosenumber() takes: 0 is "Remove Watchpoint"
    // and 2 is "Reset Count".
    ASSERT_EQ(tapviewer_numbermenu(row, items, enabled), 7);
    EXPECT_STREQ(atom_getsym(items)->s_name, "Remove Watchpoint");
    EXPECT_STREQ(atom_getsym(items + 4)->s_name, "Disable History");
    EXPECT_TRUE(enabled[5] && enabled[6]) << "the history holds atoms";
    tapviewer_choosenumber(row, 2);
    EXPECT_EQ(cell("count", row), "0") << "Reset Count";

    info(ac, 0, 0);
    EXPECT_EQ(tapviewer_numrows(), 1) << "a freed watchpoint's row goes";
    info(ac, 0, 2);
    EXPECT_EQ(tapviewer_numrows(), 2) << "a new one gets a row";
}

TEST_F(TapWindow, TheActionMenuChangesTheFlagsAsOneUndoStep)
{
    info(ab, 5, 1);
    tapcontroller_show();
    void* row = tapviewer_rowfor(tap(ab));
    ASSERT_NE(row, nullptr);
    long n = 0;
    t_atom v[2];
    jdataview_getcellvalue(tapviewer_dataview(), gensym("action"), row, &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(v), 1) << "watch";
    tapviewer_chooseaction(row, 2);
    EXPECT_EQ(tap(ab)->flags, 2);
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "Modify Watchpoint");
    jpatchercontroller_undo(ctl);
    // A single undo brings back the old flags. The watchpoint is fetched again from the cord and
    // not kept in a variable across the undo.
    EXPECT_EQ(tap(ab)->flags, 1);
}

TEST_F(TapWindow, RemovingLaterFindsTheWatchpointAgainOrDoesNothing)
{
    info(ab, 6, 1);
    tapcontroller_show();
    // Item 0 only queues the removal, so the watchpoint is still on its cord until the queue runs.
    tapviewer_choosenumber(tapviewer_rowfor(tap(ab)), 0);
    EXPECT_NE(tap(ab), nullptr) << "not yet: the removal waits for the main queue";
    sched_dequeue();
    EXPECT_EQ(tap(ab), nullptr);

    // the patcher closes before the removal runs: nothing of it is touched
    info(ab, 6, 1);
    tapviewer_choosenumber(tapviewer_rowfor(tap(ab)), 0);
    object_free(p);
    // Cleared so that TearDown does not free the patcher a second time.
    p = nullptr;
    // The count is 0 before the queue runs: the watchpoint went with its patcher, and the queued
    // removal now has nothing to find.
    EXPECT_EQ(wiretap_count(), 0);
    sched_dequeue();   // ASan sees any use of the freed cord or watchpoint
    EXPECT_EQ(tapviewer_numrows(), 0);
}

}  // namespace
