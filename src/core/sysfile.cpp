// Open files on POSIX descriptors: byte reads and writes, positions, and text
// files with line-break and encoding conversion.
// A handle belongs to one thread at a time.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sysfile_internal.h"
#include "qor/qor.h"

namespace {

// Records the error for the path layer's last-error slot and hands it back, so callers can return
// fail(errno) directly. An err of 0 becomes EIO, so a failed call can't be mistaken for success.
t_errorcode fail(int err)
{
    path_setlasterror(static_cast<short>(err ? err : EIO));
    return err ? err : EIO;
}

// Reads exactly up to n bytes, retrying short reads; answers the number read or -1.
ssize_t read_all(int fd, char* buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        // One read may deliver less than asked, for example from a pipe, so each pass asks only
        // for the rest and stores it behind the bytes already there.
        ssize_t r = ::read(fd, buf + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // The bytes read before the error are not reported, though the descriptor's position
            // has moved past them. errno is still set for the caller.
            return -1;
        }
        // Zero means end of file: the loop stops and the caller sees a count below n instead of an
        // error.
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Writes all n bytes, going on after partial writes and interrupted calls. The result is n or -1,
// and after -1 a leading part of the data may already be in the file.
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

// Rewrites every CR, LF or CR LF of text[0..len) as the break chosen by flags
// (1 native = LF, 2 CR, 4 CR LF, 8 LF) into a new malloc block.
char* convert_breaks(const char* text, size_t len, long flags, size_t* outlen)
{
    // LF serves both the native and the LF flag, and also flags with no break bit set. CR is
    // tested before CR LF, so it wins when both bits are set.
    const char* brk = "\n";
    if (flags & TEXT_LB_MAC)
        brk = "\r";
    else if (flags & TEXT_LB_PC)
        brk = "\r\n";
    size_t brklen = std::strlen(brk);
    // The worst case is text made only of single breaks turned into CR LF: 2 bytes in, 4 bytes
    // out. The extra byte keeps the request above zero for empty text.
    char* out = static_cast<char*>(std::malloc(len * 2 + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, so with LF chosen the 4 bytes of "a\r\nb" become 3. The
            // length test keeps the look-ahead inside the text; a CR in the last place is a break
            // of its own.
            if (c == '\r' && i + 1 < len && text[i + 1] == '\n')
                ++i;
            std::memcpy(out + o, brk, brklen);
            o += brklen;
        } else {
            out[o++] = c;
        }
    }
    *outlen = o;
    // The block has no terminator; its length is only in outlen, and the caller releases it with
    // free.
    return out;
}

}  // namespace

QOR_BEGIN_C

t_filehandle sysfile_fromfd(int fd)
{
    // The record comes from calloc because sysfile_close releases it with free.
    auto* f = static_cast<sysfile*>(std::calloc(1, sizeof(sysfile)));
    if (!f)
        return nullptr;
    f->fd = fd;
    return f;
}

t_errorcode sysfile_close(t_filehandle f)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    // The record is released whether or not the close succeeds, so f must not be used again even
    // when an error comes back.
    int r = ::close(f->fd);
    std::free(f);
    return r == 0 ? 0 : fail(errno);
}

t_errorcode sysfile_read(t_filehandle f, t_ptr_uint* count, void* buffer)
{
    // count is the wanted size on entry and the size read on return. A null buffer is accepted
    // only for a request of zero bytes.
    if (!f || !count || (!buffer && *count))
        return QOR_ERR_INVALID_PTR;
    // Reaching the end of the file is no error: asking for 100 bytes with 40 left returns 0 and
    // sets the count to 40.
    ssize_t r = read_all(f->fd, static_cast<char*>(buffer), *count);
    if (r < 0) {
        *count = 0;
        return fail(errno);
    }
    *count = static_cast<t_ptr_uint>(r);
    return 0;
}

t_errorcode sysfile_write(t_filehandle f, t_ptr_uint* count, const void* buffer)
{
    if (!f || !count || (!buffer && *count))
        return QOR_ERR_INVALID_PTR;
    ssize_t r = write_all(f->fd, static_cast<const char*>(buffer), *count);
    // After an error the count is 0 even if some bytes were written before it.
    if (r < 0) {
        *count = 0;
        return fail(errno);
    }
    *count = static_cast<t_ptr_uint>(r);
    return 0;
}

