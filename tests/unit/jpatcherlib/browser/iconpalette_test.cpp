// The icon palette box as a user meets it in a patcher view without a display:
// categories from the catalogue under disclosable headers, icons and captions
// in a grid (checked by pixels), selection by click and arrow keys that
// repaints only the cells it changes, double and option clicks told to the
// box's clients, and the open states remembered across rebuilds and views.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "jpatcherlib/browser/iconpalette.h"
#include "jpatcherlib/browser/iconpalette_internal.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor_create.h"
#include "qor/qor_linklist.h"
#include "qor/qor_path.h"
#include "qor/qor_sysmem.h"

using namespace vtest;
using iconpalette::ContainedComponent;
using iconpalette::ContainerItem;
using iconpalette::PaletteItem;

namespace {

// Ten numbered objects in "Many", two in "Basic", in "Zed" a bare entry and a box class.
std::string catalogue()
{
    // "Many" is written first, ahead of "Basic" and "Zed", so a palette that lists "Basic" first
    // cannot have got that order from the file.
    std::string s = "{\n";
    for (int i = 0; i < 10; ++i)
        s += "\"obj" + std::to_string(i) + "\": {\"digest\": \"d\", \"palette\": {\"category\": [\"Many\"], \"action\": \"obj" +
             std::to_string(i) + "\", \"pic\": \"red.svg\"}},\n";
    // The entries differ on purpose: "button" has its own caption, "toggle" has none, "bare" has
    // no palette part and "vtest_paint" has one without an action. The tests below read the
    // fallbacks from these gaps.
    s += R"("button": {"digest": "Blink", "palette": {"category": ["Basic"], "action": "button", "caption": "Bang Button", "pic": "blue.svg"}},
"toggle": {"digest": "Switch", "palette": {"category": ["Basic"], "action": "toggle", "pic": "blue.svg"}},
"bare": {"digest": "No palette", "category": ["Zed"]},
"vtest_paint": {"digest": "A box class", "palette": {"category": ["Zed"], "pic": "blue.svg"}}
})";
    return s;
}

// The pictures are one flat colour, so a single pixel at an icon's centre tells which file was
// drawn there.
const char* k_red = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"><rect width="40" height="40" fill="#ff0000"/></svg>)";
const char* k_blue = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40"><rect width="40" height="40" fill="#0000ff"/></svg>)";

// A filter callback for "performfilter": a non-zero answer keeps the entry it is asked about.
long keepAll(void*, t_symbol*, t_symbol*, long, t_symbol*) { return 1; }

const juce::Colour k_bg(232, 232, 232);
// Header height in pixels; the expected positions of headers and grids are sums of this and the
// grid heights.
constexpr int k_header = 22;

