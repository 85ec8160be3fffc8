// Typed call helpers: conversions between native arrays and atoms, the format
// packer and unpacker (atom_setformat, atom_getformat), atoms from text,
// binbufs, object values and attribute values, the text of an atom list,
// calls by selector and of method functions with native arguments, object
// creation from text and formats, and the class command tables.
//
// Reentrant; no locks of their own. Fixed working arrays never overflow:
// packing without a caller array stops at 2048 atoms (and each b, p, v, @
// letter at 2048), caller arrays are never written past their capacity.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/attr_internal.h"
#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_create.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/plugin_call.h"
#include "core/object/strings_internal.h"

using qor::objectlayer::fn_cast;
using qor::is_object;
using namespace qor::attr;

namespace {

// Capacity of the packer's own array and of the stack part of with_array; raising it raises the
// stack use of each array call.
constexpr long k_format_max = ATOM_FORMAT_MAX_ATOMS;
// Upper limit for the counting pass of atom_setparse when it allocates the array itself.
constexpr long k_parse_max = 1048576;
// readatom is not told the size of the token buffer, so this must stay large enough for the
// longest token it writes.
constexpr size_t k_token_size = 32768;

using command_fn = t_errorcode (*)(void*, t_symbol*, long, t_atom*, t_atom*);
using enabler_fn = long (*)(void*, t_symbol*);

// Array conversions: the first min(count, capacity) elements.
template <typename Conv>
t_errorcode convert(long src_count, long dst_capacity, bool ok, Conv conv)
{
    // ok is false when a pointer was null; then nothing is converted, but the result still follows
    // from the two counts.
    if (ok && src_count > 0 && dst_capacity > 0) {
        const long n = std::min(src_count, dst_capacity);
        for (long i = 0; i < n; ++i)
            conv(i);
    }
    // An error here means truncation, not that nothing was done: 5 values into room for 3 converts
    // the first 3 and answers QOR_ERR_GENERIC.
    return dst_capacity < src_count ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

t_symbol* text_symbol(const char* text)
{
    // A null text gets a symbol of its own, so the atom made from it still holds a symbol.
    return text ? gensym(text) : syms().null_text;
}

// Reads every atom of the text into out (at most capacity), answering how
// many were read; with out null only counts (up to capacity).
long parse_atoms(const char* text, t_atom* out, long capacity)
{
    // no need to clear it: each atom read writes its text and its end
    auto token = std::make_unique_for_overwrite<char[]>(k_token_size);
    // The cast is there because readatom takes a pointer to non-const text for its cursor.
    char* cursor = const_cast<char*>(text);
    const auto length = static_cast<t_int64>(std::strlen(text));
    t_int64 pos = 0;
    long n = 0;
    t_atom a;
    // The capacity is tested before reading, so no atom is read and then dropped for lack of room.
    while (n < capacity && readatom(token.get(), &cursor, &pos, length, &a)) {
        if (out)
            out[n] = a;
        ++n;
    }
    return n;
}

// Packs atoms into out (capacity cap) from a format; answers the count made.
long pack(t_atom* out, long cap, const char* fmt, va_list args)
{
    // Every branch that writes goes through made, and the loop ends once made reaches cap.
    // Arguments for letters after that point are not read.
    long made = 0;
    auto room = [&]() { return cap - made; };
    std::vector<t_atom> work;   // for b, p, v, @
    // Copies the first n working atoms behind those made so far, cut to the room left; a negative
    // n adds nothing.
    auto work_copy = [&](long n) {
        n = std::min(n, room());
        if (n > 0)
            std::memcpy(static_cast<void*>(out + made), work.data(), static_cast<size_t>(n) * sizeof(t_atom));
        made += std::max(n, 0L);
    };
    // Each letter takes its arguments from the list in order and with a fixed type, so format and
    // arguments must match. Example: "lsD" takes an int, a symbol, then a count and a pointer to
    // doubles.
    for (const char* f = fmt; f && *f && made < cap; ++f) {
        switch (*f) {
        case 'a': {
            // A null atom pointer still makes an atom, a zero, so later atoms keep their
            // positions.
            const t_atom* p = va_arg(args, const t_atom*);
            if (p)
                out[made++] = *p;
            else
                atom_setlong(&out[made++], 0);
            break;
        }
        case 'c':
        case 'l':
            // Read as int, which is also what a char becomes when passed through "..."; 64-bit
            // values need 'x'.
            atom_setlong(&out[made++], static_cast<t_atom_long>(va_arg(args, int)));
            break;
        case 'x':
            atom_setlong(&out[made++], static_cast<t_atom_long>(va_arg(args, t_int64)));
            break;
        case 'd':
        case 'f':
            // Both letters read a double, because a float passed through "..." is promoted to one.
            atom_setfloat(&out[made++], va_arg(args, double));
            break;
        case 'o':
            atom_setobj(&out[made++], va_arg(args, void*));
            break;
        case 's':
            atom_setsym(&out[made++], va_arg(args, t_symbol*));
            break;
        case 'z':
            atom_setsym(&out[made++], text_symbol(va_arg(args, const char*)));
            break;
        case 'b':
        case 'p':
        case 'v':
        case '@': {
            // The sources below get a non-null array and its size, which marks it as the caller's,
            // so they should fill it rather than allocate. The vector keeps its size, so a later
            // letter reuses the memory.
            work.resize(static_cast<size_t>(k_format_max));
            long n = k_format_max;
            t_atom* wp = work.data();
            if (*f == 'b') {
                // Null is allowed: atom_setbinbuf then reports no atoms and the letter adds
                // nothing.
                void* b = va_arg(args, void*);
                if (atom_setbinbuf(&n, &wp, b) != QOR_ERR_NONE)
                    n = 0;
            } else if (*f == 'p') {
                const char* text = va_arg(args, const char*);
                if (atom_setparse(&n, &wp, text) != QOR_ERR_NONE)
                    n = 0;
            } else if (*f == 'v') {
                auto* o = va_arg(args, t_object*);
                if (!o || object_getvalueof(o, &n, &wp) != QOR_ERR_NONE)
                    n = 0;
            } else {
                // Takes two arguments, the attribute name first and then the object. Both are read
                // before the null test, so the following letters stay in step with the list.
                auto* name = va_arg(args, t_symbol*);
                auto* o = va_arg(args, t_object*);
                if (!o || object_attr_getvalueof(o, name, &n, &wp) != QOR_ERR_NONE)
                    n = 0;
            }
            // Brings a foreign block back to the normal case: its atoms are copied into the
            // working array, cut to its size, and the block is freed.
            if (wp != work.data()) {   // a source that allocated against the rules
                const long k = std::min(n, k_format_max);
                if (wp && k > 0)
                    std::memcpy(static_cast<void*>(work.data()), wp, static_cast<size_t>(k) * sizeof(t_atom));
                if (wp)
                    sysmem_freeptr(wp);
                n = k;
            }
            // The count comes from outside, so it is forced into the array's range before the
            // copy.
            work_copy(std::clamp(n, 0L, k_format_max));
            break;
        }
        case 'A':
        case 'C':
        case 'D':
        case 'F':
        case 'L':
        case 'O':
        case 'S':
        case 'X':
        case 'Z': {
            // An upper-case letter takes an int count and then a pointer to an array; both are
            // read even when the count is 0.
            const char letter = *f;
            // 'L' reads elements of native long, whose width differs between platforms; 'X' reads
            // 64-bit elements everywhere.
            if (letter == 'L')
                post("atom_setformat: warning! 'L' is ambiguous!");
            long count = va_arg(args, int);
            const void* array = va_arg(args, const void*);
            // Cut to the room left: with 10 places free, a count of 12 makes 10 atoms, and a
            // negative count makes none.
            count = std::clamp(count, 0L, room());
            for (long i = 0; i < count; ++i) {
                t_atom* a = &out[made++];
                // A null array gives that many zeros. 'Z' is excepted because it has a symbol for
                // missing text.
                if (!array && letter != 'Z') {
                    atom_setlong(a, 0);
                    continue;
                }
                switch (letter) {
                case 'A':
                    *a = static_cast<const t_atom*>(array)[i];
                    break;
                case 'C':
                    // Read as unsigned, so a byte of 200 becomes 200 and not -56.
                    atom_setlong(a, static_cast<const unsigned char*>(array)[i]);
                    break;
                case 'D':
                    atom_setfloat(a, static_cast<const double*>(array)[i]);
                    break;
                case 'F':
                    atom_setfloat(a, static_cast<const float*>(array)[i]);
                    break;
                case 'L':
                    atom_setlong(a, static_cast<const long*>(array)[i]);
                    break;
                case 'O':
                    atom_setobj(a, static_cast<void* const*>(array)[i]);
                    break;
                case 'S':
                    atom_setsym(a, static_cast<t_symbol* const*>(array)[i]);
                    break;
                case 'X':
                    atom_setlong(a, static_cast<const t_int64*>(array)[i]);
                    break;
                case 'Z':
                    atom_setsym(a, text_symbol(array ? static_cast<const char* const*>(array)[i] : nullptr));
                    break;
                }
            }
            break;
        }
        // Other characters, such as spaces between letters, are passed over and take no argument.
        default:
            break;
        }
    }
    return made;
}

// The text of one symbol name per the quoting flags.
void append_symbol(std::string& out, const char* name, long flags, bool dollar)
{
    // The quote flag wins over the raw flag when both are set; without either, a name is quoted if
    // it holds a space.
    const bool always = (flags & ATOM_GETTEXT_QUOTE_SYMBOLS) != 0;
    const bool raw = !always && (flags & ATOM_GETTEXT_RAW_SYMBOLS);
    if (raw) {
        if (dollar)
            out += '$';
        out += name;
        return;
    }
    // Inside quotes just the quote and the backslash need a backslash, so "a;b c" keeps its
    // semicolon. Unquoted, a;b is written as a\;b, since a bare semicolon, comma or dollar would
    // have a meaning of its own.
    const bool quoted = always || std::strchr(name, ' ');
    if (quoted) {
        // The dollar goes inside the quotes, directly before the name, so that it remains part of
        // the same token.
        out += '"';
        if (dollar)
            out += '$';
        for (const char* p = name; *p; ++p) {
            if (*p == '"' || *p == '\\')
                out += '\\';
            out += *p;
        }
        out += '"';
        return;
    }
    if (dollar)
        out += '$';
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\' || *p == ',' || *p == ';' || *p == '$')
            out += '\\';
        out += *p;
    }
}

void append_float(std::string& out, double v, long flags)
{
    // The two-digit flag is tested first and wins over the more-digits flag: 1.5 gives 1.50 with
    // it and 1.500000 with neither, before zeros are cut.
    const char* format = (flags & ATOM_GETTEXT_TWO_DIGITS) ? "%.2f" : (flags & ATOM_GETTEXT_MORE_DIGITS) ? "%.10f" : "%f";
    // A first call without a buffer measures the text. Very large values print hundreds of digits
    // with these formats, so a fixed array would not do.
    const int len = std::snprintf(nullptr, 0, format, v);
    if (len <= 0)
        return;
    // One more byte than the text, for the terminator snprintf writes; the resize below takes it
    // off again.
    std::string piece(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), format, v);
    piece.resize(static_cast<size_t>(len));
    // Text without a point, such as inf, has no zeros to cut. truncate_zeros shortens the
    // characters in place, so the string's length is set again from the new end mark.
    if (!(flags & ATOM_GETTEXT_KEEP_ZEROS) && piece.find('.') != std::string::npos)
        truncate_zeros(piece.data()), piece.resize(std::strlen(piece.c_str()));
    out += piece;
}

