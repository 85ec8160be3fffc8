// Every built-in box class and alias is found in "box" after start-up, and
// classes that need arguments refuse to be made without them.
#include "builtins_support.h"

using namespace bt;

namespace {
class Registration : public Builtins {};
}  // namespace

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
