// Paste, replace and embed: the patcher operations that add boxes and cords
// from data (a patcher dictionary or legacy patcher text), replace boxes in
// place, and tell a patcher that a box holds it.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// "replace": a dictionary {"boxes": [{"box": template}]}, an optional integer
// keep flag, then the boxes to replace (objects, monikers or id symbols).
// 0, -1 on bad arguments, else the failing lookup's error.
QOR_API t_errorcode jpatcher_replace(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// "imbed": the patcher is held by the box; "patcher: already in a box" when
// it already is (unless allowmod).
QOR_API t_errorcode jpatcher_imbed(t_jpatcher* p, t_object* box);
QOR_API void jpatcher_imbedboxes(t_object* box, void* data);
// Evaluates legacy patcher text into the patcher; with into set a leading
// "#N vpatcher" fills this patcher instead of making a new one. 0.
QOR_API t_errorcode jpatcher_pastefrombinbuf(t_jpatcher* p, void* binbuf, long into);
QOR_API void jpatcher_preventwindow(t_jpatcher* p);
QOR_API void jpatcher_unpreventwindow(t_jpatcher* p);


QOR_END_C
