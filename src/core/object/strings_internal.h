// String helpers: the calls the program itself uses and plug-ins do not get.
#pragma once

#include <cstdarg>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

// Declarations.
QOR_BEGIN_C

QOR_INTERNAL int vsnprintf_zero(char* buffer, size_t count, const char* format, va_list ap)
    __attribute__((format(printf, 3, 0)));
// The caller owns the copy and gives it back through freestring, which accepts null.
QOR_INTERNAL char* newstr(const char* s);
QOR_INTERNAL void freestring(char* s);
QOR_INTERNAL char char_tolower(char c);
QOR_INTERNAL char char_toupper(char c);
QOR_INTERNAL long char_islower(char c);
QOR_INTERNAL long char_isupper(char c);
QOR_INTERNAL void lower_string(char* s);
QOR_INTERNAL void upper_string(char* s);
// No size is passed: dst must hold strlen(src) + 1 bytes.
QOR_INTERNAL void lowstrcpy(char* dst, const char* src);
QOR_INTERNAL int stringcasecmp(const char* a, const char* b);
// Unlike stringcasecmp, orders bytes above 127 after ASCII. Neither accepts null.
QOR_INTERNAL int lowstrcmp(const char* a, const char* b);
QOR_INTERNAL void truncate_zeros(char* s);
QOR_INTERNAL long eattrailingspaces(char* s);
QOR_INTERNAL void debracket(char* s);
// dst must hold up to strlen(src) + 7 bytes: three more on each side and the terminator.
QOR_INTERNAL void quotestring_copy(const char* src, char* dst, long escape);
// Length-prefixed texts: a length byte followed by up to 255 bytes.
QOR_INTERNAL void ptoccpy(char* dst, const unsigned char* src);
QOR_INTERNAL void ctopcpy(unsigned char* dst, const char* src);
QOR_INTERNAL void pstrcpy(const unsigned char* src, unsigned char* dst);
// The sign is the reverse of strcmp's: 1 when a sorts before b.
QOR_INTERNAL int pstrcmp(const unsigned char* a, const unsigned char* b);
// The next call on the same thread overwrites the result.
QOR_INTERNAL char* OSTypeString(t_uint32 code);

QOR_END_C
