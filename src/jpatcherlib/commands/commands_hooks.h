// The services of the window floor that the command floor (and the view floor
// above it) call: the clue window, the window list and the box editor dialog.
// The windows folder hands them in from its start-up table (windows_connect,
// windows/windows_startup.cpp) before the first step runs; until then the clue
// calls do nothing and find no clue, no window has a menu bar to attach, the
// top window is none and the editor dialog answers cancelled (-1).
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct t_commands_hooks {
    void (*clue_clear)(void);
    void (*clue_writetext)(long usertext, const char* headline, const char* text);
    void (*clue_getmessage)(const char* classname, const char* elementid, const char** headline, const char** text);
    // the window in front (jwind), and the window object whose top-level window holds a component
    t_object* (*topwindow)(void);
    t_object* (*windowofcomponent)(juce::Component* c);
    // each window object's own window and whether it wants the menu bar
    void (*foreachdocumentwindow)(void (*fn)(juce::DocumentWindow& window, bool wantsmenu));
    long (*boxeditorwindow)(t_object* box, t_object* view, const char* title, const char* deftext, long flags,
                            char** text);
};

// Replaces every service (null: none).
void commands_sethooks(const t_commands_hooks* hooks);

void commandshook_clueclear(void);
void commandshook_cluewritetext(long usertext, const char* headline, const char* text);
void commandshook_cluegetmessage(const char* classname, const char* elementid, const char** headline,
                                 const char** text);
t_object* commandshook_topwindow(void);
t_object* commandshook_windowofcomponent(juce::Component* c);
void commandshook_foreachdocumentwindow(void (*fn)(juce::DocumentWindow& window, bool wantsmenu));
long commandshook_boxeditorwindow(t_object* box, t_object* view, const char* title, const char* deftext, long flags,
                                  char** text);
