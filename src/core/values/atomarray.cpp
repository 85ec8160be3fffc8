// Atom arrays: a contiguous list of atoms as an object, optionally owning the
// objects among its atoms (flag 1, honoured only when the whole array is freed).
//
// No lock; callers that share an array serialise their own access. The storage
// has room for at least `ac` atoms; appends grow it geometrically so repeated
// appends stay linear, every other change sizes it to the count. An array held
// in a dictionary is also read by threads that take no lock: the dictionary
// grows it through atomarray_append_shared, and the readers here load the
// count before the storage.
#include "qor/qor_atomarray.h"
#include "core/object/prelude.h"

#include <atomic>
#include <cstring>
#include <optional>

#include "core/object/blockcache.h"
#include "core/values/string_atom.h"
#include "core/values/warm_span.h"
#include "qor/qor_atom.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/objectlayer.h"

using qor::valuekit::add_private_methods;
using qor::valuekit::as_method;

namespace {

t_class* s_atomarray_class = nullptr;

t_atom* alloc_atoms(t_atom_long n)
{
    return static_cast<t_atom*>(qor::blockcache::take(static_cast<t_ptr_int>(n * sizeof(t_atom))));
}

void release_storage(t_atomarray* x)
{
    if (x->av)
        qor::blockcache::give(x->av);
    x->av = nullptr;
    x->ac = 0;
    x->capacity = 0;
}

// Storage of exactly n atoms holding a copy of av; false (array emptied) when it cannot be had.
bool set_exact(t_atomarray* x, t_atom_long n, const t_atom* av)
{
    release_storage(x);
    if (n <= 0)
        return true;
    t_atom* fresh = alloc_atoms(n);
    if (!fresh)
        return false;
    if (av)
        std::memcpy(fresh, av, static_cast<size_t>(n) * sizeof(t_atom));
    else
        std::memset(fresh, 0, static_cast<size_t>(n) * sizeof(t_atom));
    x->av = fresh;
    x->ac = n;
    x->capacity = n;
    return true;
}

// Room for `need` atoms, keeping the current ones.
bool reserve(t_atomarray* x, t_atom_long need)
{
    if (need <= x->capacity && x->av)
        return true;
    t_atom_long cap = x->capacity > 0 ? x->capacity * 2 : 4;
    if (cap < need)
        cap = need;
    t_atom* fresh = alloc_atoms(cap);
    if (!fresh)
        return false;
    if (x->av) {
        std::memcpy(fresh, x->av, static_cast<size_t>(x->ac) * sizeof(t_atom));
        qor::blockcache::give(x->av);
    }
    x->av = fresh;
    x->capacity = cap;
    return true;
}

// The count, then the storage: a writer appending for readers without a lock
// (atomarray_append_shared) publishes a grown storage before the count that
// needs it, so the count read here never exceeds what the storage read holds.
inline t_atom_long load_count(const t_atomarray* x)
{
    return std::atomic_ref<t_atom_long>(const_cast<t_atom_long&>(x->ac)).load(std::memory_order_acquire);
}

inline t_atom* load_storage(const t_atomarray* x)
{
    return std::atomic_ref<t_atom*>(const_cast<t_atom*&>(x->av)).load(std::memory_order_acquire);
}

// Whether a reader may be turning string atoms among these into symbols in
// place: an object atom, or one being changed now (its type marked). A type
// read with acquire: an atom such a reader has changed already is then read
// whole (the change stores the type last, with release).
bool holds_objects(const t_atom* av, t_atom_long n)
{
    for (t_atom_long i = 0; i < n; ++i) {
        const short type = std::atomic_ref<short>(const_cast<short&>(av[i].a_type)).load(std::memory_order_acquire);
        if (type == A_OBJ || type == qor::valuekit::kAtomBeingWritten)
            return true;
    }
    return false;
}

}  // namespace

QOR_BEGIN_C

