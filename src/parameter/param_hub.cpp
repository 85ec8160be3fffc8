// The parameter hub of a top-level patcher tree: its two parameter sets,
// gathering, pruning and swapping, the order rule, lookups, the notice
// handler, pending changes and the tick, one hub per tree, and the console
// listing. Notices, gathering and swapping run on the main thread; the
// pending changes are scheduled from any thread and taken over by the tick
// under the hub's lock, so a parameter is pending at most once and no change
// is lost between two ticks.
#include "parameter/param_hub.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/object/objectlayer.h"
#include "parameter/param_class.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_value.h"
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_string.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// The pending changes a tick has taken, while it ticks them (innermost first).
struct _param_ticking {
    t_linklist* list;
    _param_ticking* outer;
    // the record the tick works on (set and cleared under touched_lock): a
    // free of it on another thread waits until the tick is done with it
    t_param_object* current;
    std::thread::id thread;
};

namespace qor_param_hub {

t_class* s_class = nullptr;
t_param_hub_window_fn s_window_fn = nullptr;

// through a function type without parameters, which any function pointer
// converts to without a warning
template <typename F> method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

t_symbol* tableNamespace()
{
    return gensym("\"parameter\"");
}

t_hashtab* tableOf(t_object* patcher)
{
    if (!patcher)
        return nullptr;
    return static_cast<t_hashtab*>(
        object_findregistered(tableNamespace(), param_object_patcher_to_hashtab_name(patcher)));
}

// The hub's set lock held for a scope (nothing when it could not be made).
class SetHold {
public:
    explicit SetHold(const t_param_hub* x) : lock(x->set_lock)
    {
        if (lock)
            critical_enter(lock);
    }
    ~SetHold()
    {
        if (lock)
            critical_exit(lock);
    }
    SetHold(const SetHold&) = delete;
    SetHold& operator=(const SetHold&) = delete;

private:
    t_critical lock;
};

// Whether the record is in the current set at its own index, read under the
// set lock (the main thread may be dropping it or numbering a new set).
bool heldAtItsIndex(t_param_hub* x, const t_param_object* r)
{
    const SetHold hold(x);
    const t_param_hub_data* d = x->curdata;
    const t_atom_long i = r->parameter_index;
    return d && d->automated && i >= 0 && i < d->automated_count && d->automated[i] == r;
}

bool isParam(void* o)
{
    return o && object_classname(o) == gensym("param_object");
}

bool leftover(const t_param_object* r)
{
    return r->parameter_bogus == 2 || r->parameter_bogus == 3;
}

bool automated(const t_param_object* r)
{
    return r->parameter_type >= PARAM_TYPE_FLOAT && r->parameter_type <= PARAM_TYPE_ENUM && r->parameter_bogus == 0 &&
           r->visibility == 0;
}

bool blobStored(const t_param_object* r)
{
    if (r->parameter_type <= PARAM_TYPE_ENUM)
        return r->visibility == 1;
    return r->parameter_type == PARAM_TYPE_BLOB && r->visibility != 2;
}

t_object* patcherOf(t_object* o)
{
    t_object* p = nullptr;
    if (o)
        object_obex_lookup(o, gensym("#P"), &p);
    return p;
}

// The host device of a record's tree, looked up afresh.
t_object* plugDeviceOf(t_param_object* r)
{
    t_object* p = patcherOf(r->owner);
    t_object* top = p ? jpatcher_get_toppatcher(p) : nullptr;
    t_object* dev = nullptr;
    if (top)
        object_obex_lookup(top, gensym("##plugdevice##"), &dev);
    return dev;
}

const char* nameOf(const t_param_object* r)
{
    return r->parameter_longname ? r->parameter_longname->s_name : "";
}

std::vector<t_param_object*> itemsOf(t_linklist* l)
{
    std::vector<t_param_object*> out;
    if (!l)
        return out;
    const t_atom_long n = linklist_getsize(l);
    out.resize(static_cast<size_t>(n));
    const t_atom_long got = linklist_makearray(l, reinterpret_cast<void**>(out.data()), n);
    out.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return out;
}

// The set's array of records made anew from `items`, the list as it now
// stands (under the set lock where other threads read the set). An array
// that cannot be made is left empty rather than stale (readers then walk the
// list).
void setRecords(t_param_hub_data* d, const std::vector<t_param_object*>& items)
{
    if (d->records)
        sysmem_freeptr(d->records);
    d->records = nullptr;
    d->record_count = 0;
    if (items.empty())
        return;
    const auto bytes = static_cast<t_ptr_int>(sizeof(t_param_object*) * items.size());
    d->records = reinterpret_cast<t_param_object**>(sysmem_newptr(bytes));
    if (!d->records)
        return;
    std::memcpy(d->records, items.data(), static_cast<size_t>(bytes));
    d->record_count = static_cast<t_atom_long>(items.size());
}

// The set's array of records made again from its list, after a change of it.
void keepRecords(t_param_hub_data* d)
{
    setRecords(d, itemsOf(d->list));
}

// A record leaves one set: its list, its automated slot (the slot stays,
// empty) and its file references.
void dropFromSet(t_param_hub* x, t_param_hub_data* d, t_param_object* r)
{
    const SetHold hold(x);
    const bool listed = d->list && linklist_chuckobject(d->list, r) == 0;
    if (listed)
        for (t_atom_long i = 0; i < d->record_count; ++i)
            if (d->records[i] == r) {
                std::memmove(d->records + i, d->records + i + 1,
                             sizeof(t_param_object*) * static_cast<size_t>(d->record_count - i - 1));
                --d->record_count;
                break;
            }
    // a gathered set not numbered yet counted the record: the count follows
    if (listed && !d->automated && d->automated_count > 0 && automated(r))
        --d->automated_count;
    for (t_atom_long i = 0; d->automated && i < d->automated_count; ++i)
        if (d->automated[i] == r)
            d->automated[i] = nullptr;
    if (d->fileref_list)
        linklist_chuckobject(d->fileref_list, r);
    if (d->fileref_table && r->parameter_longname) {
        t_object* held = nullptr;
        if (hashtab_lookup(d->fileref_table, r->parameter_longname, &held) == 0 &&
            held == reinterpret_cast<t_object*>(r)) {
            hashtab_chuckkey(d->fileref_table, r->parameter_longname);
            if (d->fileref_count > 0)
                --d->fileref_count;
        }
    }
}

// Links a hold of this thread on the records given (the set lock held).
void link_hold(t_param_hub* x, t_param_hub_hold* hold, t_param_object* const* records, size_t count)
{
    hold->records = records;
    hold->count = count;
    hold->thread = std::this_thread::get_id();
    hold->next = x->holds;
    x->holds = hold;
}

// Whether a hold of another thread than this one is on r (the set lock held).
bool held_elsewhere(const t_param_hub* x, const t_param_object* r)
{
    const std::thread::id me = std::this_thread::get_id();
    for (const t_param_hub_hold* h = x->holds; h; h = h->next)
        if (h->thread != me)
            for (size_t i = 0; i < h->count; ++i)
                if (h->records[i] == r)
                    return true;
    return false;
}

// A record that is being freed leaves both sets, the pending changes and
// the focus, so that nothing reads it afterwards.
void forget(t_param_hub* x, t_param_object* r)
{
    param_hub_restore_forget(x, r);
    dropFromSet(x, &x->sets[0], r);
    dropFromSet(x, &x->sets[1], r);
    critical_enter(x->touched_lock);
    if (x->touched) {
        void* entry = nullptr;
        while (linklist_findfirst(x->touched, &entry, param_touched_findparam, r) >= 0 && entry)
            linklist_deleteobject(x->touched, entry);
    }
    // the changes a tick has taken name it no more: the tick passes over it
    for (_param_ticking* t = x->ticking; t; t = t->outer)
        for (t_atom_long i = 0;; ++i) {
            auto* e = static_cast<t_param_touched*>(linklist_getindex(t->list, i));
            if (!e)
                break;
            if (e->param == r)
                e->param = nullptr;
        }
    // a tick on another thread that took it before is let finish with it
    // (one on this thread is further out, in the record's own hold, and
    // reads nothing of it after)
    const std::thread::id me = std::this_thread::get_id();
    for (;;) {
        bool inUse = false;
        for (_param_ticking* t = x->ticking; t && !inUse; t = t->outer)
            inUse = t->current == r && t->thread != me;
        if (!inUse)
            break;
        critical_exit(x->touched_lock);
        std::this_thread::yield();
        critical_enter(x->touched_lock);
    }
    critical_exit(x->touched_lock);
    if (x->focus == r)
        x->focus = nullptr;
    // out of the sets, no new hold can be taken on it: a query on another
    // thread that holds it is let finish with it before its free goes on
    // (here, on this thread: the free functions never run on the host's)
    for (;;) {
        {
            const SetHold hold(x);
            if (!held_elsewhere(x, r))
                break;
        }
        std::this_thread::yield();
    }
}

void dropRemote(t_param_hub_data* d, t_object* remote)
{
    for (t_atom_long i = 0; d->remotes && i < d->remote_count; ++i)
        if (d->remotes[i] == remote) {
            d->remotes[i] = nullptr;
            break;
        }
}

long deleteSubHubs(t_object* q, void* data)
{
    auto* x = static_cast<t_param_hub*>(data);
    if (!q || jpatcher_get_toppatcher(q) == q)
        return 0;
    auto* sub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(q, 0));
    if (!sub || sub == x)
        return 0;
    param_hub_delete_hash(sub);
    object_obex_chuck(q, gensym("_parameter_hub"));
    object_free(sub);
    return 0;
}

