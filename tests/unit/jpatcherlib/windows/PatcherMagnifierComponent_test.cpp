// The magnifier's lens with no display: its paths and settings button, where
// it opens for a pointer in each mode, its empty white lens, and the mode
// menu's choices.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/PatcherMagnifierComponent.h"
#include "jpatcherlib/windows/magnifier.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

// Makes a magnifier for each test and borrows its lens. The lens belongs to the owner, so freeing
// the owner is enough and the lens pointer must not be used after that.
class Lens : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        owner = magnifier_new();
        ASSERT_NE(owner, nullptr);
        lens = magnifier_getlens(owner);
        ASSERT_NE(lens, nullptr);
    }
    void TearDown() override { magnifier_free(owner); }
    t_object* owner = nullptr;
    PatcherMagnifierComponent* lens = nullptr;
};

TEST_F(Lens, LaysOutTheLensTheTabAndTheSettingsButton)
{
    EXPECT_EQ(lens->getBounds(), juce::Rectangle<int>(100, 100, 200, 200));
    EXPECT_EQ(lens->getMode(), PatcherMagnifierComponent::underCursor);
    EXPECT_EQ(lens->getSettingsButton().getBounds(), juce::Rectangle<int>(171, 171, 14, 14));
    EXPECT_EQ(lens->getLensBody().getBounds(), lens->getLocalBounds());
    struct Case { float x, y; bool lens, tab; };
    // The lens is a circle around (100, 100), so the corners of its square are outside it: (190,
    // 20) is about 120 from the centre. The point (185, 185) is just as far away but lies in the
    // tab, by the settings button.
    for (auto [x, y, inLens, inTab] : std::initializer_list<Case> {
             {100, 100, true, false}, {8, 100, true, false}, {2, 2, false, false}, {185, 185, false, true},
             {190, 20, false, false}})
    {
        EXPECT_EQ(lens->getLensPath().contains(x, y), inLens) << x << "," << y;
        EXPECT_EQ(lens->getTabPath().contains(x, y), inTab) << x << "," << y;
    }
    EXPECT_TRUE(lens->isSynchronised(gensym("selectedboxes")));
    EXPECT_FALSE(lens->isSynchronised(gensym("zoomfactor")));
}

TEST_F(Lens, OpensBesideThePointerOrOverIt)
{
    struct Case { int mode; int px, py; int right; juce::Point<int> at; };
    // Modes 1 and 2 put the lens one width right of the pointer, 300 + 200 = 500, and centre it
    // vertically, 300 - 100 = 200. From 1426 it would start at 1626, 26 past the edge, so it goes
    // to 1600 - 600 = 1000, counted from the edge and not from the pointer. Mode 3 centres on the
    // pointer and is not moved at the edge: 1580 - 100 = 1480.
    for (auto [mode, px, py, right, at] : std::initializer_list<Case> {
             {1, 300, 300, 1600, {500, 200}},     // right of the pointer
             {2, 300, 300, 1600, {500, 200}},
             {3, 300, 300, 1600, {200, 200}},     // centred on it
             {1, 1400, 300, 1600, {1600, 200}},   // starts exactly at the edge: stays
             {1, 1426, 300, 1600, {1600 - 600, 200}},   // would start more than 25 beyond: three widths left
             {3, 1580, 300, 1600, {1480, 200}}})
        EXPECT_EQ(PatcherMagnifierComponent::lensPosition(mode, {px, py}, {200, 200}, right), at)
            << "mode " << mode << " at " << px;
}

TEST_F(Lens, AnEmptyLensIsWhiteInsideAGreyOutline)
{
    juce::Image img(juce::Image::ARGB, 200, 200, true);
    juce::Graphics g(img);
    // Passing true ignores the component's own alpha, so the pixels read below have the full
    // colours.
    lens->paintEntireComponent(g, true);
    EXPECT_EQ(img.getPixelAt(100, 100), juce::Colours::white);
    const juce::Colour outline = img.getPixelAt(5, 100);
    EXPECT_NEAR(outline.getRed(), 128, 10);
    EXPECT_EQ(img.getPixelAt(1, 1).getAlpha(), 0) << "outside the lens nothing is drawn";
}

TEST_F(Lens, ModesAreSetFromTheMenusItemsOnly)
{
    struct Case { int set, mode; };
    // The order matters, because each case starts from the mode the one before left. The refused
    // values 0 and 4 must both leave the 2 that was set just before them.
    for (auto [set, mode] : std::initializer_list<Case> {{3, 3}, {2, 2}, {0, 2}, {4, 2}, {1, 1}})
    {
        lens->setMode(set);
        EXPECT_EQ(lens->getMode(), mode) << set;
    }
}

}  // namespace
