// Patcher files a project writes: a new project made from an open patcher
// (its abstraction and the files its objects use copied in, the patcher
// opened again from the project), "Update Dependencies" renewing a patcher
// item's "dependency_cache" (read back from the saved file), the refusals
// that leave everything as it was, and the check mark of "showitemdetails".
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/app/filedialog.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/project.h"
#include "patcher_test_support.h"
#include "project_files.h"
#include "qor/qor_fileusage.h"
#include "qor/qor_jpatcher.h"
#include "method_cast.h"

namespace {

namespace fs = std::filesystem;
using projecttest::folderOf;
using projecttest::read;
using projecttest::write;

// The save dialog's answer: a project name in a folder, or a cancel.
projecttest::DialogAnswer s_save;
// The pairs keep the order in which they were reported. Names are stored as text rather than
// symbols, so a failed comparison prints something readable.
std::vector<std::pair<std::string, long>> s_states;

// The signature has to match the platform save dialog, so the answer cannot be passed in: a test
// fills s_save before it makes the call that opens the dialog.
short pp_scripted_save(char* name, short* path, t_fourcc* type, const t_fourcc*, short, short, const char*, char)
{
    return projecttest::answerDialog(s_save, name, path, type);
}

// 1 means cancelled, and the name, folder and type are left unwritten.
short pp_no_open(char*, short*, t_fourcc*, const t_fourcc*, short, short, char)
{
    return 1;
}

void pp_record_state(t_symbol* command, long state)
{
    s_states.emplace_back(command->s_name, state);
}

// A box class whose objects use two files: one to copy, one marked with flag 1
// (not to be copied). The folder of both is set by the test.
short s_usedfolder = 0;
// The folder is read when the method runs, not when the class is made: the class is registered
// once per process, while each test has its own temporary folder.
void fileuser_fileusage(t_object*, void* w)
{
    fileusage_addfile(w, 0, "used.txt", s_usedfolder);
    fileusage_addfile(w, 1, "skipped.txt", s_usedfolder);
}

// The class is looked up by name, so it must be registered under "box" before a box with this text
// is made; usingPatcher() does that.
void* fileuser_new(t_symbol*, long, t_atom*)
{
    return object_alloc(class_findbyname(gensym("box"), gensym("ppfileuser")));
}

// The "patcher" dictionary of a patcher file, or null (the dictionary is kept in `holder`).
t_dictionary* patcher_of(const fs::path& file, short folder, t_dictionary** holder)
{
    *holder = nullptr;
    // Only the file name is passed on, and `folder` says where it lies. The result points into
    // `holder`, so the caller frees `holder`, and only after the last use of the result.
    if (dictionary_read(file.filename().c_str(), folder, holder) != QOR_ERR_NONE || !*holder)
        return nullptr;
    t_object* pd = nullptr;
    dictionary_getdictionary(*holder, gensym("patcher"), &pd);
    return reinterpret_cast<t_dictionary*>(pd);
}

// The names in a patcher file's "dependency_cache"; "<none>" when it has none.
std::set<std::string> cache_names(const fs::path& file)
{
    t_dictionary* holder = nullptr;
    t_dictionary* pd = patcher_of(file, folderOf(file.parent_path()), &holder);
    std::set<std::string> out;
    t_object* cache = nullptr;
    if (!pd || dictionary_getatomarray(pd, gensym("dependency_cache"), &cache) != QOR_ERR_NONE || !cache) {
        out.insert("<none>");
    } else {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray*>(cache), &ac, &av);
        for (long i = 0; i < ac; ++i)
            if (atom_gettype(av + i) == A_OBJ) {
                // An entry without a name leaves n null and is skipped. Collecting into a set
                // drops order and duplicates, so the tests compare which files are listed and not
                // how.
                t_symbol* n = nullptr;
                dictionary_getsym(static_cast<t_dictionary*>(atom_getobj(av + i)), gensym("name"), &n);
                if (n)
                    out.insert(n->s_name);
            }
    }
    // pd, cache and av all point into this dictionary, so it is freed after the names have been
    // copied out as strings.
    if (holder)
        object_free(holder);
    return out;
}

