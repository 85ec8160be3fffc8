// Single-copy loading (a document a window already shows is answered instead
// of a new copy) and the "onecopy" box class (made by name, answers no
// messages). The window class is a stand-in here: windows are records with a
// document path and a patcher, walked by the class method "iterate".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/files/loader_patcher.h"
#include "core/app/onecopy.h"
#include "kernel_boot.h"
#include "method_cast.h"
#include "qor/qor.h"

namespace fs = std::filesystem;

TEST(OneCopy, BoxMakesAnObjectThatAnswersNoMessages)
{
    qortest::bootKernel();
    onecopy_init();
    onecopy_init();   // once only
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("onecopy")));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("onecopy"));
    for (const char* m : {"bang", "int", "float", "list", "anything", "read"})
        EXPECT_EQ(zgetfn(x, gensym(m)), nullptr) << m;
    object_free(x);
    t_object* y = static_cast<t_object*>(onecopy_new());
    ASSERT_NE(y, nullptr);
    object_free(y);
}

namespace {

// A shown window: its document's full path and its patcher.
struct t_fakewind {
    t_object ob;
    t_symbol* filepath;
    t_object* patcher;
};

t_class* s_fakewind_class = nullptr;
std::vector<t_fakewind*> s_windows;   // first to last

// The window class's "iterate": (ignored, function, argument), last window
// first, stopping at the first non-zero answer.
long fakewind_iterate(long, long (*fn)(t_object*, void*, t_object*), void* arg)
{
    for (auto it = s_windows.rbegin(); it != s_windows.rend(); ++it)
        if (long r = fn(&(*it)->ob, arg, &(*it)->ob))
            return r;
    return 0;
}

void define_window_class()
{
    if (s_fakewind_class)
        return;
    t_class* c = class_new("jwind", as_method(object_alloc), nullptr, sizeof(t_fakewind), nullptr, 0);
    class_addmethod(c, as_method(fakewind_iterate), "iterate", A_CANT, 0);
    class_addattr(c, attr_offset_new("filepath", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_fakewind, filepath)));
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(t_fakewind, patcher)));
    class_register(gensym("nobox"), c);
    s_fakewind_class = c;
}

class SingleCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        qortest::bootKernel();
        jpatcher_api_init();   // the patcher classes, as start-up makes them
        define_window_class();
        dir = fs::temp_directory_path() / ("qor_onecopy_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "doc.qorpat") << "{ \"patcher\" : { \"boxes\" : [] } }";
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    }
    void TearDown() override
    {
        for (t_fakewind* w : s_windows)
            object_free(w);
        s_windows.clear();
        for (void* p : made)
            object_free(p);
        fs::remove_all(dir);
    }
    // A window shows the patcher, its document path in the given form.
    void show(void* patcher, const std::string& filepath)
    {
        auto* w = static_cast<t_fakewind*>(object_alloc(s_fakewind_class));
        w->filepath = gensym(filepath.c_str());
        w->patcher = static_cast<t_object*>(patcher);
        s_windows.push_back(w);
    }
    void* keep(void* p)
    {
        if (p)
            made.push_back(p);
        return p;
    }
    std::string volumeForm(const char* file) const
    {
        char text[MAX_PATH_CHARS];
        return path_topathname(folder, file, text) == 0 ? text : "";
    }

    fs::path dir;
    short folder = 0;
    std::vector<void*> made;
};

TEST_F(SingleCopy, AFileShownInAWindowIsAnsweredInsteadOfASecondCopy)
{
    void* first = keep(onecopy_fileload("doc.qorpat", folder));
    ASSERT_NE(first, nullptr);
    show(first, volumeForm("doc.qorpat"));
    EXPECT_EQ(onecopy_fileload("doc.qorpat", folder), first);
    // the same file named by its full path, in slash form
    EXPECT_EQ(onecopy_fileload((dir / "doc.qorpat").c_str(), 0), first);
    // loading without reuse opens another copy
    void* other = keep(fileload_type("doc.qorpat", folder, 0));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
}

TEST_F(SingleCopy, WithoutAWindowForTheFileANewCopyIsOpened)
{
    std::ofstream(dir / "else.qorpat") << "{ \"patcher\" : { \"boxes\" : [] } }";
    void* shown = keep(onecopy_fileload("else.qorpat", folder));
    ASSERT_NE(shown, nullptr);
    show(shown, volumeForm("else.qorpat"));
    // another file of the folder is not the one shown
    void* p = keep(onecopy_fileload("doc.qorpat", folder));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, shown);
    // a missing file opens nothing
    qortest::ConsoleCapture capture;
    EXPECT_EQ(onecopy_fileload("missing.qorpat", folder), nullptr);
}

TEST_F(SingleCopy, ByNameOnTheSearchPath)
{
    path_setdefault(folder, 0);
    void* first = keep(onecopy_stringload("doc"));
    ASSERT_NE(first, nullptr);
    show(first, volumeForm("doc.qorpat"));
    // the name as passed lacks the suffix: the window of the file found is reused
    EXPECT_EQ(onecopy_stringload("doc"), first);
    EXPECT_EQ(onecopy_stringload("doc.qorpat"), first);
    void* other = keep(stringload("doc"));
    EXPECT_NE(other, first);
}

}  // namespace
