// Drag objects ("jdrag"): the dragged items, the drop actions a receiver
// offers, the drop point, and the drop itself; colour drags. The toolkit's
// drag description is the drag's address as text; a text names a drag only
// while that drag lives. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jdrag.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// What the interface layer supplies for a drop: whether the Option key is
// held, and a menu of the descriptions (the index picked, -1 dismissed).
struct t_jdrag_hooks {
    long (*optionheld)(void);
    long (*choose)(long count, const char** descriptions, long x, long y);
};

QOR_INTERNAL void jdrag_initclass(void);
QOR_INTERNAL void jdrag_sethooks(const struct t_jdrag_hooks* hooks);

QOR_INTERNAL t_object* jdrag_new(void);
QOR_INTERNAL void jdrag_addsource(t_object* drag, t_object* object, method component);
QOR_INTERNAL const char* jdrag_tostring(t_object* drag);
QOR_INTERNAL t_object* jdrag_fromstring(const char* text);
QOR_INTERNAL long jdrag_itemcount(t_object* drag);
QOR_INTERNAL long jdrag_actioncount(t_object* drag);
QOR_INTERNAL const char* jdrag_actiondescription(t_object* drag, long index);
QOR_INTERNAL void jdrag_clearactions(t_object* drag);
QOR_INTERNAL t_symbol* jdrag_getitemsymbol(t_object* drag, long index);
QOR_INTERNAL void jdrag_setglobalcoords(t_object* drag, long x, long y);
// Performs the chosen action for each dragged item; -1 when none ran.
QOR_INTERNAL t_errorcode jdrag_process_drop(t_object* drag, t_object* receiver, t_object* view, t_symbol* selector,
                                            double x, double y);
// The drag text of a colour drag (one cached drag per colour).
QOR_INTERNAL const char* jdrag_color_tostring(double red, double green, double blue, double alpha);

// The patcher's side: "acceptsdrag", "dragenter", "dragmove", "dragexit",
// "dragdrop" and the drop handlers (class set-up of "jpatcher").
QOR_INTERNAL void jpatcher_drop_addmethods(t_class* c);

QOR_END_C
