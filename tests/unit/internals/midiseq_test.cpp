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
#include "core/app/filedialog.h"
#include "core/sched/sched_internal.h"
#include "internals/midiseq.h"
#include "timing/systimer.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a new seq and a new temporary folder, so neither events nor files pass from one
// test to the next.
class Seq : public bt::Builtins {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base one, so the base set-up has to be called by name,
        // and before the seq classes are defined.
        bt::Builtins::SetUpTestSuite();
        midiseq_initclass();
    }
    void SetUp() override
    {
        bt::Builtins::SetUp();
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qor_midiseq_XXXXXX";
        dir_ = mkdtemp(tmpl);
        x_ = reinterpret_cast<t_midiseq*>(bt::make("seq"));
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override
    {
        object_free(x_);
        // With an error code the removal reports failure instead of throwing, which would
        // otherwise upset the teardown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Records bytes at the given times (milliseconds).
    void rec(std::initializer_list<std::pair<double, int>> bytes)
    {
        // The pairs read time first, then byte, while the recorder takes the byte first, hence the
        // swap.
        for (auto& b : bytes)
            midiseq_record_byte(x_, b.second, b.first);
    }
    // Shows the stored events as "delay: four bytes". The delay is the gap since the event before,
    // not an absolute time, and bytes a message doesn't use show as 0.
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
    // Counts matching console lines whatever their level, for tests that mix plain posts with
    // errors.
    static size_t count(const qortest::ConsoleCapture& c, const std::string& text)
    {
        size_t n = 0;
        for (const std::string& t : c.texts())
            n += t.find(text) != std::string::npos;
        return n;
    }
    void put(const char* name, const std::string& bytes)
    {
        // Binary mode and a std::string keep zero bytes and line ends as given, which MIDI data
        // needs.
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
    // Recording measures from this time, so bytes stamped with it get a delay of 0 without
    // depending on the real clock.
    const double t0 = x_->lasttime;
    // The second note has no status byte of its own; it takes over 144 from the first and must be
    // stored with it.
    rec({{t0, 144}, {t0, 60}, {t0, 100}, {t0 + 10, 62}, {t0 + 10, 90}});
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 144 60 100 0", "10: 144 62 90 0"}));
}

TEST_F(Seq, RecordingSysexStoresFourBytesToAnEvent)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    // Seven bytes fill one event of four and leave three for the next, which is padded with 0.
    rec({{t0, 240}, {t0, 1}, {t0, 2}, {t0, 3}, {t0, 4}, {t0, 5}, {t0, 247}});
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 240 1 2 3", "0: 4 5 247 0"}));
    // another status inside an open message closes it first
    rec({{t0, 240}, {t0, 9}});
    {
        qortest::ConsoleCapture capture;
        // The status 0xC0 arrives while the message is open, so 247 is added after the 9 and one
        // notice is posted before the new message begins.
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
    // An event's delay goes no higher than 65535, so 70000 is split into a filler (status 254) of
    // 65535 and a note with the remaining 4465.
    rec({{t0 + 70000, 0x90}, {t0 + 70000, 60}, {t0 + 70000, 1}});
    EXPECT_EQ(events(), (std::vector<std::string>{"65535: 254 0 0 0", "4465: 144 60 1 0"}));
}

TEST_F(Seq, DelayAndHookLimitTheirValues)
{
    {
        qortest::ConsoleCapture capture;
        t_atom a;
        atom_setlong(&a, 10);
        // There is no first event to give the delay to yet, so this warns and changes nothing.
        typedmess(&x_->ob, gensym("delay"), 1, &a);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "empty"), 1u);
    }
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    // The delays are 40000 and 100 at first. "delay 70000" then sets the first to its limit of
    // 65535.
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
    // Multiplies every delay by 2: the first would become 131070 and stays at 65535, the second
    // goes from 100 to 200.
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
    // An argument of 2048 is stored as a speed of 512, a quarter of the argument.
    typedmess(&x_->ob, gensym("start"), 1, &r);
    EXPECT_EQ(x_->speed, 512);
    // The clock function is called by hand, so the steps don't depend on real time. The first call
    // sends the note and the program change, which have no delay between them, and stops at the
    // event that comes 50 ms later.
    midiseq_tickclock(x_);
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 144", "o0 int 60", "o0 int 1", "o0 int 193", "o0 int 7"}));
    // The second call sends the last event. The end of the sequence bangs the right outlet and
    // clears `playing` in the same step.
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
    // The length is given because the bytes contain zeros: 14 for the header, 8 for the track's
    // head and 8 for its data. The division is 0x60 = 96 ticks a quarter; at 120 a minute a
    // quarter lasts 500 ms, so the note's delta is 0x60 as well.
    const std::string expected("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x08\x60\x90\x3c\x64\x00\xff\x2f\x00", 30);
    EXPECT_EQ(f, expected);
    int others = 0;
    // Looks for anything besides the finished file, so a temporary file left behind by the write
    // would be counted.
    for (auto& e : fs::directory_iterator(dir_))
        others += e.path().filename() != "one.mid";
    EXPECT_EQ(others, 0) << "no temporary file left";
}

