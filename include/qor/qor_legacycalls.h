// Entry points kept from the older programming interface so that plug-ins
// written against it keep working: creation through the legacy creator, old
// class-record instances, time and version queries under their old names,
// assistance strings, the standard inlet-info method and calls that no longer
// do anything. Event serial numbers are in qor_evnum.h.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

struct clock;

QOR_API void* newinstance(t_symbol* s, short argc, t_atom* argv);
QOR_API void* newobject(void* maxclass);

QOR_API t_atom_long gettime(void);
QOR_API t_atom_long getschedtime(void);
QOR_API t_atom_long getexttime(void);
QOR_API void clock_xset(struct clock* x, t_atom_long time);
QOR_API void clock_xdelay(struct clock* x, t_atom_long delay);
QOR_API void clock_xunset(struct clock* x);
QOR_API long clock_getextfmt(void);
QOR_API long lockout_set(long n);
QOR_API void wind_noworrymove(short flag);

// The version word (major * 256 + minor * 16 + bug-fix), sign-extended.
QOR_API long qorversion(void);
QOR_API short tempfile(void);
QOR_API short defvolume(void);

QOR_API void stdinletinfo(t_object* s, void* b, long a, char* t);

// Formats string (arg + firstin) for an inlet (msg 1) or (arg + firstout)
// otherwise from the string list registered under `id`, with the further
// arguments, into dst (at most 512 bytes written, always terminated).
QOR_API void assist_string(long id, long msg, long arg, long firstin, long firstout, char* dst, ...);
QOR_API void stdassist(void* x, ...);
QOR_API void assist_text(void* x, ...);
QOR_API void assist_sprintf(void* x, ...);

QOR_END_C
