// The one-line text prompt plug-ins may show. Main thread only; modal.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Shows the prompt with an editor holding the initial text, "OK" and
// "Cancel". 1 when confirmed, with a new copy of the entered text in *text
// (free it with sysmem_freeptr); 0 when cancelled (or while automated tests
// suppress dialogs), *text untouched. flags is not read.
QOR_API long jdialog_showtext(const char* prompt, const char* deftext, long flags, char** text);

QOR_END_C
