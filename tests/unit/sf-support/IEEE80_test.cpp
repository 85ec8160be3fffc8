// 80-bit extended floats: the ten bytes of known values, truncation of the
// mantissa, and conversion back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qor/qor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the 80-bit conversion in both directions. Doubles are encoded through extended(),
// compared with known bytes where a case lists them, and decoded again; hand-built patterns then
// go to the decoder alone.
Bytes extended(double v)
{
    // Filled with 0xEE so that a byte the encoder leaves unwritten shows up in the comparison.
    Bytes out(10, 0xEE);
    double_to_ieee_80(v, out.data());
    return out;
}

TEST(ExtendedFloat, KnownValues)
{
    struct Case {
        double value;
        Bytes bytes;
    };
    // For 44100 the exponent field is 16383 + 15 = 0x400E, and 0xAC44 already has its top bit set.
    // NaN encodes as zero, hence the skipped decode below.
    const std::vector<Case> cases = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000.0, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-2.0, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.1, {0x3F, 0xFB, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xD0, 0x00}},
        {std::nan(""), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extended(c.value), c.bytes) << c.value;
        if (!std::isnan(c.value)) {
            EXPECT_EQ(ieee_80_to_double(c.bytes.data()), c.value) << c.value;
        }
    }
}

TEST(ExtendedFloat, RoundTripsDoubles)
{
    for (double v : {22050.0, 96000.0, 1e-300, 5e-324, 1.7976931348623157e308, -123.456, 3.0e10}) {
        Bytes b = extended(v);
        EXPECT_EQ(ieee_80_to_double(b.data()), v) << v;
    }
    // Encoding drops the sign of -0.0, so decoding it needs bytes written by hand.
    Bytes negzero = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::signbit(ieee_80_to_double(negzero.data())));
    Bytes largest = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(ieee_80_to_double(largest.data())));
}

}  // namespace
