// Projects: the category of each file kind, relative paths both ways, project
// files read into projects (each key present, absent or of a wrong type, a
// newer version, a moved project folder, files that are no project at all),
// a written project read back, an interrupted write leaving the old file, and
// lookup inside a project event finding the project's copy first.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "console_capture.h"
#include "core/files/loader_patcher.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the text is complete
// on disk before the caller's next call reads it. An existing file is replaced, which the tests
// use to put a second project file over the first.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a test
// comparing two reads should also check that one of them holds something.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns a path text into the folder number the library works with. 0 stands for failure, which is
// why callers assert that the result is not 0 before they use it.
short folderId(const std::string& path)
{
    short p = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(path.c_str(), &p, name) != 0)
        return 0;
    // When the path splits into a parent folder and a last part, p is the parent, so the last part
    // has to be looked up in it as a subfolder. Without this step "/x/Demo" would give the number
    // of "/x".
    if (name[0]) {
        short sub = 0;
        return path_getpath(p, name, &sub) == 0 ? sub : 0;
    }
    return p;
}

// Gives the absolute path of a folder number without trailing slashes, so that it compares equal
// to the texts the tests build, such as dir + "/data". The size check keeps a lone "/" from
// becoming empty.
std::string folderText(short p)
{
    char t[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(p, "", t);
    std::string s = t;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Looks for a fragment within each captured text instead of the whole text, so the tests don't
// depend on the words around it.
bool posted(const qortest::ConsoleCapture& capture, const std::string& fragment)
{
    for (const std::string& t : capture.texts())
        if (t.find(fragment) != std::string::npos)
            return true;
    return false;
}

// A scratch folder holding one project folder "Demo" with a few files.
class Project : public ::testing::Test {
protected:
    // Builds the folders and files on disk before any project exists, because opening a project
    // reads its folder. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qorproj-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        dir = root + "/Demo";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/patchers").c_str(), 0755);
        mkdir((dir + "/data").c_str(), 0755);
        mkdir((root + "/outside").c_str(), 0755);
        writeText(dir + "/patchers/main.qorpat", "{\"patcher\":{}}");
        writeText(dir + "/data/notes.txt", "notes");
        writeText(root + "/outside/extra.txt", "extra");
        folder = folderId(dir);
        ASSERT_NE(folder, 0);
    }
    // Projects are freed while their folder still exists, and the folder is removed after that. A
    // test that frees a project itself has to clear `made` first, or the project is freed a second
    // time here.
    void TearDown() override
    {
        for (t_project* p : made)
            object_free(p);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    // An `at` of 0 means the fixture's own folder, which works because 0 is no valid folder
    // number. Null results are returned but not recorded, so TearDown has only real projects to
    // free.
    t_project* open(const char* name = "Demo", short at = 0)
    {
        t_project* p = project_new(gensym(name), at ? at : folder, 1);
        if (p)
            made.push_back(p);
        return p;
    }
    void writeProject(const std::string& json) { writeText(dir + "/Demo.qorproj", json); }
    // Adds up all categories, so an item that landed in a category other than the expected one
    // still counts.
    long itemCount(t_project* p)
    {
        long n = 0;
        for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
            n += project_getnumitems(p, c);
        return n;
    }
    // The count takes in the self slot at index 0, so a project without added folders gives 1.
    long slotCount(t_project* p) { return static_cast<long>(linklist_getsize(p->searchpath)); }

    std::string root, dir;
    short folder = 0;
    // The projects TearDown has to free. open() adds to it; projects made by calling project_new
    // directly are not in it.
    std::vector<t_project*> made;
};

TEST(ProjectCategories, EachKindLandsInTheFirstCategoryThatAcceptsIt)
{
    // The kinds cover each index from 0 to 5. "anything" goes to category 5 but "collective" gives
    // -1, so the last category does not take every kind that the earlier ones leave.
    struct Case {
        const char* kind;
        long category;   // -1: refused everywhere
    } cases[] = {
        {"patcher", 0},   {"helpfile", 0},  {"clipping", 0}, {"audiofile", 1}, {"imagefile", 1},
        {"lua", 2},       {"fyxdsp", 2},    {"json", 3},     {"textfile", 3},  {"object", 4},
        {"collective", -1}, {"anything", 5}, {"file", 5},
    };
    // The loops in these tests run up to the constant, so the count given at run time has to agree
    // with it or they would miss categories or go past the end.
    ASSERT_EQ(project_getnumcategories(), PROJECT_NUMCATEGORIES);
    for (const Case& c : cases)
        EXPECT_EQ(project_category_to_index(project_category_for_filekind(c.kind)), c.category) << c.kind;
    t_project_category* cat = nullptr;
    // The name is in capitals and still has to give index 1, the category audiofile and imagefile
    // get above, both as the result and through the pointer. An unknown name gives -1. A null
    // project is accepted for these names.
    EXPECT_EQ(project_resolve_catname(nullptr, "MEDIA", &cat), 1);
    EXPECT_EQ(cat, project_getcategoryreference(1));
    EXPECT_EQ(project_resolve_catname(nullptr, "nothing", &cat), -1);
}

// Guards against an answer remembered by the address of the text. The address is the same in every
// round, so a lookup that compared pointers would answer 3 for "lua" after "json", where 2 is
// right.
TEST(ProjectCategories, TheSameBufferHoldingAnotherKindGetsThatKindsCategory)
{
    // one buffer asked again with other text, and the same kind asked twice in a row
    char kind[32];
    struct Case {
        const char* kind;
        long category;
    } cases[] = {{"json", 3}, {"lua", 2}, {"lua", 2}, {"audiofile", 1}, {"json", 3}, {"collective", -1}, {"json", 3}};
    for (const Case& c : cases) {
        // Copying into the one buffer, and not passing c.kind itself, is what keeps the address
        // the same from round to round.
        strncpy_zero(kind, c.kind, sizeof kind);
        EXPECT_EQ(project_category_to_index(project_category_for_filekind(kind)), c.category) << c.kind;
    }
}

TEST(ProjectRelativePath, FolderAndPathGiveTheRelativeText)
{
    // The row with "/a/bc/" and "/a/bd/f" shares the characters "/a/b", but that ends inside a
    // folder name. The shared part has to go back to "/a/", which leaves one step up for "bc" and
    // then "bd/f". From "/a/b/c/" to "/a/x" two folders are left, so there are two steps up.
    struct Case {
        const char* folder;
        const char* path;
        short result;
        const char* out;
    } cases[] = {
        {"/a/b/", "/a/b/c/d.txt", 0, "./c/d.txt"},
        {"/a/b/", "/a/x/y.txt", 0, "../x/y.txt"},
        {"/a/b/", "/a/b/", 0, "."},
        {"/a/bc/", "/a/bd/f", 0, "../bd/f"},
        {"/a/b/c/", "/a/x", 0, "../../x"},
        {"", "/a/b", -1, ""},
    };
    for (const Case& c : cases) {
        // Filled with other text beforehand, so the row with the empty folder shows that a failing
        // call empties the buffer as well as returning -1.
        char out[2049] = "junk";
        EXPECT_EQ(path_torelativepath(c.folder, c.path, out), c.result) << c.folder << " " << c.path;
        EXPECT_STREQ(out, c.out) << c.folder << " " << c.path;
    }
}

TEST_F(Project, RelativeTextsResolveFromAFolderWithEitherSeparator)
{
    mkdir((dir + "/data/deep").c_str(), 0755);
    writeText(dir + "/data/deep/x.txt", "x");
    // Relative texts are resolved from Demo/data/deep, two levels below the project folder, so
    // "../.." leads back to Demo and "patchers" is found from there.
    const short deep = folderId(dir + "/data/deep");
    ASSERT_NE(deep, 0);
    // An empty `name` marks a text that leads to a folder and not to a file; `folder` is then the
    // folder itself and not the one that holds the file.
    struct Case {
        const char* text;
        const char* name;
        std::string folder;
    } cases[] = {
        {"../../patchers/main.qorpat", "main.qorpat", dir + "/patchers"},
        {"..\\..\\patchers\\main.qorpat", "main.qorpat", dir + "/patchers"},
        {"./x.txt", "x.txt", dir + "/data/deep"},
        {"x.txt", "x.txt", dir + "/data/deep"},
        {"..", "", dir + "/data"},
    };
    // a text whose first separator is neither "/" nor a backslash is refused
    for (const char* text : {"..:..:patchers:main.qorpat", "x.txt:", "a:b/c"}) {
        // Both outputs start with values no failure should leave behind, so the checks show that a
        // refused text resets the name to "" and the folder to 0.
        char name[MAX_FILENAME_CHARS] = "junk";
        short at = 7;
        EXPECT_NE(path_fromrelativepath(deep, text, name, &at), 0) << text;
        EXPECT_EQ(at, 0) << text;
        EXPECT_STREQ(name, "") << text;
    }
    for (const Case& c : cases) {
        char name[MAX_FILENAME_CHARS] = "junk";
        short at = 0;
        ASSERT_EQ(path_fromrelativepath(deep, c.text, name, &at), 0) << c.text;
        // A text for a folder may come back as the folder's number with an empty name, or as its
        // parent with the folder's name. The second branch joins the parts when there is a name,
        // so both forms compare equal to c.folder.
        if (c.name[0]) {
            EXPECT_STREQ(name, c.name) << c.text;
            EXPECT_EQ(folderText(at), c.folder) << c.text;
        } else {
            EXPECT_EQ(name[0] ? folderText(at) + "/" + name : folderText(at), c.folder) << c.text;
        }
    }
}

TEST_F(Project, ProjectFilesReadIntoItemsSlotsAndFlags)
{
    const std::string outside = root + "/outside";
    // Each row is one project file and what opening it must give. The first row has three items,
    // main.qorpat, notes.txt and extra.txt, and two slots, the self slot and "out". A newer
    // version, an unknown category and a missing file still load; a wrong name, a value of a wrong
    // type or broken JSON refuses the whole file.
    struct Case {
        const char* what;
        std::string json;
        long items;          // -1: file refused, project as new
        long slots;          // including the self slot
        const char* posted;  // a console text that must appear, or ""
    } cases[] = {
        {"every key",
         "{\"name\":\"Demo\",\"version\":1,\"creationdate\":3000000000,\"modificationdate\":3000000100,"
         "\"viewrect\":[10,20,400,600],\"autoorganize\":0,\"hideprojectwindow\":1,\"showdependencies\":0,"
         "\"autolocalize\":1,\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\",\"local\":1,"
         "\"toplevel\":1}},\"data\":{\"notes.txt\":{\"kind\":\"textfile\",\"local\":1},\"extra.txt\":{\"kind\":"
         "\"textfile\",\"singleton\":{\"bootpath\":\"" + outside + "\"}}}},\"layout\":{},\"searchpath\":{\"0\":{"
         "\"bootpath\":\"" + outside + "\",\"label\":\"out\",\"recursive\":1,\"enabled\":0}},\"detailsvisible\":1,"
         "\"preferlocal\":0}",
         3, 2, ""},
        {"no keys at all", "{}", 0, 1, ""},
        {"newer version", "{\"name\":\"Demo\",\"version\":7,\"contents\":{}}", 0, 1,
         "project Demo created with a newer version of Qor"},
        {"unknown category", "{\"contents\":{\"stuff\":{\"notes.txt\":{\"kind\":\"textfile\",\"local\":1}}}}", 1, 1,
         "invalid category stuff in project Demo"},
        {"missing file stays as a missing item",
         "{\"contents\":{\"data\":{\"gone.txt\":{\"kind\":\"textfile\",\"local\":1}}}}", 1, 1, ""},
        {"wrong name", "{\"name\":\"Other\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"textfile\"}}}}", -1, 1,
         "wrong name"},
        {"version is text", "{\"version\":\"one\",\"contents\":{\"data\":{\"notes.txt\":{}}}}", -1, 1,
         "Demo.qorproj"},
        {"contents is a list", "{\"contents\":[1,2]}", -1, 1, "Demo.qorproj"},
        {"viewrect of three numbers", "{\"viewrect\":[1,2,3],\"contents\":{\"data\":{\"notes.txt\":{}}}}", -1, 1,
         "Demo.qorproj"},
        {"an item's local is text", "{\"contents\":{\"data\":{\"notes.txt\":{\"local\":\"yes\"}}}}", -1, 1,
         "Demo.qorproj"},
        {"a slot is a number", "{\"searchpath\":{\"0\":5},\"contents\":{\"data\":{\"notes.txt\":{}}}}", -1, 1,
         "Demo.qorproj"},
        {"not JSON", "this is no project", -1, 1, "Demo.qorproj"},
        {"truncated", "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"text", -1, 1,
         "Demo.qorproj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file has to be in place before open(), since the project reads Demo.qorproj while it
        // is being made.
        writeProject(c.json);
        const std::string before = readText(dir + "/Demo.qorproj");
        // Made before open() because the messages looked for are posted during the load. A new
        // capture in each round keeps the texts of earlier rows from satisfying this one.
        qortest::ConsoleCapture capture;
        t_project* p = open();
        ASSERT_TRUE(p);
        EXPECT_EQ(itemCount(p), c.items < 0 ? 0 : c.items);
        EXPECT_EQ(slotCount(p), c.slots);
        if (c.posted[0]) {
            EXPECT_TRUE(posted(capture, c.posted)) << c.posted;
        }
        // A refused file must leave nothing half read. In the row with three viewrect numbers a
        // partly applied list would set the width to 3, while a new project has 300, and
        // autoorganize has to be 1 as in a new project.
        if (c.items < 0) {
            EXPECT_EQ(p->autoorganize, 1);
            EXPECT_EQ(p->viewrect.width, 300);
            EXPECT_EQ(readText(dir + "/Demo.qorproj"), before) << "a refused file is left as it was";
        }
        // The self slot has to be at index 0 in every case, also after a refused file or one that
        // brings slots of its own, because the tests and the slot functions address it by that
        // index.
        EXPECT_EQ(static_cast<t_project_searchpath_entry*>(linklist_getindex(p->searchpath, 0))->self, 1);
    }
}

TEST_F(Project, NamesWithALongLastPartAreLookedUpWithoutHarm)
{
    // Long last parts behind each kind of separator, meant to go past buffers sized for a file
    // name. The fourth is longer than MAX_PATH_CHARS as a whole, so it also covers a name cut to
    // fit the buffer below.
    const std::string names[] = {
        "a:" + std::string(600, 'x'),
        "a/" + std::string(2000, 'x'),
        "a\\" + std::string(1500, 'x'),
        "/deep/" + std::string(MAX_PATH_CHARS + 100, 'x'),
    };
    // names[0] is used here because it holds no character that JSON would need escaped, so it can
    // go into the text as it is.
    writeProject("{\"name\":\"Demo\",\"contents\":{\"code\":{\"" + names[0] + "\":{\"kind\":\"lua\"}}}}");
    t_project* p = open();
    ASSERT_TRUE(p);
    EXPECT_EQ(itemCount(p), 1) << "the item is read, found missing";
    for (const std::string& n : names) {
        SCOPED_TRACE(n.substr(0, 8));
        char name[MAX_PATH_CHARS];
        strncpy_zero(name, n.c_str(), sizeof name);
        // Taken from the buffer after the copy, not from n, because the longest name was cut
        // there. The check afterwards compares with what the function was really given.
        const std::string asked = name;
        short path = 0;
        t_fourcc type = 0;
        long local = 1;
        // The name buffer is both input and output: a successful lookup may write another spelling
        // into it, so a failing one has to put back whatever it changed while splitting the name.
        EXPECT_NE(project_locatefile_flags(p, name, &path, &type, nullptr, 0, &local, 0), 0);
        EXPECT_EQ(std::string(name), asked) << "a name not found is given back as asked";
    }
}

TEST_F(Project, TheSearchPathMessagesAnswerAsTheirFunctions)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    const std::string outside = root + "/outside";
    mkdir((root + "/second").c_str(), 0755);
    t_atom a[2];
    atom_setsym(a, gensym(outside.c_str()));
    atom_setlong(a + 1, 0);
    EXPECT_GE(project_searchpath_add(p, nullptr, 2, a), 0);
    atom_setsym(a, gensym((root + "/second").c_str()));
    EXPECT_GE(project_searchpath_add(p, nullptr, 1, a), 0);
    // With no arguments there is no folder to add, so the call fails and the count stays at three:
    // the self slot, "outside" at index 1 and "second" at index 2.
    EXPECT_EQ(project_searchpath_add(p, nullptr, 0, a), -1) << "no folder";
    ASSERT_EQ(slotCount(p), 3);
    // Looks the slot up anew on each call, because reordering and removing change which slot is at
    // an index.
    auto slot = [&](long i) { return static_cast<t_project_searchpath_entry*>(linklist_getindex(p->searchpath, i)); };

    // The calls run while the array is being filled, in the order of the rows, and each works on
    // what the earlier ones left. Slot 1, "outside", becomes recursive, slot 2, "second", is
    // switched off, and then slot 2 moves to index 1. The order is then self, "second", "outside".
    // Changing the order of the rows changes the checks below.
    struct Case {
        const char* what;
        t_atom_long result, expected;
    } cases[] = {
        {"recursive on a slot", project_searchpath_recursive(p, 1, 1), 0},
        {"recursive on the self slot", project_searchpath_recursive(p, 0, 1), -1},
        {"enable off", project_searchpath_enable(p, 2, 0), 0},
        {"enable past the end", project_searchpath_enable(p, 9, 0), -1},
        {"reorder the last first", project_searchpath_reorder(p, 2, 1), 0},
        {"reorder the self slot", project_searchpath_reorder(p, 0, 1), -1},
        {"locate a file of the project", project_searchpath_locatefile(p, gensym("notes.txt"), 0), 0},
        {"locate nothing", project_searchpath_locatefile(p, gensym("nowhere.txt"), 0), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // Flags have to travel with their slot: "second" is now at index 1 and still off, and
    // "outside" is at index 2 and still recursive.
    EXPECT_EQ(slot(1)->folder, gensym((root + "/second").c_str())) << "reordered";
    EXPECT_FALSE(slot(1)->enabled);
    EXPECT_TRUE(slot(2)->recursive);
    {
        qortest::ConsoleCapture capture;
        // The line looked for starts with the slot's index after the reordering, 2, and shows the
        // enabled and recursive flags of "outside", both 1.
        project_searchpath_list(p);
        EXPECT_TRUE(posted(capture, "2: " + outside + " (e: 1, r: 1)")) << ::testing::PrintToString(capture.texts());
    }
    // Removes "second", which the reordering put at index 1. Index 0 is refused, so the self slot
    // and "outside" remain.
    EXPECT_EQ(project_searchpath_remove(p, 1), 0);
    EXPECT_EQ(project_searchpath_remove(p, 0), -1) << "the self slot stays";
    EXPECT_EQ(slotCount(p), 2);
}

TEST_F(Project, TheItemAndLookupFunctionsAnswerByTheirNames)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    const short data = folderId(dir + "/data");
    const short outside = folderId(root + "/outside");
    // These functions give 0 for success and -1 for a missing name, unlike project_add_file, which
    // gives 1 when it has added an item.
    EXPECT_EQ(project_add(p, gensym("notes.txt"), data), 0);
    EXPECT_EQ(project_add(p, nullptr, data), -1);
    EXPECT_EQ(project_addfolder(p, outside), 0);
    t_dataspec* item = nullptr;
    // The result reads the other way round from what one might expect: 0 means the name is taken,
    // and the item that has it is handed back; 1 means the name is free.
    ASSERT_EQ(project_itemname_is_unique(p, "extra.txt", &item), 0) << "added with its folder";
    // A null name is no error here, only nothing added, so the result is 0 where project_add gives
    // -1.
    EXPECT_EQ(project_add_toplevelpatcher(p, nullptr, data), 0);

    char name[MAX_PATH_CHARS];
    short path = 0;
    t_fourcc type = 0;
    long local = 1;
    // The lookups write into the name, the folder and the item, so each call needs them set
    // afresh. Otherwise a value left by the call before could pass as this call's answer.
    auto reset = [&](const char* n) {
        strncpy_zero(name, n, sizeof name);
        path = 0;
        item = nullptr;
    };
    reset("notes.txt");
    EXPECT_EQ(project_locatefile(p, name, &path, &type, nullptr, 0, &local), 0);
    EXPECT_EQ(path, data);
    reset("notes.txt");
    EXPECT_EQ(project_object_locatefile(p, name, &path, &type, nullptr, 0, 0), 0);
    EXPECT_EQ(path, data);
    // Both values of the last argument have to give the same answer for a plain file. Asking in
    // capitals shows that the match ignores case and that the buffer is then rewritten with the
    // item's own spelling.
    for (long collectives : {0L, 1L}) {
        reset("NOTES.TXT");
        EXPECT_EQ(project_docontainsfile(p, name, &path, nullptr, 0, &item, collectives), 0);
        EXPECT_EQ(path, data);
        ASSERT_TRUE(item);
        EXPECT_STREQ(name, "notes.txt") << "the name buffer holds the item's name";
    }
    reset("notes.txt");
    EXPECT_EQ(project_containsfile(p, name, &path, nullptr, 0, &item), 0);
    EXPECT_TRUE(item);
    reset("notes.txt");
    EXPECT_EQ(project_containsfile_nocollectives(p, name, &path, nullptr, 0, &item), 0);
    reset("nothing.txt");
    // The item pointer was set to null by reset(), so this also shows that a failed lookup does
    // not store an item.
    EXPECT_EQ(project_containsfile(p, name, &path, nullptr, 0, &item), -1);
    EXPECT_EQ(item, nullptr);
    // main.qorpat was not added by this test, so it can't be answered from the items added above
    // and has to come from the folders on disk.
    reset("main.qorpat");
    EXPECT_EQ(project_resolvefile(p, name, &path), 0) << "found in the project's own folders";
    EXPECT_EQ(path, folderId(dir + "/patchers"));
    reset("nothing.txt");
    EXPECT_NE(project_resolvefile(p, name, &path), 0);

    // a file used from outside is copied into its category's folder
    EXPECT_EQ(project_fileusage_addfile(p, 0, "extra.txt", outside), 1);
    EXPECT_EQ(readText(dir + "/data/extra.txt"), "extra");
    EXPECT_EQ(project_fileusage_addfile(p, 0, "extra.txt", outside), 0) << "already there";

    const long before = project_getnumitems(p, 3);
    t_dataspec* notes = nullptr;
    ASSERT_EQ(project_itemname_is_unique(p, "notes.txt", &notes), 0);
    long index = -1;
    // project_deleteitem takes a category and a position, not an item, so the position of
    // notes.txt is searched for first. The index stays -1 when the item isn't in category 3, and
    // the assertion then stops the test before a deletion with a bad position.
    for (long i = 0; i < before; ++i)
        if (project_getitem(p, 3, i) == notes)
            index = i;
    ASSERT_GE(index, 0);
    project_deleteitem(p, project_getcategoryreference(3), index);
    EXPECT_EQ(project_getnumitems(p, 3), before - 1);
    // Not 0 means that the name is free again: the deletion has to take the item out of the lookup
    // by name as well as out of its category.
    EXPECT_NE(project_itemname_is_unique(p, "notes.txt", &notes), 0);
}

TEST_F(Project, EveryKeyIsReadIntoTheFields)
{
    const std::string outside = root + "/outside";
    // extra.txt, which has a fixed folder, stands before notes.txt, which has none. The check on
    // the folder of notes.txt depends on that order. The creation date is above 2147483647, so it
    // would not survive being read as a signed 32-bit number.
    writeProject("{\"name\":\"Demo\",\"creationdate\":3000000000,\"viewrect\":[10,20,400,600],\"autoorganize\":0,"
                 "\"hideprojectwindow\":1,\"showdependencies\":0,\"autolocalize\":1,\"detailsvisible\":1,"
                 "\"preferlocal\":0,\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\",\"local\":1,"
                 "\"toplevel\":1}},\"data\":{\"extra.txt\":{\"kind\":\"textfile\",\"singleton\":{\"bootpath\":\"" +
                 outside + "\"}},\"notes.txt\":{\"kind\":\"textfile\",\"local\":1}}},\"searchpath\":{\"0\":{"
                 "\"bootpath\":\"" + outside + "\",\"label\":\"out\",\"recursive\":1,\"enabled\":0}}}");
    t_project* p = open();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->autoorganize, 0);
    EXPECT_EQ(p->hideprojectwindow, 1);
    EXPECT_EQ(p->showdependencies, 0);
    EXPECT_EQ(p->autolocalize, 1);
    EXPECT_EQ(p->detailsvisible, 1);
    EXPECT_EQ(p->preferlocal, 0);
    EXPECT_EQ(p->viewrect.x, 10);
    EXPECT_EQ(p->viewrect.height, 600);
    t_datetime expect;
    // The expected year comes from the library's own conversion of the same number, so the test
    // needs no knowledge of the epoch it counts from.
    systime_secondstodate(3000000000ULL, &expect);
    EXPECT_EQ(p->created.year, expect.year);
    t_dataspec* main = project_getitem(p, 0, 0);
    ASSERT_TRUE(main);
    EXPECT_STREQ(main->name, "main.qorpat");
    // Being listed in the file makes an item explicit, and being found on disk makes it not
    // missing; neither is written in the JSON above, while the other two flags are.
    EXPECT_TRUE(main->toplevel && main->local && main->isexplicit && !main->missing);
    t_dataspec* extra = project_getitem(p, 3, 0);
    ASSERT_TRUE(extra);
    EXPECT_STREQ(extra->name, "extra.txt");
    EXPECT_EQ(folderText(extra->folder), outside) << "fixed folder from bootpath";
    // Items keep the order of the file, so notes.txt is second. A folder left over from reading
    // extra.txt would show up here.
    t_dataspec* notes = project_getitem(p, 3, 1);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->folder, 0) << "an item without singleton after one with it has no folder";
    // The file's slot "0" is found at index 1, since the self slot takes index 0 and the file does
    // not list it.
    auto* slot = static_cast<t_project_searchpath_entry*>(linklist_getindex(p->searchpath, 1));
    ASSERT_TRUE(slot);
    EXPECT_STREQ(slot->label->s_name, "out");
    EXPECT_EQ(slot->recursive, 1);
    EXPECT_EQ(slot->enabled, 0);
    EXPECT_EQ(folderText(slot->path), outside);
}

TEST_F(Project, WrittenProjectReadsBackWithEverythingKept)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    const short out = folderId(root + "/outside");
    t_dataspec* item = nullptr;
    // The result is 1 for an item added and 0 for a name the project already holds, as the call
    // with NOTES.TXT shows further down.
    ASSERT_EQ(project_add_file(p, "main.qorpat", folderId(dir + "/patchers"), -1, &item), 1);
    EXPECT_TRUE(item->toplevel) << "the first patcher of an empty category is top-level";
    ASSERT_EQ(project_add_file(p, "notes.txt", folderId(dir + "/data"), -1, &item), 1);
    ASSERT_EQ(project_add_file(p, "extra.txt", out, -1, &item), 1);
    EXPECT_EQ(item->folder, out);
    EXPECT_EQ(project_add_file(p, "NOTES.TXT", folderId(dir + "/data"), -1, &item), 0) << "names are case-blind";
    // The same folder is added twice with opposite settings: recursive 1 and enabled 0, then
    // recursive 0 and enabled 1. The second call has to take over the existing slot with its new
    // label and flags, which the checks at the end look for after reading the file back.
    ASSERT_GE(project_searchpath_doadd(p, gensym((root + "/outside").c_str()), 1, -1, 0, gensym("out")), 0);
    EXPECT_GE(project_searchpath_doadd(p, gensym((root + "/outside").c_str()), 0, -1, 1, gensym("again")), 0);
    EXPECT_EQ(slotCount(p), 2) << "adding a slot's folder again moves that slot";
    // The values differ from those of a new project, for example autoorganize 0 against 1 and
    // width 700 against 300, so that a key lost in writing or reading can't pass as kept.
    p->autoorganize = 0;
    p->hideprojectwindow = 1;
    p->detailsvisible = 1;
    p->viewrect = {5, 6, 700, 800};
    ASSERT_EQ(project_write(p), QOR_ERR_NONE);

    t_dictionary* d = nullptr;
    // Reads the file as a plain dictionary, apart from the project's loader, so that the order of
    // its keys can be seen.
    ASSERT_EQ(dictionary_read("Demo.qorproj", folder, &d), QOR_ERR_NONE);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    std::string order;
    for (long i = 0; i < n; ++i)
        order += std::string(keys[i]->s_name) + " ";
    // The key list was handed out by the dictionary and is given back through it, so this has to
    // come before the dictionary is freed.
    dictionary_freekeys(d, n, keys);
    object_free(d);
    // A change to the keys a save writes, or to their order, has to be made here too. The text
    // ends in a blank because the loop puts one after each key.
    EXPECT_EQ(order, "name version creationdate modificationdate viewrect autoorganize hideprojectwindow "
                     "showdependencies autolocalize contents layout searchpath detailsvisible ");

    // A second project on the same folder, loaded from the file while the first still lives, so
    // that the two can be compared item by item.
    t_project* q = open("Demo", folder);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->autoorganize, 0);
    EXPECT_EQ(q->hideprojectwindow, 1);
    EXPECT_EQ(q->detailsvisible, 1);
    EXPECT_EQ(q->viewrect.width, 700);
    EXPECT_EQ(itemCount(q), 3);
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; i < project_getnumitems(p, c); ++i) {
            // The same category and index are used for both projects, so the comparison also
            // requires the order of the items to be kept.
            t_dataspec* a = project_getitem(p, c, i);
            t_dataspec* b = project_getitem(q, c, i);
            ASSERT_TRUE(b) << a->name;
            EXPECT_STREQ(a->name, b->name);
            EXPECT_STREQ(a->kind, b->kind);
            EXPECT_EQ(a->local, b->local) << a->name;
            EXPECT_EQ(a->toplevel, b->toplevel) << a->name;
            EXPECT_EQ(a->folder, b->folder) << a->name;
        }
    auto* slot = static_cast<t_project_searchpath_entry*>(linklist_getindex(q->searchpath, 1));
    ASSERT_TRUE(slot);
    EXPECT_STREQ(slot->label->s_name, "again");
    EXPECT_EQ(slot->enabled, 1);
    EXPECT_EQ(slot->recursive, 0);
}

