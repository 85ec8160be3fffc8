// The kernel reaches the layers above it only through hooks: the scheduler's
// poll source (MIDI input), the patcher model's obtrusive errors, and the
// per-thread creation state shared with the patcher model.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/kernel_hooks.h"
#include "core/object/newobject_state.h"
#include "internals/runtime_connect.h"
#include "core/sched/sched_internal.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "scoped_object.h"

namespace {

class KernelHooks : public ::testing::Test {
protected:
    void SetUp() override { qortest::bootKernel(); }
    // Every test leaves the layers connected as start-up does.
    void TearDown() override
    {
        runtime_connect();
        kernel_setpatcherhooks(&s_saved);
    }
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        s_saved = qor::kernelhooks::patcher();
    }
    static t_kernel_patcher_hooks s_saved;
};
t_kernel_patcher_hooks KernelHooks::s_saved = {};

// A poll source with a fixed number of waiting inputs.
struct FakeSource {
    int waiting = 0;
    std::vector<double> taken;   // the times take() was called with
    int inits = 0;
    std::vector<long> packets;   // lengths handed to packet()
};
FakeSource g_source;

const t_sched_pollsource s_fake = {
    [] { ++g_source.inits; },
    nullptr,
    [] { return long(g_source.waiting > 0); },
    [](double now) {
        if (g_source.waiting <= 0)
            return 0L;
        --g_source.waiting;
        g_source.taken.push_back(now);
        return 1L;
    },
    [](void*, t_uint8*, long length, t_scheduler*, double) { g_source.packets.push_back(length); },
};

TEST_F(KernelHooks, PollTakesWaitingInputFromTheInstalledSourceAndForwardsPackets)
{
    g_source = {};
    sched_setpollsource(&s_fake);
    g_source.waiting = 3;
    double now = 0;
    scheduler_gettime(nullptr, &now);
    sched_takepoll(1, now + 5);
    EXPECT_EQ(g_source.waiting, 0);
    ASSERT_EQ(g_source.taken.size(), 3u);
    for (double t : g_source.taken)
        EXPECT_EQ(t, now + 5);
    // with nothing waiting, a poll asks once and takes nothing
    sched_takepoll(1, now + 6);
    EXPECT_EQ(g_source.taken.size(), 3u);

    t_uint8 bytes[3] = {0x90, 60, 100};
    sched_midipacket_scheduler(nullptr, bytes, 3, nullptr, now + 6);
    sched_midiinit();
    EXPECT_EQ(g_source.packets, std::vector<long>{3});
    EXPECT_EQ(g_source.inits, 1);

    // without a source, a poll runs clocks only and packets go nowhere
    sched_setpollsource(nullptr);
    g_source.waiting = 1;
    sched_takepoll(1, now + 7);
    sched_midipacket_scheduler(nullptr, bytes, 3, nullptr, now + 7);
    EXPECT_EQ(g_source.waiting, 1);
    EXPECT_EQ(g_source.packets.size(), 1u);
}

struct Shown {
    t_object* patcher;
    t_object* x;
    std::string text;
    t_object* owner;
};
std::vector<Shown> g_shown;
t_object* g_box_of_poster = nullptr;
t_object* g_patcher = nullptr;

TEST_F(KernelHooks, ObtrusiveErrorGoesToThePatcherOfTheBoxThroughTheHook)
{
    qortest::ScopedObject poster(object_new(gensym("nobox"), gensym("linklist")));
    qortest::ScopedObject patcher(object_new(gensym("nobox"), gensym("linklist")));
    ASSERT_TRUE(poster && patcher);
    g_shown.clear();
    g_box_of_poster = poster.as<t_object>();
    g_patcher = patcher.as<t_object>();
    t_kernel_patcher_hooks hooks = s_saved;
    hooks.box_patcher = [](t_object* box) { return box == g_box_of_poster ? g_patcher : nullptr; };
    hooks.error_obtrusive = [](t_object* p, t_object* x, const char* text, t_object* owner) {
        g_shown.push_back({p, x, text, owner});
    };
    kernel_setpatcherhooks(&hooks);
    {
        qortest::ConsoleCapture capture;
        object_error_obtrusive(poster.as<t_object>(), "cannot %s", "comply");
        EXPECT_TRUE(capture.lines().empty());
    }
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].patcher, patcher.get());
    EXPECT_EQ(g_shown[0].x, poster.get());
    EXPECT_EQ(g_shown[0].text, "cannot comply");
    EXPECT_EQ(g_shown[0].owner, nullptr);

    // without the patcher layer the error is an ordinary one
    kernel_setpatcherhooks(nullptr);
    qortest::ConsoleCapture capture;
    object_error_obtrusive(poster.as<t_object>(), "no %s", "patcher");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "no patcher"));
    EXPECT_EQ(g_shown.size(), 1u);
}

TEST_F(KernelHooks, CreationStateIsPerThread)
{
    int here = 0;
    int there = 0;
    g_qor_newest = &here;
    g_jnewobj_fresh_poundb = 1;
    void* seen_newest = &there;
    char seen_flag = 1;
    std::thread other([&] {
        seen_newest = g_qor_newest;
        seen_flag = g_jnewobj_fresh_poundb;
        g_qor_newest = &there;
        g_jnewobj_fresh_poundb = 0;
    });
    other.join();
    EXPECT_EQ(seen_newest, nullptr);
    EXPECT_EQ(seen_flag, 0);
    EXPECT_EQ(g_qor_newest, &here);
    EXPECT_EQ(g_jnewobj_fresh_poundb, 1);
    g_qor_newest = nullptr;
    g_jnewobj_fresh_poundb = 0;
}

}  // namespace
