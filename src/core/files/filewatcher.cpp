// File watchers: tell an owner when a file or folder on disk changes. One
// inotify instance with a reader thread watches folders (a file is watched
// through its folder); an event only (re)starts the watcher's one-second
// clock, and the update runs on the main thread: a folder watcher always
// notifies, a file watcher only when the file's modification time (in
// nanoseconds) or size differ from what it saw last. No "fseventwatcher"
// bundle ships with this build, so the platform subscription is the inotify one.
// Watchers are made, started, stopped and freed on the main thread; the reader
// thread touches them only under s_lock.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <atomic>

#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "core/object/prelude.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "system/files/fsref.h"

QOR_BEGIN_C
void filewatcher_callback(long message, long ignored, void* watcher);
QOR_END_C

namespace {

struct Watcher {
    t_object* owner;
    void (*fn)(void*, const char*, short);
    void* userdata;
    short path;
    std::string name;
    t_int64 modns;
    t_int64 size;
    t_clock* clock;
    int wd;
    bool started;
};

std::mutex s_lock;
int s_inotify = -1;
std::unordered_map<int, std::unordered_set<Watcher*>>* s_bywd = nullptr;
std::atomic<long> s_events{0};
// Watchers freed while a watcher's update runs (a notice may free the watcher
// that sent it): their clocks are freed later, outside any clock's callback.
int s_inupdate = 0;
std::vector<Watcher*>* s_zombies = nullptr;

void really_free(Watcher* w)
{
    if (w->clock)
        freeobject(reinterpret_cast<t_object*>(w->clock));
    delete w;
}

void drain_zombies()
{
    if (s_inupdate || !s_zombies)
        return;
    std::vector<Watcher*> dead;
    dead.swap(*s_zombies);
    for (Watcher* w : dead)
        really_free(w);
}

void reader()
{
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = ::read(s_inotify, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(p);
            {
                std::lock_guard lk(s_lock);
                auto it = s_bywd->find(ev->wd);
                if (it != s_bywd->end())
                    for (Watcher* w : it->second)
                        filewatcher_callback(1, 0, w);   // several events within a second give one update
            }
            s_events.fetch_add(1, std::memory_order_release);
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
}

bool ensure_inotify()
{
    std::lock_guard lk(s_lock);
    if (s_inotify >= 0)
        return true;
    s_inotify = ::inotify_init1(IN_CLOEXEC);
    if (s_inotify < 0)
        return false;
    s_bywd = new std::unordered_map<int, std::unordered_set<Watcher*>>;
    std::thread(reader).detach();
    return true;
}

bool read_state(Watcher* w, t_int64* modns, t_int64* size)
{
    struct stat st;
    if (path_statname(w->path, w->name.empty() ? nullptr : w->name.c_str(), &st) != 0)
        return false;
    *modns = fsref_mtime_ns(&st);
    *size = static_cast<t_int64>(st.st_size);
    return true;
}

void notify(Watcher* w)
{
    if (w->fn)
        w->fn(w->userdata, w->name.c_str(), w->path);
    else if (w->owner)
        object_method(w->owner, gensym("filechanged"), w->name.c_str(), static_cast<long>(w->path));
}

void update(Watcher* w)
{
    if (w->path > 0)
        return;
    t_int64 modns = 0;
    t_int64 size = 0;
    if (!read_state(w, &modns, &size))
        modns = size = 0;
    if (!w->name.empty() && modns == w->modns && size == w->size)
        return;
    w->modns = modns;
    w->size = size;
    ++s_inupdate;
    notify(w);
    --s_inupdate;
}

Watcher* make(short path, const char* name)
{
    drain_zombies();
    auto* w = new (std::nothrow) Watcher{};
    if (!w)
        return nullptr;
    w->wd = -1;
    w->path = path;
    short folder = 0;
    if (name && *name && path_namesfolder(path, name, 0) && path_getpath(path, name, &folder) == 0)
        w->path = folder;
    else if (name)
        w->name.assign(name, strnlen(name, MAX_PATH_CHARS - 1));
    w->clock = clock_new(w, qor::fn_cast<method>(update));
    filewatcher_init();
    return w;
}

}  // namespace

QOR_BEGIN_C

void* filewatcher_new(t_object* owner, short path, const char* name)
{
    Watcher* w = make(path, name);
    if (w)
        w->owner = owner;
    return w;
}

void* filewatcher_new_callback(void (*fn)(void*, const char*, short), void* userdata, short path, const char* name)
{
    Watcher* w = make(path, name);
    if (w) {
        w->fn = fn;
        w->userdata = userdata;
    }
    return w;
}

void filewatcher_start(void* watcher)
{
    auto* w = static_cast<Watcher*>(watcher);
    if (!w || w->path > 0 || w->started)
        return;
    // A folder watcher notifies on every change: its subscription tells
    // whether the folder is there, with no status read of its own.
    bool isfolder = w->name.empty();
    if (!isfolder && !read_state(w, &w->modns, &w->size)) {
        char text[MAX_PATH_CHARS];
        if (path_topotentialname(w->path, w->name.c_str(), text, 0) != 0)
            strncpy_zero(text, w->name.c_str(), sizeof text);
        cpost("filewatcher_start: file [%s] doesn't appear to exist\n", text);
        return;
    }
    const char* folder = path_syspath(w->path);
    if (!folder) {
        object_error(nullptr, "filewatcher: %s: can't reference file, error %d", w->name.c_str(), -43);
        return;
    }
    int wd = -1;
    int err = EBADF;
    {
        std::lock_guard lk(s_lock);
        if (s_inotify >= 0)
            wd = ::inotify_add_watch(s_inotify, folder,
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                         IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
        err = wd < 0 ? errno : 0;
        if (wd >= 0) {
            w->wd = wd;
            (*s_bywd)[wd].insert(w);
        }
    }
    if (wd < 0 && isfolder && err == ENOENT) {
        char text[MAX_PATH_CHARS];
        if (path_topotentialname(w->path, nullptr, text, 0) != 0)
            strncpy_zero(text, folder, sizeof text);
        cpost("filewatcher_start: file [%s] doesn't appear to exist\n", text);
        return;
    }
    if (wd < 0)
        object_error(nullptr, "filewatcher: %s: can't subscribe to file, error %d",
                     w->name.empty() ? folder : w->name.c_str(),
                     static_cast<int>(fsref_oserr(err)));
    w->started = true;
}

void filewatcher_stop(void* watcher)
{
    auto* w = static_cast<Watcher*>(watcher);
    if (!w)
        return;
    {
        std::lock_guard lk(s_lock);
        if (w->wd >= 0 && s_bywd) {
            auto it = s_bywd->find(w->wd);
            if (it != s_bywd->end()) {
                it->second.erase(w);
                if (it->second.empty()) {
                    ::inotify_rm_watch(s_inotify, w->wd);
                    s_bywd->erase(it);
                }
            }
        }
        w->wd = -1;
    }
    w->started = false;
    if (w->clock)
        clock_unset(w->clock);
}

void filewatcher_free(void* watcher)
{
    auto* w = static_cast<Watcher*>(watcher);
    if (!w)
        return;
    filewatcher_stop(w);
    if (s_inupdate) {
        if (!s_zombies)
            s_zombies = new std::vector<Watcher*>;
        s_zombies->push_back(w);
        return;
    }
    drain_zombies();
    really_free(w);
}

long filewatcher_eventcount(void)
{
    return s_events.load(std::memory_order_acquire);
}

long filewatcher_init(void)
{
    // An "fseventwatcher" bundle below the application's folder or its
    // Contents folder would deliver change events; this build ships none and
    // always subscribes through inotify. A bundle found there is reported once.
    static bool s_done = false;
    if (s_done)
        return 0;
    s_done = true;
    ensure_inotify();
    for (const char* text : {"./Yutbek/extensions/fseventwatcher.qzo", "./Qor.app/Contents/support/extensions/fseventwatcher.qzo"}) {
        short folder = 0;
        char name[MAX_PATH_CHARS];
        if (path_frompathname(text, &folder, name) == 0 && (!name[0] || path_exists(folder, name)))
            cpost("filewatcher: %s is not used: changes are seen through inotify\n", text);
    }
    return 0;
}

void filewatcher_callback(long message, long, void* watcher)
{
    if (message == 1)
        filewatcher_triggerupdate(watcher);
}

void filewatcher_callback_fsevents(void* watcher)
{
    filewatcher_triggerupdate(watcher);
}

void filewatcher_triggerupdate(void* watcher)
{
    auto* w = static_cast<Watcher*>(watcher);
    if (w && w->clock)
        clock_delay(w->clock, 1000);
}

void filewatcher_update(void* watcher)
{
    if (watcher)
        update(static_cast<Watcher*>(watcher));
}

void filewatcher_setuserdata(void* watcher, void* userdata)
{
    if (auto* w = static_cast<Watcher*>(watcher))
        w->userdata = userdata;
}

QOR_END_C