// Loading a project and saving it again writes the file it was loaded from
// (once the file is in the form a save gives it): every item, its category,
// kind, flags and folder, every slot and flag, the dates and the window's place.
TEST_F(Project, AProjectSavedAfterLoadingWritesTheSameFile)
{
    const std::string outside = root + "/outside";
    // The fixture makes no "code" folder, but the first case has an item in that category and a
    // slot on that folder, and both should exist when it loads.
    mkdir((dir + "/code").c_str(), 0755);
    writeText(dir + "/code/tool.js", "x");
    writeText(dir + "/data/caf\xc3\xa9.txt", "x");
    writeText(dir + "/data/Upper.TXT", "x");
    struct Case {
        const char* what;
        std::string json;
        const char* kept;   // a text the saved file holds, or ""
    } cases[] = {
        {"every kind of entry",
         "{\"name\":\"Demo\",\"version\":1,\"creationdate\":3000000000,\"modificationdate\":3000000100,"
         "\"viewrect\":[10.5,20,400,600.25],\"autoorganize\":0,\"hideprojectwindow\":1,\"showdependencies\":0,"
         "\"autolocalize\":1,\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\",\"local\":1,"
         "\"toplevel\":1}},\"code\":{\"tool.js\":{\"kind\":\"javascript\",\"local\":1}},\"data\":{\"notes.txt\":{"
         "\"kind\":\"textfile\",\"local\":1},\"caf\xc3\xa9.txt\":{\"kind\":\"textfile\",\"local\":1},"
         "\"Upper.TXT\":{\"kind\":\"textfile\",\"local\":1},\"gone.txt\":{\"kind\":\"textfile\",\"local\":1},"
         "\"extra.txt\":{\"kind\":\"textfile\",\"singleton\":{\"bootpath\":\"" + outside + "\"}}}},"
         "\"layout\":{},\"searchpath\":{\"0\":{\"bootpath\":\"" + outside + "\",\"label\":\"out\",\"recursive\":1,"
         "\"enabled\":0},\"1\":{\"bootpath\":\"" + dir + "/code\",\"label\":\"\",\"recursive\":0,\"enabled\":1}},"
         "\"detailsvisible\":1}",
         "\"Upper.TXT\""},
        {"keys in another order, numbers as floats, no dates",
         "{\"contents\":{\"data\":{\"notes.txt\":{\"local\":1.0,\"kind\":\"textfile\"}},\"patchers\":{"
         "\"main.qorpat\":{\"toplevel\":1,\"local\":1}}},\"detailsvisible\":0.0,\"name\":\"Demo\","
         "\"searchpath\":{},\"layout\":{}}",
         "\"main.qorpat\""},
        {"an empty project", "{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeProject(c.json);
        // The first save puts the file into the form the project writes, which may differ from
        // c.json in key order and in number format. From then on each load and save has to give
        // the same bytes.
        std::string saved[3];
        for (std::string& text : saved) {
            t_project* p = open();
            ASSERT_TRUE(p);
            ASSERT_EQ(project_write(p), QOR_ERR_NONE);
            text = readText(dir + "/Demo.qorproj");
            // Freed here so that the next round has to read everything from the file. open()
            // recorded just this one project since the last clearing, so emptying the list keeps
            // TearDown from freeing it again.
            object_free(p);
            made.clear();
        }
        EXPECT_EQ(saved[1], saved[0]);
        EXPECT_EQ(saved[2], saved[0]);
        // Equal saves alone would also result if each of them dropped the items, so one entry is
        // looked for by name. An empty text is found in any string, so the last case passes here
        // without a demand.
        EXPECT_NE(saved[0].find(c.kept), std::string::npos) << saved[0];
    }
}

TEST_F(Project, MovedProjectFolderFindsItsOwnFoldersByRelativePath)
{
    // A folder within the project but outside its usual ones, so both the slot and the item depend
    // on a stored path to find it.
    mkdir((dir + "/extras").c_str(), 0755);
    writeText(dir + "/extras/local.txt", "x");
    {
        t_project* p = open();
        ASSERT_TRUE(p);
        ASSERT_GE(project_searchpath_doadd(p, gensym((dir + "/extras").c_str()), 0, -1, 1, gensym("ex")), 0);
        t_dataspec* item = nullptr;
        ASSERT_EQ(project_add_file(p, "local.txt", folderId(dir + "/extras"), -1, &item), 1);
        ASSERT_EQ(project_write(p), QOR_ERR_NONE);
        // The project has to be gone before its folder is moved. It is also taken off the
        // fixture's list, since it is already freed.
        object_free(p);
        made.clear();
    }
    const std::string moved = root + "/Moved";
    mkdir(moved.c_str(), 0755);
    // copied to the new place and the old one removed (a project folder
    // carried to another machine)
    ASSERT_EQ(std::system(("cp -r '" + dir + "' '" + moved + "/' && rm -rf '" + dir + "'").c_str()), 0);
    // From here on dir is the new place. The `folder` member still holds the number of the old
    // one, so the new number is passed to open() explicitly. The old folder no longer exists, and
    // an absolute path stored in the file can't lead anywhere.
    dir = moved + "/Demo";
    t_project* q = open("Demo", folderId(dir));
    ASSERT_TRUE(q);
    EXPECT_EQ(folderText(q->folder), dir);
    ASSERT_EQ(slotCount(q), 2);
    auto* slot = static_cast<t_project_searchpath_entry*>(linklist_getindex(q->searchpath, 1));
    // The slot's folder has to be the new "extras", which is reached from the place where the
    // project file now lies and not from where it was written.
    EXPECT_EQ(folderText(slot->path), dir + "/extras");
    t_dataspec* item = project_getitem(q, 3, 0);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->missing);
}