void sendBlobChanged(t_object* device, t_symbol*, short, t_atom*)
{
    t_atom none;
    atom_setobj(&none, nullptr);
    object_method_typed(device, gensym("blob_changed"), 0, nullptr, &none);
}

void deferredHighlander(t_param_hub* x, t_symbol*, short, t_atom*)
{
    param_hub_highlander(x);
}

long remoteSort(void* a, void* b)
{
    const auto ia = static_cast<t_uint64>(object_attr_getlong(a, gensym("lastindex")));
    const auto ib = static_cast<t_uint64>(object_attr_getlong(b, gensym("lastindex")));
    return ia <= ib;
}

void remoteListToTable(t_param_hub_data* d, t_linklist* list)
{
    if (!list)
        return;
    linklist_sort(list, remoteSort);
    const t_atom_long n = linklist_getsize(list);
    if (n <= 0)
        return;
    if (d->remotes)
        sysmem_freeptr(d->remotes);
    d->remotes = reinterpret_cast<t_object**>(sysmem_newptrclear(static_cast<t_ptr_int>(sizeof(t_object*) * n)));
    if (!d->remotes) {
        d->remote_count = 0;
        return;
    }
    d->remote_count = linklist_makearray(list, reinterpret_cast<void**>(d->remotes), n);
}

// Asks the host for the automation state of every automated parameter.
void gatherAutomationState(t_param_hub* x, t_symbol*, short, t_atom*)
{
    t_param_hub_data* d = x->curdata;
    if (!d || d->automated_count <= 0 || !d->automated || !d->automated[0] || !d->automated[0]->owner)
        return;
    t_object* device = plugDeviceOf(d->automated[0]);
    if (!device)
        return;
    for (t_atom_long i = 0; x->curdata == d && i < d->automated_count; ++i) {
        t_param_object* r = d->automated[i];
        if (!r)
            continue;
        t_atom arg;
        t_atom result;
        atom_setlong(&arg, r->parameter_index);
        std::memset(&result, 0, sizeof result);
        object_method_typed(device, gensym("getparameterstate"), 1, &arg, &result);
        // a record freed meanwhile left the table (its slot is empty now)
        if (x->curdata != d || d->automated[i] != r)
            break;
        object_attr_setlong(r, gensym("parameter_automation_state"),
                            result.a_type == A_LONG ? atom_getlong(&result) : 0);
    }
}

// Whether the hub has listeners of its own, or tells itself its notices:
// read from its store when made (every passed-on notice asks), else from
// where its flags are kept meanwhile.
bool listenedTo(t_param_hub* x)
{
    const t_atom_long wanted = OBEX_FLAG_HAS_CLIENTS | OBEX_FLAG_AUTOSTIMULATE;
    const t_obex_info* info = obex_info_made(x);
    const t_atom_long flags = info ? std::atomic_ref(const_cast<t_atom_long&>(info->flags)).load(std::memory_order_acquire)
                                   : object_obex_flags_get(x);
    return (flags & wanted) != 0;
}

}   // namespace qor_param_hub

using namespace qor_param_hub;

QOR_BEGIN_C

// --- sets ---------------------------------------------------------------------------------

void param_hub_remotelist_to_table(t_param_hub_data* d, t_linklist* list)
{
    remoteListToTable(d, list);
}

void param_hub_initialize_data(t_param_hub_data* d)
{
    std::memset(d, 0, sizeof *d);
    d->automated_count = -1;
    d->remote_count = -1;
    d->fileref_count = -1;
}

t_param_hub_data* param_hub_spare_data(t_param_hub* x)
{
    return x->curdata == &x->sets[0] ? &x->sets[1] : &x->sets[0];
}

