// juceext/QorLookAndFeel.cpp: see the header. Main thread only.
#include "juceext/QorLookAndFeel.h"

#include "core/object/debug_check.h"
#include "juceext/PlatformHelpers.h"
#include "qor/qor.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Expects n from 0 to 255. The cast keeps just the low eight bits, so 256 would come out black
// rather than white.
juce::Colour grey (int n)
{
    return juce::Colour ((juce::uint8) n, (juce::uint8) n, (juce::uint8) n);
}

bool windowIsActive (juce::Component& c)
{
    return QorLookAndFeel::isInActiveWindow (c);
}

// The font named by the "system_fontname" preference (the default sans-serif
// when it is not set).
juce::Font systemFont (float height, int style)
{
    t_symbol* name = preferences_getsym ("system_fontname");
    const juce::String family = name != nullptr && name->s_name[0] != 0 ? juce::String::fromUTF8 (name->s_name)
                                                                        : juce::Font::getDefaultSansSerifFontName();
    return juce::Font (family, height, style);
}

juce::Font tabFont()
{
    return juce::Font ("Lucida Grande", 13.6f, juce::Font::bold);
}

// A horizontal or vertical line in a colour.
void line (juce::Graphics& g, juce::Colour c, float x1, float y1, float x2, float y2)
{
    g.setColour (c);
    g.drawLine (x1, y1, x2, y2);
}

// Runs from (0, 0) to (x2, y2) with its lightest point, 253, at 70 percent of the way. Callers
// leave one of the two coordinates at zero, which makes the blend run straight across or straight
// down.
juce::ColourGradient classicGradient (float x2, float y2)
{
    juce::ColourGradient g (grey (242), 0, 0, grey (239), x2, y2, false);
    g.addColour (0.7, grey (253));
    return g;
}

// A scroll bar's thumb: a rectangle with corners rounded by 4.
juce::Path roundedThumb (juce::Rectangle<float> thumb)
{
    juce::Path p;
    p.addRoundedRectangle (thumb, 4.0f);
    return p;
}

}  // namespace

QorLookAndFeel::QorLookAndFeel()
{
    setColour (juce::PopupMenu::headerTextColourId, juce::Colours::grey);
    // The alpha of 0.95 lets a little of what lies behind show through. A popup needs the
    // semi-transparent window flag of getMenuWindowFlags for that, and the menu bar is filled with
    // this same colour.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour ((juce::uint8) 198, (juce::uint8) 198, (juce::uint8) 198, 0.95f));
}

// The typeface being made and loaded on its thread: the thread alone touches
// face until it is joined; then the main thread hands face out once.
// Lookups can come from drawing threads too: mutex orders the join and the
// hand-out among them.
struct QorLookAndFeel::TypefaceWarmUp
{
    std::mutex mutex;
    // Both are written before the thread starts and not changed afterwards, so lookups may compare
    // against them while the main thread carries on.
    juce::String family, style;
    juce::Typeface::Ptr face;
    std::thread thread;
};

QorLookAndFeel::~QorLookAndFeel()
{
    // The join has to come before the members go: destroying a std::thread that is still joinable
    // ends the program, and the thread writes through a raw pointer into the structure.
    finishTypefaceWarmUp();
}

// Makes one typeface ahead of time on a thread of its own, so that the first lookup of this family
// finds it ready or nearly so. The text names the glyphs to load with it. A second call does
// nothing, because warmUp stays set once the thread has been started, even after its face has been
// handed out.
void QorLookAndFeel::startTypefaceWarmUp (const juce::String& family, const juce::String& text)
{
    QOR_ASSERT_MAIN_THREAD();
    // the default families' names are placeholders the lookup maps first
    if (warmUp != nullptr || family.isEmpty() || family == juce::Font::getDefaultSansSerifFontName()
        || family == juce::Font::getDefaultSerifFontName() || family == juce::Font::getDefaultMonospacedFontName()
        || family == "Sans Serif")
        return;
    auto w = std::make_unique<TypefaceWarmUp>();
    const juce::Font font (family, 12.0f, juce::Font::plain);
    // Name and style are read back from the font rather than taken from the arguments, because
    // getTypefaceForFont compares them with the answers of these same two calls.
    w->family = font.getTypefaceName();
    w->style = font.getTypefaceStyle();
    // The structure lives on the heap, so this address stays good when ownership moves from w to
    // warmUp below.
    TypefaceWarmUp* raw = w.get();
    try
    {
        // made as the lookup below would make it for this font
        w->thread = std::thread ([raw, font, text] {
            juce::Typeface::Ptr face = juce::Font::getDefaultTypefaceForFont (font);
            if (face != nullptr)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                // The glyphs and offsets are thrown away. The call is made for the work it causes
                // inside the face, which then need not be done while something is being drawn.
                face->getGlyphPositions (text, glyphs, offsets);
            }
            // Written last and without the lock. The join in finishTypefaceWarmUp makes this write
            // visible to whoever reads face afterwards, so no reader may look at it before that
            // join.
            raw->face = face;
        });
    }
    catch (const std::system_error&)
    {
        // warmUp is still null here, so lookups take the ordinary route at once and a later call
        // may try again.
        return;   // no thread: the typeface is made when first asked for
    }
    // Stored only after the thread has started. The thread works through raw and does not read
    // warmUp, so it makes no difference to it when this assignment happens.
    warmUp = std::move (w);
}

// Waits for the thread to end. It can be called any number of times: after the first join the
// thread is no longer joinable and the call returns at once. If two lookups arrive together, the
// second waits at the mutex until the first has joined.
void QorLookAndFeel::finishTypefaceWarmUp()
{
    if (warmUp == nullptr)
        return;
    const std::lock_guard<std::mutex> held (warmUp->mutex);
    if (warmUp->thread.joinable())
        warmUp->thread.join();
}

