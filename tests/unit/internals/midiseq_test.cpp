// seq and follow: recording (running status, sysex four bytes to an event,
// long pauses as fillers), playback steps, "delay" and "hook", MIDI files
// (written and read, tempo, format 1, malformed files), the text form, and
// files exchanged with python3-mido when it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins_support.h"
#include "console_capture.h"
#include "internals/midiseq.h"

namespace {

namespace fs = std::filesystem;

class Seq : public bt::Builtins {
protected:
    static void SetUpTestSuite()
    {
        bt::Builtins::SetUpTestSuite();
        midiseq_initclass();
    }
    void SetUp() override
    {
        bt::Builtins::SetUp();
        char tmpl[] = "/tmp/qor_midiseq_XXXXXX";
        dir_ = mkdtemp(tmpl);
        x_ = reinterpret_cast<t_midiseq*>(bt::make("seq"));
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override
    {
        object_free(x_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Records bytes at the given times (milliseconds).
    void rec(std::initializer_list<std::pair<double, int>> bytes)
    {
        for (auto& b : bytes)
            midiseq_record_byte(x_, b.second, b.first);
    }
    std::vector<std::string> events()
    {
        std::vector<std::string> out;
        const t_atom_long n = midiseq_eventcount(x_);
        for (t_atom_long i = 0; i < n; ++i) {
            const t_seqevent* e = midiseq_event(x_, i);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%u: %d %d %d %d", e->delay, e->b[0], e->b[1], e->b[2], e->b[3]);
            out.push_back(buf);
        }
        return out;
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name)
    {
        t_atom a;
        atom_setsym(&a, gensym(path(name).c_str()));
        typedmess(&x_->ob, gensym("write"), 1, &a);   // on the main thread: at once
    }
    void read(const char* name)
    {
        t_atom a;
        atom_setsym(&a, gensym(path(name).c_str()));
        typedmess(&x_->ob, gensym("read"), 1, &a);
    }
    static size_t count(const qortest::ConsoleCapture& c, const std::string& text)
    {
        size_t n = 0;
        for (const std::string& t : c.texts())
            n += t.find(text) != std::string::npos;
        return n;
    }
    void put(const char* name, const std::string& bytes)
    {
        std::ofstream f(path(name), std::ios::binary);
        f << bytes;
    }
    std::string get(const char* name)
    {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    fs::path dir_;
    t_midiseq* x_ = nullptr;
};

TEST_F(Seq, RecordingStoresWholeMessagesWithRunningStatus)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0, 144}, {t0, 60}, {t0, 100}, {t0 + 10, 62}, {t0 + 10, 90}});
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 144 60 100 0", "10: 144 62 90 0"}));
}

TEST_F(Seq, RecordingSysexStoresFourBytesToAnEvent)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0, 240}, {t0, 1}, {t0, 2}, {t0, 3}, {t0, 4}, {t0, 5}, {t0, 247}});
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 240 1 2 3", "0: 4 5 247 0"}));
    // another status inside an open message closes it first
    rec({{t0, 240}, {t0, 9}});
    {
        qortest::ConsoleCapture capture;
        rec({{t0, 0xC0}, {t0, 5}});
        EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "unterminated sysex"), 1u);
    }
    std::vector<std::string> e = events();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[2], "0: 240 9 247 0");
    EXPECT_EQ(e[3], "0: 192 5 0 0");
}

TEST_F(Seq, ALongPauseIsAFillerAndTheRest)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0 + 70000, 0x90}, {t0 + 70000, 60}, {t0 + 70000, 1}});
    EXPECT_EQ(events(), (std::vector<std::string>{"65535: 254 0 0 0", "4465: 144 60 1 0"}));
}

