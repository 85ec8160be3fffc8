// juceext/QorLookAndFeel.h: the application's look-and-feel, installed as the
// toolkit default when the view layer starts: grey, flat-gradient scroll bars
// without arrow buttons, the viewport corner between two scroll bars, rounded
// grey buttons, popup menus, tooltips, slider text boxes, window borders,
// tabs, table headers and toolbars, and the "Sans Serif" family mapped to the
// default sans-serif. Many painters paint darker in the active window. Also
// the painters the program's own components call for bars, section headers
// and list rows. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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
    // Fills a shape as g.fillPath does, pixel for pixel, a band of rows at a
    // time: the toolkit's table for a fill spans every row of the clip, so a
    // tall clip (a scroll bar) would make and clear a table as tall as the
    // clip for a shape a few pixels wide, in fresh pages on a first frame.
    // Bands are only used where a clip to whole rows is exact (one pixel per
    // unit, a whole origin) and keeps the clip's columns; otherwise the
    // shape is filled at once.
    static void fillPathInBands (juce::Graphics&, const juce::Path&);
    int getScrollbarButtonSize (juce::ScrollBar&) override { return 0; }
    // Flat scroll bars: no drop shadow, which would blur each bar again on every repaint of a view.
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    juce::Rectangle<int> getTooltipBounds (const juce::String&, juce::Point<int>, juce::Rectangle<int>) override;
    void drawTooltip (juce::Graphics&, const juce::String&, int width, int height) override;

    // Text buttons: the toolkit's plain look (not the old-school one).
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool over, bool down) override;

    // Popup menus: the "system_fontname" font, 14 bold; a left column for
    // ticks and images (the item height when popupLeftColumn is 0).
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool separator, bool active,
                            bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcut, const juce::Drawable* image,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool separator, int standardHeight, int& width,
                                    int& height) override;
    int getMenuWindowFlags() override;
    // The toolbar paints the backgrounds of the menus it opens in its own style.
    void setDrawPopupMenuBackgroundIsInToolbar (bool inToolbar) { popupBackgroundInToolbar = inToolbar; }

    // Menu bar titles: the toolkit's width (text plus the bar's height) while
    // every title fits; in a narrower bar the space beside each title shrinks
    // (to no less than 6 pixels) so that the last titles are not cut off.
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    // The menu bar's background: its see-through colour over the window, as
    // the toolkit's plain look fills it, through the fill the drawing layer
    // hands over at start-up (one that blends a plain background once, not
    // pixel by pixel); g.fillAll until then.
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool, juce::MenuBarComponent&) override;
    using SeeThroughFill = void (*) (juce::Graphics&, juce::Colour);
    static void setSeeThroughFill (SeeThroughFill) noexcept;

    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawResizableWindowBorder (juce::Graphics&, int width, int height, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;

    // Tabs: rounded grey tabs, a shadow band where they meet the content.
    void createTabButtonShape (juce::TabBarButton&, juce::Path&, bool over, bool down) override;
    void fillTabButtonShape (juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool over, bool down) override;
    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool over, bool down) override;
    int getTabButtonOverlap (int depth) override;
    int getTabButtonSpaceAroundImage() override;
    int getTabButtonBestWidth (juce::TabBarButton&, int depth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool over, bool down) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int width, int height) override;
    juce::Button* createTabBarExtrasButton() override;
    // The tab's text, drawn in (x, y, w, h) of the tab.
    void drawTabText (juce::TabBarButton&, juce::Graphics&, int x, int y, int w, int h);

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& name, int id,
                                int width, int height, bool over, bool down, int flags) override;

    void paintToolbarBackground (juce::Graphics&, int width, int height, juce::Toolbar&) override;
    void paintToolbarButtonBackground (juce::Graphics&, int width, int height, bool over, bool down,
                                       juce::ToolbarItemComponent&) override;

    // Painters of the program's own components.
    static void paintBarBackground (juce::Graphics&, int width, int height, bool vertical, bool active);
    static void paintStatusBarBackground (juce::Graphics&, int width, int height, bool vertical, bool active);
    static void fillHeaderBackground (juce::Graphics&, int width, int height, bool selected, bool bottomLine);
    static void drawDisclosureTriangle (juce::Graphics&, juce::Colour, int width, int height, bool open, bool selected);
    static void paintSectionHeader (juce::Graphics&, int width, int height, bool selected, const juce::String& title,
                                    bool showTriangle, bool open, const juce::Font&, const juce::String& rightText,
                                    bool bottomLine);
    static void paintRowItem (juce::Graphics&, int width, int height, bool selected, bool plainBackground,
                              const juce::Font&, const juce::Image&, const juce::String& title,
                              const juce::String& secondary);
    // Whether the nearest top-level window holding the component is the active one.
    static bool isInActiveWindow (juce::Component&);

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

    // Makes the typeface of a family in its plain style on a thread of its
    // own and loads the glyphs of text into it (their outlines and kerning,
    // slow in a fresh process), so the first window's first text finds them
    // loaded. Called once this is the toolkit's default look-and-feel, before
    // the first window is asked for. Every typeface the toolkit makes comes
    // through getTypefaceForFont, which first waits for the thread; the first
    // lookup of that family and style then gets the loaded typeface. So no
    // typeface is made on the main thread while the thread runs.
    void startTypefaceWarmUp (const juce::String& family, const juce::String& text);
    // Waits for that thread (nothing when none runs).
    void finishTypefaceWarmUp();

private:
    juce::TextLayout tooltipLayout (const juce::String&) const;

    struct TypefaceWarmUp;
    std::unique_ptr<TypefaceWarmUp> warmUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorLookAndFeel)
};
