// The application look-and-feel rendered into images: scroll bars by the
// "setscrollbarmode" preference, popup menu item sizes and their left column,
// tabs (width, fill, text colour of an inactive window, the band behind the
// tabs), table headers with their sort arrows, joined buttons, slider text
// boxes and the painters of section headers, rows and bars. No window is
// active here, so the painters take their inactive colours.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <memory>

#include "juceext/QorLookAndFeel.h"
#include "juceext/XDisplay.h"
#include "prefs_support.h"
#include "qor/qor_preferences.h"

namespace {

class LookAndFeel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefstest::boot();
        static const bool started = (juce::initialiseJuce_GUI(), true);
        (void)started;
    }
    void SetUp() override { savedMode = preferences_getlong("setscrollbarmode"); }
    void TearDown() override { preferences_setlong("setscrollbarmode", savedMode); }

    static juce::Image blank(int w, int h) { return juce::Image(juce::Image::ARGB, w, h, true); }
    // With QORTEST_IMAGE_DIR set, the rendered image is kept there as a PNG to look at.
    static void keep(const char* name, const juce::Image& img)
    {
        if (const char* dir = std::getenv("QORTEST_IMAGE_DIR"))
        {
            juce::File f(juce::File(dir).getChildFile(juce::String(name) + ".png"));
            f.deleteFile();
            juce::FileOutputStream out(f);
            juce::PNGImageFormat().writeImageToStream(img.rescaled(img.getWidth() * 4, img.getHeight() * 4,
                                                                   juce::Graphics::lowResamplingQuality),
                                                      out);
        }
    }
    static bool isGrey(juce::Colour c, int level, int tolerance = 2)
    {
        return c.getAlpha() == 255 && std::abs(c.getRed() - level) <= tolerance
               && std::abs(c.getGreen() - level) <= tolerance && std::abs(c.getBlue() - level) <= tolerance;
    }
    // Leftmost column holding a pixel darker than 128 (ink), or -1.
    static int firstInkColumn(const juce::Image& img)
    {
        for (int x = 0; x < img.getWidth(); ++x)
            for (int y = 0; y < img.getHeight(); ++y)
            {
                const auto c = img.getPixelAt(x, y);
                if (c.getAlpha() > 128 && c.getBrightness() < 0.5f)
                    return x;
            }
        return -1;
    }

    QorLookAndFeel lf;
    t_atom_long savedMode = 0;
};

TEST_F(LookAndFeel, ScrollBarsFollowThePreferenceAndTheClassicFlag)
{
    struct Case {
        long mode;
        bool classicFlag;
        bool wholeRangeVisible;
        int width;
        bool track;    // a painted track behind the thumb
        bool thumb;    // a thumb
    } cases[] = {
        {1, false, false, 15, true, true},     // "Always": classic
        {1, false, true, 15, true, false},     // nothing to scroll: track without thumb
        {0, false, false, 11, false, true},    // "Dynamically": only the translucent thumb
        {0, true, false, 11, true, true},      // the code editor's bars stay classic
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode * 10 + c.classicFlag);
        preferences_setlong("setscrollbarmode", c.mode);
        EXPECT_EQ(lf.getDefaultScrollbarWidth(), c.width);
        juce::ScrollBar bar(true);
        bar.getProperties().set("classic", c.classicFlag);
        bar.setRangeLimits(0, 100);
        bar.setCurrentRange(0, c.wholeRangeVisible ? 100 : 30);
        auto img = blank(15, 200);
        {
            juce::Graphics g(img);
            lf.drawScrollbar(g, bar, 0, 0, 15, 200, true, 20, 60, false, false);
        }
        // far below the thumb: the track, or nothing
        const auto below = img.getPixelAt(8, 180);
        EXPECT_EQ(below.getAlpha() == 255, c.track);
        // the thumb's middle (x 4..12 classic, 2..9 overlay; y 24..76)
        const auto mid = img.getPixelAt(6, 50);
        if (c.thumb && c.track)
            EXPECT_TRUE(isGrey(mid, 195)) << mid.toDisplayString(true);
        else if (c.thumb)
            EXPECT_TRUE(mid.getAlpha() > 100 && mid.getAlpha() < 200) << mid.toDisplayString(true);
        else
            EXPECT_GT(mid.getBrightness(), 0.9f) << mid.toDisplayString(true);
    }
}

