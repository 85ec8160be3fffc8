// The text editor window object ("jed", namespace "nobox"): one editable text
// document in its own window, untitled or from a file, or text that belongs
// to an owner object which made the editor with itself as argument. It keeps
// the document's file, title, dirty state, font and syntax, answers the
// window's commands (cut, copy, paste, undo, save, find) and hands the owner
// the final text when it goes. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

class JedFrameComponent;

QOR_BEGIN_C

// Defines the class and its preferences (once).
QOR_INTERNAL void jed_initclass(void);
// A new editor (owner may be null); flags bit 0: do not show the window yet.
QOR_INTERNAL t_object* jed_new(t_object* owner, long flags);
// Opens a file as text in a new editor; null when it cannot be read.
QOR_INTERNAL t_object* jed_openfile(const char* name, short path);
// Asks for a text file and opens it.
QOR_INTERNAL void jed_open(void);
// A new untitled editor showing a message buffer as text; null on failure.
QOR_INTERNAL t_object* jed_binbuf(void* binbuf);

QOR_END_C

// The editor's window content.
JedFrameComponent* jed_getframe(t_object* x);
