// The dictionary view box: a dictionary shown as a tree (branches for
// dictionaries and arrays holding objects, rows of key and value), a named
// dictionary followed through its changes, unknown names and unshowable
// values reported; and the dvwindow's sample dictionary as a tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "console_capture.h"
#include "../view/view_test_support.h"
#include "jpatcherlib/dataview/dictview.h"
#include "fresh_process.h"
#include "prefs_support.h"
#include "probe_object.h"
#include "qor/qor.h"

namespace {

using qor::dictview::rowsOf;
using qor::dictview::treeOf;
using Rows = std::vector<std::string>;

bool posted(const qortest::ConsoleCapture& c, const std::string& fragment)
{
    for (const std::string& t : c.texts())
        if (t.find(fragment) != std::string::npos)
            return true;
    return false;
}

t_atom longAtom(t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

// A dict.view box in a patcher, shown by a patcher view (with no window).
// Each test runs in a process of its own: the patcher view classes change
// drawing state that later tests of this program do not expect.
class DictionaryView : public ptest::PatcherTest {
protected:
    void SetUp() override {}
    void start()
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        dictionaryview_initclass();
        p = ptest::newPatcher();
        box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass dictionaryview @patching_rect 0 0 200 300");
        view = vtest::newView(p, 400, 400);
    }
    void TearDown() override
    {
        if (view)
            object_free(view);
        if (p)
            object_free(p);
        vtest::runMainQueue();
    }
    Rows rows()
    {
        juce::TreeView* t = treeOf(box);
        return t && t->getRootItem() ? rowsOf(*t->getRootItem()) : Rows{"no tree"};
    }
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    t_object* view = nullptr;
};

TEST_F(DictionaryView, NestedValuesShowAsBranchesAndRows)
{
    QORTEST_IN_FRESH_PROCESS();
    start();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(treeOf(box), nullptr) << "the view shows the box's component";
    EXPECT_EQ(object_classname(box), gensym("dict.view"));
    EXPECT_EQ(rows(), Rows{}) << "nothing shown before a dictionary is set";

    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 1);
    t_atom three[3] = {longAtom(1), longAtom(2), longAtom(3)};
    dictionary_appendatomarray(d, gensym("b"), reinterpret_cast<t_object*>(atomarray_new(3, three)));
    t_dictionary* c = dictionary_new();
    dictionary_appendsym(c, gensym("d"), gensym("x"));
    dictionary_appenddictionary(d, gensym("c"), reinterpret_cast<t_object*>(c));
    object_method(box, gensym("setdictionary"), d);
    EXPECT_EQ(rows(), (Rows{"a: 1", "b: 1 2 3", "c", "  d: x"}));
    object_method(box, gensym("setdictionary"), nullptr);
    object_free(d);
    EXPECT_EQ(rows(), Rows{});
}

// An array holding objects is a branch "key (count)" with its elements
// numbered from 1: dictionaries as branches, strings as their text, other
// objects by class, empty slots as "<empty>". An object value of another
// class cannot be shown: a warning names its class.
TEST_F(DictionaryView, ArraysOfObjectsAndUnshowableValues)
{
    QORTEST_IN_FRESH_PROCESS();
    start();
    t_dictionary* d = dictionary_new();
    t_dictionary* inner = dictionary_new();
    dictionary_appendsym(inner, gensym("k"), gensym("v"));
    t_atom mixed[5];
    atom_setobj(mixed, inner);
    atom_setlong(mixed + 1, 5);
    atom_setobj(mixed + 2, string_new("some text"));
    atom_setobj(mixed + 3, nullptr);
    t_atomarray* nested = atomarray_new(1, mixed + 1);
    atom_setobj(mixed + 4, nested);
    dictionary_appendatomarray(d, gensym("e"), reinterpret_cast<t_object*>(atomarray_new(5, mixed)));
    t_atom other;
    atom_setobj(&other, linklist_new());
    dictionary_appendatom(d, gensym("s"), &other);
    dictionary_appendfloat(d, gensym("f"), 2.5);

    qortest::ConsoleCapture console;
    object_method(box, gensym("setdictionary"), d);
    EXPECT_EQ(rows(), (Rows{"e (5)", "  1", "    k: v", "  2: 5", "  3: some text", "  4: <empty>", "  5: 5",
                              "f: 2.50"}));
    EXPECT_TRUE(posted(console, "unknown dictionary element type linklist"));
    object_method(box, gensym("setdictionary"), nullptr);
    object_free(d);
    // an array does not own the objects its atoms point to
    object_free(inner);
    object_free(atom_getobj(mixed + 2));
    object_free(nested);
}

