// Path ids and the folder table, folder iteration, path texts in every style
// and type, and file and folder operations, on a staged application tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "console_capture.h"
#include "fresh_process.h"
#include "core/files/path_internal.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

// Tests share the tree that boot() returns and leave registered ids behind, so their scratch
// folders go beside tree.root under names of their own, such as twice, many and iter, and state
// like the default folder must be put back.
struct PathLayer : ::testing::Test {
    static void SetUpTestSuite() { boot(); }
    Tree& tree = boot();
    // Puts the volume name before a system path, so /a/b becomes Linux:/a/b. That is the form
    // path_topathname is expected to give; records and system paths are compared without it.
    std::string vol(const fs::path& p) const { return std::string("Linux:") + p.string(); }
};

TEST_F(PathLayer, RegisteringAFolderTwiceGivesOneId)
{
    // beside the application folder, not in it: a new folder in a folder of
    // the search path would make the search path rescan it for later tests
    const fs::path outside = tree.root.parent_path();
    fs::create_directories(outside / "twice");
    // Folder ids are negative, so a value below 0 shows that registering worked. The checks below
    // reach the same folder by other routes and must arrive at this id.
    short a = idOf(outside / "twice");
    ASSERT_LT(a, 0);
    EXPECT_EQ(idOf(outside / "twice/"), a);
    t_pathobject copy{};
    // The copy starts as the registered record. Setting its id to 0 leaves only the folder itself
    // to go by, so the lookup cannot simply hand back the id it was given.
    ASSERT_EQ(pathobject_frompath(&copy, a), 0);
    copy.p_path = 0;   // an unregistered record of the same folder
    EXPECT_EQ(pathobject_lookup(&copy), a);
    // Cleared again so that pathobject_genpath also starts from a record without an id, whatever
    // the lookup left in it. It must find the existing id, not add a second one.
    copy.p_path = 0;
    EXPECT_EQ(pathobject_genpath(&copy), a);
    // a symbolic link names the same folder: the same id
    fs::remove(outside / "twice_link");
    // This call throws when the name already exists, which is why a link left by an earlier run is
    // removed first.
    fs::create_directory_symlink(outside / "twice", outside / "twice_link");
    EXPECT_EQ(idOf(outside / "twice_link"), a);
    fs::remove(outside / "twice_link");
}

TEST_F(PathLayer, TableGrowsPast1024SlotsAndKeepsEveryId)
{
    fs::path many = tree.root.parent_path() / "many";
    std::vector<std::pair<short, std::string>> ids;
    // 1100 registrations go 76 past 1024, so the table has to grow during this loop even if it
    // held nothing before.
    for (int i = 0; i < 1100; ++i) {
        fs::path p = many / std::to_string(i);
        fs::create_directories(p);
        short id = idOf(p);
        ASSERT_LT(id, 0) << i;
        ids.emplace_back(id, p.string());
    }
    // Checked in a second pass, after the last registration. A check inside the loop would miss a
    // record that was lost or changed when the table grew later.
    for (auto& [id, p] : ids) {
        t_pathobject* rec = path_indexlookup(id);
        ASSERT_NE(rec, nullptr);
        // The record holds the system path without a volume name, so it is compared with the plain
        // path and not with vol().
        EXPECT_STREQ(rec->p_ref.r_path, p.c_str());
        EXPECT_EQ(rec->p_path, id);
    }
    fs::remove_all(many);
}

TEST_F(PathLayer, IdZeroIsTheDefaultFolderAndPositiveIdsHaveNoFolder)
{
    // The two results are compared as pointers: id 0 and the default folder's own id must reach
    // the same record, not two equal ones.
    EXPECT_EQ(path_indexlookup(0), path_indexlookup(path_getdefault()));
    // This holds only while no test leaves another default folder behind; UrlsArePercentEncoded
    // changes it and sets it back at its end.
    EXPECT_EQ(path_getdefault(), path_getapppath());
    EXPECT_EQ(path_openfolder(5), nullptr);
    char name[MAX_FILENAME_CHARS];
    short parent = 0;
    EXPECT_EQ(path_getname(5, name, &parent), -1);
    t_uint64 date = 1;
    EXPECT_EQ(path_getmoddate(5, &date), -1);
    short sub = 0;
    EXPECT_EQ(path_getpath(idOf(tree.root / "patchers"), "song.qorpat", &sub), -1);   // a file is no folder
    EXPECT_EQ(path_getname(idOf(tree.root / "patchers"), name, &parent), 0);
    EXPECT_STREQ(name, "patchers");
    EXPECT_EQ(parent, path_getapppath());
    EXPECT_TRUE(path_isroot(idOf("/")));
    EXPECT_FALSE(path_isroot(path_getapppath()));
}

