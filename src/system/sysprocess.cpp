// Processes: the application's id, lookup of processes by id and bundle path,
// launch of a bundle's executable, the running test, bringing a process's
// windows to the front, and the watcher object that calls back when a
// process ends.
//
// A process launched here is recorded as (id, start time read from
// /proc/<id>/stat), so that a later process that reuses the id is not taken
// for it; launched processes are our children, so the running test also
// reaps them once they have ended (an ended child would otherwise stay a
// zombie and look alive). Any thread; the record table has its own lock.
// Bringing to the front goes through the window manager (EWMH), reached
// through libX11 loaded at run time; without a display it does nothing.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/sched/systhread.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_sysprocess.h"

// after the kernel headers: Xlib defines short macro names (Status, Bool, None ...)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using qor::as_method;

constexpr size_t kMaxExecutablePath = 2048;
constexpr int kMaxLaunchArguments = 8;

// --- /proc ----------------------------------------------------------------------------

std::string proc_path(t_processid pid, const char* leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The process's executable file, or empty.
std::string process_exe(t_processid pid)
{
    if (pid <= 0)
        return {};
    char buf[4096];
    const ssize_t n = readlink(proc_path(pid, "exe").c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// A file path cut at its first "/Contents" (the bundle it lies in).
std::string bundle_of(std::string path)
{
    const size_t at = path.find("/Contents");
    if (at != std::string::npos)
        path.resize(at);
    return path;
}

struct ProcStat {
    char state = 0;
    unsigned long long starttime = 0;
};

// State and start time of a process; false when the system does not know it.
bool process_stat(t_processid pid, ProcStat* out)
{
    if (pid <= 0)
        return false;
    const int fd = open(proc_path(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    // the command name (field 2) may hold spaces and parentheses: fields 3
    // onwards follow its last ')'
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return false;
    ++p;
    int field = 2;
    while (*p && field < 22) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        ++field;
        if (field == 3)
            out->state = *p;
        if (field == 22) {
            char* end = nullptr;
            out->starttime = std::strtoull(p, &end, 10);
            return end != p;
        }
        while (*p && *p != ' ')
            ++p;
    }
    return false;
}

// The system knows a live (not ended) process with that id.
bool process_alive(t_processid pid)
{
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    ProcStat st;
    if (process_stat(pid, &st) && (st.state == 'Z' || st.state == 'X'))
        return false;
    return true;
}

// --- launched processes ------------------------------------------------------------------

t_hashtab* s_sysprocess_pid2psn = nullptr;
qor::TrackedMutex<std::mutex> s_sysprocess_mutex;   // guards the table's compound changes

t_symbol* pid_key(t_processid pid)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(pid));
    return gensym(text);
}

// Reaps the child when it has ended; true when it has (or is no child of ours).
bool reap_if_ended(t_processid pid)
{
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

// 1 / 0 for a recorded process, -1 when the id is not recorded. Caller holds the lock.
int recorded_running(t_processid pid)
{
    QOR_DEBUG_ASSERT(s_sysprocess_mutex.held_by_this_thread());
    if (!s_sysprocess_pid2psn)
        return -1;
    t_symbol* key = pid_key(pid);
    t_atom_long start = 0;
    if (hashtab_lookuplong(s_sysprocess_pid2psn, key, &start) != QOR_ERR_NONE)
        return -1;
    ProcStat st;
    bool same = process_stat(pid, &st) && static_cast<t_atom_long>(st.starttime) == start;
    if (same && (st.state == 'Z' || st.state == 'X')) {
        reap_if_ended(pid);
        same = false;
    }
    if (!same) {
        hashtab_chuckkey(s_sysprocess_pid2psn, key);
        return 0;
    }
    return 1;
}

// Reaps every recorded child that has ended and drops its record. Caller holds the lock.
void sweep_recorded()
{
    QOR_DEBUG_ASSERT(s_sysprocess_mutex.held_by_this_thread());
    if (!s_sysprocess_pid2psn)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys(s_sysprocess_pid2psn, &n, &keys) != QOR_ERR_NONE || !keys)
        return;
    for (long i = 0; i < n; ++i)
        recorded_running(static_cast<t_processid>(std::atol(keys[i]->s_name)));
    sysmem_freeptr(keys);
}

// --- bundles --------------------------------------------------------------------------------

bool is_executable_file(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The executable name an Info.plist gives under CFBundleExecutable; empty when
// it names none. *unusable is set when it names something that is not a plain
// file name (the bundle then has no executable).
std::string plist_executable(const std::string& plist, bool* unusable)
{
    *unusable = false;
    FILE* f = std::fopen(plist.c_str(), "rb");
    if (!f)
        return {};
    std::string text;
    char buf[4096];
    size_t n;
    while (text.size() < 65536 && (n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    const size_t key = text.find("<key>CFBundleExecutable</key>");
    if (key == std::string::npos)
        return {};
    const size_t open = text.find("<string>", key);
    if (open == std::string::npos)
        return {};
    const size_t begin = open + 8;
    const size_t close = text.find("</string>", begin);
    if (close == std::string::npos)
        return {};
    std::string name = text.substr(begin, close - begin);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!name.empty() && blank(name.back()))
        name.pop_back();
    size_t lead = 0;
    while (lead < name.size() && blank(name[lead]))
        ++lead;
    name.erase(0, lead);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        *unusable = true;
        return {};
    }
    return name;
}

// A bundle folder's executable (Contents/Linux-x86_64/<name>), or the path
// itself when it is an executable file; empty when there is none.
std::string bundle_executable(const char* path)
{
    if (!path || !*path)
        return {};
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    if (stat(p.c_str(), &st) != 0)
        return {};
    std::string exe;
    if (S_ISREG(st.st_mode)) {
        exe = p;
    } else if (S_ISDIR(st.st_mode)) {
        const std::string contents = p + "/Contents";
        bool unusable = false;
        std::string name = plist_executable(contents + "/Info.plist", &unusable);
        if (unusable)
            return {};
        if (name.empty()) {
            const size_t slash = p.rfind('/');
            name = slash == std::string::npos ? p : p.substr(slash + 1);
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot > 0)
                name.resize(dot);
        }
        exe = contents + "/Linux-x86_64/" + name;
    }
    if (exe.empty() || exe.size() >= kMaxExecutablePath || !is_executable_file(exe))
        return {};
    return exe;
}

// --- the window manager ---------------------------------------------------------------------

struct X11 {
    void* lib = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    int (*xfree)(void*) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    Window (*defaultRootWindow)(Display*) = nullptr;
};

const X11* x11()
{
    static X11 api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!lib)
            return;
        X11 a;
        a.lib = lib;
        a.openDisplay = reinterpret_cast<decltype(a.openDisplay)>(dlsym(lib, "XOpenDisplay"));
        a.closeDisplay = reinterpret_cast<decltype(a.closeDisplay)>(dlsym(lib, "XCloseDisplay"));
        a.internAtom = reinterpret_cast<decltype(a.internAtom)>(dlsym(lib, "XInternAtom"));
        a.getWindowProperty = reinterpret_cast<decltype(a.getWindowProperty)>(dlsym(lib, "XGetWindowProperty"));
        a.xfree = reinterpret_cast<decltype(a.xfree)>(dlsym(lib, "XFree"));
        a.sendEvent = reinterpret_cast<decltype(a.sendEvent)>(dlsym(lib, "XSendEvent"));
        a.flush = reinterpret_cast<decltype(a.flush)>(dlsym(lib, "XFlush"));
        a.defaultRootWindow = reinterpret_cast<decltype(a.defaultRootWindow)>(dlsym(lib, "XDefaultRootWindow"));
        if (a.openDisplay && a.closeDisplay && a.internAtom && a.getWindowProperty && a.xfree && a.sendEvent &&
            a.flush && a.defaultRootWindow)
            api = a;
    });
    return api.openDisplay ? &api : nullptr;
}

