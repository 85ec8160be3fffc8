// What the Object Explorer lists: its six filter tags ("All", "UI Objects",
// "Qor", "Kux", "Zobrin", "Patchers"), the text filter, and whether a
// patcher lies under the examples or docs folder. The filter function is
// the one the Explorer hands its list with "performfilter". Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

enum : long { EXPLORER_NUMTAGS = 6, EXPLORER_QUERYTAG = 5 };

// The part of an Explorer the filter reads.
typedef struct _explorerfilter {
    char tags[EXPLORER_NUMTAGS];   // which tags are on; only "All" at creation
    t_symbol* search;              // the filter field's text; null or empty for none
    long listexamples;             // the "Patchers" tag also lists examples and docs
    long (*inexamples)(t_symbol* name);   // the examples test; null: explorer_inexamples
} t_explorerfilter;

QOR_BEGIN_C

QOR_INTERNAL void explorerfilter_init(t_explorerfilter* f);
// The list's filter: the first tag that is on and accepts the item decides,
// then the search text must match the name, or the digest when there is one.
QOR_INTERNAL long explorer_filteritem(void* filter, t_symbol* name, t_symbol* digest, long flags, t_symbol* kind);
// A click on tag index: on, and without Shift (or for "All") every other off.
QOR_INTERNAL void explorer_tagclick(t_explorerfilter* f, long index, long shift);
// Whether the patcher file of that name lies under the examples or docs
// folder; decided once per name for the program's life.
QOR_INTERNAL long explorer_inexamples(t_symbol* name);
// Forgets the decisions and the folders (tests).
QOR_INTERNAL void explorer_resetexamples(void);
// The count label's text: "1 Item", "2 Items".
QOR_INTERNAL void explorer_counttext(long n, char* text, long size);

QOR_END_C
