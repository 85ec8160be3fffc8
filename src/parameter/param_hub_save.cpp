// Saving and restoring parameters through the hub: the names saved with the
// patcher document ("parameters", by box path), the values the host keeps (the
// parameter dictionary, its JSON text and the blob of stored-only values), the
// remote objects' indices, and the restore bracket that collects the values
// arriving between "beginrestore" and "endrestore" and applies them once.
// Names are written and read on the main thread with the patcher model; the
// value messages come on the host bridge's thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/object/objectlayer.h"
#include "core/object/registry_internal.h"
#include "core/values/obdictionary_internal.h"
#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_info.h"
#include "parameter/param_value.h"
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_json.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// --- the values kept for the end of a restore ---------------------------------------------

struct _param_restore_values {
    // A value in 24 bytes: one atom that is no object as it is; any other
    // value as an atom array, owned, in an object atom.
    struct Value {
        t_symbol* name;
        t_atom one;

        t_atomarray* held() const
        {
            return one.a_type == A_OBJ ? reinterpret_cast<t_atomarray*>(one.a_w.w_obj) : nullptr;
        }
    };
    static_assert(sizeof(Value) == 24);
    std::vector<Value> values;    // in arrival order
    std::vector<int32_t> slots;   // open addressing by name: index into values, -1 free
    // values may be given on more than one thread during a restore (the
    // host's automation, file references from the main thread)
    std::mutex lock;

    size_t slotOf(t_symbol* name) const
    {
        // names are unique pointers; their low bits are alignment
        auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name));
        h ^= h >> 17;
        h *= 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h >> 20) & (slots.size() - 1);
    }

    Value* find(t_symbol* name)
    {
        for (size_t i = slotOf(name);; i = (i + 1) & (slots.size() - 1)) {
            const int32_t k = slots[i];
            if (k < 0)
                return nullptr;
            if (values[static_cast<size_t>(k)].name == name)
                return &values[static_cast<size_t>(k)];
        }
    }

    void size(size_t expected)
    {
        size_t want = 16;
        while (want < expected * 2)
            want *= 2;
        slots.assign(want, -1);
        for (size_t k = 0; k < values.size(); ++k) {
            size_t i = slotOf(values[k].name);
            while (slots[i] >= 0)
                i = (i + 1) & (slots.size() - 1);
            slots[i] = static_cast<int32_t>(k);
        }
    }

    // The entry for a name, new (empty) when it has none.
    Value& entry(t_symbol* name)
    {
        if (Value* v = find(name)) {
            if (t_atomarray* a = v->held())
                object_free(a);
            v->one.a_type = A_NOTHING;
            return *v;
        }
        if ((values.size() + 1) * 2 > slots.size())
            size(values.size() + 1);
        size_t i = slotOf(name);
        while (slots[i] >= 0)
            i = (i + 1) & (slots.size() - 1);
        slots[i] = static_cast<int32_t>(values.size());
        // made in place and named after: a whole Value built on the stack and
        // copied in is stored and reloaded in pieces the store buffer cannot
        // forward, a stall per value kept
        Value& v = values.emplace_back();
        v.name = name;
        return v;
    }
};

QOR_BEGIN_C

t_param_restore_values* param_restore_values_new(long expected)
{
    auto* t = new (std::nothrow) t_param_restore_values;
    if (!t)
        return nullptr;
    const size_t n = expected > 0 ? static_cast<size_t>(expected) : 0;
    t->values.reserve(n);
    t->size(n);
    return t;
}

void param_restore_values_free(t_param_restore_values* t)
{
    if (!t)
        return;
    for (auto& v : t->values)
        if (t_atomarray* a = v.held())
            object_free(a);
    delete t;
}

QOR_END_C

// A value kept: one atom that is no object inline, under the table's lock
// unless the caller alone reaches the table; any other as an atom array.
static void storeValue(t_param_restore_values* t, t_symbol* name, long n, t_atom* av, bool lock)
{
    if (!t || !name || n <= 0 || !av)
        return;
    if (n == 1 && av->a_type != A_OBJ) {
        std::unique_lock<std::mutex> hold(t->lock, std::defer_lock);
        if (lock)
            hold.lock();
        t->entry(name).one = *av;
        return;
    }
    param_restore_values_store_array(t, name, atomarray_new(n, av));
}

QOR_BEGIN_C

void param_restore_values_store(t_param_restore_values* t, t_symbol* name, long n, t_atom* av)
{
    storeValue(t, name, n, av, true);
}

void param_restore_values_store_held(t_param_restore_values* t, t_symbol* name, long n, t_atom* av)
{
    storeValue(t, name, n, av, false);
}

void param_restore_values_store_array(t_param_restore_values* t, t_symbol* name, t_atomarray* a)
{
    if (!a)
        return;
    if (!t || !name) {
        object_free(a);
        return;
    }
    std::lock_guard<std::mutex> hold(t->lock);
    atom_setobj(&t->entry(name).one, a);
}

// The lookup itself: the caller holds the table's lock, or the table is
// reachable by the caller alone.
static long lookupIn(t_param_restore_values* t, t_symbol* name, long* n, t_atom** av)
{
    auto* v = t->find(name);
    if (!v)
        return 0;
    long count = 1;
    t_atom* atoms = &v->one;
    if (t_atomarray* a = v->held())
        atomarray_getatoms(a, &count, &atoms);
    if (n)
        *n = count;
    if (av)
        *av = atoms;
    return 1;
}

long param_restore_values_lookup(t_param_restore_values* t, t_symbol* name, long* n, t_atom** av)
{
    if (!t || !name)
        return 0;
    std::lock_guard<std::mutex> hold(t->lock);
    return lookupIn(t, name, n, av);
}

long param_restore_values_count(t_param_restore_values* t)
{
    if (!t)
        return 0;
    std::lock_guard<std::mutex> hold(t->lock);
    return static_cast<long>(t->values.size());
}

