// The window object: the kernel side of one top-level document window,
// class "jwind" in "nobox". It owns one QorTopLevelWindow and asks its owner
// (as a rule a patcher view) by message for everything about the document:
// title, dirty state, file path, content component, what closing means.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"
#include "qor/qor_geometry.h"
#include "qor/qor_windows.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_sched.h"

#ifdef __cplusplus
class QorTopLevelWindow;
#else
typedef struct QorTopLevelWindow QorTopLevelWindow;
#endif

QOR_BEGIN_C

// The object-extension store sits right after the header.
typedef struct _jwind {
    t_object header;
    void* obex;
    QorTopLevelWindow* window;      // made in creation, deleted in free
    t_object* owner;                // never null, never changes ("assoc", "getowner")
    t_object* commandtarget;        // gets "activate", gives "bgcolor"; starts as owner
    t_atom_long refcount;           // above 0: a close hides instead
    t_symbol* pendingflags[20];     // legacy flag words waiting for "exec"
    t_atom pendingrect[4];          // x, y, width, height of a pending "size"/"windowrect"
    t_atom_long npendingflags;      // 0..20
    t_qelem* repaintqelem;          // one repaint of the toolkit window
    t_uint8 pendingrectmode;        // 0 none, 1 "size" (owner's "rect"), 2 "windowrect"
    t_uint8 hasmenu;
    t_uint8 active;                 // 1 while the toolkit window is the active window
    t_int32 contentlimits[4];       // min w, min h, max w, max h ("constraincontent"); 0 when none
} t_jwind;

// Defines the class once and interns the legacy flag words.
QOR_INTERNAL void jwind_initclass(void);

// The window list (qor_windows.h): the toolkit's top-level windows, indices
// 0 .. count - 1, walked from the last to the first.
QOR_INTERNAL t_object* jwind_gettopwindow(void);
QOR_INTERNAL t_object* jwind_fromsyswind(void* handle);
QOR_INTERNAL t_object* jwind_getprev(t_object* w);
QOR_INTERNAL t_object* jwind_getnext(t_object* w);
QOR_INTERNAL void* jwind_getsyswind(t_object* w);
QOR_INTERNAL void jwind_notifyprocessactive(long active);
QOR_INTERNAL void jwind_setrenderingengine(long engine);
QOR_INTERNAL void jwind_close_temporaries(void);
QOR_INTERNAL void jwind_setlockactivewindow(long flag);

// The close protocol: 0 closed or hidden, -1 refused.
QOR_INTERNAL long jwind_close(t_jwind* x);
// Closes every window; -1 when one refused (the quit is then cancelled).
QOR_INTERNAL long jwind_closeall(long ignored);
// Saves the owner's document, asking for a place when it has none.
QOR_INTERNAL long jwind_save(t_jwind* x);
QOR_INTERNAL long jwind_saveas(t_jwind* x);
// Clears the qor object's "activewindow" when it names this window object.
QOR_INTERNAL void jwind_checkactive(t_jwind* x);

// The user asked this window to close (its close button, the window
// manager's close request, the "close" message): the close protocol, and
// when that closed the last visible document window, a quit request, as
// desktop programs do.
QOR_INTERNAL long jwind_userclose(t_jwind* x);

// The window showing this patcher (its first view's window) closes on an
// Escape that nothing inside it used, as the close button does. Does nothing
// for a patcher without a window yet.
QOR_INTERNAL void jwind_setescapecloses(t_object* patcher, long flag);

// Window objects are made only when a display exists; without one
// jwind_new answers no object. Tests that run with no display allow
// window objects whose toolkit windows stay off the desktop (no peer).
QOR_INTERNAL void jwind_allowwithoutdisplay(long flag);
QOR_INTERNAL long jwind_candisplay(void);

// The save-as dialog: given the proposed name (in/out, MAX_PATH_CHARS), the
// folder (in/out), the type list and its count, fills the chosen type and
// answers 0 when the user confirmed. The default is the program's save-as
// dialog (saveasdialog_extended); null restores it.
typedef long (*t_jwind_saveasdialog)(char* name, short* folder, t_fourcc* type, t_fourcc* types, long ntypes);
QOR_INTERNAL void jwind_setsaveasdialog(t_jwind_saveasdialog fn);

// Flag words and selectors interned by jwind_initclass.
QOR_INTERNAL t_symbol* jwind_flagword(const char* word);

QOR_END_C
