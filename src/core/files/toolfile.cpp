// Buffered byte streams ("toolfile" objects) over a file or a memory handle.
// Reading streams serve bytes from a 512-byte buffer (or straight from memory
// once burped); writing streams collect 512 bytes before each write. A read
// error or the end of the data is sticky until the next seek.
// One thread at a time per stream; the class is made on first use.
#include "core/files/toolfile.h"
#include "core/object/prelude.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/files/path_internal.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// One stream runs in one of three modes, told by its fields: data set means reading from memory,
// file set means going through buf in either direction, and neither set with writing true means
// appending to mem. Each call tests these fields to pick its path, so a change of mode, as in
// toolfile_burp, must update them together. Memory modes keep their place in pos; file modes keep
// it in bufbase, bufpos and buflen.
struct toolfile {
    t_object ob;
    t_filehandle file;            // open file, or null for memory streams
    t_handle mem;                 // handle read from or appended to
    char* owned;                  // bytes read into memory by toolfile_burp
    const unsigned char* data;    // memory being read (handle bytes or owned)
    t_int64 size;                 // bytes of memory data
    t_int64 pos;                  // read position in memory, or bytes written to memory
    // When reading, the stream stands at bufbase + bufpos while the file itself is already at
    // bufbase + buflen.
    t_int64 bufbase;              // file offset of buf[0] (file streams)
    long bufpos;
    // Bytes held in buf: those read from the file, or those waiting to be written.
    long buflen;
    long error;                   // write error: 0 or -1
    long version;
    // Nonzero leaves the handle locked when the stream is freed, since its lock was there before
    // the stream.
    t_ptr_int waslocked;          // lock state of the handle on entry
    bool writing;
    bool atend;
    unsigned char buf[512];
};

namespace {

using qor::as_method;


t_class* s_class = nullptr;
std::once_flag s_once;

// A short write counts as an error even when the call itself succeeds. The error stays for the
// life of the stream; a seek does not clear it.
void flush(t_toolfile* x)
{
    if (!x->writing || !x->file || x->buflen == 0)
        return;
    t_ptr_uint n = static_cast<t_ptr_uint>(x->buflen);
    if (sysfile_write(x->file, &n, x->buf) != 0 || n != static_cast<t_ptr_uint>(x->buflen))
        x->error = -1;
    x->bufbase += x->buflen;
    x->buflen = 0;
}

void toolfile_free(void* xv)
{
    auto* x = static_cast<t_toolfile*>(xv);
    if (x->writing) {
        flush(x);
        // The handle grew in steps of 512, so it is cut to the bytes written: 700 bytes sit in
        // 1024 until this trims them to 700.
        if (!x->file && x->mem && sysmem_resizehandle(x->mem, static_cast<t_ptr_int>(x->pos)) != 0)
            x->error = -1;
    }
    if (x->file)
        sysfile_close(x->file);
    x->file = nullptr;
    if (!x->writing && x->mem && !x->owned && !x->waslocked)
        sysmem_lockhandle(x->mem, 0);
    std::free(x->owned);
    x->owned = nullptr;
}

// Box text names no file: a toolfile is never made from a box.
void* toolfile_refuse(t_symbol*, long, t_atom*)
{
    object_error(nullptr, "toolfile: can't be made from box text");
    return nullptr;
}

void make_class()
{
    // Runs once even if threads race here. A failed class_new is not retried: s_class stays null
    // and make() keeps answering null.
    std::call_once(s_once, [] {
        s_class = class_new("toolfile", as_method(toolfile_refuse), as_method(toolfile_free), sizeof(t_toolfile),
                            nullptr, A_GIMME, 0);
        if (s_class)
            class_register(QOR_CSYM(box), s_class);
    });
}

// Sets every field but buf, whose contents don't count while buflen is 0.
t_toolfile* make()
{
    make_class();
    if (!s_class)
        return nullptr;
    auto* x = static_cast<t_toolfile*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->file = nullptr;
    x->mem = nullptr;
    x->owned = nullptr;
    x->data = nullptr;
    x->size = x->pos = x->bufbase = 0;
    x->bufpos = x->buflen = 0;
    x->error = 0;
    x->version = 0;
    x->waslocked = 0;
    x->writing = false;
    x->atend = false;
    return x;
}

// Called when buf is used up, so adding buflen moves bufbase to where the file now stands: 0, then
// 512, then 1024 after two full buffers. At the end of the file buflen stays 0 and bufbase still
// gives the right position.
bool refill(t_toolfile* x)
{
    if (!x->file || x->writing)
        return false;
    x->bufbase += x->buflen;
    x->bufpos = x->buflen = 0;
    t_ptr_uint n = sizeof x->buf;
    if (sysfile_read(x->file, &n, x->buf) != 0 || n == 0)
        return false;
    x->buflen = static_cast<long>(n);
    return true;
}

}  // namespace

QOR_BEGIN_C

