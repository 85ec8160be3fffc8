// Byte comparison of short texts (symbol names, document keys) a word at a
// time, without a library call.
#pragma once

#include <cstddef>
#include <cstring>

#include "qor/qor_types.h"

namespace qor {

// Whether the first len bytes of a and b are equal. Both must hold len bytes.
inline bool same_bytes(const char* a, const char* b, size_t len)
{
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        t_uint64 wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb)
            return false;
    }
    for (; i < len; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace qor
