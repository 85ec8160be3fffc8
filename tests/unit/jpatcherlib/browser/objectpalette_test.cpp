// The object palette from a palette file and a model: entries sorted into
// categories, the grid for any count, the palette patcher's picture boxes and
// tab box, a click that makes the box in the patcher of the target view,
// Recent, the arrow keys and type-to-find. The picture and tab boxes live
// outside the program; small stand-ins answer what the palette asks of them.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "jpatcherlib/browser/objectpalette.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_linklist.h"
#include "qor/qor_path.h"

namespace {

// A picture box and a tab box that keep the attributes the palette sets.
struct StandIn {
    // The box must stay the first member, because the object system uses a pointer to the whole
    // struct as a pointer to its box.
    t_jbox b;
    t_symbol* pic;
    t_atom_long autofit;
    t_atom_long activetab;
    // Not an attribute: it counts "next" messages so that a test can see the Tab key arrive.
    t_atom_long next;
};

// Both stay null when the program has its own picture and tab boxes. A test compares against s_tab
// to learn which kind it is dealing with.
t_class* s_fpic = nullptr;
t_class* s_tab = nullptr;

// One constructor serves both classes and picks the class by the name it is called with. A null
// result tells the caller that no box was made.
void* standin_new(t_symbol* s, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    auto* x = static_cast<StandIn*>(object_alloc(s == gensym("tab") ? s_tab : s_fpic));
    if (!x || !d || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE)
        return nullptr;
    x->b.b_object = &x->b.b_ob;
    // The saved attributes are applied before the box is declared ready, so that it is complete by
    // then.
    attr_dictionary_process(x, d);
    jbox_ready(&x->b);
    return x;
}

void standin_free(StandIn* x) { jbox_free(&x->b); }
// Goes through the attribute instead of writing the field, so that whoever watches activetab hears
// of the change. The palette switches its category on that notice.
void tab_int(StandIn* x, t_atom_long n) { object_attr_setlong(x, gensym("activetab"), n); }
void tab_next(StandIn* x) { ++x->next; }

void defineStandIns()
{
    // the program's own picture and tab boxes when this library has them:
    // stand-ins defined under their names would replace them for every
    // later test in this program
    uiboxes_initclasses();
    // SetUp calls this for every test, so it must do nothing the second time, nor when the
    // program's own fpic is registered.
    if (s_fpic || class_findbyname(gensym("box"), gensym("fpic")))
        return;
    for (const char* name : {"fpic", "tab"}) {
        t_class* c = class_new(name, qor::as_method(standin_new), qor::as_method(standin_free), sizeof(StandIn), nullptr,
                               A_GIMME, 0);
        // Lets the constructor receive the box's dictionary, from which standin_new reads the
        // attributes.
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        // Both classes get all three attributes and both messages, which is simpler than two
        // definitions and harmless for the one that does not use them.
        class_addattr(c, attr_offset_new("pic", gensym("symbol"), 0, nullptr, nullptr, offsetof(StandIn, pic)));
        class_addattr(c, attr_offset_new("autofit", gensym("long"), 0, nullptr, nullptr, offsetof(StandIn, autofit)));
        class_addattr(c, attr_offset_new("activetab", gensym("long"), 0, nullptr, nullptr, offsetof(StandIn, activetab)));
        class_addmethod(c, qor::as_method(tab_int), "int", A_LONG, 0);
        class_addmethod(c, qor::as_method(tab_next), "next", 0);
        class_register(gensym("box"), c);
        (std::string(name) == "tab" ? s_tab : s_fpic) = c;
    }
}

// One box of a palette file.
std::string entry(const char* action, const char* categories, const char* extra = "")
{
    // categories and extra are pasted in as raw JSON: the categories need their own quotes, and
    // extra must begin with a comma. The picture name is the action with ".svg" added.
    return std::string(R"({"box": {"qorclass": "fpic", "pic": ")") + action + R"(.svg", "palette_action": ")" + action +
           R"(", "palette_category": [)" + categories + "]" + extra + "}}";
}

