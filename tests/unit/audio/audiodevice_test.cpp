// The "device" driver on JUCE's audio device layer. With a device, signal
// processing runs paced by it; without one (as on build machines) the engine
// says so and runs the null driver instead.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor_audio_device.h"
#include "qor_audio_driver.h"

namespace {

TEST(AudioDevice, PlaysThroughTheDefaultDeviceOrFallsBackToNull)
{
    qortest::bootKernel();
    z_sysinit(0);
    juce::MessageManager::getInstance();
    audiodevice_register();
    ASSERT_EQ(dsp_setdriver("device"), 0);
    qortest::ConsoleCapture capture;
    ASSERT_EQ(dsp_start(), 0);
    if (std::strcmp(dsp_drivername(), "device") == 0) {
        EXPECT_STRNE(audiodevice_name(), "");
    } else {
        EXPECT_STREQ(dsp_drivername(), "null");
        EXPECT_TRUE(capture.contains("dsp: no audio device, using the null driver"));
    }
    for (int i = 0; i < 5000 && dsp_vectorcount() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(dsp_vectorcount(), 10);
    dsp_stop();
    EXPECT_EQ(sys_getdspstate(), 0);
    dsp_setdevicedriver(nullptr);
    dsp_setdriver("null");
    juce::MessageManager::deleteInstance();
}

}  // namespace

namespace {

// A machine has a playback device when the ALSA device folder holds a
// playback PCM node; capture nodes, controls and timers do not count.
TEST(AudioDevice, PlaybackDeviceFoundByItsPcmNode)
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/qor_snd_XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    struct Case {
        std::vector<const char*> nodes;
        int found;
    };
    const Case cases[] = {
        {{}, 0},
        {{"controlC0", "timer", "seq"}, 0},
        {{"controlC0", "pcmC0D0c"}, 0},
        {{"controlC0", "pcmC0D0c", "pcmC0D0p"}, 1},
        {{"pcmC1D3p"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = root / std::to_string(n++);
        fs::create_directories(folder);
        for (const char* node : c.nodes)
            std::ofstream(folder / node) << "";
        EXPECT_EQ(audiodevice_available(folder.c_str()), c.found) << folder;
    }
    EXPECT_EQ(audiodevice_available((root / "missing").c_str()), 0);
    fs::remove_all(root);
}

// Without the engine loaded as a library (it is linked into this test), the
// application's set-up finds nothing to register with.
TEST(AudioDevice, SetupNeedsTheLoadedEngineLibrary)
{
    EXPECT_EQ(audiodevice_setup(), nullptr);
}

}  // namespace
