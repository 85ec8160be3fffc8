// The Object Explorer shown in a sidebar view (headless): its boxes and
// their layout, the list filtered by tags and the filter field, the count
// label, the query tag's label, details toggling, and the window as painted.
#include <gtest/gtest.h>

#include <string>

#include "browser_test_support.h"
#include "core/object/plugin_call.h"
#include "core/app/qorobject.h"
#include "jpatcherlib/browser/ObjectsByCategoryComponent.h"
#include "jpatcherlib/browser/explorer.h"
#include "jpatcherlib/browser/iconpalette.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/obc_internal.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/windows/jclue_comment.h"
#include "method_cast.h"
#include "qor/qor_preferences.h"

using namespace vtest;

namespace {

// SetUp registers the classes, makes an Explorer over a sample catalogue, shows it as a sidebar
// and lays it out at 450 by 450, and the tests rely on that size. They then drive it in two ways:
// notify() imitates what its boxes report, such as a click on a tag or a new filter text, and
// object methods stand for the menu commands. Results are read back from the boxes' rectangles and
// attributes, from the count label and from the preferences. Classes and preferences outlive a
// test, so SetUp fixes those that would change the layout.
class Explorer : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jdrag_initclass();
        jclue_comment_initclass();
        obc_initclass();
        m_obj_init();   // the qor object holds the Explorer's preferences
        explorer_initclass();
        obc_forgetopenstates();   // every category open, whatever an earlier list closed
        // the category list, whether or not an earlier test made the icon grid's class
        preferences_setlong("explorer_tab", 2);
        ASSERT_TRUE(catalogue.loaded);
        explorer = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("explorer"), 0, nullptr));
        ASSERT_NE(explorer, nullptr);
        // "show" takes the address of an int, here 1 for the sidebar form, and answers the view it
        // made.
        int sidebar = 1;
        view = static_cast<t_object*>(object_method(explorer, gensym("show"), &sidebar));
        ASSERT_NE(view, nullptr);
        // the details box exists only once an earlier test made the markup class:
        // these tests lay the list out without it
        if (box("details") != nullptr) {
            // The command is a toggle, so it is sent only when the box is there. Sent without the
            // check, it could show the pane instead of removing it.
            t_atom rv;
            object_method_typed(explorer, gensym("showdetails"), 0, nullptr, &rv);
        }
        patcherview_get_component(view)->setBounds(0, 0, 450, 450);
        // The layout is run explicitly, so that the boxes match the size just set before a test
        // reads their rectangles.
        explorer_layout(explorer);
        runMainQueue();
    }
    void TearDown() override
    {
        // The patcher can be reached only through the view, so it is fetched before the view is
        // freed.
        auto* p = reinterpret_cast<t_object*>(patcherview_get_patcher(view));
        object_free(view);
        object_free(p);
        object_free(explorer);
        runMainQueue();
    }
    // The tag number tells the six tag boxes apart and is left at 0 for the other boxes.
    t_object* box(const char* which, long tag = 0) { return explorer_getbox(explorer, which, tag); }
    t_rect rect(t_object* b)
    {
        // The fields start at -1, a value no test expects, so a rectangle that was not filled in
        // shows up as a failed check.
        t_rect r {-1, -1, -1, -1};
        jbox_get_patching_rect(b, &r);
        return r;
    }
    // Reads the label as text from the box's text field. A missing field or text becomes "", which
    // fails a comparison with a count instead of crashing.
    std::string countText()
    {
        auto* tf = reinterpret_cast<t_textfield*>(jbox_get_textfield(box("count")));
        const char* t = tf ? textfield_getptr(tf) : nullptr;
        return t ? t : "";
    }
    // Delivers a message to the Explorer as if one of its boxes had sent it. The data argument
    // carries the filter text for "searchtext" and stays null for clicks.
    void notify(const char* msg, t_object* sender, void* data = nullptr)
    {
        object_method(explorer, gensym("notify"), gensym("nobox"), gensym(msg), sender, data);
    }

    // Loaded when the fixture is constructed, which is before SetUp registers the Explorer's
    // classes and asks for its list.
    btest::Catalogue catalogue{btest::sampleCatalogue()};
    t_object* explorer = nullptr;
    t_object* view = nullptr;
};

