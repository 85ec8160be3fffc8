// The patcher a program window shows (the about box, the console, the
// inspector, the setup and watch windows): locked, without scroll bars, made
// from its attributes; and the box that fills such a window.
#pragma once

#include "qor/qor.h"
#include "qor/qor_jpatcher.h"

namespace qor {

// A new top-level patcher from an attribute dictionary, which it frees; then
// locked and unscrolled. nullptr when the dictionary or the patcher could not
// be made.
inline t_object* new_window_patcher(t_dictionary* d)
{
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    if (!p)
        return nullptr;
    object_attr_setlong(p, gensym("locked"), 1);
    object_attr_setlong(p, gensym("enablehscroll"), 0);
    object_attr_setlong(p, gensym("enablevscroll"), 0);
    return p;
}

// A box following its window's size: its size becomes the window's less its
// position, told back through width and height (either may be null). 1, as a
// box answers when it took the new size.
inline long box_fillwindow(t_jbox* b, double* width, double* height, double newwidth, double newheight)
{
    const t_rect r = b->b_patching_rect;
    const double w = newwidth - r.x, h = newheight - r.y;
    if (width)
        *width = w;
    if (height)
        *height = h;
    t_atom size[2];
    atom_setfloat(size, w);
    atom_setfloat(size + 1, h);
    object_attr_setvalueof(b, gensym("patching_size"), 2, size);
    return 1;
}

}  // namespace qor
