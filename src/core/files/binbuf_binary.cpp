// Binary message files (type 'qorb'): a 4-byte little-endian version (2, or 3
// while "paranoid" is on) and atom records of one tag byte (kind in the high
// nibble, a small value or a size in the low one) and a payload. Symbols and
// dollar-symbols share one table per file; a new entry carries its text.
// The reader and the writer are process-wide, one file at a time, main thread.
// Every read is bounded by the data: truncated or malformed records end the
// data, they never read past it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/values/binbuf.h"
#include "core/object/kernel_hooks.h"
#include "core/files/path_internal.h"
#include "core/files/toolfile.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_charset.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using namespace qor::text;

namespace {

// Converts between sequences of atoms and the tagged byte stream, for files and memory handles
// alike. bf_getatom decodes one record from s_reader and bf_putatom encodes one into s_writer; the
// functions that handle a whole buffer or load loop over them. A read is opened first and ended by
// bf_closeread, a write is ended by bf_closewrite, and both closers free the stream. Symbol tables
// last for one open stream and number symbols by first appearance, so records must be handled in
// order from the header on.
constexpr long k_table_step = 1024;
constexpr size_t k_symbol_max = 32767;   // longest symbol text kept (the symbol table's own limit)
constexpr int k_buckets = 1024;

// A non-null stream marks a read in progress. The reader owns the stream, the table and the text
// buffer until bf_closeread.
struct Reader {
    t_toolfile* stream;
    bool binmode;
    bool convert;       // names that are not UTF-8 are taken as Mac Roman
    // Entries filled so far, and therefore also the index that the next new symbol must carry.
    long nsyms;
    long capacity;
    t_symbol** table;
    char* text;         // symbol text being read
};

// One node of a bucket's chain. Entries are matched by symbol pointer, not by text, so the same
// text must come in as the same symbol.
struct WriterEntry {
    WriterEntry* next;
    t_symbol* sym;
    long index;
};

struct Writer {
    t_toolfile* stream;
    bool binmode;
    // Set before the stream is opened, so that a later open knows it must close this write first.
    bool writing;
    // True when the stream goes to tmpname; bf_closewrite then has to replace or delete a file.
    bool usedtmp;
    long nsyms;
    WriterEntry** buckets;
    char name[256];
    char tmpname[256];
    short path;
};

Reader s_reader;
Writer s_writer;
// Incremented before each use, so the first temporary name for "patch" is "patch61".
long s_serial = 60;
long s_paranoid = 0;

// ---- reader ----

void reader_reset()
{
    // Leaves the stream alone: reader_start calls this when the stream still belongs to its
    // caller, and bf_closeread frees the stream itself.
    std::free(s_reader.table);
    std::free(s_reader.text);
    s_reader.table = nullptr;
    s_reader.text = nullptr;
    s_reader.capacity = 0;
    s_reader.nsyms = 0;
}

// Takes ownership of the stream only when it returns true; on false the caller still has to free
// it. A read left open is closed first, because there is just one reader.
bool reader_start(t_toolfile* stream, bool binmode, bool convert)
{
    if (s_reader.stream)
        bf_closeread();
    reader_reset();
    s_reader.table = static_cast<t_symbol**>(std::malloc(k_table_step * sizeof(t_symbol*)));
    s_reader.text = static_cast<char*>(std::malloc(k_symbol_max + 1));
    if (!s_reader.table || !s_reader.text) {
        reader_reset();
        return false;
    }
    s_reader.capacity = k_table_step;
    // Stored only once both allocations have succeeded, since a non-null stream means an open read
    // that bf_closeread would free.
    s_reader.stream = stream;
    s_reader.binmode = binmode;
    s_reader.convert = convert;
    return true;
}

// The 4-byte version at the stream's position, or -1 when fewer bytes remain.
long read_version(t_toolfile* stream)
{
    unsigned char v[4];
    if (toolfile_fread(stream, v, 4) != 4)
        return -1;
    return static_cast<long>(static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) |
                             (static_cast<uint32_t>(v[2]) << 16) | (static_cast<uint32_t>(v[3]) << 24));
}

