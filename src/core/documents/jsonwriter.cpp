// JSON writer: writes dictionaries and atomarrays as the indented JSON text of
// the stored files (tabs, " : " between key and value, arrays on one line, a
// separator line after a nested dictionary) into a growable handle.
//
// A writer belongs to one thread at a time. The output handle doubles when
// full and always keeps room for the terminator, which each entry point writes
// once at its end; numbers are formatted without the C locale's help
// (independent of the process locale). Container values may be read by other threads at the
// same time: string values are read under their atom's lock.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/object/prelude.h"
#include "core/values/string_atom.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/objectlayer.h"

using qor::valuekit::as_method;
using qor::valuekit::AtomGuard;

// The writer object (nobox class "jsonwriter").
struct jsonwriter {
    t_object ob;
    t_atom_long level;
    t_handle output;      // NUL-terminated text
    t_atom_long length;   // bytes written
    long entryflag;       // an entry was written at the current dictionary level
    long detached;
    // private
    t_atom_long capacity; // bytes the handle holds
    long failed;          // the handle could not grow: output is cut
};

namespace {

t_class* s_writer_class = nullptr;
t_symbol* s_dictionary = nullptr;
t_symbol* s_atomarray = nullptr;
t_symbol* s_string = nullptr;

// Room for n more bytes and the terminator.
bool reserve(t_jsonwriter* x, t_atom_long n)
{
    if (x->failed || !x->output)
        return false;
    const t_atom_long need = x->length + n + 1;
    if (need <= x->capacity)
        return true;
    const t_atom_long cap = need * 2;
    if (sysmem_resizehandle(x->output, static_cast<t_ptr_int>(cap)) != 0) {
        x->failed = 1;
        return false;
    }
    x->capacity = cap;
    return true;
}

void write(t_jsonwriter* x, const char* text, size_t n)
{
    if (!reserve(x, static_cast<t_atom_long>(n)))
        return;
    char* p = *x->output + x->length;
    std::memcpy(p, text, n);
    x->length += static_cast<t_atom_long>(n);
}

// Ends the text written so far (reserve always leaves room for it).
void terminate(t_jsonwriter* x)
{
    if (x->output && *x->output && x->length < x->capacity)
        (*x->output)[x->length] = 0;
}

template <size_t N>
void write_lit(t_jsonwriter* x, const char (&text)[N])
{
    write(x, text, N - 1);
}

void write_indent(t_jsonwriter* x)
{
    t_atom_long n = x->level < 0 ? 0 : (x->level > 511 ? 511 : x->level);
    if (!n || !reserve(x, n))
        return;
    std::memset(*x->output + x->length, '\t', static_cast<size_t>(n));
    x->length += n;
}

// Text as a JSON string. Control bytes the reader would drop are escaped too,
// so every text reads back as it was written.
void write_string(t_jsonwriter* x, const char* text)
{
    const size_t len = text ? std::strlen(text) : 0;
    if (!reserve(x, static_cast<t_atom_long>(len * 6 + 2)))
        return;
    char* out = *x->output + x->length;
    char* p = out;
    *p++ = '"';
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *p++ = static_cast<char>(c);
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '\b': *p++ = 'b'; break;
        case '\t': *p++ = 't'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\f': *p++ = 'f'; break;
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
            break;
        }
    }
    *p++ = '"';
    x->length += p - out;
}

void write_long(t_jsonwriter* x, t_atom_long v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    write(x, buf, static_cast<size_t>(r.ptr - buf));
}

void write_float(t_jsonwriter* x, double v)
{
    if (!std::isfinite(v)) {
        object_warn(nullptr, "detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0");
        write_lit(x, "0.");
        return;
    }
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    char* end = r.ptr;
    char* point = static_cast<char*>(std::memchr(buf, '.', static_cast<size_t>(end - buf)));
    if (point) {
        while (end - point > 2 && end[-1] == '0')
            --end;
    }
    write(x, buf, static_cast<size_t>(end - buf));
}

void write_dictionary(t_jsonwriter* x, t_dictionary* d);
void write_atomarray(t_jsonwriter* x, t_atomarray* a);
t_errorcode write_atom(t_jsonwriter* x, t_atom* a);

// One value of a container, read under its atom's lock while it may be a string.
t_errorcode write_value(t_jsonwriter* x, const t_atom* src)
{
    t_atom a;
    if (std::atomic_ref<int16_t>(const_cast<int16_t&>(src->a_type)).load(std::memory_order_acquire) != A_OBJ) {
        a = *src;   // only an object value can change under a concurrent reader
        return write_atom(x, &a);
    }
    AtomGuard guard(src);
    a = *src;
    t_object* o = a.a_w.w_obj;
    if (qor::is_object(o) && object_classname(o) == s_string) {
        write_string(x, reinterpret_cast<t_string*>(o)->s_text);
        return QOR_ERR_NONE;
    }
    guard.unlock();
    return write_atom(x, &a);
}

