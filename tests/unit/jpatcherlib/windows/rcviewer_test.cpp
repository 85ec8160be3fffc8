// The conflict viewer with no display: one row per entry of the patcher's
// collective that disagrees with its disk file; the version texts (date, and
// a size cut to bytes, KB or MB); the action menu ("Newer" / "Older" by the
// dates) and its choice marking the entry for the merge; an unchosen action
// in red; "listconflicts"; opened by the patcher's "resolveconflicts"; and, on a
// real collective and disk, "Use Disk Version" chosen there kept through the
// merge, "mergeconflicts" carrying out each choice, and the first patcher
// opened from a collective offering its conflicts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "console_capture.h"
#include "core/files/xpcoll.h"
#include "core/sched/sched_internal.h"
#include "fresh_process.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/rcviewer.h"
#include "patcher_test_support.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_path.h"
#include "window_owner_double.h"

namespace {

// The tests work the conflict viewer through its data view's cells and its commands, then read the
// result back from cell text, collective entries, console lines or files. ConflictViewer fills a
// collective by hand, disk dates and sizes included, and puts it on a patcher; show() opens the
// viewer there and sets the x and dv that the helpers use. ConflictViewerOnDisk builds on that
// fixture, but its tests write a collective file into a temporary folder, open it and hand it to a
// patcher with "frontcoll". The order matters: the test takes its own reference, sets the entry
// dates, begins the merge or offers the conflicts, and only then looks at rows. After a window or
// patcher is freed, sched_dequeue() runs what was queued before anything is looked up again.
constexpr t_fourcc kJson = 0x4a534f4e;     // 'JSON'
constexpr t_fourcc kBundle = 0x694c6158;   // 'iLaX'
constexpr t_fourcc kRcText = 0x54455854;     // 'TEXT'
constexpr t_fourcc kRcCollective = 0x717a4063;   // 'qz@c'

std::string info(t_fourcc type, t_uint64 size)
{
    char text[256];
    resolveconflicts_infostr(type, 3'800'000'000ULL, size, text, sizeof text);
    return text;
}

// Searches from the end, so a " - " earlier in the date text would not matter. The result keeps
// the separator, and is empty when the text has none.
std::string suffix(const std::string& s)
{
    const size_t at = s.rfind(" - ");
    return at == std::string::npos ? "" : s.substr(at);
}

TEST(ConflictVersionText, SizesAreCutToBytesKilobytesOrMegabytes)
{
    struct Case { t_uint64 size; const char* shown; };
    // The sizes stand on both sides of each unit's limit to show that the division cuts and does
    // not round: 1048575 / 1024 is 1023.99 and shows as 1023 KB, and one byte over 5 MB still
    // shows as 5 MB.
    for (auto [size, shown] : std::initializer_list<Case>{
             {0, " - 0 bytes"}, {1023, " - 1023 bytes"}, {1024, " - 1 KB"}, {1048575, " - 1023 KB"},
             {1048576, " - 1 MB"}, {5 * 1048576 + 1, " - 5 MB"}})
        EXPECT_EQ(suffix(info(kJson, size)), shown) << size;
    // As any other type 4096 bytes would show as " - 4 KB". The next check is needed too, since an
    // empty text would also give an empty suffix.
    EXPECT_EQ(suffix(info(kBundle, 4096)), "") << "a plug-in bundle shows its date only";
    EXPECT_FALSE(info(kBundle, 4096).empty());
}

// Gives each test a patcher holding a collective of four entries, three of them in conflict.
// Nothing is written to disk: the disk side of each entry is set in its fields, so the tests
// control both versions exactly.
class ConflictViewer : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        jdataview_initclass();
        jdatatree_initclass();
        resolveconflicts_initclass();
        p = ptest::newPatcher();
        ASSERT_TRUE(p);
        coll = xpcoll_new(gensym("conflicts-test.qorc"), 0, nullptr, 0);
        ASSERT_TRUE(coll);
        // same on disk; device newer; disk newer; equal dates, sizes differ
        struct Entry { const char* name; t_int64 mine, disk; t_uint32 size, disksize; };
        // The order here fixes the row numbers the tests use: same.json gets no row, so
        // newer-here.json is row 1, newer-there.json row 2 and resized.json row 3.
        for (auto [name, mine, disk, size, disksize] : std::initializer_list<Entry>{
                 {"same.json", 100, 0, 10, 10},
                 {"newer-here.json", 300, 200, 2048, 10},
                 {"newer-there.json", 200, 300, 10, 10},
                 {"resized.json", 400, 400, 10, 20}}) {
            t_xpcentry* e = xpcoll_addentry(coll, gensym(name), kJson, 0, size, 0);
            ASSERT_TRUE(e) << name;
            e->e_moddate = mine;
            e->e_diskmoddate = disk;
            e->e_disksize = disksize;
            e->e_mergeaction = XPCMERGE_NONE;   // as a merge begun on it leaves it
        }
        xpcoll_reference(coll);   // the patcher's share, released when it goes
        p->p_collective = reinterpret_cast<t_object*>(coll);
    }
    // A null p means the test has already freed its patcher. The queue is emptied last, so that
    // work left by closing a viewer does not run in the next test.
    void TearDown() override
    {
        if (p)
            object_free(p);
        sched_dequeue();
    }
    // Opens the viewer on the current patcher and collective, so a test that swaps either one does
    // so before calling this. Calling it again replaces x and dv, which are no longer usable once
    // the viewer's window is freed.
    void show()
    {
        x = resolveconflicts_show(&p->p_ob);
        ASSERT_NE(x, nullptr);
        dv = resolveconflicts_getdataview(x);
        ASSERT_NE(dv, nullptr);
    }
    // Rows are named by their number, counted from 1 and carried in a pointer. The step through
    // t_ptr_int gives the number a pointer's width before the cast.
    static void* row(long n) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(n)); }
    std::string text(const char* col, long n)
    {
        // Zeroed first, so that a cell for which nothing is written reads as an empty string.
        char buf[512] = {0};
        jdataview_getcelltext(dv, gensym(col), row(n), buf, sizeof buf);
        return buf;
    }
    // Returns the action cell's item names in menu order, so an index into the result is the same
    // number that setcellvalue takes for a choice. count starts as the room in items and
    // afterwards bounds the loop.
    std::vector<std::string> menu(long n)
    {
        t_atom items[8];
        long count = 8;
        char* enabled = nullptr;
        long current = -1;
        jdataview_getcellmenu(dv, gensym("action"), row(n), &count, items, &enabled, &current);
        std::vector<std::string> out;
        for (long i = 0; i < count; ++i)
            out.push_back(atom_getsym(items + i)->s_name);
        return out;
    }
    t_jpatcher* p = nullptr;
    t_xpcoll* coll = nullptr;
    t_object* x = nullptr;
    // Belongs to the viewer x; the tests do not free it.
    t_object* dv = nullptr;
};