// A number of `size` bytes (1 unsigned, 2 or 4 signed); false at the end of the data.
bool read_number(long size, t_atom_long* out)
{
    t_toolfile* f = s_reader.stream;
    // An unsupported size is reported and yields 0 without consuming payload, so the next byte is
    // taken as a new tag.
    if (size != 1 && size != 2 && size != 4) {
        qor_error("bf_getlong: data size error %ld", size);
        *out = 0;
        return true;
    }
    unsigned char b[4];
    if (toolfile_fread(f, b, size) != size)
        return false;
    // One byte is unsigned because put_number uses it only for 16 to 255. Negative numbers take at
    // least two bytes: FE FF becomes 65534 and the int16_t cast turns that into -2.
    if (size == 1)
        *out = b[0];
    else if (size == 2)
        *out = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    else
        *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                    (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

// The table entry for an index; a new entry reads its text. Null ends the data.
t_symbol* read_symbol(t_atom_long index)
{
    Reader& r = s_reader;
    // An index equal to the count announces a new symbol whose zero-terminated text follows. With
    // three entries, index 3 reads a fourth and index 1 returns the second.
    if (index == r.nsyms) {
        size_t len = 0;
        long c;
        // Stops at the zero byte or at the end of the data. Bytes past the limit are still
        // consumed, though not kept, so that the next read starts on a record's tag.
        while ((c = toolfile_getc(r.stream)) > 0)
            if (len < k_symbol_max)
                r.text[len++] = static_cast<char>(c);
        r.text[len] = 0;
        t_symbol* s = gensym(r.text);
        // Names this program wrote are UTF-8 already; only others are Mac Roman.
        if (r.convert && !charset_isvalidutf8(s->s_name, -1, nullptr))
            s = charset_macromantoutf8_sym(s);
        if (r.nsyms == r.capacity) {
            auto* grown = static_cast<t_symbol**>(
                std::realloc(r.table, static_cast<size_t>(r.capacity + k_table_step) * sizeof(t_symbol*)));
            // The old table stays valid when realloc fails, and bf_closeread frees it later.
            if (!grown)
                return nullptr;
            r.table = grown;
            r.capacity += k_table_step;
        }
        // The entry is stored after any conversion, so later references by index get the converted
        // symbol too.
        r.table[r.nsyms++] = s;
        return s;
    }
    if (index >= 0 && index < r.nsyms)
        return r.table[index];
    if (r.nsyms == 0) {
        qor_error("bad symbol index %lld in binary message data", static_cast<long long>(index));
        return nullptr;
    }
    // With a non-empty table, an index outside it resolves to the first entry and decoding goes
    // on.
    return r.table[0];
}

// Gives the caller's atom a defined empty value along with the -1 that stops the reading loops.
short end_of_data(t_atom* ap)
{
    ap->a_type = A_NOTHING;
    ap->a_w.w_long = 0;
    return -1;
}

// Reads every atom of the current reader into a growing array (1024, then
// 2048 more each time); false without memory.
bool read_all(t_atom** atoms, long* count)
{
    long cap = 1024;
    long n = 0;
    auto* a = static_cast<t_atom*>(std::malloc(static_cast<size_t>(cap) * sizeof(t_atom)));
    if (!a)
        return false;
    t_atom atom;
    // A malformed record stops the loop just as the real end does, so the result is true with the
    // atoms decoded up to there. On true the caller must free the array; on false it is already
    // freed and the outputs are untouched.
    while (bf_getatom(&atom) == 0) {
        if (n == cap) {
            auto* grown = static_cast<t_atom*>(std::realloc(a, static_cast<size_t>(cap + 2048) * sizeof(t_atom)));
            if (!grown) {
                std::free(a);
                return false;
            }
            a = grown;
            cap += 2048;
        }
        a[n++] = atom;
    }
    *atoms = a;
    *count = n;
    return true;
}

// Fills the buffer from the current reader; false when it cannot grow.
bool fill_buffer(void* x)
{
    t_atom batch[256];
    long n = 0;
    t_atom a;
    for (;;) {
        bool more = bf_getatom(&a) == 0;
        if (more)
            batch[n++] = a;
        // Flushes a full batch, or the remainder at the end: 600 atoms go in as 256, 256 and 88.
        // Testing n at the end avoids inserting an empty batch.
        if (n == 256 || (!more && n)) {
            if (binbuf_insq(x, n, batch, 1, 1) != 0)
                return false;
            n = 0;
        }
        if (!more)
            return true;
    }
}

// ---- writer ----

void put_bytes(const void* bytes, long n)
{
    toolfile_fwrite(s_writer.stream, bytes, n);
}

// Picks the shortest record that holds the value. Values 0 to 15 sit in the tag under shortkind;
// others use longkind with the payload size in the low nibble. With kinds 1 and 5, 7 becomes 57,
// 200 becomes 11 C8, -2 becomes 12 FE FF and 40000 becomes 14 40 9C 00 00 (hex).
void put_number(uint32_t v, int longkind, int shortkind)
{
    const int32_t s = static_cast<int32_t>(v);
    unsigned char b[5];
    if (s >= 0 && s <= 15) {
        b[0] = static_cast<unsigned char>((shortkind << 4) | s);
        put_bytes(b, 1);
    } else if (s >= 16 && s <= 255) {
        b[0] = static_cast<unsigned char>((longkind << 4) | 1);
        b[1] = static_cast<unsigned char>(s);
        put_bytes(b, 2);
    } else if (s >= -32768 && s <= 32767) {
        b[0] = static_cast<unsigned char>((longkind << 4) | 2);
        b[1] = static_cast<unsigned char>(v);
        b[2] = static_cast<unsigned char>(v >> 8);
        put_bytes(b, 3);
    } else {
        b[0] = static_cast<unsigned char>((longkind << 4) | 4);
        for (int i = 0; i < 4; ++i)
            b[1 + i] = static_cast<unsigned char>(v >> (8 * i));
        put_bytes(b, 5);
    }
}

// Adds up the running sums, so the order of the bytes counts: "ab" gives 97 + 195 = 292 and "ba"
// gives 98 + 195 = 293. The hash only picks a chain and is not written to the file.
unsigned bucket_of(t_symbol* s)
{
    unsigned running = 0, sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s->s_name); *p; ++p) {
        running += *p;
        sum += running;
    }
    return sum % k_buckets;
}

