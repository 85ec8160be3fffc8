// Fades of a shown view: a freed box leaves its picture (its fill and frame,
// never the freed object's own drawing) fading in its place; presentation mode
// fades out what it hides and fades in what it shows; a hidden view changes at
// once; nothing runs once the fades are over; freeing the patcher mid-fade
// leaves nothing behind.
#include <gtest/gtest.h>

#include "view_test_support.h"
#include "jpatcherlib/view/ComponentFader.h"

using namespace vtest;

namespace {

// Checks pixels and fade counts on a clock that the tests move by hand. SetUp points
// ComponentFader::s_now at testClock; a step then adds to s_clock and calls advance(), so progress
// needs no real waiting. Colours tell the layers apart: red is a box's own drawing, green its
// fill, white the patcher's background. The clock is not reset between tests, as only differences
// matter. The time source and the fade time are static, so TearDown puts both back.
juce::uint32 s_clock = 5000;
juce::uint32 testClock()
{
    return s_clock;
}

const t_jrgba kPatchercomponentFadesRed {1, 0, 0, 1};
const juce::Colour patchercomponent_fades_red(255, 0, 0), patchercomponent_fades_green(0, 255, 0), patchercomponent_fades_white(255, 255, 255);

class Fades : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        saved = ComponentFader::s_now;
        ComponentFader::s_now = testClock;
        savedFade = PatcherComponent::s_boxfadetime;
        // Differs from the patcher's 100 below, so a test shows which duration applies: a freed
        // box fades over 200, a presentation change over 100.
        PatcherComponent::s_boxfadetime = 200;
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        p->p_boxfillcolor = {0, 1, 0, 1};   // boxes fill green under their own drawing
        p->p_boxanimatetime = 100;
    }
    void TearDown() override
    {
        // p is null when a test has already freed the patcher. The queue runs before the clock is
        // restored, so deferred work still sees test time.
        if (p)
            object_free(p);
        runMainQueue();
        ComponentFader::s_now = saved;
        PatcherComponent::s_boxfadetime = savedFade;
    }
    PaintBox* box(double x, double y)
    {
        PaintBox* b = newPaintBox(p, {x, y, 40, 20}, kPatchercomponentFadesRed);
        b->ui.b.b_fillbox = 1;
        return b;
    }
    t_object* shownView()
    {
        t_object* v = newView(p, 300, 200);
        object_method(v, gensym("vis"));
        // EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(patcherview_isvisible(v));
        return v;
    }
    juce::uint32 (*saved)() = nullptr;
    juce::int64 savedFade = 0;
    t_jpatcher* p = nullptr;
};

TEST_F(Fades, AFreedBoxLeavesItsFillFadingWithoutItsOwnDrawing)
{
    PaintBox* a = box(20, 20);
    t_object* v = shownView();
    PatcherComponent* c = patcherview_get_component(v);
    // Canvas point 40, 30 is the centre of the box, which covers x 20 to 60 and y 20 to 40.
    EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 40, 30), patchercomponent_fades_red)) << "the box draws itself over its fill";

    object_free(a);
    EXPECT_EQ(c->getNumBoxComponents(), 0);
    ASSERT_TRUE(c->hasFader());
    EXPECT_EQ(c->getFader().getNumFades(), 1);
    juce::Image img = c->renderToImage();
    savePng(img, "qor_view_fade_free.png");
    EXPECT_TRUE(near(canvasPixel(v, img, 40, 30), patchercomponent_fades_green)) << "the picture at full opacity: fill only";

    s_clock += 100;
    c->getFader().advance();
    // Halfway, 100 of 200: green over white at half opacity keeps green at 255 and brings red and
    // blue to about 128, within a tolerance of 10.
    const juce::Colour half = canvasPixel(v, c->renderToImage(), 40, 30);
    EXPECT_TRUE(near(half, juce::Colour(128, 255, 128), 10)) << half.toString();

    s_clock += 100;
    c->getFader().advance();
    EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 40, 30), patchercomponent_fades_white)) << "gone at the end";
    EXPECT_EQ(c->getFader().getNumFades(), 0);
    EXPECT_FALSE(c->getFader().isRunning()) << "no timer once nothing fades";
}

