// Offscreen GL contexts: each library (EGL surfaceless, OSMesa) draws into a
// pixel buffer with the top row first, the buffer's own pixels reach GL before
// it draws, the current record follows making and destroying, and without GL
// the calls fail with a message. A library that is not installed is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/opengl/sketch_glcontext.h"
#include "qor/qor.h"

namespace {

struct Free {
    void operator()(t_sketch_native_image* x) const { sketch_native_image_free(x); }
};
using Image = std::unique_ptr<t_sketch_native_image, Free>;

struct Backend {
    long backend;
    const char* name;
};
const Backend kBackends[] = {{SKETCH_GL_EGL, "EGL"}, {SKETCH_GL_OSMESA, "OSMesa"}};

class SketchGlContext : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);           // the same software renderer on every machine
        sketch_sys_init();
        sketch_gl_setbackend(GetParam().backend);
        if (!sketch_gl_available())
            GTEST_SKIP() << GetParam().name << " is not usable here: " << sketch_gl_unavailable_reason();
    }
    void TearDown() override { sketch_gl_setbackend(SKETCH_GL_AUTO); }
};

unsigned long pixel(t_sketch_native_image* x, long px, long py)
{
    const unsigned char* p = x->data + py * x->rowbytes + px * 4;
    return (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) | ((unsigned long)p[3] << 24);
}

// A red quad over the top half of the window, in window coordinates.
void drawTopHalf(const t_sketch_gl& gl, long w, long h)
{
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrtho(0, (double)w, (double)h, 0, -1, 1);       // y down, as the buffer's rows
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glColor4d(1, 0, 0, 1);
    gl.glBegin(GL_QUADS);
    gl.glVertex2d(0, 0);
    gl.glVertex2d((double)w, 0);
    gl.glVertex2d((double)w, h / 2.0);
    gl.glVertex2d(0, h / 2.0);
    gl.glEnd();
}