TEST_F(Explorer, ItsBoxesAreLaidOutAboveTheList)
{
    for (const char* w : {"count", "filter", "content", "category", "show", "categorybutton", "tagdivider", "filterdivider"})
        EXPECT_NE(box(w), nullptr) << w;
    EXPECT_EQ(object_classname(box("content")), gensym("obc")) << "no icon grid here: the category list";
    // Starting at 0 also requires the first tag to stand clear of the left edge.
    double x = 0;
    for (long i = 0; i < 6; ++i) {
        ASSERT_NE(box("tag", i), nullptr) << i;
        const t_rect r = rect(box("tag", i));
        EXPECT_GT(r.x, x) << "tags run left to right, tag " << i;
        EXPECT_EQ(r.height, 16);
        EXPECT_LE(r.x + r.width, 450) << "tag " << i << " within the width";
        x = r.x;
    }
    const t_rect content = rect(box("content"));
    // A tag sits 4 pixels below the top of its row: y 4 gives an offset of 0 and y 28 gives 24.
    // Everything below the tags moves down by this offset, so the checks hold whether or not the
    // fonts in use make the tags wrap.
    const double rowOffset = rect(box("tag", 5)).y - 4;   // 0, or 24 when the tags wrapped
    EXPECT_EQ(content.y, rowOffset + 48);
    EXPECT_EQ(content.width, 450);
    EXPECT_EQ(content.y + content.height, 450) << "no details box here: the list reaches the bottom";
    const t_rect filter = rect(box("filter"));
    EXPECT_NEAR(filter.x + filter.width, 450, 0.01) << "the filter field reaches the right edge";
    EXPECT_EQ(rect(box("filterdivider")).y, rowOffset + 48);

    // a narrow view wraps the tags onto a second row starting at x 50
    patcherview_get_component(view)->setBounds(0, 0, 300, 450);
    explorer_layout(explorer);
    const t_rect last = rect(box("tag", 5));
    // 28 is the second row's top, 24, plus the 4 pixels above a tag. The extra row pushes the list
    // from 48 down to 72.
    EXPECT_EQ(last.y, 28);
    EXPECT_EQ(rect(box("content")).y, 24 + 48);
}

TEST_F(Explorer, TagsAndTheFilterFieldDecideWhatTheListShows)
{
    EXPECT_EQ(countText(), "33 Items") << "every object under All";
    EXPECT_EQ(object_attr_getlong(box("tag", 0), gensym("state")), 1);
    // The click arrives as a "mouseup" from the tag's box. The tag states are checked along with
    // the count, since the boxes must show what the filter uses.
    notify("mouseup", box("tag", 3));   // Kux
    EXPECT_EQ(countText(), "1 Item");
    EXPECT_EQ(object_attr_getlong(box("tag", 0), gensym("state")), 0);
    EXPECT_EQ(object_attr_getlong(box("tag", 3), gensym("state")), 1);
    // All is put back first, because the text narrows what the tags let through; with Kux still
    // on, the search would see a single item.
    notify("mouseup", box("tag", 0));
    notify("searchtext", box("filter"), gensym("m"));
    EXPECT_EQ(countText(), "2 Items") << "metro and zob.matrix; one letter never matches a digest";
    notify("searchtext", box("filter"), gensym("bang"));
    // The label counts rows, not distinct objects, so button is counted once in each of its two
    // categories.
    EXPECT_EQ(countText(), "3 Items") << "longer texts match digests: metro, and button in two categories";
    // An empty text lifts the filter again, and the full count of 33 returns.
    notify("searchtext", box("filter"), gensym(""));
    EXPECT_EQ(countText(), "33 Items");
    EXPECT_NE(searchentry_geteditor(box("filter")), nullptr) << "the field is shown in the view";
}

TEST_F(Explorer, ThePatchersTagReadsItsQueryAndDetailsToggle)
{
    t_symbol* text = object_attr_getsym(box("tag", 5), gensym("text"));
    ASSERT_NE(text, nullptr);
    // The three bytes are the UTF-8 form of U+25BC, a triangle pointing down.
    EXPECT_EQ(std::string(text->s_name), "Patchers \xE2\x96\xBC");
    notify("mouseup", box("tag", 5));
    EXPECT_EQ(countText(), "0 Items") << "no file database: no patchers";
    // Two toggles cancel each other, so the list must end at the bottom edge again.
    object_method(explorer, gensym("showdetails"));
    object_method(explorer, gensym("showdetails"));
    EXPECT_EQ(rect(box("content")).y + rect(box("content")).height, 450);
}

