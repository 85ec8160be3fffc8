// The quick reference popup of a box, inspected as a built menu without
// showing it: headers and item ids, the box's own lists under renamed
// headers, items an inlet refuses greyed, frozen values in their colour, the
// look, the hovered attribute's label in the clue window, and the feeder box
// a chosen item builds and wires into the inlet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/object/attr_internal.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jbox_quickref.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/view/jbox_quickref_menu.h"
#include "jpatcherlib/windows/jclue.h"
#include "view_test_support.h"
#include "../ui_hooks.h"

using namespace vtest;

namespace {

// The object behind the box: its two fields back the attributes whose values the menu prints.
struct Qm {
    t_object ob;
    double gain;
    t_atom_long mode;
};

void* qm_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Qm*>(object_alloc(class_findbyname(gensym("box"), gensym("qrmenutest"))));
    if (!x)
        return nullptr;
    // These values are compared as text below, as "(val = 0.5)" and "(val = 1)".
    x->gain = 0.5;
    x->mode = 1;
    // Adds inlet 1, which takes ints alone. The object so has inlets 0 and 1, and the tests use 2
    // and 5 for inlets that are not there.
    intin(x, 1);
    outlet_new(x, nullptr);
    return x;
}

// The three bodies are empty because the menu needs just the names and argument types under which
// they are added.
void qm_bang(Qm*) {}
void qm_int(Qm*, t_atom_long) {}
void qm_set(Qm*, t_atom_long, t_atom_long) {}

void qmClass()
{
    if (class_findbyname(gensym("box"), gensym("qrmenutest")))
        return;
    t_class* c = class_new("qrmenutest", as_method(qm_new), nullptr, sizeof(Qm), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(qm_bang), "bang", 0);
    class_addmethod(c, as_method(qm_int), "int", A_LONG, 0);
    // The declared types become the text in brackets: two A_LONG show as "set [int, int]", while
    // bang, with none, shows as "bang " and a trailing space.
    class_addmethod(c, as_method(qm_set), "set", A_LONG, A_LONG, 0);
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(Qm, gain)));
    class_attr_addattr_parse(c, "gain", "label", gensym("symbol"), 0, "\"Gain Level\"");
    class_addattr(c, attr_offset_new("mode", gensym("long"), 0, nullptr, nullptr, offsetof(Qm, mode)));
    class_register(gensym("box"), c);
}

struct Shown {
    std::string text;
    int id;
    bool header, enabled;
    // Lets EXPECT_EQ compare whole vectors of items.
    bool operator==(const Shown& o) const
    {
        return text == o.text && id == o.id && header == o.header && enabled == o.enabled;
    }
};

// Lets the test library print an item when a comparison fails. It is found through the type, so it
// has to stay in the same namespace as Shown.
std::ostream& operator<<(std::ostream& os, const Shown& s)
{
    return os << "{" << s.text << " #" << s.id << (s.header ? " header" : "") << (s.enabled ? "" : " greyed") << "}";
}

// Flattens the built menu in its own order, headers included. An empty result can also mean that
// no menu was built.
std::vector<Shown> shown(const t_quickrefmenu& r)
{
    std::vector<Shown> out;
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(r.menu));
    if (!menu)
        return out;
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();) {
        const auto& item = it.getItem();
        out.push_back({item.text.toStdString(), item.itemID, item.isSectionHeader, item.isEnabled});
    }
    return out;
}

// The menu id of the item whose text begins with the prefix, or 0.
int idOf(const t_quickrefmenu& r, const std::string& prefix)
{
    // The prefix has to begin the text, with its four spaces. A trailing space ends the name: "
    // int " does not match an item whose name merely starts with int.
    for (const Shown& s : shown(r))
        if (!s.header && s.text.rfind(prefix, 0) == 0)
            return s.id;
    return 0;
}

