// The sidebar controller of a framed patcher view ("drawercontroller",
// namespace "nobox"): the drawer's tab titles, the views behind the tabs
// (Object Explorer, inspector, reference sidebar, console), made on first use
// and handed to the owning patcher view to show, and the drawer width, one
// value for every window, kept as a preference. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct t_drawercontroller {
    t_object ob;
    t_object* owner;          // the patcher view that made it; not owned
    t_object* explorerview;   // owned: "close" when freed
    t_object* consoleview;    // owned
    t_object* inspectorview;  // the inspector controller's; not owned
    t_object* referenceview;  // owned
    t_object* activeview;     // attached while set
    t_symbol* activeviewname;
    t_atom_long drawerwidth;  // slot only: the width is class-wide
};

QOR_BEGIN_C

QOR_INTERNAL void drawercontroller_initclass(void);
QOR_INTERNAL t_drawercontroller* drawercontroller_new(t_object* owner);
QOR_INTERNAL void drawercontroller_clicked(t_drawercontroller* x, t_symbol* tab);
QOR_INTERNAL t_symbol* drawercontroller_defaulttab(t_drawercontroller* x);
QOR_INTERNAL void drawercontroller_objectexplorer(t_drawercontroller* x, long insidebar, double px, double py);
QOR_INTERNAL t_object* drawercontroller_inspector(t_drawercontroller* x, long insidebar, long flag);
QOR_INTERNAL void drawercontroller_reference(t_drawercontroller* x, long insidebar);
QOR_INTERNAL void drawercontroller_qorwindow(t_drawercontroller* x, long insidebar);
QOR_INTERNAL void drawercontroller_openview(t_drawercontroller* x, t_object* view);
QOR_INTERNAL long drawercontroller_shouldopenindrawer(long flag);
// The class-wide drawer width and the two drawer preference flags.
QOR_INTERNAL t_atom_long drawercontroller_width(void);
QOR_INTERNAL char drawercontroller_newpatchershowsdrawer(void);
QOR_INTERNAL char drawercontroller_helppatchershowsdrawer(void);

QOR_END_C