TEST_F(Seq, AFailedWriteLeavesNoFile)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    rec({{x_->lasttime, 0xC0}, {x_->lasttime, 3}});
    qortest::ConsoleCapture capture;
    // The folder doesn't exist. The write must report the file by its last name and must not
    // create the folder on the way.
    write("nofolder/two.mid");
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "two.mid: can't create"), 1u);
    EXPECT_FALSE(fs::exists(path("nofolder")));
}

std::string smf(uint16_t format, int16_t division, const std::string& track)
{
    // Numbers in a MIDI file are stored high byte first, so each is written out byte by byte. The
    // track count is fixed at 1, while format and division are the caller's, which lets tests
    // build headers that seq should refuse.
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
    // The second note has no status byte, so this also checks that running status lasts across the
    // tempo event. Its delay is 96 ticks of 400000 / 96 microseconds each, which makes 400 ms.
    put("tempo.mid", smf(0, 96, track));
    read("tempo.mid");
    // each meta event is a filler holding its delay
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 254 0 0 0", "500: 144 60 64 0", "0: 254 0 0 0",
                                                  "400: 144 62 64 0", "0: 254 0 0 0"}));
}

TEST_F(Seq, BadFilesAreRefused)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    // One event is there beforehand, so a refused file can be seen to leave the sequence alone.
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
        // a zero tempo is ignored (its event a filler)
        {"t0.mid", smf(0, 96, std::string("\x00\xff\x51\x03\x00\x00\x00\x60\x90\x3c\x40", 11)), "reading: t0.mid", 2},
    };
    // The rows share one sequence and their order matters: the first two must leave the recorded
    // event in place, the others replace it, and the check after the loop looks at what the last
    // row read.
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        qortest::ConsoleCapture capture;
        read(c.name);
        // Searched at every level because "reading:" is the notice of a file that was accepted,
        // not an error.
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
    // The text holds absolute times and no fillers: 65535 + 4465 after the first note is simply
    // 70005. The sysex takes two lines with the same time, one for each stored event.
    EXPECT_EQ(get("seq.txt"), "5 144 60 100;\n70005 194 9;\n70006 240 1 2 3;\n70006 4 247;\n");
    // Starting to record empties the sequence, so the events compared below can come only from the
    // file.
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    read("seq.txt");
    EXPECT_EQ(events(), before);
}

// --- python3-mido ----------------------------------------------------------------

