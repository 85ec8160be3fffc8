// The "jsoundfile" object: files written with "writefloats" in each format
// and read back with "readfloats" (and by sox), channel means, clipping, a
// refused format leaving the old file whole, AIFF instrument data and
// markers, files no format knows opening as raw, and playback forwards,
// backwards, at half speed, with the end-of-play function.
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
#include "jpatcherlib/audio/jsoundfile.h"
#include "core/object/plugin_call.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr t_fourcc k_flac = 0x464C4143, k_wave = 0x57415645, k_aiff = 0x41494646, k_data = 0x44415441;

// Makes a fresh directory and registers it as a path id, and its destructor deletes the directory
// with its contents. The tests declare it before their SoundFile objects, so those are freed first
// and the directory goes last.
struct Folder {
    fs::path path;
    short id = 0;
    Folder()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qor_jsoundfile_XXXXXX";
        path = ::mkdtemp(tmpl);
        char name[MAX_PATH_CHARS];
        EXPECT_EQ(path_frompathname(path.c_str(), &id, name), 0);
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Looks a method up by name and calls it through a function type built from the argument types as
// passed. The compiler can't check these against the real method, so callers must give the exact
// types: 1L makes a long parameter, 256ul an unsigned long, and a plain 1 would make an int and
// call through the wrong signature.
template <typename R, typename... Args>
QOR_CALLS_PLUGIN R call(t_object* x, const char* name, Args... args)
{
    method m = object_getmethod(x, gensym(name));
    EXPECT_NE(m, nullptr) << name;
    return fn_cast<R (*)(t_object*, Args...)>(m)(x, args...);
}

// Owns one "jsoundfile" object and frees it at the end of its scope, so it must not be copied. The
// usual order is open to record the folder and name, then "format" and "sr", then write, then open
// again to read the result back.
struct SoundFile {
    t_object* x;
    SoundFile()
    {
        // Runs for each SoundFile, before object_new needs the class, so the class setup has to
        // stand being called repeatedly.
        jsoundfile_initclass();
        x = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jsoundfile")));
    }
    ~SoundFile() { object_free(x); }
    // The name is handed over as a pointer into the caller's string. A path of 0 goes with a full
    // file name, a folder id with a bare one. The playing tests pass a channel count, and 1024 as
    // playlength where sound is expected.
    long open(short path, const std::string& name, unsigned long channels = 0, unsigned long playlength = 0)
    {
        return call<long>(x, "open", static_cast<long>(path), name.c_str(), channels, playlength);
    }
    // Takes interleaved samples and passes a frame count, not a sample count: 6 samples in 2
    // channels are 3 frames. There is no file argument, because the target is what the last open
    // recorded.
    long write(const std::vector<float>& samples, long channels, long bits, bool isfloat)
    {
        return call<long>(x, "writefloats", samples.data(), static_cast<unsigned long>(samples.size() / channels),
                          channels, bits, static_cast<unsigned char>(isfloat));
    }
    std::vector<float> read(unsigned long start, unsigned long frames, long channels)
    {
        // The fill value lies far outside the range of the test signals, so frames that readfloats
        // leaves untouched show up as large errors instead of passing for silence.
        std::vector<float> out(frames * channels, -99.0f);
        call<void>(x, "readfloats", out.data(), start, frames, channels);
        return out;
    }
    long get(const char* name) { return call<long>(x, name); }
};

std::vector<float> signal(size_t frames, long channels)
{
    std::vector<float> s(frames * channels);
    for (size_t k = 0; k < frames; ++k)
        for (long c = 0; c < channels; ++c)
            s[k * channels + c] = static_cast<float>(0.9 * std::sin(0.01 * k * (c + 1)) * (c % 2 ? -1 : 1));
    return s;
}

// Returns what a shell command prints, without trailing newlines and spaces, so "16\n" compares
// equal to "16". Error output is dropped and the exit status ignored, so a command that fails
// without printing gives an empty string; the checks for sox and soxi rely on that.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST(JSoundFile, WriteThenReadEachFormat)
{
    struct Case {
        const char* what;
        const char* name;
        t_fourcc format;
        long channels, bits;
        bool isfloat;
        // Largest allowed error per sample: one step of the integer size, 1/32768 for 16 bits and
        // 1/8388608 for 24. Floats must come back exactly, hence 0. For 32-bit integers 1e-9 is
        // about two steps of 1/2^31.
        double tolerance;
        // The raw case is written at 48000 like the others but reads back as 44100, since a raw
        // file has no header to keep the rate in.
        long rate;              // as read back
        const char* soxbits;    // soxi -b, or null when sox does not read the kind
    };
    const std::vector<Case> cases = {
        {"AIFF 16-bit", "a.aiff", k_aiff, 2, 16, false, 1.0 / 32768, 48000, "16"},
        {"AIFF-C float", "b.aif", k_aiff, 2, 32, true, 0, 48000, "32"},
        {"WAV 24-bit by default", "c.wav", k_wave, 2, 0, false, 1.0 / 8388608, 48000, "24"},
        {"WAV 6 channels 16-bit", "d.wav", k_wave, 6, 16, false, 1.0 / 32768, 48000, "16"},
        {"FLAC 16-bit", "e.flac", k_flac, 1, 16, false, 1.0 / 32768, 48000, "16"},
        {"FLAC 24-bit", "f.flac", k_flac, 2, 24, false, 1.0 / 8388608, 48000, "24"},
        {"raw 32-bit integers", "g.raw", k_data, 1, 32, false, 1e-9, 44100, nullptr},
        {"WAV 32-bit integers", "i.wav", k_wave, 2, 32, false, 1e-9, 48000, "32"},
        {"WAV 6 channels 32-bit integers", "j.wav", k_wave, 6, 32, false, 1e-9, 48000, "32"},
        {"WAV 32-bit floats", "k.wav", k_wave, 2, 32, true, 0, 48000, "32"},
        {"AIFF-C float named .aifc", "l.aifc", k_aiff, 2, 32, true, 0, 48000, "32"},
    };
    Folder dir;
    for (const auto& c : cases) {
        // A new object for each case keeps the format and rate set for one case from leaking into
        // the next.
        SoundFile f;
        EXPECT_EQ(f.get("getformat"), static_cast<long>(k_flac)) << "a new object writes FLAC";
        // The open fails but is still needed: it records the folder and name that the write below
        // uses.
        EXPECT_EQ(f.open(dir.id, c.name), -1) << c.what << ": no file yet";
        call<void>(f.x, "format", static_cast<unsigned long>(c.format));
        call<void>(f.x, "sr", 48000.0);
        const std::vector<float> in = signal(1000, c.channels);
        qortest::ConsoleCapture capture;
        // A failed ASSERT leaves the whole test, so later cases don't run. The capture starts just
        // before the write, so the last console text can explain the failure.
        ASSERT_EQ(f.write(in, c.channels, c.bits, c.isfloat), 0)
            << c.what << ": " << (capture.texts().empty() ? "" : capture.texts().back());
        ASSERT_EQ(f.open(dir.id, c.name), 0) << c.what;
        EXPECT_EQ(f.get("getformat"), static_cast<long>(c.format)) << c.what;
        EXPECT_EQ(f.get("getsr"), c.rate) << c.what;
        EXPECT_EQ(f.get("getchannelcount"), c.format == k_data ? 1 : c.channels) << c.what;
        EXPECT_EQ(f.get("getlength"), 1000) << c.what;
        const std::vector<float> out = f.read(0, 1000, c.channels);
        // Keeps just the largest error, so a bad format gives one failure line and not thousands.
        double worst = 0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max(worst, std::fabs(double(in[i]) - out[i]));
        EXPECT_LE(worst, c.tolerance) << c.what;
        // a part from the middle
        const std::vector<float> part = f.read(500, 10, c.channels);
        // The index counts samples, not frames: with 2 channels, frame 500 begins at sample 1000.
        EXPECT_NEAR(part[0], in[500 * c.channels], c.tolerance + 1e-12) << c.what;
        // Without soxi these checks are skipped silently, and the test still passes on the
        // read-back checks above.
        if (c.soxbits && !run("command -v soxi").empty()) {
            EXPECT_EQ(run("soxi -b " + dir.file(c.name)), c.soxbits) << c.what;
            EXPECT_EQ(run("soxi -s " + dir.file(c.name)), "1000") << c.what;
            EXPECT_EQ(run("soxi -c " + dir.file(c.name)), std::to_string(c.channels)) << c.what;
            // the encoding asked for: integers when the float flag is not set
            if (c.bits == 32 && c.format != k_data) {
                EXPECT_EQ(run("soxi -e " + dir.file(c.name)), c.isfloat ? "Floating Point PCM" : "Signed Integer PCM")
                    << c.what;
            }
        }
    }
    // raw floats read back only with "forcefloat"
    SoundFile f;
    f.open(dir.id, "h.raw");
    call<void>(f.x, "format", static_cast<unsigned long>(k_data));
    // These values are exact in binary, so whole vectors can be compared with ==. The 3.0 shows
    // that float output is not clipped.
    const std::vector<float> in = {0.5f, -0.25f, 1.0f, 3.0f};
    ASSERT_EQ(f.write(in, 1, 32, true), 0);
    ASSERT_EQ(f.open(dir.id, "h.raw"), 0);
    // Without the attribute the same bits are taken as integers: 0.5f is 0x3F000000, which as a
    // fraction of 2^31 is 0.4921875.
    EXPECT_NE(f.read(0, 4, 1), in);
    // Set after the open, and it must act on the next read without opening the file again.
    object_attr_setchar(f.x, gensym("forcefloat"), 1);
    EXPECT_EQ(f.read(0, 4, 1), in);
    Bytes bytes(4);
    std::ifstream(dir.file("h.raw"), std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), 4);
    // The first sample, 0.5f or 0x3F000000, is stored with its high byte first.
    EXPECT_EQ(bytes, (Bytes{0x3F, 0, 0, 0}));
}

