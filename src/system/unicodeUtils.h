// UTF-16 string values for the kernel's Unicode calls (the platform string
// type behind qorstring_conform_cfstring), on ICU.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_charset.h"

QOR_BEGIN_C

// A string from UTF-8 (length < 0: up to the terminating zero); null for
// invalid UTF-8 or without memory.
QOR_INTERNAL t_qor_ustring* qor_ustring_fromutf8(const char* text, long length);
// A string from UTF-16 units; null without memory.
QOR_INTERNAL t_qor_ustring* qor_ustring_fromutf16(const t_uint16* units, long count);
QOR_INTERNAL long qor_ustring_length(t_qor_ustringref s);
QOR_INTERNAL void qor_ustring_free(t_qor_ustring* s);

QOR_END_C
