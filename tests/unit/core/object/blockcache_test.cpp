// The per-thread block cache behind the containers: blocks stay ordinary
// memory-layer blocks, cached blocks are refused by sysmem_freeptr, blocks
// move between threads, and objects the object layer still tracks (retained)
// are freed by the object layer, not behind its back.
#include <gtest/gtest.h>

#include "fresh_process.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/blockcache.h"
#include "core/object/newobject_state.h"
#include "core/object/sysmem_internal.h"
#include "qor/qor.h"

namespace bc = qor::blockcache;

namespace {

// SYSMEM_TAG_LIVE for a live block (one sysmem_freeptr would take), 0 otherwise.
t_uint64 tag_of(void* p)
{
    return bc::block_live(p) ? SYSMEM_TAG_LIVE : 0;
}

TEST(BlockCache, BlocksAreMemoryLayerBlocksAndAreReused)
{
    bc::thread_flush();
    char* p = static_cast<char*>(bc::take(40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), SYSMEM_TAG_LIVE);
    EXPECT_GE(sysmem_ptrsize(p), 40u);
    std::memset(p, 0xAB, 40);
    bc::give(p);
    EXPECT_EQ(bc::thread_cached_blocks(), 1);
    EXPECT_NE(tag_of(p), SYSMEM_TAG_LIVE);   // a stray sysmem_freeptr now refuses it
    char* q = static_cast<char*>(bc::take(48));   // same 16-byte size class
    EXPECT_EQ(q, p);
    EXPECT_EQ(tag_of(q), SYSMEM_TAG_LIVE);
    EXPECT_EQ(bc::thread_cached_blocks(), 0);
    sysmem_freeptr(q);   // still an ordinary block
}

TEST(BlockCache, ForeignAndLargeBlocksAreAccepted)
{
    bc::thread_flush();
    bc::give(sysmem_newptr(32));     // cached
    bc::give(sysmem_newptr(33));     // odd size: freed at once
    bc::give(sysmem_newptr(4096));   // too large: freed at once
    bc::give(nullptr);
    EXPECT_EQ(bc::thread_cached_blocks(), 1);
    void* big = bc::take(4096);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(sysmem_ptrsize(big), 4096u);
    bc::give(big);
    EXPECT_EQ(bc::take(0), nullptr);
    bc::thread_flush();
    EXPECT_EQ(bc::thread_cached_blocks(), 0);
    EXPECT_EQ(bc::thread_cached_bytes(), 0);
}

TEST(BlockCache, BlocksTakenOnOneThreadAreGivenOnAnother)
{
    std::vector<void*> blocks;
    std::thread maker([&] {
        for (int i = 0; i < 1000; ++i)
            blocks.push_back(bc::take(16 + (i % 8) * 16));
    });
    maker.join();
    t_ptr_int cached_on_taker = -1;
    std::thread taker([&] {
        for (void* p : blocks)
            bc::give(p);
        cached_on_taker = bc::thread_cached_blocks();
        // reused here; the rest goes back when this thread ends
        for (int i = 0; i < 500; ++i)
            sysmem_freeptr(bc::take(16 + (i % 8) * 16));
    });
    taker.join();
    EXPECT_EQ(cached_on_taker, 1000);
}

// Blocks carved from slabs behave as ordinary blocks through every memory-layer
// call, whichever way and on whichever thread they are freed, and blocks a
// thread cannot keep are handed out again rather than lost or freed twice.
TEST(BlockCache, EveryBlockBehavesAsAnOrdinaryBlockWhereverItIsFreed)
{
    struct Case {
        const char* how;
        void (*release)(const std::vector<char*>& blocks);
    };
    const Case cases[] = {
        {"sysmem_freeptr", [](const std::vector<char*>& b) { for (char* p : b) sysmem_freeptr(p); }},
        {"give", [](const std::vector<char*>& b) { for (char* p : b) bc::give(p); }},
        {"resized, then freed",
         [](const std::vector<char*>& b) { for (char* p : b) sysmem_freeptr(sysmem_resizeptr(p, 700)); }},
        {"freed on a thread that ends",
         [](const std::vector<char*>& b) { std::thread([&b] { for (char* p : b) sysmem_freeptr(p); }).join(); }},
    };
    // from the free lists and slabs, and carved from reading regions
    for (const bool reading : {false, true})
    for (const Case& c : cases) {
        bc::thread_flush();
        std::vector<char*> blocks;
        std::optional<bc::ReadRegion> region;
        if (reading)
            region.emplace();
        for (int i = 0; i < 3000; ++i) {   // more than one slab or region of every size used
            const t_ptr_int size = 16 + (i % 6) * 48;
            char* p = static_cast<char*>(bc::take(size));
            ASSERT_NE(p, nullptr) << c.how;
            EXPECT_EQ(tag_of(p), SYSMEM_TAG_LIVE) << c.how;
            EXPECT_EQ(sysmem_ptrsize(p), static_cast<t_ptr_uint>((size + 15) & ~15)) << c.how;
            std::memset(p, i & 0xFF, static_cast<size_t>(size));
            blocks.push_back(p);
        }
        region.reset();
        // no block overlaps another: each still holds what was written into it
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(static_cast<unsigned char>(blocks[i][15]), static_cast<unsigned char>(i & 0xFF)) << c.how;
        char* grown = static_cast<char*>(sysmem_resizeptr(blocks[1], 1000));
        ASSERT_NE(grown, nullptr) << c.how;
        EXPECT_EQ(static_cast<unsigned char>(grown[63]), 1u) << c.how << ": the bytes move with the block";
        blocks[1] = grown;
        c.release(blocks);
        // a second free is refused and changes nothing
        sysmem_freeptr(blocks[0]);
        // the memory comes back: taking as many again gives live, distinct blocks
        std::vector<void*> again;
        for (int i = 0; i < 3000; ++i)
            again.push_back(bc::take(16 + (i % 6) * 48));
        std::sort(again.begin(), again.end());
        EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end()) << c.how << ": a block handed out twice";
        for (void* p : again)
            sysmem_freeptr(p);
    }
    bc::thread_flush();
}

