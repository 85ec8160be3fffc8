// jpatcherlib/windows/PopupComponent.h: a message bubble tied to one box,
// shown on the desktop beside the box's component; and the handle
// (popup_new, popup_show, popup_free) through which the print object shows
// its text beside its box. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/windows/MyBubbleComponent.h"
#include "qor/qor_types.h"

class BoxComponent;

class PopupComponent final : public MyBubbleMessageComponent
{
public:
    // Takes clicks, shows an activity dot, appears at once, fades out over
    // 250 ms 1500 ms after it was shown or the mouse left it.
    explicit PopupComponent (juce::Component* boxComponent);
    // Puts the bubble on the desktop when it is not there yet, then shows the
    // text beside the box's component.
    void show (const juce::String& text);
    juce::Component* getBoxComponent() const noexcept { return box; }

private:
    juce::Component* box;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupComponent)
};

// A handle to a bubble that reads empty once the bubble deleted itself;
// deleting the handle deletes the bubble it still holds.
struct Popper {
    juce::Component::SafePointer<PopupComponent> bubble;
    ~Popper();
};

QOR_BEGIN_C
QOR_API void* popup_new(void);
// Makes the bubble for the box in that patcher view when the handle is empty,
// then shows the text; nothing when the view has no surface.
QOR_API void popup_show(void* handle, t_object* box, t_object* patcherview, const char* text);
QOR_API void popup_free(void* handle);
// Binds "#popup_show" (the print object's "show" hook) to popups beside the
// printing object's box in its patcher's first view; popup_shutdown frees them.
QOR_INTERNAL void popup_initclass(void);
QOR_INTERNAL void popup_shutdown(void);
QOR_END_C
