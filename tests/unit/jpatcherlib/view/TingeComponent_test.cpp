// Tinges: the region they cover, their colour and corners at each zoom, the
// fade of a non-sticky tinge, sticky tinges that wait for their fade, and the
// surface's pointer to its current tinge.
#include <gtest/gtest.h>

#include "adornment_test_support.h"
#include "jpatcherlib/view/TingeComponent.h"

namespace {

TEST(Tinge, CoversTheRegionGrownByFourInTinge)
{
    for (double zoom : {1.0, 2.0}) {
        FakeAdornmentHost host;
        host.zoom = zoom;
        auto* t = new TingeComponent({100, 100, 50, 20}, host);
        t->show(true);
        EXPECT_EQ(t->getBounds(), juce::Rectangle<int>(32768 + int(96 * zoom), 32768 + int(96 * zoom),
                                                       int(58 * zoom), int(28 * zoom)));
        juce::Image img = snapshot(*t);
        const juce::Colour mid = img.getPixelAt(t->getWidth() / 2, t->getHeight() / 2);
        EXPECT_NEAR(mid.getAlpha(), 128, 2);
        EXPECT_NEAR(mid.getGreen(), 255, 2);
        EXPECT_NEAR(mid.getRed(), 183, 2);
        // the corner is rounded at 9 pixels times the zoom: the very corner stays clear
        EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_GT(img.getPixelAt(int(9 * zoom), 0).getAlpha(), 100);
        delete t;
    }
}

TEST(Tinge, NonStickyFadesAfterASecondAndRemovesItself)
{
    FakeAdornmentHost host;
    auto* t = new TingeComponent({0, 0, 10, 10}, host);
    host.currentTinge = t;
    t->show(false);
    EXPECT_FALSE(t->isFading());
    juce::Component::SafePointer<TingeComponent> alive(t);
    t->timerCallback();   // the first tick, one second after showing
    EXPECT_TRUE(t->isFading());
    EXPECT_NEAR(t->getAlpha(), 0.45, 1e-9);
    int ticks = 1;
    while (alive != nullptr && ticks < 100) {
        alive->timerCallback();
        ++ticks;
    }
    EXPECT_EQ(alive, nullptr);
    EXPECT_EQ(ticks, 11);                     // 0.5 down to 0 in steps of 0.05, then gone
    EXPECT_EQ(host.currentTinge, nullptr);    // it cleared the surface's pointer
}

TEST(Tinge, StickyWaitsForItsFade)
{
    FakeAdornmentHost host;
    auto* t = new TingeComponent({0, 0, 10, 10}, host);
    t->show(true);
    EXPECT_FALSE(t->isFading());
    t->fade();
    EXPECT_TRUE(t->isFading());
    t->timerCallback();
    EXPECT_NEAR(t->getAlpha(), 0.45, 1e-9);   // fades at once, no second's wait
    delete t;
}

}  // namespace
