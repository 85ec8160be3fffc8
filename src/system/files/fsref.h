// The platform's side of file-system references on Linux: an item is named by
// its absolute path and known by its device and inode; file errors are the
// classic negative file-error codes, mapped from errno; dates are seconds since
// 1904-01-01 local time. Pure functions: any thread.
#pragma once

#include <sys/stat.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_path.h"

QOR_BEGIN_C

// One lasting copy of a path text (the same pointer for equal texts).
QOR_INTERNAL const char* fsref_intern(const char* text, size_t len);
// errno -> platform file error (ENOENT -43, EACCES -5000 ...); 0 for 0.
QOR_INTERNAL short fsref_oserr(int err);
// Fills the reference of the item at an absolute system path (symlinks are
// followed); st receives its status when given. 0, or a file error.
QOR_INTERNAL short fsref_make(const char* syspath, t_qor_fsref* ref, struct stat* st);
// Status of the item behind a reference (by its path). 0, or a file error.
QOR_INTERNAL short fsref_stat(const t_qor_fsref* ref, struct stat* st);
// True when the two references name the same item.
QOR_INTERNAL long fsref_same(const t_qor_fsref* a, const t_qor_fsref* b);
// Whether the reference's path still leads to its own item: 1 it does, 0 some
// other item stands there now (the item was moved or replaced), -1 nothing
// stands there.
QOR_INTERNAL long fsref_stillthere(const t_qor_fsref* ref);
// Unix time -> seconds since 1904-01-01 local time, and back.
QOR_INTERNAL t_uint64 fsref_to1904(time_t t);
QOR_INTERNAL time_t fsref_from1904(t_uint64 s);
// Modification time in nanoseconds (for change detection).
QOR_INTERNAL t_int64 fsref_mtime_ns(const struct stat* st);

QOR_END_C
