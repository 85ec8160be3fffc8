// The audio engine: chain order over signal cords, buffers and summed fan-in,
// injected inputs, cycle~, signal loops, freeing objects while processing
// runs, the "dsp" object, the drivers and the scheduler takeover.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor_audio_driver.h"
#include "method_cast.h"

namespace {

// A test signal object: out = in0 + 10 * in1 (+ its constant), with a tag
// noted when "dsp" reaches it.
struct t_mix {
    // A t_mix pointer is handed around as a plain object pointer (out0, inlet1, outlet_add), which
    // works only while this header stays the first member.
    t_pxobject ob;
    int tag;
    float constant;
    short counts[3];
    // Raised on whichever thread runs the chain and polled by the test thread, hence atomic.
    std::atomic<long> performs;
};

// Grows by one tag per mix_dsp call, so after a start it holds the order in which the chain was
// built. SetUp empties it, or tags of an earlier test would show up in the comparison.
std::vector<int> g_dsp_order;
t_class* s_mix_class = nullptr;

// The words follow dsp_add's layout: w[0] is the slot of the routine itself and the arguments
// start at w[1].
t_int* mix_perform(t_int* w)
{
    auto* x = reinterpret_cast<t_mix*>(w[1]);
    const auto* a = reinterpret_cast<const t_sample*>(w[2]);
    const auto* b = reinterpret_cast<const t_sample*>(w[3]);
    auto* out = reinterpret_cast<t_sample*>(w[4]);
    for (t_int i = 0, n = w[5]; i < n; ++i)
        out[i] = a[i] + 10 * b[i] + x->constant;
    x->performs.fetch_add(1);
    // Steps over the routine's slot and its five arguments to the next routine in the chain. It
    // must change together with the argument count in mix_dsp.
    return w + 6;
}

// Signals and counts come with the inlets first and then the outlets, so index 0 and 1 are the two
// inlets and 2 is the outlet.
void mix_dsp(t_mix* x, t_signal** sp, short* count)
{
    g_dsp_order.push_back(x->tag);
    for (int i = 0; i < 3; ++i)
        x->counts[i] = count[i];
    // The 5 has to match the arguments after it. The vector size is cast because variadic
    // arguments are not converted, and mix_perform reads a full t_int from that slot.
    dsp_add(mix_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

// Takes the object out of the chain before its memory goes. Objects that a test has already passed
// to z_dsp_free come through here again on object_free.
void mix_free(t_mix* x)
{
    z_dsp_free(&x->ob);
}

// The class is made on the first call and kept for the later tests, so the kernel must be booted
// before this is called, which the fixture's SetUp sees to.
t_mix* make_mix(int tag, float constant = 0)
{
    if (!s_mix_class) {
        s_mix_class = class_new("audiotest_mix~", nullptr, as_method(mix_free), sizeof(t_mix), nullptr, 0);
        class_dspinit(s_mix_class);
        class_addmethod(s_mix_class, as_method(mix_dsp), "dsp", A_CANT, 0);
        class_register(gensym("nobox"), s_mix_class);
    }
    auto* x = static_cast<t_mix*>(object_alloc(s_mix_class));
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    x->tag = tag;
    x->constant = constant;
    return x;
}

t_outlet* out0(void* x)
{
    return outlet_nth(static_cast<t_object*>(x), 0);
}

// Passing the object itself to outlet_add connects to the first inlet; passing this inlet connects
// to the second.
void* inlet1(void* x)
{
    return static_cast<t_object*>(x)->o_inlet;   // the second signal inlet
}

// Order list and injected inputs are global, so they are cleared before each test. TearDown also
// runs when a failed ASSERT leaves a test early, and then stops an engine that is still going.
struct Dsp : ::testing::Test {
    void SetUp() override
    {
        qortest::bootKernel();
        z_sysinit(0);
        g_dsp_order.clear();
        dsp_inject_clear();
    }
    void TearDown() override
    {
        dsp_stop();
        dsp_inject_clear();
    }
};

// Reads the float through ctx on every call, so the variable it points to must outlive the
// processing.
void constant_source(void* ctx, t_sample* out, long n)
{
    const float v = *static_cast<float*>(ctx);
    for (long i = 0; i < n; ++i)
        out[i] = v;
}

TEST_F(Dsp, SourcesComeBeforeWhatTheyFeedAndFanInIsSummed)
{
    // made in reverse: c <- b <- a, and a also straight into c's second inlet
    t_mix* c = make_mix(3);
    t_mix* b = make_mix(2, 1.0f);
    t_mix* a = make_mix(1, 2.0f);
    ASSERT_EQ(outlet_add(out0(a), b), 0);
    ASSERT_EQ(outlet_add(out0(b), c), 0);
    ASSERT_EQ(outlet_add(out0(a), c), 0);
    ASSERT_EQ(outlet_add(out0(a), inlet1(c)), 0);
    ASSERT_EQ(dsp_offline_start(44100, 64), 0);
    // The objects were created in the order 3, 2, 1, so this sequence can only come from following
    // the cords.
    EXPECT_EQ(g_dsp_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c->counts[0], 2);   // b and a summed into inlet 0
    EXPECT_EQ(c->counts[1], 1);
    EXPECT_EQ(c->counts[2], 0);   // nothing leaves c
    EXPECT_EQ(a->counts[0], 0);
    // One outlet with three cords: to b, to c's first inlet and to c's second.
    EXPECT_EQ(a->counts[2], 3);
    dsp_offline_run(1);
    // a = 2, b = a + 1 = 3, c = (b + a) + 10 * a = 25
    const t_sample* va = dsp_outlet_vector(&a->ob.z_ob, 0);
    const t_sample* vc = dsp_outlet_vector(&c->ob.z_ob, 0);
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vc, nullptr);
    // The last sample is checked to show that the whole vector was filled, not just its start.
    EXPECT_EQ(va[63], 2.0f);
    EXPECT_EQ(vc[0], 25.0f);
    EXPECT_EQ(vc[63], 25.0f);
    EXPECT_EQ(dsp_outlet_vector(&c->ob.z_ob, 1), nullptr);
    dsp_offline_stop();
    for (t_mix* x : {a, b, c})
        object_free(x);
}

TEST_F(Dsp, InjectedInputsAddToCords)
{
    t_mix* a = make_mix(1, 1.0f);
    t_mix* b = make_mix(2);
    ASSERT_EQ(outlet_add(out0(a), b), 0);
    float five = 5.0f, half = 0.5f;
    ASSERT_EQ(dsp_inject(&b->ob.z_ob, 0, constant_source, &five), 0);
    ASSERT_EQ(dsp_inject(&b->ob.z_ob, 1, constant_source, &half), 0);
    // Two signal inlets means 0 and 1 are the valid indices; index 2 and a null object are both
    // turned away.
    EXPECT_EQ(dsp_inject(&b->ob.z_ob, 2, constant_source, &half), -1);
    EXPECT_EQ(dsp_inject(nullptr, 0, constant_source, &half), -1);
    ASSERT_EQ(dsp_offline_start(48000, 32), 0);
    // An injected input counts like a cord: one cord from a plus one source gives 2. Inlet 1 has
    // no cord, so its count of 1 is the source alone.
    EXPECT_EQ(b->counts[0], 2);
    EXPECT_EQ(b->counts[1], 1);
    dsp_offline_run(2);
    // The cord and the source add up to 6 in inlet 0, and inlet 1 contributes 10 * 0.5, giving 11.
    EXPECT_EQ(dsp_outlet_vector(&b->ob.z_ob, 0)[31], 1.0f + 5.0f + 10 * 0.5f);
    dsp_offline_stop();
    object_free(a);
    object_free(b);
}

TEST_F(Dsp, CycleIsACosine)
{
    t_atom f;
    atom_setfloat(&f, 1000);
    auto* osc = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("cycle~"), 1, &f));
    ASSERT_NE(osc, nullptr);
    ASSERT_EQ(dsp_offline_start(44100, 64), 0);
    dsp_offline_run(3);
    const t_sample* v = dsp_outlet_vector(osc, 0);
    ASSERT_NE(v, nullptr);
    for (long i = 0; i < 64; ++i) {
        // After three runs the outlet holds the third vector, whose first sample is number 2 * 64
        // = 128 since the start. Matching the cosine there also shows that the phase carries over
        // between vectors.
        const long n = 128 + i;
        ASSERT_NEAR(v[i], std::cos(2 * M_PI * 1000.0 * n / 44100.0), 1e-5) << i;
    }
    // a number sets the frequency; a cord into the inlet drives it instead
    t_atom zero;
    atom_setfloat(&zero, 0);
    object_method_typed(osc, gensym("float"), 1, &zero, nullptr);
    dsp_offline_run(1);
    v = dsp_outlet_vector(osc, 0);
    // At 0 Hz the phase stands still, so the first and last samples of the vector are equal.
    EXPECT_EQ(v[0], v[63]);
    dsp_offline_stop();
    object_free(osc);
}

