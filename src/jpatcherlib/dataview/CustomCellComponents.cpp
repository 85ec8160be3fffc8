// The check box, slider, colour and menu cell editors. Main thread only.
#include "jpatcherlib/dataview/CustomCellComponents.h"

#include <algorithm>
#include <cstring>

#include <juce_gui_extra/juce_gui_extra.h>

#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/dataview/dataview_hooks.h"
#include "qor/qor_atom.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_attr.h"
#include "qor/qor_jdrag.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

} // namespace

// ---- check box ---------------------------------------------------------------

void CellToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The full height may be used, up to 12 pixels: a button 10 high gets a box of 10. The tick's
    // points are fractions of this side, so it scales with the box.
    const float size = juce::jmin (12.0f, static_cast<float> (getHeight()));
    auto box = juce::Rectangle<float> (size, size).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (juce::Colours::white);
    g.fillRect (box);
    g.setColour (isEnabled() ? (highlighted ? juce::Colours::black : juce::Colour (0xff606060))
                             : juce::Colour (0xffb0b0b0));
    g.drawRect (box, 1.0f);
    if (getToggleState()) {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + size * 0.2f, box.getCentreY());
        tick.lineTo (box.getX() + size * 0.42f, box.getBottom() - size * 0.22f);
        tick.lineTo (box.getRight() - size * 0.18f, box.getY() + size * 0.2f);
        g.strokePath (tick, juce::PathStrokeType (1.8f));
    }
}

CheckBoxCustomComponent::CheckBoxCustomComponent (DataViewComponent& o, long opts)
    : DataTableComponent (o, opts)
{
    button.setButtonText ({});
    // The box toggles on the press, not on the release. The two focus settings below keep a click
    // from moving the keyboard focus to the button.
    button.setTriggeredOnMouseDown (true);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    button.addListener (this);
    addAndMakeVisible (button);
}

CheckBoxCustomComponent::~CheckBoxCustomComponent()
{
    button.removeListener (this);
}

// Takes the client's value into both lastValue and the button. They must agree, because
// buttonStateChanged writes to the client whenever they differ, and for the same reason the button
// is set without a notification.
void CheckBoxCustomComponent::setState()
{
    auto* o = getOwner();
    lastValue = o ? o->getSectionCellIntegerValue (cell) : 0;
    button.setToggleState (lastValue != 0, juce::dontSendNotification);
}

bool CheckBoxCustomComponent::returnKeyPressed()
{
    // As a user's click: the click message, then the state change.
    button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    return true;
}

void CheckBoxCustomComponent::resized()
{
    button.setBounds (getLocalBounds().reduced (2));
}

// The click arrives before the state change, so it is only noted here. buttonStateChanged passes
// it on once the new value has been written.
void CheckBoxCustomComponent::buttonClicked (juce::Button*)
{
    clicked = true;
}

// JUCE calls this for hover and press changes too, hence the comparison with lastValue. Going from
// 0 to ticked gives now = 1: the client is told of the beginning, gets the value 1, then is told
// of the end. A noted click follows last.
void CheckBoxCustomComponent::buttonStateChanged (juce::Button*)
{
    // Each call to the client may free this component or the table, so both are held by safe
    // pointers and tested again between the calls.
    juce::Component::SafePointer<CheckBoxCustomComponent> self (this);
    const int now = button.getToggleState() ? 1 : 0;
    if (now != lastValue) {
        // Stored before the client is called, so a state change that arrives during those calls
        // does not write the same value again.
        lastValue = now;
        // A copy, since the later calls need the cell even if this component is gone by then.
        const DataViewCell c = cell;
        juce::Component::SafePointer<DataViewComponent> o (getOwner());
        if (o)
            o->notifyBeginChange (c);
        if (o)
            o->setSectionCellIntegerValue (c, now);
        if (o)
            o->notifyEndChange (c);
    }
    if (self && clicked) {
        // Cleared before the notification, so that one click is reported once even if the client's
        // answer causes another state change.
        clicked = false;
        notifyClicked();
    }
}

// ---- slider --------------------------------------------------------------------

