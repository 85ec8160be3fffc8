// Desktop windows with no display: the owner paints through the window's
// drawing context (only during a paint), answers hit tests and receives its
// timers' messages; fades step the opacity and hide the window at 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/drawing/DesktopUIComponent.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "method_cast.h"

namespace {

// The header must stay first, so that &p->header and the Painter share an address. The other
// fields record what the callbacks received, for the tests to check afterwards.
struct Painter {
    t_object header;
    t_jgraphics* seen;
    void* timerdata;
    long ticks;
};

t_class* s_painter = nullptr;

void* painter_new()
{
    auto* x = static_cast<Painter*>(object_alloc(s_painter));
    x->seen = nullptr;
    x->timerdata = nullptr;
    x->ticks = 0;
    return x;
}

void painter_paint(Painter* x, t_jdesktopui* w)
{
    // The context is valid only during this paint; the tests compare the kept pointer with null
    // and never draw through it.
    x->seen = jdesktopui_get_jgraphics(w);
    jgraphics_set_source_rgba(x->seen, 1, 0, 0, 1);
    jgraphics_rectangle(x->seen, 0, 0, 10, 10);
    jgraphics_fill(x->seen);
}

t_ptr_int painter_hittest(Painter*, t_jdesktopui*, long x, long)
{
    // Only the left five columns hit, whatever the y: x = 2 is inside, x = 8 is not.
    return x < 5;
}

void* painter_tick(Painter* x, t_jdesktopui*, void*, void* data)
{
    ++x->ticks;
    x->timerdata = data;
    return nullptr;
}

Painter* makePainter()
{
    // The toolkit is started once, on the first call, before any test creates a window.
    static const bool started = (juce::initialiseJuce_GUI(), true);
    (void)started;
    if (!s_painter) {
        s_painter = class_new("testdesktoppainter", as_method(painter_new), nullptr, sizeof(Painter),
                              nullptr, 0, 0);
        class_addmethod(s_painter, as_method(painter_paint), "paint", A_CANT, 0);
        class_addmethod(s_painter, as_method(painter_hittest), "hittest", A_CANT, 0);
        class_addmethod(s_painter, as_method(painter_tick), "tick", A_CANT, 0);
        class_register(gensym("nobox"), s_painter);
    }
    return static_cast<Painter*>(object_new(gensym("nobox"), gensym("testdesktoppainter")));
}

TEST(DesktopWindow, OwnerPaintsThroughTheContextOfThePaint)
{
    Painter* p = makePainter();
    // Positions round to the nearest pixel: 10.4 becomes 10 and 20.6 becomes 21, where cutting off
    // the fraction would give 20.
    t_rect r{10.4, 20.6, 40, 30};
    t_jdesktopui* w = jdesktopui_new(&p->header, 0, &r);
    t_rect back{};
    jdesktopui_getrect(w, &back);
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, 21);
    EXPECT_EQ(back.width, 40);
    EXPECT_EQ(jdesktopui_get_jgraphics(w), nullptr);   // outside a paint
    // The snapshot runs the paint into an image, so painter_paint is called without a display.
    juce::Image img = w->createComponentSnapshot(w->getLocalBounds(), false);
    EXPECT_NE(p->seen, nullptr);
    EXPECT_EQ(jdesktopui_get_jgraphics(w), nullptr);
    EXPECT_EQ(img.getPixelAt(2, 2).getRed(), 255);
    EXPECT_EQ(img.getPixelAt(20, 20).getAlpha(), 0);   // not opaque: untouched pixels stay clear
    EXPECT_TRUE(w->hitTest(2, 2));
    EXPECT_FALSE(w->hitTest(8, 2));
    jdesktopui_destroy(w);
    object_free(p);
}

TEST(DesktopWindow, TimersSendTheirMessageWithTheirData)
{
    Painter* p = makePainter();
    t_rect r{0, 0, 10, 10};
    t_jdesktopui* w = jdesktopui_new(&p->header, 0, &r);
    int token = 0;
    auto* t = static_cast<DesktopUITimer*>(jdesktopui_createtimer(w, gensym("tick"), &token));
    EXPECT_EQ(w->timers.size(), 1);
    // Calling the callback directly delivers one tick without a message loop or a wait.
    t->timerCallback();
    EXPECT_EQ(p->ticks, 1);
    EXPECT_EQ(p->timerdata, &token);
    // Stopping with 1 also takes the timer off the window's list, so t is not used afterwards.
    jdesktopui_stoptimer(t, 1);
    EXPECT_EQ(w->timers.size(), 0);
    jdesktopui_destroy(w);
    object_free(p);
}

TEST(DesktopWindow, FadesStepTheOpacity)
{
    t_rect r{0, 0, 10, 10};
    // Fading needs no owner, so none is given.
    t_jdesktopui* w = jdesktopui_new(nullptr, 0, &r);
    jdesktopui_setfadetimes(w, 300, 200);

    jdesktopui_setvisible(w, 1);   // hidden: starts at 0 over the whole fade-in
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->getOpacity(), 0.0f);
    // Steps are given times counted from fadeend, which keeps the opacities exact whatever the
    // clock does.
    const juce::uint32 end = w->fadeend;
    // 150 of the 300 ms remain, so the opacity is 1 - 150/300 = 0.5.
    w->fadeStep(end - 150);
    EXPECT_FLOAT_EQ(w->getOpacity(), 0.5f);
    // A step past the end stops at full opacity and finishes the fade.
    w->fadeStep(end + 1);
    EXPECT_FLOAT_EQ(w->getOpacity(), 1.0f);
    EXPECT_FALSE(w->isFading());

    jdesktopui_setvisible(w, 1);   // visible at opacity 1: nothing changes
    EXPECT_FALSE(w->isFading());

    jdesktopui_setvisible(w, 0);
    // Fading out takes 200 ms from full opacity; with 100 left it is at 0.5.
    w->fadeStep(w->fadeend - 100);
    EXPECT_FLOAT_EQ(w->getOpacity(), 0.5f);
    // Fading in again from 0.5 takes half the fade-in time.
    const juce::uint32 before = juce::Time::getMillisecondCounter();
    // The clock is read before the call, so the difference is the 150 ms fade plus any delay in
    // between: at least 150, with slack up to 300 for a slow machine.
    jdesktopui_setvisible(w, 1);
    EXPECT_GE(w->fadeend - before, 150u);
    EXPECT_LT(w->fadeend - before, 300u);   // not the whole fade-in
    jdesktopui_setvisible(w, 0);
    // The step at the end time brings the opacity to 0, and that hides the window.
    w->fadeStep(w->fadeend);
    EXPECT_FALSE(w->isVisible());

    // With both times 0, showing and hiding take effect within the call, with no fadeStep.
    jdesktopui_setfadetimes(w, 0, 0);
    jdesktopui_setvisible(w, 1);
    EXPECT_TRUE(w->isVisible());
    jdesktopui_setvisible(w, 0);
    EXPECT_FALSE(w->isVisible());
    jdesktopui_destroy(w);
}

TEST(DesktopWindow, CallsOnNullDoNothing)
{
    t_rect r{1, 2, 3, 4};
    jdesktopui_setvisible(nullptr, 1);
    jdesktopui_setrect(nullptr, &r);
    jdesktopui_redraw(nullptr);
    // The width starts at 3, so reading 0 shows that the rectangle is cleared even without a
    // window.
    jdesktopui_getrect(nullptr, &r);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(jdesktopui_get_jgraphics(nullptr), nullptr);
    EXPECT_EQ(jdesktopui_createtimer(nullptr, gensym("tick"), nullptr), nullptr);
}

}  // namespace