// The interpreter that has mido: Debian's (python3-mido), else the one on the path.
const std::string& python()
{
    // The search runs once per process, since each try starts an interpreter. An empty result
    // means that neither interpreter can import mido.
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
    // Longer lines arrive in several pieces and are joined again by appending. If the command
    // can't be started the result is an empty string.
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
    // With the reference at 0, the times in the table are the delays from the start.
    x_->lasttime = 0;
    const double t0 = 0;
    // times on the file's ticks (96 a quarter at 120 a minute: 125/24 ms), which
    // the format cannot carry finer
    struct Ev {
        // Each time is a multiple of 125 ms, which is exactly 24 ticks, so the file adds no
        // rounding. The step from 1750 to 71750 is longer than 65535 ms and needs a filler in the
        // sequence, which must not show up as a message in the file.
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
        // Builds the line mido should print. The sysex was stored as two events but is expected
        // here as a single message.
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
    // Walks the expected lines and takes one of mido's for each; the check after the loop catches
    // lines left over.
    while (std::getline(w, wl)) {
        ASSERT_TRUE(std::getline(g, gl)) << "mido read fewer messages:\n" << got;
        double gt = 0, wt = 0;
        std::istringstream gs(gl), ws(wl);
        // Reading the time first leaves the rest of the line as the bytes. These must match
        // exactly, while the times may differ by up to a millisecond.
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
        // Parsing stops at the colon, so this is the delay. It is added before fillers are
        // skipped, because a filler's delay is part of the time of the next message: the last
        // 100000 ms can't fit in one event.
        const long d = std::strtol(e.c_str(), nullptr, 10);
        time += d;
        if (e.find(": 254 ") != std::string::npos)
            continue;
        got.push_back(std::to_string(time) + " " + e.substr(e.find(':') + 2));
    }
    // mido counts the bend from the centre, MIDI from 0. 1000 + 8192 = 9192 is split into a low
    // part of 104 and a high part of 71.
    const int bend = 1000 + 8192;
    EXPECT_EQ(got, (std::vector<std::string>{
                       "0 144 60 100 0", "250 176 10 64 0", "1250 194 5 0 0",
                       "1350 224 " + std::to_string(bend & 127) + " " + std::to_string(bend >> 7) + " 0",
                       "1350 240 1 2 3", "1350 4 5 6 247", "101350 128 60 0 0"}));
}

// --- what one read or recording may make -------------------------------------------

// The sequence's events as "absolute time: bytes", fillers left out.
std::vector<std::string> timed(t_midiseq* x)
{
    std::vector<std::string> out;
    t_atom_long time = 0;
    const t_atom_long n = midiseq_eventcount(x);
    for (t_atom_long i = 0; i < n; ++i) {
        const t_seqevent* e = midiseq_event(x, i);
        // Added before the filler check, otherwise the time spent in long pauses would be lost.
        time += e->delay;
        if (e->b[0] == k_seq_filler)
            continue;
        char buf[80];
        std::snprintf(buf, sizeof buf, "%lld: %d %d %d %d", static_cast<long long>(time), e->b[0], e->b[1], e->b[2],
                      e->b[3]);
        out.push_back(buf);
    }
    return out;
}

// A smaller bound for one test, put back after it.
struct MaxEvents {
    t_atom_long before;
    // The setter returns the bound it replaces, and the destructor puts that back even when an
    // assertion leaves the test early.
    explicit MaxEvents(t_atom_long n) : before(midiseq_setmaxevents(n)) {}
    ~MaxEvents() { midiseq_setmaxevents(before); }
};

TEST_F(Seq, AReadStopsAtTheBoundNamingTheLineOrOffsetAndKeepsTheEventsBefore)
{
    // a pause of 10^15 ms would be 1.5 * 10^10 fillers; the slowest tempo at
    // one tick a quarter makes 0x0FFFFFFF ticks 6.9 * 10^7 (450 MB)
    std::string huge = smf(0, 1, std::string("\x00\x90\x3c\x40"
                                             "\x00\xff\x51\x03\xff\xff\xff"
                                             "\xff\xff\xff\x7f\x90\x3e\x40",
                                             18));
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
        std::vector<std::string> kept;
    } cases[] = {
        {"pause.txt", "0 144 60 100;\n5 144 61 100;\n1000000000000000 144 62 100;\n",
         "pause.txt: line 3: reading stopped: a sequence holds at most 4194304 events",
         {"0: 144 60 100 0", "5: 144 61 100 0"}},
        {"pause.mid", huge, "pause.mid: offset 33: reading stopped: a sequence holds at most 4194304 events",
         {"0: 144 60 64 0"}},
    };
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        qortest::ConsoleCapture capture;
        read(c.name);
        // The offset counts from the start of the file: 22 bytes of heads, 4 for the note and 7
        // for the tempo event put the refused event at 33.
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.error)) << c.name;
        EXPECT_EQ(timed(x_), c.kept) << c.name;
        // The room must be checked before the fillers are added; a count near the bound would mean
        // that the pause had been partly stored.
        EXPECT_LT(midiseq_eventcount(x_), 4) << c.name << ": no fillers for the refused event";
    }
}

TEST_F(Seq, TheBoundCountsFillersAndNamesTheLineOrOffsetWhereItIsReached)
{
    MaxEvents bound(6);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
        size_t events;
    } cases[] = {
        // six notes fit, the seventh (line 9: a blank line and a message of two
        // lines before) does not
        {"seven.txt", "0 144 1 1;\n1 144 2 1;\n\n2 144 3 1;\n3 144\n 4 1;\n4 144 5 1;\n5 144 6 1;\n6 144 7 1;\n",
         "seven.txt: line 9: reading stopped: a sequence holds at most 6 events", 6},
        // 140000 ms needs two fillers: the third note with its two does not fit
        {"fill.txt", "0 144 1 1;\n140000 144 2 1;\n280000 144 3 1;\n",
         "fill.txt: line 3: reading stopped: a sequence holds at most 6 events", 4},
        // the seventh event (a meta event is a filler too) begins at offset 42
        {"five.mid", smf(0, 96, std::string("\x00\x90\x01\x01\x00\x02\x01\x00\xff\x01\x00\x00\x03\x01\x00\x04"
                                            "\x01\x00\x05\x01\x00\x06\x01",
                                            23)),
         "five.mid: offset 42: reading stopped: a sequence holds at most 6 events", 6},
    };
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        qortest::ConsoleCapture capture;
        read(c.name);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.error)) << c.name;
        // In the second row 140000 is 2 * 65535 + 8930, so the second note takes three events and
        // the total is 4. The third note would need three more and bring it to 7, so none of them
        // is stored.
        EXPECT_EQ(static_cast<size_t>(midiseq_eventcount(x_)), c.events) << c.name;
    }
}

