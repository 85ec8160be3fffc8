// Allocation pairs of the memory layer against malloc/free of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "qor/qor.h"

namespace {

constexpr t_ptr_int kSizes[] = {24, 48, 96, 200};

template <typename Get, typename Free>
void pairs(benchmark::State& state, Get get, Free release)
{
    t_ptr_int size = kSizes[state.range(0)];
    for (auto _ : state) {
        void* p = get(size);
        benchmark::DoNotOptimize(p);
        release(p, size);
    }
}

void BM_malloc_free(benchmark::State& state)
{
    pairs(state, [](t_ptr_int n) { return std::malloc(n); }, [](void* p, t_ptr_int) { std::free(p); });
}
void BM_sysmem_newptr_freeptr(benchmark::State& state)
{
    pairs(state, [](t_ptr_int n) { return static_cast<void*>(sysmem_newptr(n)); },
          [](void* p, t_ptr_int) { sysmem_freeptr(p); });
}
void BM_getbytes_freebytes(benchmark::State& state)
{
    pairs(state, [](t_ptr_int n) { return static_cast<void*>(getbytes(n)); },
          [](void* p, t_ptr_int n) { freebytes(p, n); });
}
void BM_getbytes16_freebytes16(benchmark::State& state)
{
    pairs(state, [](t_ptr_int n) { return static_cast<void*>(getbytes16(n)); },
          [](void* p, t_ptr_int n) { freebytes16(p, n); });
}
BENCHMARK(BM_malloc_free)->DenseRange(0, 3);
BENCHMARK(BM_sysmem_newptr_freeptr)->DenseRange(0, 3);
BENCHMARK(BM_getbytes_freebytes)->DenseRange(0, 3);
BENCHMARK(BM_getbytes16_freebytes16)->DenseRange(0, 3);

// Many live blocks at once: 1000 gets, then 1000 frees.
template <typename Get, typename Free>
void batch(benchmark::State& state, Get get, Free release)
{
    void* blocks[1000];
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++)
            blocks[i] = get(kSizes[i & 3]);
        for (int i = 0; i < 1000; i++)
            release(blocks[i], kSizes[i & 3]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_malloc_batch(benchmark::State& state)
{
    batch(state, [](t_ptr_int n) { return std::malloc(n); }, [](void* p, t_ptr_int) { std::free(p); });
}
void BM_getbytes16_batch(benchmark::State& state)
{
    batch(state, [](t_ptr_int n) { return static_cast<void*>(getbytes16(n)); },
          [](void* p, t_ptr_int n) { freebytes16(p, n); });
}
BENCHMARK(BM_malloc_batch);
BENCHMARK(BM_getbytes16_batch);

}  // namespace