t_toolfile* toolfile_new(const char* name, short path, t_fourcc type)
{
    t_filehandle fh = nullptr;
    short err = type ? path_createsysfile(name, path, type, &fh) : path_opensysfile(name, path, &fh, READ_PERM);
    if (err || !fh) {
        // Without an error code but with no handle either, a failure is recorded so that callers
        // asking for the last error find one.
        if (!err)
            path_setlasterror(-1);
        return nullptr;
    }
    if (type)
        sysfile_seteof(fh, 0);   // creating opens an existing file as it is: start it empty
    t_toolfile* x = make();
    if (!x) {
        // No stream owns the file yet, so nothing else would close it.
        sysfile_close(fh);
        return nullptr;
    }
    x->file = fh;
    x->writing = type != 0;
    return x;
}

t_toolfile* toolfile_fromhandle(t_handle h, long size)
{
    if (!h)
        return nullptr;
    t_toolfile* x = make();
    if (!x)
        return nullptr;
    t_ptr_int have = sysmem_handlesize(h);
    x->mem = h;
    // Locked before the handle is dereferenced, because data is a plain pointer that would dangle
    // if the block moved.
    x->waslocked = sysmem_lockhandle(h, 1);
    x->data = reinterpret_cast<const unsigned char*>(*h);
    // Keeps reads inside the handle: asking for 1000 bytes of a 300-byte handle gives 300, and a
    // negative size gives 0.
    x->size = size < 0 ? 0 : (size > have ? have : size);
    return x;
}

// The handle is not locked, as growing it may move its block. It stays the caller's: freeing the
// stream trims it but doesn't dispose of it.
t_toolfile* toolfile_tohandle(t_handle h)
{
    if (!h)
        return nullptr;
    t_toolfile* x = make();
    if (!x)
        return nullptr;
    x->mem = h;
    x->writing = true;
    sysmem_resizehandle(h, 0);
    return x;
}

long toolfile_getc(t_toolfile* x)
{
    if (!x || x->atend || x->writing)
        return -1;
    if (x->data) {
        if (x->pos < x->size)
            return x->data[x->pos++];
        x->atend = true;
        return -1;
    }
    if (x->bufpos >= x->buflen && !refill(x)) {
        x->atend = true;
        return -1;
    }
    // Bytes are unsigned, so 0xFF comes back as 255 and can't be mistaken for the -1 of the end.
    return x->buf[x->bufpos++];
}

long toolfile_fread(t_toolfile* x, void* buffer, long n)
{
    if (!x || !buffer || n <= 0 || x->writing)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    if (x->data) {
        t_int64 left = x->size - x->pos;
        long take = n < left ? n : static_cast<long>(left);
        std::memcpy(out, x->data + x->pos, static_cast<size_t>(take));
        x->pos += take;
        // Reading exactly what is left doesn't mark the end; asking for more does.
        if (take < n)
            x->atend = true;
        return take;
    }
    long done = 0;
    // Takes what buf holds, then refills: 600 bytes from a fresh stream on a long file come as 512
    // and 88.
    while (done < n && !x->atend) {
        if (x->bufpos >= x->buflen && !refill(x)) {
            x->atend = true;
            break;
        }
        long take = x->buflen - x->bufpos;
        if (take > n - done)
            take = n - done;
        std::memcpy(out + done, x->buf + x->bufpos, static_cast<size_t>(take));
        x->bufpos += take;
        done += take;
    }
    return done;
}

// Keeps the low eight bits, so 321 writes 65. A null or reading stream gives -1 through the 0 of
// toolfile_fwrite.
long toolfile_putc(t_toolfile* x, long byte)
{
    unsigned char c = static_cast<unsigned char>(byte);
    return toolfile_fwrite(x, &c, 1) == 1 ? 0 : -1;
}

// For a file, the count tells what was taken into the buffer, not what reached the disk; a later
// flush may still fail, which toolfile_error then reports.
long toolfile_fwrite(t_toolfile* x, const void* bytes, long n)
{
    if (!x || !x->writing || !bytes || n <= 0)
        return 0;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (!x->file) {
        t_ptr_int have = sysmem_handlesize(x->mem);
        if (x->pos + n > have) {
            // With 512 bytes held, pos at 500 and 600 more to write, 1100 are needed, so grown
            // goes 512, 1024, 1536.
            t_ptr_int grown = have;
            while (grown < x->pos + n)
                grown += 512;
            if (sysmem_resizehandle(x->mem, grown) != 0) {
                x->error = -1;
                return 0;
            }
        }
        // The handle is dereferenced after the resize, which may have moved the block.
        std::memcpy(*x->mem + x->pos, in, static_cast<size_t>(n));
        x->pos += n;
        return n;
    }
    long done = 0;
    while (done < n) {
        // A full buffer is written when more bytes arrive, so exactly 512 bytes wait for the next
        // write, seek, flush or free.
        if (x->buflen == static_cast<long>(sizeof x->buf)) {
            flush(x);
            if (x->error)
                return done;
        }
        long take = static_cast<long>(sizeof x->buf) - x->buflen;
        if (take > n - done)
            take = n - done;
        std::memcpy(x->buf + x->buflen, in + done, static_cast<size_t>(take));
        x->buflen += take;
        done += take;
    }
    return done;
}