TEST_F(Seq, RecordingStopsAtTheBoundKeepingWhatItHas)
{
    MaxEvents bound(20);
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    qortest::ConsoleCapture capture;
    // Thirty notes are tried against a bound of 20. Recording turns itself off at the first one
    // refused, so the nine after it must not post the error again.
    for (int i = 0; i < 30; ++i)
        rec({{t0 + i, 0x90}, {t0 + i, 60}, {t0 + i, 100}});
    EXPECT_EQ(midiseq_eventcount(x_), 20);
    EXPECT_EQ(x_->recording, 0);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "recording stopped: a sequence holds at most 20 events"), 1u);
    // a pause that needs more fillers than there is room for adds none
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t1 = x_->lasttime;
    // The pause is 30 times the longest delay and the bound is 20, so the second message is
    // refused together with its fillers and the first one stays.
    rec({{t1, 0xC0}, {t1, 1}, {t1 + 65535.0 * 30, 0xC0}, {t1 + 65535.0 * 30, 2}});
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 192 1 0 0"}));
    EXPECT_EQ(x_->recording, 0);
}

TEST_F(Seq, FileReadsAreBoundedInSizeAndLeaveTheSequenceAsItWas)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    rec({{x_->lasttime, 0xC0}, {x_->lasttime, 3}});
    for (const char* name : {"big.mid", "big.txt"}) {
        {
            std::ofstream f(path(name), std::ios::binary);
            // Both files begin like valid ones, so it is the size that gets them refused and not
            // their content. The character at index 4 tells "big.mid" from "big.txt".
            f << std::string(name[4] == 'm' ? "MThd" : "0 192 3;", name[4] == 'm' ? 4 : 8);
        }
        // The stream above has to be closed first, which its block does; then the file grows to
        // one byte over the limit without the data being written.
        fs::resize_file(path(name), static_cast<uintmax_t>(k_seq_maxfilebytes) + 1);   // sparse
        qortest::ConsoleCapture capture;
        read(name);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, std::string(name) + ": too large to read (more than 67108864 bytes)"))
            << name;
        EXPECT_EQ(events(), (std::vector<std::string>{"0: 192 3 0 0"})) << name;
    }
}

// --- what reading a MIDI file makes ----------------------------------------------

TEST_F(Seq, EveryMetaEventIsAFillerAndPrintShowsIt)
{
    // a tempo and a text event at delta 0, a note, a marker 96 ticks on, the end
    put("meta.mid", smf(0, 96, std::string("\x00\xff\x51\x03\x07\xa1\x20"
                                           "\x00\xff\x01\x02hi"
                                           "\x00\x90\x3c\x40"
                                           "\x60\xff\x06\x01m"
                                           "\x00\xff\x2f\x00",
                                           26)));
    // The marker lies 96 ticks after the note, so its filler carries 500 ms. The name and text of
    // a meta event are not kept.
    read("meta.mid");
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 254 0 0 0", "0: 254 0 0 0", "0: 144 60 64 0",
                                                  "500: 254 0 0 0", "0: 254 0 0 0"}));
    qortest::ConsoleCapture capture;
    // A filler prints as its delay and an arrow, a message as its delay and just the bytes it
    // uses.
    typedmess(&x_->ob, gensym("print"), 0, nullptr);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"midiseq:", "(0)-> ", "(0)-> ", "(0) 144 60 64",
                                                         "(500)-> ", "(0)-> "}));
}

TEST_F(Seq, EscapesOutsideAMessageAreReadAsInputBytes)
{
    // F7 packets: a song select, a clock byte, three bare data bytes (skipped:
    // no event may begin with a data byte), a whole message begun with F0, and
    // a quarter frame, which carries one data byte
    put("esc.mid", smf(0, 96, std::string("\x00\xf7\x02\xf3\x05"
                                          "\x60\xf7\x01\xf8"
                                          "\x00\xf7\x03\x01\x02\x03"
                                          "\x00\xf7\x06\xf0\x7d\x01\x02\x03\xf7"
                                          "\x60\xf7\x02\xf1\x11"
                                          "\x00\x90\x3c\x40",
                                          33)));
    read("esc.mid");
    // A packet's data is handled like recorded input, so the message of six bytes is split after
    // four. The skipped data bytes leave no event, and the times around them stay right: 96 ticks
    // to each step of 500 ms.
    EXPECT_EQ(timed(x_), (std::vector<std::string>{"0: 243 5 0 0", "500: 248 0 0 0", "500: 240 125 1 2",
                                                   "500: 3 247 0 0", "1000: 241 17 0 0", "1000: 144 60 64 0"}));
}

