// The fast cache's folder entries: files added to and removed from a cached
// folder by hand, a removed file's name answered by another folder's file of
// that name, the newest date of a folder, one folder's dump, and folders
// watched only once someone listens for their changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "console_capture.h"
#include "core/files/path_internal.h"
#include "kernel_boot.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

struct FolderEntries : ::testing::Test {
    Tree& tree = boot();
    t_pathcache_fast* cache = pathcache_fast_new();
    fs::path a = tree.root.parent_path() / "fe_a";
    fs::path b = tree.root.parent_path() / "fe_b";

    void SetUp() override
    {
        ASSERT_NE(cache, nullptr);
        write(a / "same.txt", "a");
        write(a / "only_a.txt", "aa");
        write(b / "same.txt", "b");
        ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);
        ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(b)), 0);
    }
    void TearDown() override
    {
        pathcache_fast_free(cache);
        fs::remove_all(a);
        fs::remove_all(b);
    }
    short find(const char* name)
    {
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name, sizeof buf);
        short path = 0;
        t_fourcc type = 0;
        return pathcache_fast_locatefile(cache, buf, &path, &type, nullptr, 0) == 0 ? path : 0;
    }
};

TEST_F(FolderEntries, AddedAndRemovedFilesAnswerAndLeaveBothTables)
{
    t_folder_entry* fa = pathcache_fast_getfolderentry(cache, idOf(a));
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(pathcache_fast_getfolderentry(cache, idOf(tree.root)), nullptr) << "not cached";
    EXPECT_EQ(pathcache_fast_getfolderentry(nullptr, idOf(a)), nullptr);
    const long before = pathcache_fast_getsize(cache);

    struct AddCase {
        const char* name;
        bool made;
    };
    for (const AddCase& c : {AddCase{"late.qorpat", true}, AddCase{".hidden", false}, AddCase{"", false}}) {
        write(a / (std::string(c.name[0] ? c.name : "empty")), "x");
        EXPECT_EQ(pathcache_fast_addfile(cache, fa, c.name, idOf(a), 0) != nullptr, c.made) << c.name;
    }
    EXPECT_EQ(pathcache_fast_getsize(cache), before + 1);
    EXPECT_EQ(find("LATE.QORPAT"), idOf(a)) << "found by the lower-cased name";
    // a folder entry of another cache is refused
    t_pathcache_fast* other = pathcache_fast_new();
    EXPECT_EQ(pathcache_fast_addfile(other, fa, "x.txt", idOf(a), 0), nullptr);
    pathcache_fast_free(other);

    // the file that answered for "same.txt" leaves: the other folder's answers
    EXPECT_EQ(find("same.txt"), idOf(a));
    t_file_entry* late = pathcache_fast_addfile(cache, fa, "late2.txt", idOf(a), 0);
    ASSERT_NE(late, nullptr);
    folder_entry_removefile(fa, late);
    EXPECT_EQ(find("late2.txt"), 0) << "removed from the file table";
    t_file_entry* dup = pathcache_fast_addfile(cache, fa, "same.txt", idOf(a), 0);
    t_folder_entry* fb = pathcache_fast_getfolderentry(cache, idOf(b));
    folder_entry_removefile(fb, dup);   // not a file of that folder: nothing happens
    EXPECT_EQ(find("same.txt"), idOf(a));
    folder_entry_removefile(fa, dup);
    EXPECT_EQ(find("same.txt"), idOf(a)) << "the first same.txt of folder a still answers";
}

TEST_F(FolderEntries, ADepartingFolderLeavesTheNamesItDoesNotOwn)
{
    EXPECT_EQ(find("same.txt"), idOf(a));
    ASSERT_EQ(pathcache_fast_removefolder(cache, idOf(a)), 0);
    EXPECT_EQ(find("same.txt"), idOf(b)) << "the other folder's file of that name takes over";
    EXPECT_EQ(find("only_a.txt"), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);
    ASSERT_EQ(pathcache_fast_removefolder(cache, idOf(b)), 0);
    EXPECT_EQ(find("same.txt"), idOf(a));
}