TEST_F(PathLayer, IterationSkipsDSStoreAndShowsBundlesAsFiles)
{
    fs::path f = tree.root.parent_path() / "iter";
    write(f / ".DS_Store", "x");
    write(f / ".dotfile", "x");
    write(f / "plain.txt", "x");
    write(f / "b.qzo/Contents/Info.plist", "x");
    short id = idOf(f);
    // Only the bundle's type depends on the flag: b.qzo is reported as iLaX with 0 and as fold
    // with PATH_REPORTPACKAGEASFOLDER. In both passes .DS_Store is missing and .dotfile is there
    // with type 0.
    for (short flags : {short(0), short(PATH_REPORTPACKAGEASFOLDER)}) {
        // An iterator is used up by one pass, so each flag value opens its own and closes it after
        // the loop.
        t_folderiter* it = path_openfolder(id);
        ASSERT_NE(it, nullptr);
        std::vector<std::pair<std::string, t_fourcc>> seen;
        char name[MAX_PATH_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(it, &type, name, flags))
            seen.emplace_back(name, type);
        path_closefolder(it);
        // The file system promises no order of entries. Sorting the pairs goes by name first, so
        // the expected list has to be written in that order too.
        std::sort(seen.begin(), seen.end());
        std::vector<std::pair<std::string, t_fourcc>> want = {
            {".dotfile", 0},
            {"b.qzo", flags ? fourcc("fold") : fourcc("iLaX")},
            {"plain.txt", fourcc("TEXT")},
        };
        EXPECT_EQ(seen, want) << "flags " << flags;
    }
}

// One call of path_nameconform. An empty want stands for two checks: the result is -1 and the
// output buffer has been emptied.
struct ConformCase {
    std::string text;
    long style;
    long type;
    std::string want;   // "" for a failure
};

TEST_F(PathLayer, TextsConvertBetweenStylesAndTypes)
{
    // The staged tree's place is known only at run time, so the expected texts are built from it.
    std::string app = vol(tree.root);
    std::string home = vol(tree.home);
    // Style 0 writes slashes. A first part with no leading slash is taken as a volume, so "song"
    // gives "song:/" and "ybk/help" gives "ybk:/help". Data:/x has no relative form because it is
    // not on the application's volume. The row with app + "2" begins with the same characters as
    // the application folder but lies outside it, so a bare prefix comparison would wrongly accept
    // it.
    const std::vector<ConformCase> cases = {
        {"/Users/a/b.txt", 0, pathtype_absolute, "Linux:/Users/a/b.txt"},
        {"Linux:/Users/a/b.txt", 0, pathtype_boot, "/Users/a/b.txt"},
        {"Data:/x/y", 0, pathtype_boot, "/Volumes/Data/x/y"},
        {"/Volumes/Data/x/y", 0, pathtype_absolute, "Data:/x/y"},
        {"./patchers/a", 0, pathtype_absolute, app + "/patchers/a"},
        {(app + "/patchers/a"), 0, pathtype_relative, "./patchers/a"},
        {"../patchers/a", 0, pathtype_keep, "./../patchers/a"},
        {"Data:/x", 0, pathtype_relative, ""},
        {"Data:x:y", 0, pathtype_keep, "Data:/x/y"},
        {"Data:/x/y", pathstyle_colon, pathtype_keep, "Data:x:y"},
        {"Data:/x/y", pathstyle_backslash, pathtype_keep, "Data:\\x\\y"},
        {"~/Music", 0, pathtype_absolute, home + "/Music"},
        {(home + "/Music"), 0, pathtype_home, "~:/Music"},
        {"song", 0, pathtype_keep, "song:/"},
        {"/already/system", pathstyle_native, pathtype_system, "/already/system"},
        {"YBK:/help", 0, pathtype_absolute, app + "/Yutbek/help"},
        {(app + "/Yutbek/help"), 0, pathtype_support, "YBK:/help"},
        {(app + "2/Yutbek/help"), 0, pathtype_support, ""},
        {"ybk/help", 0, pathtype_keep, "ybk:/help"},
        {"Desktop:/a", 0, pathtype_relative, ""},
    };
    for (const auto& c : cases) {
        // Starts with other text, so the rows that fail show that the function empties the buffer
        // and does not merely leave it alone.
        char out[MAX_PATH_CHARS] = "junk";
        short r = path_nameconform(c.text.c_str(), out, c.style, c.type);
        EXPECT_EQ(r, c.want.empty() ? -1 : 0) << c.text << " type " << c.type;
        EXPECT_EQ(std::string(out), c.want) << c.text << " style " << c.style << " type " << c.type;
    }
    char out[MAX_PATH_CHARS];
    EXPECT_EQ(path_nameconform(nullptr, out, 0, 0), -1);
    // With the slash the text is 3001 characters long. It must be refused as a whole, with -1 and
    // an empty buffer, not cut to fit.
    std::string huge(3000, 'a');
    EXPECT_EQ(path_nameconform(("/" + huge).c_str(), out, 0, pathtype_absolute), -1);
    EXPECT_STREQ(out, "");
}

