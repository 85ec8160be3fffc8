// Tabs in a window frame: the frame puts a tab component in its patcher area
// while the patcher has tabs; the root tab shows the window's own view, the
// others views of their own that survive updates; the "?" tab is a menu; the
// tab bar's context menu toggles the root tab; no tabs, no tab component.
#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "../view/view_test_support.h"
#include "jpatcherlib/frame/PatcherFrameComponent.h"
#include "jpatcherlib/frame/PatcherTabbedComponent.h"
#include "jpatcherlib/frame/patcherframe.h"
#include "../ui_hooks.h"

using namespace vtest;

namespace {

// Each test starts from a patcher titled "Main" whose 400 by 300 view already sits in a frame, and
// adds subpatchers with sub(). Setting showontab, the last step of sub(), is what makes the frame
// build or extend its tabs; the tests make no call to the frame for it. The tab component must
// therefore be fetched after the first sub(), and it is null again once no subpatcher asks for a
// tab. Later changes to titles, flags or boxes reach the tabs in the same way and are read back
// straight after.
class Tabbed : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        FrameAnimation::manualTime = true;
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        object_attr_setsym(p, gensym("title"), gensym("Main"));
        v = newView(p, 400, 300);
        // The frame pointer below is read from the view, so the view must have been given its
        // frame first.
        patcherview_makeframe(v);
        object_method(v, gensym("vis"));
        frame = static_cast<PatcherFrameComponent*>(patcherview_cast(v)->frame);
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        // Run after the patcher is freed, so that whatever the freeing put on the main queue is
        // handled inside this test and not in the next one.
        runMainQueue();
        freeListeners();
    }
    // Title and owning box are set before showontab, so the subpatcher is complete when its tab
    // appears. The returned patcher belongs to its box, which frees it; callers must not free it
    // themselves.
    t_jpatcher* sub(double x, const char* title, t_jrgba colour)
    {
        t_jbox* holder = ptest::newBox(p, "ptest_ui", {x, 200, 60, 20});
        t_jpatcher* inner = ptest::newPatcher();
        inner->p_bgcolor = colour;
        reinterpret_cast<ptest::UiBox*>(holder)->inner = inner;
        object_attr_setsym(inner, gensym("title"), gensym(title));
        object_attr_setobj(inner, gensym("box"), &holder->b_ob);
        object_attr_setlong(inner, gensym("showontab"), 1);
        return inner;
    }
    // Uses the tab component without a check, so it may be called only while there are tabs.
    juce::StringArray tabNames() { return frame->getTabComponent()->getTabNames(); }

    t_jpatcher* p = nullptr;
    t_object* v = nullptr;
    PatcherFrameComponent* frame = nullptr;
};

TEST_F(Tabbed, TabsAppearWithTheListAndShowTheirViews)
{
    EXPECT_EQ(frame->getTabComponent(), nullptr);
    t_jpatcher* a = sub(100, "Alpha", {0, 0, 1, 1});
    sub(200, "Beta", {0, 1, 0, 1});
    PatcherTabbedComponent* tabs = frame->getTabComponent();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabNames(), juce::StringArray({"Main (root)", "Alpha", "Beta"}));
    EXPECT_EQ(tabs->getPatcherviewForTab(0), v);
    // Kept to compare with after the title change: the same pointer at tab 1 then proves that the
    // view was reused and not made anew.
    t_object* alphaView = tabs->getPatcherviewForTab(1);
    ASSERT_NE(alphaView, nullptr);
    EXPECT_NE(alphaView, v);
    EXPECT_EQ(patcherview_get_patcher(alphaView), a);
    EXPECT_EQ(tabs->getIndexForPatcherview(alphaView), 1);
    EXPECT_EQ(tabs->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(tabs->getTabBarDepth(), 26);

    tabs->setCurrentTabIndex(1);
    EXPECT_EQ(tabs->getCurrentTabPatcherview(), alphaView);
    EXPECT_EQ(object_attr_getlong(alphaView, gensym("active")), 1);
    juce::Image img = ftest::render(*frame);
    ftest::savePng(img, "qor_frame_tabs.png");
    // The point is far from every edge, so a bar 26 pixels deep cannot cover it. Blue tells
    // Alpha's view from the white root and the green Beta.
    EXPECT_TRUE(ftest::close(img.getPixelAt(200, 150), juce::Colours::blue));   // Alpha's background

    // a new title rebuilds the buttons and keeps every view and the current tab
    object_attr_setsym(p, gensym("title"), gensym("Renamed"));
    EXPECT_EQ(tabNames(), juce::StringArray({"Renamed (root)", "Alpha", "Beta"}));
    EXPECT_EQ(tabs->getPatcherviewForTab(1), alphaView);
    EXPECT_EQ(tabs->getCurrentTabIndex(), 1);
    EXPECT_EQ(tabs->getNumRecords(), 3);
}