TEST_F(Seq, AQuarterFrameIsRecordedAndPlayedWithItsDataByte)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    const double t0 = x_->lasttime;
    // 0xF1 takes one data byte, 0x23 = 35. If it were taken to have none, the 35 would be lost or
    // end up in an event of its own.
    rec({{t0, 0xF1}, {t0, 0x23}, {t0, 0x90}, {t0, 60}, {t0, 1}});
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 241 35 0 0", "0: 144 60 1 0"}));
    bt::Outs outs(&x_->ob);
    typedmess(&x_->ob, gensym("start"), 0, nullptr);
    midiseq_tickclock(x_);
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 241", "o0 int 35", "o0 int 144", "o0 int 60", "o0 int 1", "o1 bang"}));
}

// --- what writing a MIDI file makes ---------------------------------------------

// What mido reads from a file: "milliseconds bytes" per message, meta events
// left out; a failure shows as its error text.
std::vector<std::string> mido_read(const std::string& py, const std::string& script, const std::string& file)
{
    std::vector<std::string> out;
    // Error output is merged in, so a Python traceback becomes lines that fail the comparison and
    // appear in its message.
    std::istringstream in(run(py + " " + script + " " + file + " 2>&1"));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Lines "t b1 b2 ..." equal when the bytes are and the times within a millisecond.
void expect_same_lines(const std::vector<std::string>& got, const std::vector<std::string>& want, const char* what)
{
    // Unequal lengths would make the loop read past the end of `want`. The assertion returns from
    // this helper but not from the calling test, which goes on to its next step.
    ASSERT_EQ(got.size(), want.size()) << what << ": " << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
        std::istringstream g(got[i]), w(want[i]);
        double gt = 0, wt = 0;
        g >> gt;
        w >> wt;
        std::string gb, wb;
        std::getline(g, gb);
        std::getline(w, wb);
        EXPECT_EQ(gb, wb) << what << " message " << i << ": " << got[i];
        EXPECT_NEAR(gt, wt, 1.0) << what << " message " << i << ": " << got[i];
    }
}

TEST_F(Seq, EveryFileSeqWritesIsReadByMidoAndBySeqAsWritten)
{
    if (!have_mido())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps.sh installs it)";
    std::ofstream(path("dump.py")) << k_mido_dump;
    struct Case {
        const char* name;
        // recorded bytes with their times, or the text form read first
        std::vector<std::pair<double, int>> bytes;
        // Null for the rows that are recorded from `bytes`. The text form is used where the
        // recorder would not produce such events.
        const char* text;
        std::vector<std::string> mido;   // what mido reads
        size_t leftout;                  // system messages the file has no place for
    } cases[] = {
        {"a pause past what one delta time holds",
         {{0, 0x90}, {0, 60}, {0, 100}, {1.5e9, 0x80}, {1.5e9, 60}, {1.5e9, 0}},
         nullptr,
         {"0 144 60 100", "1500000000 128 60 0"},
         0},
        {"system and real-time bytes among notes",
         {{0, 0xF8}, {0, 0xFA}, {125, 0x90}, {125, 60}, {125, 100}, {250, 0xF1}, {250, 5}, {250, 0xF2}, {250, 1},
          {250, 2}, {250, 0xF3}, {250, 3}, {250, 0xF6}, {375, 0xFC}, {375, 0xFF}, {500, 0x80}, {500, 60}, {500, 0}},
         nullptr,
         {"125 144 60 100", "500 128 60 0"},
         8},
        {"a message begun while one is open",
         {{0, 0xF0}, {0, 1}, {0, 2}, {0, 0xF0}, {0, 3}, {0, 0xF7}, {125, 0xF0}, {125, 9}},
         nullptr,
         {"0 240 1 2 247", "0 240 3 247", "125 240 9 247"},
         0},
        {"a message continued after a pause",
         {{0, 0xF0}, {0, 1}, {0, 2}, {0, 3}, {125, 4}, {125, 0xF7}},
         nullptr,
         {"0 240 1 2 3 247", "125 240 4 247"},
         0},
        {"text values past seven bits, and an event without a status",
         {},
         "0 144 200 100;\n125 60 100 5;\n250 128 60 0;\n",
         {"0 144 72 100", "250 128 60 0"},
         1},
    };
    // In the first row 1.5e9 ms is 288,000,000 ticks, more than the 268,435,455 that a delta of
    // four bytes can hold. In the last row 200 is cut to its low seven bits, 200 - 128 = 72, and
    // the event beginning with 60 is left out because it has no status.
    for (const Case& c : cases) {
        if (c.text) {
            put("in.txt", c.text);
            read("in.txt");
        } else {
            typedmess(&x_->ob, gensym("record"), 0, nullptr);
            x_->lasttime = 0;
            for (auto& b : c.bytes)
                midiseq_record_byte(x_, b.second, b.first);
            midiseq_stop(x_);
        }
        {
            qortest::ConsoleCapture capture;
            write("one.mid");
            // A row with nothing left out expects no warning at all, not one that says 0.
            EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "one.mid: " + std::to_string(c.leftout) +
                                                                  " events left out"),
                      c.leftout ? 1u : 0u)
                << c.name;
        }
        expect_same_lines(mido_read(python(), path("dump.py"), path("one.mid")), c.mido, c.name);
        // seq reads back what it wrote: written again, the file is the same
        read("one.mid");
        write("two.mid");
        EXPECT_EQ(get("two.mid"), get("one.mid")) << c.name;
    }
}