TEST_F(PathLayer, SplittingAndSeparators)
{
    char folder[MAX_PATH_CHARS];
    char name[MAX_PATH_CHARS];
    // The final slash is dropped before the split, so b is the name. In "plain/" below, that slash
    // is the only separator: everything goes to the folder and the name stays empty.
    path_splitnames("Data:/a/b/", folder, name);
    EXPECT_STREQ(folder, "Data:/a");
    EXPECT_STREQ(name, "b");
    path_splitnames("plain/", folder, name);
    EXPECT_STREQ(folder, "plain");
    EXPECT_STREQ(name, "");
    path_lastname("Data:/a/b/", name);
    EXPECT_STREQ(name, "b");
    // The only separator is the leading one, so there is no folder part to take off and the whole
    // text comes back as the name.
    path_namefrompathname("/abs", name);
    EXPECT_STREQ(name, "/abs");
    // A slash decides the style even when a colon is present too; a colon counts only when there
    // is neither a slash nor a backslash. A text without separators has no style and gives -1.
    EXPECT_EQ(path_getstyle("a/b:c"), pathstyle_slash);
    EXPECT_EQ(path_getstyle("a:b"), pathstyle_colon);
    EXPECT_EQ(path_getstyle("a:\\b"), pathstyle_backslash);
    EXPECT_EQ(path_getstyle("plain"), -1);
    EXPECT_EQ(path_getseparator("a:/b"), '/');
    EXPECT_EQ(path_getseparator("a:b"), ':');
    // The flag tells whether the text starts from a volume or the root: 0 for a/b, 1 for Data:/b
    // and /b. It starts at -1 so that the 0 must have been written by the call.
    short flag = -1;
    EXPECT_EQ(path_namehasseparators("a/b", &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(path_namehasseparators("Data:/b", &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(path_namehasseparators("/b", &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(path_namehasseparators("plain", &flag), 0);
    // Tells the two relative forms apart: 1 for a leading colon, 2 for a leading "./".
    short form = -1;
    EXPECT_EQ(path_nameisrelative(":a", &form), 1);
    EXPECT_EQ(form, 1);
    EXPECT_EQ(path_nameisrelative("./a", &form), 1);
    EXPECT_EQ(form, 2);
    char text[MAX_PATH_CHARS] = "Data:/a";
    // The separator added follows the style passed in, not the ones already in the text, so a
    // slash path ends in a colon here.
    path_finalseparator(text, pathstyle_colon);
    EXPECT_STREQ(text, "Data:/a:");
    // The folder already ends in a slash, and the result must have one separator before b, not
    // two.
    path_concat(text, "Data:/a/", "b", '/');
    EXPECT_STREQ(text, "Data:/a/b");
}

TEST_F(PathLayer, TextsOfFoldersAndFilesAndBack)
{
    short patchers = idOf(tree.root / "patchers");
    char text[MAX_PATH_CHARS];
    // path_topathname answers only for an item that exists. path_topotentialname builds the same
    // kind of text for a missing one, which is what a caller about to create a file needs.
    ASSERT_EQ(path_topathname(patchers, "song.qorpat", text), 0);
    EXPECT_EQ(std::string(text), vol(tree.root / "patchers/song.qorpat"));
    EXPECT_EQ(path_topathname(patchers, "missing.qorpat", text), -1);
    EXPECT_EQ(path_topotentialname(patchers, "missing.qorpat", text, 0), 0);
    EXPECT_EQ(std::string(text), vol(tree.root / "patchers/missing.qorpat"));
    EXPECT_EQ(path_topathname(3, "x", text), -1);

    short id = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(vol(tree.root / "patchers/song.qorpat").c_str(), &id, name), 0);
    EXPECT_EQ(id, patchers);
    EXPECT_STREQ(name, "song.qorpat");
    // When the text names a folder, all of it goes into the id and the name comes back empty. The
    // text also has no volume name here, unlike the one above, and both forms are accepted.
    ASSERT_EQ(path_frompathname((tree.root / "patchers").c_str(), &id, name), 0);
    EXPECT_EQ(id, patchers);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(path_frompathname((tree.root / "nothing/here").c_str(), &id, name), -1);
    // Only the folder has to exist for the potential form: new.txt is not there, yet its folder's
    // id and its name come back.
    ASSERT_EQ(path_frompotentialpathname((tree.root / "patchers/new.txt").c_str(), &id, name), 0);
    EXPECT_EQ(id, patchers);
    EXPECT_STREQ(name, "new.txt");

    char sys[512];
    ASSERT_EQ(path_toabsolutesystempath(patchers, "song.qorpat", sys), 0);
    EXPECT_EQ(std::string(sys), (tree.root / "patchers/song.qorpat").string());
}

TEST_F(PathLayer, UrlsArePercentEncoded)
{
    write(tree.root / "patchers/My Song#1.html", "<html/>");
    char url[MAX_PATH_CHARS];
    ASSERT_EQ(path_tourl("My Song#1.html", url), -1);   // "#1.html" is the fragment: "My Song" is not there
    write(tree.root / "patchers/My Song 100%.html", "<html/>");
    // path_tourl takes no folder, so a bare name is looked up from the default folder. It is set
    // back below because later tests expect the application folder there.
    path_setdefault(idOf(tree.root / "patchers"), 0);
    ASSERT_EQ(path_tourl("My Song 100%.html#top", url), 0);
    // The blank becomes %20 and the percent sign %25, while "#top" is split off as the fragment
    // before the file is looked up and then added again unchanged.
    EXPECT_EQ(std::string(url), "file://" + (tree.root / "patchers").string() + "/My%20Song%20100%25.html#top");
    EXPECT_EQ(path_tourl("nowhere.html?x=1", url), -1);
    path_setdefault(path_getapppath(), 0);
    char esc[MAX_PATH_CHARS];
    add_percent_escapes("a b#c", esc);
    EXPECT_STREQ(esc, "a%20b#c");
}

TEST_F(PathLayer, CreatingKeepsContentsAndOverwritingCutsTheTail)
{
    short folder = idOf(tree.root.parent_path());
    write(tree.root.parent_path() / "keep.txt", "old contents");
    t_filehandle fh = nullptr;
    // Creating over an existing file opens it without cutting it, so the old contents are still
    // there once the handle is closed.
    ASSERT_EQ(path_createsysfile("keep.txt", folder, fourcc("TEXT"), &fh), 0);
    sysfile_close(fh);
    EXPECT_EQ(read(tree.root.parent_path() / "keep.txt"), "old contents");

    write(tree.root.parent_path() / "short.txt", "new");
    // The source is shorter than the destination, so a missing cut would show: writing "new" over
    // "old contents" without it would leave "new contents".
    EXPECT_EQ(path_overwritefile("short.txt", folder, "keep.txt", fourcc("TEXT")), 0);
    EXPECT_EQ(read(tree.root.parent_path() / "keep.txt"), "new");
    EXPECT_EQ(read(tree.root.parent_path() / "short.txt"), "new");   // the source stays
    // With equal names there is nothing to copy and the answer is 0, although this test makes no
    // file called "same".
    EXPECT_EQ(path_overwritefile("same", folder, "same", 0), 0);

    // Made just before the failing call, since it has to be listening when the error is posted.
    qortest::ConsoleCapture capture;
    // The error number is returned directly here, whereas path_opensysfile below answers -1 and
    // leaves -43 for path_getlasterror.
    EXPECT_EQ(path_overwritefile("absent.txt", folder, "keep.txt", 0), -43);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "absent.txt: error -43 renaming file"));

    // id 0 with a path text of an existing folder creates the file there
    std::string full = (tree.root.parent_path() / "made_by_text.txt").string();
    ASSERT_EQ(path_createsysfile(full.c_str(), 0, 0, &fh), 0);
    t_ptr_uint n = 3;
    sysfile_write(fh, &n, "abc");
    sysfile_close(fh);
    EXPECT_EQ(read(full), "abc");

    // a failed open leaves no handle and the platform's error
    fh = reinterpret_cast<t_filehandle>(1);
    // The handle was set to a non-null value beforehand, so finding it null shows that the failed
    // open cleared it.
    EXPECT_EQ(path_opensysfile("absent.txt", folder, &fh, READ_PERM), -1);
    EXPECT_EQ(fh, nullptr);
    EXPECT_EQ(path_getlasterror(), -43);
    EXPECT_EQ(path_opensysfile("keep.txt", 7, &fh, READ_PERM), -1);   // a collective id: nothing open here
    EXPECT_EQ(fh, nullptr);
}

TEST_F(PathLayer, ANewFileTakesTheRememberedFilesDatesAndPermissions)
{
    const fs::path dir = tree.root.parent_path() / "remembered";
    write(dir / "old.txt", "old");
    ::chmod((dir / "old.txt").c_str(), 0600);
    // The two times differ, so swapping them would be noticed, and both lie far enough back that a
    // file made now cannot match them by chance.
    const struct timespec past[2] = {{1000000000, 0}, {1200000000, 0}};   // access, modification
    // Done after the contents are written, since writing would set the modification time to now
    // again.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old.txt").c_str(), past, 0), 0);
    const short folder = idOf(dir);

    // The remembered file stays in force for later creations until it is cleared with a null name.
    // Without the clearing below, fresh.txt would take the old dates as well.
    path_setexistingfile("old.txt", folder);
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile("new.txt", folder, fourcc("TEXT"), &fh), 0);
    sysfile_close(fh);
    path_setexistingfile(nullptr, 0);
    struct stat st;
    // Looked at only after the handle is closed, because the dates must outlast the writing and
    // closing of the new file.
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private file stays private";

    // without a remembered file a new file is made now
    ASSERT_EQ(path_createsysfile("fresh.txt", folder, fourcc("TEXT"), &fh), 0);
    sysfile_close(fh);
    ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1200000000);
}

TEST_F(PathLayer, ExaminingContentsTellsTextFromBinaryPatchers)
{
    const fs::path dir = tree.root.parent_path() / "sniffed";
    write(dir / "text.pat", "max v2;\n#N vpatcher 10 10;\n");
    // The length is given because the contents hold zero bytes, at which a plain C string would
    // end.
    write(dir / "binary.pat", std::string("\x02\x00\x00\x01binary patcher data", 22));
    const short folder = idOf(dir);
    // The order matters: with sniffing off, both files get the first type, qorb. With it on, the
    // contents decide, and text.pat becomes TEXT.
    const t_fourcc types[] = {fourcc("qorb"), fourcc("TEXT")};
    struct Case {
        const char* name;
        short sniff;
        t_fourcc type;
    };
    for (Case c : std::initializer_list<Case>{{"text.pat", 1, fourcc("TEXT")},
                                              {"binary.pat", 1, fourcc("qorb")},
                                              {"text.pat", 0, fourcc("qorb")},   // by suffix alone: its first type
                                              {"binary.pat", 0, fourcc("qorb")}}) {
        t_fileinfo info;
        ASSERT_EQ(path_extendedfileinfo(c.name, folder, &info, types, 2, c.sniff), 0) << c.name;
        EXPECT_EQ(info.type, c.type) << c.name << " sniff " << c.sniff;
    }
    t_fourcc type = 0;
    ASSERT_EQ(path_getqorfiletype("text.pat", folder, &type), 0);
    EXPECT_EQ(type, fourcc("TEXT"));
    ASSERT_EQ(path_getqorfiletype("binary.pat", folder, &type), 0);
    EXPECT_EQ(type, fourcc("qorb"));

    // A search list of one link, with its other members zeroed, so that only this folder is
    // searched and the result does not depend on the program's search path.
    t_pathlink list = {};
    list.l_path = folder;
    // binary starts at -1, so the 0 expected for the text patcher must come from the search.
    short found = 0, binary = -1;
    ASSERT_EQ(path_searchqorfile(&list, "text.pat", &found, &binary), 0);
    EXPECT_EQ(found, folder);
    EXPECT_EQ(binary, 0);
    ASSERT_EQ(path_searchqorfile(&list, "binary.pat", &found, &binary), 0);
    EXPECT_EQ(binary, 1);
}

TEST_F(PathLayer, NamesComeOutComposed)
{
    // "Café" stored decomposed (e and a combining acute accent) on disk
    const std::string decomposed = "Cafe\xCC\x81", composed = "Caf\xC3\xA9";
    const fs::path dir = tree.root.parent_path() / "nfc" / decomposed;
    write(dir / ("Men" + std::string("u\xCC\x88") + ".txt"), "x");
    const short id = idOf(dir);
    ASSERT_LT(id, 0);
    char name[MAX_FILENAME_CHARS];
    // On disk the accented letter is three bytes, e and CC 81; the name must come back with the
    // two bytes C3 A9. The record, the id and the file reference are tried in turn, since each is
    // a separate way to a name.
    ASSERT_EQ(pathobject_getname(path_indexlookup(id), name), 0);
    EXPECT_EQ(std::string(name), composed);
    short parent = 0;
    ASSERT_EQ(path_getname(id, name, &parent), 0);
    EXPECT_EQ(std::string(name), composed);

    t_fileref f;
    ASSERT_EQ(fileref_frompath(&f, 0, (dir / "Menu\xCC\x88.txt").c_str()), 0);
    f.f_name = nullptr;   // not cached: read from the item's path
    ASSERT_EQ(fileref_getname(&f, name), 0);
    EXPECT_EQ(std::string(name), "Men\xC3\xBC.txt");
}

TEST_F(PathLayer, RootFoldersOfEveryVolume)
{
    EXPECT_TRUE(path_isroot(idOf("/")));
    EXPECT_FALSE(path_isroot(idOf(tree.root)));
    EXPECT_TRUE(path_isroot(-30000)) << "an id without a folder";
    // a mount point is the root folder of its volume
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::string mountpoint;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, devnum, root, point;
        // The fifth field of a mountinfo line is the mount point; the fields after it are not
        // needed.
        fields >> id >> parent >> devnum >> root >> point;
        // a folder mounted from another device than its parent's (not a bind
        // mount of the same file system)
        struct stat st, up;
        // mountinfo writes blanks and similar characters in a path as octal escapes, so a text
        // with a backslash is not the real path and is passed over. The stat calls come before the
        // fields they fill are read. A device number different from that of the folder above marks
        // another volume.
        if (point != "/" && point.find('\\') == std::string::npos && ::stat(point.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode) && ::stat((point + "/..").c_str(), &up) == 0 && up.st_dev != st.st_dev) {
            mountpoint = point;
            break;
        }
    }
    if (mountpoint.empty())
        GTEST_SKIP() << "no mount point besides /";
    const short id = idOf(mountpoint);
    ASSERT_LT(id, 0) << mountpoint;
    EXPECT_TRUE(path_isroot(id)) << mountpoint;
}