// Blocks given back are handed out again newest first, each exactly once,
// whatever order they came back in; a flush hands the thread's slab blocks to
// the shared pool (none lost: another thread gets them before any new slab)
// and frees the rest.
TEST(BlockCache, GivenBlocksComeBackNewestFirstAndSurviveAFlush)
{
    // idle blocks that earlier tests left in the pool would be taken before the flushed ones
    QORTEST_IN_FRESH_PROCESS();
    bc::thread_flush();
    constexpr int kCount = 5000;   // stacks grow several times over
    const auto size_of = [](int i) { return static_cast<t_ptr_int>(24 + (i % 5) * 40); };
    std::vector<void*> blocks;
    for (int i = 0; i < kCount; ++i)
        blocks.push_back(bc::take(size_of(i)));
    const bool slab = bc::slab_block(blocks.back());   // builds with the address sanitizer carve no slabs
    // given back scattered: every seventh first, then the rest backwards
    std::vector<int> order;
    for (int i = 0; i < kCount; i += 7)
        order.push_back(i);
    for (int i = kCount - 1; i >= 0; --i)
        if (i % 7)
            order.push_back(i);
    for (int i : order)
        bc::give(blocks[static_cast<size_t>(i)]);
    EXPECT_EQ(bc::thread_cached_blocks(), kCount);
    for (int i : order)
        EXPECT_NE(tag_of(blocks[static_cast<size_t>(i)]), SYSMEM_TAG_LIVE);
    // per size, the last given is the first taken
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        void* p = bc::take(size_of(*it));
        ASSERT_EQ(p, blocks[static_cast<size_t>(*it)]) << "block " << *it;
        EXPECT_EQ(tag_of(p), SYSMEM_TAG_LIVE);
        EXPECT_EQ(sysmem_ptrsize(p), static_cast<t_ptr_uint>((size_of(*it) + 15) & ~15));
    }
    EXPECT_EQ(bc::thread_cached_blocks(), 0);
    for (void* p : blocks)
        bc::give(p);
    const t_ptr_int idle_before = bc::idle_bytes();
    bc::thread_flush();
    EXPECT_EQ(bc::thread_cached_blocks(), 0);
    EXPECT_EQ(bc::thread_cached_bytes(), 0);
    if (!slab)
        return;
    // the blocks' bytes stay idle in the pool (only the stacks themselves are freed)
    EXPECT_GE(bc::idle_bytes(), idle_before - bc::kThreadBudget / 8);
    std::vector<void*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    int reused = 0;
    std::thread([&] {
        std::vector<void*> again;
        for (int i = 0; i < kCount; ++i) {
            void* p = bc::take(size_of(i));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(tag_of(p), SYSMEM_TAG_LIVE);
            reused += std::binary_search(sorted.begin(), sorted.end(), p) ? 1 : 0;
            again.push_back(p);
        }
        std::vector<void*> distinct = again;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::adjacent_find(distinct.begin(), distinct.end()), distinct.end()) << "a block handed out twice";
        for (void* p : again)
            bc::give(p);
    }).join();
    EXPECT_EQ(reused, kCount) << "blocks flushed to the pool are used before new slabs";
}

// True when the block was carved from a reading region (builds with the
// address sanitizer carve none).
bool from_region(void* p)
{
    if (bc::slab_block(p))
        return false;
    t_uint64 size_word;
    std::memcpy(&size_word, static_cast<char*>(p) - 16, sizeof size_word);
    return (size_word & qor::sysmem::kRegionBit) != 0;
}

std::uintptr_t region_base(void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(bc::kRegionBytes - 1);
}

