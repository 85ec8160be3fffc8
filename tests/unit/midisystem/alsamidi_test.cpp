// The "alsamidi" driver: without a sequencer (no /dev/snd/seq, as in CI) it
// says so once with ALSA's text and stays unloaded; with one, a byte sent to a
// virtual output port made by the driver comes back through a virtual input
// port connected to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "alsamidi.h"
#include "console_capture.h"
#include "midi_support.h"

namespace {

// Both read and write access are asked for, so a device this user may not open counts as no
// sequencer.
bool have_sequencer()
{
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// The class must be registered before object_new can find it by name. Registration runs on each
// call, so it has to bear being repeated within one process.
t_object* make_driver()
{
    alsamidi_classinit();
    t_symbol* di = gensym("#SM_DI");
    // The symbol points at the MIDI system just while the driver is being constructed, and is
    // cleared straight after so that later objects do not find it set.
    di->s_thing = sysmidi_getinstance();
    auto* d = static_cast<t_object*>(object_new(gensym("box"), gensym("alsamidi")));
    di->s_thing = nullptr;
    return d;
}

class AlsaMidi : public miditest::Midi {};

TEST_F(AlsaMidi, WithoutASequencerTheDriverSaysSoOnceAndStaysUnloaded)
{
    if (have_sequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";
    // The count belongs to the process, not to this test. If it is already above 0, the message
    // may have been posted earlier, and then neither attempt may post it.
    const long before = alsamidi_unavailable_posts();
    for (int i = 0; i < 2; ++i) {
        // A new capture for each round, so that the count covers one attempt.
        qortest::ConsoleCapture capture;
        t_object* d = make_driver();
        ASSERT_NE(d, nullptr);
        object_method(d, gensym("mididriverinfo"));
        EXPECT_EQ(reinterpret_cast<t_mididriver*>(d)->d_available, 0);
        const size_t said = capture.countContaining(POSTLEVEL_ERROR, "no MIDI sequencer, ALSA MIDI is unavailable: ");
        if (before == 0 && i == 0)
            EXPECT_EQ(said, 1u) << "the first attempt says why, with ALSA's text";
        else
            EXPECT_EQ(said, 0u) << "only once";
        object_free(d);
    }
    // Two attempts raise the count by two even though one message at most was posted, so it counts
    // attempts and not printed lines.
    EXPECT_GE(alsamidi_unavailable_posts(), 2);
    EXPECT_EQ(sysmidi_numinports(), 2) << "no port of the driver was made";
}

TEST_F(AlsaMidi, AByteRoundTripsThroughVirtualPorts)
{
    if (!have_sequencer())
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing): the round trip needs one";
    t_object* d = make_driver();
    object_method(d, gensym("mididriverinfo"));
    ASSERT_NE(reinterpret_cast<t_mididriver*>(d)->d_available, 0);
    sysmidi_adddriver(d);
    t_atom a[2];
    atom_setsym(a, gensym("qortest in"));
    atom_setsym(a + 1, gensym("alsamidi"));
    // The arguments are the port's name, then the driver's. The second atom is kept for the output
    // port below.
    typedmess(static_cast<t_object*>(gensym("#SM")->s_thing), gensym("createinport"), 2, a);
    atom_setsym(a, gensym("qortest out"));
    typedmess(static_cast<t_object*>(gensym("#SM")->s_thing), gensym("createoutport"), 2, a);
    t_sysmidiport* in = sysmidi_nametoport(gensym("qortest in"), 1);
    t_sysmidiport* out = sysmidi_nametoport(gensym("qortest out"), 0);
    ASSERT_TRUE(in && out);
    // data1 holds the ALSA client above the low eight bits and the port within them: 32769 gives
    // 128:1. aconnect takes the sender first, so the output port leads.
    std::string cmd = "aconnect " + std::to_string(out->data1 >> 8) + ":" + std::to_string(out->data1 & 255) + " " +
                      std::to_string(in->data1 >> 8) + ":" + std::to_string(in->data1 & 255);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    sysmidi_openports();
    sysmidi_sendbytes(out, 3, 0x90, 60, 100);
    long taken = 0;
    // Delivery through the sequencer is asynchronous, so this polls for about two seconds at least
    // before giving up.
    for (int i = 0; i < 2000 && !taken; ++i) {
        taken = miditest::drain();
        usleep(1000);
    }
    EXPECT_GT(taken, 0);
}

}  // namespace
