// Sketch pixel loops on a 1024 x 1024 buffer, each beside a plain loop over
// the same bytes doing the same arithmetic: region copy, region blend with the
// source's alpha, channel adjust, channel clear, and the premultiplying wrap
// that sketch text draws through. Items are pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "jpatcherlib/opengl/sketch_native_image.h"
#include "qor/qor_jgraphics.h"

namespace {

// Each benchmark builds its own Pair outside the timed loop, so no benchmark sees pixels changed
// by another. Iterations of one benchmark do share the Pair, and each works on what the last one
// left. The reference loops walk rows by rowbytes and pixels by four bytes, so they leave alone
// whatever lies in a row past the last pixel.
constexpr long kSide = 1024;

// Owns both images and frees them when the benchmark returns. Pass it by reference: a copy would
// hold the same pointers and free them a second time.
struct Pair {
    t_sketch_native_image* src = sketch_native_image_new(kSide, kSide);
    t_sketch_native_image* dst = sketch_native_image_new(kSide, kSide);
    Pair()
    {
        for (long y = 0; y < kSide; y++)
            for (long x = 0; x < kSide; x++) {
                unsigned char* p = src->data + y * src->rowbytes + x * 4;
                // Each byte keeps the low 8 bits, so x = 300 stores 44. Byte 3, read as alpha
                // below, takes all 256 values in every row, and 255 comes up in four pixels of
                // each.
                p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x + y), p[3] = (unsigned char)(x ^ y);
            }
        sketch_native_image_clearchar(dst, 10, 20, 30, 255);
    }
    ~Pair()
    {
        sketch_native_image_free(src);
        sketch_native_image_free(dst);
    }
};

// Exposing the pointer and then clobbering memory makes the compiler treat the written pixels as
// read, so it can't drop the stores as dead.
void finish(benchmark::State& state, const Pair& p)
{
    benchmark::DoNotOptimize(p.dst->data);
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_CopyPixels(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        sketch_native_image_copypixels(p.dst, p.src, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 0);
    finish(state, p);
}

void BM_CopyReference(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        for (long y = 0; y < kSide; y++) {
            // Moves a whole pixel as one 32-bit word.
            auto* d = (uint32_t*)(p.dst->data + y * p.dst->rowbytes);
            auto* s = (const uint32_t*)(p.src->data + y * p.src->rowbytes);
            for (long x = 0; x < kSide; x++)
                d[x] = s[x];
        }
    finish(state, p);
}

void BM_BlendPixels(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        sketch_native_image_copypixels(p.dst, p.src, 4, 0, 0, 0, 1.0, 0, 0, 0, 0, 0);
    finish(state, p);
}

void BM_BlendReference(benchmark::State& state)
{
    Pair p;
    volatile long alpha = 256;                    // known only at run time, as the call's argument
    for (auto _ : state)
        for (long y = 0, L = alpha; y < kSide; y++) {
            unsigned char* d = p.dst->data + y * p.dst->rowbytes;
            const unsigned char* s = p.src->data + y * p.src->rowbytes;
            for (long x = 0; x < kSide; x++, d += 4, s += 4) {
                long w = (L * (long)s[3]) >> 8;
                // With L = 256, w equals the source alpha. Raising 255 to 256 lets an opaque pixel
                // replace the destination exactly: 200 stays 200, where a weight of 255 over 0
                // would give 199. At alpha 128, 200 over 10 gives (200 * 128 + 10 * 128) >> 8 =
                // 105.
                if (w == 255)
                    w = 256;
                for (int c = 0; c < 3; c++)
                    d[c] = (unsigned char)((s[c] * w + d[c] * (256 - w)) >> 8);
            }
        }
    finish(state, p);
}

void BM_AdjustChannel(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        sketch_native_image_adjustchannel(p.dst, 1, 1.0, 0.0);
    finish(state, p);
}

void BM_AdjustReference(benchmark::State& state)
{
    Pair p;
    volatile long scale = 256, offset = 0;       // known only at run time, as the call's arguments
    for (auto _ : state)
        for (long y = 0, k = scale, o = offset; y < kSide; y++) {
            unsigned char* d = p.dst->data + y * p.dst->rowbytes + 1;
            for (long x = 0; x < kSide; x++) {
                // A scale of 256 means one, so these values give back the byte they read and
                // repeated iterations leave the channel unchanged.
                long v = o + ((k * (long)d[x * 4]) >> 8);
                d[x * 4] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    finish(state, p);
}

void BM_ClearChannel(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        sketch_native_image_clearchannelchar(p.dst, 3, 200);
    finish(state, p);
}

void BM_ClearChannelReference(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        for (long y = 0; y < kSide; y++) {
            unsigned char* d = p.dst->data + y * p.dst->rowbytes + 3;
            for (long x = 0; x < kSide; x++)
                d[x * 4] = 200;
        }
    finish(state, p);
}

void BM_Premultiply(benchmark::State& state)
{
    Pair p;
    for (auto _ : state) {
        t_jsurface* s = jgraphics_image_surface_create_for_data_premult(p.src->data, JGRAPHICS_FORMAT_ARGB32, kSide, kSide,
                                                                        p.src->rowbytes, nullptr, nullptr);
        jgraphics_surface_destroy(s);
    }
    benchmark::DoNotOptimize(p.src->data);
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Works in place on src, whose alpha varies, so colours darken from one iteration to the next. The
// cost stays even because only alpha, which is never written, decides the branch.
void BM_PremultiplyReference(benchmark::State& state)
{
    Pair p;
    for (auto _ : state)
        for (long y = 0; y < kSide; y++) {
            unsigned char* d = p.src->data + y * p.src->rowbytes;
            for (long x = 0; x < kSide; x++, d += 4) {
                const unsigned a = d[3];
                if (a == 255)
                    continue;
                for (int c = 0; c < 3; c++)
                    d[c] = (unsigned char)((d[c] * a + 127) >> 8);
            }
        }
    // Written out here because finish exposes dst, while this loop writes src.
    benchmark::DoNotOptimize(p.src->data);
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

} // namespace

BENCHMARK(BM_Premultiply);
BENCHMARK(BM_PremultiplyReference);
BENCHMARK(BM_CopyPixels);
BENCHMARK(BM_CopyReference);
BENCHMARK(BM_BlendPixels);
BENCHMARK(BM_BlendReference);
BENCHMARK(BM_AdjustChannel);
BENCHMARK(BM_AdjustReference);
BENCHMARK(BM_ClearChannel);
BENCHMARK(BM_ClearChannelReference);
