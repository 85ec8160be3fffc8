// The object category data from a catalogue file and a package's copy of it:
// sorted categories, "Unlisted", palette entries, merged packages, run-time
// additions, badges and the filtered copies the browsers list.
#include <gtest/gtest.h>

#include "fresh_process.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <string>
#include <vector>

#include "core/object/readgrace.h"
#include "jpatcherlib/browser/objdata.h"
#include "patcher_test_support.h"
#include "qor/qor.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"

namespace {

// Each entry carries one rule: delay has a category after "Unlisted", expr spells "math" small
// beside delay's "Math", button has its categories only inside its palette, and notein ends with
// an empty name.
const char* k_catalogue = R"({
  "metro": {"digest": "Output a bang at intervals", "category": ["Timing"]},
  "delay": {"digest": "Delay a bang", "category": ["Timing", "Unlisted", "Math"]},
  "expr": {"digest": "Evaluate a math expression", "category": ["math", "Basic"]},
  "cycle~": {"digest": "Sinusoidal oscillator", "category": ["Kux Synthesis"]},
  "button": {"digest": "Blink and output a bang", "palette": {"category": ["Basic", "Interface"], "action": "button"}},
  "notein": {"digest": "Receive notes", "category": ["MIDI", ""]}
})";

// metro clashes with the main catalogue's entry and names a category found nowhere else, while
// pkgthing is new and joins a category that exists already.
const char* k_package = R"({
  "metro": {"digest": "a package's metro", "category": ["Extra"]},
  "pkgthing": {"digest": "From a package", "category": ["Timing"]}
})";

std::vector<std::string> names(t_linklist* entries)
{
    std::vector<std::string> v;
    for (t_atom_long i = 0; i < linklist_getsize(entries); ++i) {
        t_symbol* s = nullptr;
        dictionary_getsym(static_cast<t_dictionary*>(linklist_getindex(entries, i)), gensym("name"), &s);
        // An entry without a name still takes a place in the result, so a comparison fails visibly
        // instead of coming out one short.
        v.push_back(s ? s->s_name : "?");
    }
    return v;
}

std::vector<std::string> categoryNames()
{
    t_linklist* cats = nullptr;
    EXPECT_EQ(objdata_getcategories(&cats), QOR_ERR_NONE);
    std::vector<std::string> v;
    // The null check lets a failed call give an empty vector after its failed expectation, instead
    // of a crash.
    for (t_atom_long i = 0; cats && i < linklist_getsize(cats); ++i)
        v.push_back(static_cast<t_objcategory*>(linklist_getindex(cats, i))->c_name->s_name);
    return v;
}

std::vector<std::string> inCategory(const char* name)
{
    t_objcategory* c = nullptr;
    if (objdata_lookupcategory(gensym(name), &c) != QOR_ERR_NONE || !c)
        return {"<none>"};
    return names(c->c_objects);
}

long keepAll(void*, t_symbol*, t_symbol*, long, t_symbol*) { return 1; }

// Writes the catalogue and the package's copy into a temporary folder and turns both folders into
// path ids. Loading is left to each test, because one of them checks the answers given before any
// load.
class ObjData : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        // The random part of the name keeps two runs at the same time out of each other's files.
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("qor_objdata_" + juce::Uuid().toString());
        ASSERT_TRUE(dir.getChildFile("pkg").createDirectory());
        dir.getChildFile("obj-qlookup.json").replaceWithText(k_catalogue);
        dir.getChildFile("pkg").getChildFile("my-obj-qlookup.json").replaceWithText(k_package);
        char leaf[MAX_PATH_CHARS] = {0};
        ASSERT_EQ(path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf), 0);
        ASSERT_EQ(path_frompathname(dir.getChildFile("pkg").getFullPathName().toRawUTF8(), &pkg, leaf), 0);
    }
    void TearDown() override { dir.deleteRecursively(); }
    void load()
    {
        t_linklist* packages = linklist_new();
        // The list holds path ids dressed up as pointers. The flag marks them as plain data, so
        // that freeing the list does not treat them as objects.
        linklist_flags(packages, OBJ_FLAG_DATA);
        linklist_append(packages, reinterpret_cast<void*>(static_cast<t_ptr_int>(pkg)));
        // A failed ASSERT leaves only this helper, so the calling test goes on and fails again in
        // its own checks.
        ASSERT_EQ(objdata_load("obj-qlookup.json", folder, packages), QOR_ERR_NONE);
        object_free(packages);
    }

    juce::File dir;
    short folder = 0, pkg = 0;
};