TEST_F(Project, InappropriateFoldersAndNamesAreRefused)
{
    qortest::ConsoleCapture capture;
    // project_new is called directly, as null is the expected result and there is nothing to free.
    EXPECT_EQ(project_new(gensym(""), folder, 1), nullptr);
    EXPECT_TRUE(posted(capture, "a project without a name is like a day without sunshine. fatal."));
    // The folder is refused for its name alone: this Desktop is an ordinary empty folder in the
    // scratch area.
    mkdir((root + "/Desktop").c_str(), 0755);
    EXPECT_EQ(project_new(gensym("Demo"), folderId(root + "/Desktop"), 1), nullptr);
    EXPECT_TRUE(posted(capture, "appears to have been moved to an inappropriate location"));
    EXPECT_TRUE(posted(capture, "Please put the Demo.qorproj file back in its original enclosing folder"));
}

TEST_F(Project, ItemsWithParentsOnlyTurnImplicitWhenDeleted)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    t_dataspec* main = nullptr;
    t_dataspec* notes = nullptr;
    ASSERT_EQ(project_add_file(p, "main.qorpat", folderId(dir + "/patchers"), -1, &main), 1);
    ASSERT_EQ(project_add_file(p, "notes.txt", folderId(dir + "/data"), -1, &notes), 1);
    // The list is built by hand, as if main.qorpat were found to use notes.txt. The flag is set
    // before the append because the list only refers to main, which belongs to the project.
    notes->parents = linklist_new();
    linklist_flags(notes->parents, OBJ_FLAG_REF);
    linklist_append(notes->parents, main);
    // An item that still has a parent is not removed by its deletion but loses its explicit mark,
    // so the count stays 2. Deleting main.qorpat then takes away the last parent, and both items
    // go, which gives 0.
    project_delete_dataspec(p, notes, 0);
    EXPECT_EQ(itemCount(p), 2);
    EXPECT_EQ(notes->isexplicit, 0u);
    project_delete_dataspec(p, main, 0);
    EXPECT_EQ(itemCount(p), 0) << "the implicit item goes with its last parent";
}

