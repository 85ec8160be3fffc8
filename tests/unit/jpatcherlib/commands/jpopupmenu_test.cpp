// Popup menus with a look of their own: the standard dark style, unknown
// styles, submenus copied at adding, the edit commands' toolkit ids, and the
// item under the mouse reported while a menu item is drawn highlighted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../windows/window_owner_double.h"
#include "console_capture.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "qor/qor_symbol.h"

namespace {

TEST(PopupMenu, StandardStyleAndUnknownStyles)
{
    windowtest::startToolkit();
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_additem(m, 1, "One", nullptr, 0, 0, nullptr);
    {
        // The capture has a scope of its own, so it ends before the known style is applied below.
        qortest::ConsoleCapture capture;
        jpopupmenu_setstandardstyle(m, 2, 0, 0);
        const auto texts = capture.texts();
        // This has to stop the test when it fails, because back() on an empty vector is undefined.
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts.back().find("no menu style 2 defined"), std::string::npos);
    }
    // Zeros ask for the style's own values, a font height of 10.5 and an item height factor of
    // 1.5.
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    auto* look = jpopupmenu_getlook(m);
    ASSERT_NE(look, nullptr);
    EXPECT_FLOAT_EQ(look->getPopupMenuFont().getHeight(), 10.5f);
    EXPECT_TRUE(look->getPopupMenuFont().isBold());
    EXPECT_DOUBLE_EQ(look->popupItemHeightFactor, 1.5);
    EXPECT_EQ(look->findColour(juce::PopupMenu::backgroundColourId), juce::Colour(77, 77, 77));
    // The same style with a left column of 6 and a font height of 12. The look fetched earlier is
    // read again without asking for it anew, so the call must update that object and not replace
    // it.
    jpopupmenu_setstandardstyle(m, 1, 6, 12);
    EXPECT_DOUBLE_EQ(look->popupItemHeightFactor, 1.4);
    EXPECT_EQ(look->popupLeftColumn, 6);
    EXPECT_FLOAT_EQ(look->getPopupMenuFont().getHeight(), 12.0f);
    jpopupmenu_destroy(m);
    jpopupmenu_destroy(nullptr);
}

TEST(PopupMenu, SubmenusAreCopiedAndEditCommandsHaveToolkitIds)
{
    windowtest::startToolkit();
    t_jpopupmenu* m = jpopupmenu_create();
    t_jpopupmenu* sub = jpopupmenu_create();
    // The two numbers after the null are checked and disabled: Five is ticked, Six cannot be
    // chosen.
    jpopupmenu_additem(sub, 5, "Five", nullptr, 1, 0, nullptr);
    jpopupmenu_additem(sub, 6, "Six", nullptr, 0, 1, nullptr);
    jpopupmenu_addsubmenu(m, "More", sub, 0);
    jpopupmenu_addseperator(m);
    jpopupmenu_addheader(m, "Head");
    // Destroyed before the parent is walked, so the walk can find Five and Six only if adding the
    // submenu copied them.
    jpopupmenu_destroy(sub);
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(m));
    std::vector<std::string> seen;
    // The true makes the iterator go into submenus, which places Five and Six right after More.
    // The separator shows up as an empty text.
    for (juce::PopupMenu::MenuItemIterator it(*menu, true); it.next();)
        seen.push_back(it.getItem().text.toStdString() + (it.getItem().isTicked ? "+" : "") +
                       (it.getItem().isEnabled ? "" : "-"));
    EXPECT_EQ(seen, (std::vector<std::string>{"More", "Five+", "Six-", "", "Head"}));
    jpopupmenu_destroy(m);
    struct Case { const char* name; t_atom_long id; };
    // These are JUCE's standard application command ids. A name without one, here "delete", gives
    // 0.
    for (Case c : {Case{"cut", 4099}, Case{"copy", 4100}, Case{"paste", 4101}, Case{"selectall", 4102},
                   Case{"undo", 4104}, Case{"redo", 4105}, Case{"delete", 0}})
        EXPECT_EQ(jmenu_jucecommandid(gensym(c.name)), c.id) << c.name;
}

std::vector<std::string>& hovered()
{
    static std::vector<std::string> h;
    return h;
}
void onHover(void*, const char* text, long id, long active, long, long, void*)
{
    // Joins text, id and active state into one string, so "Three:3:1" is an enabled item 3.
    hovered().push_back(std::string(text) + ":" + std::to_string(id) + ":" + std::to_string(active));
}

TEST(PopupMenu, TheItemUnderTheMouseIsReported)
{
    windowtest::startToolkit();
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_additem(m, 3, "Three", nullptr, 0, 0, nullptr);
    jpopupmenu_setstandardstyle(m, 1, 0, 0);
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(m));
    auto* look = jpopupmenu_getlook(m);
    // next() has to succeed before getItem() refers to an item.
    juce::PopupMenu::MenuItemIterator it(*menu);
    ASSERT_TRUE(it.next());
    juce::Image img(juce::Image::ARGB, 120, 24, true);
    juce::Graphics g(img);
    // Drawing into an image stands in for the mouse: the highlighted flag tells the look which
    // item is under it. Only changes are reported, and losing the highlight sends an empty text
    // with id 0.
    jpopupmenu_setitemcallback(onHover, nullptr);
    look->drawPopupMenuItemWithOptions(g, {0, 0, 120, 24}, true, it.getItem(), {});
    look->drawPopupMenuItemWithOptions(g, {0, 0, 120, 24}, true, it.getItem(), {});   // no change: no report
    look->drawPopupMenuItemWithOptions(g, {0, 0, 120, 24}, false, it.getItem(), {});
    // Once the callback is removed, the highlighted drawing that follows must add nothing, so the
    // log ends at two lines.
    jpopupmenu_setitemcallback(nullptr, nullptr);
    look->drawPopupMenuItemWithOptions(g, {0, 0, 120, 24}, true, it.getItem(), {});
    EXPECT_EQ(hovered(), (std::vector<std::string>{"Three:3:1", ":0:0"}));
    jpopupmenu_destroy(m);
}

}  // namespace
