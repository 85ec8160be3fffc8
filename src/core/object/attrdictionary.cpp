// Dictionaries of attributes, boxes and prototypes: an attribute's value
// stored under a key and set back from one, class prototypes of attribute
// defaults (with the defaults service's overrides), "@name values" text and
// box text turned into box dictionaries, boxes made by asking a patcher, and
// patcher arguments substituted into a box dictionary's values.
//
// Any thread for reading prototypes once a class is registered; prototypes are
// made while the class is set up. Formatted texts are cut at 4095 bytes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/count16.h"
#include "core/object/objectlayer.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_defaults.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/attr_internal.h"
#include "core/object/kernel_hooks.h"
#include "core/values/linklist_nolock.h"
#include "core/values/obdictionary_internal.h"

using namespace qor::objectlayer;

namespace {

constexpr size_t k_text_max = 4096;

struct DictSymbols {
    t_symbol* prototype;
    t_symbol* attr_offset_array;
    t_symbol* style;
    t_symbol* onoff;
    t_symbol* rgba;
    t_symbol* defaults;
    t_symbol* createoverridenprototype;
    t_symbol* newobject;
    t_symbol* box;
};

const DictSymbols& dsyms()
{
    static const DictSymbols s = {QOR_CSYM(prototype), QOR_CSYM(attr_offset_array), QOR_CSYM(style),
                                  QOR_CSYM(onoff),     QOR_CSYM(rgba),              QOR_CSYM(defaults),
                                  gensym("createoverridenprototype"), QOR_CSYM(newobject), QOR_CSYM(box)};
    return s;
}

t_dictionary_entry* entry_of(t_dictionary* d, t_symbol* key)
{
    return d ? dictionary_findentry(d, key) : nullptr;
}

bool numeric(short type)
{
    return type == A_LONG || type == A_FLOAT;
}

// Whether a pasted value (n atoms) fits an attribute of that style whose
// current value is `current`.
bool value_fits(long n, const t_atom* value, long count, const t_atom* current, t_symbol* style)
{
    if (n != count)
        return false;
    if (count == 1 && style == dsyms().onoff)
        return value[0].a_type == A_LONG && value[0].a_w.w_long < 2;
    if (count == 4 && style == dsyms().rgba) {
        if (value[0].a_type != A_FLOAT)
            return false;
        for (long i = 0; i < 4; ++i)
            if (!numeric(value[i].a_type) || atom_getfloat(&value[i]) > 1.0)
                return false;
        return true;
    }
    for (long i = 0; i < count; ++i) {
        const short a = value[i].a_type, b = current[i].a_type;
        if (a != b && !(numeric(a) && numeric(b)))
            return false;
    }
    return true;
}

// Box dictionaries travel to the patcher wrapped under the key "box".
t_object* make_box(t_object* patcher, t_dictionary* box)
{
    if (!box)
        return nullptr;
    t_dictionary* wrapper = dictionary_new();
    if (!wrapper) {
        object_free(box);
        return nullptr;
    }
    if (dictionary_appenddictionary(wrapper, dsyms().box, &box->d_obj) != QOR_ERR_NONE) {
        object_free(box);
        object_free(wrapper);
        return nullptr;
    }
    t_object* made = newobject_fromdictionary(patcher, wrapper);
    object_free(wrapper);
    return made;
}

// Appends text to the buffer from position `at`, stopping before `limit`;
// a backslash goes before every double quote when `escape` is set.
size_t append_text(char* buf, size_t at, size_t limit, const char* text, bool escape)
{
    for (const char* p = text; *p; ++p) {
        const bool quote = escape && *p == '"';
        if (at + (quote ? 2 : 1) > limit)
            break;
        if (quote)
            buf[at++] = '\\';
        buf[at++] = *p;
    }
    buf[at] = 0;
    return at;
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Attributes

t_errorcode dictionary_appendattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj)
{
    return dictionary_appendattribute_frozen(d, key, attrname, 0, obj);
}

t_errorcode dictionary_appendattribute_frozen(t_dictionary* d, t_symbol* key, t_symbol* attrname, long frozen,
                                              t_object* obj)
{
    if (!d || !key || !attrname || !obj)
        return QOR_ERR_GENERIC;
    t_object* attr = object_attr_get(obj, attrname);
    if (!attr)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    t_errorcode err = frozen ? object_attr_getvalueof_frozen(obj, attrname, 0, &ac, &av)
                             : object_attr_getvalueof(obj, attrname, &ac, &av);
    if (err != QOR_ERR_NONE || ac <= 0 || !av) {
        if (av)
            sysmem_freeptr(av);
        return err;
    }
    if (ac == 1 && object_classname(attr) != dsyms().attr_offset_array) {
        err = dictionary_appendatom_flags(d, key, av, OBJ_FLAG_REF);
    } else {
        t_atomarray* aa = atomarray_new(ac, av);
        if (aa) {
            atomarray_flags(aa, 0);
            err = dictionary_appendatomarray(d, key, &aa->ob);
            if (err != QOR_ERR_NONE)
                object_free(aa);
        } else {
            err = QOR_ERR_GENERIC;
        }
    }
    sysmem_freeptr(av);
    return err;
}

t_errorcode dictionary_getattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj)
{
    if (!obj)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    // the class's prototype is looked up only when the dictionary lacks the key
    t_errorcode err = QOR_ERR_GENERIC;
    bool shared = false;
    if (d)
        err = qor::dictionaries::getatoms_read(d, key, 1, &ac, &av, &shared);
    if (err != QOR_ERR_NONE) {
        t_dictionary* prototype = dictionary_prototypefromclass(object_class(obj));
        if (!prototype)
            return err;
        err = dictionary_getatoms_ext(prototype, key, 1, &ac, &av);
    }
    if (err != QOR_ERR_NONE)
        return err;
    if (shared) {
        // a default shared with other dictionaries: the setter is given a copy
        constexpr long kRoom = 16;
        t_atom room[kRoom];
        if (ac <= kRoom) {
            std::copy(av, av + ac, room);
            return object_attr_setvalueof(obj, attrname, ac, room);
        }
        std::vector<t_atom> copy(av, av + ac);
        return object_attr_setvalueof(obj, attrname, ac, copy.data());
    }
    return object_attr_setvalueof(obj, attrname, ac, av);
}