// Restarts the numbering at 0, which must happen for each stream because the reader starts with an
// empty table too.
bool bs_start()
{
    s_writer.buckets = static_cast<WriterEntry**>(std::calloc(k_buckets, sizeof(WriterEntry*)));
    s_writer.nsyms = 0;
    return s_writer.buckets != nullptr;
}

// Does nothing when no table exists, so the error paths can call it whether or not bs_start was
// reached.
void bs_quit()
{
    if (!s_writer.buckets)
        return;
    for (int i = 0; i < k_buckets; ++i)
        for (WriterEntry* e = s_writer.buckets[i]; e;) {
            WriterEntry* next = e->next;
            std::free(e);
            e = next;
        }
    std::free(s_writer.buckets);
    s_writer.buckets = nullptr;
}

// The symbol's index in the file's table; *isnew when this call added it.
long bs_index(t_symbol* s, bool* isnew)
{
    *isnew = false;
    unsigned b = bucket_of(s);
    for (WriterEntry* e = s_writer.buckets[b]; e; e = e->next)
        if (e->sym == s)
            return e->index;
    auto* e = static_cast<WriterEntry*>(std::malloc(sizeof(WriterEntry)));
    long index = s_writer.nsyms++;
    // Without memory for the entry the index is still used up and reported as new. The text is
    // then written, which keeps the reader's count in step; the symbol is merely written again as
    // new next time.
    if (e) {
        e->sym = s;
        e->index = index;
        e->next = s_writer.buckets[b];
        s_writer.buckets[b] = e;
    }
    *isnew = true;
    return index;
}

// Writes the index, then the text with its zero byte if the symbol is new, the order read_symbol
// expects. Plain symbols foo, bar, foo in a fresh file become 70 "foo", 71 "bar" and 70 alone. A
// null symbol is written as ps_.
void put_symbol(t_symbol* s, int longkind, int shortkind)
{
    if (!s)
        s = ps_;
    bool isnew = false;
    long index = bs_index(s, &isnew);
    put_number(static_cast<uint32_t>(index), longkind, shortkind);
    if (isnew)
        put_bytes(s->s_name, static_cast<long>(std::strlen(s->s_name)) + 1);
}

