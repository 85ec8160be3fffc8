// The class "obfile" (namespace "nobox"): a file driven by messages. Reads and
// writes answer through a result atom: counts written, values read as an
// atom array, strings and lines as symbols. Main thread (one object belongs
// to one thread at a time).
#include "core/files/obfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysfile.h"

namespace {

using qor::as_method;

// Runs one system file from messages and attributes. obfile_doopen, called by the constructor and
// the open message, closes what was open, finds or creates the file and sets fh and isopen;
// obfile_doclose resets both. Writes build a byte buffer and send it through put, reads fill one
// through get, and both count 0 while no file is open. store and load lay numbers out by
// byteorder, looked up for each byte, while a new filename or access waits for the next open.
// Option words are compared by symbol pointer, which works because gensym hands out one symbol per
// text.
constexpr long k_maxtypes = 128;

// ob has to stay first, because obfile_typelistconvert casts a t_object pointer straight to this
// type.
struct t_obfile {
    t_object ob;
    t_symbol* filename;
    // 0 tells obfile_doopen to search for filename; m_open sets it back to 0 so that a changed
    // name is not tied to the last folder.
    short path;
    // Entries in use in typelist, at most k_maxtypes; the typelist attribute uses this field as
    // its count.
    long ntypes;
    t_symbol* typelist[k_maxtypes];
    t_symbol* filetype;
    t_symbol* byteorder;
    t_symbol* linebreak;
    // Looked at when the file is opened, so setting it on an open file changes nothing until the
    // next open.
    t_symbol* access;
    t_atom_long isopen;
    // Owned by this object: obfile_doopen fills it, and obfile_doclose closes it, also when the
    // object is freed.
    t_filehandle fh;
};

t_class* s_obfile_class = nullptr;
// One symbol per byte value, filled by obfile_init, so that m_readchars need not call gensym for
// each byte.
t_symbol* s_chars[256];

t_symbol* sym(const char* s)
{
    return gensym(s);
}

// Packs up to four characters into one number, the first one highest: "ABC" gives 0x41424320.
// Characters past the fourth are dropped.
t_fourcc sym2type(t_symbol* s)
{
    if (!s || !s->s_name[0])
        return 0x54455854;   // TEXT
    char t[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && s->s_name[i]; ++i)
        t[i] = s->s_name[i];
    // The step through uint8_t keeps a character above 127 from being sign-extended into the
    // higher bytes.
    return (t_fourcc(uint8_t(t[0])) << 24) | (t_fourcc(uint8_t(t[1])) << 16) | (t_fourcc(uint8_t(t[2])) << 8) |
           t_fourcc(uint8_t(t[3]));
}

// Anything but "big" counts as low byte first, so "native" and "little" give the same layout.
bool big(const t_obfile* x)
{
    return x->byteorder == sym("big");
}

// Can be called on a closed object: a null handle is skipped, and clearing fh keeps a second call
// from closing the same handle again.
void obfile_doclose(t_obfile* x)
{
    if (x->fh)
        sysfile_close(x->fh);
    x->fh = nullptr;
    x->isopen = 0;
}

// Opens the file the attributes name; 0 or the error.
long obfile_doopen(t_obfile* x)
{
    const t_fourcc filetype = sym2type(x->filetype);
    // The old file goes first, so a failed open leaves the object closed rather than on the
    // previous file.
    obfile_doclose(x);
    // With no name the answer is 0 although nothing is open; isopen tells this from a real
    // success.
    if (!x->filename || !x->filename->s_name[0])
        return 0;
    char name[MAX_PATH_CHARS];
    strncpy(name, x->filename->s_name, MAX_PATH_CHARS - 1);
    name[MAX_PATH_CHARS - 1] = 0;
    short path = x->path;
    t_fourcc type = 0;
    long err = 0;
    // A folder already known skips the search, and with it the type, so filetype then stays as it
    // was.
    bool found = path != 0;
    if (!found) {
        std::vector<t_fourcc> types(static_cast<size_t>(x->ntypes));
        // obfile_typelistconvert answers -1 for a foreign object, which max turns into an empty
        // list.
        types.resize(static_cast<size_t>(
            std::max(0L, obfile_typelistconvert(&x->ob, types.data(), static_cast<long>(types.size())))));
        found = locatefile_extended(name, &path, &type, types.empty() ? nullptr : types.data(),
                                    static_cast<short>(types.size())) == 0;
        if (!found)
            err = 1;
    }
    t_filehandle fh = nullptr;
    // Reading needs an existing file: a failed search ends here with 1, where the other modes go
    // on to create the file.
    if (x->access == sym("read")) {
        if (!found)
            return err;
        err = path_opensysfile(name, path, &fh, READ_PERM);
    } else if (found) {
        err = path_opensysfile(name, path, &fh, x->access == sym("write") ? WRITE_PERM : RW_PERM);
    } else {
        // a new file: the name is split at its last separator into folder and file
        std::string text = name;
        // For "out/a.bin" the cut is at 3: "out/" names the folder and "a.bin" the file. A name
        // without a separator keeps path 0.
        const size_t cut = text.find_last_of("/:\\");
        std::string file = text;
        path = 0;
        if (cut != std::string::npos) {
            char item[MAX_PATH_CHARS];
            short folder = 0;
            if (path_frompathname(text.substr(0, cut + 1).c_str(), &folder, item) != 0)
                return -1;
            // Text left in item was not resolved as a folder, so it is looked up inside the one
            // found; if that fails, nothing is created.
            if (item[0]) {
                short inner = 0;
                if (path_getpath(folder, item, &inner) != 0)
                    return -1;
                folder = inner;
            }
            path = folder;
            file = text.substr(cut + 1);
        }
        // The last byte of name was set to 0 above and lies outside this copy, so the text stays
        // terminated.
        strncpy(name, file.c_str(), MAX_PATH_CHARS - 1);
        type = filetype;
        err = path_createsysfile(name, path, filetype, &fh);
    }
    // Success without a handle is turned into -1, so isopen is not set beside a null fh.
    if (err || !fh)
        return err ? err : -1;
    x->fh = fh;
    x->isopen = 1;
    // Unpacks from the highest byte down: 0x54455854 is shifted by 24, 16, 8 and 0, giving T, E,
    // X, T. A padded type keeps its spaces in filetype.
    if (type) {
        char t[5];
        for (int i = 0; i < 4; ++i)
            t[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xff);
        t[4] = 0;
        x->filetype = gensym(t);
    }
    x->filename = gensym(name);
    x->path = path;
    return 0;
}

void answer_long(t_atom* rv, t_atom_long v)
{
    if (rv)
        atom_setlong(rv, v);
}

// Writes raw bytes; the count written.
t_uint64 put(t_obfile* x, const void* data, t_uint64 n)
{
    // A zero count leaves before the write, so callers may pass the data pointer of an empty
    // vector.
    if (!x->isopen || !x->fh || !n)
        return 0;
    // Goes in as the wanted count and comes back as the count written; on an error the answer is 0
    // whatever it holds.
    t_uint64 done = n;
    if (sysfile_write_64(x->fh, &done, data) != 0)
        return 0;
    return done;
}

// Reads up to n bytes into out; the count read.
t_uint64 get(t_obfile* x, void* out, t_uint64 n)
{
    if (!x->isopen || !x->fh || !n)
        return 0;
    t_uint64 got = n;
    const t_errorcode err = sysfile_read_64(x->fh, &got, out);
    // Meeting the end of the file is not treated as a failure, so the bytes that were left still
    // reach the caller.
    if (err && err != QOR_FERR_EOF)
        return 0;
    return got;
}

// Lays out the low size bytes of v and cuts off the rest. For 0x1234 and size 2, "big" shifts by
// 8, then 0, and gives 12 34; the other order gives 34 12.
void store(const t_obfile* x, unsigned char* p, t_uint64 v, int size)
{
    for (int i = 0; i < size; ++i) {
        const int shift = big(x) ? 8 * (size - 1 - i) : 8 * i;
        p[i] = static_cast<unsigned char>(v >> shift);
    }
}

// Reverses store with the same shifts. The result is unsigned, so read_numbers has to restore the
// sign itself.
t_uint64 load(const t_obfile* x, const unsigned char* p, int size)
{
    t_uint64 v = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = big(x) ? 8 * (size - 1 - i) : 8 * i;
        // Widened before the shift, because a byte promoted to int could not be shifted by up to
        // 56, as an eight-byte value needs.
        v |= t_uint64(p[i]) << shift;
    }
    return v;
}

