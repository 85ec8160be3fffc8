// QorAPI: the library plug-ins link against. Its API names jump through the
// slot table that the application fills at start-up (fset_<name>, once per
// name, after abi_set). Declarations shared by the generated files.
#pragma once

#define QORAPI_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

extern void* qorapi_slots[];
extern void* const qorapi_unbound[];
extern const int qorapi_slot_count;
extern const int qorapi_slot_error;

// Stores a function in a slot (null restores the unbound entry). The setter's
// own name goes to the recording build's log.
void qorapi_slot_set(int slot, const char* setter, void* fn);
void qorapi_abi_set(int abi);
// Called by an unbound slot with its API name.
void qorapi_unbound_report(const char* name);

#ifdef __cplusplus
}
#endif
