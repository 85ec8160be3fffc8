// Fuzz target for sniffer definitions ("definesniffer" lines of start-up
// files) and for sniffing: the first line becomes the atoms of a definition,
// the rest is data sniffed by every sniffer and by the new one alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t nl = all.find('\n');
    std::string line = all.substr(0, nl).c_str();
    std::string rest = nl == std::string::npos ? std::string() : all.substr(nl + 1);
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, line.c_str()) == 0 && av) {
        fileformat_definesniffer(nullptr, nullptr, ac, av);
        t_fourcc type = 0;
        if (ac > 0 && atom_gettype(av) == A_SYM) {
            fileformat_symtofiletype(atom_getsym(av), &type);
            t_fourcc found = 0;
            fileformat_sniffdata(rest.data(), static_cast<t_ptr_int>(rest.size()), &found, &type, 1);
            if (found && found != type)
                std::abort();
        }
        sysmem_freeptr(av);
    }
    t_fourcc found = 0;
    fileformat_sniffdata(rest.data(), static_cast<t_ptr_int>(rest.size()), &found, nullptr, 0);
    return 0;
}
