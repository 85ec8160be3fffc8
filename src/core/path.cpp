// Files by path id and name. This layer knows one path id, 0: the name is a
// full path name, or one relative to the working folder. Four-char file types
// have no place in this file system and are accepted and ignored.
// Main thread; the last file error is one process-wide value.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sysfile_internal.h"
#include "qor/qor.h"

namespace {

std::atomic<short> s_lasterror{0};
char s_existing[MAX_PATH_CHARS];

// Stores the code as the last error and hands it back, so a caller can record and return in one
// statement.
short fail(int err)
{
    // A zero code becomes EIO, because callers read a return of 0 as success.
    short e = static_cast<short>(err ? err : EIO);
    s_lasterror.store(e, std::memory_order_relaxed);
    return e;
}

// The full name of a file in the folder of a path id; false when the path id
// names no folder or the name does not fit.
bool full_name(short path, const char* name, char* out, size_t size)
{
    if (!name || !*name || path != 0)
        return false;
    size_t len = std::strlen(name);
    // The terminator counts too: with a size of 8, seven characters fit and eight are refused.
    if (len + 1 > size)
        return false;
    std::memcpy(out, name, len + 1);
    return true;
}

}  // namespace

QOR_BEGIN_C

short path_getlasterror(void)
{
    // Successful calls here don't reset the value, so it says something only after a failure.
    return s_lasterror.load(std::memory_order_relaxed);
}

void path_setlasterror(short err)
{
    s_lasterror.store(err, std::memory_order_relaxed);
}

// Returns 0 or the errno value, which is also stored as the last error. On failure *fh is null.
short path_opensysfile(const char* name, short path, t_filehandle* fh, short perm)
{
    if (fh)
        *fh = nullptr;
    char full[MAX_PATH_CHARS];
    if (!fh || !full_name(path, name, full, sizeof full))
        return fail(ENOENT);
    // Only the low two bits of perm count; a value that is neither write nor read-write opens for
    // reading.
    int mode = O_RDONLY;
    if ((perm & 3) == WRITE_PERM)
        mode = O_WRONLY;
    else if ((perm & 3) == RW_PERM)
        mode = O_RDWR;
    int fd = ::open(full, mode | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    // A read-only open succeeds on a folder, so folders have to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(EISDIR);
    }
    *fh = sysfile_fromfd(fd);
    // Without a handle nothing else owns the descriptor, so it is closed here.
    if (!*fh) {
        ::close(fd);
        return fail(ENOMEM);
    }
    return 0;
}

// Failures return either -1 or an errno value, so test for non-zero, not for a sign.
short path_createsysfile(const char* name, short path, t_fourcc, t_filehandle* fh)
{
    if (fh)
        *fh = nullptr;
    if (path != 0) {
        fail(ENOENT);
        return -1;
    }
    char full[MAX_PATH_CHARS];
    if (!fh || !full_name(path, name, full, sizeof full))
        return fail(ENOENT);
    // An existing file is emptied at once; the umask narrows 0666 for a new one.
    int fd = ::open(full, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    *fh = sysfile_fromfd(fd);
    if (!*fh) {
        ::close(fd);
        return fail(ENOMEM);
    }
    return 0;
}

// Returns only 0 or -1; the reason is left in the last error.
short path_deletefile(const char* name, short path)
{
    char full[MAX_PATH_CHARS];
    if (!full_name(path, name, full, sizeof full) || ::unlink(full) != 0) {
        fail(errno ? errno : ENOENT);
        return -1;
    }
    return 0;
}

short path_getdefault(void)
{
    return 0;
}

// "/a/b" returns 1 with kind 1, "a/b" and "disk:a" return 1 with kind 0, and "a" returns 0.
short path_namehasseparators(const char* name, short* kind)
{
    if (kind)
        *kind = 0;
    if (!name)
        return 0;
    bool sep = std::strpbrk(name, ":/\\") != nullptr;
    if (sep && kind)
        *kind = name[0] == '/' ? 1 : 0;
    return sep ? 1 : 0;
}

// Copies src over dst, both under the same path id, and leaves src in place. A copy that fails
// midway leaves dst cut short.
short path_overwritefile(const char* src, short path, const char* dst, t_fourcc type)
{
    if (!src || !dst)
        return fail(EINVAL);
    // Must come before the create, which would empty the source.
    if (std::strcmp(src, dst) == 0)
        return 0;
    t_filehandle in = nullptr;
    short err = path_opensysfile(src, path, &in, READ_PERM);
    if (err) {
        object_error(nullptr, "%s: error %d renaming file", dst, err);
        return err;
    }
    t_filehandle out = nullptr;
    err = path_createsysfile(dst, path, type, &out);
    if (err) {
        sysfile_close(in);
        if (err == EACCES || err == EROFS)
            object_error(nullptr, "%s: file is read-only", dst);
        else
            object_error(nullptr, "%s: error %d creating file", dst, err);
        return err;
    }
    char buf[65536];
    for (;;) {
        // Holds the buffer size going in and the bytes read coming out, so it is set again each
        // round. With full reads, 70000 bytes arrive as 65536, 4464, then 0, which ends the loop.
        t_ptr_uint n = sizeof buf;
        if (sysfile_read(in, &n, buf) != 0) {
            err = path_getlasterror();
            break;
        }
        if (n == 0)
            break;
        t_ptr_uint w = n;
        if (sysfile_write(out, &w, buf) != 0 || w != n) {
            err = path_getlasterror();
            break;
        }
    }
    sysfile_close(in);
    sysfile_close(out);
    if (err) {
        object_error(nullptr, "%s: error %d renaming file", dst, err);
        fail(err);
    }
    return err;
}

void path_setexistingfile(const char* name, short)
{
    if (!name || !*name) {
        s_existing[0] = 0;
        return;
    }
    std::strncpy(s_existing, name, sizeof s_existing - 1);
    s_existing[sizeof s_existing - 1] = 0;
}

// out needs room for MAX_PATH_CHARS bytes and is empty on failure. The file need not exist, and
// the last error is not touched.
short path_topathname(short path, const char* name, char* out)
{
    if (!out)
        return -1;
    out[0] = 0;
    if (!full_name(path, name, out, MAX_PATH_CHARS))
        return -1;
    return 0;
}

// Returns 0 for an existing regular file, else 1. A relative name is replaced in place by its full
// form, so the caller's buffer must hold MAX_PATH_CHARS bytes.
short locatefile_extended(char* name, short* outpath, t_fourcc* outtype, const t_fourcc*, short)
{
    if (outpath)
        *outpath = 0;
    if (!name || !*name)
        return 1;
    struct stat st;
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return 1;
    if (name[0] != '/') {
        char cwd[MAX_PATH_CHARS];
        if (!::getcwd(cwd, sizeof cwd))
            return 1;
        // Counts the slash and the terminator: "/tmp" and "a.txt" need 4 + 1 + 5 + 1 = 11 bytes.
        size_t need = std::strlen(cwd) + 1 + std::strlen(name) + 1;
        if (need > MAX_PATH_CHARS)
            return 1;
        // Joined in a separate buffer, since name is still the source of the tail.
        char full[MAX_PATH_CHARS];
        size_t cwdlen = std::strlen(cwd);
        std::memcpy(full, cwd, cwdlen);
        full[cwdlen] = '/';
        std::memcpy(full + cwdlen + 1, name, std::strlen(name) + 1);
        std::memcpy(name, full, need);
    }
    if (outtype)
        *outtype = 0;
    return 0;
}

QOR_END_C
