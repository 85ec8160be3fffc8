// ReversibleAudioSource: a forward or reversed view of a positionable source
// (not owned). Reversed, each block reads the n frames just before the
// previous reversed block forwards (the first one starts 2n before the read
// position), wrapping at the start when the source loops, and turns them
// round in every channel; blocks of changing sizes, as a resampler asks for,
// so follow each other without gaps. Everything but reading forwards to the
// source.
// The audio thread reads; the direction is set from any thread.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class ReversibleAudioSource final : public juce::PositionableAudioSource
{
public:
    explicit ReversibleAudioSource (juce::PositionableAudioSource* source);
    ~ReversibleAudioSource() override;

    void setForward (bool shouldPlayForward) noexcept
    {
        forward = shouldPlayForward;
        lastReversed = 0;
    }
    bool isForward() const noexcept { return forward; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

private:
    juce::PositionableAudioSource* source;
    std::atomic<bool> forward { true };
    int lastReversed = 0;   // frames of the previous reversed block, 0 after a move
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReversibleAudioSource)
};
