// Writing collectives (header, entry data, directory), adding entries, and
// merging an open collective with the files of the same names on disk. Every
// write is checked and the first error kept: xpcoll_endwrite answers it. A
// collective written by name goes to a temporary file beside the target, made
// durable and renamed over it only when every write succeeded, so a crash or an
// error leaves the old file as it was. Entry data must end below 4 GiB (its
// offsets are 32-bit). Main thread.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/path_internal.h"
#include "core/files/sysfile_internal.h"
#include "core/files/xpcoll.h"
#include "core/object/prelude.h"
#include "core/files/xpcoll_private.h"
#include "qor/qor_attr.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"


namespace {

// Packs a four-character literal into 32 bits, first character highest: "rsrc" becomes 0x72737263.
// The parameter is an array of five, so a literal with any other number of characters does not
// compile.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

constexpr t_fourcc k_rsrc = fourcc("rsrc");
constexpr t_fourcc k_ilax = fourcc("iLaX");
constexpr t_fourcc k_json = fourcc("JSON");
// The largest value a 32-bit offset or length field can hold.
constexpr t_uint64 k_limit = 0xffffffffULL;

// Counts of the last merge, shared by the whole process: xpcoll_merge resets them, merge_entry
// adds to them and xpcoll_lastmergecounts reads them, so the next merge overwrites them.
long s_merge_written = 0, s_merge_backedup = 0, s_merge_failed = 0;

// Keeps the first error of a write.
short note(t_xpcoll* x, short err)
{
    // A later error never replaces the one already kept. The argument comes back unchanged, so a
    // call can be wrapped in note() and its result still tested.
    if (err && x && x->x_private && !x->x_private->writeerror)
        x->x_private->writeerror = err;
    return err;
}

// The single way bytes reach the file. Once an error is kept nothing more is written and that
// error is answered, so a caller may run a series of writes and look at the error at the end.
short write_bytes(t_xpcoll* x, const void* data, t_uint64 n)
{
    if (!x || !x->x_fh)
        return -1;
    if (x->x_private->writeerror)
        return x->x_private->writeerror;
    t_uint64 done = n;
    t_errorcode err = sysfile_write_64(x->x_fh, &done, data);
    // A write that reports success but stored fewer bytes than asked counts as an error.
    if (!err && done != n)
        err = -1;
    return note(x, static_cast<short>(err));
}

// Stores the highest byte first whatever the byte order of the machine: 16 becomes 00 00 00 10.
void put32(unsigned char* p, t_uint32 v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Unlike setpos and write_bytes this still asks the file when an error is already kept. The
// position is 0 when there is no file.
short getpos(t_xpcoll* x, t_uint64* pos)
{
    *pos = 0;
    if (!x || !x->x_fh)
        return -1;
    return note(x, static_cast<short>(sysfile_getpos_64(x->x_fh, pos)));
}

// Refuses to move once an error is kept, so a failed write is not followed by others at odd
// places.
short setpos(t_xpcoll* x, t_uint64 pos)
{
    if (!x || !x->x_fh)
        return -1;
    if (x->x_private->writeerror)
        return x->x_private->writeerror;
    return note(x, static_cast<short>(sysfile_setpos_64(x->x_fh, SYSFILE_FROMSTART, static_cast<t_int64>(pos))));
}

// Patches a chunk header written at `at` with the length up to the current end.
short patch_length(t_xpcoll* x, t_fourcc id, t_uint64 at)
{
    // The length counts the 8 header bytes too: a chunk begun at 100 with 20 payload bytes ends at
    // 128 and gets length 28.
    t_uint64 end = 0;
    short err = getpos(x, &end);
    if (err)
        return err;
    // The length field has 32 bits, so a longer chunk is an error rather than a wrapped number.
    if (end - at > k_limit)
        return note(x, -1);
    // The header is written a second time over the placeholder with the same id. The position then
    // has to go back to the end, or the next chunk would overwrite this one's payload.
    if ((err = setpos(x, at)) || (err = xpcoll_writechunkheader(x, id, static_cast<t_uint32>(end - at))))
        return err;
    return setpos(x, end);
}

bool refuse_past_limit(t_xpcoll* x, t_uint64 pos, t_uint64 size, const char* name)
{
    // Compared by subtraction, so the sum cannot overflow. At position 0xfffffff0 an entry of 0x0f
    // bytes fits and one of 0x10 does not.
    if (pos <= k_limit && size <= k_limit - pos)
        return false;
    object_error(nullptr, "%s: collective would pass 4 GiB, %s not added", x->x_name->s_name, name ? name : "");
    // The error is kept, so refusing one entry makes the whole write fail at xpcoll_endwrite.
    note(x, -1);
    return true;
}

// Full path of a name in a folder, or the bare name when it cannot be made. Serves the messages of
// a merge and the folder comparison in merge_entry.
std::string path_text(short path, const char* name)
{
    char full[MAX_PATH_CHARS];
    if (path_topathname(path, name ? name : "", full) != 0)
        return name ? name : "";
    return full;
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Chunks and the directory

short xpcoll_writechunkheader(t_xpcoll* x, t_fourcc id, t_uint32 length)
{
    // The length given must include these 8 bytes. Callers that don't know it yet pass 0 and patch
    // it later.
    unsigned char b[8];
    put32(b, id);
    put32(b + 4, length);
    return write_bytes(x, b, 8);
}

short xpcoll_write64bit(t_xpcoll* x, t_uint64 value)
{
    // High word first, in the same byte order as the 32-bit fields.
    unsigned char b[8];
    put32(b, static_cast<t_uint32>(value >> 32));
    put32(b + 4, static_cast<t_uint32>(value));
    return write_bytes(x, b, 8);
}

// The file begins with one 16-byte chunk: 8 bytes of id and length, then the 64-bit offset of the
// directory. It is written first with offset 0 to hold the place, and again by
// xpcoll_writedirectory once the offset is known.
short xpcoll_writeheader(t_xpcoll* x, t_uint64 offset)
{
    short err = xpcoll_writechunkheader(x, fourcc("qz@c"), 16);
    return err ? err : xpcoll_write64bit(x, offset);
}

// A complete chunk in a single write: 8 header bytes and 4 of value, hence the length 12.
short xpcoll_writeu32bitchunk(t_xpcoll* x, t_fourcc id, t_uint32 value)
{
    unsigned char b[12];
    put32(b, id);
    put32(b + 4, 12);
    put32(b + 8, value);
    return write_bytes(x, b, 12);
}

short xpcoll_write32bitchunk(t_xpcoll* x, t_fourcc id, t_int32 value)
{
    return xpcoll_writeu32bitchunk(x, id, static_cast<t_uint32>(value));
}

short xpcoll_writechunkstring(t_xpcoll* x, t_fourcc id, const char* text)
{
    // The text is stored with its terminator and padded to a multiple of four. "abc" takes 4 bytes
    // and gives length 12, "abcd" takes 8 and gives 16. A null text is written like an empty one,
    // as four zero bytes.
    const size_t len = text ? std::strlen(text) : 0;
    const size_t padded = (len + 1 + 3) & ~size_t(3);
    if (padded + 8 > k_limit)
        return note(x, -1);
    // The zero fill supplies both the terminator and the padding, so only the characters are
    // copied.
    std::vector<unsigned char> b(8 + padded, 0);
    put32(b.data(), id);
    put32(b.data() + 4, static_cast<t_uint32>(8 + padded));
    if (len)
        std::memcpy(b.data() + 8, text, len);
    return write_bytes(x, b.data(), b.size());
}

// For payloads whose size is not known beforehand: a header with length 0 goes out, the callback
// writes the payload through x, and the length is patched from the position reached. Without a
// callback the chunk is just its 8-byte header.
short xpcoll_writechunk(t_xpcoll* x, t_fourcc id, t_xpcoll_payloadfn fn, void* data)
{
    t_uint64 at = 0;
    short err = getpos(x, &at);
    if (err || (err = xpcoll_writechunkheader(x, id, 0)))
        return err;
    // An error that the callback only returns is kept as well, so it is not lost if the caller
    // ignores the answer.
    if (fn && (err = note(x, fn(x, data))))
        return err;
    return patch_length(x, id, at);
}

// Writes the fields of an entry as a row of small chunks without an enclosing header, which
// xpcoll_writeentry adds. Type, size, offset, version, flags and date are written for every entry;
// names, author, creator and compression only when they are set.
short xpcoll_writedirentry(t_xpcoll* x, t_xpcentry* e)
{
    if (!x || !e)
        return -1;
    short err = xpcoll_writeu32bitchunk(x, fourcc("type"), e->e_type);
    if (!err && e->e_name && e->e_name->s_name[0])
        err = xpcoll_writechunkstring(x, fourcc("fnam"), e->e_name->s_name);
    if (!err)
        err = xpcoll_writeu32bitchunk(x, fourcc("sz32"), e->e_size);
    if (!err)
        err = xpcoll_writeu32bitchunk(x, fourcc("of32"), e->e_offset);
    if (!err)
        err = xpcoll_writeu32bitchunk(x, fourcc("vers"), static_cast<t_uint32>(e->e_version));
    if (!err && e->e_type == k_rsrc) {
        err = xpcoll_writeu32bitchunk(x, fourcc("rsrc"), e->e_restype);
        // The id is cut to 16 bits and then sign-extended, so 65535 is stored as -1, that is
        // 0xffffffff.
        if (!err)
            err = xpcoll_write32bitchunk(x, fourcc("rsid"), static_cast<t_int32>(static_cast<short>(e->e_resid)));
        if (!err && e->e_resname && e->e_resname->s_name[0])
            err = xpcoll_writechunkstring(x, fourcc("rnam"), e->e_resname->s_name);
    }
    if (!err && e->e_author && e->e_author->s_name[0])
        err = xpcoll_writechunkstring(x, fourcc("auth"), e->e_author->s_name);
    if (!err && e->e_creator)
        err = xpcoll_writeu32bitchunk(x, fourcc("crea"), e->e_creator);
    if (!err && e->e_creatorversion)
        err = xpcoll_writeu32bitchunk(x, fourcc("cvrs"), static_cast<t_uint32>(e->e_creatorversion));
    if (!err && e->e_compression)
        err = xpcoll_writeu32bitchunk(x, fourcc("comp"), static_cast<t_uint32>(e->e_compression));
    if (!err)
        err = xpcoll_writeu32bitchunk(x, fourcc("flag"), static_cast<t_uint32>(e->e_flags));
    // The date field of the file has 32 bits, so only the low half of the entry's date is stored.
    if (!err)
        err = xpcoll_writeu32bitchunk(x, fourcc("mdat"), static_cast<t_uint32>(e->e_moddate));
    return err;
}

// Wraps the fields of one entry in a chunk whose length is patched afterwards, as the optional
// fields make it vary.
short xpcoll_writeentry(t_xpcentry* e, t_xpcoll* x)
{
    t_uint64 at = 0;
    short err = getpos(x, &at);
    if (err || (err = xpcoll_writechunkheader(x, fourcc("dire"), 0)) || (err = xpcoll_writedirentry(x, e)))
        return err;
    return patch_length(x, fourcc("dire"), at);
}

short xpcoll_writedirchunk(t_xpcoll* x)
{
    if (!x)
        return -1;
    // Writes the entries one after another in index order and stops at the first error. It adds no
    // header of its own: xpcoll_writedirectory puts the enclosing chunk around them.
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i)
        if (short err = xpcoll_writeentry(xpcoll_entryat(x, i), x))
            return err;
    return 0;
}

short xpcoll_writedirectory(t_xpcoll* x)
{
    // The current position must be the end of the entry data: it becomes the start of the
    // directory.
    t_uint64 p = 0;
    short err = getpos(x, &p);
    // Goes back to the start to put the real directory offset into the header, then returns to the
    // end of the data. With an error already kept, the first setpos answers it and no directory is
    // written.
    if (err || (err = setpos(x, 0)) || (err = xpcoll_writeheader(x, p)) || (err = setpos(x, p)))
        return err;
    // the directory is put together in memory (its chunks are small and their
    // lengths patched afterwards) and written to the file in one piece
    t_filehandle file = x->x_fh;
    t_handle block = sysmem_newhandle(0);
    t_filehandle mem = nullptr;
    // The handle is opened as a growing memory file that takes it over. Only when the opening
    // fails must it be freed here.
    if (!block || sysfile_openhandle(block, SYSFILE_GROW | SYSFILE_WRITE | SYSFILE_OWNHANDLE, &mem) != 0 || !mem) {
        if (block)
            sysmem_freehandle(block);
        return note(x, -1);
    }
    // The chunk writers write to whatever file x holds, so swapping it sends them into memory. No
    // return may come between here and the line that puts the real file back.
    x->x_fh = mem;
    // The memory file starts empty, so the enclosing chunk lies at position 0 of it and is patched
    // there, not at p.
    if (!(err = xpcoll_writechunkheader(x, fourcc("dlst"), 0)) && !(err = xpcoll_writedirchunk(x)))
        err = patch_length(x, fourcc("dlst"), 0);
    x->x_fh = file;
    t_uint64 size = 0;
    if (!err)
        err = note(x, static_cast<short>(sysfile_geteof_64(mem, &size)));
    if (!err)
        err = write_bytes(x, *block, size);
    // Closing also frees the block, so it has to come after the block has been written out.
    sysfile_close(mem);
    return err;
}

// ---------------------------------------------------------------------------
// Beginning and ending

short xpcoll_beginwrite(const char* name, short path, t_xpcoll** out)
{
    // Cleared first, so the caller holds null after any failure.
    if (out)
        *out = nullptr;
    char sys[MAX_PATH_CHARS];
    if (!name || !*name || !out || !path_sysname(path, name, sys, sizeof sys)) {
        object_error(nullptr, "%s: can't create file error %d", name ? name : "", -43);
        return -1;
    }
    const std::string target = sys;
    const size_t slash = target.rfind('/');
    // The temporary file lies in the target's own folder because a rename replaces a file in one
    // step only within one file system. For /a/b.x the pattern is /a/.b.x.XXXXXX, whose last six
    // characters mkstemp fills in. A target without a slash works too: npos + 1 wraps to 0.
    std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        object_error(nullptr, "%s: can't create file error %d", name, -errno);
        return -1;
    }
    t_filehandle fh = sysfile_fromfd(fd);
    if (!fh) {
        ::close(fd);
        ::unlink(temp.c_str());
        object_error(nullptr, "%s: can't create file error %d", name, -1);
        return -1;
    }
    t_xpcoll* x = nullptr;
    // On failure the file handle still belongs to this function, which closes it and removes the
    // temporary file.
    if (xpcoll_beginwritetofilehandle(name, path, fh, &x) != 0 || !x) {
        sysfile_close(fh);
        ::unlink(temp.c_str());
        return -1;
    }
    // From here on xpcoll_endwrite or xpcoll_abortwrite has to be called: they rename or remove
    // the temporary file by these fields.
    x->x_private->atomic = true;
    x->x_private->target = target;
    x->x_private->temp = temp;
    *out = x;
    return 0;
}

// Writes straight into an open file, with no temporary one: old contents are cut off at once and
// cannot be brought back by an abort. When this fails the handle stays with the caller; after
// success the collective closes it.
short xpcoll_beginwritetofilehandle(const char* name, short path, t_filehandle fh, t_xpcoll** out)
{
    if (out)
        *out = nullptr;
    if (!fh || !out)
        return -1;
    t_errorcode err = sysfile_seteof_64(fh, 0);
    if (!err)
        err = sysfile_setpos_64(fh, SYSFILE_FROMSTART, 0);
    t_xpcoll* x = xpcoll_new(name ? gensym(name) : gensym(""), path, fh, 0);
    if (!x)
        return -1;
    // The error of the truncation could not be kept before the collective existed. It and a failed
    // header write do not fail this call; they show in xpcoll_writeerror and xpcoll_endwrite.
    note(x, static_cast<short>(err));
    xpcoll_writeheader(x, 0);
    *out = x;
    return 0;
}

short xpcoll_writeerror(t_xpcoll* x)
{
    // The kept error, 0 while all is well. A null collective answers -1.
    return x && x->x_private ? x->x_private->writeerror : -1;
}

short xpcoll_endwrite(t_xpcoll* x)
{
    if (!x)
        return -1;
    // The result is not needed here: a failure along the way is kept in the collective and stops
    // the steps below.
    xpcoll_writedirectory(x);
    xpcoll_private* p = x->x_private;
    // This object is held until the directory has been written and let go before the file is
    // closed.
    if (x->x_latefree) {
        object_free(x->x_latefree);
        x->x_latefree = nullptr;
    }
    if (x->x_fh) {
        // The data must be on disk before the rename. Otherwise a crash could leave the target's
        // name on a file with missing contents.
        if (p->atomic && !p->writeerror && ::fsync(x->x_fh->f_refnum) != 0)
            note(x, static_cast<short>(-errno));
        // mkstemp makes a file that only its owner can read and write, so without this step the
        // collective would lose its usual access rights.
        if (p->atomic && !p->writeerror) {
            // the permission bits of the file it replaces, else the usual ones
            struct stat old;
            mode_t mode = 0666;
            if (::stat(p->target.c_str(), &old) == 0) {
                mode = old.st_mode & 07777;
            } else {
                // The mask can only be read by setting it, so it is set to 0 and put back at once.
                // With a mask of 022 a new file gets 0666 less 022, that is 0644.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                mode &= ~mask;
            }
            ::fchmod(x->x_fh->f_refnum, mode);
        }
        x->x_fh->f_flags &= ~SYSFILE_KEEPMEMORY;
        t_errorcode cerr = sysfile_close(x->x_fh);
        x->x_fh = nullptr;
        // A close can report a late write error, so it is noted before the decision to rename.
        note(x, static_cast<short>(cerr));
    }
    if (p->atomic) {
        // The one step that changes the target. It is reached only with no error kept, and until
        // then the old file is complete.
        if (!p->writeerror && ::rename(p->temp.c_str(), p->target.c_str()) != 0)
            note(x, static_cast<short>(-errno));
        // Covers errors from any earlier step and a failed rename alike, so no temporary file is
        // left behind.
        if (p->writeerror)
            ::unlink(p->temp.c_str());
        // Cleared so that a later xpcoll_abortwrite has no file to remove.
        p->temp.clear();
        p->atomic = false;
    }
    return p->writeerror;
}

void xpcoll_abortwrite(t_xpcoll* x)
{
    if (!x)
        return;
    // Keeps an error, so a later xpcoll_endwrite cannot report success for an aborted write.
    note(x, -1);
    if (x->x_fh) {
        sysfile_close(x->x_fh);
        x->x_fh = nullptr;
    }
    // The target itself has not been touched, so removing the temporary file undoes the write. For
    // a collective begun on a file handle, what was already written stays in that file.
    if (x->x_private->atomic)
        ::unlink(x->x_private->temp.c_str());
    x->x_private->temp.clear();
    x->x_private->atomic = false;
}

// ---------------------------------------------------------------------------
// Adding entries

t_xpcentry* xpcoll_addhandle(t_xpcoll* x, t_handle h, t_symbol* name, t_fourcc type, t_fourcc restype, short resid,
                             t_int64 flags, t_uint64 moddate)
{
    if (!x || !h)
        return nullptr;
    t_uint64 pos = 0;
    // Taken before the data is written: this position becomes the offset of the entry.
    if (getpos(x, &pos))
        return nullptr;
    const t_ptr_int size = sysmem_handlesize(h);
    if (size < 0 || refuse_past_limit(x, pos, static_cast<t_uint64>(size), name ? name->s_name : ""))
        return nullptr;
    // An empty handle writes nothing but still gets an entry, with size 0.
    if (size && write_bytes(x, *h, static_cast<t_uint64>(size)))
        return nullptr;
    // The entry is made only after its data is written, so a failed write leaves no entry pointing
    // at partial data. A non-zero resource type also marks it hidden.
    t_xpcentry* e = xpcoll_addentry(x, name, type, static_cast<t_uint32>(pos), static_cast<t_uint32>(size),
                                    flags | (restype ? XPCENTRY_HIDDEN : 0));
    if (e) {
        e->e_restype = restype;
        e->e_resid = resid;
        e->e_moddate = static_cast<t_int64>(moddate);
    }
    return e;
}

// Copies from the present position of the source to its end, not from its start. The source stays
// open and belongs to the caller.
t_xpcentry* xpcoll_addfilehandle(t_xpcoll* x, t_symbol* name, t_filehandle fh, t_fourcc type, t_uint64 moddate,
                                 t_int64 flags)
{
    if (!x || !fh || !x->x_fh)
        return nullptr;
    if (x->x_private->writeerror)
        return nullptr;
    t_uint64 pos = 0, srcpos = 0, srclen = 0;
    if (getpos(x, &pos) || note(x, static_cast<short>(sysfile_getpos_64(fh, &srcpos))) ||
        note(x, static_cast<short>(sysfile_geteof_64(fh, &srclen))))
        return nullptr;
    // A source standing at or past its end gives an empty entry instead of a difference that wraps
    // round.
    const t_uint64 size = srclen > srcpos ? srclen - srcpos : 0;
    if (refuse_past_limit(x, pos, size, name ? name->s_name : ""))
        return nullptr;
    // copied block by block; the first read or write error stops the copy
    // and is kept, and a source that ends early is an error too
    static thread_local std::vector<char> block(1 << 16);
    for (t_uint64 done = 0; done < size;) {
        // Blocks hold up to 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. A read that
        // returns less is fine, as the loop advances by what really arrived.
        t_uint64 n = std::min<t_uint64>(size - done, block.size());
        const t_errorcode err = sysfile_read_64(fh, &n, block.data());
        if (err || n == 0) {
            // The size was promised from the source's length, so reaching the end early is turned
            // into -1. Any other read error is kept as it is.
            note(x, static_cast<short>(err && err != QOR_FERR_EOF ? err : -1));
            return nullptr;
        }
        if (write_bytes(x, block.data(), n))
            return nullptr;
        done += n;
    }
    t_xpcentry* e = xpcoll_addentry(x, name, type, static_cast<t_uint32>(pos), static_cast<t_uint32>(size), flags);
    if (e)
        e->e_moddate = static_cast<t_int64>(moddate);
    return e;
}

short xpcoll_addfile(t_xpcoll* x, const char* filename, const char* entryname, short path, t_fourcc type,
                     t_uint64 moddate, t_int64 flags)
{
    if (!x || !filename)
        return -1;
    // Two types take their own way: resources, and externs stored as bundles. All others are
    // copied as plain files.
    if (type == k_rsrc)
        return xpcoll_addresfile(x, filename, path, moddate);
    // One file name stands for up to three entries: the bundle itself and two Windows externs
    // sharing its name without suffix. The answer is 0 whatever these calls find; look at
    // xpcoll_writeerror for write errors.
    if (type == k_ilax) {
        xpcoll_addmachoextern(x, filename, path, moddate, flags);
        char stem[MAX_PATH_CHARS];
        strncpy_zero(stem, filename, MAX_PATH_CHARS);
        t_fourcc t = k_ilax;
        fileformat_stripsuffix(stem, &t, 1);
        xpcoll_addwinextern(x, stem, flags, fourcc("xdll"));
        xpcoll_addwinextern(x, stem, flags, fourcc("qz64"));
        return 0;
    }
    t_filehandle fh = nullptr;
    short err = path_opensysfile(filename, path, &fh, READ_PERM);
    // A file that can't be opened is kept as an error, so the collective as a whole will not
    // replace its target.
    if (err || !fh)
        return note(x, err ? err : -1);
    // The entry takes the file's own name unless another is given.
    t_xpcentry* e = xpcoll_addfilehandle(x, gensym(entryname ? entryname : filename), fh, type, moddate, flags);
    sysfile_close(fh);
    return e ? 0 : (x->x_private->writeerror ? x->x_private->writeerror : -1);
}

short xpcoll_addresfile(t_xpcoll* x, const char* filename, short, t_uint64)
{
    // resource maps do not exist on this platform
    object_error(nullptr, "can't open %s", filename ? filename : "");
    (void)x;
    // The error is not kept in the collective, so other entries can still be added and the write
    // can succeed.
    return -1;
}

short xpcoll_copyentry(t_xpcentry* e, t_xpcoll* dst)
{
    if (!e || !dst)
        return -1;
    t_filehandle fh = nullptr;
    // Opened through the collective that owns the entry; a failure counts as an error of the
    // destination.
    if (xpcoll_openentry(e->e_owner, e, &fh) != 0)
        return note(dst, -1);
    t_xpcentry* made = nullptr;
    // Entries with a resource type go through memory because xpcoll_addhandle is the call that
    // also stores the resource type and id. The others are copied block by block.
    if (e->e_restype) {
        t_handle h = nullptr;
        if (sysfile_readtohandle(fh, &h) == 0 && h) {
            made = xpcoll_addhandle(dst, h, e->e_name, e->e_type, e->e_restype, static_cast<short>(e->e_resid),
                                    e->e_flags, static_cast<t_uint64>(e->e_moddate));
            sysmem_freehandle(h);
        }
    } else {
        made = xpcoll_addfilehandle(dst, e->e_name, fh, e->e_type, static_cast<t_uint64>(e->e_moddate), e->e_flags);
    }
    sysfile_close(fh);
    return made ? 0 : note(dst, -1);
}

short xpcoll_duplicate(t_xpcoll* src, t_xpcoll* dst)
{
    if (!src || !dst)
        return -1;
    // The source is marked busy for the whole loop, and the loop has no early return, so
    // xpcoll_idle always follows.
    xpcoll_busy(src);
    short first = 0;
    for (t_atom_long i = 0, n = xpcoll_entrycount(src); i < n; ++i) {
        // The loop goes on after a failure, but the error is then kept in dst and write_bytes
        // accepts no more data. The answer is the first error met.
        short err = xpcoll_copyentry(xpcoll_entryat(src, i), dst);
        if (err && !first)
            first = err;
    }
    xpcoll_idle(src);
    return first;
}

// ---------------------------------------------------------------------------
// Entry management

t_symbol* xpcoll_renameentry(t_xpcoll* x, t_symbol* oldname, t_symbol* newname)
{
    // An invalid new name is refused before anything is changed. Null is also the answer when no
    // entry has the old name.
    if (!x || !newname || !oldname || !xpcoll_entryname_isvalid(newname->s_name))
        return nullptr;
    t_xpcentry* e = xpcoll_getnamedentry(x, oldname);
    if (!e)
        return nullptr;
    // The key is the new name in lower case, cut at 511 characters, while e_name keeps the case as
    // given: "Foo.JSON" gets the key "foo.json". The key is what is returned.
    char low[512];
    size_t i = 0;
    for (; newname->s_name[i] && i < 511; ++i)
        low[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(newname->s_name[i])));
    low[i] = 0;
    e->e_name = newname;
    e->e_key = gensym(low);
    return e->e_key;
}

