// The engine's device driver on JUCE's audio device layer (ALSA here): opens
// the default output device at the engine's rate, asks for its vector size as
// the block size, and hands every block the device asks for to the engine,
// which cuts the blocks into vectors. The engine has no output objects yet,
// so the device plays silence; the device's clock paces signal processing.
//
// Threads: open and close on the main thread; the callback on the device's
// audio thread. AudioDeviceManager::removeAudioCallback waits for a running
// callback, so no block arrives after close returns.
#include "qor_audio_device.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <string>

#include "qor_audio_driver.h"

namespace {

struct Callback final : juce::AudioIODeviceCallback {
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int nout, int frames,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < nout; ++c)
            if (outputs[c])
                juce::FloatVectorOperations::clear(outputs[c], frames);
        dsp_device_process(frames);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

struct Device {
    std::unique_ptr<juce::AudioDeviceManager> manager;
    Callback callback;
    std::string name;
};

Device& device()
{
    static Device d;
    return d;
}

long device_open(void*, double* sr, long* vs)
{
    Device& d = device();
    d.name.clear();
    d.manager = std::make_unique<juce::AudioDeviceManager>();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = *sr;
    setup.bufferSize = static_cast<int>(*vs);
    const juce::String failure = d.manager->initialise(0, 2, nullptr, true, {}, &setup);
    juce::AudioIODevice* io = d.manager->getCurrentAudioDevice();
    if (failure.isNotEmpty() || !io) {
        d.manager.reset();
        return -1;
    }
    *sr = io->getCurrentSampleRate();
    *vs = io->getCurrentBufferSizeSamples();
    d.name = io->getName().toStdString();
    d.manager->addAudioCallback(&d.callback);
    return 0;
}

void device_close(void*)
{
    Device& d = device();
    if (!d.manager)
        return;
    d.manager->removeAudioCallback(&d.callback);
    d.manager->closeAudioDevice();
    d.manager.reset();
}

}  // namespace

void audiodevice_register(void)
{
    const t_dsp_devicedriver driver{device_open, device_close, nullptr};
    dsp_setdevicedriver(&driver);
}

const char* audiodevice_name(void)
{
    return device().name.c_str();
}
