// The project view's demonstration model: a "projectview" box made without a
// model gets one and shows its four categories; the model answers the view's
// questions, posts clicks, offers its menu, and every change (a removal, a
// revision switch, a delete key, a drop) is followed by "refresh" to the box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "console_capture.h"
#include "jpatcherlib/browser/ProjectViewComponent.h"
#include "jpatcherlib/browser/projectview.h"
#include "jpatcherlib/browser/pv_fakedata.h"
#include "method_cast.h"

namespace {

// Takes the place of the box that the model is made for, so a test can count the "refresh"
// messages the model sends. The object header has to stay the first field, because the runtime and
// the method below reach the same memory through both pointer types.
struct t_refreshcount {
    t_object ob;
    long refreshes;
};

// The class is built by the initialiser of a function-local static, so it is registered on the
// first call and every later fixture reuses it.
t_class* counterClass()
{
    static t_class* c = [] {
        t_class* k = class_new("pvfd_counter", nullptr, nullptr, sizeof(t_refreshcount), nullptr, 0);
        // The unary plus turns the captureless lambda into a plain function pointer, which is what
        // the method table needs.
        class_addmethod(k, as_method(+[](t_refreshcount* x) { ++x->refreshes; }), "refresh", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Integer arguments to object_method go through untyped varargs, so they are widened to pointer
// size here; toLong undoes this for results that come back as a pointer.
void* asLong(long v)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(v));
}

long toLong(void* v)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(v));
}

// Matches a substring, so a test need not know what else the console line holds.
bool posted(const qortest::ConsoleCapture& capture, const std::string& text)
{
    for (const std::string& t : capture.texts())
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

class FakeData : public ptest::PatcherTest {
protected:
    // The counter comes first because the model is constructed with its address.
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        counter = static_cast<t_refreshcount*>(object_alloc(counterClass()));
        counter->refreshes = 0;
        model = pv_fakedata_new(&counter->ob);
        ASSERT_TRUE(model);
    }
    // Reverse order of SetUp: the model goes while the counter it was given still exists.
    void TearDown() override
    {
        object_free(model);
        object_free(counter);
    }
    void* ref(long c) { return object_method(model, gensym("getcategoryreference"), asLong(c)); }
    long count(long c) { return toLong(object_method(model, gensym("getnumitemsforcategory"), ref(c))); }
    // The out pointers start as null and the flags as 0, so a row for which the model writes
    // nothing comes back as an empty name. The tests use that to recognise an index past the end.
    std::string name(long c, long i, long* flags = nullptr)
    {
        const char* n = nullptr;
        const char* k = nullptr;
        long f = 0;
        object_method(model, gensym("getitemincategory"), ref(c), asLong(i), &n, &k, &f);
        if (flags)
            *flags = f;
        return n ? n : "";
    }
    // The count starts at 0, so a row without a menu gives an empty vector and the item array is
    // not read.
    std::vector<std::string> menu(long c, long i)
    {
        long n = 0;
        t_symbol** items = nullptr;
        object_method(model, gensym("getcontextualmenu"), ref(c), asLong(i), &n, &items);
        std::vector<std::string> out;
        for (long k = 0; k < n; ++k)
            out.push_back(items[k]->s_name);
        return out;
    }
    t_refreshcount* counter = nullptr;
    t_object* model = nullptr;
};

TEST_F(FakeData, FourFixedCategoriesWithTheirCountsHeadersAndDragRoles)
{
    ASSERT_EQ(toLong(object_method(model, gensym("getnumcategories"))), 4);
    struct Case {
        const char* header;
        long items;
        const char* role;
    } cases[] = {
        {"PATCHERS", 3, "patcher"},
        {"MEDIA", 4, "audiofile"},
        {"CODE", 5, "javascript"},
        {"SETTINGS", 3, "nothing-can-be-dragged-here"},
    };
    for (long c = 0; c < 4; ++c) {
        SCOPED_TRACE(cases[c].header);
        const char* header = nullptr;
        object_method(model, gensym("getcategoryheadername"), ref(c), &header);
        ASSERT_TRUE(header);
        EXPECT_STREQ(header, cases[c].header);
        EXPECT_EQ(count(c), cases[c].items);
        for (long i = 0; i < cases[c].items; ++i)
            EXPECT_FALSE(name(c, i).empty()) << i;
        // Indexes are zero-based, so the count itself is the first invalid row: 3 for PATCHERS, 5
        // for CODE.
        EXPECT_TRUE(name(c, cases[c].items).empty()) << "nothing past the last entry";
        t_symbol* n = nullptr;
        t_symbol* role = nullptr;
        // Even SETTINGS answers with a nonzero result and a role; only the role's text sets it
        // apart from the categories before it.
        EXPECT_TRUE(toLong(object_method(model, gensym("getdragdescription"), ref(c), asLong(0), &n, &role)));
        ASSERT_TRUE(role);
        EXPECT_STREQ(role->s_name, cases[c].role);
        EXPECT_EQ(n, gensym(name(c, 0).c_str()));
    }
    EXPECT_EQ(object_method(model, gensym("getcategoryreference"), asLong(4)), nullptr);
    EXPECT_EQ(counter->refreshes, 0) << "questions change nothing";
}

