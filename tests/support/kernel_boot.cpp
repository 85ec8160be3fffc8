// Kernel start-up for test and benchmark programs: the application's start-up
// steps, in their order, as far as they exist.
#include "kernel_boot.h"

#include <mutex>

#include "qor/qor.h"

namespace qortest {

void bootKernel()
{
    static std::once_flag once;
    std::call_once(once, [] {
        systhread_init();
        mess_init();
        utils_init();
        post_init();
    });
}

}  // namespace qortest
