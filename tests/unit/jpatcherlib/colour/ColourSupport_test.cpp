// The colour selector without a display: its layout, colour changes and the
// change messages they send, slider text in each mode, the mode, store and
// swatch buttons, painting into an image, and the shared swatch store with
// its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/app/filedialog.h"
#include "jpatcherlib/colour/ColourSupport.h"
#include "prefs_support.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace {

// Counts the change messages that arrive. The selector keeps a plain pointer to its listener, so
// tests remove the counter before it goes out of scope.
struct Counter : juce::ChangeListener {
    int n = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++n; }
};

// What the toolkit does when a button is clicked.
void click(JColourSelector& sel, juce::Button& b)
{
    // Setting the toggle state with a notification already sends the click to the button's
    // listeners. Calling buttonClicked as well would handle it twice.
    if (b.getClickingTogglesState())
        b.setToggleState(!b.getToggleState(), juce::sendNotification);
    else
        sel.buttonClicked(&b);
}

// Builds a mouse event at a point relative to the component. The press position equals the current
// one, so the event starts with no drag distance; withNewPosition can then turn it into a drag
// that keeps the press point.
juce::MouseEvent pressAt(juce::Component& c, float x, float y)
{
    const juce::Point<float> at {x, y};
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, juce::Time(), at, juce::Time(), 1, false);
}

// Paints the component and its children into a cleared image, so pixels can be read without a
// window.
juce::Image render(juce::Component& c)
{
    juce::Image img(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, true);
    return img;
}

// Compares red, green and blue within a tolerance and leaves alpha out, so transparency needs a
// check of its own.
bool near(juce::Colour a, juce::Colour b, int tol = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tol && std::abs(a.getGreen() - b.getGreen()) <= tol &&
           std::abs(a.getBlue() - b.getBlue()) <= tol;
}

// The swatch store is shared by the whole process, so it is put back to its defaults both before
// and after each test. The message manager must exist before components are made and change
// messages are queued.
class ColourSelector : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefstest::boot();
        juce::MessageManager::getInstance();
        swatches_reset(1);
    }
    void TearDown() override { swatches_reset(1); }
};

TEST_F(ColourSelector, LayoutPlacesPreviewSlidersButtonsAndTheSwatchGrid)
{
    // The 4 is the gap kept at the edges and between parts: the field starts at x 4 and the hue
    // strip ends at 300 - 4. The 7 is the inset of the usable area inside the field and the strip.
    ColourSelectorWithSwatches sel(31, 4, 7);
    EXPECT_EQ(sel.getWidth(), 300);
    EXPECT_EQ(sel.getHeight(), 420);
    EXPECT_EQ(sel.getTopSpace(), 38);
    EXPECT_EQ(sel.getPreview()->getBounds(), juce::Rectangle<int>(8, 8, 284, 22));
    // Seven rows of eight. Columns are 31 + 4 = 35 apart and rows 18 + 4 = 22, so index 8 is the
    // first swatch of row two.
    ASSERT_EQ(sel.getNumSwatchComponents(), 56);
    const auto s1 = sel.getSwatchComponent(0)->getBounds();
    // The y compared here is the swatch's own; the row position is pinned by the bottom check on
    // swatch 55 instead. Its bottom at 414 puts the first row at 414 - 18 - 6 x 22 = 264.
    EXPECT_EQ(s1, juce::Rectangle<int>(10, s1.getY(), 31, 18));
    EXPECT_EQ(sel.getSwatchComponent(1)->getX(), 45) << "swatches are 35 apart";
    EXPECT_EQ(sel.getSwatchComponent(8)->getBounds(), s1.translated(0, 22)) << "swatch 9 starts the second row";
    EXPECT_EQ(sel.getSwatchComponent(55)->getBottom(), 420 - 4 - 2) << "the grid fills the bottom";
    // four sliders (alpha shown) of height 22 between the colour space and the buttons
    EXPECT_EQ(sel.getSlider(3)->isVisible(), true);
    // Each slider is 21 high on a pitch of 23, so a change to one of these numbers must keep the
    // gap between them.
    EXPECT_EQ(sel.getSlider(0)->getBounds(), juce::Rectangle<int>(60, sel.getSlider(0)->getY(), 216, 21));
    EXPECT_EQ(sel.getSlider(1)->getY() - sel.getSlider(0)->getY(), 23);   // min(126, 92) / 4 = 23
    // The buttons start one gap of 4 below the fourth 23-pixel slider row.
    EXPECT_EQ(sel.getButton(1)->getBounds(), juce::Rectangle<int>(8, sel.getSlider(3)->getY() + 23 + 4, 47, 20));
    EXPECT_EQ(sel.getButton(6)->getX(), 300 - 8 - 50);
    EXPECT_EQ(sel.getColourSpace()->getBounds().getTopLeft(), juce::Point<int>(4, 38));
    EXPECT_EQ(sel.getHueStrip()->getX(), sel.getColourSpace()->getRight() + 4);
    EXPECT_EQ(sel.getHueStrip()->getRight(), 296);

    // The top space is 38 as long as a fifth of the height is larger: 420 / 5 = 84 leaves it
    // alone, 100 / 5 = 20 replaces it. Swatch components stay in place even when there is no room
    // for them.
    sel.setSize(300, 100);
    EXPECT_EQ(sel.getTopSpace(), 20) << "a fifth of a short selector";
    EXPECT_EQ(sel.getNumSwatchComponents(), 56);
}

