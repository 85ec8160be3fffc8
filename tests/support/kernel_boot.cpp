// Kernel start-up for test and benchmark programs: the runtime's start-up
// order (kernel_startup), without the application's own steps, in virtual time.
#include "kernel_boot.h"

#include <mutex>

#include "core/values/charset_internal.h"
#include "core/app/defaults_internal.h"
#include "core/sched/eventcontext_internal.h"
#include "core/object/globalsymbol_internal.h"
#include "core/object/symbol.h"
#include "core/sched/systhread.h"
#include "core/object/proxy_internal.h"
#include "itmlib/itm.h"
#include "internals/kernel_startup.h"
#include "internals/runtime_connect.h"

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
        if (s_boot_override) {
            runtime_connect();   // the layers above the kernel register their hooks
            s_boot_override();
            return;
        }
        t_kernel_startup_choices choices = {};
        choices.virtualtime = 1;   // tests drive time; the timer thread waits for it
        kernel_startup(&choices);
    });
}

}  // namespace qortest
