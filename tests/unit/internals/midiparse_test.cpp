// midiformat, midiparse and stripnote: MIDI messages built, split and
// filtered without a port.
#include <gtest/gtest.h>

#include "builtins_support.h"

namespace {

class MidiHelpers : public bt::Builtins {};

struct Case {
    const char* cls;
    const char* args;
    // Sent in order to one object, so a row can set a right inlet first and then trigger the left
    // one.
    std::vector<const char*> feeds;   // "inlet message"
    bt::Lines expected;
};

TEST_F(MidiHelpers, EdgeCases)
{
    // Channel 2 turns 144 into 145. A bend of 64 becomes the bytes 0 and 64, which is 64 * 128 =
    // 8192, the centre; 127 becomes 126 and 127. In midiparse a bang or the byte 248 drops the
    // message in progress, so the data bytes after it give nothing. In stripnote the right inlet's
    // last velocity decides whether a pitch passes.
    const Case cases[] = {
        {"midiformat", "2", {"0 60 100"}, {"o0 int 145", "o0 int 60", "o0 int 100"}},
        {"midiformat", "", {"5 127"}, {"o0 int 224", "o0 int 126", "o0 int 127"}},
        {"midiformat", "", {"5 64"}, {"o0 int 224", "o0 int 0", "o0 int 64"}},
        {"midiformat", "", {"6 3", "2 7 1"}, {"o0 int 178", "o0 int 7", "o0 int 1"}},
        {"midiformat", "", {"3 5", "4 9"}, {"o0 int 192", "o0 int 5", "o0 int 208", "o0 int 9"}},
        {"midiformat", "", {"1 1"}, {}},   // a short list does nothing
        {"midiformat", "", {"0 60.5 x"}, {"o0 int 144", "o0 int 60", "o0 int 0"}},
        // the inlets by name, "in1" the leftmost, whichever inlet they arrive at
        {"midiformat", "", {"0 in1 60 100"}, {"o0 int 144", "o0 int 60", "o0 int 100"}},
        {"midiformat", "", {"0 in2 61 5", "3 in3 7 99"}, {"o0 int 160", "o0 int 61", "o0 int 5", "o0 int 176",
                                                          "o0 int 7", "o0 int 99"}},
        {"midiformat", "", {"0 in4 5", "0 in5 9"}, {"o0 int 192", "o0 int 5", "o0 int 208", "o0 int 9"}},
        {"midiformat", "", {"0 in6 127"}, {"o0 int 224", "o0 int 126", "o0 int 127"}},
        {"midiformat", "", {"0 in7 3", "0 in1 60 0"}, {"o0 int 146", "o0 int 60", "o0 int 0"}},
        {"midiformat", "", {"0 in1 60"}, {}},   // a short list does nothing
        {"midiparse", "", {"0 144", "0 60", "0 100", "0 62", "0 90"},
         {"o6 int 1", "o0 list 60 100", "o6 int 1", "o0 list 62 90"}},
        {"midiparse", "", {"0 128", "0 60", "0 64"}, {"o6 int 1", "o0 list 60 0"}},
        {"midiparse", "", {"0 224", "0 5", "0 70"}, {"o6 int 1", "o5 int 70"}},
        {"midiparse", "", {"0 144", "0 248", "0 60", "0 100"}, {}},
        {"midiparse", "", {"0 193", "0 7"}, {"o6 int 2", "o3 int 7"}},
        {"midiparse", "", {"0 176", "0 7", "0 bang", "0 9"}, {}},
        {"midiparse", "", {"0 160", "0 60", "0 5"}, {"o6 int 1", "o1 list 60 5"}},
        {"stripnote", "", {"0 60"}, {}},
        {"stripnote", "", {"1 64", "0 60"}, {"o1 int 64", "o0 int 60"}},
        {"stripnote", "", {"1 64", "1 0", "0 60"}, {}},
    };
    for (const Case& c : cases) {
        t_object* x = bt::make(c.cls, c.args);
        ASSERT_NE(x, nullptr) << c.cls;
        {
            // The inner block ends the capture before the object is freed, since it is attached to
            // that object's outlets.
            bt::Outs outs(x);
            // One digit names the inlet and the message starts after the space, so "5 127" sends
            // "127" to inlet 5. Inlets past 9 can't be written this way.
            for (const char* f : c.feeds)
                bt::feed(x, f[0] - '0', f + 2);
            // The output of the whole row is compared at once, so both extra lines and a wrong
            // order fail.
            EXPECT_EQ(bt::take(), c.expected) << c.cls << " " << c.args << " " << c.feeds.front();
        }
        object_free(x);
    }
}

}  // namespace