// Filling a tall shape a band of rows at a time gives the pixels of one fill,
// whatever the shape's edges (whole, fractional, slanted), the origin, the clip
// (two parts), and where bands cannot be exact (a fractional origin, a scale):
// there the shape is filled at once.
TEST_F(LookAndFeel, ShapesFilledInBandsMatchOneFill)
{
    juce::Path thumb, outline, odd, slant, small;
    thumb.addRoundedRectangle(juce::Rectangle<float>(4, 24, 8, 470), 4.0f);
    juce::PathStrokeType(0.4f).createStrokedPath(outline, thumb);
    odd.addRoundedRectangle(juce::Rectangle<float>(2.3f, 10.25f, 7.4f, 290.35f), 3.5f);
    slant.addTriangle(1, 5, 30, 420, 12, 480);
    small.addRoundedRectangle(juce::Rectangle<float>(4, 4, 8, 40), 4.0f);
    juce::Path narrow;   // whole columns 2..9, ending on a whole column inside the clip
    narrow.addRoundedRectangle(juce::Rectangle<float>(2, 94, 7, 492), 4.0f);
    const struct {
        const char* name;
        const juce::Path* shape;
    } shapes[] = {{"thumb", &thumb}, {"outline", &outline}, {"fractional", &odd}, {"slanted", &slant}, {"short", &small},
                  {"narrow", &narrow}};
    const struct {
        const char* name;
        std::function<void(juce::Graphics&)> prepare;
    } contexts[] = {
        {"plain", [](juce::Graphics&) {}},
        {"moved origin", [](juce::Graphics& g) { g.setOrigin(3, 7); }},
        {"clip in two parts",
         [](juce::Graphics& g) {
             juce::RectangleList<int> parts;
             parts.add({0, 0, 40, 100});
             parts.add({5, 150, 20, 263});
             g.reduceClipRegion(parts);
         }},
        {"clip ending on the shape's side",
         [](juce::Graphics& g) {
             juce::RectangleList<int> parts;
             parts.add({0, 0, 9, 300});
             parts.add({0, 300, 40, 300});
             g.reduceClipRegion(parts);
         }},
        {"fractional origin", [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::translation(0.5f, 0.25f)); }},
        {"scaled", [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::scale(1.5f)); }},
    };
    for (const auto& s : shapes)
        for (const auto& c : contexts)
        {
            SCOPED_TRACE(std::string(s.name) + ", " + c.name);
            juce::Image once(juce::Image::ARGB, 48, 760, true), banded(juce::Image::ARGB, 48, 760, true);
            for (juce::Image* img : {&once, &banded})
            {
                juce::Graphics g(*img);
                g.fillAll(juce::Colour(0x402080c0));   // blended over, not only written
                c.prepare(g);
                g.setColour(juce::Colour(115, 115, 115).withAlpha(0.6f));
                if (img == &once)
                    g.fillPath(*s.shape);
                else
                    QorLookAndFeel::fillPathInBands(g, *s.shape);
            }
            int differing = 0;
            for (int y = 0; y < once.getHeight(); ++y)
                for (int x = 0; x < once.getWidth(); ++x)
                    differing += once.getPixelAt(x, y) != banded.getPixelAt(x, y);
            EXPECT_EQ(differing, 0);
        }
}

// A tall scroll bar's thumb (whose fill goes in bands) has the pixels of the
// toolkit's rounded rectangle, filled, and outlined over the view.
TEST_F(LookAndFeel, TallScrollBarThumbsAreTheToolkitsRoundedRectangles)
{
    for (long mode : {1L, 0L})
    {
        SCOPED_TRACE(mode);
        preferences_setlong("setscrollbarmode", mode);
        juce::ScrollBar bar(true);
        bar.setRangeLimits(0, 100);
        bar.setCurrentRange(10, 60);
        juce::Image drawn = blank(15, 900), expected = blank(15, 900);
        {
            juce::Graphics g(drawn);
            lf.drawScrollbar(g, bar, 0, 0, 15, 900, true, 90, 500, false, false);
        }
        {
            juce::Graphics g(expected);
            if (mode == 1)
                lf.drawScrollbar(g, bar, 0, 0, 15, 900, true, 90, 0, false, false);   // the track alone
            const auto thumb = mode == 1 ? juce::Rectangle<float>(4, 94, 8, 492) : juce::Rectangle<float>(2, 94, 7, 492);
            g.setColour(mode == 1 ? juce::Colour(195, 195, 195) : juce::Colour(115, 115, 115).withAlpha(0.6f));
            g.fillRoundedRectangle(thumb, 4.0f);
            if (mode == 0)
            {
                g.setColour(juce::Colours::white.withAlpha(0.92f));
                g.drawRoundedRectangle(thumb, 4.0f, 0.4f);
            }
        }
        int differing = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                if (drawn.getPixelAt(x, y) != expected.getPixelAt(x, y) && differing++ < 5)
                    ADD_FAILURE() << x << "," << y << " " << drawn.getPixelAt(x, y).toDisplayString(true) << " " << expected.getPixelAt(x, y).toDisplayString(true);
        EXPECT_EQ(differing, 0);
        const auto mid = drawn.getPixelAt(6, 300);
        EXPECT_TRUE(mode == 1 ? isGrey(mid, 195) : mid.getAlpha() > 100) << "a thumb is drawn: " << mid.toDisplayString(true);
    }
}