// The version fits in the first byte. The zero in the fourth byte is what makes bf_chktype
// recognise the new format.
bool write_header(long version)
{
    unsigned char v[4] = {static_cast<unsigned char>(version), 0, 0, 0};
    return toolfile_fwrite(s_writer.stream, v, 4) == 4;
}

// Only forgets the state. The stream and the buckets must be freed beforehand, and the names used
// for the last time.
void writer_clear()
{
    s_writer.stream = nullptr;
    s_writer.writing = false;
    s_writer.usedtmp = false;
    s_writer.name[0] = 0;
    s_writer.tmpname[0] = 0;
    s_writer.path = 0;
}

}  // namespace

QOR_BEGIN_C

void bf_setparanoid(long on)
{
    s_paranoid = on ? 1 : 0;
}

long bf_getparanoid(void)
{
    return s_paranoid;
}

// ---- reading ----

short bf_openfromtoolfile(void* stream, short binmode)
{
    // The stream must stand at the version bytes. On 0 the reader owns it; on 1 it remains the
    // caller's to free.
    auto* f = static_cast<t_toolfile*>(stream);
    if (!f)
        return 1;
    long version = read_version(f);
    if (toolfile_check(f, version) != 0)
        return 1;
    return reader_start(f, binmode != 0, false) ? 0 : 1;
}

// Frees the stream as well, so whoever opened the read must not free it again. Harmless when no
// read is open.
void bf_closeread(void)
{
    if (s_reader.stream)
        object_free(s_reader.stream);
    s_reader.stream = nullptr;
    reader_reset();
}

short bf_getatom(t_atom* ap)
{
    if (!ap)
        return -1;
    if (!s_reader.stream || !s_reader.table)
        return end_of_data(ap);
    long tag = toolfile_getc(s_reader.stream);
    if (tag < 0)
        return end_of_data(ap);
    // The tag splits into kind and low nibble: 0x12 is kind 1 with a two-byte number, 0x75 is kind
    // 7 with symbol index 5.
    const long kind = tag >> 4;
    const long low = tag & 15;
    t_atom_long v = 0;
    switch (kind) {
    case 1:
        if (!read_number(low, &v))
            return end_of_data(ap);
        atom_setlong(ap, v);
        return 0;
    case 2: {
        if (low != 4)
            qor_error("unknown floating-point size");
        unsigned char b[4];
        if (toolfile_fread(s_reader.stream, b, 4) != 4)
            return end_of_data(ap);
        // The bytes are assembled as an integer and copied bit for bit, which does not depend on
        // the machine's byte order: 00 00 80 3F gives 0x3F800000, which is 1.0.
        uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        float f;
        std::memcpy(&f, &bits, 4);
        atom_setfloat(ap, f);
        return 0;
    }
    case 3:
    case 13:
    case 7:
    case 9: {
        // Kinds 3 and 13 carry the index as a number after the tag, 7 and 9 in the low nibble.
        // Kinds 3 and 7 are plain symbols, 13 and 9 dollar-symbols.
        if (kind == 3 || kind == 13) {
            if (!read_number(low, &v))
                return end_of_data(ap);
        } else {
            v = low;
        }
        t_symbol* s = read_symbol(v);
        if (!s)
            return end_of_data(ap);
        ap->a_type = (kind == 3 || kind == 7) ? A_SYM : A_DOLLSYM;
        ap->a_w.w_sym = s;
        return 0;
    }
    case 5:
        atom_setlong(ap, low);
        return 0;
    case 10:
    case 11:
        ap->a_type = kind == 10 ? A_SEMI : A_COMMA;
        ap->a_w.w_long = 0;
        return 0;
    case 12:
        ap->a_type = A_DOLLAR;
        ap->a_w.w_long = low;
        return 0;
    // An unknown kind has no known length to skip, so reading cannot resume after it.
    default:
        qor_error("bad file byte %ld", tag);
        return end_of_data(ap);
    }
}

