// The inspector of the selection ("inspectorcontroller", nobox): a small
// locked window patcher holding a tab row, a search field and one inspector
// box, kept pointed at the boxes selected in the patcher view it follows, and
// the inspector's menu commands. One shared controller for the separate
// window; a window holder may ask for one of its own. The window builders
// here are shared with the single-object inspector. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

struct t_jinspector;
struct t_objectlist;
struct dictionary;

typedef struct t_inspectorcontroller {
    t_object ob;
    struct t_objectlist* objects;   // the inspected boxes; null until the first set-up
    t_object* window;               // the window patcher, owned
    t_object* view;                 // the view showing the window patcher
    struct t_jinspector* inspector;
    t_object* qor;                  // followed for its "activewindow"
    t_object* followed;             // the view whose selection is shown
    t_object* holder;
    t_object* tabbox;
    t_object* search;
    char dragging;
    char intransaction;
    char pending;
    char detailsshown;
    long viewindex;
    double tabheight;
    struct dictionary* columnwidths;
    long perholder;
} t_inspectorcontroller;

QOR_BEGIN_C

QOR_INTERNAL void inspectorcontroller_initclass(void);
// The preferences "inspectorwindow_rect", "inspector_tab", "inspector_showattrs".
QOR_INTERNAL void inspectorcontroller_definepreferences(void);
// Points a controller at boxes of a view (none: empties it); answers the controller.
QOR_INTERNAL t_inspectorcontroller* inspectorcontroller_setup(t_object* view, long count, t_atom* boxes,
                                                              long perholder);
// The same for a given controller: follows the view under the holder.
QOR_INTERNAL t_inspectorcontroller* inspectorcontroller_setupinto(t_inspectorcontroller* x, t_object* view,
                                                                  t_object* holder, long count, t_atom* boxes);
// Shows the window; with flag 1 the "All" tab and the varname row's editing.
QOR_INTERNAL t_object* inspectorcontroller_vis(t_inspectorcontroller* x, long flag);
// A view's "inspector" message: the shared inspector on the given boxes, shown.
QOR_INTERNAL void inspectorcontroller_inspect(t_object* view, t_symbol* s, long ac, t_atom* av);
QOR_INTERNAL void inspectorcontroller_checkselection(t_inspectorcontroller* x, long force);
QOR_INTERNAL void inspectorcontroller_activewindow(t_inspectorcontroller* x, t_object* window);
QOR_INTERNAL void inspectorcontroller_change_view(t_inspectorcontroller* x, long index);
QOR_INTERNAL void inspectorcontroller_paste(t_inspectorcontroller* x);
QOR_INTERNAL t_inspectorcontroller* inspectorcontroller_shared(void);
QOR_INTERNAL t_inspectorcontroller* inspectorcontroller_forholder(t_object* holder);
// The shared window rectangle (x, y, width, height); all 0 until a window closed.
QOR_INTERNAL void inspectorcontroller_savedrect(double* rect);
QOR_INTERNAL void inspectorcontroller_setsavedrect(const double* rect);
QOR_INTERNAL long inspectorcontroller_lasttab(void);
QOR_INTERNAL void inspectorcontroller_setlasttab(long tab);
// Frees the shared controller and every per-holder one (end of the run).
QOR_INTERNAL void inspectorcontroller_freeall(void);

// Window builders shared with the single-object inspector.
// A locked window patcher at rect (x, y, width, height) the owner attaches to.
QOR_INTERNAL t_object* inspector_makepatcher(t_object* owner, const double* rect, t_symbol* toolbarid);
// The tab row and the search field (each null when its class is missing).
QOR_INTERNAL void inspector_maketab(t_object* owner, t_object* patcher, struct t_jinspector* inspector,
                                   const char* extra, double tabheight, t_object** tabbox, t_object** search);
// The inspector box over objects, or null ("could not make inspector" posted).
QOR_INTERNAL struct t_jinspector* inspector_makeinspector(t_object* owner, t_object* patcher, long count,
                                                          t_object** objects, const t_jrgba* rowcolor,
                                                          long boxtarget, double tabheight, long attrvisible);
// Lays out the three boxes in the size of the patcher's first view.
QOR_INTERNAL void inspector_resized(t_object* patcher, struct t_jinspector* inspector, t_object* tabbox,
                                   t_object* search, double tabheight);
// The text of the four tabs, each quoted when it holds a space.
QOR_INTERNAL t_symbol* inspector_tabstext(t_object* owner);
// Width and height of the patcher's first view (else of its rectangle).
QOR_INTERNAL void inspector_viewsize(t_object* patcher, double* width, double* height);
// Moves a box.
QOR_INTERNAL void inspector_placebox(t_object* box, double x, double y, double w, double h);

QOR_END_C