TEST_F(LookAndFeel, PopupItemsMeasureAndIndentByTheLeftColumn)
{
    int w = 0, h = 0;
    lf.getIdealPopupMenuItemSize("x", true, 24, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 12);
    lf.getIdealPopupMenuItemSize("x", true, 0, w, h);
    EXPECT_EQ(h, 10);

    const juce::Font font = lf.getPopupMenuFont();
    EXPECT_TRUE(font.isBold());
    EXPECT_EQ(font.getHeight(), 14.0f);
    lf.getIdealPopupMenuItemSize("Open", false, 0, w, h);
    EXPECT_EQ(h, juce::roundToInt(14.0 * 1.5));
    EXPECT_EQ(w, font.getStringWidth("Open") + 2 * h);
    lf.popupLeftColumn = 12;
    lf.getIdealPopupMenuItemSize("Open", false, 20, w, h);
    EXPECT_EQ(h, 20);
    juce::Font shrunk(font);
    shrunk.setHeight(20 / 1.5f);
    EXPECT_EQ(w, shrunk.getStringWidth("Open") + 24);

    // The text begins at the left column: the item height when it is 0.
    for (int left : {0, 6})
    {
        lf.popupLeftColumn = left;
        auto img = blank(200, 22);
        const juce::Colour black(juce::Colours::black);
        {
            juce::Graphics g(img);
            lf.drawPopupMenuItem(g, {0, 0, 200, 22}, false, true, false, false, false, "Hello", {}, nullptr, &black);
        }
        keep(left ? "popup_item_left6" : "popup_item", img);
        const int ink = firstInkColumn(img);
        const int column = left != 0 ? left : 22;
        EXPECT_GE(ink, column);
        EXPECT_LE(ink, column + 3);
    }
    lf.popupLeftColumn = 0;

    // A separator: a dark hairline over a light one, nothing else.
    auto img = blank(100, 20);
    {
        juce::Graphics g(img);
        lf.drawPopupMenuItem(g, {0, 0, 100, 20}, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    // the lines sit on y 10 and 11, each a pixel wide, so they straddle rows 9..11
    EXPECT_EQ(img.getPixelAt(50, 9).getBrightness(), 0.0f);
    EXPECT_GT(img.getPixelAt(50, 9).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(50, 11).getBrightness(), 1.0f);
    EXPECT_GT(img.getPixelAt(50, 11).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(2, 10).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(50, 3).getAlpha(), 0);
    EXPECT_EQ(lf.getMenuWindowFlags() & juce::ComponentPeer::windowHasDropShadow,
              (int)juce::ComponentPeer::windowHasDropShadow);
}

TEST_F(LookAndFeel, TabsHaveTheirWidthsFillAndInactiveText)
{
    juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel(&lf);
    bar.addTab("?", juce::Colours::white, -1);
    bar.addTab("A", juce::Colours::white, -1);
    bar.addTab("Explorer and Inspector", juce::Colours::white, -1);
    auto* q = bar.getTabButton(0);
    auto* a = bar.getTabButton(1);
    auto* longer = bar.getTabButton(2);
    EXPECT_LT(lf.getTabButtonBestWidth(*q, 24), 60);
    EXPECT_EQ(lf.getTabButtonBestWidth(*a, 24), 60);
    EXPECT_GT(lf.getTabButtonBestWidth(*longer, 24), 60);
    EXPECT_EQ(lf.getTabButtonOverlap(10), 4);

    bar.setCurrentTabIndex(1);
    a->setSize(120, 26);
    longer->setSize(120, 26);
    for (auto* tab : {a, longer})
    {
        SCOPED_TRACE(tab->isFrontTab() ? "front" : "behind");
        auto img = blank(120, 26);
        {
            juce::Graphics g(img);
            lf.drawTabButton(*tab, g, false, false);
        }
        keep(tab->isFrontTab() ? "tab_front" : "tab_behind", img);
        // the fill is a light grey gradient, opaque in the middle of the tab
        const auto fill = img.getPixelAt(15, 20);
        EXPECT_EQ(fill.getAlpha(), 255);
        EXPECT_GE(fill.getRed(), 200);
        EXPECT_LE(fill.getRed(), 234);
        // outside the rounded shape at the top corners: nothing
        EXPECT_EQ(img.getPixelAt(1, 0).getAlpha(), 0);
        // text of an inactive window: grey 120, never black
        int darkest = 255;
        for (int y = 0; y < 26; ++y)
            for (int x = 10; x < 110; ++x)
                darkest = std::min(darkest, (int)img.getPixelAt(x, y).getRed());
        EXPECT_GE(darkest, 110);
        EXPECT_LE(darkest, 130);
    }
    bar.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeel, TheBandBehindTheTabsLiesWhereTheyMeetTheContent)
{
    struct Case {
        juce::TabbedButtonBar::Orientation orientation;
        juce::Point<int> edge;     // on the 1-pixel line in grey 228
        juce::Point<int> inBand;   // in the shadow next to it
        juce::Point<int> outside;  // away from the band: untouched
    } cases[] = {
        {juce::TabbedButtonBar::TabsAtTop, {50, 29}, {50, 27}, {50, 10}},
        {juce::TabbedButtonBar::TabsAtBottom, {50, 0}, {50, 2}, {50, 20}},
        {juce::TabbedButtonBar::TabsAtLeft, {99, 15}, {97, 15}, {30, 15}},
        {juce::TabbedButtonBar::TabsAtRight, {0, 15}, {2, 15}, {70, 15}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE((int)c.orientation);
        juce::TabbedButtonBar bar(c.orientation);
        auto img = blank(100, 30);
        {
            juce::Graphics g(img);
            lf.drawTabAreaBehindFrontButton(bar, g, 100, 30);
        }
        EXPECT_TRUE(isGrey(img.getPixelAt(c.edge.x, c.edge.y), 228, 0));
        const auto shade = img.getPixelAt(c.inBand.x, c.inBand.y);
        EXPECT_GT(shade.getAlpha(), 0);
        EXPECT_LT(shade.getAlpha(), 64);
        EXPECT_EQ(img.getPixelAt(c.outside.x, c.outside.y).getAlpha(), 0);
    }
}

TEST_F(LookAndFeel, TableHeadersDrawDividersAndSortArrowsThatPoint)
{
    juce::TableHeaderComponent header;
    header.setLookAndFeel(&lf);
    header.addColumn("Name", 1, 120);
    header.addColumn("Kind", 2, 80);
    header.setSize(200, 20);
    auto img = blank(200, 20);
    {
        juce::Graphics g(img);
        lf.drawTableHeaderBackground(g, header);
    }
    keep("table_header", img);
    const auto plain = img.getPixelAt(60, 10);
    EXPECT_LT(img.getPixelAt(119, 10).getBrightness(), plain.getBrightness() - 0.05f);   // divider at right - 1
    EXPECT_LT(img.getPixelAt(60, 19).getBrightness(), plain.getBrightness() - 0.05f);    // bottom line
    EXPECT_GT(img.getPixelAt(60, 1).getBrightness(), img.getPixelAt(60, 17).getBrightness());   // lighter at the top

    // Forwards points up, backwards down: with s = 6 and x = r - 7.5 (r = 114)
    // the arrow spans x 106.5..112.5 between y 8 and 12.
    for (bool forwards : {true, false})
    {
        SCOPED_TRACE(forwards);
        auto col = blank(120, 20);
        {
            juce::Graphics g(col);
            lf.drawTableHeaderColumn(g, header, "Name", 1, 120, 20, false, false,
                                     forwards ? juce::TableHeaderComponent::sortedForwards
                                              : juce::TableHeaderComponent::sortedBackwards);
        }
        keep(forwards ? "column_forwards" : "column_backwards", col);
        const int nearTip = forwards ? 9 : 11, nearBase = forwards ? 11 : 9;
        EXPECT_GT(col.getPixelAt(109, nearTip).getAlpha(), 60);     // the tip column
        EXPECT_LT(col.getPixelAt(107, nearTip).getAlpha(), 60);     // narrow at the tip
        EXPECT_GT(col.getPixelAt(108, nearBase).getAlpha(), 60);    // wide at the base
        EXPECT_GE(firstInkColumn(col), 4);                          // the name from x 4
    }
    auto over = blank(50, 20), down = blank(50, 20);
    {
        juce::Graphics g1(over), g2(down);
        lf.drawTableHeaderColumn(g1, header, {}, 1, 50, 20, true, false, 0);
        lf.drawTableHeaderColumn(g2, header, {}, 1, 50, 20, true, true, 0);
    }
    EXPECT_EQ(over.getPixelAt(25, 10).getAlpha(), 0x55);
    EXPECT_EQ(down.getPixelAt(25, 10).getAlpha(), 0x88);
    header.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeel, ButtonsJoinedOnBothSidesAreSquareAndFullWidth)
{
    for (bool joined : {false, true})
    {
        SCOPED_TRACE(joined);
        juce::TextButton b("b");
        b.setSize(40, 24);
        if (joined)
            b.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        auto img = blank(40, 24);
        {
            juce::Graphics g(img);
            lf.drawButtonBackground(g, b, juce::Colours::red, false, false);
        }
        keep(joined ? "button_joined" : "button", img);
        // the top-left corner of the outline at (0.5, 2.5): square or cut off
        EXPECT_EQ(img.getPixelAt(0, 2).getAlpha() > 40, joined);
        // a free right edge is the outline at x 39.5; a joined one runs on to 40.5
        EXPECT_EQ(img.getPixelAt(39, 12).getAlpha() > 240, joined) << img.getPixelAt(39, 12).toDisplayString(true);
        EXPECT_GT(img.getPixelAt(39, 12).getAlpha(), 0);
        EXPECT_EQ(img.getPixelAt(20, 12).getAlpha(), 255);
        EXPECT_EQ(img.getPixelAt(20, 0).getAlpha(), 0);
    }
}

TEST_F(LookAndFeel, SliderTextBoxesTakeTheSlidersColours)
{
    for (auto style : {juce::Slider::LinearBar, juce::Slider::LinearHorizontal})
    {
        const bool bar = style == juce::Slider::LinearBar;
        juce::Slider s(style, juce::Slider::TextBoxLeft);
        s.setColour(juce::Slider::textBoxTextColourId, juce::Colours::red);
        s.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::blue);
        s.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::green);
        std::unique_ptr<juce::Label> l(lf.createSliderTextBox(s));
        EXPECT_EQ(l->findColour(juce::Label::textColourId), juce::Colours::red);
        EXPECT_EQ(l->findColour(juce::TextEditor::textColourId), juce::Colours::red);
        EXPECT_EQ(l->findColour(juce::Label::backgroundColourId), bar ? juce::Colours::transparentBlack : juce::Colours::blue);
        EXPECT_EQ(l->findColour(juce::TextEditor::backgroundColourId), juce::Colours::blue.withAlpha(bar ? 0.7f : 1.0f));
        EXPECT_EQ(l->findColour(juce::Label::outlineColourId), juce::Colours::green);
        EXPECT_EQ(l->findColour(juce::TextEditor::outlineColourId), juce::Colours::green);
        EXPECT_EQ(l->getJustificationType().getFlags(), juce::Justification::centred);
        EXPECT_EQ(l->getText(), "");
    }
}

// Menu bar titles keep the toolkit's widths while they fit and shrink the
// space beside each title in a narrower bar, so the last title stays inside.
TEST_F(LookAndFeel, MenuBarTitlesFitANarrowBar)
{
    struct Model : juce::MenuBarModel {
        juce::StringArray getMenuBarNames() override
        {
            return {"File", "Edit", "Run", "Dependencies", "Project", "Extras", "Window", "Help"};
        }
        juce::PopupMenu getMenuForIndex(int, const juce::String&) override { return {}; }
        void menuItemSelected(int, int) override {}
    } model;
    juce::MenuBarComponent bar(&model);
    bar.setLookAndFeel(&lf);
    bar.setBounds(0, 0, 1000, 24);   // the title font follows the bar's height
    const auto names = model.getMenuBarNames();
    int natural = 0;
    for (int i = 0; i < names.size(); ++i)
        natural += lf.getMenuBarFont(bar, i, names[i]).getStringWidth(names[i]) + 24;
    struct Case { int width; bool natural; };
    for (const Case c : {Case{natural + 100, true}, Case{natural, true}, Case{452, false}, Case{natural - 1, false}})
    {
        SCOPED_TRACE(c.width);
        bar.setBounds(0, 0, c.width, 24);
        bar.resized();
        int right = 0;
        for (int i = 0; i < names.size(); ++i)
        {
            const int text = lf.getMenuBarFont(bar, i, names[i]).getStringWidth(names[i]);
            const int w = lf.getMenuBarItemWidth(bar, i, names[i]);
            if (c.natural)
                EXPECT_EQ(w, text + 24);
            else
                EXPECT_GE(w, text + 6);
            right += w;
        }
        EXPECT_LE(right, c.width);
    }
    bar.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeel, PaintersOfRowsHeadersAndBars)
{
    struct Row {
        bool selected, plain;
        juce::Colour fill;
    } rows[] = {{true, false, juce::Colour(70, 136, 197)},
                {false, true, juce::Colours::white},
                {false, false, juce::Colour(243, 246, 249)}};
    for (const Row& r : rows)
    {
        auto img = blank(200, 22);
        {
            juce::Graphics g(img);
            QorLookAndFeel::paintRowItem(g, 200, 22, r.selected, r.plain, juce::Font(12.0f), {}, "abs", "value");
        }
        keep(r.selected ? "row_selected" : "row", img);
        EXPECT_EQ(img.getPixelAt(5, 2), r.fill);
        EXPECT_GE(firstInkColumn(img), r.selected ? -1 : 36);   // white text when selected
    }

    // Header: the line colour on top, lighter in the middle; darker when selected.
    auto header = blank(100, 20), selected = blank(100, 20);
    {
        juce::Graphics g1(header), g2(selected);
        QorLookAndFeel::paintSectionHeader(g1, 100, 20, false, "Math", true, true, juce::Font(12.0f), {}, true);
        QorLookAndFeel::paintSectionHeader(g2, 100, 20, true, "Math", true, true, juce::Font(12.0f), {}, true);
    }
    keep("section_header", header);
    EXPECT_TRUE(isGrey(header.getPixelAt(60, 0), 153, 0));
    EXPECT_TRUE(isGrey(header.getPixelAt(60, 19), 153, 0));
    EXPECT_LT(selected.getPixelAt(90, 5).getBrightness(), header.getPixelAt(90, 5).getBrightness());
    // open triangle points down: wide at y 7 (c - 3), narrow at y 13 (c + 3)
    EXPECT_TRUE(isGrey(header.getPixelAt(11, 7), 60, 20));
    EXPECT_FALSE(isGrey(header.getPixelAt(11, 13), 60, 20));
    // the title starts at x 23 with a triangle
    auto title = header.getClippedImage({19, 1, 81, 18});
    EXPECT_GE(firstInkColumn(title), 4);

    auto bar = blank(10, 40), status = blank(10, 40);
    {
        juce::Graphics g1(bar), g2(status);
        QorLookAndFeel::paintBarBackground(g1, 10, 40, false, false);
        QorLookAndFeel::paintStatusBarBackground(g2, 10, 40, false, false);
    }
    EXPECT_TRUE(isGrey(bar.getPixelAt(5, 0), 232, 1));
    EXPECT_LT(bar.getPixelAt(5, 39).getRed(), 232);
    EXPECT_TRUE(isGrey(status.getPixelAt(5, 20), 232, 0));
}

}  // namespace

