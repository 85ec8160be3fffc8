// A prefetch hint for freeing trees of records (kernel only).
//
// A document reader lays out the records of a tree one after another in the
// order it reads them (see blockcache.h, reading regions), so a child's records
// lie between its own address and the next child's. Freeing walks them through
// pointers, one cold record after another; asking for such a span ahead of
// time lets those misses overlap. Only a hint: nothing is read, and a span that
// is not compact (records from elsewhere) is left alone.
#pragma once

#include <cstdint>

namespace qor::containers {

// Largest span asked for at once: a child spanning more is left to the walk.
constexpr std::uintptr_t kWarmSpanBytes = 4096;

inline void warm_span(const void* from, const void* to)
{
    const auto a = reinterpret_cast<std::uintptr_t>(from);
    const auto b = reinterpret_cast<std::uintptr_t>(to);
    if (!a || b <= a || b - a > kWarmSpanBytes)
        return;
    for (std::uintptr_t at = a & ~std::uintptr_t(63); at < b; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

}  // namespace qor::containers