SliderCustomComponent::SliderCustomComponent (DataViewComponent& o, long opts)
    : DataTableComponent (o, opts)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // Dark text on a light box, as the cells' text is drawn.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::white);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff808080));
    slider.setWantsKeyboardFocus (false);
    slider.setMouseClickGrabsKeyboardFocus (false);
    // Bit 1 of the options gives a slider without a number box, and bit 2 a range of 0 to 1. The
    // interval of 0 makes that range continuous.
    if (opts & 1)
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    if (opts & 2)
        slider.setRange (0.0, 1.0, 0.0);
    slider.addListener (this);
    addAndMakeVisible (slider);
}

SliderCustomComponent::~SliderCustomComponent()
{
    slider.removeListener (this);
}

void SliderCustomComponent::setState()
{
    if (auto* o = getOwner())
        slider.setValue (o->getSectionCellDoubleValue (cell), juce::sendNotificationAsync);
}

// The box takes a third of the width, at most 40: a cell 90 wide gives 30, one 200 wide gives 40.
// A slider without a box is left out, as setting the style here would give it one.
void SliderCustomComponent::resized()
{
    // A narrow number box, so that the track keeps most of the cell.
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, juce::jmin (40, getWidth() / 3),
                                juce::jmax (0, getHeight() - 4));
    slider.setBounds (getLocalBounds().reduced (2));
}

// Writes on each change the slider reports, so a drag can send many values. Unlike the check box
// and the colour cell, it does not bracket them with begin and end notifications.
void SliderCustomComponent::sliderValueChanged (juce::Slider*)
{
    if (auto* o = getOwner())
        o->setSectionCellDoubleValue (cell, slider.getValue());
}

// ---- colour proxy ------------------------------------------------------------

namespace {

// The colour editor shown for a proxy: a colour selector in a call-out box.
// A change reports the colour, releasing the mouse ends the gesture, and the
// box going away detaches the proxy.
class ProxyColourEditor final : public juce::Component,
                                private juce::ChangeListener
{
public:
    ProxyColourEditor (CellColourProxy& p, juce::Colour c) : proxy (&p)
    {
        // Silent, as the opening colour comes from the cell and must not be reported as a change.
        selector.setCurrentColour (c, juce::dontSendNotification);
        selector.addChangeListener (this);
        // The second argument includes nested children. The mouse is released over the selector's
        // inner parts, and mouseUp would not be called for them otherwise.
        selector.addMouseListener (this, true);
        addAndMakeVisible (selector);
        setSize (300, 280);
    }
    ~ProxyColourEditor() override
    {
        selector.removeChangeListener (this);
        // The pointer is cleared before the call because detach() can end with the proxy being
        // freed. It is already null when the proxy went first and called forget().
        if (auto* p = std::exchange (proxy, nullptr))
            p->detach();
    }
    void resized() override { selector.setBounds (getLocalBounds()); }
    void mouseUp (const juce::MouseEvent&) override
    {
        if (proxy)
            proxy->gestureEnded();
    }
    // Silent, so a colour that came from the client is not sent back to it.
    void show (juce::Colour c) { selector.setCurrentColour (c, juce::dontSendNotification); }
    void forget() { proxy = nullptr; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (proxy)
            proxy->colourChanged (selector.getCurrentColour());
    }

    // Not owned. Null once the proxy has let go, after which changes and mouse releases are
    // ignored.
    CellColourProxy* proxy;
    juce::ColourSelector selector { juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                    | juce::ColourSelector::showColourspace | juce::ColourSelector::showAlphaChannel };
};

} // namespace

