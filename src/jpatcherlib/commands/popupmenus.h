// Popup menus shown by the program's own windows. The toolkit never opens an
// empty popup and then never calls its callback, so a menu whose end sets
// state (an "open" mark, a pending choice) would keep that state for good.
// Every menu settles the held mouse buttons before it shows (a press handled
// late must not count as held). A menu that waits for its choice is one of
// the program's waiting loops (juceext/ModalLoops.h): work that must not come
// in between it and its caller's taking the choice (closing the window whose
// menu it is) waits for the end of every such loop. Main thread only.
#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace qor::menus {

// The toolkit id of the "No Items" entry (never a command's id).
constexpr int k_noItemsId = 0x7ffffff0;

// Gives an empty menu one disabled "No Items" entry; answers whether it did.
bool addNoItemsIfEmpty(juce::PopupMenu& menu, int id = k_noItemsId);

// Shows the menu asynchronously with the options; an empty one shows the
// "No Items" entry, so the callback always hears the menu's end (0 when it
// was dismissed without a choice).
void showMenuAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void(int)> callback);

#if JUCE_MODAL_LOOPS_PERMITTED
// Shows the menu and waits for its end, as a waiting loop: the chosen item's
// id, 0 when it was dismissed without a choice.
int showMenuModal(juce::PopupMenu& menu, const juce::PopupMenu::Options& options = {});
#endif

}  // namespace qor::menus
