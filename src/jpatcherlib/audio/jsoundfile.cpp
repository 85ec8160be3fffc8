// "jsoundfile". The reader, playback chain and file data belong to the
// object and go together at "close" (in the order below); the format, rate,
// block size, instrument values, callback and "forcefloat" outlive it.
// AIFF instrument settings and markers are read by the kernel's own bounded
// AIFF chunk reader; AIFF-C float files and 32-bit integer WAVE files are
// written by the kernel's header writers and samples in the file's byte order
// (the toolkit's WAVE writer stores 32-bit samples as floats only). A file
// named ".aifc" (AIFF-C) is one the AIFF format reads. A file is written to a temporary
// file beside it, which replaces it only once written whole: a format that
// cannot be written, or a failed write, leaves the old file as it was.
#include "jpatcherlib/audio/jsoundfile.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/object/prelude.h"
#include "jpatcherlib/audio/ReversibleAudioSource.h"
#include "juceext/YbkRawAudioFormat.h"
#include "navserv/sndfile_internal.h"

namespace {

using qor::as_method;

// These codes are what "getformat" returns and "format" takes. k_other is the answer for a reader
// whose name format_code does not know; when writing, a code that is not FLAC, WAVE or AIFF goes
// to the raw writer.
constexpr t_fourcc k_flac = 0x464C4143, k_wave = 0x57415645, k_aiff = 0x41494646, k_data = 0x44415441,
                   k_other = 0x3F3F3F3F;

// Called from jsoundfile_playsamples, so on the thread that asks for audio, with the client as its
// one argument.
typedef void (*t_jsoundfile_endfn)(t_object* client);

// Playback pulls samples along a chain: reader, readersource, reversible, transport, resampler,
// playbuffer. Each stage holds a bare pointer to the one before it and owns none of them, so the
// object deletes them all in jsoundfile_close. With a reader but no chain the object still serves
// "readfloats".
struct t_jsoundfile {
    t_object ob;
    t_object* client;
    t_jsoundfile_endfn endfunction;
    // Set only by an open from disk, and kept even if no reader could be made; "writefloats" needs
    // it as its target.
    juce::File* file;
    // Belongs to the reader, which deletes it; this is only a second pointer to it.
    juce::MemoryInputStream* memorystream;
    // The whole file when it was opened from memory. The memory stream reads these bytes in place,
    // so they must outlive the reader.
    char* filedata;
    juce::AudioFormatReader* reader;
    juce::AudioFormatReaderSource* readersource;
    ReversibleAudioSource* reversible;
    juce::ResamplingAudioSource* resampler;
    juce::AudioTransportSource* transport;
    juce::AudioBuffer<float>* playbuffer;
    // Its startSample is the write position in playbuffer and carries over from one "playsamples"
    // to the next.
    juce::AudioSourceChannelInfo* playinfo;
    // The playback rate and the rate given to written files, not the rate of the open file, which
    // "getsr" takes from the reader.
    t_int32 samplerate;
    t_uint32 blocksize;
    t_fourcc format;
    t_int32 sustainloopmode, sustainloopstart, sustainloopend, releaseloopmode, releaseloopstart, releaseloopend;
    t_int32 basepitch, detune, lowpitch, highpitch, lowvelocity, highvelocity;
    t_int32 gain;
    // 1 from "start" until the end of play has been claimed in jsoundfile_playsamples; atomic
    // because the two may run on different threads.
    std::atomic<char> endpending;
    char* markers;    // a copy of the "MARK" chunk (host order), or null
    char forcefloat;
    // Frames in playbuffer, and so the longest block "playsamples" can serve.
    t_uint32 playlength;
};

t_class* s_jsoundfile_class = nullptr;

// Each stage goes before the one it reads from, so no destructor meets a freed source. All
// pointers end null, which makes a second close harmless; open and free both rely on that.
void jsoundfile_close(t_jsoundfile* x)
{
    // The transport lets go of its source while that source still exists.
    if (x->transport)
        x->transport->setSource (nullptr);
    delete x->resampler;
    delete x->transport;
    delete x->reversible;
    delete x->readersource;
    delete x->reader;   // and its stream
    delete x->file;
    delete x->playbuffer;
    delete x->playinfo;
    x->resampler = nullptr;
    x->transport = nullptr;
    x->reversible = nullptr;
    x->readersource = nullptr;
    x->reader = nullptr;
    x->memorystream = nullptr;
    x->file = nullptr;
    x->playbuffer = nullptr;
    x->playinfo = nullptr;
    // Only now, with the reader and its stream gone, does nothing read these bytes any more.
    if (x->filedata)
        sysmem_freeptr (x->filedata);
    x->filedata = nullptr;
    if (x->markers)
        sysmem_freeptr (x->markers);
    x->markers = nullptr;
    // A file closed in mid-play must not raise the end call for the next one.
    x->endpending = 0;
}

void* jsoundfile_new (void)
{
    // The pointers have to come zeroed from object_alloc: the first "open" runs jsoundfile_close,
    // which deletes whatever they hold.
    auto* x = static_cast<t_jsoundfile*> (object_alloc (s_jsoundfile_class));
    if (!x)
        return nullptr;
    // The allocation runs no C++ constructors, so the atomic is constructed in place.
    new (&x->endpending) std::atomic<char> (0);
    x->format = k_flac;
    x->samplerate = 44100;
    return x;
}

void jsoundfile_free (t_jsoundfile* x) { jsoundfile_close (x); }

// The toolkit's formats (WAV, AIFF, FLAC, Ogg Vorbis), then the raw format,
// which takes whatever they refuse.
void register_formats (juce::AudioFormatManager& manager)
{
    // The order counts, because jsoundfile_open takes the first format that gives a reader; the
    // raw format placed earlier would claim files the others can read.
    manager.registerBasicFormats();
    manager.registerFormat (new YbkRawAudioFormat(), false);
}

t_fourcc format_code (const juce::String& name)
{
    if (name == "FLAC file")
        return k_flac;
    if (name == "WAV file")
        return k_wave;
    if (name == "AIFF file")
        return k_aiff;
    if (name == YbkRawAudioFormat::formatName)
        return k_data;
    return k_other;
}

// The formats a file's suffix names: the toolkit's own suffixes, and ".aifc"
// for the AIFF format (its reader takes AIFF-C; the toolkit names the kind of
// such files by a file type this platform does not keep).
bool handles_file (juce::AudioFormat& format, const juce::File& file)
{
    if (format.canHandleFile (file))
        return true;
    return format_code (format.getFormatName()) == k_aiff && file.hasFileExtension (".aifc");
}

// Instrument values and markers of an AIFF file, by the kernel's chunk reader.
void read_aiff_chunks (t_jsoundfile* x, t_filehandle fh)
{
    // Fills in the instrument values only if the file has an instrument chunk; otherwise those of
    // an earlier file stay.
    t_sf_parse p;
    aiff_parse (fh, &p, 1);
    if (p.inst)
    {
        const auto* c = reinterpret_cast<const unsigned char*> (p.inst);
        // Reads two bytes already in host order; memcpy because the address has no promised
        // alignment.
        auto s16 = [c] (int at) { std::int16_t v; std::memcpy (&v, c + at, 2); return (t_int32) v; };
        // Builds the value from big-endian bytes and restores the sign: 01 02 gives 258, FF FE
        // gives -2.
        auto be16s = [c] (int at) { return (t_int32) (std::int16_t) ((c[at] << 8) | c[at + 1]); };
        x->basepitch = c[8];
        x->detune = c[9];
        x->lowpitch = c[10];
        x->highpitch = c[11];
        x->lowvelocity = c[12];
        x->highvelocity = c[13];
        x->gain = s16 (14);
        x->sustainloopmode = s16 (16);
        x->sustainloopstart = s16 (18);
        x->sustainloopend = s16 (20);
        x->releaseloopmode = be16s (22);   // the release loop stays as stored
        x->releaseloopstart = be16s (24);
        x->releaseloopend = be16s (26);
        sysmem_freeptr (p.inst);
    }
    // The object takes over this block, which may be null, and jsoundfile_close frees it. The copy
    // of an earlier file is already gone, since open closes first.
    x->markers = p.marks;
}

// Closes the old file first, so a failed open leaves no reader. Returns 0, the kernel's error, or
// -1 for a null name or a file no format reads. A playlength of 0 opens the file for reading only.
long jsoundfile_open (t_jsoundfile* x, long path, const char* name, unsigned long channels, unsigned long playlength)
{
    juce::AudioFormatManager manager;
    register_formats (manager);
    jsoundfile_close (x);
    if (!name)
        return -1;
    t_int64 rawbytes = 0;
    t_filehandle chunks = nullptr;   // the file again, for the AIFF chunk reader
    const short pathid = (short) path;
    // A negative path id is resolved to a file on disk and streamed from there; any other id has
    // the file read whole into memory, which leaves x->file null and so rules out "writefloats".
    if (pathid < 0)
    {
        char full[MAX_PATH_CHARS];
        if (short err = path_toabsolutesystempath (pathid, name, full))
            return err;
        // Stays set when no reader follows. An open of a file that does not exist yet returns -1,
        // but "writefloats" can then create it in the format and rate set by message.
        x->file = new juce::File (juce::String::fromUTF8 (full));
        rawbytes = x->file->getSize();
        for (auto* format : manager)
        {
            if (!handles_file (*format, *x->file))
                continue;
            // Each format tried gets a fresh stream at position 0. The true has the format delete
            // the stream if it refuses the file.
            if (auto* in = x->file->createInputStream().release())
                if ((x->reader = format->createReaderFor (in, true)) != nullptr)
                    break;
        }
        // The reader keeps using its own stream, so the chunk reader gets a separate handle with
        // its own position. If it cannot be opened, the sound still opens without instrument
        // values or markers.
        if (x->reader && format_code (x->reader->getFormatName()) == k_aiff)
            path_opensysfile (name, pathid, &chunks, READ_PERM);
    }
    else
    {
        t_filehandle fh = nullptr;
        if (short err = path_opensysfile (name, pathid, &fh, READ_PERM))
            return err;
        t_uint64 size = 0;
        sysfile_geteof_64 (fh, &size);
        t_errorcode err = sysfile_readtoptr (fh, &x->filedata);
        sysfile_close (fh);
        if (err)
            return err;
        rawbytes = (t_int64) size;
        for (auto* format : manager)
        {
            // Here the content alone decides, not the suffix. The stream does not copy the bytes,
            // and with false below a refused stream remains ours to delete.
            auto* in = new juce::MemoryInputStream (x->filedata, (size_t) size, false);
            if ((x->reader = format->createReaderFor (in, false)) != nullptr)
            {
                x->memorystream = in;
                break;
            }
            delete in;
        }
        if (x->reader && format_code (x->reader->getFormatName()) == k_aiff)
            sysfile_openptrsize (x->filedata, (t_ptr_uint) size, 0, &chunks);
    }
    if (!x->reader)
        return -1;

    // Replaces whatever "format" had set, so a caller who wants to write in another format must
    // send "format" after a successful open.
    x->format = format_code (x->reader->getFormatName());
    if (x->format == k_aiff && chunks)
        read_aiff_chunks (x, chunks);
    if (chunks)
        sysfile_close (chunks);
    // A raw file's length comes from its size at four bytes a sample: 4098 bytes give 1024, and
    // the last two bytes are left out.
    if (x->format == k_data)
        x->reader->lengthInSamples = rawbytes / 4;

    if (playlength)
    {
        x->playlength = (t_uint32) playlength;
        // The false keeps ownership of the reader here, since "readfloats" uses the same reader.
        x->readersource = new juce::AudioFormatReaderSource (x->reader, false);
        x->reversible = new ReversibleAudioSource (x->readersource);
        x->transport = new juce::AudioTransportSource();
        // read directly on the audio thread: what plays is what the file holds
        x->transport->setSource (x->reversible, 0, nullptr);
        // No stage is told the file's rate, so at ratio 1 one file frame becomes one output frame.
        // To play a 48000 Hz file at pitch on a 44100 Hz output, the owner must send "speed" with
        // 48000 / 44100, about 1.088.
        x->resampler = new juce::ResamplingAudioSource (x->transport, false, 2);
        // At least one channel, even if the caller asks for 0.
        x->playbuffer = new juce::AudioBuffer<float> ((int) juce::jmax (1ul, channels), (int) playlength);
        x->playbuffer->clear();
        x->playinfo = new juce::AudioSourceChannelInfo (x->playbuffer, 0, 0);
        x->transport->setPosition (0);
        // Covers a "preparetoplay" that came before the open; if none has come, the block size is
        // 0 and the later message prepares the resampler.
        if (x->blocksize)
            x->resampler->prepareToPlay ((int) x->blocksize, x->samplerate);
    }
    return 0;
}

// One 32-bit sample of the toolkit's convention as a float.
inline float sample_value (const t_jsoundfile* x, int v)
{
    // Readers of float files put the bit pattern of a float into the int, so it is copied and not
    // converted. "forcefloat" applies the same reading to files whose reader reports integers.
    if (x->reader->usesFloatingPointData || x->forcefloat)
    {
        float f;
        std::memcpy (&f, &v, 4);
        return f;
    }
    // Integer samples of any depth arrive scaled to 32 bits: 1073741824 gives 0.5 and the lowest
    // value gives -1.0.
    return (float) ((double) v * (1.0 / 2147483648.0));
}

// Writes frames * channels interleaved floats, so dest must have that much room. If there is
// nothing to read or the read fails, dest is left untouched.
void jsoundfile_readfloats (t_jsoundfile* x, float* dest, unsigned long start, unsigned long frames, long channels)
{
    if (!x->reader || !dest || !frames || channels <= 0)
        return;
    const int filechannels = (int) x->reader->numChannels;
    // One channel asked of a file with several means a mix, so all the file's channels are read.
    // In other cases just the channels asked for are read, and the true passed to read fills those
    // the file lacks with copies: a mono file read as two channels gives the same signal twice.
    const int readchannels = (filechannels >= 2 && channels == 1) ? filechannels : (int) channels;
    juce::HeapBlock<int> block ((size_t) readchannels * frames);
    // One entry more than needed, so the list ends in a null pointer.
    std::vector<int*> arrays ((size_t) readchannels + 1, nullptr);
    // The channels lie one after the other in a single block, frames ints each.
    for (int c = 0; c < readchannels; ++c)
        arrays[(size_t) c] = block.get() + (size_t) c * frames;
    if (!x->reader->read (arrays.data(), readchannels, (juce::int64) start, (int) frames, true))
    {
        cpost ("jsoundfile fail\n");
        return;
    }
    for (unsigned long k = 0; k < frames; ++k)
    {
        if (readchannels != channels)
        {
            double sum = 0;
            for (int c = 0; c < readchannels; ++c)
                sum += (double) sample_value (x, arrays[(size_t) c][k]);
            // The average, so the mix cannot exceed the loudest channel: 0.5 and 0.25 give 0.375.
            dest[k] = (float) (sum / readchannels);
        }
        else
        {
            // From separate channels to interleaved: with two channels, frame 3 of channel 1 lands
            // at 1 + 3 * 2 = 7.
            for (int c = 0; c < channels; ++c)
                dest[(size_t) c + k * (size_t) channels] = sample_value (x, arrays[(size_t) c][k]);
        }
    }
}

// The kernel's header for a file of 4-byte samples, made in memory by one of
// the sound-file header writers and copied to the stream.
using HeaderWriter = t_errorcode (*) (t_filehandle, t_uint64, long, long, long, t_fourcc);

bool write_kernel_header (juce::OutputStream& out, HeaderWriter writeheader, unsigned long frames, long channels,
                          long rate, t_fourcc encoding)
{
    // Widened before multiplying, so a long file does not overflow: 1000 frames of 2 channels are
    // 8000 bytes.
    const t_uint64 bytes = (t_uint64) frames * (t_uint64) channels * 4;
    t_filehandle mem = nullptr;
    // The header has to fit in this room.
    char room[80] = {};
    if (sysfile_openptrsize (room, sizeof room, SYSFILE_WRITE, &mem))
        return false;
    t_errorcode err = writeheader (mem, bytes, channels, 4, rate, encoding);
    t_uint64 used = 0;
    // The position after writing is the header's length, and only that many bytes are copied out.
    sysfile_getpos_64 (mem, &used);
    sysfile_close (mem);
    return !err && out.write (room, (size_t) used);
}

// An AIFF-C file of 32-bit big-endian floats: the kernel's header, then the samples.
bool write_aifc_float (juce::OutputStream& out, const float* samples, unsigned long frames, long channels,
                       long rate)
{
    if (!write_kernel_header (out, sf_aiff_writeheader, frames, channels, rate, SF_ENCODING_FL32))
        return false;
    // Samples go out as they are, without clipping, so values beyond 1.0 survive in the float
    // file.
    for (t_uint64 i = 0; i < (t_uint64) frames * (t_uint64) channels; ++i)
        if (!out.writeFloatBigEndian (samples[i]))
            return false;
    return true;
}

// A WAVE file of 32-bit little-endian integers: the kernel's header, then the
// samples, each clipped to the range and scaled to the largest integer.
bool write_wave_int32 (juce::OutputStream& out, const float* samples, unsigned long frames, long channels, long rate)
{
    if (!write_kernel_header (out, sf_wave_writeheader, frames, channels, rate, SF_ENCODING_NONE))
        return false;
    for (t_uint64 i = 0; i < (t_uint64) frames * (t_uint64) channels; ++i)
    {
        // a sample that is not a number is written as silence
        const double v = samples[i] == samples[i] ? juce::jlimit (-1.0, 1.0, (double) samples[i]) : 0.0;
        // 1.0 becomes 2147483647, -1.0 becomes -2147483647, and 0.5 becomes 1073741823 as the
        // fraction is cut off.
        if (!out.writeInt ((int) (v * 2147483647.0)))
            return false;
    }
    return true;
}

// Takes interleaved samples and writes them to x->file in the format of x->format, whatever the
// file's suffix, at x->samplerate. Returns 0, or -1 with the old file still in place.
long jsoundfile_writefloats (t_jsoundfile* x, const float* samples, unsigned long frames, long channels, long bits,
                             unsigned char isfloat)
{
    // Refuses an empty write: no samples, no frames, or a channel count of 0 or less.
    if (!samples || (t_uint64) frames * 4 * (t_uint64) (channels > 0 ? channels : 0) == 0)
        return -1;
    if (!x->file)
        return -1;
    if (bits == 0)
        bits = 24;
    // written beside the file, then moved over it
    const juce::File target = *x->file;
    // In the same directory, so the rename below stays within one file system and can replace the
    // target in one step.
    const juce::File temp = target.getSiblingFile ("." + target.getFileName()).getNonexistentSibling (false);
    // The stream's buffer is the size of the samples up to 1048576 bytes: 1000 stereo frames get
    // 8000.
    auto out = std::make_unique<juce::FileOutputStream> (temp, (size_t) juce::jmin<t_uint64> ((t_uint64) frames * 4 * channels, 1 << 20));
    if (out->failedToOpen())
    {
        object_error ((t_object*) x, "jsoundfile_writefloats: could not create output stream. check permissions of output directory.");
        return -1;
    }
    bool written = false;
    // Float AIFF comes here whatever the bits say and is written with 32-bit samples. A 32-bit
    // WAVE comes here only for integers; its float form goes to the toolkit below.
    if ((x->format == k_aiff && isfloat) || (x->format == k_wave && bits == 32 && !isfloat))
    {
        written = x->format == k_aiff ? write_aifc_float (*out, samples, frames, channels, x->samplerate)
                                      : write_wave_int32 (*out, samples, frames, channels, x->samplerate);
        // Buffered bytes may fail only when they reach the disk, so the status is asked after the
        // flush.
        out->flush();
        written = written && out->getStatus().wasOk();
        out.reset();
    }
    else
    {
        juce::AudioFormatManager manager;
        register_formats (manager);
        juce::AudioFormat* format = nullptr;
        switch (x->format)
        {
            case k_aiff: format = manager.findFormatForFileExtension (".aiff"); break;
            case k_wave: format = manager.findFormatForFileExtension (".wav"); break;
            case k_flac: format = manager.findFormatForFileExtension (".flac"); break;
            default: break;
        }
        // Keeps a named format that yields no writer an error, so that raw data is never put in
        // its place.
        const bool named = x->format == k_aiff || x->format == k_wave || x->format == k_flac;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (named)
        {
            // Gives null for a rate, channel count or depth the format cannot store; the stream is
            // then still ours.
            if (format)
                writer.reset (format->createWriterFor (out.get(), x->samplerate, (unsigned int) channels, (int) bits, {}, 0));
        }
        else
        {
            YbkRawAudioFormat raw;
            writer.reset (raw.createWriterFor (out.get(), x->samplerate, (unsigned int) channels, (int) bits, {}, 0,
                                               isfloat != 0));
        }
        if (!writer)
        {
            // The stream is closed before its file is deleted.
            out.reset();
            temp.deleteFile();
            object_error ((t_object*) x, "jsoundfile_writefloats: bogus format specified");
            return -1;
        }
        out.release();   // the writer owns the stream now
        // floats as bit patterns for writers that store floats (the raw
        // format with the float flag, the toolkit's 32-bit WAV); integers
        // clipped to the range they hold
        const bool floats = writer->isFloatingPoint();
        // The writer wants one array per channel, so the whole sound is held a second time here,
        // four bytes a sample.
        std::vector<std::vector<int>> planes ((size_t) channels, std::vector<int> (frames));
        for (unsigned long k = 0; k < frames; ++k)
            for (long c = 0; c < channels; ++c)
            {
                float f = samples[(size_t) c + k * (size_t) channels];
                int v;
                if (floats)
                {
                    // Values beyond 1.0 are kept only if the caller asked for floats.
                    if (!isfloat)
                        f = juce::jlimit (-1.0f, 1.0f, f);
                    std::memcpy (&v, &f, 4);
                }
                else
                {
                    // Full 32-bit scale whatever the file's depth; the writer keeps the upper
                    // bits. The sum is done in double because a float cannot hold 2147483647 and
                    // would round it up past the int range.
                    v = (int) (juce::jlimit (-1.0, 1.0, (double) f) * 2147483647.0);
                }
                planes[(size_t) c][k] = v;
            }
        std::vector<const int*> arrays;
        for (auto& p : planes)
            arrays.push_back (p.data());
        // The writer finds the end of the channel list by this null.
        arrays.push_back (nullptr);
        written = writer->write (arrays.data(), (int) frames);
        writer.reset();   // completes and closes the file
    }
    if (written)
    {
        // the new file keeps the old one's permission bits and is on the disk before it replaces it
        struct stat old;
        // If the target does not exist, stat fails and the new file keeps its default mode. The
        // mask drops the file type bits: 0100644 gives 0644.
        if (::stat (target.getFullPathName().toRawUTF8(), &old) == 0)
            ::chmod (temp.getFullPathName().toRawUTF8(), old.st_mode & 07777);
        // The stream is closed by now, so the file is opened again just to sync it; a failed sync
        // counts as a failed write.
        const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        written = fd >= 0 && ::fsync (fd) == 0;
        if (fd >= 0)
            ::close (fd);
    }
    // The rename is tried only after a complete write. Either failure removes the temporary file
    // and leaves the target alone.
    if (!written || std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        object_error ((t_object*) x, "jsoundfile_writefloats: could not write %s", target.getFullPathName().toRawUTF8());
        return -1;
    }
    // A reader that is open on the target still reads the old contents; "open" must be sent again
    // to see the new ones.
    return 0;
}

// Cuts off any fraction and does not prepare the resampler again; the new rate counts from the
// next prepare or write.
void jsoundfile_sr (t_jsoundfile* x, double rate) { x->samplerate = (t_int32) rate; }
long jsoundfile_getsr (t_jsoundfile* x) { return x->reader ? (long) x->reader->sampleRate : 0; }
// The code is not checked here; jsoundfile_writefloats decides what it means.
void jsoundfile_format (t_jsoundfile* x, unsigned long code) { x->format = (t_fourcc) code; }
long jsoundfile_getformat (t_jsoundfile* x) { return (long) x->format; }
long jsoundfile_getchannelcount (t_jsoundfile* x) { return x->reader ? (long) x->reader->numChannels : 0; }
long jsoundfile_getlength (t_jsoundfile* x) { return x->reader ? (long) x->reader->lengthInSamples : 0; }

// The name serves as both the method's suffix and the field, so each line below needs a field of
// exactly that name.
#define JSOUNDFILE_GETTER(field) \
    long jsoundfile_get##field (t_jsoundfile* x) { return (long) x->field; }
JSOUNDFILE_GETTER (sustainloopmode)
JSOUNDFILE_GETTER (sustainloopstart)
JSOUNDFILE_GETTER (sustainloopend)
JSOUNDFILE_GETTER (releaseloopmode)
JSOUNDFILE_GETTER (releaseloopstart)
JSOUNDFILE_GETTER (releaseloopend)
JSOUNDFILE_GETTER (basepitch)
JSOUNDFILE_GETTER (detune)
JSOUNDFILE_GETTER (lowpitch)
JSOUNDFILE_GETTER (highpitch)
JSOUNDFILE_GETTER (lowvelocity)
JSOUNDFILE_GETTER (highvelocity)
JSOUNDFILE_GETTER (gain)
#undef JSOUNDFILE_GETTER

// The copy holds only whole markers, its count says how many (the kernel's reader).
long jsoundfile_searchmarkers (t_jsoundfile* x, long id)
{
    // Returns the marker's position; 0 also stands for an unknown id, so it cannot be told from a
    // marker at the very start.
    if (!x->markers)
        return 0;
    const char* c = x->markers;
    std::uint16_t count;
    std::memcpy (&count, c + 8, 2);
    // The first marker follows the count. Each holds a 2-byte id, a 4-byte position, a length byte
    // and the name.
    size_t at = 10;
    for (std::uint16_t i = 0; i < count; ++i)
    {
        std::uint16_t mid;
        std::uint32_t pos;
        std::memcpy (&mid, c + at, 2);
        std::memcpy (&pos, c + at + 2, 4);
        if (mid == (std::uint16_t) id)
            return (long) pos;
        // Markers take up an even number of bytes. From 10, a 3-letter name ends at 20 and needs
        // no padding; a 4-letter name ends at 21, so the next marker is at 22.
        size_t next = at + 7 + (unsigned char) c[at + 6];
        next += (next - at) & 1;
        at = next;
    }
    return 0;
}

void jsoundfile_start (t_jsoundfile* x)
{
    if (!x->transport)
        return;
    // Always from the beginning; "resume" is the way to go on from where play stopped.
    x->transport->setPosition (0);
    x->transport->start();
    // Set after the transport runs: if it were set first, a "playsamples" in between would see a
    // stopped transport and report the end at once.
    x->endpending = 1;
}

// Keeps the position, so it also serves as "pause". endpending is left as it is, so the next block
// after a stop makes the end call if one is still due.
void jsoundfile_stop (t_jsoundfile* x)
{
    if (x->transport)
        x->transport->stop();
}

void jsoundfile_resume (t_jsoundfile* x)
{
    // Unlike "start", this neither rewinds nor sets endpending again.
    if (x->transport)
        x->transport->start();
}

void jsoundfile_loop (t_jsoundfile* x, long on)
{
    // The setting lives in the reader source, so it is lost at close and has no effect before a
    // file is open for playing.
    if (x->readersource)
        x->readersource->setLooping (on != 0);
}

void jsoundfile_speed (t_jsoundfile* x, const double* ratio)
{
    if (!x->reversible || !x->resampler || !ratio)
        return;
    const double r = *ratio;
    // The sign picks the direction and the size the ratio, as the resampler takes no negative one:
    // -0.5 plays backwards at half speed.
    x->reversible->setForward (r >= 0);
    x->resampler->setResamplingRatio (r < 0 ? -r : r);
}

void jsoundfile_preparetoplay (t_jsoundfile* x, unsigned long blocksize, const double* rate)
{
    // Both values are kept even with no file open, and jsoundfile_open uses them for the next one.
    // A null rate leaves the old rate.
    x->blocksize = (t_uint32) blocksize;
    if (rate)
        x->samplerate = (t_int32) *rate;
    if (x->resampler)
        x->resampler->prepareToPlay ((int) x->blocksize, x->samplerate);
}

void jsoundfile_playsamples (t_jsoundfile* x, unsigned long channels, unsigned long frames, double** outs)
{
    if (!outs)
        return;
    // With nothing to play, or a block longer than the play buffer, the outputs get silence and
    // not stale data.
    if (!x->resampler || !x->playbuffer || frames > x->playlength)
    {
        for (unsigned long c = 0; c < channels; ++c)
            if (outs[c])
                std::fill (outs[c], outs[c] + frames, 0.0);
        return;
    }
    // With a playlength of 512, blocks of 128 start at 0, 128, 256, 384 and 0 again. Blocks of 200
    // start at 0 and 200; the third would end at 600, so it starts at 0.
    auto& info = *x->playinfo;
    // a block that would run past the play buffer starts again at its top
    if ((unsigned long) info.startSample + frames > x->playlength)
        info.startSample = 0;
    info.numSamples = (int) frames;
    // Pulls through the whole chain, including the file read, on the calling thread.
    x->resampler->getNextAudioBlock (info);
    // Goes by the channels given to "open", not by this call's count, so outs must have an entry
    // for each of them; null entries are skipped.
    for (int c = 0; c < x->playbuffer->getNumChannels(); ++c)
    {
        const float* from = x->playbuffer->getReadPointer (c, info.startSample);
        if (outs[c])
            for (unsigned long k = 0; k < frames; ++k)
                outs[c][k] = (double) from[k];
    }
    info.startSample += (int) frames;
    if ((unsigned long) info.startSample >= x->playlength)
        info.startSample -= (int) x->playlength;
    // The exchange from 1 to 0 succeeds for one caller only, so each "start" gives at most one end
    // call. The flag is cleared even if no callback is set.
    char pending = 1;
    if (!x->transport->isPlaying() && x->endpending.compare_exchange_strong (pending, 0) && x->endfunction)
        x->endfunction (x->client);
}

void jsoundfile_setcallback (t_jsoundfile* x, t_object* client, t_jsoundfile_endfn fn)
{
    // A null fn turns the end call off.
    x->client = client;
    x->endfunction = fn;
}

} // namespace

