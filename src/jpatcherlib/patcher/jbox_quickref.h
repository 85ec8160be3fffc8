// The quick reference of a box: the attributes and messages that the box and
// its object understand, as lists of item texts (a text ending in ':' is a
// header; the first word of an item is the attribute or message name), the
// tests that grey out items an inlet does not take, and the small feeder box
// a chosen item builds above the box and wires into an inlet. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Most items one list holds.
#define QUICKREF_MAXITEMS 512

// Listing flags of object_obex_quickref_extended.
enum {
    QUICKREF_GETONLY = 0x1,      // also attributes the user can only get
    QUICKREF_SPACERS = 0x2,      // an empty item before each header
    QUICKREF_GETTEXT = 0x4,      // passed on to the attributes' text
    QUICKREF_BOXATTRS = 0x8,     // also attributes that the box class defines
    QUICKREF_HEADERS = 0x10,     // "Attributes:" and "Messages:", items indented by four spaces
    QUICKREF_MESSAGES = 0x20,    // messages after the attributes
    QUICKREF_ATTRIBUTES = 0x40,  // attributes
    QUICKREF_ICONS = 0x80,       // check box and colour icons instead of text
    QUICKREF_TYPES = 0x100       // each attribute's type and " (val = " value
};

// "char" and "long" are "int", "float32" and "float64" are "float"; any other
// type is answered as it is.
QOR_INTERNAL t_symbol* attr2maxtype(t_symbol* type);

// The drawing layer's colour swatch maker and its destroyer, handed in at
// start-up (null: no swatches are made).
QOR_INTERNAL void jbox_quickref_seticonmaker(void* (*make)(t_jrgba* colour), void (*destroy)(void* icon));
// Destroys every icon of an array the lister filled (the array stays).
QOR_INTERNAL void jbox_quickref_freeicons(long count, void** icons);

// Fills items (room for QUICKREF_MAXITEMS) with the item texts for obj and
// sets count. icons, when given, receives one icon per item: with flag 0x80 a
// colour swatch of each "rgb" or "rgba" attribute's value when a swatch maker
// was handed in, else null; the caller destroys them (jbox_quickref_freeicons).
QOR_INTERNAL void object_obex_quickref_extended(t_object* obj, long flags, long* count, t_symbol** items,
                                                void** icons);

// The attribute list (flags 0x80, 0x40, 4) and the message list (flags 0x20,
// 4) of the box's object as new arrays the caller frees with
// sysmem_freeptr (the icons first with jbox_quickref_freeicons); count 0 and
// null arrays for a box without inlets.
QOR_INTERNAL void jbox_quickref_enumerate_attributes(t_jbox* b, long* count, t_symbol*** items, void*** icons);
QOR_INTERNAL void jbox_quickref_enumerate_messages(t_jbox* b, long* count, t_symbol*** items, void* ignored);

// Whether the item's name is refused at the inlet: a non-zero inlet asks its
// inlet object ("checkin"); inlet 0 looks in the class's "methods" table.
QOR_INTERNAL long jbox_quickref_testdisabled(t_jbox* b, long inletnum, t_symbol* item);
// Whether the "methods" table entry of the name lacks the inlet's bit.
QOR_INTERNAL long jbox_quickref_inletcheck(t_class* c, t_symbol* name, long inletnum);
// The dictionary of the feeder box for the name at the inlet (caller frees);
// editfrom receives the offset in its text where typing replaces the
// placeholders, or -1 when nothing is to be typed.
QOR_INTERNAL struct dictionary* jbox_quickref_feederdictionary(t_jbox* b, t_object* view, long inletnum,
                                                                 t_symbol* name, long* editfrom);
// Builds the feeder box for the name, connects its outlet 0 to the inlet and,
// when a value is to be typed, opens it for editing in the view with the
// placeholders selected. Answers the new box or null.
QOR_INTERNAL t_jbox* jbox_quickref_makeobject(t_jbox* b, t_object* view, long inletnum, t_symbol* name);
// The feeder box for the first word of the item at inlet 0.
QOR_INTERNAL t_jbox* jbox_quickref_action(t_jbox* b, t_object* view, t_symbol* item);


QOR_END_C
