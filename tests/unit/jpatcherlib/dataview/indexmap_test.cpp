// Row maps: positions follow every change, rows stand once, sorts are stable.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// A long mixed run of appends, removals and moves against a plain vector:
// the map grows past several rebuilds of its table and loses rows from the
// middle of probe runs, and every row must still be found at its position,
// every removed row not at all.
TEST(IndexMap, MixedChangesMatchAPlainVector)
{
    t_indexmap* m = indexmap_new();
    std::vector<long> model;
    std::mt19937 rng(40);
    auto held = [&](long r) { return std::find(model.begin(), model.end(), r) != model.end(); };
    for (int step = 0; step < 6000; ++step) {
        long r = 16 * static_cast<long>(1 + rng() % 3000);   // spaced like heap addresses
        switch (rng() % 6) {
        case 0:
        case 1:
            EXPECT_EQ(indexmap_append(m, row(r)), held(r) ? -1 : 0);
            if (!held(r))
                model.push_back(r);
            break;
        case 2: {
            void* batch[4] = {row(r), nullptr, row(r), row(r + 16)};   // a null and a repeat are skipped
            indexmap_append_multi(m, 4, batch);
            for (long b : {r, r + 16})
                if (!held(b))
                    model.push_back(b);
            break;
        }
        case 3:
            EXPECT_EQ(indexmap_delete(m, row(r)), held(r) ? 0 : -1);
            model.erase(std::remove(model.begin(), model.end(), r), model.end());
            break;
        case 4: {
            void* gone[2] = {row(r), row(r + 32)};
            indexmap_delete_multi(m, 2, gone);
            for (long g : {r, r + 32})
                model.erase(std::remove(model.begin(), model.end(), g), model.end());
            break;
        }
        default:
            if (!model.empty()) {
                long from = static_cast<long>(rng() % model.size()), to = static_cast<long>(rng() % model.size());
                long moved = model[static_cast<size_t>(from)];
                EXPECT_EQ(indexmap_move(m, row(moved), to), 0);
                model.erase(model.begin() + from);
                model.insert(model.begin() + to, moved);
            }
        }
    }
    EXPECT_EQ(rows(m), model);
    // single removals only (the table is never rebuilt here): each must leave
    // the rest of its probe run reachable
    for (size_t i = 0; i < model.size(); i += 2) {
        EXPECT_EQ(indexmap_delete(m, row(model[i])), 0);
        model.erase(model.begin() + static_cast<long>(i));
    }
    EXPECT_EQ(rows(m), model);
    long pos = 0;
    for (long r = 16; r <= 16 * 3002; r += 16)
        if (!held(r)) {
            EXPECT_EQ(indexmap_indexfromdata(m, row(r), &pos), -1) << r;
        }
    EXPECT_EQ(indexmap_append(m, nullptr), -1);              // a null row is no row
    EXPECT_EQ(indexmap_indexfromdata(m, nullptr, &pos), -1);
    indexmap_clear(m);
    EXPECT_EQ(indexmap_getsize(m), 0);
    EXPECT_EQ(indexmap_indexfromdata(m, row(model.empty() ? 16 : model[0]), &pos), -1);
    indexmap_free(m);
}

} // namespace
