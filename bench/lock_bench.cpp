// Uncontended lock/unlock pairs: kernel mutexes, critical regions and the lite
// read lock against std::mutex.
#include <benchmark/benchmark.h>

#include <mutex>

#include "qor/qor.h"

namespace {

// Times one lock and unlock per iteration on a single benchmark thread, so no other benchmark
// thread competes for the lock. Where a lock object is needed it is made before the loop and freed
// after it, which keeps both costs out of the figures. The memory clobber between the two calls is
// the same in each benchmark, so the compiler has to treat the held section alike.
void BM_std_mutex(benchmark::State& state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
}
BENCHMARK(BM_std_mutex);

void BM_systhread_mutex(benchmark::State& state)
{
    t_systhread_mutex m = nullptr;
    systhread_mutex_new(&m, 0);
    for (auto _ : state) {
        systhread_mutex_lock(m);
        benchmark::ClobberMemory();
        systhread_mutex_unlock(m);
    }
    systhread_mutex_free(m);
}
BENCHMARK(BM_systhread_mutex);

void BM_critical_region(benchmark::State& state)
{
    t_critical c = nullptr;
    critical_new(&c);
    for (auto _ : state) {
        critical_enter(c);
        benchmark::ClobberMemory();
        critical_exit(c);
    }
    critical_free(c);
}
BENCHMARK(BM_critical_region);

// Null stands for the global region here, so there is nothing to create or free around the loop.
void BM_critical_global(benchmark::State& state)
{
    for (auto _ : state) {
        critical_enter(nullptr);
        benchmark::ClobberMemory();
        critical_exit(nullptr);
    }
}
BENCHMARK(BM_critical_global);

void BM_lite_rwlock_read(benchmark::State& state)
{
    t_systhread_rwlock rw = nullptr;
    // Only the read side is timed: no writer takes this lock.
    systhread_rwlock_new(&rw, SYSTHREAD_RWLOCK_LITE);
    for (auto _ : state) {
        systhread_rwlock_rdlock(rw);
        benchmark::ClobberMemory();
        systhread_rwlock_rdunlock(rw);
    }
    systhread_rwlock_free(rw);
}
BENCHMARK(BM_lite_rwlock_read);

}  // namespace