t_errorcode dictionary_applyattributes(t_dictionary* d, t_object* obj, t_symbol* attrname)
{
    if (!d || !obj || !attrname)
        return QOR_ERR_GENERIC;
    long nkeys = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &nkeys, &keys) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    t_errorcode result = QOR_ERR_GENERIC;
    bool named = false;
    for (long i = 0; i < nkeys; ++i)
        if (keys[i] == attrname)
            named = true;
    if (named) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms_ext(d, attrname, 1, &ac, &av) == QOR_ERR_NONE)
            result = object_attr_setvalueof(obj, attrname, ac, av);
    } else {
        t_symbol* style = nullptr;
        {
            long sc = 0;
            t_atom* sv = nullptr;
            if (object_attr_attr_getvalueof(obj, attrname, dsyms().style, &sc, &sv) == QOR_ERR_NONE && sc > 0 &&
                sv && sv[0].a_type == A_SYM)
                style = sv[0].a_w.w_sym;
            if (sv)
                sysmem_freeptr(sv);
        }
        long count = 0;
        t_atom* current = nullptr;
        object_attr_getvalueof(obj, attrname, &count, &current);
        for (long i = 0; i < nkeys; ++i) {
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms_ext(d, keys[i], 1, &ac, &av) != QOR_ERR_NONE)
                continue;
            if (value_fits(ac, av, count, current, style)) {
                result = object_attr_setvalueof(obj, attrname, ac, av);
                break;
            }
        }
        if (current)
            sysmem_freeptr(current);
    }
    dictionary_freekeys(d, nkeys, keys);
    return result;
}

// ---------------------------------------------------------------------------
// Prototypes and defaults

t_dictionary* dictionary_prototypefromclass(t_class* c)
{
    if (!c)
        return nullptr;
    if (auto* d = static_cast<t_dictionary*>(class_extra_lookup(c, dsyms().prototype)))
        return d;
    // usually made while the class registers; one maker at a time otherwise
    static std::mutex s_making;
    std::lock_guard lock(s_making);
    if (auto* d = static_cast<t_dictionary*>(class_extra_lookup(c, dsyms().prototype)))
        return d;
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_readonly(d, 1);
    if (class_extra_store(c, dsyms().prototype, d) != QOR_ERR_NONE) {
        object_free(d);
        return nullptr;
    }
    return d;
}

