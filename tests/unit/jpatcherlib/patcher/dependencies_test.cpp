// Patcher dependencies: declared files without duplicates, "dependencies" and
// "dependency_cache" in the patcher dictionary and back, implicit files with
// their folder, the "dependency" messages and their console texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "console_capture.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

constexpr t_fourcc kText = 0x54455854;   // 'TEXT'

std::string dependencies_jsonOf(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? *h : "";
    object_free(w);
    return s;
}

class Dependencies : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        char tmpl[] = "/tmp/deps-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        p = newPatcher();
    }
    void TearDown() override
    {
        object_free(p);
        std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    short folder = 0;
    t_jpatcher* p = nullptr;
};

TEST_F(Dependencies, DeclaredFilesWithoutDuplicates)
{
    EXPECT_EQ(jpatcher_adddependency(p, gensym("notes.txt"), kText), 0);
    EXPECT_EQ(jpatcher_adddependency(p, gensym("notes.txt"), kText), -1) << "same name and type";
    EXPECT_EQ(jpatcher_adddependency(nullptr, gensym("x"), 0), -1);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    EXPECT_EQ(jpatcher_getdependencyindex(p, gensym("notes.txt"), 0), 0) << "type 0 matches any type";
    EXPECT_EQ(jpatcher_removedependency(p, gensym("notes.txt"), 0), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    EXPECT_EQ(jpatcher_removedependencyat(p, 0), -1);
    t_symbol* name = gensym("stale");
    t_fourcc type = 1;
    EXPECT_EQ(jpatcher_getdependencyat(p, 3, &name, &type), -1);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(type, 0u);
}

TEST_F(Dependencies, SavedAndRestoredThroughThePatcherDictionary)
{
    jpatcher_adddependency(p, gensym("notes.txt"), kText);
    jpatcher_adddependency(p, gensym("media"), 0x666f6c64);   // 'fold'
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    const std::string text = dependencies_jsonOf(d);
    EXPECT_NE(text.find("\"dependencies\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"dependency_cache\""), std::string::npos) << "a top-level patcher always writes one";
    t_atom a;
    atom_setobj(&a, d);
    auto* again = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    ASSERT_TRUE(again);
    ASSERT_EQ(jpatcher_getnumdependencies(again), 2);
    t_symbol* name = nullptr;
    t_fourcc type = 0;
    jpatcher_getdependencyat(again, 1, &name, &type);
    EXPECT_EQ(name, gensym("media"));
    EXPECT_EQ(type, 0x666f6c64u);
    t_dictionary* d2 = dictionary_new();
    jpatcher_appendtodictionary(again, d2);
    EXPECT_EQ(dependencies_jsonOf(d2), text) << "the round trip changes nothing";
    object_free(d);
    object_free(d2);
    object_free(again);
}

TEST_F(Dependencies, CacheListsImplicitFilesWithTheirFolderAndExplicitOnes)
{
    // a name no built-in class has ("abs" is one once the built-in objects are registered)
    std::ofstream(dir + "/depabs.qorpat") << R"({"patcher":{"boxes":[]}})";
    std::ofstream(dir + "/notes.txt") << "hello";
    p->p_vol = folder;
    const short saved = path_getdefault();
    path_setdefault(folder, 0);
    t_object* abs = newobject_fromboxtext(&p->p_ob, "depabs");
    path_setdefault(saved, 0);
    ASSERT_TRUE(abs);
    jpatcher_adddependency(p, gensym("notes.txt"), kText);
    path_setdefault(folder, 0);
    t_dictionary* d = dictionary_new();
    jpatcher_doappenddependencycachetodictionary(p, d, 1);
    path_setdefault(saved, 0);
    const std::string text = dependencies_jsonOf(d);
    object_free(d);
    EXPECT_NE(text.find("\"depabs.qorpat\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"bootpath\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"implicit\" : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"notes.txt\""), std::string::npos) << text;
    // a subpatcher writes no cache
    t_object* pbox = newobject_fromboxtext(&p->p_ob, "p inner");
    ASSERT_TRUE(pbox);
    t_dictionary* sd = dictionary_new();
    jpatcher_doappenddependencycachetodictionary(reinterpret_cast<t_jpatcher*>(jbox_get_object(pbox)), sd, 1);
    EXPECT_FALSE(dictionary_hasentry(sd, gensym("dependency_cache")));
    object_free(sd);
}

TEST_F(Dependencies, MessagesAndTheirTexts)
{
    qortest::ConsoleCapture capture;
    t_atom av[2];
    atom_setsym(av, gensym("dump"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_TRUE(capture.contains("patcher dependencies:"));
    atom_setsym(av, gensym("add"));
    atom_setsym(av + 1, gensym("notes.txt"));
    object_method_typed(p, gensym("dependency"), 2, av, nullptr);
    atom_setsym(av, gensym("add"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);   // no argument: nothing
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    capture.clear();
    atom_setsym(av, gensym("dump"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_TRUE(capture.contains("  notes.txt (TEXT)"));
    capture.clear();
    atom_setsym(av, gensym("dumpall"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_TRUE(capture.contains("dependencies: 1 total"));
    EXPECT_TRUE(capture.contains("  name=notes.txt"));
    EXPECT_TRUE(capture.contains("    flags=DEPENDENCY_FLAG_EXPLICIT"));
    atom_setsym(av, gensym("clear"));
    object_method_typed(p, gensym("dependency"), 1, av, nullptr);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
}

}  // namespace
