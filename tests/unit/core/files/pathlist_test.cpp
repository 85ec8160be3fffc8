// The search-path lists built at start-up from the staged tree, packages,
// lookup by name (default folder, path texts, the fast cache), and folders
// that change on disk while the program runs (through the file watcher).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "path_tree_support.h"
#include "qor/qor_sched.h"
#include "core/sched/sched_internal.h"

namespace {

using namespace pathtree;

// The search lists, the file cache and the watcher's event count belong to the whole process, so a
// folder that one test adds would still be searched by the next. Tests that call path_addpath
// therefore end by removing the same folders. Each test takes its reference to the staged tree
// from boot() and looks names up through locate(). Tests that change the disk read the event count
// first, make the change, and then call settle().
struct SearchPath : ::testing::Test {
    static void SetUpTestSuite() { boot(); }
    Tree& tree = boot();

    // Folds status and folder into one value: the folder's path id when the lookup answers 0, 1
    // when it answers 1 for not found, and -1 for any other result. The name goes both ways, so a
    // caller must set it again before each lookup. An empty type list is passed as a null pointer
    // with count 0, which means no filter by type.
    short locate(std::string& name, const std::vector<t_fourcc>& types, t_fourcc* type = nullptr)
    {
        // The lookup writes the name it found back into its argument, so it gets a writable buffer
        // of full path size instead of the string's own storage.
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name.c_str(), sizeof buf);
        short path = 0;
        t_fourcc t = 0;
        short r = locatefile_extended(buf, &path, &t, types.empty() ? nullptr : types.data(),
                                      static_cast<short>(types.size()));
        name = buf;
        if (type)
            *type = t;
        return r == 0 ? path : short(r == 1 ? 1 : -1);
    }

    // Waits (bounded) until the watcher has seen an event, then runs the
    // scheduler past the one-second delay.
    void settle(long before)
    {
        // Up to 500 sleeps of 10 ms, so about five seconds before giving up. The count passed in
        // must have been read before the change on disk, otherwise an early event is already
        // included and the loop waits for a second one.
        for (int i = 0; i < 500 && filewatcher_eventcount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A fatal assertion in a helper leaves only the helper. The test goes on, and its later
        // expectations then run against lists that were not updated.
        ASSERT_GT(filewatcher_eventcount(), before) << "no change event arrived";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the rest of a burst
        double now = 0;
        scheduler_gettime(nullptr, &now);
        // The scheduler is told a time 1001 ms ahead of its clock, so callbacks put off by one
        // second are due at once and the test need not sleep through the delay.
        sched_takepoll(1, now + 1001);
        scheduler_gettime(nullptr, &now);
        sched_takepoll(1, now + 1001);
    }
};

TEST_F(SearchPath, StartupListsFollowTheTree)
{
    const t_pathlink* search = g_path_pathlist_search;
    // The head of the list is the one position checked here; the folders below are checked for
    // membership, wherever they stand.
    EXPECT_EQ(search->l_path, path_getsupportpath());   // the support folder first
    EXPECT_EQ(path_getsupportpath(), idOf(tree.root / "Yutbek"));
    EXPECT_EQ(path_getapppath(), idOf(tree.root));
    EXPECT_EQ(path_contentspath(), idOf(tree.root / "Qor.app/Contents"));
    EXPECT_TRUE(listed(search, idOf(tree.root / "Yutbek/help")));
    EXPECT_TRUE(listed(search, idOf(tree.root)));
    EXPECT_TRUE(listed(search, idOf(tree.root / "patchers")));
    // the skip list is on only for the support folder's own walk; dot folders and bundles are never listed
    EXPECT_FALSE(listed(search, idOf(tree.root / "Yutbek/docs")));   // the app folder's walk stops at Yutbek
    EXPECT_FALSE(listed(search, idOf(tree.root / "patchers/.git")));
    EXPECT_FALSE(listed(search, idOf(tree.root / "Qor.app")));
    EXPECT_FALSE(listed(search, idOf(tree.root / "Yutbek/externals/plug.qzo")));
    // package subfolders, from the roots in order: ./packages, Documents/Qor/Packages, packages.txt
    EXPECT_TRUE(listed(search, idOf(tree.root / "packages/pkgA/help")));
    EXPECT_TRUE(listed(search, idOf(tree.root / "packages/pkgB/patchers")));
    EXPECT_TRUE(listed(search, idOf(tree.root / "extra_root/pkgC/misc")));
    EXPECT_TRUE(fs::is_directory(tree.home / "Documents/Qor/Packages"));
    EXPECT_EQ(packages_getpackagepath("pkgA"), idOf(tree.root / "packages/pkgA"));
    // An unknown package gives path id 0, where an unknown system folder name further down gives
    // the error -1.
    EXPECT_EQ(packages_getpackagepath("nothere"), 0);
    // the named support folders
    short found = 0;
    ASSERT_EQ(path_sysnameinpath("help", &found), 0);
    EXPECT_EQ(found, idOf(tree.root / "Yutbek/help"));
    EXPECT_EQ(path_sysnameinpath("nosuch", &found), -1);
    // bound names
    EXPECT_EQ(gensym("__pathlist_search__")->s_thing, static_cast<void*>(&g_path_pathlist_search));
}

TEST_F(SearchPath, PackageInfoAndSubfolderContents)
{
    // The dictionary is a clone that belongs to the caller, hence the object_free below.
    t_dictionary* info = packages_cloneinfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(dictionary_hasentry(info, gensym("pkgA")));
    EXPECT_TRUE(dictionary_hasentry(info, gensym("pkgB")));
    object_free(info);

    // This puts a second pkghelp.qorhelp into a package of the last root, so that two packages
    // offer the same key and the collision rule is put to work.
    write(tree.root / "extra_root/pkgC/help/pkghelp.qorhelp", "{}");
    qortest::ConsoleCapture capture;
    t_dictionary* d = nullptr;
    t_linklist* folders = nullptr;
    packages_getsubpathcontents("help", ".qorhelp", 0, &folders, &d);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(dictionary_hasentry(d, gensym("pkghelp")));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN,
                                      "multiple help files named 'pkghelp', only the first one will be used"),
              1u);
    t_atom* av = nullptr;
    long ac = 0;
    ASSERT_EQ(dictionary_getatoms(d, gensym("pkghelp"), &ac, &av), 0);
    // The third atom of an entry is the id of the folder that holds the file. Here it must be
    // pkgA's help folder, because ./packages is scanned before the roots from packages.txt.
    EXPECT_EQ(atom_getlong(av + 2), idOf(tree.root / "packages/pkgA/help"));   // the earlier root wins
    object_free(d);
    linklist_chuck(folders);
    fs::remove_all(tree.root / "extra_root/pkgC/help");   // the packages as the tree made them
}

