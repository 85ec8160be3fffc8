// Patcher dependencies: declared files without duplicates, "dependencies" and
// "dependency_cache" in the patcher dictionary and back, implicit files with
// their folder, the "dependency" messages and their console texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/files/xpcoll.h"
#include "qor/qor_fileusage.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "patcher_test_support.h"
#include "method_cast.h"

using namespace ptest;

namespace {

// Declares files on patchers in a temporary folder and checks what comes back through the
// functions, the "dependency" message, the saved dictionary, the dependency list and a collective
// written from that list. The Dependencies fixture owns the folder and an empty patcher p.
// DependencyList adds files on disk, a box class that reports files, and a list built from p, so p
// has to be complete before the list is made; a test that declares one more file refreshes the
// list before reading it. That second fixture also changes path settings shared by the process,
// which its teardown undoes before the base removes the folder.
constexpr t_fourcc kText = 0x54455854;   // 'TEXT'

// Turns a dictionary into JSON text so that tests can search it or compare two dictionaries as
// strings. No output gives an empty string, and the text is copied before the writer is freed.
std::string dependencies_jsonOf(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? *h : "";
    object_free(w);
    return s;
}

class Dependencies : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/deps-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char name[MAX_FILENAME_CHARS];
        // The path functions work with a folder number, which this call fills in; the name part is
        // needed for the call but not used.
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        p = newPatcher();
    }
    void TearDown() override
    {
        // The patcher goes before the folder its files are in. The removal is recursive because
        // tests leave files there, and the derived fixture a whole bundle folder.
        object_free(p);
        std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    short folder = 0;
    t_jpatcher* p = nullptr;
};

