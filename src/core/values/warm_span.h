// Prefetch hints for freeing trees of records.
//
// A document reader lays out the records of a tree one after another in the
// order it reads them (see blockcache.h, reading regions), so a child's records
// lie between its own address and the next child's. Freeing walks them through
// pointers, one cold record after another; asking for such a span ahead of
// time lets those misses overlap. Only hints: nothing is read, and a span that
// is not compact (records from elsewhere) is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::containers {

// Largest span asked for at once: a child spanning more is left to the walk.
constexpr std::uintptr_t kWarmSpanBytes = 4096;

// Asks for every cache line of [from, to). A loop of prefetches alone has no
// effect the compiler must keep (it drops it): the empty volatile statement
// in it keeps the loop.
inline void warm_lines(std::uintptr_t from, std::uintptr_t to)
{
    for (std::uintptr_t at = from & ~std::uintptr_t(63); at < to; at += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        asm volatile("" : : "r"(at));
    }
}

// The lines of a record of `bytes` bytes at p (null is ignored).
inline void warm_record(const void* p, std::size_t bytes)
{
    if (p)
        warm_lines(reinterpret_cast<std::uintptr_t>(p), reinterpret_cast<std::uintptr_t>(p) + bytes);
}

// The span from one child to the next, when compact.
inline void warm_span(const void* from, const void* to)
{
    const auto a = reinterpret_cast<std::uintptr_t>(from);
    const auto b = reinterpret_cast<std::uintptr_t>(to);
    if (!a || b <= a || b - a > kWarmSpanBytes)
        return;
    warm_lines(a, b);
}

}  // namespace qor::containers