// --- the events by index ------------------------------------------------------------

TEST_F(Seq, EventsAreFoundByIndexInALargeSequence)
{
    // 100,000 events over 6,250 blocks, read from the text form
    std::string text;
    // The two data bytes hold the index modulo 16384, so an event taken from the wrong block is
    // noticed by its content and not just by its delay.
    for (int i = 0; i < 100000; ++i)
        text += std::to_string(i) + " 176 " + std::to_string(i % 128) + " " + std::to_string((i / 128) % 128) + ";\n";
    put("many.txt", text);
    read("many.txt");
    ASSERT_EQ(midiseq_eventcount(x_), 100000);
    for (int i = 0; i < 100000; ++i) {
        const t_seqevent* e = midiseq_event(x_, i);
        ASSERT_NE(e, nullptr) << i;
        // The text has absolute times one millisecond apart, which become delays of 1 after the
        // first event.
        ASSERT_EQ(e->delay, i == 0 ? 0 : 1) << i;
        ASSERT_EQ(e->b[1], i % 128) << i;
        ASSERT_EQ(e->b[2], (i / 128) % 128) << i;
    }
    // An index just past the end or below 0 gives null and not some neighbouring event.
    EXPECT_EQ(midiseq_event(x_, 100000), nullptr);
    EXPECT_EQ(midiseq_event(x_, -1), nullptr);
    // emptied and filled again (blocks used again), the index follows
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    EXPECT_EQ(midiseq_eventcount(x_), 0);
    const double t0 = x_->lasttime;
    // With 16 events to a block, 40 events reach into a third one, and index 33 lies there. A
    // stale index from the large sequence would return old data.
    for (int i = 0; i < 40; ++i)
        rec({{t0, 0xC0}, {t0, i}});
    ASSERT_EQ(midiseq_eventcount(x_), 40);
    EXPECT_EQ(midiseq_event(x_, 33)->b[1], 33);
}

// --- "read" of a name not found ---------------------------------------------------

struct DialogCall {
    int calls = 0;
    // The name that was in the buffer when the dialog was opened.
    std::string proposed;
    std::vector<t_fourcc> types;
    std::string answer;   // a file name in `folder`, or empty: cancelled
    short folder = 0;
};
// The dialog callback has no argument for user data, so the running test leaves its record here.
DialogCall* g_dialog = nullptr;

short fake_open(char* name, short* path, t_fourcc* type, const t_fourcc* types, short ntypes, short, char)
{
    ++g_dialog->calls;
    // The buffer serves both ways: it holds the proposed name on entry and is overwritten with the
    // chosen one below, so it has to be copied first.
    g_dialog->proposed = name;
    g_dialog->types.assign(types, types + ntypes);
    // A nonzero result means cancelled, and the name, folder and type are left untouched.
    if (g_dialog->answer.empty())
        return 1;
    std::snprintf(name, MAX_FILENAME_CHARS, "%s", g_dialog->answer.c_str());
    *path = g_dialog->folder;
    *type = 0x54455854;   // TEXT
    return 0;
}