void append_object(std::string& out, t_object* o)
{
    // The object is tested before it is used, as an atom may hold a pointer that is no object.
    if (!o || !is_object(o) || !o->o_messlist) {
        out += "<nogood_object>";
        return;
    }
    method m = object_getmethod(o, syms().getvaluetext);
    // method_false stands for "no such method", so it is treated like null and the class name is
    // used below.
    if (m && m != fn_cast<method>(method_false)) {
        // A size of 0 and a null text ask the object to allocate the text, which is then owned
        // here and freed after it is appended.
        long size = 0;
        char* text = nullptr;
        object_method(o, syms().getvaluetext, &size, &text);
        if (text) {
            out += text;
            sysmem_freeptr(text);
            return;
        }
    }
    out += object_classname(o)->s_name;
}

// Largest length <= len that does not split a UTF-8 character of text.
size_t utf8_floor(const std::string& text, size_t len)
{
    // Steps back while the first byte to be cut off is a continuation byte (10xxxxxx). For the
    // bytes 61 C3 A9 and len 2, byte 2 is A9, so the result is 1 and the two-byte character is
    // dropped whole.
    while (len > 0 && len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
        --len;
    return len;
}

// Builds atoms on the stack up to N, on the heap beyond, and frees them after.
template <size_t N>
struct Atoms {
    // Left uninitialised, so the user must write each atom before reading it.
    t_atom local[N];
    t_atom* heap = nullptr;
    // Call it once per object: a second heap block would replace the pointer to the first. Null
    // means the heap had no room, and the pointer is good as long as the object lives.
    t_atom* make(long n)
    {
        if (n <= static_cast<long>(N))
            return local;
        heap = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(t_atom))));
        return heap;
    }
    ~Atoms()
    {
        if (heap)
            sysmem_freeptr(heap);
    }
};

