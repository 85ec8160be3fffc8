// The audio device wrapper: the kinds offered, kinds chosen by exact name,
// the "Null" kind's devices, names, channels, rates and sizes (arrays the
// caller frees), current-device indices, a device that keeps running across
// rate and block-size changes, device-list changes reported to the owner,
// and "ALSA" on a machine without a sound card.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/audio/jaudiowrapper.h"
#include "juceext/NullAudioIODeviceType.h"
#include "core/object/plugin_call.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// Reaches the audio wrapper only through named messages: call looks a method up and casts it to
// the argument types it was given. Owner plays the object that owns the device; its address is
// passed at creation and comes back as the first argument of both callbacks. The audio callback
// runs apart from the test's thread and leaves what it saw in atomics, which until polls. The
// number of Null devices is static state shared by the tests, so those that raise it set it back
// to 1. The ALSA tests depend on whether /dev/snd exists.
template <typename R, typename... Args>
QOR_CALLS_PLUGIN R call(t_object* x, const char* name, Args... args)
{
    method m = object_getmethod(x, gensym(name));
    EXPECT_NE(m, nullptr) << name;
    // The signature is built from the arguments as written, so their types must match the method's
    // exactly. That is why callers write 1L or 96000L: a plain 1 would make the parameter an int.
    return fn_cast<R (*)(t_object*, Args...)>(m)(x, args...);
}

struct Owner {
    // Atomic because the device's thread writes them while the test reads them.
    std::atomic<long> blocks{0}, lastframes{0}, hardware{0}, channelsin{0}, channelsout{0};
    static void io(t_object* o, const float* const*, int nins, float* const* outs, int nouts, int frames)
    {
        // Owner is not a real t_object. The cast works only because the wrapper hands the pointer
        // back as it got it.
        auto* owner = reinterpret_cast<Owner*>(o);
        for (int c = 0; c < nouts; ++c)
            outs[c][0] = 0.5f;   // the owner's output buffers are writable
        owner->channelsin = nins;
        owner->channelsout = nouts;
        owner->lastframes = frames;
        // Raised last, so a test that sees a new count also sees the frames and channels stored
        // for that block, or later ones.
        ++owner->blocks;
    }
    static void changed(t_object* o) { ++reinterpret_cast<Owner*>(o)->hardware; }
    // Bounded poll until the test holds (no wall-clock assertion).
    template <typename Test>
    bool until(Test test)
    {
        // Waits for at most 20000 sleeps of 1 ms, so a device that never calls back fails the test
        // and does not hang it.
        for (long i = 0; i < 20000 && !test(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return test();
    }
};

t_object* wrapper(Owner& owner, const char* kind)
{
    // The class must be registered before object_new can find it by name. Doing it here lets a
    // test run alone or in any order.
    jaudiowrapper_initclass();
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("jaudiowrapper"), &owner, gensym(kind)));
}

// Copies the texts only; the array stays the caller's to free.
std::vector<std::string> names(t_symbol** array, long count)
{
    std::vector<std::string> out;
    for (long i = 0; i < count; ++i)
        out.push_back(array[i]->s_name);
    return out;
}

TEST(JAudioWrapper, KindsAndTheirNames)
{
    jaudiowrapper_initclass();
    t_object* list = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jaw_typelist")));
    ASSERT_NE(list, nullptr);
    t_symbol** types = nullptr;
    long count = 0;
    call<void>(list, "gettypes", &types, &count);
    // The order matters as well as the names, since an empty kind picks the first entry.
    EXPECT_EQ(names(types, count), (std::vector<std::string>{"ALSA", "Null"}));
    object_free(list);

    Owner owner;
    // Created before the failing call, so that the error it posts is caught.
    qortest::ConsoleCapture capture;
    EXPECT_EQ(wrapper(owner, "null"), nullptr) << "names match exactly";
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "unknown audio device type null"));
    t_object* first = wrapper(owner, "");
    ASSERT_NE(first, nullptr) << "the empty name chooses the first kind";
    object_free(first);
}

