// The small-block heaps: size classes, reuse, large blocks, reserve chunks,
// counters, and many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "core/object/globals.h"
#include "core/object/memoryheap.h"
#include "qor/qor.h"
#include "core/object/sysmem_internal.h"

namespace {

// Takes blocks from the process-wide 16-byte heap and from a private heap, and checks where they
// come from and where they go when freed. The size decides both: it is rounded up to a multiple of
// 16 to pick a free list, and from a limit upwards the request goes to the block allocator, which
// puts a marker word 8 bytes before the block. This function reads that word, by copying, so that
// no pointer of another type is needed. Because a free goes by the size it is told, a caller must
// give back the size it asked for, or one that rounds to the same class.
t_uint64 wordBefore(void* p, int offset)
{
    t_uint64 w;
    std::memcpy(&w, static_cast<char*>(p) + offset, sizeof(w));
    return w;
}

TEST(Getbytes16, BlocksAre16ByteAligned)
{
    // The sizes lie below, on and between multiples of 16, and on both sides of 8192, where the
    // large blocks begin.
    for (t_ptr_int size : {1, 8, 16, 17, 24, 100, 4000, 8176, 8192, 9000}) {
        char* p = getbytes16(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        // Writing all the requested bytes would run over a neighbour if the block were too short.
        std::memset(p, 0x3C, size);
        freebytes16(p, size);
    }
    EXPECT_EQ(getbytes16(0), nullptr);
}

TEST(Getbytes16, SizeClassesReuseFreedBlocks)
{
    // 24 rounds to 32 and takes a block freed under any size from 17 to 32.
    for (t_ptr_int freedWith : {17, 20, 24, 31, 32}) {
        char* p = getbytes16(freedWith);
        freebytes16(p, freedWith);
        char* q = getbytes16(24);
        EXPECT_EQ(q, p) << "freed with " << freedWith;
        freebytes16(q, 24);
    }
    // Neighbouring classes are not shared.
    for (t_ptr_int freedWith : {16, 33}) {
        char* p = getbytes16(freedWith);
        freebytes16(p, freedWith);
        char* q = getbytes16(24);
        EXPECT_NE(q, p) << "freed with " << freedWith;
        freebytes16(q, 24);
        // p stayed on the list of its own class, 16 or 48 bytes, while the request for 24 was
        // served from the 32-byte class.
        EXPECT_EQ(getbytes16(freedWith), p);
        freebytes16(p, freedWith);
    }
}

TEST(Getbytes16, LargeSizesGoToTheBlockAllocator)
{
    for (t_ptr_int size : {8192, 8193, 20000}) {
        char* p = getbytes16(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(wordBefore(p, -8), 0x4C415247u) << size;
        // The block allocator keeps the size as requested: 8193 is not rounded up to 8208.
        EXPECT_EQ(sysmem_ptrsize(p), static_cast<t_ptr_uint>(size));
        freebytes16(p, size);   // back to the block allocator (the leak checker watches)
    }
    char* p = getbytes16(24);
    freebytes16(p, 0);   // size 0 does nothing: the block is not put on a free list
    EXPECT_NE(getbytes16(24), p);
}

TEST(MemoryHeap, CountersAndReport)
{
    // The counters run for the whole process, so what earlier tests took must be cleared first.
    utils_resetcount();
    char* a = getbytes16(24);
    char* b = getbytes16(100);
    freebytes16(a, 24);
    qortest::ConsoleCapture capture;
    utils_report();
    // Rounded sizes are counted: 24 becomes 32 and 100 becomes 112, together 144 taken, with 32
    // given back.
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "s_util_heap_qor_16mem: gb 144, fb 32"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "s_util_heap_qor_mem: gb 0, fb 0"));
    // b must go back before the reset, or its 112 bytes would show up as freed in the last report.
    freebytes16(b, 100);
    utils_resetcount();
    capture.clear();
    utils_report();
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "s_util_heap_qor_16mem: gb 0, fb 0"));
}