TEST_F(SearchPath, SubfolderContentsComeOrderedByFirstLetter)
{
    // the first root holds Banana and Cherry, a later root apple and bongo
    write(tree.root / "packages/pkgA/misc/Cherry.qsort", "c");
    write(tree.root / "packages/pkgA/misc/Banana.qsort", "b");
    write(tree.root / "extra_root/pkgC/misc/bongo.qsort", "b");
    write(tree.root / "extra_root/pkgC/misc/apple.qsort", "a");
    t_dictionary* d = nullptr;
    packages_getsubpathcontents("misc", ".qsort", 0, nullptr, &d);
    ASSERT_NE(d, nullptr);
    long n = 0;
    t_symbol** keys = nullptr;
    // Cherry was written first and sits in the earlier root, yet comes last, so neither creation
    // order nor root order decides between different letters. A plain byte comparison would give
    // Banana, Cherry, apple, bongo, since ASCII capitals sort before small letters.
    ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0);
    std::vector<std::string> order;
    for (long i = 0; i < n; ++i)
        order.push_back(keys[i]->s_name);
    // letter case does not count, and Banana (earlier root) stays before bongo
    EXPECT_EQ(order, (std::vector<std::string>{"apple", "Banana", "bongo", "Cherry"}));
    // The key array is released through the dictionary it came from, so this has to happen before
    // the dictionary itself is freed.
    dictionary_freekeys(d, n, keys);
    object_free(d);
}

struct ListCase {
    std::string text;
    std::vector<std::string> entries;
};

