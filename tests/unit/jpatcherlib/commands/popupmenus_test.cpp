// Popup menus of the program's windows: an empty menu gets one disabled
// "No Items" entry (so the toolkit opens it), a menu with entries is left as
// it is, and on a display the callback of an empty menu hears its end. Work
// held back for the menus runs at once while no menu waits for its choice,
// and only after the caller has the choice while one waits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../windows/window_owner_double.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "juceext/ModalLoops.h"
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

TEST(PopupMenus, WorkHeldForAWaitingMenuRunsAfterItsCallerHasTheChoice)
{
    windowtest::startToolkit();
    int now = 0;
    qor::modal::afterLoops([&] { ++now; });
    EXPECT_FALSE(qor::modal::loopRunning());
    EXPECT_EQ(now, 1) << "no menu waits: the work runs at once";
    if (!qor::xdisplay::available())
        GTEST_SKIP() << "showing a menu needs a display";

    // from inside the menu's loop: work is held back, then the menu goes
    std::vector<std::string> order;
    bool waiting = false, dismissed = false;
    int tries = 0;
    std::function<void()> fromInside = [&] {
        if (!waiting) {
            waiting = qor::modal::loopRunning();
            qor::modal::afterLoops([&] { order.push_back("held work"); });
            order.push_back(qor::modal::loopRunning() ? "work given" : "work given with no menu");
        }
        dismissed = juce::PopupMenu::dismissAllActiveMenus();
        if (!dismissed && ++tries < 1000)
            juce::MessageManager::callAsync(fromInside);
    };
    juce::MessageManager::callAsync(fromInside);
    juce::PopupMenu menu;
    menu.addItem(1, "One");
    const int chosen = qor::menus::showMenuModal(menu);
    order.push_back("choice taken");
    for (int i = 0; i < 1000 && order.size() < 3; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_TRUE(dismissed) << "the menu never opened";
    EXPECT_TRUE(waiting);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"work given", "choice taken", "held work"}));
    EXPECT_FALSE(qor::modal::loopRunning());
}

}  // namespace
