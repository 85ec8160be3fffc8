// See the header. Main thread only: the hooks are set at start-up, before
// any view is made.
#include "jpatcherlib/view/view_hooks.h"

namespace {
// Zero-initialised, so a service is null until its setter runs; the viewhook functions test the
// pointer before they call through it.
t_view_hooks s_hooks {};
}

// Copies just the five bubble pointers, so the three setters can run in any order without wiping
// each other's services. Null reads from an all-null table and so takes the bubble services away
// again. The struct passed in is not kept.
void view_setbubblehooks(const t_view_hooks* hooks)
{
    const t_view_hooks none {};
    const t_view_hooks& h = hooks ? *hooks : none;
    s_hooks.bubble_new = h.bubble_new;
    s_hooks.bubble_settext = h.bubble_settext;
    s_hooks.bubble_showatrect = h.bubble_showatrect;
    s_hooks.bubble_showatcomponent = h.bubble_showatcomponent;
    s_hooks.bubble_dismiss = h.bubble_dismiss;
}

// The same for the eight frame pointers; the other fields of the struct given are not read, so its
// caller may leave them unset.
void view_setframehooks(const t_view_hooks* hooks)
{
    const t_view_hooks none {};
    const t_view_hooks& h = hooks ? *hooks : none;
    s_hooks.frame_make = h.frame_make;
    s_hooks.frame_free = h.frame_free;
    s_hooks.frame_patchernotify = h.frame_patchernotify;
    s_hooks.frame_viewattrchanged = h.frame_viewattrchanged;
    s_hooks.frame_opendrawer = h.frame_opendrawer;
    s_hooks.frame_closedrawer = h.frame_closedrawer;
    s_hooks.frame_draweropen = h.frame_draweropen;
    s_hooks.frame_captionshow = h.frame_captionshow;
}

void view_setpalettehooks(const t_view_hooks* hooks)
{
    s_hooks.palette_startup = hooks ? hooks->palette_startup : nullptr;
}

void viewhook_frameopendrawer(void* frame, juce::Component* content, t_symbol* activetab)
{
    if (frame && s_hooks.frame_opendrawer)
        s_hooks.frame_opendrawer(frame, content, activetab);
}

void viewhook_frameclosedrawer(void* frame)
{
    if (frame && s_hooks.frame_closedrawer)
        s_hooks.frame_closedrawer(frame);
}

// Also false for a null frame or without the service, so a caller can read false as "no drawer to
// close".
bool viewhook_framedraweropen(void* frame)
{
    return frame && s_hooks.frame_draweropen && s_hooks.frame_draweropen(frame);
}

t_object* viewhook_palettestartup(t_object** palette, t_rect* rect)
{
    return s_hooks.palette_startup ? s_hooks.palette_startup(palette, rect) : nullptr;
}

// Null without the service. The other bubble functions accept that null and do nothing, so a
// caller can pass the result on untested.
juce::Component* viewhook_bubblenew(int fadein, int fadeout, int duration, bool activity)
{
    return s_hooks.bubble_new ? s_hooks.bubble_new(fadein, fadeout, duration, activity) : nullptr;
}

void viewhook_bubblesettext(juce::Component* bubble, const juce::String& text)
{
    if (bubble && s_hooks.bubble_settext)
        s_hooks.bubble_settext(bubble, text);
}

void viewhook_bubbleshowat(juce::Component* bubble, juce::Rectangle<int> target, const juce::String& text)
{
    if (bubble && s_hooks.bubble_showatrect)
        s_hooks.bubble_showatrect(bubble, target, text);
}

void viewhook_bubbleshowat(juce::Component* bubble, juce::Component* target, const juce::String& text)
{
    if (bubble && s_hooks.bubble_showatcomponent)
        s_hooks.bubble_showatcomponent(bubble, target, text);
}

// With the service set, the bubble's deletion is left to it; without it, the bubble is deleted at
// once. Either way the caller gives up the pointer here.
void viewhook_bubbledismiss(juce::Component* bubble)
{
    if (!bubble)
        return;
    if (s_hooks.bubble_dismiss)
        s_hooks.bubble_dismiss(bubble);
    else
        delete bubble;
}

// Making and freeing go by the view and not by a frame pointer, because before the first call
// there is no frame to pass.
void viewhook_framemake(t_object* view)
{
    if (s_hooks.frame_make)
        s_hooks.frame_make(view);
}

void viewhook_framefree(t_object* view)
{
    if (s_hooks.frame_free)
        s_hooks.frame_free(view);
}

void viewhook_framepatchernotify(void* frame, t_symbol* notice)
{
    if (frame && s_hooks.frame_patchernotify)
        s_hooks.frame_patchernotify(frame, notice);
}

void viewhook_frameviewattrchanged(void* frame, t_symbol* attr, long value)
{
    if (frame && s_hooks.frame_viewattrchanged)
        s_hooks.frame_viewattrchanged(frame, attr, value);
}

juce::Component* viewhook_captionshow(const juce::String& text, juce::Rectangle<int> screenRect)
{
    return s_hooks.frame_captionshow ? s_hooks.frame_captionshow(text, screenRect) : nullptr;
}
