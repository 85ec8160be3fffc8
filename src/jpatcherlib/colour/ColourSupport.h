// The colour selector: an HSV field with a hue strip, red/green/blue/alpha
// sliders read in one of three number modes, mode and swatch buttons, a
// draggable preview and (ColourSelectorWithSwatches) a grid of 56 swatches
// shared by every selector and kept in "swatches.qorswatches" in the
// preferences folder. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

class JColourSelector;

// One colour channel, 0 to 255 in steps of 1; its text follows the owner's display mode.
class JColourComponentSlider : public juce::Slider
{
public:
    JColourComponentSlider (const juce::String& name, JColourSelector& owner);
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

private:
    JColourSelector& owner;
};

class ColourTextButton : public juce::TextButton
{
public:
    ColourTextButton (const juce::String& text, int id);
    int getId() const noexcept { return id; }
    juce::Font getFont() const { return font; }

private:
    int id;
    juce::Font font;
};

class JColourSpaceMarker : public juce::Component
{
public:
    JColourSpaceMarker() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override;
};

class JHueSelectorMarker : public juce::Component
{
public:
    JHueSelectorMarker() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override;
};

// Saturation across, brightness down, at the owner's hue.
class JColourSpaceView : public juce::Component
{
public:
    JColourSpaceView (JColourSelector& owner, float& h, float& s, float& v, int edge);
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void resized() override { updateMarker(); }
    void updateIfNeeded();   // repaints when the hue changed; moves the marker
    void updateMarker();
    float getLastPaintedHue() const noexcept { return lastHue; }
    JColourSpaceMarker& getMarker() noexcept { return marker; }

private:
    JColourSelector& owner;
    float &h, &s, &v;
    float lastHue;
    JColourSpaceMarker marker;
    int edge;
};

class JHueSelectorComp : public juce::Component
{
public:
    JHueSelectorComp (JColourSelector& owner, float& h, float& s, float& v, int edge);
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void resized() override { updateMarker(); }
    void updateMarker();
    JHueSelectorMarker& getMarker() noexcept { return marker; }

private:
    JColourSelector& owner;
    float& h;
    JHueSelectorMarker marker;
    int edge;
};

// A checkered preview of the current colour; dragging it drags the colour.
class ColourDisplayComp : public juce::Component
{
public:
    explicit ColourDisplayComp (JColourSelector& o) : owner (o) {}
    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    JColourSelector& owner;
};

class SwatchComponent : public juce::Component
{
public:
    SwatchComponent (JColourSelector& owner, int index);
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    int getIndex() const noexcept { return index; }
    bool isHovered() const noexcept { return hovered; }

private:
    JColourSelector& owner;
    int index;
    bool hovered = false;
};

