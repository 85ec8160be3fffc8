// Sound-file headers: each writer's exact bytes, descriptions read back from
// written files, files that other programs write (sox) and read (sox,
// python3's wave, aifc and sunau), chunk copies in host order, and files the
// readers must refuse without reading past what they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console_capture.h"
#include "navserv/sndfile_internal.h"
#include "qor/qor.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// A folder of its own for each object, removed with everything in it when the object goes out of
// scope, also when an ASSERT leaves the test early. Files written through it must be read before
// that.
struct Folder {
    fs::path path;
    Folder()
    {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X in
        // place.
        char tmpl[] = "/tmp/qor_sndfile_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Appends the characters alone, without a length or a terminating zero, as chunk ids are stored.
void put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// The highest byte goes first: 1046 is 0x416 and becomes 00 00 04 16.
void be32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}
void be16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
// The lowest byte goes first: 1040 is 0x410 and becomes 10 04 00 00.
void le32(Bytes& b, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}
void le16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// Appends the ten bytes that double_to_ieee_80 makes of the rate. Fixed byte patterns for such
// values are checked in the test ExtendedValuesAsAiffReadsThem, through the function that reads
// them.
void rate80(Bytes& b, double rate)
{
    unsigned char x[10];
    double_to_ieee_80(rate, x);
    b.insert(b.end(), x, x + 10);
}

// The stream closes at the end of the function, so the file is complete when the next call opens
// it. An old file of the same name is emptied first.
void write_bytes(const std::string& name, const Bytes& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
Bytes read_bytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A header written through the exported call into a new file, then the
// samples (zeros) after it.
t_errorcode write_sound(const std::string& name, t_fourcc format, t_uint64 datasize, long channels, long samplesize,
                        long rate, t_fourcc encoding)
{
    t_filehandle fh = nullptr;
    // The code -100 differs from the -1 expected for refused headers, so a failure to create the
    // file can be told from a refusal.
    if (path_createsysfile(name.c_str(), 0, format, &fh))
        return -100;
    t_errorcode err = sndfile_writeheader(fh, format, datasize, channels, samplesize, rate, encoding);
    if (!err && datasize) {
        // Silence is 0x80 in unsigned samples and 0 in the other encodings. Without data this step
        // is skipped and the file ends after its header.
        std::vector<unsigned char> zeros(datasize, encoding == SF_ENCODING_UNSN ? 0x80 : 0);
        t_uint64 n = datasize;
        err = sysfile_write_64(fh, &n, zeros.data());
    }
    // Reached after an error as well, so the handle is closed on each path that opened it.
    sysfile_close(fh);
    return err;
}

// Gives the header alone, with the sizes for datasize in its fields but no samples after it. That
// works because the writer takes the size as an argument and does not look at what follows. The
// folder is gone on return; the bytes are a copy.
Bytes header_bytes(t_fourcc format, t_uint64 datasize, long channels, long samplesize, long rate, t_fourcc enc)
{
    Folder dir;
    const std::string name = dir.file("h");
    EXPECT_EQ(write_sound(name, format, 0, channels, samplesize, rate, enc), 0);
    // the sizes written are those of datasize: write again with the real size
    t_filehandle fh = nullptr;
    EXPECT_EQ(path_createsysfile(name.c_str(), 0, format, &fh), 0);
    EXPECT_EQ(sndfile_writeheader(fh, format, datasize, channels, samplesize, rate, enc), 0);
    sysfile_close(fh);
    return read_bytes(name);
}

// Runs a shell command and returns its standard output without trailing newlines and spaces, so it
// can be compared with plain text. Error output is discarded and the exit status ignored: a
// command that fails without printing gives an empty string, as does a failed popen.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// command -v prints something if the shell finds the tool and nothing if it does not.
bool have(const char* tool) { return !run(std::string("command -v ") + tool).empty(); }

// The highest byte is the first character, the order in which such codes are written. Comparing
// these strings makes a failed check readable.
std::string fourcc_text(t_fourcc t)
{
    return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

// ---------------------------------------------------------------------------

TEST(SoundFileWriters, HeadersByteForByte)
{
    struct Case {
        const char* what;
        t_fourcc format;
        t_uint64 datasize;
        long channels, samplesize, rate;
        t_fourcc encoding;
        Bytes expected;
    };
    Bytes aiff, aifc, wave2, wave6, au;
    // The FORM size 1046 is 4 for the type, 8 + 18 for COMM and 8 + 1008 for SSND. The latter
    // holds 8 bytes of offset and block size before the 1000 of samples. 250 frames are 1000 / (2
    // * 2).
    put(aiff, "FORM"), be32(aiff, 1046), put(aiff, "AIFF"), put(aiff, "COMM"), be32(aiff, 18), be16(aiff, 2),
        be32(aiff, 250), be16(aiff, 16), rate80(aiff, 44100), put(aiff, "SSND"), be32(aiff, 1008), be32(aiff, 0),
        be32(aiff, 0);
    // Here FORM counts 4, then 8 + 4 for FVER, 8 + 24 for COMM and 8 + 1008 for SSND, 1064
    // together. COMM is 6 longer than in plain AIFF: four bytes of compression type and two for an
    // empty name. 125 frames are 1000 / (2 * 4).
    put(aifc, "FORM"), be32(aifc, 1064), put(aifc, "AIFC"), put(aifc, "FVER"), be32(aifc, 4),
        be32(aifc, 0xA2805140), put(aifc, "COMM"), be32(aifc, 24), be16(aifc, 2), be32(aifc, 125), be16(aifc, 32),
        rate80(aifc, 48000), put(aifc, "fl32"), be16(aifc, 0), put(aifc, "SSND"), be32(aifc, 1008), be32(aifc, 0),
        be32(aifc, 0);
    // The fmt chunk has 20 bytes: the 16 common ones and two fields of zero. RIFF counts 4 + 8 +
    // 20 + 8 + 1000 = 1040. The byte rate is 44100 * 4 = 176400.
    put(wave2, "RIFF"), le32(wave2, 1040), put(wave2, "WAVE"), put(wave2, "fmt "), le32(wave2, 20), le16(wave2, 1),
        le16(wave2, 2), le32(wave2, 44100), le32(wave2, 176400), le16(wave2, 4), le16(wave2, 16), le16(wave2, 0),
        le16(wave2, 0), put(wave2, "data"), le32(wave2, 1000);
    // Six channels need the extensible form, tag 0xFFFE. Its extra size of 22 covers the valid
    // bits, the channel mask and the 16 bytes of the GUID. The mask 0x3F has six bits set, one for
    // each channel, and a frame is 6 * 3 = 18 bytes.
    put(wave6, "RIFF"), le32(wave6, 1060), put(wave6, "WAVE"), put(wave6, "fmt "), le32(wave6, 40),
        le16(wave6, 0xFFFE), le16(wave6, 6), le32(wave6, 96000), le32(wave6, 96000 * 18), le16(wave6, 18),
        le16(wave6, 24), le16(wave6, 22), le16(wave6, 24), le32(wave6, 0x3F);
    // The GUID begins with the plain format tag, 1 for integer samples; the other bytes are the
    // same for the other tags in these tests.
    wave6.insert(wave6.end(), {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    put(wave6, "data"), le32(wave6, 1000);
    // The first number is the length of this header, 24, and the next the size of the samples. The
    // 6 is the code for 32-bit float.
    put(au, ".snd"), be32(au, 24), be32(au, 1000), be32(au, 6), be32(au, 22050), be32(au, 1);
    const std::vector<Case> cases = {
        {"AIFF 16-bit stereo", SF_TYPE_AIFF, 1000, 2, 2, 44100, SF_ENCODING_NONE, aiff},
        {"AIFF-C float", SF_TYPE_AIFF, 1000, 2, 4, 48000, SF_ENCODING_FL32, aifc},
        {"WAVE 2 channels", SF_TYPE_WAVE, 1000, 2, 2, 44100, SF_ENCODING_NONE, wave2},
        {"WAVE 6 channels", SF_TYPE_WAVE, 1000, 6, 3, 96000, SF_ENCODING_NONE, wave6},
        {"AU float", SF_TYPE_ULAW, 1000, 1, 4, 22050, SF_ENCODING_FL32, au},
    };
    for (const auto& c : cases) {
        Bytes got = header_bytes(c.format, c.datasize, c.channels, c.samplesize, c.rate, c.encoding);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Checks the expected bytes themselves: 12 + 8 + 20 + 8 = 48, and 12 + 8 + 40 + 8 = 68 with
    // the longer fmt chunk. The same two numbers are the data offsets of the WAVE rows in
    // k_written.
    EXPECT_EQ(wave2.size(), 48u);
    EXPECT_EQ(wave6.size(), 68u);
}

TEST(SoundFileWriters, EncodingsChooseTagsAndCompressionTypes)
{
    struct Case {
        t_fourcc encoding;
        long samplesize;
        long au;
        const char* aifc;
        uint16_t wavetag;
    };
    // For SF_ENCODING_NONE the AU code follows the sample size, 2 to 5 for one to four bytes,
    // while the WAVE tag stays 1. Both float widths share the WAVE tag 3, so there the bits per
    // sample tell them apart.
    const std::vector<Case> cases = {
        {SF_ENCODING_FL32, 4, 6, "fl32", 3}, {SF_ENCODING_FL64, 8, 7, "fl64", 3}, {SF_ENCODING_ULAW, 1, 1, "ulaw", 7},
        {SF_ENCODING_ALAW, 1, 2, "alaw", 6}, {SF_ENCODING_NONE, 1, 2, "NONE", 1}, {SF_ENCODING_NONE, 3, 4, "NONE", 1},
        {SF_ENCODING_NONE, 4, 5, "NONE", 1}, {SF_ENCODING_NONE, 2, 3, "NONE", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sf_au_encoding(c.encoding, c.samplesize), c.au) << fourcc_text(c.encoding) << c.samplesize;
        EXPECT_EQ(fourcc_text(sf_aiff_samp2comptype(c.encoding)), c.aifc);
        Bytes w = header_bytes(SF_TYPE_WAVE, 8, 1, c.samplesize, 8000, c.encoding);
        ASSERT_GE(w.size(), 22u);
        // The tag is the first field of the fmt chunk: 12 bytes of RIFF heading and 8 of chunk
        // heading come before it. Its low byte is stored first.
        EXPECT_EQ(w[20] | (w[21] << 8), c.wavetag) << fourcc_text(c.encoding);
    }
}

TEST(SoundFileWriters, RefusesWhatNoHeaderHoldsAndReportsWriteErrors)
{
    Folder dir;
    const std::string name = dir.file("r.wav");
    struct Case {
        const char* what;
        t_fourcc format;
        t_uint64 datasize;
        long channels, samplesize, rate;
    };
    // The AIFF row has a data size that still fits in 32 bits, but FORM adds 46 bytes to it and
    // passes the limit: 0xFFFFFFF0 + 0x2E = 0x10000001E. The WAVE and AU sizes are too large by
    // themselves. For AU the writer takes SF_TYPE_ULAW, not SF_TYPE_NEXT.
    const std::vector<Case> refused = {
        {"AU under its file type", SF_TYPE_NEXT, 100, 1, 2, 44100},
        {"unknown format", SF_ENCODING_FL32, 100, 1, 2, 44100},
        {"no channels", SF_TYPE_AIFF, 100, 0, 2, 44100},
        {"no sample size", SF_TYPE_WAVE, 100, 2, 0, 44100},
        {"negative rate", SF_TYPE_ULAW, 100, 2, 2, -1},
        {"AIFF sizes past 32 bits", SF_TYPE_AIFF, 0xFFFFFFF0ull, 2, 2, 44100},
        {"WAVE sizes past 32 bits", SF_TYPE_WAVE, 0x100000000ull, 2, 2, 44100},
        {"AU sizes past 32 bits", SF_TYPE_ULAW, 0x100000000ull, 2, 2, 44100},
    };
    for (const auto& c : refused) {
        t_filehandle fh = nullptr;
        ASSERT_EQ(path_createsysfile(name.c_str(), 0, SF_TYPE_WAVE, &fh), 0);
        EXPECT_EQ(sndfile_writeheader(fh, c.format, c.datasize, c.channels, c.samplesize, c.rate, SF_ENCODING_NONE),
                  -1)
            << c.what;
        sysfile_close(fh);
        // The arguments must be checked before the first write, or a refused call would leave part
        // of a header behind.
        EXPECT_EQ(fs::file_size(name), 0u) << c.what << ": nothing is written";
    }
    // a handle open for reading only: the write's error comes back
    write_bytes(name, {});
    // The arguments here are valid, so the failure has to come from the file and not from the
    // checks tried above.
    for (t_fourcc format : {SF_TYPE_AIFF, SF_TYPE_WAVE, SF_TYPE_ULAW}) {
        t_filehandle fh = nullptr;
        ASSERT_EQ(path_opensysfile(name.c_str(), 0, &fh, READ_PERM), 0);
        EXPECT_NE(sndfile_writeheader(fh, format, 100, 2, 2, 44100, SF_ENCODING_NONE), 0) << fourcc_text(format);
        sysfile_close(fh);
    }
    // a memory block that cannot grow: a short write is an error; one that
    // takes no writes, the write's error
    for (long flags : {long(SYSFILE_WRITE), 0L}) {
        // Ten bytes are fewer than the 24 of an AU header.
        char small[10];
        t_filehandle fh = nullptr;
        ASSERT_EQ(sysfile_openptrsize(small, sizeof small, flags, &fh), 0);
        EXPECT_NE(sndfile_writeheader(fh, SF_TYPE_ULAW, 100, 2, 2, 44100, SF_ENCODING_NONE), 0) << flags;
        sysfile_close(fh);
    }
    // Exactly the length of an AU header. The 100 bytes of samples that the header announces need
    // no room, as the call writes none of them.
    char room[24];
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openptrsize(room, sizeof room, SYSFILE_WRITE, &fh), 0);
    EXPECT_EQ(sndfile_writeheader(fh, SF_TYPE_ULAW, 100, 2, 2, 44100, SF_ENCODING_NONE), 0) << "exactly room";
    sysfile_close(fh);
}

// ---------------------------------------------------------------------------

struct Written {
    const char* what;
    const char* name;
    t_fourcc format;
    long channels, samplesize, rate;
    t_fourcc encoding;
    // The number of whole frames in datasize_of(row) bytes, to be kept in step with that function
    // and with the channels and sample size of the row.
    t_uint64 frames;
    // Equal to the length of the header: 54 for AIFF, which is 12 + 26 + 16; 72 for AIFF-C with
    // FVER and the longer COMM; 48 or 68 for WAVE; 24 for AU.
    t_uint64 dataoffset;
    long bigendian;
    const char* soxencoding;   // soxi -e begins with it; null: sox does not read the kind
};
// The suffix of a name matters, because the reader is also called without a type and then goes by
// it. The python3 test below finds its rows by these names.
const std::vector<Written> k_written = {
    {"AIFF 16-bit stereo", "a.aiff", SF_TYPE_AIFF, 2, 2, 44100, SF_ENCODING_NONE, 250, 54, 1, "Signed"},
    {"AIFF 24-bit mono", "b.aif", SF_TYPE_AIFF, 1, 3, 96000, SF_ENCODING_NONE, 333, 54, 1, "Signed"},
    {"AIFF-C float", "c.aifc", SF_TYPE_AIFF, 2, 4, 48000, SF_ENCODING_FL32, 125, 72, 1, "Floating Point"},
    {"AIFF-C double", "d.aifc", SF_TYPE_AIFF, 1, 8, 48000, SF_ENCODING_FL64, 125, 72, 1, "Floating Point"},
    {"AIFF-C µ-law", "u.aifc", SF_TYPE_AIFF, 2, 1, 8000, SF_ENCODING_ULAW, 500, 72, 1, nullptr},
    {"WAVE 2 channels", "e.wav", SF_TYPE_WAVE, 2, 2, 44100, SF_ENCODING_NONE, 250, 48, 0, "Signed"},
    {"WAVE 6 channels", "f.wav", SF_TYPE_WAVE, 6, 3, 48000, SF_ENCODING_NONE, 55, 68, 0, "Signed"},
    {"WAVE float", "g.wav", SF_TYPE_WAVE, 1, 4, 22050, SF_ENCODING_FL32, 250, 48, 0, "Floating Point"},
    {"WAVE 8-bit", "h.wav", SF_TYPE_WAVE, 1, 1, 8000, SF_ENCODING_UNSN, 1000, 48, 0, "Unsigned"},
    {"AU 16-bit", "i.au", SF_TYPE_ULAW, 2, 2, 16000, SF_ENCODING_NONE, 250, 24, 1, "Signed"},
    {"AU float", "j.au", SF_TYPE_ULAW, 1, 4, 16000, SF_ENCODING_FL32, 250, 24, 1, "Floating Point"},
};

// The integer division comes first and rounds the size down to whole frames. 24-bit mono gives
// 1000 / 3 = 333 frames and 999 bytes; six channels of 24 bits give 55 frames and 990 bytes.
t_uint64 datasize_of(const Written& c) { return 1000 / (c.channels * c.samplesize) * c.channels * c.samplesize; }

TEST(SoundFileInfo, WrittenFilesAreDescribedAsWritten)
{
    Folder dir;
    for (const auto& c : k_written) {
        const std::string name = dir.file(c.name);
        ASSERT_EQ(write_sound(name, c.format, datasize_of(c), c.channels, c.samplesize, c.rate, c.encoding), 0)
            << c.what;
        // Type 0 leaves the choice of reader to the suffix; the second pass names the format. Both
        // must give the same description.
        for (t_fourcc type : {t_fourcc(0), c.format}) {
            t_soundfileinfo info;
            // Filled with a pattern first, so a field that the reader leaves alone fails its
            // check. This includes the two pointers, which must be set to null when the file has
            // no such chunks.
            std::memset(&info, 0x5A, sizeof info);
            ASSERT_EQ(sndfile_info(name.c_str(), 0, type, &info), 0) << c.what;
            EXPECT_EQ(info.channels, c.channels) << c.what;
            EXPECT_EQ(info.samplesize, t_uint64(c.samplesize)) << c.what;
            EXPECT_EQ(info.sr, c.rate) << c.what;
            EXPECT_EQ(info.frames, c.frames) << c.what;
            EXPECT_EQ(info.framesize, t_uint64(c.channels * c.samplesize)) << c.what;
            EXPECT_EQ(info.datasize, datasize_of(c)) << c.what;
            EXPECT_EQ(info.dataoffset, c.dataoffset) << c.what;
            EXPECT_EQ(info.bigendian, c.bigendian) << c.what;
            EXPECT_EQ(fourcc_text(info.encoding), fourcc_text(c.encoding)) << c.what;
            EXPECT_STREQ(info.filename, name.c_str()) << c.what;
            EXPECT_EQ(info.inst, nullptr);
            EXPECT_EQ(info.marks, nullptr);
        }
    }
}

TEST(SoundFileInfo, OtherProgramsReadTheWrittenHeaders)
{
    if (!have("soxi"))
        GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    Folder dir;
    for (const auto& c : k_written) {
        const std::string name = dir.file(c.name);
        ASSERT_EQ(write_sound(name, c.format, datasize_of(c), c.channels, c.samplesize, c.rate, c.encoding), 0);
        if (!c.soxencoding)
            continue;   // sox reads no AIFF-C µ-law
        EXPECT_EQ(run("soxi -r '" + name + "'"), std::to_string(c.rate)) << c.what;
        EXPECT_EQ(run("soxi -c '" + name + "'"), std::to_string(c.channels)) << c.what;
        EXPECT_EQ(run("soxi -s '" + name + "'"), std::to_string(c.frames)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix: soxi prints more words after the kind.
        EXPECT_EQ(run("soxi -e '" + name + "'").rfind(c.soxencoding, 0), 0u)
            << c.what << ": " << run("soxi -e '" + name + "'");
    }
    // The sox checks have run by now; a skip here leaves out the python3 part alone.
    if (!have("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // python3's readers of plain integer files: wave (format tag 1), aifc, sunau
    struct Py {
        const char* module;
        const char* name;
    };
    // These files were written to the folder by the loop above, so the names must be among those
    // of k_written.
    for (const Py& py : {Py{"wave", "e.wav"}, Py{"wave", "h.wav"}, Py{"aifc", "a.aiff"}, Py{"aifc", "b.aif"},
                         Py{"sunau", "i.au"}}) {
        const Written* c = nullptr;
        for (const auto& w : k_written)
            if (std::string(w.name) == py.name)
                c = &w;
        ASSERT_NE(c, nullptr);
        // The script goes to the shell inside double quotes, so its own strings use single quotes.
        const std::string script = std::string("import warnings; warnings.simplefilter('ignore'); import ") +
                                   py.module + "; f = " + py.module + ".open('" + dir.file(py.name) +
                                   "', 'rb'); print(f.getframerate(), f.getnchannels(), f.getnframes(), "
                                   "f.getsampwidth())";
        // print puts one space between its values and ends with a newline, which run() removes.
        EXPECT_EQ(run("python3 -c \"" + script + "\""), std::to_string(c->rate) + " " +
                                                            std::to_string(c->channels) + " " +
                                                            std::to_string(c->frames) + " " +
                                                            std::to_string(c->samplesize))
            << py.module << " " << py.name;
    }
}

TEST(SoundFileInfo, FilesSoxWritesAreDescribedAsSoxSees)
{
    if (!have("sox"))
        GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    Folder dir;
    struct Case {
        const char* name;
        const char* options;   // output options
        long samplesize;
        t_fourcc encoding;
        long bigendian;
    };
    const std::vector<Case> cases = {
        {"s16.wav", "-b 16 -e signed-integer", 2, SF_ENCODING_NONE, 0},
        {"u8.wav", "-b 8 -e unsigned-integer", 1, SF_ENCODING_UNSN, 0},
        {"s24.wav", "-b 24 -e signed-integer", 3, SF_ENCODING_NONE, 0},
        {"f32.wav", "-b 32 -e floating-point", 4, SF_ENCODING_FL32, 0},
        {"ulaw.wav", "-e u-law", 1, SF_ENCODING_ULAW, 0},
        {"s16.aiff", "-b 16 -e signed-integer", 2, SF_ENCODING_NONE, 1},
        {"s24.aiff", "-b 24 -e signed-integer", 3, SF_ENCODING_NONE, 1},
        {"f32.aifc", "-b 32 -e floating-point", 4, SF_ENCODING_FL32, 1},
        {"s16.au", "-b 16 -e signed-integer", 2, SF_ENCODING_NONE, 1},
        {"f32.au", "-b 32 -e floating-point", 4, SF_ENCODING_FL32, 1},
        {"ulaw.au", "-e u-law", 1, SF_ENCODING_ULAW, 1},
    };
    for (long channels : {1L, 2L, 6L}) {
        for (const auto& c : cases) {
            // The channel count in front of the name keeps the files of the three rounds apart.
            const std::string name = dir.file(std::to_string(channels) + c.name);
            // a short noise at 32000 Hz, the same each run
            run("sox -R -n -r 32000 -c " + std::to_string(channels) + " " + c.options + " '" + name +
                "' synth 1234s whitenoise vol 0.5");
            // run() ignores the exit status, so a sox that failed shows up here as a missing file.
            ASSERT_TRUE(fs::exists(name)) << name;
            t_soundfileinfo info;
            ASSERT_EQ(sndfile_info(name.c_str(), 0, 0, &info), 0) << name;
            EXPECT_EQ(info.sr, 32000) << name;
            EXPECT_EQ(info.channels, channels) << name;
            // The frame count is compared with what soxi reports, not with the 1234 asked for.
            EXPECT_EQ(std::to_string(info.frames), run("soxi -s '" + name + "'")) << name;
            EXPECT_EQ(info.samplesize, t_uint64(c.samplesize)) << name;
            EXPECT_EQ(fourcc_text(info.encoding), fourcc_text(c.encoding)) << name;
            EXPECT_EQ(info.bigendian, c.bigendian) << name;
            // A chunk of odd length is followed by one pad byte that its size does not include.
            // The samples may therefore end one byte before the file does.
            const t_uint64 end = info.dataoffset + info.datasize;
            EXPECT_TRUE(end == fs::file_size(name) || end + 1 == fs::file_size(name))
                << name << ": the samples (and a pad byte) end the file at " << end;
        }
    }
}

// ---------------------------------------------------------------------------

Bytes aiff_file(const std::string& form, const Bytes& comm, const Bytes& extra, t_uint64 samples)
{
    Bytes body;
    put(body, form);
    // COMM is stored with the length it was given, whole or not, which is how the tests make
    // chunks that are cut short. No pad byte is added, so its length should be even.
    put(body, "COMM"), be32(body, static_cast<uint32_t>(comm.size())), body.insert(body.end(), comm.begin(), comm.end());
    body.insert(body.end(), extra.begin(), extra.end());
    // The chunk size includes the 8 bytes of offset and block size, both zero here, before the
    // samples.
    put(body, "SSND"), be32(body, static_cast<uint32_t>(samples + 8)), be32(body, 0), be32(body, 0);
    body.resize(body.size() + samples);
    Bytes file;
    // The FORM size is taken from the finished body, which includes the four characters of the
    // form type but not this heading.
    put(file, "FORM"), be32(file, static_cast<uint32_t>(body.size())), file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The frame count is written as 0, so a frame count read from such a file has to come from the
// size of the sound chunk. A compression type adds its four characters and two bytes for an empty
// name, 24 bytes instead of 18.
Bytes comm_body(uint16_t channels, uint16_t bits, double rate, const std::string& compression = "")
{
    Bytes c;
    be16(c, channels), be32(c, 0), be16(c, bits), rate80(c, rate);
    if (!compression.empty())
        put(c, compression), be16(c, 0);
    return c;
}

struct Described {
    t_errorcode err;
    t_soundfileinfo info;
};
// The file exists just for the duration of the call. With type 0 the suffix of name chooses the
// reader. If info.inst or info.marks is set on return, the caller has to free it with
// sysmem_freeptr.
Described describe(const Bytes& bytes, const char* name, t_fourcc type)
{
    Folder dir;
    const std::string file = dir.file(name);
    write_bytes(file, bytes);
    Described d{};
    d.err = sndfile_info(file.c_str(), 0, type, &d.info);
    return d;
}

TEST(SoundFileReaders, AiffCommAndCompressionTypes)
{
    struct Case {
        const char* what;
        std::string form;
        Bytes comm;
        t_errorcode err;
        long samplesize;
        t_fourcc encoding;
        long bigendian;
    };
    // A compression type that fixes the width wins over the bits field: fl32 with 16 bits gives 4
    // bytes and alaw gives 1. NONE keeps the width of the field, rounded up to bytes, so 12 bits
    // take 2. Of the accepted types sowt alone gives little-endian samples.
    const std::vector<Case> cases = {
        {"AIFF 16-bit", "AIFF", comm_body(2, 16, 44100), 0, 2, SF_ENCODING_NONE, 1},
        {"AIFF 12-bit stored in 2 bytes", "AIFF", comm_body(1, 12, 44100), 0, 2, SF_ENCODING_NONE, 1},
        {"AIFF-C sowt", "AIFC", comm_body(2, 16, 44100, "sowt"), 0, 2, SF_ENCODING_NONE, 0},
        {"AIFF-C NONE 24-bit keeps its width", "AIFC", comm_body(2, 24, 44100, "NONE"), 0, 3, SF_ENCODING_NONE, 1},
        {"AIFF-C NONE 32-bit keeps its width", "AIFC", comm_body(2, 32, 44100, "NONE"), 0, 4, SF_ENCODING_NONE, 1},
        {"AIFF-C in24", "AIFC", comm_body(2, 24, 44100, "in24"), 0, 3, SF_ENCODING_NONE, 1},
        {"AIFF-C IN32", "AIFC", comm_body(2, 32, 44100, "IN32"), 0, 4, SF_ENCODING_NONE, 1},
        {"AIFF-C fl32 with 16 bits", "AIFC", comm_body(2, 16, 44100, "fl32"), 0, 4, SF_ENCODING_FL32, 1},
        {"AIFF-C FL64", "AIFC", comm_body(2, 64, 44100, "FL64"), 0, 8, SF_ENCODING_FL64, 1},
        {"AIFF-C alaw", "AIFC", comm_body(2, 16, 44100, "alaw"), 0, 1, SF_ENCODING_ALAW, 1},
        {"AIFF-C ULAW", "AIFC", comm_body(2, 16, 44100, "ULAW"), 0, 1, SF_ENCODING_ULAW, 1},
        {"AIFF-C without a compression type", "AIFC", comm_body(2, 16, 44100), 0, 2, SF_ENCODING_NONE, 1},
        {"AIFF-C unknown compression", "AIFC", comm_body(2, 16, 44100, "ima4"), -1, 0, 0, 0},
        {"COMM cut before the rate", "AIFF", Bytes(12, 0), -1, 0, 0, 0},
        {"compression type cut short", "AIFC", [] { Bytes c = comm_body(2, 16, 44100); put(c, "fl"); return c; }(),
         -1, 0, 0, 0},
        {"form of another kind", "8SVX", comm_body(2, 16, 44100), -1, 0, 0, 0},
        {"no channels", "AIFF", comm_body(0, 16, 44100), -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Described d = describe(aiff_file(c.form, c.comm, {}, 400), "x.aif", 0);
        EXPECT_EQ(d.err, c.err) << c.what;
        // After an error there is no description to check; a wrong error code has been reported by
        // the line above.
        if (c.err || d.err)
            continue;
        EXPECT_EQ(d.info.samplesize, t_uint64(c.samplesize)) << c.what;
        EXPECT_EQ(fourcc_text(d.info.encoding), fourcc_text(c.encoding)) << c.what;
        EXPECT_EQ(d.info.bigendian, c.bigendian) << c.what;
        EXPECT_EQ(d.info.sr, 44100) << c.what;
        // Both sides round down to whole frames: with two channels of 24 bits, 400 / 6 gives 66.
        EXPECT_EQ(d.info.frames, 400 / d.info.framesize) << c.what;
    }
    // the 16-bit stereo file: the samples begin 16 bytes after the SSND id
    Bytes file = aiff_file("AIFF", comm_body(2, 16, 44100), {}, 400);
    Described d = describe(file, "y.aiff", SF_TYPE_AIFF);
    ASSERT_EQ(d.err, 0);
    EXPECT_EQ(d.info.frames, 100u);
    EXPECT_EQ(d.info.framesize, 4u);
    // The heading of FORM with its type takes 12 bytes, COMM 8 + 18, and SSND 16 before its
    // samples: 54 in all.
    EXPECT_EQ(d.info.dataoffset, 12u + 8 + 18 + 16);
}

TEST(SoundFileReaders, AiffInstrumentAndMarkersCopiedInHostOrder)
{
    Bytes inst;
    // The 20 bytes are six single bytes and seven 16-bit values. In the copy the chunk heading
    // comes first, so the single bytes lie at 8 to 13 and the values at 14, 16 and so on up to 26.
    put(inst, "INST"), be32(inst, 20);
    inst.insert(inst.end(), {60, 0, 0, 127, 1, 127});
    be16(inst, 0xFFFE), be16(inst, 1), be16(inst, 0x0102), be16(inst, 0x0304), be16(inst, 2), be16(inst, 0x0506),
        be16(inst, 0x0708);
    Bytes mark;
    put(mark, "MARK");
    Bytes markers;
    be16(markers, 3);   // promises three; the chunk holds two
    // A marker has a 16-bit id, a 32-bit position and a name with its length in front. With "abc"
    // that is 2 + 4 + 1 + 3 = 10 bytes. The two-letter name below needs a zero after it to reach
    // 10 as well.
    be16(markers, 7), be32(markers, 0x00010002), markers.push_back(3), put(markers, "abc");   // even: no pad
    be16(markers, 9), be32(markers, 0x00000400), markers.push_back(2), put(markers, "xy"), markers.push_back(0);
    be32(mark, static_cast<uint32_t>(markers.size())), mark.insert(mark.end(), markers.begin(), markers.end());
    Bytes extra = inst;
    extra.insert(extra.end(), mark.begin(), mark.end());
    Described d = describe(aiff_file("AIFF", comm_body(1, 16, 8000), extra, 64), "m.aiff", 0);
    ASSERT_EQ(d.err, 0);
    ASSERT_NE(d.info.inst, nullptr);
    ASSERT_NE(d.info.marks, nullptr);
    // Read through memcpy, which gives the value in host order and has no need of an aligned
    // address. The position at offset 22, for one, is not on a multiple of four.
    auto u16 = [](const char* p) { uint16_t v; std::memcpy(&v, p, 2); return v; };
    auto u32 = [](const char* p) { uint32_t v; std::memcpy(&v, p, 4); return v; };
    EXPECT_GE(sysmem_ptrsize(d.info.inst), 28u);
    EXPECT_EQ(std::string(d.info.inst, 4), "INST");
    EXPECT_EQ(u32(d.info.inst + 4), 20u);
    EXPECT_EQ(u16(d.info.inst + 14), 0xFFFE);
    EXPECT_EQ(u16(d.info.inst + 18), 0x0102);
    EXPECT_EQ(u16(d.info.inst + 20), 0x0304);
    // Still the high byte of 0x0506, as in the file, while the values before it were turned to
    // host order.
    EXPECT_EQ(static_cast<unsigned char>(d.info.inst[24]), 0x05) << "the release loop stays as stored";
    EXPECT_GE(sysmem_ptrsize(d.info.marks), 272u);
    EXPECT_EQ(u32(d.info.marks + 4), markers.size());
    // The count is corrected from 3 to 2, so code that walks the copy by this number stays inside
    // it. The chunk size at offset 4 keeps its 22 bytes: 2 + 10 + 10.
    EXPECT_EQ(u16(d.info.marks + 8), 2) << "only the markers the chunk holds are counted";
    EXPECT_EQ(u16(d.info.marks + 10), 7);
    EXPECT_EQ(u32(d.info.marks + 12), 0x00010002u);
    // The second marker starts 10 bytes after the first, at 20, and its position follows at 22.
    EXPECT_EQ(u16(d.info.marks + 20), 9);
    EXPECT_EQ(u32(d.info.marks + 22), 0x400u);
    sysmem_freeptr(d.info.inst);
    sysmem_freeptr(d.info.marks);

    // a chunk claiming more than the file holds is copied only as far as the file goes
    Bytes file = aiff_file("AIFF", comm_body(1, 16, 8000), {}, 8);
    // The chunk claims almost 2 GB but has 8 bytes: a count of 1000, one id and one position. Even
    // that marker is incomplete without its name, so the expected count is 0.
    put(file, "MARK"), be32(file, 0x7FFFFFF0), be16(file, 1000), be16(file, 1), be32(file, 5);
    Described big = describe(file, "big.aiff", 0);
    ASSERT_EQ(big.err, 0);
    ASSERT_NE(big.info.marks, nullptr);
    // The size of the copy must follow what is in the file, not the size that the chunk claims.
    EXPECT_LT(sysmem_ptrsize(big.info.marks), 4096u);
    EXPECT_EQ(u16(big.info.marks + 8), 0);
    sysmem_freeptr(big.info.marks);
    if (big.info.inst)
        sysmem_freeptr(big.info.inst);
}

// The fmt chunk gets 16 bytes plus the extension. A fmtsize other than 0 then cuts it or fills it
// up with zeros, whatever the fields say. The data chunk comes last, with 96 bytes of zeros.
Bytes wave_file(uint16_t tag, uint16_t channels, uint16_t bits, const Bytes& extension, uint32_t fmtsize = 0,
                const std::string& form = "WAVE")
{
    Bytes fmt;
    le16(fmt, tag), le16(fmt, channels), le32(fmt, 8000), le32(fmt, 8000u * channels * bits / 8),
        le16(fmt, static_cast<uint16_t>(channels * bits / 8)), le16(fmt, bits);
    fmt.insert(fmt.end(), extension.begin(), extension.end());
    if (fmtsize)
        fmt.resize(fmtsize);
    Bytes file;
    // The RIFF size is left at 0, so these files are readable only if the reader does not rely on
    // it.
    put(file, "RIFF"), le32(file, 0), put(file, form);
    // Takes 8 + 3 + 1 = 12 bytes. A reader that forgets the pad byte looks for the fmt chunk one
    // byte too early and does not find it.
    put(file, "LIST"), le32(file, 3), put(file, "abc"), file.push_back(0);   // odd chunk, padded
    put(file, "fmt "), le32(file, static_cast<uint32_t>(fmt.size())), file.insert(file.end(), fmt.begin(), fmt.end());
    put(file, "data"), le32(file, 96), file.resize(file.size() + 96);
    return file;
}

// The 24 bytes after the common 16 make a fmt chunk of 40. The valid bits are set to 16 for every
// caller, also beside 8 or 32 bits per sample, so the expected sample size comes from the bits
// field.
Bytes extensible(uint8_t x, bool swapped)
{
    Bytes e;
    le16(e, 22), le16(e, 16), le32(e, 3);
    Bytes guid = {x, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // The first four bytes and the next two pairs are each reversed, which moves x from byte 0 to
    // byte 3. The last eight bytes are single ones and stay.
    if (swapped)
        guid = {0, 0, 0, x, 0, 0, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    e.insert(e.end(), guid.begin(), guid.end());
    return e;
}

TEST(SoundFileReaders, WaveFormatsAndShortOrLongFmtChunks)
{
    struct Case {
        const char* what;
        Bytes file;
        t_errorcode err;
        t_fourcc encoding;
        long samplesize;
    };
    // An unknown tag or GUID is no error: the file is described with SF_ENCODING_UNKNOWN and the
    // width from its bits field. Chunks of 14 or 48 bytes are refused, and so is an extensible one
    // of 18 bytes, which has no room for its GUID.
    const std::vector<Case> cases = {
        {"8-bit PCM", wave_file(1, 1, 8, {}), 0, SF_ENCODING_UNSN, 1},
        {"16-bit PCM", wave_file(1, 2, 16, {}), 0, SF_ENCODING_NONE, 2},
        {"float", wave_file(3, 2, 32, {}), 0, SF_ENCODING_FL32, 4},
        {"double", wave_file(3, 1, 64, {}), 0, SF_ENCODING_FL64, 8},
        {"A-law", wave_file(6, 1, 8, {}), 0, SF_ENCODING_ALAW, 1},
        {"µ-law", wave_file(7, 1, 8, {}), 0, SF_ENCODING_ULAW, 1},
        {"extensible PCM", wave_file(0xFFFE, 2, 16, extensible(1, false)), 0, SF_ENCODING_NONE, 2},
        {"extensible float", wave_file(0xFFFE, 2, 32, extensible(3, false)), 0, SF_ENCODING_FL32, 4},
        {"extensible A-law, fields reversed", wave_file(0xFFFE, 2, 8, extensible(6, true)), 0, SF_ENCODING_ALAW, 1},
        {"extensible µ-law", wave_file(0xFFFE, 2, 8, extensible(7, false)), 0, SF_ENCODING_ULAW, 1},
        {"extensible unknown", wave_file(0xFFFE, 2, 16, extensible(9, false)), 0, SF_ENCODING_UNKNOWN, 2},
        {"unknown tag", wave_file(0x55, 2, 16, {}), 0, SF_ENCODING_UNKNOWN, 2},
        {"fmt of 48 bytes", wave_file(1, 2, 16, {}, 48), -1, 0, 0},
        {"fmt of 14 bytes", wave_file(1, 2, 16, {}, 14), -1, 0, 0},
        {"extensible fmt of 18 bytes", wave_file(0xFFFE, 2, 16, {0, 0}), -1, 0, 0},
        {"RIFF of another form", wave_file(1, 2, 16, {}, 0, "AVI "), -1, 0, 0},
    };
    for (const auto& c : cases) {
        qortest::ConsoleCapture capture;
        Described d = describe(c.file, "w.wav", 0);
        EXPECT_EQ(d.err, c.err) << c.what;
        if (c.err || d.err)
            continue;
        EXPECT_EQ(fourcc_text(d.info.encoding), fourcc_text(c.encoding)) << c.what;
        EXPECT_EQ(d.info.samplesize, t_uint64(c.samplesize)) << c.what;
        EXPECT_EQ(d.info.bigendian, 0) << c.what;
        EXPECT_EQ(d.info.datasize, 96u) << c.what;
        // The 96 bytes of samples end the file, so they start that far from its end however long
        // the fmt chunk is.
        EXPECT_EQ(d.info.dataoffset, c.file.size() - 96) << c.what;
        // Both sides are compared, so the message must appear in the one row and be absent from
        // the others. The row is recognised by its text: a new name in the table has to be
        // repeated here.
        EXPECT_EQ(capture.contains("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat"),
                  std::string(c.what) == "unknown tag")
            << c.what;
    }
}

TEST(SoundFileReaders, AuHeaders)
{
    // The header gives 32 as the start of the samples, although its fields end at 24. The 8 bytes
    // between are zeros, so a reader that assumes 24 fails the offset check below.
    auto au = [](uint32_t magic, uint32_t size, uint32_t encoding, t_uint64 samples) {
        Bytes b;
        be32(b, magic), be32(b, 32), be32(b, size), be32(b, encoding), be32(b, 11025), be32(b, 2);
        b.resize(32 + samples);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        t_errorcode err;
        t_uint64 datasize;
        long samplesize;
        t_fourcc encoding;
    };
    // A given size limits the data, 40 of the 100 bytes in the first row. With 0xFFFFFFFF the size
    // counts as not given, and the data go to the end of the file.
    const std::vector<Case> cases = {
        {"size given", au(0x2E736E64, 40, 3, 100), 0, 40, 2, SF_ENCODING_NONE},
        {"size not given", au(0x2E736E64, 0xFFFFFFFF, 3, 100), 0, 100, 2, SF_ENCODING_NONE},
        {"µ-law", au(0x2E736E64, 100, 1, 100), 0, 100, 1, SF_ENCODING_ULAW},
        {"24-bit", au(0x2E736E64, 96, 4, 100), 0, 96, 3, SF_ENCODING_NONE},
        {"double", au(0x2E736E64, 96, 7, 100), 0, 96, 8, SF_ENCODING_FL64},
        {"unknown encoding", au(0x2E736E64, 96, 27, 100), -1, 0, 0, 0},
        {"wrong magic", au(0x2E736E65, 96, 3, 100), -1, 0, 0, 0},
        {"cut short", Bytes{'.', 's', 'n', 'd', 0, 0}, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Described d = describe(c.file, "s.au", 0);
        EXPECT_EQ(d.err, c.err) << c.what;
        if (c.err || d.err)
            continue;
        EXPECT_EQ(d.info.datasize, c.datasize) << c.what;
        EXPECT_EQ(d.info.dataoffset, 32u) << c.what;
        EXPECT_EQ(d.info.samplesize, t_uint64(c.samplesize)) << c.what;
        EXPECT_EQ(fourcc_text(d.info.encoding), fourcc_text(c.encoding)) << c.what;
        EXPECT_EQ(d.info.sr, 11025) << c.what;
        EXPECT_EQ(d.info.bigendian, 1) << c.what;
    }
}

// Where the samples are: after an AIFF sound chunk's offset, and never past
// the end of the file (a file cut short, or a size left open while recording,
// describes the samples that are there).
TEST(SoundFileReaders, TheSamplesLieWhereTheHeaderSaysAndWithinTheFile)
{
    // 16-bit stereo AIFF: the sound chunk with an offset, its size, and the bytes that follow
    auto aiff = [](uint32_t offset, uint32_t declared, size_t present) {
        Bytes file = aiff_file("AIFF", comm_body(2, 16, 44100), {}, 0);
        // Without samples the sound chunk is just its heading, the last 16 bytes: id, size, offset
        // and block size.
        file.resize(file.size() - 16);   // the sound chunk is made here
        // The declared size counts the samples after the two fields, whether or not that many
        // follow in the file.
        put(file, "SSND"), be32(file, declared + 8), be32(file, offset), be32(file, 0);
        file.resize(file.size() + present);
        return file;
    };
    auto wave = [](uint32_t declared, size_t present) {
        Bytes file = wave_file(1, 2, 16, {});
        // Takes away the old data chunk, 8 bytes of heading and 96 of samples. The new samples
        // then start at 12 + 12 + 24 + 8 = 56.
        file.resize(file.size() - 104);
        put(file, "data"), le32(file, declared), file.resize(file.size() + present);
        return file;
    };
    auto au = [](uint32_t offset, uint32_t declared, size_t present) {
        Bytes b;
        be32(b, 0x2E736E64), be32(b, offset), be32(b, declared), be32(b, 3), be32(b, 11025), be32(b, 2);
        // The 24 bytes of fields are followed by the samples, whatever offset the header claims.
        b.resize(24 + present);
        return b;
    };
    const size_t aiffstart = 12 + 8 + 18 + 16;   // the samples of a sound chunk without an offset
    struct Case {
        const char* what;
        Bytes file;
        const char* name;
        t_uint64 dataoffset;   // from the start of the file
        t_uint64 datasize;
    };
    // An AIFF offset moves the start and shortens the data: with 4, 400 - 4 = 396 bytes remain. An
    // offset beyond the data is still reported as the header gives it, but with a size of 0. A
    // declared size larger than the file is cut to what is there, 200 of 1000 bytes.
    const std::vector<Case> cases = {
        {"AIFF, offset 0", aiff(0, 400, 400), "a.aif", aiffstart, 400},
        {"AIFF, offset 4", aiff(4, 400, 400), "a.aif", aiffstart + 4, 396},
        {"AIFF, offset past the chunk", aiff(1000, 400, 400), "a.aif", aiffstart + 1000, 0},
        {"AIFF cut short", aiff(0, 400, 100), "a.aif", aiffstart, 100},
        {"WAVE cut short", wave(1000, 200), "w.wav", 44 + 12, 200},
        {"WAVE with its size left open", wave(0xFFFFFFFF, 64), "w.wav", 44 + 12, 64},
        {"AU cut short", au(24, 1000, 100), "s.au", 24, 100},
        {"AU offset past the end", au(500, 40, 100), "s.au", 500, 0},
    };
    for (const auto& c : cases) {
        Described d = describe(c.file, c.name, 0);
        ASSERT_EQ(d.err, 0) << c.what;
        EXPECT_EQ(d.info.dataoffset, c.dataoffset) << c.what;
        EXPECT_EQ(d.info.datasize, c.datasize) << c.what;
        // With no data the offset may lie beyond the end, at 500 in a file of 124 bytes, so the
        // limit is checked just for rows that have samples.
        EXPECT_LE(d.info.datasize ? d.info.dataoffset + d.info.datasize : 0, c.file.size()) << c.what;
    }
}

TEST(SoundFileReaders, TypesAndMissingFiles)
{
    Bytes wave = wave_file(1, 2, 16, {});
    struct Case {
        const char* what;
        const char* name;
        t_fourcc type;
        t_errorcode err;
    };
    // A given type decides over the suffix: t.bin is read as WAVE, and t.wav fails under the AIFF
    // reader. The suffix counts when the type is 0, in capitals too; with neither of them there is
    // no reader to choose.
    const std::vector<Case> cases = {
        {"WAVE by type", "t.bin", SF_TYPE_WAVE, 0},
        {".WAV by type", "t.bin", SF_TYPE_DOTWAV, 0},
        {"by suffix", "t.WAV", 0, 0},
        {"a type no reader knows", "t.wav", t_fourcc(0x54455854u), -1},
        {"the AIFF reader on a WAVE file", "t.wav", SF_TYPE_AIFF, -1},
        {"no suffix, no type", "t", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(wave, c.name, c.type).err, c.err) << c.what;
    t_soundfileinfo info;
    EXPECT_NE(sndfile_info("/nonexistent/folder/none.wav", 0, 0, &info), 0);
    // a name longer than the description holds is cut to 127 characters
    Folder dir;
    // The name has 154 characters and the folder 24 with its slash. The cut at 127 therefore falls
    // among the n's, before the suffix. The call still succeeds with type 0, so the reader was
    // chosen by the full name.
    const std::string longname = dir.file(std::string(150, 'n') + ".wav");
    write_bytes(longname, wave);
    ASSERT_EQ(sndfile_info(longname.c_str(), 0, 0, &info), 0);
    EXPECT_EQ(std::strlen(info.filename), 127u);
    EXPECT_EQ(std::string(info.filename), longname.substr(0, 127));
}

TEST(SoundFileReaders, ExtendedValuesAsAiffReadsThem)
{
    struct Case {
        Bytes bytes;
        double value;
    };
    // In the first row 0x400E less the bias 16383 is 15, and the mantissa 0xAC44 scaled by it
    // gives 44100. The top bit of the second row makes it negative. With all exponent bits set the
    // function is expected to give 1 or -1 by sign, not infinity.
    const std::vector<Case> cases = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0xC0, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, -48000.0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, -1.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1}, 1.0 + std::ldexp(1.0, -63)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aiff_extended80ToDouble(c.bytes.data()), c.value) << c.value;
}

TEST(SoundFileGuids, CompareCopyAndReverse)
{
    t_sf_guid pcm, copy, other;
    sf_guid_forencoding(SF_ENCODING_NONE, &pcm);
    sf_guid_assign(&copy, &pcm);
    EXPECT_TRUE(sf_guid_equal(&pcm, &copy));
    sf_guid_forencoding(SF_ENCODING_FL64, &other);
    EXPECT_FALSE(sf_guid_equal(&pcm, &other));
    // The first byte is the format tag, 3 for both float widths.
    EXPECT_EQ(other.bytes[0], 3);
    sf_guid_swapbyteorder(&copy);
    // Byte 0 has moved to byte 3 and byte 6 to byte 7, as these belong to fields of four and two
    // bytes. Byte 8 starts the part made of single bytes and stays where it is.
    EXPECT_EQ(copy.bytes[3], 1);
    EXPECT_EQ(copy.bytes[7], 0x10);
    EXPECT_EQ(copy.bytes[8], 0x80);
    // Reversing the fields twice gives back the start, so the comparison below holds only if
    // sf_guid_fixbyteorder leaves these bytes as they are.
    sf_guid_fixbyteorder(&copy);
    sf_guid_swapbyteorder(&copy);
    EXPECT_TRUE(sf_guid_equal(&pcm, &copy));
}

}  // namespace