// The first lookup after a warm-up was started waits for the thread, whatever font it asks for. A
// match by name and style then takes the prepared face, and other requests go on to the base
// class.
juce::Typeface::Ptr QorLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (warmUp != nullptr)
    {
        // Must run before the lock below is taken. It locks the same mutex, which is not
        // recursive, so calling it with the lock held would hang.
        finishTypefaceWarmUp();
        const std::lock_guard<std::mutex> held (warmUp->mutex);
        // Height is left out of the comparison: the face was made from a font of height 12, but a
        // typeface serves its family and style at every height.
        if (warmUp->face != nullptr && font.getTypefaceName() == warmUp->family
            && font.getTypefaceStyle() == warmUp->style)
        {
            juce::Typeface::Ptr face = warmUp->face;
            // Clearing the member gives up this structure's reference, and a later lookup of the
            // same font falls through to the base class.
            warmUp->face = nullptr;
            return face;
        }
    }
    // This literal name is replaced by the toolkit's own name for its default sans-serif before
    // the base class sees it. The copy keeps the height and style of the font asked for.
    // startTypefaceWarmUp turns the same name away, so the two places must stay in step.
    if (font.getTypefaceName() == "Sans Serif")
    {
        juce::Font f (font);
        f.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
        return juce::LookAndFeel_V1::getTypefaceForFont (f);
    }
    return juce::LookAndFeel_V1::getTypefaceForFont (font);
}

namespace {
// One hook shared by every QorLookAndFeel in the program, not one per object. While it is null,
// drawMenuBarBackground uses the plain fill.
QorLookAndFeel::SeeThroughFill s_see_through_fill = nullptr;   // main thread
}  // namespace

void QorLookAndFeel::setSeeThroughFill (SeeThroughFill fill) noexcept
{
    s_see_through_fill = fill;
}

void QorLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent& bar)
{
    const auto colour = bar.findColour (juce::PopupMenu::backgroundColourId);
    if (s_see_through_fill != nullptr)
        s_see_through_fill (g, colour);
    else
        g.fillAll (colour);
}

// Each title normally gets its text width plus the bar's height as space. When the titles do not
// fit that way, the room left over is shared equally, with a floor of 6. Five titles with 200 of
// text in a bar 24 high and 300 wide would need 320, so each gets (300 - 200) / 5 = 20 instead of
// 24.
int QorLookAndFeel::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText)
{
    const int textWidth = getMenuBarFont (bar, itemIndex, itemText).getStringWidth (itemText);
    auto* model = bar.getModel();
    if (model == nullptr)
        return textWidth + bar.getHeight();
    const juce::StringArray names = model->getMenuBarNames();
    // Also keeps the division by names.size() below from dividing by zero.
    if (names.isEmpty())
        return textWidth + bar.getHeight();
    int allText = 0;
    for (int i = 0; i < names.size(); ++i)
        allText += getMenuBarFont (bar, i, names[i]).getStringWidth (names[i]);
    if (allText + names.size() * bar.getHeight() <= bar.getWidth())
        return textWidth + bar.getHeight();
    constexpr int minSpace = 6;
    // The floor also covers a bar narrower than its text, where the share would be negative. At a
    // width of 210 with 200 of text and five titles the share is 2, so 6 is used and the titles
    // run past the end of the bar.
    return textWidth + juce::jmax (minSpace, (bar.getWidth() - allText) / names.size());
}

// Walks the outline clockwise from the left end of the top edge: top left, top right, bottom
// right, bottom left. The flags come in another order, with bottom left before bottom right, so
// take care when passing them. A corner whose flag is off becomes a plain point. The sides should
// be at least 2 * r long, or neighbouring arcs overlap.
void QorLookAndFeel::createRoundedPath (juce::Path& p, float x, float y, float w, float h, float r,
                                        bool tl, bool tr, bool bl, bool br)
{
    // addArc takes the box around the whole ellipse, hence the diameter. Its angles are counted
    // clockwise from twelve o'clock, so 1.5 pi is the left side and 2 pi the top.
    const float d = 2 * r;
    const float pi = juce::MathConstants<float>::pi;
    if (tl)
    {
        p.startNewSubPath (x, y + r);
        p.addArc (x, y, d, d, 1.5f * pi, 2 * pi);
    }
    else
        p.startNewSubPath (x, y);
    if (tr)
    {
        p.lineTo (x + w - r, y);
        p.addArc (x + w - d, y, d, d, 0, 0.5f * pi);
    }
    else
        p.lineTo (x + w, y);
    if (br)
    {
        p.lineTo (x + w, y + h - r);
        p.addArc (x + w - d, y + h - d, d, d, 0.5f * pi, pi);
    }
    else
        p.lineTo (x + w, y + h);
    if (bl)
    {
        p.lineTo (x + r, y + h);
        p.addArc (x, y + h - d, d, d, pi, 1.5f * pi);
    }
    else
        p.lineTo (x, y + h);
    p.closeSubPath();
}

void QorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool down)
{
    const bool left = b.isConnectedOnLeft(), right = b.isConnectedOnRight();
    juce::Path p;
    // The half-pixel offsets put the one-pixel outline on whole pixels. A button 80 wide runs from
    // 0.5 to 79.5. When connected on the right it runs to 80.5, so its right edge falls outside
    // the button and the neighbour's left edge is the one seam seen between them. Corners on a
    // connected side stay square.
    createRoundedPath (p, 0.5f, 2.5f, (float) b.getWidth() - (right ? 0.0f : 1.0f), (float) b.getHeight() - 5.0f, 3.0f,
                       ! left, ! right, ! left, ! right);
    juce::Colour top = b.getToggleState() ? grey (250) : grey (202).brighter (0.5f);
    juce::Colour bottom = top.darker (0.3f);
    if (down)
        std::swap (top, bottom);
    // Done after the swap, so a pressed button in an inactive window keeps its reversed gradient
    // and is merely paler.
    if (! windowIsActive (b))
    {
        top = top.brighter (0.4f);
        bottom = bottom.brighter (0.4f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0, 0, bottom, 0, (float) b.getHeight() - 1, false));
    g.fillPath (p);
    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (p, juce::PathStrokeType (1.0f));
}