// Each test gets a fresh catalogue in its own temporary folder and an empty patcher p. The helpers
// then build boxes, views and mouse events, and the recorder client logs what a box tells its
// clients.
class IconPalette : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        iconpalette_initclass();
        // The open states and the message log are held outside any box, so what an earlier test
        // left there would otherwise decide which headers start open and which messages are
        // counted.
        iconpalette_disclosure().clear();
        heard().clear();
        // The Uuid makes the folder name unique, so test runs at the same time do not share or
        // delete each other's files.
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("qor_iconpalette_" + juce::Uuid().toString());
        ASSERT_TRUE(dir.createDirectory());
        // The catalogue and the pictures must be on disk before objdata_load reads the folder
        // below.
        dir.getChildFile("obj-qlookup.json").replaceWithText(catalogue());
        dir.getChildFile("red.svg").replaceWithText(k_red);
        dir.getChildFile("blue.svg").replaceWithText(k_blue);
        char leaf[MAX_PATH_CHARS] = {0};
        ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);
        // Read before path_setdefault replaces it, so that TearDown can put the old default back.
        previous = path_getdefault();
        path_setdefault(folder, 0);
        ASSERT_EQ(objdata_load("obj-qlookup.json", folder, nullptr), QOR_ERR_NONE);
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // Views go before the patcher they show, and the client goes last, after the box it was
        // attached to has gone with its patcher.
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        if (client)
            object_free(client);
        // Work still waiting in the main queue runs while the default path and the folder are
        // still in place.
        runMainQueue();
        path_setdefault(previous, 0);
        dir.deleteRecursively();
    }

    // Creates the box the way a saved patcher would: the attributes go in one dictionary, which is
    // nested under "box" in an outer one. Only the outer dictionary is freed here, after the box
    // is made. The default size matches the bounds that shown() gives the component.
    t_object* make(double width = 348, double height = 600)
    {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, 0);
        atom_setfloat(r + 1, 0);
        atom_setfloat(r + 2, width);
        atom_setfloat(r + 3, height);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        dictionary_appendsym(d, gensym("qorclass"), gensym("iconpalette"));
        t_dictionary* outer = dictionary_new();
        dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
        t_object* box = newobject_fromdictionary(reinterpret_cast<t_object*>(p), outer);
        object_free(outer);
        return box;
    }
    // The view is kept in the list for TearDown to free, so a test must not free it itself.
    t_object* view()
    {
        views.push_back(newView(p, 700, 700));
        return views.back();
    }
    void fill(t_object* box) { object_method(box, gensym("performfilter"), keepAll, nullptr, 0L, 0L, nullptr); }
    // A box filled from the catalogue, shown in one view, laid out.
    ContainedComponent* shown(t_object*& box)
    {
        // The component is asked for after the view exists, because it belongs to a box on view.
        // The result can be null, so a caller should check it before use.
        box = make();
        fill(box);
        view();
        ContainedComponent* c = iconpalette_getcomponent(box);
        if (c) {
            // There is no window to size the component, so its bounds are set by hand and the
            // pending layout is carried out at once; item positions read before that would be
            // stale.
            c->setBounds(0, 0, 348, 600);
            c->flushLayout();
        }
        return c;
    }
    // Layout is flushed first, so that the item positions a test reads afterwards match the
    // pixels. The image has the component's size and origin, so component coordinates are pixel
    // coordinates.
    juce::Image render(ContainedComponent* c)
    {
        c->flushLayout();
        juce::Image img(juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
        juce::Graphics g(img);
        c->paintEntireComponent(g, true);
        return img;
    }
    // Null when the category has no header, for instance after a filter that keeps nothing.
    PaletteItem* item(ContainedComponent* c, const char* category)
    {
        ContainerItem* h = c->header(category);
        return h ? h->palette() : nullptr;
    }
    // The point of a palette item in component coordinates.
    juce::Point<int> at(PaletteItem* it, int x, int y)
    {
        return it->getItemPosition(true).getPosition() + juce::Point<int>(x, y);
    }
    // The result is relative to the palette item, which is what its click handlers take. To look
    // up a pixel in a rendered image, add at(it, 0, 0). The index is not checked, so it must be
    // below numIcons().
    juce::Point<float> iconCentre(PaletteItem* it, int index)
    {
        auto cell = it->cellArea(index).toFloat();
        auto g = iconpalette::iconGeometry(*it->getCategory().icons[(size_t) index], cell.getX(), cell.getY(),
                                           cell.getWidth(), cell.getHeight(), false);
        return g.icon.getCentre();
    }
    // The mouse-down point equals the position and the drag flag is false, so this is a press
    // without movement. The click count stays 1 even where the event is passed to
    // itemDoubleClicked, since the tests call the handlers directly.
    juce::MouseEvent click(juce::Point<float> pos, juce::ModifierKeys mods = {})
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0, 0, 0, 0, 0, nullptr,
                                nullptr, juce::Time(), pos, juce::Time(), 1, false);
    }
    // Messages from the box are logged in heard() from here on, so call this just before the
    // actions to be checked. The fixture holds one client, so call it once per test.
    void listenTo(t_object* box)
    {
        client = static_cast<t_object*>(object_alloc(recorderClass()));
        object_attach_byptr(client, box);
    }
    std::vector<std::string> heardMessages()
    {
        std::vector<std::string> v;
        for (const Heard& h : heard())
            v.push_back(h.message);
        return v;
    }

    juce::File dir;
    short folder = 0, previous = 0;
    t_jpatcher* p = nullptr;
    t_object* client = nullptr;
    std::vector<t_object*> views;
};

