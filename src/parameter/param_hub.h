// The parameter hub ("param_hub"): the one object per top-level patcher tree
// that collects the tree's parameters in parameter order, numbers the
// automated ones for the host, keeps a current and a spare set, hears the
// notices of its patcher, its parameter table and every parameter, and runs
// the pending ramps when ticked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "parameter/param_object.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_dictionary.h"

// One parameter set (the hub holds two: the current one and the spare one).
typedef struct _param_hub_data {
    t_linklist* list;               // every record of the table, in parameter order; items not owned
    t_param_object** records;       // the list's records in its order, kept in step with each change
    t_atom_long record_count;       // of the list under the set lock: what a walk over the set copies
    t_param_object** automated;     // the automated parameters by index
    t_atom_long automated_count;    // -1: never gathered
    t_object** remotes;             // the remote objects by slot
    t_atom_long remote_count;       // -1: never gathered
    t_hashtab* fileref_table;       // File parameters by long name, not owned
    t_linklist* fileref_list;
    t_atom_long fileref_count;      // -1: never gathered
    char attached;                  // 1 while the hub is a client of the set's records and remotes
} t_param_hub_data;

// One pending change: the record and its `quiet` flag when it was scheduled.
typedef struct _param_touched {
    t_param_object* param;
    char quiet;
} t_param_touched;

// One automation or modulation event as the host's buffer receives it.
typedef struct _param_automation_event {
    double time;
    t_int64 index;   // 999999: a gesture
    float value;
    float padding;
    double ramp;
    double extra;
} t_param_automation_event;
static_assert(sizeof(t_param_automation_event) == 40 && offsetof(t_param_automation_event, index) == 8 &&
                  offsetof(t_param_automation_event, value) == 16 && offsetof(t_param_automation_event, ramp) == 24 &&
                  offsetof(t_param_automation_event, extra) == 32,
              "the host's automation buffer reads this layout");

enum { PARAM_GESTURE_INDEX = 999999 };

typedef struct _param_hub {
    t_object ob;
    t_object* owner;
    t_object* window;
    t_param_hub_data sets[2];
    t_param_hub_data* curdata;
    t_object* plug_interface;
    t_object* plug_device;
    // the values collected between "beginrestore" and "endrestore", by long
    // name; the one being applied while "endrestore" runs (owned by that
    // call: a restore opened from an owner's setter meanwhile gets its own).
    // Both change under restore_lock and are read with atomic loads; the host's
    // thread stores into the open table under restore_lock.
    struct _param_restore_values* restore_table;
    struct _param_restore_values* applying_table;
    // the records an "endrestore" applies values to, chained to the lists of
    // the calls further out (null when none applies): a record the hub
    // forgets meanwhile (freed by an owner's setter, say) is cleared from them
    struct _param_forgotten* forgotten;
    void* blob_out;
    void* blob_kept;
    float samplerate;
    double sample_ms;
    t_dictionary* saved_names;
    t_param_object* focus;
    char setting_blob;
    int32_t device_state;
    char owner_freeing;
    t_linklist* touched;
    char highlander_deferred;
    t_critical touched_lock;   // guards the `touched` field: every append and the tick's take-over
    t_critical restore_lock;   // guards which table is open for a restore (see restore_table)
    t_critical device_lock;    // guards `plug_device`: its change and every call sent to it
    struct _param_ticking* ticking;   // the pending changes being ticked (under touched_lock)
    // guards which set is current and each set's automated table (its array,
    // count and slots) with the records' indices: the main thread changes
    // them under it, and every lookup by index reads them under it, on
    // whichever thread. Nothing else is taken while it is held.
    t_critical set_lock;
    // the holds other threads have on records of the sets (under set_lock):
    // a record's free waits until none of them holds it
    struct _param_hub_hold* holds;
} t_param_hub;

QOR_BEGIN_C
// Registers "param_hub" in "nobox" (with the parameter class's start-up).
QOR_INTERNAL void param_hub_init(void);