void param_hub_attach_data(t_param_hub* x, t_param_hub_data* d)
{
    for (t_param_object* r : itemsOf(d->list))
        if (r)
            object_attach_byptr(x, r);
    for (t_atom_long i = 0; d->remotes && i < d->remote_count; ++i)
        if (t_object* remote = d->remotes[i]) {
            object_attach_byptr_register(x, remote, gensym("nobox"));
            object_method(remote, gensym("index"), reinterpret_cast<void*>(static_cast<t_ptr_int>(i)));
        }
    d->attached = 1;
}

void param_hub_detach_data(t_param_hub* x, t_param_hub_data* d)
{
    if (!d->attached)
        return;
    // records and remotes that were freed left the set already
    for (t_param_object* r : itemsOf(d->list))
        if (r)
            object_detach_byptr(x, r);
    for (t_atom_long i = 0; d->remotes && i < d->remote_count; ++i)
        if (d->remotes[i])
            object_detach_byptr(x, d->remotes[i]);
    d->attached = 0;
}

void param_hub_free_data(t_param_hub* x, t_param_hub_data* d)
{
    std::vector<t_param_object*> owned;
    {
        const SetHold hold(x);
        if (d->list) {
            if (x->owner_freeing)
                owned = itemsOf(d->list);
            linklist_chuck(d->list);
        }
        if (d->records)
            sysmem_freeptr(d->records);
        if (d->automated)
            sysmem_freeptr(d->automated);
        if (d->remotes)
            sysmem_freeptr(d->remotes);
        if (d->fileref_table)
            hashtab_chuck(d->fileref_table);
        if (d->fileref_list)
            linklist_chuck(d->fileref_list);
        param_hub_initialize_data(d);
    }
    // while the owner is freed the list owns its records: each leaves the
    // other set and the pending changes before it goes
    for (t_param_object* r : owned) {
        if (!r)
            continue;
        object_detach_byptr(x, r);
        forget(x, r);
        object_free(r);
    }
}

void param_hub_prune(t_param_hub* x)
{
    t_hashtab* table = tableOf(x->owner);
    if (!table || hashtab_getsize(table) == 0)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(table, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_object* o = nullptr;
        if (hashtab_lookup(table, keys[i], &o) != 0 || !o)
            continue;
        auto* r = reinterpret_cast<t_param_object*>(o);
        if (!leftover(r))
            continue;
        // out of the table first (its notice reaches the hub and the
        // window), then freed: a record never frees itself from inside the
        // table's own removal
        hashtab_chuckkey(table, keys[i]);
        object_detach_byptr(x, r);
        forget(x, r);
        object_free(r);
    }
    if (keys)
        sysmem_freeptr(keys);
}

void param_hub_gather(t_param_hub* x, char update)
{
    param_hub_prune(x);
    t_param_hub_data* d = param_hub_spare_data(x);
    // a spare set gathered before and never swapped in is gathered afresh
    param_hub_free_data(x, d);
    if (t_hashtab* table = tableOf(x->owner)) {
        t_linklist* list = hashtab_tolinklist(table, nullptr);
        param_hub_sort_parameters(list);
        const SetHold hold(x);
        d->list = list;
        keepRecords(d);
    }
    t_atom_long n = 0;
    for (t_param_object* r : itemsOf(d->list)) {
        if (!r || !automated(r))
            continue;
        if (update && r->parameter_index == -1 && param_hub_toplevel_filter(x, r->owner))
            continue;
        ++n;
    }
    d->automated_count = n;
    param_hub_gather_remote(x, update);
    param_hub_gather_fileref(x);
}

void param_hub_gather_remote(t_param_hub* x, char update)
{
    t_param_hub_data* d = param_hub_spare_data(x);
    t_param_hub_data* cur = x->curdata;
    d->remote_count = 0;
    t_object* h = nullptr;
    if (x->owner)
        object_obex_lookup(x->owner, gensym("_remote_hash"), &h);
    auto* table = reinterpret_cast<t_hashtab*>(h);
    t_linklist* list = nullptr;
    if (update && cur && cur->remotes) {
        list = linklist_new();
        for (t_atom_long i = 0; i < cur->remote_count; ++i)
            if (cur->remotes[i] && param_hub_toplevel_filter(x, cur->remotes[i]))
                linklist_append(list, cur->remotes[i]);
        if (table) {
            t_linklist* all = hashtab_tolinklist(table, nullptr);
            void* o = nullptr;
            for (t_atom_long i = 0; all && (o = linklist_getindex(all, i)); ++i)
                if (!param_hub_toplevel_filter(x, static_cast<t_object*>(o)))
                    linklist_append(list, o);
            if (all)
                linklist_chuck(all);
        }
    } else {
        if (!table)
            return;
        list = hashtab_tolinklist(table, nullptr);
    }
    remoteListToTable(d, list);
    if (list)
        linklist_chuck(list);
}

void param_hub_gather_fileref(t_param_hub* x)
{
    t_param_hub_data* d = param_hub_spare_data(x);
    d->fileref_count = 0;
    if (!d->list)
        return;
    std::vector<t_param_object*> files;
    for (t_param_object* r : itemsOf(d->list))
        if (r && r->parameter_type == PARAM_TYPE_FILE && r->parameter_bogus == 0)
            files.push_back(r);
    if (files.empty())
        return;
    d->fileref_table = hashtab_new(0);
    for (t_param_object* r : files)
        hashtab_storeflags(d->fileref_table, r->parameter_longname, reinterpret_cast<t_object*>(r), 1);
    d->fileref_list = hashtab_tolinklist(d->fileref_table, nullptr);
    d->fileref_count = hashtab_getsize(d->fileref_table);
}

// Numbers the spare set and makes it current. The first `automated_count`
// automated records of the list get 0, 1, 2 ...; every other record of the
// list gets -1, so that no two records ever answer to one index.
void param_hub_swap_data(t_param_hub* x)
{
    t_param_hub_data* spare = param_hub_spare_data(x);
    t_param_hub_data* old = x->curdata;
    {
        // numbered and made current in one hold: a lookup by index on
        // another thread meets the old set or the new one, whole
        const SetHold hold(x);
        const t_atom_long n = spare->automated_count;
        if (spare->automated)
            sysmem_freeptr(spare->automated);
        spare->automated = nullptr;
        if (n > 0)
            spare->automated = reinterpret_cast<t_param_object**>(
                sysmem_newptrclear(static_cast<t_ptr_int>(sizeof(t_param_object*) * n)));
        if (n > 0 && !spare->automated)
            spare->automated_count = 0;
        t_atom_long next = 0;
        for (t_param_object* r : itemsOf(spare->list)) {
            if (!r)
                continue;
            if (spare->automated && next < spare->automated_count && automated(r)) {
                r->parameter_index = next;
                spare->automated[next++] = r;
            } else {
                r->parameter_index = -1;
            }
        }
        x->curdata = spare;
    }
    if (old)
        param_hub_detach_data(x, old);
    param_hub_attach_data(x, spare);
    if (old)
        param_hub_free_data(x, old);
    if (param_hub_plug_device(x))
        defer_low(x, as_method(gatherAutomationState), nullptr, 0, nullptr);
}