QOR_END_C

namespace qor_param_save {

template <typename F> method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

t_hashtab* tableOf(t_object* patcher)
{
    if (!patcher)
        return nullptr;
    return static_cast<t_hashtab*>(
        object_findregistered(gensym("\"parameter\""), param_object_patcher_to_hashtab_name(patcher)));
}

bool blobStored(const t_param_object* r)
{
    if (r->parameter_type <= PARAM_TYPE_ENUM)
        return r->visibility == 1;
    return r->parameter_type == PARAM_TYPE_BLOB && r->visibility != 2;
}

std::vector<t_param_object*> listOf(t_param_hub* x)
{
    std::vector<t_param_object*> out;
    param_hub_copy_records(x, out);
    return out;
}

// The atoms of a value with strings made symbols and dictionaries cloned.
std::vector<t_atom> fixed(long n, t_atom* av, long freeflag)
{
    std::vector<t_atom> out(static_cast<size_t>(n > 0 ? n : 0));
    for (long i = 0; i < n; ++i)
        parameter_atom_fix_objects(av + i, &out[static_cast<size_t>(i)], freeflag);
    return out;
}

// Makes v the automation value and the linear value (under the record's lock).
void applyLinear(t_param_object* r, double v)
{
    param_object_apply_restored(r, v);
}

// Holds a hub for the length of a call that runs owners' setters: a setter may
// free the hub (its patcher going, say), and the freeing then waits for the
// call to return.
struct HubHold {
    explicit HubHold(t_param_hub* x) : hub(x), hadOwner(x->owner != nullptr)
    {
        held = object_retain(x) == QOR_ERR_NONE;
        // the store the retain counts in stays while the hub is held
        if (held) {
            t_obex* store = object_obex_get(hub);
            info = store ? obex_info_get(store) : nullptr;
            start = references();
        }
    }
    ~HubHold()
    {
        if (held)
            object_release(hub);
    }
    HubHold(const HubHold&) = delete;
    HubHold& operator=(const HubHold&) = delete;
    // The hub was freed (only this hold keeps it) or its patcher went.
    bool going() const { return (held && references() < start) || (hadOwner && !hub->owner); }
    t_int32 references() const
    {
        return info ? std::atomic_ref<t_int32>(info->refcount).load(std::memory_order_acquire) : 0;
    }
    t_param_hub* hub;
    t_obex_info* info = nullptr;
    bool hadOwner;
    bool held = false;
    t_int32 start = 0;
};

// Half away from zero, after narrowing to a 32-bit float.
t_atom_long roundStored(double v)
{
    const float f = static_cast<float>(v);
    return static_cast<t_atom_long>(f < 0 ? f - 0.5f : f + 0.5f);
}

t_errorcode writeJson(t_dictionary* d, t_handle* out)
{
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return -1;
    t_handle h = nullptr;
    t_errorcode err = jsonwriter_writedictionary(w, d);
    if (!err)
        err = jsonwriter_getoutput(w, &h);
    if (!err && h)
        jsonwriter_detachoutput(w, 1);
    object_free(w);
    if (err || !h)
        return -1;
    *out = h;
    return 0;
}

t_dictionary* readJson(const char* text)
{
    if (!text)
        return nullptr;
    t_jsonreader* r = jsonreader_new();
    if (!r)
        return nullptr;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_dictionary* d = nullptr;
    if (jsonreader_parse(r, text, &result) == 0) {
        auto* o = static_cast<t_object*>(atom_getobj(&result));
        if (o && object_classname(o) == gensym("dictionary"))
            d = reinterpret_cast<t_dictionary*>(o);
        else if (o)
            object_free(o);
    }
    object_free(r);
    return d;
}

}   // namespace qor_param_save

using namespace qor_param_save;

QOR_BEGIN_C

// --- names with the document --------------------------------------------------------------

void param_hub_appendtodictionary(t_param_hub* x, t_dictionary* pd)
{
    t_hashtab* table = tableOf(x->owner);
    if (!table || !pd)
        return;
    if (hashtab_getsize(table) > 0) {
        t_dictionary* names = dictionary_new();
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(table, &n, &keys);
        for (long i = 0; i < n; ++i) {
            t_object* o = nullptr;
            if (hashtab_lookup(table, keys[i], &o) != 0 || !o)
                continue;
            auto* r = reinterpret_cast<t_param_object*>(o);
            if (!r->owner || !object_attr_get(r->owner, gensym("valueof")))
                continue;
            t_atom av[3];
            atom_setsym(av, r->parameter_longname ? r->parameter_longname : gensym(""));
            atom_setsym(av + 1, r->parameter_shortname ? r->parameter_shortname : gensym(""));
            atom_setlong(av + 2, r->parameter_order);
            dictionary_appendatoms(names, object_parameter_path(r->owner), 3, av);
            if (r->parameter_index >= 0)
                object_attr_setlong(r, gensym("parameter_dirty"), 0);
        }
        if (keys)
            sysmem_freeptr(keys);
        dictionary_appenddictionary(pd, gensym("parameters"), reinterpret_cast<t_object*>(names));
    }
    if (!param_hub_plug_device(x)) {
        param_hub_gather(x, 0);
        param_hub_swap_data(x);
    }
}

void param_hub_restorefromdictionary(t_param_hub* x, t_dictionary* d)
{
    if (x->saved_names)
        object_free(x->saved_names);
    x->saved_names = d ? dictionary_clone(d) : nullptr;
}

// --- blob values --------------------------------------------------------------------------

