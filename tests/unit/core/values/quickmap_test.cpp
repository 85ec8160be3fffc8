// Two-way quick maps.
#include <gtest/gtest.h>

#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

// Makes pointer keys that are not symbols: P(1) is address 16 and P(2) is address 32. Nothing
// lives there, so these keys can only be compared, never dereferenced.
void* P(long n)
{
    return reinterpret_cast<void*>(n * 16);
}

TEST(QuickMap, FindsEachKeyFromTheOther)
{
    qortest::bootKernel();
    t_quickmap* m = quickmap_new();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(object_classname(m), gensym("quickmap"));
    quickmap_add(m, gensym("a"), gensym("b"));
    quickmap_add(m, P(1), P(2));
    quickmap_add(m, gensym("a"), gensym("c"));   // overwrites a's second key only

    struct Case {
        int table;
        void* key;
        t_errorcode err;
        void* value;
    };
    const Case table[] = {
        {1, gensym("a"), QOR_ERR_NONE, gensym("c")},
        {2, gensym("c"), QOR_ERR_NONE, gensym("a")},
        {2, gensym("b"), QOR_ERR_NONE, gensym("a")},   // the old second key is not removed
        {1, P(1), QOR_ERR_NONE, P(2)},
        {2, P(2), QOR_ERR_NONE, P(1)},
        {1, gensym("missing"), QOR_ERR_GENERIC, nullptr},
        {2, gensym("missing"), QOR_ERR_GENERIC, nullptr},
    };
    for (const Case& c : table) {
        // P(99) is not an expected value in the table, so a lookup that reports success without
        // writing its result fails the comparison below.
        void* out = P(99);
        t_errorcode err = c.table == 1 ? quickmap_lookup_key1(m, c.key, &out) : quickmap_lookup_key2(m, c.key, &out);
        EXPECT_EQ(err, c.err) << c.table;
        if (!c.err) {
            EXPECT_EQ(out, c.value);
        }
    }
    // By now a maps to c, yet the drop names b. It removes a from the first table and b from the
    // second, which leaves the entry from c back to a in place.
    quickmap_drop(m, gensym("a"), gensym("b"));
    void* out = nullptr;
    EXPECT_NE(quickmap_lookup_key1(m, gensym("a"), &out), QOR_ERR_NONE);
    EXPECT_NE(quickmap_lookup_key2(m, gensym("b"), &out), QOR_ERR_NONE);
    EXPECT_EQ(quickmap_lookup_key2(m, gensym("c"), &out), QOR_ERR_NONE) << "dropping uses the keys as passed";
    quickmap_readonly(m, 1);
    quickmap_readonly(m, 0);
    object_free(m);
}

}  // namespace
