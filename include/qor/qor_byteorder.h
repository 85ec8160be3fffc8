// Byte order and extended floats: reversing 2-, 4- and 8-byte values, reading
// big-endian floats, and the 80-bit IEEE 754 double-extended form of AIFF
// sample rates (10 bytes, big-endian). Pure functions: any thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_API void byteorder_swap_pointer_16(void* p);
QOR_API void byteorder_swap_pointer_32(void* p);
QOR_API void byteorder_swap_pointer_64(void* p);
QOR_API void byteorder_swap_pointer_16_copy(const void* src, void* dst);
QOR_API void byteorder_swap_pointer_32_copy(const void* src, void* dst);
QOR_API void byteorder_swap_pointer_64_copy(const void* src, void* dst);
// The float stored big-endian at the pointer.
QOR_API float byteorder_swap_pointer_32_to_float32(const void* p);
QOR_API double byteorder_swap_pointer_64_to_float64(const void* p);
// The value whose bytes are those of the argument reversed.
QOR_API float swapf32(float f);
QOR_API double swapf64(double f);

// Double to the 10-byte extended form (mantissa truncated) and back.
QOR_API void double_to_ieee_80(double value, unsigned char* dst);
QOR_API double ieee_80_to_double(const unsigned char* src);

QOR_END_C
