// Inlet and outlet boxes ("inlet", "outlet") and the ordering of a subpatcher
// box's inlets and outlets by the x positions of those boxes.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

QOR_INTERNAL void jinlet_initclass(void);
QOR_INTERNAL void joutlet_initclass(void);

// The port's 1-based position among the enclosing box's inlets (outlets); 0
// when the patcher is in no box or the port is not there.
QOR_API long jinlet_getindex(t_jbox* b);
QOR_API long joutlet_getindex(t_jbox* b);
// The box's attribute "inlet" / "outlet": 0, or -1 unless it holds one object.
QOR_API t_errorcode jinlet_get_inlet(t_object* box, void** inlet);
QOR_API t_errorcode joutlet_get_outlet(t_object* box, void** outlet);

// Puts one inlet (outlet) of a subpatcher box at its place by the x position
// of the inlet (outlet) box it belongs to; jbox_inlet and jbox_outlet first
// reload the header list from the held object's whole list.
QOR_API void jbox_moveinlet(t_jbox* b, void* inlet);
QOR_API void jbox_moveoutlet(t_jbox* b, void* outlet);
QOR_API void jbox_inlet(t_jbox* b, void* inlet);
QOR_API void jbox_outlet(t_jbox* b, void* outlet);

// The legacy "comlet" message of the "#N" receiver: keeps its atoms as the
// comment of the next legacy "inlet" or "outlet" box.
QOR_API void* comlet_new(t_symbol* s, long argc, t_atom* argv);

// Marks the patcher class as having no inlet of its own: a patcher's inlets
// are those its "inlet" boxes give the box that holds it ("imbed").
QOR_INTERNAL void jpatcher_noinlet_setup(t_class* c);

QOR_END_C
