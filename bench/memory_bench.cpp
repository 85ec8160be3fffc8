// Allocation pairs of the memory layer against malloc/free of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/object/blockcache.h"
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

// A document's worth of blocks (200,000 of mixed sizes, about 20 MB) made,
// freed in a scattered order, the processor's caches filled with other data,
// then made again: the blocks handed out are cold, as when a patcher is loaded
// after the last one was freed. Each block is written when made, as a caller does.
constexpr int kColdBlocks = 200000;
template <typename Get, typename Free>
void cold(benchmark::State& state, Get get, Free release)
{
    std::vector<void*> blocks(kColdBlocks);
    std::vector<int> order(kColdBlocks);
    for (int i = 0; i < kColdBlocks; ++i)
        order[i] = static_cast<int>((static_cast<long long>(i) * 7919) % kColdBlocks);   // 7919 is prime
    std::vector<char> other(32 << 20);
    const auto size_of = [](int i) { return static_cast<t_ptr_int>(32 + (i % 7) * 32); };
    for (int i = 0; i < kColdBlocks; ++i)
        blocks[i] = get(size_of(i));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i : order)
            release(blocks[i], size_of(i));
        std::memset(other.data(), state.iterations() & 0xFF, other.size());
        state.ResumeTiming();
        for (int i = 0; i < kColdBlocks; ++i) {
            void* p = get(size_of(i));
            std::memset(p, 0, 32);
            blocks[i] = p;
        }
        benchmark::ClobberMemory();
    }
    for (int i = 0; i < kColdBlocks; ++i)
        release(blocks[i], size_of(i));
    state.SetItemsProcessed(state.iterations() * kColdBlocks);
}
void BM_malloc_cold(benchmark::State& state)
{
    cold(state, [](t_ptr_int n) { return std::malloc(static_cast<size_t>(n)); }, [](void* p, t_ptr_int) { std::free(p); });
}
void BM_blockcache_cold(benchmark::State& state)
{
    cold(state, [](t_ptr_int n) { return qor::blockcache::take(n); }, [](void* p, t_ptr_int) { qor::blockcache::give(p); });
}
BENCHMARK(BM_malloc_cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blockcache_cold)->Unit(benchmark::kMillisecond);

}  // namespace
