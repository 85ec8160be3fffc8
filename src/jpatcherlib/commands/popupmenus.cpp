// jpatcherlib/commands/popupmenus.cpp: see the header.
#include "jpatcherlib/commands/popupmenus.h"

#include <utility>

#include "juceext/ModalLoops.h"
#include "juceext/XDisplay.h"

namespace qor::menus {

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
    return qor::modal::run([&] { return menu.showMenu(options); });
}
#endif

}  // namespace qor::menus
