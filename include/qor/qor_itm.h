// Transport time as plug-ins see it: time signatures, bars.beats.units
// arithmetic, and parsing and formatting of time values in units.
#ifndef QOR_ITM_H
#define QOR_ITM_H

#include "qor/qor_export.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct t_itm t_itm;   // a transport; its record is private to the kernel

// A bars.beats.units triple as parsing fills it.
typedef struct t_itm_bbu {
    t_int64 bars;
    t_int64 beats;
    t_int64 units;
} t_itm_bbu;

// Flags of a time value read by parsing and formatting.
enum {
    ITM_FLAG_POSITION = 1,         // bars.beats.units count from 1, relative to the signature origin
    ITM_FLAG_TICKS = 2,            // the result is wanted in ticks
    ITM_FLAG_FIXED = 4,            // the result is wanted in ms
    ITM_FLAG_NOUNIT = 4096,        // formatting writes no unit symbol
    ITM_FLAG_POSITIVE = 16384      // negative results become 0
};

QOR_API void itm_settimesignature(t_itm* x, t_atom_long num, t_atom_long denom, t_atom_long flags);
QOR_API void itm_tickstobarbeatunits(t_itm* x, double ticks, t_atom_long* pbars, t_atom_long* pbeats,
                                     double* punits, char position);
QOR_API void itm_barbeatunitstoticks(t_itm* x, t_atom_long bars, t_atom_long beats, double units,
                                     double* pticks, char position);

QOR_API t_errorcode itm_parse(t_itm* x, long argc, t_atom* argv, t_uint32 flags, double* pticks, double* pms,
                              t_symbol** punit, t_itm_bbu* pbbu, char* pbbusource);
QOR_API t_errorcode itm_format(t_itm* x, t_uint32 flags, t_symbol* unit, long* argc, t_atom** argv, double ms,
                               double ticks);
QOR_API long itm_isunitfixed(t_symbol* u);
QOR_API long itm_validunit(t_symbol* u);

#ifdef __cplusplus
}
#endif

#endif