void param_hub_substitute_curdata(t_param_hub* x, t_param_object* old, t_param_object* nu)
{
    t_param_hub_data* d = x->curdata;
    if (!d || !old || !nu)
        return;
    t_hashtab* table = tableOf(x->owner);
    {
        const SetHold hold(x);
        if (table && d->list) {
            linklist_chuck(d->list);
            d->list = hashtab_tolinklist(table, nullptr);
            // the list keeps the order rule (the table answers in its own order)
            param_hub_sort_parameters(d->list);
            keepRecords(d);
        }
        for (t_atom_long i = 0; d->automated && i < d->automated_count; ++i)
            if (d->automated[i] == old) {
                d->automated[i] = nu;
                nu->parameter_index = i;
                break;
            }
    }
    if (d->attached)
        object_attach_byptr(x, nu);
}

void param_hub_add_parameter(t_param_hub* x, t_param_object* r)
{
    // the list is read and changed under the set lock (the host's and the
    // tick's threads read it there); the hub attaches outside it, as the
    // registry's region is taken before the set lock elsewhere
    bool replacedLive = false;
    {
        const SetHold hold(x);
        if (!x->curdata)
            x->curdata = &x->sets[0];
        t_param_hub_data* d = x->curdata;
        if (!d->list)
            d->list = linklist_new();
        void* found = nullptr;
        linklist_findfirst(d->list, &found, param_hub_param_find_byname, r->parameter_longname);
        if (auto* f = static_cast<t_param_object*>(found)) {
            if (f != r) {
                replacedLive = !leftover(f);
                if (linklist_substitute(d->list, f, r) < 0)
                    keepRecords(d);
                for (t_atom_long i = 0; i < d->record_count; ++i)
                    if (d->records[i] == f) {
                        d->records[i] = r;
                        break;
                    }
                for (t_atom_long i = 0; d->automated && i < d->automated_count; ++i)
                    if (d->automated[i] == f) {
                        d->automated[i] = r;
                        r->parameter_index = i;
                    }
            }
        } else {
            // already listed under another name (renamed): its place follows the order rule again
            if (linklist_objptr2index(d->list, r) >= 0)
                linklist_chuckobject(d->list, r);
            t_atom_long at = -1;
            std::vector<t_param_object*> items = itemsOf(d->list);
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i] && param_hub_param_sort_byorder(r, items[i])) {
                    at = static_cast<t_atom_long>(i);
                    break;
                }
            const t_atom_long put = at >= 0 ? linklist_insertindex(d->list, r, at) : linklist_append(d->list, r);
            // the list now: the items read with r in its place (read again if it could not be put)
            if (put >= 0) {
                items.insert(at >= 0 ? items.begin() + at : items.end(), r);
                setRecords(d, items);
            } else {
                keepRecords(d);
            }
        }
    }
    if (replacedLive)
        qor_error("attempting to replace a non-bogus object in param_hub_add_parameter!");
    object_attach_byptr(x, r);
}

void param_hub_delete_hash(t_param_hub* x)
{
    if (!x->owner)
        return;
    t_hashtab* table = tableOf(x->owner);
    if (!table)
        return;
    object_obex_chuck(x->owner, gensym("_parameter_hash"));
    object_detach_byptr(x, table);
    object_unregister(table);
    t_symbol* name = param_object_patcher_to_hashtab_name(x->owner);
    if (auto* rtab = reinterpret_cast<t_hashtab*>(name->s_thing)) {
        name->s_thing = nullptr;
        hashtab_chuck(rtab);
    }
    hashtab_chuck(table);
}

void param_hub_highlander(t_param_hub* x)
{
    if (!x || !x->owner || jpatcher_get_toppatcher(x->owner) != x->owner)
        return;
    long result = 0;
    object_method(x->owner, gensym("traverse"), reinterpret_cast<void*>(deleteSubHubs), x, &result);
}

// --- order and searches -------------------------------------------------------------------

long param_hub_param_sort_byorder(void* a, void* b)
{
    auto* pa = static_cast<t_param_object*>(a);
    auto* pb = static_cast<t_param_object*>(b);
    if (pa->parameter_order != pb->parameter_order)
        return pa->parameter_order < pb->parameter_order;
    return std::strcmp(nameOf(pa), nameOf(pb)) < 0;
}

void param_hub_sort_parameters(t_linklist* list)
{
    if (list)
        linklist_sort(list, param_hub_param_sort_byorder);
}

long param_hub_param_find_byptr(void* item, void* record)
{
    return item == record;
}

long param_hub_param_find_byname(void* item, void* name)
{
    return static_cast<t_param_object*>(item)->parameter_longname == static_cast<t_symbol*>(name);
}

long param_hub_param_find_byorder(void* item, void* order)
{
    return static_cast<t_param_object*>(item)->parameter_order >= *static_cast<t_atom_long*>(order);
}

long param_hub_param_find_bypath(void* item, void* path)
{
    return static_cast<t_param_object*>(item)->bogus_boxpath == static_cast<t_symbol*>(path);
}

long param_object_find_by_order(void* record, void* order)
{
    return static_cast<t_param_object*>(record)->parameter_order == *static_cast<t_atom_long*>(order);
}

// --- lookups ------------------------------------------------------------------------------

// The current set's record at an index, null past its ends; under the set lock.
static t_param_object* automated_at(const t_param_hub* x, t_atom_long i)
{
    const t_param_hub_data* d = x->curdata;
    if (!d || !d->automated || i < 0 || i >= d->automated_count)
        return nullptr;
    return d->automated[i];
}

t_param_object* param_hub_get_param_by_index(t_param_hub* x, t_atom_long i)
{
    if (!x)
        return nullptr;
    const SetHold hold(x);
    return automated_at(x, i);
}

QOR_END_C

void param_hub_copy_automated(t_param_hub* x, std::vector<t_param_object*>& out)
{
    out.clear();
    if (!x)
        return;
    const SetHold hold(x);
    const t_param_hub_data* d = x->curdata;
    if (d && d->automated && d->automated_count > 0)
        out.assign(d->automated, d->automated + d->automated_count);
}

void param_hub_copy_records(t_param_hub* x, std::vector<t_param_object*>& out)
{
    out.clear();
    if (!x)
        return;
    const SetHold hold(x);
    const t_param_hub_data* d = x->curdata;
    if (d && d->records && d->record_count > 0)
        out.assign(d->records, d->records + d->record_count);
    else if (d && !d->records && d->list)
        out = itemsOf(d->list); // the array could not be made: the list still holds them
}

