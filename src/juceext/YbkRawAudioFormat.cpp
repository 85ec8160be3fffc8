// YbkRawAudioFormat, its reader and its writer. The writer converts from the
// toolkit's 32-bit sample convention (integers with the sample in the top
// bits, or float bit patterns) by keeping the top bits; bit depths other than
// 8, 16 and 24 write the full 32-bit value.
#include "juceext/YbkRawAudioFormat.h"

namespace
{

// The settings below come from the constructor and not from the stream, so the caller has to set
// lengthInSamples before a read can give anything but silence.
class YbkRawAudioFormatReader final : public juce::AudioFormatReader
{
public:
    explicit YbkRawAudioFormatReader (juce::InputStream* in)
        : juce::AudioFormatReader (in, YbkRawAudioFormat::formatName)
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        numChannels = 1;
        usesFloatingPointData = false;
        lengthInSamples = 0;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // This toolkit helper takes numSamples by reference. When the request runs past
        // lengthInSamples it zeroes the whole requested range and cuts the count to what is there.
        // With a length of 100, a read of 20 samples from 90 clears all 20 and leaves 10 to read;
        // a start beyond the end leaves a negative count, hence the <= 0 test below.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0 || destChannels == nullptr || destChannels[0] == nullptr)
            return true;

        // Each value takes four bytes, so sample 1000 starts at byte 4000. Seeking on every call
        // lets blocks be read in any order.
        input->setPosition (startSampleInFile * 4);
        int* dest = destChannels[0] + startOffsetInDestBuffer;
        for (int i = 0; i < numSamples; ++i)
            dest[i] = input->readIntBigEndian();   // past the stream's end: 0
        return true;
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YbkRawAudioFormatReader)
};

class YbkRawAudioFormatWriter final : public juce::AudioFormatWriter
{
public:
    YbkRawAudioFormatWriter (juce::OutputStream* out, double rate, unsigned int channels, unsigned int bits,
                             bool isFloat)
        : juce::AudioFormatWriter (out, YbkRawAudioFormat::formatName, rate, channels, bits)
    {
        // Set after the base constructor, which knows nothing of float samples. It tells the
        // toolkit to hand over float bit patterns, which write() passes through whole at 32 bits.
        usesFloatingPointData = isFloat;
    }

    bool write (const int** samplesToWrite, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        const size_t bytesPerSample = bitsPerSample == 8 ? 1 : bitsPerSample == 16 ? 2 : bitsPerSample == 24 ? 3 : 4;
        // Widened to size_t before multiplying, so that a long block with many channels does not
        // overflow an int.
        const size_t bytes = (size_t) numSamples * numChannels * bytesPerSample;
        // The block grows as needed and is kept between calls. It may be larger than this call
        // needs, so the final write goes by bytes and not by the block's size.
        block.ensureSize (bytes);
        auto* out = static_cast<unsigned char*> (block.getData());

        // a null entry ends the channel arrays; channels from it on are silent
        bool ended = false;
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            // Once a null has been seen the array is not read further, since entries after the
            // terminator need not exist.
            const int* source = ended ? nullptr : samplesToWrite[c];
            ended = ended || source == nullptr;
            for (int k = 0; k < numSamples; ++k)
            {
                const auto value = (juce::uint32) (source != nullptr ? source[k] : 0);
                // Samples are interleaved: with 2 channels of 16 bits, frame 3 of channel 1 goes
                // to byte (3 * 2 + 1) * 2 = 14.
                unsigned char* slot = out + ((size_t) k * numChannels + c) * bytesPerSample;
                // The most significant byte goes first. At 24 bits 0x12345678 is written as 12 34
                // 56; the low byte is cut off without rounding.
                for (size_t b = 0; b < bytesPerSample; ++b)
                    slot[b] = (unsigned char) (value >> (24 - 8 * b));
            }
        }
        return output->write (out, bytes);
    }

private:
    juce::MemoryBlock block;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YbkRawAudioFormatWriter)
};

} // namespace

YbkRawAudioFormat::YbkRawAudioFormat()
    : juce::AudioFormat (juce::String (formatName), juce::StringArray (".data", ".raw"))
{
}

YbkRawAudioFormat::~YbkRawAudioFormat() = default;

juce::Array<int> YbkRawAudioFormat::getPossibleSampleRates()
{
    return { 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

// Describes what the reader assumes. createWriterFor does not check a depth against this list.
juce::Array<int> YbkRawAudioFormat::getPossibleBitDepths() { return { 32 }; }
bool YbkRawAudioFormat::canDoStereo() { return false; }
bool YbkRawAudioFormat::canDoMono() { return true; }

juce::AudioFormatReader* YbkRawAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool)
{
    // The flag for deleting the stream on failure is ignored, because opening a non-null stream
    // has no way to fail.
    return sourceStream != nullptr ? new YbkRawAudioFormatReader (sourceStream) : nullptr;
}

juce::AudioFormatWriter* YbkRawAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo,
                                                             double sampleRateToUse, unsigned int numberOfChannels,
                                                             int bitsPerSample,
                                                             const juce::StringPairArray& metadataValues,
                                                             int qualityOptionIndex)
{
    return createWriterFor (streamToWriteTo, sampleRateToUse, numberOfChannels, bitsPerSample, metadataValues,
                            qualityOptionIndex, false);
}

juce::AudioFormatWriter* YbkRawAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo,
                                                             double sampleRateToUse, unsigned int numberOfChannels,
                                                             int bitsPerSample, const juce::StringPairArray&, int,
                                                             bool isFloat)
{
    // Tested while the depth is still signed: a negative value cast to unsigned would pass as a
    // huge depth.
    if (streamToWriteTo == nullptr || bitsPerSample <= 0)
        return nullptr;
    return new YbkRawAudioFormatWriter (streamToWriteTo, sampleRateToUse, numberOfChannels,
                                        (unsigned int) bitsPerSample, isFloat);
}