class QuickRefMenu : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        // Defined before the box is made, because the box's text names the class.
        qmClass();
        p = ptest::newPatcher();
        box = ptest::boxFromJson(
            p, R"({"box":{"qorclass":"newobj","text":"qrmenutest","patching_rect":[100.0,200.0,60.0,22.0]}})");
        v = newView(p, 400, 300);
    }
    void TearDown() override
    {
        // Releases the menu first, then the view, then the patcher the view shows. Runs after each
        // test, so r has to be valid here even if nothing was built.
        jbox_quickref_freemenu(r);
        object_free(v);
        object_free(p);
        runMainQueue();
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* v = nullptr;
    t_quickrefmenu r;
};

// An id is the item's index in the whole list plus one, and headers use up an index although they
// show id 0. "Attributes:" is index 0, so gain at index 1 has id 2 and mode id 3; "Messages:" is
// index 3, so bang at index 4 has id 5.
TEST_F(QuickRefMenu, ListsTheObjectUnderHeadersWithIdsOfTheirIndex)
{
    ASSERT_NE(box, nullptr);
    jbox_quickref_buildmenu(r, box, 0, 0);
    ASSERT_NE(r.menu, nullptr);
    const std::vector<Shown> expected {
        {"Attributes:", 0, true, true},
        {"    gain [float] (val = 0.5)", 2, false, true},
        {"    mode [int] (val = 1)", 3, false, true},
        {"Messages:", 0, true, true},
        {"    bang ", 5, false, true},
        {"    int [int]", 6, false, true},
        {"    sendbox [variable]", 7, false, true},
        {"    set [int, int]", 8, false, true},
    };
    EXPECT_EQ(shown(r), expected);
    // Two headers and six items: the count takes in the headers.
    EXPECT_EQ(r.count, 8);
    EXPECT_EQ(r.boxcount, 0);
    EXPECT_EQ(r.attributes, 0);
    // This is the header's index, not an id: three entries come before "Messages:".
    EXPECT_EQ(r.messages, 3);
    // Without QUICKREF_SHOW_BOX there are no box lists, which is told by this value and not by 0,
    // as 0 is a valid index.
    EXPECT_EQ(r.boxattributes, QUICKREF_NOHEADER);
    EXPECT_EQ(r.boxmessages, QUICKREF_NOHEADER);

    // the quick reference's own colours and font
    auto* look = jpopupmenu_getlook(r.menu);
    EXPECT_EQ(look->findColour(juce::PopupMenu::backgroundColourId), juce::Colour(244, 251, 215));
    EXPECT_EQ(look->findColour(juce::PopupMenu::highlightedBackgroundColourId), juce::Colour(216, 221, 192));
    EXPECT_EQ(look->findColour(juce::PopupMenu::textColourId), juce::Colour(61, 53, 53));
    EXPECT_EQ(look->findColour(juce::PopupMenu::headerTextColourId), juce::Colour(128, 128, 128));
    EXPECT_FLOAT_EQ(look->getPopupMenuFont().getHeight(), 11.5f);

    // an inlet the box does not have, and no box: no menu
    jbox_quickref_buildmenu(r, box, 0, 2);
    // The same record was filled a moment ago, so a build that lists nothing also has to empty
    // what the last one left.
    EXPECT_EQ(r.menu, nullptr);
    EXPECT_EQ(r.count, 0);
    jbox_quickref_buildmenu(r, nullptr, 0, 0);
    EXPECT_EQ(r.menu, nullptr);
}