TEST_F(FakeData, ClicksArePostedAndTheMenuOpensRemovesAndSwitchesRevision)
{
    // Copied before anything changes, since the removal further down puts another entry at row 0.
    const std::string first = name(1, 0);
    {
        qortest::ConsoleCapture capture;
        object_method(model, gensym("categoryitemclicked"), ref(1), asLong(0), nullptr);
        object_method(model, gensym("categoryitemdoubleclicked"), ref(1), asLong(2));
        EXPECT_TRUE(posted(capture, "click on " + first + " item index 0"));
        EXPECT_TRUE(posted(capture, "double-click on " + name(1, 2) + " item index 2"));
    }
    std::vector<std::string> m = menu(1, 0);
    // A choice is sent back as its position in this list, and the separator counts: 0 opens, 2
    // removes, 3 switches the revision.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], "Open");
    EXPECT_EQ(m[1], "-");
    EXPECT_EQ(m[2], "Remove From Project");
    EXPECT_TRUE(m[3] == "Use Global Revision" || m[3] == "Create Local Revision") << m[3];
    {
        qortest::ConsoleCapture capture;
        object_method(model, gensym("contextualmenuresult"), ref(1), asLong(0), asLong(0));
        EXPECT_TRUE(posted(capture, "opening the item " + first));
        EXPECT_EQ(counter->refreshes, 0);
    }
    // switching the revision flips the entry's local flag and the menu's wording
    long before = 0, after = 0;
    name(1, 0, &before);
    object_method(model, gensym("contextualmenuresult"), ref(1), asLong(0), asLong(3));
    name(1, 0, &after);
    // Compares only bit 4 of the flags, so the check holds whether the entry starts local (4 to 0)
    // or global (0 to 4).
    EXPECT_NE(before & 4, after & 4);
    EXPECT_NE(menu(1, 0)[3], m[3]);
    EXPECT_EQ(counter->refreshes, 1);
    // removing takes the entry out
    object_method(model, gensym("contextualmenuresult"), ref(1), asLong(0), asLong(2));
    EXPECT_EQ(count(1), 3);
    EXPECT_NE(name(1, 0), first);
    EXPECT_EQ(counter->refreshes, 2);
    // a cancelled or unknown choice, or a row that is not there, changes nothing
    object_method(model, gensym("contextualmenuresult"), ref(1), asLong(0), asLong(-1));
    // Choice 2 would remove an entry, but row 9 is beyond the three left, so neither the count nor
    // the refresh total may move.
    object_method(model, gensym("contextualmenuresult"), ref(1), asLong(9), asLong(2));
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(counter->refreshes, 2);
    EXPECT_TRUE(menu(1, 9).empty());
}

TEST_F(FakeData, DeleteAndDropChangeTheEntriesAndRefresh)
{
    // CODE starts with five entries, so row 4 is the last one. Once it is gone the same index is
    // out of range, and the repeated delete must not send a second refresh.
    object_method(model, gensym("deleteitem"), ref(2), asLong(4));
    EXPECT_EQ(count(2), 4);
    EXPECT_EQ(counter->refreshes, 1);
    object_method(model, gensym("deleteitem"), ref(2), asLong(4));   // no longer there
    EXPECT_EQ(count(2), 4);
    EXPECT_EQ(counter->refreshes, 1);
    t_atom paths[2];
    atom_setsym(paths, gensym("/tmp/somewhere/loop.wav"));
    atom_setsym(paths + 1, gensym("/tmp/other.aif"));
    EXPECT_TRUE(toLong(object_method(model, gensym("candropfiles"), ref(1), asLong(0), asLong(2), paths)));
    EXPECT_TRUE(toLong(object_method(model, gensym("dropfiles"), ref(1), asLong(0), asLong(2), paths)));
    // Four entries less the none removed here plus two dropped files make 6. The new ones land at
    // rows 4 and 5 although the drop named row 0, each under the last component of its path, and
    // both files together cause one refresh.
    EXPECT_EQ(count(1), 6);
    EXPECT_EQ(name(1, 4), "loop.wav");
    EXPECT_EQ(name(1, 5), "other.aif");
    EXPECT_EQ(counter->refreshes, 2);
    // With a file count of 0 the drop is refused, even though the path array still holds two
    // entries.
    EXPECT_FALSE(toLong(object_method(model, gensym("dropfiles"), ref(1), asLong(0), asLong(0), paths)));
    EXPECT_EQ(counter->refreshes, 2);
}

TEST_F(FakeData, ABoxWithoutAModelShowsTheDemonstrationCategories)
{
    vtest::setup();
    projectview_initclass();
    t_jpatcher* p = ptest::newPatcher();
    ASSERT_TRUE(p);
    t_object* box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass projectview @patching_rect 0 0 200 200");
    ASSERT_TRUE(box);
    // The attribute carries the model's address as an integer, hence the cast back through the
    // pointer-sized type.
    auto* demo = reinterpret_cast<t_object*>(static_cast<t_ptr_int>(object_attr_getlong(box, gensym("model"))));
    ASSERT_TRUE(demo);
    EXPECT_EQ(object_classname(demo), gensym("pv_fakedata"));
    {
        // The inner scope destroys this view before the patcher is freed, so it does not outlive
        // the box whose model it shows.
        ProjectViewComponent view(demo);
        view.setSize(300, 400);
        juce::TreeViewItem* root = view.getRoot();
        EXPECT_EQ(root->getNumSubItems(), 4);
        // A failed EXPECT lets the test run on, so this guard keeps the lines below from
        // dereferencing a missing sub-item.
        if (root->getNumSubItems() == 4) {
            EXPECT_EQ(root->getSubItem(0)->getNumSubItems(), 3);
            EXPECT_EQ(root->getSubItem(2)->getNumSubItems(), 5);
        }
    }
    object_free(p);
}

}  // namespace