// Opens the editor and returns two functions by which the proxy reaches it: show and close. The
// call-out box owns the content and can go at any time, so both functions hold safe pointers and
// do nothing once their target is gone.
std::function<CellColourProxy::Editor (CellColourProxy&, juce::Colour)> CellColourProxy::showEditor =
    [] (CellColourProxy& proxy, juce::Colour colour) -> CellColourProxy::Editor {
        auto content = std::make_unique<ProxyColourEditor> (proxy, colour);
        juce::Component::SafePointer<ProxyColourEditor> shown (content.get());
        // With no parent component the box is placed in screen coordinates, here pointing at a
        // single pixel under the mouse.
        auto area = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        auto& box = juce::CallOutBox::launchAsynchronously (std::move (content),
                                                            juce::Rectangle<int> (area.x, area.y, 1, 1), nullptr);
        juce::Component::SafePointer<juce::CallOutBox> boxRef (&box);
        return { [shown] (juce::Colour c) {
                     if (shown)
                         shown->show (c);
                 },
                 [shown, boxRef] {
                     // Must come before dismiss(): the box closes later, from the message loop,
                     // and the content's destructor would then call into a proxy that no longer
                     // exists.
                     if (shown)
                         shown->forget();
                     if (boxRef)
                         boxRef->dismiss();
                 } };
    };

// Closes an editor that is still open. After detach() the editor's functions are empty and nothing
// is left to close.
CellColourProxy::~CellColourProxy()
{
    if (auto close = std::exchange (editor.close, nullptr))
        close();
}

// A second call while the editor is open is ignored, so repeated clicks or return keys do not open
// another one. detach() makes the proxy ready to be enabled again.
void CellColourProxy::enable (juce::Colour colour)
{
    if (enabled)
        return;
    enabled = true;
    inGesture = false;
    if (showEditor)
        editor = showEditor (*this, colour);
}

void CellColourProxy::setColour (juce::Colour colour)
{
    if (editor.show)
        editor.show (colour);
}

// Reports code 1 for the first change of a gesture and 2 for the following ones. A drag with three
// changes and a release thus gives 1, 2, 2, 3, the last from gestureEnded().
void CellColourProxy::colourChanged (juce::Colour colour)
{
    const long code = inGesture ? 2 : 1;
    inGesture = true;
    callback (code, &colour);
}

void CellColourProxy::gestureEnded()
{
    // A release that changed no colour has no beginning to match, so no end is reported.
    if (! inGesture)
        return;
    inGesture = false;
    callback (3, nullptr);
}

void CellColourProxy::detach()
{
    // The callback may free this proxy: nothing of it is touched afterwards.
    enabled = false;
    inGesture = false;
    // Dropping the functions here keeps the destructor from closing an editor that is already
    // going away.
    editor = {};
    // The callback is a member, and code 4 makes the colour cell reset its proxy. Running a local
    // copy keeps the function alive until it returns.
    Callback cb = callback;
    cb (4, nullptr);
}

// ---- colour ------------------------------------------------------------------

ColorCustomComponent::ColorCustomComponent (DataViewComponent& o, long opts)
    : DataTableComponent (o, opts)
{
}

ColorCustomComponent::~ColorCustomComponent()
{
    // Closes an open editor while the other members still exist. The editor forgets the proxy on
    // this path, so no code 4 comes back to a component in destruction.
    proxy.reset();
}

// Fewer than three values, or an error, leave the former colour. The fourth value is the alpha and
// counts as 1 when absent: 1, 0, 0 is read as opaque red.
void ColorCustomComponent::setState()
{
    auto* o = getOwner();
    if (! o)
        return;
    t_atom values[4];
    long n = 4;
    if (o->getSectionCellValues (cell, &n, values) != 0 || n < 3)
        return;
    const juce::Colour read = juce::Colour::fromFloatRGBA (static_cast<float> (atom_getfloat (values)),
                                                           static_cast<float> (atom_getfloat (values + 1)),
                                                           static_cast<float> (atom_getfloat (values + 2)),
                                                           n > 3 ? static_cast<float> (atom_getfloat (values + 3)) : 1.0f);
    if (read == colour)
        return;                 // the table asks again on every refresh: nothing to draw
    colour = read;
    // An open editor follows a colour that the client changed by other means.
    if (proxy)
        proxy->setColour (colour);
    repaint();
}

bool ColorCustomComponent::returnKeyPressed()
{
    popUpColourSelector();
    return true;
}

