// The objects-by-category box in a headless patcher view: sections from a
// filter ("Basic" first), the item count with long sections cut at ten,
// categories, disclosing, open states kept across filters, the selection and
// the notices clients hear, the browsers' text match, and the rows as they
// are painted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "jpatcherlib/browser/ObjectsByCategoryComponent.h"
#include "jpatcherlib/browser/obc_internal.h"
#include "jpatcherlib/patcher/jdrag.h"

using namespace vtest;

namespace {

long obcKeepAll(void*, t_symbol*, t_symbol*, long, t_symbol*) { return 1; }
long keepNone(void*, t_symbol*, t_symbol*, long, t_symbol*) { return 0; }
// Judges by name, not by category: metro and names starting with t are dropped. That is enough to
// empty Timing in the sample catalogue, so its section disappears.
long noTiming(void*, t_symbol* name, t_symbol*, long, t_symbol*) { return name->s_name[0] != 't' && std::string(name->s_name) != "metro"; }

// Gives each test a box in a new patcher with a view on it. The catalogue member is built together
// with the fixture, so it is already there when SetUp checks it. Tests drive the box by messages
// and read its sections and list component directly.
class ObcBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jdrag_initclass();
        obc_initclass();
        obc_forgetopenstates();   // sections closed by an earlier test would stay closed
        ASSERT_TRUE(catalogue.loaded);
        p = ptest::newPatcher();
        // The width of 300 matters to the painting test, which samples pixels close to the right
        // edge.
        box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass obc @patching_rect 0 0 300 600");
        ASSERT_NE(box, nullptr);
        view = newView(p, 400, 700);
        list = obc_getcomponent(box);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override
    {
        // The view goes before the patcher it shows, and the queue runs last so that work put off
        // by either free is done before the next test begins.
        object_free(view);
        object_free(p);
        runMainQueue();
    }
    void filter(t_objdata_filter f) { object_method(box, gensym("performfilter"), f, nullptr, 0L, 0L, nullptr); }
    long count() { return reinterpret_cast<long>(object_method(box, gensym("count"))); }
    std::vector<std::string> categories()
    {
        // Starting at -1 keeps an unanswered message apart from an answer of zero: the loop is
        // skipped either way, but only a real zero reaches the check below.
        long n = -1;
        t_symbol** names = nullptr;
        object_method(box, gensym("getcategories"), &n, &names);
        std::vector<std::string> v;
        for (long i = 0; i < n; ++i)
            v.push_back(names[i]->s_name);
        // With no categories the array must be null, not an empty allocation.
        if (n == 0) {
            EXPECT_EQ(names, nullptr);
        }
        // The caller owns the array of names, while the symbols in it belong to the symbol table
        // and are left alone.
        sysmem_freeptr(names);
        return v;
    }
    // Finds a section by its text, or gives null when the last filter left that category out.
    // Tests look the section up again after each filter rather than keep a pointer across one.
    t_obcsection* section(const char* name)
    {
        auto* x = reinterpret_cast<t_obc*>(box);
        for (t_obcsection* s : *x->sections)
            if (std::string(s->name->s_name) == name)
                return s;
        return nullptr;
    }
    // The cast is unchecked and relies on the list having been given an ObjectsByCategory as its
    // model.
    ObjectsByCategory& model() { return *static_cast<ObjectsByCategory*>(list->getList().getHierarchicalModel()); }

    btest::Catalogue catalogue{btest::sampleCatalogue()};
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    t_object* view = nullptr;
    ObjectsByCategoryComponent* list = nullptr;
};