t_atom_long xpcoll_getentryflags(t_xpcoll* x, t_symbol* name)
{
    t_xpcentry* e = x && name ? xpcoll_getnamedentry(x, name) : nullptr;
    // A missing entry and an entry without flags both answer 0.
    return e ? e->e_flags : 0;
}

// Replaces the whole set of flags. To change one, read them with xpcoll_getentryflags and pass the
// rest back.
void xpcoll_setentryflags(t_xpcoll* x, t_symbol* name, t_atom_long flags)
{
    if (t_xpcentry* e = x && name ? xpcoll_getnamedentry(x, name) : nullptr)
        e->e_flags = flags;
}

t_atom_long xpcoll_haslowpriority(t_xpcoll* x)
{
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i)
        if (xpcoll_entryat(x, i)->e_flags & XPCENTRY_LOWPRIORITY)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Conflicts

t_int64 xpcentry_mergeaction(t_xpcentry* e)
{
    return e ? e->e_mergeaction : 0;
}

// Marks the owner's counts stale, because the number of unresolved conflicts depends on the
// action. Code that sets the field directly has to do this itself.
void xpcentry_setmergeaction(t_xpcentry* e, t_int64 action)
{
    if (!e)
        return;
    e->e_mergeaction = action;
    if (e->e_owner)
        e->e_owner->x_conflictsdirty = 1;
}

