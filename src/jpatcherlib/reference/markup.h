// The markup box ("markup", namespace "box"): shows a text of the markup
// language in every view (a MarkupComponent each) and turns link clicks into
// messages: out of its outlet, to a listener object, or to a named receiver
// when the target begins with a semicolon. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

class MarkupComponent;

QOR_BEGIN_C

// Defines the classes "markup" and "layout" (once).
QOR_INTERNAL void markup_initclass(void);

QOR_END_C

// The component a view shows for a markup box, or null.
MarkupComponent* markup_getcomponent(t_object* box, t_object* view);