namespace {

// A class's prototype keys in their order, each with its prototype entry:
// made once per class and used for every dictionary the class's defaults
// fill, while the prototype is the one it was made from and has not changed
// since (its list's change count and sequence word), and no class has been
// registered since (a class freed and another made at its address is then
// told apart). Per thread: no lock on the way.
struct PreparedKeys {
    t_class* c = nullptr;
    t_dictionary* prototype = nullptr;
    t_atom_long registrations = -1;
    t_atom_long changes = -1;
    t_uint64 seq = 1;
    t_atom_long count = -1;
    std::vector<std::pair<t_symbol*, t_dictionary_entry*>> items;
    // The defaults store's misses for the keys, by key: the store they were
    // noted on, each key's entry name there and what its lookup saw (made
    // again with the keys).
    t_object* store = nullptr;
    std::vector<t_symbol*> store_names;
    std::vector<qor::attr::MissStamp> store_misses;
    // The block of plain defaults last handed to a dictionary (one reference).
    qor::dictionaries::Defaults* shared = nullptr;
    // The block holds prototype values, and every key was a miss noted on the
    // store: while those misses hold, the block is what a fill would gather
    // for a dictionary lacking the keys it holds.
    bool shared_from_misses = false;

    PreparedKeys() = default;
    PreparedKeys(const PreparedKeys&) = delete;
    PreparedKeys& operator=(const PreparedKeys&) = delete;
    ~PreparedKeys() { qor::dictionaries::release_defaults(shared); }
};

// The prototype list's change marks, read without its lock; false while it
// is being changed or when it has no change record.
bool prototype_marks(t_dictionary* prototype, t_atom_long* changes, t_uint64* seq)
{
    t_linklist* l = prototype ? prototype->d_linklist : nullptr;
    if (!l || !l->l_lock)
        return false;
    qor::containers::ListSide* side = qor::containers::list_side(l);
    *seq = std::atomic_ref<t_uint64>(side->seq).load(std::memory_order_acquire);
    *changes = std::atomic_ref<t_atom_long>(side->changes).load(std::memory_order_acquire);
    return !(*seq & 1);
}

// The prepared keys of the class's prototype, made again when stale; null
// when the prototype cannot be prepared (its keys are then read each time).
PreparedKeys* prepared_keys(t_class* c, t_dictionary* prototype)
{
    t_atom_long changes = 0;
    t_uint64 seq = 0;
    if (!prototype_marks(prototype, &changes, &seq))
        return nullptr;
    const t_atom_long registrations = class_registration_count();
    const t_atom_long count = dictionary_getentrycount(prototype);
    constexpr size_t kSlots = 32;
    thread_local PreparedKeys t_prepared[kSlots];
    PreparedKeys& slot = t_prepared[(reinterpret_cast<t_ptr_uint>(c) >> 5) % kSlots];
    if (slot.c == c && slot.prototype == prototype && slot.registrations == registrations &&
        slot.changes == changes && slot.seq == seq && slot.count == count)
        return &slot;
    long nkeys = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(prototype, &nkeys, &keys) != QOR_ERR_NONE)
        return nullptr;
    bool whole = nkeys == count;
    std::vector<std::pair<t_symbol*, t_dictionary_entry*>> items;
    try {
        items.reserve(static_cast<size_t>(nkeys));
        for (long i = 0; i < nkeys && whole; ++i) {
            t_dictionary_entry* e = entry_of(prototype, keys[i]);
            whole = e != nullptr;
            items.emplace_back(keys[i], e);
        }
    } catch (...) {
        whole = false;
    }
    if (keys)
        dictionary_freekeys(prototype, nkeys, keys);
    // the prototype changed while it was read: read again next time
    t_atom_long changes_after = 0;
    t_uint64 seq_after = 0;
    if (!whole || !prototype_marks(prototype, &changes_after, &seq_after) || changes_after != changes ||
        seq_after != seq) {
        slot.c = nullptr;
        return nullptr;
    }
    slot.c = c;
    slot.prototype = prototype;
    slot.registrations = registrations;
    slot.changes = changes;
    slot.seq = seq;
    slot.count = count;
    slot.items.swap(items);
    slot.store = nullptr;
    slot.store_names.clear();
    slot.store_misses.clear();
    qor::dictionaries::release_defaults(slot.shared);
    slot.shared = nullptr;
    slot.shared_from_misses = false;
    return &slot;
}