TEST_F(Dsp, SignalLoopsAreLeftOutWithAnError)
{
    t_mix* a = make_mix(1);
    t_mix* b = make_mix(2);
    t_mix* c = make_mix(3);
    outlet_add(out0(a), b);
    outlet_add(out0(b), a);
    qortest::ConsoleCapture capture;
    ASSERT_EQ(dsp_offline_start(44100, 64), 0);
    // a and b feed each other, so neither can come first. Only c, which has no cords, reaches its
    // "dsp" method, and the error appears once for each object of the loop.
    EXPECT_EQ(g_dsp_order, (std::vector<int>{3}));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "signal loop: object left out of the signal chain"), 2u);
    dsp_offline_stop();
    outlet_rm(out0(b), a);   // cords are removed before their ends are freed
    for (t_mix* x : {a, b, c})
        object_free(x);
}

TEST_F(Dsp, AddingOutsideDspIsRefused)
{
    qortest::ConsoleCapture capture;
    // No chain is being built at this point, so the call has nothing to add to and only posts its
    // message.
    dsp_add(mix_perform, 1, nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "dsp_add: only a \"dsp\" method may add a routine"), 1u);
}

TEST_F(Dsp, ConfigurationIsChecked)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(dsp_setconfig(44100, 100), -1);
    EXPECT_EQ(dsp_setconfig(0, 64), -1);
    // The offline start checks its vector size too, and 0 is below the smallest one.
    EXPECT_EQ(dsp_offline_start(44100, 0), -1);
    EXPECT_TRUE(capture.contains("dsp: vector size 100 is not a power of two from 1 to 8192"));
    EXPECT_TRUE(capture.contains("dsp: sample rate 0 is out of range (above 0, at most 768000)"));
    EXPECT_EQ(dsp_setconfig(48000, 128), 0);
    EXPECT_EQ(sys_getsr(), 48000.0f);
    EXPECT_EQ(sys_getblksize(), 128);
    // These settings outlast the test, and the "dsp" object's test expects to find 44100 and 64.
    EXPECT_EQ(dsp_setconfig(44100, 64), 0);
    EXPECT_EQ(dsp_setdriver("nonsense"), -1);
    EXPECT_EQ(dsp_setdriver("null"), 0);
}

