// Loader services used by message buffers: evaluation argument lists with a
// unique number per load, the object-creation reset hook, the loader's flags.
// Main thread; the unique-number counter is atomic all the same.
#include "core/loader.h"

#include <atomic>

QOR_BEGIN_C

t_int16 g_loader_inlowload = 0;
t_int16 g_qor_hidethisobject = 0;

QOR_END_C

namespace {
std::atomic<t_atom_long> s_unique{1000};
}

QOR_BEGIN_C

void argpad(short argc, const t_atom* argv, short* outcount, t_atom* out)
{
    if (!out) {
        if (outcount)
            *outcount = 0;
        return;
    }
    out[0].a_type = A_LONG;
    out[0].a_w.w_long = s_unique.fetch_add(1, std::memory_order_relaxed);
    short n = (argv && argc > 0) ? argc : 0;
    for (short i = 1; i < 10; ++i) {
        if (i <= n) {
            out[i] = argv[i - 1];
        } else {
            out[i].a_type = A_LONG;
            out[i].a_w.w_long = 0;
        }
    }
    if (outcount)
        *outcount = 10;
}

void newobject_reset(void) {}

QOR_END_C
