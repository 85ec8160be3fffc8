// The window frame around a patcher view, without a display: the frame is its
// own window (its top-level component), animations move by explicit steps.
// Obtrusive errors in the message bar and its clicks; bars that resize the
// window and keep the patcher area; the find bar; the drawer; keeping the
// window on its monitor; full screen.
#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "../view/view_test_support.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/frame/PatcherFrameComponent.h"
#include "jpatcherlib/frame/PatcherToolbarComponent.h"
#include "jpatcherlib/frame/patcherframe.h"
#include "jpatcherlib/patcher/jpatcher_errors.h"
#include "jpatcherlib/view/TingeComponent.h"
#include "../ui_hooks.h"

using namespace vtest;

namespace {

const t_jrgba kRed {1, 0, 0, 1};

// Stands in for whoever raised an error, and counts how often it is told that the error was
// dismissed. The header comes first, so &owner->ob is also the owner's address.
struct Owner {
    t_object ob;
    long dismissed;
};
// Shared by the tests of this file: the first SetUp makes both, and the null check keeps later
// ones from registering the class again.
t_class* s_owner = nullptr;
t_jtoolbar* s_bar = nullptr;
void owner_dismissed(Owner* x) { ++x->dismissed; }

// Builds a patcher with one red box and a 400 by 300 view for each test. The frame is left to
// makeFrame, so a test can set view attributes first.
class Frame : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        if (!s_owner) {
            s_owner = class_new("frametest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
            class_addmethod(s_owner, as_method(owner_dismissed), "errordismissed", A_CANT, 0);
            class_register(gensym("nobox"), s_owner);
            t_atom items[3];
            atom_setsym(items, gensym("frametest_one"));
            // The "-" entry counts as an item of its own, so the toolbar has 3.
            atom_setsym(items + 1, gensym("-"));
            atom_setsym(items + 2, gensym("frametest_two"));
            s_bar = jtoolbar_new(gensym("frametest_bar"), 3, items);   // kept for the whole run
        }
        // Animations now move only through advance(), so a test can stop one halfway and check it.
        FrameAnimation::manualTime = true;
        savedWorkArea = PatcherFrameComponent::workAreaAt;
        // With an empty work area the frame is not pushed back onto a monitor. The bookmarks bar
        // test needs this, as its window ends at y = -26.
        PatcherFrameComponent::workAreaAt = [](juce::Point<int>) { return juce::Rectangle<int>(); };
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        // Red on the white background, centred on (40, 30); tests find the box by that point.
        box = newPaintBox(p, {20, 20, 40, 20}, kRed);
        v = newView(p, 400, 300);
    }
    void TearDown() override
    {
        // The patcher goes first, then the queue is run, so that work still waiting there does not
        // reach the next test.
        if (p)
            object_free(p);
        runMainQueue();
        freeListeners();
        // The hook is static and outlives the fixture, so the saved one is put back.
        PatcherFrameComponent::workAreaAt = savedWorkArea;
    }
    // The frame, made after the view's bar attributes are set.
    PatcherFrameComponent* makeFrame(bool toolbar = false)
    {
        if (toolbar) {
            object_attr_setsym(v, gensym("toolbarid"), gensym("frametest_bar"));
            object_attr_setchar(v, gensym("toolbarvisible"), 1);
        }
        patcherview_makeframe(v);
        object_method(v, gensym("vis"));
        return static_cast<PatcherFrameComponent*>(patcherview_cast(v)->frame);
    }
    PatcherComponent* area() { return patcherview_get_component(v); }
    // Runs an animation to its end in steps of 50. The toolbar's takes 200, so four steps do; the
    // limit of 20 makes an animation that never ends fail the checks after it instead of hanging
    // the run.
    void finish(PatcherFrameComponent* f)
    {
        for (int i = 0; i < 20 && f->getAnimation().isAnimating(); ++i)
            f->getAnimation().advance(50);
    }

