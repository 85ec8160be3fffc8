// The desktop's knowledge of Qor's documents: a desktop entry that opens
// them with this program and the document types (shared-mime-info), written
// into the user's data folder ($XDG_DATA_HOME, else ~/.local/share), after
// which the desktop's caches are brought up to date with
// update-desktop-database and update-mime-database when they are installed.
// Main thread.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// Writes the desktop entry (running `executable`) and every document type;
// 0 on success, else -1 with the reason in `why` (when given, up to size bytes).
QOR_INTERNAL long registerFileAssociations(const char* executable, char* why, long size);
// One document type: its glob ("*.qorpat"), its type name
// ("application/x-qorpat") and its description, added to the types file.
// 0 on success, else -1.
QOR_INTERNAL long registerFileAssociation(const char* glob, const char* mimetype, const char* comment);
// The data folder used (for tests and messages).
QOR_INTERNAL const char* fileassociations_datahome(void);

QOR_END_C