TEST_F(PathLayer, FoldersAreMadeCopiedMovedAndDeleted)
{
    short base = idOf(tree.root.parent_path());
    short a = 0;
    ASSERT_EQ(path_createfolder(base, "ops", &a), 0);
    write(tree.root.parent_path() / "ops/inner/f.txt", "f");
    short again = 0;
    // Creating a folder that is already there succeeds and answers its existing id, so callers
    // need not check first.
    EXPECT_EQ(path_createfolder(base, "ops", &again), 0);
    EXPECT_EQ(again, a);
    short copy = 0;
    ASSERT_EQ(path_copyfolder(a, base, "ops_copy", 1, &copy), 0);
    EXPECT_EQ(read(tree.root.parent_path() / "ops_copy/inner/f.txt"), "f");
    // This file is in the copy but not in the source, which is what tells the two calls below
    // apart: merging leaves it, copying again removes it.
    write(tree.root.parent_path() / "ops_copy/extra.txt", "e");
    short merged = 0;
    ASSERT_EQ(path_mergefolder(a, base, "ops_copy", 1, &merged), 0);
    EXPECT_TRUE(fs::exists(tree.root.parent_path() / "ops_copy/extra.txt"));   // merge keeps what was there
    ASSERT_EQ(path_copyfolder(a, base, "ops_copy", 1, &copy), 0);
    EXPECT_FALSE(fs::exists(tree.root.parent_path() / "ops_copy/extra.txt"));   // copy replaces

    short fresh = 0;
    // Unlike path_createfolder, this replaces the folder of that name with an empty one.
    ASSERT_EQ(path_createnewfolder(base, "ops_copy", &fresh), 0);
    EXPECT_TRUE(fs::is_empty(tree.root.parent_path() / "ops_copy"));
    EXPECT_NE(fresh, copy);   // a new folder, a new id

    write(tree.root.parent_path() / "ops/mv.txt", "m");
    EXPECT_EQ(path_movefile(a, "mv.txt", fresh, "moved.txt"), 0);
    EXPECT_EQ(read(tree.root.parent_path() / "ops_copy/moved.txt"), "m");
    EXPECT_EQ(path_renamefile("moved.txt", fresh, "renamed.txt"), 0);
    EXPECT_TRUE(fs::exists(tree.root.parent_path() / "ops_copy/renamed.txt"));
    EXPECT_EQ(path_copyfile(fresh, "renamed.txt", a, "copied.txt"), 0);
    EXPECT_EQ(read(tree.root.parent_path() / "ops/copied.txt"), "m");
    EXPECT_EQ(path_deletefile("copied.txt", a), 0);
    EXPECT_EQ(path_deletefile("copied.txt", a), -1);
    // path_deletefile does not remove a folder with contents; path_deletefolder below takes the
    // folder and what is in it.
    EXPECT_EQ(path_deletefile("inner", a), -1);   // not empty
    EXPECT_EQ(path_deletefolder(a, "inner"), 0);
    EXPECT_FALSE(fs::exists(tree.root.parent_path() / "ops/inner"));
    write(tree.root.parent_path() / "ops/file_not_folder", "x");
    short none = 0;
    EXPECT_EQ(path_createfolder(a, "file_not_folder", &none), -1);

    t_fileinfo info;
    ASSERT_EQ(path_fileinfo("ops", base, &info), 0);
    EXPECT_EQ(info.flags, static_cast<t_uint32>(PATH_FILEINFO_FOLDER));
    EXPECT_EQ(info.type, fourcc("fold"));
    // A bundle is a folder on disk, so it carries both flags, but its type is that of the bundle
    // and not fold.
    ASSERT_EQ(path_fileinfo("plug.qzo", idOf(tree.root / "Yutbek/externals"), &info), 0);
    EXPECT_EQ(info.flags, static_cast<t_uint32>(PATH_FILEINFO_FOLDER | PATH_FILEINFO_PACKAGE));
    EXPECT_EQ(info.type, fourcc("iLaX"));
    t_uint64 size = 0;
    EXPECT_EQ(path_getfilesize("renamed.txt", fresh, &size), 0);
    // The single byte "m" written to mv.txt, which has since been moved to moved.txt and renamed
    // to renamed.txt.
    EXPECT_EQ(size, 1u);
    // 3000000000 is more than a signed 32-bit number can hold (2147483647), so a date squeezed
    // through one would come back changed.
    EXPECT_EQ(path_setfilemoddate("renamed.txt", fresh, 3000000000ULL), 0);
    EXPECT_EQ(path_getfilemoddate("renamed.txt", fresh), 3000000000ULL);
    EXPECT_EQ(path_getfilemoddate("absent", fresh), 0u);
}

