// jpatcherlib/view/patcherview_drawer.h: a patcher view's side drawer and its
// object palette (see patcherview_drawer.cpp). Main thread only.
#pragma once

#include "qor/qor_types.h"

// Adds "opendrawerwithpatcherview", "deactivatedrawerview", "qorwindow" and
// the commands "sidebar", "sidebarexplorer", "sidebarinspector",
// "sidebarreference", "sidebarconsole", "objectexplorer" and "objectpalette".
void patcherview_adddrawermethods (t_class* c);
// Makes the drawer controller of a view that has its own framed window.
void patcherview_makedrawercontroller (t_object* view);
// Frees the view's drawer controller, and the palette holder working for it.
void patcherview_freedrawercontroller (t_object* view);
// Builds the object palette on first use and answers the holder view that
// shows it for this view (made anew when it worked for another view); null
// when the palette cannot be built.
t_object* patcherview_initpalettepatcher (t_object* view);
// The palette's holder view now, or null.
t_object* patcherview_paletteholder (void);
