// Event contexts and user gestures.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/sched/eventcontext_internal.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

TEST(EventContext, ThirtyThreeNestedContextsUseThePoolThenTheHeap)
{
    const long before = eventcontext_poolinuse();
    t_eventcontext* outer = eventcontext_get();
    std::vector<t_eventcontext*> opened;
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
    t_eventcontext* saved = eventcontext_set(nullptr);
    eventcontext_end();
    EXPECT_EQ(eventcontext_get(), nullptr);
    eventcontext_set(saved);
}

TEST(EventContext, ContextsArePerThread)
{
    eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, nullptr, nullptr);
    t_eventcontext* seen = reinterpret_cast<t_eventcontext*>(1);
    std::thread t([&] { seen = eventcontext_get(); });
    t.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(eventcontext_get()->ec_class, EVENTCONTEXT_CLASS_MIDI);
    eventcontext_end();
}

std::vector<long> g_calls;
void subscriber(void* data)
{
    g_calls.push_back(reinterpret_cast<long>(data));
}

TEST(UserGesture, SubscribersAreCalledOnceEachInOrderAtTheEnd)
{
    g_calls.clear();
    EXPECT_EQ(usergesture_add_live_undo_subscriber(as_method(subscriber), nullptr), 0);
    usergesture_begin(7);
    auto f = as_method(subscriber);
    EXPECT_EQ(usergesture_add_live_undo_subscriber(f, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(usergesture_add_live_undo_subscriber(f, reinterpret_cast<void*>(1)), 0);
    EXPECT_EQ(usergesture_add_live_undo_subscriber(f, reinterpret_cast<void*>(2)), 1);
    EXPECT_TRUE(g_calls.empty());
    usergesture_end();
    EXPECT_EQ(g_calls, (std::vector<long>{1, 2}));
    EXPECT_EQ(usergesture_get(), nullptr);
}

}  // namespace
