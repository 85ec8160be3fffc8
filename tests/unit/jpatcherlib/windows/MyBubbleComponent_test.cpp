// Speech bubbles inside a parent component (the parent's bounds are the work
// area): the side chosen for a target, the minimum width, placement at a
// point, the drawn body, fades of length 0, a second deleteMe during a
// fade-out, the activity dot, and a bubble following a component that goes.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/MyBubbleComponent.h"
#include "jpatcherlib/windows/PopupComponent.h"

namespace {

// A bubble whose content is a fixed size.
class BoxBubble final : public MyBubbleComponent
{
public:
    BoxBubble (int w, int h) : w (w), h (h) {}
    // The reported size leaves out the margins, so the body comes out larger: 100 by 20 here is
    // measured as 116 by 36 in the tests below, 8 more on each side.
    void getContentSize (int& width, int& height) override { width = w; height = h; }
    void paintContent (juce::Graphics& g, int width, int height) override
    {
        g.setColour (juce::Colours::yellow);
        g.fillRect ((width - w) / 2, (height - h) / 2, w, h);   // inside the margins
    }
    int w, h;
};

struct SideCase {
    const char* name;
    juce::Rectangle<int> target;
    int side;   // 0 below, 1 right, 2 above, 3 left
};

// Owns the parent that the bubbles are placed in. A test that adds a bubble keeps ownership of it,
// because addChildComponent does not take it over.
class Bubbles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // JUCE components and timers need the message manager, so it has to exist before a test
        // makes a bubble.
        juce::MessageManager::getInstance();
        parent.setBounds (0, 0, 1000, 800);
    }
    juce::Component parent;
};

TEST_F(Bubbles, GoesOnTheSideWithTheMostRoomAndTiesFallBelow)
{
    // A square parent makes the first case a true tie: a target from 350 to 450 on both axes
    // leaves 350 on all four sides.
    parent.setBounds (0, 0, 800, 800);
    // The free space decides each case. The target at x 700 to 750 leaves 50 on the right and 700
    // on the left, so the answer is 3. The one at y 700 to 760 leaves 40 below and 700 above, so
    // the answer is 2.
    for (const SideCase& c : std::initializer_list<SideCase> {
             { "equal room everywhere", { 350, 350, 100, 100 }, 0 },
             { "near the right edge", { 700, 350, 50, 100 }, 3 },
             { "near the left edge", { 20, 350, 50, 100 }, 1 },
             { "near the bottom", { 350, 700, 100, 60 }, 2 },
             { "near the top", { 350, 20, 100, 60 }, 0 } })
    {
        BoxBubble b (100, 20);
        parent.addChildComponent (b);
        b.setPosition (c.target);
        EXPECT_EQ (b.getPointerSide(), c.side) << c.name;
        // getBodyRectangle is relative to the bubble, while the target is in the parent's
        // coordinates. Adding the bubble's position brings both into the same space before they
        // are compared.
        const juce::Rectangle<int> body = b.getBodyRectangle() + b.getPosition();
        EXPECT_FALSE (body.intersects (c.target)) << c.name << ": the body keeps clear of its target";
        EXPECT_EQ (body.getWidth(), 116) << c.name;
        EXPECT_EQ (body.getHeight(), 36) << c.name;
        if (c.side == 0)
        {
            // The 6 pixels between body and target hold for the pointer's side: a target ending at
            // y 450 puts the top of the body at 456.
            EXPECT_EQ (body.getY(), c.target.getBottom() + 6) << c.name;
        }
        if (c.side == 3)
        {
            EXPECT_EQ (body.getRight(), c.target.getX() - 6) << c.name;
        }
        parent.removeChildComponent (&b);
    }
}

TEST_F(Bubbles, MinimumWidthAndPlacementAtAPoint)
{
    BoxBubble b (100, 20);
    parent.addChildComponent (b);
    // The content alone would give a body of 100 + 16 = 116, so a minimum of 150 is what decides
    // the width.
    b.setMinimumWidth (150);
    b.setPosition ({ 450, 350, 100, 100 });
    EXPECT_EQ (b.getBodyRectangle().getWidth(), 150);

    // at a point in the left half of the rectangle, with room on the left: 75 left of it
    b.setPosition (460, 380, { 450, 350, 100, 100 });
    // The rectangle's middle is (500, 400), so the point (460, 380) lies in its left and upper
    // halves. The body should end at x 385 and start at y 304, and with its width of 150 it
    // reaches back to x 235.
    const juce::Rectangle<int> body = b.getBodyRectangle() + b.getPosition();
    EXPECT_EQ (b.getPointerSide(), 3);
    EXPECT_EQ (body.getRight(), 460 - 75);
    EXPECT_EQ (body.getY(), 350 - 10 - 36) << "above the rectangle: the point is in its upper half";
    // near the right edge the body goes left of the point too
    b.setPosition (990, 700, { 900, 650, 60, 60 });
    EXPECT_EQ (b.getPointerSide(), 3);
    parent.removeChildComponent (&b);
}

