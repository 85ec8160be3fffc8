// The find bar: layout, painting, and the messages it sends its find master.
#include "jpatcherlib/editor/FindComponent.h"

#include <cmath>

#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {
// Lays out and paints a find bar and turns user actions into messages for the find master. Key,
// text and button events go through tell, which sends a bare selector. Presses on the result
// labels go through tellLabel, which adds a screen point. In the other direction, the master's
// owner sets texts, enablement and visibility with the setters, and those that change a label or
// the Select All button run resized again, because label widths follow their text. Until a master
// is set, user actions are dropped.
const juce::Font& arial14()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const juce::Font f ("Arial", 14.0f, juce::Font::plain);
    return f;
}
} // namespace

void FindComponentTextEditor::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The radius is 40 percent of the shorter side: a 200 by 22 field gives the smaller of 80 and
    // 9, so 9.
    const float corner = (float) juce::jmin (juce::roundToInt (0.4f * h), juce::roundToInt (0.4f * w));
    const juce::Rectangle<float> r (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (r, corner);
    g.setColour (juce::Colours::white.contrasting().withAlpha (0.5f));
    g.drawRoundedRectangle (r, corner, 1.4f);
    // The base class paints its own background over the rounded shape, which stays visible only
    // because the constructor made that colour transparent.
    juce::TextEditor::paint (g);
}

FindComponentLabel::FindComponentLabel (FindComponent& o, const juce::String& name)
    : juce::Label (name), owner (o)
{
}

void FindComponentLabel::mouseDown (const juce::MouseEvent&)
{
    // The label is told apart by address, so a label other than the owner's label1 reports as the
    // second one.
    owner.tellLabel (this == &owner.label1 ? "findresults1clicked" : "findresults2clicked", *this);
}

// The Select All button is created even when it is not shown, so layout and enablement can use it
// without a null check; selectAllShown records whether it is a child. The strings given to the
// labels are component names, so both labels start with no text.
FindComponent::FindComponent (bool withSelectAll)
    : selectAllShown (withSelectAll),
      selectAllButton (std::make_unique<juce::TextButton> (TRANS ("Select All"))),
      prevButton (TRANS ("Prev")),
      nextButton (TRANS ("Next")),
      doneButton (TRANS ("Done")),
      label1 (*this, TRANS ("TopResults")),
      label2 (*this, TRANS ("SubpatcherResults"))
{
    // Background and both outlines are transparent so that the rounded shape from
    // FindComponentTextEditor::paint shows without a square frame.
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    field.setIndents (8, 3);
    field.setFont (arial14());
    field.addListener (this);
    for (auto* b : { selectAllButton.get(), &prevButton, &nextButton, &doneButton })
    {
        b->setTooltip ({});
        b->addListener (this);
    }
    label1.setFont (arial14());
    label2.setFont (arial14().withStyle (juce::Font::underlined));
    for (auto* l : { &label1, &label2 })
        l->setColour (juce::Label::textColourId, juce::Colours::black);   // dark text on the light bar
    addAndMakeVisible (label1);
    addAndMakeVisible (label2);
    addAndMakeVisible (field);
    if (selectAllShown)
        addAndMakeVisible (*selectAllButton);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (doneButton);
}

FindComponent::~FindComponent()
{
    // the Select All button is a member, so it goes whether or not it is a child
    removeAllChildren();
}

void FindComponent::tell (const char* selector)
{
    if (findMaster == nullptr)
        return;
    t_symbol* s = gensym (selector);
    // Looking the method up first lets a master handle just some of these selectors; the others
    // are skipped quietly.
    if (zgetfn (findMaster, s) != nullptr)
        object_method (findMaster, s);
}

QOR_CALLS_PLUGIN void FindComponent::tellLabel (const char* selector, const juce::Label& label)
{
    if (findMaster == nullptr)
        return;
    // looked up through forwarding and called directly with two numbers: the
    // point under the label's bottom-left corner, where the master may open a menu
    method m = object_getmethod (findMaster, gensym (selector));
    if (m == nullptr)
        return;
    const auto screen = label.getScreenBounds();
    // The cast fixes the signature: the master's function must take the object and two doubles. A
    // label at screen position 10, 50 with height 22 passes 10 and 72.
    qor::fn_cast<void (*) (t_object*, double, double)> (m) (findMaster, (double) screen.getX(),
                                                               (double) (screen.getY() + screen.getHeight()));
}