// Asks the window manager to activate every top-level window of the process.
void ewmh_activate(t_processid pid)
{
    const X11* x = x11();
    const char* display = std::getenv("DISPLAY");
    if (!x || !display || !*display)
        return;
    Display* d = x->openDisplay(nullptr);
    if (!d)
        return;
    const Window root = x->defaultRootWindow(d);
    const Atom clientList = x->internAtom(d, "_NET_CLIENT_LIST", True);
    const Atom wmPid = x->internAtom(d, "_NET_WM_PID", True);
    const Atom active = x->internAtom(d, "_NET_ACTIVE_WINDOW", True);
    if (clientList != None && wmPid != None && active != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (x->getWindowProperty(d, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                                 &data) == Success &&
            data && format == 32) {
            const auto* windows = reinterpret_cast<const Window*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                unsigned char* pidData = nullptr;
                unsigned long pidCount = 0;
                if (x->getWindowProperty(d, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &pidCount,
                                         &after, &pidData) == Success &&
                    pidData && format == 32 && pidCount == 1 &&
                    static_cast<t_processid>(*reinterpret_cast<const unsigned long*>(pidData)) == pid) {
                    XEvent ev {};
                    ev.xclient.type = ClientMessage;
                    ev.xclient.window = windows[i];
                    ev.xclient.message_type = active;
                    ev.xclient.format = 32;
                    ev.xclient.data.l[0] = 1;   // request from an application
                    ev.xclient.data.l[1] = CurrentTime;
                    x->sendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
                }
                if (pidData)
                    x->xfree(pidData);
            }
        }
        if (data)
            x->xfree(data);
        x->flush(d);
    }
    x->closeDisplay(d);
}