void param_object_parameter_setblobval(t_param_object* r, long n, t_atom* av)
{
    if (!r || !blobStored(r))
        return;
    t_atomarray* a = atomarray_new(0, nullptr);
    if (!a)
        return;
    atomarray_flags(a, 1);
    if (n > 0 && av) {
        std::vector<t_atom> atoms = fixed(n, av, 0);
        atomarray_setatoms(a, n, atoms.data());
    }
    if (r->blob_value)
        object_free(r->blob_value);
    r->blob_value = a;
}

// The owner's value is read each time: the blob carries what the owners hold
// now, whatever path their values took since the last blob.
t_dictionary* param_hub_getblob_dictionary(t_param_hub* x)
{
    t_dictionary* result = nullptr;
    for (t_param_object* r : listOf(x)) {
        if (!r || !r->owner || !blobStored(r) || r->parameter_bogus != 0)
            continue;
        long n = 0;
        t_atom* av = nullptr;
        if (object_getvalueof_ext(r->owner, &n, &av, r) == 0 && n > 0 && av)
            param_object_parameter_setblobval(r, n, av);
        if (av)
            sysmem_freeptr(av);
        long bn = 0;
        t_atom* bv = nullptr;
        if (!r->blob_value || atomarray_getatoms(r->blob_value, &bn, &bv) != 0 || bn <= 0)
            continue;
        if (!result)
            result = dictionary_new();
        std::vector<t_atom> atoms = fixed(bn, bv, 0);
        // an atom array also when it has one atom
        t_atomarray* entry = atomarray_new(bn, atoms.data());
        atomarray_flags(entry, 1);
        dictionary_appendatomarray(result, r->parameter_longname, reinterpret_cast<t_object*>(entry));
    }
    return result;
}

t_errorcode param_hub_setblob_dictionary(t_param_hub* x, t_dictionary* b)
{
    if (!b)
        return 0;
    // inside an open restore the values are kept for its end, else applied now
    const bool temporary = !param_hub_restore_open(x);
    const std::vector<t_param_object*> params = listOf(x);
    t_param_restore_values* target = temporary ? param_restore_values_new(static_cast<long>(params.size())) : nullptr;
    if (temporary && !target)
        return -1;
    for (t_param_object* r : params) {
        if (!r || !blobStored(r) || !r->parameter_longname || !dictionary_entryisatomarray(b, r->parameter_longname))
            continue;
        t_object* held = nullptr;
        dictionary_getatomarray(b, r->parameter_longname, &held);
        long n = 0;
        t_atom* av = nullptr;
        if (!held || atomarray_getatoms(reinterpret_cast<t_atomarray*>(held), &n, &av) != 0 || n <= 0)
            continue;
        t_atomarray* copy = atomarray_clone(reinterpret_cast<t_atomarray*>(held));
        if (!copy)
            continue;
        atomarray_getatoms(copy, &n, &av);
        if (r->parameter_type == PARAM_TYPE_INT || r->parameter_type == PARAM_TYPE_ENUM)
            for (long i = 0; i < n; ++i)
                if (av[i].a_type == A_FLOAT)
                    atom_setlong(av + i, roundStored(av[i].a_w.w_float));
        for (long i = 0; i < n; ++i) {
            t_atom out;
            parameter_atom_fix_objects(av + i, &out, 1);
            av[i] = out;
        }
        if (target)
            param_restore_values_store_array(target, r->parameter_longname, copy);
        else if (!param_hub_restore_keep_array(x, r->parameter_longname, copy))
            object_free(copy);
    }
    if (temporary) {
        for (t_param_object* r : params) {
            long n = 0;
            t_atom* av = nullptr;
            if (!r || !r->owner || !blobStored(r) ||
                !param_restore_values_lookup(target, r->parameter_longname, &n, &av))
                continue;
            object_attr_setvalueof(r->owner, gensym("valueof"), n, av);
        }
        param_restore_values_free(target);
    }
    return 0;
}

t_errorcode param_hub_saveblobtodictionary(t_param_hub* x, t_dictionary* d)
{
    if (t_dictionary* blob = param_hub_getblob_dictionary(x))
        dictionary_appenddictionary(d, gensym("blob"), reinterpret_cast<t_object*>(blob));
    return 0;
}

t_errorcode param_hub_restoreblobfromdictionary(t_param_hub* x, t_dictionary* d)
{
    t_object* blob = nullptr;
    if (d && dictionary_getdictionary(d, gensym("blob"), &blob) == 0 && blob &&
        object_classname(blob) == gensym("dictionary"))
        param_hub_setblob_dictionary(x, reinterpret_cast<t_dictionary*>(blob));
    return 0;
}

t_errorcode param_hub_getblob(t_param_hub* x, char** out, long* len)
{
    if (x->blob_out)
        sysmem_freeptr(x->blob_out);
    x->blob_out = nullptr;
    if (!out || !len)
        return -1;
    *out = nullptr;
    *len = 0;
    if (param_hub_restore_open(x) && x->blob_kept) {
        const t_ptr_int size = sysmem_ptrsize(x->blob_kept);
        char* copy = sysmem_newptr(size);
        if (!copy)
            return -1;
        std::memcpy(copy, x->blob_kept, static_cast<size_t>(size));
        x->blob_out = copy;
        *out = copy;
        *len = static_cast<long>(size);
        return 0;
    }
    t_dictionary* d = param_hub_getblob_dictionary(x);
    if (!d)
        return -1;
    t_handle h = nullptr;
    t_errorcode err = dictionary_serializeblob(d, &h);
    object_free(d);
    if (err || !h || !*h) {
        if (h)
            sysmem_freehandle(h);
        return -1;
    }
    // the JSON text and its terminating zero byte, counted in the length
    const size_t size = std::strlen(*h) + 1;
    char* copy = sysmem_newptr(static_cast<t_ptr_int>(size));
    if (copy)
        std::memcpy(copy, *h, size);
    sysmem_freehandle(h);
    if (!copy)
        return -1;
    x->blob_out = copy;
    *out = copy;
    *len = static_cast<long>(size);
    return 0;
}