// A caller that has just read its folders may look many names up without
// asking the disk again; the answers and their types are those of a checked
// lookup, and once trust ends a file gone from disk is noticed again.
TEST_F(FolderEntries, TrustedLookupsBelieveTheLastReadAndAnswerTheSameTypes)
{
    std::error_code ec;
    fs::create_directories(a / "sub", ec);
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);
    auto type_of = [&](const char* name, short* where) {
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name, sizeof buf);
        t_fourcc type = 0;
        *where = 0;
        return pathcache_fast_locatefile(cache, buf, where, &type, nullptr, 0) == 0 ? type : t_fourcc(0);
    };
    for (const char* name : {"only_a.txt", "sub", "same.txt"}) {
        SCOPED_TRACE(name);
        short checked = 0, trusted = 0;
        const t_fourcc plain = type_of(name, &checked);
        pathcache_fast_trustscans(cache, 1);
        const t_fourcc believed = type_of(name, &trusted);
        pathcache_fast_trustscans(cache, 0);
        EXPECT_NE(plain, 0u);
        EXPECT_EQ(believed, plain);
        EXPECT_EQ(trusted, checked);
    }
    fs::remove(a / "only_a.txt");
    fs::remove(a / "same.txt");
    pathcache_fast_trustscans(cache, 1);
    EXPECT_EQ(find("only_a.txt"), idOf(a)) << "believed while trusting";
    pathcache_fast_trustscans(cache, 0);
    EXPECT_EQ(find("only_a.txt"), 0) << "gone once the disk is asked";
    EXPECT_EQ(find("same.txt"), idOf(b)) << "the other folder's file takes over";
}

TEST_F(FolderEntries, ATrustedLookupAnswersASuffixRegisteredAfterTheRead)
{
    // read while the suffix means nothing, registered afterwards, then looked up trusting the read
    write(a / "late.pcqz", "x");
    write(a / "Upper.PCQZ", "y");
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);
    auto trusted_type = [&](const char* name) {
        char buf[MAX_PATH_CHARS];
        strncpy_zero(buf, name, sizeof buf);
        t_fourcc type = 0;
        short where = 0;
        pathcache_fast_trustscans(cache, 1);
        const short err = pathcache_fast_locatefile(cache, buf, &where, &type, nullptr, 0);
        pathcache_fast_trustscans(cache, 0);
        EXPECT_EQ(err, 0) << name;
        return type;
    };
    EXPECT_EQ(trusted_type("late.pcqz"), 0u);
    fileformat_add(gensym(".pcqz"), gensym("PCQZ"), 0, nullptr, nullptr);
    EXPECT_EQ(trusted_type("late.pcqz"), QOR_FOURCC('P', 'C', 'Q', 'Z'));
    EXPECT_EQ(trusted_type("upper.pcqz"), QOR_FOURCC('P', 'C', 'Q', 'Z'));
    EXPECT_EQ(trusted_type("only_a.txt"), QOR_FOURCC('T', 'E', 'X', 'T'));
}

TEST(SuffixTypes, ASuffixAskedBeforeAndAfterItsRegistrationGetsEachAnswer)
{
    qortest::bootKernel();
    struct Case {
        const char* name;
        t_fourcc type;
        size_t base;
    };
    auto check = [](const Case& c) {
        t_fourcc type = 1;
        size_t base = 0;
        fileformat_typeandbase(c.name, std::strlen(c.name), &type, &base);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    };
    // the same suffix twice in a row before, then twice after, with a plain name between
    for (const Case& c : {Case{"a.pcqy", 0, 6}, Case{"bb.pcqy", 0, 7}, Case{"c.txt", QOR_FOURCC('T', 'E', 'X', 'T'), 1},
                          Case{"noext", 0, 5}})
        check(c);
    check({"d.pcqy", 0, 6});
    fileformat_add(gensym(".pcqy"), gensym("PCQY"), 0, nullptr, nullptr);
    for (const Case& c : {Case{"d.pcqy", QOR_FOURCC('P', 'C', 'Q', 'Y'), 1}, Case{"ee.pcqy", QOR_FOURCC('P', 'C', 'Q', 'Y'), 2},
                          Case{"f.txt", QOR_FOURCC('T', 'E', 'X', 'T'), 1}})
        check(c);
}

