// jpatcherlib/frame/MessageBarComponent.cpp: see the header. Listeners are
// called from the last added to the first, so one may remove itself during the
// call. The don't-show-again choice lives in the simple preferences under its
// id and so outlasts the bar. Main thread only.
#include "jpatcherlib/frame/MessageBarComponent.h"

#include "core/app/preferences.h"
#include "qor/qor.h"

// Shows one message in a strip that sets its own height, so whoever lays it out must follow its
// size changes. setMessage() decides between showing and hiding from the text and the stored
// choice, then makes or drops the box and the link. A press on the square at the right end is held
// until the mouse is released, while a press elsewhere reaches the listeners at once. Clicks on
// the box and the link arrive in buttonClicked(), which stores the choice that the next
// setMessage() reads.
juce::Font frameSystemFont (float height)
{
    t_symbol* name = preferences_getsym ("system_fontname");
    juce::Font f (height);
    if (name != nullptr && name->s_name[0] != 0)
        f.setTypefaceName (juce::String::fromUTF8 (name->s_name));
    return f;
}

namespace {

const juce::Colour kGrey (128, 128, 128);

juce::Font underlined (juce::Font f)
{
    f.setUnderline (true);
    return f;
}

}  // namespace

// A "qor:" target gives the base button an empty URL, while the target field keeps the full text
// for the listener.
MessageBarLink::MessageBarLink (const juce::String& text, const juce::String& t)
    : juce::HyperlinkButton (text, t.startsWith ("qor:") ? juce::URL() : juce::URL (t)), target (t)
{
}

// Only the opening of the URL is skipped here. JUCE calls the button's listeners after clicked(),
// so a "qor:" click still reaches buttonClicked().
void MessageBarLink::clicked()
{
    if (! target.startsWith ("qor:") && target.isNotEmpty())
        juce::HyperlinkButton::clicked();
}

// The box side comes from the font: height 14 gives a square of 13 at x 4, a cross inset by 3
// (from 7 to 14) and a label starting at 21.
void CheckBoxToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float fh = font.getHeight();
    const int d = (int) (fh - 1.0f);
    const int top = (int) ((getHeight() - d) * 0.5);
    g.setColour (findColour (juce::ToggleButton::textColourId));
    g.drawRect (4, top, d, d, 1);
    if (getToggleState())
    {
        g.drawLine (7.0f, (float) (top + 3), (float) (d + 1), (float) (top + d - 3), 1.0f);
        g.drawLine (7.0f, (float) (top + d - 3), (float) (d + 1), (float) (top + 3), 1.0f);
    }
    g.setFont (font);
    const int x = (int) (fh - 1.0f + 8.0f);
    g.drawText (getButtonText(), x, 0, getWidth() - d - 8, getHeight(), juce::Justification::centredLeft, true);
}

MessageBarComponent::MessageBarComponent() : font (frameSystemFont (14.0f))
{
    setBounds (0, 0, 0, 0);
}

MessageBarComponent::~MessageBarComponent()
{
    removeLink();
    checkBox.reset();
}

void MessageBarComponent::addListener (MessageBarComponentListener* l)    { listeners.addIfNotAlreadyThere (l); }
void MessageBarComponent::removeListener (MessageBarComponentListener* l) { listeners.removeFirstMatchingValue (l); }

template <typename Fn>
void MessageBarComponent::callListeners (Fn&& fn)
{
    // A listener may delete the bar, and the listener array with it, so the pointer is tested
    // before the array is read again. The inner size test covers listeners removed during a call.
    juce::Component::SafePointer<MessageBarComponent> self (this);
    for (int i = listeners.size(); --i >= 0 && self != nullptr;)
        if (i < listeners.size())
            fn (listeners.getUnchecked (i));
}

void MessageBarComponent::setMessage (const juce::String& newTitle, const juce::String& newMessage,
                                      const juce::String& linkText, const juce::String& url, t_symbol* id,
                                      const juce::String& checkBoxLabel)
{
    title = newTitle;
    message = newMessage;
    // Stays 0 when there is no id or no preferences dictionary, and the message is then shown.
    t_atom_long stored = 0;
    if (id != nullptr)
        if (t_dictionary* prefs = simpleprefs_dictionary())
            dictionary_getdeflong (prefs, id, &stored, 0);
    if (message.isEmpty() || stored != 0)
    {
        if (getHeight() > 0)
            setSize (getWidth(), 0);
        removeLink();
        setDontShowAgain (nullptr, {});
    }
    else
    {
        setDontShowAgain (id, checkBoxLabel);
        // The height is set before the link is made, because addLink() places the link from the
        // bar's width at that moment.
        if (getHeight() != barHeight)
            setSize (getWidth(), barHeight);
        if (linkText.isNotEmpty() || url.isNotEmpty())
            addLink (linkText, url);
        else
            removeLink();
    }
    repaint();
}

void MessageBarComponent::setDontShowAgain (t_symbol* id, const juce::String& label)
{
    dontShowId = id;
    if (id == nullptr)
    {
        checkBox.reset();
        return;
    }
    if (checkBox != nullptr)
        return;   // the first label stays
    checkBox = std::make_unique<CheckBoxToggleButton> (label.isNotEmpty() ? label : juce::String ("Don't show again"));
    addAndMakeVisible (*checkBox);
    checkBox->font = font;
    checkBox->setColour (juce::ToggleButton::textColourId, kGrey);
    checkBox->addListener (this);
    // setMessage() sets the size only when the height differs, so a bar already showing needs this
    // call to place its new box.
    resized();
}

