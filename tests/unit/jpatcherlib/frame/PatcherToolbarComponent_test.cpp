// The toolbar of a patcher window: items from the definition the view names,
// separators and spacers in place; items follow their commands' enabling and
// state while the window is active or the mouse is inside, and are disabled
// otherwise; a click tells the view first; a new id rebuilds the items.
#include <gtest/gtest.h>

#include <vector>

#include "frame_test_support.h"
#include "patcher_test_support.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/frame/PatcherToolbarComponent.h"
#include "jpatcherlib/frame/ToolbarCaptionComponent.h"

namespace {

// A view as the toolbar sees one: a toolbar id, a command answer, clicks heard.
struct ToolView {
    t_object ob;
    void* obex;
    t_symbol* toolbarid;
    long enable;
    std::vector<void*>* clicks;
};
t_class* s_view = nullptr;

void* tv_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<ToolView*>(object_alloc(s_view));
    x->clicks = new std::vector<void*>;
    x->enable = 1;
    return x;
}
void tv_free(ToolView* x) { delete x->clicks; }
void tv_click(ToolView* x, void* item) { x->clicks->push_back(item); }
void* tv_update(ToolView* x, t_symbol*, t_atom_long*) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(x->enable)); }
void tv_getwind(ToolView*, t_object** out) { *out = nullptr; }

class Toolbar : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        if (!s_view) {
            s_view = class_new("toolbartest_view", qor::as_method(tv_new), qor::as_method(tv_free), sizeof(ToolView),
                               nullptr, A_GIMME, 0);
            class_obexoffset_set(s_view, offsetof(ToolView, obex));
            class_addmethod(s_view, qor::as_method(tv_click), "toolbarclick", A_CANT, 0);
            class_addmethod(s_view, qor::as_method(tv_update), "updatecommand", A_CANT, 0);
            class_addmethod(s_view, qor::as_method(tv_getwind), "getwind", A_CANT, 0);
            class_addattr(s_view, attr_offset_new("toolbarid", gensym("symbol"), 0, nullptr, nullptr,
                                                  offsetof(ToolView, toolbarid)));
            class_register(gensym("nobox"), s_view);
            jmenu_init();
            command = jcommand_new_quiet(gensym("toolbartest_toggle"), gensym("Toggle"), gensym("owner"), nullptr,
                                         nullptr);
            command->caption = gensym("Off");
            command->downcaption = gensym("On");
            dialCommand = jcommand_new_quiet(gensym("toolbartest_dial"), gensym("Level"), gensym("owner"), nullptr,
                                             nullptr);
            dialCommand->flags |= 128;
            t_atom dialItem;
            atom_setsym(&dialItem, gensym("toolbartest_dial"));
            bars[0] = jtoolbar_new(gensym("toolbartest_dialbar"), 1, &dialItem);   // kept for the whole run
            t_atom items[5];
            for (auto [i, name] : std::initializer_list<std::pair<int, const char*>> {
                     {0, "toolbartest_toggle"}, {1, "-"}, {2, "toolbartest_plain"}, {3, "--"}, {4, " "}})
                atom_setsym(items + i, gensym(name));
            bars[1] = jtoolbar_new(gensym("toolbartest_bar"), 5, items);
            bars[2] = jtoolbar_new(gensym("toolbartest_small"), 1, items + 2);
        }
        view = static_cast<ToolView*>(object_new_typed(gensym("nobox"), gensym("toolbartest_view"), 0, nullptr));
        view->toolbarid = gensym("toolbartest_bar");
        savedActive = PatcherToolbarComponent::windowIsActive;
        PatcherToolbarComponent::windowIsActive = [this](juce::Component*) { return active; };
    }
    void TearDown() override
    {
        PatcherToolbarComponent::windowIsActive = savedActive;
        command->state = 0;
        dialCommand->state = 0;
        object_free(view);
    }
    PatcherToolbarItemComponent* item(PatcherToolbarComponent& t, int i)
    {
        return dynamic_cast<PatcherToolbarItemComponent*>(t.getItemComponent(i));
    }
    static inline t_jcommand* command = nullptr;
    static inline t_jtoolbar* bars[3] = {};
    static inline t_jcommand* dialCommand = nullptr;
    ToolView* view = nullptr;
    bool active = true;
    std::function<bool(juce::Component*)> savedActive;
};

