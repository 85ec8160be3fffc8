// The drawing test box ("jgraphics_tester"): an interface box that paints one
// of thirty fixed test pictures, or an image or SVG file it has read, under a
// user matrix and over an optional background pattern. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"

QOR_BEGIN_C

// Defines and registers the class in the namespace "box"; a second call does nothing.
QOR_API void jgraphics_tester_initclass(void);

QOR_END_C

// The number of test pictures ("int" selects 0 to this count - 1).
constexpr long kJgraphicsTesterSnippets = 30;