int MessageBarComponent::hyperLinkWidth() const
{
    float w = font.getStringWidthFloat (message);
    if (title.isNotEmpty())
        w += font.getStringWidthFloat (title) + font.getStringWidthFloat (":");
    return (int) juce::jmin (w, (float) (getWidth() - 36));
}

void MessageBarComponent::addLink (const juce::String& text, const juce::String& url)
{
    const auto linkFont = underlined (font);
    removeLink();
    linkButton = std::make_unique<MessageBarLink> (text, url);
    addAndMakeVisible (*linkButton);
    // A title of 60, a colon of 4 and a message of 150 give 214, so the link starts at 244.
    linkButton->setBounds (hyperLinkWidth() + 30, 0, (int) linkFont.getStringWidthFloat (text) + 3, barHeight);
    linkButton->setFont (linkFont, false, juce::Justification::centred);
    linkButton->addListener (this);
}

void MessageBarComponent::removeLink()
{
    linkButton.reset();
}

void MessageBarComponent::resized()
{
    // The link keeps the width measured from its text. Only its x can change, since
    // hyperLinkWidth() is capped by the bar's width.
    if (linkButton != nullptr)
        linkButton->setBounds (hyperLinkWidth() + 30, 0, linkButton->getWidth(), barHeight);
    if (checkBox != nullptr)
    {
        const int h = getHeight();
        // This is the left edge of the clear circle as paint() draws it. In a bar 400 wide and 26
        // high it is 381, and a box 121 wide ends 12 before it, at 369, so it starts at 248.
        const double c = getWidth() - (h * 0.5 - 6 + 12) + (clearHighlighted ? 1 : 0);
        const int boxWidth = (int) (checkBox->font.getHeight() - 1 + 8)
                             + (int) font.getStringWidthFloat (checkBox->getButtonText());
        checkBox->setBounds ((int) (c - 12 - boxWidth), 0, boxWidth, h);
    }
}

void MessageBarComponent::mouseDown (const juce::MouseEvent& e)
{
    // The clear area is as wide as the bar is high: at 400 by 26 it begins at x 374.
    if (e.x >= getWidth() - getHeight())
    {
        clearPressed = clearHighlighted = true;
        repaint();
        return;
    }
    callListeners ([this] (MessageBarComponentListener* l) { l->messageBarClicked (this); });
}

void MessageBarComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! clearPressed)
        return;
    // Dragging off the square disarms the button and dragging back arms it again, so a release
    // outside clears nothing.
    const bool over = e.y >= 0 && e.y < getHeight() && e.x >= getWidth() - getHeight() && e.x < getWidth();
    if (over != clearHighlighted)
    {
        clearHighlighted = over;
        repaint();
    }
}

void MessageBarComponent::mouseUp (const juce::MouseEvent&)
{
    if (! clearPressed)
        return;
    juce::Component::SafePointer<MessageBarComponent> self (this);
    if (clearHighlighted)
    {
        callListeners ([this] (MessageBarComponentListener* l) { l->messageBarClearButtonClicked (this); });
        // A listener may have deleted the bar, so no member may be touched before this test.
        if (self == nullptr)
            return;
        clearHighlighted = false;
    }
    clearPressed = false;
    repaint();
}

void MessageBarComponent::buttonClicked (juce::Button* b)
{
    if (b == checkBox.get())
    {
        if (dontShowId != nullptr)
            if (t_dictionary* prefs = simpleprefs_dictionary())
                dictionary_appendlong (prefs, dontShowId, checkBox->getToggleState() ? 1 : 0);
        return;
    }
    if (b == linkButton.get())
        callListeners ([this, b] (MessageBarComponentListener* l) { l->messageBarLinkButtonClicked (this, b); });
}

void MessageBarComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (h <= 0)
        return;
    g.setGradientFill (juce::ColourGradient (juce::Colour (255, 242, 182), 0.0f, 0.0f,
                                             juce::Colour (250, 231, 147), 0.0f, (float) h, false));
    g.fillAll();
    int x0 = 16;
    g.setColour (juce::Colours::black);
    if (title.isNotEmpty())
    {
        const auto u = underlined (font);
        g.setFont (u);
        g.drawText (title, 10, 0, w - h, h, juce::Justification::centredLeft, true);
        const int tw = (int) u.getStringWidthFloat (title);
        g.setFont (font);
        g.drawText (":", tw + 10, 0, 100, h, juce::Justification::centredLeft, true);
        // A title 60 wide and a colon of 4 put the message at 80. Without a title it starts at 16.
        x0 = tw + (int) font.getStringWidthFloat (":") + 16;
    }
    g.setFont (font);
    g.drawText (message, x0, 0, w - x0 - 22, h, juce::Justification::centredLeft, true);

    // While armed the circle moves one pixel right and down, and resized() moves the box by the
    // same pixel.
    const float y0 = h * 0.5f - 6.0f + (clearHighlighted ? 1.0f : 0.0f);
    const float xc = w - 12.0f - (h * 0.5f - 6.0f) + (clearHighlighted ? 1.0f : 0.0f);
    g.setColour (kGrey);
    g.fillEllipse (xc, y0, 12.0f, 12.0f);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawLine (xc + 3, y0 + 3, xc + 9, y0 + 9, 1.5f);
    g.drawLine (xc + 3, y0 + 9, xc + 9, y0 + 3, 1.5f);
    g.setColour (juce::Colour (182, 186, 192));
    g.drawHorizontalLine (h - 1, 0.0f, (float) w);
}
