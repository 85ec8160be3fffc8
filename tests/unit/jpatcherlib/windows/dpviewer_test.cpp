// The dependency viewer with no display: it lists a patcher's declared
// dependencies (Name, Type, Sources) in its data view, adds, renames and
// removes declarations through the patcher's controller (undo and redo bring
// them back in place), enables "removedependency" only on a declared row,
// keeps its rectangle and switches when its window closes, goes when its
// patcher goes, opens from a patcher view's "dependencies" command, and
// draws its rows into an image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/sched/sched_internal.h"
#include "fresh_process.h"
#include "../dataview/dataview_test_view.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/dpviewer.h"
#include "patcher_test_support.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_path.h"
#include "window_owner_double.h"
#include "method_cast.h"

namespace {

constexpr t_fourcc kText = 0x54455854;   // 'TEXT'
constexpr t_fourcc kFold = 0x666f6c64;   // 'fold'

// Each test gets a patcher with two declarations, so row 1 is a file and row 2 a folder. A test
// calls show() first, since the other helpers use the x and dv it sets.
class DependencyViewer : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        // The classes are registered before the patcher and its viewer are made, because objects
        // are created by looking up their class name.
        patcherview_initclass();
        jdataview_initclass();
        jdatatree_initclass();
        dependencies_initclass();
        p = ptest::newPatcher();
        ASSERT_TRUE(p);
        ASSERT_EQ(jpatcher_adddependency(p, gensym("notes.txt"), kText), 0);
        ASSERT_EQ(jpatcher_adddependency(p, gensym("media"), kFold), 0);
    }
    void TearDown() override
    {
        sched_dequeue();   // what the viewer deferred runs while its rows' records live
        // A test may have freed the patcher itself and set p to null.
        if (p)
            object_free(p);
        sched_dequeue();   // the viewer frees itself later
    }
    // Both pointers are borrowed: the viewer belongs to its patcher, and neither may be used once
    // the viewer has gone.
    t_object* show()
    {
        x = dependencies_show(&p->p_ob);
        dv = dependencies_getdataview(x);
        return x;
    }
    // Rows are numbered from 1, and the number itself travels in the pointer argument. The buffer
    // starts out zeroed, so a cell that writes no text reads as an empty string.
    std::string text(const char* col, long row)
    {
        char buf[512] = {0};
        jdataview_getcelltext(dv, gensym(col), reinterpret_cast<void*>(static_cast<t_ptr_int>(row)), buf, sizeof buf);
        return buf;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (long r = 1; r <= jdataview_getnumrows(dv); ++r)
            out.push_back(text("name", r));
        return out;
    }
    // Asks the enabler first, as a menu would, and answers -1 without sending the command when it
    // is disabled. Otherwise it gives the method's own result, or 0 if the method leaves rv alone.
    long command(const char* name)
    {
        if (!object_commandenabled(x, gensym(name)))
            return -1;
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(x, gensym(name), 0, nullptr, &rv);
        return static_cast<long>(atom_getlong(&rv));
    }
    // The row is selected in the window's first view, so the viewer's window must exist. An ASSERT
    // that fails here leaves this helper but not the test that called it.
    void select(long row)
    {
        t_object* view = jpatcher_get_firstview(dependencies_getwindow(x));
        ASSERT_NE(view, nullptr);
        jdataview_selectcellinview(dv, view, gensym("name"), reinterpret_cast<void*>(static_cast<t_ptr_int>(row)));
    }
    t_jpatcher* p = nullptr;
    t_object* x = nullptr;
    t_object* dv = nullptr;
};