// Returns the opened file, rewound to its start, for the caller to free or pass on. Null means it
// could not be opened or holds fewer than four bytes, and *isnew is then 0.
void* bf_chktype(const char* name, short path, short* isnew)
{
    if (isnew)
        *isnew = 0;
    t_toolfile* f = toolfile_new(name, path, 0);
    if (!f) {
        qor_error("%s: error %d opening file", name ? name : "", path_getlasterror());
        return nullptr;
    }
    unsigned char b[4];
    if (toolfile_fread(f, b, 4) != 4) {
        qor_error("%s: error %d reading file", name ? name : "", -1);
        object_free(f);
        return nullptr;
    }
    // Only the fourth byte decides: 1 means the old format. The versions written here, 2 and 3,
    // have 0 there.
    if (isnew)
        *isnew = b[3] != 1 ? 1 : 0;
    // The header is read a second time by read_version, so the position must go back to 0.
    toolfile_seek(f, 0);
    return f;
}

// Returning 0 says only that the header could be read; the format itself is reported through
// isnew.
short bf_newformat(const char* name, short path, short* isnew)
{
    void* f = bf_chktype(name, path, isnew);
    if (!f)
        return 1;
    object_free(f);
    return 0;
}

short bin_chktype(t_handle h, short* isnew)
{
    if (isnew)
        *isnew = 0;
    if (!h || !*h || sysmem_handlesize(h) < 4)
        return 1;
    if (isnew)
        *isnew = (*h)[3] != 1 ? 1 : 0;
    return 0;
}

short bf_opentoread(const char* name, short path, short binmode)
{
    short isnew = 0;
    auto* f = static_cast<t_toolfile*>(bf_chktype(name, path, &isnew));
    if (!f)
        return 1;
    // The file is still ours in both cases, since a failed bf_openfromtoolfile does not take it
    // over. After success it stays open until bf_closeread.
    if (!isnew || bf_openfromtoolfile(f, binmode) != 0) {
        object_free(f);
        return 1;
    }
    return 0;
}

short binbuf_read_binary(void* x, const char* name, short path)
{
    // Cleared before anything can fail, so an unsuccessful read leaves the buffer empty rather
    // than with its former contents.
    binbuf_clear(x);
    short isnew = 0;
    auto* f = static_cast<t_toolfile*>(bf_chktype(name, path, &isnew));
    if (!f)
        return 1;
    if (!isnew) {
        object_free(f);
        qor_error("%s: can't read old format files", name);
        return 1;
    }
    if (bf_openfromtoolfile(f, 1) != 0) {
        object_free(f);
        qor_error("%s: bad magic number", name);
        return -1;
    }
    // Reset here so that the check after filling sees only a growth failure of this read.
    binbuf_cleargrowerror();
    auto* b = static_cast<t_binbuf*>(x);
    if (sysmem_handlesize(b->b_storage) < 4096)
        sysmem_resizehandle(b->b_storage, 4096);
    bool ok = fill_buffer(x);
    bf_closeread();
    if (!ok || binbuf_growerror()) {
        binbuf_clear(x);
        return 1;
    }
    return 0;
}

short binbuf_newread(void* x, const char* name, t_handle h, long size)
{
    if (!x)
        return 1;
    binbuf_clear(x);
    t_toolfile* f = toolfile_fromhandle(h, size);
    if (!f)
        return 1;
    if (bf_openfromtoolfile(f, 1) != 0) {
        object_free(f);
        return 1;
    }
    binbuf_cleargrowerror();
    bool ok = fill_buffer(x);
    bf_closeread();
    if (!ok) {
        binbuf_clear(x);
        qor_error("%s: error reading file", name ? name : "");
        return 1;
    }
    return 0;
}

short binbuf_binread(void*, const char* name)
{
    qor_error("%s: can't read old format files", name ? name : "");
    return 1;
}

