// Named shared memory: making, opening by name, sizes and mappings, and
// refusal of missing segments, handles and names.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qor/qor.h"

namespace {

// Maps named segments through several handles and checks that they share bytes, report the size
// asked for and start zeroed. A size above zero makes a new segment, while size 0 attaches to an
// existing one and fails if there is none. Names carry the process id to keep parallel runs apart,
// and each created segment is unlinked after its handles are closed, since closing does not remove
// the name.
std::string sysshmem_unique_name(const char* what)
{
    return "/qortest_" + std::string(what) + "_" + std::to_string(getpid());
}

}  // namespace

TEST(SysShmem, AllocMapsSegmentAndOpenSeesTheSameBytes)
{
    const std::string name = sysshmem_unique_name("shm_share");
    t_sysshmem made = nullptr, opened = nullptr;
    // 5000 is not a whole number of pages, so the size check shows that the requested size is
    // reported and not a rounded one.
    ASSERT_EQ(sysshmem_alloc(&made, name.c_str(), 5000, 0), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(sysshmem_getsize(made), 5000);
    char* p = static_cast<char*>(sysshmem_getptr(made));
    ASSERT_NE(p, nullptr);
    // The text takes 12 bytes with its terminator, so it ends at 4012, inside the segment.
    std::strcpy(p + 4000, "shared text");

    ASSERT_EQ(sysshmem_open(&opened, name.c_str(), 0), 0);
    EXPECT_EQ(sysshmem_getsize(opened), 5000);
    char* q = static_cast<char*>(sysshmem_getptr(opened));
    EXPECT_STREQ(q + 4000, "shared text");
    // Writing through the second mapping and reading through the first shows that sharing works
    // both ways.
    q[0] = 'Z';
    EXPECT_EQ(p[0], 'Z');

    t_sysshmem readonly = nullptr;
    ASSERT_EQ(sysshmem_alloc(&readonly, name.c_str(), 0, SYSSHMEM_FLAGS_READONLY), 0);
    EXPECT_EQ(static_cast<char*>(sysshmem_getptr(readonly))[0], 'Z');

    EXPECT_EQ(sysshmem_close(readonly), 0);
    EXPECT_EQ(sysshmem_close(opened), 0);
    EXPECT_EQ(sysshmem_close(made), 0);
    shm_unlink(name.c_str());
}

TEST(SysShmem, AllocWithSizeReplacesAnExistingSegment)
{
    const std::string name = sysshmem_unique_name("shm_fresh");
    t_sysshmem first = nullptr, second = nullptr;
    ASSERT_EQ(sysshmem_alloc(&first, name.c_str(), 64, 0), 0);
    // Filling the first segment with a non-zero byte makes any reuse of its memory show up in the
    // zero check on the second.
    std::memset(sysshmem_getptr(first), 0x7f, 64);
    ASSERT_EQ(sysshmem_alloc(&second, name.c_str(), 128, 0), 0);
    EXPECT_EQ(sysshmem_getsize(second), 128);
    const auto* bytes = static_cast<const unsigned char*>(sysshmem_getptr(second));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(sysshmem_close(first), 0);
    EXPECT_EQ(sysshmem_close(second), 0);
    shm_unlink(name.c_str());
}

TEST(SysShmem, ReadOnlyCreationMakesAReadableSegment)
{
    const std::string name = sysshmem_unique_name("shm_ro");
    t_sysshmem ro = nullptr;
    ASSERT_EQ(sysshmem_alloc(&ro, name.c_str(), 256, SYSSHMEM_FLAGS_READONLY), 0);
    EXPECT_EQ(sysshmem_getsize(ro), 256);
    // Index 255 is the last byte, so the whole requested size is readable.
    EXPECT_EQ(static_cast<const char*>(sysshmem_getptr(ro))[255], 0);
    EXPECT_EQ(sysshmem_close(ro), 0);
    shm_unlink(name.c_str());
}

TEST(SysShmem, RefusesMissingSegmentsHandlesAndNames)
{
    const std::string missing = sysshmem_unique_name("shm_missing");
    shm_unlink(missing.c_str());
    // The non-null start value shows that failure clears the handle.
    t_sysshmem h = reinterpret_cast<t_sysshmem>(0x1);
    EXPECT_EQ(sysshmem_alloc(&h, missing.c_str(), 0, 0), -1);
    EXPECT_EQ(h, nullptr);
    h = reinterpret_cast<t_sysshmem>(0x1);
    EXPECT_EQ(sysshmem_open(&h, missing.c_str(), 0), -1);
    EXPECT_EQ(h, nullptr);
    h = reinterpret_cast<t_sysshmem>(0x1);
    EXPECT_EQ(sysshmem_alloc(&h, nullptr, 10, 0), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sysshmem_alloc(nullptr, missing.c_str(), 10, 0), -1);
    EXPECT_EQ(sysshmem_alloc(&h, missing.c_str(), -5, 0), -1);
    EXPECT_EQ(sysshmem_getsize(nullptr), 0);
    EXPECT_EQ(sysshmem_getptr(nullptr), nullptr);
    // Closing null is an error here, unlike closing a null semaphore.
    EXPECT_EQ(sysshmem_close(nullptr), -1);
}