TEST_F(Project, AKilledWriteLeavesTheOldProjectFile)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    // Written while the project is empty, so the old file is small and holds no items. The last
    // check of the test relies on that.
    ASSERT_EQ(project_write(p), QOR_ERR_NONE);
    const std::string old = readText(dir + "/Demo.qorproj");
    // enough items that the new file is far larger than the old one
    for (int i = 0; i < 400; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        writeText(dir + "/data/" + name, "x");
    }
    // The files were made after the project was opened, so what it remembers of its folders is
    // brought up to date before they are added.
    project_searchpath_rebuild(p);
    for (int i = 0; i < 400; ++i) {
        t_dataspec* item = nullptr;
        project_add_file(p, ("file" + std::to_string(i) + ".txt").c_str(), folderId(dir + "/data"), -1, &item);
    }
    // The write happens in a copy of the process, so the signal ends the child while the test
    // itself goes on and can look at what is left on disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // the child dies by SIGXFSZ part way through writing the new file
        struct rlimit lim = {static_cast<rlim_t>(old.size() + 200), static_cast<rlim_t>(old.size() + 200)};
        // The kernel sends SIGXFSZ when a write would take a file past this size. The old file
        // plus 200 bytes is within it, while a file listing 400 more items is not, so the signal
        // comes after part of the text has been written.
        setrlimit(RLIMIT_FSIZE, &lim);
        // With the signal ignored or handled, the write would just fail and the child would live
        // on. The default action is what ends it in the middle.
        signal(SIGXFSZ, SIG_DFL);
        project_write(p);
        // Reached only if the write was not cut off; the parent then sees a normal exit and fails
        // the test. _exit leaves out the exit handlers and the buffers the child shares in copy
        // with the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die mid-write";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // The old file has to be the same byte for byte, so a save may not touch it under its own name
    // before the new text is complete.
    EXPECT_EQ(readText(dir + "/Demo.qorproj"), old);
    t_project* q = open("Demo", folder);
    ASSERT_TRUE(q);
    EXPECT_EQ(itemCount(q), 0);
}