// Compares an entry with its file on disk as last seen by xpcoll_initmerge: 1 no disk file, 2 the
// entry is newer, 3 the disk file is newer, 4 same date but different size, 5 taken as the same.
// Null answers 0.
long xpcentry_mergestate(t_xpcentry* e)
{
    if (!e)
        return 0;
    const auto mine = static_cast<t_uint64>(e->e_moddate);
    const auto disk = static_cast<t_uint64>(e->e_diskmoddate);
    if (!disk)
        return 1;
    if (mine > disk)
        return 2;
    if (disk > mine)
        return 3;
    // With equal dates the size decides: 10 against 12 bytes gives 4. For a bundled extern the
    // sizes are not compared and equal dates are enough.
    if (e->e_type == k_ilax || e->e_size == e->e_disksize)
        return 5;
    return 4;
}

// States 2, 3 and 4 are conflicts; an entry missing on disk or equal to its file is not.
long xpcentry_isconflict(t_xpcentry* e)
{
    const long s = xpcentry_mergestate(e);
    return s != 1 && s != 5;
}

// A conflict counts as resolved once any action is chosen, before the merge has carried it out.
long xpcentry_isunresolvedconflict(t_xpcentry* e)
{
    return xpcentry_isconflict(e) && e->e_mergeaction == XPCMERGE_NONE;
}

