// Byte order: in-place and copying reversal, big-endian float reads, swapped floats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qor/qor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each call is given a buffer of its own width, 2, 4 or 8 bytes.
TEST(ByteOrder, ReversesInPlaceAndWhileCopying)
{
    Bytes b2 = {1, 2}, b4 = {1, 2, 3, 4}, b8 = {1, 2, 3, 4, 5, 6, 7, 8};
    byteorder_swap_pointer_16(b2.data());
    byteorder_swap_pointer_32(b4.data());
    byteorder_swap_pointer_64(b8.data());
    EXPECT_EQ(b2, (Bytes{2, 1}));
    EXPECT_EQ(b4, (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(b8, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));

    // One dst serves all three copies: its tail stays zero until a wider call reaches it, so a
    // copy that writes past its width shows up. src is compared last because none of the copies
    // may alter it.
    Bytes src = {1, 2, 3, 4, 5, 6, 7, 8}, dst(8, 0);
    byteorder_swap_pointer_16_copy(src.data(), dst.data());
    EXPECT_EQ(dst, (Bytes{2, 1, 0, 0, 0, 0, 0, 0}));
    byteorder_swap_pointer_32_copy(src.data(), dst.data());
    EXPECT_EQ(dst, (Bytes{4, 3, 2, 1, 0, 0, 0, 0}));
    byteorder_swap_pointer_64_copy(src.data(), dst.data());
    EXPECT_EQ(dst, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(src, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ByteOrder, BigEndianFloats)
{
    Bytes one = {0x3F, 0x80, 0, 0};
    Bytes two = {0x40, 0, 0, 0, 0, 0, 0, 0};
    // 0x3F800000 has exponent field 127, equal to the bias, so it is 1.0f. In the eight-byte case
    // 0x400 is 1024, one above the bias 1023, which gives 2.0.
    EXPECT_EQ(byteorder_swap_pointer_32_to_float32(one.data()), 1.0f);
    EXPECT_EQ(byteorder_swap_pointer_64_to_float64(two.data()), 2.0);
    EXPECT_EQ(swapf32(swapf32(3.25f)), 3.25f);
    EXPECT_EQ(swapf64(swapf64(-7.5)), -7.5);
    float swapped = swapf32(1.0f);
    unsigned char bytes[4];
    // The swapped value is examined as bytes, because as a float it means nothing useful. The
    // expected order assumes a little-endian host.
    std::memcpy(bytes, &swapped, 4);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x3F, 0x80, 0, 0}));
}

}  // namespace