// Hundreds of names, short and long, leave the tables in an order unlike the
// one they came in; every name still cached answers from its folder, every
// name gone answers no more, and a folder read again has them all back.
TEST_F(FolderEntries, ManyNamesComeAndGoAndTheRestStillAnswer)
{
    const fs::path many = tree.root.parent_path() / "fe_many";
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i)
        names.push_back(i % 2 ? "f" + std::to_string(i) + ".txt" : "a rather longer file name " + std::to_string(i) + ".txt");
    for (const std::string& n : names)
        write(many / n, "x");
    write(b / names[7], "b");   // a name of both folders: the folder cached first answers
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(b)), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(many)), 0);
    t_folder_entry* fm = pathcache_fast_getfolderentry(cache, idOf(many));
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(find(names[7].c_str()), idOf(b));

    // names added by hand to a second folder, then every third taken out, last first
    const fs::path more = tree.root.parent_path() / "fe_more";
    fs::create_directories(more);
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(more)), 0);
    t_folder_entry* fo = pathcache_fast_getfolderentry(cache, idOf(more));
    std::vector<t_file_entry*> added;
    for (int i = 0; i < 300; ++i) {
        const std::string n = "added " + std::to_string(i) + (i % 2 ? ".txt" : ".qorpat");
        write(more / n, "x");
        added.push_back(pathcache_fast_addfile(cache, fo, n.c_str(), idOf(more), 0));
        ASSERT_NE(added.back(), nullptr) << n;
    }
    for (int i = 299; i >= 0; --i)
        if (i % 3 == 0)
            folder_entry_removefile(fo, added[static_cast<size_t>(i)]);
    for (int i = 0; i < 300; ++i) {
        const std::string n = "ADDED " + std::to_string(i) + (i % 2 ? ".TXT" : ".QORPAT");
        EXPECT_EQ(find(n.c_str()), i % 3 ? idOf(more) : 0) << n;
    }

    // the folder of 400 leaves: its names go, the shared one answers from b
    ASSERT_EQ(pathcache_fast_removefolder(cache, idOf(many)), 0);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(find(names[i].c_str()), i == 7 ? idOf(b) : 0) << names[i];
    for (int i = 1; i < 300; i += 3)
        EXPECT_EQ(find(("added " + std::to_string(i) + (i % 2 ? ".txt" : ".qorpat")).c_str()), idOf(more));
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(many)), 0);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(find(names[i].c_str()), i == 7 ? idOf(b) : idOf(many)) << names[i];
    fs::remove_all(many);
    fs::remove_all(more);
}

TEST_F(FolderEntries, NewestDateAndTheFolderDump)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (a / "only_a.txt").c_str(), times, 0), 0);
    times[1].tv_sec = 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, (a / "same.txt").c_str(), times, 0), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);   // dates are read afresh
    t_folder_entry* fa = pathcache_fast_getfolderentry(cache, idOf(a));
    const t_uint64 newest = folder_entry_getlatestmoddate(fa);
    EXPECT_EQ(newest, t_uint64(2000000000) + 2082844800u) << "seconds since 1904";
    t_uint64 same = 0;
    ASSERT_EQ(pathcache_fast_getfolderlatestmoddate(cache, idOf(a), &same), 0);
    EXPECT_EQ(same, newest);
    EXPECT_EQ(folder_entry_getlatestmoddate(nullptr), 0u);

    qortest::ConsoleCapture capture;
    pathcache_fast_dumpfolder(cache, idOf(a));
    pathcache_fast_dumpfolder(cache, idOf(tree.root));   // not cached: nothing
    const std::vector<std::string> log = capture.syslog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].rfind("folder: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("Linux:" + a.string()), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("'TEXT'"), std::string::npos) << log[1];
    EXPECT_EQ(log[3], std::string(76, '-') + "\n");
}

}  // namespace

