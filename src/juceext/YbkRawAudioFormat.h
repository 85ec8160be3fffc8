// YbkRawAudioFormat: headerless sound files for the toolkit's audio format
// framework. Written: frames in time order, one big-endian sample per channel
// (8, 16, 24 or 32-bit integers, or 32-bit floats), nothing else. Read: every
// file is one channel of 32-bit big-endian values whose length the caller
// sets (lengthInSamples, 0 until then), and a reader is made for any stream,
// so the format takes whatever the other formats refuse. Any one thread per
// reader or writer.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

class YbkRawAudioFormat final : public juce::AudioFormat
{
public:
    static constexpr const char* formatName = "Ybk Raw file";

    YbkRawAudioFormat();
    ~YbkRawAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;

    // Always a reader over the stream (which it then owns); never refused.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    // As the next, with integer samples; metadata and quality are ignored.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    // A writer taking any rate and channel count; null (the stream left to the
    // caller) for 0 bits per sample. With isFloat, 32-bit samples are floats.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex, bool isFloat);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YbkRawAudioFormat)
};