// Asks for an entry's key name and object value (a hint only: racy reads are harmless).
inline void prefetch_entry(t_dictionary_entry* e)
{
    if (!e)
        return;
    if (t_symbol* k = std::atomic_ref<t_symbol*>(e->de_key).load(std::memory_order_relaxed))
        __builtin_prefetch(k);
    if (std::atomic_ref<int16_t>(e->de_value.a_type).load(std::memory_order_relaxed) == A_OBJ)
        if (t_object* o = std::atomic_ref<t_object*>(e->de_value.a_w.w_obj).load(std::memory_order_relaxed))
            __builtin_prefetch(o);
}

void write_dictionary(t_jsonwriter* x, t_dictionary* d)
{
    write_indent(x);
    write_lit(x, "{\n");
    ++x->level;
    const long saved = x->entryflag;
    x->entryflag = 0;
    if (d && d->d_linklist) {
        // The entries are scattered records: while one entry is written, the
        // node three ahead, the entry two ahead and the key and value of the
        // next one are fetched, each from a record asked for an entry earlier.
        t_llelem* n = d->d_linklist->l_head;
        if (n) {
            prefetch_entry(static_cast<t_dictionary_entry*>(n->thing));
            if (t_llelem* n1 = n->next) {
                __builtin_prefetch(n1->thing);
                __builtin_prefetch(n1->next);
            }
        }
        for (; n; n = n->next) {
            t_llelem* n1 = n->next;
            t_llelem* n2 = n1 ? n1->next : nullptr;
            if (n2) {
                __builtin_prefetch(n2->next);
                __builtin_prefetch(n2->thing);
            }
            if (n1)
                prefetch_entry(static_cast<t_dictionary_entry*>(n1->thing));
            auto* e = static_cast<t_dictionary_entry*>(n->thing);
            if (!e)
                continue;
            if (x->entryflag)
                write_lit(x, ",\n");
            else
                x->entryflag = 1;
            write_indent(x);
            write_string(x, e->de_key ? e->de_key->s_name : "");
            write_lit(x, " : ");
            write_value(x, &e->de_value);
        }
    }
    x->entryflag = saved;
    --x->level;
    write_lit(x, "\n");
    write_indent(x);
    write_lit(x, "}\n");
}

void write_atomarray(t_jsonwriter* x, t_atomarray* a)
{
    const t_atom_long n = atomarray_getsize(a);
    write_lit(x, "[ ");
    ++x->level;
    for (t_atom_long i = 0; i < n; ++i) {
        if (i)
            write_lit(x, ", ");
        write_value(x, &a->av[i]);
    }
    --x->level;
    write_lit(x, " ]");
}

t_errorcode write_atom(t_jsonwriter* x, t_atom* a)
{
    switch (a->a_type) {
    case A_NOTHING: write_lit(x, "null"); return QOR_ERR_NONE;
    case A_LONG: write_long(x, a->a_w.w_long); return QOR_ERR_NONE;
    case A_FLOAT: write_float(x, a->a_w.w_float); return QOR_ERR_NONE;
    case A_SYM: {
        t_symbol* s = a->a_w.w_sym;
        const char* name = s ? s->s_name : nullptr;
        if (name && (name[0] == ';' || name[0] == ',' || name[0] == '$') && name[1] == 0) {
            char buf[16];
            int n = std::snprintf(buf, sizeof buf, "\"\\u%.4x\"", static_cast<unsigned>(static_cast<unsigned char>(name[0])));
            write(x, buf, static_cast<size_t>(n));
        } else {
            write_string(x, name ? name : "");
        }
        return QOR_ERR_NONE;
    }
    case A_OBJ: {
        t_object* o = a->a_w.w_obj;
        t_symbol* cn = (qor::is_object(o)) ? object_classname(o) : nullptr;
        if (cn == s_dictionary) {
            write_dictionary(x, reinterpret_cast<t_dictionary*>(o));
            return QOR_ERR_NONE;
        }
        if (cn == s_atomarray) {
            write_atomarray(x, reinterpret_cast<t_atomarray*>(o));
            return QOR_ERR_NONE;
        }
        if (cn == s_string) {
            write_string(x, reinterpret_cast<t_string*>(o)->s_text);
            return QOR_ERR_NONE;
        }
        write_string(x, cn ? cn->s_name : "");
        return QOR_ERR_GENERIC;
    }
    case A_SEMI: write_lit(x, "\";\""); return QOR_ERR_GENERIC;
    case A_COMMA: write_lit(x, "\",\""); return QOR_ERR_GENERIC;
    case A_DOLLAR: {
        char buf[40];
        int n = std::snprintf(buf, sizeof buf, "$%lld", static_cast<long long>(a->a_w.w_long));
        buf[n] = 0;
        write_string(x, buf);
        return QOR_ERR_GENERIC;
    }
    case A_DOLLSYM: {
        t_symbol* s = a->a_w.w_sym;
        if (!s) {
            write_lit(x, "\"\"");
        } else {
            const size_t len = std::strlen(s->s_name);
            char small[256];
            char* buf = len + 2 <= sizeof small ? small : sysmem_newptr(static_cast<t_ptr_int>(len + 2));
            if (buf) {
                buf[0] = '$';
                std::memcpy(buf + 1, s->s_name, len + 1);
                write_string(x, buf);
                if (buf != small)
                    sysmem_freeptr(buf);
            }
        }
        return QOR_ERR_GENERIC;
    }
    default:
        post("jsonwriter_writeatom: unsupported atom type: %d", static_cast<int>(a->a_type));
        write_lit(x, "null");
        return QOR_ERR_GENERIC;
    }
}

}  // namespace

