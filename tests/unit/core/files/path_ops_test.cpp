// File operations by folder record against their path-id forms: each twin
// answers as its path-id form on a fresh pair of files, a record not yet
// registered works, a record naming nothing fails; the fork, alias and
// resource-file calls answer as "not found" on this platform.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "core/files/path_internal.h"
#include "core/files/xpcoll.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

// Checks that file calls taking a folder record do the same as those taking a path id, and how
// both behave for folders or items they can't find. The fixture gives each test its own folder,
// with one subfolder for each way of calling and one destination for each, and rec is the record
// of the "rec" subfolder. The twin test runs the two forms on equal files, then compares the
// results and the folders left behind. The other tests use the record forms and some path-id calls
// directly.
struct Twins : ::testing::Test {
    Tree& tree = boot();
    fs::path dir;
    short id = 0;
    t_pathobject rec{};

    void SetUp() override
    {
        dir = tree.root / ("twins_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Anything left by a run that ended early would change the listings, so the folder is
        // cleared before it is built.
        fs::remove_all(dir);
        fs::create_directories(dir / "id");
        fs::create_directories(dir / "rec");
        fs::create_directories(dir / "dest_id");
        fs::create_directories(dir / "dest_rec");
        id = idOf(dir / "id");
        // Folder ids are negative in this tree; a zero or positive id would mean the folder was
        // not registered as one.
        ASSERT_LT(id, 0);
        ASSERT_EQ(pathobject_frompath(&rec, idOf(dir / "rec")), 0);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// One operation done by path id in "id" and by folder record in "rec", each
// on its own copy of the same files; the results and the folders after it
// must agree.
struct TwinCase {
    const char* what;
    // A case folds several results into one long, each with its own weight, so that a single
    // comparison covers them all.
    std::function<long(short folder, short dest)> byid;
    std::function<long(const t_pathobject* folder, const t_pathobject* dest)> byrecord;
};

// Describes a folder as one text: a folder's name ends in "/", a file's is followed by "=" and its
// contents. With the starting files this gives "a.txt=alpha;b.txt=bb;sub/;". What is inside a
// subfolder is not shown.
std::string listing(const fs::path& p)
{
    std::string out;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(p))
        names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : "=" + read(e.path())));
    // directory_iterator gives no fixed order, so two equal folders could differ without the sort.
    std::sort(names.begin(), names.end());
    for (auto& n : names)
        out += n + ";";
    return out;
}