// Answers false for a component whose top-level parent is not a juce::TopLevelWindow, or that has
// not been put in a window yet. Such components are drawn in the inactive colours.
bool QorLookAndFeel::isInActiveWindow (juce::Component& c)
{
    if (auto* top = c.getTopLevelComponent())
        if (auto* w = dynamic_cast<juce::TopLevelWindow*> (top))
            return w->isActiveWindow();
    return false;
}

// True selects the thin bars, false the classic ones. With mode 2 the answer comes from
// cocoa_utils_getscrollbarpreference, where 1 means classic. A value other than 0 or 2 counts as
// classic. getDefaultScrollbarWidth and drawScrollbar both ask here, so width and drawing agree.
bool QorLookAndFeel::getViewportMouseoverScrollMode()
{
    // 0 "Dynamically", 1 "Always", 2 "System Default" (the desktop's style)
    const long mode = (long) preferences_getlong ("setscrollbarmode");
    if (mode == 2)
        return cocoa_utils_getscrollbarpreference() == 0;
    return mode == 0;
}

int QorLookAndFeel::getDefaultScrollbarWidth()
{
    // These widths go with the offsets in drawScrollbar. The thin thumb is 7 wide with 2 on either
    // side, which makes 11. The classic thumb covers 4 to 12 of the 15. Change them together.
    return getViewportMouseoverScrollMode() ? 11 : 15;
}

// Fills the shape in strips of at most 64 rows, so that the table of edges built for a fill stays
// small however long the shape is. The outcome is meant to equal a single fill, so every strip is
// tested first and one that fails sends the whole shape through fillPath.
void QorLookAndFeel::fillPathInBands (juce::Graphics& g, const juce::Path& shape)
{
    // a table of this many rows is a few pages, reused from band to band
    constexpr int kBandRows = 64;
    const auto clip = g.getClipBounds();
    // Rows outside the clip are dropped here, so a long thumb that is mostly out of view costs
    // just its visible strips.
    const auto rows = shape.getBounds().getSmallestIntegerContainer().getIntersection (clip);
    // A band spans the clip's columns: the table's side limits, where an edge
    // on the right limit is moved inside it, stay those of one fill.
    auto band = [&] (int y) { return clip.withY (y).withHeight (std::min (kBandRows, rows.getBottom() - y)); };
    // Bands are counted in logical rows, which are the same as physical rows only at a scale of 1.
    // A shape of 64 rows or fewer, or one wholly outside the clip, goes straight to the single
    // fill.
    bool banded = rows.getHeight() > kBandRows && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    // Each band's clip must be its rows exactly (not so at a fractional
    // origin) and reach the clip's columns (a clip of several rectangles may
    // not); otherwise the shape is filled at once.
    for (int y = rows.getY(); banded && y < rows.getBottom(); y += kBandRows)
    {
        // Undoes the narrowed clip at the end of each pass. Without it the next band would be cut
        // against this one and come out empty.
        juce::Graphics::ScopedSaveState probe (g);
        const auto b = band (y);
        // A band with nothing to draw does not count against banding, and the drawing loop passes
        // over it in the same way.
        if (! g.reduceClipRegion (b))
            continue;
        const auto got = g.getClipBounds();
        // A clip that spilled over its band would paint the shared row twice, which shows with a
        // see-through colour: 0.6 over 0.6 gives 0.84. The whole check runs before anything is
        // drawn, because falling back to one fill after some bands were painted would double those
        // too.
        banded = b.contains (got) && got.getX() == clip.getX() && got.getRight() == clip.getRight();
    }
    if (! banded)
    {
        g.fillPath (shape);
        return;
    }
    // A shape 150 rows high starting at row 10 is drawn as rows 10 to 74, 74 to 138 and 138 to
    // 160, the last band holding the remaining 22.
    for (int y = rows.getY(); y < rows.getBottom(); y += kBandRows)
    {
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (band (y)))
            g.fillPath (shape);
    }
}

void QorLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int width, int height,
                                    bool vertical, int thumbPosition, int thumbSize, bool, bool mouseDown)
{
    // A bar whose "classic" property is set is drawn classic even when the preference asks for
    // thin bars.
    const bool classic = ! getViewportMouseoverScrollMode() || (bool) bar.getProperties().getWithDefault ("classic", false);
    const float offset = classic ? 4.0f : 2.0f, thickness = classic ? 8.0f : 7.0f;
    juce::Rectangle<float> thumb;
    // The thumb is drawn 4 short at both ends: a position of 100 and a size of 40 give a shape
    // from 104 to 136. With no size the rectangle stays empty and is not used below.
    if (thumbSize > 0)
        thumb = vertical ? juce::Rectangle<float> (offset, (float) thumbPosition + 4, thickness, (float) thumbSize - 8)
                         : juce::Rectangle<float> ((float) thumbPosition + 4, offset, (float) thumbSize - 8, thickness);
    if (classic)
    {
        // The gradient runs across the bar, not along it, and the track is painted even when there
        // is no thumb.
        g.setGradientFill (classicGradient (vertical ? (float) width : 0.0f, vertical ? 0.0f : (float) height));
        g.fillRect (0, 0, width, height);
        g.setColour (grey (228));
        g.drawLine (0, 0, vertical ? 0.0f : (float) width, vertical ? (float) height : 0.0f);
        // The classic bar shows its empty track when the whole range is already in view. The thin
        // bar has no such test and goes by thumbSize alone.
        if (thumbSize > 0 && bar.getRangeLimit().getLength() > bar.getCurrentRange().getLength())
        {
            g.setColour (grey (195));
            fillPathInBands (g, roundedThumb (thumb));
        }
        return;
    }
    if (thumbSize <= 0)
        return;
    const juce::Path shape = roundedThumb (thumb);
    g.setColour (grey (115).withAlpha (mouseDown ? 0.67f : 0.6f));
    fillPathInBands (g, shape);
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    // the outline, stroked as the toolkit strokes a rounded rectangle
    juce::Path outline;
    // The stroke is turned into a path of its own, instead of calling strokePath, so that the
    // outline of a long thumb goes through the bands as well. The scale factor sets how finely the
    // curves are followed, not the size.
    juce::PathStrokeType (0.4f).createStrokedPath (outline, shape, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillPathInBands (g, outline);
}

// Splits the corner along its diagonal so that it continues both bars. The upper right half blends
// across the width, like a vertical bar above it, and the lower left half blends down the height,
// like a horizontal bar to its left.
void QorLookAndFeel::drawViewportCorner (juce::Graphics& g, int x, int y, int width, int height)
{
    g.saveState();
    g.setOrigin (x, y);
    juce::Path upper, lower;
    upper.addTriangle (0, 0, (float) width, 0, (float) width, (float) height);
    lower.addTriangle (0, 0, 0, (float) height, (float) width, (float) height);
    g.setGradientFill (classicGradient ((float) width, 0));
    g.fillPath (upper);
    g.setGradientFill (classicGradient (0, (float) height));
    g.fillPath (lower);
    g.restoreState();
}

// Used both to size the tooltip and to draw it, so the text wraps in the same places in both.
// Lines are balanced in length within a limit of 400.
juce::TextLayout QorLookAndFeel::tooltipLayout (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.append (text, systemFont (13.0f, juce::Font::plain), findColour (juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> QorLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> pos, juce::Rectangle<int> area)
{
    const auto layout = tooltipLayout (text);
    // The extra 8 and 4 become margins of about 4 and 2 on each side, because drawTooltip centres
    // the text.
    const int w = (int) layout.getWidth() + 8, h = (int) layout.getHeight() + 4;
    // The tip opens towards the middle of the area. With an area 1000 wide and a tip 120 wide, a
    // mouse at 900 puts it at 900 - 132 = 768, ending 12 short of the mouse, while a mouse at 100
    // puts it at 124. The same is done vertically, and the result is then pushed back inside the
    // area.
    return juce::Rectangle<int> (pos.x > area.getCentreX() ? pos.x - (w + 12) : pos.x + 24,
                                 pos.y > area.getCentreY() ? pos.y - (h + 6) : pos.y + 6, w, h)
        .constrainedWithin (area);
}

void QorLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    auto layout = tooltipLayout (text);
    const float w = layout.getWidth(), h = layout.getHeight();
    layout.draw (g, juce::Rectangle<float> ((width - w) * 0.5f, (height - h) * 0.5f, w, h));
}

// ---- text buttons ------------------------------------------------------------------------------

juce::Font QorLookAndFeel::getTextButtonFont (juce::TextButton& b, int buttonHeight)
{
    // Names LookAndFeel_V2 outright, which passes over whatever LookAndFeel_V1 would do.
    // drawButtonText below does likewise, so font and drawing come from the same class.
    return juce::LookAndFeel_V2::getTextButtonFont (b, buttonHeight);
}

void QorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down)
{
    juce::LookAndFeel_V2::drawButtonText (g, b, over, down);
}

// ---- popup menus -------------------------------------------------------------------------------

juce::Font QorLookAndFeel::getPopupMenuFont()
{
    return systemFont (14.0f, juce::Font::bold);
}

int QorLookAndFeel::getMenuWindowFlags()
{
    // Without the semi-transparent flag the menu's rounded corners and its 0.95 background could
    // not show what is behind them.
    return juce::ComponentPeer::windowIsSemiTransparent | juce::ComponentPeer::windowHasDropShadow;
}

void QorLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool separator, int standardHeight,
                                                int& width, int& height)
{
    if (separator)
    {
        width = 50;
        // A separator takes half the standard height, 11 for 22, or 10 when no standard height is
        // given.
        height = standardHeight > 0 ? standardHeight / 2 : 10;
        return;
    }
    juce::Font font (getPopupMenuFont());
    // Keeps the text to two thirds of the row: a standard height of 18 allows 12, so the 14-point
    // menu font is reduced to 12.
    if (standardHeight > 0 && font.getHeight() > (float) standardHeight / 1.5f)
        font.setHeight ((float) standardHeight / 1.5f);
    height = standardHeight >= 1 ? standardHeight : juce::roundToInt (font.getHeight() * popupItemHeightFactor);
    // Room for the left column is counted twice, once for the tick or picture and once for the
    // shortcut or arrow side. drawPopupMenuItem picks its left margin by the same rule, so the two
    // must change together.
    width = font.getStringWidth (text) + 2 * (popupLeftColumn != 0 ? popupLeftColumn : height);
}

void QorLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The toolbar form is an opaque gradient over the whole clip, without rounded corners.
    if (popupBackgroundInToolbar)
    {
        const float bottom = (float) g.getClipBounds().getHeight() - 1.0f;
        g.setGradientFill (juce::ColourGradient (grey (202), 0, 0, grey (202).darker (0.3f), 0, bottom, false));
        g.fillAll();
        return;
    }
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0, 0, (float) width, (float) height, 3.0f);
}

void QorLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool separator,
                                        bool active, bool highlighted, bool ticked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcut,
                                        const juce::Drawable* image, const juce::Colour* textColour)
{
    // Restores the caller's origin, font and colour on every way out, including the early return
    // for separators.
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (area.getPosition());
    const int width = area.getWidth(), height = area.getHeight();
    const float half = (float) height * 0.5f;
    if (separator)
    {
        // A dark line with a light one a pixel below it, both see-through, gives a groove that
        // works on any background colour.
        line (g, juce::Colour (0x33000000), 5.5f, half, (float) width - 5.5f, half);
        line (g, juce::Colour (0x66ffffff), 5.5f, half + 1, (float) width - 5.5f, half + 1);
        return;
    }
    juce::Colour colour;
    if (highlighted)
    {
        // A highlighted item takes its colours from the menu's highlight pair, and a text colour
        // of its own is ignored until the highlight leaves.
        const juce::Colour hi = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (juce::ColourGradient (hi, 0, 0, hi.darker (0.3f), 0, (float) height - 2, false));
        g.fillRect (1, 1, width - 2, height - 2);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
        colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    const float opacity = active ? 1.0f : 0.3f;

    juce::Font font (getPopupMenuFont());
    // A row 13 high allows a font of 10, so the 14-point menu font is cut to 10.
    if (font.getHeight() > (float) height / 1.3f)
        font.setHeight ((float) height / 1.3f);
    const int left = popupLeftColumn != 0 ? popupLeftColumn : height;

    // A picture takes the left column before a tick does, so an item with both shows just the
    // picture. It is shrunk to fit its box but not enlarged.
    if (image != nullptr)
    {
        const auto box = juce::Rectangle<float> (2, 2, (float) left - 4, (float) height - 4);
        image->drawWithin (g, box, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                           opacity);
    }
    else if (ticked)
    {
        const juce::Path tick (getTickShape (1.0f));
        const float ascent = font.getAscent();
        const auto box = juce::Rectangle<float> (2, half - ascent / 2, (float) left - 4, ascent);
        g.setColour (colour.withMultipliedAlpha (opacity));
        g.fillPath (tick, tick.getTransformToScaleToFit (box, true, juce::Justification::centred));
    }

    // This colour also serves the shortcut and the submenu arrow further down, so an inactive item
    // fades as a whole.
    g.setColour (colour.withMultipliedAlpha (opacity));
    g.setFont (font);
    // Stays on one line: a long title is squeezed to 70 percent of its width before it is cut
    // short.
    g.drawFittedText (text, left, 0, width - left - 4, height, juce::Justification::centredLeft, 1, 0.7f);

    if (shortcut.isNotEmpty())
    {
        juce::Font small (font);
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcut, left, 0, width - left - 8, height, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        // Sized from the full menu font, not the reduced one, so the arrow stays the same size in
        // low rows. Just its distance from the right edge follows the row height.
        const float a = 0.6f * getPopupMenuFont().getAscent();
        const float x = (float) width - 0.6f * (float) height;
        juce::Path arrow;
        arrow.addTriangle (x, half - a / 2, x, half + a / 2, x + 0.6f * a, half);
        g.fillPath (arrow);
    }
}

// ---- sliders and windows -------------------------------------------------------------------------

juce::Label* QorLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The slider that asked for the label takes ownership of it.
    auto* l = new juce::Label();
    l->setJustificationType (juce::Justification::centred);
    l->setFont (juce::Font ("Arial", 14.0f, juce::Font::plain));
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar
                     || slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    const juce::Colour text = slider.findColour (juce::Slider::textBoxTextColourId);
    const juce::Colour back = slider.findColour (juce::Slider::textBoxBackgroundColourId);
    const juce::Colour outline = slider.findColour (juce::Slider::textBoxOutlineColourId);
    l->setColour (juce::Label::textColourId, text);
    // In the bar styles the label lies over the bar itself, so its background is clear to let the
    // bar show. The editor that opens on it keeps 70 percent of the background colour, so that
    // what is typed stays readable.
    l->setColour (juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : back);
    l->setColour (juce::Label::outlineColourId, outline);
    l->setColour (juce::TextEditor::textColourId, text);
    l->setColour (juce::TextEditor::backgroundColourId, back.withAlpha (bar ? 0.7f : 1.0f));
    l->setColour (juce::TextEditor::outlineColourId, outline);
    return l;
}

void QorLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int width, int height,
                                                const juce::BorderSize<int>& border, juce::ResizableWindow&)
{
    // The top border's thickness is used for all four sides. A stroke is centred on its path, so
    // insetting by half keeps it inside the window: with t = 4 the path lies at 2 and the stroke
    // covers 0 to 4.
    const float t = (float) border.getTop();
    g.setColour (juce::Colours::darkgrey);
    g.drawRoundedRectangle (t / 2, t / 2, (float) width - t, (float) height - t, 15.0f, t);
}

// ---- tabs ------------------------------------------------------------------------------------------

int QorLookAndFeel::getTabButtonOverlap (int)
{
    return 4;
}

int QorLookAndFeel::getTabButtonSpaceAroundImage()
{
    return 4;
}

int QorLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int depth)
{
    const juce::String text = button.getButtonText().trim();
    // Adds 4 of overlap on each side and 30 of space. A title 10 wide gives 48, which is raised to
    // 60, except for a tab titled "?", which stays narrow.
    const int width = tabFont().getStringWidth (text) + 2 * getTabButtonOverlap (depth) + 30;
    return text == "?" ? width : juce::jmax (60, width);
}