// A folder keeps its id when it is renamed or moved, and so do the folders
// inside it: the id answers the new place, and files made through it land
// there, never in a folder made later at the old place.
TEST_F(PathLayer, AMovedFolderKeepsItsIdAtItsNewPlace)
{
    const fs::path base = tree.root.parent_path() / "moving";
    fs::create_directories(base / "dest");
    const short baseId = idOf(base);
    const short destId = idOf(base / "dest");
    ASSERT_TRUE(baseId && destId);
    // The first two go through the layer, which can update its records as it moves the folder. The
    // third uses the file system directly, and the layer learns of it only afterwards.
    enum How { Rename, MoveInto, Outside };
    struct Case {
        How how;
        const char* name;
        fs::path after;   // the folder's new place
    } const cases[] = {
        {Rename, "ren", base / "ren_new"},
        {MoveInto, "mov", base / "dest" / "mov_new"},
        {Outside, "out", base / "out_new"},   // renamed behind the layer's back, then met at its new place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path before = base / c.name;
        fs::create_directories(before / "inner");
        const short id = idOf(before);
        // Registered before the move, so that the check below is about an id that already existed
        // and had to follow its parent.
        const short inner = idOf(before / "inner");
        ASSERT_TRUE(id && inner);
        switch (c.how) {
        case Rename: ASSERT_EQ(path_renamefile(c.name, baseId, c.after.filename().c_str()), 0); break;
        case MoveInto: ASSERT_EQ(path_movefile(baseId, c.name, destId, c.after.filename().c_str()), 0); break;
        case Outside:
            fs::rename(before, c.after);
            // This has to come before a new folder is made at the old place: meeting the moved
            // folder here is what ties the old id to its new path.
            EXPECT_EQ(idOf(c.after), id) << "the same folder, the same id";
            break;
        }
        // something new at the old place is another folder
        fs::create_directories(before);
        // The path text is the same as the moved folder's old one, so an id found by text alone
        // would be wrong.
        EXPECT_NE(idOf(before), id);
        char text[MAX_PATH_CHARS];
        ASSERT_EQ(path_topathname(id, "", text), 0);
        EXPECT_EQ(std::string(text), vol(c.after));
        // Left out for the outside rename, where only the outer folder has been met at its new
        // place and the inner one has not.
        if (c.how != Outside) {
            ASSERT_EQ(path_topathname(inner, "", text), 0);
            EXPECT_EQ(std::string(text), vol(c.after / "inner")) << "a folder inside goes along";
        }
        t_filehandle fh = nullptr;
        ASSERT_EQ(path_createsysfile("made.txt", id, 0, &fh), 0);
        sysfile_close(fh);
        EXPECT_TRUE(fs::exists(c.after / "made.txt"));
        EXPECT_FALSE(fs::exists(before / "made.txt")) << "nothing lands in the folder now at the old place";
        EXPECT_EQ(idOf(c.after), id);
    }
    fs::remove_all(base);
}

