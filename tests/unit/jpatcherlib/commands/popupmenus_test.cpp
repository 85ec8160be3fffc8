// Popup menus of the program's windows: an empty menu gets one disabled
// "No Items" entry (so the toolkit opens it), a menu with entries is left as
// it is, and on a display the callback of an empty menu hears its end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../windows/window_owner_double.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "juceext/XDisplay.h"

namespace {

std::vector<std::string> entries(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        out.push_back(item.isSeparator ? std::string("---")
                                       : item.text.toStdString() + "#" + std::to_string(item.itemID) +
                                             (item.isEnabled ? "" : "-"));
    }
    return out;
}

TEST(PopupMenus, OnlyAnEmptyMenuGetsTheNoItemsEntry)
{
    windowtest::startToolkit();
    struct Case {
        const char* name;
        std::function<void(juce::PopupMenu&)> fill;
        bool added;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"empty", [](juce::PopupMenu&) {}, true, {"No Items#77-"}},
        // a separator alone is not kept by the toolkit: nothing to choose either
        {"separator only", [](juce::PopupMenu& m) { m.addSeparator(); }, true, {"No Items#77-"}},
        {"one entry", [](juce::PopupMenu& m) { m.addItem(1, "One"); }, false, {"One#1"}},
        {"disabled entry", [](juce::PopupMenu& m) { m.addItem(2, "Two", false); }, false, {"Two#2-"}},
        {"empty submenu", [](juce::PopupMenu& m) { m.addSubMenu("Sub", juce::PopupMenu()); }, false, {"Sub#0-"}},
    };
    for (const Case& c : cases) {
        juce::PopupMenu menu;
        c.fill(menu);
        EXPECT_EQ(qor::menus::addNoItemsIfEmpty(menu, 77), c.added) << c.name;
        EXPECT_EQ(entries(menu), c.after) << c.name;
        // a second call adds nothing more
        EXPECT_FALSE(qor::menus::addNoItemsIfEmpty(menu, 77)) << c.name;
    }
    juce::PopupMenu byDefault;
    qor::menus::addNoItemsIfEmpty(byDefault);
    EXPECT_EQ(entries(byDefault), (std::vector<std::string>{"No Items#" + std::to_string(qor::menus::k_noItemsId) + "-"}));
}

// Shown on a display, an empty menu opens with its one entry, and dismissing
// it calls the callback with 0 (the toolkit alone would drop the callback).
TEST(PopupMenus, AnEmptyMenusCallbackHearsItsEnd)
{
    windowtest::startToolkit();
    if (!qor::xdisplay::available())
        GTEST_SKIP() << "showing a menu needs a display";
    int calls = 0, chosen = -1;
    qor::menus::showMenuAsync(juce::PopupMenu(), juce::PopupMenu::Options(), [&](int id) {
        ++calls;
        chosen = id;
    });
    bool dismissed = false;
    for (int i = 0; i < 1000 && !dismissed; ++i) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        dismissed = juce::PopupMenu::dismissAllActiveMenus();
    }
    EXPECT_TRUE(dismissed) << "the empty menu never opened";
    for (int i = 0; i < 1000 && calls == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, 0);
}

}  // namespace