    t_jpatcher* p = nullptr;
    PaintBox* box = nullptr;
    t_object* v = nullptr;
    std::function<juce::Rectangle<int>(juce::Point<int>)> savedWorkArea;
};

TEST_F(Frame, AnObtrusiveErrorShowsInTheMessageBarAndTakesRoomFromThePatcherArea)
{
    PatcherFrameComponent* f = makeFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(f->getMessageBar().getHeight(), 0);

    object_error_obtrusive(&box->ui.b.b_ob, "no such file %s", "x.txt");
    EXPECT_EQ(f->getMessageBar().getHeight(), 26);
    // The title comes from the box that raised the error; an error without an object leaves it
    // empty, as the next test shows.
    EXPECT_EQ(f->getMessageBar().getTitle(), "vtest_paint");
    EXPECT_EQ(f->getMessageBar().getMessage(), "no such file x.txt");
    EXPECT_EQ(f->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));   // the window keeps its size
    // The bar's 26 pixels come off the top of the area: 300 - 26 = 274.
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 26, 400, 274));

    juce::Image img = ftest::render(*f);
    ftest::savePng(img, "qor_frame_error.png");
    EXPECT_TRUE(ftest::close(img.getPixelAt(150, 3), juce::Colour(255, 241, 180)));
    EXPECT_TRUE(ftest::close(img.getPixelAt(200, 200), juce::Colours::white));
    // the box moved down with the patcher area
    EXPECT_TRUE(ftest::close(img.getPixelAt(40, 26 + 30), juce::Colours::red));
}

TEST_F(Frame, ClickingTheBarFlashesTheBoxAndTheClearButtonDismissesTheError)
{
    PatcherFrameComponent* f = makeFrame();
    auto* owner = static_cast<Owner*>(object_alloc(s_owner));
    // Two errors wait in order. The first has a box to show and an owner to tell, the second has
    // neither.
    jpatcher_error_obtrusive_owner(&p->p_ob, &box->ui.b.b_ob, "first", nullptr, nullptr, nullptr, &owner->ob);
    jpatcher_error_obtrusive(&p->p_ob, nullptr, "second", nullptr, nullptr, nullptr);
    auto& bar = f->getMessageBar();
    ASSERT_EQ(bar.getMessage(), "first");

    EXPECT_EQ(ftest::countDescendants<TingeComponent>(area()), 0);
    // x = 100 is on the text, so the click reveals the box. x = 390, used below, is on the clear
    // button at the right end of the 400 wide bar.
    bar.mouseDown(ftest::mouseAt(bar, 100, 13));
    EXPECT_EQ(ftest::countDescendants<TingeComponent>(area()), 1);

    bar.mouseDown(ftest::mouseAt(bar, 390, 13));
    bar.mouseUp(ftest::mouseAt(bar, 390, 13));
    // Told once, by the release over the button; the click on the text did not dismiss anything.
    EXPECT_EQ(owner->dismissed, 1);
    EXPECT_EQ(bar.getMessage(), "second");   // the next error takes the bar
    EXPECT_EQ(bar.getTitle(), "");
    bar.mouseDown(ftest::mouseAt(bar, 100, 13));   // no object: nothing to reveal
    bar.mouseDown(ftest::mouseAt(bar, 390, 13));
    bar.mouseUp(ftest::mouseAt(bar, 390, 13));
    // With no error left the bar closes and the area gets its 26 pixels back.
    EXPECT_EQ(bar.getHeight(), 0);
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    // Freed only now that its error has been dismissed.
    object_free(owner);
}

