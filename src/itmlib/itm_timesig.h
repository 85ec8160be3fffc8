// Time signatures and bars.beats.units arithmetic: kernel-internal entry points.
#ifndef QOR_ITMLIB_ITM_TIMESIG_H
#define QOR_ITMLIB_ITM_TIMESIG_H

#include "core/object/internal_linkage.h"
#include "itmlib/itm.h"

// Sets the signature; origin bar -1 with origin ticks -1.0 puts the origin at
// the current position, otherwise at (originbar, beat 1, units 0) at originticks.
QOR_INTERNAL void itm_settimesignature_base(t_itm* x, t_atom_long num, t_atom_long denom, t_atom_long originbar,
                                            double originticks);
// Moves the origin to newticks (internal source and newticks >= 0 only).
QOR_INTERNAL void itm_settimesigorigin(t_itm* x, double oldticks, double newticks);

// Durations under a given signature, counted from 0 (or from 1 with onebased).
QOR_INTERNAL void itm_tickstobarbeatunits_timesig(double ticks, t_atom_long num, t_atom_long denom,
                                                  t_atom_long* pbars, t_atom_long* pbeats, double* punits,
                                                  char onebased);
QOR_INTERNAL double itm_barbeatunitstoticks_timesig(t_atom_long bars, t_atom_long beats, double units,
                                                    t_atom_long num, t_atom_long denom, char onebased);

// Positions measured from the transport's signature origin.
QOR_INTERNAL void itm_tickstobarbeatunits_relative(t_itm* x, double ticks, t_atom_long* pbars, t_atom_long* pbeats,
                                                   double* punits);
QOR_INTERNAL double itm_barbeatunitstoticks_relative(t_itm* x, t_atom_long bars, t_atom_long beats, double units);

#endif
