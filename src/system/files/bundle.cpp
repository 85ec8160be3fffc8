// Bundles over the dynamic loader: folder, property list, executable. The
// main-bundle record is process-wide and guarded by a mutex; a bundle record
// itself belongs to its creator's thread.
#include "system/files/bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Owns its property list, which bundle_release frees. The dlopen handle is closed only by
// bundle_unloadexecutable.
struct _bundle {
    std::string path;        // the folder, without a trailing "/"
    t_plist* info = nullptr; // Contents/Info.plist
    void* handle = nullptr;  // dlopen handle while loaded
};

namespace {

std::mutex s_main_mutex;
// Null with s_main_looked set means the search ran and found no bundle. That answer is kept until
// bundle_setmainpath clears the flag.
t_bundle* s_main = nullptr;
bool s_main_looked = false;
std::string s_main_override;

bool is_folder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Expects no trailing slash: "/a/b.qzo" gives "b.qzo", but "/a/" would give an empty name.
// bundle_create strips such slashes before storing a path.
std::string base_name(const std::string& p)
{
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool ends_with(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A declared executable name is appended to the Linux-x86_64 folder, so refusing slashes, "." and
// ".." keeps the result an entry directly inside that folder.
bool plain_file_name(const char* name)
{
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Makes the ".app" folder holding /proc/self/exe, when it is laid out as one.
std::string main_from_executable()
{
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for the one stored below.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    exe[n] = 0;
    // .../X.app/Contents/Linux-x86_64/<executable>
    std::string e(exe);
    // For "/opt/X.app/Contents/Linux-x86_64/Qor" the tail is "/Contents/Linux-x86_64/Qor", and
    // cutting it off leaves "/opt/X.app".
    const std::string tail = "/Contents/Linux-x86_64/" + base_name(e);
    if (!ends_with(e, tail.c_str()))
        return {};
    std::string app = e.substr(0, e.size() - tail.size());
    return ends_with(app, ".app") ? app : std::string();
}

}  // namespace

QOR_BEGIN_C

// Every record not released, so that the ones kept for the life of the
// process (loaded code is never unloaded) stay reachable.
static std::mutex s_live_mutex;
// Allocated on first use and never deleted, so no static destructor takes the list away while the
// process exits.
static std::vector<t_bundle*>* s_live = nullptr;

static void live_bundles_add(t_bundle* b)
{
    std::lock_guard lock(s_live_mutex);
    if (!s_live)
        s_live = new std::vector<t_bundle*>;
    s_live->push_back(b);
}

static void live_bundles_remove(t_bundle* b)
{
    std::lock_guard lock(s_live_mutex);
    if (!s_live)
        return;
    for (auto it = s_live->begin(); it != s_live->end(); ++it)
        if (*it == b) {
            s_live->erase(it);
            return;
        }
}

t_bundle* bundle_create(const char* path)
{
    if (!path || !*path)
        return nullptr;
    std::string p(path);
    // Stops at one character so that the root folder "/" stays a valid path.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (!is_folder(p))
        return nullptr;
    auto* b = new (std::nothrow) t_bundle;
    if (!b)
        return nullptr;
    live_bundles_add(b);
    b->path = p;
    const std::string plist = p + "/Contents/Info.plist";
    struct stat st;
    if (::stat(plist.c_str(), &st) == 0)
        b->info = plist_readfile(plist.c_str(), nullptr, 0);
    return b;
}

// Leaves a loaded executable open, so function pointers taken from it stay valid. The handle goes
// with the record, so a caller that wants the code closed must call bundle_unloadexecutable first.
void bundle_release(t_bundle* b)
{
    if (!b)
        return;
    live_bundles_remove(b);
    plist_free(b->info);
    delete b;
}

const char* bundle_getpath(const t_bundle* b)
{
    return b ? b->path.c_str() : nullptr;
}

// A property list whose root is not a dictionary stays owned by the bundle but is answered as if
// there were none.
const t_plist* bundle_getinfodictionary(const t_bundle* b)
{
    return (b && b->info && plist_type(b->info) == PLIST_DICT) ? b->info : nullptr;
}

const char* bundle_getinfostring(const t_bundle* b, const char* key)
{
    return plist_getstring(bundle_getinfodictionary(b), key);
}

// Only builds the path and does not check that the file exists. Without a declared name,
// "Foo.framework" gives "libFoo.so.1" in the folder itself, and "Synth.qzo" gives
// "Contents/Linux-x86_64/Synth.so".
long bundle_getexecutablepath(const t_bundle* b, char* out, size_t size)
{
    if (!b || !out || !size)
        return -1;
    out[0] = 0;
    std::string name = base_name(b->path);
    std::string exe;
    // A declared name that is not a plain file name fails outright instead of falling back to the
    // name derived from the folder.
    if (const char* declared = bundle_getinfostring(b, "CFBundleExecutable")) {
        if (!plain_file_name(declared))
            return -1;
        exe = b->path + "/Contents/Linux-x86_64/" + declared;
    } else if (ends_with(name, ".framework")) {
        exe = b->path + "/lib" + name.substr(0, name.size() - 10) + ".so.1";
    } else {
        size_t dot = name.rfind('.');
        // Only the last extension goes, so "a.b.qzo" becomes "a.b". A name whose only dot comes
        // first is kept whole.
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        exe = b->path + "/Contents/Linux-x86_64/" + name + ".so";
    }
    if (exe.size() + 1 > size)
        return -1;
    std::memcpy(out, exe.c_str(), exe.size() + 1);
    return 0;
}

long bundle_loadexecutable(t_bundle* b, char* err, size_t errsize)
{
    if (err && errsize)
        err[0] = 0;
    if (!b)
        return -1;
    // Loads are not counted: however many succeed, a single bundle_unloadexecutable closes the
    // handle.
    if (b->handle)
        return 0;
    char exe[PATH_MAX];
    if (bundle_getexecutablepath(b, exe, sizeof exe) != 0) {
        if (err && errsize)
            snprintf(err, errsize, "%s: no executable can be named", b->path.c_str());
        return -1;
    }
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the symbols out of later lookups by other libraries, so two bundles may define the
    // same names.
    void* h = ::dlopen(exe, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror clears its message once read, so the text is fetched a single time and kept.
        const char* why = ::dlerror();
        if (err && errsize)
            snprintf(err, errsize, "%s", why ? why : "cannot load");
        return -1;
    }
    b->handle = h;
    return 0;
}

long bundle_isloaded(const t_bundle* b)
{
    return (b && b->handle) ? 1 : 0;
}

void bundle_unloadexecutable(t_bundle* b)
{
    if (!b || !b->handle)
        return;
    ::dlclose(b->handle);
    b->handle = nullptr;
}

void* bundle_getfunction(const t_bundle* b, const char* name)
{
    if (!b || !b->handle || !name)
        return nullptr;
    void* f = ::dlsym(b->handle, name);
    if (!f)
        return nullptr;
    // The handle's scope includes the code's own dependencies: answer only
    // what the bundle's file defines.
    Dl_info info;
    char exe[PATH_MAX];
    if (!::dladdr(f, &info) || !info.dli_fname || bundle_getexecutablepath(b, exe, sizeof exe) != 0)
        return nullptr;
    struct stat a, e;
    if (::stat(info.dli_fname, &a) != 0 || ::stat(exe, &e) != 0)
        return nullptr;
    // Compares device and inode rather than path text, so a symbolic link or another spelling of
    // the path still matches. Both paths must still exist on disk at the time of the lookup.
    return (a.st_dev == e.st_dev && a.st_ino == e.st_ino) ? f : nullptr;
}

// "6.1.9" gives 0x06198000 and "1.0b2" gives 0x01006002. The stage byte of a parsed version is
// never zero, so 0 can only mean failure.
t_uint32 bundle_parseversion(const char* text)
{
    if (!text)
        return 0;
    const char* s = text;
    // Needs at least one digit and moves s past those it reads. Checking the limit after each
    // digit stops long input before v can overflow.
    auto number = [&s](unsigned max, unsigned* out) -> bool {
        if (*s < '0' || *s > '9')
            return false;
        unsigned v = 0;
        while (*s >= '0' && *s <= '9') {
            v = v * 10 + unsigned(*s - '0');
            if (v > max)
                return false;
            ++s;
        }
        *out = v;
        return true;
    };
    unsigned major = 0, minor = 0, bug = 0, stage = 0x80, pre = 0;
    while (*s == ' ')
        ++s;
    if (!number(255, &major))
        return 0;
    if (*s == '.') {
        ++s;
        if (!number(15, &minor))
            return 0;
        if (*s == '.') {
            ++s;
            if (!number(15, &bug))
                return 0;
        }
    }
    if (*s == 'd' || *s == 'a' || *s == 'b' || *s == 'f') {
        stage = *s == 'd' ? 0x20 : *s == 'a' ? 0x40 : *s == 'b' ? 0x60 : 0x80;
        ++s;
        // An "f" counts only as part of "fc": "1.0fc3" gives 0x01008003, while "1.0f3" is refused.
        if (stage == 0x80) {
            if (*s != 'c')
                return 0;
            ++s;
        }
        if (!number(255, &pre))
            return 0;
    }
    while (*s == ' ')
        ++s;
    if (*s)
        return 0;
    return (t_uint32(major) << 24) | (t_uint32(minor) << 20) | (t_uint32(bug) << 16) | (t_uint32(stage) << 8) |
           t_uint32(pre);
}

t_uint32 bundle_getversionnumber(const t_bundle* b)
{
    return bundle_parseversion(bundle_getinfostring(b, "CFBundleVersion"));
}

// The mutex is held for the whole search, so concurrent first callers get the same record.
// bundle_create takes s_live_mutex inside it, so code holding s_live_mutex must not call this.
t_bundle* bundle_getmain(void)
{
    std::lock_guard lock(s_main_mutex);
    if (s_main_looked)
        return s_main;
    s_main_looked = true;
    std::string path = s_main_override;
    if (path.empty())
        if (const char* env = std::getenv("QOR_APP_BUNDLE"))
            path = env;
    if (path.empty())
        path = main_from_executable();
    // the folder of the application tree names its Qor.app
    if (!path.empty() && !ends_with(path, ".app") && is_folder(path + "/Qor.app"))
        path += "/Qor.app";
    // The first source that gives a path decides: if that path is no folder the answer is null,
    // and later sources are not tried.
    if (!path.empty())
        s_main = bundle_create(path.c_str());
    return s_main;
}

// An empty path acts like null. Nothing is checked here; a wrong folder shows only as a null from
// the next bundle_getmain.
void bundle_setmainpath(const char* path)
{
    std::lock_guard lock(s_main_mutex);
    // the previous record stays allocated (callers may still hold it), kept
    // where it can still be reached
    static std::vector<t_bundle*> s_retired;
    if (s_main)
        s_retired.push_back(s_main);
    s_main = nullptr;
    s_main_looked = false;
    s_main_override = path ? path : "";
}

// Does not check that the folder exists. On failure the buffer is left untouched, unlike in
// bundle_getexecutablepath, which empties it first.
long bundle_getprivateframeworkspath(const t_bundle* b, char* out, size_t size)
{
    if (!b || !out || !size)
        return -1;
    const std::string p = b->path + "/Contents/Frameworks";
    if (p.size() + 1 > size)
        return -1;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return 0;
}

QOR_END_C