TEST_F(Frame, HidingTheToolbarShrinksTheWindowOverTheAnimationAndKeepsTheArea)
{
    PatcherFrameComponent* f = makeFrame(true);
    PatcherToolbarComponent* tb = f->getToolbar();
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->getNumItems(), 3);
    // Read from the toolbar, so the sums below hold for any toolbar height.
    const int th = tb->getHeight();
    EXPECT_EQ(f->getHeight(), 300 + th);   // the frame was grown for the toolbar
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(tb->getY(), 300);

    object_attr_setchar(v, gensym("toolbarvisible"), 0);
    EXPECT_TRUE(f->isFrameAnimating());
    f->getAnimation().advance(100);
    // 100 is half of the 200 the animation takes, so half of the toolbar's height is gone. The
    // window gives up that room while the area stays at 300.
    EXPECT_EQ(f->getHeight(), 300 + th / 2);
    EXPECT_TRUE(tb->isVisible());   // visible until the end
    EXPECT_EQ(area()->getHeight(), 300);
    f->getAnimation().advance(100);
    EXPECT_FALSE(f->isFrameAnimating());
    EXPECT_FALSE(tb->isVisible());
    EXPECT_EQ(f->getHeight(), 300);
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));

    object_attr_setchar(v, gensym("toolbarvisible"), 1);
    // If the repeat counted, the window would end at 300 + 2 * th.
    object_attr_setchar(v, gensym("toolbarvisible"), 1);   // no change: no second step
    finish(f);
    EXPECT_EQ(f->getHeight(), 300 + th);
    EXPECT_TRUE(tb->isVisible());
}

TEST_F(Frame, QuickTogglesAddUpAndTheBookmarksBarKeepsTheAreaOnScreen)
{
    PatcherFrameComponent* f = makeFrame(true);
    const int th = f->getToolbar()->getHeight();
    f->setToolbarVisible(false);
    f->getAnimation().advance(60);
    // The second change is added to the height the first was heading for, 300, and gives 300 + th.
    // Adding it to the height reached after 60 would leave the window too tall.
    f->setToolbarVisible(true);   // from the first one's destination: back to the start
    finish(f);
    EXPECT_EQ(f->getHeight(), 300 + th);

    const auto before = area()->getScreenBounds();
    f->setBookmarksBarVisible(true);
    finish(f);
    // The bar goes in above the area, so the window's top moves up by the bar's 26 pixels from 0
    // and the area keeps its place on screen.
    EXPECT_EQ(f->getY(), -26);
    EXPECT_EQ(area()->getScreenBounds(), before);
    EXPECT_TRUE(f->getBookmarksBar().isVisible());
    f->setBookmarksBarVisible(false);
    finish(f);
    EXPECT_EQ(f->getY(), 0);
    EXPECT_EQ(area()->getScreenBounds(), before);
}

TEST_F(Frame, TheStatusBarOfAFrameNotShowingChangesTheSizeAtOnce)
{
    PatcherFrameComponent* f = makeFrame();
    object_attr_setchar(v, gensym("statusbarvisible"), 1);
    // The height is already final here, with no advance() in between.
    EXPECT_FALSE(f->isFrameAnimating());
    // The status bar adds its 20 pixels at the bottom, below an area that stays at 300.
    EXPECT_EQ(f->getHeight(), 320);
    EXPECT_EQ(f->getStatusBar().getBounds(), juce::Rectangle<int>(0, 300, 400, 20));
    EXPECT_EQ(area()->getHeight(), 300);
    object_attr_setchar(v, gensym("statusbarvisible"), 0);
    EXPECT_EQ(f->getHeight(), 300);
    EXPECT_FALSE(f->getStatusBar().isVisible());
}

