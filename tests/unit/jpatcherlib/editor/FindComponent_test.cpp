// The find bar without a display: what each user action tells the find
// master, what it never tells, and where the layout puts the search field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/editor/FindComponent.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

// Drives a FindComponent directly, with no window, and records the messages it sends. A small
// registered object plays the find master: its methods append their own names to one shared list,
// which the fixture empties before a test and which the first test empties again between its
// steps. That first test calls the bar's listener functions by hand and compares the list, order
// included. The others leave the master out and read positions, states, selection and painted
// pixels from the bar itself.
struct Master {
    t_object ob;
};

// The list is a function static because the master's methods are plain functions with no way to
// reach the fixture. It outlives a single test, so SetUp has to empty it.
std::vector<std::string>& heard()
{
    static std::vector<std::string> v;
    return v;
}

// A method is not told which message called it, so each message gets its own instance, and N picks
// the name to record. N must match the place in names: hear<2> records "finddoneclicked" and so
// has to be registered under that name.
template <int N>
void hear(Master*)
{
    static const char* const names[] = {"findtextchanged", "findreturnkeypressed", "finddoneclicked",
                                        "findselectallclicked", "findnextclicked", "findprevclicked"};
    heard().push_back(names[N]);
}

// Takes the position as two doubles, because an A_CANT method receives its arguments exactly as
// the caller passes them. The label's bounds are whole pixels, so the casts to int lose nothing.
void heardLabel(Master*, double x, double y)
{
    heard().push_back("findresults1clicked " + std::to_string((int)x) + " " + std::to_string((int)y));
}

t_class* masterClass()
{
    // The static initialiser runs once per process, so the class is registered a single time
    // however many tests ask for it.
    static t_class* c = [] {
        t_class* k = class_new("findtest_master", nullptr, nullptr, sizeof(Master), nullptr, 0);
        class_addmethod(k, as_method(hear<0>), "findtextchanged", A_CANT, 0);
        class_addmethod(k, as_method(hear<1>), "findreturnkeypressed", A_CANT, 0);
        class_addmethod(k, as_method(hear<2>), "finddoneclicked", A_CANT, 0);
        class_addmethod(k, as_method(hear<3>), "findselectallclicked", A_CANT, 0);
        class_addmethod(k, as_method(hear<4>), "findnextclicked", A_CANT, 0);
        class_addmethod(k, as_method(hear<5>), "findprevclicked", A_CANT, 0);
        class_addmethod(k, as_method(heardLabel), "findresults1clicked", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Builds a single, undragged press at (2, 2) inside the component, which is both the receiver and
// the origin of the event.
juce::MouseEvent pressOn(juce::Component& c)
{
    const juce::Point<float> at {2.0f, 2.0f};
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, juce::Time(), at, juce::Time(), 1, false);
}

class FindBar : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        // Creates the message manager on this thread before a component exists, since JUCE ties
        // its components to that thread.
        juce::MessageManager::getInstance();
        master = static_cast<Master*>(object_alloc(masterClass()));
        heard().clear();
    }
    // The bars are locals of the test bodies, so they are gone before the master they point to is
    // freed.
    void TearDown() override { object_free(master); }

    // Every action a user can take on the bar, in one order.
    void actAll(FindComponent& bar)
    {
        // the field tells its listeners through the message queue; these are those calls
        bar.textEditorTextChanged(bar.getField());
        bar.textEditorReturnKeyPressed(bar.getField());
        // Escape counts as Done, which is why "finddoneclicked" appears twice in the expected
        // list: third for this key and seventh for the button.
        bar.textEditorEscapeKeyPressed(bar.getField());
        // The casts give the list one element type. The order here fixes the order of the four
        // button messages expected below.
        for (juce::Button* b : {static_cast<juce::Button*>(&bar.getSelectAllButton()), static_cast<juce::Button*>(&bar.getNextButton()),
                                static_cast<juce::Button*>(&bar.getPrevButton()), static_cast<juce::Button*>(&bar.getDoneButton())})
            bar.buttonClicked(b);
        bar.getResultLabel1().mouseDown(pressOn(bar.getResultLabel1()));
    }

    Master* master = nullptr;
};

TEST_F(FindBar, EveryActionBecomesOneMessageToTheMasterAndNoneWithoutOne)
{
    FindComponent bar(true);
    bar.setBounds(0, 0, 900, 26);
    actAll(bar);
    EXPECT_TRUE(heard().empty()) << "a bar without a find master tells nobody";

    bar.setFindMaster(&master->ob);
    // Emptied after the master is set, so that the comparison covers the actions alone.
    heard().clear();
    actAll(bar);
    // The press was at (2, 2), but the message carries the label's left edge and bottom edge on
    // the screen.
    const auto at = bar.getResultLabel1().getScreenBounds();
    EXPECT_EQ(heard(), (std::vector<std::string>{"findtextchanged", "findreturnkeypressed", "finddoneclicked",
                                                 "findselectallclicked", "findnextclicked", "findprevclicked",
                                                 "finddoneclicked",
                                                 "findresults1clicked " + std::to_string(at.getX()) + " " +
                                                     std::to_string(at.getBottom())}));

    // The master setting the text is not the user typing.
    heard().clear();
    bar.setFindText("from the master");
    // The master is still attached, so the silence comes from the call and not from having nobody
    // to tell.
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(bar.getFindText(), "from the master");
    // A label the master has no function for is pressed in vain.
    bar.getResultLabel2().mouseDown(pressOn(bar.getResultLabel2()));
    EXPECT_TRUE(heard().empty());
}