// "dictionary" with a name shows that named dictionary and follows its
// changes; an unknown name is reported and changes nothing. A dictionary its
// owner unregisters and lets go while shown is let go by the view too: the
// view shows no dictionary and the dictionary is freed.
TEST_F(DictionaryView, NamedDictionariesAreFollowedAndUnknownNamesReported)
{
    QORTEST_IN_FRESH_PROCESS();
    start();
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("n"), 1);
    t_symbol* name = gensym("t_dictview_named");
    d = dictobj_register(d, &name);
    ASSERT_NE(d, nullptr);

    object_method(box, gensym("dictionary"), name);
    EXPECT_EQ(rows(), (Rows{"n: 1"}));

    dictionary_appendlong(d, gensym("m"), 2);
    object_notify(d, gensym("modified"), nullptr);
    EXPECT_EQ(rows(), (Rows{"n: 1", "m: 2"})) << "a change rebuilds the tree";

    qortest::ConsoleCapture console;
    object_method(box, gensym("dictionary"), gensym("t_dictview_nosuchname"));
    EXPECT_TRUE(posted(console, "no dictionary named t_dictview_nosuchname"));
    EXPECT_EQ(rows(), (Rows{"n: 1", "m: 2"}));

    // a dictionary whose name is gone: the view lets go of it and shows no
    // dictionary; "bang" does not find it again
    probe::t_probe* value = probe::make(7);   // a value the dictionary owns: freed with it
    dictionary_appendobject(d, gensym("held"), probe::obj(value));
    dictobj_unregister(d);
    object_free(d);   // its owner lets go of its own reference too: the view's still holds it
    EXPECT_TRUE(probe::alive(value)) << "not freed from inside its own notice";
    vtest::runMainQueue();
    EXPECT_EQ(rows(), Rows{}) << "no dictionary shown once its name is gone";
    EXPECT_FALSE(probe::alive(value)) << "the unregistered dictionary was freed with its values";
    console.clear();
    object_method(box, gensym("bang"));
    EXPECT_TRUE(posted(console, "no dictionary named t_dictview_named"));
    EXPECT_EQ(rows(), Rows{});

    // the name registered again: "bang" shows the new dictionary
    t_dictionary* again = dictionary_new();
    dictionary_appendlong(again, gensym("k"), 3);
    t_symbol* same = name;
    again = dictobj_register(again, &same);
    ASSERT_EQ(same, name);
    object_method(box, gensym("bang"));
    EXPECT_EQ(rows(), (Rows{"k: 3"}));
    object_free(view);
    object_free(p);
    view = nullptr;
    p = nullptr;
    vtest::runMainQueue();
    dictobj_unregister(again);
    object_free(again);
}

// A shown dictionary whose owner lets go while its name still leads to it
// (another holder keeps it registered) stays shown; a box given its
// dictionary directly keeps it whatever happens to names.
TEST_F(DictionaryView, ADictionaryStillNamedStaysShown)
{
    QORTEST_IN_FRESH_PROCESS();
    start();
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("n"), 1);
    t_symbol* name = gensym("t_dictview_kept");
    d = dictobj_register(d, &name);
    ASSERT_NE(d, nullptr);
    object_retain(d);   // a second holder of the named dictionary
    object_method(box, gensym("dictionary"), name);
    EXPECT_EQ(rows(), (Rows{"n: 1"}));
    object_free(d);   // one holder lets go; the name still leads to it
    vtest::runMainQueue();
    EXPECT_EQ(rows(), (Rows{"n: 1"})) << "still registered: still shown";
    object_method(box, gensym("bang"));
    EXPECT_EQ(rows(), (Rows{"n: 1"}));
    object_free(view);
    object_free(p);
    view = nullptr;
    p = nullptr;
    vtest::runMainQueue();
    dictobj_unregister(d);
    object_free(d);
}

// The dvwindow's sample dictionary, shown by a dict.view, in key order.
TEST_F(DictionaryView, TheSampleDictionaryShowsAsATree)
{
    QORTEST_IN_FRESH_PROCESS();
    start();
    t_dictionary* sample = dvwindow_sampledictionary();
    object_method(box, gensym("setdictionary"), sample);
    EXPECT_EQ(rows(), (Rows{"orphan: billy",
                              "height: 45",
                              "food",
                              "  breakfast: eggs",
                              "  calories: 100",
                              "  quality: poor",
                              "  lunch",
                              "    special: waffles",
                              "    ismainmeal: 0",
                              "    hockey",
                              "      slapshot: 100",
                              "      exciting (2)",
                              "        1",
                              "          battleship: fever",
                              "        2: 38",
                              "    bruno: 1 foo 66.50 -1",
                              "  dinner: rice",
                              "sports: 19"}));
    object_method(box, gensym("setdictionary"), nullptr);
    object_free(sample);

    // a dvwindow holds one of its own and has no window before "dblclick"
    t_object* w = static_cast<t_object*>(object_new(gensym("box"), gensym("dvwindow")));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dvwindow_getpatcher(w), nullptr);
    object_free(w);
}

// "read" with a file's name finds it and shows it from then on; a name not found, or a file that is no dictionary, changes nothing.
TEST_F(DictionaryView, AWindowReadsItsDictionaryFromAFile)
{
    QORTEST_IN_FRESH_PROCESS();
    start();
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qor_dvread_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "t_dvread.json") << "{ \"colour\" : \"red\", \"size\" : 3 }";
    std::ofstream(dir / "t_dvbroken.json") << "{ \"colour\" : ";

    t_object* w = static_cast<t_object*>(object_new(gensym("box"), gensym("dvwindow")));
    ASSERT_NE(w, nullptr);
    t_dictionary* sample = dvwindow_getdictionary(w);
    ASSERT_NE(sample, nullptr);
    qortest::ConsoleCapture console;
    object_method(w, gensym("read"), gensym("t_dvnosuchfile.json"));
    vtest::runMainQueue();
    EXPECT_TRUE(posted(console, "t_dvnosuchfile.json: can't find file"));
    object_method(w, gensym("read"), gensym((dir / "t_dvbroken.json").c_str()));
    vtest::runMainQueue();
    EXPECT_EQ(dvwindow_getdictionary(w), sample) << "a file that is no dictionary changes nothing";

    object_method(w, gensym("read"), gensym((dir / "t_dvread.json").c_str()));
    vtest::runMainQueue();
    t_dictionary* read = dvwindow_getdictionary(w);
    std::string said;
    for (const std::string& t : console.texts())
        said += t + "\n";
    ASSERT_NE(read, sample) << said;
    object_method(box, gensym("setdictionary"), read);
    EXPECT_EQ(rows(), (Rows{"colour: red", "size: 3"}));
    object_method(box, gensym("setdictionary"), nullptr);
    object_free(w);
    fs::remove_all(dir);
}

}  // namespace