// With QUICKREF_SHOW_BOX the list runs box attributes, box messages, object attributes, object
// messages. The header indexes run on through all four parts, so the object's first header sits at
// index boxcount.
TEST_F(QuickRefMenu, TheBoxsOwnListsComeFirstUnderBoxHeaders)
{
    ASSERT_NE(box, nullptr);
    jbox_quickref_buildmenu(r, box, QUICKREF_SHOW_BOX, 0);
    ASSERT_NE(r.menu, nullptr);
    // More than the two box headers, so at least one real entry is among them.
    ASSERT_GT(r.boxcount, 2);
    EXPECT_EQ(r.boxattributes, 0);
    EXPECT_STREQ(r.items[0]->s_name, "Box Attributes:");
    ASSERT_NE(r.boxmessages, QUICKREF_NOHEADER);
    EXPECT_STREQ(r.items[size_t(r.boxmessages)]->s_name, "Box Messages:");
    EXPECT_EQ(r.attributes, r.boxcount) << "the object's list follows the box's";
    EXPECT_STREQ(r.items[size_t(r.attributes)]->s_name, "Attributes:");
    EXPECT_STREQ(r.items[size_t(r.messages)]->s_name, "Messages:");
    // The prefix stops after the first two numbers, the 100 and 200 that the fixture gave the box.
    // idOf answers 0 when nothing matches.
    EXPECT_NE(idOf(r, "    patching_rect [float array[4]] (val = 100. 200. "), 0)
        << "box-class attributes are listed with the box's lists";
    EXPECT_EQ(long(shown(r).size()), r.count);
}

// Inlet 1 takes ints alone, so set and bang are greyed there while int stays enabled; at inlet 0
// they are enabled. Refused items stay in the menu.
TEST_F(QuickRefMenu, AnInletGreysWhatItRefuses)
{
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* item;
        long inlet;
        bool enabled;
    };
    const Case cases[] = {
        {"    set [int, int]", 1, false}, {"    bang ", 1, false}, {"    int [int]", 1, true},
        {"    set [int, int]", 0, true},  {"    bang ", 0, true},
    };
    for (const Case& k : cases) {
        jbox_quickref_buildmenu(r, box, 0, k.inlet);
        // The comparison sits inside an if, so without this flag an item missing from the menu
        // would pass unnoticed.
        bool found = false;
        for (const Shown& s : shown(r))
            if (s.text == k.item) {
                found = true;
                EXPECT_EQ(s.enabled, k.enabled) << k.item << " @" << k.inlet;
            }
        EXPECT_TRUE(found) << k.item;
    }
}

TEST_F(QuickRefMenu, AFrozenAttributeShowsItsFrozenValueInItsColour)
{
    ASSERT_NE(box, nullptr);
    // Frozen while the value is still 0.5 and changed to 0.25 afterwards. The menu then shows 0.25
    // as the current value and 0.5 in braces as the frozen one; in the other order both would be
    // 0.25.
    ASSERT_EQ(object_attr_freeze(box->b_object, gensym("gain"), 1), QOR_ERR_NONE);
    object_attr_setfloat(box->b_object, gensym("gain"), 0.25);
    jbox_quickref_buildmenu(r, box, 0, 0);
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(r.menu));
    ASSERT_NE(menu, nullptr);
    // Counts the items checked, because the loop would pass without a single check if neither id
    // were found.
    int seen = 0;
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();) {
        const auto& item = it.getItem();
        if (item.itemID == 2) {
            ++seen;
            EXPECT_EQ(item.text.toStdString(), "    gain [float] (val = 0.25) {0.5}");
            EXPECT_EQ(item.colour, juce::Colour(57, 93, 157));
        }
        if (item.itemID == 3) {
            ++seen;
            EXPECT_EQ(item.text.toStdString(), "    mode [int] (val = 1)") << "not frozen";
            // A default colour means that the item sets none of its own.
            EXPECT_EQ(item.colour, juce::Colour()) << "the menu's own text colour";
        }
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(jbox_quickref_frozentext(r, 5), "") << "messages have no frozen values";
}