TEST_F(Twins, EachTwinAnswersAsItsPathIdForm)
{
    // The value is above 2^31 but below 2^32, so a signed 32-bit step on the way would spoil it.
    const t_uint64 date = 3900000000ULL;   // seconds since 1904
    const std::vector<TwinCase> cases = {
        {"getfilesize",
         [](short f, short) { t_uint64 s = 0; return path_getfilesize("a.txt", f, &s) * 1000 + long(s); },
         [](const t_pathobject* f, const t_pathobject*) {
             t_uint64 s = 0;
             // The error is multiplied by 1000 and the size added: success on "alpha" gives 0 *
             // 1000 + 5 = 5.
             return pathobject_getfilesize(f, "a.txt", &s) * 1000 + long(s);
         }},
        {"setfilemoddate then getfilemoddate",
         [&](short f, short) { return path_setfilemoddate("a.txt", f, date) * 7 + long(path_getfilemoddate("a.txt", f) - date); },
         [&](const t_pathobject* f, const t_pathobject*) {
             // The date set is subtracted from the date read back, so a successful round trip
             // gives 0.
             return pathobject_setfilemoddate(f, "a.txt", date) * 7 + long(pathobject_getfilemoddate(f, "a.txt") - date);
         }},
        {"getfiledatesandsize of a missing file",
         [](short f, short) { t_uint64 m = 9, s = 9; return path_getfiledatesandsize("none", f, nullptr, &m, nullptr, &s) + long(m + s); },
         [](const t_pathobject* f, const t_pathobject*) {
             // Both values start at 9 to show whether a failed call clears them: untouched ones
             // would add 18 to the result.
             t_uint64 m = 9, s = 9;
             return pathobject_getfiledatesandsize(f, "none", nullptr, &m, nullptr, &s) + long(m + s);
         }},
        {"getfilecreationdate",
         [](short f, short) { t_uint64 d = 0; return path_getfilecreationdate("a.txt", f, &d) + (d > 0 ? 10 : 0); },
         [](const t_pathobject* f, const t_pathobject*) {
             t_uint64 d = 0;
             // The two files are made at different moments, so only the presence of a date is
             // compared and not its value.
             return pathobject_getfilecreationdate(f, "a.txt", &d) + (d > 0 ? 10 : 0);
         }},
        {"getfileinfo of a folder and a file",
         [](short f, short) {
             t_fileinfo a{}, b{};
             return path_extendedfileinfo("sub", f, &a, nullptr, 0, 0) * 3 + path_fileinfo("a.txt", f, &b) +
                    long(a.flags) * 100 + (b.type == QOR_FOURCC('T', 'E', 'X', 'T') ? 1000 : 0);
         },
         [](const t_pathobject* f, const t_pathobject*) {
             t_fileinfo a{}, b{};
             // The folder's error counts three times, its flags by hundreds, and 1000 is added
             // when the file's type is 'TEXT'.
             return pathobject_getfileinfo(f, "sub", &a, nullptr, 0, 0) * 3 +
                    pathobject_getfileinfo(f, "a.txt", &b, nullptr, 0, 0) + long(a.flags) * 100 +
                    (b.type == QOR_FOURCC('T', 'E', 'X', 'T') ? 1000 : 0);
         }},
        {"setfileinfo of an existing and a missing item",
         [](short f, short) { t_fileinfo i{}; return path_setfileinfo("a.txt", f, &i) * 2 + path_setfileinfo("none", f, &i); },
         [](const t_pathobject* f, const t_pathobject*) {
             t_fileinfo i{};
             // The weight 2 keeps the two answers apart: a failure on the existing item gives -2,
             // one on the missing item -1.
             return pathobject_setfileinfo(f, "a.txt", &i) * 2 + pathobject_setfileinfo(f, "none", &i);
         }},
        {"copyfile into the destination",
         [](short f, short d) { return path_copyfile(f, "a.txt", d, "copy.txt"); },
         [](const t_pathobject* f, const t_pathobject* d) { return pathobject_copyfile(f, "a.txt", d, "copy.txt"); }},
        {"movefile replacing an item of that name",
         [](short f, short d) { return path_movefile(f, "b.txt", d, "a_moved.txt") * 2 + path_movefile(f, "a.txt", f, "b2.txt"); },
         [](const t_pathobject* f, const t_pathobject* d) {
             // The first move goes to the other folder under a new name; the second stays in the
             // same folder and so works as a rename.
             return pathobject_movefile(f, "b.txt", d, "a_moved.txt") * 2 + pathobject_movefile(f, "a.txt", f, "b2.txt");
         }},
        {"renamefile, and a new name with a separator",
         [](short f, short) { return path_renamefile("a.txt", f, "r.txt") * 2 + path_renamefile("b.txt", f, "x/y"); },
         [](const t_pathobject* f, const t_pathobject*) {
             // A separator in the new name could point into another folder. The listings compared
             // afterwards also show whether b.txt kept its name.
             return pathobject_renamefile(f, "a.txt", "r.txt") * 2 + pathobject_renamefile(f, "b.txt", "x/y");
         }},
        {"deletefile of a file, a full folder and nothing",
         [](short f, short) { return path_deletefile("a.txt", f) * 9 + path_deletefile("sub", f) * 3 + path_deletefile("none", f); },
         [](const t_pathobject* f, const t_pathobject*) {
             // The weights 9, 3 and 1 keep three answers of -1, 0 or 1 apart: a failure on the
             // full folder alone gives -3, on the missing item alone -1.
             return pathobject_deletefile(f, "a.txt") * 9 + pathobject_deletefile(f, "sub") * 3 + pathobject_deletefile(f, "none");
         }},
        {"createfolder new, existing and over a file",
         [](short f, short) {
             short a = 0, b = 0, c = 0;
             long r = path_createfolder(f, "made", &a) * 9 + path_createfolder(f, "made", &b) * 3 +
                      path_createfolder(f, "a.txt", &c);
             return r * 10 + (a && a == b ? 1 : 0);
         },
         [](const t_pathobject* f, const t_pathobject*) {
             short a = 0, b = 0, c = 0;
             long r = pathobject_createfolder(f, "made", &a) * 9 + pathobject_createfolder(f, "made", &b) * 3 +
                      pathobject_createfolder(f, "a.txt", &c);
             // The last digit tells whether making an existing folder again gave the same id, and
             // one that is not 0.
             return r * 10 + (a && a == b ? 1 : 0);
         }},
        {"createfile keeps an existing file's bytes; openfile reads them",
         [](short f, short) {
             t_filehandle h = nullptr;
             long r = path_createsysfile("a.txt", f, 0, &h);
             // The length read through the new handle shows whether the contents survived: 5 for
             // "alpha", 0 if the file was emptied.
             t_ptr_uint n = 0;
             if (h) { sysfile_geteof(h, &n); sysfile_close(h); }
             long o = path_opensysfile("none", f, &h, READ_PERM);
             return r * 100 + long(n) + o * 1000 + (h ? 5000 : 0);
         },
         [](const t_pathobject* f, const t_pathobject*) {
             t_filehandle h = nullptr;
             long r = pathobject_createfile(f, "a.txt", 0, &h);
             t_ptr_uint n = 0;
             if (h) { sysfile_geteof(h, &n); sysfile_close(h); }
             // h still holds the value of the handle closed just above, so 5000 is added unless
             // the failed open sets it to null.
             long o = pathobject_openfile(f, "none", &h, READ_PERM);
             return r * 100 + long(n) + o * 1000 + (h ? 5000 : 0);
         }},
    };
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The operations rename, delete and overwrite, so all four folders are rebuilt for each
        // case and both forms start from the same files.
        for (const char* side : {"id", "rec", "dest_id", "dest_rec"}) {
            fs::remove_all(dir / side);
            fs::create_directories(dir / side / "sub");
            write(dir / side / "sub/inner.txt", "inner");
            write(dir / side / "a.txt", "alpha");
            write(dir / side / "b.txt", "bb");
        }
        t_pathobject dest{};
        // The destination record is made after the rebuild. rec dates from SetUp, so the record
        // has to work for a folder removed and made again at the same path.
        ASSERT_EQ(pathobject_frompath(&dest, idOf(dir / "dest_rec")), 0);
        const long byid = c.byid(idOf(dir / "id"), idOf(dir / "dest_id"));
        const long byrec = c.byrecord(&rec, &dest);
        EXPECT_EQ(byid, byrec);
        // Equal answers are not enough: both forms could report success and leave different files.
        EXPECT_EQ(listing(dir / "id"), listing(dir / "rec"));
        EXPECT_EQ(listing(dir / "dest_id"), listing(dir / "dest_rec"));
    }
}

