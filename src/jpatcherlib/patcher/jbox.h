// Boxes of the patcher model: internal declarations shared by the patcher,
// box and patch cord files. The box record and the exported functions are in
// qor/qor_jpatcher.h.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"
#include "core/object/newobject_state.h"

QOR_BEGIN_C

// The bits of a box's readystate.
enum : unsigned char {
    JBOX_READYSTATE_READY = 1,           // jbox_ready has run
    JBOX_READYSTATE_FIRSTPAINT = 2,      // the first paint has still to apply "boxtextinfo"; until
                                         // then the box's rectangles are kept as given
    JBOX_READYSTATE_FREEANNOUNCED = 4,   // the patcher was told "free" for the box
    JBOX_READYSTATE_FROZENTEXT = 8,      // the box was given a "frozen_text" attribute
    JBOX_READYSTATE_TEXTFIELDLATER = 16, // the box is promised a text field made when first asked for
};

// The text-geometry fix-up of a box's first paint, once per box in whichever
// view paints it first: clears the first-paint bit, reads and deletes
// "boxtextinfo", fits the width to the text when "fixwidth" was set, re-lines
// object, message and comment boxes to their loaded line counts, and brings
// the rectangles up to date (class minimum, maximum and "oksize"). Answers 1
// when it ran, 0 when it had already run. A box view calls it first thing in
// its paint. Main thread.
QOR_INTERNAL long jbox_firstpaint(t_jbox* b);
// Forgets the patcher of a box whose free is running while the patcher is freed
// (the box freed its patcher first): its own free then touches no patcher.
QOR_INTERNAL void jbox_forgetpatcher(t_jbox* b);


// The object a box holds (the box itself for a user-interface box), or null
// for anything that is not a box.
QOR_API t_object* jbox_get_object(t_object* box);

// The patcher that holds a box, or null for anything that is not a box.
QOR_API t_object* jbox_get_patcher(t_object* box);

// Stores the redraw request (1 contents, 2 everything) and wakes the
// patcher's redraw queue when a view is visible. Any thread.
QOR_INTERNAL void jbox_redraw_imp(t_jbox* b, long mode);

// Element n of the box's header inlet (outlet) list, null past the end.
QOR_INTERNAL void* jbox_inletlist_nth(t_jbox* b, long n);
QOR_INTERNAL long jbox_inletlist_count(t_jbox* b);

// The focus order a box class may offer as its attributes "nextfocus" and
// "prevfocus": the name (scripting name or box id) of the box that Tab and
// shift-Tab go to, kept in the box's extension store. Setting no value or the
// empty symbol removes it; getting answers the empty symbol when none is kept.
QOR_INTERNAL t_errorcode jbox_attrsetnextfocus(t_jbox* b, void* attr, long ac, t_atom* av);
QOR_INTERNAL t_errorcode jbox_attrsetprevfocus(t_jbox* b, void* attr, long ac, t_atom* av);
QOR_INTERNAL t_errorcode jbox_attrgetnextfocus(t_jbox* b, void* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode jbox_attrgetprevfocus(t_jbox* b, void* attr, long* ac, t_atom** av);

// Sets the box's scripting name, unique in its patcher: a name another box
// has becomes the first free "name[k]" (k from 1; a bracketed ending of the
// name is replaced), and the patcher notes the renaming. The same name again
// changes nothing and tells nobody.
QOR_INTERNAL t_errorcode jbox_setname(t_jbox* b, t_symbol* name);

// What the box is called in help, hover texts and the inspector (attribute
// "description"): the class name of its object, or the object name the box
// used when the class's file defines several, "patcher - <file>" or
// "bpatcher - <file>" for a held patcher, and for a placeholder the class the
// patch asked for.
QOR_INTERNAL t_symbol* jbox_getdescription(t_jbox* b);

// A scripting name for the box not yet used in its patcher, made from the
// class name of its object; null for a box outside a patcher.
QOR_INTERNAL t_symbol* jbox_uniqueboxname(t_jbox* b);

// The name the box's help is found by, written into the buffer of size bytes
// (cut to fit, always terminated). Namespace "box": a held patcher's
// "helpname", else the box's description. Any other namespace: the first
// word of the box's text (its text field's, else the text it was made
// from), else the class name of its object.
QOR_INTERNAL void jbox_get_helpname_for_namespace(t_jbox* b, t_symbol* name_space, char* buffer, long size);

QOR_END_C
