// The data view's small cell editors besides the text cell: check box, slider,
// colour and menu. Each is made for one visible cell, reads the cell's value
// through the data view component (setState) and writes edits back through
// it, between begin-change and end-change reports. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "jpatcherlib/dataview/DataTableComponent.h"

// The toggle of a check-box cell: a small box centred in the cell, ticked
// when on; the cell's colour shows around it.
class CellToggle final : public juce::ToggleButton
{
public:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// Check box (component type 1).
class CheckBoxCustomComponent final : public DataTableComponent,
                                      private juce::Button::Listener
{
public:
    CheckBoxCustomComponent (DataViewComponent& owner, long options);
    ~CheckBoxCustomComponent() override;

    void setState() override;
    bool returnKeyPressed() override;
    void resized() override;
    juce::ToggleButton& getButton() noexcept { return button; }

private:
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override;

    CellToggle button;
    int lastValue = 0;
    bool clicked = false;
};

// Slider (component type 3). Options: 1 no text box, 2 range 0 to 1.
class SliderCustomComponent final : public DataTableComponent,
                                    private juce::Slider::Listener
{
public:
    SliderCustomComponent (DataViewComponent& owner, long options);
    ~SliderCustomComponent() override;

    void setState() override;
    void resized() override;
    juce::Slider& getSlider() noexcept { return slider; }

private:
    void sliderValueChanged (juce::Slider*) override;

    juce::Slider slider;
};

// The link between a colour cell and the colour editor shown for it: the
// editor reports each gesture through the callback with a code (1 first
// change, 2 further change, 3 gesture ended, 4 detached) and the colour
// (null for codes 3 and 4).
class CellColourProxy
{
public:
    using Callback = std::function<void (long code, const juce::Colour* colour)>;
    explicit CellColourProxy (Callback cb) : callback (std::move (cb)) {}
    ~CellColourProxy();

    // Shows the colour editor with a colour, following this proxy.
    void enable (juce::Colour colour);
    // The editor follows a colour set by the cell itself.
    void setColour (juce::Colour colour);
    // What the editor reports.
    void colourChanged (juce::Colour colour);
    void gestureEnded();
    void detach();
    bool isEnabled() const noexcept { return enabled; }

    // What the proxy holds of the editor shown for it: how to show it a colour
    // and how to close it.
    struct Editor {
        std::function<void (juce::Colour)> show;
        std::function<void()> close;
    };
    // Shows an editor for a proxy; replaceable, so that a program with no
    // display can stand in.
    static std::function<Editor (CellColourProxy&, juce::Colour)> showEditor;

private:
    Callback callback;
    Editor editor;
    bool enabled = false;
    bool inGesture = false;
};

// Colour (component type 4): a swatch; a click opens the colour editor, a
// drag carries the colour away, a colour dropped on it is taken.
class ColorCustomComponent final : public DataTableComponent,
                                   public juce::DragAndDropTarget
{
public:
    ColorCustomComponent (DataViewComponent& owner, long options);
    ~ColorCustomComponent() override;

    void setState() override;
    bool returnKeyPressed() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override;

    void popUpColourSelector();
    juce::Colour getColour() const noexcept { return colour; }
    CellColourProxy* getProxy() noexcept { return proxy.get(); }
    bool isSelectorShowing() const noexcept { return selectorShowing; }
    juce::Image createColorBox() const;

private:
    void proxyCallback (long code, const juce::Colour* c);
    void notifyBegin();
    void notifyEnd();
    void handleColorChange (juce::Colour c);

    juce::Colour colour { juce::Colours::black };
    bool selectorShowing = false;
    bool changeOpen = false;
    bool dragOver = false;
    std::unique_ptr<CellColourProxy> proxy;
};

// Menu (component type 5). Options: 1 the value is the chosen item's index;
// 2 font menu; 4 painted as a plain cell; 8 a mouse-down selects the row
// first; 0x10 "Show Fonts" disabled; 0x20 the font menu offers "Clear".
class MenuCustomComponent final : public DataTableComponent
{
public:
    MenuCustomComponent (DataViewComponent& owner, long options);

    void setState() override;
    bool returnKeyPressed() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void popupMenu();
    int getCurrentItem() const noexcept { return currentItem; }
    // Builds the font menu around the current font name; answers the menu row
    // of the current name (-1 none).
    int populateFontMenu (juce::PopupMenu& menu, t_symbol* current);

private:
    int currentItem = -1;
    std::vector<t_symbol*> recentFonts;
    std::vector<t_symbol*> favoriteFonts;
};

// The font panel's recently used and favourite font names, as the font menus
// of cells offer them.
namespace cellfonts {
void addRecent (t_symbol* name);
std::vector<t_symbol*> recent();
void addFavorite (t_symbol* name);
std::vector<t_symbol*> favorites();
void clear();
// What choosing "Show Fonts" does: shows the font panel for the data view's
// client (jdataview_updatefontpanelforclient). Replaceable for tests.
extern std::function<void (t_object* dataview)> showFontPanel;
} // namespace cellfonts
