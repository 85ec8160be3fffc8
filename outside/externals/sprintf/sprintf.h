// "sprintf": a box that formats numbers and symbols by a printf-like format
// text it parses itself. Only the conversions d i u o x X c, e E f F g G a A
// and s (with flags, width and precision given as digits) and "%%" are taken;
// "%n", "*" widths and anything else make the format refused.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C
// Defines and registers the class in "box" (the plug-in's ext_main calls it).
void sprintf_class_init(void);
QOR_END_C