TEST_F(SearchPath, PackagesListEntriesEndWithSemicolons)
{
    // The last case gives its length, 7, because the text holds a null byte that would otherwise
    // end the string after "/a;". The parser is handed all seven bytes and still stops at the
    // null, so "/b" is not reported. Line breaks between entries are dropped, and an entry with no
    // text between two semicolons is skipped.
    const std::vector<ListCase> cases = {
        {"/a;\r\n/b;\n\n/c;", {"/a", "/b", "/c"}},
        {"/a;/b", {"/a"}},   // text after the last ';' is ignored
        {"", {}},
        {";;", {}},
        {std::string("/a;\0/b;", 7), {"/a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        packages_parselist(
            c.text.data(), static_cast<long>(c.text.size()),
            [](const char* e, void* arg) {
                // The lambda captures nothing, so the vector that collects the entries travels
                // through the untyped argument instead.
                static_cast<std::vector<std::string>*>(arg)->push_back(e);
                return true;
            },
            &got);
        EXPECT_EQ(got, c.entries) << c.text;
    }
}

TEST_F(SearchPath, BuildingTwiceAddsNothingAndRemovingTakesTheWholeTree)
{
    fs::path top = tree.root.parent_path() / "lists";
    fs::create_directories(top / "a/b/c");
    fs::create_directories(top / "d");
    t_pathlink* list = nullptr;
    short id = idOf(top);
    ASSERT_EQ(path_build(&list, id, 1), 0);
    long n = path_listcount(list);
    // The five entries are the top folder, a, a/b, a/b/c and d. The second build walks the same
    // folders and must find each of them already listed.
    EXPECT_EQ(n, 5);
    path_build(&list, id, 1);
    EXPECT_EQ(path_listcount(list), n);
    EXPECT_EQ(list->l_path, id);
    EXPECT_EQ(list->l_root, id);
    // path_remove without children removes one entry; removing by root takes all
    path_remove(&list, idOf(top / "d"), 0);
    EXPECT_EQ(path_listcount(list), 4);
    // With children, removing a also takes a/b and a/b/c, so the four entries left after d went
    // shrink to the top folder alone.
    path_remove(&list, idOf(top / "a"), 1);
    EXPECT_EQ(path_listcount(list), 1);
    path_build(&list, id, 1);
    // The entries go by their l_root, which path_build set to the top folder's id. One call
    // therefore empties the list, however deep the entries lie.
    path_removefromlist(&list, id);
    EXPECT_EQ(path_listcount(list), 0);

    qortest::ConsoleCapture capture;
    EXPECT_EQ(path_build(&list, idOf("/"), 1), -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "cannot build search path from root directory"));
    // The list was emptied just above, so a null head shows both that removing the last entry
    // resets the pointer and that the refused build added nothing.
    EXPECT_EQ(list, nullptr);

    short before = path_getdefault();
    // 3 is not accepted as a default folder here, and the refused call must leave the earlier
    // default in place.
    path_setdefault(3, 0);
    EXPECT_EQ(path_getdefault(), before);
    // The copy has entries of its own, so freeing it leaves the global search list as it was.
    t_pathlink* copy = path_copylist(g_path_pathlist_search);
    EXPECT_EQ(path_listcount(copy), path_listcount(g_path_pathlist_search));
    path_freelist(copy);
}

TEST_F(SearchPath, PreferenceSlots)
{
    for (long i = 1; i <= 16; ++i)
        path_setprefstring(1, i, gensym("/tmp"), 0, gensym("<none>"));
    EXPECT_EQ(path_expandsearchnames(-1), 26);
    t_symbol* text = nullptr;
    path_getprefstring(1, 17, &text);
    EXPECT_STREQ(text->s_name, "<none>");
    path_getprefstring(1, 3, &text);
    EXPECT_STREQ(text->s_name, "/tmp");   // normalised, kept in its own form
    EXPECT_EQ(path_getprefsize(1), 16);
    // The first argument chooses the kind of path: 1 is the search path and 3 the help path. A
    // return of 1 means that the slot has no folder set.
    EXPECT_EQ(path_getprefstring(3, 0, &text), 1);   // no help path yet
    path_getprefstring(0, 0, &text);
    EXPECT_STREQ(text->s_name, "qor-startup:/");   // normalised like every other text
    path_fillsearchnames(0);
}