// The first half calls the hover function directly with ids from the list test: 2 is gain, 3 is
// mode and 5 is bang. The second half gets there by drawing items with the menu's look.
TEST_F(QuickRefMenu, HoverShowsAnAttributesLabelAndClearsForMessages)
{
    ASSERT_NE(box, nullptr);
    jbox_quickref_buildmenu(r, box, 0, 0);
    jbox_quickref_itemtrack(&r, "    gain [float] (val = 0.5)", 2);
    EXPECT_STREQ(jclue_lasttext(), "Gain Level");
    jbox_quickref_itemtrack(&r, "    mode [int] (val = 1)", 3);
    EXPECT_STREQ(jclue_lasttext(), "") << "an attribute without a label";
    // Brings a label back, so that the message after it has something to clear.
    jbox_quickref_itemtrack(&r, "    gain [float] (val = 0.5)", 2);
    jbox_quickref_itemtrack(&r, "    bang ", 5);
    EXPECT_STREQ(jclue_lasttext(), "") << "a message";
    // No item, an id past the list and no record: none of them may bring up a text.
    jbox_quickref_itemtrack(&r, "", 0);
    jbox_quickref_itemtrack(&r, "", 999);
    jbox_quickref_itemtrack(nullptr, "", 2);
    EXPECT_STREQ(jclue_lasttext(), "");

    // the menu drawing an item highlighted reports it to the record's hover
    // while the record is the hover target, and to nobody after
    auto* menu = static_cast<juce::PopupMenu*>(jpopupmenu_getjucemenu(r.menu));
    auto* look = jpopupmenu_getlook(r.menu);
    // Something to draw on; its pixels are not looked at, just the clue that drawing changes.
    juce::Image img(juce::Image::ARGB, 200, 20, true);
    juce::Graphics g(img);
    // Draws the one item with the given id, as the popup would when the mouse is on it or has left
    // it.
    auto draw = [&](int id, bool highlighted) {
        for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
            if (it.getItem().itemID == id)
                look->drawPopupMenuItemWithOptions(g, {0, 0, 200, 20}, highlighted, it.getItem(),
                                                   juce::PopupMenu::Options());
    };
    // The target is a plain pointer held outside the record, so it is set back to null below,
    // before r goes away with the fixture.
    jbox_quickref_sethovertarget(&r);
    draw(2, true);
    EXPECT_STREQ(jclue_lasttext(), "Gain Level");
    draw(2, false);
    EXPECT_STREQ(jclue_lasttext(), "") << "left again";
    draw(5, true);
    EXPECT_STREQ(jclue_lasttext(), "");
    jbox_quickref_sethovertarget(nullptr);
    // The clue was already empty after bang, so a label appearing now would mean that the old
    // target was still used.
    draw(2, true);
    EXPECT_STREQ(jclue_lasttext(), "") << "no longer the target";
    jclue_clear();
}

// Builds for inlet 1, where int is accepted. Choosing an item has to make one box above the target
// and connect its outlet 0 to the inlet the menu was built for.
TEST_F(QuickRefMenu, AChoiceBuildsTheFeederBoxWiredIntoTheInlet)
{
    ASSERT_NE(box, nullptr);
    jbox_quickref_buildmenu(r, box, 0, 1);
    const int intId = idOf(r, "    int ");
    ASSERT_NE(intId, 0);
    EXPECT_EQ(jbox_quickref_choose(r, v, 0), nullptr) << "nothing chosen";
    // Headers count in the numbering, so id 1 is "Attributes:" and names nothing to build.
    EXPECT_EQ(jbox_quickref_choose(r, v, 1), nullptr) << "a header";
    // The first id past the list, as ids run from 1 to count.
    EXPECT_EQ(jbox_quickref_choose(r, v, r.count + 1), nullptr);
    EXPECT_EQ(jbox_quickref_choose(r, v, -3), nullptr);
    // The refused choices have made no box: the fixture's own is still alone.
    EXPECT_EQ(jpatcher_getcount(p), 1);

    t_object* made = jbox_quickref_choose(r, v, intId);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jpatcher_getcount(p), 2);
    EXPECT_NE(jpatcher_getpatchline(p, made, 0, &box->b_ob, 1), nullptr) << "into the chosen inlet";
    // The fixture's box is at y 200, and 200 − 30 = 170.
    EXPECT_EQ(reinterpret_cast<t_jbox*>(made)->b_patching_rect.y, 170) << "30 above the box";

    // a message with two arguments at inlet 0: a message box with its placeholders
    jbox_quickref_buildmenu(r, box, 0, 0);
    // The menu was built again for inlet 0, so the id has to be looked up again and the patch line
    // ends at inlet 0.
    made = jbox_quickref_choose(r, v, idOf(r, "    set "));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, made, 0, &box->b_ob, 0), nullptr);
    EXPECT_EQ(jpatcher_getcount(p), 3);
}

