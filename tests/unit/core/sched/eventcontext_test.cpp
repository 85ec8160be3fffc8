// Event contexts and user gestures.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/sched/eventcontext_internal.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// Checks the chain of event contexts that each thread keeps, with records from the pool, from the
// heap and from the caller, and then the callbacks collected during a user gesture. The context
// tests compare eventcontext_get and the pool count before and after, so each one leaves the chain
// as it found it for the tests that follow on the same thread. The gesture test reads its result
// from g_calls, where subscriber stores its data pointer as a number, so one vector shows both
// order and repeats.
TEST(EventContext, ThirtyThreeNestedContextsUseThePoolThenTheHeap)
{
    const long before = eventcontext_poolinuse();
    t_eventcontext* outer = eventcontext_get();
    std::vector<t_eventcontext*> opened;
    // Opens one context more than the pool has free: with before at 0 that is
    // EVENTCONTEXT_POOLSIZE + 1, so only the last has to come from the heap.
    for (int i = 0; i < EVENTCONTEXT_POOLSIZE + 1 - before; ++i)
        opened.push_back(eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_MOUSE,
                                            reinterpret_cast<void*>(static_cast<t_ptr_int>(i)), nullptr));
    EXPECT_EQ(eventcontext_poolinuse(), EVENTCONTEXT_POOLSIZE);
    t_eventcontext* last = opened.back();
    EXPECT_EQ(last->ec_inuse, 0);   // from the heap
    EXPECT_EQ(last->ec_previous, opened[opened.size() - 2]);
    EXPECT_EQ(eventcontext_get(), last);
    for (size_t i = 0; i < opened.size(); ++i)
        eventcontext_end();
    EXPECT_EQ(eventcontext_get(), outer);
    EXPECT_EQ(eventcontext_poolinuse(), before);
}

TEST(EventContext, EndWithoutContextLeavesNone)
{
    // Sets the current context aside so that the end below meets an empty chain, whatever was open
    // before.
    t_eventcontext* saved = eventcontext_set(nullptr);
    eventcontext_end();
    EXPECT_EQ(eventcontext_get(), nullptr);
    eventcontext_set(saved);
}

TEST(EventContext, ContextsArePerThread)
{
    eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, nullptr, nullptr);
    // Starts as a non-null dummy, so the null check proves that the thread stored its answer.
    t_eventcontext* seen = reinterpret_cast<t_eventcontext*>(1);
    std::thread t([&] { seen = eventcontext_get(); });
    t.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(eventcontext_get()->ec_class, EVENTCONTEXT_CLASS_MIDI);
    eventcontext_end();
}

// A record its caller keeps: begun without the pool, and taken out of the
// chain however its scope ends, freeing nothing.
struct CallerKeptCase {
    const char* name;
    bool endedInside;      // an end of it before the scope ends
    bool leftOpenAbove;    // a context begun on top of it and still open
};

TEST(EventContext, CallerKeptRecordLeavesTheChainHoweverItsScopeEnds)
{
    const CallerKeptCase cases[] = {
        {"unlinked at the end of its scope", false, false},
        {"ended inside, then unlinked", true, false},
        {"another left open on top", false, true},
    };
    for (const CallerKeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        t_eventcontext* outer = eventcontext_get();
        const long before = eventcontext_poolinuse();
        t_eventcontext* above = nullptr;
        {
            // Lives on this block's stack, so it must be out of the chain by the closing brace, or
            // the chain would point at a dead record.
            t_eventcontext kept{};
            eventcontext_push(&kept, EVENTCONTEXT_CLASS_MIDI, 7, nullptr, nullptr);
            EXPECT_EQ(eventcontext_get(), &kept);
            EXPECT_EQ(kept.ec_previous, outer);
            EXPECT_EQ(eventcontext_poolinuse(), before) << "no pool record is claimed";
            if (c.endedInside) {
                eventcontext_end();
                EXPECT_EQ(eventcontext_get(), outer);
            }
            if (c.leftOpenAbove)
                above = eventcontext_begin(EVENTCONTEXT_CLASS_UI, 1, nullptr, nullptr);
            // In the endedInside case the record has already left the chain, so even this first
            // unlink has nothing to do.
            eventcontext_unlink(&kept);
            eventcontext_unlink(&kept);   // a second time: nothing
        }
        if (above) {
            EXPECT_EQ(eventcontext_get(), above);
            EXPECT_EQ(above->ec_previous, outer) << "spliced out from under the open one";
            eventcontext_end();
        }
        EXPECT_EQ(eventcontext_get(), outer);
        EXPECT_EQ(eventcontext_poolinuse(), before);
    }
}

std::vector<long> g_calls;
void subscriber(void* data)
{
    g_calls.push_back(reinterpret_cast<long>(data));
}

TEST(UserGesture, SubscribersAreCalledOnceEachInOrderAtTheEnd)
{
    g_calls.clear();
    // Outside a gesture the answer is 0 and nothing is kept: the null data would show up as a 0 in
    // g_calls.
    EXPECT_EQ(usergesture_add_live_undo_subscriber(as_method(subscriber), nullptr), 0);
    usergesture_begin(7);
    auto f = as_method(subscriber);
    EXPECT_EQ(usergesture_add_live_undo_subscriber(f, reinterpret_cast<void*>(1)), 1);
    // The same function with the same data is a duplicate; the next call differs only in its data
    // and is accepted.
    EXPECT_EQ(usergesture_add_live_undo_subscriber(f, reinterpret_cast<void*>(1)), 0);
    EXPECT_EQ(usergesture_add_live_undo_subscriber(f, reinterpret_cast<void*>(2)), 1);
    EXPECT_TRUE(g_calls.empty());
    usergesture_end();
    EXPECT_EQ(g_calls, (std::vector<long>{1, 2}));
    EXPECT_EQ(usergesture_get(), nullptr);
}

}  // namespace