// Moving onto an item of the same name replaces a file; a folder there is
// refused with an error naming both places, and both items stay whole, unless
// the caller asked for an empty folder to be replaced.
TEST_F(PathLayer, MovingReplacesFilesButNoFolderUnlessAnEmptyOneIsAskedFor)
{
    const fs::path base = tree.root.parent_path() / "replacing";
    // Clears what a run that stopped early may have left, since the final cleanup is not reached
    // after a failed assertion.
    fs::remove_all(base);
    fs::create_directories(base);
    const short id = idOf(base);
    ASSERT_TRUE(id);
    enum Kind { File, EmptyFolder, FullFolder };
    struct Case {
        const char* what;
        Kind source, destination;
        long flags;
        short result;
        const char* error;   // the words of the error, when refused
    } const cases[] = {
        {"a file onto a file", File, File, 0, 0, nullptr},
        {"a folder onto a file", FullFolder, File, 0, 0, nullptr},
        {"a file onto an empty folder", File, EmptyFolder, 0, -1, "a folder is in the way"},
        {"a folder onto an empty folder", FullFolder, EmptyFolder, 0, -1, "a folder is in the way"},
        {"a file onto an empty folder, asked for", File, EmptyFolder, PATH_MOVE_REPLACEEMPTYFOLDER, 0, nullptr},
        {"a folder onto an empty folder, asked for", FullFolder, EmptyFolder, PATH_MOVE_REPLACEEMPTYFOLDER, 0, nullptr},
        {"a file onto a folder with contents", File, FullFolder, 0, -1, "folder with contents"},
        {"a folder onto a folder with contents", FullFolder, FullFolder, 0, -1, "folder with contents"},
        {"a file onto a folder with contents, empty asked for", File, FullFolder, PATH_MOVE_REPLACEEMPTYFOLDER, -1,
         "folder with contents"},
        {"a folder onto a folder with contents, empty asked for", FullFolder, FullFolder,
         PATH_MOVE_REPLACEEMPTYFOLDER, -1, "folder with contents"},
    };
    // A full folder keeps the text in kept.txt, so content() can later tell by that text whether
    // the moved item or the original one is at a place.
    auto make = [](const fs::path& at, Kind k, const std::string& text) {
        if (k == File)
            write(at, text);
        else if (k == EmptyFolder)
            fs::create_directories(at);
        else
            write(at / "kept.txt", text);
    };
    // The lambda's return type is deduced, so its returns must agree; hence the std::string around
    // the conditional.
    auto content = [](const fs::path& at, Kind k) {
        if (k == File)
            return read(at);
        if (k == EmptyFolder)
            return std::string(fs::is_empty(at) ? "(empty)" : "(not empty)");
        return read(at / "kept.txt");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path from = base / "from", to = base / "to";
        // Both places are cleared for each case, because a refused move leaves the source and a
        // successful one leaves the destination.
        fs::remove_all(from);
        fs::remove_all(to);
        make(from, c.source, "moved");
        make(to, c.destination, "there");
        qortest::ConsoleCapture capture;
        // Cases without flags go through path_movefile and the others through path_movefile_flags,
        // so the plain call is shown to refuse even an empty folder.
        EXPECT_EQ(c.flags ? path_movefile_flags(id, "from", id, "to", c.flags) : path_movefile(id, "from", id, "to"),
                  c.result);
        if (c.result == 0) {
            EXPECT_FALSE(fs::exists(from));
            // Read with the source's kind, since the destination has now become what the source
            // was.
            EXPECT_EQ(content(to, c.source), "moved");
            EXPECT_TRUE(capture.texts().empty()) << ::testing::PrintToString(capture.texts());
        } else {
            EXPECT_EQ(content(from, c.source), "moved") << "the source stays";
            EXPECT_EQ(content(to, c.destination), c.destination == EmptyFolder ? "(empty)" : "there")
                << "the folder stays";
            // The expected words and the destination's path must stand in the same message; two
            // messages with one of them each do not count.
            bool said = false;
            for (const std::string& t : capture.texts())
                said = said || (t.find(c.error) != std::string::npos && t.find(to.string()) != std::string::npos);
            EXPECT_TRUE(said) << "an error naming the destination: " << ::testing::PrintToString(capture.texts());
        }
    }
    fs::remove_all(base);
}

