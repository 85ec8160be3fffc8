// Random generators: the minimal standard congruential generator (multiplier
// 16807, modulus 2^31 - 1, stepped without overflow) with a 32-entry
// Bays-Durham shuffle table.
//
// Any thread, no lock. Two process-wide generators: `rerand` steps generator 1
// and sends a call that overlaps such a step to generator 2, so neither table
// is ever stepped twice at once (a call finding both busy waits for one).
// Caller-held states are the caller's to guard.
#include "qor/qor_random.h"

#include <time.h>

#include <atomic>
#include <thread>

#include "core/object/random_internal.h"

namespace {

constexpr t_int32 kModulus = 2147483647;   // 2^31 - 1
constexpr int kTableSize = 32;

struct Generator {
    t_int32 seed;
    t_int32 table[kTableSize];
    t_int32 last;
};

Generator g_gen1;
Generator g_gen2;
std::atomic_flag g_busy1 = ATOMIC_FLAG_INIT;
std::atomic_flag g_busy2 = ATOMIC_FLAG_INIT;

t_int32 congruential_step(t_int32 seed)
{
    seed = 16807 * (seed % 127773) - 2836 * (seed / 127773);
    if (seed < 0)
        seed += kModulus;
    return seed;
}

t_int32 generator_step(t_int32* seed, t_int32* table, t_int32* last)
{
    if (*seed <= 0 || *last == 0) {
        if (*seed == 0)
            *seed = 1;
        else if (*seed < 0)
            *seed = (*seed == INT32_MIN) ? 1 : -*seed;
        // A multiple of the modulus would make every later step 0.
        if (*seed == kModulus)
            *seed = 1;
        for (int j = kTableSize + 7; j >= 0; --j) {
            *seed = congruential_step(*seed);
            if (j < kTableSize)
                table[j] = *seed;
        }
        *last = table[0];
    }
    *seed = congruential_step(*seed);
    int j = static_cast<int>(*last / 67108864);   // 2^26: 0..31 for outputs below 2^31
    *last = table[j];
    table[j] = *seed;
    return *last;
}

}  // namespace

QOR_INTERNAL t_uint32 TickCount(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double ms = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
    auto ticks = static_cast<t_uint32>(static_cast<t_uint64>(ms * 0.06));
    return ticks ? ticks : 1;
}

QOR_API void rand_setseed(t_int32 seed)
{
    if (seed == 0)
        seed = static_cast<t_int32>(TickCount() & 0x7FFFFFFF);
    if (seed == 0)
        seed = 1;
    g_gen1.seed = seed;
    g_gen2.seed = seed;
}

QOR_API t_int32 rerand(void)
{
    for (;;) {
        if (!g_busy1.test_and_set(std::memory_order_acquire)) {
            t_int32 r = generator_step(&g_gen1.seed, g_gen1.table, &g_gen1.last);
            g_busy1.clear(std::memory_order_release);
            return r;
        }
        if (!g_busy2.test_and_set(std::memory_order_acquire)) {
            t_int32 r = generator_step(&g_gen2.seed, g_gen2.table, &g_gen2.last);
            g_busy2.clear(std::memory_order_release);
            return r;
        }
        std::this_thread::yield();
    }
}

QOR_API t_int32 ran1(t_int32* seed)
{
    return seed ? generator_step(seed, g_gen1.table, &g_gen1.last) : 0;
}

QOR_API t_int32 ran2(t_int32* seed)
{
    return seed ? generator_step(seed, g_gen2.table, &g_gen2.last) : 0;
}

QOR_API void ran1s(t_int32* seed, t_int32* table, t_int32* last)
{
    if (seed && table && last)
        generator_step(seed, table, last);
}