namespace {

// The same tab in the active window and in an inactive one: darker fill and
// outline and black text when active, grey 120 text when not. Needs a display
// on which the window can take the focus.
TEST_F(LookAndFeel, TabsInTheActiveWindowAreDarker)
{
    if (!qor::xdisplay::available())
        GTEST_SKIP() << "the active window needs a display";
    juce::DocumentWindow window("tabs", juce::Colours::white, 0, false);
    window.setLookAndFeel(&lf);
    juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
    bar.addTab("Front", juce::Colours::white, -1);
    bar.addTab("Behind", juce::Colours::white, -1);
    bar.setCurrentTabIndex(0);
    bar.setSize(240, 26);
    window.setContentNonOwned(&bar, true);
    auto* behind = bar.getTabButton(1);

    auto render = [&] {
        auto img = blank(behind->getWidth(), behind->getHeight());
        juce::Graphics g(img);
        lf.drawTabButton(*behind, g, false, false);
        return img;
    };
    const juce::Image inactive = render();

    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    window.toFront(true);
    for (int i = 0; i < 200 && !window.isActiveWindow(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    if (!window.isActiveWindow())
    {
        window.setLookAndFeel(nullptr);
        GTEST_SKIP() << "the window did not become active on this display";
    }
    const juce::Image active = render();
    keep("tab_inactive", inactive);
    keep("tab_active", active);
    // over the opaque pixels: the darkest (the text) and the mean (fill and text)
    auto measure = [&](const juce::Image& img, int& darkest, double& mean) {
        darkest = 255;
        long sum = 0, n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int px = 0; px < img.getWidth(); ++px)
                if (const auto c = img.getPixelAt(px, y); c.getAlpha() == 255)
                {
                    darkest = std::min(darkest, (int)c.getRed());
                    sum += c.getRed();
                    ++n;
                }
        mean = n ? (double)sum / (double)n : 0.0;
    };
    int darkestActive = 0, darkestInactive = 0;
    double meanActive = 0, meanInactive = 0;
    measure(active, darkestActive, meanActive);
    measure(inactive, darkestInactive, meanInactive);
    EXPECT_LT(meanActive, meanInactive - 10);
    EXPECT_LT(darkestActive, 40);      // black text
    EXPECT_GE(darkestInactive, 110);   // grey 120 text, the outline grey 190
    window.setVisible(false);
    window.removeFromDesktop();
    window.clearContentComponent();
    window.setLookAndFeel(nullptr);
}

}  // namespace

namespace {

// Tooltips fit their text with a margin and fill with the tooltip colour;
// popup items show ticks, shortcuts and submenu arrows where they belong, a
// highlighted item in its highlight colour and an inactive one faint; the
// tab bar's extras button is "tabs"; the window border is a dark rounded frame.
TEST_F(LookAndFeel, TooltipsPopupDetailsExtrasAndBorders)
{
    const juce::String tip = "A tip on two words";
    const auto bounds = lf.getTooltipBounds(tip, {100, 100}, {0, 0, 1000, 800});
    EXPECT_GT(bounds.getWidth(), 8);
    EXPECT_GT(bounds.getHeight(), 4);
    lf.setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xffeeee00));
    auto tipImg = blank(bounds.getWidth(), bounds.getHeight());
    {
        juce::Graphics g(tipImg);
        lf.drawTooltip(g, tip, bounds.getWidth(), bounds.getHeight());
    }
    EXPECT_EQ(tipImg.getPixelAt(1, 1), juce::Colour(0xffeeee00));