TEST(JAudioWrapper, NullDevicesDescribeThemselves)
{
    Owner owner;
    t_object* x = wrapper(owner, "Null");
    ASSERT_NE(x, nullptr);
    double* rates = nullptr;
    long count = 0;
    call<void>(x, "getsamplerates", &rates, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(rates[1], 48000.0);
    sysmem_freeptr(rates);
    long* sizes = nullptr;
    call<void>(x, "getvectorsizes", &sizes, &count);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(sizes[0], 32);
    sysmem_freeptr(sizes);
    t_symbol** list = nullptr;
    // The first argument picks the direction: 1 lists outputs, 0 lists inputs.
    call<void>(x, "getdevicenames", 1L, &list, &count);
    EXPECT_EQ(names(list, count), (std::vector<std::string>{"Null Output"}));
    sysmem_freeptr(list);
    call<void>(x, "getdevicenames", 0L, &list, &count);
    EXPECT_EQ(names(list, count), (std::vector<std::string>{"Null Input"}));
    sysmem_freeptr(list);
    // Starts at -1, so a count that was not written cannot pass for a real one.
    long n = -1;
    call<void>(x, "getnuminputchannels", &n);
    EXPECT_EQ(n, 2);
    call<void>(x, "getnumoutputchannels", &n);
    EXPECT_EQ(n, 2);
    call<void>(x, "getoutputchannelnames", &list, &count);
    EXPECT_EQ(names(list, count), (std::vector<std::string>{"Output 1", "Output 2"}));
    sysmem_freeptr(list);
    call<void>(x, "getinputchannelnames", &list, &count);
    EXPECT_EQ(names(list, count), (std::vector<std::string>{"Input 1", "Input 2"}));
    sysmem_freeptr(list);
    call<void>(x, "getdefaultvectorsize", &n);
    EXPECT_EQ(n, 512);
    double rate = 0;
    call<void>(x, "getdefaultsamplerate", &rate);
    EXPECT_EQ(rate, 44100.0);
    call<void>(x, "getdefaultdeviceindex", 1L, &n);
    EXPECT_EQ(n, 0);

    // the current indices: 0 until "createdevice", then the recorded names' positions
    NullAudioIODeviceType::setDeviceCount(3);
    call<void>(x, "getcurrentoutputdeviceindex", &n);
    EXPECT_EQ(n, 0);
    call<void>(x, "getdevicenames", 1L, &list, &count);   // the owner looks at the new list
    EXPECT_EQ(count, 3);
    sysmem_freeptr(list);
    // The input name comes first, then the output. Indices count from 0, so "Null Input 3" is 2
    // and "Null Output 2" is 1.
    call<void>(x, "createdevice", gensym("Null Input 3"), gensym("Null Output 2"));
    call<void>(x, "getcurrentinputdeviceindex", &n);
    EXPECT_EQ(n, 2);
    call<void>(x, "getcurrentoutputdeviceindex", &n);
    EXPECT_EQ(n, 1);
    call<void>(x, "createdevice", gensym("gone"), gensym("Null Output 3"));
    call<void>(x, "getcurrentinputdeviceindex", &n);
    EXPECT_EQ(n, 0) << "a name no longer listed";
    call<void>(x, "getnuminputchannels", &n);
    EXPECT_EQ(n, 0) << "an output device only";
    // Besides restoring the shared count, this drops "Null Output 3" from the list, so the
    // recorded output no longer has a position and its index falls back to 0.
    NullAudioIODeviceType::setDeviceCount(1);
    call<void>(x, "getcurrentoutputdeviceindex", &n);
    EXPECT_EQ(n, 0);
    object_free(x);
}

TEST(JAudioWrapper, NullKeepsRunningAcrossRateAndSizeChanges)
{
    Owner owner;
    t_object* x = wrapper(owner, "Null");
    ASSERT_NE(x, nullptr);
    // Callback, rate and size are in place before "start", so the first blocks already arrive with
    // 64 frames.
    call<void>(x, "setiocallback", &Owner::io);
    call<void>(x, "setsamplerate", 96000L);
    call<void>(x, "setvectorsize", 64L);
    call<void>(x, "start");
    EXPECT_TRUE(owner.until([&] { return owner.blocks >= 3; }));
    EXPECT_EQ(owner.lastframes, 64);
    EXPECT_EQ(owner.channelsin, 2);
    EXPECT_EQ(owner.channelsout, 2);
    // Taken once the device is running; the later counts are relative to it because openCount is
    // shared by the whole process.
    const int opens = NullAudioIODeviceType::openCount();
    call<void>(x, "setsamplerate", 96000L);
    EXPECT_EQ(NullAudioIODeviceType::openCount(), opens) << "the same rate reopens nothing";
    call<void>(x, "setvectorsize", 128L);
    EXPECT_EQ(NullAudioIODeviceType::openCount(), opens + 1);
    EXPECT_TRUE(owner.until([&] { return owner.lastframes == 128; })) << "still running, at the new size";
    call<void>(x, "setsamplerate", 48000L);
    const long before = owner.blocks;
    // Asks for more than two further blocks, so one already under way when the rate changed is not
    // enough.
    EXPECT_TRUE(owner.until([&] { return owner.blocks > before + 2; })) << "still running at the new rate";
    call<void>(x, "stop");
    const long stopped = owner.blocks;
    call<void>(x, "setvectorsize", 256L);
    // Three reopenings since the baseline: for size 128, for rate 48000 and for size 256, the last
    // while stopped.
    EXPECT_EQ(NullAudioIODeviceType::openCount(), opens + 3) << "an open, stopped device is reopened";
    call<void>(x, "start");
    // Both conditions are needed: new blocks show that it restarted, and 256 that it took the size
    // set while stopped.
    EXPECT_TRUE(owner.until([&] { return owner.blocks > stopped && owner.lastframes == 256; }));
    object_free(x);   // stops and closes the device
}

TEST(JAudioWrapper, DeviceListChangesReachTheOwner)
{
    Owner owner;
    t_object* x = wrapper(owner, "Null");
    ASSERT_NE(x, nullptr);
    call<void>(x, "sethardwarecallback", &Owner::changed);
    t_symbol** list = nullptr;
    long count = 0;
    NullAudioIODeviceType::setDeviceCount(2);
    // Asking for the names is what makes the wrapper look at the list again. The owner's count is
    // checked right after, without waiting, so the report must come before this call returns.
    call<void>(x, "getdevicenames", 1L, &list, &count);
    EXPECT_EQ(count, 2);
    sysmem_freeptr(list);
    EXPECT_EQ(owner.hardware, 1);
    NullAudioIODeviceType::setDeviceCount(1);
    call<void>(x, "getdevicenames", 1L, &list, &count);
    sysmem_freeptr(list);
    // One report per change: going back to a single device adds exactly one more.
    EXPECT_EQ(owner.hardware, 2);
    object_free(x);
}

TEST(JAudioWrapper, AlsaWithoutASoundCard)
{
    Owner owner;
    t_object* x = wrapper(owner, "ALSA");
    ASSERT_NE(x, nullptr);
    if (std::filesystem::exists("/dev/snd")) {
        // GTEST_SKIP leaves the function, so the object has to be freed first.
        object_free(x);
        GTEST_SKIP() << "this machine has /dev/snd; the test checks a machine without a sound card";
    }
    // no device: results stay as they were and the current indices read 0
    double* rates = reinterpret_cast<double*>(0x1);
    long count = -7, n = -7;
    call<void>(x, "getsamplerates", &rates, &count);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(rates, reinterpret_cast<double*>(0x1));
    call<void>(x, "getnumoutputchannels", &n);
    EXPECT_EQ(n, -7);
    call<void>(x, "getcurrentoutputdeviceindex", &n);
    EXPECT_EQ(n, 0);
    call<void>(x, "setiocallback", &Owner::io);
    call<void>(x, "start");   // nothing to start
    call<void>(x, "stop");
    // Neither "start" nor "stop" may run the callback when there is no device.
    EXPECT_EQ(owner.blocks, 0);
    object_free(x);
}

TEST(JAudioWrapper, AlsaPlaysOnARealCard)
{
    // The reverse of the condition in the test above, so on a given machine one of the two is
    // skipped. Nothing has been created yet, so there is nothing to free.
    if (!std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "no /dev/snd on this machine: ALSA has no device to open";
    Owner owner;
    t_object* x = wrapper(owner, "ALSA");
    ASSERT_NE(x, nullptr);
    call<void>(x, "setiocallback", &Owner::io);
    call<void>(x, "start");
    EXPECT_TRUE(owner.until([&] { return owner.blocks >= 3; }));
    call<void>(x, "stop");
    object_free(x);
}

}  // namespace