// Converts a native array and hands the atoms to `send`.
template <typename T, typename Conv, typename Send>
t_errorcode with_array(long ac, const T* vals, Conv conv, Send send)
{
    // A null array or a negative count is sent as an empty list and is not an error, so the
    // receiver is still called.
    if (ac < 0 || !vals)
        ac = 0;
    Atoms<ATOM_FORMAT_MAX_ATOMS> buf;
    t_atom* av = buf.make(ac);
    if (!av)
        return QOR_ERR_OUT_OF_MEM;
    for (long i = 0; i < ac; ++i)
        conv(&av[i], vals[i]);
    // The atoms go away when buf does, right after this call, so a receiver that wants to keep
    // them must copy them.
    return send(ac, av);
}

// Hands one atom, set by `set`, to `send`.
template <typename Set, typename T, typename Send>
t_errorcode with_one(Set set, T value, Send send)
{
    // The atom lives on this stack frame for the length of the send.
    t_atom a;
    set(&a, value);
    return send(1, &a);
}

// Makes atoms with make(&ac, &av), hands them to `send` when that worked, and frees them after.
template <typename Make, typename Send>
t_errorcode with_made(Make make, Send send)
{
    // Zero and null tell the maker to allocate the array, so what comes back in av belongs to this
    // function.
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = make(&ac, &av);
    // A failed maker is reported with this general code, whatever its own error was, and send is
    // not called.
    t_errorcode err = QOR_ERR_GENERIC;
    if (made == QOR_ERR_NONE)
        err = send(ac, av);
    // Runs for success and failure alike, so the receiver must not free the atoms or keep a
    // pointer to them.
    if (av)
        sysmem_freeptr(av);
    return err;
}

// Makers of atoms for with_made, one per argument form.
auto parsed(const char* text)
{
    // Captures by value, here and in the makers below: the parameters are gone by the time
    // with_made runs the lambda.
    return [text](long* ac, t_atom** av) { return atom_setparse(ac, av, text); };
}

auto of_binbuf(void* binbuf)
{
    // The binbuf is read when the lambda runs, and it stays the caller's.
    return [binbuf](long* ac, t_atom** av) { return atom_setbinbuf(ac, av, binbuf); };
}

auto of_objval(t_object* source)
{
    return [source](long* ac, t_atom** av) { return atom_setobjval(ac, av, source); };
}

auto of_attrval(t_symbol* attrname, t_object* source)
{
    // The lambda has the maker's shape, count and array, and carries the other two arguments
    // along.
    return [attrname, source](long* ac, t_atom** av) { return atom_setattrval(ac, av, attrname, source); };
}

// A new instance from made atoms; null when the atoms could not be made.
template <typename Make>
t_object* new_made(t_symbol* name_space, t_symbol* classname, Make make)
{
    // The lambda passes the instance out through x, since send can answer nothing but an error
    // code. An empty list still creates an object, without arguments.
    void* x = nullptr;
    with_made(make, [&](long n, t_atom* atoms) {
        x = object_new_typed(name_space, classname, n, atoms);
        return QOR_ERR_NONE;
    });
    return static_cast<t_object*>(x);
}

t_hashtab* class_table(void* x, t_symbol* key)
{
    // A lookup that never creates: null means x has no class or the class has no such table.
    t_class* c = object_class(x);
    return c ? static_cast<t_hashtab*>(class_extra_lookup(c, key)) : nullptr;
}

