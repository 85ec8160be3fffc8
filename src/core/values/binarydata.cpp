// Blocks of bytes in dictionaries: a 64-character text encoding (6 bits per
// character, least significant bits first) stored as the atom array
// (byte count, name, string). Any thread; no shared state besides the constant
// decoding table.
#include "qor/qor_atom.h"
#include "qor/qor_binarydata.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"

#include <array>
#include <cstring>


namespace {

constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
static_assert(sizeof(kAlphabet) == 65);

constexpr unsigned char kInvalid = 255;

constexpr std::array<unsigned char, 256> make_table()
{
    std::array<unsigned char, 256> t{};
    for (auto& v : t)
        v = kInvalid;
    for (unsigned v = 0; v < 64; ++v)
        t[static_cast<unsigned char>(kAlphabet[v])] = static_cast<unsigned char>(v);
    return t;
}

constexpr std::array<unsigned char, 256> kTable = make_table();

// The 6 stream bits starting at bit `bit`; bits past the last byte read as 0.
unsigned read6(const unsigned char* bytes, t_atom_long n, t_atom_long bit)
{
    unsigned v = 0;
    for (unsigned k = 0; k < 6; ++k, ++bit) {
        const t_atom_long byte = bit >> 3;
        if (byte >= n)
            break;
        v |= ((bytes[byte] >> (bit & 7)) & 1u) << k;
    }
    return v;
}

// Writes 6 bits at stream bit `bit`; bits past byte n - 1 are dropped.
void write6(unsigned char* bytes, t_atom_long n, t_atom_long bit, unsigned v)
{
    for (unsigned k = 0; k < 6; ++k, ++bit) {
        const t_atom_long byte = bit >> 3;
        if (byte >= n)
            return;
        if ((v >> k) & 1u)
            bytes[byte] |= static_cast<unsigned char>(1u << (bit & 7));
    }
}

}  // namespace

QOR_BEGIN_C

t_errorcode binarydata_appendtodictionary(const void* bytes, t_atom_long n, t_symbol* key, t_symbol* name,
                                          t_dictionary* d)
{
    if (!d || !key || n < 0 || (n > 0 && !bytes))
        return QOR_ERR_GENERIC;
    const t_atom_long chars = (8 * n + 5) / 6;
    char* text = sysmem_newptr(static_cast<t_ptr_int>(chars + 1));
    if (!text)
        return QOR_ERR_GENERIC;
    const auto* in = static_cast<const unsigned char*>(bytes);
    for (t_atom_long i = 0; i < chars; ++i)
        text[i] = kAlphabet[read6(in, n, 6 * i)];
    text[chars] = 0;

    t_string* s = string_new("");
    if (!s) {
        sysmem_freeptr(text);
        return QOR_ERR_GENERIC;
    }
    string_setptr(s, text);
    t_atom atoms[3];
    atom_setlong(&atoms[0], n);
    atom_setsym(&atoms[1], name ? name : QOR_CSYM(empty));
    atom_setobj(&atoms[2], s);
    t_atomarray* a = atomarray_new(3, atoms);
    if (!a || atomarray_getsize(a) != 3) {
        if (a)
            object_free(a);
        object_free(s);
        return QOR_ERR_GENERIC;
    }
    // The array owns the string, so freeing the dictionary frees the text.
    atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
    if (dictionary_appendatomarray(d, key, reinterpret_cast<t_object*>(a)) != QOR_ERR_NONE) {
        object_free(a);
        return QOR_ERR_GENERIC;
    }
    return QOR_ERR_NONE;
}

t_errorcode atomarray_decodebinarydata(t_atomarray* a, void** bytes, t_atom_long* n, t_symbol** name)
{
    if (!a || !bytes || !n || !name)
        return QOR_ERR_GENERIC;
    *bytes = nullptr;
    *n = 0;
    *name = nullptr;
    if (!object_classname_compare(a, QOR_CSYM(atomarray)))
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms(a, &ac, &av) != QOR_ERR_NONE || ac < 3 || !av)
        return QOR_ERR_GENERIC;
    const t_atom_long count = atom_getlong(&av[0]);
    if (count <= 0)
        return QOR_ERR_GENERIC;
    void* holder = atom_getobj(&av[2]);
    if (!holder || !object_classname_compare(holder, QOR_CSYM(string)))
        return QOR_ERR_GENERIC;
    auto* out = reinterpret_cast<unsigned char*>(sysmem_newptrclear(static_cast<t_ptr_int>(count)));
    if (!out)
        return QOR_ERR_GENERIC;
    const char* text = string_getptr(static_cast<t_string*>(holder));
    if (text) {
        // Characters beyond those the byte count needs carry no data.
        const t_atom_long needed = (8 * count + 5) / 6;
        for (t_atom_long i = 0; text[i]; ++i) {
            const unsigned char v = kTable[static_cast<unsigned char>(text[i])];
            if (v == kInvalid) {
                sysmem_freeptr(out);
                return QOR_ERR_GENERIC;
            }
            if (i < needed)
                write6(out, count, 6 * i, v);
        }
    }
    *bytes = out;
    *n = count;
    *name = atom_getsym(&av[1]);
    return QOR_ERR_NONE;
}

QOR_END_C