TEST_F(ObjData, NothingAnswersBeforeLoading)
{
    QORTEST_IN_FRESH_PROCESS();   // another test of this program may have loaded the catalogue
    t_linklist* cats = nullptr;
    // Before a load, lookups report an error, the filter gives null instead of an empty table, and
    // membership is simply 0.
    EXPECT_EQ(objdata_getcategories(&cats), QOR_ERR_GENERIC);
    t_objcategory* c = nullptr;
    EXPECT_EQ(objdata_lookupcategory(gensym("Timing"), &c), QOR_ERR_GENERIC);
    EXPECT_EQ(objdata_performfilter(keepAll, nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(objdata_ismemberofcategory(gensym("metro"), gensym("Timing")), 0);
    EXPECT_NE(objdata_load("missing.json", folder, nullptr), QOR_ERR_NONE);
}

TEST_F(ObjData, CategoriesAreSortedAndUnlistedEndsAnEntrysCategories)
{
    load();
    // Ignoring case, "math" sorts before "MIDI" because a comes before i. "Extra" is missing
    // because the package's metro lost to the main one.
    EXPECT_EQ(categoryNames(), (std::vector<std::string>{"Basic", "Interface", "Kux Synthesis", "math", "MIDI", "Timing"}))
        << "case-insensitive order; \"Unlisted\" and the empty name are no categories";
    EXPECT_EQ(inCategory("Timing"), (std::vector<std::string>{"delay", "metro", "pkgthing"}));
    // delay names Math, but only after "Unlisted". expr's "math" does not answer for it either,
    // since the lookup distinguishes case.
    EXPECT_EQ(inCategory("Math"), (std::vector<std::string>{"<none>"})) << "after \"Unlisted\" nothing counts";
    EXPECT_EQ(inCategory("Basic"), (std::vector<std::string>{"button", "expr"}));
    EXPECT_EQ(objdata_ismemberofcategory(gensym("metro"), gensym("Timing")), 1);
    EXPECT_EQ(objdata_ismemberofcategory(gensym("metro"), gensym("Extra")), 0) << "the main file's metro wins";

    t_dictionary* button = nullptr;
    objdata_getobjectbynameincategory(gensym("Interface"), gensym("button"), &button);
    ASSERT_NE(button, nullptr);
    t_symbol* caption = nullptr;
    dictionary_getsym(button, gensym("palette_caption"), &caption);
    EXPECT_EQ(caption, gensym("button")) << "no caption: the name";
    t_atom_long flags = 0;
    dictionary_getlong(button, gensym("flags"), &flags);
    // flags is used again for cycle~ below, where an unread value would still show this 1 instead
    // of the expected 8.
    EXPECT_EQ(flags, 1);
    t_dictionary* cycle = nullptr;
    objdata_getobjectbynameincategory(gensym("Kux Synthesis"), gensym("cycle~"), &cycle);
    ASSERT_NE(cycle, nullptr);
    dictionary_getlong(cycle, gensym("flags"), &flags);
    EXPECT_EQ(flags, 8);
}

TEST_F(ObjData, FiltersListEveryCategoryButUnlistedAndSortBasicFirst)
{
    load();
    struct Only {
        // A static member serves as the callback because a plain function pointer is wanted, which
        // a member function needing an object could not be.
        static long timingish(void*, t_symbol* name, t_symbol*, long, t_symbol* kind)
        {
            return kind == gensym("object") && (name == gensym("delay") || name == gensym("expr") || name == gensym("notein"));
        }
    };
    t_hashtab* r = objdata_performfilter(Only::timingish, nullptr, 0, 0, nullptr);
    ASSERT_NE(r, nullptr);
    long n = 0;
    t_symbol** keys = nullptr;
    // The table hands out its keys in no useful order, so they are copied and sorted. The key
    // array is the caller's to free.
    hashtab_getkeys(r, &n, &keys);
    std::vector<t_symbol*> sorted(keys, keys + n);
    sysmem_freeptr(keys);
    // std::sort needs a comparison that is false for equal elements, so identical symbols are
    // ruled out before the category sort is asked.
    std::sort(sorted.begin(), sorted.end(),
              [](t_symbol* a, t_symbol* b) { return a != b && objdata_categoryname_sort(a, b); });
    std::vector<std::string> got;
    for (t_symbol* s : sorted)
        got.push_back(s->s_name);
    // delay brings Timing and Math, expr brings math and Basic, and notein brings MIDI: five in
    // all. The filter does not stop at "Unlisted" as the category lists do.
    EXPECT_EQ(got, (std::vector<std::string>{"Basic", "MIDI", "Math", "Timing", "math"}))
        << "\"Basic\" first, then byte order; delay counts under Math here";
    t_object* timing = nullptr;
    hashtab_lookup(r, gensym("Timing"), &timing);
    ASSERT_NE(timing, nullptr);
    // The result's Timing holds only what passed the filter, although the catalogue's own Timing
    // has three entries.
    EXPECT_EQ(names(reinterpret_cast<t_objcategory*>(timing)->c_objects), (std::vector<std::string>{"delay"}));
    // Frees the table and its categories but not the entries in them, which the catalogue goes on
    // using. The next line counts them again.
    objdata_freefilterresult(r);
    EXPECT_EQ(inCategory("Timing").size(), 3u) << "the shared entries outlive the result";
}

TEST_F(ObjData, ObjectsJoinExistingCategoriesAndCategoriesCarryBadges)
{
    load();
    objdata_addobjecttocategory(gensym("metro"), gensym("Nowhere"));
    EXPECT_EQ(inCategory("Nowhere"), (std::vector<std::string>{"<none>"})) << "no category is made";
    // An unknown object must leave the category as it was, just as an unknown category is not
    // created.
    objdata_addobjecttocategory(gensym("nosuchobject"), gensym("Timing"));
    EXPECT_EQ(inCategory("Timing").size(), 3u);
    objdata_addobjecttocategory(gensym("button"), gensym("Timing"));
    EXPECT_EQ(inCategory("Timing"), (std::vector<std::string>{"button", "delay", "metro", "pkgthing"}));
    objdata_addobjecttocategory(gensym("button"), gensym("Timing"));
    EXPECT_EQ(inCategory("Timing").size(), 4u) << "once";

    EXPECT_EQ(objdata_classcategorybadge(gensym("metro")), nullptr);
    objdata_setcategorybadge(gensym("Timing"), gensym("new"));
    // The second badge replaces the first, so a category carries one at a time.
    objdata_setcategorybadge(gensym("Timing"), gensym("beta"));
    EXPECT_EQ(objdata_getcategorybadge(gensym("Timing")), gensym("beta"));
    EXPECT_EQ(objdata_classcategorybadge(gensym("metro")), gensym("beta"));
    // expr is in math and Basic, and neither has been given a badge.
    EXPECT_EQ(objdata_classcategorybadge(gensym("expr")), nullptr);
    // The function is also published through its symbol's s_thing, where callers can find it by
    // name. The cast must match the real signature exactly, as nothing checks it.
    auto member = reinterpret_cast<long (*)(t_symbol*, t_symbol*)>(gensym("objdata_ismemberofcategory")->s_thing);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member(gensym("metro"), gensym("Timing")), 1);
}

// Categories added to an entry with a palette while another thread reads the
// palette's category atoms (inside a grace section, as readers without a lock
// do): the reader only ever finds category symbols, never storage the array
// grew out of and gave back (the address sanitizer catches such a read), and
// each addition is there afterwards.
TEST_F(ObjData, CategoriesAddedBesideAReaderOfThePaletteKeepItsAtomsWhole)
{
    load();
    // Enough additions to make the atom array outgrow its storage again and again while the reader
    // is at work.
    constexpr int kAdded = 600;
    t_dictionary* entry = nullptr;
    objdata_getobjectbynameincategory(gensym("Basic"), gensym("button"), &entry);
    ASSERT_NE(entry, nullptr);
    t_object* palette = nullptr;
    ASSERT_EQ(dictionary_getdictionary(entry, gensym("palette"), &palette), QOR_ERR_NONE);
    auto* pd = reinterpret_cast<t_dictionary*>(palette);
    // Symbols are unique per name, so the reader can compare pointers. The list is complete before
    // the thread starts and is not changed afterwards.
    const std::vector<t_symbol*> known = {gensym("Basic"), gensym("Interface"), gensym("Timing")};
    std::atomic<bool> done{false};
    std::atomic<int> strange{0};
    std::thread reader([&] {
        // This acquire pairs with the release store made after the last addition.
        while (!done.load(std::memory_order_acquire)) {
            // The section must cover both fetching the atoms and walking them, since av points
            // into the array's own storage. Opening a new one on each pass keeps the reader from
            // holding up the release of old storage for the whole run.
            const qor::grace::Section section;
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms(pd, gensym("category"), &ac, &av) != QOR_ERR_NONE)
                continue;
            for (long i = 0; i < ac; ++i)
                if (atom_gettype(av + i) != A_SYM ||
                    std::find(known.begin(), known.end(), atom_getsym(av + i)) == known.end())
                    strange.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // The same pair is added each time. The category lists button once, but the palette's atoms
    // grow by one per call.
    for (int n = 0; n < kAdded; ++n)
        objdata_addobjecttocategory(gensym("button"), gensym("Timing"));
    done.store(true, std::memory_order_release);
    // Joining first makes the count final and ends the reader's use of the palette.
    reader.join();
    EXPECT_EQ(strange.load(), 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(pd, gensym("category"), &ac, &av), QOR_ERR_NONE);
    // The two categories from the file plus 600 additions make 602 atoms, with the original first
    // one still in front and an added one at the end.
    ASSERT_EQ(ac, 2 + kAdded);
    EXPECT_EQ(atom_getsym(av), gensym("Basic"));
    EXPECT_EQ(atom_getsym(av + ac - 1), gensym("Timing"));
}

}  // namespace