// --- the watcher --------------------------------------------------------------------------------

struct WatcherWait {
    std::mutex mutex;
    std::condition_variable cond;
};

struct t_sysprocesswatcher {
    t_object ob;
    std::atomic<t_atom_long> stop;
    t_atom_long pid;   // attribute "pid"
    method callback;
    void* data;
    t_systhread thread;
    WatcherWait* wait;
};

t_class* s_watcher_class = nullptr;
std::once_flag s_watcher_once;

QOR_CALLS_PLUGIN void* watcher_main(t_sysprocesswatcher* x)
{
    const auto pid = static_cast<t_processid>(x->pid);
    std::unique_lock<std::mutex> lock(x->wait->mutex);
    while (!x->stop.load(std::memory_order_acquire)) {
        lock.unlock();
        const bool running = sysprocess_isrunning(pid) != 0;
        lock.lock();
        if (!running) {
            if (!x->stop.load(std::memory_order_acquire) && x->callback) {
                lock.unlock();
                qor::fn_cast<void (*)(void*)>(x->callback)(x->data);
            }
            return nullptr;
        }
        x->wait->cond.wait_for(lock, std::chrono::milliseconds(100),
                               [x] { return x->stop.load(std::memory_order_acquire) != 0; });
    }
    return nullptr;
}

void watcher_free(t_sysprocesswatcher* x)
{
    if (!x->wait)
        return;
    {
        std::lock_guard<std::mutex> lock(x->wait->mutex);
        x->stop.store(1, std::memory_order_release);
    }
    x->wait->cond.notify_all();
    if (x->thread) {
        if (x->thread == systhread_self()) {
            systhread_detach(x->thread);   // freed by its own callback: the thread ends by itself
        } else {
            unsigned int rv = 0;
            systhread_join(x->thread, &rv);
        }
        x->thread = nullptr;
    }
    delete x->wait;
    x->wait = nullptr;
}

void* watcher_new_method(t_atom_long pid, method callback, void* data)
{
    return sysprocesswatcher_new(static_cast<t_processid>(pid), callback, data);
}

void watcher_initclass()
{
    t_class* c = class_new("sysprocesswatcher", as_method(watcher_new_method), as_method(watcher_free),
                           sizeof(t_sysprocesswatcher), nullptr, A_CANT, 0);
    if (!c)
        return;
    class_addattr(c, attr_offset_new("pid", QOR_CSYM(long), 0, nullptr, nullptr, offsetof(t_sysprocesswatcher, pid)));
    class_register(QOR_CSYM(nobox), c);
    s_watcher_class = c;
}

}  // namespace

QOR_BEGIN_C

t_processid sysprocess_getcurrentid(void)
{
    return static_cast<t_processid>(getpid());
}

