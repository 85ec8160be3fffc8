// Property lists from bundles: any bytes must parse or be refused cleanly,
// and a parsed tree must be walkable to its leaves.
#include <cstddef>
#include <cstdint>

#include "system/files/plist.h"

namespace {

void walk(const t_plist* p, int depth)
{
    if (!p || depth > PLIST_MAX_DEPTH + 1)
        return;
    size_t n = 0;
    (void)plist_string(p);
    (void)plist_integer(p);
    (void)plist_real(p);
    (void)plist_data(p, &n);
    for (long i = 0; i < plist_count(p); ++i) {
        (void)plist_key(p, i);
        walk(plist_item(p, i), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char err[256];
    t_plist* p = plist_parse(reinterpret_cast<const char*>(data), size, err, sizeof err);
    walk(p, 0);
    (void)plist_getstring(p, "CFBundleExecutable");
    plist_free(p);
    return 0;
}
