// The selection tinge: when the selection changes in one view of a patcher,
// the patcher's other views that are unlocked and show the other mode
// (presentation versus patching) highlight the selected boxes, so that a
// box can be found in both layouts. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

// The tinges a "startmoveboxes" kept, to be faded when the move ends.
struct jpatcher_tinges;

QOR_BEGIN_C

// Sends "tinge" with the view's selected boxes to every other view of the
// patcher that is unlocked and whose presentation mode differs from the
// view's. With collect the views keep their tinges and the pairs (view,
// tinge) are answered (null when none was made); without, the tinges fade by
// themselves and null is answered.
QOR_INTERNAL struct jpatcher_tinges* jpatcher_checktinge(t_jpatcher* p, t_object* view, long collect);
// Sends each view still showing the patcher "fadetinge" with its tinge, then
// frees the list (null: nothing).
QOR_INTERNAL void jpatcher_fadetinges(t_jpatcher* p, struct jpatcher_tinges* tinges);
// Frees the list without touching the views (they are gone).
QOR_INTERNAL void jpatcher_freetinges(struct jpatcher_tinges* tinges);

// What the patcher does with a notice from one of its views: a changed
// selection, drags and box moves tinge the other views.
QOR_INTERNAL void jpatcher_viewtinge_notify(t_jpatcher* p, t_object* view, t_symbol* msg, void* data);

QOR_END_C