t_hashtab* command_table(t_class* c, t_symbol* key)
{
    // A class gets each table with its first command, and later commands share it.
    if (auto* t = static_cast<t_hashtab*>(class_extra_lookup(c, key)))
        return t;
    t_hashtab* t = hashtab_new(0);
    if (!t)
        return nullptr;
    // The values will be function pointers and not objects, hence the data flag on the table as
    // well as on each entry.
    hashtab_flags(t, OBJ_FLAG_DATA);
    hashtab_readonly(t, 1);
    // A table the class did not take would have no owner, so it is freed and the caller sees null.
    if (class_extra_store(c, key, t) != QOR_ERR_NONE) {
        object_free(t);
        return nullptr;
    }
    return t;
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Array conversions

t_errorcode atom_setlong_array(long ac, t_atom* av, long count, t_atom_long* vals)
{
    // In the setters the values are the source and ac is the room in av, so the counts go in
    // swapped; the error means the atoms could not take all values.
    return convert(count, ac, av && vals, [&](long i) { atom_setlong(&av[i], vals[i]); });
}

t_errorcode atom_setplatformlong_array(long ac, t_atom* av, long count, long* vals)
{
    // Separate from the version above because native long and t_atom_long need not have the same
    // width.
    return convert(count, ac, av && vals, [&](long i) { atom_setlong(&av[i], vals[i]); });
}

t_errorcode atom_setchar_array(long ac, t_atom* av, long count, const t_uint8* vals)
{
    // Bytes are unsigned, so the atoms hold 0 to 255.
    return convert(count, ac, av && vals, [&](long i) { atom_setlong(&av[i], vals[i]); });
}

t_errorcode atom_setfloat_array(long ac, t_atom* av, long count, float* vals)
{
    // Goes through the float setter, which the double version shares.
    return convert(count, ac, av && vals, [&](long i) { atom_setfloat(&av[i], vals[i]); });
}

t_errorcode atom_setdouble_array(long ac, t_atom* av, long count, double* vals)
{
    return convert(count, ac, av && vals, [&](long i) { atom_setfloat(&av[i], vals[i]); });
}

t_errorcode atom_setsym_array(long ac, t_atom* av, long count, t_symbol** vals)
{
    // Stores the symbol pointers themselves; no names are copied.
    return convert(count, ac, av && vals, [&](long i) { atom_setsym(&av[i], vals[i]); });
}

t_errorcode atom_setobj_array(long ac, t_atom* av, long count, t_object** vals)
{
    // Stores the pointers without touching the objects or their ownership.
    return convert(count, ac, av && vals, [&](long i) { atom_setobj(&av[i], vals[i]); });
}

t_errorcode atom_setatom_array(long ac, t_atom* av, long count, t_atom* vals)
{
    return convert(count, ac, av && vals, [&](long i) { av[i] = vals[i]; });
}

t_errorcode atom_getlong_array(long ac, t_atom* av, long count, t_atom_long* vals)
{
    // In the getters av is the source and count the room in vals. With 2 atoms and room for 5, two
    // values are written, the other three stay as they were, and there is no error.
    return convert(ac, count, av && vals, [&](long i) { vals[i] = atom_getlong(&av[i]); });
}

t_errorcode atom_getplatformlong_array(long ac, t_atom* av, long count, long* vals)
{
    // Where native long is narrower than t_atom_long, large values lose their upper bits.
    return convert(ac, count, av && vals, [&](long i) { vals[i] = static_cast<long>(atom_getlong(&av[i])); });
}

t_errorcode atom_getchar_array(long ac, t_atom* av, long count, t_uint8* vals)
{
    // Keeps the low 8 bits without clamping: 300 is stored as 44.
    return convert(ac, count, av && vals, [&](long i) { vals[i] = static_cast<t_uint8>(atom_getlong(&av[i])); });
}

t_errorcode atom_getfloat_array(long ac, t_atom* av, long count, float* vals)
{
    // Narrows to float, so digits beyond its precision are lost; the double version keeps them.
    return convert(ac, count, av && vals, [&](long i) { vals[i] = static_cast<float>(atom_getfloat(&av[i])); });
}

t_errorcode atom_getdouble_array(long ac, t_atom* av, long count, double* vals)
{
    return convert(ac, count, av && vals, [&](long i) { vals[i] = atom_getfloat(&av[i]); });
}

t_errorcode atom_getsym_array(long ac, t_atom* av, long count, t_symbol** vals)
{
    return convert(ac, count, av && vals, [&](long i) { vals[i] = atom_getsym(&av[i]); });
}

t_errorcode atom_getobj_array(long ac, t_atom* av, long count, t_object** vals)
{
    // The objects are handed out as plain pointers, without a check of their kind.
    return convert(ac, count, av && vals, [&](long i) { vals[i] = static_cast<t_object*>(atom_getobj(&av[i])); });
}

t_errorcode atom_getatom_array(long ac, t_atom* av, long count, t_atom* vals)
{
    return convert(ac, count, av && vals, [&](long i) { vals[i] = av[i]; });
}

// ---------------------------------------------------------------------------
// Atom sources

t_errorcode atom_setparse(long* ac, t_atom** av, const char* text)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    // The rule for the atom makers here: a positive *ac with a non-null *av is the caller's array
    // and its room; anything else asks for a new block. It must be read before the outputs are
    // changed. Passing uninitialised variables would be taken as an array.
    const bool caller = *ac > 0 && *av;
    if (!text || !*text) {
        *ac = 0;
        // The caller's own array pointer is left alone; in the other case null says that there is
        // nothing to free.
        if (!caller)
            *av = nullptr;
        return QOR_ERR_NONE;
    }
    // Atoms beyond the room are left unread, and the result is still success.
    if (caller) {
        *ac = parse_atoms(text, *av, *ac);
        return QOR_ERR_NONE;
    }
    // Two passes over the text, first to count and then to fill, so the block has exactly the size
    // needed. The caller frees it with sysmem_freeptr, as with_made does.
    const long count = parse_atoms(text, nullptr, k_parse_max);
    *ac = 0;
    *av = nullptr;
    // Text with no atoms in it, such as blanks, succeeds with 0 and null and allocates nothing.
    if (count == 0)
        return QOR_ERR_NONE;
    auto* block = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(count * sizeof(t_atom))));
    if (!block)
        return QOR_ERR_OUT_OF_MEM;
    *ac = parse_atoms(text, block, count);
    *av = block;
    return QOR_ERR_NONE;
}

