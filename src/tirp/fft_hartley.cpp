// The Hartley transform: a real transform of n points computed as a complex
// FFT of n/2 points (radix 2, iterative, in split form, with read-only
// twiddle and bit-reversal tables for the largest size), followed by the
// split into the Hartley coefficients.
// Any thread; the tables are written once, before the first transform.
#include "tirp/fft_hartley.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr long k_max_points = 16384;
constexpr long k_max_complex = k_max_points / 2;

// exp(-2 pi i k / k_max_complex) for k < k_max_complex / 2, and the split
// factors exp(-2 pi i k / k_max_points) for k < k_max_points / 2.
float s_tw_re[k_max_complex / 2];
float s_tw_im[k_max_complex / 2];
// The same per pass, contiguous: the pass of half-size h reads h entries from offset h.
float s_pass_re[k_max_complex];
float s_pass_im[k_max_complex];
float s_split_re[k_max_points / 2];
float s_split_im[k_max_points / 2];
// Bit reversal of the indices of the largest complex size; a smaller size m
// takes the entry shifted right by the difference of their logarithms.
constexpr int k_log2_max_complex = 13;
static_assert((1L << k_log2_max_complex) == k_max_complex);
std::uint16_t s_bitrev[k_max_complex];
std::once_flag s_once;

int log2_of(long m)
{
    int b = 0;
    while ((1L << b) < m)
        ++b;
    return b;
}

void make_tables()
{
    for (long k = 0; k < k_max_complex / 2; ++k) {
        const double a = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(k_max_complex);
        s_tw_re[k] = static_cast<float>(std::cos(a));
        s_tw_im[k] = static_cast<float>(std::sin(a));
    }
    for (long half = 1; half < k_max_complex; half <<= 1)
        for (long k = 0; k < half; ++k) {
            s_pass_re[half + k] = s_tw_re[k * (k_max_complex / (2 * half))];
            s_pass_im[half + k] = s_tw_im[k * (k_max_complex / (2 * half))];
        }
    for (long k = 0; k < k_max_points / 2; ++k) {
        const double a = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(k_max_points);
        s_split_re[k] = static_cast<float>(std::cos(a));
        s_split_im[k] = static_cast<float>(std::sin(a));
    }
    for (long i = 0; i < k_max_complex; ++i) {
        long r = 0;
        for (int b = 0; b < k_log2_max_complex; ++b)
            r |= ((i >> b) & 1) << (k_log2_max_complex - 1 - b);
        s_bitrev[i] = static_cast<std::uint16_t>(r);
    }
}

// Forward complex FFT of m points, read interleaved (re, im) from z in
// bit-reversed order and computed in split form in re and im, so that every
// pass runs over contiguous floats (which the compiler vectorises).
void complex_fft(const float* z, float* __restrict re, float* __restrict im, long m)
{
    const int shift = k_log2_max_complex - log2_of(m);
    if (m == 2) {
        re[0] = z[0] + z[2];
        im[0] = z[1] + z[3];
        re[1] = z[0] - z[2];
        im[1] = z[1] - z[3];
        return;
    }
    // the bit-reversed load and the first two stages as one radix-4 pass
    for (long i = 0; i < m; i += 4) {
        const float* p0 = z + 2 * (s_bitrev[i] >> shift);
        const float* p1 = z + 2 * (s_bitrev[i + 1] >> shift);
        const float* p2 = z + 2 * (s_bitrev[i + 2] >> shift);
        const float* p3 = z + 2 * (s_bitrev[i + 3] >> shift);
        const float ar = p0[0] + p1[0], ai = p0[1] + p1[1];
        const float br = p0[0] - p1[0], bi = p0[1] - p1[1];
        const float cr = p2[0] + p3[0], ci = p2[1] + p3[1];
        const float dr = p2[0] - p3[0], di = p2[1] - p3[1];
        re[i] = ar + cr;
        im[i] = ai + ci;
        re[i + 2] = ar - cr;
        im[i + 2] = ai - ci;
        // (dr, di) * -i = (di, -dr)
        re[i + 1] = br + di;
        im[i + 1] = bi - dr;
        re[i + 3] = br - di;
        im[i + 3] = bi + dr;
    }
    for (long half = 4; half < m; half <<= 1) {
        const float* __restrict tre = s_pass_re + half;
        const float* __restrict tim = s_pass_im + half;
        for (long start = 0; start < m; start += 2 * half) {
            float* __restrict are = re + start;
            float* __restrict aim = im + start;
            float* __restrict bre = are + half;
            float* __restrict bim = aim + half;
            for (long k = 0; k < half; ++k) {
                const float wr = tre[k], wi = tim[k];
                const float br = bre[k], bi = bim[k];
                const float tr = br * wr - bi * wi;
                const float ti = br * wi + bi * wr;
                const float ar = are[k], ai = aim[k];
                are[k] = ar + tr;
                aim[k] = ai + ti;
                bre[k] = ar - tr;
                bim[k] = ai - ti;
            }
        }
    }
}

}  // namespace

void fht_init(void)
{
    std::call_once(s_once, make_tables);
}

void fht_transform(float* data, float* work, long n)
{
    if (n < 4 || n > k_max_points || (n & (n - 1)) != 0)
        return;
    fht_init();
    const long m = n / 2;
    float* __restrict re = work;
    float* __restrict im = work + m;
    complex_fft(data, re, im, m);
    // X[k] = (Z[k] + conj Z[m-k]) / 2 - i e^(-2 pi i k/n) (Z[k] - conj Z[m-k]) / 2
    // H[k] = Re X[k] - Im X[k], H[n-k] = Re X[k] + Im X[k]
    const long step = k_max_points / n;
    data[0] = re[0] + im[0];   // X[0] = Re Z0 + Im Z0, real
    data[m] = re[0] - im[0];   // X[m] = Re Z0 - Im Z0, real
    for (long k = 1; k < m; ++k) {
        const float zr = re[k], zi = im[k];
        const float yr = re[m - k], yi = -im[m - k];                   // conj Z[m-k]
        const float er = 0.5f * (zr + yr), ei = 0.5f * (zi + yi);      // even part
        const float dr = 0.5f * (zr - yr), di = 0.5f * (zi - yi);
        const float wr = s_split_re[k * step], wi = s_split_im[k * step];
        // odd part: -i * w * d
        const float tr = dr * wr - di * wi, ti = dr * wi + di * wr;
        const float xr = er + ti, xi = ei - tr;
        data[k] = xr - xi;
        data[n - k] = xr + xi;
    }
}

void f_fht(float* data, long n)
{
    if (n < 4 || n > k_max_points || (n & (n - 1)) != 0)
        return;
    std::vector<float> work(static_cast<size_t>(n));
    fht_transform(data, work.data(), n);
}

void f_rfft(float* h, float* c, long n, int direction)
{
    if (n < 2 || !h || !c)
        return;
    const long half = n / 2;
    if (direction == 1) {
        c[0] = 2.0f * h[0];
        c[1] = 2.0f * h[half];
        for (long k = 1; k < half; ++k) {
            c[2 * k] = h[k] + h[n - k];
            c[2 * k + 1] = h[n - k] - h[k];
        }
        return;
    }
    h[0] = c[0];
    h[half] = c[1];
    for (long k = 1; k < half; ++k) {
        h[k] = c[2 * k] - c[2 * k + 1];
        h[n - k] = c[2 * k] + c[2 * k + 1];
    }
    const float scale = static_cast<float>(1.0 / static_cast<double>(n)) * 0.5f;
    for (long k = 0; k < n; ++k)
        h[k] *= scale;
}