// Blocks carved while reading come one after another in memory, and a region
// is used again once every block carved from it is gone, whatever the order
// and the thread of the frees: reading and freeing over and over allocates no
// new regions after the first rounds. A block still live keeps its region
// (and only that one) from being used again.
TEST(BlockCache, ReadingRegionsAreUsedAgainOnceEveryBlockIsGone)
{
    struct Case {
        const char* how;
        void (*release)(std::vector<void*>& blocks);
    };
    const Case cases[] = {
        {"in order", [](std::vector<void*>& b) { for (void* p : b) sysmem_freeptr(p); }},
        {"backwards", [](std::vector<void*>& b) { std::reverse(b.begin(), b.end()); for (void* p : b) bc::give(p); }},
        {"odd ones first",
         [](std::vector<void*>& b) {
             for (size_t i = 1; i < b.size(); i += 2)
                 bc::give(b[i]);
             for (size_t i = 0; i < b.size(); i += 2)
                 sysmem_freeptr(b[i]);
         }},
        {"on two other threads",
         [](std::vector<void*>& b) {
             const size_t half = b.size() / 2;
             std::thread one([&b, half] { for (size_t i = 0; i < half; ++i) bc::give(b[i]); });
             std::thread two([&b, half] { for (size_t i = half; i < b.size(); ++i) sysmem_freeptr(b[i]); });
             one.join();
             two.join();
         }},
    };
    for (const Case& c : cases) {
        bc::thread_flush();
        t_ptr_int made_after_first = 0;
        for (int round = 0; round < 50; ++round) {
            std::vector<void*> blocks;
            {
                bc::ReadRegion region;
                for (int i = 0; i < 4000; ++i) {   // a few regions' worth
                    void* p = bc::take(16 + (i % 7) * 32);
                    ASSERT_NE(p, nullptr) << c.how;
                    ASSERT_EQ(tag_of(p), SYSMEM_TAG_LIVE) << c.how;
                    std::memset(p, round & 0xFF, 16);
                    blocks.push_back(p);
                }
            }
            if (!from_region(blocks.back())) {
                c.release(blocks);
                GTEST_SKIP() << "no reading regions in this build";
            }
            if (round == 0) {
                for (size_t i = 1; i < blocks.size(); ++i)
                    if (region_base(blocks[i]) == region_base(blocks[i - 1])) {
                        ASSERT_GT(blocks[i], blocks[i - 1]) << c.how << ": carved in order";
                    }
            }
            c.release(blocks);
            if (round == 0)
                made_after_first = bc::regions_made();
        }
        // the regions of the first round serve every later one
        EXPECT_LE(bc::regions_made() - made_after_first, 2) << c.how;
    }
    // one live block keeps its region; the others come back
    bc::thread_flush();
    std::vector<void*> blocks;
    {
        bc::ReadRegion region;
        for (int i = 0; i < 4000; ++i)
            blocks.push_back(bc::take(64));
    }
    bc::thread_flush();
    const t_ptr_int idle_before = bc::idle_regions();
    void* kept = blocks[blocks.size() / 2];
    for (void* p : blocks)
        if (p != kept)
            bc::give(p);
    bc::thread_flush();
    std::memset(kept, 0x5A, 64);   // still usable
    const t_ptr_int regions_used = static_cast<t_ptr_int>(4000 * 80 / bc::kRegionBytes) + 1;
    EXPECT_EQ(bc::idle_regions() - idle_before, regions_used - 1);
    EXPECT_EQ(sysmem_ptrsize(kept), 64u);
    sysmem_freeptr(kept);
    bc::thread_flush();
    EXPECT_EQ(bc::idle_regions() - idle_before, regions_used);
    sysmem_freeptr(kept);   // a second free is refused and changes nothing
    bc::thread_flush();
    EXPECT_EQ(bc::idle_regions() - idle_before, regions_used);
}

// A tree read into regions and then freed whole, with nothing flushed: every
// region of it is free again at once (none waits for the thread's next free
// elsewhere), and the region the thread carves from starts again at its
// beginning, so the next read reuses those bytes rather than carving past them.
TEST(BlockCache, ATreeFreedWholeLeavesNoRegionHeld)
{
    struct Case {
        const char* how;
        void (*release)(std::vector<void*>&);
    };
    const Case cases[] = {
        {"in order", [](std::vector<void*>& b) { for (void* p : b) bc::give(p); }},
        {"backwards", [](std::vector<void*>& b) { for (size_t i = b.size(); i-- > 0;) sysmem_freeptr(b[i]); }},
    };
    for (const Case& c : cases) {
        bc::thread_flush();
        std::vector<void*> blocks;
        {
            bc::ReadRegion region;
            for (int i = 0; i < 9000; ++i)   // a few regions' worth
                blocks.push_back(bc::take(64));
        }
        if (!from_region(blocks.back())) {
            c.release(blocks);
            GTEST_SKIP() << "no reading regions in this build";
        }
        const t_ptr_int idle_before = bc::idle_regions();
        const t_ptr_int made_before = bc::regions_made();
        const std::uintptr_t carving = region_base(blocks.back());
        void* first_in_carving = nullptr;
        t_ptr_int regions_used = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i == 0 || region_base(blocks[i]) != region_base(blocks[i - 1]))
                ++regions_used;
            if (!first_in_carving && region_base(blocks[i]) == carving)
                first_in_carving = blocks[i];
        }
        ASSERT_GT(regions_used, 2) << c.how;
        c.release(blocks);
        EXPECT_EQ(bc::idle_regions() - idle_before, regions_used - 1) << c.how;
        {
            bc::ReadRegion region;
            void* again = bc::take(64);
            EXPECT_EQ(again, first_in_carving) << c.how;
            bc::give(again);
        }
        EXPECT_EQ(bc::regions_made(), made_before) << c.how;
    }
    bc::thread_flush();
}