// The bytes are copied with a terminator of their own before they are read:
// a block without a zero byte is never read past its length.
t_errorcode param_hub_setblob(t_param_hub* x, const char* bytes, long n)
{
    if (!bytes || n <= 0)
        return 0;
    if (param_hub_restore_open(x)) {
        if (x->blob_kept)
            sysmem_freeptr(x->blob_kept);
        x->blob_kept = sysmem_newptr(n);
        if (x->blob_kept)
            std::memcpy(x->blob_kept, bytes, static_cast<size_t>(n));
    }
    char* text = sysmem_newptr(n + 1);
    if (!text)
        return 0;
    std::memcpy(text, bytes, static_cast<size_t>(n));
    text[n] = 0;
    t_dictionary* d = dictionary_new();
    x->setting_blob = 1;
    if (d && dictionary_deserializeblob(d, n + 1, text) == 0)
        param_hub_setblob_dictionary(x, d);
    x->setting_blob = 0;
    if (d)
        object_free(d);
    sysmem_freeptr(text);
    return 0;
}

// --- the restore bracket ------------------------------------------------------------------

// The table open for a restore, taken out (the host's thread no longer
// reaches it), or put in; under the hub's restore lock.
static t_param_restore_values* swapOpenTable(t_param_hub* x, t_param_restore_values* in)
{
    critical_enter(x->restore_lock);
    t_param_restore_values* out = x->restore_table;
    std::atomic_ref(x->restore_table).store(in, std::memory_order_release);
    critical_exit(x->restore_lock);
    return out;
}

QOR_END_C

// The records one "endrestore" applies values to, known to the hub while it
// does: a record the hub forgets meanwhile (an owner's setter freeing it, say)
// is cleared from the list, under the hub's restore lock, and passed over.
struct _param_forgotten {
    std::vector<t_param_object*>* records;
    _param_forgotten* outer;
};

namespace {

// Takes the hub's records and chains the list into the hub for the length of
// one "endrestore", in one hold of the restore lock (no record is forgotten
// between the two), and unchains it.
class AppliedList {
public:
    AppliedList(t_param_hub* x, std::vector<t_param_object*>& records) : hub(x), link{&records, nullptr}
    {
        critical_enter(x->restore_lock);
        records = listOf(x);
        link.outer = x->forgotten;
        std::atomic_ref(x->forgotten).store(&link, std::memory_order_release);
        critical_exit(x->restore_lock);
    }
    ~AppliedList()
    {
        // out of the chain wherever it stands
        critical_enter(hub->restore_lock);
        for (_param_forgotten** at = &hub->forgotten; *at; at = &(*at)->outer)
            if (*at == &link) {
                std::atomic_ref(*at).store(link.outer, std::memory_order_release);
                break;
            }
        critical_exit(hub->restore_lock);
    }
    AppliedList(const AppliedList&) = delete;
    AppliedList& operator=(const AppliedList&) = delete;

private:
    t_param_hub* hub;
    _param_forgotten link;
};

// The record at k, null when past the end or forgotten since the list was
// taken (its memory may hold another object by now: it is never read).
t_param_object* liveAt(std::vector<t_param_object*>& params, size_t k)
{
    return k < params.size() ? std::atomic_ref(params[k]).load(std::memory_order_acquire) : nullptr;
}

// Each value applied touches its record, the record's lock, its store (for
// the notices) and its owner with the owner's store, none of them
// in the cache after the values before. While one record is set, those of the
// records ahead are brought in, a step per record: each step reads only what
// the step before brought in (the link to an object's store included), and
// reads nothing of a record forgotten since.
void prefetchStore(t_obex* store)
{
    if (store)
        __builtin_prefetch(&store->reserved);
}

void prefetchAhead(std::vector<t_param_object*>& params, size_t i)
{
    // five ahead: its record, by address only: the fields a value pushed
    // reads and writes, its lock among them, lie in the record's first lines
    if (const t_param_object* r = liveAt(params, i + 5)) {
        const char* ahead = reinterpret_cast<const char*>(r);
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + offsetof(t_param_object, lock_storage), 1);
        __builtin_prefetch(ahead + offsetof(t_param_object, parameter_automation_value), 1);
        __builtin_prefetch(ahead + offsetof(t_param_object, parameter_mval), 1);
    }
    // four ahead: its owner and the link to its store
    if (t_param_object* r = liveAt(params, i + 4)) {
        if (r->owner) {
            __builtin_prefetch(r->owner);
            __builtin_prefetch(reinterpret_cast<const char*>(r->owner) + 64);
        }
        obex_store_prefetch(r);
    }
    // three ahead: its store, the link to its owner's store and the owner's
    // first outlet (where an owner sends the value it is given)
    if (t_param_object* r = liveAt(params, i + 3)) {
        prefetchStore(obex_store_made(r));
        if (r->owner) {
            obex_store_prefetch(r->owner);
            if (const void* out = r->owner->o_outlet)
                __builtin_prefetch(out);
        }
    }
    // two ahead: its store's record and its owner's store
    if (t_param_object* r = liveAt(params, i + 2)) {
        if (t_obex_info* info = obex_info_get(obex_store_made(r))) {
            __builtin_prefetch(info);
            __builtin_prefetch(reinterpret_cast<const char*>(info) + 64);
        }
        if (r->owner)
            prefetchStore(obex_store_made(r->owner));
    }
    // the next: its owner's store's record (both lines: the second holds the
    // owner's scheduler, which an owner's setter commonly asks for), and the
    // copy of its own clients that its notices are read from (named beside
    // its store's record, which the step before brought in)
    if (t_param_object* r = liveAt(params, i + 1)) {
        if (r->owner)
            if (t_obex_info* info = obex_info_get(obex_store_made(r->owner))) {
                __builtin_prefetch(info);
                __builtin_prefetch(reinterpret_cast<const char*>(info) + 64);
            }
        if (void** clients = obex_info_clients_slot(obex_info_get(obex_store_made(r))))
            if (const void* copy = __atomic_load_n(clients, __ATOMIC_RELAXED))
                __builtin_prefetch(copy);
    }
}

}   // namespace