TEST_F(IconPalette, CategoriesComeInCatalogueOrderWithCaptionsAndActions)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    ASSERT_NE(c, nullptr);
    // The message fills in both variables. The array is the caller's to free with sysmem_freeptr,
    // while the names are symbols and are not freed; they are copied to strings first.
    long n = 0;
    t_symbol** names = nullptr;
    object_method(box, gensym("getcategories"), &n, &names);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i)
        got.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    EXPECT_EQ(got, (std::vector<std::string>{"Basic", "Many", "Zed"})) << "\"Basic\" first, then byte order";

    // The cases cover the fallbacks: "button" keeps its written caption, "toggle" and "obj3" show
    // their names, and "bare" takes both caption and action from its name.
    struct Case { const char* category; int index; const char* caption; const char* action; };
    for (const Case& k : {Case{"Basic", 0, "Bang Button", "button"}, Case{"Basic", 1, "toggle", "toggle"},
                          Case{"Many", 3, "obj3", "obj3"}, Case{"Zed", 0, "bare", "bare"}}) {
        PaletteItem* it = item(c, k.category);
        ASSERT_NE(it, nullptr) << k.category;
        const auto& icon = *it->getCategory().icons[(size_t) k.index];
        EXPECT_EQ(icon.caption, k.caption) << k.category << " " << k.index;
        EXPECT_EQ(icon.action, k.action) << k.category << " " << k.index;
    }
    // 2 in "Basic", 10 in "Many" and 2 in "Zed" make 14. The message answers with a number in a
    // pointer, hence the cast.
    EXPECT_EQ(object_method(box, gensym("count")), reinterpret_cast<void*>(14)) << "all icons of open categories";

    // a filter that keeps nothing leaves an empty tree and no categories
    object_method(box, gensym("performfilter"), +[](void*, t_symbol*, t_symbol*, long, t_symbol*) -> long { return 0; },
                  nullptr, 0L, 0L, nullptr);
    EXPECT_EQ(c->getRoot()->getNumSubItems(), 0);
    object_method(box, gensym("getcategories"), &n, &names);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
}

TEST_F(IconPalette, TheGridFollowsTheItemWidthAndCellSize)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    PaletteItem* many = item(c, "Many");
    ASSERT_NE(many, nullptr);
    // The tree keeps some width for itself, so the component is resized by the difference between
    // 300 and the item's present width. If an item were 340 wide in a component of 348, the new
    // width would be 348 + 300 - 340 = 308.
    c->setSize(c->getWidth() + 300 - many->getItemPosition(false).getWidth(), c->getHeight());   // beside a scroll bar or not
    c->flushLayout();
    ASSERT_EQ(many->getItemPosition(false).getWidth(), 300);
    // Default cells are 68 by 54. 300 / 68 gives 4 whole columns, 10 icons then need 3 rows, and
    // the height is 3 * 54 + 8 = 170.
    EXPECT_EQ(many->columns(), 4);
    EXPECT_EQ(many->rows(), 3);
    EXPECT_EQ(many->getItemHeight(), 3 * 54 + 8);

    struct Case { long xsize, ysize; int columns, rows, height; };
    // A width of 100 gives 3 columns, so 10 icons need 4 rows and 224 pixels. A cell wider than
    // the item still gets one column, and a width of 30 puts all ten icons in one row.
    for (const Case& k : {Case{100, 54, 3, 4, 4 * 54 + 8}, Case{400, 30, 1, 10, 10 * 30 + 8}, Case{30, 60, 10, 1, 68}}) {
        t_atom a[2];
        atom_setlong(a, k.xsize);
        atom_setlong(a + 1, k.ysize);
        object_method_typed(box, gensym("size"), 2, a, nullptr);
        EXPECT_EQ(many->columns(), k.columns) << k.xsize;
        EXPECT_EQ(many->rows(), k.rows) << k.xsize;
        EXPECT_EQ(many->getItemHeight(), k.height) << k.xsize;
    }
    // The last case above left ysize at 60, which is the value that has to survive.
    object_attr_setlong(box, gensym("xsize"), 68);
    EXPECT_EQ(object_attr_getlong(box, gensym("ysize")), 60) << "setting xsize keeps ysize";
}

