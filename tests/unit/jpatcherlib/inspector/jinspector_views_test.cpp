// What an inspector shows: the views and their filters, one section per
// category (".svg" names lose the suffix), the row order by "order" and
// label, the basic rows guessed for objects that mark few, the search text,
// the remembered tabs, and the recent attributes with their file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_views.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_path.h"

using namespace ptest;

namespace {

// Registers three small classes whose attributes carry chosen categories, labels, orders and basic
// marks, then checks how an inspector over them groups, sorts and filters its rows. The selection
// functions rebuild what the data view shows, and layout() or a row lookup reads the result back.
// Remembered tabs and recent lists outlive a single inspector, so the fixture clears the recent
// lists around each test. An object made outside a patcher is freed by its test, after the window
// that holds its inspector.
struct ViewsThing {
    t_object ob;
    t_atom_long a, b, c, d, e, f;
};

// Its class marks neither attribute as basic, so the inspector has to guess which rows are basic.
struct Pair {
    t_object ob;
    t_atom_long size, level;
};

// The three fields follow one another in name order, which lets the class setup work out an offset
// from the attribute's letter.
struct Trio {
    t_object ob;
    t_atom_long x, y, z;
};

// These stay set for the whole test process and serve both as the guard against a second
// registration and as the classes the creators allocate.
t_class* s_views_thing = nullptr;
t_class* s_pair = nullptr;
t_class* s_trio = nullptr;

void* views_thing_new(t_symbol*, long, t_atom*) { return object_alloc(s_views_thing); }
void* pair_new(t_symbol*, long, t_atom*) { return object_alloc(s_pair); }
void* trio_new(t_symbol*, long, t_atom*) { return object_alloc(s_trio); }

// Gives an attribute of a class an attribute of its own, such as its category or label, with the
// value written as text and read according to type.
void parse(t_class* c, const char* attr, const char* key, const char* type, const char* text)
{
    class_attr_addattr_parse(c, attr, key, gensym(type), 0, text);
}

void views_setup()
{
    // Called each time, ahead of the guard that skips the class registrations.
    jinspector_initclass();
    if (s_views_thing)
        return;
    // Six attributes: categories (one an icon name), labels and orders.
    t_class* c = class_new("inspv_thing", as_method(views_thing_new), nullptr, sizeof(ViewsThing), nullptr, A_GIMME, 0);
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i)
        class_addattr(c, attr_offset_new(names[i], gensym("long"), 0, nullptr, nullptr,
                                         offsetof(ViewsThing, a) + sizeof(t_atom_long) * static_cast<size_t>(i)));
    parse(c, "a", "category", "symbol", "Zeta");
    parse(c, "b", "category", "symbol", "Alpha");
    parse(c, "c", "category", "symbol", "Alpha");
    // The one category with a suffix; tests expect the title "Shapes" but still select it by the
    // full name.
    parse(c, "d", "category", "symbol", "Shapes.svg");
    parse(c, "e", "category", "symbol", "Alpha");
    parse(c, "f", "category", "symbol", "Alpha");
    // The label starts with W while the name is "a", so sorting by label and sorting by name put
    // this row at opposite ends.
    parse(c, "a", "label", "symbol", "Width Of Things");
    parse(c, "b", "label", "symbol", "Beta");
    parse(c, "c", "label", "symbol", "Gamma");
    parse(c, "e", "label", "symbol", "Epsilon");
    parse(c, "f", "label", "symbol", "Alef");
    // Within "Alpha" the orders are 1 for e, none for b, -1 for c and -2 for f. They run against
    // the alphabet of the labels, where "Alef" for f would come first, so order must win over
    // label.
    parse(c, "c", "order", "long", "-1");
    parse(c, "e", "order", "long", "1");
    parse(c, "f", "order", "long", "-2");
    // One mark alone is too few, so the inspector adds guessed rows to this class; the basic view
    // is expected to show a, b, c and d.
    parse(c, "a", "basic", "long", "1");
    class_register(gensym("box"), c);
    s_views_thing = c;
    // Two attributes, none basic.
    c = class_new("inspv_pair", as_method(pair_new), nullptr, sizeof(Pair), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Pair, size)));
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Pair, level)));
    class_register(gensym("box"), c);
    s_pair = c;
    // Three basic attributes.
    c = class_new("inspv_trio", as_method(trio_new), nullptr, sizeof(Trio), nullptr, A_GIMME, 0);
    for (const char* n : {"x", "y", "z"}) {
        // The letter gives the index: "z" minus "x" is 2, so its offset lies two fields past x.
        const size_t off = offsetof(Trio, x) + sizeof(t_atom_long) * static_cast<size_t>(n[0] - 'x');
        class_addattr(c, attr_offset_new(n, gensym("long"), 0, nullptr, nullptr, static_cast<long>(off)));
        parse(c, n, "basic", "long", "1");
    }
    class_register(gensym("box"), c);
    s_trio = c;
}

