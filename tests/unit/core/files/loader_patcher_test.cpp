// Loading by class name: a plug-in bundle on the search path, a bundle with no
// entry point, a patcher file loaded as an instance of its file, and names
// that make nothing, which the loader reports once against the box being made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "console_capture.h"
#include "core/files/loader.h"
#include "core/files/loader_patcher.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "kernel_boot.h"
#include "system/files/bundle.h"
#include "system/macho/machoglue.h"
#include "test_plugin_paths.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// The application's start-up order for plug-ins, and a temporary folder of
// documents; both folders are on the search path for the length of a test.
class Newload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        static bool once = false;
        if (once)
            return;
        once = true;
        bundle_setmainpath(QOR_TEST_STAGE_APP);
        machoglue_init();
        external_init();
        jpatcher_api_init();
    }
    void SetUp() override
    {
        char tmpl[] = "/tmp/newload-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        docs = folder_of(write(".probe", ""));
        plugins = folder_of(std::string(QOR_TEST_PLUGIN_DIR) + "/qtestplug.qzo");
        ASSERT_TRUE(docs && plugins);
        path_addpath(docs, 0, 0);
        path_addpath(plugins, 0, 0);
        path_setslowsearching(1);   // without the fast cache, lookups walk the search path
    }
    void TearDown() override
    {
        path_setslowsearching(0);
        path_removefromlist(&g_path_pathlist_search, docs);
        path_removefromlist(&g_path_pathlist_search, plugins);
        for (void* x : made)
            object_free(x);
        std::system(("rm -rf " + dir).c_str());
    }

    static short folder_of(const std::string& file)
    {
        short path = 0;
        char name[MAX_FILENAME_CHARS];
        return path_frompathname(file.c_str(), &path, name) == 0 ? path : 0;
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string p = dir + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    void* keep(void* x)
    {
        if (x)
            made.push_back(x);
        return x;
    }

    std::string dir;
    short docs = 0, plugins = 0;
    std::vector<void*> made;
};

TEST_F(Newload, ClassOfABundleOnTheSearchPathIsMade)
{
    qortest::ConsoleCapture console;
    auto* x = static_cast<t_object*>(keep(newload(gensym("qtestplug"), 0, nullptr)));
    ASSERT_TRUE(x) << ::testing::PrintToString(console.texts());
    EXPECT_EQ(object_classname(x), gensym("qtestplug"));
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "No such object"), 0u);
}

TEST_F(Newload, BundleWithoutEntryPointIsReportedOnceAndIsNoMissingObject)
{
    sched_dequeue();   // a fresh pass of the queue: the bundle is tried once a pass
    qortest::ConsoleCapture console;
    EXPECT_EQ(newload(gensym("qtestnoentry"), 0, nullptr), nullptr);
    EXPECT_EQ(newload(gensym("qtestnoentry"), 0, nullptr), nullptr);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR,
                                      "qtestnoentry: unable to load extern, object has no 'main' or 'ext_main' "
                                      "function"),
              1u)
        << ::testing::PrintToString(console.texts());
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "No such object"), 0u);
    sched_dequeue();
}

TEST_F(Newload, PatcherFileByNameBecomesAnInstanceOfItsFile)
{
    write("nl_abs.qorpat", "{\"patcher\":{\"boxes\":[]}}");
    t_atom args[2];
    atom_setlong(args, 3);
    atom_setsym(args + 1, gensym("x"));
    auto* p = static_cast<t_object*>(keep(newload(gensym("nl_abs"), 2, args)));
    ASSERT_TRUE(p && jpatcher_is_patcher(p));
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(p)->p_abstraction, 1) << "sent \"setclass\"";
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(p, gensym("arguments"), &ac, &av), QOR_ERR_NONE);
    EXPECT_EQ(ac, 10);
    ASSERT_GE(ac, 3);
    EXPECT_EQ(atom_getlong(av + 1), 3);
    EXPECT_EQ(atom_getsym(av + 2), gensym("x"));
    sysmem_freeptr(av);
}

TEST_F(Newload, NamesThatMakeNothingPostNoSuchObjectForTheBoxBeingMade)
{
    // a text file of kind "reffile" is documentation, never an abstraction
    fileformat_add(gensym(".nlref"), gensym("TEXT"), 0, gensym("reference"), gensym("reffile"));
    write("nl_doc.nlref", "nl_doc;\n");
    char found[MAX_PATH_CHARS] = "nl_doc";
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc text = 0x54455854;   // 'TEXT'
    ASSERT_EQ(locatefile_extended(found, &path, &type, &text, 1), 0) << "the file is there to be found";
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("nl_box", as_method(object_alloc), nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), c);
    }
    auto* box = static_cast<t_object*>(object_alloc(c));
    ASSERT_TRUE(box);
    keep(box);
    void* saved = gensym("#B")->s_thing;
    gensym("#B")->s_thing = box;
    for (const char* name : {"nl_nothing_anywhere", "nl_doc"}) {
        qortest::ConsoleCapture console;
        EXPECT_EQ(newload(gensym(name), 0, nullptr), nullptr) << name;
        const std::vector<qortest::CapturedLine> lines = console.lines(POSTLEVEL_ERROR);
        ASSERT_EQ(lines.size(), 1u) << name << ::testing::PrintToString(console.texts());
        EXPECT_EQ(lines[0].text, std::string(name) + ": No such object");
        EXPECT_EQ(lines[0].object, box) << name;
    }
    gensym("#B")->s_thing = saved;
}

TEST_F(Newload, AnObjectBoxNamingNothingPostsOneLine)
{
    qortest::ConsoleCapture console;
    const std::string text = "{\"patcher\":{\"boxes\":[{\"box\":{\"qorclass\":\"newobj\",\"text\":\"nl_missing 1\","
                             "\"patching_rect\":[10.0,10.0,60.0,22.0],\"id\":\"obj-1\"}}]}}";
    auto* p = static_cast<t_object*>(
        keep(jpatcher_load_frombuffer(nullptr, 0, text.c_str(), static_cast<t_ptr_int>(text.size()), 0, nullptr)));
    ASSERT_TRUE(p);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "nl_missing: No such object"), 1u)
        << ::testing::PrintToString(console.texts());
}

}  // namespace