TEST_F(SearchPath, LookupTriesSuffixesAndPathTexts)
{
    const std::vector<t_fourcc> patchers = {fourcc("JSON"), fourcc("qorb"), fourcc("TEXT")};
    std::string name = "song";
    // The name has no suffix, so the lookup tries those that belong to the wanted types and hands
    // back the full file name with the folder's id.
    short path = locate(name, patchers);
    EXPECT_EQ(path, idOf(tree.root / "patchers"));
    EXPECT_EQ(name, "song.qorpat");

    // A full path text is split by a successful lookup: the folder comes back as the id, and the
    // name shrinks to its last part.
    name = "Linux:" + (tree.root / "patchers/song.qorpat").string();
    t_fourcc type = 0;
    EXPECT_EQ(locate(name, patchers, &type), idOf(tree.root / "patchers"));
    EXPECT_EQ(name, "song.qorpat");
    EXPECT_EQ(type, fourcc("JSON"));

    // a missing path text is not looked up on the search path by its last name
    name = "Data:/x/song.qorpat";
    EXPECT_EQ(locate(name, patchers), 1);
    EXPECT_EQ(name, "Data:/x/song.qorpat");

    name = "./patchers/song.qorpat";
    EXPECT_EQ(locate(name, patchers), idOf(tree.root / "patchers"));
    name = "./patchers/nosuch";
    EXPECT_EQ(locate(name, patchers), 1);
    // A miss leaves the text as it was given, so the caller can still report the path that was
    // asked for.
    EXPECT_EQ(name, "./patchers/nosuch");

    // files of the support folder and of packages
    name = "thing.qorhelp";
    EXPECT_EQ(locate(name, {}), idOf(tree.root / "Yutbek/help"));
    name = "pkgpatch";
    EXPECT_EQ(locate(name, patchers), idOf(tree.root / "packages/pkgB/patchers"));
    name = "plug";
    EXPECT_EQ(locate(name, {fourcc("iLaX")}, &type), idOf(tree.root / "Yutbek/externals"));
    EXPECT_EQ(name, "plug.qzo");
    EXPECT_EQ(type, fourcc("iLaX"));
}

TEST_F(SearchPath, CachePrefersTheEarlierTypeAndKeepsTheDiskCase)
{
    fs::path a = tree.root.parent_path() / "cache_a";
    fs::path b = tree.root.parent_path() / "cache_b";
    write(a / "foo.qorpat", "{}");
    // This foo.qzo is a folder with contents, a bundle, and the lookup must answer it as if it
    // were a single file.
    write(b / "foo.qzo/Contents/Info.plist", "x");
    write(a / "Case.QORPAT", "{}");
    write(a / ".invisible.txt", "x");
    path_addpath(idOf(a), 0, 0);
    path_addpath(idOf(b), 0, 0);
    std::string name = "foo";
    // Folder a was added first, yet foo.qzo in b wins because iLaX stands before JSON in the type
    // list. With the two types swapped, the same name gives foo.qorpat in a. Type order is thus
    // weighed before folder order.
    EXPECT_EQ(locate(name, {fourcc("iLaX"), fourcc("JSON")}), idOf(b));
    EXPECT_EQ(name, "foo.qzo");
    name = "foo";
    EXPECT_EQ(locate(name, {fourcc("JSON"), fourcc("iLaX")}), idOf(a));
    EXPECT_EQ(name, "foo.qorpat");
    name = "case.qorpat";
    // The match ignores letter case, but the name handed back is spelled as on disk, so it can be
    // used to open the file on a case-sensitive file system.
    EXPECT_EQ(locate(name, {fourcc("JSON")}), idOf(a));
    EXPECT_EQ(name, "Case.QORPAT");
    name = ".invisible.txt";
    // Names that begin with a dot are not found even when asked for exactly and without a type
    // filter.
    EXPECT_EQ(locate(name, {}), 1);

    char buf[MAX_PATH_CHARS] = "foo.qorpat";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_EQ(pathcache_fast_locatefile(path_getcache(), buf, &path, &type, nullptr, 0), 0);
    char* sig = nullptr;
    // The signature is a newly allocated string of 32 characters, which the caller frees with
    // sysmem_freeptr. For an id that the cache does not hold, the call answers -1.
    ASSERT_EQ(pathcache_fast_getfoldersignature(path_getcache(), idOf(a), &sig), 0);
    EXPECT_EQ(std::strlen(sig), 32u);
    sysmem_freeptr(sig);
    EXPECT_EQ(pathcache_fast_getfoldersignature(path_getcache(), 9, &sig), -1);
    path_removepath(idOf(a));
    path_removepath(idOf(b));
}