TEST_F(Dependencies, DeclaredFilesWithoutDuplicates)
{
    EXPECT_EQ(jpatcher_adddependency(p, gensym("notes.txt"), kText), 0);
    EXPECT_EQ(jpatcher_adddependency(p, gensym("notes.txt"), kText), -1) << "same name and type";
    EXPECT_EQ(jpatcher_adddependency(nullptr, gensym("x"), 0), -1);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    EXPECT_EQ(jpatcher_getdependencyindex(p, gensym("notes.txt"), 0), 0) << "type 0 matches any type";
    // Type 0 also works as a wildcard for removal, so the entry goes although it was declared with
    // the type kText.
    EXPECT_EQ(jpatcher_removedependency(p, gensym("notes.txt"), 0), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    EXPECT_EQ(jpatcher_removedependencyat(p, 0), -1);
    // Both outputs start with values that are neither null nor 0, so the checks below show that a
    // failing call resets them.
    t_symbol* name = gensym("stale");
    t_fourcc type = 1;
    EXPECT_EQ(jpatcher_getdependencyat(p, 3, &name, &type), -1);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(type, 0u);
}

TEST_F(Dependencies, SavedAndRestoredThroughThePatcherDictionary)
{
    jpatcher_adddependency(p, gensym("notes.txt"), kText);
    // A second entry of another type lets the test see that order and type survive: after the
    // round trip, index 1 must be this one.
    jpatcher_adddependency(p, gensym("media"), 0x666f6c64);   // 'fold'
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    const std::string text = dependencies_jsonOf(d);
    EXPECT_NE(text.find("\"dependencies\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"dependency_cache\""), std::string::npos) << "a top-level patcher always writes one";
    t_atom a;
    atom_setobj(&a, d);
    // The saved dictionary is the new patcher's single creation argument, the way its contents are
    // restored.
    auto* again = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(again);
    ASSERT_EQ(jpatcher_getnumdependencies(again), 2);
    t_symbol* name = nullptr;
    t_fourcc type = 0;
    jpatcher_getdependencyat(again, 1, &name, &type);
    EXPECT_EQ(name, gensym("media"));
    EXPECT_EQ(type, 0x666f6c64u);
    // Comparing the whole text of a second save covers more than the two entries: anything lost,
    // added or reordered on the way in would show up as a difference.
    t_dictionary* d2 = dictionary_new();
    jpatcher_appendtodictionary(again, d2);
    EXPECT_EQ(dependencies_jsonOf(d2), text) << "the round trip changes nothing";
    object_free(d);
    object_free(d2);
    object_free(again);
}

TEST_F(Dependencies, CacheListsImplicitFilesWithTheirFolderAndExplicitOnes)
{
    // a name no built-in class has ("abs" is one once the built-in objects are registered)
    std::ofstream(dir + "/depabs.qorpat") << R"({"patcher":{"boxes":[]}})";
    std::ofstream(dir + "/notes.txt") << "hello";
    p->p_vol = folder;
    // The box text names the abstraction without folder or suffix, so the folder is made the
    // default while the box is created. The old default is put back at once because it is shared
    // by the process, and the same is done again around the call that writes the cache.
    const short saved = path_getdefault();
    path_setdefault(folder, 0);
    t_object* abs = newobject_fromboxtext(&p->p_ob, "depabs");
    path_setdefault(saved, 0);
    ASSERT_TRUE(abs);
    jpatcher_adddependency(p, gensym("notes.txt"), kText);
    path_setdefault(folder, 0);
    t_dictionary* d = dictionary_new();
    jpatcher_doappenddependencycachetodictionary(p, d, 1);
    path_setdefault(saved, 0);
    const std::string text = dependencies_jsonOf(d);
    object_free(d);
    EXPECT_NE(text.find("\"depabs.qorpat\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"bootpath\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"implicit\" : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"notes.txt\""), std::string::npos) << text;
    // a subpatcher writes no cache
    t_object* pbox = newobject_fromboxtext(&p->p_ob, "p inner");
    // The box text "p inner" makes a box whose object is itself a patcher; that inner patcher is
    // what the next call is given.
    ASSERT_TRUE(pbox);
    t_dictionary* sd = dictionary_new();
    jpatcher_doappenddependencycachetodictionary(reinterpret_cast<t_jpatcher*>(jbox_get_object(pbox)), sd, 1);
    EXPECT_FALSE(dictionary_hasentry(sd, gensym("dependency_cache")));
    object_free(sd);
}

TEST_F(Dependencies, MessagesAndTheirTexts)
{
    qortest::ConsoleCapture capture;
    t_atom av[2];
    atom_setsym(av, gensym("dump"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_TRUE(capture.contains("patcher dependencies:"));
    atom_setsym(av, gensym("add"));
    atom_setsym(av + 1, gensym("notes.txt"));
    object_method_typed(p, gensym("dependency"), 2, av, nullptr);
    atom_setsym(av, gensym("add"));
    // av[1] still holds "notes.txt" from the call before; the count of 1 is what makes this an
    // "add" without an argument.
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);   // no argument: nothing
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    // Clearing between messages matters, because contains() would otherwise also find text from an
    // earlier dump.
    capture.clear();
    atom_setsym(av, gensym("dump"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    // The "add" message named no type, yet the entry is listed with one.
    EXPECT_TRUE(capture.contains("  notes.txt (TEXT)"));
    capture.clear();
    atom_setsym(av, gensym("dumpall"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_TRUE(capture.contains("dependencies: 1 total"));
    EXPECT_TRUE(capture.contains("  name=notes.txt"));
    EXPECT_TRUE(capture.contains("    flags=DEPENDENCY_FLAG_EXPLICIT"));
    atom_setsym(av, gensym("clear"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// A fixture patcher's dependency list: an abstraction, a plug-in class whose
// objects report a sample through "fileusage", and a declared text file;
// named lookups, the filtered size, and the collective built from it.


namespace {

// Packs four characters into a code with the first one in the top byte, so fc("TEXT") equals
// kText. The array of 5 takes four characters and the terminating zero, so a literal of another
// length does not compile, and the cast to uint8_t keeps a negative char from spreading into the
// higher bytes.
constexpr t_fourcc fc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

// Answers "fileusage" for a depuser box. w stands for whoever is collecting the files, and the
// method just hands it on with each name.
void depuser_fileusage(t_object*, void* w)
{
    fileusage_addfile(w, 0, "sample.aif", 0);
    fileusage_addfile(w, 1, "ignored.aif", 0);   // flag 0x1: the list leaves it out
    fileusage_makefolder(w, "media");            // accepted and ignored
}

void* depuser_new(t_symbol*, long, t_atom*)
{
    // The class is looked up when the first object is made, which is after the fixture registered
    // it, and is then kept for later objects.
    static t_class* c = nullptr;
    return object_alloc(c ? c : (c = class_findbyname(gensym("box"), gensym("depuser"))));
}

// Fills p with one source of each sort: a box made from a patcher file, a box whose class reports
// files, and two declared names, one of which has no file on disk. The tests read the resulting
// list through entries() or entry().
class DependencyList : public Dependencies {
protected:
    void SetUp() override
    {
        Dependencies::SetUp();
        std::ofstream(dir + "/depabs2.qorpat") << R"({"patcher":{"boxes":[]}})";
        std::ofstream(dir + "/notes.txt") << "hello notes";
        std::ofstream(dir + "/sample.aif") << "FORM....AIFF";
        std::system(("mkdir -p " + dir + "/depuser.qzo/Contents/Linux-x86_64").c_str());
        // The exclusion key in this property list is what the filtered size test relies on;
        // without it depuser.qzo would count like the other files.
        std::ofstream(dir + "/depuser.qzo/Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist><dict><key>CFBundleExecutable</key><string>depuser</string>"
               "<key>YBKObjectProperties</key><dict><key>ybkexcludefromcollectives</key><string>yes</string>"
               "</dict></dict></plist>";
        // There is no library in this file: the depuser class comes from the class_new call below.
        std::ofstream(dir + "/depuser.qzo/Contents/Linux-x86_64/depuser.so") << "not code";
        path_addpath(folder, 0, 0);
        path_setslowsearching(1);
        // The class stays registered after the test, so the next one in the same process must not
        // make it again. Its folder, however, is new for each test and has to be set every time.
        if (!class_findbyname(gensym("box"), gensym("depuser"))) {
            t_class* c = class_new("depuser", reinterpret_cast<method>(depuser_new), nullptr, sizeof(t_object),
                                   nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(depuser_fileusage), "fileusage", A_CANT, 0);
            class_register(gensym("box"), c);
        }
        // as if its class had come out of a plug-in bundle in that folder
        class_setpath(class_findbyname(gensym("box"), gensym("depuser")), folder);
        p->p_vol = folder;
        saved = path_getdefault();
        // The default folder stays set for the whole test, because the boxes, the list and later
        // refreshes look for their files by name.
        path_setdefault(folder, 0);
        ASSERT_TRUE(newobject_fromboxtext(&p->p_ob, "depabs2"));
        ASSERT_TRUE(newobject_fromboxtext(&p->p_ob, "depuser"));
        jpatcher_adddependency(p, gensym("notes.txt"), kText);
        jpatcher_adddependency(p, gensym("missing.txt"), kText);
        // Made last, since it is built from the boxes and declarations p has at this moment.
        list = dependencylist_new(p);
        ASSERT_TRUE(list);
    }
    // Undoes the shared settings of SetUp: the class's folder, the default folder, slow searching
    // and the entry in the search path. The base comes last because it deletes the folder that
    // these refer to.
    void TearDown() override
    {
        object_free(list);
        class_setpath(class_findbyname(gensym("box"), gensym("depuser")), 0);
        path_setdefault(saved, 0);
        path_setslowsearching(0);
        path_removefromlist(&g_path_pathlist_search, folder);
        Dependencies::TearDown();
    }
    struct Entry {
        std::string name;
        t_fourcc type;
        short path;
        t_atom_long flags;
    };
    // Copies the list into plain records so that a test can compare fields directly. An entry
    // without a name gets an empty string.
    std::vector<Entry> entries()
    {
        std::vector<Entry> out;
        for (long i = 0; i < dependencylist_getsize(list); ++i) {
            Entry e{};
            t_symbol* name = nullptr;
            dependency_getinfo(dependencylist_getindex(list, i), &name, &e.type, &e.flags, &e.path);
            e.name = name ? name->s_name : "";
            out.push_back(e);
        }
        return out;
    }
    // Finds a record by its exact name. The result points into a static vector that the next call
    // fills anew, so a pointer has to be used up before entry() is called again.
    const Entry* entry(const std::string& name)
    {
        static std::vector<Entry> kept;
        kept = entries();
        for (const Entry& e : kept)
            if (e.name == name)
                return &e;
        return nullptr;
    }
    short saved = 0;
    t_object* list = nullptr;
};

TEST_F(DependencyList, EveryNeededFileIsListedWithItsFolder)
{
    struct Want {
        const char* name;
        bool listed;
        bool found;
    };
    // A file that is needed but not on disk stays in the list with folder 0, as missing.txt does,
    // while ignored.aif is not listed at all. The last flag is not looked at for a name that is
    // not listed.
    for (const Want& w : {Want{"depabs2.qorpat", true, true}, Want{"depuser.qzo", true, true},
                          Want{"sample.aif", true, true}, Want{"notes.txt", true, true},
                          Want{"missing.txt", true, false}, Want{"ignored.aif", false, false}}) {
        const Entry* e = entry(w.name);
        ASSERT_EQ(e != nullptr, w.listed) << w.name;
        if (e) {
            // The folder number doubles as the sign of success: the fixture's folder for a file
            // that was found, 0 for one that was not.
            EXPECT_EQ(e->path, w.found ? folder : 0) << w.name;
        }
    }
    EXPECT_EQ(entry("notes.txt")->flags & DEPENDENCY_FLAG_EXPLICIT, DEPENDENCY_FLAG_EXPLICIT);
    // the sample was reported by the plug-in's objects: its source is the class's file
    t_atom* sources = nullptr;
    t_object* sample = dependencylist_getnamed(list, gensym("sample.aif"), nullptr, 0);
    ASSERT_TRUE(sample);
    // The atoms are allocated for the caller. They are freed at the end of the test, after the
    // comparison with the same value read as an attribute.
    ASSERT_EQ(dependency_getsources(sample, &sources), 1);
    EXPECT_EQ(std::string(atom_getsym(sources)->s_name).rfind("depuser", 0), 0u) << atom_getsym(sources)->s_name;

    // a plug-in reads the same through the dependency's attributes
    EXPECT_EQ(object_attr_getsym(sample, gensym("name")), gensym("sample.aif"));
    t_atom_long flags = 0;
    t_fourcc type = 0;
    short path = 0;
    // Null is passed for the name, which was already checked through its attribute.
    dependency_getinfo(sample, nullptr, &type, &flags, &path);
    EXPECT_EQ(object_attr_getlong(sample, gensym("type")), static_cast<t_atom_long>(type));
    EXPECT_EQ(object_attr_getlong(sample, gensym("flags")), flags);
    EXPECT_EQ(object_attr_getlong(sample, gensym("path")), folder);
    // A count of 0 and a null pointer ask the attribute call to allocate the atoms, which is why
    // av is freed below.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(sample, gensym("sources"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), atom_getsym(sources));
    sysmem_freeptr(av);
    sysmem_freeptr(sources);
}

TEST_F(DependencyList, NamedLookupTakesSuffixesOfTheGivenKindsOnly)
{
    // typelist_make fills the caller's array and reports the number of codes in the second
    // variable, so the array has to have room for the whole kind.
    t_fourcc patchers[11];
    short np = 0;
    typelist_make(patchers, TYPELIST_PATCHERS, &np);
    t_fourcc plugins[2];
    short nx = 0;
    typelist_make(plugins, TYPELIST_EXTERNALS, &nx);
    struct Case {
        const char* name;
        const t_fourcc* types;
        short ntypes;
        const char* found;   // null: none
    };
    // The kinds decide which suffixes may complete a name: "depabs2" is found as depabs2.qorpat
    // with the patcher kinds and not with the plug-in kinds. Without kinds the name has to be
    // complete, so "notes.txt" is found and "notes" is not.
    const Case cases[] = {
        {"depabs2", patchers, np, "depabs2.qorpat"},
        {"depabs2", plugins, nx, nullptr},
        {"depuser", plugins, nx, "depuser.qzo"},
        {"notes.txt", nullptr, 0, "notes.txt"},
        {"notes", nullptr, 0, nullptr},
        {"depabs", patchers, np, nullptr},   // a prefix of another name is no match
    };
    for (const Case& c : cases) {
        t_object* d = dependencylist_getnamed(list, gensym(c.name), c.types, c.ntypes);
        t_symbol* name = nullptr;
        if (d)
            dependency_getinfo(d, &name, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::string(name ? name->s_name : ""), std::string(c.found ? c.found : ""))
            << c.name << " " << c.ntypes;
        if (d) {
            // dependencylist_findname tests a single entry, and it has to agree with the lookup
            // that returned this entry.
            EXPECT_TRUE(dependencylist_findname(d, gensym(c.name), c.types, c.ntypes));
        }
    }
}

TEST_F(DependencyList, FilteredSizeLeavesOutExcludedPlugins)
{
    const long all = dependencylist_getsize(list);
    EXPECT_EQ(dependencylist_getfilteredsize(list, 0), all);
    // The second argument turns the exclusion on. With five entries, for instance, the result
    // would be 4, because just the plug-in bundle carries the key; missing.txt still counts
    // although it has no file.
    EXPECT_EQ(dependencylist_getfilteredsize(list, 1), all - 1) << "depuser.qzo is excluded from collectives";
    EXPECT_TRUE(dependencylist_isexcludedfromcollective(dependencylist_getnamed(list, gensym("depuser.qzo"), nullptr, 0)));
    EXPECT_FALSE(dependencylist_isexcludedfromcollective(dependencylist_getnamed(list, gensym("notes.txt"), nullptr, 0)));
    // The first field asks for the exclusion and the second is the running count, which starts at
    // 0 because the function adds to it entry by entry. Walking the list by hand must give the
    // same number as the call above.
    t_dependencylist_filter filter{1, 0};
    for (long i = 0; i < all; ++i)
        dependencylist_getfilteredsize_fun(dependencylist_getindex(list, i), &filter);
    EXPECT_EQ(filter.count, all - 1);
    // a folder found on disk is never counted
    dependencylist_adddependency(list, gensym("deps_folder"), folder, nullptr, 0, 0, gensym("x"), 1);
    t_object* fold = dependencylist_getnamed(list, gensym("deps_folder"), nullptr, 0);
    ASSERT_TRUE(fold);
    EXPECT_EQ(dependencylist_getfilteredsize(list, 0), all + 1) << "not found: it has no folder type";
}

TEST_F(DependencyList, TheBuiltCollectiveReopensWithEveryFoundFile)
{
    qortest::ConsoleCapture capture;
    // A file that cannot be found does not fail the build: the result is 0 even though missing.txt
    // is reported on the console and left out.
    ASSERT_EQ(dependencylist_writecollective(list, "deps.qzf", folder, 0), 0);
    EXPECT_TRUE(capture.contains("Adding file notes.txt"));
    EXPECT_TRUE(capture.contains("Unable to add missing.txt!"));
    t_xpcoll* x = xpcoll_open("deps.qzf", folder, fc("qz@c"), 0, 0, nullptr);
    ASSERT_TRUE(x);
    // The reference taken here is given back by xpcoll_dereference at the end, and the entries are
    // read in between.
    xpcoll_reference(x);
    struct Want {
        const char* name;
        const char* bytes;
    };
    for (const Want& w : {Want{"notes.txt", "hello notes"}, Want{"sample.aif", "FORM....AIFF"},
                          Want{"depabs2.qorpat", R"({"patcher":{"boxes":[]}})"}}) {
        t_xpcentry* e = xpcoll_getnamedentry(x, gensym(w.name));
        ASSERT_TRUE(e) << w.name;
        t_filehandle fh = nullptr;
        // The entry opens as a file of its own, so reading to its end must give the bytes of that
        // entry and nothing of its neighbours.
        ASSERT_EQ(xpcoll_openentry(x, e, &fh), 0) << w.name;
        t_handle h = nullptr;
        sysfile_readtohandle(fh, &h);
        sysfile_close(fh);
        // The string is built from the handle's size, because file contents do not come with a
        // terminating zero.
        EXPECT_EQ(std::string(*h, static_cast<size_t>(sysmem_handlesize(h))), w.bytes) << w.name;
        sysmem_freehandle(h);
        EXPECT_EQ(xpcoll_getentryflags(x, gensym(w.name)) & 0x20, 0) << "normal priority";
    }
    EXPECT_EQ(xpcoll_getnamedentry(x, gensym("missing.txt")), nullptr);
    EXPECT_FALSE(xpcoll_haslowpriority(x));
    xpcoll_dereference(x);
}

TEST_F(DependencyList, ALowPriorityBuildAlwaysHoldsALowPriorityEntry)
{
    struct Case {
        const char* what;
        bool withfiles;
    };
    for (const Case& c : {Case{"every file found", true}, Case{"every file missing", false}}) {
        SCOPED_TRACE(c.what);
        // This patcher has no boxes, so the one declared file decides whether the collective gets
        // any file at all.
        t_jpatcher* q = newPatcher();
        if (c.withfiles)
            jpatcher_adddependency(q, gensym("notes.txt"), kText);
        else
            jpatcher_adddependency(q, gensym("nowhere.txt"), kText);
        t_object* l = dependencylist_new(q);
        // The two rounds write low_a.qzf and low_b.qzf, so the second cannot be satisfied by the
        // file of the first.
        const std::string name = std::string("low_") + (c.withfiles ? "a" : "b") + ".qzf";
        // The last argument 2 asks for low priority, where the test above passes 0. It shows up as
        // bit 0x20 in the flags of the stored entries.
        ASSERT_EQ(dependencylist_writecollective(l, name.c_str(), folder, 2), 0);
        t_xpcoll* x = xpcoll_open(name.c_str(), folder, fc("qz@c"), 0, 0, nullptr);
        ASSERT_TRUE(x);
        xpcoll_reference(x);
        EXPECT_TRUE(xpcoll_haslowpriority(x));
        if (c.withfiles) {
            EXPECT_EQ(xpcoll_getentryflags(x, gensym("notes.txt")) & 0x20, 0x20);
            // The odd name is a filler entry. A stored file already carries the low priority mark,
            // so the filler is left out; with no file stored it is the one entry that can carry
            // the mark.
            EXPECT_EQ(xpcoll_getnamedentry(x, gensym("fff888aaakkkeee")), nullptr);
        } else {
            EXPECT_NE(xpcoll_getnamedentry(x, gensym("fff888aaakkkeee")), nullptr);
        }
        xpcoll_dereference(x);
        object_free(l);
        object_free(q);
    }
}

TEST_F(DependencyList, ADeclaredPatcherFileIsWalkedAndItsDeclarationsAreNotExplicit)
{
    // This file declares deep.txt itself, so deep.txt can enter the list just by reading
    // inner.qorpat.
    std::ofstream(dir + "/inner.qorpat")
        << R"({"patcher":{"boxes":[],"dependencies":[{"name":"deep.txt","type":"TEXT"}]}})";
    std::ofstream(dir + "/deep.txt") << "deep";
    jpatcher_adddependency(p, gensym("inner.qorpat"), 0);
    // The list was built in SetUp, before these files and this declaration existed.
    dependencylist_refresh(list);
    // inner is checked in full before entry() is called for deep.txt, because that call replaces
    // the records inner points into.
    const Entry* inner = entry("inner.qorpat");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->flags & DEPENDENCY_FLAG_EXPLICIT, DEPENDENCY_FLAG_EXPLICIT);
    const Entry* deep = entry("deep.txt");
    ASSERT_TRUE(deep) << "the declared patcher file was walked";
    EXPECT_EQ(deep->path, folder);
    EXPECT_EQ(deep->flags & DEPENDENCY_FLAG_EXPLICIT, 0) << "only the top patcher's own declarations are explicit";
    t_atom* sources = nullptr;
    // The source is the patcher file that declared the name, not the top patcher.
    ASSERT_EQ(dependency_getsources(dependencylist_getnamed(list, gensym("deep.txt"), nullptr, 0), &sources), 1);
    EXPECT_EQ(atom_getsym(sources), gensym("inner.qorpat"));
    sysmem_freeptr(sources);
    EXPECT_EQ(path_getdefault(), folder) << "the walk leaves the default folder as it was";
}

}  // namespace
