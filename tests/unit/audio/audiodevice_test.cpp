// The "device" driver on JUCE's audio device layer. With a device, signal
// processing runs paced by it; without one (as on build machines) the engine
// says so and runs the null driver instead.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstring>
#include <thread>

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
