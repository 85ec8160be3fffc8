// The raw audio format: its properties, readers made for any stream that read
// 32-bit big-endian mono values up to the length the caller sets, and writers
// of every bit depth laying out interleaved big-endian samples.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "juceext/YbkRawAudioFormat.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// The length is counted in samples of four bytes, one channel. It is set here because the reader
// does not work it out from the stream; the first test below shows that a length of 0 gives
// silence.
std::unique_ptr<juce::AudioFormatReader> readerFor (const Bytes& bytes, juce::int64 length)
{
    YbkRawAudioFormat format;
    // The last argument makes the stream keep its own copy of the bytes. One caller passes a
    // temporary vector, which is gone before the returned reader is used, so a stream over the
    // caller's memory would read freed data.
    auto* stream = new juce::MemoryInputStream (bytes.data(), bytes.size(), true);
    // On success the reader owns the stream and deletes it; the true asks for it to be deleted
    // when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
    if (reader != nullptr)
        reader->lengthInSamples = length;
    return reader;
}

// Returns what a writer lays out for the first frames samples of data, one inner vector per
// channel. Each inner vector must hold at least frames values, and withNullChannel needs two
// channels or more because it replaces entry 1.
Bytes written (unsigned int channels, int bits, bool isFloat, const std::vector<std::vector<int>>& data, int frames,
               bool withNullChannel = false)
{
    YbkRawAudioFormat format;
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream, 44100.0, channels, bits, {}, 0, isFloat));
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns Bytes.
    EXPECT_NE (writer, nullptr);
    if (writer == nullptr)
    {
        // A refused call leaves the stream with the caller, so it is deleted here; after success
        // the writer deletes it.
        delete stream;
        return {};
    }
    std::vector<const int*> arrays;
    for (auto& d : data)
        arrays.push_back (d.data());
    if (withNullChannel)
        arrays[1] = nullptr;
    // JUCE's write takes a channel list closed by a null pointer, so this entry must come last.
    arrays.push_back (nullptr);
    EXPECT_TRUE (writer->write (arrays.data(), frames));
    // Destroying the writer destroys the stream too, and that trims the block to the bytes
    // written. Read earlier, the block could still carry spare capacity at its end.
    writer.reset();
    auto* p = static_cast<const unsigned char*> (block.getData());
    return Bytes (p, p + block.getSize());
}