TEST_F(ColourSelector, AlphaIsKeptOnlyWithTheAlphaSection)
{
    // The two selectors differ in bit 1 alone, which turns on the alpha section.
    JColourSelector opaque(4 | 8, 4, 7), withAlpha(1 | 4 | 8, 4, 7);
    const juce::Colour half(juce::uint8(10), juce::uint8(20), juce::uint8(30), juce::uint8(128));
    // The casts pick the constructor that takes bytes; plain ints would be ambiguous between the
    // byte and float forms.
    opaque.setCurrentColour(half, true);
    withAlpha.setCurrentColour(half, true);
    // Without the section the user could not see or edit alpha, and the colour is forced opaque.
    EXPECT_EQ(opaque.getCurrentColour(), half.withAlpha(juce::uint8(255)));
    EXPECT_FALSE(opaque.getSlider(3)->isVisible());
    EXPECT_EQ(withAlpha.getCurrentColour(), half);
    EXPECT_TRUE(withAlpha.getSlider(3)->isVisible());
    EXPECT_EQ(withAlpha.getSlider(3)->getValue(), 128.0);
}

TEST_F(ColourSelector, ChangeMessagesFollowRealChangesAndNotSilentOnes)
{
    JColourSelector sel(31, 4, 7);
    sel.setSize(300, 300);
    Counter heard;
    sel.addChangeListener(&heard);
    const juce::Colour red(juce::uint8(200), juce::uint8(10), juce::uint8(10), juce::uint8(255));

    // The second argument says whether the change is silent; false asks for a message.
    sel.setCurrentColour(red, false);
    // Change messages are queued, and no message loop runs here. Without this call the counter
    // would lag behind.
    sel.dispatchPendingMessages();
    EXPECT_EQ(heard.n, 1);
    sel.setCurrentColour(red, false);
    sel.dispatchPendingMessages();
    EXPECT_EQ(heard.n, 1) << "the colour already current is no change";

    const juce::Colour blue(juce::uint8(0), juce::uint8(0), juce::uint8(255), juce::uint8(255));
    sel.setCurrentColour(blue, true);
    sel.dispatchPendingMessages();
    EXPECT_EQ(heard.n, 1) << "a silent change tells nobody";
    EXPECT_EQ(sel.getSlider(2)->getValue(), 255.0) << "but the sliders follow";
    EXPECT_EQ(sel.getSlider(0)->getValue(), 0.0);
    EXPECT_NEAR(sel.getHue(), blue.getHue(), 1e-4);

    // The second call changes nothing, so it sends nothing that could use up a mark left for
    // silence. If the mark stayed set, setHue below would go unheard.
    sel.setCurrentColour(red, true);   // silent, then silent again with the same colour: the flag must not linger
    sel.setCurrentColour(red, true);
    sel.setHue(0.5f);
    sel.dispatchPendingMessages();
    EXPECT_EQ(heard.n, 2) << "the next real change is heard again";
    // Setting the hue keeps saturation and brightness: for this red they are 190 / 200 = 0.95 and
    // 200 / 255, about 0.78. The tolerance allows for rounding to bytes.
    EXPECT_TRUE(near(sel.getCurrentColour(), juce::Colour::fromHSV(0.5f, red.getSaturation(), red.getBrightness(), 1.0f)));

    // A slider moved by the user sets the colour; the colour space and hue strip take clicks.
    sel.getSlider(1)->setValue(77.0, juce::sendNotificationSync);
    EXPECT_EQ(sel.getCurrentColour().getGreen(), 77);
    auto* space = sel.getColourSpace();
    // Saturation grows to the right and brightness falls downwards, so the top-left corner is
    // saturation 0 and brightness 1: white at any hue.
    space->mouseDown(pressAt(*space, 7.0f, 7.0f));   // the top-left corner inside the edge
    EXPECT_NEAR(sel.getSaturation(), 0.0f, 1e-4);
    EXPECT_NEAR(sel.getBrightness(), 1.0f, 1e-4);
    EXPECT_EQ(sel.getCurrentColour(), juce::Colours::white);
    space->mouseDrag(pressAt(*space, (float) space->getWidth() + 40.0f, (float) space->getHeight() + 40.0f));
    EXPECT_NEAR(sel.getSaturation(), 1.0f, 1e-4) << "drags beyond the field are clamped";
    EXPECT_NEAR(sel.getBrightness(), 0.0f, 1e-4);
    auto* hue = sel.getHueStrip();
    // The drag above left the colour black, which looks the same at every hue. Full saturation and
    // brightness let the hue click show.
    sel.setSV(1.0f, 1.0f);
    // The strip's scale excludes 7 pixels at top and bottom. A third of the way down the remaining
    // height is hue 1/3, pure green; whole pixels make the result slightly inexact.
    hue->mouseDown(pressAt(*hue, 5.0f, 7.0f + (float) (hue->getHeight() - 14) / 3.0f));
    EXPECT_NEAR(sel.getHue(), 1.0f / 3.0f, 0.01);
    EXPECT_TRUE(near(sel.getCurrentColour(), juce::Colour(0, 255, 0), 6));
    // The marker's y leaves out the 7-pixel inset, so it is 0 at hue 0.
    EXPECT_EQ(hue->getMarker().getY(), juce::roundToInt(sel.getHue() * (float) (hue->getHeight() - 14)));
    sel.removeChangeListener(&heard);
}

