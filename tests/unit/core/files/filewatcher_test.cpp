// The file watcher's change test: a save within the same second as the last
// check is seen (nanosecond times), so is a same-time save of another size;
// an event that changes neither tells the owner nothing. Updates are run
// directly (filewatcher_update), as the one-second delay's end runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "path_tree_support.h"

namespace {

using namespace pathtree;

struct Heard {
    int count = 0;
    std::string name;
};

void heard(void* arg, const char* name, short)
{
    auto* h = static_cast<Heard*>(arg);
    ++h->count;
    h->name = name;
}

void stamp(const fs::path& p, long sec, long nsec)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(FileWatcher, SavesWithinOneSecondAreSeenByTimeOrSize)
{
    Tree& tree = boot();
    fs::path dir = tree.root.parent_path() / "same_second";
    fs::path file = dir / "s.txt";
    write(file, "aaaa");
    const long second = 1700000000;
    stamp(file, second, 100000000);

    Heard h;
    void* w = filewatcher_new_callback(heard, &h, idOf(dir), "s.txt");
    ASSERT_NE(w, nullptr);
    filewatcher_start(w);

    struct Save {
        const char* what;
        const char* bytes;
        long nsec;
        int heard;   // notices after this save
    };
    const Save saves[] = {
        {"same second, same size, later nanoseconds", "bbbb", 600000000, 1},
        {"same time to the nanosecond, another size", "cc", 600000000, 2},
        {"nothing changed", "cc", 600000000, 2},
        {"same size, same time after a rewrite", "dd", 600000000, 2},
    };
    for (const Save& s : saves) {
        write(file, s.bytes);
        stamp(file, second, s.nsec);
        filewatcher_update(w);
        EXPECT_EQ(h.count, s.heard) << s.what;
    }
    EXPECT_EQ(h.name, "s.txt");
    filewatcher_free(w);
    fs::remove_all(dir);
}

TEST(FileWatcher, EventsRestartTheDelayAndOtherMessagesDoNothing)
{
    Tree& tree = boot();
    fs::path dir = tree.root.parent_path() / "trigger";
    write(dir / "t.txt", "t");
    Heard h;
    void* w = filewatcher_new_callback(heard, &h, idOf(dir), nullptr);   // the folder itself
    ASSERT_NE(w, nullptr);
    filewatcher_callback(2, 0, w);   // not a folder change
    filewatcher_callback(1, 0, w);
    filewatcher_callback_fsevents(w);
    filewatcher_triggerupdate(nullptr);
    EXPECT_EQ(h.count, 0) << "only the delay's end notifies";
    filewatcher_update(w);
    EXPECT_EQ(h.count, 1) << "a folder watcher notifies on every update";
    EXPECT_EQ(h.name, "");
    filewatcher_update(w);
    EXPECT_EQ(h.count, 2);
    EXPECT_EQ(filewatcher_init(), 0) << "made once; this build always watches through inotify";
    filewatcher_free(w);
    fs::remove_all(dir);
}

}  // namespace
