// jpatcherlib/frame/MessageBarComponent.h: the pale yellow strip at the top of a
// patcher window that shows one message: the erring object's class name as an
// underlined title, the text, an optional link, an optional "Don't show again"
// box and a round clear button. 26 high while it shows a message, 0 otherwise.
// It knows nothing of patchers: clicks go to its listeners. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class MessageBarComponent;

class MessageBarComponentListener
{
public:
    virtual void messageBarClicked (MessageBarComponent*) = 0;
    virtual void messageBarClearButtonClicked (MessageBarComponent*) = 0;
    virtual void messageBarLinkButtonClicked (MessageBarComponent*, juce::Button*) = 0;
    virtual ~MessageBarComponentListener() = default;
};

// The don't-show-again box: a square with a cross when ticked, then the label.
class CheckBoxToggleButton final : public juce::ToggleButton
{
public:
    explicit CheckBoxToggleButton (const juce::String& label) : juce::ToggleButton (label) {}
    void paintButton (juce::Graphics&, bool over, bool down) override;
    juce::Font font;
};

// The message's link: its target text as given; a "qor:" target is the
// patcher's to handle and never reaches a browser.
class MessageBarLink final : public juce::HyperlinkButton
{
public:
    MessageBarLink (const juce::String& text, const juce::String& target);
    void clicked() override;
    const juce::String target;
};

class MessageBarComponent final : public juce::Component, public juce::TooltipClient, public juce::Button::Listener
{
public:
    MessageBarComponent();
    ~MessageBarComponent() override;

    void addListener (MessageBarComponentListener*);
    void removeListener (MessageBarComponentListener*);

    // An empty message, or an id whose stored choice is not 0, hides the bar.
    void setMessage (const juce::String& title, const juce::String& message, const juce::String& linkText,
                     const juce::String& linkURL, t_symbol* dontShowId, const juce::String& checkBoxLabel);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override { return {}; }
    void buttonClicked (juce::Button*) override;

    static constexpr int barHeight = 26;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }
    MessageBarLink* getLinkButton() const noexcept { return linkButton.get(); }
    CheckBoxToggleButton* getCheckBox() const noexcept { return checkBox.get(); }
    bool isClearHighlighted() const noexcept { return clearHighlighted; }
    // The message's measured width (title and colon included), at most the bar's width - 36.
    int hyperLinkWidth() const;

private:
    void setDontShowAgain (t_symbol* id, const juce::String& label);
    void addLink (const juce::String& text, const juce::String& url);
    void removeLink();
    template <typename Fn> void callListeners (Fn&&);

    juce::Array<MessageBarComponentListener*> listeners;
    juce::String title, message;
    juce::Font font;
    bool clearPressed = false, clearHighlighted = false;
    std::unique_ptr<MessageBarLink> linkButton;
    std::unique_ptr<CheckBoxToggleButton> checkBox;
    t_symbol* dontShowId = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBarComponent)
};

// The font named by the preference "system_fontname" at the given height.
juce::Font frameSystemFont (float height);