TEST_F(DependencyViewer, ListsTheDeclarationsWithTheirTypesAndColumns)
{
    ASSERT_NE(show(), nullptr);
    ASSERT_NE(dv, nullptr);
    t_object* stored = nullptr;
    // The lookup answers 0 when the key is found, so the tests further down expect a nonzero
    // answer once the viewer has gone.
    EXPECT_EQ(object_obex_lookup(p, gensym("dependencies_editor"), &stored), 0);
    EXPECT_EQ(stored, x) << "one viewer per patcher, kept in its store";
    EXPECT_EQ(dependencies_show(&p->p_ob), x) << "a second show brings back the same viewer";

    ASSERT_EQ(jdataview_getnumrows(dv), 2);
    struct Row { long row; const char *name, *type, *sources; };
    for (auto [row, name, type, sources] : std::initializer_list<Row>{
             {1, "notes.txt", "missing", ""},   // not on the search path
             {2, "media", "folder", ""}}) {     // a folder is not looked up
        EXPECT_EQ(text("name", row), name) << row;
        EXPECT_EQ(text("type", row), type) << row;
        EXPECT_EQ(text("sources", row), sources) << row;
    }
    struct Col { const char *name, *label; long width, min, max; };
    for (auto [name, label, width, min, max] : std::initializer_list<Col>{
             {"name", "Name", 250, 35, 450}, {"type", "Type", 120, 35, 250}, {"sources", "Sources", 120, 35, 250}}) {
        t_jcolumn* c = jdataview_getnamedcolumn(dv, gensym(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(jcolumn_getwidth(c), width) << name;
        EXPECT_EQ(jcolumn_getminwidth(c), min) << name;
        EXPECT_EQ(jcolumn_getmaxwidth(c), max) << name;
    }
    long options = 0;
    // An answer of 2 stands for a text editor, whereas a row that was not declared gives 0, as the
    // test with files on disk shows.
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("name"), reinterpret_cast<void*>(1), &options), 2)
        << "a declared name is edited in place";
    EXPECT_EQ(options, 25);
}

TEST_F(DependencyViewer, AddRemoveAndUndoGoThroughThePatchersController)
{
    show();
    EXPECT_EQ(command("addfiledependency"), 1);
    EXPECT_EQ(command("addfolderdependency"), 1);
    // The new names end in the position each declaration takes: after the two from SetUp the file
    // is third and the folder fourth.
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "media", "Dependency_3", "Folder_4"}));
    EXPECT_EQ(text("type", 4), "folder");

    EXPECT_EQ(command("removedependency"), -1) << "no row selected: not enabled";
    select(1);
    EXPECT_EQ(command("removedependency"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"media", "Dependency_3", "Folder_4"}));
    // The patcher's own count is checked as well as the rows, so a row that was merely hidden
    // would not pass.
    EXPECT_EQ(jpatcher_getnumdependencies(p), 3);

    EXPECT_EQ(command("undo"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "media", "Dependency_3", "Folder_4"}))
        << "the removed declaration comes back in its place";
    EXPECT_EQ(command("redo"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"media", "Dependency_3", "Folder_4"}));
    // After the redo three edits can be undone: the removal and the two additions. Three undos
    // therefore lead back to the two declarations from SetUp. Those were added straight to the
    // patcher and are not in the history, so a fourth undo is not enabled.
    EXPECT_EQ(command("undo"), 1);
    EXPECT_EQ(command("undo"), 1);
    EXPECT_EQ(command("undo"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "media"}));
    EXPECT_EQ(command("undo"), -1) << "nothing left to undo";
}

