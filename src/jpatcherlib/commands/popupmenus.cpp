// jpatcherlib/commands/popupmenus.cpp: see the header.
#include "jpatcherlib/commands/popupmenus.h"

#include <utility>
#include <vector>

#include "juceext/XDisplay.h"

namespace qor::menus {

namespace {

int s_loops = 0;                                  // menus waiting for their choice, nested
std::vector<std::function<void()>> s_afterloops;  // work held back until none waits

// Hands the held-back work to the message queue: it runs after the code that
// showed the outermost menu has taken its choice and returned to the loop.
void releaseHeldWork()
{
    std::vector<std::function<void()>> work;
    work.swap(s_afterloops);
    for (auto& fn : work)
        juce::MessageManager::callAsync(std::move(fn));
}

}  // namespace

bool addNoItemsIfEmpty(juce::PopupMenu& menu, int id)
{
    if (menu.getNumItems() != 0)
        return false;
    menu.addItem(id, "No Items", false);
    return true;
}

void showMenuAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void(int)> callback)
{
    addNoItemsIfEmpty(menu);
    qor::xdisplay::settleHeldMouseButtons();   // the press that opened it may be over already
    menu.showMenuAsync(options, std::move(callback));
}

#if JUCE_MODAL_LOOPS_PERMITTED
int showMenuModal(juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    qor::xdisplay::settleHeldMouseButtons();   // the press that opened it may be over already
    ++s_loops;
    const int chosen = menu.showMenu(options);
    if (--s_loops == 0 && !s_afterloops.empty())
        releaseHeldWork();
    return chosen;
}
#endif

bool menuLoopRunning()
{
    return s_loops > 0;
}

void afterMenuLoops(std::function<void()> fn)
{
    if (s_loops == 0)
        fn();
    else
        s_afterloops.push_back(std::move(fn));
}

}  // namespace qor::menus