t_errorcode sysfile_geteof(t_filehandle f, t_ptr_uint* eof)
{
    if (!f || !eof)
        return QOR_ERR_INVALID_PTR;
    struct stat st;
    // The size comes from the descriptor's status, so the read and write position stays where it
    // is.
    if (::fstat(f->fd, &st) != 0) {
        *eof = 0;
        return fail(errno);
    }
    *eof = static_cast<t_ptr_uint>(st.st_size);
    return 0;
}

t_errorcode sysfile_seteof(t_filehandle f, t_ptr_uint eof)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    // Shortening drops the tail and lengthening fills with zero bytes. The position does not move,
    // so it can lie beyond the new end.
    return ::ftruncate(f->fd, static_cast<off_t>(eof)) == 0 ? 0 : fail(errno);
}

t_errorcode sysfile_getpos(t_filehandle f, t_ptr_uint* pos)
{
    if (!f || !pos)
        return QOR_ERR_INVALID_PTR;
    // A move by 0 from the current place only reports the position. It fails on descriptors that
    // can't seek, such as pipes.
    off_t p = ::lseek(f->fd, 0, SEEK_CUR);
    if (p < 0) {
        *pos = 0;
        return fail(errno);
    }
    *pos = static_cast<t_ptr_uint>(p);
    return 0;
}

t_errorcode sysfile_setpos(t_filehandle f, long mode, t_ptr_int offset)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    // A mode not tested below counts from the start of the file. The offset is signed, so -10 with
    // SYSFILE_FROMLEOF lands ten bytes before the end.
    int whence = SEEK_SET;
    if (mode == SYSFILE_FROMLEOF)
        whence = SEEK_END;
    else if (mode == SYSFILE_FROMMARK || mode == SYSFILE_ATMARK)
        whence = SEEK_CUR;
    return ::lseek(f->fd, static_cast<off_t>(offset), whence) < 0 ? fail(errno) : 0;
}

t_errorcode sysfile_readtohandle(t_filehandle f, t_handle* h)
{
    if (!f || !h)
        return QOR_ERR_INVALID_PTR;
    *h = nullptr;
    // The caller's handle is already null here and is set only at the very end, so each failure
    // below leaves it null and frees the partly filled one.
    t_ptr_uint eof = 0;
    t_errorcode err = sysfile_geteof(f, &eof);
    if (err)
        return err;
    t_handle out = sysmem_newhandle(static_cast<t_ptr_int>(eof));
    // The size is checked as well as the pointer, because the read below fills eof bytes and needs
    // all of them to be there.
    if (!out || sysmem_handlesize(out) != static_cast<t_ptr_int>(eof)) {
        if (out)
            sysmem_freehandle(out);
        return QOR_ERR_OUT_OF_MEM;
    }
    // The whole file is read whatever the position was, and the old position is not restored.
    if (::lseek(f->fd, 0, SEEK_SET) < 0) {
        sysmem_freehandle(out);
        return fail(errno);
    }
    t_ptr_uint count = eof;
    // An empty file skips the read, so the data pointer of a zero-size handle is not needed.
    err = eof ? sysfile_read(f, &count, *out) : 0;
    if (err) {
        sysmem_freehandle(out);
        return err;
    }
    // The file may have become shorter since its size was taken; the handle is then cut to the
    // bytes that arrived.
    if (count != eof)
        sysmem_resizehandle(out, static_cast<t_ptr_int>(count));
    *h = out;
    return 0;
}

