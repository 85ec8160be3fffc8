// The object-name table: file and help names by object name, the names of a
// file in the order added, counts and indexes, and re-adding a name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/files/nametab_internal.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor/qor_nametab.h"

namespace {

class NameTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        nametab_init();
    }
};

std::string filenameOf(const char* object, long* answer)
{
    char buf[NAMETAB_FILENAME_MAX];
    *answer = nametab_filename(buf, gensym(object));
    return buf;
}

TEST_F(NameTable, FileAndHelpNamesOfAnAddedName)
{
    nametab_add(gensym("nt_op_plus"), gensym("nt_ops.qzo"), gensym(""));
    nametab_add(gensym("nt_op_minus"), gensym("nt_ops.qzo"), gensym("nt_minus_help"));
    long answer = -1;
    EXPECT_EQ(filenameOf("nt_op_plus", &answer), "nt_ops.qzo");
    EXPECT_EQ(answer, 1);
    char help[NAMETAB_FILENAME_MAX];
    EXPECT_EQ(nametab_helpname(help, gensym("nt_op_plus")), 1);
    EXPECT_STREQ(help, "nt_ops.qzo");   // the empty help name means the file name
    EXPECT_EQ(nametab_helpname(help, gensym("nt_op_minus")), 1);
    EXPECT_STREQ(help, "nt_minus_help");

    // a name never added: the name itself and 0; no help name
    EXPECT_EQ(filenameOf("nt_never", &answer), "nt_never");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(nametab_helpname(help, gensym("nt_never")), 0);
    EXPECT_STREQ(help, "");
    EXPECT_EQ(nametab_filename(nullptr, gensym("nt_op_plus")), 0);
    EXPECT_EQ(nametab_filename(help, nullptr), 0);
}

TEST_F(NameTable, NamesOfAFileCountAndIndex)
{
    nametab_add(gensym("nt_fam_a"), gensym("nt_family.qzo"), gensym(""));
    nametab_add(gensym("nt_fam_b"), gensym("nt_family.qzo"), gensym(""));
    t_symbol* s = nullptr;
    EXPECT_EQ(nametab_objectname("nt_family.qzo", &s), 1);
    EXPECT_EQ(s, gensym("nt_fam_a"));
    EXPECT_EQ(nametab_objectcount("nt_family.qzo"), 3);
    struct Case {
        long index;
        const char* name;
        long answer;
    } cases[] = {{0, "nt_fam_a", 1}, {1, "nt_fam_b", 1}, {2, "nt_family", 1}, {3, "nt_family", 0}, {-1, "nt_family", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(nametab_objectname_index("nt_family.qzo", c.index, &s), c.answer) << c.index;
        EXPECT_EQ(s, gensym(c.name)) << c.index;
    }
    // a file with no names: its own stripped name
    EXPECT_EQ(nametab_objectname("nt_lonely.qzo", &s), 0);
    EXPECT_EQ(s, gensym("nt_lonely"));
    EXPECT_EQ(nametab_objectcount("nt_lonely.qzo"), 1);
    EXPECT_EQ(nametab_objectname_index("nt_lonely.qzo", 0, &s), 0);
    EXPECT_EQ(s, gensym("nt_lonely"));
    t_symbol* stripped = nullptr;
    EXPECT_NE(nametab_oblist("nt_family.qzo", &stripped), nullptr);
    EXPECT_EQ(stripped, gensym("nt_family"));
    EXPECT_EQ(nametab_oblist("nt_lonely.qzo", &stripped), nullptr);
}

TEST_F(NameTable, AddingANameAgainPointsItAtTheNewFile)
{
    nametab_add(gensym("nt_moved"), gensym("nt_first.qzo"), gensym(""));
    nametab_add(gensym("nt_moved"), gensym("nt_second.qzo"), gensym(""));
    long answer = 0;
    EXPECT_EQ(filenameOf("nt_moved", &answer), "nt_second.qzo");
    // the first file's list still holds its entry
    t_symbol* s = nullptr;
    EXPECT_EQ(nametab_objectname_index("nt_first.qzo", 0, &s), 1);
    EXPECT_EQ(s, gensym("nt_moved"));
    EXPECT_EQ(nametab_objectcount("nt_first.qzo"), 2);
}

}  // namespace