// Recounts both numbers in one pass and clears the stale mark, so the two getters below share the
// work.
void xpcoll_updatenumconflicts(t_xpcoll* x)
{
    if (!x)
        return;
    t_int64 c = 0, u = 0;
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i) {
        t_xpcentry* e = xpcoll_entryat(x, i);
        if (xpcentry_isconflict(e)) {
            ++c;
            if (e->e_mergeaction == XPCMERGE_NONE)
                ++u;
        }
    }
    x->x_conflicts = c;
    x->x_unresolved = u;
    x->x_conflictsdirty = 0;
}

void xpcoll_dirtynumconflicts(t_xpcoll* x)
{
    if (x)
        x->x_conflictsdirty = 1;
}

t_atom_long xpcoll_numconflicts(t_xpcoll* x)
{
    if (!x)
        return 0;
    // The count is cached, and entries are compared again only after something marked it stale.
    if (x->x_conflictsdirty)
        xpcoll_updatenumconflicts(x);
    return x->x_conflicts;
}

t_atom_long xpcoll_numunresolvedconflicts(t_xpcoll* x)
{
    if (!x)
        return 0;
    if (x->x_conflictsdirty)
        xpcoll_updatenumconflicts(x);
    return x->x_unresolved;
}

// Counted afresh at each call, so it does not depend on the stale mark.
t_atom_long xpcoll_nummergeaction(t_xpcoll* x, t_atom_long action)
{
    t_atom_long count = 0;
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i)
        if (xpcoll_entryat(x, i)->e_mergeaction == action)
            ++count;
    return count;
}