t_errorcode atom_setbinbuf(long* ac, t_atom** av, void* binbuf)
{
    if (!ac || !av)
        return QOR_ERR_GENERIC;
    const bool caller = *ac > 0 && *av;
    // A missing binbuf counts as an empty one and is not an error.
    const long count = binbuf ? binbuf_countatoms(binbuf) : 0;
    if (count <= 0) {
        *ac = 0;
        if (!caller)
            *av = nullptr;
        return QOR_ERR_NONE;
    }
    long capacity = count;
    t_atom* out = nullptr;
    if (caller) {
        capacity = std::min(count, *ac);   // a caller array receives what it holds
        out = *av;
    } else {
        out = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(count * sizeof(t_atom))));
        if (!out) {
            *ac = 0;
            *av = nullptr;
            return QOR_ERR_GENERIC;
        }
    }
    long typepos = 0;
    long valueoffset = 0;
    // Both positions start at 0, and binbuf_getatom moves them on with each atom. The count
    // reported is what was read, which may be below the capacity.
    long n = 0;
    while (n < capacity && binbuf_getatom(binbuf, &typepos, &valueoffset, &out[n]) == 0)
        ++n;
    *ac = n;
    *av = out;
    return QOR_ERR_NONE;
}

t_errorcode atom_setobjval(long* ac, t_atom** av, t_object* source)
{
    // The object follows the same count and array convention itself, so just the argument order
    // changes.
    return object_getvalueof(source, ac, av);
}

t_errorcode atom_setattrval(long* ac, t_atom** av, t_symbol* attrname, t_object* source)
{
    // An attribute is fetched by the object layer; name and object change places here.
    return object_attr_getvalueof(source, attrname, ac, av);
}

t_errorcode atom_setformat_va(long* ac, t_atom** av, const char* fmt, va_list args)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    va_list ap;
    // Works on a copy, so the caller's list stays where it was and the caller still ends it with
    // its own va_end.
    va_copy(ap, args);
    // Packs straight into the caller's array; what does not fit is dropped without an error.
    if (*ac > 0 && *av) {
        *ac = pack(*av, *ac, fmt, ap);
        va_end(ap);
        return QOR_ERR_NONE;
    }
    // The number of atoms is known after packing, so they are made in a heap vector first and then
    // copied to a block of their exact size.
    std::vector<t_atom> work(static_cast<size_t>(k_format_max));
    const long made = pack(work.data(), k_format_max, fmt, ap);
    va_end(ap);
    *ac = 0;
    *av = nullptr;
    // An empty format, or one that yields nothing, is a success with a null array.
    if (made == 0)
        return QOR_ERR_NONE;
    auto* block = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(made * sizeof(t_atom))));
    if (!block)
        return QOR_ERR_OUT_OF_MEM;
    std::memcpy(static_cast<void*>(block), work.data(), static_cast<size_t>(made) * sizeof(t_atom));
    *ac = made;
    *av = block;
    return QOR_ERR_NONE;
}

t_errorcode atom_setformat(long* ac, t_atom** av, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The variadic forms that call this need a version taking va_list, since "..." cannot be
    // passed on.
    const t_errorcode err = atom_setformat_va(ac, av, fmt, ap);
    va_end(ap);
    return err;
}

t_errorcode atom_getformat_va(long ac, t_atom* av, const char* fmt, va_list args)
{
    // No atoms then means the loop does not run and each destination keeps its value, so callers
    // can set defaults beforehand.
    if (!av || ac < 0)
        ac = 0;
    va_list ap;
    va_copy(ap, args);
    long i = 0;
    // Stops at the end of the atoms. With "lll" and 2 atoms the third destination is neither read
    // from the list nor written, and the result is still success.
    for (const char* f = fmt; f && *f && i < ac; ++f) {
        const char letter = *f;
        switch (letter) {
        case 'a':
            // A null destination skips its atom: nothing is stored, but the position moves on. The
            // other single letters do the same.
            if (auto* d = va_arg(ap, t_atom*))
                *d = av[i];
            ++i;
            break;
        case 'c':
            if (auto* d = va_arg(ap, char*))
                *d = static_cast<char>(atom_getlong(&av[i]) & 0xFF);
            ++i;
            break;
        case 'l':
        case 'x':
            // Both letters write 64 bits here, although the packer reads 'l' as an int; a pointer
            // to a plain int would be written past its end.
            if (auto* d = va_arg(ap, t_int64*))
                *d = atom_getlong(&av[i]);
            ++i;
            break;
        case 'f':
            // Destinations are pointers and are not promoted, so here 'f' and 'd' are different:
            // float* and double*.
            if (auto* d = va_arg(ap, float*))
                *d = static_cast<float>(atom_getfloat(&av[i]));
            ++i;
            break;
        case 'd':
            if (auto* d = va_arg(ap, double*))
                *d = atom_getfloat(&av[i]);
            ++i;
            break;
        case 's':
            if (auto* d = va_arg(ap, t_symbol**))
                *d = atom_getsym(&av[i]);
            ++i;
            break;
        case 'z':
            // Gives the symbol's own name, not a copy, so the receiver must not free or change it.
            if (auto* d = va_arg(ap, const char**))
                *d = atom_getsym(&av[i])->s_name;
            ++i;
            break;
        case 'o':
            if (auto* d = va_arg(ap, t_object**))
                *d = static_cast<t_object*>(atom_getobj(&av[i]));
            ++i;
            break;
        case 'A':
        case 'C':
        case 'D':
        case 'F':
        case 'L':
        case 'O':
        case 'S':
        case 'X':
        case 'Z': {
            if (letter == 'L')
                post("atom_getformat: warning! 'L' is ambiguous!");
            // As in the packer, an int count comes before the array pointer.
            long count = va_arg(ap, int);
            void* d = va_arg(ap, void*);
            // Cut to the atoms left: with 3 atoms, "lF" and a count of 4, the first atom goes to
            // 'l' and 2 floats are written. The caller is not told the smaller number.
            count = std::clamp(count, 0L, ac - i);
            for (long k = 0; d && k < count; ++k) {
                const t_atom* a = &av[i + k];
                switch (letter) {
                case 'A':
                    static_cast<t_atom*>(d)[k] = *a;
                    break;
                case 'C':
                    // The low 8 bits are kept, so 256 is stored as 0.
                    static_cast<unsigned char*>(d)[k] = static_cast<unsigned char>(atom_getlong(a) & 0xFF);
                    break;
                case 'D':
                    static_cast<double*>(d)[k] = atom_getfloat(a);
                    break;
                case 'F':
                    static_cast<float*>(d)[k] = static_cast<float>(atom_getfloat(a));
                    break;
                case 'L':
                    static_cast<long*>(d)[k] = static_cast<long>(atom_getlong(a));
                    break;
                case 'O':
                    static_cast<t_object**>(d)[k] = static_cast<t_object*>(atom_getobj(a));
                    break;
                case 'S':
                    static_cast<t_symbol**>(d)[k] = atom_getsym(a);
                    break;
                case 'X':
                    static_cast<t_int64*>(d)[k] = atom_getlong(a);
                    break;
                case 'Z':
                    static_cast<const char**>(d)[k] = atom_getsym(a)->s_name;
                    break;
                }
            }
            // Moves on by the whole count even when the array pointer was null, which lets a
            // caller skip several atoms.
            i += count;
            break;
        }
        // As in the packer, other characters take neither an atom nor an argument.
        default:
            break;
        }
    }
    va_end(ap);
    return QOR_ERR_NONE;
}