TEST_F(Dsp, ClocksRunAfterEachVectorAtTheEngineTime)
{
    struct Fired {
        int count = 0;
        double at = 0;
    } fired;
    // The unary plus turns the captureless lambda into a plain function pointer, which as_method
    // can then take.
    t_clock* c = clock_new(&fired, as_method(+[](Fired* f) {
                               f->count++;
                               f->at = qor_clock_gettime();
                           }));
    ASSERT_EQ(dsp_offline_start(44100, 64), 0);
    double start = 0;
    scheduler_gettime(nullptr, &start);
    clock_fdelay(c, 10.0);   // 64 samples are 1.451 ms: due within the 7th vector
    // Six vectors cover 6 * 1.451 = 8.71 ms, short of the 10 ms delay; the seventh reaches 10.16
    // ms.
    dsp_offline_run(6);
    EXPECT_EQ(fired.count, 0);
    dsp_offline_run(1);
    EXPECT_EQ(fired.count, 1);
    // A clock runs once its vector is done, so it can be late by up to one vector. The 1.5 ms
    // tolerance is just over that length.
    EXPECT_NEAR(fired.at - start, 10.0, 1.5);
    EXPECT_EQ(sys_getdspstate(), 1);
    EXPECT_STREQ(dsp_drivername(), "offline");
    dsp_offline_stop();
    EXPECT_EQ(sys_getdspstate(), 0);
    EXPECT_STREQ(dsp_drivername(), "off");
    freeobject(reinterpret_cast<t_object*>(c));
}