TEST_F(IconPalette, IconsCaptionsAndHeadersShowInTheRenderedView)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    juce::Image img = render(c);
    PaletteItem* basic = item(c, "Basic");
    PaletteItem* many = item(c, "Many");
    ASSERT_TRUE(basic && many);
    EXPECT_EQ(basic->getItemPosition(true).getY(), k_header) << "the first header sits above its icons";
    // Two headers and one row of "Basic" icons come first: 2 * 22 + (54 + 8) = 106.
    EXPECT_EQ(many->getItemPosition(true).getY(), 2 * k_header + basic->getItemHeight()) << "items take their grid's height";

    // every icon's cell shows its picture; the gap between cells is the palette's grey
    for (int i = 0; i < many->numIcons(); ++i) {
        // iconCentre() is relative to the item, so the item's place in the component is added
        // before looking up the pixel.
        auto centre = at(many, 0, 0).toFloat() + iconCentre(many, i);
        EXPECT_TRUE(near(img.getPixelAt((int) centre.x, (int) centre.y), juce::Colours::red)) << "icon " << i;
        auto cell = many->cellArea(i) + at(many, 0, 0);
        EXPECT_TRUE(near(img.getPixelAt(cell.getX() + 2, cell.getY() + 1), k_bg)) << "cell corner " << i;
    }
    for (int i = 0; i < 2; ++i) {
        auto centre = at(basic, 0, 0).toFloat() + iconCentre(basic, i);
        EXPECT_TRUE(near(img.getPixelAt((int) centre.x, (int) centre.y), juce::Colours::blue)) << "basic " << i;
    }
    // captions are ink under the icons, in the caption colour
    auto cell = basic->cellArea(1).toFloat();
    auto geo = iconpalette::iconGeometry(*basic->getCategory().icons[1], cell.getX(), cell.getY(), cell.getWidth(),
                                         cell.getHeight(), false);
    auto capArea = (geo.caption + at(basic, 0, 0).toFloat()).getSmallestIntegerContainer();
    // Dark pixels are counted instead of comparing glyphs, so the check does not depend on the
    // exact font. The grey background has a brightness of about 0.91, well above the 0.5 limit,
    // and does not count.
    int ink = 0;
    for (int y = capArea.getY(); y < capArea.getBottom(); ++y)
        for (int x = capArea.getX(); x < capArea.getRight(); ++x)
            ink += img.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT(ink, 5) << "the caption \"toggle\" is drawn";

    // an open header shows a triangle pointing down, a closed one pointing right
    auto darkAt = [&](int x, int y) { return img.getPixelAt(x, y).getBrightness() < 0.4f; };
    // The header is 22 high, so its middle is at y 11 and the tip of the open triangle lies just
    // below it.
    EXPECT_TRUE(darkAt(13, 11 + 2)) << "down triangle's lower tip";
    // Naming a category opens it and closes the others, so "Basic" folds up and "Many" moves from
    // y 84 to y 22.
    object_method(box, gensym("disclosecategory"), gensym("Many"));
    img = render(c);
    EXPECT_FALSE(basic->getOwnerView() && c->header("Basic")->isOpen());
    EXPECT_TRUE(darkAt(11, 11)) << "right triangle's base";
    EXPECT_FALSE(darkAt(13, 11 + 3)) << "no down tip when closed";
    EXPECT_EQ(c->header("Many")->getItemPosition(true).getY(), k_header) << "closed Basic takes only its header";
}

TEST_F(IconPalette, AClassInABadgedCategoryWearsTheBadge)
{
    // The badge is set before the box is filled, so it is there when the icons are built.
    objdata_setcategorybadge(gensym("Basic"), gensym("red.svg"));
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    PaletteItem* basic = item(c, "Basic");
    ASSERT_NE(basic, nullptr);
    const auto& toggle = *basic->getCategory().icons[1];
    EXPECT_NE(toggle.badge, nullptr) << "toggle is in the badged category";
    // The match goes by caption, not by action: this icon's action is "button", yet it gets no
    // badge.
    EXPECT_EQ(basic->getCategory().icons[0]->badge, nullptr) << "the caption \"Bang Button\" names no class";
    juce::Image img = render(c);
    auto cell = basic->cellArea(1).toFloat();
    auto geo = iconpalette::iconGeometry(toggle, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), false);
    const float s = geo.icon.getWidth();
    // The badge starts 0.65 of the icon's width from the left and is 0.35 wide, so its centre is
    // 0.825 across and 0.175 down. For an icon 20 wide that is 16.5 and 3.5. The icon's own centre
    // lies outside the badge and stays blue.
    auto badgeCentre = at(basic, 0, 0).toFloat() + geo.icon.getTopLeft() + juce::Point<float>(0.65f * s + 0.175f * s, 0.175f * s);
    EXPECT_TRUE(near(img.getPixelAt((int) badgeCentre.x, (int) badgeCentre.y), juce::Colours::red))
        << "a red badge over the blue icon's corner";
    auto iconCentre = at(basic, 0, 0).toFloat() + geo.icon.getCentre();
    EXPECT_TRUE(near(img.getPixelAt((int) iconCentre.x, (int) iconCentre.y), juce::Colours::blue));
    // The badge is tied to the category and not to this box, so it is taken off again before other
    // tests run.
    objdata_setcategorybadge(gensym("Basic"), nullptr);
}