TEST_F(Bubbles, DrawsAGreyBodyAndItsContent)
{
    BoxBubble b (60, 20);
    parent.addChildComponent (b);
    // In the 1000 by 800 parent this target has 450 free on the left and right and 350 above and
    // below. The tie between left and right goes to the right, which the pointer checks below
    // depend on.
    b.setPosition ({ 450, 350, 100, 100 });
    // The image starts out cleared to transparent, so an alpha of 0 later proves that nothing was
    // painted at that pixel.
    juce::Image img (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    {
        juce::Graphics g (img);
        b.paint (g);
    }
    const juce::Rectangle<int> body = b.getBodyRectangle();
    {
        juce::File f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qor_bubble.png");
        // A FileOutputStream opened on an existing file writes at its end, so a picture left by an
        // earlier run has to go first.
        f.deleteFile();
        juce::FileOutputStream out (f);
        juce::PNGImageFormat().writeImageToStream (img, out);
    }
    const juce::Colour content = img.getPixelAt (body.getCentreX(), body.getCentreY());
    EXPECT_EQ (content, juce::Colours::yellow) << "the content fills the body";
    // Three pixels in from the corner is still inside the 8 pixel margin, so this reads the body's
    // own colour and not the yellow content.
    const juce::Colour margin = img.getPixelAt (body.getX() + 3, body.getY() + 3);
    EXPECT_NEAR (margin.getRed(), 151, 20) << "light grey at the top of the body";
    EXPECT_EQ (margin.getRed(), margin.getBlue());
    EXPECT_EQ (img.getPixelAt (1, 1).getAlpha(), 0) << "nothing outside the bubble";
    // more room on the right: the pointer reaches left to the middle of the target's right edge
    ASSERT_EQ (b.getPointerSide(), 1);
    // The target spans x 450 to 550 and y 350 to 450, so the middle of its right edge is (550,
    // 400). Subtracting the bubble's position turns that into a pixel of the image.
    const juce::Point<int> tip = juce::Point<int> (550, 400) - b.getPosition();
    EXPECT_GT (img.getPixelAt (tip.x + 3, tip.y).getAlpha(), 200) << "the pointer";
    // The pointer is still narrow one pixel from its tip, so five pixels further down must be
    // empty.
    EXPECT_EQ (img.getPixelAt (tip.x + 1, tip.y + 5).getAlpha(), 0) << "beside the pointer";
    parent.removeChildComponent (&b);
}

TEST_F(Bubbles, FadesOfLengthZeroShowAndDeleteAtOnce)
{
    auto* m = new MyBubbleMessageComponent();
    // The bubble deletes itself, so m must not be used after deleteMe. The SafePointer becomes
    // null when the component is destroyed, which makes it the way to check.
    juce::Component::SafePointer<MyBubbleMessageComponent> alive (m);
    parent.addChildComponent (m);
    m->setFadeTimes (0, 0);
    m->showAt ({ 450, 350, 100, 100 }, "hello");
    EXPECT_TRUE (m->isVisible());
    EXPECT_EQ (m->getAlpha(), 1.0);
    m->deleteMe();
    EXPECT_EQ (alive.getComponent(), nullptr);
}

TEST_F(Bubbles, ASecondDeleteDuringAFadeOutChangesNothing)
{
    auto* m = new MyBubbleMessageComponent();
    juce::Component::SafePointer<MyBubbleMessageComponent> alive (m);
    parent.addChildComponent (m);
    // The first time is the fade in and the second the fade out: the bubble shows at once, but
    // deleteMe has to start a fade of 250 instead of deleting.
    m->setFadeTimes (0, 250);
    m->showAt ({ 450, 350, 100, 100 }, "going");
    m->deleteMe();
    ASSERT_NE (alive.getComponent(), nullptr) << "fading out";
    EXPECT_TRUE (m->isTimerRunning (0));
    m->deleteMe();
    ASSERT_NE (alive.getComponent(), nullptr);
    EXPECT_TRUE (m->isTimerRunning (0));
    // No message loop runs in this test, so the fade's timer does not get to finish the deletion
    // and the test deletes the bubble itself.
    delete m;
}

TEST_F(Bubbles, NewTextLightsTheDotAndKeepsTheSize)
{
    auto m = std::make_unique<MyBubbleMessageComponent>();
    parent.addChildComponent (*m);
    m->setUseActivityIndicator (true);
    m->showAt ({ 450, 350, 100, 100 }, "first text");
    const auto bounds = m->getBounds();
    // The longer text would need a wider body if the bubble were measured again, so equal bounds
    // show that setText leaves the layout alone.
    m->setText ("a much longer text than the first one");
    EXPECT_TRUE (m->isActivityLit());
    EXPECT_EQ (m->getBounds(), bounds);
}

TEST_F(Bubbles, AFollowedComponentThatGoesTakesTheBubbleWithIt)
{
    auto target = std::make_unique<juce::Component>();
    parent.addAndMakeVisible (*target);
    target->setBounds (100, 100, 40, 20);
    auto* m = new MyBubbleMessageComponent();
    juce::Component::SafePointer<MyBubbleMessageComponent> alive (m);
    m->showAt (target.get(), "following");
    EXPECT_EQ (m->getTarget(), target.get());
    // A null target must leave the bubble alive. It is then shown at the target again, because the
    // deletion checked below depends on the bubble following it.
    m->showAt (nullptr, "only the text");
    EXPECT_EQ (m->getTarget(), nullptr) << "a null component stops the following";
    m->showAt (target.get(), "again");
    target.reset();
    EXPECT_EQ (alive.getComponent(), nullptr);
}

TEST_F(Bubbles, APopupHandleReadsEmptyOnceItsBubbleIsGone)
{
    void* handle = popup_new();
    ASSERT_NE (handle, nullptr);
    auto* p = static_cast<Popper*> (handle);
    EXPECT_EQ (p->bubble.getComponent(), nullptr);
    // The box is declared before the bubble that refers to it and outlives it, since popup_free
    // runs before the end of the test.
    juce::Component box;
    p->bubble = new PopupComponent (&box);
    EXPECT_NE (p->bubble.getComponent(), nullptr);
    popup_free (handle);   // and with it the bubble
    popup_show (nullptr, nullptr, nullptr, "nothing");
}

}  // namespace
