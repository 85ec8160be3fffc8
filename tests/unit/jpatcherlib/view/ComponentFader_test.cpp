// The fader on a clock of the test's own: a picture fades out and goes, a
// component fades in to opaque, opacities follow the time left, the timer
// runs only while something fades, and whatever goes first is let go safely.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/ComponentFader.h"

#include <memory>

namespace {

juce::uint32 s_clock = 1000;
juce::uint32 testClock()
{
    return s_clock;
}

class Fader : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = ComponentFader::s_now;
        ComponentFader::s_now = testClock;
        s_clock = 1000;
        parent.setBounds(0, 0, 200, 100);
    }
    void TearDown() override { ComponentFader::s_now = saved; }
    juce::Image solid(juce::Colour c)
    {
        juce::Image img(juce::Image::ARGB, 20, 10, true);
        img.clear(img.getBounds(), c);
        return img;
    }
    juce::uint32 (*saved)() = nullptr;
    juce::Component parent;
};

TEST_F(Fader, APictureFadesOutInPlaceThenGoes)
{
    juce::Component sibling, front;
    parent.addAndMakeVisible(sibling);
    parent.addAndMakeVisible(front);
    ComponentFader f;
    f.fadeOutPicture(parent, {30, 40, 20, 10}, solid(juce::Colours::red), &sibling, 200);
    ASSERT_EQ(f.getNumFades(), 1);
    EXPECT_TRUE(f.isRunning());
    juce::Component* pic = f.getPictures()[0];
    EXPECT_EQ(pic->getBounds(), juce::Rectangle<int>(30, 40, 20, 10));
    EXPECT_EQ(parent.getIndexOfChildComponent(pic), 1) << "in front of the sibling, behind what was in front of it";
    bool self = true, children = true;
    pic->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "a picture takes no clicks";

    struct Step {
        juce::uint32 at;
        int alpha;   // of the red drawn by the picture, or -1 once it is gone
    };
    for (const Step s : {Step {0, 255}, Step {50, 191}, Step {100, 128}, Step {150, 64}, Step {200, -1}}) {
        s_clock = 1000 + s.at;
        f.advance();
        if (s.alpha < 0) {
            EXPECT_EQ(f.getNumFades(), 0) << s.at;
            EXPECT_EQ(parent.getNumChildComponents(), 2) << "the picture is deleted at " << s.at;
            continue;
        }
        juce::Image img(juce::Image::ARGB, 20, 10, true);
        juce::Graphics g(img);
        f.getPictures()[0]->paintEntireComponent(g, true);
        EXPECT_NEAR(img.getPixelAt(10, 5).getAlpha(), s.alpha, 2) << s.at;
    }
    EXPECT_FALSE(f.isRunning()) << "nothing fading: no timer";
}

TEST_F(Fader, AComponentFadesInToOpaque)
{
    juce::Component c;
    parent.addAndMakeVisible(c);
    ComponentFader f;
    f.fadeIn(c, 100);
    EXPECT_FLOAT_EQ(c.getAlpha(), 0.0f);
    EXPECT_TRUE(f.isFadingIn(c));
    s_clock += 25;
    f.advance();
    EXPECT_NEAR(c.getAlpha(), 0.25f, 0.01f);
    s_clock += 75;
    f.advance();
    EXPECT_FLOAT_EQ(c.getAlpha(), 1.0f);
    EXPECT_FALSE(f.isFadingIn(c));
    EXPECT_FALSE(f.isRunning());
}

TEST_F(Fader, NothingForNoTimeOrNoPicture)
{
    juce::Component c;
    parent.addAndMakeVisible(c);
    ComponentFader f;
    f.fadeOutPicture(parent, {0, 0, 20, 10}, solid(juce::Colours::red), nullptr, 0);
    f.fadeOutPicture(parent, {0, 0, 20, 10}, juce::Image(), nullptr, 100);
    f.fadeOutPicture(parent, {}, solid(juce::Colours::red), nullptr, 100);
    f.fadeIn(c, 0);
    EXPECT_EQ(f.getNumFades(), 0);
    EXPECT_FALSE(f.isRunning());
    EXPECT_FLOAT_EQ(c.getAlpha(), 1.0f);
    EXPECT_EQ(parent.getNumChildComponents(), 1);
}

TEST_F(Fader, WhatGoesFirstIsLetGo)
{
    // a component fading in is deleted; a picture's parent deletes its children;
    // the fader itself goes while fades run: no access to what is gone (sanitizer runs)
    auto* c = new juce::Component();
    parent.addAndMakeVisible(c);
    auto* layer = new juce::Component();
    parent.addAndMakeVisible(layer);
    auto f = std::make_unique<ComponentFader>();
    f->fadeIn(*c, 100);
    f->fadeOutPicture(*layer, {0, 0, 20, 10}, solid(juce::Colours::red), nullptr, 100);
    delete c;
    layer->deleteAllChildren();
    s_clock += 50;
    f->advance();
    EXPECT_EQ(f->getNumFades(), 0);
    EXPECT_FALSE(f->isRunning());

    juce::Component kept;
    parent.addAndMakeVisible(kept);
    f->fadeIn(kept, 100);
    f->fadeOutPicture(*layer, {0, 0, 20, 10}, solid(juce::Colours::red), nullptr, 100);
    EXPECT_EQ(layer->getNumChildComponents(), 1);
    f.reset();   // the fader goes first: the picture leaves the layer, the component is opaque again
    EXPECT_EQ(layer->getNumChildComponents(), 0);
    EXPECT_FLOAT_EQ(kept.getAlpha(), 1.0f);
    delete layer;
}

}  // namespace
