// The toolbar of a patcher window: items from the definition the view names,
// separators and spacers in place; items follow their commands' enabling and
// state while the window is active or the mouse is inside, and are disabled
// otherwise; a click tells the view first; a new id rebuilds the items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_test_support.h"
#include "patcher_test_support.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/frame/PatcherToolbarComponent.h"
#include "jpatcherlib/frame/ToolbarCaptionComponent.h"
#include "qor/qor_path.h"

namespace {

// A view as the toolbar sees one: a toolbar id, a command answer, clicks heard.
struct ToolView {
    // Has to stay the first member, because a pointer to the struct is handed around as a t_object
    // pointer.
    t_object ob;
    void* obex;
    // Read by the toolbar as an attribute, while the tests write the field directly. Such a write
    // notifies nobody, so toolbarChanged() has to follow it once a toolbar exists.
    t_symbol* toolbarid;
    long enable;
    // A pointer and not a vector, since object_alloc runs no C++ constructors; tv_new makes the
    // vector and tv_free deletes it.
    std::vector<void*>* clicks;
};
// Null until the first SetUp; after that the registered class serves every later test of the run.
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
// Gives the same answer for whichever command is asked about. The number travels as a pointer
// because that is what a method returns.
void* tv_update(ToolView* x, t_symbol*, t_atom_long*) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(x->enable)); }
// The view has no window, and the null is written out so that the caller does not read an unset
// pointer.
void tv_getwind(ToolView*, t_object** out) { *out = nullptr; }

