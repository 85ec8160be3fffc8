// See the header.
#include "jpatcherlib/audio/ReversibleAudioSource.h"

#include <algorithm>

// Passes blocks straight through when playing forwards, and when playing backwards moves the
// source's read position before each block and then reverses the samples in place.
ReversibleAudioSource::ReversibleAudioSource (juce::PositionableAudioSource* s) : source (s) {}

ReversibleAudioSource::~ReversibleAudioSource() = default;

void ReversibleAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    source->prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void ReversibleAudioSource::releaseResources() { source->releaseResources(); }

void ReversibleAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (forward)
    {
        source->getNextAudioBlock (info);
        return;
    }
    const int n = info.numSamples;
    const int previous = lastReversed > 0 ? lastReversed : n;
    // The source stands at the end of the last block it read, so taking off previous returns to
    // that block's start and taking off n makes room for the new one. From 1000 with blocks of
    // 100, the first read covers 800 to 899 and the next starts at 900 - 100 - 100 = 700.
    juce::int64 at = source->getNextReadPosition() - previous - (juce::int64) n;
    if (at < 0 && source->isLooping() && source->getTotalLength() > 0)
        at += source->getTotalLength();
    source->setNextReadPosition (at);
    source->getNextAudioBlock (info);
    lastReversed = n;
    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
    {
        float* samples = info.buffer->getWritePointer (c, info.startSample);
        std::reverse (samples, samples + n);
    }
}

void ReversibleAudioSource::setNextReadPosition (juce::int64 p)
{
    // After a jump the position is no longer the end of a reversed block, so the old length must
    // not be taken off again.
    lastReversed = 0;
    source->setNextReadPosition (p);
}
juce::int64 ReversibleAudioSource::getNextReadPosition() const { return source->getNextReadPosition(); }
juce::int64 ReversibleAudioSource::getTotalLength() const { return source->getTotalLength(); }
bool ReversibleAudioSource::isLooping() const { return source->isLooping(); }
void ReversibleAudioSource::setLooping (bool shouldLoop) { source->setLooping (shouldLoop); }
