// The drawing layer's thread rule: images are drawn on any thread (a surface,
// a context on it, shapes, pixels, another surface drawn in, PNG out), while fonts, text layouts, the shared-surface table and the named SVG
// cache belong to the main thread, whose calls stop the program when made
// elsewhere in builds with checks on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "core/object/debug_check.h"
#include "jgraphics_support.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

namespace {

// Runs the work on a thread of its own and waits for it.
void onWorker(const std::function<void()>& work)
{
    std::thread t(work);
    t.join();
}

TEST(DrawingThreads, ImagesAreDrawnOnAnotherThread)
{
    struct Result {
        bool drawn = false;
        uint32_t red = 0, copied = 0;
        long pngBytes = 0;
    } r;
    onWorker([&r] {
        ASSERT_FALSE(systhread_ismainthread());
        t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 20, 20);
        t_jgraphics* g = jgraphics_create(s);
        jgraphics_set_source_rgba(g, 1, 0, 0, 1);
        jgraphics_rectangle(g, 0, 0, 10, 20);
        jgraphics_fill(g);
        // the surface drawn into the right half of another
        t_jsurface* copy = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 20, 20);
        t_jgraphics* g2 = jgraphics_create(copy);
        jgraphics_image_surface_draw(g2, s, t_rect {0, 0, 10, 20}, t_rect {10, 0, 10, 20});
        t_jrgba px {};
        jgraphics_image_surface_get_pixel(s, 5, 5, &px);
        r.red = px.red > 0.99 && px.alpha > 0.99 ? 1 : 0;
        jgraphics_image_surface_get_pixel(copy, 15, 5, &px);
        r.copied = px.red > 0.99 && px.alpha > 0.99 ? 1 : 0;
        void* bytes = nullptr;
        long count = 0;
        jgraphics_write_image_surface_to_filedata(copy, 0, &bytes, &count);
        if (bytes) {
            r.pngBytes = count;
            sysmem_freeptr(bytes);
        }
        jgraphics_destroy(g2);
        jgraphics_surface_destroy(copy);
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
        r.drawn = true;
    });
    EXPECT_TRUE(r.drawn);
    EXPECT_EQ(r.red, 1u) << "the fill on the worker reached the pixels";
    EXPECT_EQ(r.copied, 1u) << "the surface drawn into another one on the worker";
    EXPECT_GT(r.pngBytes, 8);
}

#if QOR_DEBUG_CHECKS

struct MainOnlyCall {
    const char* name;
    std::function<void()> call;
};

TEST(DrawingThreads, MainThreadCallsStopTheProgramElsewhere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<MainOnlyCall> calls = {
        {"jfont_create", [] { jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12); }},
        {"jtextlayout_create", [] { jtextlayout_create(); }},
        {"jgraphics_text_measure",
         [] {
             qortest::Canvas c;
             double w = 0, h = 0;
             jgraphics_text_measure(c.g, "text", &w, &h);
         }},
        {"jgraphics_image_surface_create_referenced", [] { jgraphics_image_surface_create_referenced("none.png", 0); }},
    };
    for (const MainOnlyCall& c : calls)
        EXPECT_DEATH(onWorker(c.call), "systhread_ismainthread") << c.name;
    // the same calls on the main thread go on
    t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12);
    ASSERT_NE(f, nullptr);
    jfont_destroy(f);
    t_jtextlayout* tl = jtextlayout_create();
    ASSERT_NE(tl, nullptr);
    jtextlayout_destroy(tl);
}

#endif

}  // namespace