// Keeps inspected boxes in p and inspectors in win, as the tests depend on the order in which
// TearDown() frees them.
class InspectorViews : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        views_setup();
        // The recent lists are shared by all inspectors in the process, so entries from another
        // test would change the expected lists.
        jinspector_recent_clear();
        p = newPatcher();
        win = newPatcher();
    }
    void TearDown() override
    {
        // The inspectors go before the objects they show. A test that has already freed win sets
        // it to null, so the same patcher is not freed again here.
        object_free(win);
        object_free(p);
        jinspector_recent_clear();
    }
    // Offers the objects, then names them in the dictionary of a new inspector box in win. The
    // result is cast without a class check, so callers must pass objects from which an inspector
    // can be made.
    t_jinspector* inspector(std::vector<t_object*> objects)
    {
        jinspector_offerinspectees(static_cast<long>(objects.size()), objects.data());
        t_dictionary* d = dictionary_new();
        std::vector<t_atom> at(objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
            atom_setlong(&at[i], reinterpret_cast<t_ptr_int>(objects[i]));
        dictionary_appendatoms(d, gensym("inspectees"), static_cast<long>(at.size()), at.data());
        dictionary_appendsym(d, gensym("qorclass"), gensym("inspector"));
        t_dictionary* wrapper = dictionary_new();
        dictionary_appenddictionary(wrapper, gensym("box"), reinterpret_cast<t_object*>(d));
        t_atom a, rv;
        atom_setobj(&a, wrapper);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(win, gensym("newobject"), 1, &a, &rv);
        // Frees the dictionary d along with the wrapper, once the box has been made from it.
        object_free(wrapper);
        return static_cast<t_jinspector*>(atom_getobj(&rv));
    }
    t_jbox* objectbox(const char* text)
    {
        char json[256];
        std::snprintf(json, sizeof json,
                      R"({"box":{"qorclass":"newobj","text":"%s","patching_rect":[10.0,10.0,80.0,22.0]}})", text);
        return ptest::boxFromJson(p, json);
    }
    // Gives null for a name without a row. The table holds rows that the current view hides as
    // well, so a row found here need not be on screen.
    static t_attreditor* row(t_jinspector* x, const char* name)
    {
        t_object* r = nullptr;
        hashtab_lookup(x->rows, gensym(name), &r);
        return reinterpret_cast<t_attreditor*>(r);
    }
    // Section titles and their rows' names, in the data view's order.
    static std::vector<std::string> layout(t_jinspector* x)
    {
        std::vector<std::string> out;
        for (int i = 0; i < jdataview_numsections(x->dv); ++i) {
            t_jsection* s = jdataview_getnthsection(x->dv, i);
            // The first section is left out when it is empty, so it appears just when rows have
            // landed in it. Later sections would be listed even without rows.
            if (i == 0 && jdataview_section_getnumrows(x->dv, s) == 0)
                continue;
            out.push_back(std::string("[") + jdataview_section_getname(x->dv, s)->s_name + "]");
            // Row ids are the attribute editors themselves, so the attribute name can be read
            // straight from what the data view returns.
            for (long r = 0; r < jdataview_section_getnumrows(x->dv, s); ++r)
                out.push_back(static_cast<t_attreditor*>(jdataview_id2row(x->dv, s, r))->name->s_name);
        }
        return out;
    }
    t_jpatcher* p = nullptr;
    t_jpatcher* win = nullptr;
};

