// A patcher's file identity and the watching of its file: editing a patcher
// file on disk while two boxes hold it reloads both through one shared
// watcher; an open top-level patcher keeps its contents and edits and is
// marked; freeing the holders
// ends the watch; collectives are not watched; the extension and help names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/files/loader_patcher.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

std::string patcherText(int boxes)
{
    std::string text = R"({"patcher":{"boxes":[)";
    for (int i = 0; i < boxes; ++i) {
        if (i)
            text += ",";
        text += R"({"box":{"qorclass":"ptest_ui","patching_rect":[10,)" + std::to_string(10 + 30 * i) +
                R"(,40,20],"id":"obj-)" + std::to_string(i + 1) + R"("}})";
    }
    return text + R"(],"lines":[]}})";
}

class FileWatch : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        char tmpl[] = "/tmp/fileid-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        ASSERT_LT(folder, 0) << "a real folder has a negative path id";
        writeFile("child.qorpat", patcherText(1));
        p = newPatcher();
        p->p_vol = folder;
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        std::system(("rm -rf " + dir).c_str());
    }
    // Replaces the file at once (a new file moved over the old), as editors save.
    void writeFile(const std::string& name, const std::string& text)
    {
        const std::string tmp = dir + "/." + name + ".tmp";
        std::ofstream(tmp) << text;
        std::rename(tmp.c_str(), (dir + "/" + name).c_str());
    }
    t_jbox* bpatcher(double y)
    {
        char attrs[128];
        snprintf(attrs, sizeof attrs, "@qorclass bpatcher @name child.qorpat @patching_rect 10 %g 100 100", y);
        return reinterpret_cast<t_jbox*>(newobject_sprintf(&p->p_ob, "%s", attrs));
    }
    static t_jpatcher* heldOf(t_jbox* b) { return reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(b)); }

    // Runs the scheduler past the watcher's one-second settling time until
    // the condition holds: at most 500 rounds of 10 ms for the change to arrive.
    static bool settle(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500; ++i) {
            double now = 0;
            scheduler_gettime(nullptr, &now);
            sched_takepoll(1, now + 1001);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string dir;
    short folder = 0;
    t_jpatcher* p = nullptr;
};

TEST_F(FileWatch, EditingTheFileReloadsEveryBoxThatHoldsIt)
{
    t_jbox* a = bpatcher(10);
    t_jbox* b = bpatcher(150);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(heldOf(a) && heldOf(b));
    EXPECT_EQ(jpatcher_getcount(heldOf(a)), 1);
    EXPECT_EQ(heldOf(a)->p_filename, gensym("child.qorpat"));
    EXPECT_EQ(heldOf(a)->p_name, gensym("child"));
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "child.qorpat"), 2) << "one watcher for both";
    EXPECT_EQ(jpatcher_filewatcher_running(folder, "child.qorpat"), 1);

    t_jpatcher* olda = heldOf(a);
    writeFile("child.qorpat", patcherText(3));
    ASSERT_TRUE(settle([&] { return heldOf(a) && heldOf(b) && jpatcher_getcount(heldOf(a)) == 3 &&
                                    jpatcher_getcount(heldOf(b)) == 3; }))
        << "the change was not noticed";
    EXPECT_NE(heldOf(a), olda) << "the box holds a new patcher";
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "child.qorpat"), 2) << "the new patchers watch the file";

    // a second change is noticed too
    writeFile("child.qorpat", patcherText(2));
    ASSERT_TRUE(settle([&] { return jpatcher_getcount(heldOf(a)) == 2 && jpatcher_getcount(heldOf(b)) == 2; }));

    object_free(a);
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "child.qorpat"), 1);
    object_free(b);
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "child.qorpat"), 0);
    EXPECT_EQ(jpatcher_filewatcher_running(folder, "child.qorpat"), 0) << "the manager went away with its watcher";
}

// Hears what a patcher tells its clients.
struct Listener {
    t_object ob;
};
t_class* s_listener = nullptr;
std::vector<std::string> s_told;

t_errorcode listener_notify(Listener*, t_symbol*, t_symbol* msg, void*, void*)
{
    s_told.push_back(msg->s_name);
    return QOR_ERR_NONE;
}

