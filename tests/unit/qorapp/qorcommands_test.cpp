// The File menu's commands of the qor object, through the application's own
// start-up: Open with a project file chosen opens the project once (a second
// Open of the same file finds it), a cancelled Open does nothing, and New
// Project makes the project's folder and file where the save dialog says; a
// zipped project is unpacked into the projects folder and opened only while
// the qor object's "openqorzip" is on. "refresh" redraws every window from
// the main thread's queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../jpatcherlib/windows/window_owner_double.h"
#include "app_boot.h"
#include "core/app/filedialog.h"
#include "core/app/main.h"
#include "core/app/qorobject.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_sched.h"
#include "method_cast.h"

namespace {

namespace fs = std::filesystem;

short qc_folder(const fs::path& p)
{
    short f = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(p.string().c_str(), &f, name) != 0)
        return 0;
    if (name[0] && path_getpath(f, name, &f) != 0)
        return 0;
    return f;
}

bool s_cancel = false;
std::string s_name;
fs::path s_folder;

short qc_open(char* name, short* path, t_fourcc*, const t_fourcc*, short, short, char)
{
    if (s_cancel)
        return 1;
    std::snprintf(name, MAX_PATH_CHARS, "%s", s_name.c_str());
    *path = qc_folder(s_folder);
    return 0;
}

short qc_save(char* name, short* path, t_fourcc*, const t_fourcc*, short, short, const char*, char)
{
    if (s_cancel)
        return 1;
    std::snprintf(name, MAX_PATH_CHARS, "%s", s_name.c_str());
    *path = qc_folder(s_folder);
    return 0;
}

class FileMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qor_filemenu_XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "Demo" / "data");
        std::ofstream(root / "Demo" / "data" / "notes.txt") << "notes";
        std::ofstream(root / "Demo" / "Demo.qorproj")
            << "{ \"name\" : \"Demo\", \"version\" : 1, \"autoorganize\" : 0, \"hideprojectwindow\" : 1,\n"
               "  \"contents\" : { \"data\" : { \"notes.txt\" : { \"kind\" : \"textfile\", \"local\" : 1 } } } }\n";
        filedialog_getplatform(&oldsave, &oldopen);
        filedialog_setplatform(qc_save, qc_open);
        s_cancel = false;
    }
    void TearDown() override
    {
        for (t_project* p : made)
            if (project_isalive(p))
                object_free(p);
        filedialog_setplatform(oldsave, oldopen);
        fs::remove_all(root);
    }
    void send(const char* message) { object_method_typed(qor_object(), gensym(message), 0, nullptr, nullptr); }
    fs::path root;
    std::vector<t_project*> made;
    t_platform_savedialog oldsave = nullptr;
    t_platform_opendialog oldopen = nullptr;
};

TEST_F(FileMenu, OpenTakesAProjectFileAndOpensItOnce)
{
    ASSERT_TRUE(qor_object());
    const short folder = qc_folder(root / "Demo");
    s_name = "Demo.qorproj";
    s_folder = root / "Demo";
    send("open");
    // the project of that file exists now: loading it again answers it
    t_project* p = project_load("Demo.qorproj", folder);
    ASSERT_TRUE(p);
    made.push_back(p);
    t_dataspec* item = nullptr;
    EXPECT_EQ(project_itemname_is_unique(p, "notes.txt", &item), 0) << "its items were read";
    send("jopen");
    EXPECT_EQ(project_load("Demo.qorproj", folder), p) << "a second Open finds the same project";

    s_cancel = true;
    send("open");   // nothing chosen, nothing opened
}

TEST_F(FileMenu, NewProjectMakesItsFolderAndFile)
{
    ASSERT_TRUE(qor_object());
    s_name = "Fresh";
    s_folder = root;
    send("newproj");
    ASSERT_TRUE(fs::exists(root / "Fresh" / "Fresh.qorproj"));
    t_project* p = project_load("Fresh.qorproj", qc_folder(root / "Fresh"));
    ASSERT_TRUE(p);
    made.push_back(p);
    EXPECT_EQ(p->name, gensym("Fresh"));
    s_cancel = true;
    send("newproj");
    EXPECT_FALSE(fs::exists(root / "Fresh-1"));
}

// Stands in for the archive class: "unqorzip" copies a prepared project
// folder into the destination and names its project file, or fails.
struct t_fakezip {
    t_object ob;
};
fs::path s_zipsource;
bool s_zipfails = false;
t_class* s_fakezip = nullptr;