TEST_F(Project, TheRecursiveSlotCachesEverySubfolderDepthFirstAndSkipsTheReservedOnes)
{
    // nested folders, names that come twice, and folders the search leaves out
    for (const char* d : {"/data/a", "/data/a/z", "/data/b", "/data/deep", "/data/deep/deeper", "/data/.hidden",
                          "/duplicates", "/.git", "/discarded-old"})
        mkdir((dir + d).c_str(), 0755);
    // The files in b are written before those in a, so an answer that follows the order of
    // creation gives the wrong folder for both names.
    writeText(dir + "/data/b/same.txt", "b");
    writeText(dir + "/data/a/same.txt", "a");
    writeText(dir + "/data/b/same2.txt", "b");
    writeText(dir + "/data/a/z/same2.txt", "az");
    writeText(dir + "/data/deep/deeper/n.txt", "n");
    writeText(dir + "/data/.hidden/h.txt", "h");
    writeText(dir + "/duplicates/dup.txt", "d");
    writeText(dir + "/.git/g.txt", "g");
    writeText(dir + "/discarded-old/old.txt", "o");
    // The link stands at the top of the project and leads to data/deep, so n.txt can be reached by
    // two paths.
    symlink((dir + "/data/deep").c_str(), (dir + "/linked").c_str());
    t_project* p = open();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->fastcache);
    // The rows ask the cache directly. Names that come twice show the order of the search, and the
    // last three show the folders left out: "duplicates", ".git" and the one starting with
    // "discarded". A leading dot alone is not the reason, as ".hidden" is searched.
    struct Case {
        const char* name;
        const char* folder;   // null: not found
    } cases[] = {
        {"same.txt", "/data/a"},        // folders are read in name order: a before b
        {"same2.txt", "/data/a/z"},     // depth first: a/z before b
        {"n.txt", "/data/deep/deeper"},
        {"h.txt", "/data/.hidden"},     // a hidden folder is still searched
        {"notes.txt", "/data"},
        {"dup.txt", nullptr},
        {"g.txt", nullptr},
        {"old.txt", nullptr},
    };
    for (const Case& c : cases) {
        char name[MAX_PATH_CHARS];
        strncpy_zero(name, c.name, sizeof name);
        short path = 0;
        t_fourcc type = 0;
        // The name buffer is copied afresh for each row because the lookup takes it as a writable
        // buffer.
        const short err = pathcache_fast_locatefile(p->fastcache, name, &path, &type, nullptr, 0);
        if (!c.folder) {
            EXPECT_NE(err, 0) << c.name;
            continue;
        }
        ASSERT_EQ(err, 0) << c.name;
        // For n.txt the real folder has to win over the link, which fits the order of names:
        // "data" comes before "linked".
        EXPECT_EQ(folderText(path), dir + c.folder) << c.name;
    }
    // the link to a folder is followed as a folder of its own
    EXPECT_NE(pathcache_fast_getfolderentry(p->fastcache, folderId(dir + "/linked/deeper")), nullptr);
}

