// Labels of interface elements by class and element id, read from
// "qorelements.json" in the interfaces folder (the active language's own
// copy first) and kept translated (see localize.cpp). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up step of the patcher library, after the translation start-up:
// reads "qorelements.json" when the interfaces folder exists.
QOR_INTERNAL void localize_init(void);
// Reads an elements file from that folder: -1 when it is not there.
QOR_INTERNAL long localize_interface_fromfile(const char* name, short path);
// Reads the file as a dictionary and its classes; the read's result.
QOR_INTERNAL t_errorcode localize_interface_fromjsonfile(const char* name, short path);
// One class dictionary ("class", "elements" of "id" and "label"): replaces
// that class's labels, each passed through the translation table; 0.
QOR_INTERNAL long localize_class_fromdictionary(t_dictionary* d);
// The element's label and 0; without one, the id's own text and -1.
QOR_INTERNAL long localize_lookupstring(t_symbol* cls, t_symbol* id, const char** text);

QOR_END_C