TEST_F(Toolbar, ItemsFollowTheDefinitionAndAnUnknownIdGivesNone)
{
    PatcherToolbarComponent t(&view->ob, nullptr);
    ASSERT_EQ(t.getNumItems(), 5);
    const int ids[] = {1, juce::ToolbarItemFactory::separatorBarId, 3, juce::ToolbarItemFactory::flexibleSpacerId,
                       juce::ToolbarItemFactory::spacerId};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.getItemId(i), ids[i]) << i;

    view->toolbarid = gensym("toolbartest_small");
    t.toolbarChanged();
    EXPECT_EQ(t.getNumItems(), 1);
    view->toolbarid = gensym("toolbartest_nothing");
    t.toolbarChanged();
    EXPECT_EQ(t.getNumItems(), 0);
}

TEST_F(Toolbar, ItemsAreEnabledOnlyInTheActiveWindowOrUnderTheMouse)
{
    PatcherToolbarComponent t(&view->ob, nullptr);
    t.setBounds(0, 0, 400, 26);
    struct Case {
        bool active, inside;
        long enable;
        bool toggleEnabled, plainEnabled;
    };
    const Case cases[] = {
        {true, false, 1, true, true},
        {true, false, 0, false, true},   // the command's target says no
        {false, false, 1, false, false},
        {false, true, 1, true, true},
    };
    for (const Case& c : cases) {
        active = c.active;
        view->enable = c.enable;
        t.setIsMouseInside(c.inside);
        t.updateToolbar();
        EXPECT_EQ(item(t, 0)->isEnabled(), c.toggleEnabled) << c.active << c.inside << c.enable;
        EXPECT_EQ(item(t, 2)->isEnabled(), c.plainEnabled) << c.active << c.inside << c.enable;
    }
}

TEST_F(Toolbar, AToggleCommandInStateOneShowsItsDownCaptionAndAClickTellsTheViewFirst)
{
    PatcherToolbarComponent t(&view->ob, nullptr);
    t.setBounds(0, 0, 400, 26);
    EXPECT_EQ(item(t, 0)->getCaption(), "Off");
    command->state = 1;
    t.updateToolbar();
    EXPECT_TRUE(item(t, 0)->getToggleState());
    EXPECT_EQ(item(t, 0)->getCaption(), "On");

    item(t, 2)->clicked({});
    ASSERT_EQ(view->clicks->size(), 1u);
    EXPECT_EQ(view->clicks->front(), item(t, 2)->getItem());
    juce::Image img = ftest::render(t);
    ftest::savePng(img, "qor_toolbar.png");
}

TEST_F(Toolbar, ADialFollowsUpwardDragsWithinItsRangeUnlessItsCommandIsDisabled)
{
    view->toolbarid = gensym("toolbartest_dialbar");
    PatcherToolbarComponent t(&view->ob, nullptr);
    t.setBounds(0, 0, 400, 26);
    PatcherToolbarItemComponent* dial = item(t, 0);
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->getKind(), PatcherToolbarItemComponent::dial);
    struct Case {
        t_atom_long from;
        int dy;   // downward pixels
        long enable;
        t_atom_long to;
    };
    const Case cases[] = {{120, -10, 1, 127}, {120, 200, 1, 0}, {60, -5, 1, 65}, {60, -5, 0, 60}};
    for (const Case& c : cases) {
        view->enable = c.enable;
        dial->setItemState(c.from);
        dial->mouseDown(ftest::mouseAt(*dial, 10, 10));
        dial->mouseDrag(ftest::mouseAt(*dial, 10, 10 + c.dy, {}, 10, 10));
        dial->mouseUp(ftest::mouseAt(*dial, 10, 10 + c.dy, {}, 10, 10));
        EXPECT_EQ(dial->getState(), c.to) << c.from << " " << c.dy << " " << c.enable;
        if (c.enable)
            EXPECT_EQ(dialCommand->state, c.to);   // handed on to the command
    }
    juce::Image img = ftest::render(t);
    ftest::savePng(img, "qor_toolbar_dial.png");
}

TEST(ToolbarCaption, StaysOnTheScreenAndGoesAboveItsItemAtTheBottom)
{
    const juce::Rectangle<int> area(0, 0, 1000, 700);
    struct Case {
        juce::Rectangle<int> anchor;
        bool statusBar;
        juce::Rectangle<int> placed;
    };
    const Case cases[] = {
        {{100, 100, 40, 30}, false, {100 + 20 - 25, 132, 55, 20}},   // centred 2 below
        {{980, 100, 40, 30}, false, {1000 - 50 - 5, 132, 55, 20}},   // ends at the right edge
        {{-30, 100, 40, 30}, false, {0, 132, 55, 20}},               // starts at the left edge
        {{100, 670, 40, 30}, false, {95, 670 - 16 - 6, 55, 20}},     // above, without a status bar
        {{100, 670, 40, 30}, true, {95, 670 - 16 - 26, 55, 20}},     // and above the status bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarCaptionComponent::place(c.anchor, 50, 16, area, c.statusBar), c.placed) << c.anchor.toString();
}

}  // namespace