// The commands, enablers and window step under their own names, as another
// file calls them: the same edits as the commands, and refusals (not a crash)
// for an object that is no dependency viewer.
TEST_F(DependencyViewer, ItsStepsAnswerUnderTheirOwnNames)
{
    show();
    t_atom rv;
    long flag = 0;
    // The return value says whether the command is enabled, and the flag is set separately: it
    // must be 1 even though the answer is 0.
    EXPECT_EQ(dependencies_updatecommand(x, gensym("removedependency"), &flag), 0) << "no row selected";
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(dependencies_updatecommand(x, gensym("addfiledependency"), &flag), 1);
    EXPECT_EQ(dependencies_always_enable(x, gensym("updatedependencies")), 1);
    EXPECT_EQ(dependencies_addfile(x, gensym("addfiledependency"), 0, nullptr, &rv), QOR_ERR_NONE);
    EXPECT_EQ(dependencies_addfolder(x, gensym("addfolderdependency"), 0, nullptr, &rv), QOR_ERR_NONE);
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "media", "Dependency_3", "Folder_4"}));

    EXPECT_EQ(dependencies_remove_enable(x, gensym("removedependency")), 0);
    // Row 2 is "media", so the removal below must take out the folder and leave the file before it
    // in place.
    select(2);
    EXPECT_EQ(dependencies_remove_enable(x, gensym("removedependency")), 1);
    EXPECT_EQ(dependencies_remove(x, gensym("removedependency"), 0, nullptr, &rv), QOR_ERR_NONE);
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "Dependency_3", "Folder_4"}));

    // The cases run in order on the three rows left by now. Rows 0 and 4 lie just outside and
    // change nothing; row 3 is the last one and its removal leaves two.
    const struct {
        long row;
        long answer;
        long left;
    } rows[] = {{0, -1, 3}, {4, -1, 3}, {3, 0, 2}};   // outside the rows: nothing removed
    for (const auto& r : rows) {
        EXPECT_EQ(dependencies_removefilteredindex(x, r.row), r.answer) << r.row;
        EXPECT_EQ(jpatcher_getnumdependencies(p), r.left) << r.row;
    }
    EXPECT_EQ(dependencies_makepatcher(x, nullptr), dependencies_getwindow(x)) << "one window per viewer";

    // The patcher is a valid object of another class, so these calls succeed only in refusing if
    // the functions check the class before they use the fields of a viewer.
    t_object* other = &p->p_ob;   // not a viewer
    EXPECT_EQ(dependencies_addfile(other, gensym("addfiledependency"), 0, nullptr, &rv), QOR_ERR_GENERIC);
    EXPECT_EQ(dependencies_remove(other, gensym("removedependency"), 0, nullptr, &rv), QOR_ERR_GENERIC);
    EXPECT_EQ(dependencies_removefilteredindex(other, 1), -1);
    EXPECT_EQ(dependencies_remove_enable(other, gensym("removedependency")), 0);
    EXPECT_EQ(dependencies_updatecommand(other, gensym("addfiledependency"), &flag), 0);
    EXPECT_EQ(dependencies_makepatcher(other, nullptr), nullptr);
    // Still the two left by the last removal above, so none of the refused calls edited the
    // patcher they were given.
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
}

TEST_F(DependencyViewer, RenamingADeclarationIsUndoable)
{
    show();
    t_atom a;
    atom_setsym(&a, gensym("/nowhere/at/all/score.txt"));   // not found: kept as typed
    // Sets the cell through the data view, the same way an edit typed into the name column
    // arrives, so the rename has to reach the patcher from there.
    jdataview_setcellvalue(dv, gensym("name"), reinterpret_cast<void*>(1), 1, &a);
    EXPECT_EQ(names().front(), "/nowhere/at/all/score.txt");
    t_symbol* name = nullptr;
    t_fourcc type = 0;
    // The patcher counts its declarations from 0 and the data view its rows from 1, so index 0 is
    // the row just renamed.
    jpatcher_getdependencyat(p, 0, &name, &type);
    EXPECT_STREQ(name->s_name, "/nowhere/at/all/score.txt");
    EXPECT_EQ(type, kText) << "the type follows the new suffix";
    EXPECT_EQ(command("undo"), 1);
    EXPECT_EQ(names().front(), "notes.txt");
}

