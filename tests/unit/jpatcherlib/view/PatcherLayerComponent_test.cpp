// A box layer answers the toolkit's hit test from a grid of its children's
// bounds: through any sequence of children added, moved, resized, hidden,
// transformed, reordered, made to ignore clicks or deleted, its answer at every
// pixel is the toolkit's own walk over all children, while it looks only at
// the children near the pixel.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "jpatcherlib/view/PatcherLayerComponent.h"

namespace {

// A child that takes clicks only on the left half of its width, like a box
// whose own hit test refuses part of its rectangle.
struct HalfChild final : juce::Component {
    bool hitTest(int x, int) override { return x < getWidth() / 2; }
};

// Every pixel of every other row of a region, and every row next to a cell
// edge: the grid's answer against the toolkit's walk. Answers the first
// disagreeing pixel, or nothing.
std::optional<juce::Point<int>> firstDifference(PatcherLayerComponent& layer, juce::Rectangle<int> region)
{
    for (int y = region.getY(); y < region.getBottom(); ++y)
        if ((y & 1) == 0 || ((y + 1) & 127) < 3)
            for (int x = region.getX(); x < region.getRight(); ++x)
            if (layer.hitTest(x, y) != layer.juce::Component::hitTest(x, y))
                return juce::Point<int> {x, y};
    return std::nullopt;
}

}  // namespace

TEST(LayerHitGrid, AnswersAsTheWalkOverEveryChildThroughEveryKindOfChange)
{
    PatcherLayerComponent layer(nullptr, "boxes");
    layer.setBounds(0, 0, 4000, 4000);
    layer.setIndexed(true);
    ASSERT_TRUE(layer.isIndexed());
    std::vector<std::unique_ptr<juce::Component>> kids;
    std::mt19937 rng(11);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // the region holds pixels on both sides of cell edges at 0, 128, 256 and
    // 384, and children reaching out of it on every side
    const juce::Rectangle<int> region(-20, -20, 440, 440);
    auto randomBounds = [&] { return juce::Rectangle<int>(pick(-60, 380), pick(-60, 380), pick(0, 150), pick(0, 90)); };
    for (int i = 0; i < 24; ++i) {
        kids.push_back(i % 3 == 0 ? std::unique_ptr<juce::Component>(new HalfChild()) : std::make_unique<juce::Component>());
        kids.back()->setBounds(randomBounds());
        layer.addAndMakeVisible(*kids.back());
    }
    const char* names[] = {"move",   "resize",  "hide or show", "ignore clicks", "transform",
                           "to front", "to back", "delete",     "add",           "grow past the cells"};
    for (int step = 0; step < 80; ++step) {
        const int op = pick(0, 9);
        if (kids.empty())
            break;
        auto& k = kids[(size_t)pick(0, (int)kids.size() - 1)];
        switch (op) {
        case 0: k->setTopLeftPosition(pick(-60, 380), pick(-60, 380)); break;
        case 1: k->setSize(pick(0, 150), pick(0, 90)); break;
        case 2: k->setVisible(!k->isVisible()); break;
        case 3: k->setInterceptsMouseClicks(pick(0, 1) == 1, false); break;
        case 4:
            k->setTransform(pick(0, 1) ? juce::AffineTransform::rotation(0.5f, (float)k->getX(), (float)k->getY())
                                       : juce::AffineTransform::translation((float)pick(-70, 70), (float)pick(-70, 70)));
            break;
        case 5: k->toFront(false); break;
        case 6: k->toBack(); break;
        case 7: kids.erase(kids.begin() + pick(0, (int)kids.size() - 1)); break;   // deleting leaves the layer
        case 8:
            kids.push_back(std::make_unique<juce::Component>());
            kids.back()->setBounds(randomBounds());
            layer.addAndMakeVisible(*kids.back());
            break;
        default: k->setBounds(pick(-100, 0), pick(-100, 0), pick(1100, 1400), pick(1100, 1400)); break;   // listed apart
        }
        const auto diff = firstDifference(layer, region);
        ASSERT_FALSE(diff.has_value()) << "after step " << step << " (" << names[op] << ") at " << diff->toString();
    }
    kids.clear();
    EXPECT_FALSE(layer.hitTest(10, 10)) << "no children left";
}