TEST_F(Twins, AnUnregisteredRecordIsRegisteredAndARecordOfNothingFails)
{
    fs::create_directories(dir / "later");
    write(dir / "later/f.txt", "12345");
    // a record made from the folder's reference alone, with no id yet
    t_pathobject parent{};
    ASSERT_EQ(pathobject_frompath(&parent, idOf(dir)), 0);
    t_pathobject loose{};
    ASSERT_EQ(pathobject_subfolder(&parent, "later", &loose), 0);
    // Clearing the id leaves only the folder's reference, so the call below has to find the folder
    // from that.
    loose.p_path = 0;
    const t_pathobject* later = &loose;
    t_uint64 size = 0;
    EXPECT_EQ(pathobject_getfilesize(later, "f.txt", &size), 0);
    EXPECT_EQ(size, 5u);
    t_pathobject gone = loose;
    // Id, path and inode are all replaced, so nothing in the copy leads back to the real folder.
    gone.p_path = 0;
    gone.p_ref.r_path = "/nonexistent/qor/folder";
    gone.p_ref.r_ino = 0;
    size = 7;
    EXPECT_EQ(pathobject_getfilesize(&gone, "f.txt", &size), -1);
    // The 7 set before the call must be gone: a failure writes 0 and does not leave an old size
    // behind.
    EXPECT_EQ(size, 0u);
    // This call returns the date itself, so its failure shows as 0 and not as -1.
    EXPECT_EQ(pathobject_getfilemoddate(&gone, "f.txt"), 0u);
    EXPECT_EQ(pathobject_deletefile(&gone, "f.txt"), -1);
    EXPECT_EQ(pathobject_getfilesize(nullptr, "f.txt", &size), -1);
}