TEST_F(SearchPath, DuplicatesWarnOnceAndADepartingFolderPromotesTheNext)
{
    fs::path a = tree.root.parent_path() / "dup_a";
    fs::path b = tree.root.parent_path() / "dup_b";
    write(a / "dup.txt", "a");
    write(b / "dup.txt", "b");
    path_addpath(idOf(a), 0, 0);
    path_addpath(idOf(b), 0, 0);
    qortest::ConsoleCapture capture;
    std::string name = "dup.txt";
    EXPECT_EQ(locate(name, {}), idOf(a));
    // The second lookup finds the same two files but must add no second warning, so the count
    // below stays at 1 after both.
    name = "dup.txt";
    EXPECT_EQ(locate(name, {}), idOf(a));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "Warning: you have multiple files in your search path with "
                                                        "the name dup.txt"),
              1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "  using this file: Linux:" + (a / "dup.txt").string()), 1u);
    // the first folder leaves: the other file of that name answers
    path_removepath(idOf(a));
    name = "dup.txt";
    EXPECT_EQ(locate(name, {}), idOf(b));
    // a file deleted behind the cache's back is not found, and leaves the cache
    long before = pathcache_fast_getsize(path_getcache());
    fs::remove(b / "dup.txt");
    name = "dup.txt";
    EXPECT_EQ(locate(name, {}), 1);
    EXPECT_EQ(pathcache_fast_getsize(path_getcache()), before - 1);
    path_removepath(idOf(b));
}

TEST_F(SearchPath, FoldersAddedAndDeletedShowWithoutARestart)
{
    fs::path top = tree.root.parent_path() / "live";
    fs::create_directories(top / "old");
    write(top / "old/old.txt", "o");
    // The 1 asks for subfolders too; without it, old.txt in live/old would not be found.
    path_addpath(idOf(top), 1, 0);
    std::string name = "old.txt";
    ASSERT_EQ(locate(name, {}), idOf(top / "old"));

    long before = filewatcher_eventcount();
    write(top / "fresh/new.txt", "n");
    settle(before);
    name = "new.txt";
    EXPECT_EQ(locate(name, {}), idOf(top / "fresh"));
    EXPECT_TRUE(listed(g_path_pathlist_search, idOf(top / "fresh")));

    // The id is taken while the folder still exists, because its path can no longer be resolved
    // once it is deleted.
    short oldid = idOf(top / "old");
    before = filewatcher_eventcount();
    fs::remove_all(top / "old");
    settle(before);
    EXPECT_FALSE(listed(g_path_pathlist_search, oldid));
    name = "old.txt";
    EXPECT_EQ(locate(name, {}), 1);
    path_removepath(idOf(top));
}