TEST_F(PathLayer, TemporaryFolderAndFiles)
{
    // the temporary folder is made once per run, under the home folder of the
    // moment: a test that ran first may have made it before the staged tree
    QORTEST_IN_FRESH_PROCESS();
    short temp = path_tempfolder();
    ASSERT_LT(temp, 0);
    char text[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(temp, nullptr, text), 0);
    EXPECT_EQ(std::string(text), vol(tree.home / ".config/Yutbek/temp64-qor"));
    EXPECT_EQ(path_tempfolder(), temp);   // reused within the run
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    // With an empty suffix the name made still ends in the dot that comes before a suffix.
    ASSERT_EQ(path_tempfilename("", name, &path), 0);
    EXPECT_EQ(name[std::strlen(name) - 1], '.');
    ASSERT_EQ(path_tempfilename("..txt", name, &path), 0);
    EXPECT_EQ(std::string(name).substr(std::strlen(name) - 4), ".txt");
    short out = 0;
    char tmp[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_copytotempfile(idOf(tree.root / "patchers"), "song.qorpat", &out, tmp), 0);
    EXPECT_TRUE(path_exists(out, tmp));
    path_deletetempfiles();
    EXPECT_FALSE(path_exists(out, tmp));
    // The symbol holds the address of a function without arguments that returns a folder id;
    // calling it must give the same temporary folder.
    EXPECT_EQ(std::string(reinterpret_cast<short (*)()>(gensym("##temppath##")->s_thing)() == temp ? "bound" : ""),
              "bound");

    short qor = path_userqorfolder();
    ASSERT_EQ(path_topathname(qor, nullptr, text), 0);
    EXPECT_EQ(std::string(text), vol(tree.home / "Documents/Qor"));
}