// A block given back twice in a row is taken back once: the second give is
// refused, whether the block came from a free list or was carved while
// reading (where the second give falls in the run of frees being counted). A
// second count would hand a region back while one of its blocks still lives,
// or put a block on a free list twice.
TEST(BlockCache, ASecondGiveInARowIsRefused)
{
    constexpr int kBlocks = 12000;
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "carved while reading" : "from the free lists");
        bc::thread_flush();
        std::vector<void*> blocks;
        {
            std::optional<bc::ReadRegion> region;
            if (reading)
                region.emplace();
            for (int i = 0; i < kBlocks; ++i)   // a few regions' worth
                blocks.push_back(bc::take(64));
        }
        bc::thread_flush();
        const t_ptr_int idle_before = bc::idle_regions();
        void* kept = blocks[blocks.size() / 2];
        std::memset(kept, 0x5A, 64);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i] == kept)
                continue;
            bc::give(blocks[i]);
            if (i % 100 == 0)   // refused with a line on the console each
                bc::give(blocks[i]);
        }
        bc::thread_flush();
        if (reading && from_region(kept)) {
            // every region but the kept block's is free again (a region counted
            // down twice for one block would never be), that one is not
            const t_ptr_int regions_used = static_cast<t_ptr_int>(kBlocks * 80 / bc::kRegionBytes) + 1;
            EXPECT_EQ(bc::idle_regions() - idle_before, regions_used - 1);
        }
        // taking them all again gives distinct blocks, none of them the kept one
        std::vector<void*> again;
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
            again.push_back(bc::take(64));
        std::sort(again.begin(), again.end());
        EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end()) << "a block handed out twice";
        EXPECT_FALSE(std::binary_search(again.begin(), again.end(), kept));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(static_cast<unsigned char*>(kept)[i], 0x5A);
        for (void* p : again)
            bc::give(p);
        bc::give(kept);
        bc::thread_flush();
    }
}

// Reading a document and freeing it, fifty times over: the memory of the first
// read serves every later one (no growth), and every value reads the same.
TEST(BlockCache, RepeatedJsonReadsReuseTheirMemory)
{
    std::string text = "{\"boxes\": [";
    for (int i = 0; i < 3000; ++i) {
        if (i)
            text += ",";
        text += "{\"box\": {\"id\": \"obj-" + std::to_string(i) + "\", \"rect\": [" + std::to_string(i) +
                ", 2.5, 60.0, 22.0], \"text\": \"a longer text of the box " + std::to_string(i) +
                " that does not fit in a short block at all, not even close\", \"n\": " + std::to_string(i) + "}}";
    }
    text += "]}";
    t_jsonreader* r = jsonreader_new();
    ASSERT_NE(r, nullptr);
    bc::thread_flush();
    t_ptr_int made_after_first = 0;
    for (int round = 0; round < 50; ++round) {
        t_atom out{};
        ASSERT_EQ(jsonreader_parse_len(r, text.data(), static_cast<t_atom_long>(text.size()), &out), QOR_ERR_NONE);
        auto* d = reinterpret_cast<t_dictionary*>(out.a_w.w_obj);
        t_atom boxes{};
        ASSERT_EQ(dictionary_getatom(d, gensym("boxes"), &boxes), QOR_ERR_NONE);
        long count = 0;
        t_atom* items = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray*>(boxes.a_w.w_obj), &count, &items);
        ASSERT_EQ(count, 3000);
        t_dictionary* box = nullptr;
        dictionary_getdictionary(reinterpret_cast<t_dictionary*>(items[2999].a_w.w_obj), gensym("box"),
                                 reinterpret_cast<t_object**>(&box));
        ASSERT_NE(box, nullptr);
        t_atom_long n = 0;
        dictionary_getlong(box, gensym("n"), &n);
        EXPECT_EQ(n, 2999);
        object_free(d);
        if (round == 0)
            made_after_first = bc::regions_made();
    }
    EXPECT_LE(bc::regions_made() - made_after_first, 2);
    object_free(r);
}