void* fakezip_new()
{
    return object_alloc(s_fakezip);
}

t_atom_long fakezip_unqorzip(t_fakezip*, t_symbol* archive, t_symbol* destination, char* outname, short* outpath)
{
    if (s_zipfails || !archive || !destination)
        return -1;
    const fs::path to = fs::path(destination->s_name) / s_zipsource.filename();
    std::error_code ec;
    fs::copy(s_zipsource, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec)
        return -1;
    std::snprintf(outname, 2048, "%s.qorproj", s_zipsource.filename().c_str());
    *outpath = qc_folder(to);
    return 0;
}

TEST_F(FileMenu, AZippedProjectOpensAfterUnpackingOnlyWhileTheQorObjectSaysSo)
{
    t_object* q = qor_object();
    ASSERT_TRUE(q);
    if (!class_findbyname(gensym("nobox"), gensym("qorzlib"))) {
        s_fakezip = class_new("qorzlib", as_method(fakezip_new), nullptr, sizeof(t_fakezip), nullptr, 0);
        class_addmethod(s_fakezip, as_method(fakezip_unqorzip), "unqorzip", A_CANT, 0);
        class_register(gensym("nobox"), s_fakezip);
    }
    s_zipsource = root / "Zipped";
    fs::create_directories(s_zipsource);
    std::ofstream(s_zipsource / "Zipped.qorproj") << "{ \"name\" : \"Zipped\", \"version\" : 1, \"hideprojectwindow\" : 1 }\n";
    std::ofstream(root / "Zipped.qorzip") << "PK";
    const short here = qc_folder(root);
    const long before = object_attr_getlong(q, gensym("openqorzip"));

    object_attr_setlong(q, gensym("openqorzip"), 0);
    EXPECT_EQ(project_unpack("Zipped.qorzip", here), nullptr) << "unpacked, not opened";
    const short defaults = project_get_defaultpath(nullptr);
    ASSERT_NE(defaults, 0);
    char full[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(defaults, "", full);
    EXPECT_TRUE(fs::exists(fs::path(full) / "Zipped" / "Zipped.qorproj")) << "unpacked into the projects folder";

    object_attr_setlong(q, gensym("openqorzip"), 1);
    t_project* p = project_unpack("Zipped.qorzip", here);
    ASSERT_TRUE(p);
    made.push_back(p);
    EXPECT_EQ(p->name, gensym("Zipped"));

    s_zipfails = true;
    EXPECT_EQ(project_unpack("Zipped.qorzip", here), nullptr) << "a failed unpacking opens nothing";
    s_zipfails = false;
    object_attr_setlong(q, gensym("openqorzip"), before);
    fs::remove_all(fs::path(full) / "Zipped");
}

// "refresh" tells every window of a new look, so that all of them draw
// again; not at once but from the main thread's queue (the next tick).
TEST(QorRefresh, EveryWindowDrawsAgainFromTheQueue)
{
    ASSERT_TRUE(qor_object());
    windowtest::startToolkit();
    jwind_allowwithoutdisplay(1);
    struct Probe : juce::Component {
        int looks = 0;
        void lookAndFeelChanged() override { ++looks; }
    };
    windowtest::Owner* owners[2] = {windowtest::openWindow("refresh one"), windowtest::openWindow("refresh two")};
    Probe probes[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(owners[i]->wind, nullptr);
        object_method(owners[i]->wind, gensym("vis"));   // the window shows its owner's content
        owners[i]->content->addAndMakeVisible(probes[i]);
    }
    qor_tick();   // whatever was queued before
    probes[0].looks = probes[1].looks = 0;

    object_method_typed(qor_object(), gensym("refresh"), 0, nullptr, nullptr);
    EXPECT_EQ(probes[0].looks + probes[1].looks, 0) << "drawn before the queue ran";
    for (int i = 0; i < 10 && probes[0].looks + probes[1].looks < 2; ++i)
        qor_tick();
    EXPECT_EQ(probes[0].looks, 1);
    EXPECT_EQ(probes[1].looks, 1);

    for (windowtest::Owner* o : owners) {
        for (Probe& p : probes)
            o->content->removeChildComponent(&p);
        object_method(o, gensym("close"));
    }
    jwind_allowwithoutdisplay(0);
}

}  // namespace