// With nothing read, rv stays as it came in: the end of the file shows as no answer, not as an
// empty array.
void answer_array(t_atom* rv, std::vector<t_atom>& atoms)
{
    if (!rv || atoms.empty())
        return;
    t_atomarray* a = atomarray_new(static_cast<long>(atoms.size()), atoms.data());
    if (a)
        atom_setobj(rv, a);
}

// ---- messages ----

t_errorcode m_open(t_obfile* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    x->path = 0;
    answer_long(rv, obfile_doopen(x));
    return QOR_ERR_NONE;
}

void m_close(t_obfile* x)
{
    obfile_doclose(x);
}

// Each argument gives one byte, its low eight bits: 256 writes 0 and -1 writes 255.
t_errorcode m_writebytes(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    std::vector<unsigned char> b;
    for (long i = 0; i < ac; ++i)
        b.push_back(static_cast<unsigned char>(atom_getlong(av + i)));
    answer_long(rv, static_cast<t_atom_long>(put(x, b.data(), b.size())));
    return QOR_ERR_NONE;
}

// Writes the first byte of each symbol; where atom_getsym gives null a 0 byte is written, so
// arguments and bytes still match one to one.
t_errorcode m_writechars(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    std::vector<unsigned char> b;
    for (long i = 0; i < ac; ++i) {
        t_symbol* s = atom_getsym(av + i);
        b.push_back(s ? static_cast<unsigned char>(s->s_name[0]) : 0);
    }
    answer_long(rv, static_cast<t_atom_long>(put(x, b.data(), b.size())));
    return QOR_ERR_NONE;
}