// The boxes are deliberately out of their final order: toggle comes before button, slider with
// number 2 before dial with number 1, and the comment has no action at all. A palette that merely
// kept the file's order would fail.
std::string paletteFile()
{
    return R"({"patcher": {"boxes": [)" + entry("toggle", R"("Interface")") + "," +
           entry("button", R"("Interface", "All")", R"(, "palette_caption": "bang")") + "," +
           entry("slider", R"("Interface")", R"(, "palette_numerical_order": 2)") + "," +
           entry("dial", R"("Interface")", R"(, "palette_numerical_order": 1)") + "," +
           entry("number", R"("Basic")", R"(, "palette_order": "first")") + "," +
           entry("mute", R"("Basic")", R"(, "palette_order": "last")") + "," +
           R"({"box": {"qorclass": "comment", "text": "no action"}}]}})";
}

// The model is made of panels, each marked with the setting it stands for: its rectangle or colour
// supplies the value. The third has a word where a number belongs, to test the fallback.
const char* k_model = R"({"patcher": {"boxes": [
  {"box": {"qorclass": "panel", "palette_size": 1, "patching_rect": [10, 20, 554, 256]}},
  {"box": {"qorclass": "panel", "palette_color": 1, "color": [0.1, 0.2, 0.3, 0.9]}},
  {"box": {"qorclass": "panel", "palette_icon_spacing": 1, "patching_rect": ["bad", 1, 2, 3]}}]}})";

// Reduces a list of entries to their action names, with "?" for an entry that has none.
std::vector<std::string> actions(t_linklist* entries)
{
    std::vector<std::string> v;
    for (t_atom_long i = 0; i < linklist_getsize(entries); ++i) {
        t_symbol* s = nullptr;
        dictionary_getsym(static_cast<t_dictionary*>(linklist_getindex(entries, i)), gensym("palette_action"), &s);
        v.push_back(s ? s->s_name : "?");
    }
    return v;
}

// Writes a palette folder and a model folder to a temporary place and starts the palette from
// them. The palette is reachable through a global symbol, so each test shuts it down before the
// next starts its own.
class ObjectPalette : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        // The picture and tab classes must exist before start(), because the palette makes its
        // boxes from them.
        defineStandIns();
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("qor_objectpalette_" + juce::Uuid().toString());
        ASSERT_TRUE(dir.getChildFile("palettes").createDirectory());
        ASSERT_TRUE(dir.getChildFile("models").createDirectory());
        dir.getChildFile("palettes").getChildFile("ui.json").replaceWithText(paletteFile());
        // A file of another kind in the same folder must not add entries or stop the palette from
        // loading.
        dir.getChildFile("palettes").getChildFile("notes.txt").replaceWithText("not a palette");
        dir.getChildFile("models").getChildFile("palette-model.json").replaceWithText(k_model);
        char leaf[MAX_PATH_CHARS] = {0};
        ASSERT_EQ(path_frompathname(dir.getChildFile("palettes").getFullPathName().toRawUTF8(), &palettes, leaf), 0);
        ASSERT_EQ(path_frompathname(dir.getChildFile("models").getFullPathName().toRawUTF8(), &models, leaf), 0);
    }
    void TearDown() override
    {
        // Ends the palette before its files are deleted.
        objectpalette_shutdown();
        dir.deleteRecursively();
    }
    // Starts the palette and keeps its patcher in the fixture. Without a wanted rectangle it
    // passes an empty one, and the model's own size then applies.
    t_objectpalette* start(t_rect* wanted = nullptr)
    {
        t_object* pal = nullptr;
        t_rect none = {0, 0, 0, 0};
        patcher = objectpalette_startup_from(&pal, wanted ? wanted : &none, palettes, models);
        return reinterpret_cast<t_objectpalette*>(pal);
    }
    t_palettecategory* category(t_objectpalette* x, const char* name)
    {
        for (t_atom_long i = 0; i < linklist_getsize(x->p_categories); ++i) {
            auto* c = static_cast<t_palettecategory*>(linklist_getindex(x->p_categories, i));
            // Comparing pointers is enough, since gensym returns the same symbol for the same
            // name.
            if (c->c_name == gensym(name))
                return c;
        }
        return nullptr;
    }
    t_object* shown(t_objectpalette* x, long i) { return static_cast<t_object*>(linklist_getindex(x->p_shownboxes, i)); }
    // Sends one of the palette's handler messages with its four arguments in their fixed order:
    // target view, palette patcher, box, key. The target and the box may be null.
    t_atom handler(t_objectpalette* x, const char* msg, t_object* target, t_object* box, long key = 0)
    {
        t_atom av[4], rv;
        atom_setobj(av, target);
        atom_setobj(av + 1, patcher);
        atom_setobj(av + 2, box);
        atom_setlong(av + 3, key);
        // A value no handler is expected to return, so a message that goes unanswered is not
        // mistaken for a 0, 1 or -1.
        atom_setlong(&rv, -99);
        object_method_typed(x, gensym(msg), 4, av, &rv);
        return rv;
    }

    juce::File dir;
    short palettes = 0, models = 0;
    t_object* patcher = nullptr;
};