QOR_BEGIN_C

void param_hub_restore_forget(t_param_hub* x, t_param_object* r)
{
    if (!x || !r || !std::atomic_ref(x->forgotten).load(std::memory_order_acquire))
        return;
    critical_enter(x->restore_lock);
    for (_param_forgotten* f = x->forgotten; f; f = f->outer)
        for (t_param_object*& at : *f->records)
            if (at == r)
                std::atomic_ref(at).store(nullptr, std::memory_order_release);
    critical_exit(x->restore_lock);
}

void param_hub_beginrestore(t_param_hub* x)
{
    if (param_hub_restore_open(x)) {
        cpost("param hub restore -- recursive restore: THIS IS BAD\n");
        t_param_restore_values* dropped = swapOpenTable(x, nullptr);
        param_restore_values_free(dropped);
    }
    // begun from an owner's setter while "endrestore" applies its table: this
    // restore gets a table of its own and the one being applied is left alone
    if (std::atomic_ref(x->applying_table).load(std::memory_order_acquire))
        cpost("param hub restore -- recursive restore (inrestore): THIS IS BAD\n");
    const std::vector<t_param_object*> params = listOf(x);
    t_param_restore_values* table = param_restore_values_new(static_cast<long>(params.size()));
    if (!table)
        return;
    // open before the owners are read: values given meanwhile are kept too
    param_restore_values_free(swapOpenTable(x, table));
    for (size_t i = 0; i < params.size(); ++i) {
        t_param_object* r = params[i];
        // the record a few ahead, whose fields are read and written then
        if (i + 4 < params.size() && params[i + 4]) {
            __builtin_prefetch(params[i + 4], 1);
            __builtin_prefetch(&params[i + 4]->visibility, 1);
            __builtin_prefetch(&params[i + 4]->restore_done, 1);
        }
        if (!r)
            continue;
        r->restore_done = 0;
        if (!blobStored(r))
            continue;
        long n = 0;
        t_atom* av = nullptr;
        bool own = false;
        if (r->parameter_initial_enable && !r->initial_consumed && r->initial_value) {
            atomarray_getatoms(r->initial_value, &n, &av);
            r->initial_consumed = 1;
        } else if (r->owner) {
            object_attr_getvalueof(r->owner, gensym("valueof"), &n, &av);
            own = true;
        }
        if (n > 0 && av && r->parameter_longname)
            param_hub_restore_keep(x, r->parameter_longname, n, av);
        if (own && av)
            sysmem_freeptr(av);
    }
}

void param_hub_endrestore(t_param_hub* x)
{
    // the table is this call's from here: owners' setters may begin and end
    // restores of their own while it is applied
    t_param_restore_values* applying = swapOpenTable(x, nullptr);
    if (!applying) {
        cpost("param hub restore -- end restore called without begin: THIS IS BAD\n");
        return;
    }
    const HubHold hold(x);
    t_param_restore_values* const outer = std::atomic_ref(x->applying_table).load(std::memory_order_acquire);
    std::atomic_ref(x->applying_table).store(applying, std::memory_order_release);
    bool changed = false;
    // records an owner's setter frees meanwhile are cleared from the list
    std::vector<t_param_object*> params;
    const AppliedList applied(x, params);
    if (param_restore_values_count(applying) > 0) {
        for (size_t i = 0; i < params.size(); ++i) {
            // a setter freed the hub or its patcher: the records left are
            // going with it and get no values
            if (hold.going())
                break;
            t_param_object* r = liveAt(params, i);
            if (!r || !r->owner)
                continue;
            prefetchAhead(params, i);
            r->restore_done = 1;
            long n = 0;
            t_atom* av = nullptr;
            // the table taken out is this call's alone: read without its lock
            const bool found = r->parameter_longname && lookupIn(applying, r->parameter_longname, &n, &av) != 0;
            if (r->parameter_type <= PARAM_TYPE_ENUM && r->parameter_index >= 0 && r->visibility == 0) {
                if (found && n > 0)
                    applyLinear(r, atom_getfloat(av));
                else if (!found)
                    applyLinear(r, r->parameter_lval);
            } else if (r->parameter_type == PARAM_TYPE_FILE) {
                if (found && n > 0) {
                    eventcontext_begin(PARAM_EVENTCONTEXT_CLASS, PARAM_SETTING_FILEREF, nullptr,
                                       reinterpret_cast<t_object*>(r));
                    object_attr_setsym(r->owner, gensym("valueof"), atom_getsym(av));
                    eventcontext_end();
                } else if (!found) {
                    object_attr_setsym(r->owner, gensym("valueof"),
                                       r->parameter_fileref_path ? r->parameter_fileref_path : gensym(""));
                }
            } else if (found) {
                object_attr_setvalueof(r->owner, gensym("valueof"), n, av);
                changed = true;
            } else if (r->parameter_type <= PARAM_TYPE_ENUM && r->visibility != 2) {
                applyLinear(r, r->parameter_lval);
            }
        }
    }
    std::atomic_ref(x->applying_table).store(outer, std::memory_order_release);
    param_restore_values_free(applying);
    if (changed) {
        const ParamHubDevice device(x);
        if (device.get() && !object_parameter_is_in_endrestorepreset(device.get())) {
            t_atom none;
            atom_setobj(&none, nullptr);
            object_method_typed(device.get(), gensym("blob_changed"), 0, nullptr, &none);
        }
    }
    if (x->blob_kept)
        sysmem_freeptr(x->blob_kept);
    x->blob_kept = nullptr;
}