// Mode 1 shows whole numbers from 0 to 255, mode 2 fractions from 0 to 1, and mode 3 hexadecimal.
// The slider's own value runs from 0 to 255 in all three.
TEST_F(ColourSelector, SliderTextReadsAndParsesInEachDisplayMode)
{
    JColourSelector sel(31, 4, 7);
    auto* sl = sel.getSlider(0);
    struct Case {
        int mode;
        const char* typed;
        double value;
    };
    // Text is converted to the 0 to 255 scale and then clamped: in mode 2 the text 0.5 gives
    // 127.5, unrounded, and 2 stops at 255. In mode 3 the text 1ff is 511 and stops at 255 too.
    for (const Case& c : {Case {2, "2", 255}, Case {2, "-1", 0}, Case {2, "0.5", 127.5}, Case {3, "ff", 255},
                          Case {3, "1ff", 255}, Case {3, "a", 10}, Case {1, "300", 255}, Case {1, "-4", 0},
                          Case {1, "12", 12}}) {
        sel.setDisplayMode(c.mode);
        EXPECT_DOUBLE_EQ(sl->getValueFromText(c.typed), c.value) << "mode " << c.mode << " typed " << c.typed;
    }
    sel.setDisplayMode(1);
    EXPECT_EQ(sl->getTextFromValue(171), "171");
    sel.setDisplayMode(2);
    EXPECT_EQ(sl->getTextFromValue(255), "1.00");
    sel.setDisplayMode(3);
    // 171 is 10 x 16 + 11, shown in capitals.
    EXPECT_EQ(sl->getTextFromValue(171), "AB");
    sel.setDisplayMode(9);
    EXPECT_EQ(sel.getDisplayMode(), 3) << "modes are clamped";
}

