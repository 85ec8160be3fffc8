// Small interface boxes the browser windows are built from, made by name:
// "textbutton" (a text button, or a toggle in mode 1, telling its clients
// "mousedown" and "mouseup"), "searchentry" (a one-line text field telling
// its clients "searchtext" with the new text) and "host.line" (a divider).
// Each class is defined only when no other part of the program has defined
// one of that name. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

namespace juce { class TextEditor; }

QOR_BEGIN_C
QOR_INTERNAL void uiboxes_initclasses(void);
QOR_END_C

// "fpic" (a picture from a file on the search path, fitted to the box with
// "autofit"), "tab" (a row of tabs: "tabs", "activetab" told to clients as
// "attr_modified", "activetabname"; "int", "set", "prev", "next") and
// "panel" (a filled, optionally bordered and rounded rectangle). Called by
// uiboxes_initclasses.
void uiboxes_initmoreclasses (void);

// Whether a box class of the name is already defined.
bool uiboxes_defined (const char* name);

// Makes a box of the class from its dictionary argument: `init` fills the
// object's own fields before the box is made and its attributes are set.
// Null when there is no dictionary or the box cannot be made.
void* uiboxes_newbox (t_class* c, long flags, long argc, t_atom* argv, void (*init) (void*));

// The text field the newest patcher view shows of a "searchentry" box; null without one.
juce::TextEditor* searchentry_geteditor (t_object* box);