// Encodes the values into one buffer and writes it in one call. Values are cut to size: 70000
// (0x11170) in two bytes becomes 0x1170, which is 4464.
t_errorcode write_ints(t_obfile* x, long ac, t_atom* av, t_atom* rv, int size)
{
    std::vector<unsigned char> b(static_cast<size_t>(ac) * size);
    for (long i = 0; i < ac; ++i)
        store(x, b.data() + i * size, static_cast<t_uint64>(atom_getlong(av + i)), size);
    // put counts bytes; the division answers whole values, so 7 bytes written at size 4 count as
    // 1.
    answer_long(rv, static_cast<t_atom_long>(put(x, b.data(), b.size()) / size));
    return QOR_ERR_NONE;
}

t_errorcode m_writeint16(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    return write_ints(x, ac, av, rv, 2);
}

t_errorcode m_writeint32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    return write_ints(x, ac, av, rv, 4);
}

t_errorcode m_writefloat32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    std::vector<unsigned char> b(static_cast<size_t>(ac) * 4);
    for (long i = 0; i < ac; ++i) {
        const float f = static_cast<float>(atom_getfloat(av + i));
        t_uint32 u;
        // The bits are copied, not converted, so that store can order them like those of an
        // integer.
        std::memcpy(&u, &f, 4);
        store(x, b.data() + i * 4, u, 4);
    }
    answer_long(rv, static_cast<t_atom_long>(put(x, b.data(), b.size()) / 4));
    return QOR_ERR_NONE;
}

t_errorcode m_writefloat64(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    std::vector<unsigned char> b(static_cast<size_t>(ac) * 8);
    for (long i = 0; i < ac; ++i) {
        const double f = atom_getfloat(av + i);
        t_uint64 u;
        std::memcpy(&u, &f, 8);
        store(x, b.data() + i * 8, u, 8);
    }
    answer_long(rv, static_cast<t_atom_long>(put(x, b.data(), b.size()) / 8));
    return QOR_ERR_NONE;
}

// Takes the first argument alone and answers bytes; neither a terminating zero nor a line break is
// written.
t_errorcode m_writestring(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    t_symbol* s = ac > 0 ? atom_getsym(av) : nullptr;
    const char* t = s ? s->s_name : "";
    answer_long(rv, static_cast<t_atom_long>(put(x, t, std::strlen(t))));
    return QOR_ERR_NONE;
}

t_errorcode m_writeline(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    t_symbol* s = ac > 0 ? atom_getsym(av) : nullptr;
    const char* t = s ? s->s_name : "";
    const t_uint64 n = put(x, t, std::strlen(t));
    // "unix" and "native" both end up at the lone newline.
    const char* brk = x->linebreak == sym("dos") ? "\r\n" : x->linebreak == sym("mac") ? "\r" : "\n";
    // The break follows when the whole text went out, and an empty text counts as that, giving a
    // blank line. The bytes of the break are not in the answer.
    if (x->isopen && n == std::strlen(t))
        put(x, brk, std::strlen(brk));
    answer_long(rv, static_cast<t_atom_long>(n));
    return QOR_ERR_NONE;
}

