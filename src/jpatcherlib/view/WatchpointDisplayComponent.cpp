// jpatcherlib/view/WatchpointDisplayComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/WatchpointDisplayComponent.h"

#include "core/object/prelude.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"

WatchpointDisplayComponent::WatchpointDisplayComponent (PatchlineComponent& c) : cord (&c)
{
    setInterceptsMouseClicks (true, true);
    setUseActivityIndicator (true);
    setFadeTimes (0, 250);
    setMessageDuration (1500);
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
    sysmem_freeptr (text);
    if (shown.isEmpty())
        return {};
    if (! isOnDesktop() && qor::xdisplay::available())
    {
        qor::xdisplay::installErrorHandler();
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    }
    if (isOnDesktop())
        showAt (badge, shown);
    else
        setText (shown);
    return shown;
}
