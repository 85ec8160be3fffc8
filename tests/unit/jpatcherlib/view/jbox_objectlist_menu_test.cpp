// The class popup of a box being typed into, inspected as a built menu: one
// submenu per category with ids category × stride + index + 1, a class that
// is chosen opening the box with its name typed in, the hovered class's
// digest (none in this build: the clue is cleared), and the hover of the
// view's attribute menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/files/finder.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/jbox_objectlist_menu.h"
#include "jpatcherlib/view/jbox_quickref_menu.h"
#include "jpatcherlib/windows/jclue.h"
#include "view_test_support.h"
#include "../ui_hooks.h"

using namespace vtest;

namespace {

// Gives the hover test one attribute with a label and one without.
struct Ol {
    t_object ob;
    double gain;
    t_atom_long mode;
};

void* ol_new(t_symbol*, long, t_atom*)
{
    // Looked up by name on each call, so no pointer to the class has to be kept beside olClass.
    auto* x = static_cast<Ol*>(object_alloc(class_findbyname(gensym("box"), gensym("objlisttest"))));
    if (x)
        outlet_new(x, nullptr);
    return x;
}

void olClass()
{
    // Registered classes outlast a fixture and SetUp runs for each test, so only the first call
    // defines the class.
    if (class_findbyname(gensym("box"), gensym("objlisttest")))
        return;
    t_class* c = class_new("objlisttest", as_method(ol_new), nullptr, sizeof(Ol), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(Ol, gain)));
    // The inner quotes keep the two words one symbol when the text is parsed; the clue is then
    // expected without them.
    class_attr_addattr_parse(c, "gain", "label", gensym("symbol"), 0, "\"Gain Level\"");
    class_addattr(c, attr_offset_new("mode", gensym("long"), 0, nullptr, nullptr, offsetof(Ol, mode)));
    class_register(gensym("box"), c);
}

// The categories this test adds; the program's own may be listed too.
const char* const kTimeCat = "Objlisttest Time";
// Sorts before the Time category although it is added after it, so the order test cannot pass by
// mere order of adding.
const char* const kMathCat = "Objlisttest Math";

void addCategories()
{
    // the finder keeps its categories for the program's life: add them once
    static bool added = false;
    if (added)
        return;
    added = true;
    // Added unsorted and with one capital. The menu is expected to list delay, metro, Timer, an
    // order without regard to case; by character codes Timer would come first.
    for (const char* cls : {"metro", "delay", "Timer"})
        finder_symaddclass(nullptr, gensym(kTimeCat), gensym(cls));
    for (const char* cls : {"expr", "accum"})
        finder_symaddclass(nullptr, gensym(kMathCat), gensym(cls));
}

struct Item {
    std::string category, text;
    int id;
};

// Every class item of the menu with the submenu it is in.
std::vector<Item> itemsOf(const t_objectlistmenu& r)
{
    // Stays empty when no menu was built, so callers check r.menu first to tell that from a menu
    // without classes.
    std::vector<Item> out;
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(r.menu));
    if (!menu)
        return out;
    for (juce::PopupMenu::MenuItemIterator top(*menu); top.next();) {
        const auto& cat = top.getItem();
        // Top level items without a submenu are no category and are passed over.
        if (!cat.subMenu)
            continue;
        for (juce::PopupMenu::MenuItemIterator it(*cat.subMenu); it.next();)
            out.push_back({cat.text.toStdString(), it.getItem().text.toStdString(), it.getItem().itemID});
    }
    return out;
}

