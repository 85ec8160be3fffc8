// An in-process plug-in format for the plug-in wrapper's tests and
// benchmark, under a name of one's choice ("VST", "AudioUnit"...). Its
// "files" are plain files whose name says what they hold:
//   *two*    two plug-ins, "Alpha" (id 11, an instrument) and "Beta" (id 22)
//   *empty*  none
//   *broken* one that fails to instantiate ("refused")
//   other    one, "Solo" (id 7)
// An instance multiplies every channel by its "Gain" parameter, records the
// MIDI it is given and what the play head tells it, answers with the MIDI
// events set in `emit`, and keeps a text state of its own for the whole
// bank and for the current program. A block can be held open (`gate`) to
// see what happens to the instance meanwhile.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qortest {

// A plain parameter of a hosted plug-in: a value from 0 to 1 and a name.
class TestParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    // The starting value is kept twice: setValue changes value, while initial stays as it was and
    // is what getDefaultValue answers.
    TestParameter (juce::String i, juce::String n, float v) : id (std::move (i)), name (std::move (n)), value (v), initial (v) {}
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return initial; }
    juce::String getName (int length) const override { return name.substring (0, length); }
    juce::String getLabel() const override { return {}; }
    // The inverse of a plain number text: "0.25" gives 0.25, and text that does not start with a
    // number gives 0.
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    float get() const { return value; }

private:
    juce::String id, name;
    float value, initial;
};