class JColourSelector : public juce::Component,
                        public juce::ChangeBroadcaster,
                        public juce::Slider::Listener,
                        public juce::Button::Listener
{
public:
    enum SectionFlags { showAlphaChannel = 1, showColourAtTop = 2, showSliders = 4, showColourspace = 8, showButtons = 16 };
    enum ButtonIds { decimalButton = 1, fractionButton = 2, hexButton = 3, storeButton = 4, loadButton = 5, saveButton = 6 };

    JColourSelector (int sectionFlags, int edgeGap, int gapAroundColourSpace);
    ~JColourSelector() override;

    juce::Colour getCurrentColour() const;
    void setCurrentColour (juce::Colour c, bool silently);
    void setHue (float h);
    void setSV (float s, float v);
    float getHue() const noexcept { return h; }
    float getSaturation() const noexcept { return s; }
    float getBrightness() const noexcept { return v; }

    int getDisplayMode() const noexcept { return displayMode; }
    void setDisplayMode (int mode);
    bool getStoringMode() const noexcept { return storingMode; }
    void turnOffStoringMode();
    void setBoxMode (bool b) noexcept { boxMode = b; }
    bool getBoxMode() const noexcept { return boxMode; }
    void updateSlidersText();

    // Popup mode: beside the anchor, on the desktop, modal; answers the modal result.
    int showAt (juce::Component* anchor);
    void loadFile();
    void saveFile();

    virtual int getNumSwatches() const { return 0; }
    virtual juce::Colour getSwatchColour (int) const { return juce::Colours::black; }
    virtual void setSwatchColour (int, juce::Colour) {}

    // The parts, for the box and for tests (null when the section is off).
    JColourComponentSlider* getSlider (int i) const { return sliders[(size_t) i].get(); }
    ColourTextButton* getButton (int id) const { return buttons[(size_t) id - 1].get(); }
    JColourSpaceView* getColourSpace() const { return colourSpace.get(); }
    JHueSelectorComp* getHueStrip() const { return hueStrip.get(); }
    ColourDisplayComp* getPreview() const { return preview.get(); }
    int getNumSwatchComponents() const { return (int) swatchComponents.size(); }
    SwatchComponent* getSwatchComponent (int i) const { return swatchComponents[(size_t) i].get(); }
    int getTopSpace() const noexcept { return topSpace; }
    int getSectionFlags() const noexcept { return flags; }
    // Set when a click outside ended the modal state (that click goes nowhere else).
    bool wasDismissClickConsumed() const noexcept { return dismissClickConsumed; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}

private:
    struct ButtonLook;
    void update();

    juce::Colour colour;
    float h = 0, s = 0, v = 0;
    std::unique_ptr<ButtonLook> look;   // outlives the buttons
    std::unique_ptr<JColourComponentSlider> sliders[4];
    std::unique_ptr<ColourTextButton> buttons[6];
    std::unique_ptr<JColourSpaceView> colourSpace;
    std::unique_ptr<JHueSelectorComp> hueStrip;
    std::unique_ptr<ColourDisplayComp> preview;
    std::vector<std::unique_ptr<SwatchComponent>> swatchComponents;
    juce::Point<int> dragOrigin;
    int flags;
    int topSpace = 0;
    int edgeGap;
    int displayMode;
    bool storingMode = false;
    bool boxMode = false;
    bool silentUpdate = false;
    bool dismissClickConsumed = false;
};

// The selector with the program's shared swatches.
class ColourSelectorWithSwatches : public JColourSelector
{
public:
    ColourSelectorWithSwatches (int sectionFlags = 31, int edgeGap = 4, int gapAroundColourSpace = 7);
    int getNumSwatches() const override;
    juce::Colour getSwatchColour (int index) const override;
    void setSwatchColour (int index, juce::Colour c) override;
};

QOR_BEGIN_C

enum { SWATCHES_COUNT = 56 };

// Reads the store's file from the preferences folder ("swatches.qorswatches",
// else "swatches.qorpref"); once per program (the first selector's layout).
QOR_INTERNAL void swatches_init(void);
// At quit: writes the store's file when a swatch was stored or a file loaded.
QOR_INTERNAL void swatches_shutdown(void);
// A swatch file into the store: 0, or -1 when it has no swatches (store unchanged).
QOR_INTERNAL t_errorcode swatches_read(const char* filename, short path);
// The whole store as a swatch file: the writer's result (0 when written).
QOR_INTERNAL t_errorcode swatches_write(const char* filename, short path);
// One swatch of the store (index 0..55); out-of-range indices read black and write nothing.
QOR_INTERNAL void swatches_getcolor(long index, t_jrgba* c);
QOR_INTERNAL void swatches_setcolor(long index, const t_jrgba* c);   // marks the store dirty
QOR_INTERNAL long swatches_isdirty(void);
QOR_INTERNAL void swatches_setdirty(long dirty);
// The display mode new selectors start in (1..3).
QOR_INTERNAL long swatches_getdisplaymode(void);
// The built-in colours again, clean, with the file marked read or not (tests).
QOR_INTERNAL void swatches_reset(long inited);

QOR_END_C