long sysprocess_fitsarch(t_processid pid)
{
    if (pid <= 0)
        return 0;
    const int fd = open(proc_path(pid, "exe").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char ident[EI_NIDENT] = {};
    const ssize_t n = read(fd, ident, sizeof(ident));
    close(fd);
    if (n < EI_CLASS + 1 || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return 0;
    return ident[EI_CLASS] == ELFCLASS64 ? 1 : 0;
}

t_errorcode sysprocess_getpath(t_processid pid, char** path)
{
    if (!path)
        return QOR_ERR_GENERIC;
    *path = nullptr;
    const std::string exe = process_exe(pid);
    if (exe.empty())
        return QOR_ERR_GENERIC;
    const std::string bundle = bundle_of(exe);
    char* copy = sysmem_newptr(static_cast<t_ptr_int>(bundle.size() + 1));
    if (!copy)
        return QOR_ERR_GENERIC;
    std::memcpy(copy, bundle.c_str(), bundle.size() + 1);
    *path = copy;
    return 0;
}

t_processid sysprocess_getid(const char* path)
{
    struct stat want {};
    if (!path || !*path || stat(path, &want) != 0)
        return 0;
    DIR* dir = opendir("/proc");
    if (!dir)
        return 0;
    std::vector<t_processid> pids;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long v = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == 0 && v > 0)
            pids.push_back(static_cast<t_processid>(v));
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    for (t_processid pid : pids) {
        const std::string exe = process_exe(pid);
        if (exe.empty())
            continue;
        struct stat st {};
        if (stat(bundle_of(exe).c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
            return pid;
    }
    return 0;
}

t_errorcode sysprocess_activate(t_processid pid)
{
    if (!process_alive(pid))
        return QOR_ERR_GENERIC;
    ewmh_activate(pid);
    return 0;
}

t_processid sysprocess_launch(const char* path, const char* cmdline)
{
    const std::string exe = bundle_executable(path);
    if (exe.empty())
        return 0;

    std::vector<std::string> words;
    const char* p = cmdline ? cmdline : "";
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        if (static_cast<int>(words.size()) == kMaxLaunchArguments) {
            qor_error("sysprocess_launch: too many arguments, skipping %s\n", p);
            break;
        }
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        words.emplace_back(start, static_cast<size_t>(p - start));
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // the child starts with no blocked signals, whatever the calling thread blocks
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0 || pid <= 0)
        return 0;

    ProcStat st;
    bool found = process_stat(pid, &st);
    for (int tries = 1; !found && tries < 5; ++tries) {
        systhread_sleep(1000);
        found = process_stat(pid, &st);
    }
    if (!found)
        return 0;
    std::lock_guard lock(s_sysprocess_mutex);
    if (!s_sysprocess_pid2psn) {
        s_sysprocess_pid2psn = hashtab_new(0);
        if (!s_sysprocess_pid2psn)
            return static_cast<t_processid>(pid);
    }
    sweep_recorded();
    hashtab_storelong(s_sysprocess_pid2psn, pid_key(pid), static_cast<t_atom_long>(st.starttime));
    return static_cast<t_processid>(pid);
}

long sysprocess_isrunning(t_processid pid)
{
    if (pid <= 0)
        return 0;
    {
        std::lock_guard lock(s_sysprocess_mutex);
        const int recorded = recorded_running(pid);
        if (recorded >= 0)
            return recorded;
    }
    return process_alive(pid) ? 1 : 0;
}

t_object* sysprocesswatcher_new(t_processid pid, method callback, void* data)
{
    std::call_once(s_watcher_once, watcher_initclass);
    if (!s_watcher_class)
        return nullptr;
    auto* x = static_cast<t_sysprocesswatcher*>(object_alloc(s_watcher_class));
    if (!x)
        return nullptr;
    x->pid = pid;
    x->callback = callback;
    x->data = data;
    x->stop.store(0, std::memory_order_relaxed);
    x->wait = new (std::nothrow) WatcherWait;
    if (!x->wait) {
        object_free(x);
        return nullptr;
    }
    t_errorcode err;
    {
        // The thread first takes this lock, so it sees its handle stored even
        // when its callback frees the watcher at once.
        std::lock_guard<std::mutex> lock(x->wait->mutex);
        err = systhread_create(as_method(watcher_main), x, 0, 0, 0, &x->thread);
    }
    if (err != 0) {
        x->thread = nullptr;
        object_free(x);
        return nullptr;
    }
    return &x->ob;
}

QOR_END_C
