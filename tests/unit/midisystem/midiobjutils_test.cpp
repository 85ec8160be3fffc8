// The MIDI port boxes over the loopback driver: output objects write into a
// loopback output port, which feeds the input port of its pair, whose packets
// the input objects receive over their buses. Two pairs, letters a and b,
// channel offsets 0 and 16.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "midi_support.h"

namespace {

using miditest::drain;
using miditest::transcript;

class MidiBoxes : public miditest::Midi {};

// Sends raw bytes out of loopback port `pair` (1 or 2) and dispatches them.
void play(long pair, std::vector<int> bytes)
{
    // The object is addressed by port letter, so the status bytes keep their own channel and no
    // offset of 16 is involved.
    t_object* out = bt::make("midiout", pair == 1 ? "a" : "b");
    ASSERT_NE(out, nullptr);
    // One int message per byte, as a patch would send them; the port has to assemble the MIDI
    // messages itself.
    for (int b : bytes) {
        t_atom a;
        atom_setlong(&a, b);
        typedmess(out, gensym("int"), 1, &a);
    }
    // Dispatches the looped-back packets to the input objects now, so that callers can check the
    // outlets as soon as play returns.
    drain();
    object_free(out);
}

// One input object, the bytes played into a pair, and the outlet lines wanted in order. Outlets
// fire from right to left, so the highest number comes first; an empty list means that nothing may
// come out.
struct InCase {
    const char* cls;
    const char* args;
    long pair;
    std::vector<int> bytes;
    bt::Lines expected;
};

TEST_F(MidiBoxes, InputObjectsFilterByPortAndChannel)
{
    // Some values are shifted or reduced on the way: program byte 0 comes out as 1, a bend of 5,
    // 70 gives its high byte 70, and a ctlin argument of 128 selects controller 0.
    const InCase cases[] = {
        // channel 17: channel 1 of the port at offset 16, no channel outlet
        {"notein", "17", 2, {0x90, 60, 100}, {"o1 int 100", "o0 int 60"}},
        {"notein", "17", 1, {0x90, 60, 100}, {}},
        {"notein", "b 1", 2, {0x90, 61, 90}, {"o1 int 90", "o0 int 61"}},
        {"notein", "b 1", 2, {0x91, 61, 90}, {}},
        // no channel: counted across ports; by letter: within the port
        {"notein", "", 2, {0x90, 62, 80}, {"o2 int 17", "o1 int 80", "o0 int 62"}},
        {"notein", "b", 2, {0x90, 62, 80}, {"o2 int 1", "o1 int 80", "o0 int 62"}},
        {"notein", "b", 1, {0x90, 62, 80}, {}},
        // note-off: velocity 0
        {"notein", "a", 1, {0x80, 64, 33}, {"o2 int 1", "o1 int 0", "o0 int 64"}},
        // running status
        {"notein", "a 1", 1, {0x90, 60, 1, 62, 2}, {"o1 int 1", "o0 int 60", "o1 int 2", "o0 int 62"}},
        // ctlin 7: only controller 7, no number outlet
        {"ctlin", "a 7", 1, {0xB0, 7, 99, 0xB0, 8, 5}, {"o1 int 1", "o0 int 99"}},
        {"ctlin", "a", 1, {0xB2, 8, 5}, {"o2 int 3", "o1 int 8", "o0 int 5"}},
        {"ctlin", "a 128", 1, {0xB0, 0, 4, 0xB0, 1, 5}, {"o1 int 1", "o0 int 4"}},
        {"polyin", "a", 1, {0xA0, 60, 44}, {"o2 int 1", "o1 int 60", "o0 int 44"}},
        {"pgmin", "a", 1, {0xC0, 0}, {"o1 int 1", "o0 int 1"}},
        {"touchin", "a 1", 1, {0xD0, 77}, {"o0 int 77"}},
        {"bendin", "a", 1, {0xE0, 5, 70}, {"o1 int 1", "o0 int 70"}},
        // midiin 1: the port at offset 16
        {"midiin", "1", 2, {0x90, 60, 100}, {"o0 int 144", "o0 int 60", "o0 int 100"}},
        {"midiin", "1", 1, {0x90, 60, 100}, {}},
        {"rtin", "a", 1, {0xF8, 0x90, 1, 2}, {"o0 int 248"}},
        {"sysexin", "a", 1, {0xF0, 1, 2, 0xF7, 0x90, 1, 2}, {"o0 int 240", "o0 int 1", "o0 int 2", "o0 int 247"}},
    };
    for (const InCase& c : cases) {
        t_object* x = bt::make(c.cls, c.args);
        ASSERT_NE(x, nullptr) << c.cls << " " << c.args;
        {
            // The inner scope ends the capture before the object it listens to is freed.
            bt::Outs outs(x);
            play(c.pair, c.bytes);
            EXPECT_EQ(bt::take(), c.expected) << c.cls << " " << c.args << " on pair " << c.pair;
        }
        object_free(x);
    }
}

TEST_F(MidiBoxes, OutletsFollowTheArguments)
{
    // A value fixed by an argument loses its outlet: notein has three, and two once the channel is
    // given. A number out of range, such as controller 200 or channel 99, fixes nothing and leaves
    // all three.
    struct Case {
        const char* cls;
        const char* args;
        long outlets;
    } cases[] = {
        {"notein", "", 3}, {"notein", "17", 2}, {"notein", "b 1", 2}, {"ctlin", "7", 2},  {"ctlin", "", 3},
        {"ctlin", "200", 3}, {"pgmin", "3", 1}, {"bendin", "", 2}, {"notein", "99", 3},
    };
    for (const Case& c : cases) {
        t_object* x = bt::make(c.cls, c.args);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(outlet_count(x), c.outlets) << c.cls << " " << c.args;
        object_free(x);
    }
}

TEST_F(MidiBoxes, PortMessageChoosesTheInputPort)
{
    t_object* x = bt::make("notein", "1");
    auto* outs = new bt::Outs(x);
    // The argument 1 first means channel 1 of pair 1. After this message the same channel is taken
    // within port b, so 0x90 on pair 2 matches.
    bt::feed(x, 0, "port b");
    play(2, {0x90, 60, 10});
    EXPECT_EQ(bt::take(), (bt::Lines{"o1 int 10", "o0 int 60"}));
    bt::feed(x, 0, "a");   // a bare port symbol
    play(2, {0x90, 60, 10});
    EXPECT_TRUE(bt::take().empty());
    bt::feed(x, 0, "enable 0");
    // Played on pair 1, the port chosen last, so the silence comes from the disabling and not from
    // the port filter.
    play(1, {0x90, 60, 10});
    EXPECT_TRUE(bt::take().empty());
    // The capture goes before its object, as in the scoped case above.
    delete outs;
    object_free(x);
}

// The feeds are sent in order to one object, and expected is the flat run of bytes they leave on
// the pair's output port.
struct OutCase {
    const char* cls;
    const char* args;
    std::vector<const char*> feeds;   // "inlet message"
    long pair;
    std::vector<int> expected;
};

TEST_F(MidiBoxes, OutputObjectsClampAndAddressTheirPort)
{
    // The left inlet sends and the others store: "1 64" sends nothing, then 200 goes out as note
    // 127 and -5 as note 0, both with velocity 64. Programs count from 1, so 1 gives byte 0 and
    // 128 gives 127. Channel 18 is 16 + 2, hence status 0x91 on pair 2. An explicit controller 0
    // differs from none, which means 1.
    const OutCase cases[] = {
        {"noteout", "", {"1 64", "0 200", "0 -5"}, 1, {0x90, 127, 64, 0x90, 0, 64}},
        {"noteout", "17", {"0 60"}, 2, {0x90, 60, 0}},
        {"noteout", "b 2", {"0 60"}, 2, {0x91, 60, 0}},
        {"noteout", "", {"2 18", "0 60"}, 2, {0x91, 60, 0}},
        {"bendout", "3", {"0 100"}, 1, {0xE2, 0, 100}},
        {"pgmout", "", {"0 1", "0 0", "0 128"}, 1, {0xC0, 0, 0xC0, 0, 0xC0, 127}},
        {"ctlout", "", {"0 50"}, 1, {0xB0, 1, 50}},
        {"ctlout", "0", {"0 50"}, 1, {0xB0, 0, 50}},
        {"ctlout", "300 1", {"0 50"}, 1, {0xB0, 127, 50}},
        {"polyout", "60", {"0 30"}, 1, {0xA0, 60, 30}},
        {"touchout", "", {"0 20.7"}, 1, {0xD0, 20}},
        {"midiout", "", {"0 144 60 x 100"}, 1, {144, 60, 100}},
        {"noteout", "", {"0 enable 0", "0 60"}, 1, {}},
    };
    for (const OutCase& c : cases) {
        // Transcripts build up across cases, so without this the bytes of earlier cases would be
        // compared too.
        loopback_cleartranscripts(miditest::driver());
        t_object* x = bt::make(c.cls, c.args);
        ASSERT_NE(x, nullptr) << c.cls;
        for (const char* f : c.feeds) {
            // The inlet is a single digit followed by one space, so the message starts at f + 2:
            // "0 200" feeds 200 to inlet 0.
            const long inlet = f[0] - '0';
            bt::feed(x, inlet, f + 2);
        }
        EXPECT_EQ(transcript(c.pair), c.expected) << c.cls << " " << c.args;
        object_free(x);
        // The bytes were also looped back to the inputs. Dispatching them and discarding any
        // captured lines keeps them out of the next case.
        drain();
        bt::take();
    }
}

TEST_F(MidiBoxes, ABadNumberArgumentMakesNoObject)
{
    // A float is refused where a whole number is wanted: creation returns null and posts one error
    // under the class's own name.
    for (const char* cls : {"noteout", "notein", "ctlin"}) {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(bt::make(cls, "1.5"), nullptr) << cls;
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, std::string(cls) + ": bad argument"), 1u) << cls;
    }
    // A valid port letter does not excuse a symbol in the number's place.
    EXPECT_EQ(bt::make("noteout", "a sym"), nullptr);
}

}  // namespace
