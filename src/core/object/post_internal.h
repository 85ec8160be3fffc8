// The posting calls with a value list (not exported to plug-ins).
#pragma once

#include <cstdarg>

#include "core/object/internal_linkage.h"
#include "qor/qor_post.h"

QOR_BEGIN_C
QOR_INTERNAL void object_vpost(t_object* x, t_postlevel level, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
QOR_INTERNAL void vcpost(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
QOR_END_C
