// QorAPI runtime: slot stores, the ABI number, and the report of a call that
// reaches a name the application has not handed over. The application fills
// the slots on its main thread before any plug-in runs; plug-ins read them from
// any thread, so stores and loads are atomic words.
#include <stdio.h>

#include "qorapi_runtime.h"

static int s_abi = 0;

#ifdef QORAPI_RECORDING
// The recording build keeps every call it receives, in order, for tests.
enum { RECORD_MAX = 4096 };
static const char* s_record_name[RECORD_MAX];
static void* s_record_addr[RECORD_MAX];
static int s_record_count = 0;

static void record(const char* name, void* addr)
{
    if (s_record_count < RECORD_MAX) {
        s_record_name[s_record_count] = name;
        s_record_addr[s_record_count] = addr;
        ++s_record_count;
    }
}

QORAPI_EXPORT int qorapi_record_count(void)
{
    return s_record_count;
}

QORAPI_EXPORT int qorapi_record_entry(int i, const char** name, void** addr)
{
    if (i < 0 || i >= s_record_count)
        return 0;
    *name = s_record_name[i];
    *addr = s_record_addr[i];
    return 1;
}

QORAPI_EXPORT int qorapi_record_abi(void)
{
    return s_abi;
}
#endif

void qorapi_slot_set(int slot, const char* setter, void* fn)
{
#ifdef QORAPI_RECORDING
    record(setter, fn);
#else
    (void)setter;
#endif
    if (slot < 0 || slot >= qorapi_slot_count)
        return;
    __atomic_store_n(&qorapi_slots[slot], fn ? fn : qorapi_unbound[slot], __ATOMIC_RELEASE);
}

void qorapi_abi_set(int abi)
{
#ifdef QORAPI_RECORDING
    record("abi_set", (void*)(long)abi);
#endif
    s_abi = abi;
}

void qorapi_unbound_report(const char* name)
{
    // Through the application's own "error" when it was handed over, so the
    // line reaches the console; else on standard error.
    if (qorapi_slot_error >= 0) {
        void* fn = __atomic_load_n(&qorapi_slots[qorapi_slot_error], __ATOMIC_ACQUIRE);
        if (fn && fn != qorapi_unbound[qorapi_slot_error]) {
            ((void (*)(const char*, ...))fn)("%s: function not available in this version of Qor", name);
            return;
        }
    }
    fprintf(stderr, "QorAPI: %s: function not available in this version of Qor\n", name);
}