// A change in the application folder or the support folder rescans it; the
// rescan lists new folders but not those the start-up walk skipped, and the
// support folder's own entries stay as its walk made them.
TEST_F(SearchPath, RescansListNewFoldersButNotTheSkippedOnes)
{
    const t_pathlink* search = g_path_pathlist_search;
    ASSERT_FALSE(listed(search, idOf(tree.root / "Yutbek/docs")));
    struct Case {
        // One new folder lies directly in the application folder and one in the support folder, as
        // these two are rescanned by different rules.
        fs::path made;      // a new folder, with a file in it
    } const cases[] = {{tree.root / "rescan_probe"}, {tree.root / "Yutbek/rescan_probe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made.string());
        long before = filewatcher_eventcount();
        write(c.made / "x.txt", "x");
        settle(before);
        // The global head is read again after each rescan instead of using the pointer saved at
        // the top, since entries may have been added or removed meanwhile.
        EXPECT_TRUE(listed(g_path_pathlist_search, idOf(c.made))) << "a new folder is searched";
        EXPECT_FALSE(listed(g_path_pathlist_search, idOf(tree.root / "Yutbek/docs"))) << "skipped at start-up";
        EXPECT_TRUE(listed(g_path_pathlist_search, idOf(tree.root / "Yutbek/help")));
        EXPECT_TRUE(listed(g_path_pathlist_search, idOf(tree.root / "Yutbek/externals")));
        const short gone = idOf(c.made);
        before = filewatcher_eventcount();
        fs::remove_all(c.made);
        settle(before);
        EXPECT_FALSE(listed(g_path_pathlist_search, gone)) << "and leaves with its folder";
    }
}

struct Heard {
    int count = 0;
    std::string name;
};

// The watcher hands back the pointer it was created with, so the Heard object must outlive the
// watcher. The test keeps these objects on its stack and frees the watchers before it returns.
void heard(void* arg, const char* name, short)
{
    auto* h = static_cast<Heard*>(arg);
    ++h->count;
    h->name = name;
}

TEST_F(SearchPath, WatchersDebounceAndCompareTimeAndSize)
{
    fs::path dir = tree.root.parent_path() / "watched";
    write(dir / "w.txt", "one");
    short id = idOf(dir);
    Heard file;
    void* w = filewatcher_new_callback(heard, &file, id, "w.txt");
    filewatcher_start(w);
    Heard folder;
    // The folder is watched as an entry of its parent, next to the watcher on a file inside it.
    // One save can therefore notify both, and the folder's notice carries an empty name.
    void* fw = filewatcher_new_callback(heard, &folder, idOf(tree.root.parent_path()), "watched");
    filewatcher_start(fw);

    long before = filewatcher_eventcount();
    write(dir / "w.txt", "two");
    // "one" and "two" are both 3 bytes long, but "three" is 5, so the size differs from the one
    // seen at the start even if the file's time is too coarse to show the change.
    write(dir / "w.txt", "three");   // two saves within the delay: one notice
    settle(before);
    EXPECT_EQ(file.count, 1);
    EXPECT_EQ(file.name, "w.txt");
    // The folder's notices are checked only for at least one, while the file's count must be
    // exactly 1.
    EXPECT_GE(folder.count, 1);
    EXPECT_EQ(folder.name, "");

    // an event that leaves time and size alone tells the file's owner nothing
    before = filewatcher_eventcount();
    // A new file in the same folder raises a real event, which settle() needs, but w.txt keeps its
    // time and size, so its count stays at 1.
    write(dir / "other.txt", "x");
    settle(before);
    EXPECT_EQ(file.count, 1);

    filewatcher_free(w);
    filewatcher_free(fw);

    qortest::ConsoleCapture capture;
    void* missing = filewatcher_new_callback(heard, &file, id, "absent.txt");
    filewatcher_start(missing);
    EXPECT_EQ(capture.syslogCount("filewatcher_start: file [Linux:" + (dir / "absent.txt").string() +
                                  "] doesn't appear to exist\n"),
              1u);
    filewatcher_free(missing);
}

}  // namespace

namespace {

TEST_F(SearchPath, MessagesSetSearchAndHelpPaths)
{
    fs::path extra = tree.root.parent_path() / "by_message";
    write(extra / "deep/m.txt", "m");
    t_atom av[3];
    atom_setlong(av, 5);
    atom_setsym(av + 1, gensym(extra.c_str()));
    atom_setsym(av + 2, gensym("mine"));
    // The three atoms are the slot number, the folder and its label, and the slot can be read back
    // afterwards with path_getprefstring and path_getpreflabel.
    path_setsearchpath(nullptr, gensym("setsearchpath"), 3, av);
    EXPECT_TRUE(listed(g_path_pathlist_search, idOf(extra / "deep")));
    t_symbol* text = nullptr;
    path_getprefstring(1, 5, &text);
    EXPECT_EQ(std::string(text->s_name), extra.string());
    t_symbol* label = nullptr;
    path_getpreflabel(1, 5, &label);
    EXPECT_STREQ(label->s_name, "mine");
    // The folder has to leave together with its subfolders here. Otherwise deep would still be
    // listed from the recursive message, and the check after the nonrecursive one would fail.
    path_removepath(idOf(extra));

    atom_setsym(av, gensym(extra.c_str()));
    // Now the folder is the first and only atom, without a slot number. The message name alone
    // decides whether subfolders are listed.
    path_setsearchpath(nullptr, gensym("setsearchpath_nonrecursive"), 1, av);
    EXPECT_TRUE(listed(g_path_pathlist_search, idOf(extra)));
    EXPECT_FALSE(listed(g_path_pathlist_search, idOf(extra / "deep")));
    path_removepath(idOf(extra));
    path_fillsearchnames(0);

    // The atom still holds the same folder. The help path takes in subfolders although no message
    // name is given.
    path_sethelppath(nullptr, nullptr, 1, av);
    EXPECT_TRUE(listed(g_path_pathlist_help, idOf(extra / "deep")));
    EXPECT_EQ(path_getprefstring(3, 0, &text), 0);

    // no help path again, as before the test
    path_removepath(idOf(extra));
    atom_setsym(av, gensym("<none>"));
    path_sethelppath(nullptr, nullptr, 1, av);
    EXPECT_EQ(path_getprefstring(3, 0, &text), 1);
}

}  // namespace