// A missing argument counts as 0, which makes the readers using this return without touching the
// file or rv.
long count_of(long ac, t_atom* av)
{
    return ac > 0 ? static_cast<long>(atom_getlong(av)) : 0;
}

t_errorcode m_readbytes(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    const long n = count_of(ac, av);
    // Also keeps a negative count from becoming a huge size in the cast below.
    if (n <= 0)
        return QOR_ERR_NONE;
    std::vector<unsigned char> b(static_cast<size_t>(n));
    const t_uint64 got = get(x, b.data(), b.size());
    std::vector<t_atom> atoms(got);
    for (t_uint64 i = 0; i < got; ++i)
        atom_setlong(&atoms[i], b[i]);
    answer_array(rv, atoms);
    return QOR_ERR_NONE;
}

t_errorcode m_readchars(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    const long n = count_of(ac, av);
    if (n <= 0)
        return QOR_ERR_NONE;
    std::vector<unsigned char> b(static_cast<size_t>(n));
    const t_uint64 got = get(x, b.data(), b.size());
    std::vector<t_atom> atoms(got);
    for (t_uint64 i = 0; i < got; ++i)
        atom_setsym(&atoms[i], s_chars[b[i]]);
    answer_array(rv, atoms);
    return QOR_ERR_NONE;
}

// Shared by the four number readers, which pass size 2 or 4 for integers and 4 or 8 for floats.
t_errorcode read_numbers(t_obfile* x, long ac, t_atom* av, t_atom* rv, int size, bool isfloat)
{
    const long n = count_of(ac, av);
    if (n <= 0)
        return QOR_ERR_NONE;
    std::vector<unsigned char> b(static_cast<size_t>(n) * size);
    // Counts whole values: 10 bytes at size 4 give 2, though the file position has moved by all
    // 10.
    const t_uint64 got = get(x, b.data(), b.size()) / size;
    std::vector<t_atom> atoms(got);
    for (t_uint64 i = 0; i < got; ++i) {
        const t_uint64 v = load(x, b.data() + i * size, size);
        if (isfloat && size == 4) {
            float f;
            // Narrowed first, so that memcpy takes the low 32 bits whatever the machine's own byte
            // order.
            const t_uint32 u = static_cast<t_uint32>(v);
            std::memcpy(&f, &u, 4);
            atom_setfloat(&atoms[i], f);
        } else if (isfloat) {
            double d;
            std::memcpy(&d, &v, 8);
            atom_setfloat(&atoms[i], d);
        } else if (size == 2) {
            // The signed cast brings back the sign: 0xFFFF becomes -1, not 65535.
            atom_setlong(&atoms[i], static_cast<int16_t>(v));
        } else {
            atom_setlong(&atoms[i], static_cast<int32_t>(v));
        }
    }
    answer_array(rv, atoms);
    return QOR_ERR_NONE;
}

t_errorcode m_readint16(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    return read_numbers(x, ac, av, rv, 2, false);
}

t_errorcode m_readint32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    return read_numbers(x, ac, av, rv, 4, false);
}

t_errorcode m_readfloat32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    return read_numbers(x, ac, av, rv, 4, true);
}

t_errorcode m_readfloat64(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    return read_numbers(x, ac, av, rv, 8, true);
}

t_errorcode m_readstring(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    const long n = count_of(ac, av);
    if (n <= 0)
        return QOR_ERR_NONE;
    std::vector<char> b(static_cast<size_t>(n) + 1, 0);
    const t_uint64 got = get(x, b.data(), static_cast<t_uint64>(n));
    // The symbol ends at the first zero byte, though the position has moved past all the bytes
    // read.
    if (got && rv)
        atom_setsym(rv, gensym(std::string(b.data(), strnlen(b.data(), got)).c_str()));
    return QOR_ERR_NONE;
}

