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
    // Starts the toolkit drag of a drag from the view its items are shown in.
    void (*start)(t_object* drag, t_object* view);
};

// One entry of an inquiry list: a role the object tests and the selector of
// the action it would offer for it (the empty symbol when it offers none).
struct t_draginquiry {
    t_symbol* role;
    t_symbol* selector;
};

struct linklist;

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
// True when the dragged items' attribute holds the value (its first atom, of
// the same type and value): every item (flags bit 0 clear) or any item (bit
// 0 set). False without items, attribute or value.
QOR_INTERNAL long jdrag_matchproperty(t_object* drag, t_symbol* attr, t_atom* value, long flags);
QOR_INTERNAL void jdrag_setglobalcoords(t_object* drag, long x, long y);
// Performs the chosen action for each dragged item; -1 when none ran.
QOR_INTERNAL t_errorcode jdrag_process_drop(t_object* drag, t_object* receiver, t_object* view, t_symbol* selector,
                                            double x, double y);
// Asks an object which drag roles it accepts: with "getfilesquery" the object
// fills the list itself; with "acceptsdrag_unlocked" a drag in inquiry mode
// records the roles it tests and the selectors it offers. *list stays null
// when the object answers neither or accepts nothing; free it with
// jdrag_freeinquirylist.
QOR_INTERNAL t_errorcode jdrag_inquire(t_object* object, struct linklist** list);
QOR_INTERNAL void jdrag_freeinquirylist(struct linklist* list);
// Starts the toolkit drag (through the interface layer's hook; nothing without it).
QOR_INTERNAL void jdrag_start(t_object* drag, t_object* view);
// One symbol atom per item: its "getname" (the empty symbol when it has none).
// The caller frees the array (sysmem_freeptr); none when there are no items.
QOR_INTERNAL void jdrag_attribute_getnames(t_object* drag, long* count, t_atom** names);
// The callback that gives item index's component, or null.
QOR_INTERNAL method jdrag_itemcomponent(t_object* drag, long index);
// The drag text of a colour drag (one cached drag per colour).
QOR_INTERNAL const char* jdrag_color_tostring(double red, double green, double blue, double alpha);


QOR_END_C
