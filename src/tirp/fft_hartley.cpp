// The Hartley transform: a real transform of n points computed as a complex
// FFT of n/2 points (radix 2, iterative, with a read-only twiddle table for
// the largest size), followed by the split into the Hartley coefficients.
// Any thread; the tables are written once, before the first transform.
#include "tirp/fft_hartley.h"

#include <cmath>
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
std::once_flag s_once;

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
}

// In-place forward complex FFT of m points (interleaved re, im).
void complex_fft(float* z, long m)
{
    for (long i = 1, j = 0; i < m; ++i) {
        long bit = m >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(z[2 * i], z[2 * j]);
            std::swap(z[2 * i + 1], z[2 * j + 1]);
        }
    }
    // first two stages as one radix-4 pass
    if (m >= 4) {
        for (long i = 0; i < m; i += 4) {
            float* p = z + 2 * i;
            const float ar = p[0] + p[2], ai = p[1] + p[3];
            const float br = p[0] - p[2], bi = p[1] - p[3];
            const float cr = p[4] + p[6], ci = p[5] + p[7];
            const float dr = p[4] - p[6], di = p[5] - p[7];
            p[0] = ar + cr;
            p[1] = ai + ci;
            p[4] = ar - cr;
            p[5] = ai - ci;
            // (dr, di) * -i = (di, -dr)
            p[2] = br + di;
            p[3] = bi - dr;
            p[6] = br - di;
            p[7] = bi + dr;
        }
    } else if (m == 2) {
        const float r = z[0] - z[2], i = z[1] - z[3];
        z[0] += z[2];
        z[1] += z[3];
        z[2] = r;
        z[3] = i;
        return;
    }
    for (long half = 4; half < m; half <<= 1) {
        const float* tre = s_pass_re + half;
        const float* tim = s_pass_im + half;
        for (long start = 0; start < m; start += 2 * half) {
            float* __restrict a = z + 2 * start;
            float* __restrict b = a + 2 * half;
            for (long k = 0; k < half; ++k) {
                const float wr = tre[k], wi = tim[k];
                const float br = b[2 * k], bi = b[2 * k + 1];
                const float tr = br * wr - bi * wi;
                const float ti = br * wi + bi * wr;
                const float ar = a[2 * k], ai = a[2 * k + 1];
                a[2 * k] = ar + tr;
                a[2 * k + 1] = ai + ti;
                b[2 * k] = ar - tr;
                b[2 * k + 1] = ai - ti;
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
    complex_fft(data, m);
    // X[k] = (Z[k] + conj Z[m-k]) / 2 - i e^(-2 pi i k/n) (Z[k] - conj Z[m-k]) / 2
    // H[k] = Re X[k] - Im X[k], H[n-k] = Re X[k] + Im X[k]
    const long step = k_max_points / n;
    work[0] = data[0] + data[1];   // X[0] = Re Z0 + Im Z0, real
    work[m] = data[0] - data[1];   // X[m] = Re Z0 - Im Z0, real
    for (long k = 1; k < m; ++k) {
        const float zr = data[2 * k], zi = data[2 * k + 1];
        const float yr = data[2 * (m - k)], yi = -data[2 * (m - k) + 1];   // conj Z[m-k]
        const float er = 0.5f * (zr + yr), ei = 0.5f * (zi + yi);           // even part
        const float dr = 0.5f * (zr - yr), di = 0.5f * (zi - yi);
        const float wr = s_split_re[k * step], wi = s_split_im[k * step];
        // odd part: -i * w * d
        const float tr = dr * wr - di * wi, ti = dr * wi + di * wr;
        const float xr = er + ti, xi = ei - tr;
        work[k] = xr - xi;
        work[n - k] = xr + xi;
    }
    std::memcpy(data, work, static_cast<size_t>(n) * sizeof(float));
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
