// Standalone mode, the "init" and "extensions" start-up folders and the
// version word. Main thread, during start-up (the standalone check for files
// runs once later, deferred).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Standalone mode: set from single_check by the path start-up; read for the
// whole run.
extern t_uint8 g_qor_singleplay;

// The standalone collective's name (room for 512 bytes): the application's
// file name without its application suffix, plus the collective suffix.
QOR_INTERNAL void single_filename(char* name);
// 1 when that file exists in the bundle's Contents folder.
QOR_INTERNAL short single_check(void);
QOR_INTERNAL void single_open(void);
QOR_INTERNAL void single_checkappforfiles(void);

// Loads every file of the named support folder, then of every package's
// subfolder of that name; one start-up file by its kind.
QOR_INTERNAL void startup_load(const char* foldername);
QOR_INTERNAL void startup_load_from_packages(const char* foldername);
QOR_INTERNAL void startup_load_one(t_fourcc type, const char* name, short path);

// Last kernel start-up step: in standalone mode, queues the check for files
// to open (low priority); otherwise nothing.
QOR_INTERNAL void kernel_init(void);

// Computes the version word from the bundle's "CFBundleVersion".
QOR_INTERNAL void get_qorversion(void);
// The version word of a version text ("6.1.9" gives 0x619), standalone mode
// adding 0x4000; 0x460 for a null text.
QOR_INTERNAL short qorversion_fromtext(const char* text, short standalone);
// The "CFBundleVersion" string of a property list's text (at most `size`
// bytes, need not end with a zero) into `out` (room for 256 bytes): 1 when
// found, else 0.
QOR_INTERNAL short plist_bundleversion(const char* text, size_t size, char* out);

QOR_END_C
