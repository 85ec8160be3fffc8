// Collectives used from several threads: lookups and entry handles on worker
// threads while the main thread opens memory collectives, adds their entries
// after listing them, and frees them when their last holder lets go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/files/xpcoll.h"
#include "core/sched/sched_internal.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

constexpr t_fourcc k_text = 0x54455854;   // TEXT

// A memory collective of one entry "shared.txt" holding "hello", referenced once.
t_xpcoll* openShared()
{
    t_handle h = sysmem_newhandle(5);
    std::memcpy(*h, "hello", 5);
    t_filehandle fh = nullptr;
    if (sysfile_openhandle(h, SYSFILE_OWNHANDLE, &fh) != 0)
        return nullptr;
    t_xpcoll* x = xpcoll_opensysfile("shared.txt", k_text, fh, 0, 0, nullptr);
    if (x)
        xpcoll_reference(x);
    return x;
}

TEST(CollectiveThreads, LookupsAndHandlesMeetCollectivesOpenedAndFreedOnTheMainThread)
{
    qortest::bootKernel();
    const long before = xpcoll_opencount();
    std::atomic<bool> stop{false};
    std::atomic<short> latest{0};
    std::atomic<int> bad{0}, read{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) {
                short path = 0;
                t_fourcc type = 0;
                char low = 0;
                xpcoll_filesearch("shared.txt", 0, &path, &type, nullptr, 0, &low);
                xpcoll_gettype("shared.txt", latest.load(), nullptr, 0, &type);
                t_filehandle fh = nullptr;
                const short vol = latest.load();
                if (vol && xpcoll_openfile("shared.txt", vol, &fh, READ_PERM) == 0) {
                    char buf[8] = {};
                    t_ptr_uint n = sizeof buf;
                    sysfile_read(fh, &n, buf);
                    if (n != 5 || std::memcmp(buf, "hello", 5) != 0)
                        ++bad;
                    sysfile_close(fh);
                    ++read;
                }
            }
        });
    for (int i = 0; i < 300; ++i) {
        t_xpcoll* x = openShared();
        ASSERT_TRUE(x);
        latest = xpcoll_getvol(x);
        sched_dequeue();
        xpcoll_dereference(x);   // freed now, or by the worker's close through the main queue
        sched_dequeue();
    }
    stop = true;
    for (std::thread& t : workers)
        t.join();
    for (int i = 0; i < 10000 && xpcoll_opencount() != before; ++i)
        sched_dequeue();
    EXPECT_EQ(xpcoll_opencount(), before) << "every collective was freed once its holders let go";
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