void FindComponent::setFindEnablement (bool enabled)
{
    // Set even while the button is hidden, so it has the right state if it is shown later.
    selectAllButton->setEnabled (enabled);
    nextButton.setEnabled (enabled);
    prevButton.setEnabled (enabled);
}

void FindComponent::setFindResult1Text (const juce::String& t)
{
    label1.setText (t, juce::dontSendNotification);
    // The new text changes this label's width, and the second label starts where this one ends, so
    // both must be laid out again.
    resized();
}

void FindComponent::setFindResult2Text (const juce::String& t)
{
    label2.setText (t, juce::dontSendNotification);
    resized();
}

void FindComponent::setFindText (const juce::String& t)
{
    field.setText (t, false);   // no change notice: the master is not told
}

juce::String FindComponent::getFindText() const { return field.getText(); }

void FindComponent::activateFind (bool show)
{
    setVisible (show);
    if (show)
    {
        field.selectAll();
        // A visible bar can still sit in a window that is not on screen, and JUCE does not allow a
        // component to take the focus then.
        if (field.isShowing())
            field.grabKeyboardFocus();
    }
}

void FindComponent::setSelectAllVisible (bool show)
{
    // The child list is touched only when the state changes, so repeated calls with the same value
    // do no more than lay out again.
    if (show && ! selectAllShown)
        addAndMakeVisible (*selectAllButton);
    else if (! show && selectAllShown)
        removeChildComponent (selectAllButton.get());
    selectAllShown = show;
    resized();
}

void FindComponent::fitLabel (juce::Label& l)
{
    const int h = getHeight() - 4;
    // In a bar 26 high, a text 60 wide gives a label 88 by 22.
    l.setSize (l.getFont().getStringWidth (l.getText()) + h + 6, h);
}

void FindComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    for (auto* b : { selectAllButton.get(), &prevButton, &nextButton, &doneButton })
        b->changeWidthToFitText (h - 6);
    // Select All counts even while hidden, so the field keeps its width
    const int f = w - (selectAllButton->getWidth() + nextButton.getWidth() + prevButton.getWidth()
                       + doneButton.getWidth()) - 32;
    // A third of the free width, held between 100 and 250. With a bar 800 wide and buttons
    // totalling 200, f is 568 and the field is 189 wide; both limits join smoothly, as 300 / 3 is
    // 100 and 752 / 3 is 250.
    const int fieldWidth = f >= 753 ? 250 : f < 300 ? 100 : f / 3;
    field.setSize (fieldWidth, h - 4);
    fitLabel (label1);
    fitLabel (label2);
    int x = w;
    auto place = [&x] (juce::Component& c, int y) {
        // x starts at the right edge and moves left by each width plus a gap of 4, so the order of
        // the calls below is the order on screen from the right. In a bar 800 wide, a Done button
        // 50 wide lands at 746.
        x -= 4 + c.getWidth();
        c.setTopLeftPosition (x, y);
    };
    place (doneButton, 3);
    place (field, 2);
    place (nextButton, 3);
    place (prevButton, 3);
    place (*selectAllButton, 3);
    label1.setTopLeftPosition (4, 2);
    label2.setTopLeftPosition (label1.getWidth() + 4, 2);
}

void FindComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (213, 220, 231), 0.0f, 0.0f, juce::Colour (190, 200, 218),
                                             0.0f, (float) h, false));
    g.fillRect (0, 0, w, h);
    g.setColour (juce::Colour (182, 186, 192));
    g.fillRect (0, h - 1, w, 1);
}

// Escape in the field sends the same message as the Done button.
void FindComponent::textEditorEscapeKeyPressed (juce::TextEditor&) { tell ("finddoneclicked"); }
void FindComponent::textEditorReturnKeyPressed (juce::TextEditor&) { tell ("findreturnkeypressed"); }

void FindComponent::textEditorTextChanged (juce::TextEditor&) { tell ("findtextchanged"); }

void FindComponent::buttonClicked (juce::Button* b)
{
    if (b == &doneButton)
        tell ("finddoneclicked");
    else if (b == selectAllButton.get())
        tell ("findselectallclicked");
    else if (b == &nextButton)
        tell ("findnextclicked");
    else if (b == &prevButton)
        tell ("findprevclicked");
}