// With nothing marked, both attributes of the held object become basic, and so do four well-used
// ones of the box. "patching_rect" shows that the guess does not take in the whole box.
TEST_F(InspectorViews, TwoAttributeObjectMarksThemAndFourBoxAttributesBasic)
{
    t_jbox* b = objectbox("inspv_pair");
    ASSERT_TRUE(b);
    t_jinspector* x = inspector({&b->b_ob});
    ASSERT_TRUE(x);
    for (const char* n : {"size", "level"}) {
        ASSERT_TRUE(row(x, n)) << n;
        EXPECT_EQ(row(x, n)->basic, 1) << n;
    }
    for (const char* n : {"hidden", "varname", "annotation", "color"}) {
        ASSERT_TRUE(row(x, n)) << n;
        EXPECT_EQ(row(x, n)->basic, 1) << n;
    }
    ASSERT_TRUE(row(x, "patching_rect"));
    EXPECT_EQ(row(x, "patching_rect")->basic, 0);
}

// Three marks are enough to stop the guessing, so the box's "hidden", which becomes basic in the
// test above, stays at 0 here.
TEST_F(InspectorViews, ThreeBasicAttributesMarkNothingMore)
{
    t_jbox* b = objectbox("inspv_trio");
    ASSERT_TRUE(b);
    t_jinspector* x = inspector({&b->b_ob});
    ASSERT_TRUE(x);
    long basic = 0;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(x->rows, &n, &keys);
    // Adds up the 0 or 1 marks over the whole row table, not just over the rows in the current
    // view.
    for (long i = 0; i < n; ++i)
        basic += row(x, keys[i]->s_name)->basic;
    sysmem_freeptr(keys);
    // x, y, z and the box's varname, which is always basic
    EXPECT_EQ(basic, row(x, "varname") ? 4 : 3);
    if (row(x, "hidden")) {
        EXPECT_EQ(row(x, "hidden")->basic, 0);
    }
}