TEST_F(ObcBox, AFilterMakesOneSectionPerCategoryBasicFirst)
{
    EXPECT_EQ(count(), 0) << "no sections before the first filter";
    filter(obcKeepAll);
    // Byte order puts capitals before small letters, so "math" comes after "Zobrin Video".
    EXPECT_EQ(categories(), (std::vector<std::string>{"Basic", "Interface", "Kux Synthesis", "MIDI", "Timing", "Zobrin Video", "math"}))
        << "\"Basic\" first, then byte order";
    // Basic 2, Interface 1, Kux 1, MIDI 1, Timing 26 shown whole (a new section shows all), Zobrin 1, math 1
    EXPECT_EQ(count(), 33);
    ASSERT_NE(section("Timing"), nullptr);
    EXPECT_EQ(model().headerTitle(section("Timing")).toStdString(), "Timing (26)");
    // Changing the flag is followed by a refresh before counting. Timing then gives 10 of its 26
    // items, and 33 - 26 + 10 = 17.
    model().sectionSetShowsAll(section("Timing"), false);
    list->refresh();
    EXPECT_EQ(count(), 17) << "a cut section shows its first ten";
    EXPECT_EQ(model().headerTitle(section("Timing")).toStdString(), "Timing (10 of 26)");
    EXPECT_EQ(model().headerTitle(section("MIDI")).toStdString(), "MIDI (1)");

    filter(keepNone);
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(categories().empty());
    EXPECT_EQ(list->getList().getNumRows(), 0);
}

TEST_F(ObcBox, AClosedSectionStaysClosedAcrossFiltersAndWhenItComesBack)
{
    filter(obcKeepAll);
    list->getList().setHeaderOpen(section("math"), false);   // as the user's click on its triangle
    filter(obcKeepAll);
    ASSERT_NE(section("math"), nullptr);
    EXPECT_FALSE(section("math")->open) << "the filter text changed; the user's choice stays";
    EXPECT_TRUE(section("MIDI")->open);
    list->getList().setHeaderOpen(section("Timing"), false);
    // Timing has to vanish completely here, so that its closed state can only come from what was
    // remembered and not from a section that lived on.
    filter(noTiming);
    EXPECT_EQ(section("Timing"), nullptr);
    filter(obcKeepAll);
    ASSERT_NE(section("Timing"), nullptr);
    EXPECT_FALSE(section("Timing")->open) << "a category that comes back is restored from the table";
    // Both Timing with 26 items and math with one are closed by now, which leaves 6.
    EXPECT_EQ(count(), 33 - 26 - 1) << "closed sections show no items";
}

TEST_F(ObcBox, DisclosingOneCategoryClosesTheOthersAndTheEmptyNameOpensAll)
{
    filter(obcKeepAll);
    object_method(box, gensym("disclosecategory"), gensym("MIDI"));
    for (const char* n : {"Basic", "Interface", "Timing", "math"})
        EXPECT_FALSE(section(n)->open) << n;
    EXPECT_TRUE(section("MIDI")->open);
    // A count of one, MIDI's single item, also proves that the two categories not named in the
    // loop are closed.
    EXPECT_EQ(count(), 1);
    object_method(box, gensym("disclosecategory"), gensym("Nothing such"));
    EXPECT_EQ(count(), 1) << "an unknown name changes nothing";
    object_method(box, gensym("disclosecategory"), gensym(""));
    EXPECT_EQ(count(), 33);
}

TEST_F(ObcBox, SelectingARowSetsSelectedNameAndClientsHearTheClicks)
{
    filter(obcKeepAll);
    btest::Listener* l = btest::listenTo(box);
    int row = -1;
    // Headers take up rows too, so an item's place in its section must be turned into a row of the
    // whole list. The -1 shows when nothing was found.
    list->getList().sectionAndRowToRow(section("math"), 0, row);
    ASSERT_GE(row, 0);
    list->getList().selectRow(row);
    EXPECT_EQ(object_attr_getsym(box, gensym("selectedname")), gensym("expr"));
    t_symbol* name = nullptr;
    object_method(box, gensym("getname"), &name);
    EXPECT_EQ(name, gensym("expr"));
    EXPECT_TRUE(btest::heardMessage(l, "attr_modified"));

    // Builds a single click without a drag, in which only the modifier keys differ from call to
    // call.
    auto click = [&](juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0, 0, 0, 0, 0,
                                list, list, juce::Time(), {}, juce::Time(), 1, false);
    };
    // Selecting the row has already sent notices, which would spoil the counts below.
    l->heard->clear();
    model().sectionItemClicked(section("math"), 0, click(juce::ModifierKeys()));
    EXPECT_FALSE(btest::heardMessage(l, "iconaltclicked"));
    model().sectionItemClicked(section("math"), 0, click(juce::ModifierKeys(juce::ModifierKeys::altModifier)));
    // Nothing was cleared between the plain click and the alt click, so a size of one shows that
    // the plain click sent no notice at all.
    ASSERT_EQ(l->heard->size(), 1u);
    EXPECT_EQ((*l->heard)[0].message, "iconaltclicked");
    EXPECT_EQ((*l->heard)[0].data, gensym("expr"));
    l->heard->clear();
    model().sectionItemDoubleClicked(section("math"), 0, click(juce::ModifierKeys()));
    ASSERT_EQ(l->heard->size(), 1u);
    EXPECT_EQ((*l->heard)[0].message, "action");
    EXPECT_EQ((*l->heard)[0].data, gensym("makeone")) << "even though nothing can be created";

    // Dragging a row out hands over its record.
    juce::SparseSet<int> rows;
    // The range excludes its end, so {0, 1} is row 0 alone.
    rows.addRange({0, 1});
    t_object* drag = jdrag_fromstring(model().getSectionDragSourceDescription(section("math"), rows).toRawUTF8());
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(jdrag_getitemsymbol(drag, 0), gensym("expr"));
    EXPECT_TRUE(model().getSectionDragSourceDescription(section("math"), {}).isEmpty());
    btest::freeListener(l, box);
}

