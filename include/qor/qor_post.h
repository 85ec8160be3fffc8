// Console posting and the system log.
//
// Every posting call formats its text once (2048-byte buffer: at most 2047
// bytes of text) and hands the finished text to the console queue with the
// posting object (or null), a level and the display flags 7. Any thread may
// post. `cpost` writes to the system log only.
#pragma once

#include <stdarg.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

// Lines posted by the object-taking calls.
QOR_API void object_post(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API void object_error(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API void object_warn(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API void object_bug(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The same without an object.
QOR_API void post(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API void bug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// `error` is the C library's error(3) inside this process, so the kernel
// defines the API call as `qor_error` and the API table hands it over under
// the name "error". Kernel code calls `qor_error`; plug-ins call `error`.
QOR_API void qor_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#if !defined(QOR_BUILDING_KERNEL)
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif
// (API name, kernel function) of the calls this header exports under another name.
#define QOR_POST_API_ALIASES(X) X(error, qor_error)

// Shows an alert with the formatted text (on the console when there is no interface).
QOR_API void ouchstring(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Shorthands: the text unchanged, a 64-bit integer as "%ld", a double as "%f".
QOR_API void poststring(const char* text);
QOR_API void postlong(t_atom_long value);
QOR_API void postfloat(double value);

// One line per atom, in the atom's appended text form (trailing blank
// included); atoms with an empty text form post nothing. Only the low 16 bits
// of the count are used.
QOR_API void postatom(t_atom* ap);
QOR_API void postatoms(short argc, t_atom* argv);

// A line holding a single line end.
QOR_API void xsetpost(void);
// Obsolete and older entry points.
QOR_API void post_displayrecent(void);
QOR_API void exterror(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API void c_notyet(void);
// The console keeps no position: both results are 0 (either pointer may be null).
QOR_API void post_getpos(short* row, short* col);

// Formats (2047 bytes at most) and writes one record to the system log; nothing
// reaches the console.
QOR_API void cpost(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// An error shown in the object's patcher window; an ordinary error for the
// object when it is in no patcher (or the patcher has no view).
QOR_API void object_error_obtrusive(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The program-wide error count: every error line adds 1 after it is posted.
QOR_API t_int64 errorcount_get(void);
QOR_API void errorcount_set(t_int64 count);

// Bring the console forward (main thread only). `post_mayshow` does so only
// when the console-at-start-up flag is on.
QOR_API void post_shownew(void);
QOR_API void post_show(void);
QOR_API void post_mayshow(void);

// No effect; `post_init` is the start-up step of the posting layer.
QOR_API void post_init(void);
QOR_API void cpost_init(void);
QOR_API void SIOUXclrscr(void);

// Writes the text to the debug output: no console line, no stop, no result.
QOR_API void hate(const char* text);

// The console's post call: queues one line (object or null, level, display
// flags, text) for the console; a trailing line end is dropped. With the
// mirror switch on, the text and a line end also go to the system log once.
QOR_API void object_poststring(t_object* x, long level, long flags, const char* text);

QOR_END_C