TEST_F(ObjectPalette, EntriesAreFiledByCategoryInTheirOrder)
{
    t_objectpalette* x = start();
    ASSERT_NE(x, nullptr);
    // The running palette publishes itself under this symbol.
    EXPECT_EQ(gensym("__objectpalette__")->s_thing, &x->p_ob);
    EXPECT_EQ(x->p_total, 6) << "the comment has no action and is no entry";
    std::vector<std::string> names;
    for (t_atom_long i = 0; i < linklist_getsize(x->p_categories); ++i)
        names.push_back(static_cast<t_palettecategory*>(linklist_getindex(x->p_categories, i))->c_name->s_name);
    // "All" and "Recent" lead. The others follow in the order the file first mentions them, so
    // Interface comes before Basic.
    EXPECT_EQ(names, (std::vector<std::string>{"All", "Recent", "Interface", "Basic"}));
    EXPECT_EQ(actions(category(x, "Interface")->c_entries), (std::vector<std::string>{"dial", "slider", "button", "toggle"}))
        << "numbered first in ascending number, then by action";
    // By action alone, mute would come before number; "first" and "last" turn that round.
    EXPECT_EQ(actions(category(x, "Basic")->c_entries), (std::vector<std::string>{"number", "mute"}));
    // number is marked first and mute last across all categories. Between them come dial with 1
    // and slider with 2, then button and toggle by action. button names "All" itself and still
    // appears once.
    EXPECT_EQ(actions(x->p_all->c_entries),
              (std::vector<std::string>{"number", "dial", "slider", "button", "toggle", "mute"}))
        << "\"All\" listed in an entry files it once; first and last bracket the rest";
}

TEST_F(ObjectPalette, TheModelSetsSizeAndColourAndBadValuesGiveDefaults)
{
    t_objectpalette* x = start();
    // These come from the model's palette_size panel, as start() asked for no size of its own.
    EXPECT_EQ(x->p_rect.x, 10);
    EXPECT_EQ(x->p_rect.width, 554);
    EXPECT_DOUBLE_EQ(x->p_palettecolor.blue, 0.3);
    EXPECT_EQ(x->p_iconspacing.x, 12) << "unreadable spacing keeps the default";
    // One bad value discards the whole rectangle: the vertical spacing also keeps its default
    // instead of taking a readable number from the same list.
    EXPECT_EQ(x->p_iconspacing.y, 40);
    EXPECT_EQ(x->p_labelfontname, gensym("Arial"));
    t_rect r {};
    object_method(x, gensym("getrect"), &r);
    EXPECT_EQ(r.height, 256);
    long options = 0;
    object_method(x, gensym("holderoptions"), &options);
    EXPECT_EQ(options, 3);
}

