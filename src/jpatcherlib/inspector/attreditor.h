// One row of an inspector ("attreditor", nobox): one attribute of the
// inspected objects, the value to revert to, the flags the views and cell
// messages test, and the drag source when the row is dragged into a patcher.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct t_jinspector;
struct t_objectlist;

typedef struct t_attreditor {
    t_object ob;
    t_object* attr;                  // the first listed object's attribute object
    struct t_jinspector* inspector;  // the owner
    struct t_objectlist* objects;    // the objects the row edits (not owned)
    t_symbol* name;
    t_symbol* dragrole;              // "attribute"
    t_atom* revert;                  // owned; null when revertcount is 0
    t_symbol* filestyle;             // a file or patcher style, remembered by the value cell
    long revertcount;
    char hasdefault;
    char shown;
    char inner;
    char boxattr;
    char basic;
} t_attreditor;

QOR_BEGIN_C

// Defines the class (once).
QOR_INTERNAL void attreditor_initclass(void);
// A new row, filed in the inspector's row table under the name (an older row
// of that name is freed). The inspector's row table must exist.
QOR_INTERNAL t_attreditor* attreditor_new(struct t_jinspector* inspector, struct t_objectlist* objects,
                                          t_symbol* name, long shown, long inner);
// The row's category: its "category", else the common class name, else "Uncategorized".
QOR_INTERNAL t_symbol* attreditor_category(t_attreditor* x);
// Takes the first object's current value as revert values (a single-object
// row that had none).
QOR_INTERNAL void attreditor_takerevert(t_attreditor* x);
// A dragged row dropped on a patcher or a box: a message box "name $1".
QOR_INTERNAL void attreditor_dropaction(t_attreditor* x, t_object* target, t_object* view, double px, double py);

QOR_END_C