// A second copy of the program, started with this one's environment: it takes
// the temporary folder and ends.
TEST(PathLayerSecondRun, DISABLED_TakesTheTemporaryFolder)
{
    // The test does not use the fixture, so boot() does not stage a tree here and the folders
    // follow from the environment it was started with. These calls do the needed setup before the
    // temporary folder is asked for.
    path_getappfileref();
    path_init();
    path_initprefs();
    EXPECT_LT(path_tempfolder(), 0);
}

TEST_F(PathLayer, TheTemporaryFolderIsMadeAnewUnlessAnotherRunUsesIt)
{
    // The folder is made once per process, so the first call of path_tempfolder has to happen in
    // this test, after left.txt is in place.
    QORTEST_IN_FRESH_PROCESS();
    const fs::path folder = tree.home / ".config/Yutbek/temp64-qor";
    write(folder / "left.txt", "from a run that ended");
    ASSERT_LT(path_tempfolder(), 0);
    EXPECT_FALSE(fs::exists(folder / "left.txt")) << "what an ended run left is deleted";
    write(folder / "mine.txt", "in use");
    // The other process runs while this one still holds the folder. It gets a folder of its own
    // accord or shares this one, but mine.txt must still be there when it has ended.
    ASSERT_EQ(qortest::runTestInNewProcess("PathLayerSecondRun.DISABLED_TakesTheTemporaryFolder"), 0);
    EXPECT_EQ(read(folder / "mine.txt"), "in use") << "a run started beside this one leaves its files";
}

TEST_F(PathLayer, BundleExecutableAndInfo)
{
    // The executable lies in the platform's folder inside Contents, and the call must return both
    // its name and the id of that inner folder, not the bundle's.
    write(tree.root / "Yutbek/externals/plug.qzo/Contents/Linux-x86_64/plug.so", "elf");
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    ASSERT_EQ(path_getbundleexecutable("plug.qzo", idOf(tree.root / "Yutbek/externals"), name, &path), 0);
    EXPECT_STREQ(name, "plug.so");
    EXPECT_EQ(path, idOf(tree.root / "Yutbek/externals/plug.qzo/Contents/Linux-x86_64"));
    ASSERT_EQ(path_getbundleplist("plug.qzo", idOf(tree.root / "Yutbek/externals"), name, &path), 0);
    EXPECT_STREQ(name, "Info.plist");
    short res = 0;
    ASSERT_EQ(path_getappresourcespath(&res), 0);
    EXPECT_EQ(res, idOf(tree.root / "Qor.app/Contents/Resources"));
}

}  // namespace