TEST_F(ColourSelector, ModeButtonsActAsARadioGroupAndTheModeCarriesToNewSelectors)
{
    JColourSelector sel(31, 4, 7);
    EXPECT_EQ(sel.getDisplayMode(), 2);
    EXPECT_TRUE(sel.getButton(2)->getToggleState());

    // The click first flips the lit button off. The selector has to switch it on again, or no mode
    // would be marked.
    click(sel, *sel.getButton(2));
    EXPECT_TRUE(sel.getButton(2)->getToggleState()) << "the button already on stays on";
    EXPECT_EQ(sel.getDisplayMode(), 2);

    click(sel, *sel.getButton(3));
    EXPECT_EQ(sel.getDisplayMode(), 3);
    EXPECT_TRUE(sel.getButton(3)->getToggleState());
    EXPECT_FALSE(sel.getButton(1)->getToggleState());
    EXPECT_FALSE(sel.getButton(2)->getToggleState());
    // The green byte is ab, so the slider's text shows that the clicked mode reached the sliders
    // and not just the buttons.
    sel.setCurrentColour(juce::Colour(0xff00ab00), true);
    EXPECT_EQ(sel.getSlider(1)->getTextFromValue(sel.getSlider(1)->getValue()), "AB");

    // The mode chosen by a click is kept outside the selector. A test that relies on the starting
    // mode is therefore sensitive to clicks made earlier.
    JColourSelector later(31, 4, 7);
    EXPECT_EQ(later.getDisplayMode(), 3) << "the last chosen mode starts new selectors";
    EXPECT_TRUE(later.getButton(3)->getToggleState());
    EXPECT_FALSE(later.getButton(2)->getToggleState());
}

TEST_F(ColourSelector, StoreThenSwatchKeepsTheColourAndASwatchClickPicksIt)
{
    ColourSelectorWithSwatches sel;
    Counter heard;
    sel.addChangeListener(&heard);
    const juce::Colour pick(juce::uint8(51), juce::uint8(102), juce::uint8(153), juce::uint8(204));
    sel.setCurrentColour(pick, true);

    // Button 4 switches storing mode on, which reverses what the next swatch click does: it writes
    // the current colour into the swatch instead of reading it.
    click(sel, *sel.getButton(4));
    EXPECT_TRUE(sel.getStoringMode());
    auto* sw = sel.getSwatchComponent(4);
    sw->mouseDown(pressAt(*sw, 3, 3));
    EXPECT_FALSE(sel.getStoringMode()) << "storing ends with the stored swatch";
    EXPECT_FALSE(sel.getButton(4)->getToggleState());
    t_jrgba stored;
    swatches_getcolor(4, &stored);
    // Bytes are stored as fractions of 255: 51 gives 0.2, 102 gives 0.4, 153 gives 0.6 and 204
    // gives 0.8.
    EXPECT_NEAR(stored.red, 0.2, 1e-6);
    EXPECT_NEAR(stored.green, 0.4, 1e-6);
    EXPECT_NEAR(stored.blue, 0.6, 1e-6);
    EXPECT_NEAR(stored.alpha, 0.8, 1e-6);
    EXPECT_EQ(swatches_isdirty(), 1);
    sel.dispatchPendingMessages();
    // The colour was set silently and storing sends nothing, so the count is still zero.
    EXPECT_EQ(heard.n, 0) << "storing does not change the colour";

    auto* other = sel.getSwatchComponent(9);
    other->mouseDown(pressAt(*other, 3, 3));
    // Storing mode ended with the first swatch, so this click goes the other way and picks the
    // colour.
    EXPECT_EQ(sel.getCurrentColour(), sel.getSwatchColour(9));
    sel.dispatchPendingMessages();
    EXPECT_EQ(heard.n, 1) << "picking a swatch is a change";
    t_jrgba untouched;
    swatches_getcolor(9, &untouched);
    // 211 / 255, the swatch's default, shows that picking did not write to the store.
    EXPECT_NEAR(untouched.red, 0.827451, 1e-6);

    // With dialogs suppressed the load and save buttons do nothing.
    filedialog_suppress(1);
    // The stored swatch left the flag at 1. It has to be cleared for the check after the two
    // clicks to mean anything.
    swatches_setdirty(0);
    click(sel, *sel.getButton(5));
    click(sel, *sel.getButton(6));
    EXPECT_EQ(swatches_isdirty(), 0);
    // The suppression is not tied to this selector, so it must be lifted before other tests run.
    filedialog_suppress(0);
    sel.removeChangeListener(&heard);
}

