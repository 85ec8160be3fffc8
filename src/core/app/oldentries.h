// Entry points of older plug-ins that are not in the plug-in API table: the
// cursor calls, key and mouse queries, the image-import calls (exported from
// the executable by name, app/qor_exports.list), the update checker, and
// atom and console helpers. The calls of the API table are declared in
// qor/qor_legacycalls.h. Main thread, except the key and mouse queries (any
// thread) and UniqueTickCount (one thread at a time).
#pragma once

#include "qor/qor_export.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

#define QOR_EXE_EXPORT __attribute__((visibility("default"), used))

// Each posts "<name>: not supported" as a bug line.
void arrowcursor(void);
void waitcursor(void);
void editcursor(void);
void handcursor(void);
void crosscursor(void);
void pencilcursor(void);
void blankcursor(void);
void nocursor(void);
void fourgrowcursor(void);
void twogrowcursor(void);
void diaggrowcursor(void);

// 1 while the left mouse button is down; 1 while Caps Lock is on.
short IsLeftMouseButtonDown(void);
short AlphaLockDown(void);
// The platform tick count (sixtieths of a second), but never the same answer
// twice: when the count has not moved on, the last answer plus one.
t_uint64 UniqueTickCount(void);

// The platform's left-button and Caps Lock state, for the queries above; null
// (no interface): neither is ever held.
typedef long (*t_buttonlock_query)(void);   // bit 1 left button, bit 2 Caps Lock
void keystate_setbuttonlockquery(t_buttonlock_query query);
// Whether a key (a virtual key code of the platform helpers: 55 command,
// 56 shift, 57 caps lock, 58 option, 59 control, 47 period) is held now;
// null: never.
typedef long (*t_key_query)(long keycode);
void keystate_setkeyquery(t_key_query query);

// Image import: gone. Each posts "<name>: unsupported in this version" and
// answers its fixed value without reading its arguments.
QOR_EXE_EXPORT short qtimage_open(void* name, short path, void** image, void* extra);
QOR_EXE_EXPORT short handle2tempfile(void* handle, void* name, short* path);
QOR_EXE_EXPORT short qtimage_getrect(void* name, short path, void* rect, void* extra);
QOR_EXE_EXPORT void* qti_extra_new(void);
QOR_EXE_EXPORT void qti_extra_free(void* extra);
QOR_EXE_EXPORT long qti_extra_flags_set(void* extra, long flags);
QOR_EXE_EXPORT long qti_extra_flags_get(void* extra, long* flags);
QOR_EXE_EXPORT long qti_extra_time_set(void* extra, double time);
QOR_EXE_EXPORT long qti_extra_time_get(void* extra, double* time);
QOR_EXE_EXPORT long qti_extra_scalemode_set(void* extra, long mode);
QOR_EXE_EXPORT long qti_extra_scalemode_get(void* extra, long* mode);
QOR_EXE_EXPORT long qti_extra_rect_set(void* extra, void* rect);
QOR_EXE_EXPORT long qti_extra_rect_get(void* extra, void* rect);
QOR_EXE_EXPORT long qti_extra_pixelformat_set(void* extra, long format);
QOR_EXE_EXPORT long qti_extra_pixelformat_get(void* extra, long* format);
QOR_EXE_EXPORT long qti_extra_matrix_set(void* extra, void* matrix);
QOR_EXE_EXPORT long qti_extra_matrix_get(void* extra, void* matrix);

// There is no update checker: no object, no check.
void* qorupdatechecker_new(t_object* patcher);
void qorupdatechecker_startcheck(void);

// A block of two words, the function's address and 0 (freed with sysmem_freeptr).
void** CFMFunctionPointerForMachOFunctionPointer(void* fn);

// Copies count atoms.
void atom_copy(long count, const t_atom* src, t_atom* dst);
// The object's method for the selector, or 0 when it has only the default
// every object has.
method my_object_getmethod(void* x, t_symbol* s);
// The atom's object when it is a live registered object of that class name;
// null otherwise (an object nobody registered cannot be told from freed memory).
t_object* atom_getobjclass(const t_atom* a, t_symbol* classname);
// -1 when out, the atoms or the count are missing or index is not below the
// count (out unchanged); else out gets atom_getobjclass of that atom and the
// answer is 0 when it is an object, -1 when not.
long atom_arg_getobjclass(t_object** out, long index, long count, const t_atom* av, t_symbol* classname);
// The dictionary as JSON text on one console line; the atoms on one line.
void postdictionary(t_object* d);
void postargs(long count, t_atom* av);

QOR_END_C