TEST_F(Explorer, TheViewShowsTagsAndTheList)
{
    // Deferred work is done before painting, so that the picture shows the settled state.
    runMainQueue();
    PatcherComponent* pc = patcherview_get_component(view);
    juce::Image img(juce::Image::ARGB, 450, 450, true);
    {
        juce::Graphics g(img);
        pc->paintEntireComponent(g, true);
    }
    savePng(img, "explorer_view.png");
    const t_rect all = rect(box("tag", 0));
    // Sampled 3 pixels in from the left edge at half height, to meet the tag's fill and not its
    // label. The tolerance of 12 allows for blending.
    EXPECT_TRUE(near(img.getPixelAt(int(all.x + 3), int(all.y + all.height / 2)), juce::Colour::fromFloatRGBA(0.55f, 0.6f, 0.68f, 1.0f), 12))
        << "the tag that is on";
    const t_rect content = rect(box("content"));
    EXPECT_TRUE(near(img.getPixelAt(400, int(content.y + 11)), juce::Colours::lightgrey)) << "the first section's header";
    EXPECT_TRUE(near(img.getPixelAt(440, 10), juce::Colour::fromFloatRGBA(0.909804f, 0.909804f, 0.909804f, 1.0f)))
        << "the window's grey right of the tags";
    const t_rect divider = rect(box("tagdivider"));
    // The line is tested on its own row and again two rows lower, where the background must be
    // back; a thicker divider would fail the second check.
    EXPECT_LT(img.getPixelAt(440, int(divider.y)).getBrightness(), 0.8f) << "the divider's line";
    EXPECT_GT(img.getPixelAt(440, int(divider.y) + 2).getBrightness(), 0.85f) << "one pixel high";
}

}  // namespace