void param_hub_visit_automated(t_param_hub* x, t_param_hub_table_fn fn, void* context)
{
    if (!x || !fn)
        return;
    const SetHold hold(x);
    const t_param_hub_data* d = x->curdata;
    if (d && d->automated && d->automated_count > 0)
        fn(context, d->automated, d->automated_count);
    else
        fn(context, nullptr, 0);
}

t_param_object* param_hub_hold_param_by_index(t_param_hub* x, t_atom_long i, t_param_hub_hold* hold)
{
    *hold = t_param_hub_hold{};
    if (!x)
        return nullptr;
    // taken under the lock a free takes to drop the record from the sets: a
    // record found here is still whole, and its free waits for the hold
    const SetHold held(x);
    hold->one = automated_at(x, i);
    if (hold->one)
        link_hold(x, hold, &hold->one, 1);
    return hold->one;
}

void param_hub_hold_current_list(t_param_hub* x, std::vector<t_param_object*>& out, t_param_hub_hold* hold)
{
    *hold = t_param_hub_hold{};
    out.clear();
    if (!x)
        return;
    const SetHold held(x);
    const t_param_hub_data* d = x->curdata;
    if (!d || !d->list)
        return;
    for (t_param_object* r : itemsOf(d->list))
        if (r)
            out.push_back(r);
    if (!out.empty())
        link_hold(x, hold, out.data(), out.size());
}

void param_hub_unhold(t_param_hub* x, t_param_hub_hold* hold)
{
    if (!x || !hold->count)
        return;
    const SetHold held(x);
    for (t_param_hub_hold** at = &x->holds; *at; at = &(*at)->next)
        if (*at == hold) {
            *at = hold->next;
            break;
        }
    *hold = t_param_hub_hold{};
}

std::vector<t_param_hub_mapping> param_hub_current_mappings(t_param_hub* x)
{
    std::vector<t_param_hub_mapping> out;
    if (!x)
        return out;
    const SetHold hold(x);
    const t_param_hub_data* d = x->curdata;
    if (!d || !d->list)
        return out;
    for (const t_param_object* r : itemsOf(d->list))
        if (r)
            out.push_back({r->parameter_mapping_index, r->parameter_index});
    return out;
}

QOR_BEGIN_C

void param_hub_getnamedparameter(t_param_hub* x, t_symbol* name, t_param_object** out)
{
    if (!out)
        return;
    *out = nullptr;
    t_param_hub_data* d = x->curdata;
    for (t_atom_long i = 0; d && d->automated && i < d->automated_count; ++i)
        if (d->automated[i] && d->automated[i]->parameter_longname == name) {
            *out = d->automated[i];
            return;
        }
}

t_atomarray* param_hub_get_names_for_boxpath(t_param_hub* x, t_symbol* path)
{
    if (!path)
        return nullptr;
    if (x->saved_names && dictionary_hasentry(x->saved_names, path)) {
        t_atomarray* answer = nullptr;
        if (dictionary_entryisatomarray(x->saved_names, path)) {
            t_object* held = nullptr;
            dictionary_getatomarray(x->saved_names, path, &held);
            long n = 0;
            t_atom* av = nullptr;
            if (held)
                atomarray_getatoms(reinterpret_cast<t_atomarray*>(held), &n, &av);
            answer = atomarray_new(n, av);
        } else {
            t_atom a;
            if (dictionary_getatom(x->saved_names, path, &a) == 0)
                answer = atomarray_new(1, &a);
        }
        // names held as string objects go with the entry: the answer keeps
        // their texts as symbols instead
        if (answer) {
            long n = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(answer, &n, &av);
            for (long i = 0; i < n; ++i)
                if (av[i].a_type == A_OBJ) {
                    const char* text = atomisstring(&av[i])
                                           ? string_getptr(reinterpret_cast<t_string*>(av[i].a_w.w_obj))
                                           : nullptr;
                    atom_setsym(&av[i], gensym(text ? text : ""));
                }
        }
        dictionary_deleteentry(x->saved_names, path);
        if (answer)
            return answer;
    }
    if (!x->curdata)
        return nullptr;
    for (t_param_object* r : itemsOf(x->curdata->list))
        if (r && r->bogus_boxpath == path && leftover(r)) {
            t_atom av[3];
            atom_setsym(&av[0], r->parameter_longname ? r->parameter_longname : gensym(""));
            atom_setsym(&av[1], r->parameter_shortname ? r->parameter_shortname : gensym(""));
            atom_setlong(&av[2], r->parameter_order);
            return atomarray_new(3, av);
        }
    return nullptr;
}

long param_hub_toplevel_filter(t_param_hub* x, t_object* o)
{
    if (!x || !o)
        return 0;
    t_object* p = patcherOf(o);
    return p && p == x->owner;
}

long param_hub_has_gathered(t_param_hub* x)
{
    return x->curdata && x->curdata->automated_count >= 0;
}

long param_hub_is_restoring(t_param_hub* x)
{
    return std::atomic_ref(x->restore_table).load(std::memory_order_acquire) ||
           std::atomic_ref(x->applying_table).load(std::memory_order_acquire);
}

long param_hub_restore_open(t_param_hub* x)
{
    return std::atomic_ref(x->restore_table).load(std::memory_order_acquire) != nullptr;
}

long param_hub_restore_keep(t_param_hub* x, t_symbol* name, long n, t_atom* av)
{
    if (!param_hub_restore_open(x))
        return 0;
    critical_enter(x->restore_lock);
    t_param_restore_values* t = x->restore_table;
    if (t)
        param_restore_values_store_held(t, name, n, av);
    critical_exit(x->restore_lock);
    return t ? 1 : 0;
}

long param_hub_restore_keep_floats(t_param_hub* x, long n, t_symbol* const* names, const double* values)
{
    if (!param_hub_restore_open(x))
        return 0;
    critical_enter(x->restore_lock);
    t_param_restore_values* t = x->restore_table;
    for (long i = 0; t && i < n; ++i) {
        t_atom a;
        atom_setfloat(&a, values[i]);
        param_restore_values_store_held(t, names[i], 1, &a);
    }
    critical_exit(x->restore_lock);
    return t ? 1 : 0;
}

long param_hub_restore_keep_array(t_param_hub* x, t_symbol* name, t_atomarray* a)
{
    if (!param_hub_restore_open(x))
        return 0;
    critical_enter(x->restore_lock);
    t_param_restore_values* t = x->restore_table;
    if (t)
        param_restore_values_store_array(t, name, a);
    critical_exit(x->restore_lock);
    return t ? 1 : 0;
}

t_object* param_hub_owner_get(t_param_hub* x)
{
    return x->owner;
}