// Sections come in byte order of the category names, ".svg" names without
// the suffix; rows within a section by order (positive, none, negative) then
// label, and by attribute name when the "attrname" column sorts.
TEST_F(InspectorViews, CategorySectionsAndRowOrder)
{
    // Made directly and not as part of a patcher, so no patcher will free it and the test has to.
    t_object* o = static_cast<t_object*>(object_new(gensym("box"), gensym("inspv_thing")));
    ASSERT_TRUE(o);
    t_jinspector* x = inspector({o});
    ASSERT_TRUE(x);
    jinspector_selectview(x, JINSPECTOR_VIEW_ALL);
    jdataview_sort(x->dv, gensym("name"), 1);
    // Within "Alpha", e has order 1, b has none, c has -1 and f has -2, which gives e, b, c, f.
    // The other two sections hold one row each.
    const std::vector<std::string> expected = {"[Alpha]", "e", "b", "c", "f", "[Shapes]", "d", "[Zeta]", "a"};
    EXPECT_EQ(layout(x), expected);
    // The lookup takes the category's full name, although the section's title has lost the suffix.
    t_jsection* shapes = jinspector_categorysection(x, gensym("Shapes.svg"));
    ASSERT_TRUE(shapes);
    EXPECT_EQ(jdataview_section_getname(x->dv, shapes), gensym("Shapes"));

    struct Case {
        const char* a;
        const char* b;
        const char* column;
        long first;   // sign of the comparison
    } cases[] = {
        {"e", "b", "name", -1},   // order 1 before none
        {"b", "c", "name", -1},   // none before -1
        {"c", "f", "name", -1},   // -1 before -2
        {"b", "a", "name", -1},   // labels: "Beta" < "Width Of Things"
        {"a", "b", "attrname", -1},   // names when the attribute column sorts
        {"b", "b", "name", 0},
    };
    for (const Case& k : cases) {
        // The second field is the direction: 1 sorts forwards and 0, used further down, backwards.
        t_jdataview_sortrec rec{jdataview_getnamedcolumn(x->dv, gensym(k.column)), 1, nullptr, nullptr};
        // The rows are compared directly, so a failure names the pair and the column instead of a
        // whole layout.
        const long cmp = attreditor_sort(row(x, k.a), row(x, k.b), &rec);
        // Reduces the result to -1, 0 or 1, because just its sign matters.
        EXPECT_EQ((cmp > 0) - (cmp < 0), k.first) << k.a << " vs " << k.b << " by " << k.column;
    }
    // Backwards reverses, equal rows are never "before" each other.
    t_jdataview_sortrec back{jdataview_getnamedcolumn(x->dv, gensym("name")), 0, nullptr, nullptr};
    // jinspector_name_sort() takes nothing but two rows, so the direction has to be handed over
    // beforehand by this call.
    jinspector_sortdata(x, gensym("name"), &back);
    // Forwards, e with order 1 stands before b without one; backwards, b comes first and the
    // answer is 1.
    EXPECT_EQ(jinspector_name_sort(row(x, "b"), row(x, "e")), 1);
    EXPECT_EQ(jinspector_name_sort(row(x, "b"), row(x, "b")), 0);
    // Passing no sort record ends the use of the local one; a row compared with itself must still
    // give 0.
    jinspector_sortdata(x, gensym("name"), nullptr);
    EXPECT_EQ(jinspector_name_sort(row(x, "b"), row(x, "b")), 0);
    // The inspector in win is freed before o, the object it shows. Clearing win keeps TearDown()
    // from freeing it again.
    object_free(win);
    win = nullptr;
    object_free(o);
}

// Each view's filter and the search text; views 0 to 3 are remembered as
// the tab of the class and of the single object.
TEST_F(InspectorViews, ViewsFiltersAndSearch)
{
    t_object* o = static_cast<t_object*>(object_new(gensym("box"), gensym("inspv_thing")));
    ASSERT_TRUE(o);
    t_jinspector* x = inspector({o});
    ASSERT_TRUE(x);
    // Drops the section titles, which start with "[", and sorts the rest, so the cases check which
    // rows are shown and not their order.
    auto shown = [&]() {
        std::vector<std::string> v;
        for (const std::string& s : layout(x))
            if (s[0] != '[')
                v.push_back(s);
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        const char* what;
        long view;
        const char* category;
        const char* filter;
        std::vector<std::string> rows;
        const char* tab;
    } cases[] = {
        {"basic: a by mark, then the next by name while five minus one last", 0, nullptr, "", {"a", "b", "c", "d"}, "Basic"},
        {"all", 3, nullptr, "", {"a", "b", "c", "d", "e", "f"}, "All \xe2\x96\xbc"},
        {"one category", 4, "Alpha", "", {"b", "c", "e", "f"}, "Alpha"},
        {"icon category by its full name", 4, "Shapes.svg", "", {"d"}, "Shapes.svg"},
        {"the class name shows everything", 4, "inspv_thing", "", {"a", "b", "c", "d", "e", "f"}, "inspv_thing"},
        {"lower-case search finds a label in capitals", 3, nullptr, "width", {"a"}, "All \xe2\x96\xbc"},
        {"search by attribute name", 3, nullptr, "F", {"f"}, "All \xe2\x96\xbc"},
        {"search with no match", 3, nullptr, "zzz", {}, "All \xe2\x96\xbc"},
        {"recent, nothing changed yet", 2, nullptr, "", {}, "Recent"},
    };
    for (const Case& k : cases) {
        // The search text is written straight into the field, so it takes effect through the
        // selection call that follows. Setting it afterwards would leave the old rows in place.
        x->filter = gensym(k.filter);
        // Cases with a category go through its name and are expected to end in view 4; the others
        // select their view by number.
        if (k.category)
            jinspector_selectcategory(x, gensym(k.category));
        else
            jinspector_selectview(x, k.view);
        EXPECT_EQ(shown(), k.rows) << k.what;
        EXPECT_EQ(x->view, k.view) << k.what;
        // The tab is kept under the class name as well as for the object itself, and a category is
        // remembered by its full name, suffix included.
        EXPECT_EQ(jinspector_classtab(gensym("inspv_thing")), gensym(k.tab)) << k.what;
        EXPECT_EQ(jinspector_objecttab(o), gensym(k.tab)) << k.what;
    }
    // The tab names select their views.
    x->filter = gensym("");
    const std::pair<const char*, long> tabs[] = {{"Basic", 0}, {"Common", 1}, {"Recent", 2}, {"All \xe2\x96\xbc", 3}};
    for (const auto& t : tabs) {
        // The same function takes tab names and categories. A tab name must lead to its own view,
        // 0 to 3, and not to view 4 with a category of that name.
        jinspector_selectcategory(x, gensym(t.first));
        EXPECT_EQ(x->view, t.second) << t.first;
    }
    object_free(win);
    win = nullptr;
    object_free(o);
}