namespace {

void count_change(void* userdata, short path)
{
    static_cast<std::vector<short>*>(userdata)->push_back(path);
}

// A cache nobody listens to (a project's) holds no watch on its folders; the
// callback set later watches every folder cached so far and each one added
// after, and a folder read again keeps that watch.
TEST_F(FolderEntries, FoldersAreWatchedOnceSomeoneListens)
{
    for (const fs::path& f : {a, b})
        EXPECT_EQ(folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, idOf(f))), nullptr) << f;
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);
    EXPECT_EQ(folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, idOf(a))), nullptr) << "read again";
    std::vector<short> heard;
    pathacache_fast_setfolderchangedcallback(cache, count_change, &heard);
    for (const fs::path& f : {a, b})
        EXPECT_NE(folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, idOf(f))), nullptr) << f;
    const fs::path c = tree.root.parent_path() / "fe_c";
    write(c / "third.txt", "c");
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(c)), 0);
    void* w = folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, idOf(c)));
    ASSERT_NE(w, nullptr) << "a folder added once someone listens";
    filewatcher_update(w);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], idOf(c));
    pathcache_fast_removefolder(cache, idOf(c));
    fs::remove_all(c);
}

TEST_F(FolderEntries, AFolderReadAgainKeepsItsWatcherAndItsNotices)
{
    std::vector<short> heard;
    pathacache_fast_setfolderchangedcallback(cache, count_change, &heard);
    void* w = folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, idOf(a)));
    ASSERT_NE(w, nullptr);
    write(a / "added_later.txt", "n");
    ASSERT_EQ(pathcache_fast_addfolder(cache, idOf(a)), 0);
    EXPECT_EQ(find("added_later.txt"), idOf(a));
    EXPECT_EQ(folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, idOf(a))), w) << "the same watcher";
    filewatcher_update(w);   // its notice reaches the new folder entry
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], idOf(a));
}

}  // namespace

namespace {

void collectName(void* userdata, const char* name)
{
    static_cast<std::vector<std::string>*>(userdata)->push_back(name);
}

TEST_F(FolderEntries, AFolderReadWithItsSubfoldersNamesThemFromTheSameRead)
{
    // subfolders of every sort beside plain files, read into a fresh folder
    const fs::path c = tree.root.parent_path() / "fe_c";
    write(c / "file.txt", "f");
    write(c / ".hiddenfile", "h");
    fs::create_directories(c / "sub");
    fs::create_directories(c / ".hiddensub");
    fs::create_directory_symlink(c / "sub", c / "linktosub");
    fs::create_symlink(c / "file.txt", c / "linktofile");
    fs::create_symlink(c / "nowhere", c / "dangling");
    std::vector<std::string> names;
    ASSERT_EQ(pathcache_fast_addfolder_withsubfolders(cache, idOf(c), collectName, &names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hiddensub", "linktosub", "sub"}))
        << "every folder or link to one, hidden ones too; no file, no dangling link, no . or ..";
    // the folder itself is cached as a plain add caches it: hidden names left out
    EXPECT_EQ(find("file.txt"), idOf(c));
    EXPECT_EQ(find("linktofile"), idOf(c));
    EXPECT_EQ(find(".hiddenfile"), 0);
    ASSERT_NE(pathcache_fast_getfolderentry(cache, idOf(c)), nullptr);
    // no callback: the same as a plain add; a missing folder fails either way
    EXPECT_EQ(pathcache_fast_addfolder_withsubfolders(cache, idOf(c), nullptr, nullptr), 0);
    EXPECT_EQ(find("file.txt"), idOf(c));
    names.clear();
    const short gone = idOf(c);
    fs::remove_all(c);
    EXPECT_NE(pathcache_fast_addfolder_withsubfolders(cache, gone, collectName, &names), 0);
    EXPECT_TRUE(names.empty());
}

}  // namespace