namespace {

// The type "updatecommand" has: command, out handled; answers enabled.
using update_fn = t_atom_long (*)(t_object*, t_symbol*, t_atom_long*);

// Runs a command as the menus do; answers the error code.
t_errorcode command(t_object* explorer, t_symbol* name, long ac = 0, t_atom* av = nullptr, t_atom* = nullptr)
{
    t_atom rv;
    atom_setlong(&rv, 0);
    return object_method_typed(explorer, name, ac, av, &rv);
}

// Looks the method up and calls it directly, since its signature is not one of the typed message
// forms. Without the method the answer is -1, which matches neither the 0 nor the 1 the tests
// compare with.
QOR_CALLS_PLUGIN t_atom_long enabled(t_object* explorer, const char* command, t_atom_long* handled = nullptr)
{
    t_atom_long h = 0;
    auto f = fn_cast<update_fn>(zgetfn(explorer, gensym("updatecommand")));
    const t_atom_long e = f ? f(explorer, gensym(command), &h) : -1;
    if (handled)
        *handled = h;
    return e;
}

TEST_F(Explorer, ItsCommandsAreEnabledByItsStateAndZoomStopsAtItsBounds)
{
    t_atom_long handled = 0;
    EXPECT_EQ(enabled(explorer, "showdetails", &handled), 1);
    EXPECT_EQ(handled, 1) << "the Explorer answers for its own commands";

    // nothing selected: the commands that act on a name are off; every view
    // of this program is locked, so "makeone" finds no target
    object_attr_setsym(box("content"), gensym("selectedname"), gensym(""));
    for (const char* c : {"makeone", "help", "reference"})
        EXPECT_EQ(enabled(explorer, c), 0) << c;
    object_attr_setsym(box("content"), gensym("selectedname"), gensym("metro"));
    EXPECT_EQ(enabled(explorer, "help"), 1);
    EXPECT_EQ(enabled(explorer, "reference"), 1);
    // The command needs a target patcher as well as a name, so it stays off although metro is
    // selected. Sent anyway, it has to return without an error.
    EXPECT_EQ(enabled(explorer, "makeone"), 0);
    EXPECT_EQ(command(explorer, gensym("makeone")), QOR_ERR_NONE);
    EXPECT_EQ(command(explorer, gensym("help")), QOR_ERR_NONE);

    // a sidebar Explorer keeps its window: the two window options are off there
    EXPECT_EQ(enabled(explorer, "explorer_option_hideaftercreate"), 0);
    EXPECT_EQ(enabled(explorer, "explorer_option_createobjectbox"), 1);

    // icon zoom: in the icon grid only, between 25 and 100
    iconpalette_initclass();
    command(explorer, gensym("viewbyicon"));
    const t_atom_long start = preferences_getlong("explorer_iconwidth");
    long steps = 0;
    // The step limit turns a zoom that never reaches its bound into a failed check instead of an
    // endless loop. The counter runs on into the second loop, hence 400 there.
    while (enabled(explorer, "iconzoomin") && steps < 200) {
        command(explorer, gensym("iconzoomin"));
        ++steps;
    }
    EXPECT_EQ(preferences_getlong("explorer_iconwidth"), 100);
    // Sent once more although the command is now disabled: the command itself has to hold the
    // bound, not only the menu that greys it out.
    command(explorer, gensym("iconzoomin"));
    EXPECT_EQ(preferences_getlong("explorer_iconwidth"), 100) << "no further";
    while (enabled(explorer, "iconzoomout") && steps < 400) {
        command(explorer, gensym("iconzoomout"));
        ++steps;
    }
    EXPECT_EQ(preferences_getlong("explorer_iconwidth"), 25);
    command(explorer, gensym("viewbyname"));
    EXPECT_EQ(enabled(explorer, "iconzoomin"), 0) << "not in the category list";
    // The width belongs to the preferences and not to this Explorer, so the value found at the
    // start is put back.
    preferences_setlong("explorer_iconwidth", start);
    preferences_setlong("explorer_iconheight", start);
}

TEST_F(Explorer, ItsOptionsArePreferencesAndItsTargetIsForgottenWhenFreed)
{
    struct Option {
        const char* command;
        const char* preference;
    };
    for (const Option& o : {Option{"explorer_option_createobjectbox", "explorer_createobjectbox"},
                            Option{"explorer_option_hideaftercreate", "explorer_hideaftercreate"},
                            Option{"explorer_option_movebelowtarget", "explorer_movebelowtarget"}}) {
        // Each option is toggled twice: the first time must invert the stored value, the second
        // must restore it. The test therefore works from either starting value and leaves it
        // unchanged.
        const t_atom_long before = preferences_getlong(o.preference);
        command(explorer, gensym(o.command));
        EXPECT_EQ(preferences_getlong(o.preference), before ? 0 : 1) << o.command;
        command(explorer, gensym(o.command));
        EXPECT_EQ(preferences_getlong(o.preference), before) << o.command;
    }
    preferences_setlong("explorer_createobjectbox", 7);
    EXPECT_EQ(preferences_getlong("explorer_createobjectbox"), 1) << "stored as 0 or 1";
    preferences_setlong("explorer_createobjectbox", 0);

    // the rectangle is written as four integers
    t_atom r[4];
    // The fractions lie on both sides of one half: 10.4 becomes 10 and 20.6 becomes 21, where
    // cutting off the fraction would give 20.
    atom_setfloat(r, 10.4);
    atom_setfloat(r + 1, 20.6);
    atom_setfloat(r + 2, 300);
    atom_setfloat(r + 3, 200);
    EXPECT_EQ(preferences_setatoms("explorer_rect", 4, r), QOR_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(preferences_getatoms("explorer_rect", &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 4);
    // The type is checked apart from the value, because the preference must hold integers although
    // floats were handed in.
    EXPECT_EQ(atom_gettype(av), A_LONG);
    EXPECT_EQ(atom_getlong(av), 10);
    EXPECT_EQ(atom_getlong(av + 1), 21);
    // preferences_getatoms() allocates the array, and the caller has to free it.
    sysmem_freeptr(av);

    // the target view: kept until it is freed
    t_jpatcher* other = ptest::newPatcher();
    t_object* target = newView(other, 200, 100);
    t_pt where {30, 40};
    // The point says where in the target the new object goes. The target is then freed along with
    // its patcher, and the Explorer must drop its pointer by the time the queue has run.
    object_method(explorer, gensym("settarget"), target, &where);
    object_free(target);
    object_free(other);
    runMainQueue();
    // With a name selected, "makeone" gets past its check for a name and goes on to look for the
    // target.
    object_attr_setsym(box("content"), gensym("selectedname"), gensym("metro"));
    EXPECT_EQ(command(explorer, gensym("makeone")), QOR_ERR_NONE)
        << "no freed target is reached";

    // links of the details text: a page link without its window class and a
    // class name are both taken without harm
    t_atom link[5];
    // A page link is the word "link" followed by pairs of key and value, five atoms in all. The
    // second link reuses the array, and its count of 2 hides the old atoms behind it.
    atom_setsym(link, gensym("link"));
    atom_setsym(link + 1, gensym("type"));
    atom_setsym(link + 2, gensym("tutorial"));
    atom_setsym(link + 3, gensym("name"));
    atom_setsym(link + 4, gensym("no_such_page"));
    command(explorer, gensym("linkaction"), 5, link);
    atom_setsym(link, gensym("object"));
    atom_setsym(link + 1, gensym("metro"));
    command(explorer, gensym("linkaction"), 2, link);
}

}  // namespace