void ColorCustomComponent::mouseDown (const juce::MouseEvent&)
{
    // While a menu of the table is open the press only counts as an attempt to get past it: no
    // click is reported and no editor opens.
    if (auto* o = getOwner(); o && o->isMenuShowing()) {
        inputAttemptWhenModal();
        return;
    }
    // The client may rebuild the table in answer to the click, which can free this cell before the
    // editor is opened.
    juce::Component::SafePointer<ColorCustomComponent> self (this);
    notifyClicked();
    if (self)
        popUpColourSelector();
}

void ColorCustomComponent::popUpColourSelector()
{
    if (! proxy)
        proxy = std::make_unique<CellColourProxy> (
            [this] (long code, const juce::Colour* c) { proxyCallback (code, c); });
    selectorShowing = true;
    changeOpen = false;
    proxy->enable (colour);
    repaint();
}

// Turns the proxy's codes into one bracketed change: 1 begins it, 2 only carries a colour, 3 ends
// it, and 4 means the editor has gone. Codes 1 and 2 bring a colour, which is then written; 3 and
// 4 bring null.
void ColorCustomComponent::proxyCallback (long code, const juce::Colour* c)
{
    if (code == 4) {
        // Ends a change that is still open when the editor disappears in mid-gesture, so the
        // client does not wait for an end that never comes.
        notifyEnd();
        // Frees the proxy that is making this very call, which detach() allows for by touching
        // nothing of itself afterwards.
        proxy.reset();
        selectorShowing = false;
        repaint();
        return;
    }
    if (code == 3)
        notifyEnd();
    else if (code == 1)
        notifyBegin();
    if (c)
        handleColorChange (*c);
}

// With notifyEnd() this keeps beginnings and ends paired through changeOpen: a second begin, or an
// end without a begin, is dropped.
void ColorCustomComponent::notifyBegin()
{
    if (changeOpen)
        return;
    if (auto* o = getOwner())
        o->notifyBeginChange (cell);
    changeOpen = true;
}

void ColorCustomComponent::notifyEnd()
{
    if (! changeOpen)
        return;
    // Cleared before the client is told, so a nested call from there cannot report the end twice.
    changeOpen = false;
    if (auto* o = getOwner())
        o->notifyEndChange (cell);
}

// Shared by the editor and by a dropped colour. It opens a change if none is open but never ends
// it: the editor does so with code 3 or 4, the drop by calling notifyEnd() itself. The client
// receives red, green, blue and alpha as floats from 0 to 1.
void ColorCustomComponent::handleColorChange (juce::Colour c)
{
    notifyBegin();
    colour = c;
    t_atom a[4];
    atom_setfloat (a, c.getFloatRed());
    atom_setfloat (a + 1, c.getFloatGreen());
    atom_setfloat (a + 2, c.getFloatBlue());
    atom_setfloat (a + 3, c.getFloatAlpha());
    if (auto* o = getOwner())
        o->setSectionCellValues (cell, 4, a);
    repaint();
}

void ColorCustomComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour top = selectorShowing ? juce::Colour (0xff888888) : juce::Colour (0xffd8d8d8);
    const juce::Colour bottom = selectorShowing ? juce::Colour (0xffdddddd) : juce::Colours::white;
    g.setGradientFill (juce::ColourGradient (top, 0, 1, bottom, 0, static_cast<float> (h), false));
    g.fillAll();
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (4, 4, w - 8, h - 8, 1);
    // One pixel inside the frame. A cell of 60 by 20 leaves 50 by 10, which makes five squares in
    // one row; a cell 10 pixels high or less leaves nothing to fill.
    const juce::Rectangle<int> board (5, 5, w - 10, h - 10);
    if (! board.isEmpty()) {
        juce::Graphics::ScopedSaveState save (g);
        // The squares are always 10 by 10, so the last ones can reach past the board and are cut
        // off here. The saved state lifts the clip again for the drag frame and the base class.
        g.reduceClipRegion (board);
        for (int y = board.getY(), j = 0; y < board.getBottom(); y += 10, ++j)
            for (int x = board.getX(), i = 0; x < board.getRight(); x += 10, ++i) {
                g.setColour (((i + j) & 1) ? juce::Colour (0xffdddddd) : juce::Colours::white);
                g.fillRect (x, y, 10, 10);
                // Drawn over the light or grey square, so a translucent colour lets the pattern
                // show through and an opaque one hides it.
                g.setColour (colour);
                g.fillRect (x, y, 10, 10);
            }
    }
    if (dragOver) {
        g.setColour (juce::Colours::darkblue.withAlpha (0.5f));
        g.drawRect (1, 1, w - 2, h - 2, 2);
    }
    DataTableComponent::paint (g);
}