TEST_F(ObjectPalette, TheGridFitsAnyCountIntoTheRectangle)
{
    // One horizontal gap is taken from the width first: 554 - 12 = 542. Cells of 64 then give 8
    // columns, and 20 entries need 3 rows, 192 of the 216 left below the top spacing of 40. Forty
    // entries do not fit that way, so cells shrink to 49, which makes 11 columns and 4 rows, 196
    // high.
    struct Case { double w, h; long n; long columns; double cell, pitch; };
    for (const Case& k : {Case{554, 256, 8, 8, 64, 64}, Case{554, 256, 9, 8, 64, 64}, Case{554, 256, 16, 8, 64, 64},
                          Case{554, 256, 20, 8, 64, 64}, Case{554, 256, 40, 11, 49, 49},
                          Case{554, 120, 10, 10, 54, 54}, Case{62, 60, 9, 9, 50.0 / 9, 5}}) {
        // In the last case 62 - 12 = 50 is shared by nine entries in one row, so the cell width is
        // a fraction while the row pitch is a whole 5. Hence the comparison with a tolerance.
        const t_palettegrid g = objectpalette_calcspacing(k.w, k.h, 12, 40, k.n);
        EXPECT_EQ(g.columns, k.columns) << k.w << "x" << k.h << " n " << k.n;
        EXPECT_NEAR(g.cellwidth, k.cell, 1e-9) << k.w << "x" << k.h << " n " << k.n;
        EXPECT_NEAR(g.rowpitch, k.pitch, 1e-9) << k.w << "x" << k.h << " n " << k.n;
        // The icon is the cell less one horizontal gap: 64 gives 52.
        EXPECT_NEAR(g.iconsize, k.cell - 12, 1e-9);
    }
    // a hundred entries fit inside the width (6 rows)
    const t_palettegrid g = objectpalette_calcspacing(554, 256, 12, 40, 100);
    EXPECT_LE(g.columns * g.cellwidth, 542 + 1e-9);
    // Six rows must hold a hundred entries, so at least 17 columns are needed, with cells no wider
    // than about 31.9.
    EXPECT_GE(g.columns * 6, 100);
    // no entries, or a rectangle too small for them, still end
    EXPECT_GE(objectpalette_calcspacing(554, 256, 12, 40, 0).columns, 1);
    // At least one column must come back even here, because callers divide entries into columns.
    EXPECT_GE(objectpalette_calcspacing(10, 10, 12, 40, 5000).columns, 1);
}

// Sizes no screen has (infinite, not numbers, enormous) are brought within
// reach: the grid is always finite with at least one column, and a model
// file's infinite rectangle gives the default one.
TEST_F(ObjectPalette, InfiniteOrEnormousSizesGiveAFiniteGrid)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double w, h, sx, sy; long n; };
    // Besides infinity and not-a-number, the cases cover negative sizes, a gap far wider than the
    // rectangle and a negative number of entries.
    for (const Case& k : {Case{inf, 256, 12, 40, 8}, Case{554, inf, 12, 40, 8}, Case{inf, inf, 12, 40, 100},
                          Case{1e300, 1e300, 12, 40, 3}, Case{554, 256, -inf, nan, 8}, Case{nan, nan, nan, nan, 8},
                          Case{-inf, -1e300, 1e300, 12, 5}, Case{554, 256, 12, 40, -4}}) {
        const t_palettegrid g = objectpalette_calcspacing(k.w, k.h, k.sx, k.sy, k.n);
        EXPECT_GE(g.columns, 1) << k.w << "x" << k.h << " spacing " << k.sx << ", " << k.sy;
        // An upper limit as well, since a huge width divided by a small cell could otherwise give
        // a count too large for a long.
        EXPECT_LE(g.columns, 100000) << k.w << "x" << k.h;
        EXPECT_TRUE(std::isfinite(g.cellwidth) && std::isfinite(g.rowpitch) && std::isfinite(g.iconsize))
            << k.w << "x" << k.h << " spacing " << k.sx << ", " << k.sy;
    }
    // The model is replaced before start(), which is when it is read. 1e999 is beyond the range of
    // a double, so it cannot arrive as an ordinary finite number.
    dir.getChildFile("models").getChildFile("palette-model.json").replaceWithText(
        R"({"patcher": {"boxes": [{"box": {"qorclass": "panel", "palette_size": 1, "patching_rect": [0, 0, 1e999, 1e999]}},
            {"box": {"qorclass": "panel", "palette_label_fontsize": 1, "fontsize": 1e999}}]}})");
    t_objectpalette* x = start();
    ASSERT_TRUE(x);
    EXPECT_TRUE(std::isfinite(x->p_rect.width) && std::isfinite(x->p_rect.height)) << "the default rectangle";
    EXPECT_EQ(x->p_labelfontsize, 12);
    EXPECT_GE(x->p_columns, 1);
}

