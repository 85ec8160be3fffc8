// Every built-in box class and alias is found in "box" after start-up, and
// classes that need arguments refuse to be made without them.
#include "builtins_support.h"
#include "core/object/kernel_hooks.h"
#include "internals/expr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bt;

namespace {
class Registration : public Builtins {};

std::vector<std::string>* s_registered = nullptr;
void record_boxclass(t_symbol* name)
{
    s_registered->push_back(name->s_name);
}

// Defines the built-in classes in a process where none is defined yet and
// exits 0 when the classes of the classic start-up list came in its order;
// else prints the order seen and exits 1.
[[noreturn]] void define_in_a_fresh_process()
{
    std::vector<std::string> seen;
    s_registered = &seen;
    kernel_setboxclasshook(record_boxclass);
    internals_initclass();
    const char* const order[] = {"loadbang", "send",   "receive", "value", "print",  "abs",      "accum",
                                 "active",   "bag",    "bangbang", "change", "closebang", "error", "expr",
                                 "freebang", "gate",   "grab",    "if",    "int",    "key",      "keyup",
                                 "pack",     "pvar",   "unpack",  "trigger", "route", "switch",  "random"};
    size_t at = 0;
    bool ok = true;
    for (const char* name : order) {
        size_t i = at;
        while (i < seen.size() && seen[i] != name)
            ++i;
        ok = ok && i < seen.size();
        at = i < seen.size() ? i + 1 : at;
    }
    if (!ok) {
        for (const std::string& n : seen)
            std::fprintf(stderr, "%s ", n.c_str());
        std::fprintf(stderr, "\n");
    }
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

TEST(InternalsStartupDeathTest, ClassesComeInTheClassicOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a process of its own, with only the kernel started
    EXPECT_EXIT(define_in_a_fresh_process(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Registration, ClassesAndAliasesAreInTheBoxNamespace)
{
    const char* names[] = {"send", "s", "receive", "r", "value", "v", "trigger", "t", "bangbang", "b",
                           "swap", "fswap", "grab", "route", "routepass", "messfilt", "select", "sel", "gate",
                           "switch", "pack", "list", "unpack", "bag", "print", "error", "pvar"};
    for (const char* n : names)
        EXPECT_NE(class_findbyname(gensym("box"), gensym(n)), nullptr) << n;
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("through")), nullptr);
    internals_initclass();   // a second start-up defines nothing twice
    t_object* x = make("t", "b i f");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(outlet_count(x), 3);
    object_free(x);
}

TEST_F(Registration, EveryClassMakesAndFreesWithoutArguments)
{
    const char* names[] = {"receive", "trigger", "bangbang", "swap", "fswap", "grab", "route", "routepass",
                           "messfilt", "select", "gate", "switch", "pack", "unpack", "bag", "print", "error",
                           "pvar"};
    for (const char* n : names) {
        t_object* x = make(n);
        ASSERT_NE(x, nullptr) << n;
        feed(x, 0, "bang");
        feed(x, 0, "1 2 3");
        feed(x, 0, "foo bar");
        object_free(x);
    }
    take();
    EXPECT_EQ(make("send"), nullptr);
    EXPECT_EQ(make("value"), nullptr);
}

// The table of built-in classes: every row once, in start-up order; a row run
// ahead by its step name ("key_initclass" in the application's start-up) is
// not run again by the whole table, and the expression families' start-up
// runs only rows of the same table.
TEST(BuiltinTable, RowsOnceInStartupOrderAndRunByName)
{
    std::vector<std::string> names;
    for (long i = 0; i < internals_builtin_count(); ++i)
        names.push_back(internals_builtin_name(i));
    EXPECT_EQ(internals_builtin_name(internals_builtin_count()), nullptr);
    EXPECT_EQ(internals_builtin_name(-1), nullptr);
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(names[i], names[j]);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "proxy_initclass");
    const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("loadbang_initclass"), at("key_initclass"));
    EXPECT_LT(at("key_initclass"), at("keyup_initclass"));
    EXPECT_LT(at("keyup_initclass"), at("pack_initclass"));

    EXPECT_EQ(internals_initclass_named("key_initclass"), 1);
    EXPECT_EQ(internals_initclass_named("no_such_initclass"), 0);
    EXPECT_EQ(internals_initclass_named(nullptr), 0);
    internals_initclass();
    internals_expr_initclasses();
    for (const char* n : {"key", "keyup", "expr", "pack", "route"})
        EXPECT_NE(class_findbyname(gensym("box"), gensym(n)), nullptr) << n;
}

}  // namespace