TEST_F(Frame, TheFindBarTakesRoomFromTheAreaAndScrollsSoBoxesStayPut)
{
    // Without content far below the 300 pixel view there would be nothing to scroll, and the box
    // could not make up for the bar's 26 pixels.
    newPaintBox(p, {20, 1000, 40, 20}, kRed);   // a tall canvas the view can scroll in
    PatcherFrameComponent* f = makeFrame();
    // The box's place in the view plus the area's place in the frame gives its place in the
    // window. When the area moves down by 26, this sum stays the same only if the canvas scrolls
    // by 26 too.
    const auto before = surfacePoint(v, 40, 30) + area()->getPosition();
    f->setFindVisible(false, false);   // hiding a bar never shown changes nothing
    EXPECT_FALSE(f->isFindVisible());
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    f->setFindVisible(true, true);
    EXPECT_TRUE(f->isFindVisible());
    EXPECT_TRUE(f->getFindBar().isSelectAllVisible());
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 26, 400, 274));
    EXPECT_EQ(f->getFindBar().getBounds(), juce::Rectangle<int>(0, 0, 400, 26));
    // the bar stands just in front of the patcher's area, as the other bars expect
    juce::Component* holder = f->getFindBar().getParentComponent();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getIndexOfChildComponent(&f->getFindBar()), holder->getIndexOfChildComponent(area()) + 1);
    EXPECT_EQ(surfacePoint(v, 40, 30) + area()->getPosition(), before);
    // Calls the button's handler directly, so no mouse event is needed.
    f->getFindBar().getDoneButton().onClick();   // Done hides the bar
    EXPECT_FALSE(f->isFindVisible());
    EXPECT_EQ(area()->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(surfacePoint(v, 40, 30) + area()->getPosition(), before);
}

TEST_F(Frame, TheDrawerWidensTheWindowAndClosingReturnsToTheEarlierWidth)
{
    PatcherFrameComponent* f = makeFrame();
    // Belongs to the test. A JUCE component leaves its parent when it is destroyed, so this one
    // can go before the frame, which lives until TearDown.
    juce::Component content;
    f->openDrawer(&content);
    ASSERT_NE(f->getDrawer(), nullptr);
    const int dw = f->getDrawer()->getWidth();
    EXPECT_EQ(area()->getWidth(), 400);   // the area keeps its width while the window grows
    finish(f);
    // The area's 400, the divider's 6 and the drawer side by side.
    EXPECT_EQ(f->getWidth(), 400 + 6 + dw);
    EXPECT_EQ(area()->getWidth(), 400);
    EXPECT_EQ(f->getDivider()->getBounds(), juce::Rectangle<int>(400, 0, 6, 300));
    // The content starts 26 pixels below the drawer's top and fills the rest.
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 26, dw, 300 - 26));

    // dragging the divider left widens the drawer, at most to the frame's width less the divider
    auto* divider = f->getDivider();
    divider->mouseDown(ftest::mouseAt(*divider, 3, 50));
    // The last two numbers repeat where the button went down, (3, 50). The drawer's width follows
    // from the distance to that point and not from the previous drag, so 40 to the left gives dw +
    // 40.
    divider->mouseDrag(ftest::mouseAt(*divider, 3 - 40, 50, {}, 3, 50));
    EXPECT_EQ(f->getDrawer()->getWidth(), dw + 40);
    EXPECT_EQ(area()->getWidth(), 400 - 40);
    divider->mouseDrag(ftest::mouseAt(*divider, 3 - 5000, 50, {}, 3, 50));
    EXPECT_EQ(f->getDrawer()->getWidth(), f->getWidth() - 6);
    // Far to the right the width stops at 0 and does not go negative.
    divider->mouseDrag(ftest::mouseAt(*divider, 3 + 500, 50, {}, 3, 50));
    EXPECT_EQ(f->getDrawer()->getWidth(), 0);
    // Back at the starting point the distance is 0, so the drawer has its first width again, even
    // after both limits were hit.
    divider->mouseDrag(ftest::mouseAt(*divider, 3, 50, {}, 3, 50));
    EXPECT_EQ(f->getDrawer()->getWidth(), dw);

    f->closeDrawer();
    finish(f);
    EXPECT_EQ(f->getWidth(), 400);
    EXPECT_FALSE(f->getDrawer()->isVisible());
    EXPECT_EQ(area()->getWidth(), 400);
}