void param_hub_invalidate_focus_for(t_param_hub* x, t_param_object* r)
{
    if (x->focus == r)
        x->focus = nullptr;
}

t_errorcode param_hub_get_param_count(t_param_hub* x, long* n)
{
    if (!n)
        return 0;
    if (!x->curdata) {
        param_hub_gather(x, 0);
        param_hub_swap_data(x);
    }
    *n = static_cast<long>(x->curdata->automated_count);
    return 0;
}

t_errorcode param_hub_set_sr(t_param_hub* x, double sr)
{
    x->samplerate = static_cast<float>(sr);
    x->sample_ms = 1.0 / (x->samplerate / 1000.0);
    return 0;
}

static void* param_hub_getscheduler(t_param_hub* x)
{
    return x->owner ? scheduler_fromobject(x->owner) : nullptr;
}

// --- pending changes and the tick ---------------------------------------------------------

long param_touched_findparam(void* entry, void* record)
{
    return static_cast<t_param_touched*>(entry)->param == record;
}

long param_touched_sort(void* a, void* b)
{
    return param_hub_param_sort_byorder(static_cast<t_param_touched*>(a)->param,
                                        static_cast<t_param_touched*>(b)->param);
}

// The search and the append happen under one hold of the hub's lock, so a
// record is pending at most once whichever threads schedule it.
void param_hub_schedule_param_change(t_param_hub* x, t_param_object* r)
{
    if (!x || !r)
        return;
    critical_enter(x->touched_lock);
    if (!x->touched) {
        x->touched = linklist_new();
        if (x->touched)
            linklist_flags(x->touched, OBJ_FLAG_MEMORY);
    }
    void* held = nullptr;
    if (x->touched &&
        !(linklist_findfirst(x->touched, &held, param_touched_findparam, r) >= 0 && held)) {
        auto* entry = reinterpret_cast<t_param_touched*>(sysmem_newptrclear(sizeof(t_param_touched)));
        if (entry) {
            entry->param = r;
            entry->quiet = r->quiet;
            linklist_append(x->touched, entry);
        }
    }
    critical_exit(x->touched_lock);
}

long param_hub_pending_count(t_param_hub* x)
{
    critical_enter(x->touched_lock);
    const long n = x->touched ? static_cast<long>(linklist_getsize(x->touched)) : 0;
    critical_exit(x->touched_lock);
    return n;
}

t_errorcode param_hub_tick(t_param_hub* x)
{
    {
        const SetHold hold(x);
        if (!x->curdata || x->curdata->automated_count == 0)
            return 0;
    }
    // the taken changes stay known to the hub while they are ticked: a record
    // an owner's setter lets go of meanwhile is taken out of them
    _param_ticking ticking{nullptr, nullptr, nullptr, std::this_thread::get_id()};
    critical_enter(x->touched_lock);
    t_linklist* taken = x->touched;
    if (taken && linklist_getsize(taken) == 0) {
        taken = nullptr;
    } else if (taken) {
        x->touched = nullptr;
        linklist_readonly(taken, 1);
        linklist_sort(taken, param_touched_sort);
        ticking.list = taken;
        ticking.outer = x->ticking;
        x->ticking = &ticking;
    }
    critical_exit(x->touched_lock);
    if (!taken)
        return 0;
    double t = 0;
    bool timed = false;
    for (t_atom_long i = 0;; ++i) {
        // the record is taken and marked as the tick's in one hold of the
        // lock its free takes to forget it: it stays until the next hold
        critical_enter(x->touched_lock);
        auto* e = static_cast<t_param_touched*>(linklist_getindex(taken, i));
        t_param_object* const r = e ? e->param : nullptr;
        const char wanted = e ? e->quiet : 0;
        ticking.current = r;
        critical_exit(x->touched_lock);
        if (!e)
            break;
        if (!r)
            continue;
        const ParamRecordLock hold(r);
        const char quiet = r->quiet;
        r->quiet = wanted;
        if (!timed) {
            t = param_object_now(r);
            timed = true;
        }
        param_object_tick(r, 0, t);
        // a ramp goes on while its record stays in the hub (an owner's setter
        // may have let it go, or a free on another thread be forgetting it:
        // the check and the schedule are one hold of the lock under which
        // forgetting clears the record from the pending changes)
        if (r->automation_step != 0 || r->modulation_step != 0) {
            critical_enter(x->touched_lock);
            if (e->param == r && heldAtItsIndex(x, r))
                param_hub_schedule_param_change(x, r);
            critical_exit(x->touched_lock);
        }
        r->quiet = quiet;
    }
    // out of the chain wherever it stands (ticks on other threads may have
    // come and gone meanwhile)
    critical_enter(x->touched_lock);
    for (_param_ticking** at = &x->ticking; *at; at = &(*at)->outer)
        if (*at == &ticking) {
            *at = ticking.outer;
            break;
        }
    critical_exit(x->touched_lock);
    linklist_readonly(taken, 0);
    object_free(taken);
    return 0;
}

// --- host automation records --------------------------------------------------------------

t_errorcode param_hub_write_param_automation(t_param_hub* x, t_atom_long index, float value)
{
    if (!x->plug_interface)
        return -1;
    t_object* buffer = static_cast<t_object*>(object_method(x->plug_interface, gensym("automationoutput")));
    if (!buffer)
        return -1;
    double time = 0;
    if (t_object* audio = static_cast<t_object*>(object_method(x->plug_interface, gensym("audiobuffer"))))
        object_method(audio, gensym("server_getschedtime"), &time);
    t_param_automation_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.time = time;
    ev.index = index;
    ev.value = value;
    if (object_method(buffer, gensym("write"), reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), &ev))
        return 0;
    cpost("create_param_automation: parambuffer is full!\n");
    return -1;
}

t_errorcode param_hub_create_param_automation(t_param_hub* x, t_param_object* r)
{
    t_atom_long k = -1;
    {
        const SetHold hold(x);
        k = r->parameter_index;
        const t_param_hub_data* d = x->curdata;
        if (k < 0 || !d || !d->automated || k >= d->automated_count)
            return -1;
    }
    if (!x->plug_interface)
        return -1;
    return param_hub_write_param_automation(x, k, static_cast<float>(r->parameter_automation_value));
}

// --- notices ------------------------------------------------------------------------------

