// Compressed patcher text: a byte string (in practice JSON text) deflated at
// level 9 in the zlib format and written in the toolkit's memory-block text form
// ("<size>." then one character of ".A-Za-z0-9+" per 6 bits), either framed
// between marker lines cut at 60 characters with carriage-return line ends, or
// headless as one unbroken line. Reading finds the frame anywhere in a text and
// ignores everything outside the alphabet (line ends, indentation, mail quoting).
// Any thread; no shared state.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

#define COMPRESSION_BEGIN_MARKER "----------begin_qor5_patcher----------"
#define COMPRESSION_END_MARKER "-----------end_qor5_patcher-----------"
#define COMPRESSION_MARKER_LENGTH 38
#define COMPRESSION_LINE_LENGTH 60

// Both fill the caller's handle (resized) with the zero-terminated text; 0.
QOR_API t_errorcode compression_compressjson(const char* bytes, t_int32 count, t_handle h);
QOR_API t_errorcode compression_compressjson_headless(const char* bytes, t_int32 count, t_handle h);
// 1 when the begin marker starts before the last 38 characters of the text
// (and before its first zero byte), else 0.
QOR_API long compression_istextcompressedjson(const char* text, t_int32 length);
// 0 with the handle holding the decoded bytes and a terminating zero; -1 when no
// begin marker is found or memory runs out (the handle is then unchanged).
// A damaged payload gives what was inflated before the damage, with 0.
QOR_API t_errorcode compression_decompressjson(const char* text, t_int32 length, t_handle h);
QOR_API t_errorcode compression_decompressjson_headless(const char* text, t_int32 length, t_handle h);

QOR_END_C