void QorLookAndFeel::createTabButtonShape (juce::TabBarButton& button, juce::Path& p, bool, bool)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // The slanted or upright sides are drawn in by i, the overlap plus half a pixel. The shape
    // reaches o beyond the button on the side facing the page, so the outline along that side
    // falls outside the button.
    const float i = (float) getTabButtonOverlap (button.getHeight()) + 0.5f, o = 4.5f;
    juce::Path s;
    auto poly = [&s] (std::initializer_list<juce::Point<float>> pts) {
        bool first = true;
        for (auto pt : pts)
        {
            if (first)
                s.startNewSubPath (pt);
            else
                s.lineTo (pt);
            first = false;
        }
        s.closeSubPath();
    };
    switch (button.getTabbedButtonBar().getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            poly ({ { w, 0 }, { 0, i }, { 0, h - i }, { w, h }, { w + o, h + o }, { w + o, -o } });
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            poly ({ { 0, 0 }, { w, i }, { w, h - i }, { 0, h }, { -o, h + o }, { -o, -o } });
            break;
        case juce::TabbedButtonBar::TabsAtBottom:
            poly ({ { 0, 0 }, { i, h }, { w - i, h }, { w, 0 }, { w + o, -o }, { -o, -o } });
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        default:
            // Tabs at the top have upright sides standing on a low foot, 2 high, that runs past
            // the button on both sides. The other three orientations are plain trapezoids.
            poly ({ { -o, h + 0.5f }, { w + o, h + 0.5f }, { w + o, h - 1.5f }, { w - i, h - 1.5f },
                    { w - i, 0.5f }, { i, 0.5f }, { i, h - 1.5f }, { -o, h - 1.5f }, { -o, h + 0.5f } });
            break;
    }
    p = s.createPathWithRoundedCorners (5.0f);
}

void QorLookAndFeel::fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& p, bool, bool)
{
    const bool active = windowIsActive (button), front = button.isFrontTab();
    const auto r = p.getBounds();
    const float x = r.getX(), y = r.getY(), right = r.getRight(), bottom = r.getBottom();
    // The front tab looks the same whether or not the window is active. The others are darker in
    // an active window and take the front tab's two greys in an inactive one, where the lines
    // below tell them apart.
    if (front)
        g.setGradientFill (juce::ColourGradient (grey (234), 0, y, grey (204), 0, bottom - 2, false));
    else
        g.setGradientFill (juce::ColourGradient (grey (active ? 200 : 234), 0, y, grey (active ? 165 : 204), 0, bottom,
                                                 false));
    g.fillPath (p);
    g.setColour (grey (active ? 125 : 190));
    g.strokePath (p, juce::PathStrokeType (0.5f));
    const juce::Colour dark = grey (active ? 79 : 180);
    if (front)
    {
        line (g, grey (251), x + 13, y + 1, right - 13, y + 1);
        line (g, grey (216), x + 8, bottom - 1, right - 8, bottom - 1);
        line (g, grey (220), x + 4, bottom - 1, x + 8, bottom - 1);
        line (g, grey (220), right - 4, bottom - 1, right - 8, bottom - 1);
        // The front tab gets the dark base line just for 4 pixels at each foot, leaving the middle
        // open towards the page. The tabs behind it get that line across nearly their whole width.
        line (g, dark, x + 1, bottom - 2, x + 5, bottom - 2);
        line (g, dark, right - 1, bottom - 2, right - 5, bottom - 2);
    }
    else
    {
        line (g, grey (active ? 208 : 240), x + 13, y + 1, right - 13, y + 1);
        line (g, dark, x + 4, bottom - 2, right - 4, bottom - 2);
        line (g, grey (228), x + 8, bottom - 1, right - 8, bottom - 1);
    }
}

void QorLookAndFeel::drawTabText (juce::TabBarButton& button, juce::Graphics& g, int x, int y, int w, int h)
{
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const bool vertical = orientation == juce::TabbedButtonBar::TabsAtLeft
                          || orientation == juce::TabbedButtonBar::TabsAtRight;
    // The text is laid out as if the tab were horizontal, so length runs along the tab and depth
    // across it, and a transform then turns it into place.
    const float length = (float) (vertical ? h : w), depth = (float) (vertical ? w : h);
    juce::Font font (tabFont());
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::GlyphArrangement text;
    // One line for every 12 of depth, but at least one: 21 gives one line and 24 gives two. Text
    // that is still too long is squeezed to 70 percent.
    text.addFittedText (font, button.getButtonText().trim(), 0, 0, length, depth,
                        juce::Justification::centredTop, juce::jmax (1, (int) (depth / 12.0f)), 0.7f);

    const float t = (float) y + std::floor ((float) h * 0.5f - font.getHeight() * 0.5f + 0.5f);
    juce::AffineTransform at;
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            at = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated ((float) x, t + (float) h);
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            at = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated ((float) (x + w), t);
            break;
        default:
            at = juce::AffineTransform::translation ((float) x, t + 1);
            break;
    }
    // The pale copy goes first and the real text one pixel above it, which makes the letters look
    // pressed in. In the unrotated case the extra 1 in the translation makes up for that step, so
    // the real text lands at t.
    g.setColour (grey (215));
    text.draw (g, at);
    g.setColour (grey (windowIsActive (button) ? 0 : 120));
    text.draw (g, at.translated (0, -1));
}

void QorLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const int overlap = getTabButtonOverlap (button.getHeight());
    const int w = button.getWidth(), h = button.getHeight();
    // The overlap is taken off along the tab's length, the part shared with its neighbours: a
    // horizontal tab 100 wide keeps its text between 4 and 96.
    if (button.getTabbedButtonBar().isVertical())
        drawTabText (button, g, 0, overlap, w, h - 2 * overlap);
    else
        drawTabText (button, g, overlap, 0, w - 2 * overlap, h);
}

void QorLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool over, bool down)
{
    juce::Path shape;
    createTabButtonShape (button, shape, over, down);
    fillTabButtonShape (button, g, shape, over, down);
    drawTabButtonText (button, g, over, down);
}