// Decodes the whole file, then either passes its table on or evaluates its atoms with the given
// arguments. Only the evaluation can give a non-null result.
void* bf_fastload(const char* name, short path, short binmode, short argc, t_atom* argv)
{
    t_toolfile* f = toolfile_new(name, path, 0);
    if (!f) {
        qor_error("%s: can't open, error %d", name ? name : "", path_getlasterror());
        return nullptr;
    }
    toolfile_burp(f);
    toolfile_seek(f, 0);
    long version = read_version(f);
    if (version != 2 && version != 3) {
        object_free(f);
        qor_error("%s: can't open, bad header.", name ? name : "");
        return nullptr;
    }
    toolfile_check(f, version);
    // The one caller that turns on the Mac Roman conversion of symbol names.
    if (!reader_start(f, binmode != 0, true)) {
        object_free(f);
        qor_error("%s: can't read, out of memory", name ? name : "");
        return nullptr;
    }
    t_atom* atoms = nullptr;
    long n = 0;
    bool ok = read_all(&atoms, &n);
    // The atoms are complete by now. Closing before the evaluation leaves the single reader free
    // should that evaluation load another binary file.
    bf_closeread();
    if (!ok) {
        qor_error("%s: can't read, out of memory", name ? name : "");
        return nullptr;
    }
    void* result = nullptr;
    t_handle h = nullptr;
    long count = 0;
    bool extra = false;
    short t = table_handle(atoms, n, syms().table, &h, &count, &extra);
    // 0 means the atoms held a table, whose handle is freed here after the hook has seen it; 1
    // means they are to be evaluated. Any other value leaves the result null.
    if (t == 0) {
        if (extra)
            object_warn(nullptr, "extra baggage after table");
        if (auto load = qor::kernelhooks::patcher().table_fromhandle)
            load(h, count);
        sysmem_freehandle(h);
    } else if (t == 1) {
        ArgTable table(argc, argv);
        result = aeval(n, atoms, table.args(), nullptr);
    }
    std::free(atoms);
    return result;
}

void* bf_singlefast(t_handle h, long size, short argc, t_atom* argv)
{
    t_toolfile* f = toolfile_fromhandle(h, size);
    if (!f)
        return nullptr;
    long version = read_version(f);
    if (version != 2 && version != 3) {
        object_free(f);
        qor_error("binary message data: bad header");
        return nullptr;
    }
    toolfile_check(f, version);
    if (!reader_start(f, true, false)) {
        object_free(f);
        return nullptr;
    }
    t_atom* atoms = nullptr;
    long n = 0;
    bool ok = read_all(&atoms, &n);
    bf_closeread();
    if (!ok)
        return nullptr;
    ArgTable table(argc, argv);
    void* result = aeval(n, atoms, table.args(), nullptr);
    std::free(atoms);
    return result;
}

// ---- writing ----

short bf_opentowrite(const char* name, short path, short binary)
{
    // A write left open is completed first, including the replacement of its target file.
    if (s_writer.writing)
        bf_closewrite();
    writer_clear();
    if (!name || std::strlen(name) >= sizeof s_writer.name) {
        qor_error("%s: error %d creating file", name ? name : "", 36 /* name too long */);
        return 1;
    }
    std::strcpy(s_writer.name, name);
    s_writer.path = path;
    // A plain name is written under a temporary name first and replaces the
    // file only after a clean close.
    const char* target = name;
    short kind = 0;
    if (!path_namehasseparators(name, &kind)) {
        ++s_serial;
        int n = std::snprintf(s_writer.tmpname, sizeof s_writer.tmpname, "%s%ld", name, s_serial);
        // The temporary name is used only below 32 characters; a 30-character name plus "61"
        // reaches 32, so the file is then written directly.
        if (n > 0 && n < 32) {
            s_writer.usedtmp = true;
            target = s_writer.tmpname;
        }
    }
    s_writer.writing = true;
    path_setexistingfile(name, path);
    s_writer.stream = toolfile_new(target, path, BINBUF_FILETYPE);
    path_setexistingfile(nullptr, 0);
    if (!s_writer.stream) {
        qor_error("%s: error %d creating file", name, path_getlasterror());
        writer_clear();
        return 1;
    }
    s_writer.binmode = binary != 0;
    if (!write_header(s_paranoid ? 3 : 2) || !bs_start()) {
        // The stream is freed before its file is deleted, and writer_clear comes last because it
        // wipes the temporary name.
        object_free(s_writer.stream);
        if (s_writer.usedtmp)
            path_deletefile(s_writer.tmpname, path);
        bs_quit();
        qor_error("%s: error %d creating file", name, path_getlasterror());
        writer_clear();
        return 1;
    }
    return 0;
}