// A thread that gives back more than it may keep hands the surplus over in
// batches: nothing is lost (the bytes stay counted as idle until taken again),
// the thread keeps no more than its budget, and taking as many blocks again
// gives live, distinct blocks.
TEST(BlockCache, BlocksOverTheBudgetAreKeptForReuse)
{
    bc::thread_flush();
    constexpr t_ptr_int kSize = 512;
    const t_ptr_int count = bc::kThreadBudget / kSize + 3000;   // well over the budget
    std::vector<void*> blocks;
    blocks.reserve(static_cast<size_t>(count));
    for (t_ptr_int i = 0; i < count; ++i) {
        void* p = bc::take(kSize);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    const bool slab = bc::slab_block(blocks.back());   // builds with the address sanitizer carve no slabs
    const t_ptr_int idle_before = bc::idle_bytes();
    for (void* p : blocks)
        bc::give(p);
    EXPECT_LE(bc::thread_cached_bytes(), bc::kThreadBudget);
    if (slab) {
        EXPECT_GE(bc::idle_bytes() - idle_before, count * kSize);
    }
    std::vector<void*> again;
    again.reserve(static_cast<size_t>(count));
    for (t_ptr_int i = 0; i < count; ++i) {
        void* p = bc::take(kSize);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tag_of(p), SYSMEM_TAG_LIVE);
        again.push_back(p);
    }
    std::vector<void*> sorted = again;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a block handed out twice";
    for (void* p : again)
        sysmem_freeptr(p);
    bc::thread_flush();
}

TEST(BlockCache, RetainedObjectIsFreedByTheObjectLayer)
{
    t_dictionary* d = dictionary_new();
    ASSERT_NE(d, nullptr);
    dictionary_appendlong(d, gensym("blockcache_retained_key"), 5);
    ASSERT_EQ(object_retain(d), 0);
    // one release of two references: the dictionary stays
    EXPECT_EQ(bc::object_give(d), 0);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("blockcache_retained_key"), &v), 0);
    EXPECT_EQ(v, 5);
    object_free(d);
}

// A box adopts the newest object made on its thread: an object given back
// without the object layer's full free must not stay there as a freed one.
TEST(BlockCache, AnObjectGivenBackIsNoLongerTheNewest)
{
    t_atomarray* a = atomarray_new(0, nullptr);
    ASSERT_NE(a, nullptr);
    void* const was = g_qor_newest;
    g_qor_newest = a;
    EXPECT_EQ(bc::object_give(a), 0);
    EXPECT_EQ(g_qor_newest, nullptr);
    g_qor_newest = was;
}

TEST(BlockCache, ListMutexIsUsableFromOutside)
{
    t_linklist* x = linklist_new();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->l_lock, nullptr);
    EXPECT_EQ(systhread_mutex_lock(static_cast<t_systhread_mutex>(x->l_lock)), 0);
    EXPECT_NE(systhread_mutex_trylock(static_cast<t_systhread_mutex>(x->l_lock)), 0);
    EXPECT_EQ(systhread_mutex_unlock(static_cast<t_systhread_mutex>(x->l_lock)), 0);
    linklist_append(x, sysmem_newptr(8));
    linklist_flags(x, OBJ_FLAG_MEMORY);
    object_free(x);
}