// Darkens the fifth of the bar next to the page, from 15 percent black at the page side to
// nothing, and then draws a one-pixel light line along that side.
void QorLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h)
{
    const juce::Colour shadow = grey (0).withAlpha (0.15f), clear = grey (0).withAlpha (0.0f);
    juce::Rectangle<int> band, edge;
    juce::Point<float> from, to;
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtBottom:
            band = { 0, 0, w, (int) (0.2f * (float) h) };
            from = { 0, 0 };
            to = { 0, 0.2f * (float) h };
            edge = { 0, 0, w, 1 };
            break;
        case juce::TabbedButtonBar::TabsAtLeft:
            band = { (int) (0.8f * (float) w), 0, w - (int) (0.8f * (float) w), h };
            from = { (float) w, 0 };
            to = { 0.8f * (float) w, 0 };
            edge = { w - 1, 0, 1, h };
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            band = { 0, 0, (int) (0.2f * (float) w), h };
            from = { 0, 0 };
            to = { 0.2f * (float) w, 0 };
            edge = { 0, 0, 1, h };
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        default:
            // The height is taken as what remains after the rounded start, so the band always
            // reaches the edge: at h = 21 it starts at 16 and is 5 high.
            band = { 0, (int) (0.8f * (float) h), w, h - (int) (0.8f * (float) h) };
            from = { 0, (float) h };
            to = { 0, 0.8f * (float) h };
            edge = { 0, h - 1, w, 1 };
            break;
    }
    g.setGradientFill (juce::ColourGradient (shadow, from, clear, to, false));
    g.fillRect (band.expanded (2));
    g.setColour (grey (228));
    g.fillRect (edge);
}

juce::Button* QorLookAndFeel::createTabBarExtrasButton()
{
    // Draws in a space where the disc spans 0 to 100. ImageFitted scales the result to the button,
    // so just the proportions matter.
    auto image = [] (juce::Colour shapeColour) {
        auto d = std::make_unique<juce::DrawableComposite>();
        juce::Path circle;
        circle.addEllipse (-10, -10, 120, 120);
        juce::DrawablePath back;
        back.setPath (circle);
        back.setFill (juce::Colour (0x99ffffff));
        // The paths are locals, so heap copies are added. The composite deletes its children,
        // which is why the pointers are released to it.
        d->addAndMakeVisible (back.createCopy().release());
        juce::Path shape;
        shape.addEllipse (0, 0, 100, 100);
        shape.addRectangle (22, 43, 56, 14);
        shape.addRectangle (43, 22, 14, 21);
        shape.addRectangle (43, 57, 14, 21);
        // With this rule a rectangle inside the circle becomes a hole, so the plus is cut out and
        // the pale disc behind shows through. The plus is made of three rectangles that touch but
        // do not overlap, because a doubly covered part would be filled again.
        shape.setUsingNonZeroWinding (false);
        juce::DrawablePath front;
        front.setPath (shape);
        front.setFill (shapeColour);
        d->addAndMakeVisible (front.createCopy().release());
        d->resetBoundingBoxToContentArea();
        return d;
    };
    auto normal = image (juce::Colour (0x59000000));
    auto over = image (juce::Colour (0xcc000000));
    auto* b = new juce::DrawableButton ("tabs", juce::DrawableButton::ImageFitted);
    // The button keeps copies of the two images, so the originals may go when the function
    // returns.
    b->setImages (normal.get(), over.get());
    return b;
}

// ---- table headers -------------------------------------------------------------------------------

void QorLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const int w = header.getWidth(), h = header.getHeight();
    g.fillAll (juce::Colours::white);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd4d4d4), 0, (float) h, juce::Colour (0xffededed), 0, 0,
                                             false));
    g.fillRect (0, 0, w, h);
    g.setColour (grey (0).withAlpha (0.2f));
    g.fillRect (0, h - 1, w, 1);
    // Counts visible columns only and puts a divider in each one's last pixel. The dividers stop
    // one pixel short of the bottom, since crossing the see-through bottom line would leave darker
    // dots.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).getRight() - 1, 0, 1, h - 1);
}

void QorLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& name,
                                            int, int width, int height, bool over, bool down, int flags)
{
    if (down)
        g.fillAll (juce::Colour (0x8899aadd));
    else if (over)
        g.fillAll (juce::Colour (0x5599aadd));
    // The right limit for the name; it moves left when a sort arrow is drawn.
    float r = (float) width - 6;
    const bool forwards = (flags & juce::TableHeaderComponent::sortedForwards) != 0;
    if (forwards || (flags & juce::TableHeaderComponent::sortedBackwards) != 0)
    {
        const float s = (float) height * 0.3f, x = r - 1.25f * s, f = forwards ? 0.4f : 0.6f;
        const float hh = (float) height;
        juce::Path p;
        // With f = 0.4 in a header 20 high the base lies at 12 and the tip at 8, so the arrow
        // points up. With 0.6 the two change places and it points down.
        p.addTriangle (x, hh - f * hh, x + s / 2, f * hh, x + s, hh - f * hh);
        g.setColour (grey (0).withAlpha (0.6f));
        g.fillPath (p);
        // Keeps the name clear of the arrow. In a column 100 wide and 20 high the limit goes from
        // 94 to 86.5, which leaves the name 82.
        r = x;
    }
    g.setColour (grey (0));
    g.setFont (juce::Font ("Arial", 14.0f, juce::Font::bold));
    g.drawFittedText (name, 4, 0, (int) r - 4, height, juce::Justification::centredLeft, 1, 0.7f);
}

// ---- toolbars and bars ---------------------------------------------------------------------------

