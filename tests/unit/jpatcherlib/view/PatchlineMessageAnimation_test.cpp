// The debugger's dot on a cord, on a stepped clock: a breakpoint run on a cord
// without a badge stops at half the path and rests, then runs again from the
// start; a continue run ends at the cord's end and deletes the animation (the
// owner's pointer empties, nothing is touched after); a later breakpoint makes
// a new one. Also the bubble that shows what a watched cord carried last.
#include <gtest/gtest.h>

#include "core/object/msgstack.h"
#include "jpatcherlib/view/PatchlineMessageAnimation.h"
#include "jpatcherlib/view/WatchpointDisplayComponent.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

juce::uint32 s_now = 5000;
juce::uint32 now() { return s_now; }

class Dot : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        msg_stack_init();
        clock = PatchlineMessageAnimation::s_now;
        PatchlineMessageAnimation::s_now = now;
        p = ptest::newPatcher();
        a = &newPaintBox(p, {40, 20, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
        b = &newPaintBox(p, {40, 220, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
        l = ptest::connect(p, a, 0, b, 0);
        v = newView(p, 300, 300);
        runMainQueue();
        c = patcherview_get_component(v);
        cord = dynamic_cast<PatchlineComponent*>(c->cordComponentFromCord(&l->l_ob));
    }
    void TearDown() override
    {
        trace_enable(0);
        object_free(p);
        runMainQueue();
        PatchlineMessageAnimation::s_now = clock;
    }
    void pulsate(long on)
    {
        object_method(l, gensym("pulsate"), reinterpret_cast<void*>(on));
        runMainQueue();
    }
    float length()
    {
        return jgraphics_juce_path_from_path(static_cast<t_jpath*>(object_method(l, gensym("getpath"))))->getLength();
    }

    juce::uint32 (*clock)() = nullptr;
    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_jpatchline* l = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
    PatchlineComponent* cord = nullptr;
};

TEST_F(Dot, RunsToTheMiddleRestsAndGoesAfterContinuing)
{
    ASSERT_NE(cord, nullptr);
    ASSERT_EQ(cord->getBadge(), nullptr);
    pulsate(1);
    PatchlineMessageAnimation* anim = cord->getAnimation();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->getTimerPeriod(), 20);
    struct Step {
        juce::uint32 advance;
        float fraction;   // of half the path
        bool resting;
    };
    for (Step k : {Step{125, 0.5f, false}, Step{200, 1.0f, true}, Step{500, 0.0f, false}, Step{250, 1.0f, true}}) {
        s_now += k.advance;
        anim->timerCallback();
        EXPECT_NEAR(anim->getCurrentDistance(), k.fraction * length() / 2, 0.5) << k.advance;
        EXPECT_EQ(anim->isResting(), k.resting) << k.advance;
        EXPECT_EQ(anim->getTimerPeriod(), k.resting ? 500 : 20) << k.advance;
    }
    pulsate(0);
    EXPECT_EQ(cord->getAnimation(), anim) << "the same animation runs on";
    EXPECT_FALSE(anim->isBreakpointRun());
    s_now += 125;
    anim->timerCallback();
    EXPECT_NEAR(anim->getCurrentDistance(), length() * 0.75f, 0.5);
    s_now += 200;
    anim->timerCallback();   // past its end: gone
    EXPECT_EQ(cord->getAnimation(), nullptr);
    pulsate(1);
    EXPECT_NE(cord->getAnimation(), nullptr) << "a later breakpoint makes a new one";
}

TEST_F(Dot, AWatchedCordShowsItsLastMessageInABubble)
{
    // a receiver that understands "int": a watched connection records only what is delivered
    t_jbox* ui = ptest::newBox(p, "ptest_ui", {140, 220, 40, 20, 1, 1});
    t_jpatchline* watched = ptest::connect(p, a, 0, ui, 0);
    runMainQueue();
    auto* wc = dynamic_cast<PatchlineComponent*>(c->cordComponentFromCord(&watched->l_ob));
    ASSERT_NE(wc, nullptr);
    t_atom av[2];
    atom_setlong(av, 3);
    atom_setlong(av + 1, 1);
    object_attr_setvalueof(watched, gensym("wiretap_info"), 2, av);
    runMainQueue();
    trace_enable(1);
    EXPECT_EQ(wc->getWatchpointDisplay(), nullptr);
    outlet_int(static_cast<t_outlet*>(jbox_getoutlet(a, 0)), 42);
    runMainQueue();
    WatchpointDisplayComponent* bubble = wc->getWatchpointDisplay();
    ASSERT_NE(bubble, nullptr) << "the recorded message made the bubble";
    EXPECT_EQ(bubble->show(wc->getBadge()), juce::String("42"));
}

}  // namespace
