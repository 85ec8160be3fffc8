// Patcher geometry (jpatcher_geometry.cpp): which box, inlet or outlet lies at
// or nearest a point, spans, snapping, the next box in a direction, sorting,
// depth changes of box lists, moving, sizing and scaling.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"

QOR_BEGIN_C

QOR_API t_errorcode jpatcher_hittest(t_jpatcher* p, t_object* view, long* code, t_object** box, long* index, double x,
                                     double y);
QOR_API t_errorcode jpatcher_nearestbox(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found,
                                        double x, double y);
QOR_API t_errorcode jpatcher_nearestinlet(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found,
                                          long* index, double x, double y);
QOR_API t_errorcode jpatcher_nearestoutlet(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found,
                                           long* index, double x, double y);
QOR_API t_errorcode jpatcher_boxspan(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_rect* span);
QOR_API t_errorcode jpatcher_findnextbox(t_jpatcher* p, t_object* view, t_object* box, long direction, long n,
                                         t_atom* boxes, t_object** found);
QOR_API void jpatcher_snappointtogrid(t_jpatcher* p, double* x, double* y);
// The nearest inlet (isoutlet 0) or outlet (1) of the candidate boxes that the
// source box (null: any) could connect to at its port srcindex: found null and
// index -1 when none qualifies; -1 without a patcher or candidate list.
QOR_API t_errorcode jpatcher_nearestconnectableio(t_jpatcher* p, t_object* view, t_jbox* source, long srcindex,
                                                  long n, t_atom* boxes, t_object** found, long* index, double x,
                                                  double y, long isoutlet);
QOR_API t_errorcode jpatcher_nearestconnectableinlet(t_jpatcher* p, t_object* view, t_jbox* source, long outlet,
                                                     long n, t_atom* boxes, t_object** found, long* index, double x,
                                                     double y);
QOR_API t_errorcode jpatcher_nearestconnectableoutlet(t_jpatcher* p, t_object* view, t_jbox* source, long inlet,
                                                      long n, t_atom* boxes, t_object** found, long* index, double x,
                                                      double y);
// The nearly vertical cord at the box that a dropped box would go into (see the definition).
QOR_API t_errorcode jpatcher_snapobjecttoconnection(t_jpatcher* p, t_jbox* box, long nexcl, t_atom* excl,
                                                   long firstonly, long* index, double threshold, double* x1,
                                                   double* y1, long* isinlet, double* x2, double* y2);
QOR_API t_object* jpatcher_snappointtoobject(t_jpatcher* p, t_object* view, double* x, double* y, long n,
                                             t_atom* boxes, double threshold, long nexcl, t_atom* excl, long code);
QOR_API t_errorcode jpatcher_sortboxes_byzorder(t_jpatcher* p, long fronttoback, long n, t_atom* boxes);
QOR_API t_errorcode jpatcher_sortboxes_byxpos_sym(t_jpatcher* p, t_symbol* rectname, long ascending, long n,
                                                  t_atom* boxes);
QOR_API t_errorcode jpatcher_sortboxes_byypos_sym(t_jpatcher* p, t_symbol* rectname, long ascending, long n,
                                                  t_atom* boxes);
QOR_API t_errorcode jpatcher_bringtofront(t_jpatcher* p, long n, t_atom* boxes);
QOR_API t_errorcode jpatcher_sendtoback(t_jpatcher* p, long n, t_atom* boxes);
QOR_API t_errorcode jpatcher_bringforward(t_jpatcher* p, long n, t_atom* boxes);
QOR_API t_errorcode jpatcher_sendbackward(t_jpatcher* p, long n, t_atom* boxes);
QOR_API t_errorcode jpatcher_movebox(t_jpatcher* p, t_jbox* box, t_symbol* rectname, double dx, double dy);
QOR_API t_errorcode jpatcher_sizebox(t_jpatcher* p, t_jbox* box, t_symbol* rectname, double dw, double dh);
QOR_API void jpatcher_scale(t_jpatcher* p, double factor);

// Sorts the boxes of the atoms in place with a list comparison (atoms without
// an object go after the boxes, in their order); by the view's rectangle name
// for the x and y forms. Lists of fewer than 2 atoms stay as they are.
QOR_API t_errorcode jpatcher_sortboxes(t_jpatcher* p, long n, t_atom* boxes, t_cmpfn cmp);
QOR_API t_errorcode jpatcher_sortboxes_byxpos(t_jpatcher* p, t_object* view, long ascending, long n, t_atom* boxes);
QOR_API t_errorcode jpatcher_sortboxes_byypos(t_jpatcher* p, t_object* view, long ascending, long n, t_atom* boxes);
// The messages "includebg", "excludebg" (boxes), "moveboxes" and "sizeboxes"
// (rectangle name, two numbers, boxes; -1 with three atoms or fewer).
QOR_API void jpatcher_includebg(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_API void jpatcher_excludebg(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_API t_atom_long jpatcher_moveboxes(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_API t_atom_long jpatcher_sizeboxes(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);

QOR_END_C
