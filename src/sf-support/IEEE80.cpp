// 80-bit IEEE 754 double-extended values (AIFF sample rates): 10 bytes,
// big-endian: sign and 15-bit exponent (bias 16383), then a 64-bit mantissa
// with an explicit integer bit. Conversions truncate the mantissa.
// Pure functions: any thread.
#include <cmath>
#include <cstdint>

#include "qor/qor_byteorder.h"

QOR_BEGIN_C

void double_to_ieee_80(double value, unsigned char* dst)
{
    if (!dst)
        return;
    unsigned sign = value < 0 ? 0x8000u : 0u;
    double a = std::fabs(value);
    unsigned exponent = 0;
    uint64_t mantissa = 0;
    if (std::isinf(a)) {
        exponent = 0x7FFF;
        mantissa = uint64_t(1) << 63;
    } else if (a != 0 && !std::isnan(a)) {
        int e = 0;
        double m = std::frexp(a, &e);   // a = m * 2^e, 0.5 <= m < 1: floor(log2 a) = e - 1
        exponent = static_cast<unsigned>(e - 1 + 16383);
        // m * 2^64 is exact (53 significant bits) and lies in [2^63, 2^64).
        double hi = std::ldexp(m, 32);
        uint64_t high = static_cast<uint64_t>(hi);
        uint64_t low = static_cast<uint64_t>(std::ldexp(hi - static_cast<double>(high), 32));
        mantissa = (high << 32) | low;
    }
    unsigned top = sign | exponent;
    dst[0] = static_cast<unsigned char>(top >> 8);
    dst[1] = static_cast<unsigned char>(top);
    for (int i = 0; i < 8; ++i)
        dst[2 + i] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
}

double ieee_80_to_double(const unsigned char* src)
{
    if (!src)
        return 0.0;
    unsigned top = (unsigned(src[0]) << 8) | src[1];
    bool negative = (top & 0x8000) != 0;
    int exponent = static_cast<int>(top & 0x7FFF);
    uint32_t high = (uint32_t(src[2]) << 24) | (uint32_t(src[3]) << 16) | (uint32_t(src[4]) << 8) | src[5];
    uint32_t low = (uint32_t(src[6]) << 24) | (uint32_t(src[7]) << 16) | (uint32_t(src[8]) << 8) | src[9];
    if (exponent == 0 && high == 0 && low == 0)
        return negative ? -0.0 : 0.0;
    double v = std::ldexp(static_cast<double>(high), exponent - 16383 - 31) +
               std::ldexp(static_cast<double>(low), exponent - 16383 - 63);
    return negative ? -v : v;
}

QOR_END_C