TEST_F(ObjectPalette, ThePalettePatcherShowsAPictureBoxPerEntryAndTheTabs)
{
    t_objectpalette* x = start();
    ASSERT_NE(patcher, nullptr);
    ASSERT_NE(x->p_shownboxes, nullptr);
    // One picture per entry of "All", which is the category shown at the start.
    ASSERT_EQ(linklist_getsize(x->p_shownboxes), 6);
    t_object* first = shown(x, 0);
    EXPECT_EQ(object_attr_getsym(first, gensym("palette_action")), gensym("number"));
    EXPECT_EQ(object_attr_getsym(first, gensym("pic")), gensym("number.svg"));
    t_rect r {};
    jbox_get_patching_rect(shown(x, 2), &r);
    // The third entry is in column 2 of the first row: two cells of 64 plus the left gap of 12
    // make 140. Its width is the cell less the gap, 52.
    EXPECT_EQ(r.x, 2 * 64 + 12);
    EXPECT_EQ(r.y, 40);
    EXPECT_EQ(r.width, 52);
    ASSERT_NE(x->p_tabbox, nullptr);
    EXPECT_EQ(object_attr_getlong(x->p_tabbox, gensym("activetab")), 0);

    // the tab box picks a category by its position
    object_attr_setlong(x->p_tabbox, gensym("activetab"), 2);
    EXPECT_EQ(x->p_current, gensym("Interface"));
    EXPECT_EQ(linklist_getsize(x->p_shownboxes), 4);
    long boxes = 0;
    for (t_object* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        ++boxes;
    // If the six old pictures had stayed, the count would be 11.
    EXPECT_EQ(boxes, 5) << "the old pictures went; four new ones and the tab box";

    // resizing moves the pictures onto the new grid
    t_atom wh[2];
    // At a width of 200, 188 remain after the gap, room for 2 columns of 64. The four Interface
    // entries then make two rows, and the last one stands in column 1 at x 76.
    atom_setfloat(wh, 200);
    atom_setfloat(wh + 1, 256);
    t_atom none;
    object_method_typed(x, gensym("resizeaction"), 2, wh, &none);
    jbox_get_patching_rect(shown(x, 3), &r);
    EXPECT_EQ(x->p_columns, 2);
    EXPECT_EQ(r.x, 64 + 12);
    jbox_get_patching_rect(x->p_tabbox, &r);
    // The tab box keeps a gap of 12 on either side: 200 - 24 = 176.
    EXPECT_EQ(r.width, 176);
}

TEST_F(ObjectPalette, AClickMakesTheBoxInTheTargetPatcherAndFilesItInRecent)
{
    t_objectpalette* x = start();
    t_jpatcher* target = ptest::newPatcher();
    // A click is aimed at a view, and the palette finds the patcher to put the box in through it.
    t_object* view = vtest::newView(target, 400, 300);
    ASSERT_TRUE(target && view);

    // a class the target can make: the palette's entry names it
    t_dictionary* e = static_cast<t_dictionary*>(linklist_getindex(x->p_all->c_entries, 0));
    dictionary_appendsym(e, gensym("palette_action"), gensym("ptest_ui"));
    object_attr_setsym(shown(x, 0), gensym("palette_action"), gensym("ptest_ui"));

    t_atom rv = handler(x, "clickaction", view, shown(x, 0));
    EXPECT_EQ(atom_getlong(&rv), 1) << "the palette hides after making a box";
    // The target patcher started empty, so its first object is the one just made.
    t_object* made = jpatcher_get_firstobject(reinterpret_cast<t_object*>(target));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jbox_getclassname(reinterpret_cast<t_jbox*>(made)), gensym("ptest_ui"));
    EXPECT_EQ(actions(x->p_recent->c_entries), (std::vector<std::string>{"ptest_ui"}));
    // Position 3 of "All" is button. Using it and then the first entry again moves ptest_ui back
    // to the front instead of listing it twice.
    handler(x, "clickaction", view, shown(x, 3));
    handler(x, "doubleclickaction", view, shown(x, 0));
    EXPECT_EQ(actions(x->p_recent->c_entries), (std::vector<std::string>{"ptest_ui", "button"}))
        << "once, at the front";

    rv = handler(x, "clickaction", view, x->p_tabbox);
    EXPECT_EQ(atom_getlong(&rv), -1) << "the tab box takes its own clicks";

    // Return on a tracked entry acts as a click; with nothing tracked it does nothing; Escape hides
    rv = handler(x, "keyaction", view, nullptr, -4);
    // The reply 0 leaves the palette open, where 1 asks for it to be hidden.
    EXPECT_EQ(atom_getlong(&rv), 0);
    rv = handler(x, "keyaction", view, shown(x, 1), -4);
    EXPECT_EQ(atom_getlong(&rv), 1);
    rv = handler(x, "keyaction", view, nullptr, -3);
    EXPECT_EQ(atom_getlong(&rv), 1);

    // showing Recent and hiding the palette returns to the category before
    object_method(x, gensym("showrecent"));
    object_attr_setlong(x->p_tabbox, gensym("activetab"), 1);   // what the tab box reports on "set"
    EXPECT_EQ(x->p_current, gensym("Recent"));
    // Hiding undoes only the switch made by showrecent, so the next opening starts from the
    // category the user had, "All" in this test.
    object_method(x, gensym("invisaction"));
    EXPECT_EQ(x->p_current, gensym("All"));
    // The view is freed before the patcher it shows, then the queue runs whatever the two left to
    // be done.
    object_free(view);
    object_free(target);
    vtest::runMainQueue();
}

