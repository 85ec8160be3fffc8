// Shared-memory segments attached in a program that links the X display code:
// a writable attachment has every page in memory as soon as it is attached
// (the toolkit's window images are cleared at once; one call maps them all),
// read-only attachments, detaching and failures behave as the C library's
// calls do.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "juceext/XDisplay.h"

namespace {

// the sanitizer runtime's own shmat is used in sanitizer builds
const bool kPopulates = qor::xdisplay::ownsWindowImageAttach();

// The number of pages of [p, p + bytes) in memory.
size_t residentPages(void* p, size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((bytes + page - 1) / page);
    if (mincore(p, bytes, v.data()) != 0)
        return 0;
    size_t n = 0;
    for (unsigned char c : v)
        n += c & 1;
    return n;
}

struct Segment {
    int id = -1;
    explicit Segment(size_t bytes) : id(shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600)) {}
    ~Segment()
    {
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
};

TEST(WindowImageSegments, AttachmentsMapTheirPagesByKindAndKeepTheCallsContract)
{
    (void)qor::xdisplay::errorCount();   // this program links the X display code
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        size_t pages;
        int flags;
        bool allResident;   // every page in memory before the first touch
    };
    for (const Case& c : {Case {"writable, one page", 1, 0, kPopulates},
                          Case {"writable, a window image's size", 475, 0, kPopulates},
                          Case {"read only", 64, SHM_RDONLY, false}}) {
        const size_t bytes = c.pages * page;
        Segment seg(bytes);
        ASSERT_GE(seg.id, 0) << c.what;
        void* p = shmat(seg.id, nullptr, c.flags);
        ASSERT_NE(p, reinterpret_cast<void*>(-1)) << c.what << ": " << std::strerror(errno);
        const size_t resident = residentPages(p, bytes);
        if (c.allResident) {
            EXPECT_EQ(resident, c.pages) << c.what;
        } else if (c.flags & SHM_RDONLY) {
            EXPECT_EQ(resident, 0u) << c.what << ": a read-only attachment maps nothing ahead";
        }
        // the pages read as zero, and a second attachment sees what the first wrote
        EXPECT_EQ(static_cast<const unsigned char*>(p)[bytes - 1], 0) << c.what;
        if (!(c.flags & SHM_RDONLY)) {
            std::memset(p, 0x5a, bytes);
            void* q = shmat(seg.id, nullptr, SHM_RDONLY);
            ASSERT_NE(q, reinterpret_cast<void*>(-1)) << c.what;
            EXPECT_EQ(static_cast<const unsigned char*>(q)[0], 0x5a) << c.what;
            EXPECT_EQ(static_cast<const unsigned char*>(q)[bytes - 1], 0x5a) << c.what;
            EXPECT_EQ(shmdt(q), 0) << c.what;
        }
        EXPECT_EQ(shmdt(p), 0) << c.what;
        // a segment that is no window image is detached at once (only window
        // images the server attached are kept for the next one)
        shmid_ds ds {};
        ASSERT_EQ(shmctl(seg.id, IPC_STAT, &ds), 0) << c.what;
        EXPECT_EQ(ds.shm_nattch, 0u) << c.what;
    }

    // failures answer (void*) -1 with the system's error
    errno = 0;
    EXPECT_EQ(shmat(-1, nullptr, 0), reinterpret_cast<void*>(-1));
    EXPECT_EQ(errno, EINVAL);
    Segment seg(page);
    ASSERT_GE(seg.id, 0);
    errno = 0;
    EXPECT_EQ(shmat(seg.id, reinterpret_cast<void*>(page + 1), 0), reinterpret_cast<void*>(-1))
        << "an address not on a page boundary without SHM_RND";
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
