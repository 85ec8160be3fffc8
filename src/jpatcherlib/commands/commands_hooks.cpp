// See the header. Main thread only: the hooks are set at start-up, before
// any command runs.
#include "jpatcherlib/commands/commands_hooks.h"

namespace {
// Zero-initialised, so until commands_sethooks runs each pointer is null and the functions below
// take their fallback.
t_commands_hooks s_hooks {};
}

void commands_sethooks(const t_commands_hooks* hooks)
{
    // The struct is copied, so the caller's table need not outlive the call. Nothing is merged
    // with the old set: a pointer left null in the new one switches that service off.
    s_hooks = hooks ? *hooks : t_commands_hooks {};
}

void commandshook_clueclear(void)
{
    if (s_hooks.clue_clear)
        s_hooks.clue_clear();
}

void commandshook_cluewritetext(long usertext, const char* headline, const char* text)
{
    if (s_hooks.clue_writetext)
        s_hooks.clue_writetext(usertext, headline, text);
}

void commandshook_cluegetmessage(const char* classname, const char* elementid, const char** headline,
                                 const char** text)
{
    if (s_hooks.clue_getmessage) {
        s_hooks.clue_getmessage(classname, elementid, headline, text);
        return;
    }
    // Without the service the outputs are still set, so the caller reads null and not an
    // uninitialised pointer. Either output may itself be null.
    if (headline)
        *headline = nullptr;
    if (text)
        *text = nullptr;
}

t_object* commandshook_topwindow(void)
{
    return s_hooks.topwindow ? s_hooks.topwindow() : nullptr;
}

t_object* commandshook_windowofcomponent(juce::Component* c)
{
    return s_hooks.windowofcomponent && c ? s_hooks.windowofcomponent(c) : nullptr;
}

void commandshook_foreachdocumentwindow(void (*fn)(juce::DocumentWindow& window, bool wantsmenu))
{
    if (s_hooks.foreachdocumentwindow && fn)
        s_hooks.foreachdocumentwindow(fn);
}

long commandshook_boxeditorwindow(t_object* box, t_object* view, const char* title, const char* deftext, long flags,
                                  char** text)
{
    // On this path the text output is not written.
    if (!s_hooks.boxeditorwindow)
        return -1;
    return s_hooks.boxeditorwindow(box, view, title, deftext, flags, text);
}
