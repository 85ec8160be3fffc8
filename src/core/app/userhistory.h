// User history of typed texts (see qor/qor_preferences.h): named lists, most
// recent first, kept in "userhistory.qorpref" of the preferences folder; read
// on first use, written at shutdown. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_linklist.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void userhistory_init(void);
QOR_INTERNAL void userhistory_save(void);
// Appends the lists of a dictionary shaped like the history file.
QOR_INTERNAL void userhistory_restoredictionary(t_dictionary* d);
// Entries of a list, or null when the list does not exist (the list stays the module's).
QOR_INTERNAL t_linklist* userhistory_list(t_symbol* listname);

// The index of the entry whose text is the same symbol, or -1.
QOR_INTERNAL long userhistory_searchforentry(t_linklist* l, t_symbol* text);
// The entries whose text contains the text (case-sensitive), in list order:
// their count and new arrays of texts and kinds (none when the count is 0).
QOR_INTERNAL long userhistory_searchtext(t_linklist* l, t_symbol* text, t_symbol*** texts, t_symbol*** kinds);

QOR_END_C
