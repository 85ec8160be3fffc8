// Fuzz target for reading time values: the input is split at spaces into
// atoms (numbers where they read as numbers, else symbols) and parsed under
// every flag mix a time value uses, then formatted back in each unit. Nothing
// may read or write out of bounds or overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    if (size > 4096)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<t_atom> av;
    size_t pos = 0;
    while (pos <= input.size() && av.size() < 16) {
        size_t end = input.find(' ', pos);
        if (end == std::string::npos)
            end = input.size();
        std::string word = input.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty() || word.find('\0') != std::string::npos)
            continue;
        t_atom a{};
        char* stop = nullptr;
        const double d = std::strtod(word.c_str(), &stop);
        if (*stop == '\0' && word.find_first_of("n:.") == std::string::npos)
            atom_setfloat(&a, d);
        else
            atom_setsym(&a, gensym(word.c_str()));
        av.push_back(a);
    }
    static const t_uint32 kFlags[] = {0, 1, 2, 4, 3, 5, 6, 16384, 16387};
    static const char* kUnits[] = {"ms", "hz", "ticks", "samples", "bbu", "bars.beats.units", "notevalues", "hh:mm:ss", "other"};
    for (t_uint32 flags : kFlags) {
        double ticks = 0, ms = 0;
        t_symbol* unit = nullptr;
        t_itm_bbu bbu{};
        char src = 0;
        itm_parse(nullptr, long(av.size()), av.data(), flags, &ticks, &ms, &unit, &bbu, &src);
        if ((flags & 16384) && (ticks < 0 || ms < 0))
            std::abort();
        for (const char* u : kUnits) {
            long ac = 0;
            t_atom* out = nullptr;
            if (itm_format(nullptr, flags, gensym(u), &ac, &out, ms, ticks) == 0)
                sysmem_freeptr(out);
        }
    }
    return 0;
}
