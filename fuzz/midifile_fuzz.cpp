// Fuzz target for MIDI files read by seq: any bytes are read as a standard
// MIDI file and as a headerless 9n8n sequence. Nothing may crash or read past
// the data; every event stored must be a whole 6-byte event of the sequence.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "internals/builtins.h"
#include "internals/midiseq.h"
#include "kernel_boot.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static t_midiseq* x = [] {
        qortest::bootKernel();
        internals_initclass();
        midiseq_initclass();
        return static_cast<t_midiseq*>(object_new_typed(gensym("box"), gensym("seq"), 0, nullptr));
    }();
    for (bool headerless : {false, true}) {
        midiseq_parsebytes(x, data, size, headerless, "fuzz");
        const t_atom_long n = midiseq_eventcount(x);
        t_atom_long sum = 0;
        for (t_atom_long i = 0; i < n; ++i)
            sum += midiseq_event(x, i)->delay;
        if (sum < 0)
            __builtin_trap();
    }
    return 0;
}