class TestPluginInstance final : public juce::AudioPluginInstance
{
public:
    explicit TestPluginInstance (const juce::PluginDescription& d)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("in", juce::AudioChannelSet::stereo())
                                         .withOutput ("out", juce::AudioChannelSet::stereo())),
          desc (d)
    {
        // The raw pointer is taken before the move, because addHostedParameter takes over the
        // unique_ptr. The processor then owns the parameter, so gain stays valid as long as the
        // instance does.
        auto g = std::make_unique<TestParameter> ("gain", "Gain", 0.5f);
        gain = g.get();
        addHostedParameter (std::move (g));
        // Two parameters share the name "Dup" and a third differs only in case, so a name alone
        // does not tell them apart. Their IDs and their starting values (0.25, 0.75 and 0) do.
        addHostedParameter (std::make_unique<TestParameter> ("dup1", "Dup", 0.25f));
        addHostedParameter (std::make_unique<TestParameter> ("dup2", "Dup", 0.75f));
        addHostedParameter (std::make_unique<TestParameter> ("lower", "dup", 0.0f));
        setLatencySamples (32);
    }

    ~TestPluginInstance() override
    {
        // The flag belongs to whoever set the pointer and must outlive the instance.
        if (destroyed)
            destroyed->store (true);
        // Cleared only when it still points here: the end of an older instance must not wipe the
        // pointer to a newer one.
        if (last() == this)
            last() = nullptr;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = desc; }
    const juce::String getName() const override { return desc.name; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The gate is a handshake between the audio thread and the test: this side stores 1, the
        // test waits for that and stores 2 to let the block go on. Each further block with the
        // gate set stores 1 again over the old 2 and so waits anew. Without a second thread to
        // store 2, the call never returns.
        if (gate)
        {
            gate->store (1);   // inside the block; held until the test says 2
            while (gate->load() != 2)
                std::this_thread::yield();
            destroyedDuringBlock = destroyed && destroyed->load();
        }
        // Counted after the gate, so a block still being held is not in the number yet.
        ++blocks;
        lastChannels = buffer.getNumChannels();
        // These addresses belong to the caller's buffer. They show whether a host processed in
        // place or passed a copy, and are for comparing, not for reading samples once the call is
        // over.
        lastPointers.clear();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            lastPointers.push_back (buffer.getWritePointer (c));
        // One factor for all channels and samples: with the starting gain of 0.5, a sample of 0.8
        // leaves as 0.4.
        buffer.applyGain (gain->get());
        // Holds the events of the latest block only. The bytes are copied out, since the iterated
        // events point into the buffer that is cleared below.
        received.clear();
        for (const auto m : midi)
            received.emplace_back (m.data, m.data + m.numBytes);
        // Stays null when there is no play head or when it has no position to give, so an old
        // position is never taken for one of this block.
        position.reset();
        if (auto* head = getPlayHead())
            if (auto p = head->getPosition())
                position = std::make_unique<juce::AudioPlayHead::PositionInfo> (*p);
        // The input must be recorded before this. Incoming events are not passed through: what
        // leaves is exactly the content of emit.
        midi.clear();
        // All events go at sample 0. The list is not emptied, so the same events are sent again in
        // every block until the test changes it.
        for (const auto& e : emit)
            midi.addEvent (e.data(), (int) e.size(), 0);
    }
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    // Only the answer to the host differs by name; processBlock adds the events of emit for "Beta"
    // too.
    bool producesMidi() const override { return desc.name != "Beta"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // Must match the number of entries in names, which the program methods index without a range
    // check: valid indexes are 0 to 2.
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram (int index) override { program = index; }
    const juce::String getProgramName (int index) override { return names[(size_t) index]; }
    void changeProgramName (int index, const juce::String& name) override { names[(size_t) index] = name; }
    // Writes "bank <gain> <program>", for example "bank 0.5 0" for a new instance.
    // setStateInformation reads the same three words back, so the two must change together.
    void getStateInformation (juce::MemoryBlock& out) override
    {
        // The byte count leaves out the terminating zero, so the block holds the bare text and a
        // reader needs its size.
        out.append (("bank " + juce::String (gain->get()) + " " + juce::String (program)).toRawUTF8(),
                    (size_t) ("bank " + juce::String (gain->get()) + " " + juce::String (program)).getNumBytesAsUTF8());
    }
    // Names the current program, for example "program One" at index 0, and so follows a renaming
    // by changeProgramName.
    void getCurrentProgramStateInformation (juce::MemoryBlock& out) override
    {
        const auto text = "program " + names[(size_t) program];
        out.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    void setStateInformation (const void* data, int size) override
    {
        // Recorded before it is parsed, so a test can see even a state that is then not applied.
        lastSetState = juce::String::fromUTF8 (static_cast<const char*> (data), size);
        const auto words = juce::StringArray::fromTokens (lastSetState, false);
        // Anything but exactly three words starting with "bank" leaves gain and program untouched.
        // For "bank 0.25 2" the gain becomes 0.25 and the program 2.
        if (words.size() == 3 && words[0] == "bank")
        {
            // Goes through the notifying setter, so listeners of the parameter hear of the change
            // as well; a plain setValue would alter it silently.
            gain->setValueNotifyingHost (words[1].getFloatValue());
            program = words[2].getIntValue();
        }
    }
    void setCurrentProgramStateInformation (const void* data, int size) override
    {
        // Only recorded: neither the gain nor the program's name changes.
        lastSetProgramState = juce::String::fromUTF8 (static_cast<const char*> (data), size);
    }

    juce::PluginDescription desc;
    // Not owned; points to the first hosted parameter.
    TestParameter* gain = nullptr;
    int program = 0;
    std::vector<juce::String> names { "One", "Two", "Three" };
    double preparedRate = 0;
    int preparedBlock = 0;
    int blocks = 0;
    int lastChannels = 0;
    std::vector<float*> lastPointers;
    std::vector<std::vector<juce::uint8>> received;
    std::vector<std::vector<juce::uint8>> emit;
    std::unique_ptr<juce::AudioPlayHead::PositionInfo> position;
    juce::String lastSetState, lastSetProgramState;
    std::atomic<int>* gate = nullptr;          // holds a block while set (see processBlock)
    std::atomic<bool>* destroyed = nullptr;    // set when the instance goes
    bool destroyedDuringBlock = false;

    // The last instance made, for tests to look inside.
    static TestPluginInstance*& last()
    {
        // Returned by reference, so the format can assign to it and the destructor can clear it.
        // It does not own the instance.
        static TestPluginInstance* p = nullptr;
        return p;
    }
};

class TestPluginFormat final : public juce::AudioPluginFormat
{
public:
    explicit TestPluginFormat (juce::String n) : name (std::move (n)) {}

    juce::String getName() const override { return name; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override
    {
        // Only the last part of the path counts, so a folder with "two" or "broken" in its name
        // has no effect.
        const auto base = juce::File (file).getFileName();
        // The results array owns each description made here. All plug-ins of a file carry the same
        // path, so name and uniqueId are what tell them apart.
        auto add = [&] (const char* n, int id, bool instrument) {
            auto* d = results.add (new juce::PluginDescription());
            d->name = n;
            d->pluginFormatName = name;
            d->fileOrIdentifier = file;
            d->uniqueId = id;
            d->isInstrument = instrument;
        };
        // The order of the tests decides for mixed names: "empty" wins over "two", and "two" over
        // "broken". The match is case-sensitive, so "Two.vst" yields "Solo".
        if (base.contains ("empty"))
            return;
        if (base.contains ("two"))
        {
            add ("Alpha", 11, true);
            add ("Beta", 22, false);
        }
        else if (base.contains ("broken"))
            add ("Broken", 5, false);
        else
            add ("Solo", 7, false);
    }
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    // Calls back before it returns, on the calling thread. Rate and block size are ignored here;
    // the instance learns them in prepareToPlay.
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        // Decided by the name in the description, not by the file. Failure is a null instance
        // together with an error text.
        if (d.name == "Broken")
            return callback (nullptr, "refused");
        auto made = std::make_unique<TestPluginInstance> (d);
        // Must come before the move, which leaves made empty. It also lets the callback itself
        // already find the instance through last().
        TestPluginInstance::last() = made.get();
        callback (std::move (made), {});
    }

    juce::String name;
};

} // namespace qortest