// Each test works in its own temporary root with a "Demo" project folder. The dialogs, the window
// hooks and the default folder are global to the process, so SetUp remembers or replaces them and
// TearDown puts them back.
class ProjectPatcherFiles : public ptest::PatcherTest, protected projecttest::MadeProjects {
protected:
    void SetUp() override
    {
        // Overriding SetUp hides the base fixture's, so it has to be called by hand.
        PatcherTest::SetUp();
        jpatcher_api_init();
        internals_initclass();
        root = projecttest::makeDemo("qorppf");
        ASSERT_FALSE(root.empty());
        dir = root / "Demo";
        // The real dialogs are fetched before the scripted ones go in; the other way round,
        // TearDown would restore the scripted ones.
        filedialog_getplatform(&oldsave, &oldopen);
        filedialog_setplatform(pp_scripted_save, pp_no_open);
        // Static, so that the address handed over stays valid after SetUp returns. Only the last
        // hook, the one told about command states, is filled in.
        static const t_project_windowhooks hooks = {nullptr, nullptr, nullptr, nullptr, pp_record_state};
        project_setwindowhooks(&hooks);
        olddefault = path_getdefault();
        s_save = {};
        s_states.clear();
    }
    void TearDown() override
    {
        // Projects and patchers are freed first, while the hooks, the dialogs and the files on
        // disk that they may still refer to are in place. The folder is deleted last.
        freeMade();
        for (t_jpatcher* p : patchers)
            object_free(p);
        path_setdefault(olddefault, 0);
        project_setwindowhooks(nullptr);
        filedialog_setplatform(oldsave, oldopen);
        fs::remove_all(root);
    }
    // A patcher using an abstraction and an object that uses files, both found
    // in the folder "outside" beside the project.
    t_jpatcher* usingPatcher()
    {
        write(root / "outside/ppabs.qorpat", R"({"patcher":{"boxes":[],"lines":[]}})");
        write(root / "outside/used.txt", "used bytes");
        write(root / "outside/skipped.txt", "skipped bytes");
        s_usedfolder = folderOf(root / "outside");
        // The class registry outlives a single test, so the class is made only by the first test
        // that gets here.
        if (!class_findbyname(gensym("box"), gensym("ppfileuser"))) {
            t_class* c = class_new("ppfileuser", reinterpret_cast<method>(fileuser_new), nullptr, sizeof(t_object),
                                   nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(fileuser_fileusage), "fileusage", A_CANT, 0);
            class_register(gensym("box"), c);
        }
        // This must come before the boxes are made, because the text "ppabs" is resolved to its
        // file in the outside folder at that moment.
        path_setdefault(s_usedfolder, 0);
        t_jpatcher* p = ptest::newPatcher();
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(newobject_fromboxtext(&p->p_ob, "ppabs"));
        EXPECT_TRUE(newobject_fromboxtext(&p->p_ob, "ppfileuser"));
        return p;
    }
    fs::path root, dir;
    short olddefault = 0;
    // Patchers that a test still owns at its end; TearDown frees them.
    std::vector<t_jpatcher*> patchers;
    t_platform_savedialog oldsave = nullptr;
    t_platform_opendialog oldopen = nullptr;
};