// The "All" menu's choice opens its category and closes every other one;
// a category without rows in the view closes them all.
TEST_F(InspectorViews, ChosenCategoryOpensAlone)
{
    t_object* o = static_cast<t_object*>(object_new(gensym("box"), gensym("inspv_thing")));
    t_jinspector* x = inspector({o});
    ASSERT_TRUE(x);
    // Starts from the view in which every category has a section, so that there is another one to
    // be closed.
    jinspector_selectview(x, JINSPECTOR_VIEW_ALL);
    jinspector_showcategory(x, gensym("Zeta"));
    EXPECT_EQ(jdataview_section_isopen(x->dv, jinspector_categorysection(x, gensym("Zeta"))), 1);
    EXPECT_EQ(jdataview_section_isopen(x->dv, jinspector_categorysection(x, gensym("Alpha"))), 0);
    // Now the view holds "Alpha" alone, so asking for "Zeta" below finds no section to open and
    // "Alpha" must close too.
    jinspector_selectcategory(x, gensym("Alpha"));
    jinspector_showcategory(x, gensym("Zeta"));
    EXPECT_EQ(jinspector_categorysection(x, gensym("Zeta")), nullptr);
    EXPECT_EQ(jdataview_section_isopen(x->dv, jinspector_categorysection(x, gensym("Alpha"))), 0);
    long n = 0;
    t_symbol** names = nullptr;
    // The view still shows one category, yet the list names all three, with their full names and
    // in byte order.
    jinspector_getcategories(x, &n, &names);
    std::vector<std::string> all;
    for (long i = 0; i < n; ++i)
        all.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    EXPECT_EQ(all, (std::vector<std::string>{"Alpha", "Shapes.svg", "Zeta"})) << "every category, shown or not";
    object_free(win);
    win = nullptr;
    object_free(o);
}

// Parameter attributes stay out of view while parameter mode is off.
TEST_F(InspectorViews, ParameterAttributesHiddenWhileModeIsOff)
{
    t_object* o = static_cast<t_object*>(object_new(gensym("box"), gensym("inspv_pair")));
    object_addattr_parse(o, "parameter_enable", gensym("long"), 0, "0");
    object_addattr_parse(o, "parameter_longname", gensym("symbol"), 0, "p");
    object_attr_addattr_parse(o, "parameter_longname", "category", gensym("symbol"), 0, "Parameter");
    t_jinspector* x = inspector({o});
    ASSERT_TRUE(x);
    // The row exists in the table although the mode is off; the filter hides it and does not
    // remove it.
    ASSERT_TRUE(row(x, "parameter_longname"));
    EXPECT_EQ(jinspector_all_filter(x, row(x, "parameter_longname")), 0);
    // The switch itself must remain visible, or the mode could not be turned on from the
    // inspector.
    EXPECT_EQ(jinspector_all_filter(x, row(x, "parameter_enable")), 1);
    // The filter is asked again with no other call in between, so it has to follow the attribute's
    // current value.
    object_attr_setlong(o, gensym("parameter_enable"), 1);
    EXPECT_EQ(jinspector_all_filter(x, row(x, "parameter_longname")), 1);
    object_free(win);
    win = nullptr;
    object_free(o);
}

