// A component that shows styled runs of text laid out into lines, some of
// them links: a link shows its tooltip while the pointer rests on it and a
// press and release on the same link reports its target to the listeners.
// Draws only its text; background, scrolling and borders belong to its parent.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "jpatcherlib/reference/TokenTextLayout.h"

class HypertextComponent : public juce::Component, public juce::SettableTooltipClient {
public:
    class Link {
    public:
        Link(const juce::String& target, const juce::String& tooltip, int first, int last)
            : target(target), tooltip(tooltip), firstToken(first), lastToken(last) {}
        virtual ~Link() = default;
        juce::String target;
        juce::String tooltip;
        int firstToken;
        int lastToken;   // inclusive
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void linkClicked(HypertextComponent* source, const juce::String& target) = 0;
        virtual void mouseOverLink(HypertextComponent*, const juce::String&) {}
    };

    explicit HypertextComponent(bool autoHeight);
    ~HypertextComponent() override;

    void appendText(const juce::String& text, const juce::Font& font, const juce::Colour& colour);
    void appendLink(const juce::String& text, const juce::String& target, const juce::String& tooltip,
                    const juce::Font& font, const juce::Colour& colour);
    void clear();
    void setBorder(int horizontal, int vertical);
    void setJustification(const juce::Justification& j);
    juce::Justification getJustification() const noexcept { return justification; }
    void setDefaultTextColour(const juce::Colour& c) { defaultColour = c; }
    void addLinkListener(Listener* l);
    void removeLinkListener(Listener* l);
    void relayout();
    bool isMouseOverLink(const juce::MouseEvent& e, Link*& link);

    const TokenTextLayout& getTextLayout() const noexcept { return text; }
    int getNumLinks() const noexcept { return (int) links.size(); }
    const Link* getLink(int i) const { return links[(size_t) i].get(); }
    // The text as appended, runs joined (for tests and accessibility).
    juce::String getPlainText() const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String verifyText(const juce::String& text, const juce::Font& font, const juce::Colour& colour);
    Link* linkAt(float x, float y) const;

    std::vector<std::unique_ptr<Link>> links;
    TokenTextLayout text;
    std::vector<Listener*> listeners;
    juce::Colour defaultColour { juce::Colours::black };
    juce::Justification justification { juce::Justification::centredLeft };
    Link* pressed = nullptr;
    bool autoHeight;
    int borderX = 0, borderY = 0;
    juce::juce_wchar lastChar = 0;
    bool inRelayout = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HypertextComponent)
};