TEST_F(ColourSelector, PaintingShowsTheFieldHueStripPreviewAndSwatches)
{
    ColourSelectorWithSwatches sel;
    // Box mode leaves out the outline, which the pixel check at (1, 1) depends on.
    sel.setBoxMode(true);
    sel.setCurrentColour(juce::Colour(255, 0, 0), true);
    const juce::Image img = render(sel);
    auto* space = sel.getColourSpace();
    // top-right of the field: full saturation and brightness at the hue
    const auto tr = space->getBounds().getTopRight().translated(-9, 9);
    // The sample sits 9 pixels in from the corner, 2 inside the 7-pixel inset, so it is close to
    // pure red but not exact; hence the tolerance of 12.
    EXPECT_TRUE(near(img.getPixelAt(tr.x, tr.y), juce::Colour(255, 0, 0), 12)) << img.getPixelAt(tr.x, tr.y).toString();
    const auto bl = space->getBounds().getBottomLeft().translated(9, -9);
    EXPECT_TRUE(near(img.getPixelAt(bl.x, bl.y), juce::Colours::black, 12));
    // the hue strip runs red at the top
    auto* hue = sel.getHueStrip();
    // Halfway down the strip the hue is 0.5, cyan. The marker for the current red is at the other
    // end and does not cover the sample.
    EXPECT_TRUE(near(img.getPixelAt(hue->getX() + hue->getWidth() / 2, hue->getY() + hue->getHeight() / 2),
                     juce::Colour::fromHSV(0.5f, 1, 1, 1), 12));
    // the preview shows the opaque colour solid
    auto* p = sel.getPreview();
    EXPECT_EQ(img.getPixelAt(p->getX() + 3, p->getY() + 3), juce::Colour(255, 0, 0));
    // Two points ten pixels apart match exactly, so no checkerboard shows through an opaque
    // colour.
    EXPECT_EQ(img.getPixelAt(p->getX() + 13, p->getY() + 3), juce::Colour(255, 0, 0));
    // swatch 2 is white, swatch 1 black, the background light grey
    auto* s1 = sel.getSwatchComponent(0);
    auto* s2 = sel.getSwatchComponent(1);
    EXPECT_EQ(img.getPixelAt(s1->getX() + 5, s1->getY() + 5), juce::Colours::black);
    EXPECT_EQ(img.getPixelAt(s2->getX() + 5, s2->getY() + 5), juce::Colours::white);
    EXPECT_EQ(img.getPixelAt(1, 1), juce::Colour::greyLevel(0.9f)) << "no outline in box mode";

    sel.setBoxMode(false);
    const juce::Image outlined = render(sel);
    EXPECT_EQ(outlined.getPixelAt(0, 200), juce::Colours::black);

    // A translucent swatch shows its checkerboard; the hovered one in storing mode its frame.
    const t_jrgba half {0, 0, 1, 0.5};
    swatches_setcolor(2, &half);
    auto* s3 = sel.getSwatchComponent(2);
    const juce::Image cells = render(*s3);
    EXPECT_NE(cells.getPixelAt(1, 1), cells.getPixelAt(7, 1)) << "checkerboard squares differ";
    click(sel, *sel.getButton(4));
    // The frame needs both storing mode and the pointer over the swatch, so the click on button 4
    // comes first.
    s3->mouseEnter(pressAt(*s3, 3, 3));
    const juce::Image framed = render(*s3);
    EXPECT_EQ(framed.getPixelAt(0, 5), juce::Colours::black);
    s3->mouseExit(pressAt(*s3, 3, 3));
    // Leaves storing mode without storing, so the swatches are not changed on the way out.
    sel.turnOffStoringMode();
}

