// File handles: open files (a POSIX descriptor), sub-files (a window onto part
// of a file) and memory blocks read and written through the same calls; text
// reading and writing with line-break and encoding conversion; spool copies.
// A handle belongs to one thread at a time. Errors are platform file errors
// (system/fsref.h); the last one is also kept for path_getlasterror.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/path_internal.h"
#include "core/files/sysfile_internal.h"
#include "qor/qor_charset.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"
#include "system/files/fsref.h"

namespace {

constexpr t_uint64 k_maxio = 0xFFFFFFFFULL;   // one transfer moves at most 2^32 - 1 bytes
constexpr size_t k_block = 4096;

// Maps an errno value to a platform error, records it and returns it, so a failing call can end
// with this one expression. An err of 0 is treated as EIO.
t_errorcode fail(int err)
{
    short code = fsref_oserr(err ? err : EIO);
    path_setlasterror(code);
    return code;
}

// f_data decides between memory and descriptor throughout these calls, so a memory handle needs a
// non-null one; this is why sysfile_openhandle turns a null handle away.
bool is_memory(t_filehandle f)
{
    return f->f_data != nullptr;
}

// A window that keeps its own position and reads with pread (sysfile_openwindow).
bool is_positional(t_filehandle f)
{
    return !is_memory(f) && (f->f_flags & SYSFILE_POSITIONAL);
}

// Worked out anew at each use: resizing the handle may move the block, so the address must not be
// kept across a resize.
char* mem_bytes(t_filehandle f)
{
    return *f->f_data + f->f_start;
}

// Size of the memory behind a memory handle.
t_uint64 mem_capacity(t_filehandle f)
{
    if (f->f_flags & SYSFILE_POINTER)
        return f->f_length + f->f_start;   // a pointer block never grows past its size
    t_ptr_int n = sysmem_handlesize(f->f_data);
    return n > 0 ? static_cast<t_uint64>(n) : 0;
}

// Repeats a read until `n` bytes, the end or an error (EINTR retried).
template <class Read>
ssize_t read_whole(char* buf, size_t n, Read read)
{
    // The third argument of read tells how much has arrived; pread_all adds it to its offset and
    // read_all ignores it. An error gives -1 even after some bytes came in, with errno left for
    // the caller.
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(buf + done, n - done, done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

ssize_t read_all(int fd, char* buf, size_t n)
{
    return read_whole(buf, n, [fd](char* to, size_t k, size_t) { return ::read(fd, to, k); });
}

ssize_t pread_all(int fd, char* buf, size_t n, t_uint64 at)
{
    return read_whole(buf, n, [fd, at](char* to, size_t k, size_t done) {
        return ::pread(fd, to, k, static_cast<off_t>(at + done));
    });
}

ssize_t write_all(int fd, const char* buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::write(fd, buf + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// With several bits set the first test wins: native, then MAC, then PC. TEXT_LB_UNIX needs no
// test, as LF is the default.
const char* break_sequence(long flags, size_t* len)
{
    const char* brk = "\n";
    if (flags & TEXT_LB_NATIVE)
        brk = "\n";
    else if (flags & TEXT_LB_MAC)
        brk = "\r";
    else if (flags & TEXT_LB_PC)
        brk = "\r\n";
    *len = std::strlen(brk);
    return brk;
}

constexpr long k_breakbits = TEXT_LB_NATIVE | TEXT_LB_MAC | TEXT_LB_PC | TEXT_LB_UNIX;

// Rewrites every CR LF, lone CR and lone LF of text as the chosen sequence into
// a new block (worst case twice the size).
char* convert_breaks(const char* text, size_t len, long flags, size_t* outlen)
{
    size_t brklen = 0;
    const char* brk = break_sequence(flags, &brklen);
    // The worst case is a text of lone LFs turned into CR LF. The extra byte keeps the request
    // above zero for an empty text, so null means a failed allocation. The caller releases the
    // block with std::free; it has no terminator.
    char* out = static_cast<char*>(std::malloc(len * 2 + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    size_t i = 0;
    while (i < len) {
        // The nearer of the next CR and the next LF ends the run. For "a\r\nb\n" with TEXT_LB_MAC
        // the runs are "a" and "b", each followed by one CR, 4 bytes in all.
        const void* hit = std::memchr(text + i, '\r', len - i);
        const void* lf = std::memchr(text + i, '\n', len - i);
        const char* next = static_cast<const char*>(hit);
        if (!next || (lf && static_cast<const char*>(lf) < next))
            next = static_cast<const char*>(lf);
        size_t run = next ? static_cast<size_t>(next - (text + i)) : len - i;
        std::memcpy(out + o, text + i, run);
        o += run;
        i += run;
        if (i >= len)
            break;
        // The LF of a CR LF pair is consumed with its CR; otherwise the pair would come out as two
        // breaks.
        if (text[i] == '\r' && i + 1 < len && text[i + 1] == '\n')
            ++i;
        ++i;
        std::memcpy(out + o, brk, brklen);
        o += brklen;
    }
    *outlen = o;
    return out;
}

// Uses f_pos and f_length alone, so it serves memory blocks and positional windows alike. With
// length 100, -10 from SYSFILE_FROMLEOF gives 90, and +10 from a mark at 95 is held at 100. Modes
// not listed leave the position as it is.
t_errorcode mem_setpos(t_filehandle f, long mode, t_int64 offset)
{
    t_int64 len = static_cast<t_int64>(f->f_length);
    t_int64 pos = static_cast<t_int64>(f->f_pos);
    switch (mode) {
    case SYSFILE_FROMSTART: pos = offset; break;
    case SYSFILE_FROMLEOF: pos = offset < 0 ? len + offset : len; break;
    case SYSFILE_FROMMARK: pos = pos + offset; break;
    default: return 0;
    }
    pos = std::clamp<t_int64>(pos, 0, len);
    f->f_pos = static_cast<t_uint64>(pos);
    return 0;
}

}  // namespace

QOR_BEGIN_C

t_filehandle sysfile_fromfd(int fd)
{
    // calloc leaves f_data and the flags zero, which makes this a plain file. The handle takes the
    // descriptor over and sysfile_close closes it; if the allocation fails, the descriptor stays
    // with the caller.
    auto* f = static_cast<t_filehandle>(std::calloc(1, sizeof(t_filestruct)));
    if (!f)
        return nullptr;
    f->f_refnum = fd;
    return f;
}

// Opens a read-only view of length bytes from start. The descriptor is duplicated, so closing the
// window leaves the caller's open. Duplicates share one file offset, which is why the window keeps
// its own f_pos and reads with pread: it neither moves that offset nor depends on it.
t_errorcode sysfile_openwindow(int fd, t_uint64 start, t_uint64 length, t_filehandle* out)
{
    if (!out)
        return QOR_ERR_GENERIC;
    *out = nullptr;
    if (fd < 0)
        return QOR_ERR_GENERIC;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return fail(errno);
    t_filehandle f = sysfile_fromfd(own);
    if (!f) {
        ::close(own);
        return QOR_ERR_GENERIC;
    }
    f->f_flags = static_cast<t_int32>(SYSFILE_SUBFILE) | static_cast<t_int32>(SYSFILE_POSITIONAL);
    f->f_start = start;
    f->f_length = length;
    *out = f;
    return 0;
}

// Wraps a handle's block as a file whose length is the block's size at this moment.
// SYSFILE_OWNHANDLE in the flags makes sysfile_close free the block, and writing needs
// SYSFILE_WRITE.
t_errorcode sysfile_openhandle(t_handle h, long flags, t_filehandle* fh)
{
    if (!fh)
        return QOR_ERR_GENERIC;
    *fh = nullptr;
    if (!h)
        return QOR_ERR_GENERIC;
    auto* f = static_cast<t_filehandle>(std::calloc(1, sizeof(t_filestruct)));
    if (!f)
        return QOR_ERR_GENERIC;
    // Zero would be a valid descriptor, so a memory handle gets -1.
    f->f_refnum = -1;
    f->f_flags = static_cast<t_int32>(flags | SYSFILE_HANDLE);
    t_ptr_int n = sysmem_handlesize(h);
    f->f_length = n > 0 ? static_cast<t_uint64>(n) : 0;
    f->f_data = h;
    *fh = f;
    return 0;
}

// Works on the caller's block in place, so that block must outlive the handle. The cell gives the
// plain pointer the double indirection of a t_handle, which lets mem_bytes treat both alike.
t_errorcode sysfile_openptrsize(char* p, t_ptr_uint size, long flags, t_filehandle* fh)
{
    if (!fh)
        return QOR_ERR_GENERIC;
    *fh = nullptr;
    if (flags & SYSFILE_GROW)
        return QOR_ERR_GENERIC;   // a pointer block cannot grow
    auto* f = static_cast<t_filehandle>(std::calloc(1, sizeof(t_filestruct)));
    auto** cell = static_cast<char**>(std::malloc(sizeof(char*)));
    if (!f || !cell) {
        std::free(f);
        std::free(cell);
        return QOR_ERR_GENERIC;
    }
    *cell = p;
    f->f_refnum = -1;
    // SYSFILE_OWNHANDLE is masked out, since the block is not this handle's to free.
    f->f_flags = static_cast<t_int32>((flags | SYSFILE_POINTER) & ~SYSFILE_OWNHANDLE);
    f->f_length = size;
    f->f_data = cell;
    *fh = f;
    return 0;
}

void sysfile_setobject(t_filehandle f, t_object* owner)
{
    if (f)
        f->f_owner = owner;
}

// The handle is freed even when closing the descriptor fails, so f must not be used after an error
// from ::close either.
t_errorcode sysfile_close(t_filehandle f)
{
    if (!f)
        return QOR_ERR_GENERIC;
    t_errorcode err = 0;
    if (is_memory(f)) {
        // SYSFILE_KEEPMEMORY leaves a handle's block alone, neither trimmed nor freed. The cell of
        // a pointer handle is freed on both branches, because sysfile_openptrsize allocated it.
        if (!(f->f_flags & SYSFILE_KEEPMEMORY)) {
            if (f->f_flags & SYSFILE_POINTER) {
                std::free(f->f_data);   // the cell only; the caller's block stays
            } else {
                // Growing leaves spare room behind the data, which is cut off here: 110 bytes used
                // of 220 leave a block of 110.
                if (f->f_flags & SYSFILE_GROW)
                    sysmem_resizehandle(f->f_data, static_cast<t_ptr_int>(f->f_start + f->f_length));
                if ((f->f_flags & SYSFILE_OWNHANDLE) || !(f->f_flags & SYSFILE_HANDLE))
                    sysmem_freehandle(f->f_data);
            }
        } else if (f->f_flags & SYSFILE_POINTER) {
            std::free(f->f_data);
        }
        f->f_data = nullptr;
    } else if (f->f_flags & (SYSFILE_RESOURCEMAP | SYSFILE_COLLRESOURCE)) {
        err = 0;
    } else if (f->f_refnum >= 0) {
        if (::close(f->f_refnum) != 0)
            err = fail(errno);
    }
    // The owner is read out first, because f is already freed when "fclose" is sent; the method
    // must not touch the handle.
    t_object* owner = f->f_owner;
    std::free(f);
    if (owner)
        object_method(owner, gensym("fclose"));
    return err;
}

// count holds the request on entry and the bytes delivered on return. At the end, a memory block
// and a plain file give 0 bytes without an error, while a window on a descriptor gives
// QOR_FERR_EOF, so a read loop has to test for both.
t_errorcode sysfile_read_64(t_filehandle f, t_uint64* count, void* buffer)
{
    if (!f || !count || (!buffer && *count))
        return QOR_ERR_GENERIC;
    if (is_memory(f)) {
        t_uint64 avail = f->f_length > f->f_pos ? f->f_length - f->f_pos : 0;
        t_uint64 n = std::min(*count, avail);
        if (n)
            std::memcpy(buffer, mem_bytes(f) + f->f_pos, n);
        f->f_pos += n;
        *count = n;
        return 0;
    }
    t_uint64 want = *count;
    if (is_positional(f)) {
        // straight into the caller's buffer at the window's own position
        if (f->f_pos >= f->f_length) {
            *count = 0;
            return QOR_FERR_EOF;
        }
        // A window may reach beyond the file's end; pread then delivers fewer bytes, and f_pos
        // moves by what came, not by what was asked.
        want = std::min({want, f->f_length - f->f_pos, k_maxio});
        ssize_t r = pread_all(f->f_refnum, static_cast<char*>(buffer), want, f->f_start + f->f_pos);
        if (r < 0) {
            *count = 0;
            return fail(errno);
        }
        f->f_pos += static_cast<t_uint64>(r);
        *count = static_cast<t_uint64>(r);
        return 0;
    }
    if (f->f_flags & SYSFILE_SUBFILE) {
        // A sub-file set on an ordinary handle uses the descriptor's own offset, which counts from
        // the start of the file. With start 100, length 50 and offset 130, a request for 40 is cut
        // to 20.
        off_t abs = ::lseek(f->f_refnum, 0, SEEK_CUR);
        if (abs < 0) {
            *count = 0;
            return fail(errno);
        }
        t_uint64 end = f->f_start + f->f_length;
        if (static_cast<t_uint64>(abs) >= end) {
            *count = 0;
            return QOR_FERR_EOF;
        }
        want = std::min(want, end - static_cast<t_uint64>(abs));
    }
    want = std::min(want, k_maxio);
    ssize_t r = read_all(f->f_refnum, static_cast<char*>(buffer), want);
    if (r < 0) {
        *count = 0;
        return fail(errno);
    }
    *count = static_cast<t_uint64>(r);
    return 0;
}

t_errorcode sysfile_read(t_filehandle f, t_ptr_uint* count, void* buffer)
{
    if (!count)
        return QOR_ERR_GENERIC;
    t_uint64 n = *count;
    t_errorcode err = sysfile_read_64(f, &n, buffer);
    *count = static_cast<t_ptr_uint>(n);
    return err;
}

t_errorcode sysfile_write_64(t_filehandle f, t_uint64* count, const void* buffer)
{
    if (!f || !count || (!buffer && *count))
        return QOR_ERR_GENERIC;
    if (is_memory(f)) {
        if (!(f->f_flags & SYSFILE_WRITE))
            return QOR_ERR_GENERIC;
        t_uint64 n = *count;
        // The min keeps the subtraction from wrapping below zero. A growing handle extends
        // f_length to cover the write; a fixed one shortens the write and still returns 0, so
        // callers have to compare the count.
        if (n > f->f_length - std::min(f->f_pos, f->f_length)) {
            if (f->f_flags & SYSFILE_GROW) {
                t_uint64 newlen = f->f_pos + n;
                if (f->f_start + newlen > mem_capacity(f)) {
                    // Doubling spares a resize on each small write. With start 0, capacity 100,
                    // position 90 and 20 bytes to write, newlen is 110 and the block becomes 220,
                    // while f_length is set to 110.
                    t_uint64 want = (f->f_start + newlen) * 2;
                    if (sysmem_resizehandle(f->f_data, static_cast<t_ptr_int>(want)) != 0)
                        return QOR_ERR_GENERIC;
                }
                f->f_length = newlen;
            } else {
                n = f->f_length - std::min(f->f_pos, f->f_length);
            }
        }
        if (n)
            std::memcpy(mem_bytes(f) + f->f_pos, buffer, n);
        f->f_pos += n;
        *count = n;
        return 0;
    }
    // Windows on a descriptor are read-only, positional ones included, as they carry this flag
    // too.
    if (f->f_flags & SYSFILE_SUBFILE)
        return QOR_ERR_GENERIC;
    t_uint64 want = std::min(*count, k_maxio);
    ssize_t r = write_all(f->f_refnum, static_cast<const char*>(buffer), want);
    if (r < 0) {
        *count = 0;
        return fail(errno);
    }
    *count = static_cast<t_uint64>(r);
    return 0;
}

t_errorcode sysfile_write(t_filehandle f, t_ptr_uint* count, const void* buffer)
{
    if (!count)
        return QOR_ERR_GENERIC;
    t_uint64 n = *count;
    t_errorcode err = sysfile_write_64(f, &n, buffer);
    *count = static_cast<t_ptr_uint>(n);
    return err;
}

t_errorcode sysfile_geteof_64(t_filehandle f, t_uint64* eof)
{
    if (!eof)
        return QOR_ERR_GENERIC;
    *eof = 0;
    if (!f)
        return QOR_ERR_GENERIC;
    // The end of a window is the window's length, not the size of the file behind it.
    if (is_memory(f) || (f->f_flags & SYSFILE_SUBFILE)) {
        *eof = f->f_length;
        return 0;
    }
    struct stat st;
    if (::fstat(f->f_refnum, &st) != 0)
        return fail(errno);
    *eof = static_cast<t_uint64>(st.st_size);
    return 0;
}

t_errorcode sysfile_geteof(t_filehandle f, t_ptr_uint* eof)
{
    if (!eof)
        return QOR_ERR_GENERIC;
    t_uint64 n = 0;
    t_errorcode err = sysfile_geteof_64(f, &n);
    *eof = static_cast<t_ptr_uint>(n);
    return err;
}

t_errorcode sysfile_seteof_64(t_filehandle f, t_uint64 eof)
{
    if (!f)
        return QOR_ERR_GENERIC;
    if (is_memory(f)) {
        // The end moves within the memory that is there; nothing is allocated, not even for a
        // growing handle. A pointer handle can only be shortened: once cut from 100 bytes to 40,
        // it cannot go back to 100.
        if (f->f_start + eof > mem_capacity(f))
            return QOR_ERR_GENERIC;
        f->f_length = eof;
        if (f->f_pos > eof)
            f->f_pos = eof;
        return 0;
    }
    if (is_positional(f))
        return QOR_ERR_GENERIC;   // a window never cuts the file it looks into
    return ::ftruncate(f->f_refnum, static_cast<off_t>(eof)) == 0 ? 0 : fail(errno);
}

t_errorcode sysfile_seteof(t_filehandle f, t_ptr_uint eof)
{
    return sysfile_seteof_64(f, eof);
}

t_errorcode sysfile_getpos_64(t_filehandle f, t_uint64* pos)
{
    if (!f || !pos)
        return QOR_ERR_GENERIC;
    if (is_memory(f) || is_positional(f)) {
        *pos = f->f_pos;
        return 0;
    }
    off_t p = ::lseek(f->f_refnum, 0, SEEK_CUR);
    if (p < 0)
        return fail(errno);
    t_uint64 abs = static_cast<t_uint64>(p);
    // Positions in a sub-file count from its start: offset 130 with start 100 is 30. An offset
    // before the start is reported as 0.
    if (f->f_flags & SYSFILE_SUBFILE)
        abs = abs > f->f_start ? abs - f->f_start : 0;
    *pos = abs;
    return 0;
}

t_errorcode sysfile_getpos(t_filehandle f, t_ptr_uint* pos)
{
    if (!pos)
        return QOR_ERR_GENERIC;
    t_uint64 p = *pos;
    t_errorcode err = sysfile_getpos_64(f, &p);
    // The caller's value is left alone on an error, unlike in sysfile_geteof, which stores 0.
    if (!err)
        *pos = static_cast<t_ptr_uint>(p);
    return err;
}

t_errorcode sysfile_setpos_64(t_filehandle f, long mode, t_int64 offset)
{
    if (!f)
        return QOR_ERR_GENERIC;
    if (is_memory(f) || is_positional(f))
        return mem_setpos(f, mode, offset);
    // Follows the rules of mem_setpos, but the result goes to the descriptor: with start 100 and
    // length 50, -10 from the end gives 40 and seeks to 140. The clamp keeps the seek inside the
    // window.
    if (f->f_flags & SYSFILE_SUBFILE) {
        t_uint64 rel = 0;
        t_errorcode err = sysfile_getpos_64(f, &rel);
        if (err)
            return err;
        t_int64 len = static_cast<t_int64>(f->f_length);
        t_int64 pos = static_cast<t_int64>(rel);
        switch (mode) {
        case SYSFILE_FROMSTART: pos = offset; break;
        case SYSFILE_FROMLEOF: pos = offset < 0 ? len + offset : len; break;
        case SYSFILE_FROMMARK: pos = pos + offset; break;
        default: return 0;
        }
        pos = std::clamp<t_int64>(pos, 0, len);
        return ::lseek(f->f_refnum, static_cast<off_t>(f->f_start + pos), SEEK_SET) < 0 ? fail(errno) : 0;
    }
    // A plain file has no clamp: a positive offset from SYSFILE_FROMLEOF goes past the end, where
    // a window would stop at it, and a target before the start makes lseek fail.
    int whence = SEEK_SET;
    if (mode == SYSFILE_ATMARK)
        return 0;
    if (mode == SYSFILE_FROMLEOF)
        whence = SEEK_END;
    else if (mode == SYSFILE_FROMMARK)
        whence = SEEK_CUR;
    return ::lseek(f->f_refnum, static_cast<off_t>(offset), whence) < 0 ? fail(errno) : 0;
}

t_errorcode sysfile_setpos(t_filehandle f, long mode, t_ptr_int offset)
{
    return sysfile_setpos_64(f, mode, offset);
}

// Turns an open handle into a window in place. start counts from the beginning of the whole file
// or block, not of an earlier window, and for memory the range must lie inside the block. An
// ordinary descriptor is moved to start, because later reads begin at its offset.
t_errorcode sysfile_subfile_64(t_filehandle f, t_uint64 start, t_uint64 length)
{
    if (!f)
        return QOR_ERR_GENERIC;
    f->f_flags |= SYSFILE_SUBFILE;
    f->f_start = start;
    f->f_length = length;
    f->f_pos = 0;
    if (!is_memory(f) && !is_positional(f) && ::lseek(f->f_refnum, static_cast<off_t>(start), SEEK_SET) < 0)
        return fail(errno);
    return 0;
}

t_errorcode sysfile_subfile(t_filehandle f, t_ptr_uint start, t_ptr_uint length)
{
    return sysfile_subfile_64(f, start, length);
}

// Counts from the start of the whole file or block, unlike sysfile_getpos_64: position 30 in a
// window that starts at 100 is 130 here.
t_errorcode sysfile_getrawpos(t_filehandle f, t_uint64* pos)
{
    if (!f || !pos)
        return QOR_ERR_GENERIC;
    if (is_memory(f) || is_positional(f)) {
        *pos = f->f_start + f->f_pos;
        return 0;
    }
    off_t p = ::lseek(f->f_refnum, 0, SEEK_CUR);
    if (p < 0)
        return fail(errno);
    *pos = static_cast<t_uint64>(p);
    return 0;
}

t_errorcode sysfile_setrawpos(t_filehandle f, t_uint64 pos)
{
    if (!f)
        return QOR_ERR_GENERIC;
    if (is_memory(f) || is_positional(f)) {
        // Raw positions before the window become 0 and those past it become its end, so f_pos
        // stays in range.
        f->f_pos = pos > f->f_start ? std::min(pos - f->f_start, f->f_length) : 0;
        return 0;
    }
    return ::lseek(f->f_refnum, static_cast<off_t>(pos), SEEK_SET) < 0 ? fail(errno) : 0;
}

t_errorcode sysfile_readnocache(t_filehandle f, t_uint64* count, void* buffer)
{
    if (!f || !count)
        return QOR_ERR_GENERIC;
    if (is_memory(f))
        return sysfile_read_64(f, count, buffer);
    // Taken before the read moves the position, because the advice below needs the start of the
    // range just read. A descriptor that cannot seek gives -1, and then no advice follows.
    off_t at = is_positional(f) ? static_cast<off_t>(f->f_start + f->f_pos) : ::lseek(f->f_refnum, 0, SEEK_CUR);
    t_errorcode err = sysfile_read_64(f, count, buffer);
    if (at >= 0 && *count)
        ::posix_fadvise(f->f_refnum, at, static_cast<off_t>(*count), POSIX_FADV_DONTNEED);
    return err;
}

t_errorcode sysfile_writenocache(t_filehandle f, t_uint64* count, const void* buffer)
{
    if (!f || !count || is_memory(f))
        return QOR_ERR_GENERIC;
    off_t at = ::lseek(f->f_refnum, 0, SEEK_CUR);
    t_errorcode err = sysfile_write_64(f, count, buffer);
    // The data is synced first, because POSIX_FADV_DONTNEED does not drop pages that still wait to
    // be written to disk.
    if (!err && at >= 0 && *count) {
        ::fdatasync(f->f_refnum);
        ::posix_fadvise(f->f_refnum, at, static_cast<off_t>(*count), POSIX_FADV_DONTNEED);
    }
    return err;
}

// Asks for the full length, so the handle should stand at its start. The block has no terminator
// and its length is not returned; the caller frees it with sysmem_freeptr.
t_errorcode sysfile_readtoptr(t_filehandle f, char** p)
{
    if (!f || !p)
        return QOR_ERR_GENERIC;
    *p = nullptr;
    t_uint64 eof = 0;
    t_errorcode err = sysfile_geteof_64(f, &eof);
    if (err)
        return err;
    // At least one byte is requested, so an empty file still gives a block.
    char* block = sysmem_newptr(static_cast<t_ptr_int>(eof ? eof : 1));
    if (!block)
        return QOR_ERR_GENERIC;
    t_uint64 n = eof;
    err = eof ? sysfile_read_64(f, &n, block) : 0;
    if (err) {
        sysmem_freeptr(block);
        return err;
    }
    *p = block;
    return 0;
}

// Reads from the current position to the end, unlike sysfile_readtoptr, and the size of the handle
// tells the caller the length. If fewer bytes arrive than expected, the handle is shrunk to match.
t_errorcode sysfile_readtohandle(t_filehandle f, t_handle* h)
{
    if (!f || !h)
        return QOR_ERR_GENERIC;
    *h = nullptr;
    t_uint64 eof = 0;
    t_errorcode err = sysfile_geteof_64(f, &eof);
    if (err)
        return err;
    t_uint64 pos = 0;
    sysfile_getpos_64(f, &pos);
    t_uint64 rest = eof > pos ? eof - pos : 0;
    t_handle out = sysmem_newhandle(static_cast<t_ptr_int>(rest));
    if (!out || sysmem_handlesize(out) != static_cast<t_ptr_int>(rest)) {
        if (out)
            sysmem_freehandle(out);
        return QOR_ERR_GENERIC;
    }
    t_uint64 count = rest;
    err = rest ? sysfile_read_64(f, &count, *out) : 0;
    if (err) {
        sysmem_freehandle(out);
        return err;
    }
    if (count != rest)
        sysmem_resizehandle(out, static_cast<t_ptr_int>(count));
    *h = out;
    return 0;
}

// Reading text: the bytes are read first (the maximum length, or the whole
// rest of the file when line breaks are converted), then the encoding is made
// UTF-8 and then line breaks are converted: breaks of a UTF-16 text are two
// bytes wide and are only found once the text is UTF-8.
t_errorcode sysfile_readtextfile(t_filehandle f, t_handle h, t_ptr_uint maxlen, long flags)
{
    if (!f || !h)
        return 0;
    t_uint64 eof = 0;
    if (sysfile_geteof_64(f, &eof) != 0)
        eof = 0;
    t_uint64 pos = 0;
    sysfile_getpos_64(f, &pos);
    t_uint64 size = eof > pos ? eof - pos : 0;
    if (maxlen && !(flags & k_breakbits))
        size = std::min<t_uint64>(size, maxlen);
    char* raw = static_cast<char*>(std::malloc(size + 1));
    if (!raw)
        return QOR_ERR_GENERIC;
    t_uint64 got = 0;
    // One read moves at most k_maxio bytes, so a longer text needs several. Reaching the end
    // before size is no error; got then holds the true length.
    while (got < size) {
        t_uint64 n = size - got;
        t_errorcode err = sysfile_read_64(f, &n, raw + got);
        if (err && err != QOR_FERR_EOF) {
            std::free(raw);
            return QOR_ERR_GENERIC;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (flags & k_breakbits) {
        // a file that grew since its length was read: read on until nothing comes
        for (;;) {
            char block[k_block];
            t_uint64 n = sizeof block;
            if (sysfile_read_64(f, &n, block) != 0 || n == 0)
                break;
            // raw is replaced only after realloc has succeeded; on failure the old block is still
            // valid and has to be freed.
            char* bigger = static_cast<char*>(std::realloc(raw, got + n + 1));
            if (!bigger) {
                std::free(raw);
                return QOR_ERR_GENERIC;
            }
            raw = bigger;
            std::memcpy(raw + got, block, n);
            got += n;
        }
    }
    char* text = raw;
    size_t len = static_cast<size_t>(got);
    char* converted = nullptr;
    // With TEXT_ENCODING_USE_FILE the bytes stay as they are, a leading UTF-8 byte order mark
    // included. Otherwise text found to be UTF-8, or of no known encoding, is kept and the rest is
    // converted.
    if (!(flags & TEXT_ENCODING_USE_FILE) && len) {
        t_symbol* enc = charset_whichencoding(raw, static_cast<long>(len), nullptr);
        if (enc && enc != QOR_CSYM(utf_8)) {
            char* conv = nullptr;
            long convlen = 0;
            if (charset_convert(enc, raw, static_cast<long>(len), QOR_CSYM(utf_8), &conv, &convlen) != 0 || !conv) {
                std::free(raw);
                return QOR_ERR_GENERIC;
            }
            if (convlen > 0 && conv[convlen - 1] == 0 && raw[len - 1] != 0)
                --convlen;   // the converter's terminator is not part of the file
            // The converter's block is released with sysmem_freeptr, so the text is copied into a
            // malloc block that suits the std::free calls further down.
            converted = static_cast<char*>(std::malloc(static_cast<size_t>(convlen) + 1));
            if (converted)
                std::memcpy(converted, conv, static_cast<size_t>(convlen));
            sysmem_freeptr(conv);
            if (!converted) {
                std::free(raw);
                return QOR_ERR_GENERIC;
            }
            text = converted;
            len = static_cast<size_t>(convlen);
        }
        if (len > 2 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF) {
            // Only the view moves past the mark; raw and converted keep their start addresses for
            // std::free. A text of the mark alone becomes empty.
            text += 3;
            len -= 3;
        }
    }
    const char* result = text;
    size_t resultlen = len;
    char* broken = nullptr;
    if (flags & k_breakbits) {
        broken = convert_breaks(text, len, flags, &resultlen);
        if (!broken) {
            std::free(converted);
            std::free(raw);
            return QOR_ERR_GENERIC;
        }
        result = broken;
    }
    // The terminator counts in the handle's size: 10 bytes of text give a handle of 11.
    size_t total = resultlen + ((flags & TEXT_NULL_TERMINATE) ? 1 : 0);
    t_errorcode err = sysmem_resizehandle(h, static_cast<t_ptr_int>(total));
    if (err == 0) {
        if (resultlen)
            std::memcpy(*h, result, resultlen);
        if (flags & TEXT_NULL_TERMINATE)
            (*h)[resultlen] = 0;
    }
    // text and result point into these blocks, so they must live until the copy is done. std::free
    // accepts those that stayed null.
    std::free(broken);
    std::free(converted);
    std::free(raw);
    return err ? -1 : 0;
}

// Writes from the current position. One trailing zero byte is taken for a terminator, such as
// sysfile_readtextfile can add, and is not written.
t_errorcode sysfile_writetextfile(t_filehandle f, t_handle h, long flags)
{
    if (!f || !h)
        return 0;
    t_ptr_int size = sysmem_handlesize(h);
    const char* text = *h;
    if (size > 0 && text[size - 1] == 0)
        --size;
    size_t len = size > 0 ? static_cast<size_t>(size) : 0;
    if (!(flags & k_breakbits)) {
        t_uint64 n = len;
        // A fixed-size memory block shortens a write without an error, so the count has to be
        // compared as well.
        if (len && (sysfile_write_64(f, &n, text) != 0 || n != len))
            return QOR_ERR_GENERIC;
    } else {
        size_t outlen = 0;
        char* out = convert_breaks(text ? text : "", len, flags, &outlen);
        if (!out)
            return QOR_ERR_GENERIC;
        for (size_t at = 0; at < outlen; at += k_block) {
            t_uint64 n = std::min(outlen - at, k_block);
            t_uint64 want = n;
            if (sysfile_write_64(f, &n, out + at) != 0 || n != want) {
                std::free(out);
                return QOR_ERR_GENERIC;
            }
        }
        std::free(out);
    }
    // The end is set behind the new text, so that a longer old text leaves no tail.
    t_uint64 pos = 0;
    if (sysfile_getpos_64(f, &pos) == 0)
        sysfile_seteof_64(f, pos + ((f->f_flags & SYSFILE_SUBFILE) ? 0 : 0));
    return 0;
}

// Trims and converts like sysfile_writetextfile, but builds the complete text in memory first,
// since path_writefileatomic takes it in one piece. A null handle is written as an empty text.
short path_writetextfileatomic(short path, const char* name, t_handle h, long flags)
{
    t_ptr_int size = h ? sysmem_handlesize(h) : 0;
    const char* text = h ? *h : nullptr;
    if (size > 0 && text[size - 1] == 0)
        --size;
    const size_t len = size > 0 ? static_cast<size_t>(size) : 0;
    if (!(flags & k_breakbits))
        return path_writefileatomic(path, name, len ? text : "", len);
    size_t outlen = 0;
    char* out = convert_breaks(text ? text : "", len, flags, &outlen);
    if (!out) {
        path_setlasterror(-108);   // out of memory
        return -1;
    }
    const short err = path_writefileatomic(path, name, out, outlen);
    std::free(out);
    return err;
}

// Spool copy: blocks of 4096 bytes; the first read or write error stops the
// copy and is the result (a short write counts as an error).
t_errorcode sysfile_spoolcopy(t_filehandle src, t_filehandle dst, t_ptr_uint size)
{
    if (!src || !dst)
        return QOR_ERR_GENERIC;
    t_uint64 total = size;
    // A size of 0 asks for the whole length of src. Copying starts at the current position, so it
    // may run out before total is reached.
    if (total == 0) {
        t_errorcode err = sysfile_geteof_64(src, &total);
        if (err)
            return err;
    }
    char block[k_block];
    t_uint64 done = 0;
    // 10000 bytes go as 4096, 4096 and 1808. The end of src stops the copy early without an error;
    // it shows as QOR_FERR_EOF on a window and as a count of 0 on other handles.
    while (done < total) {
        t_uint64 n = std::min<t_uint64>(total - done, sizeof block);
        t_errorcode err = sysfile_read_64(src, &n, block);
        if (err == QOR_FERR_EOF)
            break;
        if (err)
            return err;
        if (n == 0)
            break;
        t_uint64 w = n;
        err = sysfile_write_64(dst, &w, block);
        if (err)
            return err;
        if (w != n)
            return QOR_ERR_GENERIC;
        done += n;
    }
    // Cuts dst behind the last byte copied, so older content past that point is lost and dst has
    // to accept sysfile_seteof_64.
    t_uint64 pos = 0;
    t_errorcode err = sysfile_getpos_64(dst, &pos);
    if (!err)
        err = sysfile_seteof_64(dst, pos);
    return err;
}

QOR_END_C
