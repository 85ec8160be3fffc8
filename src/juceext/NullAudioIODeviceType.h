// NullAudioIODeviceType ("Null"): an audio device kind with no hardware. Its
// devices run a timed thread of their own that hands the device callback a
// block of silent input and output channels every block's worth of time, at
// any rate and block size they are opened with; headless machines and tests
// use it where no sound card is. Its device list ("Null Output", "Null
// Input", more when asked for) changes only by setDeviceCount, which a rescan
// then reports to the kind's listeners. Devices: the owner's thread opens,
// starts and stops; the callback runs on the device's thread.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

class NullAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    NullAudioIODeviceType();
    ~NullAudioIODeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    // How many devices of each direction the next scan finds (1 at start).
    static void setDeviceCount (int count);
    // Opens of "Null" devices so far, in this process.
    static int openCount();

private:
    juce::StringArray outputs, inputs;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NullAudioIODeviceType)
};