t_errorcode atom_getformat(long ac, t_atom* av, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const t_errorcode err = atom_getformat_va(ac, av, fmt, ap);
    va_end(ap);
    return err;
}

// ---------------------------------------------------------------------------
// Text of an atom list

t_errorcode atom_gettext(long ac, t_atom* av, long* textsize, char** text, long flags)
{
    if (!textsize || !text)
        return QOR_ERR_GENERIC;
    // A non-null *text with a positive size is the caller's buffer; otherwise a block is allocated
    // that the caller frees with sysmem_freeptr.
    const bool caller = *text && *textsize > 0;
    if (ac <= 0) {
        if (caller) {
            (*text)[0] = 0;
        } else {
            *text = sysmem_newptr(1);
            if (!*text)
                return QOR_ERR_OUT_OF_MEM;
            (*text)[0] = 0;
            *textsize = 0;
        }
        return QOR_ERR_NONE;
    }
    // Tested after the empty case, so a null av is accepted when there are no atoms.
    if (!av)
        return QOR_ERR_GENERIC;
    std::string out;
    out.reserve(static_cast<size_t>(ac) * 8);
    const char* separator = (flags & ATOM_GETTEXT_COMMA_SEPARATED) ? ", " : " ";
    for (long i = 0; i < ac; ++i) {
        const t_atom& a = av[i];
        // No separator goes before a comma atom, so the atoms 1 , 2 read as "1, 2".
        if (i > 0 && a.a_type != A_COMMA)
            out += separator;
        switch (a.a_type) {
        case A_LONG: {
            char piece[32];
            std::snprintf(piece, sizeof piece, "%lld", static_cast<long long>(a.a_w.w_long));
            out += piece;
            break;
        }
        case A_FLOAT:
            append_float(out, a.a_w.w_float, flags);
            break;
        case A_SYM:
            if (a.a_w.w_sym)
                append_symbol(out, a.a_w.w_sym->s_name, flags, false);
            else
                out += "<unknown>";
            break;
        case A_DOLLSYM:
            // The name is held without its dollar, so append_symbol adds it, inside the quotes if
            // there are any.
            if (a.a_w.w_sym)
                append_symbol(out, a.a_w.w_sym->s_name, flags, true);
            else
                out += "<unknown>";
            break;
        case A_OBJ:
            append_object(out, a.a_w.w_obj);
            break;
        case A_SEMI:
            out += ';';
            break;
        case A_COMMA:
            out += ',';
            break;
        case A_DOLLAR: {
            char piece[32];
            std::snprintf(piece, sizeof piece, "$%lld", static_cast<long long>(a.a_w.w_long));
            out += piece;
            break;
        }
        default:
            out += "<unknown>";
            break;
        }
    }
    if (caller) {
        // One byte is kept for the terminator: a buffer of 8 takes at most 7 bytes, fewer if the
        // cut would fall inside a character. Shortened text is not reported as an error.
        const size_t keep = utf8_floor(out, std::min(out.size(), static_cast<size_t>(*textsize) - 1));
        std::memcpy(*text, out.data(), keep);
        (*text)[keep] = 0;
        return QOR_ERR_NONE;
    }
    char* block = sysmem_newptr(static_cast<t_ptr_int>(out.size() + 1));
    if (!block)
        return QOR_ERR_OUT_OF_MEM;
    // Copies the terminator too, and the size handed back counts it.
    std::memcpy(block, out.c_str(), out.size() + 1);
    *text = block;
    *textsize = static_cast<long>(out.size() + 1);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Calls by selector

#define QOR_SEND(x, s, rv) [&](long n, t_atom* atoms) { return object_method_typed((x), (s), n, atoms, (rv)); }

t_errorcode object_method_long(void* x, t_symbol* s, t_atom_long number, t_atom* rv)
{
    // This and the single-value calls below differ just in the atom setter; the receiver sees an
    // ordinary one-atom list.
    return with_one(atom_setlong, number, QOR_SEND(x, s, rv));
}

t_errorcode object_method_char(void* x, t_symbol* s, t_uint8 c, t_atom* rv)
{
    // The byte is widened to an integer atom, as atoms have no character type.
    return with_one(atom_setlong, c, QOR_SEND(x, s, rv));
}

t_errorcode object_method_float(void* x, t_symbol* s, float f, t_atom* rv)
{
    return with_one(atom_setfloat, f, QOR_SEND(x, s, rv));
}

t_errorcode object_method_double(void* x, t_symbol* s, double f, t_atom* rv)
{
    return with_one(atom_setfloat, f, QOR_SEND(x, s, rv));
}

t_errorcode object_method_sym(void* x, t_symbol* s, t_symbol* sym, t_atom* rv)
{
    return with_one(atom_setsym, sym, QOR_SEND(x, s, rv));
}

t_errorcode object_method_obj(void* x, t_symbol* s, t_object* obj, t_atom* rv)
{
    return with_one(atom_setobj, obj, QOR_SEND(x, s, rv));
}

t_errorcode object_method_long_array(void* x, t_symbol* s, long ac, t_atom_long* av, t_atom* rv)
{
    // Converts into a temporary list that is gone when the call returns. A null array sends the
    // message without arguments.
    return with_array(ac, av, [](t_atom* a, t_atom_long v) { atom_setlong(a, v); }, QOR_SEND(x, s, rv));
}

t_errorcode object_method_char_array(void* x, t_symbol* s, long ac, t_uint8* av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, t_uint8 v) { atom_setlong(a, v); }, QOR_SEND(x, s, rv));
}