t_atom_long xpcoll_nummergeactionusedisk(t_xpcoll* x)
{
    return xpcoll_nummergeaction(x, XPCMERGE_USEDISK);
}

t_atom_long xpcoll_nummergeactionusecollective(t_xpcoll* x)
{
    return xpcoll_nummergeaction(x, XPCMERGE_USECOLLECTIVE);
}

QOR_END_C

// ---------------------------------------------------------------------------
// Merging

namespace {

// Working state of one pass over the entries. xpcoll_initmerge uses it to collect the two
// low-priority answers, xpcoll_merge to make its folders when first needed and reuse them for
// later entries.
struct MergeState {
    t_xpcoll* x = nullptr;
    t_object* object = nullptr;
    t_atom_long flags = 0;
    t_symbol* name = nullptr;
    short parent = 0;
    std::string foldername;
    short devicefolder = 0;
    short devicefiles = 0;
    short discarded = 0;
    // Set at the first try, successful or not, so the device folder is attempted once in a merge.
    bool madedevice = false;
    bool lowexists = false;
    // Set only along with lowexists: some low-priority entry has no file on disk.
    bool lownodisk = false;
};

// The project an event runs on behalf of: projects are not part of this
// runtime yet, so there is none and the wanted action is always the collective's.
t_object* current_project()
{
    return nullptr;
}

void initmerge_entry(t_xpcentry* e, MergeState& st)
{
    // Unless bit 0x1 is given, the top-level entry is left alone, here and in merge_entry.
    if (e->e_flags & XPCENTRY_TOPLEVEL) {
        if (!(st.flags & 0x1)) {
            e->e_mergeaction = XPCMERGE_LEAVE;
            return;
        }
    }
    const bool low = (e->e_flags & XPCENTRY_LOWPRIORITY) != 0;
    if (low)
        st.lowexists = true;
    char name[MAX_PATH_CHARS];
    strncpy_zero(name, e->e_name ? e->e_name->s_name : "", MAX_PATH_CHARS);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc want = e->e_type;
    // Only a folder with a path number of 0 or below counts as a disk file. An unnamed entry, a
    // failed search and a positive path are all treated as not on disk.
    if (!name[0] ||
        locatefile_extended_flags(name, &path, &type, want ? &want : nullptr, want ? 1 : 0,
                                  LOCATEFILE_NOCOLLECTIVES) != 0 ||
        path > 0) {
        e->e_diskpath = 0;
        // A disk date of 0 is how xpcentry_mergestate recognises a missing file.
        e->e_diskmoddate = 0;
        e->e_mergeaction = XPCMERGE_USECOLLECTIVE;
        if (low)
            st.lownodisk = true;
    } else {
        t_uint64 date = 0, size = 0;
        path_getfiledatesandsize(name, path, nullptr, &date, nullptr, &size);
        t_int64 wanted = XPCMERGE_USECOLLECTIVE;
        if (t_object* project = current_project())
            if (object_method(project, gensym("filewantsglobal"), e->e_name))
                wanted = XPCMERGE_USEDISK;
        // The action is reset only when the disk file differs from what the last pass saw, so a
        // choice already made survives another xpcoll_initmerge. On a first pass with date 500 on
        // disk, the stored 0 differs and a default is set.
        const bool changed = static_cast<t_uint64>(e->e_diskmoddate) != date || e->e_disksize != size;
        e->e_diskmoddate = static_cast<t_int64>(date);
        e->e_disksize = static_cast<t_uint32>(size);
        e->e_diskpath = path;
        // A low-priority entry does not replace an existing disk file by default.
        if (changed)
            e->e_mergeaction = low ? static_cast<t_int64>(XPCMERGE_LEAVE) : wanted;
    }
    // These two states allow only one action, which overrides an earlier choice: no disk file
    // means the entry is written, and an equal one means there is nothing to do.
    const long state = xpcentry_mergestate(e);
    if (state == 1)
        e->e_mergeaction = XPCMERGE_USECOLLECTIVE;
    else if (state == 5)
        e->e_mergeaction = XPCMERGE_LEAVE;
}

short device_files_folder(MergeState& st)
{
    if (st.madedevice)
        return st.devicefiles;
    // Set before the attempts, so after a failure later entries get 0 at once and do not repeat
    // it.
    st.madedevice = true;
    if (st.foldername.empty())
        return 0;
    if (path_createfolder(st.parent, st.foldername.c_str(), &st.devicefolder) != 0 || !st.devicefolder)
        return 0;
    // The layout is parent, then foldername, then a folder with the collective's name. Without a
    // name the files go directly into foldername.
    if (!st.name || !st.name->s_name[0])
        st.devicefiles = st.devicefolder;
    else if (path_createfolder(st.devicefolder, st.name->s_name, &st.devicefiles) != 0)
        st.devicefiles = 0;
    return st.devicefiles;
}

short discarded_folder(MergeState& st)
{
    // One folder serves the whole merge, so all backups of a run lie together. It is made at the
    // first backup, and a merge that needs none leaves no empty folder.
    if (st.discarded)
        return st.discarded;
    const short files = device_files_folder(st);
    if (!files)
        return 0;
    short outer = 0;
    if (path_createfolder(files, "discarded", &outer) != 0 || !outer)
        return 0;
    time_t now = std::time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0. The padded fields, largest unit first, make the
    // names sort by time.
    std::snprintf(name, sizeof name, "discarded_%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (path_createfolder(outer, name, &st.discarded) != 0)
        st.discarded = 0;
    return st.discarded;
}

// Writes an entry to a file of its name in a folder: a temporary file renamed
// over the old one when complete. 0 or an error.
short write_entry_file(t_xpcentry* e, t_filehandle in, short folder)
{
    if (e->e_type == k_ilax)
        return xpcoll_writemachoextern(e->e_owner, e, e->e_name->s_name, e->e_name->s_name, folder, 1);
    t_handle h = nullptr;
    // Rewound first, so the whole entry is written wherever the handle stands.
    if (sysfile_setpos_64(in, SYSFILE_FROMSTART, 0) != 0 || sysfile_readtohandle(in, &h) != 0 || !h)
        return -1;
    const short err = path_writefileatomic(folder, e->e_name->s_name, *h, static_cast<size_t>(sysmem_handlesize(h)));
    sysmem_freehandle(h);
    // The file gets the entry's own date. A later xpcoll_initmerge can then find equal dates and
    // sizes, state 5, and leave it alone. An entry without a date keeps the time of writing.
    if (!err && e->e_moddate)
        path_setfilemoddate(e->e_name->s_name, folder, static_cast<t_uint64>(e->e_moddate));
    return err;
}

void merge_entry(t_xpcentry* e, MergeState& st)
{
    if ((e->e_flags & XPCENTRY_TOPLEVEL) && !(st.flags & 0x1))
        return;
    // Files that are parts of a bundle are not written alone: they go with the bundle's own entry.
    if (xpcentry_ismachosubfile(e) || !e->e_name)
        return;
    if (!xpcoll_entryname_isplain(e->e_name->s_name)) {
        // the name becomes a file name in a folder: one that would land elsewhere is never written
        object_error(nullptr, "xpcentry_merge: entry %s is no plain file name: not written\n", e->e_name->s_name);
        ++s_merge_failed;
        return;
    }
    t_filehandle in = nullptr;
    if (xpcoll_openentry(st.x, e, &in) != 0) {
        object_error(nullptr, "xpcentry_merge: can't open entry %s\n", e->e_name->s_name);
        ++s_merge_failed;
        return;
    }
    // From here on the entry is open. Every case must leave by break, not return, to reach the
    // close at the end.
    const short diskpath = static_cast<short>(e->e_diskpath);
    switch (e->e_mergeaction) {
    // no action chosen ("No Action" in the conflict viewer): a choice of the
    // user's, not a fault; the entry and the disk file are left as they are
    case XPCMERGE_NONE: break;
    case XPCMERGE_USECOLLECTIVE: {
        // the disk file is backed up first; when that fails it is not overwritten
        if (diskpath < 0) {
            const std::string from = path_text(diskpath, e->e_name->s_name);
            const short discard = discarded_folder(st);
            short err = discard ? 0 : -1;
            if (!err)
                err = e->e_type == k_ilax ? xpcoll_copymachoextern(st.x, e, discard)
                                          : path_copyfile(diskpath, e->e_name->s_name, discard, e->e_name->s_name);
            // Only for the messages; empty when no backup folder could be made.
            const std::string to = discard ? path_text(discard, e->e_name->s_name) : std::string("");
            if (err) {
                object_error(nullptr, "error copying original disk file from %s to %s\n", from.c_str(), to.c_str());
                ++s_merge_failed;
                break;
            }
            post("copied original disk file from %s to %s\n", from.c_str(), to.c_str());
            ++s_merge_backedup;
        }
        short target = 0;
        // Asked for even when the disk folder ends up as the target, so the device folder exists
        // after the merge.
        const short files = device_files_folder(st);
        // Without bit 0x2 the file on disk is replaced where it lies. With it, that happens only
        // if its folder's path begins with the device folder's: for a device folder /p/dev/foo, a
        // file in /p/dev/foo/sub is replaced there, while one in /p/other stays and the entry goes
        // to /p/dev/foo.
        if (!(st.flags & 0x2)) {
            target = diskpath < 0 ? diskpath : files;
        } else {
            std::string disk = diskpath < 0 ? path_text(diskpath, "") : std::string();
            std::string dev = files ? path_text(files, "") : std::string();
            target = diskpath < 0 && !dev.empty() && disk.compare(0, dev.size(), dev) == 0 ? diskpath : files;
        }
        const std::string where = target ? path_text(target, e->e_name->s_name) : e->e_name->s_name;
        // A target of 0 means there is no folder to write to, because the device folder could not
        // be made.
        if (!target || write_entry_file(e, in, target) != 0) {
            object_error(nullptr, "error writing file to %s\n", where.c_str());
            ++s_merge_failed;
            break;
        }
        post("file written to %s\n", where.c_str());
        ++s_merge_written;
        if (t_object* project = current_project())
            object_method(project, gensym("setfilewantsglobal"), e->e_name);
        break;
    }
    // The disk file stays as it is, and the collective's version is saved in the discarded folder
    // so that it is not lost.
    case XPCMERGE_USEDISK: {
        if (e->e_type == k_json && st.object) {
            // The hidden flag holds only during the classupdate call; the saved flags are put back
            // right after it.
            const t_int64 saved = st.x->x_flags;
            st.x->x_flags |= XPCOLL_HIDDEN;
            object_method(st.object, gensym("classupdate"), e->e_name);
            st.x->x_flags = saved;
        }
        const short discard = discarded_folder(st);
        const std::string backup = discard ? path_text(discard, e->e_name->s_name) : e->e_name->s_name;
        post("backing up file: %s\n", backup.c_str());
        if (!discard || write_entry_file(e, in, discard) != 0) {
            object_error(nullptr, "unable to open file for writing: %s\n", backup.c_str());
            ++s_merge_failed;
            break;
        }
        ++s_merge_backedup;
        break;
    }
    // XPCMERGE_LEAVE comes here: the entry was opened, but neither it nor the disk file changes.
    default: break;
    }
    sysfile_close(in);
}

}  // namespace

QOR_BEGIN_C

t_atom_long xpcoll_initmerge(t_xpcoll* x, t_atom_long flags)
{
    // Has to run before xpcoll_merge, which acts on the disk paths and actions stored in the
    // entries here.
    if (!x)
        return 0;
    MergeState st;
    st.x = x;
    st.flags = flags;
    t_xpcentry* top = xpcoll_getnamedentry(x, nullptr);
    st.name = top && top->e_name ? top->e_name : gensym("");
    // The entries' actions are set directly and not through xpcentry_setmergeaction, so the counts
    // are marked stale here.
    x->x_conflictsdirty = 1;
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i)
        initmerge_entry(xpcoll_entryat(x, i), st);
    // Answers 0 with no low-priority entries, 1 when each of them has a disk file, and 3 when at
    // least one has none.
    return (st.lownodisk ? 2 : 0) + (st.lowexists ? 1 : 0);
}