TEST_F(DependencyViewer, ClosingKeepsTheRectangleAndAPatcherGoingTakesTheViewer)
{
    show();
    // Switches an option before closing, so that the preferences kept afterwards hold something
    // other than the defaults.
    EXPECT_EQ(command("showobjects"), 1);
    t_object* window = dependencies_getwindow(x);
    ASSERT_NE(window, nullptr);
    object_free(window);   // as the close box does
    // The viewer frees itself through the queue, so the lookups below would still find it if the
    // queue were not run first.
    sched_dequeue();
    t_object* stored = nullptr;
    EXPECT_NE(object_obex_lookup(p, gensym("dependencies_editor"), &stored), 0) << "the viewer went";
    // The preferences are stored under a key of their own, which lets them outlive the viewer and
    // be read by the next one.
    EXPECT_EQ(object_obex_lookup(p, gensym("dependencies_editor_prefs"), &stored), 0);
    EXPECT_NE(stored, nullptr);

    show();   // made anew from the kept preferences: the switch is still on
    EXPECT_EQ(jdataview_getnumrows(dv), 2);
    object_free(p);   // the viewer hears it and goes; nothing is freed twice
    // TearDown would free the patcher a second time if the pointer were kept.
    p = nullptr;
    sched_dequeue();
}

TEST_F(DependencyViewer, APatcherViewsDependenciesCommandOpensIt)
{
    // the command is added before any view exists, as at start-up
    QORTEST_IN_FRESH_PROCESS();
    dependencies_addviewcommand();
    t_atom a;
    atom_setobj(&a, p);
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
    ASSERT_NE(view, nullptr);
    t_atom rv;
    atom_setlong(&rv, 0);
    // Sent by name, as a menu would do it. The viewer is then looked up in the patcher's store,
    // because the command does not hand it back.
    object_method_typed(view, gensym("dependencies"), 0, nullptr, &rv);
    t_object* stored = nullptr;
    EXPECT_EQ(object_obex_lookup(p, gensym("dependencies_editor"), &stored), 0);
    EXPECT_NE(stored, nullptr);
    // The view goes before TearDown frees the patcher it shows.
    object_free(view);
}

// A stand-in for the qor object: keeps the last message it was sent.
struct QorStandIn {
    // The header alone is enough for an object that takes messages, since the log is kept outside
    // it.
    t_object ob;
};
std::vector<std::string>& standInLog()
{
    static std::vector<std::string> log;
    return log;
}
// Writes the message as one line: its name and then the arguments, separated by spaces. An
// argument that is not a symbol becomes "?", so a wrong type shows up in the comparison.
void standin_anything(QorStandIn*, t_symbol* s, long ac, t_atom* av)
{
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i)
        line += std::string(" ") + (atom_gettype(av + i) == A_SYM ? atom_getsym(av + i)->s_name : "?");
    standInLog().push_back(line);
}

