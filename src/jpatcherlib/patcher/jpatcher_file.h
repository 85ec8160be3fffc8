// Patcher dictionaries: writing a patcher (its keys in their fixed order, its
// boxes and cords) and reading one into a patcher being made. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct dictionary;

// Appends "patcher" with a new patcher dictionary; -1 for a null dictionary.
QOR_API t_errorcode jpatcher_appendtodictionary(t_jpatcher* p, struct dictionary* d);
// Reads a patcher dictionary (with or without the outer "patcher" key) into p.
QOR_API t_errorcode jpatcher_fromdictionary(t_jpatcher* p, struct dictionary* d);
// Appends "appversion"; -1 when no dictionary can be made.
QOR_API t_errorcode jpatcher_appendappversiontodictionary(struct dictionary* d);
// "boxes" with only the given boxes; "lines" with only the given cords.
QOR_API t_errorcode jpatcher_appendboxestodictionary(t_jpatcher* p, struct dictionary* d, long count, t_jbox** boxes);
QOR_API t_errorcode jpatcher_appendlinestodictionary(t_jpatcher* p, struct dictionary* d, long count,
                                                     t_jpatchline** lines);
// Key order of sorted box dictionaries: 1 when a comes before b (or equals it).
QOR_API long jpatcher_string_cmpfn(const char* a, const char* b);
// A cord from each atom that is a dictionary holding "patchline"; -1 for bad arguments.
QOR_API t_errorcode jpatcher_restorelines(t_jpatcher* p, long argc, t_atom* argv);
// Makes every box of "boxes" and every cord of "lines" of a patcher dictionary.
QOR_API t_errorcode jpatcher_pastefromdictionary(t_jpatcher* p, struct dictionary* d);


QOR_END_C