t_errorcode object_method_float_array(void* x, t_symbol* s, long ac, float* av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, float v) { atom_setfloat(a, v); }, QOR_SEND(x, s, rv));
}

t_errorcode object_method_double_array(void* x, t_symbol* s, long ac, double* av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, double v) { atom_setfloat(a, v); }, QOR_SEND(x, s, rv));
}

t_errorcode object_method_sym_array(void* x, t_symbol* s, long ac, t_symbol** av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, t_symbol* v) { atom_setsym(a, v); }, QOR_SEND(x, s, rv));
}

t_errorcode object_method_obj_array(void* x, t_symbol* s, long ac, t_object** av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, t_object* v) { atom_setobj(a, v); }, QOR_SEND(x, s, rv));
}

t_errorcode object_method_parse(void* x, t_symbol* s, const char* text, t_atom* rv)
{
    // Text without atoms, or null, still sends the message, with an empty list.
    return with_made(parsed(text), QOR_SEND(x, s, rv));
}

t_errorcode object_method_format(void* x, t_symbol* s, t_atom* rv, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The lambda uses ap by reference, which works because with_made runs it before va_end;
    // atom_setformat_va reads a copy of the list.
    const t_errorcode err =
        with_made([&](long* ac, t_atom** av) { return atom_setformat_va(ac, av, fmt, ap); }, QOR_SEND(x, s, rv));
    va_end(ap);
    return err;
}

t_errorcode object_method_binbuf(void* x, t_symbol* s, void* binbuf, t_atom* rv)
{
    // The binbuf's atoms are copied first, so the receiver works on the copy while the binbuf
    // stays as it was.
    return with_made(of_binbuf(binbuf), QOR_SEND(x, s, rv));
}

t_errorcode object_method_objval(void* x, t_symbol* s, t_object* source, t_atom* rv)
{
    // The value is read from source and sent to x; if reading fails, the message is not sent.
    return with_made(of_objval(source), QOR_SEND(x, s, rv));
}

t_errorcode object_method_attrval(void* x, t_symbol* s, t_symbol* attrname, t_object* source, t_atom* rv)
{
    return with_made(of_attrval(attrname, source), QOR_SEND(x, s, rv));
}

#undef QOR_SEND

// ---------------------------------------------------------------------------
// Calls of a method function

#define QOR_CALL(m, x, s, rv) [&](long n, t_atom* atoms) { return call_method_typed((m), (x), (s), n, atoms, (rv)); }

QOR_CALLS_PLUGIN t_errorcode call_method_typed(method m, void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // The call_method functions end here, so a null method is caught after the atoms were made,
    // and they are still freed.
    if (!m)
        return QOR_ERR_INVALID_PTR;
    // The cast fixes the signature: m must take object, symbol, count, atoms and a result atom and
    // answer an error code. A function of another shape must not be passed.
    return fn_cast<command_fn>(m)(x, s, ac, av, rv);
}

