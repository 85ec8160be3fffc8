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

// Calls of older plug-ins that no longer mean anything here: each posts
// what it was as a bug line ("drawstr: no longer supported" and so on) and
// answers nothing. wind_setcursor's kinds 1 to 10 post the cursor's name with
// ": not supported"; other kinds do nothing. collective_load does nothing.
QOR_API void wind_setcursor(short kind);
QOR_API void plug_setloopfun(void* fn);
QOR_API void CopyFromGWorld(void* gworld, void* dst, void* src_rect, void* dst_rect);
QOR_API void drawstr(const char* text);
QOR_API void* GWorldFromPict(void* picture);
QOR_API void collective_load(void);

// Key queries of older plug-ins: no key is ever "any key" (0); IsKeyDown is 1
// while the key with that virtual key code is held (55 command, 56 shift,
// 57 caps lock, 58 option, 59 control, 47 period); CurrentOptionKeysDown is
// the held modifiers as Command 256, Shift 512, Caps Lock 1024, Option 2048,
// Control 4096. Any thread.
QOR_API short AnyKeyDown(void);
QOR_API short IsKeyDown(short keycode);
QOR_API short CurrentOptionKeysDown(void);

QOR_END_C
