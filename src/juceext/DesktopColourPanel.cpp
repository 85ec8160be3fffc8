// juceext/DesktopColourPanel.cpp: see the header. Main thread only.
#include "juceext/DesktopColourPanel.h"

#include <memory>

#include "core/object/debug_check.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

// Shows one colour window, built on first use, and passes the user's changes to a single receiver
// object. The init function has to come first, as showing the panel or setting its colour does
// nothing before it. A user's change runs from the selector through the change listener to the
// receiver, while a colour from the program goes straight into the selector. One shared flag marks
// a colour in transit, so that neither direction echoes into the other.
t_object* s_receiver = nullptr;
bool s_made = false;
// Set while a colour travels between the program and the panel: the panel
// does not announce a colour the program set, nor one it is announcing.
bool s_changeInProgress = false;

juce::Colour toColour (const t_jrgba& c)
{
    return juce::Colour::fromFloatRGBA ((float) c.red, (float) c.green, (float) c.blue, (float) c.alpha);
}

class PanelWindow final : public juce::DocumentWindow, private juce::ChangeListener
{
public:
    PanelWindow() : juce::DocumentWindow ("Colors", juce::Colours::lightgrey, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        useSelector (true);
        centreWithSize (getWidth(), getHeight());
    }

    ~PanelWindow() override
    {
        // The selector is a member and dies before the base window, which must let go of it first.
        clearContentComponent();
    }

    // The selector, made again when the opacity control comes or goes.
    void useSelector (bool alpha)
    {
        if (selector != nullptr && alpha == withAlpha)
            return;
        // A selector's flags are fixed when it is made, so the colour is saved here and carried
        // over to the new one.
        const juce::Colour keep = selector != nullptr ? selector->getCurrentColour() : juce::Colours::white;
        clearContentComponent();
        withAlpha = alpha;
        int flags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                    | juce::ColourSelector::showColourspace | juce::ColourSelector::editableColour;
        if (alpha)
            flags |= juce::ColourSelector::showAlphaChannel;
        selector = std::make_unique<juce::ColourSelector> (flags);
        selector->setSize (300, 380);
        selector->setCurrentColour (keep, juce::dontSendNotification);
        selector->addChangeListener (this);
        setContentNonOwned (selector.get(), true);
    }

    void showColour (const juce::Colour& c)
    {
        s_changeInProgress = true;
        selector->setCurrentColour (c, juce::dontSendNotification);
        s_changeInProgress = false;
    }

    juce::ColourSelector* getSelector() const noexcept { return selector.get(); }

    void closeButtonPressed() override
    {
        // The window is hidden, not deleted: the next show finds it again with its selector.
        setVisible (false);
        if (s_receiver != nullptr)
            object_method (s_receiver, gensym ("panelclosing"));
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (s_changeInProgress || s_receiver == nullptr)
            return;
        const juce::Colour c = selector->getCurrentColour();
        t_jrgba rgba { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha() };
        // If the receiver answers by calling cocoa_utils_colorpanel_setcolor, the flag makes that
        // call return at once. The rgba value lives on the stack, so a receiver that keeps the
        // colour must copy it.
        s_changeInProgress = true;
        object_method (s_receiver, gensym ("colorchanged"), &rgba);
        s_changeInProgress = false;
    }

    std::unique_ptr<juce::ColourSelector> selector;
    bool withAlpha = false;
};

std::unique_ptr<PanelWindow> s_window;

}  // namespace

QOR_BEGIN_C

void cocoa_utils_colorpanel_init (t_object* receiver)
{
    QOR_ASSERT_MAIN_THREAD();
    s_made = true;   // every colour mode is allowed: the selector offers them all
    s_receiver = receiver;
}

void cocoa_utils_colorpanel_show (const t_jrgba* colour, char showalpha)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! s_made)
        return;
    if (s_window == nullptr)
        s_window = std::make_unique<PanelWindow>();
    // This may replace the selector, so it comes before the colour is set; a null colour keeps the
    // one shown.
    s_window->useSelector (showalpha != 0);
    if (colour != nullptr)
        s_window->showColour (toColour (*colour));
    s_window->setVisible (true);
    s_window->toFront (true);
}

// Without a window the colour is dropped, not kept for the next show.
void cocoa_utils_colorpanel_setcolor (const t_jrgba* colour)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! s_made || s_changeInProgress || colour == nullptr || s_window == nullptr)
        return;
    s_window->showColour (toColour (*colour));
}

QOR_END_C

juce::DocumentWindow* colorpanel_desktopwindow()
{
    return s_window.get();
}

// The pointer holds only until the opacity control comes or goes, or the panel is closed for good.
juce::ColourSelector* colorpanel_desktopselector()
{
    return s_window != nullptr ? s_window->getSelector() : nullptr;
}

void colorpanel_desktopclose()
{
    // Only a visible window goes through the close button's path and tells the receiver. The
    // receiver and s_made stay set, so a later show builds a new window.
    if (s_window != nullptr && s_window->isVisible())
        s_window->closeButtonPressed();
    s_window.reset();
}