// Dictionaries made on some threads and freed on others, so records keep
// moving between thread caches while they are in use.
TEST(BlockCache, DictionariesHandedBetweenThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::mutex m;
    std::vector<t_dictionary*> handed;
    std::atomic<int> failures{0};
    auto work = [&](int id) {
        for (int r = 0; r < kRounds; ++r) {
            t_dictionary* d = dictionary_new();
            for (int k = 0; k < 20; ++k) {
                char key[32];
                std::snprintf(key, sizeof key, "bc_thread_key_%d", k);
                dictionary_appendlong(d, gensym(key), id * 1000 + k);
            }
            dictionary_appendstring(d, gensym("bc_thread_text"), "some text");
            t_dictionary* other = nullptr;
            {
                std::lock_guard<std::mutex> lock(m);
                handed.push_back(d);
                if (handed.size() > 2) {
                    other = handed.front();
                    handed.erase(handed.begin());
                }
            }
            if (other) {
                if (dictionary_getentrycount(other) != 21)
                    failures.fetch_add(1);
                object_free(other);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(work, i);
    for (auto& t : threads)
        t.join();
    for (t_dictionary* d : handed)
        object_free(d);
    EXPECT_EQ(failures.load(), 0);
}

// ---- slab blocks: what a block without a header of its own answers and refuses ----

std::string badPtrLine(void* p)
{
    char line[80];
    std::snprintf(line, sizeof(line), "sysmem_freeptr: trying to free bad ptr %p\n", p);
    return line;
}

// Lines "sysmem_freeptr: trying to free bad ptr" for p on the console so far.
size_t refusals(const qortest::ConsoleCapture& capture, void* p)
{
    const std::string line = badPtrLine(p);
    return capture.syslogCount(line) + capture.syslogCount(line.substr(0, line.size() - 1));
}

// Each size answers its 16-byte class up to the largest cached size and its
// exact size beyond; every block is 16-byte aligned and every byte of the size
// answered is the caller's (no neighbour's bookkeeping lies inside it).
TEST(BlockCacheSlab, EverySizeClassEdgeAnswersItsSizeAndOwnsItsBytes)
{
    bc::thread_flush();
    struct Case {
        t_ptr_int asked;
        t_ptr_uint size;
    };
    const Case cases[] = {{1, 16},    {15, 16},   {16, 16},   {17, 32},   {31, 32},   {32, 32},
                          {33, 48},   {255, 256}, {256, 256}, {257, 272}, {496, 496}, {497, 512},
                          {511, 512}, {512, 512}, {513, 513}, {600, 600}};
    std::vector<unsigned char*> blocks;
    for (int round = 0; round < 3; ++round)   // several blocks of each class, side by side in their pages
        for (const Case& c : cases) {
            auto* p = static_cast<unsigned char*>(bc::take(c.asked));
            ASSERT_NE(p, nullptr) << c.asked;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) & 15, 0u) << c.asked;
            EXPECT_EQ(sysmem_ptrsize(p), c.size) << c.asked;
            EXPECT_TRUE(bc::block_live(p)) << c.asked;
            EXPECT_EQ(bc::slab_block(p) && c.asked > bc::kMaxCachedSize, false) << c.asked;
            std::memset(p, 0xC0 + round, c.size);
            blocks.push_back(p);
        }
    const size_t n = std::size(cases);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Case& c = cases[i % n];
        for (t_ptr_uint b = 0; b < c.size; ++b)
            ASSERT_EQ(blocks[i][b], 0xC0 + i / n) << c.asked << " byte " << b;
        EXPECT_EQ(sysmem_ptrsize(blocks[i]), c.size) << c.asked << ": the size stays while neighbours are written";
    }
    for (unsigned char* p : blocks) {
        const bool slab = bc::slab_block(p);
        sysmem_freeptr(p);
        if (slab) {
            EXPECT_FALSE(bc::block_live(p));
        }
    }
    bc::thread_flush();
}

// A block freed twice is refused the second time with the usual line, and its
// memory is handed out once afterwards, however it was freed first, on
// whichever thread, and whatever became of its neighbours in the meantime
// (taken again, blocks of other sizes made).
TEST(BlockCacheSlab, ASecondFreeIsRefusedWhateverHappenedInBetween)
{
    struct Case {
        const char* how;
        void (*first)(void*);
        void (*second)(void*);
    };
    const Case cases[] = {
        {"freed twice", [](void* p) { sysmem_freeptr(p); }, [](void* p) { sysmem_freeptr(p); }},
        {"given, then freed", [](void* p) { bc::give(p); }, [](void* p) { sysmem_freeptr(p); }},
        {"freed, then given", [](void* p) { sysmem_freeptr(p); }, [](void* p) { bc::give(p); }},
        {"freed on a thread that ends, then here",
         [](void* p) { std::thread([p] { sysmem_freeptr(p); }).join(); }, [](void* p) { sysmem_freeptr(p); }},
        {"freed here, then on another thread", [](void* p) { sysmem_freeptr(p); },
         [](void* p) { std::thread([p] { sysmem_freeptr(p); }).join(); }},
    };
    for (const Case& c : cases) {
        bc::thread_flush();
        std::vector<void*> run;
        for (int i = 0; i < 16; ++i)   // neighbours in one page
            run.push_back(bc::take(48));
        void* a = run[7];
        if (!bc::slab_block(a)) {
            for (void* p : run)
                sysmem_freeptr(p);
            GTEST_SKIP() << "no slab pages in this build (address sanitizer)";
        }
        std::memset(a, 0x77, 48);
        qortest::ConsoleCapture capture;
        c.first(a);
        EXPECT_EQ(refusals(capture, a), 0u) << c.how;
        // the neighbours freed and taken again (newest first: before a, were it
        // kept here), blocks of other sizes made in between
        for (int i = 0; i < 16; ++i)
            if (i != 7)
                sysmem_freeptr(run[static_cast<size_t>(i)]);
        std::vector<void*> others;
        for (int i = 0; i < 16; ++i) {
            if (i != 7)
                run[static_cast<size_t>(i)] = bc::take(40);
            others.push_back(bc::take(16 + (i % 2) * 16));
            others.push_back(bc::take(64 + i * 16));
        }
        c.second(a);
        EXPECT_EQ(refusals(capture, a), 1u) << c.how;
        EXPECT_EQ(capture.syslog().size(), 1u) << c.how << ": nothing else refused";
        // taking many of its size: a comes back at most once, every block distinct
        std::vector<void*> again;
        for (int i = 0; i < 20000; ++i)
            again.push_back(bc::take(33 + i % 16));
        std::vector<void*> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.how << ": handed out twice";
        EXPECT_LE(std::count(again.begin(), again.end(), a), 1) << c.how;
        for (void* p : again)
            sysmem_freeptr(p);
        for (void* p : others)
            sysmem_freeptr(p);
        for (size_t i = 0; i < run.size(); ++i)
            if (i != 7)
                sysmem_freeptr(run[i]);
        EXPECT_EQ(capture.syslog().size(), 1u) << c.how;
    }
    bc::thread_flush();
}

