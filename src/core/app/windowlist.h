// The window list's pieces, which the Window menu is made of: a visit of
// every window, the window item that stands for one window, its menu title
// and the order of titles. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// A window item: an object of class "windowitem" ("nobox").
typedef struct _windowitem {
    t_object header;
    t_object* window;   // the window object it stands for (not owned)
    void* data;         // given at creation
} t_windowitem;

// Calls fn (owner, arg, window object) once per window, through the window
// class's "iterate"; nothing when the window class is not there.
QOR_INTERNAL void windowlist_traverse(method fn, void* arg);
QOR_INTERNAL t_windowitem* windowitem_new(t_object* window, void* data);
// The window's "title" into buf (512 bytes); "<untitled>" without window or title.
QOR_INTERNAL char* windowitem_makemenutitle(t_windowitem* item, char* buf);
// Byte order of the two menu titles, as strcmp.
QOR_INTERNAL int windowitem_comparetitles(t_windowitem* a, t_windowitem* b);
// Does nothing (the qor message "hidesubs").
QOR_INTERNAL void windowlist_hidesubwindows(void);

QOR_END_C