void param_hub_endrestorepreset(t_param_hub* x)
{
    // the device named by the setting state stays whole for the call: an
    // owner's setter that frees it has it go when the call returns
    t_object* device = nullptr;
    bool held = false;
    {
        const ParamHubDevice current(x);
        device = current.get();
        held = device && object_retain(device) == QOR_ERR_NONE;
    }
    eventcontext_begin(PARAM_EVENTCONTEXT_CLASS, PARAM_SETTING_END_RESTORE, nullptr, device);
    param_hub_endrestore(x);
    eventcontext_end();
    if (held)
        object_release(device);
}

void param_hub_endrestorepreset_invalid(t_param_hub* x)
{
    t_param_restore_values* dropped = swapOpenTable(x, nullptr);
    if (!dropped)
        return;
    param_restore_values_free(dropped);
    if (x->blob_kept)
        sysmem_freeptr(x->blob_kept);
    x->blob_kept = nullptr;
}

void param_hub_blobtest(t_param_hub* x)
{
    param_hub_beginrestore(x);
    char* bytes = nullptr;
    long n = 0;
    param_hub_getblob(x, &bytes, &n);
    param_hub_setblob(x, bytes, n);
    param_hub_endrestore(x);
}

// --- values -------------------------------------------------------------------------------

t_errorcode param_hub_saveparamstodictionary(t_param_hub* x, t_dictionary* d)
{
    if (!x || !d)
        return -1;
    t_param_hub_data* cur = x->curdata;
    for (t_atom_long i = 0; cur && cur->automated && i < cur->automated_count; ++i) {
        t_param_object* r = cur->automated[i];
        if (!r || !r->parameter_longname)
            continue;
        const float v = r->owner ? static_cast<float>(r->parameter_automation_value) : 0.0f;
        dictionary_appendfloat(d, r->parameter_longname, v);
    }
    param_hub_saveblobtodictionary(x, d);
    param_hub_savefilereftodictionary(x, d);
    return 0;
}

QOR_END_C

namespace {

// The host's values of the records in the set, in its order, read under the
// set lock: by name and clipped and stepped by the record, or by index as the
// host gave them.
struct HostValues {
    HostValues(t_dictionary* values, bool clip) : d(values), clipped(clip) {}
    t_dictionary* d;
    bool clipped;
    std::vector<t_symbol*> names;       // clipped: the records' names
    std::vector<t_atom_long> indices;   // else: the records' indices
    std::vector<double> values;

    static void visit(void* context, t_param_object* const* slots, t_atom_long count)
    {
        auto* c = static_cast<HostValues*>(context);
        const auto n = static_cast<size_t>(count);
        if (c->clipped)
            c->names.reserve(n);
        else
            c->indices.reserve(n);
        c->values.reserve(n);
        for (t_atom_long i = 0; i < count; ++i) {
            // the record a few ahead: its name, type, range and steps lie in
            // its first two lines
            if (i + 6 < count && slots[i + 6]) {
                const char* ahead = reinterpret_cast<const char*>(slots[i + 6]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + offsetof(t_param_object, parameter_steps));
            }
            t_param_object* r = slots[i];
            if (!r || r->p_ob.o_magic != OBJECT_MAGIC || !r->parameter_longname)
                continue;
            t_atom a;
            if (qor::dictionaries::getatom_number_first(c->d, r->parameter_longname, &a) != 0)
                continue;
            const double v = a.a_type == A_SYM ? 0.0 : atom_getfloat(&a);
            if (c->clipped) {
                c->names.push_back(r->parameter_longname);
                c->values.push_back(param_object_clip_and_step(r, v));
            } else {
                c->indices.push_back(i);
                c->values.push_back(v);
            }
        }
    }
};

}   // namespace

QOR_BEGIN_C

t_errorcode param_hub_restoreparamsfromdictionary(t_param_hub* x, t_dictionary* d)
{
    if (!x || !d)
        return -1;
    param_hub_beginrestore(x);
    // A host may call this on its own thread while the main thread frees
    // records: the records are read only under the set lock, which a free
    // takes to drop its record from the table. In one hold, each record's
    // name is looked up among the host's values (a lookup in the host's
    // dictionary reaches nothing of the hub's) and the value found is clipped
    // and stepped by the record, one pass over the records' first lines.
    // What is kept for the restore's end is the host's value clipped and
    // stepped; without a restore open, the host's value itself, set by index.
    HostValues kept(d, true);
    param_hub_visit_automated(x, HostValues::visit, &kept);
    const long count = static_cast<long>(kept.names.size());
    if (!param_hub_restore_keep_floats(x, count, kept.names.data(), kept.values.data())) {
        // no restore open (none could be begun, or another thread ended it):
        // each value is set as the host sets it
        HostValues given(d, false);
        param_hub_visit_automated(x, HostValues::visit, &given);
        for (size_t k = 0; k < given.indices.size(); ++k)
            param_hub_set_automation_value(x, given.indices[k], given.values[k], 0, 0, 0);
    }
    param_hub_restoreblobfromdictionary(x, d);
    param_hub_restorefilereffromdictionary(x, d);
    param_hub_endrestore(x);
    return 0;
}

t_errorcode param_hub_saveparamstojson(t_param_hub* x, t_handle* out)
{
    if (!x || !out || *out)
        return -1;
    t_dictionary* d = dictionary_new();
    t_errorcode err = d ? param_hub_saveparamstodictionary(x, d) : -1;
    if (!err)
        err = writeJson(d, out);
    if (d)
        object_free(d);
    return err;
}

t_errorcode param_hub_restoreparamsfromjson(t_param_hub* x, const char* text)
{
    if (!x || !text)
        return -1;
    t_dictionary* d = readJson(text);
    if (!d)
        return -1;
    const t_errorcode err = param_hub_restoreparamsfromdictionary(x, d);
    object_free(d);
    return err;
}

