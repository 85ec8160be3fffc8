// Byte order: reversing 2-, 4- and 8-byte values in place or while copying,
// and reading big-endian floats. Pure functions: any thread.
#include <cstring>

#include "qor/qor_byteorder.h"

namespace {

// All N bytes go into tmp before any is written, so src and dst may be the same address, as in the
// in-place functions, or overlap. Working byte by byte also removes any alignment need. With N =
// 4, 12 34 56 78 becomes 78 56 34 12.
template <size_t N>
void reverse_copy(const void* src, void* dst)
{
    unsigned char tmp[N];
    std::memcpy(tmp, src, N);
    auto* out = static_cast<unsigned char*>(dst);
    for (size_t i = 0; i < N; ++i)
        out[i] = tmp[N - 1 - i];
}

}  // namespace

QOR_BEGIN_C

void byteorder_swap_pointer_16(void* p)
{
    if (p)
        reverse_copy<2>(p, p);
}

void byteorder_swap_pointer_32(void* p)
{
    if (p)
        reverse_copy<4>(p, p);
}

void byteorder_swap_pointer_64(void* p)
{
    if (p)
        reverse_copy<8>(p, p);
}

void byteorder_swap_pointer_16_copy(const void* src, void* dst)
{
    if (src && dst)
        reverse_copy<2>(src, dst);
}

void byteorder_swap_pointer_32_copy(const void* src, void* dst)
{
    if (src && dst)
        reverse_copy<4>(src, dst);
}

void byteorder_swap_pointer_64_copy(const void* src, void* dst)
{
    if (src && dst)
        reverse_copy<8>(src, dst);
}

float byteorder_swap_pointer_32_to_float32(const void* p)
{
    if (!p)
        return 0.0f;
    const auto* b = static_cast<const unsigned char*>(p);
    // The first byte becomes the top one whatever the host's own order, so 3F 80 00 00 reads as
    // 1.0f.
    uint32_t bits = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    float f;
    // Copying the bits avoids a pointer cast that would break the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}

double byteorder_swap_pointer_64_to_float64(const void* p)
{
    if (!p)
        return 0.0;
    const auto* b = static_cast<const unsigned char*>(p);
    uint64_t bits = 0;
    // Each step moves the earlier bytes up by eight bits, so b[0] ends in bits 56 to 63.
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | b[i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

float swapf32(float f)
{
    float r;
    reverse_copy<4>(&f, &r);
    return r;
}

double swapf64(double f)
{
    double r;
    reverse_copy<8>(&f, &r);
    return r;
}

QOR_END_C