TEST_F(Project, LookupInsideAProjectEventFindsTheProjectsCopyFirst)
{
    // a global copy of notes.txt on the default folder and the project's own copy
    writeText(root + "/outside/notes.txt", "global");
    t_project* p = open();
    ASSERT_TRUE(p);
    char name[MAX_PATH_CHARS] = "notes.txt";
    short path = 0;
    t_fourcc type = 0;
    // Makes p the current project until eventcontext_end. The lookups below are not given a
    // project, so they can learn of it only through this context.
    eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, nullptr, &p->p_ob);
    EXPECT_EQ(event_getproject(), p);
    // The buffer asks for the bare name, and the folder that comes back shows which copy was
    // found: the project's own in data.
    EXPECT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(folderText(path), dir + "/data");
    long count = 0;
    short* paths = nullptr;
    // The array is allocated by the call and belongs to the caller, who gives it back with
    // sysmem_freeptr.
    path_getsearchpath_forcontext(&count, &paths);
    EXPECT_GE(count, 3) << "the project folder and its two subfolders";
    if (paths)
        sysmem_freeptr(paths);
    // Each begin needs its end. Without it the project would stay current, and the lookups of
    // later code would go on searching its folders first.
    eventcontext_end();
    EXPECT_EQ(event_getproject(), nullptr);
    long n = 0;
    path_getsearchpath_forcontext(&n, &paths);
    EXPECT_EQ(n, 0);
}

// A patcher whose loadbang prints "bang" under the given name.
std::string printer(const char* name)
{
    // The raw strings leave a gap in the text of the second box, so "fromglobal" gives the box
    // "print fromglobal". The name on the console line then tells which of two patchers with the
    // same file name was loaded.
    return std::string(R"({"patcher":{"boxes":[
      {"box":{"qorclass":"newobj","text":"loadbang","patching_rect":[1.0,1.0,60.0,22.0],"id":"obj-1"}},
      {"box":{"qorclass":"newobj","text":"print )") + name + R"(","patching_rect":[1.0,40.0,60.0,22.0],"id":"obj-2"}}],
     "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
}

// Both the name and the text have to match. The name is compared as a symbol, which works because
// gensym gives the same pointer for the same text.
bool printed(const qortest::ConsoleCapture& capture, const char* name)
{
    for (const qortest::CapturedLine& l : capture.lines(POSTLEVEL_POST))
        if (l.name == gensym(name) && l.text == "bang")
            return true;
    return false;
}

// One box that needs myabs, and a dependency cache with three files. Only late.txt carries a
// bootpath; %LATE% holds its place until SetUp knows the scratch folder.
const char* kUser = R"({"patcher":{"boxes":[
  {"box":{"qorclass":"newobj","text":"myabs","patching_rect":[1.0,1.0,60.0,22.0],"id":"obj-1"}}],
  "dependency_cache":[{"name":"myabs.qorpat","type":"JSON"},{"name":"notes.txt","type":"TEXT"},
                      {"name":"late.txt","type":"TEXT","bootpath":"%LATE%"}]}})";

// Adds two patchers named myabs.qorpat, one outside the project and one in it, that differ only in
// what they print on loading. Which one a user patcher finds shows whose folders were searched
// first.
class ProjectPatchers : public Project {
protected:
    void SetUp() override
    {
        // Comes first because root and dir, used in all the lines below, are set there.
        Project::SetUp();
        jpatcher_api_init();
        internals_initclass();
        mkdir((root + "/late").c_str(), 0755);
        // beside the plain patcher, found there through the default folder
        writeText(root + "/outside/myabs.qorpat", printer("fromglobal"));
        // Lies outside the project, and no slot is added for it, so the bootpath in the dependency
        // cache is what leads to it.
        writeText(root + "/late/late.txt", "late");
        mkdir((dir + "/patchers/abs").c_str(), 0755);
        writeText(dir + "/patchers/abs/myabs.qorpat", printer("fromproject"));
        std::string user = kUser;
        // 6 is the length of "%LATE%", so exactly the mark is replaced by the folder's path. This
        // has to be done before the two writes below.
        user.replace(user.find("%LATE%"), 6, root + "/late");
        // The same text is written inside and outside the project, so any difference in what gets
        // loaded comes from the context and not from the file.
        writeText(dir + "/patchers/user.qorpat", user);
        writeText(root + "/outside/user.qorpat", user);
    }
    // Patchers are closed before the base class frees the projects and removes the files they were
    // loaded from.
    void TearDown() override
    {
        for (t_object* o : patchers)
            object_free(o);
        Project::TearDown();
    }
    // Patchers loaded without a project. One opened through an item is not put here: the test
    // frees it itself or leaves it to the project.
    std::vector<t_object*> patchers;
};

TEST_F(ProjectPatchers, AnItemOpenedAsTheProjectsPatcherFindsTheProjectsAbstractionFirst)
{
    {
        // outside any project the global abstraction is the one found
        qortest::ConsoleCapture capture;
        // No project exists yet, so myabs is looked up as usual, and the copy beside this patcher
        // answers.
        auto* plain = static_cast<t_object*>(fileload((root + "/outside/user.qorpat").c_str(), 0));
        ASSERT_TRUE(plain) << ::testing::PrintToString(capture.texts());
        patchers.push_back(plain);
        EXPECT_TRUE(printed(capture, "fromglobal")) << ::testing::PrintToString(capture.texts());
    }
    t_project* p = open();
    ASSERT_TRUE(p);
    t_dataspec* item = nullptr;
    ASSERT_EQ(project_add_file(p, "user.qorpat", folderId(dir + "/patchers"), -1, &item), 1);
    // A new capture after the first one has ended, so the "fromglobal" printed by the plain
    // patcher can't be mistaken for output of this load.
    qortest::ConsoleCapture capture;
    ASSERT_EQ(project_open_dataspec(p, item), 1);
    ASSERT_TRUE(item->patcher);
    EXPECT_TRUE(printed(capture, "fromproject")) << ::testing::PrintToString(capture.texts());
    EXPECT_FALSE(printed(capture, "fromglobal"));
    // The patcher carries the project as an attribute, and openpatchers counts it. A second open
    // must not raise the count to 2.
    EXPECT_EQ(object_attr_getobj(item->patcher, gensym("project")), &p->p_ob);
    EXPECT_EQ(p->openpatchers, 1);
    // a second open brings the same patcher forward
    EXPECT_EQ(project_open_dataspec(p, item), 1);
    EXPECT_EQ(p->openpatchers, 1);
    // the patcher closing clears the item's patcher
    object_free(item->patcher);
    EXPECT_EQ(item->patcher, nullptr);
    EXPECT_EQ(p->openpatchers, 0);
}