juce::Image ColorCustomComponent::createColorBox() const
{
    // At least one pixel, as an image cannot be made with a side of 0.
    const int side = juce::jmax (1, getHeight());
    juce::Image img (juce::Image::ARGB, side, side, true);
    juce::Graphics g (img);
    g.setColour (colour);
    g.fillAll();
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, side, side, 1);
    return img;
}

// Called again for every movement of the mouse, so a drag that is already active must not be
// started twice. The drag carries the colour as text, which the target turns back into a drag
// object with dragOf().
void ColorCustomComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (! container || container->isDragAndDropActive())
        return;
    const char* text = jdrag_color_tostring (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(),
                                             colour.getFloatAlpha());
    if (! text)
        return;
    juce::Image img = createColorBox();
    img.multiplyAllAlphas (0.9f);
    // The negated press position puts the image's corner where the cell's corner was relative to
    // the mouse.
    const juce::Point<int> offset = -e.getMouseDownPosition();
    container->startDragging (juce::String::fromUTF8 (text), this, juce::ScaledImage (img), false, &offset);
}

namespace {

// Gives null for drags whose description is not text, which come from other kinds of components
// and are then refused.
t_object* dragOf (const juce::DragAndDropTarget::SourceDetails& details)
{
    if (! details.description.isString())
        return nullptr;
    return jdrag_fromstring (details.description.toString().toRawUTF8());
}

} // namespace

// Either role is enough to be accepted and to get the highlight. itemDropped() is stricter and
// takes a colour only from a drag without the attribute role.
bool ColorCustomComponent::isInterestedInDragSource (const SourceDetails& details)
{
    t_object* drag = dragOf (details);
    if (! drag)
        return false;
    jdrag_clearactions (drag);
    return jdrag_matchdragrole (drag, gensym ("attribute"), 0) != 0 || jdrag_matchdragrole (drag, gensym ("color"), 0) != 0;
}

void ColorCustomComponent::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void ColorCustomComponent::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void ColorCustomComponent::itemDropped (const SourceDetails& details)
{
    // Writing the colour calls the client, which may free this cell. The pointer is therefore
    // tested before the change is ended and before the repaint.
    juce::Component::SafePointer<ColorCustomComponent> self (this);
    t_object* drag = dragOf (details);
    if (drag && jdrag_matchdragrole (drag, gensym ("color"), 0) && ! jdrag_matchdragrole (drag, gensym ("attribute"), 0)) {
        // Only the first dragged object counts, and its colour attribute supplies the value.
        if (t_object* dragged = jdrag_getobject (drag, 0)) {
            long n = 0;
            t_atom* av = nullptr;
            if (object_attr_getvalueof (dragged, gensym ("color"), &n, &av) == QOR_ERR_NONE && n > 0 && av) {
                t_jrgba c {0, 0, 0, 1};
                if (atoms_to_jrgba (n, av, &c) == QOR_ERR_NONE) {
                    handleColorChange (juce::Colour::fromFloatRGBA (static_cast<float> (c.red),
                                                                    static_cast<float> (c.green),
                                                                    static_cast<float> (c.blue),
                                                                    static_cast<float> (c.alpha)));
                    // A drop is a whole gesture by itself, so the change that handleColorChange()
                    // opened is ended at once.
                    if (self)
                        notifyEnd();
                }
            }
            // The attribute call allocated the atoms because av was passed as null, so they are
            // freed here, also when they did not convert to a colour.
            if (av)
                sysmem_freeptr (av);
        }
    }
    if (self) {
        // JUCE sends no drag exit after a drop, so the highlight has to be removed here.
        dragOver = false;
        repaint();
    }
}

