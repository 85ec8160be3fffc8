// The popup of a box's locked context menu, inspected as a built menu without
// showing it: one entry per item with the id index + 1 and its check mark,
// separators for "---", and the menu's colours and font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/view/boxcontextmenu.h"
#include "qor/qor_parameter.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

// Flattened copy of one menu item. The defaulted equality compares all four fields, so a whole
// menu can be checked against a list in one assertion.
struct Entry {
    std::string text;
    int id;
    bool ticked;
    bool separator;
    bool operator==(const Entry&) const = default;
};

// Found by gtest through the argument's namespace, so a mismatch prints readable entries instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << "{" << e.text << " #" << e.id << (e.ticked ? " ticked" : "") << (e.separator ? " ---" : "") << "}";
}

std::vector<Entry> entries(t_jpopupmenu* m)
{
    std::vector<Entry> out;
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(m));
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called.
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();) {
        const auto& item = it.getItem();
        out.push_back({item.text.toStdString(), item.itemID, item.isTicked, item.isSeparator});
    }
    return out;
}

// The fallback is loaded first, so it remains the answer if the lookup leaves c unwritten.
// Conversion to juce::Colour rounds each channel to 8 bits, which makes exact comparison with the
// menu's colours workable.
juce::Colour expected(t_jbox* b, const char* name, t_jrgba fallback)
{
    t_jrgba c = fallback;
    object_parameter_color_get(&b->b_ob, gensym(name), &c);
    return juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

class BoxContextMenu : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        box = ptest::newBox(p, "ptest_ui", {20, 30, 50, 20});
    }
    void TearDown() override
    {
        // Only the patcher is freed here, and the queue is run afterwards so that work still
        // pending on it does not reach the next test.
        object_free(p);
        runMainQueue();
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
};

TEST_F(BoxContextMenu, ItemsBecomeEntriesWithTheirIdsAndCheckMarks)
{
    t_symbol* items[] = {gensym("Map to Macro"), gensym("---"), gensym("Show Value"), gensym("Reset")};
    const char ticks[] = {1, 0, 0, 1};
    t_jpopupmenu* m = boxcontextmenu_build(box, 4, items, ticks);
    ASSERT_TRUE(m);
    // The separator uses up a position although its own id is 0: "Show Value" at index 2 gets id
    // 3, not 2.
    const std::vector<Entry> want = {
        {"Map to Macro", 1, true, false}, {"", 0, false, true}, {"Show Value", 3, false, false}, {"Reset", 4, true, false}};
    EXPECT_EQ(entries(m), want);

    auto* look = jpopupmenu_getlook(m);
    EXPECT_EQ(look->findColour(juce::PopupMenu::textColourId), expected(box, "control_fg", {0., 0.019608, 0.078431, 1.}));
    EXPECT_EQ(look->findColour(juce::PopupMenu::highlightedTextColourId),
              look->findColour(juce::PopupMenu::textColourId));
    EXPECT_EQ(look->findColour(juce::PopupMenu::backgroundColourId),
              expected(box, "control_text_bg", {0.909804, 0.909804, 0.909804, 1.}));
    EXPECT_EQ(look->findColour(juce::PopupMenu::highlightedBackgroundColourId),
              expected(box, "selection", {0.976471, 0.823529, 0.054902, 1.}));
    EXPECT_FLOAT_EQ(look->getPopupMenuFont().getHeight(), 10.5f);
    jpopupmenu_destroy(m);

    // A count of zero or a null box yields no menu, so there is nothing to destroy.
    EXPECT_EQ(boxcontextmenu_build(box, 0, items, ticks), nullptr);
    EXPECT_EQ(boxcontextmenu_build(nullptr, 4, items, ticks), nullptr);
    // without check marks every entry is plain
    m = boxcontextmenu_build(box, 1, items + 2, nullptr);
    ASSERT_TRUE(m);
    // Ids count from the array passed in: starting at items + 2, "Show Value" is now 1 where it
    // was 3.
    EXPECT_EQ(entries(m), (std::vector<Entry>{{"Show Value", 1, false, false}}));
    jpopupmenu_destroy(m);
}

}  // namespace