TEST_F(IconPalette, ClicksSelectWithinTheIconOrItsCaptionAndRepaintOnlyThoseCells)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    PaletteItem* many = item(c, "Many");
    PaletteItem* basic = item(c, "Basic");
    ASSERT_TRUE(many && basic);
    render(c);

    // In 4 columns, icon 5 is in the second row and second column, with icon 9 directly below it.
    many->itemClicked(click(iconCentre(many, 5)));
    EXPECT_EQ(many->getSelectedIndex(), 5);
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("obj5"));
    ASSERT_EQ(many->dirtyAreas().size(), 1u) << "only the newly selected cell";
    EXPECT_TRUE(many->dirtyAreas()[0].contains(many->cellArea(5)));
    EXPECT_LT(many->dirtyAreas()[0].getWidth(), 2 * 68) << "one cell, not the row";

    // painting that area draws one icon; the highlight shows behind it
    {
        juce::Image img(juce::Image::ARGB, 400, 300, true);
        juce::Graphics g(img);
        // The clip stands in for a partial repaint: paintItem has to choose its icons from it, so
        // the count below shows how much work a selection costs.
        g.reduceClipRegion(many->dirtyAreas()[0]);
        many->paintItem(g, 300, many->getItemHeight());
        EXPECT_EQ(many->iconsPaintedLastTime(), 2) << "the icon, and the one below that its highlight reaches";
        auto cell = many->cellArea(5);
        auto geo = iconpalette::iconGeometry(*many->getCategory().icons[5], (float) cell.getX(), (float) cell.getY(), 68,
                                             54, true);
        // Two pixels left of the icon there is no picture, so a colour other than the background
        // there must be the highlight.
        auto ring = geo.icon.getTopLeft() + juce::Point<float>(-2.0f, 4.0f);
        EXPECT_FALSE(near(img.getPixelAt((int) ring.x, (int) ring.y), k_bg)) << "highlight beside the icon";
    }

    // selecting another icon repaints the old and the new cell
    many->select(6);
    // Two areas and not three: the list describes the latest change, old cell first, and does not
    // add to the earlier one.
    ASSERT_EQ(many->dirtyAreas().size(), 2u);
    EXPECT_TRUE(many->dirtyAreas()[0].contains(many->cellArea(5)));
    EXPECT_TRUE(many->dirtyAreas()[1].contains(many->cellArea(6)));

    // a caption is hit only within its own width; an empty cell or a miss clears
    auto cell = many->cellArea(2).toFloat();
    auto geo = iconpalette::iconGeometry(*many->getCategory().icons[2], cell.getX(), cell.getY(), 68, 54, false);
    struct Case { juce::Point<float> where; int selected; const char* name; };
    // The cases build on each other: 2, none, 6, none, so both misses have a selection to clear.
    // The second point is inside cell 2 but left of its short caption. The last, at 234, 128, is
    // column 3 of row 2, which would be icon 11 of 10.
    for (const Case& k : {Case{{geo.caption.getCentreX(), geo.caption.getY() + 2}, 2, "obj2"},
                          Case{{cell.getX() + 1, geo.caption.getY() + 2}, -1, ""},
                          Case{iconCentre(many, 6), 6, "obj6"},
                          Case{{3 * 68 + 30, 2 * 54 + 20}, -1, ""}}) {
        many->itemClicked(click(k.where));
        EXPECT_EQ(many->getSelectedIndex(), k.selected) << k.name;
        EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym(k.name));
    }

    // a selection in another category clears this one
    many->select(1);
    basic->itemClicked(click(iconCentre(basic, 0)));
    EXPECT_EQ(many->getSelectedIndex(), -1);
    EXPECT_EQ(basic->getSelectedIndex(), 0);
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("button"));
}

