// Kernel start-up for test and benchmark programs: the application's start-up
// steps, in their order, as far as they exist.
#include "kernel_boot.h"

#include <mutex>

#include "core/charset_internal.h"
#include "core/defaults_internal.h"
#include "core/eventcontext_internal.h"
#include "core/globalsymbol_internal.h"
#include "core/symbol.h"
#include "core/systhread.h"
#include "internals/proxy_internal.h"
#include "itmlib/itm.h"
#include "qor/qor.h"
#include "internals/runtime_connect.h"
#include "internals/dict.h"
#include "timing/systimer.h"
#include "core/sched_internal.h"
#include "core/objectlayer.h"
#include "core/sysmem_internal.h"

namespace qortest {

namespace {
void (*s_boot_override)() = nullptr;
}

void setBootOverride(void (*boot)())
{
    s_boot_override = boot;
}

void bootKernel()
{
    static std::once_flag once;
    std::call_once(once, [] {
        runtime_connect();   // the layers above the kernel register their hooks
        if (s_boot_override) {
            s_boot_override();
            return;
        }
        systimer_usevirtualtime(1);   // tests drive time; the timer thread waits for it
        systhread_init();
        mess_init();
        utils_init();
        defer_init();
        obex_init();   // also the container, attribute, registry, scheduler and dictionary classes
        charset_init();
        jsonreader_initclass();
        jsonwriter_initclass();
        fileformat_init();   // the file-kind registry
        qorpcre_init();
        eventcontext_startup();
        eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, nullptr, nullptr);
        sched_init();
        itm_initclass();   // transports, tempo-based events and time values
        defaults_initclass();   // defaults_startup
        sched_start();
        post_init();
        proxy_initclass();   // built-in internal classes
        globalsymbol_initclass();
        dictobj_initclass();
        eventcontext_end();
    });
}

}  // namespace qortest
