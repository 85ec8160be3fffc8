// Typed-text shortcuts: the qor message "shortcut" stores an expansion under
// a trigger; a typed text whose first atom equals a trigger expands.
#include <gtest/gtest.h>

#include <string>

#include "core/app/shortcut.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        qortest::bootKernel();
        shortcut_free();
    }
    void TearDown() override { shortcut_free(); }
    static void add(t_atom trigger, const char* expansion)
    {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, expansion);
        shortcut_addentry(&trigger, ac, av);
        sysmem_freeptr(av);
    }
};

TEST_F(Shortcuts, TypedTextsExpandByTheirFirstAtom)
{
    t_symbol* out = gensym("unset");
    EXPECT_EQ(shortcut_interrogate("mt", &out), 0) << "no list yet";
    t_atom a;
    atom_setsym(&a, gensym("mt"));
    add(a, "metro 100");
    atom_setlong(&a, 1);
    add(a, "toggle");
    atom_setfloat(&a, 2.5);
    add(a, "slider @size 200");
    atom_setsym(&a, gensym("mt"));
    add(a, "never found");   // an equal trigger added later

    struct Case {
        const char* typed;
        long found;
        const char* want;
    } cases[] = {
        {"mt", 1, "metro 100"},
        {"mt extra words", 1, "metro 100"},
        {"1", 1, "toggle"},
        {"1.0", 1, "toggle"},          // a long equals a float within 0.001
        {"1.0005", 1, "toggle"},
        {"1.01", 0, nullptr},
        {"2.5", 1, "slider @size 200"},
        {"MT", 0, nullptr},           // symbols compare exactly
        {"", 0, nullptr},
        {"   ", 0, nullptr},
        {"nothing", 0, nullptr},
    };
    for (const Case& c : cases) {
        out = gensym("unset");
        EXPECT_EQ(shortcut_interrogate(c.typed, &out), c.found) << "'" << c.typed << "'";
        EXPECT_STREQ(out->s_name, c.want ? c.want : "unset") << "'" << c.typed << "'";
    }
    EXPECT_EQ(shortcut_interrogate(nullptr, &out), 0);
}

// An entry without expansion expands to the empty text; a long expansion is
// cut, never written past its buffer; a new list starts empty.
TEST_F(Shortcuts, EdgeExpansionsAndANewListStartsEmpty)
{
    t_atom av[3];
    atom_setsym(av, gensym("t_sc_only"));
    shortcut_addentry(av, 0, nullptr);   // no expansion: an empty text
    t_symbol* out = nullptr;
    EXPECT_EQ(shortcut_interrogate("t_sc_only", &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->s_name, "");
    EXPECT_NE(shortcut_init(), nullptr);
    EXPECT_EQ(shortcut_interrogate("t_sc_only", &out), 0);

    // a long expansion is cut at 1023 characters, not written past
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "word ";
    atom_setsym(av, gensym("t_sc_long"));
    add(av[0], many.c_str());
    ASSERT_EQ(shortcut_interrogate("t_sc_long", &out), 1);
    EXPECT_EQ(std::string(out->s_name).size(), 1023u);
}

}  // namespace