class Toolbar : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        // Classes, commands and toolbars are registered under global names, so they are made once
        // for the run; only the view is new for each test.
        if (!s_view) {
            s_view = class_new("toolbartest_view", qor::as_method(tv_new), qor::as_method(tv_free), sizeof(ToolView),
                               nullptr, A_GIMME, 0);
            class_obexoffset_set(s_view, offsetof(ToolView, obex));
            // A_CANT marks messages that are called from C with raw pointers, so their arguments
            // are not checked or passed as atoms.
            class_addmethod(s_view, qor::as_method(tv_click), "toolbarclick", A_CANT, 0);
            class_addmethod(s_view, qor::as_method(tv_update), "updatecommand", A_CANT, 0);
            class_addmethod(s_view, qor::as_method(tv_getwind), "getwind", A_CANT, 0);
            class_addattr(s_view, attr_offset_new("toolbarid", gensym("symbol"), 0, nullptr, nullptr,
                                                  offsetof(ToolView, toolbarid)));
            class_register(gensym("nobox"), s_view);
            jmenu_init();
            command = jcommand_new_quiet(gensym("toolbartest_toggle"), gensym("Toggle"), gensym("owner"), nullptr,
                                         nullptr);
            // The two captions differ from each other and from the label "Toggle", so a test can
            // tell which one an item shows.
            command->caption = gensym("Off");
            command->downcaption = gensym("On");
            dialCommand = jcommand_new_quiet(gensym("toolbartest_dial"), gensym("Level"), gensym("owner"), nullptr,
                                             nullptr);
            dialCommand->flags |= 128;
            t_atom dialItem;
            atom_setsym(&dialItem, gensym("toolbartest_dial"));
            bars[0] = jtoolbar_new(gensym("toolbartest_dialbar"), 1, &dialItem);   // kept for the whole run
            t_atom items[5];
            // The toolbar turns "-", "--" and a single blank into a separator, a flexible spacer
            // and a spacer. No command is made here for "toolbartest_plain", so its item does not
            // depend on the view's answer.
            for (auto [i, name] : std::initializer_list<std::pair<int, const char*>> {
                     {0, "toolbartest_toggle"}, {1, "-"}, {2, "toolbartest_plain"}, {3, "--"}, {4, " "}})
                atom_setsym(items + i, gensym(name));
            bars[1] = jtoolbar_new(gensym("toolbartest_bar"), 5, items);
            // Starts at the third atom, so this bar holds only "toolbartest_plain"; the loop above
            // must have filled the array first.
            bars[2] = jtoolbar_new(gensym("toolbartest_small"), 1, items + 2);
        }
        view = static_cast<ToolView*>(object_new_typed(gensym("nobox"), gensym("toolbartest_view"), 0, nullptr));
        view->toolbarid = gensym("toolbartest_bar");
        savedActive = PatcherToolbarComponent::windowIsActive;
        // The hook is static and the lambda holds this fixture, so TearDown has to put the saved
        // one back before the fixture is destroyed.
        PatcherToolbarComponent::windowIsActive = [this](juce::Component*) { return active; };
    }
    void TearDown() override
    {
        PatcherToolbarComponent::windowIsActive = savedActive;
        // The commands outlive the test. A state left at 1 would make the next toolbar start with
        // the "On" caption.
        command->state = 0;
        dialCommand->state = 0;
        object_free(view);
    }
    // The index counts separators and spacers too. The result is null where the component is of
    // another class, so it is meant for the positions of real items.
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
    // A real item's id is its position counted from 1, so the separator uses up number 2 and the
    // plain item gets 3. Separators and spacers carry the fixed ids of JUCE instead.
    const int ids[] = {1, juce::ToolbarItemFactory::separatorBarId, 3, juce::ToolbarItemFactory::flexibleSpacerId,
                       juce::ToolbarItemFactory::spacerId};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.getItemId(i), ids[i]) << i;

    view->toolbarid = gensym("toolbartest_small");
    t.toolbarChanged();
    EXPECT_EQ(t.getNumItems(), 1);
    view->toolbarid = gensym("toolbartest_nothing");
    // The bar held one item before this, so a count of 0 shows that an unknown id clears the old
    // items and does not leave them standing.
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
    // An item needs the window active or the mouse inside. An item with a command also needs the
    // target's consent, which is why the second row disables the toggle and leaves the plain item
    // on. In the third row both are off although the target agrees.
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
        // The values above are plain fields and hooks, so the items take them over only when the
        // toolbar is updated.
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
    // Changed behind the toolbar's back: the item still has its first caption until
    // updateToolbar() reads the state.
    command->state = 1;
    t.updateToolbar();
    EXPECT_TRUE(item(t, 0)->getToggleState());
    EXPECT_EQ(item(t, 0)->getCaption(), "On");

    item(t, 2)->clicked({});
    // Fatal on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(view->clicks->size(), 1u);
    // What the view is given is the item's own getItem() value and not the component that was
    // clicked.
    EXPECT_EQ(view->clicks->front(), item(t, 2)->getItem());
    juce::Image img = ftest::render(t);
    ftest::savePng(img, "qor_toolbar.png");
}

