// The "details" box's pane in one patcher view. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class DetailsComponent final : public juce::Component, private juce::Button::Listener
{
public:
    explicit DetailsComponent (t_object* box);
    ~DetailsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows the item (the empty symbol: the defaults), lays out and repaints.
    void setNameAndRole (t_symbol* name, t_symbol* role);
    t_symbol* getName() const noexcept { return name; }
    bool isShowingDefaults() const noexcept { return showingDefaults; }
    juce::HyperlinkButton* getButton (int slot) const { return slot >= 0 && slot < 3 ? buttons[slot].get() : nullptr; }
    // The rectangle the description is drawn in (empty when the title fills the pane).
    juce::Rectangle<int> descriptionArea() const;

private:
    void buttonClicked (juce::Button*) override;
    void update();

    t_object* box;
    t_symbol* name;
    t_symbol* role;
    std::unique_ptr<juce::HyperlinkButton> buttons[3];
    t_symbol* messages[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<juce::TextLayout> title;
    juce::AttributedString titleText;
    juce::String description;
    juce::Font buttonFont;
    bool showingDefaults = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailsComponent)
};

// The pane the newest patcher view shows of a "details" box; null without one.
DetailsComponent* details_getcomponent (t_object* box);
