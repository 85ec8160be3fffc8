// jpatcherlib/windows/jclue_comment.h: the box class "comment" as the clue
// window uses it, made here when no other class of that name is registered:
// a read-only text on a background colour ("bgcolor", transparent by
// default), its colour set with "textcolor" and its text with jbox_settext.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// Registers the class in "box" unless one named "comment" is already there.
QOR_INTERNAL void jclue_comment_initclass(void);

QOR_END_C