TEST_F(Toolbar, IconsAreImageFilesFoundByNameAndAnyThatCannotBeDrawnShowsItsName)
{
    // a folder on the search path: a drawn icon and its down icon, a file that
    // is no image and a drawing with nothing in it
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("qor_toolbar_icons_" + juce::Uuid().toString());
    // The random name keeps runs at the same time from writing into each other's folder.
    ASSERT_TRUE(dir.createDirectory());
    // The rectangle covers the whole drawing, so the centre pixel of a drawn icon shows the fill
    // colour. Red for the up icon and blue for the down icon let the pixel tell which was used.
    auto svg = [](const char* fill) {
        return juce::String("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                            "<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" fill=\"") + fill + "\"/></svg>";
    };
    dir.getChildFile("tbt_up.svg").replaceWithText(svg("#ff0000"));
    dir.getChildFile("tbt_down.svg").replaceWithText(svg("#0000ff"));
    dir.getChildFile("tbt_broken.svg").replaceWithText("this is no image");
    dir.getChildFile("tbt_empty.svg").replaceWithText(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\"></svg>");
    short folder = 0;
    char leaf[MAX_PATH_CHARS] = {0};
    // Turns the folder's full path into the numeric id that the path calls work with; 0 means
    // success.
    ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);
    const short savedDefault = path_getdefault();
    // Icons are given by bare file name, so the folder has to be the default one before the
    // toolbar is built. The setting is global, hence the saved id that is put back at the end.
    path_setdefault(folder, 0);

    struct Case {
        const char* command;
        const char* icon;
        const char* downicon;
        bool image;
    };
    const Case cases[] = {
        {"tbt_drawn", "tbt_up.svg", "tbt_down.svg", true},
        {"tbt_missing", "tbt_nosuchfile.svg", nullptr, false},
        {"tbt_broken", "tbt_broken.svg", nullptr, false},
        {"tbt_empty", "tbt_empty.svg", nullptr, false},
        {"tbt_plain", "", nullptr, false},   // no icon: the command's label
    };
    constexpr int kItems = 5;
    // Static because the commands stay registered under their names after the test; if it is run
    // again, the same ones are reused and their fields set afresh.
    static t_jcommand* made[kItems] = {};
    t_atom items[kItems];
    for (int i = 0; i < kItems; ++i) {
        const std::string label = std::string("Label of ") + cases[i].command;
        if (made[i] == nullptr)
            made[i] = jcommand_new_quiet(gensym(cases[i].command), gensym(label.c_str()), gensym("owner"), nullptr,
                                         nullptr);
        made[i]->icon = gensym(cases[i].icon);
        made[i]->downicon = cases[i].downicon != nullptr ? gensym(cases[i].downicon) : nullptr;
        made[i]->state = 0;
        atom_setsym(items + i, gensym(cases[i].command));
    }
    // Made on the first run only, and after the loop has filled in the names of its items.
    static t_jtoolbar* bar = jtoolbar_new(gensym("toolbartest_iconbar"), kItems, items);
    ASSERT_NE(bar, nullptr);
    view->toolbarid = gensym("toolbartest_iconbar");
    {
        // Lives only in this inner block, so the toolbar is gone before the default folder is put
        // back and the icon files are deleted.
        PatcherToolbarComponent t(&view->ob, nullptr);
        t.setBounds(0, 0, 600, 26);
        t.updateToolbar();
        ASSERT_EQ(t.getNumItems(), kItems);
        for (int i = 0; i < kItems; ++i) {
            PatcherToolbarItemComponent* it = item(t, i);
            ASSERT_NE(it, nullptr) << i;
            EXPECT_EQ(it->hasIcon(), cases[i].image) << cases[i].icon;
            int preferred = 0, lo = 0, hi = 0;
            it->getToolbarItemSizes(26, false, preferred, lo, hi);
            if (cases[i].image) {
                // A bar depth of 26 gives an image item a width of 26. Text items have to pass 40,
                // so the two kinds cannot be confused.
                EXPECT_EQ(preferred, 26) << "an image item is square";
            } else {   // the icon's name as text, as wide as that text
                EXPECT_GT(preferred, 40) << cases[i].icon;
            }
            if (!cases[i].image) {   // the icon's name, else the command's label
                EXPECT_EQ(it->getText().toStdString(),
                          cases[i].icon[0] ? std::string(cases[i].icon) : std::string("Label of ") + cases[i].command);
            }
        }
        EXPECT_TRUE(item(t, 0)->hasDownIcon());

        // Renders anew at each call, so the colour belongs to the command's state at that moment.
        // The bounds are in the toolbar's coordinates, which are also those of the image.
        auto centreOf = [&](int i) {
            const juce::Image img = ftest::render(t);
            const auto c = item(t, i)->getBounds().getCentre();
            return img.getPixelAt(c.x, c.y);
        };
        const juce::Colour up = centreOf(0);
        // Limits and not the exact fill colour, so smoothing or slight shading does not fail the
        // test.
        EXPECT_GT(up.getRed(), 200) << up.toDisplayString(true);
        EXPECT_LT(up.getBlue(), 60) << up.toDisplayString(true);
        // switched on, the item shows its down icon
        made[0]->state = 1;
        t.updateToolbar();
        const juce::Colour down = centreOf(0);
        EXPECT_GT(down.getBlue(), 200) << down.toDisplayString(true);
        EXPECT_LT(down.getRed(), 60) << down.toDisplayString(true);
        ftest::savePng(ftest::render(t), "qor_toolbar_icons.png");
    }
    // TearDown resets only the fixture's two commands, so this one, which also outlives the test,
    // is reset here.
    made[0]->state = 0;
    path_setdefault(savedDefault, 0);
    dir.deleteRecursively();
}

