// The value path across threads: with defer on, a value set on another thread
// (as the scheduler thread sets automation) reaches the owner on the main
// thread, coalesced; with defer off it reaches the owner on the setting thread.
// Setting states are per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_value.h"
#include "core/sched/sched_internal.h"
#include "qor/qor.h"

namespace {

using pvtest::PvalBox;

// Sets values from worker threads and checks on which thread the owner is told, and how often.
// SetUp makes a patcher with a scheduler and one Float parameter from 0 to 100. A test then sets
// values from std::thread, joins, and drains the queue on the main thread, where deferred output
// is delivered. The box's told and onMain counts are read only after the join, so they need no
// lock in the tests.
class ParamValueThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        pvtest::setupPval();
        sched = scheduler_new();
        scheduler_settime(sched, 100);
        patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
        box = pvtest::newPval(patcher);
        ASSERT_NE(box, nullptr);
        object_attr_setlong(box, gensym("parameter_enable"), 1);
        p = companion_of(&box->b.b_ob);
        ASSERT_NE(p, nullptr);
        object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
        object_attr_setfloat(p, gensym("parameter_mmin"), 0);
        object_attr_setfloat(p, gensym("parameter_mmax"), 100);
        // No pacing: otherwise the number of outputs would depend on a clock that these tests
        // never advance.
        object_attr_setfloat(p, gensym("parameter_speedlim"), 0);
        object_attr_setsym(p->valueof_attr, gensym("parameter_longname"), gensym("threaded"));
        param_object_loadfn(p);
        ASSERT_EQ(p->initialised, 1);
        drainQueue();
        box->told = box->onMain = 0;
    }
    void TearDown() override
    {
        // Queued output may still refer to the box, so it runs before the patcher is freed. The
        // scheduler goes last because the patcher holds a reference to it.
        drainQueue();
        object_free(patcher);
        drainQueue();
        object_free(sched);
    }
    static void drainQueue()
    {
        for (int i = 0; i < 50; ++i)
            sched_dequeue();
    }
    void setOnAnotherThread(std::initializer_list<double> values)
    {
        std::thread t([&] {
            for (double v : values) {
                double n = 0, r = v;
                object_parameter_value_set(&box->b.b_ob, 1, &n, &r, 0);
                // Asked on the setting thread, since any other thread would see its own state.
                states.push_back(param_get_setting_state(p));
            }
        });
        t.join();
    }

    t_scheduler* sched = nullptr;
    t_object* patcher = nullptr;
    PvalBox* box = nullptr;
    t_param_object* p = nullptr;
    std::vector<long> states;
};

TEST_F(ParamValueThreads, DeferredOutputReachesTheOwnerOnTheMainThreadOnce)
{
    object_attr_setchar(p, gensym("parameter_defer"), 1);
    setOnAnotherThread({10, 20, 30});
    EXPECT_EQ(box->told, 0) << "nothing reaches the owner off the main thread";
    EXPECT_EQ(p->defer_pending, 1);
    EXPECT_DOUBLE_EQ(p->parameter_automation_value, 30);
    drainQueue();
    EXPECT_EQ(box->told, 1) << "three sets, one queued output";
    EXPECT_EQ(box->onMain, 1);
    EXPECT_DOUBLE_EQ(box->value, 30);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 30);
    EXPECT_EQ(p->defer_pending, 0);
    EXPECT_EQ(p->busy, 0);
    for (long s : states)
        EXPECT_EQ(s, 0);
}

TEST_F(ParamValueThreads, WithoutDeferTheSettingThreadOutputs)
{
    setOnAnotherThread({42});
    EXPECT_EQ(box->told, 1);
    // Told on the worker, not on the main thread. The drain below adds nothing, so no second
    // output was queued.
    EXPECT_EQ(box->onMain, 0);
    EXPECT_DOUBLE_EQ(box->value, 42);
    drainQueue();
    EXPECT_EQ(box->told, 1);
}

TEST_F(ParamValueThreads, TwoThreadsSettingAtOnceLeaveAConsistentRecord)
{
    object_attr_setchar(p, gensym("parameter_defer"), 1);
    std::atomic<bool> go{false};
    auto setter = [&](double base) {
        // Both setters spin here until go is set, which makes their sets likely to overlap.
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            double n = 0, r = base + (i % 10);
            object_parameter_value_set(&box->b.b_ob, 1, &n, &r, 0);
        }
    };
    std::thread a(setter, 10.0), b(setter, 50.0);
    go = true;
    a.join();
    b.join();
    drainQueue();
    EXPECT_GE(box->told, 1);
    EXPECT_EQ(box->told, box->onMain);
    EXPECT_EQ(p->defer_pending, 0);
    EXPECT_EQ(p->busy, 0);
    // The last value set is 19 or 59, depending on which thread finishes last, so the test
    // compares owner and record and names no number.
    EXPECT_DOUBLE_EQ(box->value, p->parameter_lval);
}

}   // namespace
