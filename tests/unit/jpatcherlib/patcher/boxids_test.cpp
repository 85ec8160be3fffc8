// A patcher's box id index against a plain map: filing, replacing, taking out
// only the box an id finds, and every id still found after others near it in
// the table went (the hole a removal leaves is closed without losing a run).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "jpatcherlib/patcher/boxids.h"
#include "qor/qor.h"

using qor::jpatcher::BoxIds;

namespace {

// Stand-ins for boxes: the index only compares and hands back the pointers.
t_object* box(size_t i)
{
    static std::vector<t_object> boxes(4096);
    return &boxes.at(i);
}

t_symbol* id(const std::string& prefix, size_t i)
{
    return gensym((prefix + std::to_string(i)).c_str());
}

void expect_same(const BoxIds& ids, const std::unordered_map<t_symbol*, t_object*>& model,
                 const std::vector<t_symbol*>& all, const char* step)
{
    ASSERT_EQ(ids.size(), model.size()) << step;
    for (t_symbol* s : all) {
        auto it = model.find(s);
        EXPECT_EQ(ids.lookup(s), it == model.end() ? nullptr : it->second) << step << " " << s->s_name;
    }
}

}  // namespace

TEST(BoxIds, SmallCases)
{
    struct Step {
        const char* what;
        char op;      // 's' store, 'c' chuck_if
        int id;
        int box;
        bool answer;
        int found;    // box the id finds afterwards, -1 for none
    };
    const Step steps[] = {
        {"file a first id", 's', 1, 1, true, 1},
        {"the same id again replaces its box", 's', 1, 2, true, 2},
        {"an id is not taken out for a box it does not find", 'c', 1, 1, false, 2},
        {"it is for the box it finds", 'c', 1, 2, true, -1},
        {"twice is refused", 'c', 1, 2, false, -1},
        {"an id never filed", 'c', 7, 1, false, -1},
        {"filed again after going", 's', 1, 3, true, 3},
    };
    BoxIds ids;
    EXPECT_EQ(ids.lookup(id("small-", 1)), nullptr);
    EXPECT_EQ(ids.lookup(nullptr), nullptr);
    EXPECT_FALSE(ids.store(nullptr, box(0)));
    EXPECT_FALSE(ids.chuck_if(nullptr, box(0)));
    for (const Step& s : steps) {
        const bool answer = s.op == 's' ? ids.store(id("small-", s.id), box(s.box))
                                        : ids.chuck_if(id("small-", s.id), box(s.box));
        EXPECT_EQ(answer, s.answer) << s.what;
        EXPECT_EQ(ids.lookup(id("small-", s.id)), s.found < 0 ? nullptr : box(s.found)) << s.what;
    }
}

// Thousands of ids filed and taken out in an order that leaves holes inside
// long probe runs; after each phase every id answers as a map does. Room made
// ahead (tables of lengths that are no power of two, runs wrapping round the
// end) takes the ids it was made for without growing.
class ManyIds : public testing::TestWithParam<size_t> {};

TEST_P(ManyIds, MatchAMapThroughGrowthAndRemoval)
{
    BoxIds ids;
    std::unordered_map<t_symbol*, t_object*> model;
    std::vector<t_symbol*> all;
    const size_t n = 3000;
    const size_t reserved = GetParam();
    if (reserved) {
        ASSERT_TRUE(ids.reserve(reserved));
    }
    const size_t made = ids.capacity();
    EXPECT_GE(made * 3, reserved * 4) << "the room asked for";
    EXPECT_LE(made, std::max<size_t>(16, (reserved * 4 + 2) / 3)) << "and no more";
    for (size_t i = 0; i < n; ++i)
        all.push_back(id("many-", i));
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(ids.store(all[i], box(i)));
        model[all[i]] = box(i);
        // never more than three quarters full
        ASSERT_LE(ids.size() * 4, ids.capacity() * 3);
        if (i < reserved) {
            ASSERT_EQ(ids.capacity(), made) << "ids the room was made for do not grow the table";
        }
    }
    expect_same(ids, model, all, "after filing");
    const size_t filled = ids.capacity();
    // every third id goes, then every other of the rest
    for (size_t i = 0; i < n; i += 3) {
        ASSERT_TRUE(ids.chuck_if(all[i], box(i)));
        model.erase(all[i]);
    }
    expect_same(ids, model, all, "after a third went");
    for (size_t i = 1; i < n; i += 6) {
        ASSERT_TRUE(ids.chuck_if(all[i], box(i)));
        model.erase(all[i]);
    }
    expect_same(ids, model, all, "after more went");
    // ids filed again reuse the table (removal leaves no dead slots behind)
    for (size_t i = 0; i < n; i += 3) {
        ASSERT_TRUE(ids.store(all[i], box(n - 1 - i)));
        model[all[i]] = box(n - 1 - i);
    }
    expect_same(ids, model, all, "after filing again");
    EXPECT_EQ(ids.capacity(), filled);
    for (size_t i = 0; i < n; ++i) {
        auto it = model.find(all[i]);
        if (it != model.end()) {
            ASSERT_TRUE(ids.chuck_if(all[i], it->second));
        }
    }
    model.clear();
    expect_same(ids, model, all, "after all went");
}