class ObjectListMenu : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        // The class has to exist before the box is made, because the box's text names it.
        olClass();
        addCategories();
        p = ptest::newPatcher();
        box = ptest::boxFromJson(
            p, R"({"box":{"qorclass":"newobj","text":"objlisttest","patching_rect":[100.0,200.0,60.0,22.0]}})");
        v = newView(p, 400, 300);
    }
    void TearDown() override
    {
        // Also runs after a test that built no menu, with r as it was constructed. The view goes
        // before the patcher it shows, and the main queue is run last so that queued work does not
        // reach the next test.
        jbox_objectlist_freemenu(r);
        jclue_clear();
        object_free(v);
        object_free(p);
        runMainQueue();
    }
    long categoryIndex(const char* name) const
    {
        // gensym gives one pointer per name, so comparing pointers compares names. The list is
        // filled by the build; before that the answer is -1.
        for (size_t i = 0; i < r.categories.size(); ++i)
            if (r.categories[i] == gensym(name))
                return long(i);
        return -1;
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* v = nullptr;
    t_objectlistmenu r;
};

// An id is category × stride + index + 1. With a stride of 200, metro at index 1 of category 3 has
// id 3 × 200 + 1 + 1 = 602, and the lookup undoes this. At the end come ids just outside: time * s
// falls to the last place of the category before, time * s + 4 is one past the three classes, and
// the last lies in a category beyond the end.
TEST_F(ObjectListMenu, OneSubmenuPerCategoryWithIdsOfCategoryAndIndex)
{
    ASSERT_NE(box, nullptr);
    jbox_objectlist_buildmenu(r, box);
    ASSERT_NE(r.menu, nullptr);
    const long time = categoryIndex(kTimeCat), math = categoryIndex(kMathCat);
    ASSERT_GE(time, 0);
    ASSERT_GE(math, 0);
    EXPECT_LT(math, time) << "categories in order";
    EXPECT_GE(r.stride, 200);

    // The program's own categories may be in the menu too, so only the two added here are
    // compared.
    std::vector<Item> mine;
    for (const Item& i : itemsOf(r))
        if (i.category == kTimeCat || i.category == kMathCat)
            mine.push_back(i);
    const long s = r.stride;
    const std::vector<std::tuple<std::string, std::string, long>> expected {
        {kMathCat, "accum", math * s + 1}, {kMathCat, "expr", math * s + 2},
        {kTimeCat, "delay", time * s + 1}, {kTimeCat, "metro", time * s + 2},
        {kTimeCat, "Timer", time * s + 3},
    };
    ASSERT_EQ(mine.size(), expected.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].category, std::get<0>(expected[i]));
        EXPECT_EQ(mine[i].text, std::get<1>(expected[i]));
        EXPECT_EQ(mine[i].id, std::get<2>(expected[i]));
        // The way back from id to class has to agree with the text shown.
        EXPECT_EQ(jbox_objectlist_classforid(r, mine[i].id), gensym(mine[i].text.c_str()));
    }
    // ids that name no class
    for (long id : {0L, -1L, time * s, time * s + 4, long(r.categories.size()) * s + 1})
        EXPECT_EQ(jbox_objectlist_classforid(r, id), nullptr) << id;
}

// With a fixed stride of 200, index 200 of category c would get c × 200 + 201, the id of the first
// class in category c + 1. The 230 classes stay in the finder for the rest of the run, so other
// tests here must not count on an exact stride or category number.
TEST_F(ObjectListMenu, ACategoryOfManyClassesWidensTheStrideSoIdsStayDistinct)
{
    for (int i = 0; i < 230; ++i)
        finder_symaddclass(nullptr, gensym("Objlisttest Many"), gensym(("olmany" + std::to_string(1000 + i)).c_str()));
    jbox_objectlist_buildmenu(r, box);
    // One more than the number of classes, as ids within a category start at 1.
    EXPECT_GE(r.stride, 231);
    std::vector<int> ids;
    for (const Item& i : itemsOf(r)) {
        ids.push_back(i.id);
        EXPECT_EQ(jbox_objectlist_classforid(r, i.id), gensym(i.text.c_str())) << i.category;
    }
    std::sort(ids.begin(), ids.end());
    // Once sorted, equal ids would be neighbours.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no two items share an id";
}