TEST_F(Fades, AHiddenViewOrNoFadeTimeChangesAtOnce)
{
    struct Case {
        const char* what;
        bool shown;
        juce::int64 fadetime;
    };
    for (const Case k : {Case {"hidden view", false, 200}, Case {"fade time 0", true, 0}}) {
        PatcherComponent::s_boxfadetime = k.fadetime;
        PaintBox* a = box(20, 20);
        t_object* v = k.shown ? shownView() : newView(p, 300, 200);
        PatcherComponent* c = patcherview_get_component(v);
        object_free(a);
        // There may be no fader at all here, and the short circuit then skips getFader(). The
        // clock stands still, so white below means the box vanished without a fade.
        EXPECT_TRUE(! c->hasFader() || c->getFader().getNumFades() == 0) << k.what;
        EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 40, 30), patchercomponent_fades_white)) << k.what;
        object_free(v);
    }
}

TEST_F(Fades, PresentationFadesOutWhatItHidesAndInWhatItShows)
{
    PaintBox* in = box(20, 20);
    PaintBox* out = box(120, 20);
    in->ui.b.b_presentation = 1;
    // Same rectangle as in patching, so this box stays put when the mode changes.
    in->ui.b.b_presentation_rect = {20, 20, 40, 20};
    ptest::connect(p, &in->ui.b, 0, &out->ui.b, 0);
    t_object* v = shownView();
    PatcherComponent* c = patcherview_get_component(v);
    // Fetched before the switch and used after it: hiding a box keeps its component and only
    // changes its visibility.
    BoxComponent* outc = c->boxComponentFromBox(&out->ui.b.b_ob);
    BoxComponent* inc = c->boxComponentFromBox(&in->ui.b.b_ob);

    object_attr_setchar(v, gensym("presentation"), 1);
    EXPECT_FALSE(outc->isVisible());
    EXPECT_TRUE(inc->isVisible());
    ASSERT_TRUE(c->hasFader());
    EXPECT_EQ(c->getFader().getNumFades(), 2) << "the hidden box and the cord leave pictures";
    juce::Image img = c->renderToImage();
    savePng(img, "qor_view_fade_presentation.png");
    EXPECT_TRUE(near(canvasPixel(v, img, 140, 30), patchercomponent_fades_green)) << "the hidden box's picture stands where it was";
    s_clock += 100;   // the patcher's box animation time
    c->getFader().advance();
    EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 140, 30), patchercomponent_fades_white));
    EXPECT_EQ(c->getFader().getNumFades(), 0);

    object_attr_setchar(v, gensym("presentation"), 0);
    EXPECT_TRUE(outc->isVisible());
    EXPECT_TRUE(c->getFader().isFadingIn(*outc));
    EXPECT_FLOAT_EQ(outc->getAlpha(), 0.0f);
    EXPECT_FALSE(c->getFader().isFadingIn(*inc)) << "what stays shown does not fade";
    s_clock += 50;
    c->getFader().advance();
    EXPECT_NEAR(outc->getAlpha(), 0.5f, 0.01f);
    s_clock += 50;
    c->getFader().advance();
    EXPECT_FLOAT_EQ(outc->getAlpha(), 1.0f);
    // Red rather than green: the live box draws itself again, where the picture had only the fill.
    EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 140, 30), patchercomponent_fades_red));
}

TEST_F(Fades, FreeingEverythingMidFadeLeavesNothing)
{
    PaintBox* a = box(20, 20);
    box(120, 20);
    t_object* v = shownView();
    PatcherComponent* c = patcherview_get_component(v);
    object_free(a);
    object_attr_setchar(v, gensym("presentation"), 1);
    // One fade from the freed box and at least one from the box that presentation hides; the clock
    // has not moved, so they are still running when the patcher goes.
    EXPECT_GE(c->getFader().getNumFades(), 2);
    object_free(p);   // the view and its surface go with the fades running (sanitizer runs)
    p = nullptr;
}

}  // namespace
