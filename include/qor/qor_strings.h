// String helpers: bounded copies and formatting, case, trimming, quoting,
// length-prefixed texts.
//
// The bounded routines always leave a terminated text when they write at all.
// Case folding is ASCII only. `quotestring` and `OSTypeString` answer a
// per-thread buffer, valid until the calling thread's next call.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

// Copies at most size - 1 bytes and terminates; null (and nothing written) for
// a null destination or source or a size of 0.
QOR_API char* strncpy_zero(char* dst, const char* src, long size);
// Appends into a buffer of `size` bytes in all; null when nothing fits.
QOR_API char* strncat_zero(char* dst, const char* src, long size);
// Bounded print that always terminates; answers the full text's length.
QOR_API int snprintf_zero(char* buffer, size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The text in double quotes when one of its first 2045 characters is white
// space, else the text itself.
QOR_API char* quotestring(const char* s);
// Debug output (formatted into 208 bytes, at most 255 characters).
QOR_API void debug_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

QOR_END_C