// Recent lists: newest first, bounded, a repeat moves to the front, never
// the patching rectangle; the file keeps them across a restart.
TEST_F(InspectorViews, RecentAttributesAndTheirFile)
{
    t_jbox* b = objectbox("inspv_pair");
    ASSERT_TRUE(b);
    t_object* held = jbox_get_object(&b->b_ob);
    // Four names are kept. After "ignoreclick" the list is full, and the second "varname" goes to
    // the front while "hint" falls off the end, leaving varname, ignoreclick, hidden, annotation.
    for (const char* n : {"varname", "hint", "annotation", "hidden", "ignoreclick", "varname"})
        jinspector_addrecent(&b->b_ob, gensym(n), 1);
    // The last argument is 0 for an attribute of the held object, which goes into the list of its
    // class; 1 means the list shared by boxes.
    jinspector_addrecent(held, gensym("size"), 0);
    jinspector_addrecent(held, gensym("level"), 0);
    // The object has no such attribute, so the name must not appear in the class list expected
    // below.
    jinspector_addrecent(held, gensym("nosuchattribute"), 0);
    // Reads one list as strings: null stands for the box list, a class name for the list of that
    // class. The array is the caller's to free once the names are copied.
    auto names = [](t_symbol* cls) {
        long n = 0;
        t_symbol** v = nullptr;
        jinspector_recentnames(cls, &n, &v);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i)
            out.push_back(v[i]->s_name);
        sysmem_freeptr(v);
        return out;
    };
    const std::vector<std::string> box = {"varname", "ignoreclick", "hidden", "annotation"};
    const std::vector<std::string> cls = {"level", "size"};
    EXPECT_EQ(names(nullptr), box);
    EXPECT_EQ(names(gensym("inspv_pair")), cls);

    t_jinspector* x = inspector({&b->b_ob});
    ASSERT_TRUE(x);
    // The name does enter the box list, as the list read back from the file shows. It is the
    // recent view that leaves it out.
    jinspector_addrecent(&b->b_ob, gensym("patching_rect"), 1);
    jinspector_selectview(x, JINSPECTOR_VIEW_RECENT);
    std::vector<std::string> shown = layout(x);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "patching_rect"), 0);
    // The box holds an inspv_pair object, so its recent view joins the box list with the list of
    // that class.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "size"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "hint"), 0) << "fell out of the box list";

    // Through the file and back.
    const short path = path_tempfolder();
    // Just the folder is passed; the file name is fixed by the writer and appears again where the
    // file is deleted.
    ASSERT_EQ(jinspector_recent_write(path), QOR_ERR_NONE);
    // Emptied and checked before reading, so that the lists compared below can have come from the
    // file alone.
    jinspector_recent_clear();
    EXPECT_TRUE(names(nullptr).empty());
    jinspector_recent_read(path);
    // Adding "patching_rect" pushed "annotation" off the end before the write, so four names come
    // back, newest first.
    const std::vector<std::string> afterbox = {"patching_rect", "varname", "ignoreclick", "hidden"};
    EXPECT_EQ(names(nullptr), afterbox);
    EXPECT_EQ(names(gensym("inspv_pair")), cls);
    // A missing file leaves the lists as they were.
    jinspector_recent_clear();
    // Makes the file missing for the next read and also removes what this test wrote to the
    // temporary folder.
    path_deletefile("inspector_recent.qorpref", path);
    jinspector_recent_read(path);
    EXPECT_TRUE(names(nullptr).empty());
}

}  // namespace
