// juceext/QorLookAndFeel.h: the application's look-and-feel, installed as the
// toolkit default when the view layer starts: grey, flat-gradient scroll bars
// without arrow buttons, the viewport corner between two scroll bars, rounded
// grey buttons, tooltips and the "Sans Serif" family mapped to the default
// sans-serif. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorLookAndFeel : public juce::LookAndFeel_V1
{
public:
    QorLookAndFeel();
    ~QorLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int, int, int, bool, bool, bool) override {}
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbPosition, int thumbSize, bool mouseOver, bool mouseDown) override;
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize (juce::ScrollBar&) override { return 0; }
    // Flat scroll bars: no drop shadow, which would blur each bar again on every repaint of a view.
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    juce::Rectangle<int> getTooltipBounds (const juce::String&, juce::Point<int>, juce::Rectangle<int>) override;
    void drawTooltip (juce::Graphics&, const juce::String&, int width, int height) override;

    // Overlay scroll bars (shown on mouse-over) by the "setscrollbarmode" preference.
    virtual bool getViewportMouseoverScrollMode();
    // The square between a horizontal and a vertical scroll bar.
    virtual void drawViewportCorner (juce::Graphics&, int x, int y, int width, int height);

    // A rounded path whose four corners are each rounded or square.
    static void createRoundedPath (juce::Path&, float x, float y, float w, float h, float radius,
                                   bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);

    double popupItemHeightFactor = 1.5;
    int popupLeftColumn = 0;
    bool popupBackgroundInToolbar = false;

private:
    juce::TextLayout tooltipLayout (const juce::String&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorLookAndFeel)
};