// The application's own toolbar icons are drawings in the interface folder
// that load with something in them.
TEST(ToolbarIcons, TheShippedDrawingsLoad)
{
    // this file is tests/unit/jpatcherlib/frame/ in the source tree; its name
    // may be given relative to the build folder, where this program's folder lies
    const juce::File build =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    // A relative name is resolved against the folder two steps above the program itself, and not
    // against the working directory, so the test can be started from anywhere.
    const juce::File self = juce::File::isAbsolutePath(__FILE__) ? juce::File(__FILE__) : build.getChildFile(__FILE__);
    // Five steps up from the file: frame, jpatcherlib, unit, tests, then the root. Moving this
    // file to another depth means changing the count.
    const juce::File root =
        self.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
    const juce::File folder = root.getChildFile("resources/Yutbek/interfaces/toolbar");
    // drawn at a button's size side by side, each leaves ink in its own square
    juce::Image strip(juce::Image::ARGB, 6 * 22, 22, true);
    int at = 0;
    for (const char* name : {"undo", "redo", "cut", "copy", "paste", "find"}) {
        const juce::File f = folder.getChildFile(juce::String("toolbar_") + name + ".svg");
        ASSERT_TRUE(f.existsAsFile()) << name;
        auto d = juce::Drawable::createFromImageFile(f);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_FALSE(d->getDrawableBounds().isEmpty()) << name;
        {
            // The graphics context ends with this block, so the drawing is finished before the
            // pixels are read.
            juce::Graphics g(strip);
            d->drawWithin(g, juce::Rectangle<float>((float)at, 0.0f, 22.0f, 22.0f), juce::RectanglePlacement::centred,
                          1.0f);
        }
        // Counts the pixels that are more than half opaque. Over 20 of the square's 484, about 4
        // percent, is enough to show that something was drawn without asking for a shape.
        int inked = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = at; x < at + 22; ++x)
                inked += strip.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT(inked, 20) << name;
        at += 22;
    }
    ftest::savePng(strip, "qor_toolbar_shipped_icons.png");
}

TEST_F(Toolbar, ADialFollowsUpwardDragsWithinItsRangeUnlessItsCommandIsDisabled)
{
    // Set before the toolbar is made, since the constructor already builds the items from this id.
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
    // One pixel is one step, and up is more. From 120, ten up would be 130 and stops at 127; 200
    // down would be -80 and stops at 0. From 60, five up gives 65, but with the command disabled
    // it stays 60.
    const Case cases[] = {{120, -10, 1, 127}, {120, 200, 1, 0}, {60, -5, 1, 65}, {60, -5, 0, 60}};
    for (const Case& c : cases) {
        // No updateToolbar() follows, so the dial has to pick up the new answer during the calls
        // below.
        view->enable = c.enable;
        dial->setItemState(c.from);
        dial->mouseDown(ftest::mouseAt(*dial, 10, 10));
        // The last two numbers give the point of the press. Without them mouseAt() would take the
        // current point as the press, and the drag would have no length.
        dial->mouseDrag(ftest::mouseAt(*dial, 10, 10 + c.dy, {}, 10, 10));
        dial->mouseUp(ftest::mouseAt(*dial, 10, 10 + c.dy, {}, 10, 10));
        EXPECT_EQ(dial->getState(), c.to) << c.from << " " << c.dy << " " << c.enable;
        // For a disabled command only the dial's own state is checked.
        if (c.enable) {
            EXPECT_EQ(dialCommand->state, c.to);   // handed on to the command
        }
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
    // A text of 50 by 16 gets a box of 55 by 20. The first anchor has its centre at 120, so the
    // box starts at 95. The second would start at 975 and pass 1000, so it starts at 945; the
    // third would start at -35 and is moved to 0. The fourth has no room below 700 and goes up to
    // 648, ending 2 above its item; a status bar lifts it 20 more, to 628.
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