TEST_F(ProjectPatchers, ATopLevelPatcherAddedByItsFunctionIsOpened)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    // Unlike project_add_file, this adds the item, marks it as top-level and opens it, so
    // item->patcher is set afterwards. For a file that does not exist the result is 0.
    EXPECT_EQ(project_add_toplevelpatcher(p, gensym("main.qorpat"), folderId(dir + "/patchers")), 1);
    t_dataspec* item = nullptr;
    ASSERT_EQ(project_itemname_is_unique(p, "main.qorpat", &item), 0);
    EXPECT_TRUE(item->toplevel);
    EXPECT_TRUE(item->patcher);
    EXPECT_EQ(project_add_toplevelpatcher(p, gensym("none.qorpat"), folderId(dir + "/patchers")), 0);
}

TEST_F(ProjectPatchers, DependencyCacheFilesShowAsImplicitItems)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    t_dataspec* user = nullptr;
    // This is the only item added by hand. The other three have to come from the dependency cache
    // in the text of user.qorpat.
    ASSERT_EQ(project_add_file(p, "user.qorpat", folderId(dir + "/patchers"), -1, &user), 1);
    t_dataspec* abs = nullptr;
    t_dataspec* notes = nullptr;
    t_dataspec* late = nullptr;
    ASSERT_EQ(project_itemname_is_unique(p, "myabs.qorpat", &abs), 0);
    ASSERT_EQ(project_itemname_is_unique(p, "notes.txt", &notes), 0);
    ASSERT_EQ(project_itemname_is_unique(p, "late.txt", &late), 0);
    // The folder is checked only for late.txt, the one entry with a bootpath. -1 leaves it open
    // where the other two are found.
    struct Case {
        t_dataspec* item;
        long category;
        short folder;   // -1: any
    } cases[] = {{abs, 0, -1}, {notes, 3, -1}, {late, 3, folderId(root + "/late")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->name);
        EXPECT_EQ(c.item->isexplicit, 0u);
        EXPECT_FALSE(c.item->missing);
        ASSERT_TRUE(c.item->parents);
        // The parent is the item of the patcher that lists the file. This link is what lets the
        // implicit items go when user.qorpat is deleted at the end.
        EXPECT_EQ(linklist_getindex(c.item->parents, 0), user);
        EXPECT_EQ(project_category_to_index(project_category_for_filekind(c.item->kind)), c.category);
        if (c.folder != -1) {
            EXPECT_EQ(c.item->folder, c.folder) << "found through its bootpath";
        }
    }
    // implicit items are not written
    ASSERT_EQ(project_write(p), QOR_ERR_NONE);
    const std::string written = readText(dir + "/Demo.qorproj");
    EXPECT_EQ(written.find("late.txt"), std::string::npos);
    // turning the dependencies off and on removes and rebuilds them
    t_atom off, on;
    atom_setlong(&off, 0);
    atom_setlong(&on, 1);
    // Set through the attribute and not by assigning the field, because the change itself has to
    // remove or rebuild the items. The counts are 1 for user.qorpat alone and 4 with its three
    // files. The pointers abs, notes and late are no longer valid after this.
    object_attr_setvalueof(p, gensym("showdependencies"), 1, &off);
    EXPECT_EQ(itemCount(p), 1);
    object_attr_setvalueof(p, gensym("showdependencies"), 1, &on);
    EXPECT_EQ(itemCount(p), 4);
    // the parent's deletion frees its implicit items
    project_delete_dataspec(p, project_getitem(p, 0, 0), 0);
    EXPECT_EQ(itemCount(p), 0);
}

}  // namespace

namespace {

// What a loaded project holds, as text: whether the file was read, the flags,
// dates (unless `dated` is false: a project made without them has the time it
// was made) and view, and every item of every category in order.
std::string projectState(t_project* p, bool dated = true)
{
    std::ostringstream s;
    // The casts make each flag print as a number whatever integer type its field has; a char would
    // otherwise go into the text as a raw character.
    s << "unread " << int(p->fileunread) << " flags " << int(p->autoorganize) << int(p->preferlocal)
      << int(p->hideprojectwindow) << int(p->showdependencies) << int(p->autolocalize) << int(p->detailsvisible);
    if (dated)
        s << " created " << p->created.year << "-" << p->created.month << "-" << p->created.day << " "
          << p->created.hour << ":" << p->created.minute << ":" << p->created.second << " modified "
          << p->modified.year << "-" << p->modified.month << "-" << p->modified.day << " " << p->modified.hour
          << ":" << p->modified.minute << ":" << p->modified.second;
    s << " view " << p->viewrect.x << "," << p->viewrect.y << "," << p->viewrect.width << "," << p->viewrect.height
      << " slots " << linklist_getsize(p->searchpath) << "\n";
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; i < project_getnumitems(p, c); ++i) {
            t_dataspec* d = project_getitem(p, c, i);
            // A null kind is replaced by a word, since streaming a null char pointer is not
            // allowed. The items are written in the order the project holds them, so two states
            // with the same items in another order compare as different.
            s << c << " " << d->name << " kind " << (d->kind ? d->kind : "(none)") << " explicit " << d->isexplicit
              << " local " << d->local << " top " << d->toplevel << " missing " << d->missing << " folder "
              << folderText(d->folder) << "\n";
        }
    return s.str();
}