TEST_F(FindBar, TheFieldWidthFollowsTheRoomLeftByTheButtons)
{
    for (bool withSelectAll : {true, false}) {
        FindComponent bar(withSelectAll);
        bar.setBounds(0, 0, 500, 26);
        // the room the buttons leave: Select All counts even while hidden
        const int buttons = bar.getSelectAllButton().getWidth() + bar.getNextButton().getWidth() +
                            bar.getPrevButton().getWidth() + bar.getDoneButton().getWidth() + 32;
        // f is the bar's width beyond the fixed part computed above, and field is the width the
        // search field should then get.
        struct Case { int f, field; };
        // The field gets a third of f, rounded down and kept between 100 and 250. 600 gives 200;
        // 752 gives 250 by division, while 753 gives 251 and is cut to 250; 299 gives 99 and is
        // raised to 100.
        for (Case c : {Case{753, 250}, Case{2000, 250}, Case{752, 250}, Case{600, 200}, Case{300, 100}, Case{299, 100}}) {
            bar.setSize(buttons + c.f, 26);
            EXPECT_EQ(bar.getField().getWidth(), c.field) << "f = " << c.f << ", Select All " << withSelectAll;
            EXPECT_EQ(bar.getField().getHeight(), 22);
        }
        // From the right: Done, the field, Next, Prev, each 4 pixels apart.
        EXPECT_EQ(bar.getDoneButton().getRight(), bar.getWidth() - 4);
        // The edges are compared with their neighbours rather than with fixed numbers. The bar
        // still has the size of the last case, f = 299, so the chain is checked at the narrowest
        // width.
        EXPECT_EQ(bar.getField().getRight(), bar.getDoneButton().getX() - 4);
        EXPECT_EQ(bar.getNextButton().getRight(), bar.getField().getX() - 4);
        EXPECT_EQ(bar.getPrevButton().getRight(), bar.getNextButton().getX() - 4);
        EXPECT_EQ(bar.getSelectAllButton().getParentComponent() == &bar, withSelectAll);
    }
}

TEST_F(FindBar, ResultLabelsSitSideBySideAndSelectAllComesAndGoes)
{
    FindComponent bar(false);
    bar.setBounds(0, 0, 900, 26);
    bar.setFindResult1Text("3 found");
    bar.setFindResult2Text("1 in subpatchers");
    auto& l1 = bar.getResultLabel1();
    EXPECT_EQ(l1.getPosition(), juce::Point<int>(4, 2));
    EXPECT_EQ(l1.getWidth(), l1.getFont().getStringWidth("3 found") + 22 + 6);
    // The first label starts at 4, so its width plus 4 is its right edge: the second label follows
    // with no gap.
    EXPECT_EQ(bar.getResultLabel2().getX(), l1.getWidth() + 4);

    bar.setSelectAllVisible(true);
    EXPECT_EQ(bar.getSelectAllButton().getParentComponent(), &bar);
    // When shown, Select All continues the chain from the right and stands just left of Prev.
    EXPECT_EQ(bar.getSelectAllButton().getRight(), bar.getPrevButton().getX() - 4);
    bar.setSelectAllVisible(false);
    // Hiding takes the button out of the bar instead of making it invisible, so the parent is what
    // to check.
    EXPECT_EQ(bar.getSelectAllButton().getParentComponent(), nullptr);

    bar.setFindEnablement(false);
    EXPECT_FALSE(bar.getNextButton().isEnabled());
    EXPECT_FALSE(bar.getPrevButton().isEnabled());
    EXPECT_FALSE(bar.getSelectAllButton().isEnabled());
    EXPECT_TRUE(bar.getDoneButton().isEnabled());
    EXPECT_EQ(bar.getFindFlags(), 0xffffu);
}

TEST_F(FindBar, ShowingAgainSelectsThePreviousSearchText)
{
    FindComponent bar(false);
    bar.setBounds(0, 0, 900, 26);
    bar.setFindText("metro");
    bar.activateFind(false);
    EXPECT_FALSE(bar.isVisible());
    bar.activateFind(true);
    EXPECT_TRUE(bar.isVisible());
    // "metro" has five letters, so the range 0 to 5 is the whole text.
    EXPECT_EQ(bar.getField().getHighlightedRegion(), juce::Range<int>(0, 5)) << "typing replaces the old search";
}

TEST_F(FindBar, PaintsItsGradientAndBottomLine)
{
    FindComponent bar(false);
    bar.setBounds(0, 0, 900, 26);
    juce::Image img(juce::Image::ARGB, 900, 26, true);
    {
        // The inner block ends the Graphics before the pixels are read, so the drawing is complete
        // by then.
        juce::Graphics g(img);
        bar.paintEntireComponent(g, false);
    }
    // Row 25 is the last of the 26. Column 2 lies left of the first label, which starts at 4, so
    // the bar's own background is what is read.
    EXPECT_EQ(img.getPixelAt(2, 25), juce::Colour(182, 186, 192));
    const auto top = img.getPixelAt(2, 0);
    EXPECT_NEAR(top.getRed(), 213, 2);
    EXPECT_NEAR(top.getBlue(), 231, 2);
    const auto low = img.getPixelAt(2, 24);
    EXPECT_LT(low.getRed(), top.getRed()) << "the gradient darkens downward";
}

}  // namespace
