// Fuzz target for the files seq reads: any bytes are read as a standard MIDI
// file, as a headerless 9n8n sequence and as the text form. Nothing may crash
// or read past the data; every event stored must be a whole 6-byte event of
// the sequence, and no read may make more events than a sequence holds (a
// smaller bound here, so that long pauses are refused quickly).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "internals/builtins.h"
#include "internals/midiseq.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

constexpr t_atom_long kBound = 1 << 16;

void check(t_midiseq* x)
{
    const t_atom_long n = midiseq_eventcount(x);
    if (n > kBound)
        __builtin_trap();
    t_atom_long sum = 0;
    for (t_atom_long i = 0; i < n; ++i)
        sum += midiseq_event(x, i)->delay;
    if (sum < 0 || midiseq_event(x, n) != nullptr)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    static const bool made = [] {
        qortest::bootKernel();
        internals_initclass();
        midiseq_initclass();
        midiseq_setmaxevents(kBound);
        return true;
    }();
    (void)made;
    // a sequence of its own for each input, freed with what it read
    auto* x = static_cast<t_midiseq*>(object_new_typed(gensym("box"), gensym("seq"), 0, nullptr));
    if (!x)
        return 0;
    for (bool headerless : {false, true}) {
        midiseq_parsebytes(x, data, size, headerless, "fuzz");
        check(x);
    }
    midiseq_parsetext(x, data, size, "fuzz.txt");
    check(x);
    object_free(x);
    return 0;
}