// A default's value as the dictionary takes it: an object value is cloned.
void own_default(t_class* c, t_symbol* key, t_atom* value)
{
    if (value->a_type == A_OBJ) {
        t_object* o = value->a_w.w_obj;
        void* clone = o ? object_clone(o) : nullptr;
        if (!clone)
            cpost("dictionary_copyunique_defaults_cb: non-clonable entity for key %s; class is %s", key->s_name,
                  o ? object_classname(o)->s_name : "<NULL>");
        atom_setobj(value, clone);
    }
}

// One default into the dictionary: an object value is cloned.
void append_default(t_dictionary* d, t_class* c, t_symbol* key, t_atom* value)
{
    own_default(c, key, value);
    if (dictionary_appendatom_flags(d, key, value, 0) != QOR_ERR_NONE && value->a_type == A_OBJ &&
        value->a_w.w_obj)
        object_free(value->a_w.w_obj);   // not stored: the clone is nobody's
}

// Defaults gathered for one dictionary, stored together under one hold of its
// lock (in the order gathered); a key the dictionary has by then keeps its
// value, and a value not stored that the batch owns (a clone) is freed.
class DefaultBatch {
public:
    explicit DefaultBatch(t_dictionary* d) : m_d(d) {}
    ~DefaultBatch() { flush(); }
    DefaultBatch(const DefaultBatch&) = delete;
    DefaultBatch& operator=(const DefaultBatch&) = delete;

    void add(t_class* c, t_symbol* key, t_atom* value)
    {
        own_default(c, key, value);
        m_keys[m_n] = key;
        m_values[m_n] = *value;
        if (++m_n == kSize)
            flush();
    }

    void flush()
    {
        if (m_n == 0)
            return;
        if (qor::dictionaries::append_each(m_d, m_n, m_keys, m_values, true) != 0)
            for (long i = 0; i < m_n; ++i)
                if (m_values[i].a_type == A_OBJ && m_values[i].a_w.w_obj)
                    object_free(m_values[i].a_w.w_obj);   // not stored: the clone is nobody's
        m_n = 0;
    }

private:
    static constexpr long kSize = 16;
    t_dictionary* m_d;
    t_symbol* m_keys[kSize];
    t_atom m_values[kSize];
    long m_n = 0;
};

}  // namespace