TEST_F(ConflictViewer, ListsTheConflictsWithBothVersionsAndTheirMenus)
{
    show();
    ASSERT_EQ(jdataview_getnumrows(dv), 3) << "the entry that matches its disk file is no conflict";
    struct Row { long n; const char *name, *device, *disk; };
    // The words follow the dates: 300 against 200 makes the device version newer, 200 against 300
    // the disk one. With 400 on both sides neither is newer, so resized.json shows "Older" twice
    // and conflicts by size alone.
    for (auto [n, name, device, disk] : std::initializer_list<Row>{
             {1, "newer-here.json", "Newer", "Older"},
             {2, "newer-there.json", "Older", "Newer"},
             {3, "resized.json", "Older", "Older"}}) {
        EXPECT_EQ(text("name", n), name);
        EXPECT_EQ(text("action", n), "Choose...") << name;
        const std::vector<std::string> items = menu(n);
        ASSERT_EQ(items.size(), 3u) << name;
        EXPECT_EQ(items[0], "No Action");
        EXPECT_EQ(items[1], std::string("\u2190 Use (") + device + ") Device Version") << name;
        EXPECT_EQ(items[2], std::string("Use (") + disk + ") Disk Version \u2192") << name;
    }
    // newer-here.json was given a size of 2048, which is exactly 2 KB; row 3 below shows the 20
    // set as its disk size, not the entry's own 10.
    EXPECT_EQ(suffix(text("device", 1)), " - 2 KB");
    jdataview_doubleclick(dv, gensym("name"), row(1));   // the name opens nothing
    jdataview_doubleclick(dv, gensym("disk"), row(1));   // no such file on disk: nothing opens, nothing breaks
    EXPECT_EQ(suffix(text("disk", 3)), " - 20 bytes");
    struct Col { const char *name; long width, min, max; };
    for (auto [name, width, min, max] : std::initializer_list<Col>{
             {"name", 200, 35, 450}, {"device", 160, 35, 250}, {"action", 140, 35, 250}, {"disk", 160, 35, 250}}) {
        t_jcolumn* c = jdataview_getnamedcolumn(dv, gensym(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(jcolumn_getwidth(c), width) << name;
        EXPECT_EQ(jcolumn_getminwidth(c), min) << name;
        EXPECT_EQ(jcolumn_getmaxwidth(c), max) << name;
    }
}

// Works on row 2, newer-there.json, which SetUp leaves without an action, so its cell starts out
// red.
TEST_F(ConflictViewer, AChoiceMarksTheEntryForTheMergeAndLosesTheRed)
{
    show();
    // Starts as opaque black, so a red of 1.0 can only have been set by the call.
    t_jrgba red {0, 0, 0, 1};
    jdataview_getcelltextcolor(dv, gensym("action"), row(2), &red);
    EXPECT_EQ(red.red, 1.0);
    EXPECT_EQ(red.green, 0.0);
    long style = 0, align = 0;
    jdataview_getcelltextstyle(dv, gensym("action"), row(2), &style, &align);
    EXPECT_EQ(style, 1);

    struct Case { long index; t_int64 action; const char* shown; };
    // The index is the item's place in the menu. The cases run one after another on the same row,
    // so the last one also shows that a choice can be taken back. A chosen cell drops the
    // "(Older)" or "(Newer)" that the menu item carries.
    for (auto [index, action, shown] : std::initializer_list<Case>{
             {2, XPCMERGE_USEDISK, "Use Disk Version \u2192"},
             {1, XPCMERGE_USECOLLECTIVE, "\u2190 Use Device Version"},
             {0, XPCMERGE_NONE, "Choose..."}}) {
        t_atom a;
        atom_setlong(&a, index);
        jdataview_setcellvalue(dv, gensym("action"), row(2), 1, &a);
        // Asks the collective's entry and not the viewer, since the mark on the entry is what a
        // merge goes by.
        EXPECT_EQ(xpcentry_mergeaction(xpcoll_getnamedentry(coll, gensym("newer-there.json"))), action) << shown;
        EXPECT_EQ(text("action", 2), shown);
    }
    t_atom a;
    // The loop ended on "No Action", which is shown in red, so the disk version is chosen once
    // more before the colour is checked.
    atom_setlong(&a, 2);
    jdataview_setcellvalue(dv, gensym("action"), row(2), 1, &a);
    t_jrgba plain {0, 0, 0, 1};
    jdataview_getcelltextcolor(dv, gensym("action"), row(2), &plain);
    EXPECT_EQ(plain.red, 0.0) << "a chosen action keeps the default colour";
    // The count of disk choices is brought up to date here before it is read. It is 1 because rows
    // 1 and 3 still have no action.
    xpcoll_updatenumconflicts(coll);
    EXPECT_EQ(xpcoll_nummergeactionusedisk(coll), 1);
}

TEST_F(ConflictViewer, ListConflictsPostsOneLinePerConflict)
{
    show();
    // Made after the viewer is open, so that it holds the lines of the command itself.
    qortest::ConsoleCapture capture;
    t_atom rv;
    object_method_typed(x, gensym("listconflicts"), 0, nullptr, &rv);
    std::string all;
    for (const std::string& line : capture.texts())
        all += line + "\n";
    EXPECT_NE(all.find("conflict 1: newer-here.json: device ("), std::string::npos) << all;
    EXPECT_NE(all.find("conflict 3: resized.json: device ("), std::string::npos) << all;
    // Together with the two finds above, this shows that the numbering ends at 3, the same as the
    // viewer's row count.
    EXPECT_EQ(all.find("conflict 4"), std::string::npos) << all;
    EXPECT_EQ(all.find("same.json"), std::string::npos) << all;
}

// The commands and enablers under their own names, as another file calls
// them, and refusals for an object that is no conflict viewer.
TEST_F(ConflictViewer, ItsCommandsAnswerUnderTheirOwnNames)
{
    show();
    long flag = 0;
    // The return value tells whether the command is enabled, and flag is a separate answer: it
    // comes back as 1 here although the command is disabled.
    EXPECT_EQ(resolveconflicts_updatecommand(x, gensym("revealinfinder"), &flag), 0) << "no row selected";
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(resolveconflicts_updatecommand(x, gensym("listconflicts"), &flag), 1);
    EXPECT_EQ(resolveconflicts_rowselected_enable(x, gensym("revealinfinder")), 0);
    EXPECT_EQ(resolveconflicts_always_enable(x, gensym("refreshconflicts")), 1);
    t_atom rv;
    {
        // Kept in its own block so that this capture has ended before the second one below begins.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(resolveconflicts_listconflicts(x, gensym("listconflicts"), 0, nullptr, &rv), QOR_ERR_NONE);
        EXPECT_EQ(capture.texts().size(), 3u);
    }
    EXPECT_EQ(resolveconflicts_reveal(x, gensym("revealinfinder"), 0, nullptr, &rv), QOR_ERR_NONE)
        << "nothing selected: nothing to show";

    t_object* other = &p->p_ob;   // not a viewer
    qortest::ConsoleCapture capture;
    EXPECT_EQ(resolveconflicts_listconflicts(other, gensym("listconflicts"), 0, nullptr, &rv), QOR_ERR_GENERIC);
    EXPECT_EQ(resolveconflicts_reveal(other, gensym("revealinfinder"), 0, nullptr, &rv), QOR_ERR_GENERIC);
    EXPECT_EQ(resolveconflicts_rowselected_enable(other, gensym("revealinfinder")), 0);
    EXPECT_EQ(resolveconflicts_updatecommand(other, gensym("listconflicts"), &flag), 0);
    // The refusals are told by return value alone; nothing is posted to the console.
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(ConflictViewer, ThePatchersMessageOpensItAndClosingKeepsTheRectangle)
{
    // the message is added before any patcher exists, as at start-up
    QORTEST_IN_FRESH_PROCESS();
    // Freeing the old patcher gives up its share in the collective. Without this extra reference
    // taken first, the new patcher could be handed a collective that is already gone.
    xpcoll_reference(coll);   // the new patcher's share, taken before the old one's goes
    object_free(p);
    resolveconflicts_addpatchermessage();
    p = ptest::newPatcher();
    ASSERT_TRUE(p);
    p->p_collective = reinterpret_cast<t_object*>(coll);

    ASSERT_NE(zgetfn(&p->p_ob, gensym("resolveconflicts")), nullptr) << "the patcher class has the message";
    object_method(p, gensym("resolveconflicts"));
    t_object* stored = nullptr;
    // The patcher keeps its open viewer under this name. The lookup answers 0 when the name is
    // found, so the checks after closing read the other way round: non-zero for the viewer, which
    // is gone, and 0 for the prefs, which stay.
    ASSERT_EQ(object_obex_lookup(p, gensym("resolveconflicts_editor"), &stored), 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(jdataview_getnumrows(resolveconflicts_getdataview(stored)), 3);
    object_free(resolveconflicts_getwindow(stored));   // as the close box does
    // The lookups below come after the queue has run, so they see the patcher as it is once
    // closing is complete.
    sched_dequeue();
    EXPECT_NE(object_obex_lookup(p, gensym("resolveconflicts_editor"), &stored), 0);
    EXPECT_EQ(object_obex_lookup(p, gensym("resolveconflicts_editor_prefs"), &stored), 0);
    show();   // again, then the patcher goes while it is open
    object_free(p);
    // Tells TearDown that the patcher is gone, so it is not freed twice.
    p = nullptr;
    sched_dequeue();
}

// A real collective against real files: the entry that differs from its disk
// file is the viewer's one row; "Use Disk Version" chosen in its cell makes
// the merge keep the disk file and back the entry's version up instead.
class ConflictViewerOnDisk : public ConflictViewer {
protected:
    // The base fixture runs first and supplies the patcher, still with its hand-made collective;
    // the tests here replace that collective or that patcher.
    void SetUp() override
    {
        ConflictViewer::SetUp();
        // Static, so the set-up below runs once per process however many tests use this fixture.
        static bool once = false;
        if (!once) {
            once = true;
            xpcoll_init();   // the collectives' temporary folder, as at start-up
        }
        // Has to be a writable array, because mkdtemp puts the real folder name in place of the
        // X's.
        char tmpl[] = "/tmp/rcviewer-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        ::mkdir((dir + "/disk").c_str(), 0755);
        // Folder ids are obtained from the path of a file inside the folder, so each folder first
        // gets an empty file to name.
        write(".probe", "");
        write("disk/.probe", "");
        folder = folder_of(dir + "/.probe");
        disk = folder_of(dir + "/disk/.probe");
        ASSERT_TRUE(folder && disk);
        // Makes the disk folder the place where an entry's file is looked for by name. The folder
        // above it, which holds the collective, is not added here.
        path_addpath(disk, 0, 0);
        path_setslowsearching(1);
    }
    void TearDown() override
    {
        // The patcher and any open viewer go first, while the files they refer to still exist.
        // gtest also calls this when SetUp stopped early, hence the checks on disk and dir.
        ConflictViewer::TearDown();
        p = nullptr;
        if (disk)
            path_removefromlist(&g_path_pathlist_search, disk);
        path_setslowsearching(0);
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    // Gives the id of the folder that holds the file, or 0 on failure, which SetUp treats as an
    // error.
    static short folder_of(const std::string& file)
    {
        short path = 0;
        char name[MAX_FILENAME_CHARS];
        return path_frompathname(file.c_str(), &path, name) == 0 ? path : 0;
    }
    void write(const std::string& name, const std::string& text)
    {
        // Replaces what the file held before. The stream is a temporary, so the file is closed and
        // its bytes written by the end of this statement.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file. The name
    // is relative to dir.
    std::string read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir;
    short folder = 0;
    short disk = 0;
};

TEST_F(ConflictViewerOnDisk, UseDiskVersionKeepsTheDiskFileThroughTheMerge)
{
    write("disk/notes.txt", "disk version");
    write("disk/same.txt", "same");
    {
        t_xpcoll* w = nullptr;
        ASSERT_EQ(xpcoll_beginwrite("dev.qzf", folder, &w), 0);
        for (auto [name, data] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"notes.txt", "device version, longer"}, {"same.txt", "same"}}) {
            // The test owns this handle: it frees it right after the entry has been added, and
            // makes a new one for each entry.
            t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(data.size()));
            std::memcpy(*h, data.data(), data.size());
            xpcoll_addhandle(w, h, gensym(name), kRcText, 0, 0, 0, 0);
            sysmem_freehandle(h);
        }
        ASSERT_EQ(xpcoll_endwrite(w), 0);
        xpcoll_free(w);
    }
    // Opened afresh from the file, after the writer has finished and been freed.
    t_xpcoll* real = xpcoll_open("dev.qzf", folder, kRcCollective, 0, 0, nullptr);
    ASSERT_TRUE(real);
    xpcoll_reference(real);
    const t_int64 diskdate = static_cast<t_int64>(path_getfilemoddate("notes.txt", disk));
    // With 100 added the device version is the newer one, which is why the menu below offers "Use
    // (Older) Disk Version". same.txt gets exactly its disk file's date and holds the same four
    // bytes, so it makes no row.
    xpcoll_getnamedentry(real, gensym("notes.txt"))->e_moddate = diskdate + 100;   // the device's is newer
    xpcoll_getnamedentry(real, gensym("same.txt"))->e_moddate =
        static_cast<t_int64>(path_getfilemoddate("same.txt", disk));
    object_method(p, gensym("frontcoll"), real, 0);   // the patcher now holds the real one
    // Comes after the dates are set, since the merge has to start from the entries as the test
    // wants them.
    xpcoll_initmerge(real, 0);

    show();
    ASSERT_EQ(jdataview_getnumrows(dv), 1) << "the entry that matches its disk file is no conflict";
    EXPECT_EQ(text("name", 1), "notes.txt");
    const std::vector<std::string> items = menu(1);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], "Use (Older) Disk Version \u2192");
    t_atom a;
    atom_setlong(&a, 2);   // the menu's disk item
    jdataview_setcellvalue(dv, gensym("action"), row(1), 1, &a);
    EXPECT_EQ(text("action", 1), "Use Disk Version \u2192");

    qortest::ConsoleCapture console;
    EXPECT_EQ(xpcoll_merge(real, &p->p_ob, folder, "devfolder", 0), 0);
    EXPECT_EQ(read("disk/notes.txt"), "disk version") << "the disk file is kept";
    EXPECT_EQ(read("disk/same.txt"), "same");
    std::string listing;
    // Lists each file the merge left in its folder, one full path per line. Sorting makes the
    // first line predictable, and the backup's path is taken from that line.
    if (FILE* f = popen(("find " + dir + "/devfolder -type f | sort").c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, f))
            listing += line;
        pclose(f);
    }
    const size_t at = listing.find("/discarded/discarded_");
    ASSERT_NE(at, std::string::npos) << listing;
    // Cuts the first line down to the path below dir, as read() expects it. A dir of 20
    // characters, such as /tmp/rcviewer-AbCdEf, makes the text start at 21, past the slash, and
    // run for the newline's position less 21 characters.
    const std::string backup = listing.substr(listing.find(dir) + dir.size() + 1, listing.find('\n') - dir.size() - 1);
    EXPECT_EQ(read(backup), "device version, longer") << "the entry's version is backed up: " << listing;
    EXPECT_EQ(listing.find("same.txt"), std::string::npos) << "a matching entry is left alone: " << listing;
    xpcoll_dereference(real);   // the test's share; the patcher's goes with it
}

