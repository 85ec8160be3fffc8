// Fuzz target for "packages.txt": entries are path texts ended by ';' with
// line breaks skipped after each ';'. Any bytes must split without faults,
// every entry must be shorter than a path buffer, and every entry must go
// through the path-text conversions a package root takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

bool entry(const char* text, void*)
{
    if (std::strlen(text) >= MAX_PATH_CHARS)
        std::abort();
    char out[MAX_PATH_CHARS];
    for (long type = 0; type <= 8; ++type)
        if (path_nameconform(text, out, pathstyle_slash, type) == 0 && std::strlen(out) >= MAX_PATH_CHARS)
            std::abort();
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    path_frompathname(text, &id, name);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    packages_parselist(reinterpret_cast<const char*>(data), static_cast<long>(size), entry, nullptr);
    return 0;
}