TEST(MemoryHeap, ChunkHandsOverToTheReserveAndFreeListsAreCounted)
{
    // Kept for the life of the process, as the kernel's heaps are: chunks are never given back.
    static t_memoryheap* heap = memoryheap_new(4096, 16, 64, 4);
    ASSERT_NE(heap, nullptr);
    // Alignment times number of classes, 16 * 64 = 1024, is the first size treated as large, as
    // the request for 1024 bytes below shows.
    EXPECT_EQ(heap->largemask, 1 - 16 * 64);
    EXPECT_EQ(heap->end - heap->cur, 4096);
    EXPECT_EQ(heap->reserve, nullptr);
    // A new heap has just its first chunk; the reserve is made by polling.
    memoryheap_poll(heap);
    ASSERT_NE(heap->reserve, nullptr);

    std::vector<char*> blocks;
    // This makes 24 blocks, 8 to a chunk, so the first chunk runs out and the heap has to move on
    // to the reserve and then to a further chunk.
    for (int i = 0; i < 3 * 4096 / 512; i++) {   // three chunks' worth
        char* p = static_cast<char*>(memoryheap_getbytes(heap, 512));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, i, 512);
        blocks.push_back(p);
    }
    // Chunks may lie anywhere in memory, so the blocks are sorted by address before neighbours are
    // compared.
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); i++)
        EXPECT_GE(blocks[i] - blocks[i - 1], 512) << "blocks overlap";
    EXPECT_NE(heap->reserve, nullptr);   // a new reserve was made on each handover

    // The total covers bytes waiting on free lists, not bytes in use, so it is still 0 with 24
    // blocks out.
    EXPECT_EQ(memoryheap_total(heap), 0);
    // The size passed in picks the list: 500 rounds to 512, but the third block, freed as 40, is
    // filed and counted as 48 although it has 512 bytes.
    memoryheap_freebytes(heap, blocks[0], 500);
    memoryheap_freebytes(heap, blocks[1], 512);
    memoryheap_freebytes(heap, blocks[2], 40);
    EXPECT_EQ(memoryheap_total(heap), 512 + 512 + 48);
    EXPECT_EQ(heap->gotbytes, 24 * 512);
    EXPECT_EQ(heap->freedbytes, 512 + 512 + 48);
    EXPECT_EQ(memoryheap_getbytes(heap, 0), nullptr);
    // Large requests bypass the chunks.
    char* big = static_cast<char*>(memoryheap_getbytes(heap, 1024));
    EXPECT_EQ(wordBefore(big, -8), 0x4C415247u);
    memoryheap_freebytes(heap, big, 1024);
    for (size_t i = 3; i < blocks.size(); i++)
        memoryheap_freebytes(heap, blocks[i], 512);
    // The 21 remaining blocks join the two already counted as 512, which makes 23, plus the one
    // filed as 48. The large block is not on these lists.
    EXPECT_EQ(memoryheap_total(heap), 23 * 512 + 48);
}

TEST(MemoryHeap, RefusesAnImpossibleLayout)
{
    EXPECT_EQ(memoryheap_new(4096, 12, 64, 3), nullptr);   // align not a power of two
    EXPECT_EQ(memoryheap_new(4096, 16, 64, 3), nullptr);   // shift does not match align
    // Alignment and shift agree here, so the chunk size of 0 is what gets the heap refused.
    EXPECT_EQ(memoryheap_new(0, 16, 64, 4), nullptr);
}

TEST(Getbytes16, ManyThreadsNeverShareABlock)
{
    constexpr int kThreads = 8, kRounds = 4000;
    std::vector<std::thread> threads;
    std::vector<int> damaged(kThreads, 0);
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &damaged] {
            std::vector<std::pair<char*, t_ptr_int>> live;
            for (int i = 0; i < kRounds; i++) {
                // Sizes run from 16 to 215, and the thread number shifts the sequence, so the
                // threads ask for the same classes at different moments.
                t_ptr_int size = 16 + (i * 37 + t * 11) % 200;
                char* p = getbytes16(size);
                // The stamp differs from thread to thread, so a block handed to two threads would
                // show a foreign value in one of them.
                std::memset(p, t + 1, size);
                live.emplace_back(p, size);
                // About 50 blocks stay in use per thread, which leaves time for another thread to
                // damage them. The oldest is checked before it is freed, since afterwards another
                // thread may own it.
                if (live.size() > 50) {
                    auto [q, n] = live.front();
                    for (t_ptr_int k = 0; k < n; k++)
                        if (q[k] != t + 1) {
                            damaged[t]++;
                            break;
                        }
                    freebytes16(q, n);
                    live.erase(live.begin());
                }
            }
            for (auto [q, n] : live)
                freebytes16(q, n);
        });
    // Each thread writes its own element of damaged without a lock, so the counts may be read once
    // all threads have ended.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(damaged[t], 0) << t;
}

}  // namespace
