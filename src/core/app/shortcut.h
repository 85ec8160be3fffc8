// Typed-text shortcuts: the qor message "shortcut" trigger expansion...
// stores an expansion under a trigger atom; a typed text whose first atom
// equals a trigger (a long equals a float within 0.001) expands to it.
// Entries live until exit; a later entry with an equal trigger is never found.
// Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Makes a new, empty list (the old one, if any, is freed).
QOR_INTERNAL void* shortcut_init(void);
// Appends an entry: the atoms written as text (at most 1023 characters).
QOR_INTERNAL void shortcut_addentry(const t_atom* trigger, long count, const t_atom* atoms);
// 1 and the expansion in *out when the typed text's first atom is a trigger; else 0.
QOR_INTERNAL long shortcut_interrogate(const char* text, t_symbol** out);
// Forgets every entry (no list); at quit and between tests.
QOR_INTERNAL void shortcut_free(void);

QOR_END_C
