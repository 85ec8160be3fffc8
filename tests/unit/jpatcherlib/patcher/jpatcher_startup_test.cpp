// The patcher library's start-up: its steps run in their fixed order, each
// named before it runs, once per program; the classes of the model exist after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_startup.h"
#include "patcher_test_support.h"

namespace {

std::vector<std::string> ran()
{
    const char** names = nullptr;
    const long n = jpatcher_startup_ran(&names);
    return std::vector<std::string>(names, names + n);
}

TEST(PatcherLibraryStartup, StepsRunInTheFixedOrderAndOnlyOnce)
{
    jpatcher_api_init();
    ASSERT_EQ(jpatcher_startup_stepcount(), 60);
    struct Case {
        long index;
        const char* name;
    };
    for (Case k : {Case {0, "jpatcher_syms_init"}, Case {3, "jpatcher_initclass"}, Case {4, "patcherview_initclass"},
                   Case {20, "jbpatcher_initclass"}, Case {37, "jpreset_initclass"},
                   Case {59, "jpatcher_registerfileformats"}})
        EXPECT_STREQ(jpatcher_startup_stepname(k.index), k.name) << k.index;
    EXPECT_EQ(jpatcher_startup_stepname(60), nullptr);

    // what ran is the fixed order with the steps this build does not define left out
    const std::vector<std::string> steps = ran();
    ASSERT_FALSE(steps.empty());
    long at = 0;
    for (const std::string& s : steps) {
        while (at < 60 && s != jpatcher_startup_stepname(at))
            ++at;
        EXPECT_LT(at, 60) << s << " is out of order";
    }
    for (const char* model : {"jpatcher_syms_init", "jpatcher_initclass", "jpatchline_initclass", "jnewobj_initclass",
                              "textfield_initclass", "jbpatcher_initclass", "jpreset_initclass",
                              "jpatcher_registerfileformats"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), model), steps.end()) << model;

    jpatcher_api_init();
    EXPECT_EQ(ran(), steps) << "a second call runs nothing";
    for (auto [space, name] : {std::pair<const char*, const char*> {"nobox", "jpatcher"}, {"box", "preset"},
                               {"box", "bpatcher"}, {"box", "newobj"}, {"nobox", "jpatchline"},
                               {"nobox", "textfield"}})
        EXPECT_NE(class_findbyname(gensym(space), gensym(name)), nullptr) << name;
}

}  // namespace