// ---- fonts of the font menus -----------------------------------------------

namespace cellfonts {

namespace {
// The names of a font list: the keys of the font panel's dictionary, in order.
std::vector<t_symbol*> namesOf (t_dictionary* d)
{
    std::vector<t_symbol*> v;
    long n = 0;
    t_symbol** keys = nullptr;
    if (d && dictionary_getkeys_ordered (d, &n, &keys) == QOR_ERR_NONE && keys) {
        // The names are copied before the key array is released. The symbols themselves are
        // interned and stay valid after it. A null dictionary or a failed call gives an empty
        // list.
        v.assign (keys, keys + n);
        dictionary_freekeys (d, n, keys);
    }
    return v;
}
} // namespace

std::function<void (t_object*)> showFontPanel = [] (t_object* dv) { jdataview_updatefontpanelforclient (dv, 1); };

void addRecent (t_symbol* name) { dataviewhook_fontpaneladdrecent (name); }
std::vector<t_symbol*> recent() { return namesOf (dataviewhook_fontpanelgetrecent()); }
void addFavorite (t_symbol* name) { dataviewhook_fontpaneladdfavorite (name); }
std::vector<t_symbol*> favorites() { return namesOf (dataviewhook_fontpanelgetfavorites()); }

// Empties the two dictionaries in place and does not free them.
void clear()
{
    if (t_dictionary* d = dataviewhook_fontpanelgetrecent())
        dictionary_clear (d);
    if (t_dictionary* d = dataviewhook_fontpanelgetfavorites())
        dictionary_clear (d);
}

} // namespace cellfonts

// ---- menu --------------------------------------------------------------------

MenuCustomComponent::MenuCustomComponent (DataViewComponent& o, long opts)
    : DataTableComponent (o, opts)
{
}

// Only a cell that stores an item index (bit 1) and is not painted by the table (bit 4) keeps
// currentItem. The others fetch their value when painting.
void MenuCustomComponent::setState()
{
    if ((options & 4) == 0 && (options & 1) != 0)
        if (auto* o = getOwner())
            currentItem = o->getSectionCellIntegerValue (cell);
}

bool MenuCustomComponent::returnKeyPressed()
{
    popupMenu();
    return true;
}

void MenuCustomComponent::mouseDown (const juce::MouseEvent&)
{
    if (auto* o = getOwner(); o && ! o->isMenuShowing())
        popupMenu();
}

// Draws in one of three ways: bit 4 lets the table paint the cell as usual, bit 1 shows the text
// of the item at currentItem, and otherwise the cell's first value is the text.
void MenuCustomComponent::paint (juce::Graphics& g)
{
    auto* o = getOwner();
    if (! o) {
        DataTableComponent::paint (g);
        return;
    }
    if (options & 4) {
        const bool selected = o->getTable().isRowSelectedInSection (cell.section, cell.row);
        o->paintSectionCell (g, cell.section, cell.row, cell.columnId, getWidth(), getHeight(), selected);
    } else {
        juce::String text;
        if (options & 1) {
            t_atom items[512];
            long n = 512;
            char* enabled = nullptr;
            int cur = -1;
            o->getSectionCellMenu (cell, &n, items, &enabled, &cur);
            sysmem_freeptr (enabled);   // the client's new array, ours to free
            // The client may have shortened its menu since the index was read. An index outside it
            // gives no text, and only the arrows are drawn.
            if (currentItem >= 0 && currentItem < n)
                text = juce::String::fromUTF8 (atom_string (items + currentItem));
        } else {
            t_atom values[16];
            long n = 16;
            if (o->getSectionCellValues (cell, &n, values) == 0 && n > 0)
                text = juce::String::fromUTF8 (atom_string (values));
        }
        const int indent = juce::roundToInt (o->getSectionCellIndent (cell));
        if (text.isNotEmpty()) {
            juce::Colour c;
            o->getSectionCellTextColour (cell, c);
            c = c.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f);
            // The arrows take the 14 pixels before the text. With an indent of 10 in a cell 100
            // wide, they stand at 16 and the text begins at 24 with a width of 76.
            o->drawTextInCell (g, c, text, indent + 14, getWidth() - indent - 14, getHeight(), 0);
            drawArrows (g, indent + 6);
        } else {
            drawArrows (g, 6);
        }
    }
    DataTableComponent::paint (g);
}

