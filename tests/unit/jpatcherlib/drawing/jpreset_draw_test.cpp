// The preset box's painting: each bubble filled by its slot's state (stored,
// active, empty), the box's frame colour between the bubbles, and the ring
// around the bubble under the mouse.
#include <gtest/gtest.h>

#include "../view/view_test_support.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/drawing/jpreset_draw.h"
#include "jpatcherlib/patcher/jpreset.h"

namespace {

using namespace vtest;

class PresetPaint : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jpreset_draw_init();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        runMainQueue();
    }
    // The centre of slot n's bubble on the canvas, for a box at (10, 10) with the defaults.
    static juce::Point<double> centre(int n)
    {
        const int i = n - 1;
        return {10 + (i % 8) * 12 + 3 + 4.5, 10 + (i / 8) * 12 + 3 + 4.5};
    }
    t_jpatcher* p = nullptr;
};

// The box's "mousemove", called as the view calls it.
QOR_CALLS_PLUGIN void mouseMove(t_object* box, t_object* view, t_pt pt)
{
    using mouse_fn = void (*)(t_object*, t_object*, t_pt, long);
    if (method m = zgetfn(box, gensym("mousemove")))
        qor::fn_cast<mouse_fn>(m)(box, view, pt, 0);
}

juce::Colour grey(double v)
{
    const auto c = static_cast<juce::uint8>(v * 255 + 0.5);
    return juce::Colour(c, c, c);
}

TEST_F(PresetPaint, BubblesShowTheirSlotsStates)
{
    auto* x = reinterpret_cast<t_jpreset*>(newobject_sprintf(&p->p_ob, "@qorclass preset @patching_rect 10 10 100 40"));
    ASSERT_TRUE(x);
    jpreset_store(x, 1);
    jpreset_store(x, 2);
    x->current = 2;   // as after a recall of slot 2 (its slot holds no messages here)
    t_object* v = newView(p, 200, 100);
    ASSERT_NE(v, nullptr);
    PatcherComponent* c = patcherview_get_component(v);
    juce::Image img = c->renderToImage();
    savePng(img, "qor_preset_bubbles.png");

    struct Case {
        int slot;
        juce::Colour colour;
        const char* what;
    };
    // gradients are read at their middle row
    const Case cases[] = {
        {1, grey((.8 + .41) / 2), "stored"},
        {2, juce::Colour::fromFloatRGBA((.79f + .55f) / 2, (.83f + .568f) / 2, (1.f + .82f) / 2, 1), "active"},
        {3, grey(.83), "empty"},
        {24, grey(.83), "last empty bubble"},
    };
    for (const Case& k : cases) {
        const auto at = centre(k.slot);
        const juce::Colour got = canvasPixel(v, img, at.x, at.y);
        EXPECT_TRUE(near(got, k.colour, 14)) << k.what << ": " << got.toDisplayString(false).toStdString();
    }
    // between two bubbles: the box's background
    const auto gap = canvasPixel(v, img, 10 + 3 + 9 + 1.5, 10 + 3 + 4.5);
    EXPECT_TRUE(near(gap, grey(.94), 10)) << gap.toDisplayString(false).toStdString();
    // no 25th bubble: the grid holds 8 x 3
    const auto outside = canvasPixel(v, img, 10 + 8 * 12 + 3 + 4.5 - 12 + 12, 10 + 3 * 12 + 3 + 1);
    EXPECT_FALSE(near(outside, grey(.83), 4));

    // the bubble under the mouse gets a dark ring
    const auto at = centre(3);
    mouseMove(&x->b.b_ob, v, t_pt {at.x - 10, at.y - 10});
    EXPECT_EQ(x->hover, 3);
    jpatcher_redrawpendingnow(p);   // what the redraw queue runs
    img = c->renderToImage();
    savePng(img, "qor_preset_hover.png");
    const juce::Colour ring = canvasPixel(v, img, at.x, at.y - 5.5);
    EXPECT_LT(ring.getBrightness(), 0.6f) << ring.toDisplayString(false).toStdString();
}

}  // namespace
