// The address map behind per-object side entries: every entry stays findable
// through puts, replacements and erases in any order (erases move later
// entries of a run back), the table grows before it is three quarters full and
// shrinks again once most entries are gone; room reserved ahead takes the
// entries announced without growing, at any table length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/object/ptrmap.h"

namespace {

struct Pair {
    long a;
    long b;
};

// Keys as the map meets them: block addresses 16 or 64 bytes apart (long runs
// of neighbours), and scattered ones.
std::vector<void*> keys(int kind, size_t n)
{
    std::vector<void*> out;
    std::mt19937_64 rng(7 + static_cast<unsigned>(kind));
    for (size_t i = 0; i < n; ++i) {
        std::uintptr_t a = 0;
        switch (kind) {
        case 0: a = 0x100000 + i * 16; break;
        case 1: a = 0x7f0000000000 + i * 64; break;
        default: a = (rng() | 1) & ~std::uintptr_t(15); break;
        }
        out.push_back(reinterpret_cast<void*>(a));
    }
    return out;
}

void expect_same(qor::PtrMap<Pair>& m, const std::unordered_map<void*, Pair>& ref, const std::vector<void*>& all,
                 const char* what)
{
    ASSERT_EQ(m.size(), ref.size()) << what;
    for (void* k : all) {
        const Pair* got = m.find(k);
        auto it = ref.find(k);
        if (it == ref.end()) {
            EXPECT_EQ(got, nullptr) << what;
        } else {
            ASSERT_NE(got, nullptr) << what;
            EXPECT_EQ(got->a, it->second.a) << what;
            EXPECT_EQ(got->b, it->second.b) << what;
        }
    }
}

}  // namespace

TEST(PtrMap, AgreesWithAReferenceMapThroughMixedPutsReplacementsAndErases)
{
    const struct {
        const char* name;
        int kind;
        size_t keys;
        size_t reserved;   // room made before the first put (0: none)
    } cases[] = {{"neighbours 16 apart", 0, 3000, 0},
                 {"neighbours 64 apart", 1, 3000, 0},
                 {"scattered", 2, 3000, 0},
                 // lengths that are no power of two, runs wrapping round the end
                 {"scattered, room for every key", 2, 3000, 3000},
                 {"neighbours 16 apart, from an odd length", 0, 3000, 37}};
    for (const auto& c : cases) {
        qor::PtrMap<Pair> m;
        if (c.reserved) {
            ASSERT_TRUE(m.reserve(c.reserved)) << c.name;
        }
        std::unordered_map<void*, Pair> ref;
        const std::vector<void*> all = keys(c.kind, c.keys);
        std::mt19937 rng(11);
        for (long step = 0; step < 40000; ++step) {
            void* k = all[rng() % all.size()];
            // puts outnumber erases at first, then erases win: the table grows and shrinks
            const bool put = (rng() % 100) < (step < 20000 ? 70u : 25u);
            if (put) {
                const Pair v {step, -step};
                const int r = m.put(k, v);
                EXPECT_EQ(r, ref.count(k) ? 0 : 1) << c.name;
                ref[k] = v;
            } else {
                EXPECT_EQ(m.erase(k), ref.erase(k) == 1) << c.name;
            }
            if (step % 4000 == 3999)
                expect_same(m, ref, all, c.name);
            ASSERT_LE(m.size() * 4, m.capacity() * 3) << c.name;
        }
        expect_same(m, ref, all, c.name);
        for (void* k : all)
            m.erase(k);
        EXPECT_EQ(m.size(), 0u) << c.name;
        EXPECT_LE(m.capacity(), 16u) << c.name << ": emptied, the table is small again";
    }
}

TEST(PtrMap, FiledValuesAreWrittenInPlaceAndNullIsNoKey)
{
    qor::PtrMap<Pair> m;
    int x = 0, y = 0;
    EXPECT_EQ(m.find(&x), nullptr);
    EXPECT_FALSE(m.erase(&x));
    EXPECT_EQ(m.put(nullptr, Pair {1, 2}), -1);
    EXPECT_EQ(m.find(nullptr), nullptr);
    EXPECT_EQ(m.put(&x, Pair {1, 2}), 1);
    EXPECT_EQ(m.put(&y, Pair {3, 4}), 1);
    m.find(&x)->b = 20;   // a filed value is changed where it lies
    EXPECT_EQ(m.find(&x)->b, 20);
    EXPECT_EQ(m.put(&x, Pair {5, 6}), 0);
    EXPECT_EQ(m.find(&x)->a, 5);
    EXPECT_EQ(m.size(), 2u);
    EXPECT_TRUE(m.erase(&x));
    EXPECT_FALSE(m.erase(&x));
    EXPECT_EQ(m.find(&y)->a, 3);
}

TEST(PtrMap, AsASetEachSlotIsTheKeyAlone)
{
    qor::PtrMap<qor::PtrSetMark> s;
    std::vector<long> objects(1000);
    for (long& o : objects)
        EXPECT_EQ(s.put(&o, {}), 1);
    for (long& o : objects)
        EXPECT_TRUE(s.contains(&o));
    EXPECT_EQ(s.put(&objects[3], {}), 0);
    EXPECT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.capacity(), 2048u) << "grows by doubling before it is three quarters full";
    for (size_t i = 0; i < objects.size(); i += 2)
        EXPECT_TRUE(s.erase(&objects[i]));
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(s.contains(&objects[i]), i % 2 == 1);
}

TEST(PtrMap, ReservedRoomTakesTheAnnouncedEntriesWithoutGrowing)
{
    const struct {
        const char* name;
        size_t before;   // entries put before the room is made
        size_t more;
    } cases[] = {{"empty map", 0, 10000}, {"map already holding entries", 500, 4000}, {"a few", 0, 3}};
    for (const auto& c : cases) {
        qor::PtrMap<qor::PtrSetMark> s;
        std::vector<long> objects(c.before + c.more);
        for (size_t i = 0; i < c.before; ++i)
            ASSERT_EQ(s.put(&objects[i], {}), 1) << c.name;
        ASSERT_TRUE(s.reserve(c.more)) << c.name;
        const size_t cap = s.capacity();
        // three quarters full at most once they are in, and no more slots than that asks
        EXPECT_GE(cap * 3, (c.before + c.more) * 4) << c.name;
        EXPECT_LE(cap, std::max<size_t>(16, ((c.before + c.more) * 4 + 2) / 3)) << c.name;
        for (size_t i = c.before; i < objects.size(); ++i)
            ASSERT_EQ(s.put(&objects[i], {}), 1) << c.name;
        EXPECT_EQ(s.capacity(), cap) << c.name << ": the announced entries fit";
        for (long& o : objects)
            EXPECT_TRUE(s.contains(&o)) << c.name;
        EXPECT_TRUE(s.reserve(0)) << c.name;
        EXPECT_EQ(s.capacity(), cap) << c.name << ": no room asked, none made";
        long extra = 0;
        EXPECT_EQ(s.put(&extra, {}), 1) << c.name << ": one more than announced still goes in";
        EXPECT_TRUE(s.contains(&extra)) << c.name;
    }
}
