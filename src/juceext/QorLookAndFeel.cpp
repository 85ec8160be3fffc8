// juceext/QorLookAndFeel.cpp: see the header. Main thread only.
#include "juceext/QorLookAndFeel.h"

#include "qor/qor.h"

namespace {

juce::Colour grey (int n)
{
    return juce::Colour ((juce::uint8) n, (juce::uint8) n, (juce::uint8) n);
}

bool windowIsActive (juce::Component& c)
{
    if (auto* top = c.getTopLevelComponent())
        if (auto* w = dynamic_cast<juce::TopLevelWindow*> (top))
            return w->isActiveWindow();
    return false;
}

juce::ColourGradient classicGradient (float x2, float y2)
{
    juce::ColourGradient g (grey (242), 0, 0, grey (239), x2, y2, false);
    g.addColour (0.7, grey (253));
    return g;
}

}  // namespace

QorLookAndFeel::QorLookAndFeel()
{
    setColour (juce::PopupMenu::headerTextColourId, juce::Colours::grey);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour ((juce::uint8) 198, (juce::uint8) 198, (juce::uint8) 198, 0.95f));
}

QorLookAndFeel::~QorLookAndFeel() = default;

juce::Typeface::Ptr QorLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == "Sans Serif")
    {
        juce::Font f (font);
        f.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
        return juce::LookAndFeel_V1::getTypefaceForFont (f);
    }
    return juce::LookAndFeel_V1::getTypefaceForFont (font);
}

void QorLookAndFeel::createRoundedPath (juce::Path& p, float x, float y, float w, float h, float r,
                                        bool tl, bool tr, bool bl, bool br)
{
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
    createRoundedPath (p, 0.5f, 2.5f, (float) b.getWidth() - (right ? 0.0f : 1.0f), (float) b.getHeight() - 5.0f, 3.0f,
                       ! left, ! right, ! left, ! right);
    juce::Colour top = b.getToggleState() ? grey (250) : grey (202).brighter (0.5f);
    juce::Colour bottom = top.darker (0.3f);
    if (down)
        std::swap (top, bottom);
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

bool QorLookAndFeel::getViewportMouseoverScrollMode()
{
    const long mode = (long) preferences_getlong ("setscrollbarmode");
    return mode == 0;
}

int QorLookAndFeel::getDefaultScrollbarWidth()
{
    return getViewportMouseoverScrollMode() ? 11 : 15;
}

void QorLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int width, int height,
                                    bool vertical, int thumbPosition, int thumbSize, bool, bool mouseDown)
{
    const bool classic = ! getViewportMouseoverScrollMode() || (bool) bar.getProperties().getWithDefault ("classic", false);
    const float offset = classic ? 4.0f : 2.0f, thickness = classic ? 8.0f : 7.0f;
    juce::Rectangle<float> thumb;
    if (thumbSize > 0)
        thumb = vertical ? juce::Rectangle<float> (offset, (float) thumbPosition + 4, thickness, (float) thumbSize - 8)
                         : juce::Rectangle<float> ((float) thumbPosition + 4, offset, (float) thumbSize - 8, thickness);
    if (classic)
    {
        g.setGradientFill (classicGradient (vertical ? (float) width : 0.0f, vertical ? 0.0f : (float) height));
        g.fillRect (0, 0, width, height);
        g.setColour (grey (228));
        g.drawLine (0, 0, vertical ? 0.0f : (float) width, vertical ? (float) height : 0.0f);
        if (thumbSize > 0 && bar.getRangeLimit().getLength() > bar.getCurrentRange().getLength())
        {
            g.setColour (grey (195));
            g.fillRoundedRectangle (thumb, 4.0f);
        }
        return;
    }
    if (thumbSize <= 0)
        return;
    g.setColour (grey (115).withAlpha (mouseDown ? 0.67f : 0.6f));
    g.fillRoundedRectangle (thumb, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.drawRoundedRectangle (thumb, 4.0f, 0.4f);
}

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

juce::TextLayout QorLookAndFeel::tooltipLayout (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.append (text, juce::Font (13.0f), juce::Colours::black);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> QorLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> pos, juce::Rectangle<int> area)
{
    const auto layout = tooltipLayout (text);
    const int w = (int) layout.getWidth() + 8, h = (int) layout.getHeight() + 4;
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
