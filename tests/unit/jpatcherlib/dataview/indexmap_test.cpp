// Row maps: positions follow every change, rows stand once, sorts are stable.
#include <gtest/gtest.h>

#include <vector>

#include "jpatcherlib/dataview/jdataview_internal.h"

namespace {

void* row(long r)
{
    return reinterpret_cast<void*>(r);
}

// Rows in position order, checking each entry's position and the lookup both ways.
std::vector<long> rows(t_indexmap* m)
{
    std::vector<long> out;
    for (long i = 0; i < indexmap_getsize(m); ++i) {
        void* r = indexmap_datafromindex(m, i);
        long pos = -1;
        EXPECT_EQ(indexmap_indexfromdata(m, r, &pos), 0);
        EXPECT_EQ(pos, i);
        out.push_back(reinterpret_cast<long>(r));
    }
    return out;
}

struct Map {
    explicit Map(long n)
    {
        for (long i = 1; i <= n; ++i)
            indexmap_append(m, row(i));
    }
    ~Map() { indexmap_free(m); }
    t_indexmap* m = indexmap_new();
};

using Rows = std::vector<long>;

TEST(IndexMap, ChangesKeepPositions)
{
    struct Case {
        const char* name;
        void (*change)(t_indexmap*);
        Rows expected;
    };
    const Case cases[] = {
        {"delete first", [](t_indexmap* m) { EXPECT_EQ(indexmap_delete(m, row(1)), 0); }, {2, 3, 4, 5}},
        {"delete absent", [](t_indexmap* m) { EXPECT_EQ(indexmap_delete(m, row(9)), -1); }, {1, 2, 3, 4, 5}},
        {"delete by position", [](t_indexmap* m) { EXPECT_EQ(indexmap_delete_index(m, 4), 0); }, {1, 2, 3, 4}},
        {"delete past the end", [](t_indexmap* m) { EXPECT_EQ(indexmap_delete_index(m, 5), -1); }, {1, 2, 3, 4, 5}},
        {"delete positions", [](t_indexmap* m) {
             long p[] = {0, 2, 7, 4};
             indexmap_delete_index_multi(m, 4, p);
         }, {2, 4}},
        {"move down", [](t_indexmap* m) { EXPECT_EQ(indexmap_move(m, row(1), 3), 0); }, {2, 3, 4, 1, 5}},
        {"move up", [](t_indexmap* m) { EXPECT_EQ(indexmap_move(m, row(5), 0), 0); }, {5, 1, 2, 3, 4}},
        {"move past the end", [](t_indexmap* m) { EXPECT_EQ(indexmap_move(m, row(1), 5), -1); }, {1, 2, 3, 4, 5}},
        {"append twice", [](t_indexmap* m) { EXPECT_EQ(indexmap_append(m, row(3)), -1); }, {1, 2, 3, 4, 5}},
        {"clear and append", [](t_indexmap* m) {
             indexmap_clear(m);
             indexmap_append(m, row(3));
         }, {3}},
    };
    for (const Case& k : cases) {
        Map map(5);
        k.change(map.m);
        EXPECT_EQ(rows(map.m), k.expected) << k.name;
    }
}

TEST(IndexMap, GrowsPastItsFirstRoomAndSortsStably)
{
    Map map(250);
    EXPECT_EQ(indexmap_getsize(map.m), 250);
    // Even rows before odd ones; each group keeps its order.
    indexmap_sort(map.m, [](void* a, void* b) -> long {
        return (reinterpret_cast<long>(a) & 1) <= (reinterpret_cast<long>(b) & 1);
    });
    Rows got = rows(map.m);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[124], 250);
    EXPECT_EQ(got[125], 1);
    EXPECT_EQ(got[249], 249);
}

} // namespace