TEST(LayerHitGrid, LooksOnlyAtTheChildrenNearThePixelAndFollowsAMove)
{
    PatcherLayerComponent layer(nullptr, "boxes");
    layer.setBounds(0, 0, 65536, 65536);
    layer.setIndexed(true);
    std::vector<std::unique_ptr<juce::Component>> kids;
    for (int i = 0; i < 1000; ++i) {
        kids.push_back(std::make_unique<juce::Component>());
        kids.back()->setBounds(32768 + (i % 40) * 60, 32768 + (i / 40) * 40, 50, 20);
        layer.addAndMakeVisible(*kids.back());
    }
    const juce::Point<int> onFirst(32770, 32770);
    EXPECT_TRUE(layer.hitTest(onFirst.x, onFirst.y));
    EXPECT_FALSE(layer.hitTest(32768 + 55, 32770)) << "between two children";
    auto near = layer.getCandidatesAt(onFirst);
    EXPECT_TRUE(near.contains(kids[0].get()));
    EXPECT_LT(near.size(), 20) << "a cell holds a few children, not all of them";
    EXPECT_FALSE(near.contains(kids[999].get()));
    // the child moves far away: its old place is empty, its new one found
    kids[0]->setTopLeftPosition(1000, 1000);
    EXPECT_FALSE(layer.hitTest(onFirst.x, onFirst.y));
    EXPECT_FALSE(layer.getCandidatesAt(onFirst).contains(kids[0].get()));
    EXPECT_TRUE(layer.hitTest(1010, 1010));
    EXPECT_TRUE(layer.getCandidatesAt({1010, 1010}).contains(kids[0].get()));
    // a layer that takes clicks itself, or none for its children, answers as any component
    layer.setInterceptsMouseClicks(false, false);
    EXPECT_FALSE(layer.hitTest(1010, 1010));
    layer.setInterceptsMouseClicks(true, true);
    EXPECT_TRUE(layer.hitTest(5, 5));
}

// A surface's box layers are indexed, and the toolkit's search for the
// component under a pixel still finds the topmost box where boxes overlap.
TEST(LayerHitGrid, TheTopmostOfOverlappingChildrenIsTheComponentUnderThePointer)
{
    juce::Component world;
    world.setInterceptsMouseClicks(false, true);
    world.setBounds(0, 0, 1000, 1000);
    world.setVisible(true);
    PatcherLayerComponent layer(nullptr, "boxes");
    layer.setIndexed(true);
    world.addAndMakeVisible(layer);
    layer.setBounds(0, 0, 1000, 1000);
    juce::Component back, middle, front;
    back.setBounds(100, 100, 200, 200);
    middle.setBounds(150, 150, 200, 200);
    front.setBounds(200, 120, 50, 50);
    for (auto* c : {&back, &middle, &front})
        layer.addAndMakeVisible(c);
    EXPECT_EQ(world.getComponentAt(juce::Point<int>(210, 160)), &front);
    EXPECT_EQ(world.getComponentAt(juce::Point<int>(210, 200)), &middle);
    EXPECT_EQ(world.getComponentAt(juce::Point<int>(110, 110)), &back);
    EXPECT_EQ(world.getComponentAt(juce::Point<int>(500, 500)), nullptr) << "empty layer area: nothing there takes clicks";
    middle.toFront(false);
    EXPECT_EQ(world.getComponentAt(juce::Point<int>(210, 160)), &middle);
    middle.setInterceptsMouseClicks(false, false);
    EXPECT_EQ(world.getComponentAt(juce::Point<int>(210, 160)), &front) << "a child ignoring clicks is passed over";
}
