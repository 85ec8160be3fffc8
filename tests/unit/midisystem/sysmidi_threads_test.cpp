// The MIDI system beside a driver's thread: dynamic ports of the loopback
// driver made and deleted on the main thread while another thread sends to
// them (as the timer thread's output does, its packets coming back as input)
// and the main thread takes the input. No packet may be queued for a port
// after it is gone, and output to a deleted port must not reach it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "midi_support.h"

namespace {

using miditest::drain;

void send(const char* text)
{
    std::vector<t_atom> av = bt::parse(text);
    ASSERT_FALSE(av.empty());
    typedmess(static_cast<t_object*>(gensym("#SM")->s_thing), atom_getsym(av.data()),
              static_cast<short>(av.size() - 1), av.data() + 1);
}

class SysMidiThreads : public miditest::Midi {};

TEST_F(SysMidiThreads, PortsDeletedBesideOutputAndInputGetNoPacketAfterTheyAreGone)
{
    t_sysmidiport* fixedout = sysmidi_indextoport(0, 0);
    ASSERT_NE(fixedout, nullptr);
    std::atomic<t_sysmidiport*> dynout{nullptr};
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // the pointer may be of a port deleted since: output must refuse it
            if (t_sysmidiport* p = dynout.load(std::memory_order_acquire))
                sysmidi_sendbytes(p, 3, 0x90, 60, 100);
            sysmidi_sendbytes(fixedout, 3, 0xB0, 1, 2);
            std::this_thread::yield();
        }
    });
    long stale = 0, fromdyn = 0, fromfixed = 0;
    // takes what waits (at most `most` packets: the other thread keeps
    // sending); a packet's port must be one the system has
    auto take = [&](t_sysmidiport* dynin, long most) {
        void* port = nullptr;
        t_uint8* bytes = nullptr;
        double t = 0;
        long n = 0;
        for (long k = 0; k < most && sysmidi_rcvpacket(&port, &bytes, &t, &n) == 0; ++k) {
            if (port) {
                auto* p = static_cast<t_sysmidiport*>(port);
                if (sysmidi_porttoindex(p, 1) < 0)
                    ++stale;
                else if (p == dynin)
                    ++fromdyn;
                else
                    ++fromfixed;
            }
            sysmidi_dispatchdone();
        }
    };
    for (int round = 0; round < 300; ++round) {
        send("createinport Dyn loopback");
        send("createoutport Dyn loopback");
        t_sysmidiport* in = sysmidi_nametoport(gensym("Dyn"), 1);
        t_sysmidiport* out = sysmidi_nametoport(gensym("Dyn"), 0);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        dynout.store(out, std::memory_order_release);
        for (int i = 0; i < 20; ++i) {
            take(in, 64);
            std::this_thread::yield();
        }
        // deleted while the other thread still sends to the output port
        send("deleteinport Dyn");
        send("deleteoutport Dyn");
        ASSERT_EQ(sysmidi_nametoport(gensym("Dyn"), 1), nullptr);
        take(nullptr, 256);
    }
    stop = true;
    pump.join();
    take(nullptr, 1L << 30);
    EXPECT_EQ(stale, 0) << "packets queued for ports already deleted";
    EXPECT_GT(fromdyn, 0) << "the dynamic ports were sent to";
    EXPECT_GT(fromfixed, 0);
    EXPECT_EQ(sysmidi_numinports(), 2);
    EXPECT_EQ(sysmidi_numoutports(), 2);
    drain();
}

}  // namespace
