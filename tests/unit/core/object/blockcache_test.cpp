// The per-thread block cache behind the containers: blocks stay ordinary
// memory-layer blocks, cached blocks are refused by sysmem_freeptr, blocks
// move between threads, and objects the object layer still tracks (retained)
// are freed by the object layer, not behind its back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/object/blockcache.h"
#include "core/object/newobject_state.h"
#include "qor/qor.h"

namespace bc = qor::blockcache;

namespace {

t_uint64 tag_of(void* p)
{
    t_uint64 tag;
    std::memcpy(&tag, static_cast<char*>(p) - 8, sizeof tag);
    return tag;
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
    for (const Case& c : cases) {
        bc::thread_flush();
        std::vector<char*> blocks;
        for (int i = 0; i < 3000; ++i) {   // more than one slab of every size used
            const t_ptr_int size = 16 + (i % 6) * 48;
            char* p = static_cast<char*>(bc::take(size));
            ASSERT_NE(p, nullptr) << c.how;
            EXPECT_EQ(tag_of(p), SYSMEM_TAG_LIVE) << c.how;
            EXPECT_EQ(sysmem_ptrsize(p), static_cast<t_ptr_uint>((size + 15) & ~15)) << c.how;
            std::memset(p, i & 0xFF, static_cast<size_t>(size));
            blocks.push_back(p);
        }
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
    t_uint64 size_word;
    std::memcpy(&size_word, static_cast<char*>(blocks.back()) - 16, sizeof size_word);
    const bool slab = (size_word >> 62) & 1;   // builds with the address sanitizer carve no slabs
    const t_ptr_int idle_before = bc::idle_bytes();
    for (void* p : blocks)
        bc::give(p);
    EXPECT_LE(bc::thread_cached_bytes(), bc::kThreadBudget);
    if (slab)
        EXPECT_GE(bc::idle_bytes() - idle_before, count * kSize);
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

}  // namespace