TEST(JSoundFile, ChannelsMeansAndClipping)
{
    Folder dir;
    SoundFile f;
    f.open(dir.id, "s.wav");
    call<void>(f.x, "format", static_cast<unsigned long>(k_wave));
    // Three stereo frames: (0.5, 0.25), (-0.5, 0) and (2, -3). The last is out of range on
    // purpose.
    ASSERT_EQ(f.write({0.5f, 0.25f, -0.5f, 0.0f, 2.0f, -3.0f}, 2, 32, false), 0);
    ASSERT_EQ(f.open(dir.id, "s.wav"), 0);
    // Asking for 1 channel of a 2-channel file gives the mean of each frame: (0.5 + 0.25) / 2 =
    // 0.375, then (-0.5 + 0) / 2 = -0.25.
    const std::vector<float> mean = f.read(0, 3, 1);
    EXPECT_NEAR(mean[0], 0.375, 1e-6);
    EXPECT_NEAR(mean[1], -0.25, 1e-6);
    const std::vector<float> pairs = f.read(0, 3, 2);
    EXPECT_NEAR(pairs[0], 0.5, 1e-6);
    EXPECT_NEAR(pairs[1], 0.25, 1e-6);
    // Indexes 4 and 5 are the third frame. The tolerance allows for the largest positive integer
    // lying just below 1.0.
    EXPECT_NEAR(pairs[4], 1.0, 1e-6) << "integers are clipped";
    EXPECT_NEAR(pairs[5], -1.0, 1e-6) << "integers are clipped";
}

