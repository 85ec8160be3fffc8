// The details pane in a headless patcher view: the default texts while no
// item is named, the action buttons along the bottom (made once, skipping
// empty slots), a title that fills the pane, and the pane as painted.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "jpatcherlib/browser/DetailsComponent.h"
#include "jpatcherlib/browser/details.h"

using namespace vtest;

namespace {

// Each test makes one details box through make(), tells it what to display with the "show"
// message, and reads the result from the box's component. A "show" with a name selects an item;
// without arguments it brings the defaults back. The expected positions derive from the
// @patching_rect passed to make(), so changing that rectangle means changing the numbers below it.
class DetailsBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        // The class has to be registered before make() asks for a "details" box by name.
        details_initclass();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // The views go before the patcher they show. The queue runs last, so that work the frees
        // deferred is done before the next test begins.
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        runMainQueue();
    }
    DetailsComponent* make(const char* attrs, t_object** boxOut = nullptr)
    {
        // The attributes are pasted into the box's text, so a value holding spaces needs its own
        // quotes.
        t_object* b = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass details %s", attrs);
        EXPECT_NE(b, nullptr);
        if (boxOut)
            *boxOut = b;
        // The view is kept for TearDown to free; the returned component belongs to the box and is
        // not the caller's.
        views.push_back(newView(p, 600, 600));
        return details_getcomponent(b);
    }
    void show(t_object* box, const char* name)
    {
        t_atom a;
        atom_setsym(&a, gensym(name));
        typedmess(box, gensym("show"), 1, &a);
    }
    t_jpatcher* p = nullptr;
    std::vector<t_object*> views;
};

TEST_F(DetailsBox, DefaultsHideTheButtonsAndANamedItemShowsThemBottomLeft)
{
    t_object* box = nullptr;
    DetailsComponent* c = make("@patching_rect 0 0 300 120 @deftitle Objects @defdigest \"pick one\" "
                               "@defdesc \"A longer text\" @button1 doit \"Do It\"",
                               &box);
    ASSERT_NE(c, nullptr);
    typedmess(box, gensym("show"), 0, nullptr);
    EXPECT_TRUE(c->isShowingDefaults());
    ASSERT_NE(c->getButton(0), nullptr);
    EXPECT_FALSE(c->getButton(0)->isVisible()) << "hidden while the defaults show";
    EXPECT_EQ(c->getButton(1), nullptr);

    show(box, "metro");
    EXPECT_FALSE(c->isShowingDefaults());
    EXPECT_TRUE(c->getButton(0)->isVisible());
    EXPECT_EQ(c->getButton(0)->getX(), 5);
    // In a pane 120 high the button starts at 95 and is 20 high, which leaves 5 pixels below it,
    // the same as on its left.
    EXPECT_EQ(c->getButton(0)->getY(), 120 - 25);
    EXPECT_EQ(c->getButton(0)->getHeight(), 20);
    t_symbol* name = nullptr;
    object_method(box, gensym("getname"), &name);
    EXPECT_EQ(name, gensym("metro"));

    juce::Image img = btest::render(*c);
    EXPECT_TRUE(near(img.getPixelAt(250, 60), juce::Colours::white)) << "the background of a named item";
    // Counts dark pixels in a 55 by 22 area at the top left. Asking for more than 20, not an exact
    // number, leaves room for differences between fonts.
    int ink = 0;
    for (int y = 8; y < 30; ++y)
        for (int x = 5; x < 60; ++x)
            ink += img.getPixelAt(x, y).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT(ink, 20) << "the name is written as the title";
    typedmess(box, gensym("show"), 0, nullptr);
    img = btest::render(*c);
    EXPECT_TRUE(near(img.getPixelAt(250, 100), juce::Colour::fromFloatRGBA(0.93f, 0.93f, 0.93f, 1.0f)))
        << "the defaults' background";
}

TEST_F(DetailsBox, AnEmptySlotMakesNoButtonAndTheNextTakesItsPlace)
{
    t_object* box = nullptr;
    DetailsComponent* c = make("@patching_rect 0 0 400 120 @button1 one First @button2 \"\" Second @button3 three Third",
                               &box);
    ASSERT_NE(c, nullptr);
    show(box, "thing");
    ASSERT_NE(c->getButton(0), nullptr);
    EXPECT_EQ(c->getButton(1), nullptr);
    ASSERT_NE(c->getButton(2), nullptr);
    // getButton() counts slots while the position counts the buttons made: slot 1 has a label but
    // an empty message, so slot 2 stands directly after slot 0 with a gap of 10.
    EXPECT_EQ(c->getButton(2)->getX(), c->getButton(0)->getRight() + 10) << "second place on the bottom row";
    EXPECT_EQ(c->getButton(2)->getY(), c->getButton(0)->getY());
}

TEST_F(DetailsBox, ATitleTallerThanThePaneLeavesNoRoomForTheDescription)
{
    t_object* box = nullptr;
    // The long title has to wrap inside 80 pixels, which needs more than the 60 pixels of height,
    // so the area left for the description must come out empty and not negative.
    DetailsComponent* c = make("@patching_rect 0 0 80 60 @deftitle \"a very long default title that wraps onto many "
                               "lines in a narrow pane\" @defdesc \"never seen\"",
                               &box);
    ASSERT_NE(c, nullptr);
    typedmess(box, gensym("show"), 0, nullptr);
    EXPECT_TRUE(c->descriptionArea().isEmpty());
    typedmess(box, gensym("show"), 0, nullptr);
}

}  // namespace
