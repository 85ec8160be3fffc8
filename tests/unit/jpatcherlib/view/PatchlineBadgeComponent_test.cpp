// The watchpoint badge: what it shows for each watchpoint and a disabled
// cord, that it draws only while tracing in a locked view (a disabled cord's
// badge always, at 40 %), and the whole chain on a real surface: a break
// watchpoint stops the debugger at its cord, the badge shows on the rendered
// view, the dot runs to the badge and goes after the debugger continues.
#include <gtest/gtest.h>

#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "jpatcherlib/view/PatchlineBadgeComponent.h"
#include "jpatcherlib/view/PatchlineMessageAnimation.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

juce::uint32 s_clock = 1000;
juce::uint32 fakeNow() { return s_clock; }

class Badge : public ptest::PatcherTest {
public:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        msg_stack_init();
        clock = PatchlineMessageAnimation::s_now;
        PatchlineMessageAnimation::s_now = fakeNow;
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        a = &newPaintBox(p, {40, 20, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
        b = &newPaintBox(p, {40, 220, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
        l = ptest::connect(p, a, 0, b, 0);
        v = newView(p, 300, 300);
        runMainQueue();
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        trace_enable(0);
        msg_debug_setwaithooks(nullptr, nullptr);
        object_free(p);
        runMainQueue();
        PatchlineMessageAnimation::s_now = clock;
    }
    void info(long id, long flags)
    {
        t_atom av[2];
        atom_setlong(av, id);
        atom_setlong(av + 1, flags);
        object_attr_setvalueof(l, gensym("wiretap_info"), 2, av);
        runMainQueue();
    }
    PatchlineComponent* cord() { return dynamic_cast<PatchlineComponent*>(c->cordComponentFromCord(&l->l_ob)); }
    PatchlineBadgeComponent* badge() { return dynamic_cast<PatchlineBadgeComponent*>(cord()->getBadge()); }
    // The badge's centre on the rendered surface: the middle of the straight cord.
    juce::Point<int> centre()
    {
        double sx, sy, ex, ey;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        return surfacePoint(v, (sx + ex) / 2, (sy + ey) / 2);
    }

    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_jpatchline* l = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
    juce::uint32 (*clock)() = nullptr;
};

TEST_F(Badge, ShowsTheWatchpointsNumberAndKind)
{
    trace_enable(1);
    struct Case {
        long id, flags;
        bool disabled;
        const char* label;
    };
    for (Case k : {Case{7, 1, false, "7"}, Case{12, 2, false, "12"}, Case{9, 3, false, "9"}, Case{7, 1, true, "x"}}) {
        info(0, 0);   // a present watchpoint only takes new flags: a new number needs a new one
        info(k.id, k.flags);
        trace_enable(1);   // the last watchpoint to go ended it
        object_attr_setchar(l, gensym("disabled"), k.disabled ? 1 : 0);
        ASSERT_NE(badge(), nullptr) << k.id;
        const auto look = badge()->getLook();
        EXPECT_TRUE(look.draws) << k.id;
        EXPECT_EQ(look.label, juce::String(k.label)) << k.id;
        EXPECT_EQ(look.flags, k.disabled ? 0 : k.flags) << k.id;
        object_attr_setchar(l, gensym("disabled"), 0);
    }
    info(0, 0);
    EXPECT_EQ(badge(), nullptr) << "no watchpoint, not disabled: no badge";
    object_attr_setchar(l, gensym("disabled"), 1);
    runMainQueue();
    cord()->updateBadge();
    ASSERT_NE(badge(), nullptr) << "a disabled cord has a badge without a watchpoint";
    EXPECT_EQ(badge()->getLook().label, juce::String("x"));
}

TEST_F(Badge, DrawsInALockedViewOnlyWhileTracingUnlessTheCordIsDisabled)
{
    info(4, 1);
    ASSERT_NE(badge(), nullptr);
    EXPECT_FALSE(badge()->getLook().draws) << "tracing off";
    juce::Image img = c->renderToImage();
    EXPECT_FALSE(near(pixelAt(img, centre()), PatchlineBadgeComponent::monitorColour, 40));
    object_attr_setchar(l, gensym("disabled"), 1);
    cord()->updateBadge();
    const auto look = badge()->getLook();
    EXPECT_TRUE(look.draws);
    EXPECT_FLOAT_EQ(look.alpha, 0.4f);
}

TEST_F(Badge, RenderedDiscsHaveTheKindsColours)
{
    trace_enable(1);
    struct Case {
        long flags;
        juce::Colour disc;   // near the rim
        juce::Colour inner;  // 3 units off the centre
    };
    for (Case k : {Case{1, PatchlineBadgeComponent::monitorColour, PatchlineBadgeComponent::monitorColour},
                   Case{2, PatchlineBadgeComponent::breakColour, PatchlineBadgeComponent::breakColour},
                   Case{3, PatchlineBadgeComponent::monitorColour, PatchlineBadgeComponent::breakColour}}) {
        info(8, k.flags);
        ASSERT_NE(badge(), nullptr);
        juce::Image img = c->renderToImage();
        savePng(img, "qor_watchpoint_badge.png");
        const auto m = centre();
        EXPECT_TRUE(near(pixelAt(img, {m.x - 6, m.y}), k.disc, 40)) << k.flags << " " << pixelAt(img, {m.x - 6, m.y}).toString();
        EXPECT_TRUE(near(pixelAt(img, {m.x - 4, m.y - 3}), k.inner, 40)) << k.flags;
    }
}

struct StopSeen {
    bool animated = false;
    bool badgeDrawn = false;
    bool dotDrawn = false;
    float dot = -1, end = -1;
};
StopSeen s_seen;
Badge* s_test = nullptr;

TEST_F(Badge, ABreakStopsTheDebuggerAtItsCordWithBadgeAndDot)
{
    info(5, 2);
    s_test = this;
    s_seen = {};
    msg_debug_setwaithooks(
        [] {
            // inside the stop: the view shows the badge and the dot runs to it
            Badge& t = *s_test;
            PatchlineMessageAnimation* anim = t.cord()->getAnimation();
            s_seen.animated = anim != nullptr;
            if (anim) {
                s_clock += 300;
                anim->timerCallback();   // past the travel time: rests at the badge
                s_seen.dot = anim->getCurrentDistance();
                s_seen.end = anim->getEndDistance();
            }
            juce::Image img = t.c->renderToImage();
            savePng(img, "qor_watchpoint_stop.png");
            // the dot (radius 6) rests over the badge (radius 8): its rim shows around the dot
            const auto m = t.centre();
            s_seen.badgeDrawn = near(pixelAt(img, {m.x - 7, m.y}), PatchlineBadgeComponent::breakColour, 40)
                                && near(pixelAt(img, {m.x + 7, m.y}), PatchlineBadgeComponent::breakColour, 40);
            s_seen.dotDrawn = pixelAt(img, {m.x - 3, m.y}).getGreen() > pixelAt(img, {m.x - 3, m.y}).getRed();
            msg_debug_continue();
        },
        [] {});
    trace_enable(1);
    outlet_int(static_cast<t_outlet*>(jbox_getoutlet(a, 0)), 1);
    EXPECT_TRUE(s_seen.animated) << "the stop made the dot";
    EXPECT_TRUE(s_seen.badgeDrawn) << "the badge shows on the cord";
    EXPECT_TRUE(s_seen.dotDrawn) << "the green dot rests on the badge";
    ASSERT_NE(badge(), nullptr);
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    EXPECT_NEAR(badge()->getPositionAlongPath(), (ey - sy) / 2, 1.0) << "the badge sits halfway along the straight cord";
    EXPECT_FLOAT_EQ(s_seen.dot, badge()->getPositionAlongPath());
    EXPECT_FLOAT_EQ(s_seen.end, badge()->getPositionAlongPath());
    // after the stop the dot runs on to the end and goes
    PatchlineMessageAnimation* anim = cord()->getAnimation();
    ASSERT_NE(anim, nullptr);
    EXPECT_FALSE(anim->isBreakpointRun());
    s_clock += 100;
    anim->timerCallback();
    EXPECT_GT(anim->getCurrentDistance(), badge()->getPositionAlongPath());
    s_clock += 300;
    anim->timerCallback();   // finished: deletes itself (ASan would see a use after free)
    EXPECT_EQ(cord()->getAnimation(), nullptr);
}

}  // namespace