t_atom_long xpcoll_merge(t_xpcoll* x, t_object* o, short parent, const char* foldername, t_atom_long flags)
{
    // Reset before the null check, so the counts read 0 after a call without a collective.
    s_merge_written = s_merge_backedup = s_merge_failed = 0;
    if (!x)
        return 0;
    MergeState st;
    st.x = x;
    st.object = o;
    st.flags = flags;
    st.parent = parent;
    st.foldername = foldername ? foldername : "";
    t_xpcentry* top = xpcoll_getnamedentry(x, nullptr);
    // The name becomes that of the device subfolder. It comes from the top-level entry, else from
    // the first non-empty attribute of the object in the order below, else from a fresh unique
    // symbol.
    st.name = top && top->e_name && top->e_name->s_name[0] ? top->e_name : nullptr;
    if (!st.name && o) {
        for (const char* attr : {"filename", "name", "title"}) {
            t_symbol* s = object_attr_getsym(o, gensym(attr));
            if (s && s->s_name[0]) {
                st.name = s;
                break;
            }
        }
    }
    if (!st.name)
        st.name = symbol_unique();
    xpcoll_busy(x);
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i)
        merge_entry(xpcoll_entryat(x, i), st);
    xpcoll_idle(x);
    // Done after the loop and only if a device folder was made, so that its path is registered
    // once.
    if (st.devicefiles) {
        char text[MAX_PATH_CHARS];
        if (path_topathname(st.devicefiles, "", text) == 0)
            path_addnamed(1, text, 0);
    }
    // The answer is 0 even when entries failed; xpcoll_lastmergecounts tells how the merge went.
    return 0;
}

void xpcoll_lastmergecounts(long* written, long* backedup, long* failed)
{
    // Each pointer may be null when that count is not wanted.
    if (written)
        *written = s_merge_written;
    if (backedup)
        *backedup = s_merge_backedup;
    if (failed)
        *failed = s_merge_failed;
}

QOR_END_C
