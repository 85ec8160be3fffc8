// The "rolodex" box's strip in one patcher view. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class RolodexComponent final : public juce::Component
{
public:
    explicit RolodexComponent (t_object* box);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Selects a tab and publishes it as the box's "selectedtab"; indexes
    // outside the strip select no visible tab.
    void setSelectedTab (int index);
    int getSelectedTab() const noexcept { return selected; }
    float getTabHeight() const noexcept { return tabHeight; }

    static constexpr const char* letters = "*ABCDEFGHIJKLMNOPQRSTUVWXYZ-";
    static constexpr int numTabs = 28;

private:
    void selectAt (float y);
    void drawTab (juce::Graphics&, float x, float y, float w, float h);

    t_object* box;
    float tabHeight = 0.0f;
    juce::Font font { "Arial", 12.0f, juce::Font::plain };
    int selected = 0;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RolodexComponent)
};

// The strip the newest patcher view shows of a "rolodex" box; null without one.
RolodexComponent* rolodex_getcomponent (t_object* box);