TEST_F(Tabbed, WhenTheCurrentTabGoesTabZeroBecomesCurrentAndWithNoTabsTheAreaComesBack)
{
    t_jpatcher* a = sub(100, "Alpha", {0, 0, 1, 1});
    t_jpatcher* b = sub(200, "Beta", {0, 1, 0, 1});
    PatcherTabbedComponent* tabs = frame->getTabComponent();
    ASSERT_NE(tabs, nullptr);
    // Tab 2 is Beta, the last one. When it goes, the selection moves to tab 0 and not to its
    // neighbour Alpha at 1.
    tabs->setCurrentTabIndex(2);
    object_attr_setlong(b, gensym("showontab"), 0);
    EXPECT_EQ(tabNames(), juce::StringArray({"Main (root)", "Alpha"}));
    EXPECT_EQ(tabs->getNumRecords(), 2);
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ(tabs->getCurrentTabPatcherview(), v);

    object_attr_setlong(a, gensym("showontab"), 0);
    // The root tab alone does not keep the component alive in the frame, so tabs must not be used
    // from here on.
    EXPECT_EQ(frame->getTabComponent(), nullptr);
    PatcherComponent* area = patcherview_get_component(v);
    EXPECT_EQ(area->getParentComponent(), &frame->getFocusContainer());
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
}

TEST_F(Tabbed, TheQuestionMarkTabIsAMenuAndTheBarsMenuTogglesTheRootTab)
{
    sub(100, "Alpha", {0, 0, 1, 1});
    sub(200, "?", {0, 1, 0, 1});
    PatcherTabbedComponent* tabs = frame->getTabComponent();
    ASSERT_NE(tabs, nullptr);
    // A tab other than 0 is selected first; otherwise a selection that stayed could not be told
    // from one that fell back to 0.
    tabs->setCurrentTabIndex(1);
    auto* menuButton = dynamic_cast<PatcherTabBarButton*>(tabs->getTabbedButtonBar().getTabButton(2));
    ASSERT_NE(menuButton, nullptr);
    EXPECT_TRUE(menuButton->isMenuTab());
    menuButton->clicked({});
    EXPECT_EQ(tabs->getCurrentTabIndex(), 1);   // the previous tab stays selected

    int offered = 0;
    bool ticked = false;
    // Takes the place of showing the menu. The tick is read before the choice is made, so it tells
    // the state before the toggle, and the returned 1 is the choice that switches the root tab
    // off.
    tabs->showContextMenu = [&](juce::PopupMenu& m) {
        ++offered;
        juce::PopupMenu::MenuItemIterator it(m);
        if (it.next())
            ticked = it.getItem().isTicked;
        return 1;
    };
    auto& bar = tabs->getTabbedButtonBar();
    tabs->mouseDown(ftest::mouseAt(bar, 300, 10, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(p->p_showrootpatcherontab, 0);
    EXPECT_EQ(tabNames(), juce::StringArray({"Alpha", "?"}));
    tabs->mouseDown(ftest::mouseAt(bar, 300, 10));   // a plain click offers nothing
    EXPECT_EQ(offered, 1);
}

TEST_F(Tabbed, DeletingASubpatcherShownOnATabDropsItsTabAndView)
{
    t_jpatcher* a = sub(100, "Alpha", {0, 0, 1, 1});
    sub(200, "Beta", {0, 1, 0, 1});
    PatcherTabbedComponent* tabs = frame->getTabComponent();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentTabIndex(1);
    // Counted after Alpha's tab was selected, so a view made by showing it would already be
    // included.
    const long views = patcherview_instancecount();
    object_free(a->p_box);   // the box goes, and the subpatcher with it
    EXPECT_EQ(tabNames(), juce::StringArray({"Main (root)", "Beta"}));
    EXPECT_EQ(tabs->getNumRecords(), 2);
    EXPECT_EQ(patcherview_instancecount(), views - 1);
    // Index 1 still exists, as Beta has moved into it, yet tab 0 becomes current: the selection
    // does not pass to whichever tab takes the old number.
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
}

}  // namespace