TEST_F(ObcBox, RowsAndHeadersArePaintedWhereTheyGo)
{
    filter(obcKeepAll);
    // Closing the other sections fixes the layout: header, two items, next header.
    object_method(box, gensym("disclosecategory"), gensym("Basic"));
    ASSERT_EQ(list->getWidth(), 300);
    int row = -1;
    list->getList().sectionAndRowToRow(section("Basic"), 1, row);
    list->getList().selectRow(row);
    juce::Image img = btest::render(*list);
    // Samples are taken at the middle of each row: 11, 33, 55 and 77 for a height of 22. At x 290
    // they lie far to the right of where the names start.
    const int h = 22;
    // row 0: the header, rows 1 and 2 the items (the second selected), then Interface's header (closed)
    EXPECT_TRUE(near(img.getPixelAt(290, h / 2), juce::Colours::lightgrey)) << "header background";
    EXPECT_TRUE(near(img.getPixelAt(290, h + h / 2), juce::Colours::whitesmoke)) << "first item, even row";
    EXPECT_TRUE(near(img.getPixelAt(290, 2 * h + h / 2), juce::Colours::lightblue)) << "the selected row";
    EXPECT_TRUE(near(img.getPixelAt(290, 3 * h + h / 2), juce::Colours::lightgrey)) << "the next header";
    // the name is written in the first item's row
    int ink = 0;
    // Counts dark pixels in the strip from x 36 to 119 of the first item's row. More than ten is
    // enough to prove text without depending on the font's exact shapes.
    for (int y = h; y < 2 * h; ++y)
        for (int x = 36; x < 120; ++x)
            ink += img.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT(ink, 10) << "the row's name is drawn";
    savePng(img, "obc_rows.png");
}

struct MatchCase {
    const char* text;
    const char* search;
    bool digest;
    long matches;
};

TEST(ObcSearchText, OneLetterMatchesStartsAndAfterTheDotLongerTextsAnywhere)
{
    // The pairs mark the edges of the one-letter rule. "m" finds "Metro" at the start in either
    // case but not "zob.Matrix" after the dot, and it does not find "Make a matrix" when the text
    // is a digest. From two letters on, case and position no longer matter, as "INTER" in "bang at
    // intervals" shows.
    const MatchCase cases[] = {
        {"metro", "m", false, 1},        {"Metro", "m", false, 1},      {"zob.matrix", "m", false, 1},
        {"zob.Matrix", "m", false, 0},   {"Make a matrix", "m", true, 0}, {"emit", "m", false, 0},
        {"metro", "tro", false, 1},      {"METRO", "tro", false, 1},    {"bang at intervals", "INTER", true, 1},
        {"metro", "", false, 1},         {"a", "ab", false, 0},         {"", "x", false, 0},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(obc_searchtext(c.text, c.search, c.digest), c.matches) << c.text << " / " << c.search;
}

}  // namespace