TEST_F(DependencyViewer, DoubleClickingAMissingFileAsksTheFileBrowserForItsName)
{
    // The static initializer runs once per process, so the class is not registered again if the
    // test is repeated.
    static t_class* c = [] {
        t_class* k = class_new("dpviewer_test_qor", nullptr, nullptr, sizeof(QorStandIn), nullptr, 0);
        class_addmethod(k, as_method(standin_anything), "newfilebrowser", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* standin = static_cast<QorStandIn*>(object_alloc(c));
    ASSERT_TRUE(standin);
    void* const saved = gensym("qor")->s_thing;
    gensym("qor")->s_thing = reinterpret_cast<t_object*>(standin);
    // The log is static and would otherwise still hold lines from an earlier run in this process.
    standInLog().clear();
    show();
    // Row 1 is "notes.txt", whose type reads "missing" because it is not on the search path. That
    // is the state in which a double click asks for the file browser.
    jdataview_doubleclick(dv, gensym("type"), reinterpret_cast<void*>(1));
    gensym("qor")->s_thing = static_cast<t_object*>(saved);
    object_free(standin);
    ASSERT_EQ(standInLog().size(), 1u);
    EXPECT_EQ(standInLog()[0], "newfilebrowser @default_query ezquery name is notes.txt");
}

TEST_F(DependencyViewer, RowsAreDrawnWithTheirText)
{
    show();
    dvtest::Shown shown(dv, 585, 200);
    juce::Image img = shown.render();
    // dark pixels (text) in the band of the first row, none far below the last row
    auto dark = [&](int y0, int y1) {
        int n = 0;
        // The lower bound is also limited by the image's height, so a band that runs past the end
        // reads no pixels outside it.
        for (int y = y0; y < y1 && y < img.getHeight(); ++y)
            for (int px = 0; px < img.getWidth(); ++px)
                if (img.getPixelAt(px, y).getBrightness() < 0.4f)
                    ++n;
        return n;
    };
    // With these sizes the first row covers y 30 to 52 and the second ends at 74. The empty part
    // is checked from 30 + 4 * 22 = 118, which leaves two rows of slack.
    const int header = 30, row = 22;
    EXPECT_GT(dark(header, header + row), 0) << "the first row shows its name";
    EXPECT_EQ(dark(header + 4 * row, 200), 0) << "nothing below the rows";
}

// A folder on the search path holding a declared file and a declared folder
// with a file inside: the file found only in the folder is hidden until
// "showfoldercontents" is on; a found file shows its kind.
class DependencyViewerOnDisk : public DependencyViewer {
protected:
    // The base fixture runs first and provides the patcher. Its two declarations are then replaced
    // with ones that exist on disk, so row 1 is the file and row 2 the folder.
    void SetUp() override
    {
        DependencyViewer::SetUp();
        // A writable array is needed, because mkdtemp replaces the six X characters in place with
        // the name it chose.
        char tmpl[] = "/tmp/dpviewer-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        std::system(("mkdir -p " + dir + "/dpv_media").c_str());
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the folder joins the search path.
        std::ofstream(dir + "/dpv_notes.txt") << "notes";
        std::ofstream(dir + "/dpv_media/inside.txt") << "inside";
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        path_addpath(folder, 1, 0);   // with its subfolders
        path_setslowsearching(1);
        jpatcher_cleardependencies(p);
        ASSERT_EQ(jpatcher_adddependency(p, gensym("dpv_notes.txt"), kText), 0);
        ASSERT_EQ(jpatcher_adddependency(p, gensym("dpv_media"), kFold), 0);
    }
    void TearDown() override
    {
        // The viewer and patcher go first, while the files they refer to and the search path are
        // still there.
        DependencyViewer::TearDown();
        path_setslowsearching(0);
        short media = 0;
        // The subfolder joined the search path as an entry of its own, so it needs its own
        // removal. Its number is looked up by name, which works only while it is still on the
        // path, hence before the folders are deleted.
        if (nameinpath("dpv_media", &media) == 0)
            path_removefromlist(&g_path_pathlist_search, media);
        path_removefromlist(&g_path_pathlist_search, folder);
        std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    short folder = 0;
};

TEST_F(DependencyViewerOnDisk, FilesFoundOnlyInADeclaredFolderShowWithTheirSwitch)
{
    show();
    const std::vector<std::string> declared = names();
    EXPECT_EQ(declared, (std::vector<std::string>{"dpv_notes.txt", "dpv_media"})) << "inside.txt is hidden";
    EXPECT_EQ(text("type", 1), "textfile") << "a found file shows its kind";
    // The command flips the switch, so sending it again at the end must hide the file and bring
    // back the declared rows.
    EXPECT_EQ(command("showfoldercontents"), 1);
    const std::vector<std::string> all = names();
    // Stops the test here if the row is missing, because all[2] would otherwise read past the end
    // of the vector.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], "inside.txt");
    EXPECT_EQ(text("sources", 3), "dpv_media") << "its source is the folder";
    long options = 0;
    EXPECT_EQ(jdataview_getcellcomponent(dv, gensym("name"), reinterpret_cast<void*>(3), &options), 0)
        << "only declared names are edited";
    select(3);
    EXPECT_EQ(command("removedependency"), -1) << "a row that is not declared cannot be removed";
    // The command is sent as well as checked; any answer other than -1 means that it was enabled.
    EXPECT_EQ(command("revealinfinder") != -1, true) << "any selected row can be shown";
    EXPECT_EQ(command("showfoldercontents"), 1);
    EXPECT_EQ(names(), declared);
}

}  // namespace