t_errorcode dictionary_copyunique_defaults(t_dictionary* d, t_class* c)
{
    if (!d || !c)
        return QOR_ERR_NONE;
    void* bound = syms().pound_P->s_thing;
    t_object* patcher = is_object(bound) ? static_cast<t_object*>(bound) : nullptr;
    t_object* patcher_defaults = nullptr;
    if (patcher)
        object_obex_lookup(patcher, dsyms().defaults, &patcher_defaults);
    t_dictionary* overridden = nullptr;
    if (patcher_defaults)
        overridden = static_cast<t_dictionary*>(object_method(patcher_defaults, dsyms().createoverridenprototype, c));
    t_dictionary* prototype = overridden ? overridden : dictionary_prototypefromclass(c);
    const t_kernel_defaults_hooks& dh = qor::kernelhooks::defaults();
    t_object* store = dh.getinstance ? dh.getinstance() : nullptr;
    t_object* first = patcher_defaults ? patcher_defaults : store;
    t_object* second = patcher_defaults ? store : nullptr;
    // the store's default first, then the prototype's
    auto from_store = [&](t_symbol* key, t_atom* value) {
        return (first && dh.getatom && dh.getatom(first, c->c_sym, key, value) == QOR_ERR_NONE) ||
               (second && dh.getatom && dh.getatom(second, c->c_sym, key, value) == QOR_ERR_NONE);
    };

    // the class's own prototype: its keys and entries as prepared for the class
    if (PreparedKeys* prepared = overridden ? nullptr : prepared_keys(c, prototype)) {
        // Only the global store is asked (no patcher has defaults of its
        // own): the keys it had no default for when last asked, and still has
        // none for, are not asked again.
        const bool noting = store && !second && first == store && dh.getatom && dh.entryname;
        const size_t n = prepared->items.size();
        if (noting && (prepared->store != store || prepared->store_misses.size() != n)) {
            prepared->shared_from_misses = false;
            try {
                prepared->store_names.assign(n, nullptr);
                prepared->store_misses.assign(n, qor::attr::MissStamp{});
                prepared->store = store;
            } catch (...) {
                prepared->store = nullptr;
            }
        }
        const bool noted = noting && prepared->store == store;
        qor::attr::MissView view = noted ? qor::attr::miss_view(store) : qor::attr::MissView{};
        constexpr size_t kShared = 64;
        // The block made from the prototype's values while the store had none
        // for any key: still the defaults while every miss holds (the prototype
        // is unchanged, or the keys would have been prepared again).
        if (noted && prepared->shared_from_misses && n <= kShared) {
            t_symbol* keys[kShared];
            bool holds = true;
            for (size_t i = 0; i < n && holds; ++i) {
                keys[i] = prepared->items[i].first;
                t_symbol* name = prepared->store_names[i];
                holds = name && qor::attr::miss_holds_in(view, name, prepared->store_misses[i]);
            }
            if (holds &&
                qor::dictionaries::attach_known_defaults(d, static_cast<long>(n), keys, prepared->shared))
                return QOR_ERR_NONE;
        }
        // The default of item i: the store's (true) or the prototype's.
        auto default_of = [&](size_t i, t_atom* value) {
            const auto& [key, e] = prepared->items[i];
            bool found = false;
            if (noted) {
                t_symbol*& name = prepared->store_names[i];
                qor::attr::MissStamp& miss = prepared->store_misses[i];
                if (!name || !qor::attr::miss_holds_in(view, name, miss)) {
                    if (!name)
                        name = dh.entryname(c->c_sym, key);
                    // a miss noted here is the miss getatom would answer
                    if (!name || qor::attr::get_noting_miss(store, name, &miss))
                        found = from_store(key, value);
                }
            } else {
                found = from_store(key, value);
            }
            if (!found)
                qor::valuekit::atom_load(value, &e->de_value);
            return found;
        };
        // Plain defaults (numbers, symbols, lists of them) are answered from a
        // block the class's dictionaries share until one of them is written;
        // an object the store answers is cloned into the dictionary as below.
        if (n > 0 && n <= kShared) {
            t_symbol* keys[kShared];
            t_atom values[kShared];
            bool plain = true;
            bool any_found = false;
            for (size_t i = 0; i < n && plain; ++i) {
                keys[i] = prepared->items[i].first;
                const bool found = default_of(i, &values[i]);
                any_found = any_found || found;
                plain = !(found && values[i].a_type == A_OBJ);
            }
            bool whole = false;
            if (plain &&
                qor::dictionaries::attach_defaults(d, static_cast<long>(n), keys, values, &prepared->shared, &whole)) {
                // a block holding a value the store gave is compared again next time
                prepared->shared_from_misses = whole && noted && !any_found;
                return QOR_ERR_NONE;
            }
        }
        DefaultBatch batch(d);
        for (size_t i = 0; i < n; ++i) {
            const auto& [key, e] = prepared->items[i];
            // A key the dictionary has is skipped by the batch, which looks it
            // up anyway as it stores: only an object value, cloned before it
            // is stored, is looked for here first.
            if (e->de_value.a_type == A_OBJ && entry_of(d, key))
                continue;
            t_atom value;
            const bool found = default_of(i, &value);
            // an object the store answered for a key the dictionary has is not cloned
            if (found && value.a_type == A_OBJ && e->de_value.a_type != A_OBJ && entry_of(d, key))
                continue;
            const bool cloned = value.a_type == A_OBJ;
            batch.add(c, key, &value);
            if (cloned && noted)
                view = qor::attr::miss_view(store);   // a clone runs its class's code: look at the store afresh
        }
        return QOR_ERR_NONE;
    }

    long nkeys = 0;
    t_symbol** keys = nullptr;
    if (prototype)
        dictionary_getkeys_ordered(prototype, &nkeys, &keys);
    for (long i = 0; i < nkeys; ++i) {
        if (entry_of(d, keys[i]))
            continue;
        t_atom value;
        if (!from_store(keys[i], &value)) {
            t_dictionary_entry* e = entry_of(prototype, keys[i]);
            if (!e)
                continue;
            qor::valuekit::atom_load(&value, &e->de_value);
        }
        append_default(d, c, keys[i], &value);
    }
    if (keys)
        dictionary_freekeys(prototype, nkeys, keys);
    if (overridden)
        object_free(overridden);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Text forms

t_dictionary* dictionary_fromtext(const char* text)
{
    t_dictionary* d = dictionary_new();
    if (!d || !text)
        return d;
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, text) == QOR_ERR_NONE && av) {
        attr_args_dictionary(d, qor::clamp_count16(ac), av);
    }
    if (av)
        sysmem_freeptr(av);
    return d;
}