TEST_F(Seq, ReadOfANameNotFoundOffersTheOpenDialog)
{
    put("found.txt", "0 192 7;\n");
    DialogCall call;
    call.answer = "found.txt";
    char leaf[MAX_FILENAME_CHARS] = "";
    // The dialog hands back a folder number and a file name rather than a full path, so the
    // temporary folder is turned into its number here.
    ASSERT_EQ(path_frompathname(dir_.c_str(), &call.folder, leaf), 0);
    t_platform_savedialog save = nullptr;
    t_platform_opendialog open = nullptr;
    // Both handlers are fetched because they are set as a pair: the save handler is passed back
    // unchanged and the open handler is restored at the end.
    filedialog_getplatform(&save, &open);
    g_dialog = &call;
    filedialog_setplatform(save, fake_open);
    {
        qortest::ConsoleCapture capture;
        t_atom a;
        atom_setsym(&a, gensym("nosuch.mid"));
        typedmess(&x_->ob, gensym("read"), 1, &a);
        // Offering the dialog takes the place of the error; the user should not see both.
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "can't open"), 0u);
    }
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.proposed, "nosuch.mid");
    EXPECT_EQ(call.types, (std::vector<t_fourcc>{0x396e386e, 0x4d696469, 0x54455854}));   // 9n8n, Midi, TEXT
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 192 7 0 0"}));
    // cancelled (as without a display): the sequence stays
    call.answer.clear();
    t_atom a;
    atom_setsym(&a, gensym("nosuch.mid"));
    typedmess(&x_->ob, gensym("read"), 1, &a);
    EXPECT_EQ(call.calls, 2);
    EXPECT_EQ(events(), (std::vector<std::string>{"0: 192 7 0 0"}));
    // Must happen before the test returns, since the record that the fake dialog writes to is a
    // local variable of this test.
    filedialog_setplatform(save, open);
    g_dialog = nullptr;
}

// --- tick-synchronised playback ------------------------------------------------------

TEST_F(Seq, TickModePlaysAtTheSpeedTheTicksGive)
{
    typedmess(&x_->ob, gensym("record"), 0, nullptr);
    x_->lasttime = 0;
    for (double t : {0.0, 100.0, 200.0})
        rec({{t, 0x90}, {t, 60}, {t, 1}});
    midiseq_stop(x_);
    // Playback runs on simulated time starting well ahead of the present clock, and the polls
    // below move it forward in steps.
    const double base = systimer_currenttime() + 1000000;
    struct Case {
        // At 48 ticks a second a tick comes every 20.8 ms.
        double interval;              // between ticks, ms; 0: none
        // The first note comes with the second tick, because one tick alone gives no interval to
        // take a speed from. The later notes keep their places from the start and are not shifted:
        // 100 and 200 at full speed, 200 and 400 at half.
        std::vector<double> notes;    // when the notes come out
    } cases[] = {
        {1000.0 / 48, {20.8, 100, 200}},   // 48 a second: recorded speed
        {2000.0 / 48, {41.7, 200, 400}},   // 24 a second: half speed
        {0, {}},                           // no ticks: nothing
    };
    bt::Outs outs(&x_->ob);
    for (const Case& c : cases) {
        scheduler_settime(nullptr, base);
        sched_takepoll(1, base);
        t_atom r;
        // An argument of -1 selects playback driven by "tick" messages.
        atom_setlong(&r, -1);
        typedmess(&x_->ob, gensym("start"), 1, &r);
        bt::take();
        std::vector<double> got;
        double next = 0;
        for (double t = 0; t <= 450; t += 1) {
            // Ticks fall between whole milliseconds, so each is sent at its own time before the
            // clock moves on to `t`. Sending them at `t` would make the measured speed uneven.
            while (c.interval > 0 && next <= t) {
                sched_takepoll(1, base + next);
                typedmess(&x_->ob, gensym("tick"), 0, nullptr);
                next += c.interval;
            }
            sched_takepoll(1, base + t);
            for (const std::string& line : bt::take())
                if (line == "o0 int 144")
                    got.push_back(t);
        }
        ASSERT_EQ(got.size(), c.notes.size()) << "interval " << c.interval;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.notes[i], 2.0) << "interval " << c.interval << " note " << i;
        midiseq_stop(x_);
    }
}

// --- follow ----------------------------------------------------------------------