TEST_F(Seq, DelayAndHookLimitTheirValues)
{
    {
        qortest::ConsoleCapture capture;
        t_atom a;
        atom_setlong(&a, 10);
        typedmess(&x_->ob, gensym("delay"), 1, &a);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "empty"), 1u);
    }
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0 + 40000, 0xC0}, {t0 + 40000, 1}, {t0 + 40100, 0xC0}, {t0 + 40100, 2}});
    {
        qortest::ConsoleCapture capture;
        t_atom a;
        atom_setlong(&a, 70000);
        typedmess(&x_->ob, gensym("delay"), 1, &a);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "delay limited to 65535"), 1u);
    }
    t_atom f;
    atom_setfloat(&f, 2.0);
    typedmess(&x_->ob, gensym("hook"), 1, &f);
    EXPECT_EQ(events(), (std::vector<std::string>{"65535: 192 1 0 0", "200: 192 2 0 0"}));
}

TEST_F(Seq, PlaybackOutputsEventsWithNoDelayTogether)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0, 0x90}, {t0, 60}, {t0, 1}, {t0, 0xC1}, {t0, 7}, {t0 + 50, 0xF0}, {t0 + 50, 1}, {t0 + 50, 0xF7}});
    bt::Outs outs(&x_->ob);
    t_atom r;
    atom_setlong(&r, 2048);
    typedmess(&x_->ob, gensym("start"), 1, &r);
    EXPECT_EQ(x_->speed, 512);
    midiseq_tickclock(x_);
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 144", "o0 int 60", "o0 int 1", "o0 int 193", "o0 int 7"}));
    midiseq_tickclock(x_);
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 240", "o0 int 1", "o0 int 247", "o1 bang"}));
    EXPECT_EQ(x_->playing, 0);
    typedmess(&x_->ob, gensym("stop"), 0, nullptr);
}

TEST_F(Seq, WritingANoteAt500MsGivesADeltaOf96Ticks)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0 + 500, 0x90}, {t0 + 500, 60}, {t0 + 500, 100}});
    write("one.mid");
    const std::string f = get("one.mid");
    const std::string expected("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x08\x60\x90\x3c\x64\x00\xff\x2f\x00", 30);
    EXPECT_EQ(f, expected);
    int others = 0;
    for (auto& e : fs::directory_iterator(dir_))
        others += e.path().filename() != "one.mid";
    EXPECT_EQ(others, 0) << "no temporary file left";
}

TEST_F(Seq, AFailedWriteLeavesNoFile)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    rec({{x_->lasttime, 0xC0}, {x_->lasttime, 3}});
    qortest::ConsoleCapture capture;
    write("nofolder/two.mid");
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "two.mid: can't create"), 1u);
    EXPECT_FALSE(fs::exists(path("nofolder")));
}

std::string smf(uint16_t format, int16_t division, const std::string& track)
{
    std::string s("MThd\0\0\0\6", 8);
    s += static_cast<char>(format >> 8);
    s += static_cast<char>(format & 255);
    s += std::string("\0\1", 2);
    s += static_cast<char>((division >> 8) & 255);
    s += static_cast<char>(division & 255);
    s += "MTrk";
    const size_t n = track.size();
    s += static_cast<char>((n >> 24) & 255);
    s += static_cast<char>((n >> 16) & 255);
    s += static_cast<char>((n >> 8) & 255);
    s += static_cast<char>(n & 255);
    return s + track;
}

TEST_F(Seq, TempoChangesTheTicksPerSecond)
{
    // division 96: tempo 500000 (120 a minute), a note after 96 ticks (500 ms);
    // then 400000 (150 a minute), a note after 96 ticks (400 ms)
    const std::string track("\x00\xff\x51\x03\x07\xa1\x20"
                            "\x60\x90\x3c\x40"
                            "\x00\xff\x51\x03\x06\x1a\x80"
                            "\x60\x3e\x40"
                            "\x00\xff\x2f\x00",
                            26);
    put("tempo.mid", smf(0, 96, track));
    read("tempo.mid");
    EXPECT_EQ(events(), (std::vector<std::string>{"500: 144 60 64 0", "400: 144 62 64 0"}));
}