QOR_BEGIN_C

void jsoundfile_initclass (void)
{
    // A second call must not register the class again.
    if (s_jsoundfile_class)
        return;
    t_class* c = class_new ("jsoundfile", as_method (jsoundfile_new), as_method (jsoundfile_free),
                            sizeof (t_jsoundfile), nullptr, 0);
    struct Private
    {
        const char* name;
        method fn;
    };
    // These methods are called with their arguments as they are, so a caller must match the C
    // signatures above; "speed" and "preparetoplay", for example, take a pointer to a double.
    for (const Private& m : {
             Private { "open", as_method (jsoundfile_open) },
             Private { "close", as_method (jsoundfile_close) },
             Private { "readfloats", as_method (jsoundfile_readfloats) },
             Private { "writefloats", as_method (jsoundfile_writefloats) },
             Private { "sr", as_method (jsoundfile_sr) },
             Private { "getsr", as_method (jsoundfile_getsr) },
             Private { "format", as_method (jsoundfile_format) },
             Private { "getformat", as_method (jsoundfile_getformat) },
             Private { "getchannelcount", as_method (jsoundfile_getchannelcount) },
             Private { "getlength", as_method (jsoundfile_getlength) },
             Private { "getsustainloopmode", as_method (jsoundfile_getsustainloopmode) },
             Private { "getsustainloopstart", as_method (jsoundfile_getsustainloopstart) },
             Private { "getsustainloopend", as_method (jsoundfile_getsustainloopend) },
             Private { "getreleaseloopmode", as_method (jsoundfile_getreleaseloopmode) },
             Private { "getreleaseloopstart", as_method (jsoundfile_getreleaseloopstart) },
             Private { "getreleaseloopend", as_method (jsoundfile_getreleaseloopend) },
             Private { "getbasepitch", as_method (jsoundfile_getbasepitch) },
             Private { "getdetune", as_method (jsoundfile_getdetune) },
             Private { "getlowpitch", as_method (jsoundfile_getlowpitch) },
             Private { "gethighpitch", as_method (jsoundfile_gethighpitch) },
             Private { "getlowvelocity", as_method (jsoundfile_getlowvelocity) },
             Private { "gethighvelocity", as_method (jsoundfile_gethighvelocity) },
             Private { "getgain", as_method (jsoundfile_getgain) },
             Private { "searchmarkers", as_method (jsoundfile_searchmarkers) },
             Private { "start", as_method (jsoundfile_start) },
             Private { "stop", as_method (jsoundfile_stop) },
             Private { "pause", as_method (jsoundfile_stop) },
             Private { "resume", as_method (jsoundfile_resume) },
             Private { "loop", as_method (jsoundfile_loop) },
             Private { "speed", as_method (jsoundfile_speed) },
             Private { "preparetoplay", as_method (jsoundfile_preparetoplay) },
             Private { "playsamples", as_method (jsoundfile_playsamples) },
             Private { "setcallback", as_method (jsoundfile_setcallback) },
         })
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    // The attribute is stored straight in the field, so a change takes effect at the next
    // "readfloats".
    class_addattr (c, attr_offset_new ("forcefloat", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jsoundfile, forcefloat)));
    class_register (gensym ("nobox"), c);
    // jsoundfile_new allocates from this class, so no object can be made before this point.
    s_jsoundfile_class = c;
}

QOR_END_C