short bf_writetohandle(t_handle h)
{
    if (s_writer.writing)
        bf_closewrite();
    writer_clear();
    s_writer.stream = toolfile_tohandle(h);
    if (!s_writer.stream)
        return 1;
    s_writer.writing = true;
    s_writer.binmode = true;
    // A handle gets version 2 whatever the paranoid setting, and has no temporary file for
    // bf_closewrite to deal with.
    if (!write_header(2) || !bs_start()) {
        object_free(s_writer.stream);
        bs_quit();
        writer_clear();
        return 1;
    }
    return 0;
}

void bf_putatom(const t_atom* ap)
{
    if (!ap || !s_writer.stream)
        return;
    if (!s_writer.binmode) {
        bug("no text yet");
        return;
    }
    switch (ap->a_type) {
    case A_LONG: {
        t_atom_long v = ap->a_w.w_long;
        // The warning does not stop the write: the low 32 bits are kept, so 4294967301 is stored
        // as 5.
        if (v > INT32_MAX || v < INT32_MIN)
            object_warn(nullptr, "bf_putatom: atom contains value too big for binbuf!");
        put_number(static_cast<uint32_t>(static_cast<uint64_t>(v)), 1, 5);
        break;
    }
    case A_FLOAT: {
        // Floats are stored in 32 bits, so a value that needs more precision comes back rounded.
        // 0x24 is kind 2 with size 4.
        float f = static_cast<float>(ap->a_w.w_float);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        unsigned char b[5] = {0x24, static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                              static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        put_bytes(b, 5);
        break;
    }
    case A_SYM:
        put_symbol(ap->a_w.w_sym, 3, 7);
        break;
    case A_DOLLSYM:
        put_symbol(ap->a_w.w_sym, 13, 9);
        break;
    case A_SEMI: {
        unsigned char b = 0xA0;
        put_bytes(&b, 1);
        break;
    }
    case A_COMMA: {
        unsigned char b = 0xB0;
        put_bytes(&b, 1);
        break;
    }
    case A_DOLLAR: {
        // Only the low four bits fit beside the kind: 3 gives C3, and 17 would give C1.
        unsigned char b = static_cast<unsigned char>(0xC0 | (ap->a_w.w_long & 15));
        put_bytes(&b, 1);
        break;
    }
    default:
        bug("bf_putatom");
        break;
    }
}

short bf_closewrite(void)
{
    if (!s_writer.stream) {
        bs_quit();
        writer_clear();
        return 0;
    }
    // Flushed while the stream still exists, because its result decides whether the target may be
    // replaced.
    short err = static_cast<short>(toolfile_flush(s_writer.stream));
    object_free(s_writer.stream);
    s_writer.stream = nullptr;
    bs_quit();
    if (s_writer.usedtmp) {
        if (!err) {
            // The file is replaced only after a clean close.
            err = path_overwritefile(s_writer.tmpname, s_writer.path, s_writer.name, BINBUF_FILETYPE);
            path_setlasterror(err);
            if (!err)
                path_deletefile(s_writer.tmpname, s_writer.path);
        } else {
            path_deletefile(s_writer.tmpname, s_writer.path);   // a failed write leaves no partial file
        }
    }
    writer_clear();
    return err;
}

short binbuf_write_binary(void* x, const char* name, short path)
{
    if (bf_opentowrite(name, path, 1) != 0)
        return 1;
    long p1 = 0, p2 = 0;
    t_atom a;
    // bf_putatom returns nothing, so a failed write shows only in the result of bf_closewrite.
    while (binbuf_getatom(x, &p1, &p2, &a) == 0)
        bf_putatom(&a);
    short err = bf_closewrite();
    if (err) {
        qor_error("%s: error %d writing file", name, err);
        return 1;
    }
    return 0;
}

QOR_END_C
