// Patterns: solid and image fills at each use's opacity, gradients with their
// matrix and stops, radial reach, image placement and repetition, the shared
// checker under different zooms, types and extend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "jgraphics_support.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::expectColour;
using qortest::pixel;

namespace {

// Checks what patterns paint by filling small canvases and comparing single pixels that are read
// back. A test builds a pattern or image, makes it the source of a context, fills, and then looks
// at pixels chosen so that a wrong matrix, opacity or placement would change their colour. Most
// fills go through fillAll, whose rectangle starts at the user origin and runs 1000 units right
// and down, so it covers these canvases only while the origin has not been moved into them.
// Patterns are reference counted, and a test gives up its own reference once the pixels are read.
void fillAll(t_jgraphics* g, double alpha = 1)
{
    jgraphics_rectangle(g, 0, 0, 1000, 1000);
    jgraphics_fill_with_alpha(g, alpha);
}

TEST(JgraphicsPattern, SolidAtEachUsesOpacity)
{
    // One pattern serves two contexts, so the opacity of one fill must not stay in it: 0.5 gives
    // alpha 128, and the full fill that follows still gives 255.
    t_jpattern* p = jgraphics_pattern_create_rgba(0, 0, 1, 1);
    Canvas a(4, 4), b(4, 4);
    jgraphics_set_source(a.g, p);
    jgraphics_set_source(b.g, p);
    fillAll(a.g, 0.5);
    fillAll(b.g, 1.0);
    expectColour(pixel(a.s, 1, 1), 0, 0, 255, 128, 3);   // read back unpremultiplied
    expectColour(pixel(b.s, 1, 1), 0, 0, 255, 255);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_SOLID);
    jgraphics_pattern_destroy(p);
}

TEST(JgraphicsPattern, LinearGradientStopsAndEnds)
{
    Canvas cv(200, 4);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 100, 0);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_LINEAR);
    EXPECT_EQ(jgraphics_pattern_get_extend(p), JGRAPHICS_EXTEND_PAD);
    jgraphics_set_source(cv.g, p);
    fillAll(cv.g);
    juce::Colour mid = pixel(cv.s, 50, 1);
    // The centre of pixel 50 lies at 50.5 of 100, so red is about 126 and blue about 129; the
    // tolerance of 4 takes in that half pixel and rounding.
    EXPECT_NEAR(mid.getRed(), 128, 4);
    EXPECT_NEAR(mid.getBlue(), 128, 4);
    expectColour(pixel(cv.s, 150, 1), 0, 0, 255, 255);   // beyond the end: the last colour
    expectColour(pixel(cv.s, 0, 1), 255, 0, 0, 255, 3);
    jgraphics_pattern_destroy(p);
}

TEST(JgraphicsPattern, PatternScaleShrinksTheGradient)
{
    Canvas cv(40, 4);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 10, 0);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
    // The matrix leads from user space to pattern space, so scaling up makes the gradient smaller.
    // Pixel 6 maps to about 13, past the end at 10, and is plain blue; pixel 2 maps to 5, halfway,
    // where red is near 127.
    jgraphics_pattern_scale(p, 2, 2);   // the gradient now ends at user x = 5
    jgraphics_set_source(cv.g, p);
    fillAll(cv.g);
    expectColour(pixel(cv.s, 6, 1), 0, 0, 255, 255);
    EXPECT_GT(pixel(cv.s, 2, 1).getRed(), 80);
    t_jmatrix m;
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.xx, 2);
    jgraphics_pattern_identity_matrix(p);
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.xx, 1);
    jgraphics_pattern_destroy(p);
}