t_errorcode atomarray_append_shared(t_atomarray* x, long n, const t_atom* av, t_atom** old)
{
    *old = nullptr;
    if (!x)
        return QOR_ERR_GENERIC;
    if (n <= 0 || !av)
        return QOR_ERR_NONE;
    const t_atom_long ac = x->ac;
    t_atom* const was = x->av;
    if (was && ac + n <= x->capacity) {
        // past the count: no reader reads there until the count is published
        std::memmove(was + ac, av, static_cast<size_t>(n) * sizeof(t_atom));
        std::atomic_ref<t_atom_long>(x->ac).store(ac + n, std::memory_order_release);
        return QOR_ERR_NONE;
    }
    t_atom_long cap = x->capacity > 0 ? x->capacity * 2 : 4;
    if (cap < ac + n)
        cap = ac + n;
    t_atom* fresh = alloc_atoms(cap);
    if (!fresh)
        return QOR_ERR_OUT_OF_MEM;
    std::memcpy(fresh + ac, av, static_cast<size_t>(n) * sizeof(t_atom));   // av may lie in the old storage
    {
        // A reader may turn a string atom of the old storage into its symbol
        // (freeing the string) at any time: the copy and the move are made
        // while no such change can run, and a reader that changes an atom
        // after them finds the storage moved and reads the new one instead.
        // Only an object atom can change so, and none becomes one meanwhile.
        std::optional<qor::valuekit::AllAtomsGuard> guard;
        if (was && holds_objects(was, ac))
            guard.emplace();
        if (was)
            std::memcpy(fresh, was, static_cast<size_t>(ac) * sizeof(t_atom));
        x->capacity = cap;
        std::atomic_ref<t_atom*>(x->av).store(fresh, std::memory_order_release);
    }
    std::atomic_ref<t_atom_long>(x->ac).store(ac + n, std::memory_order_release);
    *old = was;
    return QOR_ERR_NONE;
}