TEST_F(ProjectPatcherFiles, ANewProjectFromAPatcherHoldsThePatcherItsAbstractionAndTheFilesItUses)
{
    // a folder of the chosen name that holds a file already: it is kept and the project takes "Song-1"
    write(root / "Song/keep.txt", "mine");
    t_jpatcher* p = usingPatcher();
    // The fields are the cancel flag, the name typed, the folder chosen and the file type. Here
    // the dialog accepts "Song" in root.
    s_save = {false, "Song", root, QOR_FOURCC('f', 'o', 'l', 'd')};
    t_project* x = keep(project_newfrompatcher(&p->p_ob));
    ASSERT_TRUE(x);
    // "Song" is taken by the folder made above, so the first numbered name is used. It carries
    // through to everything made: the folder Song-1, the patcher patchers/Song-1.qorpat and the
    // project file Song-1.qorproj.
    EXPECT_EQ(x->name, gensym("Song-1"));
    EXPECT_EQ(read(root / "Song/keep.txt"), "mine");
    const fs::path proj = root / "Song-1";

    // the patcher, its abstraction beside it, the used file in its category folder
    t_dictionary* holder = nullptr;
    t_dictionary* pd = patcher_of(proj / "patchers/Song-1.qorpat", folderOf(proj / "patchers"), &holder);
    ASSERT_TRUE(pd) << "the patcher was written as a patcher document";
    long nboxes = 0;
    t_atom* boxes = nullptr;
    dictionary_getatoms(pd, gensym("boxes"), &nboxes, &boxes);
    // The two boxes are the ones usingPatcher() made, "ppabs" and "ppfileuser".
    EXPECT_EQ(nboxes, 2);
    // pd and boxes point into holder and must not be used after this.
    object_free(holder);
    EXPECT_TRUE(fs::exists(proj / "patchers/ppabs.qorpat"));
    EXPECT_EQ(read(proj / "data/used.txt"), "used bytes");
    EXPECT_FALSE(fs::exists(proj / "data/skipped.txt")) << "a file reported with flag 1 is not copied";
    EXPECT_EQ(read(root / "outside/used.txt"), "used bytes") << "copied, not moved";

    // the new file is the project's top-level patcher item, opened, and listed in the project file
    t_dataspec* item = nullptr;
    // The call returns 0 when the name is already taken and then hands back the item that has it;
    // 1 means that no item has the name.
    ASSERT_EQ(project_itemname_is_unique(x, "Song-1.qorpat", &item), 0);
    EXPECT_TRUE(item->toplevel);
    EXPECT_TRUE(item->isexplicit);
    EXPECT_TRUE(item->patcher) << "opened from the project";
    EXPECT_NE(read(proj / "Song-1.qorproj").find("Song-1.qorpat"), std::string::npos) << read(proj / "Song-1.qorproj");
}

