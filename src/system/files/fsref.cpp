// File-system references on Linux: absolute path plus (device, inode), the
// errno table of file errors, and the 1904 date base. Any thread.
#include "system/files/fsref.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "qor/qor_symbol.h"
#include "qor/qor_systime.h"

namespace {

// Identifies a file by its path plus device, inode and birth time, so that a later check can tell
// it from a newcomer at the same path. fsref_make fills a reference from one statx call and stores
// the path through fsref_intern. fsref_stat and fsref_stillthere go back to the disk by that path,
// while fsref_same compares stored fields alone. Failed system calls become file errors through
// fsref_oserr, except in fsref_stillthere, which answers -1. The interned path set is shared
// between threads behind its own mutex.
constexpr t_uint64 k_unix_to_1904 = 2082844800ULL;

struct ErrMap {
    int err;
    short code;
};

constexpr ErrMap k_errors[] = {
    {ENOENT, -43},  {ENOTDIR, -120}, {EACCES, -5000}, {EPERM, -5000},  {EEXIST, -48},  {ENOSPC, -34},
    {EDQUOT, -34},  {EIO, -36},      {EROFS, -44},    {EMFILE, -42},   {ENFILE, -42},  {ENAMETOOLONG, -37},
    {EISDIR, -5000}, {EBUSY, -47},   {ENOTEMPTY, -47}, {EXDEV, -1303}, {EINVAL, -50},  {EFBIG, -34},
    {ELOOP, -37},   {ENOMEM, -108},  {EBADF, -51},
};

// Interned path texts: one copy per text, never freed (path texts share long
// prefixes, which the symbol table's hash does not tell apart).
std::mutex s_intern_lock;
std::unordered_set<std::string>* s_intern = nullptr;

}  // namespace

QOR_BEGIN_C

const char* fsref_intern(const char* text, size_t len)
{
    std::lock_guard lk(s_intern_lock);
    if (!s_intern)
        s_intern = new std::unordered_set<std::string>;
    // For a known text emplace returns the entry already there. Set nodes stay put when the table
    // rehashes, so the pointer remains valid after the lock is released.
    return s_intern->emplace(text, len).first->c_str();
}

short fsref_oserr(int err)
{
    if (err == 0)
        return 0;
    for (const auto& m : k_errors)
        if (m.err == err)
            return m.code;
    return -36;   // an I/O error of some other kind
}

short fsref_make(const char* syspath, t_qor_fsref* ref, struct stat* st)
{
    if (!syspath || !ref || syspath[0] != '/')
        return -43;
    struct stat local;
    if (!st)
        st = &local;
    struct statx sx;
    // statx is used because plain stat does not report a birth time.
    if (::statx(AT_FDCWD, syspath, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return fsref_oserr(errno);
    std::memset(st, 0, sizeof *st);
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_size = static_cast<off_t>(sx.stx_size);
    st->st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
    st->st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
    st->st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
    // Nanoseconds since 1970, or 0 when the file system reports no birth time; the comparisons
    // below take 0 as unknown.
    ref->r_birth = (sx.stx_mask & STATX_BTIME)
                       ? static_cast<t_int64>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec
                       : 0;
    // keep the path without trailing separators (but "/" itself)
    size_t len = std::strlen(syspath);
    // "/a/b//" shrinks from 6 characters to 4, so it interns to the same pointer as "/a/b".
    while (len > 1 && syspath[len - 1] == '/')
        --len;
    char buf[4096];
    if (len >= sizeof buf)
        return -37;
    std::memcpy(buf, syspath, len);
    buf[len] = 0;
    ref->r_path = fsref_intern(buf, len);
    ref->r_dev = static_cast<t_uint64>(st->st_dev);
    ref->r_ino = static_cast<t_uint64>(st->st_ino);
    return 0;
}

short fsref_stat(const t_qor_fsref* ref, struct stat* st)
{
    if (!ref || !ref->r_path)
        return -43;
    // Unlike in fsref_make, st must not be null. The status is that of whatever stands at the path
    // now.
    if (::stat(ref->r_path, st) != 0)
        return fsref_oserr(errno);
    return 0;
}

long fsref_same(const t_qor_fsref* a, const t_qor_fsref* b)
{
    if (!a || !b || !a->r_path || !b->r_path)
        return 0;
    if (a->r_dev != b->r_dev || a->r_ino != b->r_ino)
        return 0;
    // Inode numbers can be reused after a deletion, so differing birth times mean different files.
    // When either side has none, device and inode decide.
    return !a->r_birth || !b->r_birth || a->r_birth == b->r_birth;
}

long fsref_stillthere(const t_qor_fsref* ref)
{
    if (!ref || !ref->r_path)
        return -1;
    struct statx sx;
    if (::statx(AT_FDCWD, ref->r_path, 0, STATX_INO | STATX_BTIME, &sx) != 0)
        return -1;
    if (static_cast<t_uint64>(makedev(sx.stx_dev_major, sx.stx_dev_minor)) != ref->r_dev || sx.stx_ino != ref->r_ino)
        return 0;
    if (ref->r_birth && (sx.stx_mask & STATX_BTIME) &&
        static_cast<t_int64>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec != ref->r_birth)
        return 0;
    return 1;
}

t_uint64 fsref_to1904(time_t t)
{
    // Signed arithmetic lets dates before 1904 come out negative and clamp to 0. Unix time 0 in a
    // zone 3600 seconds behind UTC gives 2082844800 - 3600 = 2082841200.
    t_int64 s = static_cast<t_int64>(t) + static_cast<t_int64>(k_unix_to_1904) - systime_seconds_behind_utc();
    return s < 0 ? 0 : static_cast<t_uint64>(s);
}

time_t fsref_from1904(t_uint64 s)
{
    return static_cast<time_t>(static_cast<t_int64>(s) - static_cast<t_int64>(k_unix_to_1904) +
                               systime_seconds_behind_utc());
}

t_int64 fsref_mtime_ns(const struct stat* st)
{
    return static_cast<t_int64>(st->st_mtim.tv_sec) * 1000000000LL + st->st_mtim.tv_nsec;
}

QOR_END_C