TEST_F(FileWatch, AnOpenTopLevelPatcherWhoseFileChangesKeepsItsEditsAndIsMarked)
{
    if (!s_listener) {
        s_listener = class_new("fileid_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0, 0);
        class_addmethod(s_listener, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);
    }
    s_told.clear();
    writeFile("top.qorpat", patcherText(1));
    auto* top = reinterpret_cast<t_jpatcher*>(jpatcher_load("top.qorpat", folder, 0, nullptr));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->p_vol, folder);
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "top.qorpat"), 1);
    EXPECT_EQ(jpatcher_filechangedondisk(top), 0);
    auto* listener = static_cast<Listener*>(object_alloc(s_listener));
    object_attach_byptr_register(listener, top, gensym("nobox"));
    // the user's edit, not in the file
    t_object* edit = newobject_sprintf(&top->p_ob, "@qorclass ptest_ui @patching_rect 200 200 40 20");
    ASSERT_TRUE(edit);
    ASSERT_EQ(jpatcher_getcount(top), 2);
    // a box in the same folder holding a file that changes alongside shows the change was seen
    t_jbox* b = bpatcher(10);
    writeFile("top.qorpat", patcherText(4));
    writeFile("child.qorpat", patcherText(2));
    ASSERT_TRUE(settle([&] { return heldOf(b) && jpatcher_getcount(heldOf(b)) == 2 && jpatcher_filechangedondisk(top); }))
        << "the change was not noticed";
    EXPECT_EQ(jpatcher_getcount(top), 2) << "the open patcher keeps its contents and the user's edit";
    EXPECT_NE(jpatcher_getboxfromid(top, gensym("obj-1")), nullptr) << "the file's own box is still there";
    EXPECT_NE(std::find(s_told.begin(), s_told.end(), "filechangedondisk"), s_told.end())
        << "its clients (the window) hear of the change";
    std::ifstream in(dir + "/top.qorpat");
    const std::string ondisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ondisk, patcherText(4)) << "the file on disk is left as it was written";
    object_detach_byptr(listener, top);
    object_free(listener);
    object_free(top);
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "top.qorpat"), 0);
}

TEST_F(FileWatch, OnlyRealFoldersAreWatched)
{
    t_jpatcher* q = newPatcher();
    jpatcher_filename(q, "x.qorpat", 5);   // a collective's path id
    EXPECT_EQ(q->p_filename, gensym("x.qorpat"));
    EXPECT_EQ(q->p_vol, 5);
    EXPECT_EQ(jpatcher_filewatcher_clients(5, "x.qorpat"), 0);
    // moving the patcher to a real folder starts a watch under the new key
    jpatcher_filename(q, "child.qorpat", folder);
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "child.qorpat"), 1);
    jpatcher_filename(q, "other.qorpat", 5);
    EXPECT_EQ(jpatcher_filewatcher_clients(folder, "child.qorpat"), 0);
    object_free(q);
}

TEST_F(FileWatch, ExtensionDescriptionAndHelpNames)
{
    char text[16] = "xxxx";
    EXPECT_EQ(jpatcher_extension(p, text, 4), 7);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(jpatcher_extension(p, text, sizeof text), 7);
    EXPECT_STREQ(text, ".qorpat");

    t_jbox* b = bpatcher(10);
    ASSERT_TRUE(heldOf(b));
    char help[512];
    jpatcher_helpname(heldOf(b), help);
    EXPECT_STREQ(help, "bpatcher") << "no help file: the holding box's class";
    char desc[256];
    jpatcher_getdescription(heldOf(b), desc, sizeof desc);
    EXPECT_STREQ(desc, "bpatcher child.qorpat");
    p->p_name = gensym("top");
    jpatcher_helpname(p, help);
    EXPECT_STREQ(help, "top") << "in no box: its own name";

    EXPECT_EQ(jpatcher_getfiletype(p), gensym("JSON"));
    EXPECT_EQ(jpatcher_getfilepath(heldOf(b)), gensym((std::string("Linux:") + dir + "/child.qorpat").c_str()))
        << jpatcher_getfilepath(heldOf(b))->s_name;
}

}  // namespace

