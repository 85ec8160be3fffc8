// The application's version from its property list: the "CFBundleVersion"
// string found in arbitrary bytes, then read as a version word.
#include <cstddef>
#include <cstdint>

#include "core/app/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char version[256];
    if (plist_bundleversion(reinterpret_cast<const char*>(data), size, version)) {
        qorversion_fromtext(version, 0);
        qorversion_fromtext(version, 1);
    }
    return 0;
}
