// The patcher's side of its views: making, listing and finding them, showing,
// fronting and closing a patcher through them, and the view class the upper
// layer registers. The model never holds view components: it makes views by
// class name ("patcherview") and reaches them only by message. Main thread,
// except "front", "frontnocheck" and "dispose", which queue their work.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"

QOR_BEGIN_C

// Appends the view to / removes it from the patcher's list of views (the
// removal is ignored once the patcher has dropped its list while freeing).
QOR_API void jpatcher_linkview(t_jpatcher* p, t_object* view);
QOR_API void jpatcher_unlinkview(t_jpatcher* p, t_object* view);
QOR_API long jpatcher_getnumviews(t_jpatcher* p);
QOR_API t_object* jpatcher_getfirstview(t_jpatcher* p);
// Views whose "viewownswindow" is nonzero.
QOR_API long jpatcher_getnumwindowviews(t_jpatcher* p);
// The first view that passes the flags (1 visible, 2 has a frame); with 4 the
// parent patchers are searched the same way when none passes.
QOR_API t_object* jpatcher_getview(t_jpatcher* p, long flags);
// The title when set and not empty, else the name (else the empty symbol);
// *hastitle tells whether it was the title.
QOR_API t_symbol* jpatcher_get_windowtitle(t_jpatcher* p, long* hastitle);
// The top-level patcher shown in an open window, not held by a box, saved
// under the file name in the folder path (any folder when path is 0); null
// when there is none or no window class.
QOR_API t_jpatcher* jpatcher_windowalreadyopen(const char* filename, short path);
// Makes a view of the patcher: (patcher) or (patcher, owner).
QOR_API t_object* jpatcher_makeview(t_jpatcher* p, t_object* owner);
// Shows the patcher, making a window view when none exists.
QOR_API void jpatcher_vis_imp(t_jpatcher* p, long check);

// The upper layer's start-up step that defines the view class; run at the end
// of the patcher library's start-up (or at once when it already ran).
QOR_API void jpatcher_setviewclassinit(void (*init)(void));
QOR_INTERNAL void jpatcher_runviewclassinit(void);
// The view classes started through the start-up steps: a later hook runs at once.
QOR_INTERNAL void jpatcher_markviewclassesready(void);

// The patcher's attributes "numviews", "numwindowviews" and "zoomfactor".
QOR_INTERNAL void jpatcher_views_addattrs(t_class* c);

// jpatcher_redrawpendingnow, where a box for which `drawn` answers 0 (no view
// has anything of it painted or to paint: it will be drawn fresh when shown)
// only has its pending redraw cleared, without the notice. Main thread.
QOR_INTERNAL void jpatcher_redrawpendingnow_drawn(t_jpatcher* p, long (*drawn)(void* ctx, t_object* box), void* ctx);

// The window messages under their names: "vis", "front" and "frontnocheck"
// (queued), "select" (queued; jpatcher_doselect runs it: the view of this
// patcher in the active window gets "select"), "wclose", "dispose" (queued)
// and "ownervis". Main thread.
QOR_API void jpatcher_vis(t_jpatcher* p);
QOR_API void jpatcher_front(t_jpatcher* p);
QOR_API void jpatcher_frontnocheck(t_jpatcher* p);
QOR_API void jpatcher_select(t_jpatcher* p);
QOR_API void jpatcher_doselect(t_jpatcher* p);
QOR_API void jpatcher_wclose(t_jpatcher* p);
QOR_API void jpatcher_dispose(t_jpatcher* p);
QOR_API void jpatcher_ownervis(t_jpatcher* p, t_object* owner);
// "topmost", "fullscreen" (public) and "savewindow": passed to the first view.
QOR_API void jpatcher_topmost(t_jpatcher* p, t_atom_long flag);
QOR_API void jpatcher_fullscreen(t_jpatcher* p, t_atom_long flag);
QOR_API void jpatcher_savewindow(t_jpatcher* p, void* record, t_symbol* name);

QOR_END_C
