// String objects: a NUL-terminated UTF-8 text held as an object, with growth by
// appends (512 spare bytes each time it grows) and exact reservation.
// No lock: a string is used by one thread at a time. Also here: the striped
// locks that make the in-place string-to-symbol conversion inside containers
// safe when several threads read the same container.
#include "qor/qor_string.h"
#include "core/object/prelude.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/object/blockcache.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/values/string_atom.h"
#include "core/object/objectlayer.h"

using qor::valuekit::add_private_methods;
using qor::valuekit::as_method;

namespace {

t_class* s_string_class = nullptr;

// Bytes of a text, treating null as empty.
size_t text_length(const char* t)
{
    return t ? std::strlen(t) : 0;
}

// A short string made by string_new_len keeps its text in its own block, right
// after the record: one block instead of two. Such a text is never given back
// on its own; it goes with the record.
inline char* inline_text(t_string* x)
{
    return reinterpret_cast<char*>(x + 1);
}

// Gives back a text the string no longer uses (an inline text goes with the record).
inline void drop_text(t_string* x, char* text)
{
    if (text && text != inline_text(x))
        qor::blockcache::give(text);
}

char* copy_text(const char* t, size_t len)
{
    char* p = static_cast<char*>(qor::blockcache::take(static_cast<t_ptr_int>(len + 1)));
    if (!p)
        return nullptr;
    if (len)
        std::memcpy(p, t, len);
    p[len] = 0;
    return p;
}

void set_copy(t_string* x, const char* text)
{
    drop_text(x, x->s_text);
    size_t len = text_length(text);
    x->s_text = copy_text(text ? text : "", len);
    x->s_size = x->s_text ? static_cast<t_atom_long>(len + 1) : 0;
}

using qor::valuekit::kAtomBeingWritten;
using qor::valuekit::kStripes;
using qor::valuekit::s_stripes;
using qor::valuekit::Stripe;
using qor::valuekit::stripe_of;

class AtomLock {
public:
    explicit AtomLock(const t_atom* a)
        : m_s(stripe_of(a))
    {
        while (m_s.busy.exchange(true, std::memory_order_acquire))
            while (m_s.busy.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    ~AtomLock() { m_s.busy.store(false, std::memory_order_release); }
    AtomLock(const AtomLock&) = delete;
    AtomLock& operator=(const AtomLock&) = delete;

private:
    Stripe& m_s;
};

int16_t load_type(const t_atom* a)
{
    return std::atomic_ref<int16_t>(const_cast<int16_t&>(a->a_type)).load(std::memory_order_acquire);
}

bool is_live_string(const t_atom* a)
{
    if (a->a_type != A_OBJ || !qor::is_object(a->a_w.w_obj))
        return false;
    // an object of the kernel's own string class is one without asking its name
    const t_object* o = a->a_w.w_obj;
    if (s_string_class && o->o_messlist && qor::header_class(o) == s_string_class)
        return true;
    return atomisstring(const_cast<t_atom*>(a));
}

// Moves the text (len characters and the terminator) into a new buffer of
// size bytes; false, with the text unchanged, when none can be had.
// keep_old: the old buffer is handed back through it instead of being freed
// (the caller still reads from it).
bool move_to_buffer(t_string* x, size_t len, t_atom_long size, char** keep_old = nullptr)
{
    char* fresh = sysmem_newptr(size);
    if (!fresh)
        return false;
    std::memcpy(fresh, x->s_text ? x->s_text : "", len + 1);
    if (keep_old)
        *keep_old = x->s_text;
    else
        drop_text(x, x->s_text);
    x->s_text = fresh;
    x->s_size = size;
    return true;
}

}  // namespace

namespace qor::valuekit {

AtomGuard::AtomGuard(const t_atom* a)
    : m_stripe(&stripe_of(a))
{
    auto* st = static_cast<Stripe*>(m_stripe);
    while (st->busy.exchange(true, std::memory_order_acquire))
        while (st->busy.load(std::memory_order_relaxed))
            std::this_thread::yield();
}

void AtomGuard::unlock()
{
    if (m_stripe) {
        static_cast<Stripe*>(m_stripe)->busy.store(false, std::memory_order_release);
        m_stripe = nullptr;
    }
}

void AllAtomsGuard::lock()
{
    if (m_held)
        return;
    for (Stripe& st : s_stripes)
        while (st.busy.exchange(true, std::memory_order_acquire))
            while (st.busy.load(std::memory_order_relaxed))
                std::this_thread::yield();
    m_held = true;
}

void AllAtomsGuard::unlock()
{
    if (!m_held)
        return;
    for (Stripe& st : s_stripes)
        st.busy.store(false, std::memory_order_release);
    m_held = false;
}

Stripe s_stripes[kStripes];

void atom_load_locked(t_atom* dst, const t_atom* src)
{
    AtomLock lock(src);
    *dst = *src;
}

static void atom_exchange_held(t_atom* dst, const t_atom* value, t_atom* old);

void atom_store(t_atom* dst, const t_atom* value)
{
    t_atom old;
    atom_exchange(dst, value, &old);
}

void atom_exchange(t_atom* dst, const t_atom* value, t_atom* old)
{
    AtomLock lock(dst);
    atom_exchange_held(dst, value, old);
}

// With the atom's lock held.
static void atom_exchange_held(t_atom* dst, const t_atom* value, t_atom* old)
{
    *old = *dst;
    Stripe& st = stripe_of(dst);
    st.seq.fetch_add(1, std::memory_order_relaxed);   // odd: a store is under way
    std::atomic_ref<int16_t> type(dst->a_type);
    type.store(kAtomBeingWritten, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::atomic_ref<t_atom_long>(dst->a_w.w_long).store(value->a_w.w_long, std::memory_order_relaxed);
    type.store(value->a_type, std::memory_order_release);
    st.seq.fetch_add(1, std::memory_order_release);   // even again
}

t_symbol* atom_load_class(t_atom* dst, const t_atom* src)
{
    if (load_plain(dst, src))
        return nullptr;
    AtomLock lock(src);
    *dst = *src;
    // a number read here (a store overlapped the read without the lock) is no object
    t_object* o = dst->a_w.w_obj;
    return dst->a_type == A_OBJ && qor::is_object(o) ? object_classname(o) : nullptr;
}

// With the atom's lock held: a live string atom becomes its text's symbol;
// answers the string, for the caller to free once the lock is let go (null
// when the atom held none).
static t_object* convert_held(t_atom* a)
{
    if (!is_live_string(a))
        return nullptr;
    t_object* old = a->a_w.w_obj;
    const char* text = reinterpret_cast<t_string*>(old)->s_text;
    t_atom sym;
    atom_setsym(&sym, gensym(text ? text : ""));
    t_atom was;
    atom_exchange_held(a, &sym, &was);   // as atom_store does: readers without the lock see it whole
    return old;
}

long atom_string_convert(t_atom* a)
{
    if (!a || load_type(a) != A_OBJ)
        return 0;
    t_object* old = nullptr;
    {
        AtomLock lock(a);
        old = convert_held(a);
    }
    if (!old)
        return 0;
    qor::blockcache::object_give(old);
    return 1;
}

long atom_string_convert_at(t_atom* a, t_atom* const* storage, const t_atom* base)
{
    if (!a || load_type(a) != A_OBJ)
        return 0;
    t_object* old = nullptr;
    {
        // the writer moves the storage holding every atom's lock: under this
        // one, either the move is done (and seen here) or it has not begun
        AtomLock lock(a);
        if (std::atomic_ref<t_atom*>(const_cast<t_atom*&>(*storage)).load(std::memory_order_acquire) != base)
            return -1;
        old = convert_held(a);
    }
    if (!old)
        return 0;
    qor::blockcache::object_give(old);
    return 1;
}

long atom_holds_string(const t_atom* a)
{
    if (!a || load_type(a) != A_OBJ)
        return 0;
    AtomLock lock(a);
    return is_live_string(a) ? 1 : 0;
}

const char* atom_string_text(const t_atom* a)
{
    if (!a || load_type(a) != A_OBJ)
        return nullptr;
    AtomLock lock(a);
    if (!is_live_string(a))
        return nullptr;
    const char* t = reinterpret_cast<t_string*>(a->a_w.w_obj)->s_text;
    return t ? t : "";
}

}  // namespace qor::valuekit

QOR_BEGIN_C

t_errorcode string_initclass(void)
{
    if (s_string_class)
        return QOR_ERR_NONE;
    t_class* c = class_new("string", as_method(string_new), as_method(string_free), sizeof(t_string), nullptr,
                           A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    add_private_methods(c, {
        {"getptr", as_method(string_getptr)},
        {"reserve", as_method(string_reserve)},
        {"append", as_method(string_append)},
        {"chop", as_method(string_chop)},
        {"getvalueof", as_method(string_getvalueof)},
        {"setvalueof", as_method(string_setvalueof)},
        {"getvaluetext", as_method(string_getvaluetext)},
        {"setvaluetext", as_method(string_setvaluetext)},
        {"object_clone", as_method(string_clone)},
        {"setptr", as_method(string_setptr)},
        {"serializeblob", as_method(string_serializeblob)},
        {"deserializeblob", as_method(string_deserializeblob)},
    });
    class_register(QOR_CSYM(nobox), c);
    qor::blockcache::register_class(c, reinterpret_cast<void (*)(void*)>(string_free));
    s_string_class = c;
    return QOR_ERR_NONE;
}

t_string* string_new_len(const char* text, size_t len)
{
    if (!s_string_class)
        string_initclass();
    // the record and the text in one block when the class is the plain one
    // and the block stays small
    const auto whole = static_cast<t_ptr_int>(sizeof(t_string) + len + 1);
    if (s_string_class->c_size == static_cast<long>(sizeof(t_string)) && !s_string_class->c_obexoffset &&
        !(s_string_class->c_flags & (CLASS_FLAG_BOX | CLASS_FLAG_PARAMETER)) && !s_string_class->c_shortheader &&
        whole <= qor::blockcache::kMaxCachedSize && len < sizeof(t_string) * 4) {
        auto* x = static_cast<t_string*>(qor::blockcache::take(whole));
        if (!x)
            return nullptr;
        qor::objectlayer::header_init(reinterpret_cast<t_object*>(x), s_string_class);
        x->s_text = inline_text(x);
        if (len)
            std::memcpy(x->s_text, text, len);
        x->s_text[len] = 0;
        x->s_size = static_cast<t_atom_long>(len + 1);
        return x;
    }
    auto* x = reinterpret_cast<t_string*>(qor::blockcache::object_take(s_string_class));
    if (!x)
        return nullptr;
    x->s_text = copy_text(text, len);
    x->s_size = x->s_text ? static_cast<t_atom_long>(len + 1) : 0;
    return x;
}

t_string* string_new(const char* text)
{
    if (!s_string_class)
        string_initclass();
    auto* x = static_cast<t_string*>(object_alloc(s_string_class));
    if (!x)
        return nullptr;
    x->s_text = nullptr;
    x->s_size = 0;
    if (text) {
        size_t len = std::strlen(text);
        x->s_text = copy_text(text, len);
        x->s_size = x->s_text ? static_cast<t_atom_long>(len + 1) : 0;
    }
    return x;
}

void string_free(t_string* x)
{
    if (x && x->s_text) {
        drop_text(x, x->s_text);
        x->s_text = nullptr;
        x->s_size = 0;
    }
}

const char* string_getptr(t_string* x)
{
    return x ? x->s_text : nullptr;
}

void string_setptr(t_string* x, char* text)
{
    if (!x)
        return;
    if (x->s_text != text)
        drop_text(x, x->s_text);
    x->s_text = text;
    x->s_size = text ? static_cast<t_atom_long>(std::strlen(text) + 1) : 0;
}

void string_reserve(t_string* x, long n)
{
    if (!x || n <= 0 || x->s_size >= n)
        return;
    move_to_buffer(x, text_length(x->s_text), n);
}

void string_append(t_string* x, const char* text)
{
    if (!x || !text)
        return;
    size_t len = text_length(x->s_text);
    size_t add = std::strlen(text);
    char* old = nullptr;   // the old buffer while text may still point into it
    if (static_cast<t_atom_long>(len + add) >= x->s_size || !x->s_text) {
        t_atom_long size = x->s_size + static_cast<t_atom_long>(add) + 512;
        if (size < static_cast<t_atom_long>(len + add + 1))
            size = static_cast<t_atom_long>(len + add + 1);
        const auto at = reinterpret_cast<uintptr_t>(text);
        const auto base = reinterpret_cast<uintptr_t>(x->s_text);
        const bool inside = x->s_text && at >= base && at - base < static_cast<uintptr_t>(x->s_size);
        if (!move_to_buffer(x, len, size, inside ? &old : nullptr))
            return;
    }
    std::memmove(x->s_text + len, text, add);
    x->s_text[len + add] = 0;
    drop_text(x, old);
}

long string_chop(t_string* x, long n)
{
    if (!x)
        return 0;
    long len = static_cast<long>(text_length(x->s_text));
    long result = len - n;
    if (x->s_text) {
        if (n >= len)
            x->s_text[0] = 0;
        else if (n > 0)
            x->s_text[len - n] = 0;
    }
    return result;
}

t_errorcode string_setvaluetext(t_string* x, const char* text)
{
    if (!x)
        return QOR_ERR_GENERIC;
    set_copy(x, text);
    return QOR_ERR_NONE;
}

t_errorcode string_getvaluetext(t_string* x, long* size, char** text)
{
    if (!x || !size || !text)
        return QOR_ERR_GENERIC;
    const char* src = x->s_text ? x->s_text : "";
    size_t len = std::strlen(src);
    if (*size <= 0 || !*text) {
        *text = sysmem_newptr(static_cast<t_ptr_int>(len + 1));
        if (!*text) {
            *size = 0;
            return QOR_ERR_GENERIC;
        }
        *size = static_cast<long>(len + 1);
    }
    size_t n = static_cast<size_t>(*size - 1);
    if (n > len)
        n = len;
    std::memcpy(*text, src, n);
    (*text)[n] = 0;
    return QOR_ERR_NONE;
}

t_errorcode string_getvalueof(t_string* x, long* ac, t_atom** av)
{
    if (!x || !ac || !av)
        return QOR_ERR_GENERIC;
    return atom_setparse(ac, av, x->s_text ? x->s_text : "");
}

t_errorcode string_setvalueof(t_string* x, long ac, t_atom* av)
{
    if (!x)
        return QOR_ERR_GENERIC;
    long size = 0;
    char* text = nullptr;
    t_errorcode err = atom_gettext(ac, av, &size, &text, 0);
    if (err != QOR_ERR_NONE || !text)
        return err != QOR_ERR_NONE ? err : t_errorcode(QOR_ERR_OUT_OF_MEM);
    drop_text(x, x->s_text);
    x->s_text = text;
    x->s_size = size;
    return QOR_ERR_NONE;
}

t_string* string_clone(t_string* x)
{
    if (!x)
        return nullptr;
    auto* copy = static_cast<t_string*>(object_clone_generic(x));
    if (!copy)
        return nullptr;
    copy->s_text = nullptr;
    copy->s_size = 0;
    if (x->s_text) {
        size_t len = std::strlen(x->s_text);
        copy->s_text = copy_text(x->s_text, len);
        copy->s_size = copy->s_text ? static_cast<t_atom_long>(len + 1) : 0;
    }
    return copy;
}

t_errorcode string_serializeblob(t_string* x, t_handle* h)
{
    if (!x || !h)
        return QOR_ERR_GENERIC;
    size_t len = text_length(x->s_text);
    t_handle out = sysmem_newhandle(static_cast<t_ptr_int>(len + 1));
    if (!out)
        return QOR_ERR_GENERIC;
    if (len)
        std::memcpy(*out, x->s_text, len);
    (*out)[len] = 0;
    *h = out;
    return QOR_ERR_NONE;
}

t_errorcode string_deserializeblob(t_string* x, long bytes, const char* text)
{
    if (!x)
        return QOR_ERR_GENERIC;
    drop_text(x, x->s_text);
    x->s_text = nullptr;
    x->s_size = 0;
    if (bytes <= 0)
        return QOR_ERR_GENERIC;
    char* fresh = sysmem_newptr(bytes);
    if (!fresh)
        return QOR_ERR_GENERIC;
    size_t n = text ? strnlen(text, static_cast<size_t>(bytes - 1)) : 0;
    if (n)
        std::memcpy(fresh, text, n);
    fresh[n] = 0;
    x->s_text = fresh;
    x->s_size = bytes;
    return QOR_ERR_NONE;
}

QOR_END_C
