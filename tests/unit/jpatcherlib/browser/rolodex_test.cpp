// The rolodex box in a headless patcher view: tabs from the strip's height,
// the mouse and "int" selecting them, the attribute clients hear, selections
// off the strip, and the selected tab as painted.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "jpatcherlib/browser/RolodexComponent.h"
#include "jpatcherlib/browser/rolodex.h"

using namespace vtest;

namespace {

// Opens a view on a strip 30 wide and 280 high; the numbers in the tests follow from that height.
// The component is fetched after the view is made and is used only while the view lives, as
// TearDown frees the view first.
class RolodexBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        rolodex_initclass();
        p = ptest::newPatcher();
        box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass rolodex @patching_rect 0 0 30 280");
        ASSERT_NE(box, nullptr);
        view = newView(p, 200, 400);
        strip = rolodex_getcomponent(box);
        ASSERT_NE(strip, nullptr);
    }
    void TearDown() override
    {
        object_free(view);
        object_free(p);
        runMainQueue();
    }
    // Builds a left-out-of-the-way mouse event at x 5 in the strip's own coordinates; only y
    // varies, because the tab is chosen by height alone.
    juce::MouseEvent at(float y)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, y}, {}, 0, 0, 0, 0, 0, strip,
                                strip, juce::Time(), {5.0f, y}, juce::Time(), 1, false);
    }
    long selectedtab() { return static_cast<long>(object_attr_getlong(box, gensym("selectedtab"))); }

    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    t_object* view = nullptr;
    RolodexComponent* strip = nullptr;
};

TEST_F(RolodexBox, TheMouseSelectsTheLetterUnderIt)
{
    ASSERT_EQ(strip->getHeight(), 280);
    // 280 pixels shared by 28 tabs: the star at 0, the letters at 1 to 26 and the dash at 27.
    EXPECT_FLOAT_EQ(strip->getTabHeight(), 10.0f);
    struct Case {
        float y;
        long tab;
        const char* what;
    };
    // The tab is y divided by the tab height, rounded down: 15 / 10 gives 1, 9 / 10 gives 0, 279 /
    // 10 gives 27.
    const Case cases[] = {{15, 1, "A"}, {9, 0, "the star"}, {279, 27, "the dash"}, {55, 5, "E"}};
    for (const Case& c : cases) {
        strip->mouseDown(at(c.y));
        EXPECT_EQ(selectedtab(), c.tab) << c.what;
        EXPECT_EQ(strip->getSelectedTab(), c.tab) << c.what;
    }
    // -5 / 10 is -0.5 and has to round down to -1; cutting off the fraction would give 0 and
    // select the star.
    strip->mouseDrag(at(-5));
    EXPECT_EQ(selectedtab(), -1) << "a drag off the top selects no visible tab";
    // 300 / 10 gives 30, past the last tab at 27, and is kept as it is rather than limited to the
    // strip.
    strip->mouseUp(at(300));
    EXPECT_EQ(selectedtab(), 30);
}

TEST_F(RolodexBox, IntSelectsATabOnceAndClientsHearIt)
{
    btest::Listener* l = btest::listenTo(box);
    typedmess(box, gensym("int"), 0, nullptr);
    t_atom a;
    atom_setlong(&a, 5);
    typedmess(box, gensym("int"), 1, &a);
    EXPECT_EQ(selectedtab(), 5) << "the letter E";
    // Counted after the first selection, so that the repeat below can be shown to add no message.
    const size_t heard = l->heard->size();
    EXPECT_TRUE(btest::heardMessage(l, "attr_modified"));
    typedmess(box, gensym("int"), 1, &a);
    EXPECT_EQ(l->heard->size(), heard) << "selecting the selected tab again changes nothing";
    btest::freeListener(l, box);
}

TEST_F(RolodexBox, TheSelectedTabIsPaintedBehindItsLetter)
{
    t_atom a;
    atom_setlong(&a, 3);
    typedmess(box, gensym("int"), 1, &a);
    juce::Image img = btest::render(*strip);
    // the tab of C (rows 30..40), right of the letter: lighter towards the left
    const juce::Colour left = img.getPixelAt(13, 35), right = img.getPixelAt(26, 35);
    EXPECT_GT(left.getAlpha(), 200);
    EXPECT_GT(left.getBrightness(), right.getBrightness());
    EXPECT_EQ(img.getPixelAt(25, 55).getAlpha(), 0) << "no tab behind E";
    int ink = 0;   // unselected letters are light grey on nothing
    for (int y = 50; y < 60; ++y)
        for (int x = 2; x < 12; ++x)
            ink += img.getPixelAt(x, y).getAlpha() > 100 ? 1 : 0;
    EXPECT_GT(ink, 3) << "the letter E is written";

    // Writes only the value; the atom keeps the integer type that atom_setlong gave it above.
    a.a_w.w_long = -2;
    typedmess(box, gensym("int"), 1, &a);
    img = btest::render(*strip);
    // Looks in the rows of C, which was painted before, so this also shows that the old highlight
    // is gone.
    EXPECT_EQ(img.getPixelAt(25, 35).getAlpha(), 0) << "an index off the strip shows no tab";
}

}  // namespace
