// Sending on outlets: delivery rules of typed and untyped outlets, outlet_atoms,
// the stack-overflow guard and its recovery per top-level patcher, and the
// per-thread send record.
#include <gtest/gtest.h>

#include <thread>

#include "console_capture.h"
#include "jpatcherlib/jpatcher.h"
#include "wires_support.h"

using namespace wires;

namespace {
// Sends values through real outlets into receivers that record what arrived, and compares the
// records with the delivery rules. A send answers kSent when it ran, even if no receiver took the
// value, and null when it was not carried out. The overflow tests connect an object to itself and
// steer it through its resend field: -1 repeats without end, and a positive number allows that
// many further sends. Receivers count their calls, so the tests compare counts before and after a
// send to see whether anything was delivered.
void* const kSent = reinterpret_cast<void*>(1);
}

TEST(Sends, OutletWithoutConnectionsStillAnswersSent)
{
    t_rx* src = make();
    void* out = intout(src);
    EXPECT_EQ(outlet_int(out, 1), kSent);
    object_free(src);
}

TEST(Sends, TypedOutletToAnythingOnlyReceiverDeliversNothing)
{
    t_rx* src = make();
    void* out = intout(src);
    t_rx* dst = make(0, rx_anything_class());
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), dst), 0);
    qortest::ConsoleCapture capture;
    // The receiver has no method for the typed value, so nothing is called. This is silent and the
    // send still counts as done, unlike the untyped case below.
    EXPECT_EQ(outlet_int(out, 4), kSent);
    EXPECT_EQ(dst->lists, 0);
    EXPECT_EQ(capture.size(), 0u);
    object_free(src);
    object_free(dst);
}

TEST(Sends, UntypedSendSkipsReceiversWithoutTheMethod)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* good = make(1);
    t_rx* lacking = make(2, rx_anything_class());
    ASSERT_EQ(outlet_add(out, good), 0);
    // The connection added last is served first. The receiver that cannot take the int therefore
    // comes before the good one, which proves that its error does not end the delivery.
    ASSERT_EQ(outlet_add(out, lacking), 0);   // delivered first
    take_order();
    qortest::ConsoleCapture capture;
    outlet_int(out, 3);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "doesn't understand \"int\""));
    EXPECT_EQ(good->last_int, 3);
    EXPECT_EQ(take_order(), std::vector<int>{1});
    object_free(src);
    object_free(good);
    object_free(lacking);
}

TEST(Sends, AtomsChooseTheCallByTheirFirstAtom)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* dst = make();
    ASSERT_EQ(outlet_add(out, dst), 0);

    t_atom foo;
    atom_setsym(&foo, gensym("foo"));
    // A leading symbol becomes the message itself and is not counted among the arguments, so one
    // atom gives "foo" with 0 arguments.
    outlet_atoms(out, 1, &foo);
    EXPECT_EQ(dst->last_sel, gensym("foo"));
    EXPECT_EQ(dst->last_ac, 0);

    t_atom two[2];
    atom_setlong(two, 1);
    atom_setlong(two + 1, 2);
    outlet_atoms(out, 2, two);   // a list: without a "list" method the receiver's "int" gets 1
    EXPECT_EQ(dst->ints, 1);
    EXPECT_EQ(dst->last_int, 1);

    t_atom one;
    atom_setfloat(&one, 1.5);
    outlet_atoms(out, 1, &one);
    EXPECT_DOUBLE_EQ(dst->last_float, 1.5);
    // With no atoms there is no message to choose, so nothing is sent and the answer is null.
    EXPECT_EQ(outlet_atoms(out, 0, nullptr), nullptr);
    object_free(src);
    object_free(dst);
}

TEST(Sends, AnythingConvertsArgumentsForTypedMethods)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* dst = make();
    ASSERT_EQ(outlet_add(out, dst), 0);
    t_atom a;
    atom_setfloat(&a, 6.9);
    // The "in1" method takes an integer, so the float is converted by cutting its fraction: 6.9
    // arrives as 6 and not as 7.
    outlet_anything(out, gensym("in1"), 1, &a);
    EXPECT_EQ(dst->in1, 6);
    object_free(src);
    object_free(dst);
}