// "mergeconflicts" on the viewer carries out each row's choice into a folder
// named after the collective beside it: the disk file stays unless the
// device version was chosen (and then its old bytes are kept aside first);
// afterwards the rows are what still disagrees.
TEST_F(ConflictViewerOnDisk, MergeConflictsCarriesOutEachChoice)
{
    struct Case {
        long menuitem;          // 0 no action, 1 device, 2 disk
        const char* ondisk;     // notes.txt after the merge
        const char* aside;      // the copy in the discarded folder ("" none)
        // Using the device version makes the disk file equal to the entry, so its row goes. Using
        // the disk version changes neither side: the two still disagree and the row stays, just as
        // with no action.
        long rowsafter;
        const char* summary;    // the line the merge posts
    };
    const Case cases[] = {
        {0, "disk version", "", 1, "0 written, 0 backed up, 0 failed, 1 left without an action"},
        {1, "device version, longer", "disk version", 0, "1 written, 1 backed up, 0 failed, 0 left without an action"},
        {2, "disk version", "device version, longer", 1, "0 written, 1 backed up, 0 failed, 0 left without an action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuitem);
        // Each case starts without the previous one's collective and merge folder, so that an old
        // backup is not taken for a new one. The disk file is written again because the device
        // case replaces it.
        std::system(("rm -rf " + dir + "/dev " + dir + "/dev.qzf").c_str());
        write("disk/notes.txt", "disk version");
        {
            t_xpcoll* w = nullptr;
            ASSERT_EQ(xpcoll_beginwrite("dev.qzf", folder, &w), 0);
            const std::string data = "device version, longer";
            t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(data.size()));
            std::memcpy(*h, data.data(), data.size());
            xpcoll_addhandle(w, h, gensym("notes.txt"), kRcText, 0, 0, 0, 0);
            sysmem_freehandle(h);
            ASSERT_EQ(xpcoll_endwrite(w), 0);
            xpcoll_free(w);
        }
        t_xpcoll* real = xpcoll_open("dev.qzf", folder, kRcCollective, 0, 0, nullptr);
        ASSERT_TRUE(real);
        xpcoll_reference(real);
        const t_int64 diskdate = static_cast<t_int64>(path_getfilemoddate("notes.txt", disk));
        xpcoll_getnamedentry(real, gensym("notes.txt"))->e_moddate = diskdate + 100;
        object_method(p, gensym("frontcoll"), real, 0);
        xpcoll_initmerge(real, 0);
        show();
        ASSERT_EQ(jdataview_getnumrows(dv), 1);
        // Beginning the merge already chose the device version. So even the "No Action" case has
        // to set its item, or it would run with this default.
        EXPECT_EQ(text("action", 1), "\u2190 Use Device Version") << "a changed file's default";
        t_atom a;
        atom_setlong(&a, c.menuitem);
        jdataview_setcellvalue(dv, gensym("action"), row(1), 1, &a);
        EXPECT_EQ(object_commandenabled(x, gensym("mergeconflicts")), 1);

        qortest::ConsoleCapture console;
        t_atom rv;
        object_method_typed(x, gensym("mergeconflicts"), 0, nullptr, &rv);
        EXPECT_EQ(read("disk/notes.txt"), c.ondisk);
        // Exactly one line must carry the summary, so posting it twice would fail as well.
        EXPECT_EQ(console.countContaining(POSTLEVEL_POST, c.summary), 1u) << ::testing::PrintToString(console.texts());
        EXPECT_TRUE(console.texts(POSTLEVEL_BUG).empty()) << "a choice of the user's is no internal error: "
                                                          << ::testing::PrintToString(console.texts(POSTLEVEL_BUG));
        EXPECT_TRUE(console.texts(POSTLEVEL_ERROR).empty()) << ::testing::PrintToString(console.texts(POSTLEVEL_ERROR));
        std::string aside;
        // Looks for the copy kept aside by the merge. With no action there may be no such folder,
        // so find's complaint is dropped and aside stays empty, as that case expects.
        if (FILE* f = popen(("find " + dir + "/dev -path '*discarded_*' -name notes.txt 2>/dev/null").c_str(), "r")) {
            char line[4096];
            if (fgets(line, sizeof line, f)) {
                std::string found(line);
                // Removes the newline that fgets leaves at the end. The path is already complete,
                // so the file is opened directly and not through read(), which would put dir in
                // front.
                found.pop_back();
                std::ifstream in(found, std::ios::binary);
                aside.assign(std::istreambuf_iterator<char>(in), {});
            }
            pclose(f);
        }
        EXPECT_EQ(aside, c.aside);
        EXPECT_EQ(jdataview_getnumrows(dv), c.rowsafter) << "the rows are compared with the disk again";
        // The command depends on there being rows, not on whether a merge has been run: after the
        // disk choice one row is left and it can be used again.
        EXPECT_EQ(object_commandenabled(x, gensym("mergeconflicts")), c.rowsafter > 0 ? 1 : 0);
        object_free(resolveconflicts_getwindow(x));   // the viewer goes with its window
        sched_dequeue();
        // Takes the collective from the patcher before the test gives up its own share, so that
        // neither still holds it when the next case deletes the file and writes a new one.
        object_method(p, gensym("frontcoll"), nullptr, 0);
        xpcoll_dereference(real);
    }
}

