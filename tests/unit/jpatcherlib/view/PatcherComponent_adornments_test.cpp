// The marks a patcher view puts on its surface through its messages: tinges
// over boxes ("tinge", "fadetinge"), the target marker ("showtarget") and the
// screen over a disabled view ("disableui"), as children of the right layers,
// at their places, following the zoom.
#include <gtest/gtest.h>

#include "view_test_support.h"
#include "jpatcherlib/view/PaletteTargetComponent.h"
#include "jpatcherlib/view/PatcherComponentDisableScreen.h"
#include "jpatcherlib/view/TingeComponent.h"

using namespace vtest;

namespace {

// Sends messages to a live patcher view through object_method and inspects the components that
// result. Each test gets a new patcher with two grey boxes on white and one 400 by 300 view. It
// then collects children by type, from the adornment layer for tinges and targets or from the
// surface itself for the disable screen. Expected bounds are given in canvas units and converted
// by the view's own mapping, so they hold at whatever zoom is set.
const t_jrgba kGrey {0.85, 0.85, 0.85, 1};

// A box whose object highlights itself: it answers "tingeaction" with the flag set.
struct SelfTinged {
    ptest::UiBox ui;
};
// Set by the first SetUp and kept for later tests; self_new allocates from it, so no such box can
// be made before then.
t_class* s_self = nullptr;

void* self_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<SelfTinged*>(object_alloc(s_self));
    if (!x)
        return nullptr;
    // The caller only gets null on failure, so the half-made object has to be freed here.
    if (jbox_new(&x->ui.b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object, so a "tingeaction" sent to the box's object reaches this class.
    x->ui.b.b_object = &x->ui.b.b_ob;
    jbox_ready(&x->ui.b);
    return x;
}

// Answers through the out parameter: a nonzero value leaves this box out of the span the view
// highlights.
void self_tingeaction(SelfTinged*, t_atom*, long* done)
{
    *done = 1;
}

class Adornments : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        // The fixture is built anew for each test but the class is registered once per process,
        // hence the static pointer as guard.
        if (!s_self) {
            s_self = class_new("adorntest_self", as_method(self_new), as_method(ptest::ui_free), sizeof(SelfTinged),
                               nullptr, A_GIMME, 0);
            jbox_initclass(s_self, 0);
            class_addmethod(s_self, as_method(self_tingeaction), "tingeaction", A_CANT, 0);
            class_register(gensym("box"), s_self);
        }
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        a = &newPaintBox(p, {40, 40, 40, 20}, kGrey)->ui.b;
        b = &newPaintBox(p, {140, 100, 40, 20}, kGrey)->ui.b;
        v = newView(p, 400, 300);
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        object_free(p);
        // Run after the free, so that work it deferred does not spill into the next test.
        runMainQueue();
    }
    // "tinge" with the boxes, no data, no scrolling.
    TingeComponent* tinge(std::vector<t_object*> boxes, bool keep)
    {
        std::vector<t_atom> av(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            atom_setobj(&av[i], boxes[i]);
        // The arguments travel as pointer-sized values, so the count and the flag are widened
        // through t_ptr_int first.
        return static_cast<TingeComponent*>(object_method(v, gensym("tinge"), (void*)(t_ptr_int)boxes.size(), av.data(),
                                                          nullptr, nullptr, nullptr, (void*)(t_ptr_int)keep));
    }
    juce::Rectangle<int> worldRect(double x, double y, double w, double h)
    {
        return c->canvasToWorld(juce::Rectangle<double>(x, y, w, h));
    }
    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
};

TEST_F(Adornments, TingeCoversTheSpanOfItsBoxes)
{
    EXPECT_EQ(tinge({&a->b_ob, &b->b_ob}, false), nullptr) << "an unkept tinge is not handed back";
    auto tinges = childrenOf<TingeComponent>(c->getAdornmentLayer());
    ASSERT_EQ(tinges.size(), 1u);
    // the span 40,40 .. 180,120 grown by 4 on every side
    EXPECT_EQ(tinges[0]->getBounds(), worldRect(36, 36, 148, 88));
    EXPECT_EQ(c->currentTinge, tinges[0]);

    juce::Image img = c->renderToImage();
    savePng(img, "qor_surface_tinge.png");
    const juce::Colour gap = canvasPixel(v, img, 110, 80);   // between the boxes, inside the span
    // Untinged white has equal green and red, so a margin of 20 can only come from the tinge.
    EXPECT_GT(gap.getGreen(), gap.getRed() + 20) << "green over white";
    EXPECT_TRUE(near(canvasPixel(v, img, 300, 250), juce::Colours::white));

    // a second unkept tinge replaces the first; a kept one stays beside it
    tinge({&a->b_ob}, false);
    // Collected again because the first tinge has been replaced and the old pointer must not be
    // used.
    tinges = childrenOf<TingeComponent>(c->getAdornmentLayer());
    ASSERT_EQ(tinges.size(), 1u);
    EXPECT_EQ(tinges[0]->getBounds(), worldRect(36, 36, 48, 28));
    TingeComponent* kept = tinge({&b->b_ob}, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(childrenOf<TingeComponent>(c->getAdornmentLayer()).size(), 2u);
    // A kept tinge is not the view's current one, so its holder has to end it with "fadetinge".
    EXPECT_NE(c->currentTinge, kept);
    EXPECT_FALSE(kept->isFading());
    // The message only starts the fade; the component still exists for the check that follows.
    object_method(v, gensym("fadetinge"), kept);
    EXPECT_TRUE(kept->isFading());
    object_method(v, gensym("fadetinge"), nullptr);   // nothing happens
}

TEST_F(Adornments, TingeSkipsMissingBoxesAndBoxesThatTingeThemselves)
{
    t_jbox* self = ptest::newBox(p, "adorntest_self", {300, 200, 40, 20});
    ASSERT_NE(self, nullptr);
    t_atom av[3];
    atom_setobj(av, a);
    // A symbol that names no box stands for the missing one.
    atom_setsym(av + 1, gensym("no-such-box"));
    atom_setobj(av + 2, self);
    object_method(v, gensym("tinge"), (void*)3, av, nullptr, nullptr, nullptr, nullptr);
    auto tinges = childrenOf<TingeComponent>(c->getAdornmentLayer());
    ASSERT_EQ(tinges.size(), 1u);
    EXPECT_EQ(tinges[0]->getBounds(), worldRect(36, 36, 48, 28)) << "only the first box's span";

    // nothing to highlight: no tinge, the current one stays
    object_method(v, gensym("tinge"), (void*)2, av + 1, nullptr, nullptr, nullptr, nullptr);
    // The array still begins with box a, so only the zero count can make this call do nothing.
    object_method(v, gensym("tinge"), (void*)0, av, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(childrenOf<TingeComponent>(c->getAdornmentLayer()).size(), 1u);
}

TEST_F(Adornments, OneTargetAtTheLastPointFollowingTheZoom)
{
    object_method(v, gensym("showtarget"), (void*)1, (void*)50, (void*)60);
    object_method(v, gensym("showtarget"), (void*)1, (void*)200, (void*)100);
    auto targets = childrenOf<PaletteTargetComponent>(c->getAdornmentLayer());
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], c->getTarget());
    EXPECT_EQ(targets[0]->getBounds(), worldRect(200, 100, 20, 20));

    ASSERT_EQ(object_attr_setfloat(v, gensym("zoomfactor"), 2.0), QOR_ERR_NONE);
    // worldRect is evaluated again at the new zoom, and the pointer taken before it is reused, so
    // the target must be resized in place.
    EXPECT_EQ(targets[0]->getBounds(), worldRect(200, 100, 20, 20));
    // Fixes the size in pixels, 20 units times 2; the line above would also pass if the zoom had
    // never changed.
    EXPECT_EQ(targets[0]->getWidth(), 40);

    object_method(v, gensym("showtarget"), nullptr, nullptr, nullptr);
    EXPECT_TRUE(childrenOf<PaletteTargetComponent>(c->getAdornmentLayer()).empty());
    EXPECT_EQ(c->getTarget(), nullptr);
}

TEST_F(Adornments, DisabledViewIsCoveredByOneScreenThatTakesTheClicks)
{
    // getComponentAt finds only visible components, so the hit tests below depend on this.
    c->setVisible(true);
    object_method(v, gensym("disableui"), (void*)1, nullptr);
    // Disabling twice must not stack a second screen.
    object_method(v, gensym("disableui"), (void*)1, nullptr);
    auto screens = childrenOf<PatcherComponentDisableScreen>(*c);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->getBounds(), c->getLocalBounds());
    // Canvas point 60,50 is the centre of box a, which spans 40,40 to 80,60.
    EXPECT_EQ(c->getComponentAt(surfacePoint(v, 60, 50)), screens[0]) << "a click on a box meets the screen";

    c->setSize(500, 420);
    EXPECT_EQ(screens[0]->getBounds(), c->getLocalBounds()) << "the screen follows the view's size";

    object_method(v, gensym("disableui"), (void*)0, nullptr);
    EXPECT_TRUE(childrenOf<PatcherComponentDisableScreen>(*c).empty());
    EXPECT_EQ(c->getDisableScreen(), nullptr);
    // The same point as before now reaches the box, so the screen was all that blocked it.
    EXPECT_NE(dynamic_cast<BoxComponent*>(c->getComponentAt(surfacePoint(v, 60, 50))), nullptr);
}

}  // namespace