TEST_F(ColourSelector, OutsideBoxModeItMovesByDragAndReturnOrAnOutsideClickEndsTheModalState)
{
    juce::Component parent;
    parent.setSize(800, 800);
    ColourSelectorWithSwatches sel;
    parent.addAndMakeVisible(sel);
    sel.setTopLeftPosition(10, 20);
    // The press records the point from which the drag is measured.
    sel.mouseDown(pressAt(sel, 5, 5));
    // The pointer moves from (5, 5) to (35, 45), an offset of 30 and 40. Added to the start at
    // (10, 20), that gives (40, 60).
    juce::MouseEvent drag = pressAt(sel, 5, 5).withNewPosition(juce::Point<float>(35.0f, 45.0f));
    sel.mouseDrag(drag);
    EXPECT_EQ(sel.getPosition(), juce::Point<int>(40, 60));
    sel.setBoxMode(true);
    sel.mouseDown(pressAt(sel, 5, 5));
    sel.mouseDrag(drag);
    EXPECT_EQ(sel.getPosition(), juce::Point<int>(40, 60)) << "a selector in a box stays put";

    EXPECT_FALSE(sel.keyPressed(juce::KeyPress('a'))) << "other keys are not taken";
    // Return is taken even when the selector is not modal; ending the modal state is checked
    // separately below.
    EXPECT_TRUE(sel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    sel.enterModalState(false);
    ASSERT_TRUE(sel.isCurrentlyModal(false));
    sel.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(sel.isCurrentlyModal(false));
    sel.enterModalState(false);
    // The toolkit calls this when the user clicks outside a modal component. It ends the modal
    // state and records that the click was used up by doing so.
    sel.inputAttemptWhenModal();
    EXPECT_FALSE(sel.isCurrentlyModal(false));
    EXPECT_TRUE(sel.wasDismissClickConsumed());
    parent.removeChildComponent(&sel);
}

// ---- the swatch store and its file ---------------------------------------------------------------

class Swatches : public ColourSelector {
protected:
    // The base set-up must run first, since it prepares the environment the folder is taken from.
    // Files left by an earlier test are then deleted, because their presence would change what
    // start-up reads.
    void SetUp() override
    {
        ColourSelector::SetUp();
        folder = prefstest::prefsPath();
        dirName = prefstest::prefsFolder().string();
        for (const char* f : {"swatches.qorswatches", "swatches.qorpref", "in.json", "out.json"})
            std::filesystem::remove(std::filesystem::path(dirName) / f);
    }
    void writeFile(const char* name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before anything reads it. An existing file is replaced.
        std::ofstream(std::filesystem::path(dirName) / name) << text;
    }
    bool exists(const char* name) { return std::filesystem::exists(std::filesystem::path(dirName) / name); }
    t_jrgba at(long i)
    {
        t_jrgba c;
        swatches_getcolor(i, &c);
        return c;
    }
    short folder = 0;
    std::string dirName;
};

// Builds a swatch file with n equal entries. The comma goes before all but the first: n = 2 gives
// {"swatches":[{"color":C},{"color":C}]}, with C standing for the colour text.
std::string entries(int n, const char* colour)
{
    std::string s = "{\"swatches\":[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "{\"color\":" + colour + "}";
    return s + "]}";
}

TEST_F(Swatches, AFileWritesAndReadsBackAllSwatches)
{
    const t_jrgba c {0.25, 0.5, 0.75, 0.125};
    // 55 is the last swatch, so a loop that stops one short in writing or reading would show.
    swatches_setcolor(55, &c);
    ASSERT_EQ(swatches_write("out.json", folder), 0);
    // The reset wipes the colour from memory, so the values checked after the read must come from
    // the file.
    swatches_reset(1);
    EXPECT_NE(at(55).red, 0.25);
    ASSERT_EQ(swatches_read("out.json", folder), 0);
    // 0.25 and 0.125 are exact binary fractions, so they can be compared without allowing for
    // decimal text.
    EXPECT_DOUBLE_EQ(at(55).red, 0.25);
    EXPECT_DOUBLE_EQ(at(55).alpha, 0.125);
    EXPECT_NEAR(at(8).red, 0.811765, 1e-9);
    EXPECT_EQ(swatches_write("no/such/folder/out.json", folder) != 0, true) << "a failed write is reported";
}

TEST_F(Swatches, ReadingTakesWhatIsUsableAndLeavesTheRest)
{
    writeFile("in.json", entries(60, "[0.5, 0.5, 0.5, 1]"));
    ASSERT_EQ(swatches_read("in.json", folder), 0);
    EXPECT_DOUBLE_EQ(at(55).red, 0.5) << "the first 56 of 60 are read";

    swatches_reset(1);
    // Entries count by position, usable or not: the one without a colour and the bare 7 use up
    // places 2 and 3, so the five-number colour goes to swatch 4.
    writeFile("in.json", "{\"swatches\":[{\"color\":[0.1,0.2,0.3,1]},{\"color\":[0.9,0.9,0.9]},"
                         "{\"nocolor\":1},7,{\"color\":[1,0,0,1,5]}]}");
    ASSERT_EQ(swatches_read("in.json", folder), 0);
    EXPECT_DOUBLE_EQ(at(0).green, 0.2);
    // Red 1.0 is the default white; had the three-number entry been taken, it would be 0.9.
    EXPECT_DOUBLE_EQ(at(1).red, 1.0) << "three numbers leave the swatch as it was";
    EXPECT_NEAR(at(2).red, 0.858824, 1e-9);
    EXPECT_DOUBLE_EQ(at(4).red, 1.0) << "the first four of five numbers";
    EXPECT_DOUBLE_EQ(at(4).green, 0.0);
    EXPECT_NEAR(at(5).red, 0.537255, 1e-9) << "swatches past the file's entries stay";

    swatches_reset(1);
    // These fail as a whole with -1: no swatches list, an empty list, and text that is not JSON. A
    // bad entry inside a good list is merely skipped.
    for (const char* bad : {"{\"other\":1}", "{\"swatches\":[]}", "not json at all"}) {
        writeFile("in.json", bad);
        EXPECT_EQ(swatches_read("in.json", folder), -1) << bad;
    }
    EXPECT_EQ(swatches_read("missing.json", folder), -1);
    EXPECT_NEAR(at(8).red, 0.811765, 1e-9) << "bad files change nothing";
    EXPECT_EQ(swatches_isdirty(), 0);
}

TEST_F(Swatches, StartUpReadsThePreferencesFileAndQuitWritesItOnlyWhenChanged)
{
    writeFile("swatches.qorpref", entries(1, "[0, 1, 0, 1]"));
    // With 0 the store is left to read its preferences file again when a selector is next laid
    // out. The tests above pass 1 and get the defaults.
    swatches_reset(0);
    ColourSelectorWithSwatches first;   // its layout reads the store's file
    EXPECT_DOUBLE_EQ(at(0).green, 1.0) << "the older name is read when the new one is missing";
    // Both files exist now with different colours, so blue in place of green shows that the newer
    // name wins.
    writeFile("swatches.qorswatches", entries(1, "[0, 0, 1, 1]"));
    swatches_reset(0);
    ColourSelectorWithSwatches second;
    EXPECT_DOUBLE_EQ(at(0).blue, 1.0);
    ColourSelectorWithSwatches third;
    // Loading from the file at start-up does not count as a change, and neither does making
    // another selector.
    EXPECT_EQ(swatches_isdirty(), 0);

    // The file is removed so that its presence afterwards can come only from a write at shutdown.
    std::filesystem::remove(std::filesystem::path(dirName) / "swatches.qorswatches");
    swatches_shutdown();
    EXPECT_FALSE(exists("swatches.qorswatches")) << "an unchanged store is not written";
    const t_jrgba c {0.3, 0.3, 0.3, 1};
    // Setting a colour marks the store as changed, which is what makes the second shutdown write.
    swatches_setcolor(7, &c);
    swatches_shutdown();
    ASSERT_TRUE(exists("swatches.qorswatches"));
    // Clearing memory first makes the 0.3 below proof of what shutdown put in the file.
    swatches_reset(1);
    ASSERT_EQ(swatches_read("swatches.qorswatches", folder), 0);
    EXPECT_DOUBLE_EQ(at(7).red, 0.3);
}

}  // namespace