TEST_F(ProjectPatcherFiles, ANewProjectFromAPatcherIsRefusedWithoutTouchingThePatcher)
{
    t_jpatcher* p = usingPatcher();
    // A refusal leaves the patcher with the caller, so the test has to see that it is freed.
    patchers.push_back(p);
    struct Case {
        const char* what;
        bool cancel;
        bool subpatcher;
    } cases[] = {{"the dialog cancelled", true, false}, {"a patcher inside another", false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // In the second case the dialog would accept, so a null result there can only come from
        // the target being a subpatcher.
        s_save = {k.cancel, "Piece", root, QOR_FOURCC('f', 'o', 'l', 'd')};
        t_object* target = &p->p_ob;
        t_jpatcher* inner = nullptr;
        if (k.subpatcher) {
            t_object* box = newobject_fromboxtext(&p->p_ob, "p inner");
            ASSERT_TRUE(box);
            long index = 0;
            // The object inside the box is asked, not the box itself, and index 0 asks for its
            // first subpatcher.
            inner = reinterpret_cast<t_jpatcher*>(object_subpatcher(jbox_get_object(box), &index, nullptr));
            ASSERT_TRUE(inner);
            target = &inner->p_ob;
        }
        EXPECT_EQ(project_newfrompatcher(target), nullptr);
        EXPECT_FALSE(fs::exists(root / "Piece"));
        EXPECT_TRUE(qor::is_object(p)) << "the patcher is still open";
    }
}

class ProjectUpdateDependencies : public ProjectPatcherFiles {
protected:
    t_project* demo()
    {
        t_project* x = keep(project_new(gensym("Demo"), folderOf(dir), 1));
        // The default folder points away from the project, so notes.txt has to be found through
        // the project's own folders.
        path_setdefault(folderOf(root / "outside"), 0);
        return x;
    }
    // The menu's entry 7 on the item.
    void choose(t_project* x, t_dataspec* item)
    {
        // The menu message names an item by category and by position within it, so both are worked
        // out from the item: its kind gives the category, and a search through that category gives
        // the index.
        const long c = project_category_to_index(project_category_for_filekind(item->kind));
        long index = -1;
        for (long i = 0; i < project_getnumitems(x, c); ++i)
            if (project_getitem(x, c, i) == item)
                index = i;
        // The index stays -1 when the item is not in its category. A failure here leaves only this
        // helper, and the calling test runs on.
        ASSERT_GE(index, 0);
        // The arguments travel as pointers, so the index and the entry number are widened to
        // pointer size first.
        object_method(x, gensym("contextualmenuresult"), project_getcategoryreference(c),
                      reinterpret_cast<void*>(static_cast<t_ptr_int>(index)), reinterpret_cast<void*>(7));
    }
};

TEST_F(ProjectUpdateDependencies, TheSavedFileListsWhatThePatcherUsesAndTheImplicitItemsFollow)
{
    // the patcher declares notes.txt (found in the project's data folder); its
    // cache names a file it no longer uses, or is absent
    struct Case {
        const char* what;
        // Spliced in as raw text after "dependencies", which is why a non-empty value starts with
        // a comma; an empty one still leaves valid JSON.
        const char* cache;
        std::set<std::string> before;
        long nocache;
    } cases[] = {
        {"a stale cache", R"(,"dependency_cache":[{"name":"gone.txt","type":"TEXT"}])", {"gone.txt"}, 0},
        {"no cache", "", {"<none>"}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string original = std::string(R"({"patcher":{"boxes":[],"lines":[],)") +
                                     R"("dependencies":[{"name":"notes.txt","type":"TEXT"}])" + k.cache + "}}";
        write(dir / "patchers/main.qorpat", original);
        // The first round leaves a backup and a saved project file behind. Both are removed so
        // that the second round adds main.qorpat to a fresh project and any backup it finds is its
        // own.
        fs::remove(dir / "patchers/main.bak.qorpat");
        fs::remove(dir / "Demo.qorproj");
        t_project* x = demo();
        ASSERT_TRUE(x);
        t_dataspec* main = nullptr;
        ASSERT_EQ(project_add_file(x, "main.qorpat", folderOf(dir / "patchers"), -1, &main), 1);
        // Adding the file does not renew its cache: the file still lists what it did before, and
        // nocache is 1 only where the cache was absent.
        EXPECT_EQ(cache_names(dir / "patchers/main.qorpat"), k.before);
        EXPECT_EQ(main->nocache, k.nocache);

        choose(x, main);
        EXPECT_EQ(cache_names(dir / "patchers/main.qorpat"), (std::set<std::string>{"notes.txt"}));
        EXPECT_EQ(read(dir / "patchers/main.bak.qorpat"), original) << "the old file is kept beside it";
        // Looked up again by name, because the renewal may have replaced the item that the old
        // pointer stood for.
        ASSERT_EQ(project_itemname_is_unique(x, "main.qorpat", &main), 0);
        EXPECT_EQ(main->nocache, 0);
        t_dataspec* notes = nullptr;
        ASSERT_EQ(project_itemname_is_unique(x, "notes.txt", &notes), 0) << "the used file is an implicit item";
        EXPECT_FALSE(notes->isexplicit);
        ASSERT_TRUE(notes->parents);
        EXPECT_EQ(linklist_getsize(notes->parents), 1);
        EXPECT_EQ(linklist_getindex(notes->parents, 0), main);
        EXPECT_EQ(project_itemname_is_unique(x, "gone.txt", nullptr), 1) << "the file no longer used is no item";
        // Freed here because the next round rewrites the same files. The list is cleared so that
        // TearDown does not free the project twice; after a failed ASSERT the project is still
        // listed and TearDown frees it.
        object_free(x);
        made.clear();
    }
}

TEST_F(ProjectUpdateDependencies, AHelpFileIsRenewedUnderTheHelpSuffixAndTheItemFollowsItsName)
{
    const std::string original =
        R"({"patcher":{"boxes":[],"lines":[],"dependencies":[{"name":"notes.txt","type":"TEXT"}]}})";
    write(dir / "patchers/tips.help", original);
    t_project* x = demo();
    ASSERT_TRUE(x);
    t_dataspec* tips = nullptr;
    ASSERT_EQ(project_add_file(x, "tips.help", folderOf(dir / "patchers"), -1, &tips), 1);
    ASSERT_TRUE(project_spec_ispatcher(tips)) << tips->kind;
    // Called directly rather than through the menu, so the result can be checked: 0 on success, -1
    // when nothing was renewed.
    EXPECT_EQ(project_renew_dependencycache(x, tips), 0);
    // Three files now stand side by side: the renewed tips.qorhelp, the backup tips.bak.help and
    // the untouched tips.help. The project keeps an item only for the first.
    EXPECT_EQ(cache_names(dir / "patchers/tips.qorhelp"), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(read(dir / "patchers/tips.bak.help"), original);
    EXPECT_EQ(read(dir / "patchers/tips.help"), original) << "the old file is left as it was";
    EXPECT_EQ(project_itemname_is_unique(x, "tips.help", nullptr), 1);
    t_dataspec* renewed = nullptr;
    ASSERT_EQ(project_itemname_is_unique(x, "tips.qorhelp", &renewed), 0);
    EXPECT_TRUE(renewed->isexplicit);
    t_dataspec* notes = nullptr;
    ASSERT_EQ(project_itemname_is_unique(x, "notes.txt", &notes), 0);
    ASSERT_TRUE(notes->parents);
    EXPECT_EQ(linklist_getindex(notes->parents, 0), renewed) << "its dependencies hang on the renamed item";
    EXPECT_NE(read(dir / "Demo.qorproj").find("tips.qorhelp"), std::string::npos);
}

TEST_F(ProjectUpdateDependencies, APatcherThatCannotBeLoadedIsLeftAsItWas)
{
    // The JSON breaks off inside the first box, so parsing fails partway through.
    const std::string broken = R"({"patcher":{"boxes":[ {"box": )";
    write(dir / "patchers/main.qorpat", broken);
    t_project* x = demo();
    ASSERT_TRUE(x);
    t_dataspec* main = nullptr;
    // A broken file can still be added as an item; it is the renewal that fails.
    ASSERT_EQ(project_add_file(x, "main.qorpat", folderOf(dir / "patchers"), -1, &main), 1);
    // Capturing starts after the file is added, so only messages from the renewal count.
    qortest::ConsoleCapture capture;
    EXPECT_EQ(project_renew_dependencycache(x, main), -1);
    EXPECT_EQ(read(dir / "patchers/main.qorpat"), broken);
    EXPECT_FALSE(fs::exists(dir / "patchers/main.bak.qorpat"));
    bool named = false;
    // One message that contains the file name is enough; the wording is left free.
    for (const std::string& t : capture.texts())
        named = named || t.find("main.qorpat") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(capture.texts());
    // a file that is no patcher has no such entry: nothing happens
    t_dataspec* notes = nullptr;
    ASSERT_EQ(project_add_file(x, "notes.txt", folderOf(dir / "data"), -1, &notes), 1);
    EXPECT_EQ(project_renew_dependencycache(x, notes), -1);
    EXPECT_EQ(read(dir / "data/notes.txt"), "notes");
}

// Stands in for the window of an open patcher item: closes (frees itself) on
// "wclose", or refuses to.
struct t_ppwindow {
    // Must stay the first member, because the struct is allocated, passed around and freed as a
    // plain t_object.
    t_object ob;
    long refuse;
};
t_class* s_ppwindow = nullptr;

void ppwindow_wclose(t_ppwindow* w)
{
    // After object_free the memory behind w is gone, so nothing may follow it here.
    if (!w->refuse)
        object_free(&w->ob);
}

t_object* ppwindow_new(long refuse)
{
    if (!s_ppwindow) {
        // The class has no constructor of its own: ppwindow_new allocates the object directly and
        // sets `refuse` itself.
        s_ppwindow = class_new("ppwindow", nullptr, nullptr, sizeof(t_ppwindow), nullptr, 0);
        class_addmethod(s_ppwindow, as_method(ppwindow_wclose), "wclose", A_CANT, 0);
        class_register(gensym("nobox"), s_ppwindow);
    }
    auto* w = static_cast<t_ppwindow*>(object_alloc(s_ppwindow));
    w->refuse = refuse;
    return &w->ob;
}

TEST_F(ProjectUpdateDependencies, AnOpenPatcherIsClosedForTheRewriteAndOpenedAgain)
{
    const std::string original =
        R"({"patcher":{"boxes":[],"lines":[],"dependencies":[{"name":"notes.txt","type":"TEXT"}]}})";
    struct Case {
        const char* what;
        long refuse;
        bool windowless;   // a real patcher loaded without a window
    } cases[] = {{"it closes", 0, false}, {"it refuses to close", 1, false}, {"a patcher in no window", 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        write(dir / "patchers/main.qorpat", original);
        fs::remove(dir / "Demo.qorproj");
        t_project* x = demo();
        ASSERT_TRUE(x);
        t_dataspec* main = nullptr;
        ASSERT_EQ(project_add_file(x, "main.qorpat", folderOf(dir / "patchers"), -1, &main), 1);
        // the item's patcher is open (the project holds it as it does after opening it)
        t_object* window = k.windowless
                               ? static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr))
                               : ppwindow_new(k.refuse);
        ASSERT_TRUE(window);
        // Attaching makes the project a listener of the window, so it is told when the window
        // frees itself. The patcher pointer and the count are set by hand to match, as the normal
        // opening is bypassed.
        object_attach_byptr_register(x, window, gensym("nobox"));
        main->patcher = window;
        x->openpatchers = 1;
        choose(x, main);
        // Checked before x is read again, since closing the patcher runs project code while the
        // menu entry is still at work.
        ASSERT_TRUE(project_isalive(x)) << "the project outlives its patcher's closing";
        ASSERT_EQ(project_itemname_is_unique(x, "main.qorpat", &main), 0);
        ASSERT_TRUE(main->patcher);
        EXPECT_EQ(x->openpatchers, 1);
        if (k.refuse) {
            EXPECT_EQ(main->patcher, window);
            EXPECT_EQ(read(dir / "patchers/main.qorpat"), original) << "nothing written";
            // Undoes the opening made by hand: the project lets go of the window before it is
            // freed, so freeing the project afterwards finds no patcher to close.
            object_detach_byptr(x, window);
            main->patcher = nullptr;
            x->openpatchers = 0;
            object_free(window);
        } else {
            EXPECT_TRUE(jpatcher_is_patcher(main->patcher)) << "opened again from the renewed file";
            EXPECT_EQ(cache_names(dir / "patchers/main.qorpat"), (std::set<std::string>{"notes.txt"}));
        }
        object_free(x);
        made.clear();
    }
}

TEST_F(ProjectPatcherFiles, ShowItemDetailsCarriesItsCheckMark)
{
    t_project* x = keep(project_new(gensym("Demo"), folderOf(dir), 1));
    ASSERT_TRUE(x);
    const t_symbol* cmd = gensym("showitemdetails");
    // The return value says that the command is enabled, which holds throughout; the check mark
    // itself goes to the state hook.
    EXPECT_EQ(object_commandenabled(x, gensym("showitemdetails")), 1);
    t_atom rv;
    object_handlecommand(x, gensym("showitemdetails"), 0, nullptr, &rv);
    EXPECT_EQ(object_commandenabled(x, gensym("showitemdetails")), 1);
    object_handlecommand(x, gensym("showitemdetails"), 0, nullptr, &rv);
    EXPECT_EQ(object_commandenabled(x, gensym("showitemdetails")), 1);
    // Three queries and two commands give five reports: the first query 0, the command switching
    // it on 1, the query after it 1, the command switching it off 0, and the last query 0.
    const std::vector<std::pair<std::string, long>> expected = {
        {cmd->s_name, 0}, {cmd->s_name, 1}, {cmd->s_name, 1}, {cmd->s_name, 0}, {cmd->s_name, 0}};
    EXPECT_EQ(s_states, expected) << "the mark follows the details area";
}

}  // namespace