// --- remotes ------------------------------------------------------------------------------

t_errorcode param_hub_saveremotestodictionary(t_param_hub* x, t_dictionary* d)
{
    if (!x || !d)
        return -1;
    t_param_hub_data* cur = x->curdata;
    for (t_atom_long i = 0; cur && cur->remotes && i < cur->remote_count; ++i) {
        t_object* remote = cur->remotes[i];
        t_object* box = nullptr;
        if (!remote || object_obex_lookup(remote, gensym("#B"), &box) != 0 || !box)
            continue;
        dictionary_appendlong(d, jbox_get_boxpath(box), object_attr_getlong(remote, gensym("lastindex")));
    }
    return 0;
}

t_errorcode param_hub_restoreremotesfromdictionary(t_param_hub* x, t_dictionary* d)
{
    if (!x || !d)
        return -1;
    t_object* h = nullptr;
    if (x->owner)
        object_obex_lookup(x->owner, gensym("_remote_hash"), &h);
    if (h) {
        t_linklist* all = hashtab_tolinklist(reinterpret_cast<t_hashtab*>(h), nullptr);
        for (t_atom_long i = 0; all && i < linklist_getsize(all); ++i)
            if (void* remote = linklist_getindex(all, i))
                object_method(remote, gensym("index"), reinterpret_cast<void*>(static_cast<t_ptr_int>(-1)));
        if (all)
            linklist_chuck(all);
    }
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n && x->owner; ++i) {
        t_object* o = jpatcher_resolveobj_boxpath(reinterpret_cast<t_jpatcher*>(x->owner), keys[i]);
        t_atom_long index = 0;
        if (o && dictionary_getlong(d, keys[i], &index) == 0)
            object_method(o, gensym("index"), reinterpret_cast<void*>(static_cast<t_ptr_int>(index)));
    }
    if (keys)
        dictionary_freekeys(d, n, keys);
    t_param_hub_data* cur = x->curdata;
    if (cur && cur->remotes && cur->remote_count > 0) {
        t_linklist* list = linklist_new();
        for (t_atom_long i = 0; i < cur->remote_count; ++i)
            if (cur->remotes[i])
                linklist_append(list, cur->remotes[i]);
        param_hub_remotelist_to_table(cur, list);
        linklist_chuck(list);
        for (t_atom_long i = 0; i < cur->remote_count; ++i)
            if (cur->remotes[i])
                object_method(cur->remotes[i], gensym("index"), reinterpret_cast<void*>(static_cast<t_ptr_int>(i)));
    }
    return 0;
}

t_errorcode param_hub_saveremotestojson(t_param_hub* x, t_handle* out)
{
    if (!x || !out || *out)
        return -1;
    t_dictionary* d = dictionary_new();
    t_errorcode err = d ? param_hub_saveremotestodictionary(x, d) : -1;
    if (!err)
        err = writeJson(d, out);
    if (d)
        object_free(d);
    return err;
}

t_errorcode param_hub_restoreremotesfromjson(t_param_hub* x, const char* text)
{
    if (!x || !text)
        return -1;
    t_dictionary* d = readJson(text);
    if (!d)
        return -1;
    const t_errorcode err = param_hub_restoreremotesfromdictionary(x, d);
    object_free(d);
    return err;
}

// --- file references ----------------------------------------------------------------------

t_dictionary* param_hub_getfileref_dictionary(t_param_hub* x)
{
    t_dictionary* d = nullptr;
    for (t_param_object* r : listOf(x)) {
        if (!r || r->parameter_type != PARAM_TYPE_FILE || !r->parameter_longname)
            continue;
        if (!d)
            d = dictionary_new();
        t_atom a;
        atom_setsym(&a, r->parameter_fileref_path ? r->parameter_fileref_path : gensym(""));
        dictionary_appendatom(d, r->parameter_longname, &a);
    }
    return d;
}

t_errorcode param_hub_setfileref_dictionary(t_param_hub* x, t_dictionary* f)
{
    if (!param_hub_restore_open(x) || !f)
        return -1;
    for (t_param_object* r : listOf(x)) {
        if (!r || r->parameter_type != PARAM_TYPE_FILE || !r->parameter_longname ||
            !dictionary_hasentry(f, r->parameter_longname))
            continue;
        t_atom a;
        if (dictionary_getatom(f, r->parameter_longname, &a) != 0)
            continue;
        param_hub_restore_keep(x, r->parameter_longname, 1, &a);
    }
    return 0;
}

t_errorcode param_hub_savefilereftodictionary(t_param_hub* x, t_dictionary* d)
{
    if (t_dictionary* f = param_hub_getfileref_dictionary(x))
        dictionary_appenddictionary(d, gensym("fileref"), reinterpret_cast<t_object*>(f));
    return 0;
}

t_errorcode param_hub_restorefilereffromdictionary(t_param_hub* x, t_dictionary* d)
{
    t_object* f = nullptr;
    if (d && dictionary_getdictionary(d, gensym("fileref"), &f) == 0 && f &&
        object_classname(f) == gensym("dictionary"))
        param_hub_setfileref_dictionary(x, reinterpret_cast<t_dictionary*>(f));
    return 0;
}

// The File parameter of the current set under a name (a null name reads as
// the empty text), with an owner; else null.
static t_param_object* filerefNamed(t_param_hub* x, const char* name)
{
    t_param_hub_data* d = x->curdata;
    if (!d || !d->fileref_table)
        return nullptr;
    t_object* o = nullptr;
    if (hashtab_lookup(d->fileref_table, gensym(name ? name : ""), &o) != 0 || !o)
        return nullptr;
    auto* r = reinterpret_cast<t_param_object*>(o);
    return r->owner ? r : nullptr;
}