t_errorcode call_method_long(method m, void* x, t_symbol* s, t_atom_long number, t_atom* rv)
{
    // Like the calls by selector, but the function is given directly, so no lookup takes place and
    // s is merely passed along.
    return with_one(atom_setlong, number, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_char(method m, void* x, t_symbol* s, t_uint8 c, t_atom* rv)
{
    return with_one(atom_setlong, c, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_float(method m, void* x, t_symbol* s, float f, t_atom* rv)
{
    return with_one(atom_setfloat, f, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_double(method m, void* x, t_symbol* s, double f, t_atom* rv)
{
    return with_one(atom_setfloat, f, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_sym(method m, void* x, t_symbol* s, t_symbol* sym, t_atom* rv)
{
    return with_one(atom_setsym, sym, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_obj(method m, void* x, t_symbol* s, t_object* obj, t_atom* rv)
{
    return with_one(atom_setobj, obj, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_long_array(method m, void* x, t_symbol* s, long ac, t_atom_long* av, t_atom* rv)
{
    // The method receives the list as count and pointer and must copy what it wants to keep after
    // returning.
    return with_array(ac, av, [](t_atom* a, t_atom_long v) { atom_setlong(a, v); }, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_char_array(method m, void* x, t_symbol* s, long ac, t_uint8* av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, t_uint8 v) { atom_setlong(a, v); }, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_float_array(method m, void* x, t_symbol* s, long ac, float* av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, float v) { atom_setfloat(a, v); }, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_double_array(method m, void* x, t_symbol* s, long ac, double* av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, double v) { atom_setfloat(a, v); }, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_sym_array(method m, void* x, t_symbol* s, long ac, t_symbol** av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, t_symbol* v) { atom_setsym(a, v); }, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_obj_array(method m, void* x, t_symbol* s, long ac, t_object** av, t_atom* rv)
{
    return with_array(ac, av, [](t_atom* a, t_object* v) { atom_setobj(a, v); }, QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_parse(method m, void* x, t_symbol* s, const char* text, t_atom* rv)
{
    return with_made(parsed(text), QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_format(method m, void* x, t_symbol* s, t_atom* rv, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The atoms are complete before the method is called, so a failure to make them means it does
    // not run.
    const t_errorcode err =
        with_made([&](long* ac, t_atom** av) { return atom_setformat_va(ac, av, fmt, ap); }, QOR_CALL(m, x, s, rv));
    va_end(ap);
    return err;
}

t_errorcode call_method_binbuf(method m, void* x, t_symbol* s, void* binbuf, t_atom* rv)
{
    return with_made(of_binbuf(binbuf), QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_objval(method m, void* x, t_symbol* s, t_object* source, t_atom* rv)
{
    return with_made(of_objval(source), QOR_CALL(m, x, s, rv));
}

t_errorcode call_method_attrval(method m, void* x, t_symbol* s, t_symbol* attrname, t_object* source, t_atom* rv)
{
    return with_made(of_attrval(attrname, source), QOR_CALL(m, x, s, rv));
}

#undef QOR_CALL

// ---------------------------------------------------------------------------
// Object creation

t_object* object_new_parse(t_symbol* name_space, t_symbol* classname, const char* text)
{
    // The text supplies the creation arguments alone; the class name is a separate parameter and
    // not taken from it.
    return new_made(name_space, classname, parsed(text));
}

t_object* object_new_format(t_symbol* name_space, t_symbol* classname, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Here too the maker runs inside new_made, before va_end ends the list it refers to.
    t_object* x =
        new_made(name_space, classname, [&](long* ac, t_atom** av) { return atom_setformat_va(ac, av, fmt, ap); });
    va_end(ap);
    return x;
}

t_object* object_new_binbuf(t_symbol* name_space, t_symbol* classname, void* binbuf)
{
    return new_made(name_space, classname, of_binbuf(binbuf));
}

t_object* object_new_objval(t_symbol* name_space, t_symbol* classname, t_object* source)
{
    return new_made(name_space, classname, of_objval(source));
}

t_object* object_new_attrval(t_symbol* name_space, t_symbol* classname, t_symbol* attrname, t_object* source)
{
    // Null also when the attribute could not be read, as no object is created without its value.
    return new_made(name_space, classname, of_attrval(attrname, source));
}

// ---------------------------------------------------------------------------
// Commands

void* class_addcommand(t_class* c, method cmd, method enabler, method handler, const char* name)
{
    if (!c || !name)
        return nullptr;
    // Both tables are fetched before anything is registered, so a failure here leaves no method or
    // command half added.
    t_hashtab* commands = command_table(c, syms().commandtab);
    t_hashtab* enablers = command_table(c, syms().enablertab);
    if (!commands || !enablers)
        return nullptr;
    t_symbol* s = gensym(name);
    // Two ways lead to a command: a message by its name reaches the handler if there is one,
    // otherwise cmd itself, while object_handlecommand takes cmd from the table. A handler can
    // therefore do its own work and then call object_handlecommand for the real command.
    class_addmethod(c, handler ? handler : cmd, name, A_GIMMEBACK, 0);
    hashtab_storeflags(commands, s, reinterpret_cast<t_object*>(cmd), OBJ_FLAG_DATA);
    // Commands without an enabler have no entry here, which object_commandenabled answers with 0.
    if (enabler)
        hashtab_storeflags(enablers, s, reinterpret_cast<t_object*>(enabler), OBJ_FLAG_DATA);
    return nullptr;
}

t_errorcode object_getcommand(void* x, t_symbol* name, method* cmd)
{
    // Cleared first, so a caller may ignore the error code and test the pointer, as
    // object_handlecommand does.
    if (cmd)
        *cmd = nullptr;
    t_hashtab* t = class_table(x, syms().commandtab);
    if (!t)
        return QOR_ERR_GENERIC;
    return hashtab_lookup(t, name, reinterpret_cast<t_object**>(cmd));
}

QOR_CALLS_PLUGIN t_errorcode object_handlecommand(void* x, t_symbol* name, long ac, t_atom* av, t_atom* rv)
{
    method cmd = nullptr;
    object_getcommand(x, name, &cmd);
    // An unknown command is not an error: the answer is QOR_ERR_NONE and rv stays as it was, so a
    // caller that needs to know must ask object_getcommand.
    if (!cmd)
        return QOR_ERR_NONE;
    // cmd is called with the command's name as selector, so one function can serve several
    // commands.
    return fn_cast<command_fn>(cmd)(x, name, ac, av, rv);
}

t_errorcode object_getenabler(void* x, t_symbol* name, method* enabler)
{
    if (enabler)
        *enabler = nullptr;
    // The same lookup in the second table; an error means no table or no entry for the name.
    t_hashtab* t = class_table(x, syms().enablertab);
    if (!t)
        return QOR_ERR_GENERIC;
    return hashtab_lookup(t, name, reinterpret_cast<t_object**>(enabler));
}

QOR_CALLS_PLUGIN long object_commandenabled(void* x, t_symbol* name)
{
    method enabler = nullptr;
    object_getenabler(x, name, &enabler);
    // Covers an object without a class, a class without commands and a command without an enabler
    // alike.
    if (!enabler)
        return 0;
    // The enabler gets just the object and the name, and its answer is passed back unchanged.
    return fn_cast<enabler_fn>(enabler)(x, name);
}

QOR_END_C