TEST_F(Twins, ForkAliasAndResourceFileCallsAnswerNotFound)
{
    write(dir / "rec/doc.txt", "doc");
    t_filehandle h = reinterpret_cast<t_filehandle>(&rec);   // a stale value the calls must clear
    EXPECT_EQ(pathobject_createresfile(&rec, "doc.txt", 0, &h), -1);
    EXPECT_EQ(h, nullptr);
    // The call before has set h to null, so it needs a stale value again or the next null check
    // would prove nothing.
    h = reinterpret_cast<t_filehandle>(&rec);
    EXPECT_EQ(pathobject_createresfile_imp(&rec, "new.rsrc", 0, &h), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(fs::exists(dir / "rec/new.rsrc")) << "nothing is made";
    h = reinterpret_cast<t_filehandle>(&rec);
    EXPECT_EQ(pathobject_openresfile(&rec, "doc.txt", &h, READ_PERM), -1);
    EXPECT_EQ(h, nullptr);
    // A null handle pointer is accepted too and gives the same answer.
    EXPECT_EQ(path_openresfile("doc.txt", rec.p_path, nullptr, READ_PERM), -1);
    short ref = 5;
    EXPECT_EQ(path_opendataforkresfile(rec.p_path, "doc.txt", &ref), -1);
    // The failed call puts -1 in ref in place of the 5, where the handle forms above store null.
    EXPECT_EQ(ref, -1);
    EXPECT_EQ(pathobject_setfilealias(&rec, "doc.txt", 1), 0) << "the item exists; no flag is kept";
    EXPECT_EQ(pathobject_setfilealias(&rec, "none", 1), -1);
    t_fileinfo info{};
    ASSERT_EQ(path_fileinfo("doc.txt", rec.p_path, &info), 0);
    // The alias flag is the lowest bit; the setfilealias call that answered 0 above has not set
    // it.
    EXPECT_EQ(info.flags & 1, 0u) << "nothing is an alias here";
    EXPECT_EQ(path_fileisresource("doc.txt", rec.p_path), 0);
    EXPECT_EQ(path_fileisresource("doc.txt", 12000), 0) << "no collective has that volume id";
    // the common creation step makes a data file through the record
    h = nullptr;
    ASSERT_EQ(pathobject_createfile_mac(&rec, "made.txt", 0, &h, 0), 0);
    ASSERT_NE(h, nullptr);
    // The handle belongs to the caller, who has to close it.
    sysfile_close(h);
    EXPECT_TRUE(fs::exists(dir / "rec/made.txt"));
}

TEST_F(Twins, BundleResourceFileIsNamedAfterTheBundle)
{
    // The first bundle holds a resource file with its own base name, the second one with a
    // different name, so only the first can match.
    write(dir / "rec/thing.qzo/Contents/Resources/thing.rsrc", "r");
    write(dir / "rec/bare.qzo/Contents/Resources/other.rsrc", "r");
    char name[MAX_FILENAME_CHARS] = "stale";
    short res = 0;
    ASSERT_EQ(path_getbundleresfile("thing.qzo", rec.p_path, name, &res), 0);
    EXPECT_STREQ(name, "thing.rsrc");
    // The answer comes in two parts: the file name alone, and the id of the Resources folder
    // inside the bundle.
    EXPECT_EQ(res, idOf(dir / "rec/thing.qzo/Contents/Resources"));
    // name and res still hold the first call's results, so the two checks below show that a
    // failure clears both.
    EXPECT_EQ(path_getbundleresfile("bare.qzo", rec.p_path, name, &res), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(res, 0);
    // A bundle that does not exist answers the same as one without a matching file.
    EXPECT_EQ(path_getbundleresfile("missing.qzo", rec.p_path, name, &res), -1);
}

}  // namespace
