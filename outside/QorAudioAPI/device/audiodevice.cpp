// The engine's device driver on JUCE's audio device layer (ALSA here): opens
// the default output device at the engine's rate, asks for its vector size as
// the block size, and hands every block the device asks for to the engine,
// which cuts the blocks into vectors. The engine has no output objects yet,
// so the device plays silence; the device's clock paces signal processing.
//
// The driver reaches the engine through the calls it was registered with:
// the engine linked into the program (tests, tools), or the one the
// application loaded at run time from its tree.
//
// Threads: open and close on the main thread; the callback on the device's
// audio thread. AudioDeviceManager::removeAudioCallback waits for a running
// callback, so no block arrives after close returns.
#include "qor_audio_device.h"

#include <dirent.h>
#include <dlfcn.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstring>
#include <memory>
#include <string>

#include "qor_audio_driver.h"

namespace {

t_audiodevice_engine s_engine = {nullptr, nullptr, nullptr, nullptr};

struct Callback final : juce::AudioIODeviceCallback {
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int nout, int frames,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < nout; ++c)
            if (outputs[c])
                juce::FloatVectorOperations::clear(outputs[c], frames);
        if (s_engine.device_process)
            s_engine.device_process(frames);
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

void audiodevice_register_engine(const t_audiodevice_engine* engine)
{
    if (!engine || !engine->setdevicedriver || !engine->device_process)
        return;
    s_engine = *engine;
    const t_dsp_devicedriver driver{device_open, device_close, nullptr};
    s_engine.setdevicedriver(&driver);
}

int audiodevice_available(const char* folder)
{
    DIR* d = ::opendir(folder ? folder : "/dev/snd");
    if (!d)
        return 0;
    int found = 0;
    // ALSA names playback PCM nodes pcmC<card>D<device>p
    while (const dirent* e = ::readdir(d)) {
        const size_t n = std::strlen(e->d_name);
        if (n > 4 && std::strncmp(e->d_name, "pcmC", 4) == 0 && e->d_name[n - 1] == 'p') {
            found = 1;
            break;
        }
    }
    ::closedir(d);
    return found;
}

const char* audiodevice_setup(void)
{
    // The engine the application loaded from its tree, found by its library name.
    void* lib = ::dlopen("libQorAudioAPI.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return nullptr;
    t_audiodevice_engine engine;
    engine.setdevicedriver = reinterpret_cast<void (*)(const t_dsp_devicedriver*)>(::dlsym(lib, "dsp_setdevicedriver"));
    engine.device_process = reinterpret_cast<void (*)(long)>(::dlsym(lib, "dsp_device_process"));
    engine.setdriver = reinterpret_cast<long (*)(const char*)>(::dlsym(lib, "dsp_setdriver"));
    engine.stop = reinterpret_cast<void (*)(void)>(::dlsym(lib, "dsp_stop"));
    ::dlclose(lib);   // the loader's own reference keeps it loaded
    if (!engine.setdevicedriver || !engine.device_process || !engine.setdriver || !engine.stop)
        return nullptr;
    audiodevice_register_engine(&engine);
    const char* choice = audiodevice_available(nullptr) ? "device" : "null";
    engine.setdriver(choice);
    return choice;
}

void audiodevice_shutdown(void)
{
    if (s_engine.stop)
        s_engine.stop();
}

const char* audiodevice_name(void)
{
    return device().name.c_str();
}