// The inlet number travels as a pointer because object_method passes its arguments untyped. The
// box has inlets 0 and 1, so 5 is not one of them; the second call names no box.
TEST_F(QuickRefMenu, TheViewCommandShowsNothingForAnInletTheBoxLacks)
{
    ASSERT_NE(box, nullptr);
    // nothing to list, so nothing pops up and nothing is built
    EXPECT_EQ(object_method(v, gensym("quickref"), box, reinterpret_cast<void*>(5), nullptr), nullptr);
    EXPECT_EQ(object_method(v, gensym("quickref"), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(jpatcher_getcount(p), 1);
}

}  // namespace

namespace {

// One colour with alpha and one without, kept as plain arrays of doubles in the order red, green,
// blue and then alpha.
struct Swatched {
    t_object ob;
    double tint[4];
    double shade[3];
};

void* swatched_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Swatched*>(object_alloc(class_findbyname(gensym("box"), gensym("qrswatchtest"))));
    if (!x)
        return nullptr;
    // tint is blue at half alpha, so the halves of its swatch differ; shade is red with no alpha
    // of its own and has to come out opaque.
    const double tint[4] = {0.0, 0.0, 1.0, 0.5}, shade[3] = {1.0, 0.0, 0.0};
    std::copy(tint, tint + 4, x->tint);
    std::copy(shade, shade + 3, x->shade);
    outlet_new(x, nullptr);
    return x;
}

void swatchedClass()
{
    if (class_findbyname(gensym("box"), gensym("qrswatchtest")))
        return;
    t_class* c = class_new("qrswatchtest", as_method(swatched_new), nullptr, sizeof(Swatched), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_array_new("tint", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(Swatched, tint)));
    // The style tells that the four numbers are a colour. The attributes of qrmenutest have no
    // style and get no swatch.
    class_attr_addattr_parse(c, "tint", "style", gensym("symbol"), 0, "rgba");
    class_addattr(c, attr_offset_array_new("shade", gensym("float64"), 3, 0, nullptr, nullptr, 0,
                                           offsetof(Swatched, shade)));
    class_attr_addattr_parse(c, "shade", "style", gensym("symbol"), 0, "rgb");
    class_register(gensym("box"), c);
}

struct Px {
    int x, y;
    juce::Colour expected;
};

// The colour at a pixel of a swatch, compared within rounding.
void expectPixels(t_jsurface* s, const std::vector<Px>& cases, const char* what)
{
    // A failed ASSERT leaves this helper and not the test that called it; it also requires the
    // helper to return void.
    ASSERT_NE(s, nullptr) << what;
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 12) << what;
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 12) << what;
    juce::Image& img = jgraphics_image_from_surface(s);
    for (const Px& c : cases) {
        const juce::Colour got = img.getPixelAt(c.x, c.y);
        // Colour channels are kept in eight bits, so an alpha of 0.5 may be read back as 128 /
        // 255, about 0.502; the margin of 0.01 covers that.
        EXPECT_NEAR(got.getFloatAlpha(), c.expected.getFloatAlpha(), 0.01) << what << " at " << c.x << "," << c.y;
        // A fully transparent pixel has no colour worth comparing.
        if (got.getAlpha() > 0) {
            EXPECT_NEAR(got.getFloatRed(), c.expected.getFloatRed(), 0.01) << what << " at " << c.x;
            EXPECT_NEAR(got.getFloatBlue(), c.expected.getFloatBlue(), 0.01) << what << " at " << c.x;
        }
    }
}