static t_symbol* symOf(const char* text)
{
    return gensym(text ? text : "");
}

// Sets the path into the owner inside the file-reference setting state, or
// keeps it for the end of an open restore.
static void filerefApply(t_param_hub* x, t_param_object* r, t_symbol* path)
{
    t_atom a;
    atom_setsym(&a, path);
    if (param_hub_restore_keep(x, r->parameter_longname, 1, &a))
        return;
    eventcontext_begin(PARAM_EVENTCONTEXT_CLASS, PARAM_SETTING_FILEREF, nullptr, reinterpret_cast<t_object*>(r));
    object_attr_setsym(r->owner, gensym("valueof"), path);
    eventcontext_end();
}

t_errorcode param_hub_get_fileref_count(t_param_hub* x, long* n)
{
    if (!x->curdata || x->curdata->fileref_count == -1) {
        param_hub_gather(x, 0);
        param_hub_swap_data(x);
    }
    if (n)
        *n = static_cast<long>(x->curdata->fileref_count < 0 ? 0 : x->curdata->fileref_count);
    return 0;
}

t_errorcode param_hub_get_fileref_name(t_param_hub* x, t_atom_long i, const char** name)
{
    if (!name)
        return 0;
    *name = "";
    t_param_hub_data* d = x->curdata;
    if (!d || !d->fileref_list || i < 0 || i >= d->fileref_count)
        return 0;
    auto* r = static_cast<t_param_object*>(linklist_getindex(d->fileref_list, i));
    if (r && r->parameter_longname)
        *name = r->parameter_longname->s_name;
    return 0;
}

t_errorcode param_hub_fileref_open(t_param_hub* x, const char* name, const char* displayname,
                                   const char* displaypath, const char* path)
{
    t_param_object* r = filerefNamed(x, name);
    if (!r)
        return 0;
    r->parameter_fileref_path = symOf(path);
    r->parameter_fileref_displayname = symOf(displayname);
    r->parameter_fileref_displaypath = symOf(displaypath);
    filerefApply(x, r, r->parameter_fileref_path);
    return 0;
}

t_errorcode param_hub_fileref_clear(t_param_hub* x, const char* name)
{
    t_param_object* r = filerefNamed(x, name);
    if (!r)
        return 0;
    r->parameter_fileref_path = r->parameter_fileref_displayname = r->parameter_fileref_displaypath = gensym("");
    filerefApply(x, r, gensym(""));
    return 0;
}

t_errorcode param_hub_fileref_progress(t_param_hub* x, const char* name, t_atom_long value)
{
    if (!name)
        return 0;
    if (t_param_object* r = filerefNamed(x, name))
        object_attr_setlong(r->owner, gensym("filerefprogress"), value);
    return 0;
}

t_errorcode param_hub_fileref_decodemode(t_param_hub* x, const char* name, long* mode)
{
    if (!name || !mode)
        return 0;
    if (t_param_object* r = filerefNamed(x, name))
        *mode = static_cast<long>(object_attr_getlong(r->owner, gensym("decodemode")));
    return 0;
}

void param_hub_fileref_changed(t_param_hub* x, t_symbol* name, t_symbol* path)
{
    t_param_hub_data* d = x->curdata;
    if (!d || !d->fileref_table || !name || !param_hub_plug_device(x))
        return;
    t_object* o = nullptr;
    if (hashtab_lookup(d->fileref_table, name, &o) != 0 || !o ||
        reinterpret_cast<t_param_object*>(o)->parameter_longname != name)
        return;
    t_atom av[2];
    atom_setsym(av, name);
    atom_setsym(av + 1, path ? path : gensym(""));
    t_atom none;
    atom_setobj(&none, nullptr);
    const ParamHubDevice device(x);
    if (device.get())
        object_method_typed(device.get(), gensym("fileref_changed"), 2, av, &none);
}

void param_hub_save_addmethods(t_class* c)
{
    const struct {
        method fn;
        const char* name;
    } rows[] = {
        {as_method(param_hub_saveparamstodictionary), "saveparamstodictionary"},
        {as_method(param_hub_saveparamstojson), "saveparamstojson"},
        {as_method(param_hub_saveremotestodictionary), "saveremotestodictionary"},
        {as_method(param_hub_saveremotestojson), "saveremotestojson"},
        {as_method(param_hub_restoreparamsfromdictionary), "restoreparamsfromdictionary"},
        {as_method(param_hub_restoreparamsfromjson), "restoreparamsfromjson"},
        {as_method(param_hub_restoreremotesfromdictionary), "restoreremotesfromdictionary"},
        {as_method(param_hub_restoreremotesfromjson), "restoreremotesfromjson"},
        {as_method(param_hub_beginrestore), "beginrestore"},
        {as_method(param_hub_endrestore), "endrestore"},
        {as_method(param_hub_endrestorepreset), "endrestorepreset"},
        {as_method(param_hub_endrestorepreset_invalid), "endrestorepreset_invalid"},
        {as_method(param_hub_getblob), "getblob"},
        {as_method(param_hub_setblob), "setblob"},
        {as_method(param_hub_blobtest), "blobtest"},
        {as_method(param_hub_appendtodictionary), "appendtodictionary"},
        {as_method(param_hub_restorefromdictionary), "restorefromdictionary"},
        {as_method(param_hub_get_fileref_count), "getfilerefcount"},
        {as_method(param_hub_get_fileref_name), "getfilerefname"},
        {as_method(param_hub_fileref_open), "openfileref"},
        {as_method(param_hub_fileref_clear), "clearfileref"},
        {as_method(param_hub_fileref_progress), "filerefprogress"},
        {as_method(param_hub_fileref_decodemode), "filerefdecodemode"},
    };
    for (const auto& row : rows)
        class_addmethod(c, row.fn, row.name, A_CANT, 0);
}

QOR_END_C