t_errorcode atomarray_init(void)
{
    if (s_atomarray_class)
        return QOR_ERR_NONE;
    t_class* c = class_new("atomarray", as_method(atomarray_new), as_method(atomarray_free), sizeof(t_atomarray),
                           nullptr, A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    add_private_methods(c, {
        {"setatoms", as_method(atomarray_setatoms)},
        {"getatoms", as_method(atomarray_getatoms)},
        {"setatoms64", as_method(atomarray_setatoms64)},
        {"getatoms64", as_method(atomarray_getatoms64)},
        {"copyatoms", as_method(atomarray_copyatoms)},
        {"getvalueof", as_method(atomarray_copyatoms)},
        {"setvalueof", as_method(atomarray_setatoms)},
        {"getindex", as_method(atomarray_getindex)},
        {"setindex", as_method(atomarray_setindex)},
        {"duplicate", as_method(atomarray_duplicate)},
        {"getsize", as_method(atomarray_getsize)},
        {"object_clone", as_method(atomarray_clone)},
        {"append", as_method(atomarray_appendatom)},
        {"appendatoms", as_method(atomarray_appendatoms)},
        {"chuckindex", as_method(atomarray_chuckindex)},
        {"clear", as_method(atomarray_clear)},
        {"funall", as_method(atomarray_funall)},
        {"serializeblob", as_method(atomarray_serializeblob)},
        {"deserializeblob", as_method(atomarray_deserializeblob)},
        {"class_atomarray", as_method(method_true)},
    });
    class_register(QOR_CSYM(nobox), c);
    qor::blockcache::register_class(c, reinterpret_cast<void (*)(void*)>(atomarray_free));
    s_atomarray_class = c;
    return QOR_ERR_NONE;
}

t_atomarray* atomarray_new_owning(long ac, t_atom* av)
{
    if (!s_atomarray_class)
        atomarray_init();
    auto* x = reinterpret_cast<t_atomarray*>(qor::blockcache::object_take(s_atomarray_class));
    if (!x)
        return nullptr;
    x->ac = 0;
    x->av = nullptr;
    x->flags = ATOMARRAY_FLAG_FREECHILDREN;
    x->capacity = 0;
    if (ac > 0 && av && !set_exact(x, ac, av)) {
        x->flags = 0;
        qor::blockcache::object_give(x);
        return nullptr;
    }
    return x;
}

t_atomarray* atomarray_new(long ac, t_atom* av)
{
    if (!s_atomarray_class)
        atomarray_init();
    auto* x = static_cast<t_atomarray*>(object_alloc(s_atomarray_class));
    if (!x)
        return nullptr;
    x->ac = 0;
    x->av = nullptr;
    x->flags = 0;
    x->capacity = 0;
    if (ac > 0 && av)
        set_exact(x, ac, av);
    return x;
}

void atomarray_free(t_atomarray* x)
{
    if (!x)
        return;
    if ((x->flags & ATOMARRAY_FLAG_FREECHILDREN) && x->av) {
        // the children are scattered: each is asked for a few atoms ahead, so
        // their misses overlap instead of following one another
        // (and, half as far ahead, what a child's free reads first)
        constexpr t_atom_long kAhead = 8;
        auto child = [x](t_atom_long i) -> t_object* {
            return i < x->ac && x->av[i].a_type == A_OBJ ? x->av[i].a_w.w_obj : nullptr;
        };
        for (t_atom_long i = 0; i < kAhead; ++i)
            if (t_object* o = child(i))
                __builtin_prefetch(o);
        // children laid out one after another (a document just read): the
        // whole span of a child a few places on, up to where the next begins
        constexpr t_atom_long kSpanAhead = 3;
        for (t_atom_long i = 0; i < x->ac; ++i) {
            if (t_object* o = child(i + kAhead))
                __builtin_prefetch(o);
            if (t_object* o = child(i + kSpanAhead))
                qor::containers::warm_span(o, child(i + kSpanAhead + 1));
            if (t_object* o = child(i + kAhead / 2); qor::is_object(o) && o->o_messlist) {
                const t_symbol* cn = qor::header_class(o)->c_sym;
                void* inner = nullptr;
                if (cn == QOR_CSYM(dictionary))
                    inner = reinterpret_cast<t_dictionary*>(o)->d_linklist;
                else if (cn == QOR_CSYM(atomarray))
                    inner = reinterpret_cast<t_atomarray*>(o)->av;
                if (inner)
                    __builtin_prefetch(inner);
            }
            if (void* o = atom_getobj(&x->av[i]))
                qor::blockcache::object_give(o);
        }
    }
    release_storage(x);
}

void atomarray_flags(t_atomarray* x, long flags)
{
    if (x)
        x->flags = flags;
}

long atomarray_getflags(t_atomarray* x)
{
    return x ? static_cast<long>(x->flags) : 0;
}

t_atom_long atomarray_getsize(t_atomarray* x)
{
    return x ? load_count(x) : 0;
}

t_errorcode atomarray_getatoms(t_atomarray* x, long* ac, t_atom** av)
{
    if (!x || !ac || !av)
        return QOR_ERR_GENERIC;
    *ac = static_cast<long>(load_count(x));
    *av = load_storage(x);
    return QOR_ERR_NONE;
}

t_errorcode atomarray_getatoms64(t_atomarray* x, long* ac, t_atom** av)
{
    return atomarray_getatoms(x, ac, av);
}

t_errorcode atomarray_copyatoms(t_atomarray* x, long* ac, t_atom** av)
{
    if (!x || !ac || !av)
        return QOR_ERR_GENERIC;
    const t_atom_long count = load_count(x);
    const t_atom* const atoms = load_storage(x);
    if (*ac && *av) {
        long n = *ac < count ? *ac : static_cast<long>(count);
        if (n > 0)
            std::memcpy(*av, atoms, static_cast<size_t>(n) * sizeof(t_atom));
        *ac = n;
        return QOR_ERR_NONE;
    }
    t_atom* fresh = alloc_atoms(count > 0 ? count : 1);
    if (!fresh) {
        *ac = 0;
        return QOR_ERR_GENERIC;
    }
    if (count > 0)
        std::memcpy(fresh, atoms, static_cast<size_t>(count) * sizeof(t_atom));
    *av = fresh;
    *ac = static_cast<long>(count);
    return QOR_ERR_NONE;
}

t_errorcode atomarray_setatoms(t_atomarray* x, long ac, t_atom* av)
{
    if (!x)
        return QOR_ERR_GENERIC;
    if (ac < 0)
        ac = 0;
    if (ac && ac == x->ac && x->av) {
        if (av)
            std::memmove(x->av, av, static_cast<size_t>(ac) * sizeof(t_atom));
        return QOR_ERR_NONE;
    }
    return set_exact(x, ac, av) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode atomarray_setatoms64(t_atomarray* x, long ac, t_atom* av)
{
    return atomarray_setatoms(x, ac, av);
}

void atom_from_atom64(t_atom* dst, const t_atom* src)
{
    if (dst && src)
        *dst = *src;
}

void atom64_from_atom(t_atom* dst, const t_atom* src)
{
    if (dst && src)
        *dst = *src;
}

t_errorcode atomarray_reset64(t_atomarray*)
{
    return QOR_ERR_NONE;
}

void atomarray_appendatoms(t_atomarray* x, long ac, t_atom* av)
{
    if (!x || ac <= 0 || !av)
        return;
    if (x->ac == 0) {
        atomarray_setatoms(x, ac, av);
        return;
    }
    // av may point into our own storage: copy before the storage moves
    if (av >= x->av && av < x->av + x->ac && x->ac + ac > x->capacity) {
        t_atom* tmp = alloc_atoms(ac);
        if (!tmp)
            return;
        std::memcpy(tmp, av, static_cast<size_t>(ac) * sizeof(t_atom));
        if (reserve(x, x->ac + ac)) {
            std::memcpy(x->av + x->ac, tmp, static_cast<size_t>(ac) * sizeof(t_atom));
            x->ac += ac;
        }
        sysmem_freeptr(tmp);
        return;
    }
    if (!reserve(x, x->ac + ac))
        return;
    std::memmove(x->av + x->ac, av, static_cast<size_t>(ac) * sizeof(t_atom));
    x->ac += ac;
}

void atomarray_appendatom(t_atomarray* x, t_atom* a)
{
    if (!a)
        return;
    t_atom copy = *a;
    atomarray_appendatoms(x, 1, &copy);
}

t_errorcode atomarray_getindex(t_atomarray* x, long index, t_atom* av)
{
    if (!x || !av || index < 0 || index >= load_count(x))
        return QOR_ERR_GENERIC;
    *av = load_storage(x)[index];
    return QOR_ERR_NONE;
}

t_errorcode atomarray_setindex(t_atomarray* x, long index, t_atom* av)
{
    if (!x || !av || index < 0 || index >= x->ac)
        return QOR_ERR_GENERIC;
    x->av[index] = *av;
    return QOR_ERR_NONE;
}

void atomarray_chuckindex(t_atomarray* x, long index)
{
    if (!x || index < 0 || index >= x->ac)
        return;
    t_atom_long after = x->ac - index - 1;
    if (after > 0)
        std::memmove(x->av + index, x->av + index + 1, static_cast<size_t>(after) * sizeof(t_atom));
    if (x->ac == 1) {
        release_storage(x);
        return;
    }
    x->ac -= 1;
}

void atomarray_clear(t_atomarray* x)
{
    if (x && x->ac && x->av)
        release_storage(x);
}

void atomarray_funall(t_atomarray* x, method fun, void* arg)
{
    if (!x || !fun)
        return;
    auto fn = reinterpret_cast<t_atomarray_fun>(fun);
    for (t_atom_long i = 0; i < x->ac; ++i)
        fn(&x->av[i], arg);
}

t_atomarray* atomarray_duplicate(t_atomarray* x)
{
    if (!x)
        return nullptr;
    return atomarray_new(static_cast<long>(x->ac), x->av);
}

t_atomarray* atomarray_clone(t_atomarray* x)
{
    if (!x)
        return nullptr;
    t_atomarray* copy = atomarray_new(static_cast<long>(x->ac), x->av);
    if (!copy)
        return nullptr;
    copy->flags = x->flags;
    for (t_atom_long i = 0; i < copy->ac; ++i) {
        t_atom* a = &copy->av[i];
        if (a->a_type != A_OBJ)
            continue;
        void* o = a->a_w.w_obj;
        void* c = o ? object_clone(o) : nullptr;
        if (!c) {
            t_symbol* cn = o ? object_classname(o) : nullptr;
            cpost("atomarray_clone: non-clonable entity; class is %s\n", cn ? cn->s_name : "<NULL>");
        }
        atom_setobj(a, c);
    }
    return copy;
}

long atomarray_replaceargs(t_atomarray* x, long argc, t_atom* argv, char prefix, long keep_missing)
{
    if (!x)
        return 0;
    long changed = 0;
    for (t_atom_long i = 0; i < x->ac; ++i)
        if (atom_replacearg(&x->av[i], argc, argv, prefix, keep_missing, 0))
            changed = 1;
    return changed;
}

long atomarray_replacepoundargs(t_atomarray* x, long argc, t_atom* argv)
{
    return atomarray_replaceargs(x, argc, argv, '#', 0);
}

t_errorcode atomarray_serializeblob(t_atomarray* x, t_handle* h)
{
    if (!x || !h)
        return QOR_ERR_GENERIC;
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return QOR_ERR_GENERIC;
    t_errorcode err = jsonwriter_writeatomarray(w, x);
    if (!err) {
        jsonwriter_getoutput(w, h);
        jsonwriter_detachoutput(w, 1);
    }
    object_free(w);
    return err;
}

t_errorcode atomarray_deserializeblob(t_atomarray* x, long, const char* text)
{
    if (!x || !text)
        return QOR_ERR_GENERIC;
    t_atom result = {};
    t_errorcode err = jsonreader_parse_once(text, &result);
    if (err)
        return err;
    void* o = atom_getobj(&result);
    if (o && atomisatomarray(&result)) {
        auto* parsed = static_cast<t_atomarray*>(o);
        t_atomarray tmp = *x;
        x->ac = parsed->ac;
        x->av = parsed->av;
        x->flags = parsed->flags;
        x->capacity = parsed->capacity;
        parsed->ac = tmp.ac;
        parsed->av = tmp.av;
        parsed->flags = tmp.flags;
        parsed->capacity = tmp.capacity;
        for (t_atom_long i = 0; i < x->ac; ++i)
            string_toatom(&x->av[i]);
    }
    if (o)
        object_free(o);
    return err;
}

QOR_END_C