// A swatch is 12 x 12: an opaque colour fills it; a translucent one fills the
// left half opaque and the right half with its own alpha.
TEST(QuickRefSwatch, AnOpaqueColourFillsTheSquareATranslucentOneShowsItsAlphaOnTheRight)
{
    const juce::Colour red = juce::Colour::fromFloatRGBA(1, 0, 0, 1);
    const juce::Colour blue = juce::Colour::fromFloatRGBA(0, 0, 1, 1);
    t_jrgba opaque{1, 0, 0, 1}, translucent{0, 0, 1, 0.5};
    t_jsurface* a = jbox_quickref_makecoloricon(&opaque);
    // Columns 0 to 5 are the left half and 6 to 11 the right. The points at 5 and 6 lie on either
    // side of the border, the others in the corners.
    expectPixels(a, {{0, 0, red}, {5, 11, red}, {6, 0, red}, {11, 11, red}}, "opaque");
    t_jsurface* b = jbox_quickref_makecoloricon(&translucent);
    expectPixels(b, {{0, 0, blue}, {5, 11, blue}, {6, 0, blue.withAlpha(0.5f)}, {11, 11, blue.withAlpha(0.5f)}},
                 "translucent");
    // The surfaces belong to the caller, who destroys them.
    jgraphics_surface_destroy(a);
    jgraphics_surface_destroy(b);
    EXPECT_EQ(jbox_quickref_makecoloricon(nullptr), nullptr);
}

// The attribute list of a box carries a swatch for each colour attribute
// and no icon for the others.
TEST_F(QuickRefMenu, ColourAttributesComeWithASwatchOfTheirValue)
{
    // Has to come before the box below, whose text names this class.
    swatchedClass();
    jbox_quickref_view_hooks();
    t_jbox* sb = ptest::boxFromJson(
        p, R"({"box":{"qorclass":"newobj","text":"qrswatchtest","patching_rect":[10.0,10.0,60.0,22.0]}})");
    ASSERT_NE(sb, nullptr);
    long n = 0;
    t_symbol** items = nullptr;
    void** icons = nullptr;
    // Fills two arrays of equal length, items[i] belonging to icons[i]. Both are the caller's to
    // free.
    jbox_quickref_enumerate_attributes(sb, &n, &items, &icons);
    ASSERT_EQ(n, 2);
    ASSERT_NE(icons, nullptr);
    // Sorted by name: tint was added to the class first but comes second. No header is in this
    // list, so n is 2.
    EXPECT_STREQ(items[0]->s_name, "shade");
    EXPECT_STREQ(items[1]->s_name, "tint");
    // Both corners are opaque red, as a colour of three numbers has no alpha to show on the right.
    expectPixels(static_cast<t_jsurface*>(icons[0]), {{0, 0, juce::Colours::red}, {11, 11, juce::Colours::red}}, "rgb");
    expectPixels(static_cast<t_jsurface*>(icons[1]),
                 {{0, 0, juce::Colour::fromFloatRGBA(0, 0, 1, 1)}, {11, 0, juce::Colour::fromFloatRGBA(0, 0, 1, 0.5f)}},
                 "rgba");
    // Destroys the swatches and sets their slots to null but leaves the array itself, which is
    // freed separately. The swatches go first, since they are reached through the array.
    jbox_quickref_freeicons(n, icons);
    EXPECT_EQ(icons[0], nullptr);
    sysmem_freeptr(icons);
    sysmem_freeptr(items);
    // The same variables are filled again, so the first pair of arrays had to be freed above or it
    // would be lost.
    jbox_quickref_enumerate_attributes(box, &n, &items, &icons);
    ASSERT_GT(n, 0);
    // The array is there even when no attribute is a colour; its slots are then null.
    for (long i = 0; i < n; ++i)
        EXPECT_EQ(icons[i], nullptr) << items[i]->s_name;
    jbox_quickref_freeicons(n, icons);
    sysmem_freeptr(icons);
    sysmem_freeptr(items);
}

}  // namespace