TEST_F(Seq, BadFilesAreRefused)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    rec({{x_->lasttime, 0xC0}, {x_->lasttime, 3}});
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        size_t events;   // left in the sequence
    } cases[] = {
        {"f1.mid", smf(1, 96, std::string("\x00\x90\x3c\x40", 4)), "f1.mid: sorry, I take single-track files only", 1},
        {"d0.mid", smf(0, 0, std::string("\x00\x90\x3c\x40", 4)), "d0.mid: bad midi file", 1},
        // a delta of five bytes ends reading: the events before it stay
        {"vlq.mid", smf(0, 96, std::string("\x00\x90\x3c\x40\x81\x81\x81\x81\x01\x3c\x40", 11)), "reading: vlq.mid", 1},
        // a zero tempo is ignored
        {"t0.mid", smf(0, 96, std::string("\x00\xff\x51\x03\x00\x00\x00\x60\x90\x3c\x40", 11)), "reading: t0.mid", 1},
    };
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        qortest::ConsoleCapture capture;
        read(c.name);
        EXPECT_EQ(count(capture, c.message), 1u) << c.name;
        EXPECT_EQ(events().size(), c.events) << c.name;
    }
    EXPECT_EQ(events().back(), "500: 144 60 64 0") << "96 ticks at 120 a minute";
}

TEST_F(Seq, TheTextFormRoundTrips)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    rec({{t0 + 5, 0x90}, {t0 + 5, 60}, {t0 + 5, 100}, {t0 + 70005, 0xC2}, {t0 + 70005, 9}, {t0 + 70006, 0xF0},
         {t0 + 70006, 1}, {t0 + 70006, 2}, {t0 + 70006, 3}, {t0 + 70006, 4}, {t0 + 70006, 0xF7}});
    const std::vector<std::string> before = events();
    write("seq.txt");
    EXPECT_EQ(get("seq.txt"), "5 144 60 100;\n70005 194 9;\n70006 240 1 2 3;\n70006 4 247;\n");
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    read("seq.txt");
    EXPECT_EQ(events(), before);
}

// --- python3-mido ----------------------------------------------------------------

// The interpreter that has mido: Debian's (python3-mido), else the one on the path.
const std::string& python()
{
    static const std::string found = [] {
        for (const char* p : {"/usr/bin/python3", "python3"}) {
            const std::string cmd = std::string(p) + " -c 'import mido' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0)
                return std::string(p);
        }
        return std::string();
    }();
    return found;
}

bool have_mido()
{
    return !python().empty();
}

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// mido's reading: one line per message, "absolute milliseconds hex bytes".
const char* const k_mido_dump = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
t = 0.0
for m in f:
    t += m.time
    if m.is_meta:
        continue
    print('%.3f %s' % (t * 1000.0, ' '.join('%d' % b for b in m.bytes())))
)";

TEST_F(Seq, FilesWrittenBySeqReadByMidoGiveTheSameMessagesAndTimes)
{
    if (!have_mido())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps.sh installs it)";
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    x_->lasttime = 0;
    const double t0 = 0;
    // times on the file's ticks (96 a quarter at 120 a minute: 125/24 ms), which
    // the format cannot carry finer
    struct Ev {
        double t;
        std::vector<int> bytes;
    } evs[] = {
        {0, {0x90, 60, 100}},    {250, {0x80, 60, 0}},   {375, {0xB0, 7, 99}},      {1000, {0xC3, 12}},
        {1125, {0xE0, 0, 100}},  {1500, {0xF0, 1, 2, 3, 4, 5, 0xF7}},                  {1750, {0xD0, 33}},
        {71750, {0x91, 64, 90}}, {71875, {0x81, 64, 0}}, {150000, {0xA0, 60, 9}},
    };
    std::string expected;
    for (const Ev& e : evs) {
        for (int b : e.bytes)
            midiseq_record_byte(x_, b, t0 + e.t);
        char line[128];
        int k = std::snprintf(line, sizeof line, "%.0f", e.t);
        for (int b : e.bytes)
            k += std::snprintf(line + k, sizeof line - static_cast<size_t>(k), " %d", b);
        expected += std::string(line) + "\n";
    }
    write("out.mid");
    std::ofstream(path("dump.py")) << k_mido_dump;
    const std::string got = run(python() + " " + path("dump.py") + " " + path("out.mid"));
    std::istringstream g(got), w(expected);
    std::string gl, wl;
    int lines = 0;
    while (std::getline(w, wl)) {
        ASSERT_TRUE(std::getline(g, gl)) << "mido read fewer messages:\n" << got;
        double gt = 0, wt = 0;
        std::istringstream gs(gl), ws(wl);
        gs >> gt;
        ws >> wt;
        std::string gb, wb;
        std::getline(gs, gb);
        std::getline(ws, wb);
        EXPECT_EQ(gb, wb) << "message " << lines;
        EXPECT_NEAR(gt, wt, 1.0) << "message " << lines << ": " << gl;
        ++lines;
    }
    EXPECT_FALSE(std::getline(g, gl)) << "mido read more messages: " << gl;
}