QOR_BEGIN_C

t_errorcode jsonwriter_initclass(void)
{
    if (s_writer_class)
        return QOR_ERR_NONE;
    s_dictionary = QOR_CSYM(dictionary);
    s_atomarray = QOR_CSYM(atomarray);
    s_string = QOR_CSYM(string);
    t_class* c = class_new("jsonwriter", as_method(jsonwriter_new), as_method(jsonwriter_free), sizeof(t_jsonwriter),
                           nullptr, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    class_addmethod(c, as_method(jsonwriter_writedictionary), "writedictionary", A_CANT, 0);
    class_addmethod(c, as_method(jsonwriter_writeatomarray), "writeatomarray", A_CANT, 0);
    class_addmethod(c, as_method(jsonwriter_writeatom), "writeatom", A_CANT, 0);
    class_addmethod(c, as_method(jsonwriter_getoutput), "getoutput", A_CANT, 0);
    class_addmethod(c, as_method(jsonwriter_detachoutput), "detachoutput", A_CANT, 0);
    class_addmethod(c, as_method(method_true), "class_jsonwriter", A_CANT, 0);
    class_register(QOR_CSYM(nobox), c);
    s_writer_class = c;
    return QOR_ERR_NONE;
}

t_jsonwriter* jsonwriter_new(void)
{
    if (!s_writer_class)
        jsonwriter_initclass();
    auto* x = static_cast<t_jsonwriter*>(object_alloc(s_writer_class));
    if (!x)
        return nullptr;
    x->level = 0;
    x->length = 0;
    x->entryflag = 0;
    x->detached = 0;
    x->failed = 0;
    x->output = sysmem_newhandle(1);
    x->capacity = x->output ? 1 : 0;
    if (x->output)
        (*x->output)[0] = 0;
    return x;
}

void jsonwriter_free(t_jsonwriter* x)
{
    if (!x)
        return;
    if (x->output && !x->detached)
        sysmem_freehandle(x->output);
    x->output = nullptr;
}

t_errorcode jsonwriter_writedictionary(t_jsonwriter* x, t_dictionary* d)
{
    if (!x)
        return QOR_ERR_GENERIC;
    write_dictionary(x, d);
    terminate(x);
    return QOR_ERR_NONE;
}

t_errorcode jsonwriter_writeatomarray(t_jsonwriter* x, t_atomarray* a)
{
    if (!x)
        return QOR_ERR_GENERIC;
    write_atomarray(x, a);
    terminate(x);
    return QOR_ERR_NONE;
}


t_errorcode jsonwriter_writeatom(t_jsonwriter* x, t_atom* a)
{
    if (!x || !a)
        return QOR_ERR_GENERIC;
    const t_errorcode err = write_atom(x, a);
    terminate(x);
    return err;
}

t_errorcode jsonwriter_getoutput(t_jsonwriter* x, t_handle* h)
{
    if (!x || !h)
        return QOR_ERR_GENERIC;
    if (x->output && x->capacity != x->length + 1) {
        if (sysmem_resizehandle(x->output, static_cast<t_ptr_int>(x->length + 1)) == 0)
            x->capacity = x->length + 1;
    }
    *h = x->output;
    return QOR_ERR_NONE;
}

void jsonwriter_detachoutput(t_jsonwriter* x, long flag)
{
    if (x)
        x->detached = flag ? 1 : 0;
}

t_errorcode dictionary_serializeblob(t_dictionary* d, t_handle* h)
{
    if (!d || !h)
        return QOR_ERR_GENERIC;
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return QOR_ERR_GENERIC;
    t_errorcode err = jsonwriter_writedictionary(w, d);
    if (!err) {
        jsonwriter_getoutput(w, h);
        jsonwriter_detachoutput(w, 1);
    }
    object_free(w);
    return err;
}

QOR_END_C