// Reads a block, cuts it at the first break and moves the file back to what follows. With "ab",
// return, newline, "cd" in the file, got is 6, end 2 and next 4: the answer is "ab" and the
// position goes back by 2.
t_errorcode m_readline(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    // Here a missing argument means 512 bytes, unlike count_of, where it means none.
    const long max = ac > 0 ? static_cast<long>(atom_getlong(av)) : 512;
    if (max <= 0)
        return QOR_ERR_NONE;
    std::vector<char> b(static_cast<size_t>(max));
    const t_uint64 got = get(x, b.data(), b.size());
    // Leaves rv untouched at the end of the file, while a blank line does set it.
    if (!got)
        return QOR_ERR_NONE;
    // Without a break in the block the whole block is the line and nothing is given back, so a
    // line longer than max arrives in pieces.
    t_uint64 end = got, next = got;
    for (t_uint64 i = 0; i < got; ++i) {
        if (b[i] == '\r' || b[i] == '\n') {
            end = i;
            next = i + 1;
            // Return and newline together are one break; the bound keeps the look-ahead inside the
            // bytes read.
            if (b[i] == '\r' && i + 1 < got && b[i + 1] == '\n')
                next = i + 2;
            break;
        }
    }
    // back to just after the break
    if (next < got)
        sysfile_setpos_64(x->fh, SYSFILE_FROMMARK, -static_cast<t_int64>(got - next));
    if (rv)
        atom_setsym(rv, gensym(std::string(b.data(), end).c_str()));
    return QOR_ERR_NONE;
}

// ---- attributes ----

t_errorcode set_choice(t_symbol** field, long ac, t_atom* av, std::initializer_list<const char*> keep,
                       const char* otherwise)
{
    // An unlisted word or a missing argument is not refused: the fallback is stored and no error
    // answered.
    t_symbol* s = ac > 0 ? atom_getsym(av) : nullptr;
    for (const char* k : keep)
        if (s == sym(k)) {
            *field = s;
            return QOR_ERR_NONE;
        }
    *field = sym(otherwise);
    return QOR_ERR_NONE;
}

t_errorcode set_byteorder(t_obfile* x, void*, long ac, t_atom* av)
{
    return set_choice(&x->byteorder, ac, av, {"big", "little"}, "native");
}

t_errorcode set_linebreak(t_obfile* x, void*, long ac, t_atom* av)
{
    return set_choice(&x->linebreak, ac, av, {"dos", "mac", "unix"}, "native");
}

// An unknown word falls back to "read" here, whereas obfile_new turns it into "readwrite".
t_errorcode set_access(t_obfile* x, void*, long ac, t_atom* av)
{
    return set_choice(&x->access, ac, av, {"write", "readwrite"}, "read");
}

t_errorcode get_long(long* ac, t_atom** av, t_atom_long v)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    *ac = 1;
    return QOR_ERR_NONE;
}

// Answers 0 both at the start of the file and when closed; isopen tells them apart.
t_errorcode get_position(t_obfile* x, void*, long* ac, t_atom** av)
{
    t_uint64 pos = 0;
    if (x->isopen && x->fh)
        sysfile_getpos_64(x->fh, &pos);
    return get_long(ac, av, static_cast<t_atom_long>(pos));
}

t_errorcode set_position(t_obfile* x, void*, long ac, t_atom* av)
{
    if (x->isopen && x->fh && ac > 0)
        sysfile_setpos_64(x->fh, SYSFILE_FROMSTART, atom_getlong(av));
    return QOR_ERR_NONE;
}

t_errorcode get_eof(t_obfile* x, void*, long* ac, t_atom** av)
{
    t_uint64 eof = 0;
    if (x->isopen && x->fh)
        sysfile_geteof_64(x->fh, &eof);
    return get_long(ac, av, static_cast<t_atom_long>(eof));
}

t_errorcode set_eof(t_obfile* x, void*, long ac, t_atom* av)
{
    // A negative length would become a huge one in the unsigned cast, so it is ignored.
    if (x->isopen && x->fh && ac > 0 && atom_getlong(av) >= 0)
        sysfile_seteof_64(x->fh, static_cast<t_uint64>(atom_getlong(av)));
    return QOR_ERR_NONE;
}

// Built from path at each query, not stored; if the folder cannot be named, the answer is an empty
// text.
t_errorcode get_foldername(t_obfile* x, void*, long* ac, t_atom** av)
{
    char full[MAX_PATH_CHARS];
    if (path_topotentialname(x->path, "", full, 0) != 0)
        full[0] = 0;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, gensym(full));
    *ac = 1;
    return QOR_ERR_NONE;
}

