// The tree view: a kernel object "jdatatree" that a client box shows in a
// patcher view, holding a tree of "jdatatreeitem" objects (a name and a
// pointer of the client's each). A toolkit tree draws it and asks the client
// through callbacks for texts, styles, colours and whether an item may have
// children, and reports clicks, double clicks, selection and opening.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor.h"

class DataTreeComponent;
class DataTreeItemComponent;

typedef long DATATREEITEM_STYLE;                 // toolkit font style bits: 1 bold, 2 italic, 4 underlined
typedef long DATATREEITEM_ALIGN;                 // toolkit justification flags

typedef void (*t_jdatatree_openclose_fn)(t_object* tree, t_object* item, char open);
typedef void (*t_jdatatree_click_fn)(t_object* tree, t_object* item, long x, long y);
typedef void (*t_jdatatree_select_fn)(t_object* tree, t_object* item, char selected);
typedef void (*t_jdatatree_paint_fn)(t_object* tree, t_object* item);
typedef void (*t_jdatatree_gettext_fn)(t_object* tree, t_object* item, char** text, long* length);
typedef void (*t_jdatatree_gettextstyle_fn)(t_object* tree, t_object* item, DATATREEITEM_STYLE* style,
                                            DATATREEITEM_ALIGN* align);
typedef void (*t_jdatatree_gettextcolor_fn)(t_object* tree, t_object* item, t_jrgba* color);
typedef void (*t_jdatatree_subitems_fn)(t_object* tree, t_object* item, char* mighthavechildren);

// The callbacks, in the order the tree keeps them.
struct t_jdatatree_callbacks {
    t_jdatatree_openclose_fn openclose;
    t_jdatatree_click_fn click;
    t_jdatatree_click_fn dblclick;
    t_jdatatree_select_fn select;
    t_jdatatree_gettext_fn gettext;
    t_jdatatree_gettextstyle_fn gettextstyle;
    t_jdatatree_gettextcolor_fn gettextcolor;
    t_jdatatree_paint_fn paint;
    t_jdatatree_subitems_fn subitems;
};

struct t_jdatatreeitem {
    t_object header;
    t_symbol* name;
    void* clientdata;                            // not owned
    DataTreeItemComponent* row;                  // made with the item; the tree's toolkit rows own each other
};

struct t_jdatatree {
    t_object header;
    t_object* client;
    t_jdatatreeitem* root;
    DataTreeComponent* component;               // while shown; the patcher view owns it
    t_jdatatree_callbacks callbacks;
};

// C functions under their own names (hidden: the program's own).
QOR_BEGIN_C
QOR_INTERNAL void jdatatree_initclass();
QOR_INTERNAL t_jdatatree* jdatatree_new();
QOR_INTERNAL void jdatatree_setclient(t_jdatatree* x, t_object* client);
QOR_INTERNAL t_object* jdatatree_getclient(t_jdatatree* x);
QOR_INTERNAL t_jdatatreeitem* jdatatree_getrootitem(t_jdatatree* x);
QOR_INTERNAL void jdatatree_set_openclose_method(t_jdatatree* x, t_jdatatree_openclose_fn fn);
QOR_INTERNAL void jdatatree_set_click_method(t_jdatatree* x, t_jdatatree_click_fn fn);
QOR_INTERNAL void jdatatree_set_dblclick_method(t_jdatatree* x, t_jdatatree_click_fn fn);
QOR_INTERNAL void jdatatree_set_select_method(t_jdatatree* x, t_jdatatree_select_fn fn);
QOR_INTERNAL void jdatatree_set_paint_method(t_jdatatree* x, t_jdatatree_paint_fn fn);
QOR_INTERNAL void jdatatree_set_gettext_method(t_jdatatree* x, t_jdatatree_gettext_fn fn);
QOR_INTERNAL void jdatatree_set_gettextstyle_method(t_jdatatree* x, t_jdatatree_gettextstyle_fn fn);
QOR_INTERNAL void jdatatree_set_gettextcolor_method(t_jdatatree* x, t_jdatatree_gettextcolor_fn fn);
QOR_INTERNAL void jdatatree_set_subitems_method(t_jdatatree* x, t_jdatatree_subitems_fn fn);
// Shows the tree in a patcher view: its component goes to the view through
// "setcontainedcomponent", and the root is the one the client builds ("buildtree").
QOR_INTERNAL void jdatatree_patchervis(t_jdatatree* x, t_object* pv);
QOR_INTERNAL void jdatatree_patcherinvis(t_jdatatree* x, t_object* pv);
QOR_INTERNAL void jdatatree_setrootitem(t_jdatatree* x, t_jdatatreeitem* item);
QOR_INTERNAL void jdatatree_setrootitemvisible(t_jdatatree* x, long visible);

QOR_INTERNAL t_jdatatreeitem* jdatatreeitem_new(t_symbol* name, void* clientdata);
QOR_INTERNAL void jdatatreeitem_addchild(t_jdatatreeitem* parent, t_jdatatreeitem* child);
QOR_INTERNAL void jdatatreeitem_addchild_atindex(t_jdatatreeitem* parent, t_jdatatreeitem* child, long index);
QOR_INTERNAL void jdatatreeitem_removechild_atindex(t_jdatatreeitem* parent, long index);
QOR_INTERNAL long jdatatreeitem_getindex(t_jdatatreeitem* item);

QOR_END_C
