// jpatcherlib/windows/jdragui.cpp: the Option key (Alt here) and the menu of
// drop actions, shown at the drop point in the standard style; the menu lists
// each description as it is (never used as a format again). Main thread only.
#include "jpatcherlib/windows/jdragui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/patcher/jdrag.h"

namespace
{
long optionHeld()
{
    return juce::ModifierKeys::currentModifiers.isAltDown() ? 1 : 0;
}

long chooseAction (long count, const char** descriptions, long x, long y)
{
    juce::PopupMenu menu;
    for (long i = 0; i < count; ++i)
        menu.addItem (static_cast<int> (i + 1), juce::String::fromUTF8 (descriptions[i]));
    const int picked = menu.showMenu (juce::PopupMenu::Options().withTargetScreenArea (
        juce::Rectangle<int> (static_cast<int> (x), static_cast<int> (y), 1, 1)));
    return picked - 1;
}

const t_jdrag_hooks k_hooks { optionHeld, chooseAction };
} // namespace

QOR_BEGIN_C

void jdragui_install (void)
{
    jdrag_sethooks (&k_hooks);
}

QOR_END_C
