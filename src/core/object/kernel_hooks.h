// Hooks through which the kernel reaches the layers above it. The kernel
// never calls the patcher model, the built-in objects or the application
// directly: each of them fills its slots once at start-up (see
// runtime_connect.h), before the first object is made, and the kernel reads the
// slots afterwards from any thread. An empty slot means the layer is absent;
// the kernel then behaves as it does for an object that is not a box.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The patcher model, as the object layer, outlets and console posting need it.
typedef struct kernel_patcher_hooks {
    // The object a box holds (the box itself for a user-interface box), or
    // null for anything that is not a box.
    t_object* (*box_object)(t_object* box);
    // The patcher that holds a box, or null for anything that is not a box.
    t_object* (*box_patcher)(t_object* box);
    // The outermost patcher that contains a patcher.
    t_object* (*toppatcher)(t_object* patcher);
    // The top-level patcher's outlets-disabled byte.
    char (*get_outletsdisabled)(t_object* patcher);
    void (*set_outletsdisabled)(t_object* patcher, char value);
    // Shows an error prominently in the patcher's window; owner (may be null)
    // gets "errordismissed" when the user dismisses it.
    void (*error_obtrusive)(t_object* patcher, t_object* x, const char* text, t_object* owner);
    // The loadbang queue: sends the queued patchers their loadbang when the
    // outermost load ends; empties it when a load starts or fails.
    void (*loadbang_dequeue)(void);
    void (*loadbang_clearqueue)(void);
    // "loadbang" then "clean" to a patcher and every patcher below it.
    void (*loadbang_patcher)(t_object* patcher);
    // The legacy table loader ("table" message files).
    void* (*table_fromhandle)(t_handle h, long count);
} t_kernel_patcher_hooks;

// The parameter system: class and instance set-up of parameter classes.
typedef struct kernel_parameter_hooks {
    t_errorcode (*class_init)(t_class* c);
    t_errorcode (*object_alloc)(t_object* x);
} t_kernel_parameter_hooks;

// The files layer, as class lookup and the older entry points need it.
typedef struct kernel_file_hooks {
    // Removes a suffix of the plug-in file kinds from a name, in place.
    void (*strip_plugin_suffix)(char* name);
    // The file name a class of this name loads from (NAMETAB_FILENAME_MAX bytes).
    void (*class_filename)(char* filename, t_symbol* classname);
    // The default path id.
    short (*default_path)(void);
    // An XML document's "read" and "write" messages: from and to a file.
    t_errorcode (*xml_read)(void* document, t_symbol* s, long argc, t_atom* argv);
    t_errorcode (*xml_write)(void* document, t_symbol* s, long argc, t_atom* argv);
} t_kernel_file_hooks;

// The defaults store, as attribute prototypes and dictionaries need it.
typedef struct kernel_defaults_hooks {
    t_object* (*getinstance)(void);
    void (*register_attr)(t_class* c, t_object* attr);
    t_errorcode (*getatom)(t_object* d, t_symbol* classname, t_symbol* key, t_atom* out);
    // The name of the store's attribute that getatom reads for the class's
    // key (getatom finds nothing when the store has no attribute of that name).
    t_symbol* (*entryname)(t_symbol* classname, t_symbol* key);
} t_kernel_defaults_hooks;

// Replaces the hooks (copied); null clears them. Start-up, before objects exist.
QOR_INTERNAL void kernel_setpatcherhooks(const t_kernel_patcher_hooks* hooks);
QOR_INTERNAL void kernel_setparameterhooks(const t_kernel_parameter_hooks* hooks);
QOR_INTERNAL void kernel_setfilehooks(const t_kernel_file_hooks* hooks);
QOR_INTERNAL void kernel_setdefaultshooks(const t_kernel_defaults_hooks* hooks);

// Called for every class registered in the "box" namespace (the reference
// pages gather the class's information there).
typedef void (*t_kernel_boxclass_hook)(t_symbol* classname);
QOR_INTERNAL void kernel_setboxclasshook(t_kernel_boxclass_hook hook);

// Class set-up and teardown steps of higher layers that run inside obex_init
// (after the kernel's own classes) and obex_shutdown, in the order added.
// Start-up, before obex_init; adding the same step twice adds it once.
typedef void (*t_kernel_initstep)(void);
typedef t_errorcode (*t_kernel_shutdownstep)(void);
QOR_INTERNAL void kernel_addclassinit(t_kernel_initstep step);
QOR_INTERNAL void kernel_addshutdown(t_kernel_shutdownstep step);

QOR_END_C

#ifdef __cplusplus
namespace qor::kernelhooks {
// Read by the kernel; all slots are null until a layer sets them.
const t_kernel_patcher_hooks& patcher();
const t_kernel_parameter_hooks& parameter();
const t_kernel_file_hooks& files();
const t_kernel_defaults_hooks& defaults();
t_kernel_boxclass_hook boxclass();
// Runs the added steps (obex_init, obex_shutdown). Shutdown answers the first
// error a step answered, after running every step.
void run_classinits();
t_errorcode run_shutdowns();
}  // namespace qor::kernelhooks
#endif
