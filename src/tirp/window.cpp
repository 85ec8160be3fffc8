// The analysis windows. Each is periodic of length n (w[n-j] = w[j]): w[0] is
// set, then for j = 1 to n/2 both w[j] and w[n-j] get v(m) with m = n/2 - j.
// Cosines are taken in double and rounded to float; the rest is float unless
// noted. Any thread (called on the audio thread and at creation).
#include "tirp/window.h"

#include <cmath>

namespace {

template <typename V>
void fill(float* w, long n, float first, V v)
{
    w[0] = first;
    for (long j = 1; j <= n / 2; ++j) {
        const float value = v(n / 2 - j);
        w[j] = value;
        w[n - j] = value;
    }
}

float cos_of(double factor, long m)
{
    return static_cast<float>(std::cos(factor * static_cast<double>(m)));
}

}  // namespace

void hanning_init(float* w, long n)
{
    const double f = 2.0 * M_PI / static_cast<double>(n);
    fill(w, n, 0.0f, [f](long m) { return 0.5f + 0.5f * cos_of(f, m); });
}

void hamming_init(float* w, long n)
{
    const double f = 2.0 * M_PI / static_cast<double>(n);
    fill(w, n, 0.08f, [f](long m) { return 0.54f + 0.46f * cos_of(f, m); });
}

void blackman_init(float* w, long n)
{
    const double f = 2.0 * M_PI / static_cast<double>(n);
    fill(w, n, 0.0f, [f](long m) {
        const double bracket = 0.5 * static_cast<double>(cos_of(f, m)) + 0.08 * static_cast<double>(cos_of(2.0 * f, m));
        return static_cast<float>(0.42f + bracket);
    });
}

void cosinus_init(float* w, long n)
{
    const double f = M_PI / static_cast<double>(n);
    fill(w, n, 0.0f, [f](long m) { return cos_of(f, m); });
}

void triangle_init(float* w, long n)
{
    const float step = 2.0f / static_cast<float>(n);
    w[0] = 0.0f;
    for (long j = 1; j <= n / 2; ++j) {
        const float value = static_cast<float>(j) * step;
        w[j] = value;
        w[n - j] = value;
    }
}

void rectangle_init(float* w, long n)
{
    for (long j = 0; j < n; ++j)
        w[j] = 1.0f;
}

void window_init(float* w, int type, long n)
{
    if (!w || n < 2)
        return;
    switch (type) {
    case TIRP_HANNING: hanning_init(w, n); break;
    case TIRP_HAMMING: hamming_init(w, n); break;
    case TIRP_BLACKMAN: blackman_init(w, n); break;
    case TIRP_COSINE: cosinus_init(w, n); break;
    case TIRP_TRIANGLE: triangle_init(w, n); break;
    case TIRP_RECTANGLE: rectangle_init(w, n); break;
    default: break;
    }
}
