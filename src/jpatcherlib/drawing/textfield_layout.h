// The text field's fonts, measuring, layout and painting (textfield_layout.cpp).
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// Registers the class "textfield" (namespace "nobox") with its font methods.
// Once, at start-up, before the first box with a text field is made.
QOR_API void textfield_initclass(void);

QOR_END_C