// Files in the form the project writes are read straight from their text;
// every other file goes through the dictionary reader. Either way the project
// must end up the same: each file is loaded both ways, into a new project and
// over one that already holds items, and the results compared.
TEST_F(Project, AFileReadFromItsTextLoadsAsTheDictionaryReaderLoadsIt)
{
    const std::string outside = root + "/outside";
    const std::string items = "\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\",\"local\":1,"
                              "\"toplevel\":1}},\"data\":{\"notes.txt\":{\"kind\":\"textfile\",\"local\":1},"
                              "\"gone.txt\":{\"kind\":\"textfile\"}}}";
    // `plain` says which reader has to take the file, not whether it loads: the file with another
    // project's name is read from its text and still refused. The rows that aren't plain have
    // unknown or repeated keys, texts the dictionary reader changes, such as ";" and "$2", and
    // broken input. Two of them go wrong after good items, so what the first reader has already
    // taken in must not remain when the other takes over.
    struct Case {
        const char* what;
        std::string json;
        bool plain;   // read from its text
    } cases[] = {
        {"the plain form", "{\"name\":\"Demo\",\"version\":1," + items + ",\"layout\":{},\"searchpath\":{}}", true},
        {"every plain key, white space of all kinds",
         "{\r\n\t\"name\" : \"Demo\",\n \"version\":1, \"creationdate\":3000000000,\"modificationdate\":3000000100,"
         "\"viewrect\":[ 10.5, -20, 4e2, 600.25 ],\"autoorganize\":0,\"hideprojectwindow\":1,\"showdependencies\":0,"
         "\"autolocalize\":1,\"preferlocal\":1,\"detailsvisible\":1,\n" + items +
         ",\"layout\" : { },\"searchpath\":{}\r\n}\n",
         true},
        {"keys in another order",
         "{\"searchpath\":{}," + items + ",\"detailsvisible\":1,\"layout\":{},\"name\":\"Demo\"}", true},
        {"an item with a fixed folder",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"extra.txt\":{\"singleton\":{\"bootpath\":\"" + outside +
         "\",\"projectrelativepath\":\"../outside\"},\"kind\":\"textfile\"}}}}",
         true},
        {"an item found by its relative folder",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"extra.txt\":{\"kind\":\"textfile\",\"singleton\":{"
         "\"bootpath\":\"/nowhere/at/all\",\"projectrelativepath\":\"../outside\"}}}}}",
         true},
        {"an empty project", "{}", true},
        {"an unknown category", "{\"name\":\"Demo\",\"contents\":{\"odd\":{\"notes.txt\":{\"kind\":\"textfile\"}}}}",
         true},
        {"a name that is not the project's", "{\"name\":\"Other\"," + items + "}", true},
        {"an unknown key", "{\"name\":\"Demo\",\"extra\":1," + items + "}", false},
        {"an unknown key in an item",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"textfile\",\"colour\":2}}}}", false},
        {"an escaped character in a name",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"no\\u0074es.txt\":{\"kind\":\"textfile\"},"
         "\"a\\\"b.txt\":{\"kind\":\"textfile\"}}}}",
         false},
        {"a name outside ASCII",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"caf\xc3\xa9.txt\":{\"kind\":\"textfile\"}}}}", false},
        {"a name with a leading minus",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"-x.txt\":{\"kind\":\"textfile\"}}}}", false},
        {"a kind the dictionary reader makes a semicolon",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\";\"}}}}", false},
        {"a kind the dictionary reader makes an argument",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"$2\"}}}}", false},
        {"an empty kind", "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"\"}}}}", false},
        {"an item named twice",
         "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"textfile\"},\"notes.txt\":{"
         "\"kind\":\"json\",\"local\":1}}}}",
         false},
        {"a key given twice", "{\"name\":\"Demo\",\"detailsvisible\":1,\"detailsvisible\":0}", false},
        {"numbers as floats",
         "{\"name\":\"Demo\",\"detailsvisible\":1.0,\"contents\":{\"data\":{\"notes.txt\":{\"local\":1.5}}}}", false},
        {"a search path",
         "{\"name\":\"Demo\",\"searchpath\":{\"0\":{\"bootpath\":\"" + outside +
         "\",\"label\":\"out\",\"recursive\":1,\"enabled\":1}}," + items + "}",
         false},
        {"a layout", "{\"name\":\"Demo\",\"layout\":{\"x\":1}," + items + "}", false},
        {"a truncated file", "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"text", false},
        {"a file broken after many items",
         "{\"name\":\"Demo\",\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\"}},\"data\":{"
         "\"notes.txt\":{\"kind\":\"textfile\"},\"more.txt\":{\"kind\":\"textfile\",\"local\":x}}}}",
         false},
        {"a malformed item after many items",
         "{\"name\":\"Demo\",\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\"}},\"data\":{"
         "\"notes.txt\":{\"kind\":\"textfile\"},\"more.txt\":{\"kind\":\"textfile\",\"local\":\"yes\"}}}}",
         false},
        {"text after the object", "{\"name\":\"Demo\"," + items + "} // done", false},
        {"a byte-order mark", "\xef\xbb\xbf{\"name\":\"Demo\"," + items + "}", false},
        {"a list, not an object", "[1,2]", false},
    };
    // Its one item, earlier.txt, is in none of the cases, so it shows up in the state if a second
    // load keeps something of the first.
    const std::string before = "{\"name\":\"Demo\",\"contents\":{\"data\":{\"earlier.txt\":{\"kind\":\"textfile\"}}}}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool over : {false, true}) {
            SCOPED_TRACE(over ? "loaded over a project holding items" : "loaded into a new project");
            std::string state[2];
            long plain[2] = {};
            // The value switches the reader and is also the index for the results: 1 for reading
            // from the text, 0 for the dictionary reader.
            for (long way : {1L, 0L}) {
                // Set before project_new, because the file is loaded while the project is being
                // made.
                project_plainread_enable(way);
                writeProject(over ? before : c.json);
                // Freed at the end of each round and so not taken from open(), which would record
                // it for TearDown as well.
                t_project* p = project_new(gensym("Demo"), folder, 1);
                ASSERT_TRUE(p);
                if (over) {
                    // The file is replaced under the living project and then loaded again, so the
                    // second load has to clear or replace the items of the first.
                    writeProject(c.json);
                    project_initload(p);
                }
                // Tells about the latest load only, so it is read before another project is
                // opened. With `over` set, that is the load of c.json and not of `before`.
                plain[way] = project_plainread_last();
                // Dates are compared only when the file gives them. Otherwise each project has the
                // time it was made, and the two loads may fall into different seconds.
                state[way] = projectState(p, c.json.find("creationdate") != std::string::npos);
                object_free(p);
            }
            // The switch belongs to no project and stays as it was last set, here 0, so it is put
            // back for the tests that follow.
            project_plainread_enable(1);
            // With the switch on, the reader used depends on the form of the file; with it off,
            // the text reader must not be used at all. The two states have to agree in either
            // case, also for files that are refused.
            EXPECT_EQ(plain[1], c.plain ? 1 : 0);
            EXPECT_EQ(plain[0], 0);
            EXPECT_EQ(state[1], state[0]);
        }
    }
}

// What the project writes it reads back from the text, and a file saved
// after that read is the same file.
TEST_F(Project, AFileTheProjectWroteIsReadFromItsText)
{
    const std::string outside = root + "/outside";
    writeProject("{\"name\":\"Demo\",\"creationdate\":3000000000,\"viewrect\":[10.5,20,400,600.25],"
                 "\"autolocalize\":1,\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":\"patcher\",\"local\":1,"
                 "\"toplevel\":1}},\"data\":{\"notes.txt\":{\"kind\":\"textfile\",\"local\":1},\"extra.txt\":{"
                 "\"kind\":\"textfile\",\"singleton\":{\"bootpath\":\"" + outside + "\"}}}}}");
    t_project* p = open();
    ASSERT_TRUE(p);
    // The file made above is by hand, so the project saves it once first; from here on the text
    // compared is in the form the project writes.
    ASSERT_EQ(project_write(p), QOR_ERR_NONE);
    const std::string first = projectState(p);
    const std::string written = readText(dir + "/Demo.qorproj");
    object_free(p);
    made.clear();
    t_project* q = open();
    ASSERT_TRUE(q);
    // Asked straight after the load of q, as the answer is about the latest load.
    EXPECT_EQ(project_plainread_last(), 1) << written;
    EXPECT_EQ(projectState(q), first);
    ASSERT_EQ(project_write(q), QOR_ERR_NONE);
    EXPECT_EQ(readText(dir + "/Demo.qorproj"), written);
}

// An item is found by its name in any ASCII case, and only by that name.
TEST_F(Project, AnItemIsFoundByItsNameInAnyASCIICase)
{
    // The file spells the item "Notes.txt" while the file on disk is "notes.txt", so the test can
    // tell which spelling the item ends up with.
    writeProject("{\"name\":\"Demo\",\"contents\":{\"data\":{\"Notes.txt\":{\"kind\":\"textfile\"}},\"patchers\":{"
                 "\"main.qorpat\":{\"kind\":\"patcher\"}}}}");
    t_project* p = open();
    ASSERT_TRUE(p);
    // `unique` is 0 for a name an item has and 1 for a free one. The free ones are near misses:
    // one character short, one blank more, a letter outside ASCII, "_" in place of the dot, and
    // the empty text.
    struct Case {
        const char* name;
        long unique;
    } cases[] = {
        {"Notes.txt", 0},  {"notes.txt", 0},   {"NOTES.TXT", 0},     {"MAIN.QORPAT", 0}, {"notes.tx", 1},
        {"notes.txt ", 1}, {"n\xc3\xb6tes.txt", 1}, {"notes_txt", 1}, {"", 1},
    };
    for (const Case& c : cases) {
        // Set to null for each row, so a pointer from the row before can't pass as an answer; for
        // a free name it has to stay null.
        t_dataspec* found = nullptr;
        EXPECT_EQ(project_itemname_is_unique(p, c.name, &found), c.unique) << c.name;
        EXPECT_EQ(found != nullptr, c.unique == 0) << c.name;
    }
    t_dataspec* notes = nullptr;
    ASSERT_EQ(project_itemname_is_unique(p, "NOTES.txt", &notes), 0);
    EXPECT_STREQ(notes->name, "notes.txt") << "named as the file on disk spells it";
    project_delete_dataspec(p, notes, 1);
    // The item pointer may be left out with null when only the answer matters.
    EXPECT_EQ(project_itemname_is_unique(p, "notes.txt", nullptr), 1) << "a deleted item leaves the index";
}

}  // namespace