// A pointer into a slab that starts no block (inside a block, at a page's
// start) is refused and changes nothing, even where the bytes before it look
// like a grouped block's or a live block's header.
TEST(BlockCacheSlab, PointersThatStartNoBlockAreRefused)
{
    bc::thread_flush();
    auto* p = static_cast<char*>(bc::take(64));
    auto* q = static_cast<char*>(bc::take(64));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    if (!bc::slab_block(p)) {
        sysmem_freeptr(p);
        sysmem_freeptr(q);
        GTEST_SKIP() << "no slab pages in this build (address sanitizer)";
    }
    std::memset(p, 0x5A, 64);
    // the last 16 bytes of p as a grouped part's header, then as a live block's
    const t_uint64 group_word[2] = {48, 0x505247 | (t_uint64(1) << 24) | (t_uint64(64) << 32)};
    std::memcpy(p + 48, group_word, sizeof group_word);
    EXPECT_FALSE(qor::sysmem::group_member(p + 64));
    EXPECT_FALSE(qor::sysmem::group_member(q));
    qortest::ConsoleCapture capture;
    const t_uint64 live_word[2] = {16, SYSMEM_TAG_LIVE};
    std::memcpy(p + 16, live_word, sizeof live_word);
    char* page = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t((64 << 10) - 1));
    for (char* bad : {p + 32, p + 16, p + 8, p + 1, p + 63, page, page + 16}) {
        sysmem_freeptr(bad);
        EXPECT_EQ(refusals(capture, bad), 1u) << bad - p;
        EXPECT_EQ(sysmem_ptrsize(bad), 0u) << bad - p;
        EXPECT_FALSE(bc::block_live(bad)) << bad - p;
    }
    EXPECT_TRUE(bc::block_live(p));
    EXPECT_EQ(sysmem_ptrsize(p), 64u);
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 0x5A);
    EXPECT_EQ(static_cast<unsigned char>(p[47]), 0x5A);
    const size_t lines = capture.syslog().size();
    sysmem_freeptr(q);   // the block after the made-up headers frees as itself
    sysmem_freeptr(p);
    EXPECT_EQ(capture.syslog().size(), lines);
    EXPECT_FALSE(bc::block_live(p));
    EXPECT_FALSE(bc::block_live(q));
    bc::thread_flush();
}

// A grouped block held in a slab slot: each member answers its size and is
// freed once, on whichever thread; the slot comes back when the last goes, and
// a member freed again after the slot was handed out as a plain block is
// refused and leaves the new block alone.
TEST(BlockCacheSlab, GroupMembersInASlotAreFreedOnceWhereverAndTheSlotComesBack)
{
    struct Case {
        const char* how;
        bool parts_elsewhere;   // the parts freed on another thread
        bool head_first;
    };
    const Case cases[] = {
        {"head last, all here", false, false},
        {"head first, all here", false, true},
        {"parts on another thread, head here last", true, false},
        {"head first, parts on another thread", true, true},
    };
    const t_ptr_int sizes[2] = {40, 24};
    for (const Case& c : cases) {
        bc::thread_flush();
        qortest::ConsoleCapture capture;
        void* parts[2] = {};
        char* head = static_cast<char*>(qor::sysmem::group_new(48, sizes, 2, parts));
        ASSERT_NE(head, nullptr) << c.how;
        if (!bc::slab_block(head)) {
            for (void* m : {static_cast<void*>(head), parts[0], parts[1]})
                sysmem_freeptr(m);
            GTEST_SKIP() << "no slab pages in this build (address sanitizer)";
        }
        char* members[3] = {head, static_cast<char*>(parts[0]), static_cast<char*>(parts[1])};
        const t_ptr_uint want[3] = {48, 40, 24};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(qor::sysmem::group_member(members[i])) << c.how << " " << i;
            EXPECT_EQ(sysmem_ptrsize(members[i]), want[i]) << c.how << " " << i;
            std::memset(members[i], 0x30 + i, want[i]);
        }
        if (c.head_first)
            sysmem_freeptr(head);
        const auto free_parts = [&] {
            sysmem_freeptr(members[1]);
            bc::give(members[2]);
            sysmem_freeptr(members[1]);   // refused: already gone
        };
        if (c.parts_elsewhere)
            std::thread(free_parts).join();
        else
            free_parts();
        EXPECT_EQ(refusals(capture, members[1]), 1u) << c.how;
        if (!c.head_first) {
            EXPECT_TRUE(qor::sysmem::group_member(head)) << c.how << ": the head lives on";
            EXPECT_EQ(static_cast<unsigned char>(head[47]), 0x30u) << c.how;
            sysmem_freeptr(head);
        }
        EXPECT_FALSE(qor::sysmem::group_member(head)) << c.how;
        // the slot is a plain block again: taking its size class on the thread
        // that freed the last member gives it back
        if (!(c.parts_elsewhere && c.head_first)) {
            auto* q = static_cast<char*>(bc::take(170));   // the group's size class (176)
            EXPECT_EQ(q, head) << c.how;
            std::memset(q, 0x66, 176);
            for (char* m : {members[1], members[2], head + 8}) {
                sysmem_freeptr(m);   // a member's old address, now inside a plain block
                EXPECT_EQ(refusals(capture, m), m == members[1] ? 2u : 1u) << c.how;
                EXPECT_EQ(sysmem_ptrsize(m), 0u) << c.how;
                EXPECT_FALSE(qor::sysmem::group_member(m)) << c.how;
            }
            EXPECT_TRUE(bc::block_live(q)) << c.how;
            EXPECT_EQ(sysmem_ptrsize(q), 176u) << c.how;
            EXPECT_EQ(static_cast<unsigned char>(q[100]), 0x66u) << c.how;
            sysmem_freeptr(q);
            EXPECT_EQ(capture.syslog().size(), 4u) << c.how;
        } else {
            EXPECT_EQ(capture.syslog().size(), 1u) << c.how;
        }
    }
    bc::thread_flush();
}

