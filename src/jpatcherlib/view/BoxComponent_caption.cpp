// jpatcherlib/view/BoxComponent_caption.cpp: the caption shown under a box.
// The caption component itself belongs to the window frames; it comes through
// the view's hooks. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/view/view_hooks.h"

std::unique_ptr<juce::Component> BoxComponent::s_caption;
juce::String BoxComponent::s_captionText;
juce::Rectangle<int> BoxComponent::s_captionRect;

void BoxComponent::showCaption (const char* text, int x, int y, int w, int h)
{
    QOR_ASSERT_MAIN_THREAD();
    const juce::String t = juce::String::fromUTF8 (text != nullptr ? text : "");
    if (w == 0)
        w = getWidth();
    if (h == 0)
        h = getHeight();
    const juce::Point<int> origin = getScreenPosition();
    const juce::Rectangle<int> r (origin.x + x, origin.y + y, w, h);
    if (s_caption != nullptr && r == s_captionRect && t == s_captionText)
        return;
    hideCaption();
    s_caption.reset (viewhook_captionshow (t, r));
    if (s_caption != nullptr)
    {
        s_captionText = t;
        s_captionRect = r;
    }
}

void BoxComponent::hideCaption()
{
    QOR_ASSERT_MAIN_THREAD();
    s_caption.reset();
    s_captionText = {};
    s_captionRect = {};
}