TEST_F(IconPalette, DoubleAndOptionClicksAreToldToTheClients)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    PaletteItem* many = item(c, "Many");
    listenTo(box);
    // The option click also selects icon 1, which is why the double click on the same icon counts
    // without a plain click in between.
    many->itemClicked(click(iconCentre(many, 1), juce::ModifierKeys::altModifier));
    many->itemDoubleClicked(click(iconCentre(many, 1)));
    many->itemDoubleClicked(click(iconCentre(many, 2)));   // not the selected cell: nothing
    std::vector<std::string> got;
    // Changing the selection also sends "attr_modified", which is left out. The data is read as a
    // symbol for just the two messages known here to carry one.
    for (const Heard& h : heard())
        if (h.message != "attr_modified")
            got.push_back(h.message + (h.message == "iconaltclicked" || h.message == "action"
                                           ? std::string(" ") + static_cast<t_symbol*>(h.data)->s_name
                                           : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"iconaltclicked obj1", "action makeone"}));
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("obj1"));

    // a drag of the selection names the box, whose "getname" answers the selection
    juce::var d = many->getDragSourceDescription();
    EXPECT_TRUE(d.isString() && d.toString().isNotEmpty());
    EXPECT_EQ(static_cast<t_symbol*>(object_method(box, gensym("getname"))), gensym("obj1"));
    EXPECT_EQ(many->dragImage().getWidth(), 68);
}

TEST_F(IconPalette, ADraggedIconMakesItsBoxWhereItIsDroppedInAPatcher)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    PaletteItem* zed = item(c, "Zed");
    ASSERT_NE(zed, nullptr);
    // JUCE starts no drag for a void description, so this is how an item without a selection
    // refuses one.
    EXPECT_TRUE(zed->getDragSourceDescription().isVoid()) << "nothing selected: nothing to drag";
    zed->itemClicked(click(iconCentre(zed, 1)));
    ASSERT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("vtest_paint"));
    const juce::String text = zed->getDragSourceDescription().toString();
    // The description is plain text, and the patcher's side rebuilds a drag object from it. Text
    // that cannot be parsed would show up here as null.
    t_object* drag = jdrag_fromstring(text.toRawUTF8());
    ASSERT_NE(drag, nullptr);

    // This patcher and its view are not in the fixture's lists, so the test removes and frees them
    // itself at the end, the view before its patcher.
    t_jpatcher* target = ptest::newPatcher();
    ptest::View* v = ptest::newView(target);   // an unlocked view takes object drags
    EXPECT_EQ(object_method(target, gensym("acceptsdrag"), drag, &v->ob), reinterpret_cast<void*>(1));
    EXPECT_STREQ(jdrag_actiondescription(drag, 0), "Create a new instance of vtest_paint");
    jdrag_process_drop(drag, reinterpret_cast<t_object*>(target), &v->ob, gensym("dropaction"), 40, 50);
    // The target started empty, so its first object is the one the drop made.
    t_object* made = jpatcher_get_firstobject(reinterpret_cast<t_object*>(target));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jbox_getclassname(reinterpret_cast<t_jbox*>(made)), gensym("vtest_paint"));
    t_rect r {};
    jbox_get_patching_rect(made, &r);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 50);
    jpatcher_removeview(target, &v->ob);
    object_free(v);
    object_free(target);
}

