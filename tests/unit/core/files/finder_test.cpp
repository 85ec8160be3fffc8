// Class categories: categories and their classes in case-blind order, two
// categories whose names differ in case kept apart, a class added twice listed
// once (one differing in case is another class), the categories of a class, and
// the "findertest" listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/files/finder.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

// Only this test's names (every name begins with "fx"): the lists are the
// process's own.
std::vector<std::string> ours(t_symbol** names, long n)
{
    std::vector<std::string> v;
    for (long i = 0; i < n; ++i)
        if (std::string(names[i]->s_name).rfind("fx", 0) == 0)
            v.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    return v;
}

TEST(ClassCategories, AreKeptInCaseBlindOrder)
{
    qortest::bootKernel();
    const char* const oblist[][2] = {
        {"fxLists", "fxzl"},  {"fxData", "fxcoll"},   {"fxlists", "fxAppend"},
        {"fxData", "fxBuffer"}, {"fxData", "fxzl"}, {"fxData", "fxcoll"},
        {"fxData", "fxColl"},  {"fxLists", "fxzl"},
    };
    for (auto& o : oblist)
        finder_symaddclass(nullptr, gensym(o[0]), gensym(o[1]));

    long n = 0;
    t_symbol** names = nullptr;
    finder_getcategories(&n, &names);
    EXPECT_EQ(ours(names, n), (std::vector<std::string>{"fxData", "fxLists", "fxlists"}));
    struct Case {
        const char* category;
        std::vector<std::string> classes;
    };
    const Case cases[] = {
        {"fxData", {"fxBuffer", "fxcoll", "fxColl", "fxzl"}},
        {"fxLists", {"fxzl"}},
        {"fxlists", {"fxAppend"}},
        {"fxNever", {}},
    };
    for (const Case& c : cases) {
        finder_getclasses(gensym(c.category), &n, &names);
        EXPECT_EQ(ours(names, n), c.classes) << c.category;
        EXPECT_EQ(n, static_cast<long>(c.classes.size())) << c.category;
    }
    EXPECT_EQ(finder_getcategories_forclassname(gensym("fxzl"), &n, &names), 0);
    EXPECT_EQ(ours(names, n), (std::vector<std::string>{"fxData", "fxLists"}));
    EXPECT_EQ(finder_getcategories_forclassname(gensym("fxnone"), &n, &names), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(finder_getcategories_forclassname(gensym("fxzl"), nullptr, &names), -1);

    qortest::ConsoleCapture capture;
    finder_test();
    std::vector<std::string> listed;
    for (const std::string& t : capture.texts())
        if (t.find("fx") != std::string::npos)
            listed.push_back(t);
    EXPECT_EQ(listed, (std::vector<std::string>{"cat: fxData", " fxBuffer", " fxcoll", " fxColl", " fxzl", "cat: fxLists",
                                                " fxzl", "cat: fxlists", " fxAppend"}));
}

}  // namespace