namespace {

// "openoriginal": the file a patcher was made from opens again as a patcher
// of its own (and is sent "vis"); a patcher with no file, or whose file is gone, opens
// nothing.
TEST_F(FileWatch, TheOriginalFileOfAPatcherOpensInAPatcherOfItsOwn)
{
    t_jbox* b = bpatcher(10);
    ASSERT_TRUE(b && heldOf(b));
    auto* opened = static_cast<t_jpatcher*>(object_method(heldOf(b), gensym("openoriginal")));
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, heldOf(b));
    EXPECT_TRUE(jpatcher_is_patcher(opened));
    EXPECT_EQ(opened->p_filename, gensym("child.qorpat"));
    EXPECT_EQ(jpatcher_getparentpatcher(opened), nullptr) << "outermost";
    EXPECT_EQ(jpatcher_getcount(opened), 1);
    object_free(opened);

    EXPECT_EQ(object_method(p, gensym("openoriginal")), nullptr) << "no file";
    std::remove((dir + "/child.qorpat").c_str());
    {
        qortest::ConsoleCapture quiet;
        EXPECT_EQ(object_method(heldOf(b), gensym("openoriginal")), nullptr) << "the file is gone";
    }
}

}  // namespace

namespace {

class SaveState : public FileWatch {
protected:
    // an object box "p" in `in`: its subpatcher, which has no file of its own
    t_jpatcher* inner(t_jpatcher* in)
    {
        t_dictionary* d = dictionary_fromjson(
            R"({"box":{"qorclass":"newobj","text":"p","patching_rect":[10.0,200.0,60.0,20.0]}})");
        t_atom a, rv;
        atom_setobj(&a, d);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(in, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        auto* holder = static_cast<t_jbox*>(atom_getobj(&rv));
        return holder && jpatcher_is_patcher(holder->b_object) ? reinterpret_cast<t_jpatcher*>(holder->b_object)
                                                               : nullptr;
    }
};

// "savefilepath" names the file a Save writes into: the patcher's own, else
// the nearest holder's; Save is refused for a patcher in a box with no such
// file and for one that may not be edited; the abstraction flag reaches the
// whole tree.
TEST_F(SaveState, SaveFilePathSaveRefusalAndTheAbstractionFlag)
{
    writeFile("top.qorpat", patcherText(0));
    p->p_filename = gensym("top.qorpat");
    t_jpatcher* sub = inner(p);
    ASSERT_TRUE(sub);
    t_jpatcher* deeper = inner(sub);
    ASSERT_TRUE(deeper);
    t_jbox* b = bpatcher(10);
    ASSERT_TRUE(heldOf(b));
    t_symbol* const top = jpatcher_getfilepath(p);
    ASSERT_NE(top, gensym(""));

    struct Case {
        t_jpatcher* patcher;
        t_symbol* savefile;
        long saveDisabled;
    } const cases[] = {
        {p, top, 0},                                          // its own file
        {sub, top, 0},                                        // the holder's file
        {deeper, top, 0},                                     // two levels up
        {heldOf(b), jpatcher_getfilepath(heldOf(b)), 1},      // a file of its own, not open for editing
    };
    ASSERT_TRUE(heldOf(b)->p_abstraction && !heldOf(b)->p_allowmod);
    for (const Case& k : cases) {
        EXPECT_EQ(object_attr_getsym(k.patcher, gensym("savefilepath")), k.savefile) << k.savefile->s_name;
        EXPECT_EQ(jpatcher_save_disabled(k.patcher), k.saveDisabled) << k.savefile->s_name;
        EXPECT_EQ(jpatcher_saveas_disabled(k.patcher), 0);
    }
    EXPECT_NE(object_attr_getsym(heldOf(b), gensym("savefilepath")), top);
    heldOf(b)->p_allowmod = 1;
    EXPECT_EQ(jpatcher_save_disabled(heldOf(b)), 0) << "opened for editing, it saves into its own file";
    heldOf(b)->p_allowmod = 0;

    // no file anywhere up the tree: Save is refused inside a box, not at the top
    p->p_filename = gensym("");
    const short vol = p->p_vol;
    p->p_vol = 0;
    EXPECT_EQ(object_attr_getsym(sub, gensym("savefilepath")), gensym(""));
    EXPECT_EQ(jpatcher_save_disabled(sub), 1);
    EXPECT_EQ(jpatcher_save_disabled(p), 0);
    p->p_vol = vol;

    // the abstraction flag reaches every patcher of the tree; editing then
    // refuses Save, and Save As for a patcher of the old format only
    jpatcher_setabstraction(p, 1);
    for (t_jpatcher* x : {p, sub, deeper, heldOf(b)})
        EXPECT_EQ(x->p_abstraction, 1);
    sub->p_allowmod = 0;
    EXPECT_EQ(jpatcher_save_disabled(sub), 1);
    EXPECT_EQ(jpatcher_saveas_disabled(sub), 0);
    sub->p_oldformat = 1;
    EXPECT_EQ(jpatcher_saveas_disabled(sub), 1);
    sub->p_allowmod = 1;
    EXPECT_EQ(jpatcher_saveas_disabled(sub), 0) << "opened for editing";
    sub->p_oldformat = 0;
    jpatcher_setabstraction(sub, 0);
    EXPECT_EQ(sub->p_abstraction, 0);
    EXPECT_EQ(deeper->p_abstraction, 0);
    EXPECT_EQ(p->p_abstraction, 1) << "the patcher above keeps its flag";
    jpatcher_setabstraction(p, 0);
    jpatcher_setabstraction(nullptr, 1);
}

// The real file path joins the folder and the file name, whether or not the
// file is there yet; without a file name it is the path the patcher was
// opened from, else the title, else empty.
TEST_F(SaveState, RealFilePathJoinsFolderAndFileNameWithFallbacks)
{
    writeFile("top.qorpat", patcherText(0));
    t_symbol* const title = p->p_title;
    p->p_filename = gensym("top.qorpat");
    EXPECT_EQ(jpatcher_getrealfilepath(p), jpatcher_getfilepath(p)) << "an existing file: its full path";
    p->p_filename = gensym("new.qorpat");
    EXPECT_EQ(jpatcher_getrealfilepath(p), gensym((std::string(jpatcher_getpathname(p)->s_name) +
                                                   (std::string(jpatcher_getpathname(p)->s_name).back() == '/' ? "" : "/") +
                                                   "new.qorpat").c_str()));
    EXPECT_NE(std::string(jpatcher_getrealfilepath(p)->s_name).find(dir + "/new.qorpat"), std::string::npos);

    struct Case {
        const char* filename;
        short vol;
        const char* realpath;
        const char* title;
        const char* want;
    } const cases[] = {
        {"loose.qorpat", 0, "", "", "loose.qorpat"},   // no folder: the file name alone
        {"", 0, "/tmp/opened.qorpat", "t", "/tmp/opened.qorpat"},
        {"", 0, "", "Untitled 4", "Untitled 4"},
        {"", 0, "", "", ""},
    };
    const short vol = p->p_vol;
    for (const Case& k : cases) {
        p->p_filename = gensym(k.filename);
        p->p_vol = k.vol;
        p->p_realfilepath = gensym(k.realpath);
        p->p_title = gensym(k.title);
        EXPECT_EQ(jpatcher_getrealfilepath(p), gensym(k.want)) << k.want;
    }
    p->p_vol = vol;
    p->p_filename = p->p_realfilepath = gensym("");
    p->p_title = title;
    EXPECT_EQ(jpatcher_getrealfilepath(nullptr), gensym(""));
}

}  // namespace

namespace {

// A subpatcher in an object box is described by its box text after the
// first word.
class SubpatcherDescription : public ptest::PatcherTest {};

TEST_F(SubpatcherDescription, IsTheBoxTextAfterItsFirstWord)
{
    struct DescriptionCase {
        const char* text;
        const char* description;
    };
    t_jpatcher* top = ptest::newPatcher();
    for (const DescriptionCase& c : {DescriptionCase{"p foo bar", "subpatcher foo bar"},
                                     DescriptionCase{"patcher mixer", "subpatcher mixer"},
                                     DescriptionCase{"p", "subpatcher "},
                                     DescriptionCase{"p 3 voices", "subpatcher 3 voices"}}) {
        auto* b = reinterpret_cast<t_jbox*>(
            newobject_sprintf(&top->p_ob, "@qorclass newobj @text \"%s\" @patching_rect 0 0 50 20", c.text));
        auto* sub = b ? reinterpret_cast<t_jpatcher*>(jbox_getobject(b)) : nullptr;
        ASSERT_TRUE(sub && jpatcher_is_patcher(sub)) << c.text;
        char desc[256] = "stale";
        jpatcher_getdescription(sub, desc, sizeof desc);
        EXPECT_STREQ(desc, c.description) << c.text;
    }
    object_free(top);
}

}  // namespace