TEST (YbkRawAudioFormat, Properties)
{
    YbkRawAudioFormat format;
    EXPECT_EQ (format.getFormatName(), "Ybk Raw file");
    EXPECT_EQ (format.getFileExtensions(), juce::StringArray (".data", ".raw"));
    EXPECT_EQ (format.getPossibleSampleRates(),
               juce::Array<int> ({ 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 }));
    // The array holds the single value 32, although the writers below accept other depths as well.
    EXPECT_EQ (format.getPossibleBitDepths(), juce::Array<int> (32));
    EXPECT_FALSE (format.canDoStereo());
    EXPECT_TRUE (format.canDoMono());
    EXPECT_FALSE (format.isCompressed());
    EXPECT_TRUE (format.canHandleFile (juce::File ("/tmp/x.raw")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/tmp/x.wav")));
}

TEST (YbkRawAudioFormat, ReadersTakeAnyStreamAndReadUpToTheLengthSet)
{
    const char* text = "not a sound file at all\n";
    auto reader = readerFor (Bytes (text, text + std::strlen (text)), 0);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "Ybk Raw file");
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    // Sevens, so that zeros found afterwards must have been written by the read.
    int got[4] = { 7, 7, 7, 7 };
    int* dest[] = { got };
    ASSERT_TRUE (reader->read (dest, 1, 0, 4, false));
    for (int v : got)
        EXPECT_EQ (v, 0) << "no length set: silence";

    // 300 frames, top byte first: frame 1 is 0x11010101 and frame 100 is 0x74646464. From frame
    // 240 the unsigned sum wraps, and the checks use the same arithmetic. The multiplier is odd,
    // so no two frames are equal and a read from a wrong position shows.
    Bytes file;
    for (juce::uint32 i = 0; i < 300; ++i)
        for (int b = 3; b >= 0; --b)
            file.push_back ((unsigned char) ((i * 0x01010101u + 0x10000000u) >> (8 * b)));
    reader = readerFor (file, (juce::int64) file.size() / 4);
    std::vector<int> frames (100, -1);
    int* one[] = { frames.data() };
    // Starting at frame 100, byte 400, checks that the start position is honoured and not just
    // reading from the front.
    ASSERT_TRUE (reader->read (one, 1, 100, 100, false));
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ ((juce::uint32) frames[(size_t) k], (juce::uint32) (100 + k) * 0x01010101u + 0x10000000u) << k;

    // past the end: the frames that remain, then zeros
    std::vector<int> tail (10, -1);
    int* t[] = { tail.data() };
    // Frames 295 to 304 of 300: five exist and land in tail[0] to tail[4], so tail[4] is frame 299
    // and the other five are zeros. The read still returns true.
    ASSERT_TRUE (reader->read (t, 1, 295, 10, false));
    EXPECT_EQ ((juce::uint32) tail[4], 299u * 0x01010101u + 0x10000000u);
    for (int k = 5; k < 10; ++k)
        EXPECT_EQ (tail[(size_t) k], 0) << k;

    YbkRawAudioFormat format;
    EXPECT_EQ (format.createReaderFor (nullptr, true), nullptr);
}

TEST (YbkRawAudioFormat, WritersLayOutInterleavedBigEndianSamples)
{
    // The bytes within a sample all differ, so a swapped or dropped byte shows. The cast is needed
    // because 0x99AABBCC does not fit a positive int.
    const std::vector<int> left { 0x11223344, 0x55667788, (int) 0x99AABBCC };
    const std::vector<int> right { 0x01020304, 0x05060708, 0x090A0B0C };
    struct Case
    {
        const char* what;
        int bits;
        bool isFloat;
        bool nullRight;
        Bytes expected;
    };
    // Samples fill the int from the top, so a smaller depth keeps the high bytes: 0x11223344
    // becomes 11 22 at 16 bits and 11 at 8 bits. The 8-bit values stay signed, without the offset
    // that WAV files use.
    const std::vector<Case> cases {
        { "8 bits", 8, false, false, { 0x11, 0x01, 0x55, 0x05, 0x99, 0x09 } },
        { "16 bits", 16, false, false, { 0x11, 0x22, 0x01, 0x02, 0x55, 0x66, 0x05, 0x06, 0x99, 0xAA, 0x09, 0x0A } },
        { "24 bits", 24, false, false,
          { 0x11, 0x22, 0x33, 0x01, 0x02, 0x03, 0x55, 0x66, 0x77, 0x05, 0x06, 0x07, 0x99, 0xAA, 0xBB, 0x09, 0x0A,
            0x0B } },
        { "32 bits", 32, false, false,
          { 0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04, 0x55, 0x66, 0x77, 0x88, 0x05, 0x06, 0x07, 0x08, 0x99,
            0xAA, 0xBB, 0xCC, 0x09, 0x0A, 0x0B, 0x0C } },
        { "a null channel writes zeros", 16, false, true,
          { 0x11, 0x22, 0, 0, 0x55, 0x66, 0, 0, 0x99, 0xAA, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (written (2, c.bits, c.isFloat, { left, right }, 3, c.nullRight), c.expected) << c.what;

    // floats: the bit pattern, big-endian
    float one = 1.0f;
    int bits = 0;
    // The writer takes floats through int pointers, so the bits are copied, not converted: 1.0f is
    // 0x3F800000.
    std::memcpy (&bits, &one, 4);
    EXPECT_EQ (written (1, 32, true, { { bits, bits } }, 2), (Bytes { 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0 }));

    // 0 bits refused, stereo made although the format says it cannot
    YbkRawAudioFormat format;
    // Declared before the stream and the writer so that it outlives both; the stream still touches
    // the block when it is destroyed.
    juce::MemoryBlock block;
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    // The stream is lent with get(), because the refusal leaves it with the caller; the next call
    // reuses it and hands it over with release().
    EXPECT_EQ (format.createWriterFor (stream.get(), 44100.0, 1, 0, {}, 0), nullptr);
    std::unique_ptr<juce::AudioFormatWriter> stereo (format.createWriterFor (stream.release(), 12345.0, 2, 16, {}, 0));
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->getNumChannels(), 2);
    EXPECT_EQ (stereo->getSampleRate(), 12345.0);
    EXPECT_FALSE (stereo->isFloatingPoint());
}

TEST (YbkRawAudioFormat, MonoFloatFilesReadBackAsWritten)
{
    std::vector<float> samples { 0.5f, -0.25f, 1.0f, -1.0f, 0.125f };
    std::vector<int> asInts (samples.size());
    // Comparing bit patterns makes the round trip exact. The reader reports integer samples, so
    // the float bits come back unconverted.
    std::memcpy (asInts.data(), samples.data(), samples.size() * 4);
    Bytes file = written (1, 32, true, { asInts }, (int) samples.size());
    auto reader = readerFor (file, (juce::int64) file.size() / 4);
    std::vector<int> back (samples.size());
    int* dest[] = { back.data() };
    ASSERT_TRUE (reader->read (dest, 1, 0, (int) back.size(), false));
    EXPECT_EQ (back, asInts);
}

} // namespace