// An object that sends back into itself without end, inside one top-level
// patcher; another patcher keeps working; dismissing the error re-enables.
TEST(Overflow, RunawayRecursionDisablesOnlyItsTopLevelPatcher)
{
    // The loop will sit in sub1, one level below top1, so the test can tell whether the whole tree
    // is disabled or only the inner patcher. top2 is a separate tree.
    t_object* top1 = make_patcher();
    t_object* sub1 = make_patcher(top1);
    t_object* top2 = make_patcher();

    t_rx* loop = make(1);
    loop->out = static_cast<t_outlet*>(intout(loop));
    put_in_patcher(&loop->ob, sub1);
    // The object is its own receiver, so each int it gets can cause the next send on the same
    // outlet.
    ASSERT_EQ(outlet_add(loop->out, loop), 0);
    loop->resend = -1;

    t_rx* other = make(2);
    other->out = static_cast<t_outlet*>(intout(other));
    put_in_patcher(&other->ob, top2);
    t_rx* sink = make(3);
    ASSERT_EQ(outlet_add(other->out, sink), 0);

    EXPECT_EQ(object_top_patcher(&loop->ob), top1);
    qortest::ConsoleCapture capture;
    // Deeper sends were stopped by the guard, but the outermost one had started before that and
    // still answers sent.
    EXPECT_EQ(outlet_int(loop->out, 0), kSent);   // the outermost send ran
    EXPECT_GT(loop->ints, 100);
    // Asked through the object in sub1 and then directly of top1: both report the disabled state,
    // which is held for the top-level patcher.
    EXPECT_EQ(object_patcher_outletsdisabled(&loop->ob), 1);
    EXPECT_EQ(jpatcher_get_outletsdisabled(top1), 1);
    EXPECT_EQ(jpatcher_get_outletsdisabled(top2), 0);
    EXPECT_EQ(outlet_overflow_count(), 1);   // the disabled patcher

    // The error is only queued while the stack is unwinding, so the queue has to run before the
    // console is searched.
    sched_dequeue();   // the error is shown on the main thread
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                 "stack overflow -- outlets are disabled until this message is cleared"));

    const long before = loop->ints;
    // While disabled, a send answers null and the count of received ints stays as it was.
    EXPECT_EQ(outlet_int(loop->out, 0), nullptr);
    EXPECT_EQ(loop->ints, before);
    EXPECT_EQ(outlet_int(other->out, 5), kSent);
    EXPECT_EQ(sink->last_int, 5);

    // Clearing the message is what enables the outlets again, and the overflow count drops back to
    // 0.
    jpatcher_dismiss_obtrusive_errors(top1);
    EXPECT_EQ(jpatcher_get_outletsdisabled(top1), 0);
    EXPECT_EQ(outlet_overflow_count(), 0);
    // A limit of 2 gives the first delivery plus two repeats, hence the three ints expected below.
    loop->resend = 2;
    EXPECT_EQ(outlet_int(loop->out, 0), kSent);
    EXPECT_EQ(loop->ints, before + 3);

    object_free(loop);
    object_free(other);
    object_free(sink);
    // The inner patcher goes before the one that contains it, and the objects inside were freed
    // earlier.
    for (t_object* p : {sub1, top1, top2})
        object_free(p);
}

TEST(Overflow, RecursionOutsideAnyPatcherRecovers)
{
    t_rx* loop = make(1);
    loop->out = static_cast<t_outlet*>(intout(loop));
    ASSERT_EQ(outlet_add(loop->out, loop), 0);
    loop->resend = -1;
    outlet_int(loop->out, 0);
    // Without a patcher there is nothing to mark as disabled, so the count stays 0 and the next
    // send goes through without anything being dismissed.
    EXPECT_EQ(outlet_overflow_count(), 0);
    loop->resend = 0;
    const long before = loop->ints;
    EXPECT_EQ(outlet_int(loop->out, 0), kSent);
    EXPECT_EQ(loop->ints, before + 1);
    object_free(loop);
}

TEST(ThreadRecord, DestroyingOneThreadsRecordLeavesOthersWorking)
{
    t_rx* src = make();
    void* out = intout(src);
    t_rx* dst = make();
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), dst), 0);
    EXPECT_EQ(outlet_int(out, 1), kSent);
    std::thread t([&] {
        EXPECT_EQ(outlet_int(out, 2), kSent);
        // Ends only this thread's record. The next send makes a new one, which the second call
        // then removes before the thread ends.
        outlet_thread_destroy();
        EXPECT_EQ(outlet_int(out, 3), kSent);   // a new record
        outlet_thread_destroy();
    });
    t.join();
    EXPECT_EQ(outlet_int(out, 4), kSent);
    // One int from the main thread, two from the worker and one more after the join, which also
    // makes it valid to read the counter here.
    EXPECT_EQ(dst->ints, 4);
    object_free(src);
    object_free(dst);
}
