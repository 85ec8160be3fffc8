// See the header. A device's thread waits on a condition until the next
// block is due (steady clock), so a stop wakes it at once.
#include "juceext/NullAudioIODeviceType.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace
{

// Atomic because setDeviceCount and openCount are static and take no lock. A new count shows only
// after the next scanForDevices; until then createDevice goes by the lists of the last scan.
std::atomic<int> s_deviceCount { 1 };
std::atomic<int> s_openCount { 0 };

// The first name carries no number and later ones count from 2: a count of 3 with base "Null
// Output" gives "Null Output", "Null Output 2" and "Null Output 3".
juce::StringArray namesFor (const char* base)
{
    juce::StringArray names;
    for (int i = 0; i < s_deviceCount.load(); ++i)
        names.add (i == 0 ? juce::String (base) : juce::String (base) + " " + juce::String (i + 1));
    return names;
}

class NullAudioIODevice final : public juce::AudioIODevice
{
public:
    NullAudioIODevice (const juce::String& outputName, const juce::String& inputName)
        : juce::AudioIODevice (outputName.isNotEmpty() ? outputName : inputName, "Null"),
          hasOutputs (outputName.isNotEmpty()), hasInputs (inputName.isNotEmpty())
    {
    }

    // close() joins the thread. Without it a still joinable std::thread would be destroyed, which
    // ends the program.
    ~NullAudioIODevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        return hasOutputs ? juce::StringArray ("Output 1", "Output 2") : juce::StringArray();
    }
    juce::StringArray getInputChannelNames() override
    {
        return hasInputs ? juce::StringArray ("Input 1", "Input 2") : juce::StringArray();
    }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 88200.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 32, 64, 128, 256, 512, 1024, 2048 }; }
    int getDefaultBufferSize() override { return 512; }

    // Reopening an open device is allowed and counts as another open. The old thread is joined by
    // close() before the rate, masks and buffers change, so they need no lock. The rate and size
    // are not checked against the lists above; zero or negative values fall back to 44100 and 512.
    // The empty string means success.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        close();
        rate = sampleRate > 0 ? sampleRate : 44100.0;
        blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
        activeInputs = inputChannels;
        // Clears 64 mask bits from the first channel the device lacks. With two inputs, a mask of
        // binary 111 becomes 11; with no inputs, bits 0 to 63 go.
        activeInputs.setRange (getInputChannelNames().size(), 64, false);
        activeOutputs = outputChannels;
        activeOutputs.setRange (getOutputChannelNames().size(), 64, false);
        // At least one channel is allocated even when none is active. The callback is still told
        // the true count, so it sees zero channels and not the spare one.
        inputBuffer.setSize (juce::jmax (1, activeInputs.countNumberOfSetBits()), blockSize);
        outputBuffer.setSize (juce::jmax (1, activeOutputs.countNumberOfSetBits()), blockSize);
        isOpenNow = true;
        ++s_openCount;
        return {};
    }

    void close() override
    {
        stop();
        isOpenNow = false;
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (! isOpenNow || cb == nullptr)
            return;
        // Stopping first lets a previous callback get its audioDeviceStopped before the new one is
        // stored. The new callback then hears audioDeviceAboutToStart before the thread exists, so
        // no block can reach it earlier.
        stop();
        callback = cb;
        callback->audioDeviceAboutToStart (this);
        {
            std::lock_guard<std::mutex> held (lock);
            // Left true by the last stop; unless it is reset before the thread starts, run() would
            // return at its first wait.
            stopping = false;
        }
        playing = true;
        thread = std::thread ([this] { run(); });
    }

    void stop() override
    {
        // No thread means nothing was started, so repeated stops, and the one in close(), tell the
        // callback nothing twice.
        if (! thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> held (lock);
            stopping = true;
        }
        wake.notify_all();
        // Waits for a block in progress to finish, so the callback must not call stop() itself.
        // Once joined, no further block can arrive and the callback can be told and dropped.
        thread.join();
        playing = false;
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }

    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        // One block's length in clock ticks: 512 samples at 44100 Hz is about 11.6 ms.
        const auto period = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (blockSize / rate));
        auto due = clock::now();
        const int ins = activeInputs.countNumberOfSetBits();
        const int outs = activeOutputs.countNumberOfSetBits();
        for (;;)
        {
            {
                std::unique_lock<std::mutex> held (lock);
                // Answers true only for a stop; reaching the due time answers false and a block
                // follows. The first block is due at once.
                if (wake.wait_until (held, due, [this] { return stopping; }))
                    return;
            }
            // Advances from the previous due time, not from now, so wake-up delays don't add up.
            // After a slow callback the next due times may already be past, and blocks then follow
            // without a pause until the schedule is caught up.
            due += period;
            // Cleared for every block, since the callback wrote into the output buffer last time.
            inputBuffer.clear();
            outputBuffer.clear();
            callback->audioDeviceIOCallbackWithContext (inputBuffer.getArrayOfReadPointers(), ins,
                                                        outputBuffer.getArrayOfWritePointers(), outs, blockSize, {});
        }
    }

    const bool hasOutputs, hasInputs;
    double rate = 44100.0;
    int blockSize = 512;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    bool isOpenNow = false;
    // Atomic so that other threads may ask isPlaying(); isOpenNow is plain and belongs to the
    // owner's thread.
    std::atomic<bool> playing { false };
    juce::AudioIODeviceCallback* callback = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NullAudioIODevice)
};

} // namespace

NullAudioIODeviceType::NullAudioIODeviceType() : juce::AudioIODeviceType ("Null") {}

NullAudioIODeviceType::~NullAudioIODeviceType() = default;

void NullAudioIODeviceType::scanForDevices()
{
    const auto newOutputs = namesFor ("Null Output");
    const auto newInputs = namesFor ("Null Input");
    // The first scan only fills the empty lists and reports nothing. Later the lists are never
    // empty, as the count is at least 1, so any difference counts as a change.
    const bool changed = ! outputs.isEmpty() && (newOutputs != outputs || newInputs != inputs);
    outputs = newOutputs;
    inputs = newInputs;
    // Listeners are called after the new lists are stored, so one that asks for the names gets the
    // new ones.
    if (changed)
        callDeviceChangeListeners();
}

juce::StringArray NullAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputs : outputs;
}

int NullAudioIODeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int NullAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr ? (asInput ? inputs : outputs).indexOf (device->getName()) : -1;
}

bool NullAudioIODeviceType::hasSeparateInputsAndOutputs() const { return true; }

juce::AudioIODevice* NullAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                          const juce::String& inputDeviceName)
{
    // A name not in the last scan's lists is dropped, leaving a device with the other direction
    // only. If neither is known, as before any scan, there is no device. The caller owns what is
    // returned.
    const bool output = outputs.contains (outputDeviceName);
    const bool input = inputs.contains (inputDeviceName);
    if (! output && ! input)
        return nullptr;
    return new NullAudioIODevice (output ? outputDeviceName : juce::String(), input ? inputDeviceName : juce::String());
}

void NullAudioIODeviceType::setDeviceCount (int count) { s_deviceCount = juce::jmax (1, count); }
int NullAudioIODeviceType::openCount() { return s_openCount.load(); }