// Fills the menu and returns the current font's row, or -1 if it is not among the recent ones.
// Ids: 1 shows the fonts, 2 clears if bit 0x20 is set, recent fonts follow from 3 (or from 2
// without clear), favourites start at 1000, and 2000 adds a favourite. popupMenu() decodes the
// same numbers, so change both together.
int MenuCustomComponent::populateFontMenu (juce::PopupMenu& menu, t_symbol* current)
{
    const bool withClear = (options & 0x20) != 0;
    // Counts rows from 0, separators and headers included, while ids skip those. With the clear
    // item the first recent font is row 4 but id 3: two items, a separator and a header stand
    // above it.
    int row = withClear ? 2 : 1;
    int currentRow = -1;
    menu.addItem (1, TRANS ("Show Fonts"), (options & 0x10) == 0);
    if (withClear)
        menu.addItem (2, TRANS ("Clear"));
    // Compares bytes, so capitals sort before small letters.
    auto byName = [] (t_symbol* a, t_symbol* b) { return std::strcmp (a->s_name, b->s_name) < 0; };
    cellfonts::addRecent (current);
    // Kept as a member in its sorted order, because the menu's result is an index into this very
    // list. The same holds for the favourites.
    recentFonts = cellfonts::recent();
    std::sort (recentFonts.begin(), recentFonts.end(), byName);
    if (! recentFonts.empty()) {
        menu.addSeparator();
        menu.addSectionHeader (TRANS ("Recently Used") + ":");
        row += 2;
        const int first = withClear ? 3 : 2;
        for (size_t i = 0; i < recentFonts.size(); ++i, ++row) {
            const bool ticked = recentFonts[i] == current;
            if (ticked)
                currentRow = row;
            menu.addItem (first + static_cast<int> (i), juce::String::fromUTF8 (recentFonts[i]->s_name), true, ticked);
        }
    }
    favoriteFonts = cellfonts::favorites();
    std::sort (favoriteFonts.begin(), favoriteFonts.end(), byName);
    // Decides whether the last item is offered: a font that is already a favourite cannot be added
    // again.
    const bool currentIsFavorite =
        current && std::find (favoriteFonts.begin(), favoriteFonts.end(), current) != favoriteFonts.end();
    if (! favoriteFonts.empty()) {
        menu.addSeparator();
        menu.addSectionHeader (TRANS ("Favorites") + ":");
        for (size_t i = 0; i < favoriteFonts.size(); ++i)
            menu.addItem (1000 + static_cast<int> (i), juce::String::fromUTF8 (favoriteFonts[i]->s_name));
        if (! currentIsFavorite)
            menu.addSeparator();
    }
    if (current && ! currentIsFavorite && current != gensym (""))
        menu.addItem (2000, TRANS ("Add %s to Favorites").replace ("%s", juce::String::fromUTF8 (current->s_name)));
    return currentRow;
}

