// Event serial numbers, per thread kind. The main thread's counter is touched
// only on the main thread; the other counter is shared by every other thread,
// so it is changed with atomic adds.
#include <atomic>

#include "qor/qor_evnum.h"
#include "qor/qor_symbol.h"
#include "qor/qor_systhread.h"
#include "qor/qor_types.h"


namespace {

std::atomic<t_atom_long> s_evnum_main{0};
std::atomic<t_atom_long> s_evnum_other{100000};

std::atomic<t_atom_long>& counter()
{
    return systhread_ismainthread() ? s_evnum_main : s_evnum_other;
}

}  // namespace

QOR_BEGIN_C

t_atom_long evnum_get(void)
{
    return counter().load(std::memory_order_relaxed);
}

void evnum_incr(void)
{
    counter().fetch_add(1, std::memory_order_relaxed);
    if (ps_)   // any thread: write the bound word whole
        std::atomic_ref<void*>(ps_->s_thing).store(nullptr, std::memory_order_relaxed);
}

QOR_END_C