INSTANTIATE_TEST_SUITE_P(BoxIds, ManyIds, testing::Values(size_t(0), size_t(3000), size_t(37)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return info.param ? "RoomFor" + std::to_string(info.param) : std::string("NoRoomMade");
                         });

// Ids whose records lie side by side, as a document's symbols do, share runs
// of neighbouring slots; runs near the end of the table go round to its
// start. Records packed at every spacing a symbol can have (down to the
// smallest record) and far apart, filed into a growing table and into one
// made ready, all answer as a map does after filing and after removals.
TEST(BoxIds, IdsSideBySideInMemory)
{
    // only the addresses are used: the index never reads a symbol's record
    static std::vector<t_symbol> records(3000 * 1024 / sizeof(t_symbol) + 1);
    struct Case {
        const char* what;
        size_t spacing;   // bytes between neighbouring ids
        size_t reserved;
    };
    const Case cases[] = {
        {"packed records, growing table", sizeof(t_symbol), 0},
        {"packed records, table made ready", sizeof(t_symbol), 3000},
        {"records of the symbol table's size", 24, 0},
        {"records of the symbol table's size, made ready", 24, 3000},
        {"records with texts between them", 48, 37},
        {"records far apart, one to several runs", 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxIds ids;
        if (c.reserved) {
            ASSERT_TRUE(ids.reserve(c.reserved));
        }
        std::unordered_map<t_symbol*, t_object*> model;
        std::vector<t_symbol*> all;
        const size_t n = 3000;
        char* base = reinterpret_cast<char*>(records.data());
        for (size_t i = 0; i < n; ++i)
            all.push_back(reinterpret_cast<t_symbol*>(base + i * c.spacing));
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(ids.store(all[i], box(i)));
            model[all[i]] = box(i);
        }
        expect_same(ids, model, all, "after filing");
        // every other id goes: holes all through each run
        for (size_t i = 0; i < n; i += 2) {
            ASSERT_TRUE(ids.chuck_if(all[i], box(i)));
            model.erase(all[i]);
        }
        expect_same(ids, model, all, "after half went");
        for (size_t i = 0; i < n; i += 2) {
            ASSERT_TRUE(ids.store(all[i], box(n - 1 - i)));
            model[all[i]] = box(n - 1 - i);
        }
        expect_same(ids, model, all, "after filing again");
    }
}

// Lookups on other threads while the main one files and takes out ids: a
// lookup finds the box filed under an id, or nothing, never another box.
TEST(BoxIds, LookupsOnOtherThreadsWhileIdsChange)
{
    BoxIds ids;
    const size_t n = 1000;
    std::vector<t_symbol*> all;
    for (size_t i = 0; i < n; ++i)
        all.push_back(id("threads-", i));
    std::atomic<bool> done{false};
    std::atomic<long> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                for (size_t i = 0; i < n; ++i) {
                    t_object* found = ids.lookup(all[i]);
                    if (found && found != box(i))
                        wrong.fetch_add(1);
                }
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < n; ++i)
            ids.store(all[i], box(i));
        for (size_t i = round % 2; i < n; i += 2)
            ids.chuck_if(all[i], box(i));
    }
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
