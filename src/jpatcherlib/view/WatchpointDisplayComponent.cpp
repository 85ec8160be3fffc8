// jpatcherlib/view/WatchpointDisplayComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/WatchpointDisplayComponent.h"

#include "core/object/prelude.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "jpatcherlib/view/view_hooks.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"

// Turns the message last recorded on a cord into text shown in a bubble next to the cord's badge.
// The bubble is made once, up front, and can disappear by itself, so the code tests its pointer
// before using it.
WatchpointDisplayComponent::WatchpointDisplayComponent (PatchlineComponent& c)
    : cord (&c), bubble (viewhook_bubblenew (0, 250, 1500, true))
{
    if (bubble != nullptr)
        bubble->setInterceptsMouseClicks (true, true);
}

WatchpointDisplayComponent::~WatchpointDisplayComponent()
{
    // The SafePointer reads null once the bubble has deleted itself, and deleting null does
    // nothing.
    delete bubble.getComponent();
}

juce::String WatchpointDisplayComponent::show (juce::Component* badge)
{
    t_object* wt = object_attr_getobj (cord->getObject(), gensym ("wiretap"));
    if (wt == nullptr)
        return {};
    long size = 0;
    char* text = nullptr;
    if (object_attr_gettext (wt, gensym ("lastmessage"), &size, &text) != QOR_ERR_NONE || text == nullptr)
        return {};
    const juce::String shown = juce::String::fromUTF8 (text);
    // The attribute text is a buffer handed to the caller; it can be freed here because shown
    // holds its own copy.
    sysmem_freeptr (text);
    if (shown.isEmpty())
        return {};
    if (bubble == nullptr)
        return shown;
    // The bubble gets its window on the first show that finds a display. Without one it only takes
    // the text, and the caller still gets the string.
    if (! bubble->isOnDesktop() && qor::xdisplay::available())
    {
        qor::xdisplay::installErrorHandler();
        bubble->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    }
    if (bubble->isOnDesktop())
        viewhook_bubbleshowat (bubble.getComponent(), badge, shown);
    else
        viewhook_bubblesettext (bubble.getComponent(), shown);
    return shown;
}