TEST_P(SketchGlContext, DrawsIntoTheBufferTopRowFirst)
{
    const long w = 20, h = 10;                               // rows padded: 80 bytes of pixels, 80 row bytes
    Image img(sketch_native_image_new(w + 1, h));            // 21 wide: 84 bytes, 96 row bytes
    ASSERT_TRUE(img);
    t_sketch_context* ctx = sketch_create_context(img.get(), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(sketch_context_backend(ctx), GetParam().backend);
    const t_sketch_gl& gl = *sketch_context_gl(ctx);
    sketch_context_begin(ctx);
    gl.glClearColor(0, 0, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTopHalf(gl, w + 1, h);
    sketch_context_finish(ctx);
    EXPECT_EQ(gl.glGetError(), (GLenum)GL_NO_ERROR);
    for (long x : {0L, 10L, 20L}) {
        EXPECT_EQ(pixel(img.get(), x, 1), 0xffff0000ul) << "top, x " << x;      // red, opaque
        EXPECT_EQ(pixel(img.get(), x, 8), 0xff0000fful) << "bottom, x " << x;   // blue, opaque
    }
    sketch_destroy_context(ctx);
}

TEST_P(SketchGlContext, PixelsWrittenByTheCpuAreKeptByLaterDrawing)
{
    Image img(sketch_native_image_new(8, 8));
    ASSERT_TRUE(img);
    sketch_native_image_clearchar(img.get(), 0, 255, 0, 255);         // green
    t_sketch_context* ctx = sketch_create_context(img.get(), 0);
    ASSERT_NE(ctx, nullptr);
    const t_sketch_gl& gl = *sketch_context_gl(ctx);
    sketch_context_begin(ctx);
    drawTopHalf(gl, 8, 8);
    sketch_context_finish(ctx);
    EXPECT_EQ(pixel(img.get(), 3, 1), 0xffff0000ul);
    EXPECT_EQ(pixel(img.get(), 3, 6), 0xff00ff00ul);                  // the buffer's own green survived

    sketch_native_image_setpixelfloat(img.get(), 5, 7, 1, 1, 1, 1);    // a CPU edit, then more GL drawing
    sketch_context_touch(ctx);
    sketch_context_begin(ctx);
    drawTopHalf(gl, 8, 8);
    sketch_context_finish(ctx);
    EXPECT_EQ(pixel(img.get(), 5, 7), 0xfffffffful);
    EXPECT_EQ(pixel(img.get(), 4, 7), 0xff00ff00ul);
    sketch_destroy_context(ctx);
}

TEST_P(SketchGlContext, TheNewestContextIsCurrentUntilDestroyed)
{
    Image a(sketch_native_image_new(4, 4)), b(sketch_native_image_new(6, 2));
    t_sketch_context* ca = sketch_create_context(a.get(), 0);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(sketch_getcontext_sys(), ca);
    t_sketch_context* cb = sketch_create_context(b.get(), 0);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(sketch_getcontext_sys(), cb);
    EXPECT_EQ(sketch_context_target(cb), b.get());

    // drawing into each keeps to its own buffer
    for (auto [ctx, img, red] : {std::tuple{ca, a.get(), 1.0}, std::tuple{cb, b.get(), 0.0}}) {
        sketch_setcontext_sys(ctx);
        sketch_context_begin(ctx);
        const t_sketch_gl& gl = *sketch_context_gl(ctx);
        gl.glClearColor((float)red, 0, 1 - (float)red, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        sketch_context_finish(ctx);
    }
    EXPECT_EQ(pixel(a.get(), 3, 3), 0xffff0000ul);
    EXPECT_EQ(pixel(b.get(), 5, 1), 0xff0000fful);

    sketch_setcontext_sys(ca);
    sketch_destroy_context(cb);
    EXPECT_EQ(sketch_getcontext_sys(), ca);                  // not the current one: the record stays
    sketch_destroy_context(ca);
    EXPECT_EQ(sketch_getcontext_sys(), nullptr);
    sketch_destroy_context(nullptr);
}

// The steps one by one on the caller's own memory, rows padded: GL's pixels
// land in it top row first and never in the padding; a second context shares
// the first one's objects; a drawable that changes size is taken at the next
// update; destroying the current context clears the record.
TEST_P(SketchGlContext, TheStepsDrawIntoTheCallersOwnMemory)
{
    void* format = sketch_nsglChoosePixelFormat(nullptr);
    ASSERT_NE(format, nullptr);
    void* ctx = sketch_nsglCreateContext(format, nullptr);
    ASSERT_NE(ctx, nullptr);
    void* shared = sketch_nsglCreateContext(format, ctx);
    EXPECT_NE(shared, nullptr);
    sketch_nsglDestroyPixelFormat(format);

    constexpr int32_t w = 8, h = 4, rowbytes = 40;             // 8 bytes of padding per row
    std::vector<unsigned char> memory(rowbytes * h, 0xAB);
    sketch_nsglSetOffscreen(ctx, w, h, rowbytes, memory.data());
    sketch_nsglSetCurrentContext(ctx);
    sketch_nsglUpdateContext(ctx);
    auto* c = static_cast<t_sketch_context*>(ctx);
    EXPECT_EQ(sketch_getcontext_sys(), c);
    const t_sketch_gl& gl = *sketch_context_gl(c);
    gl.glClearColor(0, 0, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    drawTopHalf(gl, w, h);
    sketch_nsglSwapBuffers(ctx);
    t_sketch_native_image view {memory.data(), w, h, rowbytes};
    EXPECT_EQ(pixel(&view, 0, 0), 0xffff0000ul);              // red on top
    EXPECT_EQ(pixel(&view, w - 1, h - 1), 0xff0000fful);      // blue below
    for (long y = 0; y < h; ++y)
        for (long i = w * 4; i < rowbytes; ++i)
            ASSERT_EQ(memory[y * rowbytes + i], 0xAB) << "padding of row " << y;

    // a larger drawable: the next update sizes GL's buffers to it
    std::vector<unsigned char> larger(16 * 4 * 6, 0);
    sketch_nsglSetOffscreen(ctx, 16, 6, 16 * 4, larger.data());
    sketch_nsglUpdateContext(ctx);
    gl.glClearColor(0, 1, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    sketch_nsglSwapBuffers(ctx);
    t_sketch_native_image big {larger.data(), 16, 6, 64};
    EXPECT_EQ(pixel(&big, 15, 5), 0xff00ff00ul);
    EXPECT_EQ(pixel(&view, 0, 0), 0xffff0000ul) << "the earlier memory is left alone";

    sketch_nsglDestroyContext(shared);
    EXPECT_EQ(sketch_getcontext_sys(), c);
    sketch_nsglDestroyContext(ctx);
    EXPECT_EQ(sketch_getcontext_sys(), nullptr);
    sketch_nsglDestroyContext(nullptr);
    sketch_nsglDestroyPixelFormat(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Libraries, SketchGlContext, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SketchGlContextRefusal, MissingTargetsAndMissingGlFailWithAMessage)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(sketch_create_context(nullptr, 0), nullptr);
    EXPECT_TRUE(capture.contains("sketch_create_context: NULL target"));

    t_sketch_native_image empty = {};
    EXPECT_EQ(sketch_create_context(&empty, 0), nullptr);
    EXPECT_EQ(capture.size(), 1u);                           // a buffer without pixels fails silently

    sketch_gl_setbackend(SKETCH_GL_NONE);
    EXPECT_FALSE(sketch_gl_available());
    EXPECT_STRNE(sketch_gl_unavailable_reason(), "");
    Image img(sketch_native_image_new(4, 4));
    EXPECT_EQ(sketch_create_context(img.get(), 0), nullptr);
    EXPECT_TRUE(capture.contains("sketch_create_context: nsglCreateContext failed"));
    sketch_gl_setbackend(SKETCH_GL_AUTO);
}

}  // namespace