TEST(JgraphicsPattern, RadialReachesItsLastColourAtTheSecondCentre)
{
    Canvas cv(40, 40);
    // User (0, 0) now sits in the middle of the canvas, so the rectangle below starts at -20;
    // fillAll would leave the left and upper parts unpainted.
    jgraphics_translate(cv.g, 20, 20);
    // The distance between the two centres, 10, sets the reach, and the radii 5 and 20 do not.
    // With a reach of 20, the pixels 13 and 15 away would still be a mix of red and green.
    t_jpattern* p = jgraphics_pattern_create_radial(0, 0, 5, 10, 0, 20);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 1, 0, 1);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_RADIAL);
    jgraphics_set_source(cv.g, p);
    jgraphics_rectangle(cv.g, -20, -20, 40, 40);
    jgraphics_fill(cv.g);
    EXPECT_GT(pixel(cv.s, 20, 20).getRed(), 230);
    expectColour(pixel(cv.s, 20, 33), 0, 255, 0, 255, 1);   // distance 13 > 10
    expectColour(pixel(cv.s, 5, 20), 0, 255, 0, 255, 1);
    jgraphics_pattern_destroy(p);
}

// Four different colours let one pixel tell which image pixel it came from: red and green in the
// upper row, blue and white in the lower. The caller owns the surface.
t_jsurface* twoByTwo()
{
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 2, 2);
    jgraphics_image_surface_set_pixel(s, 0, 0, t_jrgba {1, 0, 0, 1});
    jgraphics_image_surface_set_pixel(s, 1, 0, t_jrgba {0, 1, 0, 1});
    jgraphics_image_surface_set_pixel(s, 0, 1, t_jrgba {0, 0, 1, 1});
    jgraphics_image_surface_set_pixel(s, 1, 1, t_jrgba {1, 1, 1, 1});
    return s;
}

TEST(JgraphicsPattern, SurfaceSourceIsPlacedAndRepeated)
{
    t_jsurface* img = twoByTwo();
    Canvas cv(20, 30);
    jgraphics_set_source_surface(cv.g, img, 10, 20);
    EXPECT_EQ(jgraphics_pattern_get_type(cv.g->state->source), JGRAPHICS_PATTERN_TYPE_SURFACE);
    EXPECT_EQ(jgraphics_pattern_get_surface(cv.g->state->source), img);
    fillAll(cv.g);
    expectColour(pixel(cv.s, 10, 20), 255, 0, 0, 255);
    expectColour(pixel(cv.s, 11, 20), 0, 255, 0, 255);
    expectColour(pixel(cv.s, 10, 21), 0, 0, 255, 255);
    expectColour(pixel(cv.s, 12, 22), 255, 0, 0, 255);   // repeats every 2 pixels
    // The tiling also runs left and up from the placing point: 10 and 20 are multiples of 2, so
    // (0, 0) shows the red pixel again.
    expectColour(pixel(cv.s, 0, 0), 255, 0, 0, 255);
    jgraphics_surface_destroy(img);   // the pattern keeps it alive
    fillAll(cv.g);
    // Both coordinates are odd, which picks image pixel (1, 1), the white one.
    expectColour(pixel(cv.s, 3, 1), 255, 255, 255, 255);
}

TEST(JgraphicsPattern, ImagePatternAtHalfOpacityEachTime)
{
    t_jsurface* img = twoByTwo();
    t_jpattern* p = jgraphics_pattern_create_for_surface(img);
    EXPECT_EQ(jgraphics_pattern_get_extend(p), JGRAPHICS_EXTEND_NONE);
    // Were the opacity multiplied into the stored image, the second round would read about 64
    // instead of 128.
    for (int i = 0; i < 3; ++i) {
        Canvas cv(4, 4);
        jgraphics_set_source(cv.g, p);
        fillAll(cv.g, 0.5);
        expectColour(pixel(cv.s, 0, 0), 255, 0, 0, 128, 1);
    }
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(img);
}