TEST_F(ObjectPalette, ArrowsAndTypingTrackBoxes)
{
    t_objectpalette* x = start();   // All: number dial slider button toggle mute, 8 columns
    struct Case { t_object* from; long key; t_object* to; };
    // With nothing tracked, -12 starts at the first box and -11 at the last. From a box they step
    // forward and back, and -11 on the first box stays put. Six entries in 8 columns form a single
    // row, so -10 has no other row to go to and box 2 stays tracked.
    for (const Case& k : {Case{nullptr, -12, shown(x, 0)}, Case{nullptr, -11, shown(x, 5)}, Case{shown(x, 0), -12, shown(x, 1)},
                          Case{shown(x, 0), -11, shown(x, 0)}, Case{shown(x, 2), -10, shown(x, 2)}}) {
        t_atom rv = handler(x, "keyaction", nullptr, k.from, k.key);
        EXPECT_EQ(atom_getobj(&rv), k.to) << k.key;
    }
    // Tab moves the tabs: the stand-in counts "next"; the program's own tab
    // box (when a test before this one defined it) steps to the next tab
    const bool standIn = object_class(x->p_tabbox) == s_tab;
    t_atom rv = handler(x, "keyaction", nullptr, nullptr, -5);
    if (standIn)
        EXPECT_EQ(reinterpret_cast<StandIn*>(x->p_tabbox)->next, 1) << "Tab moves the tabs";
    else
        EXPECT_EQ(object_attr_getlong(x->p_tabbox, gensym("activetab")), 1) << "Tab moves the tabs";
    // Restores "All" for the typing below, which expects to find entries from both categories. The
    // cast gives the argument the size the untyped call expects.
    object_method(x->p_tabbox, gensym("int"), (void*) 0);   // back to All

    // type-to-find over the captions (the button's caption is "bang")
    struct Typed { const char* keys; const char* tracks; };
    // "b" finds button only through its caption "bang", and "sl" needs both letters to be kept
    // together as one search.
    for (const Typed& t : {Typed{"m", "mute"}, Typed{"n", "number"}, Typed{"b", "button"}, Typed{"sl", "slider"},
                           Typed{"z", nullptr}}) {
        // Without this, the letters of one case would be added to those of the case before.
        handler(x, "keyaction", nullptr, nullptr, -9999);   // any non-printable key ends the search
        t_object* got = nullptr;
        for (const char* c = t.keys; *c; ++c) {
            // Keys go in one at a time, as they do from a keyboard. Only the reply to the last one
            // is judged.
            rv = handler(x, "keyaction", nullptr, nullptr, *c);
            // The reply is an object only when something matched, so its type is checked before
            // the pointer is taken.
            got = atom_gettype(&rv) == A_OBJ ? static_cast<t_object*>(atom_getobj(&rv)) : nullptr;
        }
        if (!t.tracks)
            EXPECT_EQ(got, nullptr) << t.keys;
        else {
            ASSERT_NE(got, nullptr) << t.keys;
            EXPECT_EQ(object_attr_getsym(got, gensym("palette_action")), gensym(t.tracks)) << t.keys;
        }
    }
    rv = handler(x, "caption", nullptr, shown(x, 3));
    EXPECT_EQ(atom_getsym(&rv), gensym("bang"));
}

