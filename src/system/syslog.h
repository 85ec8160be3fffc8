// The system log and the debug output on Linux.
//
// A system-log record goes to syslog(3) (the journal), to standard error only
// when asked for (syslog_setstderr, or QOR_LOG_STDERR set to anything but
// empty or "0"), and is appended to the file that QOR_SYSLOG_CAPTURE names
// when that variable is set. The debug
// output (`hate`, `debug_printf`) goes to standard error only. Any thread; each
// record is written with one write call. Hooks see every record on the
// writing thread (tests use them).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef enum {
    SYSLOG_RECORD = 0,   // a system-log record
    SYSLOG_DEBUG = 1,    // a line of debug output
} t_syslog_kind;

// Writes the text as one record to the system log.
QOR_INTERNAL void cocoa_utils_outputdebugstring(const char* text);
// Copies the system-log records to standard error as well (on) or not (off).
// Without a call, QOR_LOG_STDERR decides.
QOR_INTERNAL void syslog_setstderr(long on);
QOR_INTERNAL long syslog_getstderr(void);

// Writes the text to the debug output.
QOR_INTERNAL void sysdebug_output(const char* text);

// Called with every record and debug line. A hook must not write to the system
// log itself. Adding the same (function, context) twice registers it twice.
typedef void (*t_syslog_hook)(void* ctx, t_syslog_kind kind, const char* text);
QOR_INTERNAL void syslog_addhook(t_syslog_hook fn, void* ctx);
QOR_INTERNAL void syslog_removehook(t_syslog_hook fn, void* ctx);

QOR_END_C