TEST(JgraphicsPattern, SharedCheckerFollowsEachContextsZoom)
{
    jgraphics_init();
    Canvas one(16, 16), two(32, 32, 2.0);
    jgraphics_set_source_shared(one.g, 0);
    jgraphics_set_source_shared(two.g, 0);
    fillAll(one.g);
    fillAll(two.g);
    expectColour(pixel(one.s, 0, 0), 0, 0, 0, 255);
    expectColour(pixel(one.s, 1, 0), 255, 255, 255, 255);
    expectColour(pixel(one.s, 9, 9), 0, 0, 0, 255);   // repeats every 8
    // Zoom 2: each checker pixel covers 2 by 2 (smoothed by the toolkit's
    // resampling), so the picture repeats every 4 pixels and flips every 2.
    for (int y = 2; y < 10; ++y)   // away from the edges of the 8-pixel tile, where tiles meet
        for (int x = 2; x < 10; ++x) {
            // The 8-pixel tile covers 16 device pixels at zoom 2. The compared positions run from
            // 2 to 13, so both pixels of a pair keep two pixels away from its edges.
            EXPECT_EQ(pixel(two.s, x, y).getARGB(), pixel(two.s, x + 4, y).getARGB()) << x << "," << y;
            EXPECT_EQ(pixel(two.s, x, y).getARGB(), pixel(two.s, x, y + 4).getARGB()) << x << "," << y;
        }
    // The two pixels belong to neighbouring checker squares. Smoothing lowers the contrast between
    // them, so a difference above 40 is enough.
    EXPECT_GT(std::abs(pixel(two.s, 1, 1).getRed() - pixel(two.s, 3, 1).getRed()), 40);
    jgraphics_set_source_shared(one.g, 5);   // not a shared index: nothing changes
    EXPECT_EQ(jgraphics_pattern_get_type(one.g->state->source), JGRAPHICS_PATTERN_TYPE_SURFACE);
}

TEST(JgraphicsPattern, ExtendIsStoredOnlyAndStopsOnlyForGradients)
{
    t_jpattern* g = jgraphics_pattern_create_linear(0, 0, 10, 0);
    jgraphics_pattern_set_extend(g, (t_jgraphics_extend)7);
    EXPECT_EQ(static_cast<int>(jgraphics_pattern_get_extend(g)), 7);
    t_jpattern* s = jgraphics_pattern_create_rgba(1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(s, 0.5, 0, 1, 0, 1);   // ignored
    Canvas cv(4, 4);
    jgraphics_set_source(cv.g, s);
    fillAll(cv.g);
    expectColour(pixel(cv.s, 1, 1), 255, 0, 0, 255);
    EXPECT_EQ(jgraphics_pattern_get_surface(s), nullptr);
    EXPECT_EQ(jgraphics_pattern_get_surface(nullptr), nullptr);
    // Nothing is compared for these two calls; a null pattern simply has to be survived.
    jgraphics_pattern_translate(nullptr, 1, 1);
    jgraphics_pattern_identity_matrix(nullptr);
    // The extra reference is why g is destroyed twice below, once for its creation and once for
    // this call.
    EXPECT_EQ(jgraphics_pattern_reference(g), g);
    jgraphics_pattern_destroy(g);
    jgraphics_pattern_destroy(g);
    jgraphics_pattern_destroy(s);
}

TEST(JgraphicsPattern, PatternSpaceIsCapturedWhenTheSourceIsSet)
{
    Canvas cv(40, 4);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 10, 0);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
    jgraphics_scale(cv.g, 2, 1);
    jgraphics_set_source(cv.g, p);   // gradient runs over device x 0..20
    jgraphics_identity_matrix(cv.g);
    // The matrix is back to identity, but the gradient keeps its doubled length. Pixel 10 is
    // therefore about halfway, with red near 121; a gradient following the current matrix would
    // already have ended there.
    fillAll(cv.g);
    EXPECT_GT(pixel(cv.s, 10, 1).getRed(), 100);
    expectColour(pixel(cv.s, 22, 1), 0, 0, 255, 255);
    jgraphics_pattern_destroy(p);
}

}   // namespace