// The palette file and model that ship in the application tree.
class ShippedPalette : public ObjectPalette {};

TEST_F(ShippedPalette, ThePaletteFileModelAndIconsLoad)
{
    // this file is tests/unit/jpatcherlib/browser/ in the source tree; its name
    // may be given relative to the build folder, where this program's folder lies
    const juce::File build =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    // A relative name is resolved against the folder two levels above the running program. An
    // absolute one is used as it is.
    const juce::File self = juce::File::isAbsolutePath(__FILE__) ? juce::File(__FILE__) : build.getChildFile(__FILE__);
    // Five steps up lead from the file through browser, jpatcherlib, unit and tests to the top of
    // the source tree.
    const juce::File support = self.getParentDirectory()
                                   .getParentDirectory()
                                   .getParentDirectory()
                                   .getParentDirectory()
                                   .getParentDirectory()
                                   .getChildFile("resources/Yutbek");
    char leaf[MAX_PATH_CHARS] = {0};
    // Replaces the ids SetUp stored, so start() no longer reads the temporary folders.
    ASSERT_EQ(path_frompathname(support.getChildFile("object-palettes").getFullPathName().toRawUTF8(), &palettes, leaf), 0);
    ASSERT_EQ(path_frompathname(support.getChildFile("models").getFullPathName().toRawUTF8(), &models, leaf), 0);
    t_objectpalette* x = start();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->p_total, 6);
    EXPECT_EQ(actions(x->p_all->c_entries).front(), "newobj") << "the object box comes first";
    EXPECT_EQ(actions(x->p_all->c_entries).back(), "bpatcher");
    ASSERT_NE(category(x, "Interface"), nullptr);
    EXPECT_EQ(actions(category(x, "Interface")->c_entries),
              (std::vector<std::string>{"colorselector", "preset", "codebox"}));
    EXPECT_EQ(x->p_rect.width, 554);
    EXPECT_DOUBLE_EQ(x->p_palettecolor.alpha, 0.6);
    // every icon is a drawing that leaves ink
    for (const std::string& action : actions(x->p_all->c_entries)) {
        t_dictionary* e = nullptr;
        for (t_atom_long i = 0; i < linklist_getsize(x->p_all->c_entries); ++i) {
            auto* d = static_cast<t_dictionary*>(linklist_getindex(x->p_all->c_entries, i));
            t_symbol* a = nullptr;
            if (dictionary_getsym(d, gensym("palette_action"), &a) == QOR_ERR_NONE && a == gensym(action.c_str()))
                e = d;
        }
        ASSERT_NE(e, nullptr) << action;
        t_symbol* pic = nullptr;
        dictionary_getsym(e, gensym("pic"), &pic);
        ASSERT_NE(pic, nullptr) << action;
        const juce::File f = support.getChildFile("interfaces/palette").getChildFile(pic->s_name);
        // Gives null for a file that is missing or cannot be read as a drawing, so this one check
        // covers both.
        auto d = juce::Drawable::createFromImageFile(f);
        ASSERT_NE(d, nullptr) << pic->s_name;
        // The image starts fully transparent, so any pixel with some alpha was put there by the
        // drawing.
        juce::Image img(juce::Image::ARGB, 48, 48, true);
        juce::Graphics g(img);
        d->drawWithin(g, {0, 0, 48, 48}, juce::RectanglePlacement::centred, 1.0f);
        int ink = 0;
        // Every second pixel in both directions makes 24 x 24 = 576 samples. More than 100 of them
        // must be covered, which an almost empty drawing would not reach.
        for (int y = 0; y < 48; y += 2)
            for (int xx = 0; xx < 48; xx += 2)
                ink += img.getPixelAt(xx, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT(ink, 100) << pic->s_name;
    }
    // These two are checked only for being there and are not drawn.
    for (const char* fallback : {"newobj.svg", "generic.svg"})
        EXPECT_TRUE(support.getChildFile("interfaces/palette").getChildFile(fallback).existsAsFile()) << fallback;
}

}  // namespace