TEST_F(Seq, FollowMatchesASkippingPerformerAndConsumesALateSkippedNote)
{
    t_object* f = bt::make("follow");
    ASSERT_NE(f, nullptr);
    // follow has the same object layout as seq, so the recording functions work on it directly.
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
    // Made on the heap so that it can be deleted before the object whose outlets it listens to.
    auto* outs = new bt::Outs(f);
    bt::feed(f, 0, "follow 0");
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 0"}));
    bt::feed(f, 0, "64");
    // The third note matches while the first is expected. The two notes passed over are reported
    // too, so the output counts up to the match without a gap.
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 1", "o0 int 2", "o0 int 3"}));
    bt::feed(f, 0, "60");   // the skipped first note, 100 ms of score before: consumed
    EXPECT_TRUE(bt::take().empty());
    bt::feed(f, 0, "70");   // no such note ahead
    EXPECT_TRUE(bt::take().empty());
    bt::feed(f, 0, "65");
    // Neither the late 60 nor the unknown 70 moved the position, so 65 is still the next note and
    // gives 4.
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 4"}));
    delete outs;
    object_free(f);
}

// The note-ons of the score (nonzero velocity) and their score times, found
// by walking the blocks from the first.
std::vector<std::pair<int, t_atom_long>> score_notes(t_midiseq* s)
{
    std::vector<std::pair<int, t_atom_long>> notes;
    t_atom_long time = 0;
    for (t_seqblock* b = &s->first; b; b = b->next) {
        // Blocks that have a successor are full; `count` tells how far the last one is filled.
        const long n = b->next ? k_seq_block : static_cast<long>(s->count);
        for (long i = 0; i < n; ++i) {
            // Every event's delay counts, also those of controllers and fillers, or the notes
            // after a long pause would get times that are too early.
            time += b->ev[i].delay;
            // A note-on with velocity 0 is a release, not a note to follow.
            if ((b->ev[i].b[0] & 0xF0) == 0x90 && b->ev[i].b[2] != 0)
                notes.emplace_back(b->ev[i].b[1], time);
        }
    }
    return notes;
}

TEST_F(Seq, FollowOnALargeScoreAgreesWithTheBlockWalk)
{
    // 3,000 notes among controllers, velocity-0 note-ons and long pauses (fillers)
    std::string text;
    t_atom_long t = 0;
    for (int k = 0; k < 3000; ++k) {
        // Every hundredth step is 70000 ms, too long for one delay, which puts fillers into the
        // score.
        t += k % 100 == 99 ? 70000 : 30;
        text += std::to_string(t) + " 176 7 " + std::to_string(k % 128) + ";\n";
        // The pitches repeat every 48 notes, so a match must be the nearest one ahead and not just
        // any note of that pitch.
        text += std::to_string(t) + " 144 " + std::to_string(36 + k % 48) + " 90;\n";
        text += std::to_string(t + 10) + " 144 " + std::to_string(36 + k % 48) + " 0;\n";
    }
    t_object* f = bt::make("follow");
    ASSERT_NE(f, nullptr);
    auto* s = reinterpret_cast<t_midiseq*>(f);
    put("score.txt", text);
    ASSERT_EQ(midiseq_readascii(s, "score.txt", path("score.txt").c_str()), 0);
    const std::vector<std::pair<int, t_atom_long>> notes = score_notes(s);
    ASSERT_EQ(notes.size(), 3000u);
    auto* outs = new bt::Outs(f);
    bt::feed(f, 0, "follow 0");
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 0"}));
    // in order, but every 50th time two notes skipped, and the second of them
    // played late (30 ms of score before the match: consumed)
    size_t k = 0;
    while (k < notes.size()) {
        // The limit of 150 ms keeps the skip from reaching across a long pause. Skipped notes here
        // lie 30 ms apart.
        const bool skip = k % 50 == 10 && k + 2 < notes.size() && notes[k + 2].second - notes[k].second <= 150;
        const size_t played = skip ? k + 2 : k;
        bt::feed(f, 0, std::to_string(notes[played].first).c_str());
        bt::Lines want;
        // With k = 10 and a skip, note 12 is played and the outputs are 11, 12 and 13; without a
        // skip there is just k + 1.
        for (size_t i = k + 1; i <= played + 1; ++i)
            want.push_back("o0 int " + std::to_string(i));
        ASSERT_EQ(bt::take(), want) << "note " << played;
        if (skip) {
            bt::feed(f, 0, std::to_string(notes[k + 1].first).c_str());
            ASSERT_TRUE(bt::take().empty()) << "the skipped note " << k + 1 << " is consumed";
        }
        k = played + 1;
    }
    // "follow n" skips n notes
    bt::feed(f, 0, "follow 2500");
    // Notes count from 0 here, so after skipping 2500 the next one expected is `notes[2500]`, and
    // matching it gives 2501.
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 2500"}));
    bt::feed(f, 0, std::to_string(notes[2500].first).c_str());
    EXPECT_EQ(bt::take(), (bt::Lines{"o0 int 2501"}));
    delete outs;
    object_free(f);
}

}  // namespace