// Resizing keeps the bytes that fit across the largest slab size, both ways,
// and the old block goes back.
TEST(BlockCacheSlab, ResizeAcrossTheLargestSlabSizeKeepsTheBytes)
{
    bc::thread_flush();
    struct Case {
        t_ptr_int from;
        t_ptr_int to;
    };
    const Case cases[] = {{40, 512}, {40, 513}, {500, 700}, {512, 513}, {700, 100}, {513, 512}, {512, 16}, {16, 8}};
    qortest::ConsoleCapture capture;
    for (const Case& c : cases) {
        auto* p = static_cast<unsigned char*>(bc::take(c.from));
        ASSERT_NE(p, nullptr);
        for (t_ptr_int i = 0; i < c.from; ++i)
            p[i] = static_cast<unsigned char>(i * 7 + 3);
        auto* q = reinterpret_cast<unsigned char*>(sysmem_resizeptr(p, c.to));
        ASSERT_NE(q, nullptr) << c.from << " to " << c.to;
        EXPECT_EQ(sysmem_ptrsize(q), static_cast<t_ptr_uint>(c.to)) << c.from << " to " << c.to;
        for (t_ptr_int i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 3)) << c.from << " to " << c.to << " byte " << i;
        sysmem_freeptr(q);
    }
    EXPECT_TRUE(capture.syslog().empty()) << "each old block freed once";
    bc::thread_flush();
}

// Blocks made on one thread and freed on others while every thread keeps
// making and freeing blocks of the same sizes in the same pages: nothing is
// refused, lost or handed out twice.
TEST(BlockCacheSlab, BlocksFreedOnOtherThreadsWhileAllAllocate)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    constexpr int kBatch = 500;
    std::mutex m;
    std::vector<std::vector<char*>> handed;
    std::atomic<int> bad{0};
    qortest::ConsoleCapture capture;
    auto work = [&](int id) {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<char*> mine;
            for (int i = 0; i < kBatch; ++i) {
                const t_ptr_int size = 16 + ((i + id) % 8) * 16;
                auto* p = static_cast<char*>(bc::take(size));
                std::memset(p, id * 16 + (i & 15), static_cast<size_t>(size));
                mine.push_back(p);
            }
            std::vector<char*> theirs;
            {
                std::lock_guard<std::mutex> lock(m);
                handed.push_back(std::move(mine));
                if (handed.size() > 1) {
                    theirs = std::move(handed.front());
                    handed.erase(handed.begin());
                }
            }
            for (char* p : theirs) {
                const t_ptr_uint size = sysmem_ptrsize(p);
                for (t_ptr_uint b = 1; b < size; ++b)
                    if (p[b] != p[0])
                        bad.fetch_add(1);
                sysmem_freeptr(p);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(work, i);
    for (auto& t : threads)
        t.join();
    for (auto& batch : handed)
        for (char* p : batch)
            sysmem_freeptr(p);
    EXPECT_EQ(bad.load(), 0) << "a block written by two owners";
    EXPECT_TRUE(capture.syslog().empty());
    bc::thread_flush();
}

}  // namespace