void toolfile_seek(t_toolfile* x, long offset)
{
    if (!x)
        return;
    if (offset < 0)
        offset = 0;
    x->atend = false;
    if (x->data || (!x->file && x->writing)) {
        t_int64 limit = x->writing ? sysmem_handlesize(x->mem) : x->size;
        x->pos = offset > limit ? limit : offset;
        return;
    }
    // Waiting bytes belong at the old offset, so they must go out before the file position moves.
    if (x->writing)
        flush(x);
    sysfile_setpos(x->file, SYSFILE_FROMSTART, offset);
    x->bufbase = offset;
    // Drops buffered input even if the offset lies within it; the next read refills from there.
    x->bufpos = x->buflen = 0;
}

long toolfile_length(t_toolfile* x)
{
    if (!x)
        return 0;
    if (x->data)
        return static_cast<long>(x->size);
    if (!x->file)
        return static_cast<long>(x->pos);
    t_ptr_uint eof = 0;
    sysfile_geteof(x->file, &eof);
    // Waiting bytes are not in the file yet: appending, 1024 written and 100 waiting make 1124.
    if (x->writing)
        eof += static_cast<t_ptr_uint>(x->buflen);
    return static_cast<long>(eof);
}

// Loads the whole file from offset 0, not just the unread part, so later seeks can still go back.
// On failure the stream goes on reading from the file.
void toolfile_burp(t_toolfile* x)
{
    if (!x || !x->file || x->writing)
        return;
    t_ptr_uint eof = 0;
    if (sysfile_geteof(x->file, &eof) != 0)
        return;
    // malloc(0) may return null, which would look like a lack of memory for an empty file.
    char* all = static_cast<char*>(std::malloc(eof ? eof : 1));
    if (!all)
        return;   // go on reading from the file
    t_ptr_uint n = eof;
    if (sysfile_setpos(x->file, SYSFILE_FROMSTART, 0) != 0 || sysfile_read(x->file, &n, all) != 0) {
        std::free(all);
        // Puts the file back just past the buffered bytes; buf is untouched, so reading resumes
        // where it was.
        sysfile_setpos(x->file, SYSFILE_FROMSTART, x->bufbase + x->buflen);
        return;
    }
    // Taken before the buffer fields are cleared: bufbase 512 and bufpos 10 become memory position
    // 522.
    t_int64 at = x->bufbase + x->bufpos;
    sysfile_close(x->file);
    x->file = nullptr;
    x->owned = all;
    x->data = reinterpret_cast<const unsigned char*>(all);
    x->size = static_cast<t_int64>(n);
    x->pos = at > x->size ? x->size : at;
    x->bufpos = x->buflen = 0;
}

void toolfile_initclass(void)
{
    make_class();
}

// Reads into the caller's array and converts in place; each value's bytes are fetched before its
// slot is overwritten. Shifts make this work on either host order: bytes 0x12 0x34 give 0x1234.
long toolfile_shortfrombigendian(t_toolfile* x, t_uint16* values, long n)
{
    if (!x || !values || n <= 0)
        return 0;
    auto* bytes = reinterpret_cast<unsigned char*>(values);
    const long got = toolfile_fread(x, bytes, n * 2);
    const long whole = got / 2;
    for (long i = 0; i < whole; ++i)
        values[i] = static_cast<t_uint16>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return whole;
}

long toolfile_longfrombigendian(t_toolfile* x, t_uint32* values, long n)
{
    if (!x || !values || n <= 0)
        return 0;
    auto* bytes = reinterpret_cast<unsigned char*>(values);
    const long got = toolfile_fread(x, bytes, n * 4);
    const long whole = got / 4;
    // The casts matter: a top byte of 0x80 or more shifted by 24 would not fit a signed int.
    for (long i = 0; i < whole; ++i)
        values[i] = (static_cast<t_uint32>(bytes[4 * i]) << 24) | (static_cast<t_uint32>(bytes[4 * i + 1]) << 16) |
                    (static_cast<t_uint32>(bytes[4 * i + 2]) << 8) | bytes[4 * i + 3];
    return whole;
}

// The version is stored even when it is refused, and a null stream still gets the answer.
long toolfile_check(t_toolfile* x, long version)
{
    if (x)
        x->version = version;
    return (version == 2 || version == 3) ? 0 : 1;
}

long toolfile_error(t_toolfile* x)
{
    return x ? x->error : -1;
}

long toolfile_flush(t_toolfile* x)
{
    if (!x)
        return -1;
    flush(x);
    // A handle being written is trimmed to its exact length here too; the next write grows it
    // again.
    if (x->writing && !x->file && x->mem && sysmem_resizehandle(x->mem, static_cast<t_ptr_int>(x->pos)) != 0)
        x->error = -1;
    return x->error;
}

void toolfile_freedata(t_toolfile* x)
{
    if (!x || !x->mem || x->writing || x->owned)
        return;
    sysmem_lockhandle(x->mem, 0);
    sysmem_freehandle(x->mem);
    // Cleared so that toolfile_free doesn't unlock a freed handle; with data null as well, further
    // reads find the end.
    x->mem = nullptr;
    x->data = nullptr;
    x->size = x->pos = 0;
}

QOR_END_C
