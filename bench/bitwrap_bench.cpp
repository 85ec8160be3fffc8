// Bitmap resampling with the Mitchell filter against two references on the same
// 512 × 512 RGBA image, shrunk to 256 × 256 and grown to 1024 × 1024:
// juce::Image::rescaled at high resampling quality, and a plain separable
// bilinear loop (the least any resampler does per pixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "bitwrap/bitwrap.h"

namespace {

// Times three ways of resampling one shared square test image and reports output pixels per
// second. Each benchmark takes the side of the square target from its argument, prepares its input
// before the timed loop and repeats the resampling inside it. The pixels come from a single bitmap
// built on first use, so all three read identical input.
constexpr int kSource = 512;

struct Bitmap {
    int width, height;
    std::vector<unsigned char> pixels;
    t_bitwrap bw{};
    Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4)
    {
        bw.data = pixels.data();
        bw.width = w;
        bw.height = h;
        bw.rowbytes = w * 4;
        bw.planecount = 4;
        bw.bitdepth = 8;
    }
};

// Built once from a fixed seed and kept for the whole run, so repeated runs resample the same
// picture.
const Bitmap& source()
{
    static Bitmap* b = nullptr;
    if (!b) {
        b = new Bitmap(kSource, kSource);
        uint32_t s = 2024;
        for (int y = 0; y < kSource; ++y)
            for (int x = 0; x < kSource * 4; ++x) {
                // The top four bits of s add 0 to 15 to each byte, while x / 4 gives the four
                // channels of a pixel the same gradient. Sums past 255 wrap: pixel 511 of row 300
                // has 254 + 100 = 354 before noise, which is stored as 98.
                s = s * 1664525u + 1013904223u;
                // smooth gradients with some noise, like a photograph
                b->pixels[static_cast<size_t>(y) * kSource * 4 + x] =
                    static_cast<unsigned char>(((x / 4) * 255 / kSource + y / 3 + (s >> 28)) & 0xff);
            }
    }
    return *b;
}

void BM_bitwrap_mitchell(benchmark::State& state)
{
    bitwrap_init();
    const int size = static_cast<int>(state.range(0));
    Bitmap src = source();
    // Until this line the copied header still refers to the shared bitmap's pixels.
    src.bw.data = src.pixels.data();
    Bitmap dst(size, size);
    for (auto _ : state) {
        bitwrap_interp(&src.bw, &dst.bw, bitwrap_mitchell_filter, 0);
        benchmark::DoNotOptimize(dst.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_juce_rescaled_high(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    juce::Image img(juce::Image::ARGB, kSource, kSource, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData data(img, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < kSource; ++y)
            std::memcpy(data.getLinePointer(y), source().pixels.data() + static_cast<size_t>(y) * kSource * 4,
                        kSource * 4);
    }
    for (auto _ : state) {
        // The result image is created anew in each pass, so its allocation is part of this figure;
        // the other two benchmarks write into a target made once.
        juce::Image out = img.rescaled(size, size, juce::Graphics::highResamplingQuality);
        benchmark::DoNotOptimize(out.getWidth());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

// Separable bilinear, corners on corners like the resampler: rows into a float
// image, then columns, rounding at the end.
void BM_plain_bilinear(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const Bitmap& src = source();
    Bitmap dst(size, size);
    std::vector<float> temp(static_cast<size_t>(size) * kSource * 4);
    // One pair of tables serves columns and rows alike, because source and target are both square.
    std::vector<int> x0(static_cast<size_t>(size));
    std::vector<float> fx(static_cast<size_t>(size));
    // Needs a size of at least 2. For 256 the step is 511 / 255, about 2.004, which puts the last
    // output pixel on source pixel 511.
    const float step = float(kSource - 1) / float(size - 1);
    for (int i = 0; i < size; ++i) {
        const float u = i * step;
        // The clamp keeps the right-hand neighbour inside the row: at u = 511, x0 is 510 and fx is
        // 1, so pixel 511 gets the full weight.
        x0[i] = std::min(static_cast<int>(u), kSource - 2);
        fx[i] = u - x0[i];
    }
    for (auto _ : state) {
        for (int y = 0; y < kSource; ++y) {
            const unsigned char* s = src.pixels.data() + static_cast<size_t>(y) * kSource * 4;
            float* t = temp.data() + static_cast<size_t>(y) * size * 4;
            for (int i = 0; i < size; ++i)
                for (int p = 0; p < 4; ++p)
                    t[i * 4 + p] = (1 - fx[i]) * s[x0[i] * 4 + p] + fx[i] * s[x0[i] * 4 + 4 + p];
        }
        for (int y = 0; y < size; ++y) {
            // x0 now picks rows of temp; since it is at most kSource - 2, the row below at b
            // exists too.
            const float* a = temp.data() + static_cast<size_t>(x0[y]) * size * 4;
            const float* b = a + static_cast<size_t>(size) * 4;
            unsigned char* d = dst.pixels.data() + static_cast<size_t>(y) * size * 4;
            const float f = fx[y];
            for (int x = 0; x < size * 4; ++x)
                d[x] = static_cast<unsigned char>((1 - f) * a[x] + f * b[x] + 0.5f);
        }
        benchmark::DoNotOptimize(dst.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

}  // namespace

BENCHMARK(BM_bitwrap_mitchell)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_juce_rescaled_high)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_bilinear)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