TEST_F(IconPalette, ArrowKeysMoveInTheGridAndPassOnAtItsEdges)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    PaletteItem* many = item(c, "Many");   // 10 icons in 4 columns, 3 rows
    using K = juce::KeyPress;
    // From no selection, up goes to the first icon of the last row (8), down goes to 0, and right
    // is consumed without selecting. Left and right stop at the row's ends and are still consumed;
    // up from the top row and down from the last are not, which lets the tree take over. From 9,
    // right stays, as there is no icon 10.
    struct Case { int from; int key; bool consumed; int to; };
    for (const Case& k : {Case{-1, K::upKey, true, 8}, Case{-1, K::downKey, true, 0}, Case{-1, K::rightKey, true, -1},
                          Case{3, K::rightKey, true, 3}, Case{4, K::leftKey, true, 4}, Case{5, K::rightKey, true, 6},
                          Case{1, K::upKey, false, 1}, Case{8, K::downKey, false, 8}, Case{5, K::downKey, true, 9},
                          Case{9, K::upKey, true, 5}, Case{9, K::rightKey, true, 9}}) {
        many->select(k.from);
        EXPECT_EQ(many->arrowKey(K(k.key)), k.consumed) << k.from << " key " << k.key;
        EXPECT_EQ(many->getSelectedIndex(), k.to) << k.from << " key " << k.key;
    }
    // through the component: down from the last row goes on to the next header
    many->setSelected(true, true);
    many->select(8);
    EXPECT_TRUE(c->keyPressed(K(K::downKey)));
    EXPECT_EQ(c->getTree().getSelectedItem(0), c->header("Zed"));
    EXPECT_FALSE(c->keyPressed(K('a', 0, 0))) << "only the arrows";
}

TEST_F(IconPalette, OpenStatesAreRememberedAcrossRebuildsAndViews)
{
    t_object* box = nullptr;
    ContainedComponent* c = shown(box);
    listenTo(box);
    object_method(box, gensym("disclosecategory"), gensym("Many"));
    EXPECT_EQ(object_method(box, gensym("count")), reinterpret_cast<void*>(10));
    EXPECT_NE(std::find(heardMessages().begin(), heardMessages().end(), "countchanged"), heardMessages().end());

    // The filter rebuilds the tree, so headers are looked up by name again instead of being kept
    // from before.
    fill(box);   // a new filter result: the closed headers stay closed
    EXPECT_FALSE(c->header("Basic")->isOpen());
    EXPECT_TRUE(c->header("Many")->isOpen());

    t_object* other = make();   // another palette, in a second view, shares the memory
    fill(other);
    t_object* v2 = view();
    (void) v2;
    ContainedComponent* c2 = iconpalette_getcomponent(other);
    ASSERT_NE(c2, nullptr);
    // Filled again now that the box has a component, so the headers are built from the states the
    // first palette left behind.
    object_method(other, gensym("performfilter"), keepAll, nullptr, 0L, 0L, nullptr);
    EXPECT_FALSE(c2->header("Zed")->isOpen());

    // A category stays open if it matches the name. No header matches "Nothing", so none stay
    // open, while the empty name is the special case that opens them.
    object_method(box, gensym("disclosecategory"), gensym("Nothing"));
    EXPECT_EQ(object_method(box, gensym("count")), reinterpret_cast<void*>(0)) << "a name no header has closes all";
    object_method(box, gensym("disclosecategory"), gensym(""));
    EXPECT_EQ(object_method(box, gensym("count")), reinterpret_cast<void*>(14)) << "the empty name opens all";
}

TEST_F(IconPalette, WithoutAViewMessagesAnswerNothing)
{
    t_object* box = make();
    fill(box);
    // The component does the counting, and without a view there is none, so the answer is null.
    EXPECT_EQ(object_method(box, gensym("count")), nullptr);
    // These two have no result to check; the test requires that they return without a component to
    // act on.
    object_method(box, gensym("disclosecategory"), gensym("Basic"));
    object_method(box, gensym("scrolltocategory"), gensym("Basic"));
    t_atom a[7];
    for (int i = 0; i < 7; ++i)
        atom_setfloat(a + i, 0.5);
    object_method_typed(box, gensym("params"), 7, a, nullptr);
    EXPECT_FLOAT_EQ(iconpalette_params_table()[0], 0.5f);
    // The parameter table is read without naming a box, so it is shared. The values are written
    // back, or later tests would lay out icons with 0.5 throughout.
    const float defaults[] = {0.61f, 0.235f, 0.175f, 0.11f, 0.04f, 0.06f, 0.09f};
    for (int i = 0; i < 7; ++i)
        atom_setfloat(a + i, defaults[i]);
    object_method_typed(box, gensym("params"), 7, a, nullptr);
    EXPECT_EQ(object_attr_getsym(box, gensym("dragrole")), gensym("object"));
}

}  // namespace