// The id time × stride + 2 is index 1 of the Time category, which is metro. The choice replaces
// the text "objlisttest" in the box's editor and leaves the editor open.
TEST_F(ObjectListMenu, AChoiceOpensTheBoxWithTheClassNameTypedIn)
{
    ASSERT_NE(box, nullptr);
    jbox_objectlist_buildmenu(r, box);
    const long time = categoryIndex(kTimeCat);
    ASSERT_GE(time, 0);
    EXPECT_EQ(jbox_objectlist_choose(r, v, 0), nullptr) << "nothing chosen";
    EXPECT_EQ(jbox_objectlist_choose(r, nullptr, time * r.stride + 2), nullptr) << "no view";
    PatcherComponent* c = patcherview_get_component(v);
    ASSERT_NE(c, nullptr);
    // Nothing is being edited after the two refused choices, so the open editor found below is the
    // work of the third.
    EXPECT_EQ(c->getCurrentEditBox(), nullptr);

    EXPECT_EQ(jbox_objectlist_choose(r, v, time * r.stride + 2), gensym("metro"));
    BoxComponent* bc = c->boxComponentFromBox(&box->b_ob);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(c->getCurrentEditBox(), bc);
    EXPECT_TRUE(bc->isEditing());
    EXPECT_STREQ(textfield_getptr(reinterpret_cast<t_textfield*>(jbox_get_textfield(&box->b_ob))), "metro");
    EXPECT_EQ(jpatcher_getcount(p), 1) << "no box is made by the choice itself";
}

TEST_F(ObjectListMenu, HoverClearsTheClueWhenAClassHasNoDigest)
{
    jbox_objectlist_buildmenu(r, box);
    const long time = categoryIndex(kTimeCat);
    ASSERT_GE(time, 0);
    // A class that exists, the id for nothing chosen and a large id all have to end with an empty
    // clue.
    for (long id : {time * r.stride + 2, 0L, 99999L}) {
        // Put there first, so an empty clue afterwards shows that the hover cleared it and not
        // that it was empty all along.
        commandshook_cluewritetext(0, "", "stale");
        ASSERT_STREQ(jclue_lasttext(), "stale");
        jbox_objectlist_itemtrack(&r, "metro", id);
        EXPECT_STREQ(jclue_lasttext(), "") << id;
    }
    commandshook_cluewritetext(0, "", "stale");
    jbox_objectlist_itemtrack(nullptr, "metro", 1);
    EXPECT_STREQ(jclue_lasttext(), "");
}

TEST_F(ObjectListMenu, TheViewsAttributeMenuHoverShowsAnAttributesLabel)
{
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* text;
        const char* category;
        const char* clue;
    };
    // Each row gives the item's text, the list it is in and the clue expected; an empty clue means
    // that the old text was removed.
    const Case cases[] = {
        {"gain", "attributes", "Gain Level"},
        {"gain 0.5", "attributes", "Gain Level"},   // the first word names it
        {"mode", "attributes", ""},                 // no label
        {"gain", "methods", ""},                    // messages have no description here
        {"nosuch", "attributes", ""},
        {"", "attributes", ""},
    };
    for (const Case& k : cases) {
        // Renewed for each row, so a row cannot pass on the clue left by the one before.
        commandshook_cluewritetext(0, "", "stale");
        jbox_quickref_trackitem(box, k.text, gensym(k.category), nullptr, 1);
        EXPECT_STREQ(jclue_lasttext(), k.clue) << k.text << " / " << k.category;
    }
    commandshook_cluewritetext(0, "", "stale");
    jbox_quickref_trackitem(nullptr, "gain", gensym("attributes"), nullptr, 1);
    EXPECT_STREQ(jclue_lasttext(), "");
}

// A null box makes the command return at once with null, so no popup waits for an answer during
// the test.
TEST_F(ObjectListMenu, TheViewCommandPopsNothingUpForNoBox)
{
    EXPECT_EQ(object_method(v, gensym("objectlist"), nullptr), nullptr);
    EXPECT_EQ(jpatcher_getcount(p), 1);
}

}  // namespace