TEST_F(Frame, AWindowGrownPastItsMonitorSlidesBackOrShrinks)
{
    object_attr_setsym(v, gensym("toolbarid"), gensym("frametest_bar"));
    // Naming a toolbar without showing it gives the frame one that is hidden, so each case below
    // can make the window grow by showing it.
    object_attr_setchar(v, gensym("toolbarvisible"), 0);
    PatcherFrameComponent* f = makeFrame();
    ASSERT_NE(f->getToolbar(), nullptr);
    ASSERT_FALSE(f->getToolbar()->isVisible());
    const int th = f->getToolbar()->getHeight();
    struct Case {
        juce::Rectangle<int> work;
        juce::Rectangle<int> end;
    };
    const Case cases[] = {
        {{0, 0, 1000, 5000}, {0, 50, 400, 300 + th}},   // room enough: stays
        {{0, 0, 1000, 360}, {0, 360 - 300 - th, 400, 300 + th}},   // slides up to the area's bottom
        {{0, 0, 1000, 200}, {0, 0, 400, 200}},   // larger than the area: shrunk to it
    };
    for (const Case& c : cases) {
        // Each case starts from the same place and size, with the toolbar hidden.
        f->setBounds(0, 50, 400, 300);
        PatcherFrameComponent::workAreaAt = [c](juce::Point<int>) { return c.work; };
        f->setToolbarVisible(true);
        finish(f);
        EXPECT_EQ(f->getBounds(), c.end) << c.work.toString();
        // The limit is lifted before the toolbar is hidden, so the clean-up is not fitted to the
        // small area as well.
        PatcherFrameComponent::workAreaAt = [](juce::Point<int>) { return juce::Rectangle<int>(); };
        f->setToolbarVisible(false);
        finish(f);
    }
}

TEST_F(Frame, FullScreenHidesTheToolbarAndStatusBarAndGivesTheirRoomToTheArea)
{
    PatcherFrameComponent* f = makeFrame(true);
    f->setStatusbarVisible(true);
    // The area's 300 plus the toolbar and the status bar; in full screen the area gets all of it.
    const int h = f->getHeight();
    bool full = true;
    f->isFullScreenWindow = [&full] { return full; };
    // Changing the flag does not lay out the frame by itself, so resized() is called by hand each
    // time.
    f->resized();
    EXPECT_FALSE(f->getToolbar()->isVisible());
    EXPECT_FALSE(f->getStatusBar().isVisible());
    EXPECT_EQ(area()->getHeight(), h);
    full = false;
    f->resized();
    EXPECT_TRUE(f->getToolbar()->isVisible());
    EXPECT_TRUE(f->getStatusBar().isVisible());
    EXPECT_EQ(area()->getHeight(), 300);
}

TEST_F(Frame, ResizingWithTheDrawerOpenSizesTheAreaOrWithCommandTheDrawer)
{
    PatcherFrameComponent* f = makeFrame();
    juce::Component content;
    f->openDrawer(&content);
    finish(f);
    const int dw = f->getDrawer()->getWidth();
    bool command = false;
    f->isUserSizingWindow = [&command] { return command; };
    // The 50 extra pixels go to the area, 400 to 450, and the drawer keeps its width.
    f->setSize(f->getWidth() + 50, 300);   // a plain resize: the patcher area takes it
    EXPECT_EQ(area()->getWidth(), 450);
    EXPECT_EQ(f->getDrawer()->getWidth(), dw);
    command = true;
    f->setSize(f->getWidth() + 30, 300);   // with the Command key: the drawer takes it
    EXPECT_EQ(area()->getWidth(), 450);
    EXPECT_EQ(f->getDrawer()->getWidth(), dw + 30);
    // The drawer still ends at the window's right edge after taking the extra 30.
    EXPECT_EQ(f->getDrawer()->getRight(), f->getWidth());
    command = false;
    // the window was resized since the drawer opened: closing keeps the area's width
    f->closeDrawer();
    finish(f);
    // The closed window is as wide as the area is now, 450, and not the 400 from before the drawer
    // opened.
    EXPECT_EQ(f->getWidth(), 450);
}

}  // namespace