const char* const k_mido_write = R"(
import sys, mido
f = mido.MidiFile(type=0, ticks_per_beat=480)
t = mido.MidiTrack()
f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
t.append(mido.Message('note_on', note=60, velocity=100, time=0))
t.append(mido.Message('control_change', control=10, value=64, time=240))
t.append(mido.MetaMessage('set_tempo', tempo=1000000, time=0))
t.append(mido.Message('program_change', program=5, channel=2, time=480))
t.append(mido.Message('pitchwheel', pitch=1000, time=48))
t.append(mido.Message('sysex', data=[1, 2, 3, 4, 5, 6], time=0))
t.append(mido.Message('note_off', note=60, velocity=0, time=48000))
f.save(sys.argv[1])
)";

TEST_F(Seq, FilesWrittenByMidoReadBySeqGiveTheSameEvents)
{
    if (!have_mido())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps.sh installs it)";
    std::ofstream(path("w.py")) << k_mido_write;
    ASSERT_EQ(std::system((python() + " " + path("w.py") + " " + path("m.mid")).c_str()), 0);
    read("m.mid");
    // times: 0, 250 ms (480 a beat at 120), then 1000 ms beats: +1000, +100, +0, +100000
    std::vector<std::string> got;
    t_atom_long time = 0;
    for (const std::string& e : events()) {
        const long d = std::strtol(e.c_str(), nullptr, 10);
        time += d;
        if (e.find(": 254 ") != std::string::npos)
            continue;
        got.push_back(std::to_string(time) + " " + e.substr(e.find(':') + 2));
    }
    const int bend = 1000 + 8192;
    EXPECT_EQ(got, (std::vector<std::string>{
                       "0 144 60 100 0", "250 176 10 64 0", "1250 194 5 0 0",
                       "1350 224 " + std::to_string(bend & 127) + " " + std::to_string(bend >> 7) + " 0",
                       "1350 240 1 2 3", "1350 4 5 6 247", "101350 128 60 0 0"}));
}

// --- follow ----------------------------------------------------------------------

TEST_F(Seq, FollowMatchesASkippingPerformerAndConsumesALateSkippedNote)
{
    t_object* f = bt::make("follow");
    ASSERT_NE(f, nullptr);
    auto* s = reinterpret_cast<t_midiseq*>(f);
    midiseq_record(s);
    const double t0 = s->lasttime;
    const int notes[] = {60, 62, 64, 65};
    for (int i = 0; i < 4; ++i) {
        midiseq_record_byte(s, 0x90, t0 + 50 * i);
        midiseq_record_byte(s, notes[i], t0 + 50 * i);
        midiseq_record_byte(s, 80, t0 + 50 * i);
    }
    midiseq_stop(s);
    auto* outs = new bt::Outs(f);
    bt::feed(f, 0, "follow 0");
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 0"}));
    bt::feed(f, 0, "64");
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 1", "o0 int 2", "o0 int 3"}));
    bt::feed(f, 0, "60");   // the skipped first note, 100 ms of score before: consumed
    EXPECT_TRUE(bt::take().empty());
    bt::feed(f, 0, "70");   // no such note ahead
    EXPECT_TRUE(bt::take().empty());
    bt::feed(f, 0, "65");
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 4"}));
    delete outs;
    object_free(f);
}

}  // namespace
