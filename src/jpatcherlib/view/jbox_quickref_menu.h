// The popup menu of a box's quick reference for one of its inlets: the
// attributes and messages the box and its object understand under headers,
// greyed where the inlet refuses them, frozen attribute values in their own
// colour, the hovered attribute's label in the clue window; a chosen item
// builds its feeder box through the box's "quickref_action". The menu is
// built into a record first so that it can be looked at without showing it.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

// A header index of a list that has no such header.
#define QUICKREF_NOHEADER 99999

// Listing flags of the popup (bit 0: the box's own attributes and messages
// for an object box too; bit 1: also attributes the user can only get).
enum { QUICKREF_SHOW_BOX = 0x1, QUICKREF_SHOW_GETONLY = 0x2 };

struct t_quickrefmenu
{
    t_jbox* box = nullptr;
    long boxcount = 0;                       // items that come from the box itself
    long count = 0;                          // all items
    long boxmessages = QUICKREF_NOHEADER;    // "Box Messages:" (or "Messages:" of an interface box)
    long messages = QUICKREF_NOHEADER;       // the object's "Messages:"
    long boxattributes = QUICKREF_NOHEADER;  // "Box Attributes:" (or "Attributes:" of an interface box)
    long attributes = QUICKREF_NOHEADER;     // the object's "Attributes:"
    long inletnum = 0;
    std::vector<t_symbol*> items;            // item texts; item i has menu id i + 1
    t_jpopupmenu* menu = nullptr;            // owned
};

// Collects the items of the box's quick reference for the inlet and fills a
// new popup menu with them. The record's menu is null when the box has no
// inlet or lists nothing.
void jbox_quickref_buildmenu (t_quickrefmenu& record, t_jbox* b, long flags, long inletnum);
// Frees the record's menu.
void jbox_quickref_freemenu (t_quickrefmenu& record);
// Acts on the menu id chosen (0: nothing was chosen): builds the feeder box
// of the item in the view. Answers the new box or null.
t_object* jbox_quickref_choose (t_quickrefmenu& record, t_object* view, long itemid);
// The text an attribute item shows when the attribute has a frozen value
// (the item, " {", up to four atoms of the value, "}"), else empty.
std::string jbox_quickref_frozentext (const t_quickrefmenu& record, long index);

// Sends the hover reports of popup menus to the record's hover (null: to
// nobody); set while the record's menu is shown.
void jbox_quickref_sethovertarget (t_quickrefmenu* record);

QOR_BEGIN_C
// Hover: the clue window shows the label of a hovered attribute item and is
// cleared for anything else.
QOR_INTERNAL void jbox_quickref_itemtrack (t_quickrefmenu* record, const char* text, long itemid);
// Hover in the view's menus of a box's attributes (category "attributes") or
// messages ("methods"): the clue window shows the label of the attribute the
// item text's first word names (the object's, else the box's) and is cleared
// for anything else.
QOR_INTERNAL void jbox_quickref_trackitem (t_jbox* b, const char* text, t_symbol* category, t_jpopupmenu* menu,
                                           long itemid);
// Shows the quick reference of the inlet over the box in the view and
// builds the feeder box of the chosen item. Answers the new box or null.
QOR_INTERNAL t_object* jbox_quickref_show (t_jbox* b, t_object* view, long flags, long inletnum);
// A 12 x 12 swatch of a colour for a popup item: an opaque colour fills the
// square; a translucent one fills the left half opaque and the right half
// with its own alpha. The caller destroys it (jgraphics_surface_destroy);
// null without a colour.
QOR_INTERNAL t_jsurface* jbox_quickref_makecoloricon (t_jrgba* c);
// Hands the swatch maker to the quick-reference lister (start-up).
QOR_INTERNAL void jbox_quickref_view_hooks (void);
QOR_END_C