TEST_F(Dsp, TheDspObjectStartsStopsAndReports)
{
    auto* dsp = static_cast<t_object*>(gensym("dsp")->s_thing);
    ASSERT_NE(dsp, nullptr);
    double sr = 0;
    // The answer comes back through the pointer, so the variable has to be a double.
    object_method(dsp, gensym("getsr"), &sr);
    EXPECT_EQ(sr, 44100.0);
    qortest::ConsoleCapture capture;
    object_method(dsp, gensym("status"));
    EXPECT_TRUE(capture.contains("dsp: off, driver off, sample rate 44100, vector size 64"));

    t_mix* a = make_mix(1, 1.0f);
    object_method(dsp, gensym("start"));
    EXPECT_EQ(sys_getdspstate(), 1);
    EXPECT_STREQ(dsp_drivername(), "null");
    // the null driver runs vectors on its own thread, paced by the clock
    for (int i = 0; i < 2000 && a->performs.load() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(a->performs.load(), 5);
    EXPECT_GE(dsp_vectorcount(), 5);
    capture.clear();
    object_method(dsp, gensym("status"));
    EXPECT_TRUE(capture.contains("dsp: on, driver null, sample rate 44100, vector size 64"));
    // freed while the driver runs: when z_dsp_free returns, the chain no longer calls it
    object_free(a);
    object_method(dsp, gensym("stop"));
    EXPECT_EQ(sys_getdspstate(), 0);
}

TEST_F(Dsp, FreeingDuringProcessingNeverCallsTheObjectAgain)
{
    ASSERT_EQ(dsp_setdriver("null"), 0);
    std::vector<t_mix*> objs;
    for (int i = 0; i < 8; ++i)
        objs.push_back(make_mix(i));
    for (int i = 1; i < 8; ++i)
        outlet_add(out0(objs[i - 1]), objs[i]);
    ASSERT_EQ(dsp_start(), 0);
    EXPECT_EQ(dsp_start(), -1);   // already running
    for (int i = 0; i < 2000 && objs[7]->performs.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // free the middle ones; the others keep running
    for (int i : {3, 5, 1}) {
        // Called directly instead of object_free, because the performs counter is still read below
        // and the memory must stay valid.
        z_dsp_free(&objs[i]->ob);
        const long seen = objs[i]->performs.load();
        // A 64-sample vector at 44100 Hz lasts about 1.45 ms, so several are due in this pause and
        // one stray call would change the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(objs[i]->performs.load(), seen) << i;
    }
    const long last = objs[7]->performs.load();
    for (int i = 0; i < 2000 && objs[7]->performs.load() < last + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last object keeps running although 1, 3 and 5 upstream of it are gone.
    EXPECT_GE(objs[7]->performs.load(), last + 3);
    dsp_stop();
    for (t_mix* x : objs)
        object_free(x);
}

}  // namespace

namespace {

// A device that delivers blocks of 100 frames from its own thread.
struct FakeDevice {
    std::thread thread;
    std::atomic<bool> run{false};
    std::atomic<long> blocks{0};
    bool present = true;
    double rate = 48000;
    // Static, because the driver table holds plain function pointers; the device itself arrives as
    // ctx. Answering -1 reports that there is no device.
    static long open(void* ctx, double* sr, long* vs)
    {
        auto* d = static_cast<FakeDevice*>(ctx);
        if (!d->present)
            return -1;
        *sr = d->rate;
        *vs = 100;   // the device's block: not a vector size, so the engine keeps its own
        // Must be set before the thread starts, since both of its loops end as soon as they see it
        // false.
        d->run = true;
        d->thread = std::thread([d] {
            // Blocks dropped before the engine runs must not be counted, or the exact comparison
            // of blocks and performs would fail.
            while (d->run && !sys_getdspstate())   // the engine drops blocks until it runs
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            while (d->run) {
                dsp_device_process(100);
                d->blocks++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        return 0;
    }
    static void close(void* ctx)
    {
        auto* d = static_cast<FakeDevice*>(ctx);
        // Cleared before the join, which would otherwise wait forever. After the join the block
        // count is final.
        d->run = false;
        if (d->thread.joinable())
            d->thread.join();
    }
};

TEST_F(Dsp, DeviceDriverBlocksAreCutIntoVectors)
{
    FakeDevice device;
    const t_dsp_devicedriver driver{FakeDevice::open, FakeDevice::close, &device};
    dsp_setdevicedriver(&driver);
    ASSERT_EQ(dsp_setdriver("device"), 0);
    t_mix* a = make_mix(1, 1.0f);
    ASSERT_EQ(dsp_start(), 0);
    EXPECT_STREQ(dsp_drivername(), "device");
    // The rate comes from the device and replaces the configured one, while its block of 100 is no
    // power of two and leaves the vector size at 64.
    EXPECT_EQ(sys_getsr(), 48000.0f);
    EXPECT_EQ(sys_getblksize(), 64);
    for (int i = 0; i < 5000 && device.blocks.load() < 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dsp_stop();
    EXPECT_FALSE(device.run.load());
    // 100-frame blocks make one 64-sample vector per 0.64 block
    const long blocks = device.blocks.load();
    // The division rounds down because leftover frames wait for the next block: 65 blocks are 6500
    // frames, which make 101 vectors and leave 36 frames over.
    EXPECT_EQ(a->performs.load(), (blocks * 100) / 64);
    object_free(a);

    // no device: the null driver runs instead
    device.present = false;
    qortest::ConsoleCapture capture;
    // A missing device does not make the start fail; only the driver name and the console message
    // tell of the fallback.
    ASSERT_EQ(dsp_start(), 0);
    EXPECT_STREQ(dsp_drivername(), "null");
    EXPECT_TRUE(capture.contains("dsp: no audio device, using the null driver"));
    dsp_stop();
    // The table and the device are locals of this test, so the engine has to let go of them before
    // they go out of scope.
    dsp_setdevicedriver(nullptr);
    dsp_setdriver("null");
}

}  // namespace
