// See the header. Main thread, once.
#include "jpatcherlib/windows/windows_startup.h"
#include "jpatcherlib/windows/jpatcherholder.h"
#include "jpatcherlib/windows/jpopupholder.h"

#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/dataview/dataview_hooks.h"
#include "jpatcherlib/patcher/jpatcher_newdefault.h"
#include "jpatcherlib/view/view_hooks.h"
#include "jpatcherlib/windows/MyBubbleComponent.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/dpviewer.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "jpatcherlib/windows/jclue.h"
#include "jpatcherlib/windows/jdialog.h"
#include "jpatcherlib/windows/jmidisetup.h"
#include "jpatcherlib/windows/rcviewer.h"
#include "jpatcherlib/windows/jwind.h"
#include "jpatcherlib/windows/livewind.h"
#include "qor/qor_windows.h"

namespace {

t_object* window_of_component(juce::Component* c)
{
    auto* top = dynamic_cast<QorTopLevelWindow*>(c);
    if (top == nullptr)
        top = c->findParentComponentOfClass<QorTopLevelWindow>();
    return top != nullptr && top->windowobject != nullptr ? &top->windowobject->header : nullptr;
}

void foreach_document_window(void (*fn)(juce::DocumentWindow& window, bool wantsmenu))
{
    for (long i = 0; i < jwind_getcount(); ++i)
        if (auto* w = reinterpret_cast<t_jwind*>(jwind_getat(i)))
            if (w->window != nullptr)
                fn(*w->window, w->window->wantsMenuBar());
}

juce::Component* bubble_new(int fadein, int fadeout, int duration, bool activity)
{
    auto* b = new MyBubbleMessageComponent();
    b->setFadeTimes(fadein, fadeout);
    b->setMessageDuration(duration);
    if (activity)
        b->setUseActivityIndicator(true);
    return b;
}

MyBubbleMessageComponent* bubble(juce::Component* c)
{
    return dynamic_cast<MyBubbleMessageComponent*>(c);
}

void bubble_settext(juce::Component* c, const juce::String& text)
{
    if (auto* b = bubble(c))
        b->setText(text);
}

void bubble_showatrect(juce::Component* c, juce::Rectangle<int> target, const juce::String& text)
{
    if (auto* b = bubble(c))
        b->showAt(target, text);
}

void bubble_showatcomponent(juce::Component* c, juce::Component* target, const juce::String& text)
{
    if (auto* b = bubble(c))
        b->showAt(target, text);
}

void bubble_dismiss(juce::Component* c)
{
    if (auto* b = bubble(c))
        b->deleteMe();
    else
        delete c;
}

}  // namespace

void windows_connect(void)
{
    t_commands_hooks commands {};
    commands.clue_clear = jclue_clear;
    commands.clue_writetext = jclue_writetext;
    commands.clue_getmessage = jclue_getmessage;
    commands.topwindow = jwind_gettopwindow;
    commands.windowofcomponent = window_of_component;
    commands.foreachdocumentwindow = foreach_document_window;
    commands.boxeditorwindow = jdialog_boxeditorwindow;
    commands_sethooks(&commands);

    t_view_hooks view {};
    view.bubble_new = bubble_new;
    view.bubble_settext = bubble_settext;
    view.bubble_showatrect = bubble_showatrect;
    view.bubble_showatcomponent = bubble_showatcomponent;
    view.bubble_dismiss = bubble_dismiss;
    view_setbubblehooks(&view);

    t_dataview_hooks dataview {};
    dataview.fontpanel_addrecent = fontpanel_addrecent;
    dataview.fontpanel_addfavorite = fontpanel_addfavorite;
    dataview.fontpanel_getrecent = fontpanel_getrecent;
    dataview.fontpanel_getfavorites = fontpanel_getfavorites;
    dataview.fontpanel_getinstance = fontpanel_getinstance;
    dataview_sethooks(&dataview);

    // new patchers are named as new windows are
    jpatcher_setuntitledhook(jwind_nextuntitled);

    // the MIDI Setup window and the MIDI objects' port menu (classes made on first use)
    midisetup_connect();
}

const t_jpatcher_startuptable* windows_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jwind_initclass", jwind_initclass},   // the window object
        {"jclue_initclass", jclue_initclass},   // the clue window: its class, preferences and clues file
        {"livewind_initclass", livewind_initclass},   // the device window inside a host's window
        {"jpatcherholder_initclass", jpatcherholder_initclass},   // the holders of patchers in
        {"jpopupholder_initclass", jpopupholder_initclass},       // windows and in pop-ups
        // messages of lower classes, added while the class has no instance yet
        // (an instance holds its class's message list as it was made)
        {"jpatcher_initclass", resolveconflicts_addpatchermessage},   // the patchers' "resolveconflicts"
        {"patcherview_initclass", dependencies_addviewcommand},   // the views' "dependencies"
    };
    static const t_jpatcher_startuptable table = {"windows", windows_connect, steps,
                                                  static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