// Takes the name, the access, then the types. path, ntypes and fh are not set here, so this relies
// on object_alloc handing out cleared memory.
void* obfile_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_obfile*>(object_alloc(s_obfile_class));
    if (!x)
        return nullptr;
    x->filename = sym("");
    x->filetype = sym("");
    x->byteorder = sym("native");
    x->linebreak = sym("native");
    x->access = sym("read");
    if (ac > 0 && atom_gettype(av) == A_SYM)
        x->filename = atom_getsym(av);
    if (ac > 1 && atom_gettype(av + 1) == A_SYM)
        x->access = atom_getsym(av + 1);   // stored as given: anything but read and write opens both ways
    if (x->access != sym("read") && x->access != sym("write"))
        x->access = sym("readwrite");
    // Arguments that are not symbols are passed over without using up a place; types past the
    // 128th are dropped.
    for (long i = 2; i < ac && x->ntypes < k_maxtypes; ++i)
        if (atom_gettype(av + i) == A_SYM)
            x->typelist[x->ntypes++] = atom_getsym(av + i);
    // The first type doubles as the type of a file that has to be created.
    if (x->ntypes)
        x->filetype = x->typelist[0];
    // The result is dropped: the object exists even if its file could not be opened, and isopen
    // shows which.
    obfile_doopen(x);
    return x;
}

void obfile_free(t_obfile* x)
{
    obfile_doclose(x);
}

}  // namespace

QOR_BEGIN_C

void obfile_init(void)
{
    // The pointer is set at the very end of the set-up, so a non-null value means that the class
    // is complete.
    if (s_obfile_class)
        return;
    s_chars[0] = gensym("");
    for (int i = 1; i < 256; ++i) {
        const char t[2] = {static_cast<char>(i), 0};
        s_chars[i] = gensym(t);
    }
    t_class* c = class_new("obfile", as_method(obfile_new), as_method(obfile_free), sizeof(t_obfile), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, as_method(m_open), "open", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_close), "close", 0);
    class_addmethod(c, as_method(m_writebytes), "writebytes", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writechars), "writechars", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writeint16), "writeint16", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writeint32), "writeint32", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writefloat32), "writefloat32", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writefloat64), "writefloat64", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writestring), "writestring", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_writeline), "writeline", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readbytes), "readbytes", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readchars), "readchars", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readint16), "readint16", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readint32), "readint32", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readfloat32), "readfloat32", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readfloat64), "readfloat64", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readstring), "readstring", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_readline), "readline", A_GIMMEBACK, 0);
    t_symbol* symtype = gensym("symbol");
    t_symbol* longtype = gensym("long");
    class_addattr(c, attr_offset_new("filename", symtype, 0, nullptr, nullptr, offsetof(t_obfile, filename)));
    class_addattr(c, attr_offset_array_new("typelist", symtype, k_maxtypes, 0, nullptr, nullptr,
                                           offsetof(t_obfile, ntypes), offsetof(t_obfile, typelist)));
    class_addattr(c, attr_offset_new("filetype", symtype, 0, nullptr, nullptr, offsetof(t_obfile, filetype)));
    class_addattr(c, attr_offset_new("byteorder", symtype, 0, nullptr, as_method(set_byteorder),
                                     offsetof(t_obfile, byteorder)));
    class_addattr(c, attr_offset_new("linebreak", symtype, 0, nullptr, as_method(set_linebreak),
                                     offsetof(t_obfile, linebreak)));
    class_addattr(c, attr_offset_new("access", symtype, 0, nullptr, as_method(set_access),
                                     offsetof(t_obfile, access)));
    // Closed to setting, since isopen has to follow fh, which obfile_doopen and obfile_doclose
    // look after.
    class_addattr(c, attr_offset_new("isopen", longtype, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(t_obfile, isopen)));
    class_addattr(c, attribute_new("foldername", symtype, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(get_foldername), nullptr));
    class_addattr(c, attribute_new("position", longtype, 0, as_method(get_position), as_method(set_position)));
    class_addattr(c, attribute_new("eof", longtype, 0, as_method(get_eof), as_method(set_eof)));
    class_register(gensym("nobox"), c);
    s_obfile_class = c;
}

QOR_END_C

long obfile_typelistconvert(t_object* o, t_fourcc* types, long max)
{
    // Guards the cast below; before obfile_init has run, every object is refused.
    if (!o || !s_obfile_class || object_class(o) != s_obfile_class)
        return -1;
    auto* x = reinterpret_cast<t_obfile*>(o);
    // With max 4 and 6 types listed, 4 are written; a negative max or null types gives 0.
    const long n = types ? std::min(std::max(max, 0L), x->ntypes) : 0;
    for (long i = 0; i < n; ++i)
        types[i] = sym2type(x->typelist[i]);
    return n;
}
