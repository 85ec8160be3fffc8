// jpatcherlib/windows/jclue.h: the clue window ("jclue", one object): a small
// floating window explaining what the mouse is over, as a headline and a
// text. Anything may write into it, literally or by naming an entry of the
// clues file ("qorclues.json" in the "interfaces" folder). The latest clue is
// remembered while no window exists; clients attached to the clue object hear
// "attr_modified" for "headline" and "text" after every write.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up: the class, its preferences and the clue table (once).
QOR_INTERNAL void jclue_initclass(void);
// Remembers and shows a clue; usertext 1 shows it on the annotation colour,
// 0 on the background colour, below 0 keeps the remembered choice.
QOR_INTERNAL void jclue_writetext(long usertext, const char* headline, const char* text);
// The entry of a class and an element id of the clues file, written with
// usertext 0; nothing when either is missing.
QOR_INTERNAL void jclue_writemessage(const char* classname, const char* elementid);
// Pointers to the entry's headline and text (shared; never freed by the
// caller); outputs untouched when there is no such entry.
QOR_INTERNAL void jclue_getmessage(const char* classname, const char* elementid, const char** headline,
                                   const char** text);
QOR_INTERNAL void jclue_clear(void);
QOR_INTERNAL void jclue_show(void);
QOR_INTERNAL t_object* jclue_getinstance(void);
QOR_INTERNAL void jclue_shutdown(void);
QOR_INTERNAL void jclue_writesym(void);
// Reads a clues file into the table (start-up reads the one in "interfaces");
// answers the number of entries read.
QOR_INTERNAL long jclue_readclues(const char* fullpath);
// The remembered clue and its user-text flag (what a new window shows).
QOR_INTERNAL const char* jclue_lastheadline(void);
QOR_INTERNAL const char* jclue_lasttext(void);
QOR_INTERNAL long jclue_lastusertext(void);
// The window's patcher, or null while there is none.
QOR_INTERNAL t_object* jclue_getpatcher(void);

QOR_END_C