    // ticked, with a shortcut and a submenu: the tick in the left column, the
    // shortcut at the right, the arrow at width - 0.6 height
    lf.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff2040c0));
    const juce::Colour black(juce::Colours::black);
    auto item = blank(300, 22);
    {
        juce::Graphics g(item);
        lf.drawPopupMenuItem(g, {0, 0, 300, 22}, false, true, false, true, true, "Item", "Ctrl+K", nullptr, &black);
    }
    keep("popup_full", item);
    auto inkIn = [](const juce::Image& img, int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < img.getHeight(); ++y)
                if (img.getPixelAt(x, y).getAlpha() > 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(item, 2, 20));                  // the tick
    EXPECT_TRUE(inkIn(item, 300 - 14, 300 - 6));      // the arrow from x 286.8
    EXPECT_TRUE(inkIn(item, 230, 286));               // the shortcut, right-aligned before the arrow
    EXPECT_FALSE(inkIn(item, 100, 200));              // nothing between

    auto hi = blank(100, 22), faint = blank(100, 22);
    {
        juce::Graphics g1(hi), g2(faint);
        lf.drawPopupMenuItem(g1, {0, 0, 100, 22}, false, true, true, false, false, "x", {}, nullptr, nullptr);
        lf.drawPopupMenuItem(g2, {0, 0, 100, 22}, false, false, false, false, false, "WWW", {}, nullptr, &black);
    }
    const auto top = hi.getPixelAt(90, 1), low = hi.getPixelAt(90, 20);   // the gradient starts at the colour
    EXPECT_LE(std::abs(top.getBlue() - 0xc0) + std::abs(top.getRed() - 0x20), 8) << top.toDisplayString(true);
    EXPECT_LT(low.getBlue(), top.getBlue() - 30);                        // and darkens downwards
    EXPECT_EQ(hi.getPixelAt(0, 0).getAlpha(), 0);                // inset by one pixel
    int strongest = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 100; ++x)
            strongest = std::max(strongest, (int)faint.getPixelAt(x, y).getAlpha());
    EXPECT_GT(strongest, 0);
    EXPECT_LE(strongest, 80);   // drawn at 0.3

    std::unique_ptr<juce::Button> extras(lf.createTabBarExtrasButton());
    ASSERT_NE(extras, nullptr);
    EXPECT_EQ(extras->getName(), "tabs");
    EXPECT_NE(dynamic_cast<juce::DrawableButton*>(extras.get()), nullptr);

    juce::ResizableWindow window("w", false);
    auto border = blank(100, 80);
    {
        juce::Graphics g(border);
        lf.drawResizableWindowBorder(g, 100, 80, juce::BorderSize<int>(6), window);
    }
    EXPECT_TRUE(isGrey(border.getPixelAt(50, 3), juce::Colours::darkgrey.getRed(), 2));   // on the frame
    EXPECT_EQ(border.getPixelAt(50, 40).getAlpha(), 0);                                   // inside: nothing
    EXPECT_EQ(border.getPixelAt(0, 0).getAlpha(), 0);                                     // the rounded corner
}

