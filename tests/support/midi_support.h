// Test support for the MIDI system: the kernel started with the preferences
// folder in a temporary tree, the built-in classes, the MIDI system and one
// "loopback" driver (linked into the test program) with two port pairs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins_support.h"
#include "loopback.h"
#include "midisystem/sysmidi.h"
#include "prefs_support.h"

namespace miditest {

inline t_object* g_driver = nullptr;

// The MIDI system with the loopback driver, made once per program.
inline t_object* driver()
{
    if (g_driver)
        return g_driver;
    prefstest::configRoot();
    setenv("QOR_LOOPBACK_PORTS", "2", 1);
    qortest::bootKernel();
    internals_initclass();
    sysmidi_makeinstance();
    loopback_classinit();
    t_symbol* di = gensym("#SM_DI");
    di->s_thing = sysmidi_getinstance();
    auto* d = static_cast<t_object*>(object_new(gensym("box"), gensym("loopback")));
    di->s_thing = nullptr;
    object_method(d, gensym("mididriverinfo"));
    sysmidi_adddriver(d);
    g_driver = d;
    return d;
}

// Dispatches every packet waiting in the ring.
inline long drain(double now = 0)
{
    long n = 0;
    while (sysmidi_poll(now))
        ++n;
    return n;
}

inline std::vector<int> transcript(t_atom_long pair)
{
    unsigned char buf[4096];
    const long n = loopback_transcript(driver(), pair, buf, sizeof buf);
    return std::vector<int>(buf, buf + (n < 4096 ? n : 4096));
}

// Ports back as start-up left them: letters a, b and offsets 0, 16, all on.
inline void reset_ports()
{
    driver();
    typedmess(static_cast<t_object*>(gensym("#SM")->s_thing), gensym("autosetup"), 0, nullptr);
    for (long dir = 0; dir < 2; ++dir)
        for (long i = 0; t_sysmidiport* p = sysmidi_indextoport(i, dir); ++i)
            p->enabled = 1;
    loopback_cleartranscripts(driver());
    drain();
}

class Midi : public bt::Builtins {
protected:
    static void SetUpTestSuite() { driver(); }
    void SetUp() override
    {
        bt::Builtins::SetUp();
        reset_ports();
    }
};

}  // namespace miditest