t_dictionary* dictionary_vsprintf(const char* fmt, va_list args)
{
    if (!fmt)
        return nullptr;
    char text[k_text_max];
    std::vsnprintf(text, sizeof(text), fmt, args);
    return dictionary_fromtext(text);
}

t_dictionary* dictionary_sprintf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    t_dictionary* d = dictionary_vsprintf(fmt, args);
    va_end(args);
    return d;
}

t_dictionary* dictionary_fromboxtext(const char* boxtext)
{
    if (!boxtext)
        return nullptr;
    char text[k_text_max];
    size_t at = 0;
    if (std::strncmp(boxtext, "newobj", 6) == 0) {
        at = append_text(text, 0, k_text_max - 1, "@qorclass ", false);
        append_text(text, at, k_text_max - 1, boxtext, false);
    } else {
        at = append_text(text, 0, k_text_max - 2, "@qorclass newobj @text \"", false);
        at = append_text(text, at, k_text_max - 2, boxtext, true);
        text[at++] = '"';
        text[at] = 0;
    }
    return dictionary_fromtext(text);
}

// ---------------------------------------------------------------------------
// Making boxes

t_object* newobject_fromdictionary(t_object* patcher, t_dictionary* d)
{
    if (!patcher || !d)
        return nullptr;
    t_atom arg;
    atom_setobj(&arg, d);
    t_atom result;
    atom_setobj(&result, nullptr);
    if (object_method_typed(patcher, dsyms().newobject, 1, &arg, &result) != QOR_ERR_NONE)
        return nullptr;
    return result.a_type == A_OBJ ? result.a_w.w_obj : nullptr;
}

t_object* newobject_fromboxtext(t_object* patcher, const char* text)
{
    if (!patcher)
        return nullptr;
    return make_box(patcher, dictionary_fromboxtext(text));
}

t_object* newobject_sprintf(t_object* patcher, const char* fmt, ...)
{
    if (!patcher || !fmt)
        return nullptr;
    va_list args;
    va_start(args, fmt);
    t_dictionary* box = dictionary_vsprintf(fmt, args);
    va_end(args);
    return make_box(patcher, box);
}

// ---------------------------------------------------------------------------
// Arguments

long dictionary_replaceargs(t_dictionary* d, t_symbol* key, long argc, t_atom* argv, char prefix,
                            long keep_missing, long* ac_out, t_atom** av_out)
{
    if (!ac_out || !av_out)
        return 0;
    *ac_out = 0;
    *av_out = nullptr;
    long n = 0;
    t_atom* atoms = nullptr;
    if (!d || dictionary_getatoms_ext(d, key, 0, &n, &atoms) != QOR_ERR_NONE || n <= 0 || !atoms)
        return 0;
    auto* before = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (!before)
        return 0;
    for (long i = 0; i < n; ++i)
        qor::valuekit::atom_load(&before[i], &atoms[i]);
    bool changed = false;
    for (long i = 0; i < n; ++i) {
        if (!atom_replacearg(&atoms[i], argc, argv, prefix, keep_missing, 1))
            continue;
        // the placeholder's string now belongs to the copy alone
        if (atomisstring(&before[i]))
            string_toatom(&before[i]);
        const char* now = atomisstring(&atoms[i]) ? qor::valuekit::atom_string_text(&atoms[i]) : nullptr;
        char scratch[k_text_max];
        if (!now && atoms[i].a_type != A_OBJ) {
            const char* t = atom_string(&atoms[i]);
            if (t) {
                std::snprintf(scratch, sizeof(scratch), "%s", t);
                now = scratch;
            }
        }
        if (before[i].a_type != A_SYM || !before[i].a_w.w_sym || !now ||
            std::strcmp(before[i].a_w.w_sym->s_name, now) != 0)
            changed = true;
    }
    if (!changed) {
        sysmem_freeptr(before);
        return 0;
    }
    for (long i = 0; i < n; ++i)
        if (atomisstring(&before[i])) {
            const char* text = qor::valuekit::atom_string_text(&before[i]);
            atom_setsym(&before[i], gensym(text ? text : ""));
        }
    *ac_out = n;
    *av_out = before;
    return 1;
}

QOR_END_C
