// Text encodings: conversion between UTF-8 and the other encodings the system
// meets (class "charset_converter" on the C library's iconv), UTF-8 checks,
// encoding guesses, character counting and stepping, UTF-8 <-> UTF-16 with
// normalisation form C. All new texts come from sysmem_newptr; the caller
// frees them with sysmem_freeptr.
//
// A converter serves one thread at a time; the two process-wide Mac Roman
// converters are shared and serialised internally.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// A converter between two named encodings.
typedef struct charset_converter {
    t_object c_ob;
    void* c_handle;          // the C library's conversion handle, null when none is open
    const char* c_from;      // converter name of the source encoding
    const char* c_to;        // converter name of the target encoding
} t_charset_converter;

// A UTF-16 string value: the platform string behind qorstring_conform_cfstring.
typedef struct qor_ustring t_qor_ustring;
typedef const t_qor_ustring* t_qor_ustringref;

// The class's constructor and free function; "convert" is its private method.
QOR_API t_charset_converter* charset_converter_new(t_symbol* src, t_symbol* dst);
QOR_API void charset_converter_free(t_charset_converter* x);
// 0, -1 for bad arguments or a conversion error, -4 without memory.
QOR_API t_errorcode charset_converter_convert(t_charset_converter* x, const char* in, long inbytes, char** out,
                                              long* outbytes);

// Converts between the named encodings; on success the output is terminated
// (the terminator counted in *outbytes when it had to be added).
QOR_API t_errorcode charset_convert(t_symbol* src, const char* in, long inbytes, t_symbol* dst, char** out,
                                    long* outbytes);
QOR_API t_symbol* charset_encoding_checkvalid(t_symbol* encoding);
// 1 when valid UTF-8 (a negative length: up to the terminating zero).
QOR_API long charset_isvalidutf8(const char* text, long length, char* isascii);
// "utf-8", "utf-16be", "utf-16le" or "macroman".
QOR_API t_symbol* charset_whichencoding(const char* text, long length, char* isascii);
QOR_API long charset_utf8_count(const char* text, long* bytecount);
QOR_API char* charset_utf8_offset(char* text, long n, long* byteoffset);
// Negative length: the text's length plus its terminating zero.
QOR_API char* charset_utf8tomacroman(const char* text, long length, long* outlength);
QOR_API char* charset_macromantoutf8(const char* text, long length, long* outlength);
QOR_API t_symbol* charset_utf8tomacroman_sym(t_symbol* s);
QOR_API t_symbol* charset_macromantoutf8_sym(t_symbol* s);

// UTF-8 -> terminated UTF-16 (never null); *outlength receives the number of units.
QOR_API t_uint16* UTF8ToUnicode(const char* text, long* outlength);
QOR_API t_uint16* charset_utf8tounicode(const char* text, long* outlength);
// UTF-16 (count 0: up to the 0 unit) -> terminated UTF-8 in form C; *outsize
// receives the size of the returned block.
QOR_API char* UnicodeToUTF8(const t_uint16* units, long count, long* outsize);
QOR_API char* charset_unicodetoutf8(const t_uint16* units, long count, long* outsize);
// 1 with a new form C text when the first length bytes hold a byte >= 0x80.
QOR_API long qorstring_conform(const char* text, long length, char** out, long* outsize);
QOR_API long qorstring_conform_cfstring(t_qor_ustringref s, char** out, long* outsize);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_charset_converter) == 56 && offsetof(t_charset_converter, c_handle) == 32 &&
              offsetof(t_charset_converter, c_from) == 40 && offsetof(t_charset_converter, c_to) == 48);
#endif
