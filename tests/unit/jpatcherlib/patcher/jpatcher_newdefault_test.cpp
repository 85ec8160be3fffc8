// A new patcher for the user: empty, named with the next untitled name (lent
// by the windows library, or counted here without it), and shown.
#include <gtest/gtest.h>

#include <cstring>

#include "jpatcherlib/patcher/jpatcher_newdefault.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

t_symbol* fresh_name()
{
    return gensym("Fresh Window 7");
}

TEST_F(PatcherTest, NewDefaultPatcherIsEmptyNamedAndShown)
{
    struct Case {
        t_jpatcher_untitledfn hook;
        const char* prefix;
    };
    for (const Case& c : {Case{fresh_name, "Fresh Window 7"}, Case{nullptr, "Untitled"}}) {
        jpatcher_setuntitledhook(c.hook);
        t_jpatcher* p = jpatcher_newdefault();
        ASSERT_NE(p, nullptr) << c.prefix;
        EXPECT_EQ(jpatcher_getcount(p), 0) << c.prefix;
        ASSERT_NE(p->p_name, nullptr);
        EXPECT_EQ(std::strncmp(p->p_name->s_name, c.prefix, std::strlen(c.prefix)), 0) << p->p_name->s_name;
        EXPECT_EQ(jpatcher_get_locked(&p->p_ob), 1) << "patchers stay locked";
        object_free(p);
    }
    jpatcher_setuntitledhook(nullptr);
    t_jpatcher* a = jpatcher_newdefault();
    t_jpatcher* b = jpatcher_newdefault();
    EXPECT_NE(a->p_name, b->p_name) << "each new patcher gets a name of its own";
    object_free(a);
    object_free(b);
}

}  // namespace
