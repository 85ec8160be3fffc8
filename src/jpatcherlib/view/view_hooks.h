// The services of higher floors that the view floor calls: message bubbles
// (the windows folder's MyBubbleMessageComponent) and the window frame around
// a patcher view (the frame folder). Those folders hand them in from their
// start-up tables (windows_connect, frame_connect) before the first step
// runs; until then no bubble is made (the sizing readout goes to the clue
// window, a watchpoint's message is only answered) and a view has no frame.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

struct t_view_hooks {
    // A new message bubble, owned by the caller until dismissed: fade times and
    // how long a message shows, in ms, and whether it lights an activity dot.
    juce::Component* (*bubble_new)(int fadein, int fadeout, int duration, bool activity);
    void (*bubble_settext)(juce::Component* bubble, const juce::String& text);
    void (*bubble_showatrect)(juce::Component* bubble, juce::Rectangle<int> target, const juce::String& text);
    void (*bubble_showatcomponent)(juce::Component* bubble, juce::Component* target, const juce::String& text);
    // Fades the bubble out, then it deletes itself.
    void (*bubble_dismiss)(juce::Component* bubble);
    // The frame of a patcher view's own window (patcherframe.h).
    void (*frame_make)(t_object* view);
    void (*frame_free)(t_object* view);
    void (*frame_patchernotify)(void* frame, t_symbol* notice);
    void (*frame_viewattrchanged)(void* frame, t_symbol* attr, long value);
    // The side drawer: opens it with the content component and lights the
    // tab button named, closes it, tells whether it is open.
    void (*frame_opendrawer)(void* frame, juce::Component* content, t_symbol* activetab);
    void (*frame_closedrawer)(void* frame);
    bool (*frame_draweropen)(void* frame);
    // The caption shown under a box: a new one with the text, shown below the
    // screen rectangle; the caller owns it and deleting it hides it.
    juce::Component* (*frame_captionshow)(const juce::String& text, juce::Rectangle<int> screenRect);
    // The object palette: builds the palette object on first use and answers
    // its patcher (null when the palette cannot be built).
    t_object* (*palette_startup)(t_object** palette, t_rect* rect);
};

// Sets the bubble services (bubble_*) of the hooks given.
void view_setbubblehooks(const t_view_hooks* hooks);
// Sets the frame services (frame_*) of the hooks given.
void view_setframehooks(const t_view_hooks* hooks);
// Sets the palette service (palette_startup) of the hooks given.
void view_setpalettehooks(const t_view_hooks* hooks);

juce::Component* viewhook_bubblenew(int fadein, int fadeout, int duration, bool activity);
void viewhook_bubblesettext(juce::Component* bubble, const juce::String& text);
void viewhook_bubbleshowat(juce::Component* bubble, juce::Rectangle<int> target, const juce::String& text);
void viewhook_bubbleshowat(juce::Component* bubble, juce::Component* target, const juce::String& text);
void viewhook_bubbledismiss(juce::Component* bubble);
void viewhook_framemake(t_object* view);
void viewhook_framefree(t_object* view);
void viewhook_framepatchernotify(void* frame, t_symbol* notice);
void viewhook_frameviewattrchanged(void* frame, t_symbol* attr, long value);
void viewhook_frameopendrawer(void* frame, juce::Component* content, t_symbol* activetab);
void viewhook_frameclosedrawer(void* frame);
bool viewhook_framedraweropen(void* frame);
// Null without the frame's hooks: then no caption shows.
juce::Component* viewhook_captionshow(const juce::String& text, juce::Rectangle<int> screenRect);
t_object* viewhook_palettestartup(t_object** palette, t_rect* rect);