// A sample that is not a number goes into a 32-bit integer file as silence,
// not as the lowest value.
TEST(JSoundFile, NotANumberIsWrittenAsSilence)
{
    Folder dir;
    SoundFile f;
    f.open(dir.id, "n.wav");
    call<void>(f.x, "format", static_cast<unsigned long>(k_wave));
    // Both signs of NaN are tried, with a normal sample between them to show that its neighbours
    // don't disturb it.
    ASSERT_EQ(f.write({std::nanf(""), 0.5f, -std::nanf("")}, 1, 32, false), 0);
    ASSERT_EQ(f.open(dir.id, "n.wav"), 0);
    const std::vector<float> back = f.read(0, 3, 1);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_NEAR(back[1], 0.5, 1e-6);
    EXPECT_EQ(back[2], 0.0f);
}

TEST(JSoundFile, RefusedWritesLeaveTheOldFile)
{
    Folder dir;
    SoundFile f;
    f.open(dir.id, "k.wav");
    call<void>(f.x, "format", static_cast<unsigned long>(k_wave));
    ASSERT_EQ(f.write(signal(100, 1), 1, 16, false), 0);
    // The refused write below has 50 frames against 100 here, so if it replaced or cut the file
    // the size would change.
    const auto before = fs::file_size(dir.file("k.wav"));
    qortest::ConsoleCapture capture;
    EXPECT_EQ(f.write(signal(50, 1), 1, 12, false), -1) << "no WAV writer for 12 bits";
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jsoundfile_writefloats: bogus format specified"));
    EXPECT_EQ(fs::file_size(dir.file("k.wav")), before);
    EXPECT_EQ(f.write({}, 1, 16, false), -1) << "nothing to write";
    // Counts what is left in the folder after the refused writes; k.wav alone is expected.
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir.path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left";
    SoundFile fresh;   // no file recorded
    // Nothing was opened on this object, so there is no recorded file to write to and the call
    // must fail.
    EXPECT_EQ(fresh.write(signal(10, 1), 1, 16, false), -1);

    // a file written again keeps its permission bits
    fs::permissions(dir.file("k.wav"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(f.write(signal(20, 1), 1, 16, false), 0);
    // The rewrite has to carry the old bits over even if it puts a new file in place of the old
    // one.
    EXPECT_EQ(fs::status(dir.file("k.wav")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

void put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// Appends the value high byte first, as AIFF needs on any host: 300 becomes 00 00 01 2C. The shift
// counter is signed so that the loop can end below zero.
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

// Builds a small AIFF file by hand, so the expected instrument and marker values don't depend on
// the library's own writer.
TEST(JSoundFile, AiffInstrumentAndMarkers)
{
    // Holds what follows the FORM size field, so that size can be taken from the finished buffer.
    Bytes body;
    put(body, "AIFF");
    // The 18 bytes are channels (2), frames (4), bits (2) and the 10-byte extended rate added
    // below.
    put(body, "COMM"), be32(body, 18), be16(body, 1), be32(body, 4), be16(body, 16);
    unsigned char rate[10];
    double_to_ieee_80(44100, rate);
    body.insert(body.end(), rate, rate + 10);
    // The 20 bytes are six single bytes and seven 16-bit values: 6 + 14.
    put(body, "INST"), be32(body, 20);
    body.insert(body.end(), {60, 0xF6, 10, 100, 1, 127});   // detune -10 reads 246
    // 0xFFFA is -6 as a signed 16-bit gain. Then come mode, start and end marker for the sustain
    // loop (1, 1, 2) and the release loop (2, 3, 4).
    be16(body, 0xFFFA), be16(body, 1), be16(body, 1), be16(body, 2), be16(body, 2), be16(body, 3), be16(body, 4);
    Bytes marks;
    be16(marks, 2);
    // Each marker is an id, a 32-bit position and a name led by its length. "abc" takes 1 + 3
    // bytes, an even number, so it needs no padding.
    be16(marks, 1), be32(marks, 100), marks.push_back(3), put(marks, "abc");
    // "xy" takes 1 + 2 bytes, so a zero byte pads it to an even length. Without it, the chunk
    // would have an odd size and the next one would start at the wrong place.
    be16(marks, 2), be32(marks, 300), marks.push_back(2), put(marks, "xy"), marks.push_back(0);
    put(body, "MARK"), be32(body, static_cast<uint32_t>(marks.size())), body.insert(body.end(), marks.begin(), marks.end());
    // The 16 bytes are two 32-bit zeros, offset and block size, and 8 bytes of silence: 4 mono
    // frames of 2 bytes, matching the frame count in COMM.
    put(body, "SSND"), be32(body, 16), be32(body, 0), be32(body, 0), body.resize(body.size() + 8);
    Bytes file;
    put(file, "FORM"), be32(file, static_cast<uint32_t>(body.size())), file.insert(file.end(), body.begin(), body.end());
    Folder dir;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the open.
    std::ofstream(dir.file("i.aif"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    SoundFile f;
    ASSERT_EQ(f.open(dir.id, "i.aif"), 0);
    EXPECT_EQ(f.get("getformat"), static_cast<long>(k_aiff));
    struct Case {
        const char* getter;
        long value;
    };
    for (const Case c : {Case{"getbasepitch", 60}, Case{"getdetune", 246}, Case{"getlowpitch", 10},
                         Case{"gethighpitch", 100}, Case{"getlowvelocity", 1}, Case{"gethighvelocity", 127},
                         Case{"getgain", -6}, Case{"getsustainloopmode", 1}, Case{"getsustainloopstart", 1},
                         Case{"getsustainloopend", 2}, Case{"getreleaseloopmode", 2},
                         Case{"getreleaseloopstart", 3}, Case{"getreleaseloopend", 4}})
        EXPECT_EQ(f.get(c.getter), c.value) << c.getter;
    EXPECT_EQ(call<long>(f.x, "searchmarkers", 1L), 100);
    EXPECT_EQ(call<long>(f.x, "searchmarkers", 2L), 300) << "every marker, not only the first";
    // An id that no marker has gives 0.
    EXPECT_EQ(call<long>(f.x, "searchmarkers", 9L), 0);
    // the same file through a path that is no folder: read into memory
    SoundFile m;
    ASSERT_EQ(m.open(0, dir.file("i.aif")), 0);
    EXPECT_EQ(m.get("getformat"), static_cast<long>(k_aiff));
    EXPECT_EQ(call<long>(m.x, "searchmarkers", 2L), 300);
}

TEST(JSoundFile, FilesNoFormatKnowsOpenAsRawFromMemory)
{
    Folder dir;
    std::ofstream(dir.file("t.txt")) << "twelve bytes";
    SoundFile f;
    ASSERT_EQ(f.open(0, dir.file("t.txt")), 0);
    EXPECT_EQ(f.get("getformat"), static_cast<long>(k_data));
    // Raw data counts as one channel of 4-byte samples, so 12 bytes are 3 frames.
    EXPECT_EQ(f.get("getlength"), 3);
    EXPECT_NE(f.open(0, dir.file("missing.txt")), 0);
    EXPECT_EQ(f.open(dir.id, "t.txt"), -1) << "from a folder, only formats of its suffix try it";
}

TEST(JSoundFile, FilesSoxWritesReadAsSoxReadsThem)
{
    if (run("command -v sox").empty())
        GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh installs it)";
    Folder dir;
    struct Case {
        const char* name;
        const char* options;
        t_fourcc format;
        bool lossless;
    };
    for (const Case c : {Case{"s.wav", "-b 16", k_wave, true}, Case{"s.flac", "-b 24", k_flac, true},
                         Case{"s.aiff", "-b 16", k_aiff, true}, Case{"s.aifc", "-b 16", k_aiff, true},
                         Case{"t.aifc", "-e floating-point -b 32", k_aiff, true},
                         Case{"s.ogg", "", 0x3F3F3F3F, false}}) {
        const std::string name = dir.file(c.name);
        // "2000s" is a length in samples, not seconds, and the two sines go to one channel each.
        // -R makes sox's random numbers repeatable, so its dither is the same on each run.
        run("sox -R -n -r 22050 -c 2 " + std::string(c.options) + " " + name + " synth 2000s sine 440 sine 660 vol 0.5");
        SoundFile f;
        ASSERT_EQ(f.open(dir.id, c.name), 0) << c.name;
        EXPECT_EQ(f.get("getformat"), static_cast<long>(c.format)) << c.name;
        EXPECT_EQ(f.get("getsr"), 22050) << c.name;
        EXPECT_EQ(f.get("getchannelcount"), 2) << c.name;
        // The length is compared with soxi's answer and not with 2000, so a lossy codec may keep a
        // different count.
        EXPECT_EQ(std::to_string(f.get("getlength")), run("soxi -s " + name)) << c.name;
        if (!c.lossless)
            continue;
        const std::vector<float> ours = f.read(0, 2000, 2);
        // Headerless 32-bit floats in the host's byte order, which can be read straight into a
        // float vector.
        const std::string decoded = dir.file("decoded.f32");
        run("sox " + name + " -t f32 " + decoded);
        // 2000 frames of 2 channels. If sox wrote nothing, the zeros here would fail the
        // comparison with the sines.
        std::vector<float> theirs(4000);
        std::ifstream(decoded, std::ios::binary).read(reinterpret_cast<char*>(theirs.data()), 4000 * 4);
        double worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::fabs(double(ours[i]) - theirs[i]));
        EXPECT_LE(worst, 1e-6) << c.name;
    }
}

// Counts end-of-play calls. Its address travels as a t_object pointer just to come back to fn,
// which casts it to the real type; it is not a real object.
struct Ended {
    int calls = 0;
    static void fn(t_object* client) { ++reinterpret_cast<Ended*>(client)->calls; }
};

// Blocks of the playing file, channel 0.
std::vector<double> play(SoundFile& f, int blocks, unsigned long n = 256)
{
    // Each call continues where the last one stopped, so the blocks join into one stream. The
    // second channel is rendered into b and dropped.
    std::vector<double> all;
    std::vector<double> a(n), b(n);
    double* outs[] = {a.data(), b.data()};
    for (int i = 0; i < blocks; ++i) {
        call<void>(f.x, "playsamples", 2ul, n, outs);
        all.insert(all.end(), a.begin(), a.end());
    }
    return all;
}

TEST(JSoundFile, PlaybackForwardsBackwardsAndAtHalfSpeed)
{
    Folder dir;
    {
        SoundFile w;
        w.open(dir.id, "ramp.wav");
        call<void>(w.x, "format", static_cast<unsigned long>(k_wave));
        call<void>(w.x, "sr", 44100.0);
        // Both channels rise by 1/8192 per frame, which a float holds exactly, so the difference
        // between neighbouring output samples tells the playback speed directly.
        std::vector<float> ramp(2 * 8192);
        for (size_t k = 0; k < 8192; ++k)
            ramp[2 * k] = ramp[2 * k + 1] = static_cast<float>(k) / 8192.0f;
        ASSERT_EQ(w.write(ramp, 2, 32, true), 0);
    }
    SoundFile idle;
    // This object never gets preparetoplay or start, so its output must be zeros.
    ASSERT_EQ(idle.open(dir.id, "ramp.wav", 2, 0), 0);
    std::vector<double> quiet = play(idle, 1);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), 0.0), 256) << "no playback chain: silence";

    struct Case {
        const char* what;
        double speed;
        double step;   // per output frame, in file frames
    };
    for (const Case c : {Case{"forwards", 1.0, 1.0}, Case{"backwards", -1.0, -1.0}, Case{"half speed", 0.5, 0.5}}) {
        SoundFile f;
        double rate = 44100;
        // Sent before the open, as in the end-of-play test, with the rate passed by address.
        call<void>(f.x, "preparetoplay", 256ul, &rate);
        ASSERT_EQ(f.open(dir.id, "ramp.wav", 2, 1024), 0) << c.what;
        // Looping lets backward play wrap from the start of the file to its end instead of
        // stopping there.
        call<void>(f.x, "loop", 1L);
        call<void>(f.x, "speed", &c.speed);
        call<void>(f.x, "start");
        std::vector<double> out = play(f, 8);
        // inside each block (away from its edges and the loop's seam) the ramp moves by the step
        int checked = 0;
        // Leaves out the first two blocks and a few samples at both edges of the others: for block
        // 2, k runs from 520 to 759. That gives at most 6 * 240 = 1440 checks.
        for (size_t blk = 2; blk < 8; ++blk)
            for (size_t k = blk * 256 + 8; k < blk * 256 + 248; ++k) {
                // Multiplying by 8192 turns the slope into file frames per output frame: 1, -1 or
                // 0.5. Silence would give 0 and fail in each case.
                const double d = (out[k + 1] - out[k]) * 8192.0;
                if (std::fabs(d) > 100)
                    continue;   // the loop's seam
                EXPECT_NEAR(d, c.step, 0.02) << c.what << " at " << k;
                ++checked;
            }
        // Guards against the seam test skipping so many samples that the loop proves nothing.
        EXPECT_GT(checked, 1000) << c.what;
    }
}

TEST(JSoundFile, EndOfPlayCalledOncePerStart)
{
    Folder dir;
    {
        SoundFile w;
        w.open(dir.id, "short.wav");
        call<void>(w.x, "format", static_cast<unsigned long>(k_wave));
        // 600 frames are far fewer than the 10 blocks of 256, 2560 frames, played below, so that
        // run passes the end.
        ASSERT_EQ(w.write(signal(600, 2), 2, 16, false), 0);
    }
    SoundFile f;
    double rate = 44100;
    call<void>(f.x, "preparetoplay", 256ul, &rate);
    ASSERT_EQ(f.open(dir.id, "short.wav", 2, 1024), 0);
    Ended ended;
    call<void>(f.x, "setcallback", reinterpret_cast<t_object*>(&ended), &Ended::fn);
    call<void>(f.x, "start");
    play(f, 10);   // past the end of the file
    // The blocks after the end must not call the function again.
    EXPECT_EQ(ended.calls, 1);
    // A new start arms the end function once more, so the count can reach 2.
    call<void>(f.x, "start");
    play(f, 1);
    call<void>(f.x, "stop");
    // The count is read after two more blocks, so the test leaves open whether stop itself or a
    // later block makes the call.
    play(f, 2);
    EXPECT_EQ(ended.calls, 2) << "a stop ends the play too";
    // Playing again through resume and then pausing must leave the count at 2, unlike start
    // followed by stop.
    call<void>(f.x, "resume");
    play(f, 1);
    call<void>(f.x, "pause");
    play(f, 2);
    EXPECT_EQ(ended.calls, 2) << "resume never arms the end function";
}

}  // namespace