void param_hub_notify(t_param_hub* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    // every value change of every parameter passes here: the names it tests
    // are looked up once
    struct Names {
        t_symbol* attr_modified = gensym("attr_modified");
        t_symbol* entry_new = gensym("hashtab_entry_new");
        t_symbol* entry_free = gensym("hashtab_entry_free");
        t_symbol* free_sym = gensym("free");
        t_symbol* param_object = gensym("param_object");
        t_symbol* getname = gensym("getname");
        t_symbol* parameter_order = gensym("parameter_order");
        t_symbol* parameter_lval = gensym("parameter_lval");
        t_symbol* parameter_mval = gensym("parameter_mval");
        t_symbol* parameter_bogus = gensym("parameter_bogus");
        t_symbol* parameter_fileref_path = gensym("parameter_fileref_path");
        t_symbol* valueof = gensym("valueof");
        t_symbol* param_modify = gensym("param_modify");
    };
    static const Names n;
    const t_symbol* const attr_modified = n.attr_modified;
    const t_symbol* const entry_new = n.entry_new;
    const t_symbol* const entry_free = n.entry_free;
    const t_symbol* const free_sym = n.free_sym;
    if (msg == attr_modified) {
        if (!sender || object_classname(sender) != n.param_object)
            return;
        auto* s = static_cast<t_param_object*>(sender);
        // the two value attributes of the record's class, told of at every
        // value change, are known by pointer; any other is asked its name
        static t_object* const lvalAttr = class_attr_get(object_class(sender), n.parameter_lval);
        static t_object* const mvalAttr = class_attr_get(object_class(sender), n.parameter_mval);
        t_symbol* a = nullptr;
        if (data && data == lvalAttr)
            a = n.parameter_lval;
        else if (data && data == mvalAttr)
            a = n.parameter_mval;
        else if (data)
            a = static_cast<t_symbol*>(object_method(data, n.getname));
        if (a == n.parameter_order) {
            if (x->curdata)
                param_hub_sort_parameters(x->curdata->list);
        } else if (a == n.parameter_lval) {
            if (__atomic_load_n(&s->busy, __ATOMIC_ACQUIRE) == 0)
                param_hub_create_param_automation(x, s);
        } else if (a == n.parameter_bogus) {
            if (x->focus == s)
                x->focus = nullptr;
        } else if (a == n.parameter_fileref_path && s->parameter_type == PARAM_TYPE_FILE) {
            param_hub_fileref_changed(x, s->parameter_longname, s->parameter_fileref_path);
        }
        if (blobStored(s) && (a == n.parameter_lval || a == n.valueof) && !param_hub_restore_open(x) &&
            s->blob_notify && !x->setting_blob)
            if (t_object* device = plugDeviceOf(s))
                defer(device, as_method(sendBlobChanged), nullptr, 0, nullptr);
        // told on to the hub's own listeners, and built only when it has any:
        // a hub is no box, so without clients or a notice to itself no one
        // would hear it
        if (listenedTo(x)) {
            void* change[3] = {s, a, data};
            object_notify(x, n.param_modify, change);
        }
        return;
    }
    if (msg == entry_new || msg == entry_free) {
        t_object* o = nullptr;
        if (!sender || hashtab_lookup(static_cast<t_hashtab*>(sender), static_cast<t_symbol*>(data), &o) != 0 ||
            !isParam(o))
            return;
        auto* r = reinterpret_cast<t_param_object*>(o);
        if (msg == entry_new) {
            param_hub_add_parameter(x, r);
            object_notify(x, gensym("param_add"), r);
        } else {
            object_detach_byptr(x, r);
            object_notify(x, gensym("param_remove"), r);
        }
        return;
    }
    if (msg == gensym("pupdate") && sender && sender == x->owner) {
        param_hub_gather(x, 1);
        if (!param_hub_plug_device(x))
            param_hub_swap_data(x);
        return;
    }
    if (msg == gensym("loadbang_start") && sender && sender == x->owner) {
        if (!x->highlander_deferred)
            param_hub_highlander(x);
        return;
    }
    // the host's device lets go at its first word of being freed, before any
    // of it is torn down: a call sent to it meanwhile ends first. Detached
    // there, the hub is not told its "free".
    static t_symbol* const willfree = gensym("willfree");
    if (msg == willfree && sender && sender == param_hub_plug_device(x)) {
        param_hub_set_plug_device(x, nullptr);
        return;
    }
    if (msg != free_sym || !sender)
        return;
    if (sender == x->owner) {
        if (jpatcher_get_toppatcher(x->owner) == x->owner) {
            x->owner_freeing = 1;
            // the current list takes every record of the table with it (a
            // record displaced by a live namesake is in the table only), so
            // that all are freed with the patcher
            if (t_hashtab* table = tableOf(x->owner)) {
                {
                    const SetHold hold(x);
                    if (!x->curdata)
                        x->curdata = &x->sets[0];
                    if (!x->curdata->list)
                        x->curdata->list = linklist_new();
                }
                t_linklist* all = hashtab_tolinklist(table, nullptr);
                for (t_param_object* r : itemsOf(all))
                    if (r && linklist_objptr2index(x->curdata->list, r) < 0) {
                        linklist_append(x->curdata->list, r);
                        object_attach_byptr(x, r);
                    }
                if (all)
                    linklist_chuck(all);
                const SetHold hold(x);
                keepRecords(x->curdata);
            }
        }
        object_detach_byptr(x, x->owner);
        param_hub_delete_hash(x);
        x->owner = nullptr;
    } else if (sender == x->window) {
        object_detach_byptr(x, x->window);
        x->window = nullptr;
    } else if (isParam(sender)) {
        auto* r = static_cast<t_param_object*>(sender);
        object_detach_byptr(x, r);
        forget(x, r);
        object_notify(x, gensym("param_remove"), r);
    } else if (object_classname(sender) == gensym("host.remote~")) {
        object_detach_byptr(x, sender);
        dropRemote(&x->sets[0], static_cast<t_object*>(sender));
        dropRemote(&x->sets[1], static_cast<t_object*>(sender));
    }
}

// --- console and window -------------------------------------------------------------------

void param_hub_print(t_param_hub* x)
{
    t_param_hub_data* d = x->curdata;
    if (!d)
        return;
    if (d->list) {
        post("==================Qor List");
        long n = 0;
        for (t_param_object* r : itemsOf(d->list)) {
            const char* status = leftover(r) ? "bogus" : r->parameter_bogus == 1 ? "inactive" : "";
            post("%ld: %s (%ld) %s", n++, nameOf(r), static_cast<long>(r->parameter_order), status);
        }
    }
    if (d->automated) {
        post("==================Qap Table");
        for (t_atom_long i = 0; i < d->automated_count; ++i) {
            t_param_object* r = d->automated[i];
            if (!r || r->p_ob.o_magic != OBJECT_MAGIC) {
                post("%ld: MISSING or NOGOOD!", static_cast<long>(i));
                continue;
            }
            const char* status = leftover(r) ? "bogus" : r->parameter_bogus == 1 ? "inactive" : "";
            post("%ld: %s (%ld) %s", static_cast<long>(i), nameOf(r), static_cast<long>(r->parameter_order), status);
        }
    }
}