void QorLookAndFeel::paintToolbarBackground (juce::Graphics& g, int width, int height, juce::Toolbar& toolbar)
{
    paintBarBackground (g, width, height, toolbar.isVertical(), windowIsActive (toolbar));
}

void QorLookAndFeel::paintToolbarButtonBackground (juce::Graphics& g, int width, int height, bool over, bool down,
                                                   juce::ToolbarItemComponent&)
{
    if (! over && ! down)
        return;
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (1.5f, 1.5f, (float) width - 3, (float) height - 3, 4.0f, 2.0f);
}

void QorLookAndFeel::paintBarBackground (juce::Graphics& g, int width, int height, bool vertical, bool active)
{
    const juce::Colour base = grey (active ? 202 : 232);
    const juce::Colour second = base.darker (active ? 0.25f : 0.1f);
    // The shading runs across the bar's thickness: over the width when it is vertical, over the
    // height otherwise.
    g.setGradientFill (vertical ? juce::ColourGradient (base, 0, 0, second, (float) width - 1, 0, false)
                                : juce::ColourGradient (base, 0, 0, second, 0, (float) height - 1, false));
    g.fillAll();
}

void QorLookAndFeel::paintStatusBarBackground (juce::Graphics& g, int width, int height, bool, bool active)
{
    g.fillAll (grey (active ? 202 : 232));
    g.setColour (juce::Colour (0x4c000000));
    // Both lines are half a pixel thick, so at a scale of 1 they cover half a row and come out at
    // about half the colour's strength.
    g.fillRect (0.5f, 0.5f, (float) width - 1, 0.5f);
    g.fillRect (0.5f, (float) height - 0.5f, (float) width - 1, 0.5f);
}

void QorLookAndFeel::fillHeaderBackground (juce::Graphics& g, int width, int height, bool selected, bool bottomLine)
{
    juce::Colour top (236, 237, 250), middle (225, 228, 243), middle2 (219, 221, 239), bottom (189, 192, 212),
        rule (153, 153, 153);
    if (selected)
        for (auto* c : { &top, &middle, &middle2, &bottom, &rule })
            *c = c->darker (0.4f);
    juce::ColourGradient grad (top, 0, 0, bottom, 0, (float) height - 1, false);
    // Two stops one hundredth apart give a sharp step in the middle of the header, with a soft
    // blend above and below it.
    grad.addColour (0.5, middle);
    grad.addColour (0.51, middle2);
    g.setGradientFill (grad);
    g.fillAll();
    g.setColour (rule);
    g.fillRect (0, 0, width, 1);
    if (bottomLine)
        g.fillRect (0, height - 1, width, 1);
}

void QorLookAndFeel::drawDisclosureTriangle (juce::Graphics& g, juce::Colour colour, int, int height, bool open, bool)
{
    // Height is used just to centre the triangle. It stays between 9 and 18 across, which is why
    // paintSectionHeader starts its title at 23.
    const float c = (float) height * 0.5f;
    juce::Path p;
    if (open)
        p.addTriangle (9, c - 4, 13.5f, c + 4, 18, c - 4);
    else
        p.addTriangle (10, c - 4.5f, 17, c, 10, c + 4.5f);
    g.setColour (colour);
    g.fillPath (p);
}

void QorLookAndFeel::paintSectionHeader (juce::Graphics& g, int width, int height, bool selected,
                                         const juce::String& title, bool showTriangle, bool open,
                                         const juce::Font& font, const juce::String& rightText, bool bottomLine)
{
    fillHeaderBackground (g, width, height, selected, bottomLine);
    const juce::Colour colour = selected ? juce::Colours::white : grey (60);
    if (showTriangle)
        drawDisclosureTriangle (g, colour, width, height, open, selected);
    const int x = showTriangle ? 23 : 4;
    g.setColour (colour);
    g.setFont (font);
    g.drawText (title, x, 0, width - x, height, juce::Justification::centredLeft, true);
    // The right-hand text appears only in an open section, and only when the title ends before it.
    // With a width of 200, a text of 40 and a title of 100 starting at 23, 123 is below 155, so it
    // is drawn at 155.
    if (open && rightText.isNotEmpty())
    {
        const int rw = font.getStringWidth (rightText);
        if (font.getStringWidth (title) + x < width - 5 - rw)
            g.drawText (rightText, width - 5 - rw, 0, rw + 5, height, juce::Justification::centredLeft, true);
    }
}

void QorLookAndFeel::paintRowItem (juce::Graphics& g, int width, int height, bool selected, bool plainBackground,
                                   const juce::Font& font, const juce::Image& image, const juce::String& title,
                                   const juce::String& secondary)
{
    // Selection wins over plainBackground, which merely chooses between white and the pale blue.
    g.setColour (selected ? juce::Colour (70, 136, 197) : plainBackground ? juce::Colours::white : juce::Colour (243, 246, 249));
    g.fillRect (0, 0, width, height);
    const juce::Colour colour = selected ? juce::Colours::white : grey (60);
    // The picture is drawn at its own size, so one wider than 24 would reach the title at 36.
    // Without a picture its place stays empty and the titles still line up.
    if (image.isValid())
        g.drawImageAt (image, 12, 4);
    const juce::Font bold (font.boldened());
    g.setColour (colour);
    g.setFont (bold);
    g.drawText (title, 36, 0, width - 36, height, juce::Justification::centredLeft, true);
    if (secondary.isNotEmpty())
    {
        // Measured in the bold font because the title was drawn in it; the plain width would
        // usually be smaller and let the second text run into the title. A title 80 wide puts the
        // second text at 116.
        const int tw = bold.getStringWidth (title);
        g.setFont (font);
        g.drawText (" - " + secondary, 36 + tw, 0, width - tw - 36, height, juce::Justification::centredLeft, true);
    }
}