// Builds the menu, runs it and writes the choice to the client. Bit 2 makes it a font menu;
// otherwise the client supplies the items. The client and the open menu can both free this cell or
// the table, hence the two safe pointers.
void MenuCustomComponent::popupMenu()
{
    if (! isEnabled())
        return;
    juce::Component::SafePointer<MenuCustomComponent> self (this);
    juce::Component::SafePointer<DataViewComponent> o (getOwner());
    if (! o)
        return;
    // Bit 8 reports the click before the menu is built, so the client can still change the items
    // in response.
    if (options & 8) {
        notifyClicked();
        if (! self || ! o)
            return;
    }
    juce::PopupMenu menu;
    int currentRow = -1;
    t_symbol* fontName = nullptr;
    std::vector<t_atom> items;
    if (options & 2) {
        t_atom values[16];
        long n = 16;
        if (o->getSectionCellValues (cell, &n, values) == 0 && n > 0 && atom_gettype (values) == A_SYM)
            fontName = atom_getsym (values);
        currentRow = populateFontMenu (menu, fontName);
    } else {
        items.resize (512);
        // The capacity going in and the number of items coming out; the vector is then cut to that
        // number.
        long n = 512;
        char* enabled = nullptr;
        int cur = -1;
        o->getSectionCellMenu (cell, &n, items.data(), &enabled, &cur);
        items.resize (static_cast<size_t> (n));
        // A menu with no choice to make is not opened. The client's array must still be freed on
        // this way out.
        if (n < 2) {
            sysmem_freeptr (enabled);
            return;
        }
        // Ids are the index plus 1, because a result of 0 means the menu was dismissed. A
        // separator uses up its index too: in A, -, B the last item has id 3 and leads back to
        // items[2].
        for (long i = 0; i < n; ++i) {
            const juce::String text = juce::String::fromUTF8 (atom_string (&items[static_cast<size_t> (i)]));
            if (text == "-")
                menu.addSeparator();
            else
                menu.addItem (static_cast<int> (i) + 1, text, enabled ? enabled[i] != 0 : true, i == cur);
        }
        sysmem_freeptr (enabled);   // the client's new array, ours to free
        currentRow = cur;
    }
    menu.setLookAndFeel (&getLookAndFeel());
    auto area = getScreenBounds();
    // With no current item the menu opens from the cell's lower edge; otherwise the area is worked
    // out from the current row.
    if (currentRow == -1)
        area = juce::Rectangle<int> (area.getX(), area.getBottom(), area.getWidth(), 1);
    else
        calculateScreenRect (area, currentRow, 0);
    // Set while the menu runs, since mouseDown here and in the colour cell look at it.
    o->setMenuShowing (true);
    const int result = runMenu (menu, area);
    // Done even if this cell is gone or nothing was chosen, as the table would otherwise go on
    // ignoring presses on its menu cells.
    if (o)
        o->setMenuShowing (false);
    if (result == 0 || ! self || ! o)
        return;
    const DataViewCell c = cell;
    // The begin and end notifications enclose every choice, also one that writes no value, such as
    // showing the font panel or adding a favourite.
    o->notifyBeginChange (c);
    if (options & 1) {
        // Bit 1 stores the index, so id 3 writes 2. Without bits 1 and 2 the chosen item's own
        // atom is written instead.
        o->setSectionCellIntegerValue (c, result - 1);
    } else if ((options & 2) == 0) {
        if (result - 1 < static_cast<int> (items.size()))
            o->setSectionCellValues (c, 1, &items[static_cast<size_t> (result - 1)]);
    } else {
        const bool withClear = (options & 0x20) != 0;
        t_atom a;
        if (result == 1) {
            if (cellfonts::showFontPanel)
                cellfonts::showFontPanel (o->getDataView());
        } else if (withClear && result == 2) {
            atom_setsym (&a, gensym (""));
            o->setSectionCellValues (c, 1, &a);
        } else if (result == 2000) {
            // The special id must be tested before the range from 1000, which would take it for a
            // favourite's index.
            cellfonts::addFavorite (fontName);
        } else if (result >= 1000) {
            const size_t i = static_cast<size_t> (result - 1000);
            if (i < favoriteFonts.size()) {
                atom_setsym (&a, favoriteFonts[i]);
                o->setSectionCellValues (c, 1, &a);
            }
        } else if (result >= 2) {
            // Undoes the id offset of populateFontMenu(): with the clear item, result 4 is
            // recentFonts[1]; without it, result 3 is.
            const int i = result - (withClear ? 3 : 2);
            if (i >= 0 && i < static_cast<int> (recentFonts.size())) {
                atom_setsym (&a, recentFonts[static_cast<size_t> (i)]);
                o->setSectionCellValues (c, 1, &a);
            }
        }
    }
    if (o)
        o->notifyEndChange (c);
    if (self) {
        // Reads the value again instead of assuming the choice, so the cell shows what the client
        // actually kept.
        setState();
        repaint();
    }
}