void param_hub_set_window_hook(t_param_hub_window_fn fn)
{
    s_window_fn = fn;
}

void param_hub_show_window(t_param_hub* x)
{
    if (!s_window_fn) {
        object_error(&x->ob, "the parameters window is not available");
        return;
    }
    t_object* w = s_window_fn(x);
    if (w && w != x->window) {
        x->window = w;
        object_attach_byptr_register(x, w, gensym("nobox"));
    }
}

void param_hub_summon(t_object* o)
{
    t_object* p = patcherOf(o);
    if (!p)
        return;
    t_object* top = jpatcher_get_toppatcher(p);
    auto* hub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(top, 0));
    if (hub)
        param_hub_show_window(hub);
    else
        object_error_obtrusive(nullptr, "parameter: missing parameter hub.");
}

// --- the class ----------------------------------------------------------------------------

void* param_hub_new(t_object* patcher)
{
    auto* x = static_cast<t_param_hub*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->owner = patcher;
    param_hub_initialize_data(&x->sets[0]);
    param_hub_initialize_data(&x->sets[1]);
    x->curdata = nullptr;
    x->forgotten = nullptr;
    critical_new(&x->touched_lock);
    critical_new(&x->restore_lock);
    critical_new(&x->device_lock);
    critical_new(&x->set_lock);
    x->ticking = nullptr;
    if (patcher)
        object_attach_byptr_register(x, patcher, gensym("nobox"));
    t_object* iface = nullptr;
    if (patcher && object_obex_lookup(patcher, gensym("##pluginterface##"), &iface) == 0 && iface &&
        object_attr_getlong(iface, gensym("plugcontext")) == 1) {
        x->plug_interface = iface;
        t_object* device = nullptr;
        object_obex_lookup(patcher, gensym("##plugdevice##"), &device);
        param_hub_set_plug_device(x, device);
    }
    if (t_hashtab* table = tableOf(patcher))
        object_attach_byptr(x, table);
    for (t_eventcontext* ec = eventcontext_get(); ec; ec = ec->ec_previous)
        if (ec->ec_class == EVENTCONTEXT_CLASS_LOADING)
            return x;
    x->highlander_deferred = 1;
    defer_low(x, as_method(deferredHighlander), nullptr, 0, nullptr);
    return x;
}

void param_hub_set_plug_device(t_param_hub* x, t_object* device)
{
    // under the lock every call sent to the device holds: a device let go of
    // (being freed) is not reached by a call that began before
    if (x->device_lock)
        critical_enter(x->device_lock);
    t_object* const old = param_hub_plug_device(x);
    if (old != device) {
        if (old)
            object_detach_byptr(x, old);
        // attached, the hub is told when the device is freed and lets go of it
        if (device)
            object_attach_byptr_register(x, device, gensym("nobox"));
        __atomic_store_n(&x->plug_device, device, __ATOMIC_RELEASE);
    }
    if (x->device_lock)
        critical_exit(x->device_lock);
}

t_object* param_hub_plug_device(const t_param_hub* x)
{
    return __atomic_load_n(&x->plug_device, __ATOMIC_ACQUIRE);
}

void param_hub_free(t_param_hub* x)
{
    param_hub_set_plug_device(x, nullptr);
    if (x->window) {
        t_object* w = x->window;
        object_detach_byptr(x, w);
        x->window = nullptr;
        object_free(w);
    }
    if (x->owner) {
        object_detach_byptr(x, x->owner);
        param_hub_delete_hash(x);
        x->owner = nullptr;
    }
    if (x->curdata) {
        param_hub_detach_data(x, x->curdata);
        param_hub_free_data(x, x->curdata);
    }
    // a set gathered and never swapped in goes too (its records are the table's)
    char freeing = x->owner_freeing;
    x->owner_freeing = 0;
    param_hub_free_data(x, param_hub_spare_data(x));
    x->owner_freeing = freeing;
    {
        const SetHold hold(x);
        x->curdata = nullptr;
    }
    // a table being applied belongs to the "endrestore" applying it
    critical_enter(x->restore_lock);
    param_restore_values_free(x->restore_table);
    x->restore_table = nullptr;
    critical_exit(x->restore_lock);
    if (x->blob_out)
        sysmem_freeptr(x->blob_out);
    if (x->blob_kept)
        sysmem_freeptr(x->blob_kept);
    if (x->saved_names)
        object_free(x->saved_names);
    x->restore_table = x->applying_table = nullptr;
    x->blob_out = x->blob_kept = nullptr;
    x->saved_names = nullptr;
    if (x->touched)
        object_free(x->touched);
    x->touched = nullptr;
    if (x->touched_lock)
        critical_free(x->touched_lock);
    x->touched_lock = nullptr;
    if (x->restore_lock)
        critical_free(x->restore_lock);
    x->restore_lock = nullptr;
    if (x->device_lock)
        critical_free(x->device_lock);
    x->device_lock = nullptr;    if (x->set_lock)
        critical_free(x->set_lock);
    x->set_lock = nullptr;
}

static void param_hub_gather_m(t_param_hub* x, t_atom_long update)
{
    param_hub_gather(x, static_cast<char>(update != 0));
}

static t_atom_long param_hub_has_gathered_m(t_param_hub* x)
{
    return param_hub_has_gathered(x);
}

static void* param_hub_getnamesforboxpath_m(t_param_hub* x, t_symbol* path)
{
    return param_hub_get_names_for_boxpath(x, path);
}

void param_hub_init(void)
{
    t_class* c = class_new("param_hub", as_method(param_hub_new), as_method(param_hub_free),
                           static_cast<long>(sizeof(t_param_hub)), nullptr, A_CANT, 0);
    class_addmethod(c, as_method(param_hub_show_window), "show_window", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_gather_m), "gather", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_substitute_curdata), "substitute_curdata", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_swap_data), "swap", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_set_sr), "setsr", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_get_param_count), "getparamcount", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_getnamedparameter), "getnamedparameter", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_tick), "tick", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_getnamesforboxpath_m), "getnamesforboxpath", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_has_gathered_m), "has_gathered", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_getscheduler), "getscheduler", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_print), "print", A_CANT, 0);
    param_hub_host_addmethods(c);
    param_hub_save_addmethods(c);
    class_register(gensym("nobox"), c);
    s_class = c;
}

QOR_END_C

ParamHubDevice::ParamHubDevice(t_param_hub* x)
{
    if (!x)
        return;
    lock = x->device_lock;
    if (lock)
        critical_enter(lock);
    device = param_hub_plug_device(x);
}

ParamHubDevice::~ParamHubDevice()
{
    if (lock)
        critical_exit(lock);
}