// Reads raw bytes from the start, brings them to UTF-8, then converts line breaks, and only at the
// end resizes and fills the caller's handle. A failure before that resize leaves h untouched.
// Failures are reported as -1, not as an error code.
t_errorcode sysfile_readtextfile(t_filehandle f, t_handle h, t_ptr_uint maxlen, long flags)
{
    if (!f || !h)
        return -1;
    t_ptr_uint eof = 0;
    if (sysfile_geteof(f, &eof) != 0)
        return -1;
    // A maxlen of 0 means no limit. The limit counts raw bytes before conversion: with maxlen 30
    // and a file of 100 bytes, 30 are read, but the resulting text may be longer or shorter.
    t_ptr_uint want = (maxlen && maxlen < eof) ? maxlen : eof;
    char* raw = static_cast<char*>(std::malloc(want ? want : 1));
    if (!raw)
        return -1;
    if (::lseek(f->fd, 0, SEEK_SET) < 0) {
        std::free(raw);
        fail(errno);
        return -1;
    }
    ssize_t got = read_all(f->fd, raw, want);
    if (got < 0) {
        std::free(raw);
        fail(errno);
        return -1;
    }
    size_t len = static_cast<size_t>(got);
    char* text = raw;

    // Encoding first: line breaks in UTF-16 text are two bytes wide.
    if (!(flags & TEXT_ENCODING_USE_FILE) && len) {
        // Symbols are unique per name, so comparing pointers is enough. If the conversion fails,
        // the raw bytes go on unchanged.
        t_symbol* enc = charset_whichencoding(raw, static_cast<long>(len), nullptr);
        if (enc != gensym("utf-8")) {
            char* conv = nullptr;
            long convlen = 0;
            if (charset_convert(enc, raw, static_cast<long>(len), gensym("utf-8"), &conv, &convlen) == 0 && conv) {
                // charset_convert adds a terminator that is not part of the file.
                if (convlen > 0 && conv[convlen - 1] == 0 && !(len && raw[len - 1] == 0))
                    --convlen;
                // The converted text moves to a malloc block so that raw is released the same way
                // on every path below. Without memory for the copy, the unconverted text stays in
                // use.
                char* copy = static_cast<char*>(std::malloc(convlen ? convlen : 1));
                if (copy)
                    std::memcpy(copy, conv, static_cast<size_t>(convlen));
                sysmem_freeptr(conv);
                if (copy) {
                    std::free(raw);
                    raw = text = copy;
                    len = static_cast<size_t>(convlen);
                }
            }
        }
        // Drops a UTF-8 byte order mark. Only text and len move; raw keeps the start of the block,
        // which free needs. With TEXT_ENCODING_USE_FILE the mark stays in the text.
        if (len >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF) {
            text += 3;
            len -= 3;
        }
    }

    const char* result = text;
    size_t resultlen = len;
    char* broken = nullptr;
    if (flags & (TEXT_LB_NATIVE | TEXT_LB_MAC | TEXT_LB_PC | TEXT_LB_UNIX)) {
        broken = convert_breaks(text, len, flags, &resultlen);
        if (!broken) {
            std::free(raw);
            return -1;
        }
        result = broken;
    }
    // Resizing can move the data, so *h is read only after it.
    t_errorcode err = sysmem_resizehandle(h, static_cast<t_ptr_int>(resultlen));
    if (err == 0 && resultlen)
        std::memcpy(*h, result, resultlen);
    std::free(broken);
    std::free(raw);
    return err ? -1 : 0;
}

// Writes from the current position and does not shorten the file, so older content beyond the new
// text remains unless the caller sets the end.
t_errorcode sysfile_writetextfile(t_filehandle f, t_handle h, long flags)
{
    if (!f || !h)
        return -1;
    t_ptr_int size = sysmem_handlesize(h);
    const char* text = *h;
    // One closing zero byte is taken as a terminator and not written: a handle of 4 bytes holding
    // "abc" and a zero writes 3.
    if (size > 0 && text[size - 1] == 0)
        --size;
    size_t len = size > 0 ? static_cast<size_t>(size) : 0;
    char* out = convert_breaks(text ? text : "", len, flags ? flags : static_cast<long>(TEXT_LB_NATIVE), &len);
    if (!out)
        return -1;
    // Writes pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808. If one
    // fails, the earlier pieces stay in the file.
    for (size_t at = 0; at < len; at += 4096) {
        size_t n = len - at < 4096 ? len - at : 4096;
        if (write_all(f->fd, out + at, n) < 0) {
            fail(errno);
            std::free(out);
            return -1;
        }
    }
    std::free(out);
    return 0;
}

QOR_END_C