QOR_INTERNAL void* param_hub_new(t_object* patcher);
QOR_INTERNAL void param_hub_free(t_param_hub* x);
QOR_INTERNAL void param_hub_notify(t_param_hub* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
// Names the host's device the hub sends to (null: none) and attaches to it,
// so that the hub lets go of it when it is freed.
QOR_INTERNAL void param_hub_set_plug_device(t_param_hub* x, t_object* device);
// The host's device now, read atomically (null: none). Only for asking whether
// there is one: a call sent to it holds it through ParamHubDevice.
QOR_INTERNAL t_object* param_hub_plug_device(const t_param_hub* x);

// The sets.
QOR_INTERNAL void param_hub_initialize_data(t_param_hub_data* d);
QOR_INTERNAL void param_hub_attach_data(t_param_hub* x, t_param_hub_data* d);
QOR_INTERNAL void param_hub_detach_data(t_param_hub* x, t_param_hub_data* d);
QOR_INTERNAL void param_hub_free_data(t_param_hub* x, t_param_hub_data* d);
QOR_INTERNAL t_param_hub_data* param_hub_spare_data(t_param_hub* x);
QOR_INTERNAL void param_hub_gather(t_param_hub* x, char update);
QOR_INTERNAL void param_hub_prune(t_param_hub* x);
QOR_INTERNAL void param_hub_swap_data(t_param_hub* x);
QOR_INTERNAL void param_hub_substitute_curdata(t_param_hub* x, t_param_object* old, t_param_object* nu);
QOR_INTERNAL void param_hub_add_parameter(t_param_hub* x, t_param_object* r);
QOR_INTERNAL void param_hub_delete_hash(t_param_hub* x);
QOR_INTERNAL void param_hub_highlander(t_param_hub* x);
QOR_INTERNAL void param_hub_gather_remote(t_param_hub* x, char update);
QOR_INTERNAL void param_hub_gather_fileref(t_param_hub* x);
// Rebuilds a set's remote table from a list, sorted by "lastindex" (-1 last).
QOR_INTERNAL void param_hub_remotelist_to_table(t_param_hub_data* d, t_linklist* list);

// The order rule and the list searches (each answers 1 for a match).
QOR_INTERNAL long param_hub_param_sort_byorder(void* a, void* b);
QOR_INTERNAL void param_hub_sort_parameters(t_linklist* list);
QOR_INTERNAL long param_hub_param_find_byptr(void* item, void* record);
QOR_INTERNAL long param_hub_param_find_byname(void* item, void* name);
QOR_INTERNAL long param_hub_param_find_byorder(void* item, void* order);
QOR_INTERNAL long param_hub_param_find_bypath(void* item, void* path);
QOR_INTERNAL long param_object_find_by_order(void* record, void* order);

// Lookups.
QOR_INTERNAL t_param_object* param_hub_get_param_by_index(t_param_hub* x, t_atom_long i);
QOR_INTERNAL void param_hub_getnamedparameter(t_param_hub* x, t_symbol* name, t_param_object** out);
QOR_INTERNAL t_atomarray* param_hub_get_names_for_boxpath(t_param_hub* x, t_symbol* path);
QOR_INTERNAL long param_hub_toplevel_filter(t_param_hub* x, t_object* o);
QOR_INTERNAL long param_hub_has_gathered(t_param_hub* x);
QOR_INTERNAL long param_hub_is_restoring(t_param_hub* x);
// Whether a restore is open (values given now are kept for its end).
QOR_INTERNAL long param_hub_restore_open(t_param_hub* x);
// Keeps a value for the end of the open restore: 1, or 0 when none is open.
// Safe on any thread against the main thread opening and ending restores.
QOR_INTERNAL long param_hub_restore_keep(t_param_hub* x, t_symbol* name, long n, t_atom* av);
// The same for an atom array, which the open restore's table then owns (left
// to the caller when 0).
QOR_INTERNAL long param_hub_restore_keep_array(t_param_hub* x, t_symbol* name, t_atomarray* a);
// Keeps n float values by name under one hold of the lock: 1, or 0 (none
// kept) when no restore is open.
QOR_INTERNAL long param_hub_restore_keep_floats(t_param_hub* x, long n, t_symbol* const* names, const double* values);
QOR_INTERNAL t_object* param_hub_owner_get(t_param_hub* x);
QOR_INTERNAL void param_hub_invalidate_focus_for(t_param_hub* x, t_param_object* r);
QOR_INTERNAL t_errorcode param_hub_get_param_count(t_param_hub* x, long* n);
QOR_INTERNAL t_errorcode param_hub_set_sr(t_param_hub* x, double sr);

// Pending changes and the tick.
QOR_INTERNAL void param_hub_schedule_param_change(t_param_hub* x, t_param_object* r);
QOR_INTERNAL t_errorcode param_hub_tick(t_param_hub* x);
QOR_INTERNAL long param_touched_findparam(void* entry, void* record);
QOR_INTERNAL long param_touched_sort(void* a, void* b);
// Number of pending changes (for the tests and the window).
QOR_INTERNAL long param_hub_pending_count(t_param_hub* x);

// Host automation records.
QOR_INTERNAL t_errorcode param_hub_create_param_automation(t_param_hub* x, t_param_object* r);
QOR_INTERNAL t_errorcode param_hub_write_param_automation(t_param_hub* x, t_atom_long index, float value);

// The console listing and the window from a test box.
QOR_INTERNAL void param_hub_print(t_param_hub* x);
QOR_INTERNAL void param_hub_summon(t_object* o);
QOR_INTERNAL void param_hub_show_window(t_param_hub* x);
// The window's opener, registered by the interface library at start-up.
typedef t_object* (*t_param_hub_window_fn)(t_param_hub* hub);
QOR_INTERNAL void param_hub_set_window_hook(t_param_hub_window_fn fn);
QOR_END_C

// The current set's automated records in index order (empty slots null),
// copied under one hold of the set lock: what a loop over every index reads
// instead of taking the lock once per index.
QOR_INTERNAL void param_hub_copy_automated(t_param_hub* x, std::vector<t_param_object*>& out);
// The current set's records in list order, copied under one hold of the set
// lock from the array kept beside the list (no walk of the list's links).
QOR_INTERNAL void param_hub_copy_records(t_param_hub* x, std::vector<t_param_object*>& out);
// Calls fn(context, slots, count) once with the current set's automated
// table (empty slots null; none: null and 0), under one hold of the set lock:
// the records in it stay in memory for the call, even against a free on
// another thread. fn reads and writes the records only; it takes no lock
// and calls out to nothing.
typedef void (*t_param_hub_table_fn)(void* context, t_param_object* const* slots, t_atom_long count);
QOR_INTERNAL void param_hub_visit_automated(t_param_hub* x, t_param_hub_table_fn fn, void* context);
// A hold on records of the hub's sets, for a caller on another thread than
// the one freeing records: taken under the set lock while the records are in
// a set, it keeps them whole until param_hub_unhold. A record's free (on
// whichever thread, after it leaves the sets) waits for the holds of other
// threads to end, so its free functions always run on the freeing thread,
// once, after the last reader is done. Lives on the holder's stack.
typedef struct _param_hub_hold {
    t_param_object* const* records;
    size_t count;
    t_param_object* one;   // the record of a hold on one
    std::thread::id thread;
    struct _param_hub_hold* next;
} t_param_hub_hold;
// The record at a valid index, held (null: none, and nothing held).
QOR_INTERNAL t_param_object* param_hub_hold_param_by_index(t_param_hub* x, t_atom_long i, t_param_hub_hold* hold);
// Every record of the current set, held, in list order into out (which the
// caller leaves unchanged until param_hub_unhold). Calls out to the records
// (their clients, owners) are made with these, after the lock is left.
QOR_INTERNAL void param_hub_hold_current_list(t_param_hub* x, std::vector<t_param_object*>& out,
                                              t_param_hub_hold* hold);
// Ends a hold (one that holds nothing too).
QOR_INTERNAL void param_hub_unhold(t_param_hub* x, t_param_hub_hold* hold);
// The automapping index and the index of every record of the current set,
// read under the set lock, in list order.
struct t_param_hub_mapping {
    t_atom_long mapping;
    t_atom_long index;
};
QOR_INTERNAL std::vector<t_param_hub_mapping> param_hub_current_mappings(t_param_hub* x);

// The host's device held for a scope, under the lock its change takes: the
// host's threads send to it while the main thread may let go of it (the
// device being freed), which waits until the scope is left. Null: no device.
class ParamHubDevice {
public:
    explicit ParamHubDevice(t_param_hub* x);
    ~ParamHubDevice();
    ParamHubDevice(const ParamHubDevice&) = delete;
    ParamHubDevice& operator=(const ParamHubDevice&) = delete;
    t_object* get() const { return device; }

private:
    t_critical lock = nullptr;
    t_object* device = nullptr;
};