// A typeface made and loaded on the warm-up thread goes to the first lookup of
// its family and style only, and places text exactly as one made on the spot
// (kerning included). A look-and-feel destroyed before any lookup joins its
// thread; the default families' placeholder names are not warmed.
TEST_F(LookAndFeel, TypefaceWarmedUpOnItsThreadGoesToTheFirstLookupAndPlacesTextTheSame)
{
    const juce::String text("AVAWTo Ty. LT 0123 wbench_pass {}");
    const juce::Font font("DejaVu Serif", 12.0f, juce::Font::plain);
    const juce::Typeface::Ptr fresh = juce::Font::getDefaultTypefaceForFont(font);
    ASSERT_NE(fresh, nullptr);
    QorLookAndFeel lf;
    lf.startTypefaceWarmUp("DejaVu Serif", text);
    const juce::Typeface::Ptr other = lf.getTypefaceForFont(juce::Font("DejaVu Sans", 12.0f, juce::Font::plain));
    const juce::Typeface::Ptr warmed = lf.getTypefaceForFont(font);
    const juce::Typeface::Ptr again = lf.getTypefaceForFont(font);
    ASSERT_NE(warmed, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(warmed.get(), fresh.get());
    EXPECT_NE(warmed.get(), other.get());
    EXPECT_NE(warmed.get(), again.get());   // handed out once (the toolkit caches it)
    EXPECT_EQ(other->getName(), "DejaVu Sans");
    EXPECT_EQ(warmed->getName(), fresh->getName());
    EXPECT_EQ(warmed->getStyle(), fresh->getStyle());
    juce::Array<int> wg, fg;
    juce::Array<float> wx, fx;
    warmed->getGlyphPositions(text, wg, wx);
    fresh->getGlyphPositions(text, fg, fx);
    EXPECT_EQ(wg, fg);
    EXPECT_EQ(wx, fx);
    EXPECT_LT(fx[2] - fx[1], fresh->getStringWidth("V") - 1e-4f);   // "VA" is kerned: the pair is there to compare
    {
        QorLookAndFeel never;
        never.startTypefaceWarmUp("DejaVu Sans", text);
    }
    for (const juce::String& name : {juce::Font::getDefaultSansSerifFontName(), juce::String("Sans Serif"), juce::String()}) {
        QorLookAndFeel placeholder;
        placeholder.startTypefaceWarmUp(name, text);
        placeholder.finishTypefaceWarmUp();
        const juce::Typeface::Ptr face = placeholder.getTypefaceForFont(juce::Font(name, 12.0f, juce::Font::plain));
        EXPECT_NE(face, nullptr) << name;
    }
}

}  // namespace