// The first patcher opened from a collective: the entries are compared with
// the disk and the patcher's conflict viewer opens only when one disagrees.
TEST_F(ConflictViewerOnDisk, OpeningACollectivesPatcherOffersItsConflicts)
{
    // the patchers' message is added before any patcher exists, as at start-up
    QORTEST_IN_FRESH_PROCESS();
    // The message has to be in place before a patcher is made, so the one from SetUp is freed and
    // a new one takes its place. TearDown frees the new one, as p points to it.
    object_free(p);
    resolveconflicts_addpatchermessage();
    p = ptest::newPatcher();
    ASSERT_TRUE(p);
    struct Case {
        const char* ondisk;   // notes.txt on disk (null: none)
        bool viewer;
    };
    // Of the three, only different contents open a viewer. An entry with no file on disk has
    // nothing to disagree with, and one with the same bytes and date matches.
    const Case cases[] = {{"disk version", true}, {nullptr, false}, {"device version, longer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ondisk ? c.ondisk : "no disk file");
        std::system(("rm -f " + dir + "/disk/notes.txt " + dir + "/show.qzf").c_str());
        if (c.ondisk)
            write("disk/notes.txt", c.ondisk);
        {
            t_xpcoll* w = nullptr;
            ASSERT_EQ(xpcoll_beginwrite("show.qzf", folder, &w), 0);
            const std::string data = "device version, longer";
            t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(data.size()));
            std::memcpy(*h, data.data(), data.size());
            xpcoll_addhandle(w, h, gensym("notes.txt"), kRcText, 0, 0, 0, 0);
            sysmem_freehandle(h);
            ASSERT_EQ(xpcoll_endwrite(w), 0);
            xpcoll_free(w);
        }
        // Hides the fixture's coll for the rest of the loop, so the calls below work on the
        // collective just opened.
        t_xpcoll* coll = xpcoll_open("show.qzf", folder, kRcCollective, 0, 0, nullptr);
        ASSERT_TRUE(coll);
        xpcoll_reference(coll);
        if (c.ondisk)   // the same bytes and date are no conflict
            xpcoll_getnamedentry(coll, gensym("notes.txt"))->e_moddate =
                static_cast<t_int64>(path_getfilemoddate("notes.txt", disk)) + (c.viewer ? 100 : 0);
        object_method(p, gensym("frontcoll"), coll, 0);
        // Answers 1 in all three cases, with or without a conflict, so it does not tell whether a
        // viewer was opened; the lookup below does.
        EXPECT_EQ(xpcoll_offerconflicts(coll, &p->p_ob), 1);
        t_object* viewer = nullptr;
        // viewer starts as null and the && makes the left side a plain yes or no, which is
        // compared with the case's expectation.
        EXPECT_EQ(object_obex_lookup(p, gensym("resolveconflicts_editor"), &viewer) == 0 && viewer, c.viewer);
        if (viewer) {
            EXPECT_EQ(jdataview_getnumrows(resolveconflicts_getdataview(viewer)), 1);
            // Closes the viewer before the next case, whose lookup would otherwise find this one
            // still stored on the patcher.
            object_free(resolveconflicts_getwindow(viewer));
            sched_dequeue();
        }
        object_method(p, gensym("frontcoll"), nullptr, 0);
        xpcoll_dereference(coll);
    }
    // Without a collective there is nothing to offer, and the answer is 0 instead of the 1 seen
    // above.
    EXPECT_EQ(xpcoll_offerconflicts(nullptr, &p->p_ob), 0);
}

}  // namespace
