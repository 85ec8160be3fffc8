// jpatcherlib/frame/StatusBarComponent.h: the 20-pixel strip of a patcher
// window that shows the clue text for whatever is under the mouse. Each bar
// owns a small "jcluelistener" object attached to the clue window; only the
// bar of the active window shows a text, the others go blank. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class StatusBarComponent final : public juce::Component, public juce::TooltipClient
{
public:
    StatusBarComponent();
    ~StatusBarComponent() override;

    // Shows the text when the bar's window is the active window, else nothing.
    void setMessage (const juce::String& text);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override { return text; }

    // Which window counts as active (tests replace it; the toolkit's own by default).
    static std::function<bool (juce::Component* topLevel)> isActiveWindow;

    static constexpr int defaultHeight = 20;

private:
    juce::Font font;
    juce::String text;
    int horizontalMargin = 6, verticalInset = 6;
    t_object* clueListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarComponent)
};

// The clue window is made by the clue window's own code; it hands over the
// call that returns it (made on first use). Without one, status bars listen to
// nothing and show only what they are given.
extern "C" void jcluelistener_setcluesource (t_object* (*getinstance) (void));
// A listener for the bar, attached to the clue window (null without one).
t_object* jcluelistener_new (StatusBarComponent* bar);
// Passes a change of the sender's "text" attribute to the bar; returns 0.
t_errorcode jcluelistener_notify (t_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
// The listener's status bar.
StatusBarComponent* jcluelistener_getstatusbar (t_object* x);
