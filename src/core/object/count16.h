// Atom counts handed to calls that take a 16-bit count (typedmess, outlets,
// attribute arguments): a long count is clamped, never cut by a cast, so a
// large count cannot wrap to a small or negative one.
#pragma once

#include <climits>

namespace qor {

constexpr short clamp_count16(long ac)
{
    return ac < 0 ? 0 : ac > SHRT_MAX ? SHRT_MAX : static_cast<short>(ac);
}

static_assert(clamp_count16(65537) == SHRT_MAX && clamp_count16(-1) == 0 && clamp_count16(40000) == SHRT_MAX);

}  // namespace qor
