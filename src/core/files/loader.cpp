// The loader: the object-creation reset hook, the loader's flags, and the loading of externals
// (plug-in bundles) behind the kernel's class_load hook, with the failure
// memory and the capture of the standard error output during a load.
// Main thread.
#include "core/files/loader.h"
#include "core/files/xpcoll.h"
#include "core/object/prelude.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/globals.h"
#include "core/files/classproperty.h"
#include "core/files/nametab_internal.h"
#include "system/files/bundle.h"
#include "qor/qor_create.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_nametab.h"
#include "qor/qor_legacy.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "core/object/objectlayer.h"
#include "core/object/legacy_internal.h"
#include "core/object/plugin_call.h"

// Finds, loads and starts plug-in bundles for the kernel's class_load hook. A request runs from
// external_classload through external_locate, which turns a class's file name into a name and path
// id, to external_load, which sorts collectives from disk packages, and on to external_bundleload,
// which loads the code and calls its entry point. Two pieces of state span these calls: a table of
// bundles that failed, emptied from the main-thread queue, and a temporary file that takes
// standard error while code loads. Each capture is opened, closed, and then either replayed or
// posted, in that order. The auxtable functions make box objects from classes by name, whatever
// the letter case.
QOR_BEGIN_C

t_int16 g_loader_inlowload = 0;
// Cleared by lowload_preload at the start of each bracketed load, nested or outermost, so a mark
// left by an earlier object does not carry over.
t_int16 g_qor_hidethisobject = 0;

QOR_END_C

namespace {
}

QOR_BEGIN_C

void newobject_reset(void) {}

QOR_END_C

// ---------------------------------------------------------------------------
// Loading of externals

namespace {

// Made at the first failure, so a null table means that nothing has failed yet. It is emptied but
// not freed, because queued clear calls hold a pointer to it.
t_hashtab* s_loadfail = nullptr;          // full path symbol -> 1
std::vector<t_bundle*> s_loaded;           // never unloaded
long s_cfmdisabled = 1;

char s_redirect_name[PATH_MAX];            // empty until first needed
int s_redirect_saved = -1;                 // the real standard error, while capturing
// True only between an install_openredirect that succeeded and the next install_closeredirect;
// s_redirect_saved holds an open descriptor for just that time.
bool s_redirect_running = false;

bool is_folder(const char* p)
{
    struct stat st;
    return p && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// Suffixes compare without regard to letter case, as the file-kind registry's do.
bool has_suffix(const char* name, const char* suffix)
{
    const size_t n = std::strlen(name), k = std::strlen(suffix);
    return n >= k && strcasecmp(name + n - k, suffix) == 0;
}

// The full path of a file in a folder; false when it cannot be made.
bool full_path(short path, const char* filename, char* out)
{
    out[0] = 0;
    return filename && *filename && path_toabsolutesystempath(path, filename, out) == 0 && out[0];
}

// A package is a plug-in bundle when its suffix is ".qzo" or PkgInfo says 'iLaX'.
bool is_plugin_package(const char* full)
{
    if (has_suffix(full, ".qzo"))
        return true;
    std::string pkg = std::string(full) + "/Contents/PkgInfo";
    FILE* f = std::fopen(pkg.c_str(), "rb");
    if (!f)
        return false;
    // Four bytes without a terminating zero, hence memcmp; a file shorter than four bytes fails
    // the count test.
    char type[4] = {};
    const bool ok = std::fread(type, 1, 4, f) == 4 && std::memcmp(type, "iLaX", 4) == 0;
    std::fclose(f);
    return ok;
}

void loadfail_clear_method(void*, t_symbol*, short, t_atom*)
{
    external_loadfailclear();
}

// Puts the captured standard error output back on the real one, so that what
// a plug-in writes while it loads successfully is not lost.
void redirect_replay()
{
    // Call this only after install_closeredirect: while the capture runs, stderr is this same
    // file, and the copy would feed itself. Emptying the name at the end makes the next capture
    // create a new file.
    if (!s_redirect_name[0])
        return;
    FILE* f = std::fopen(s_redirect_name, "r");
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            std::fwrite(buf, 1, n, stderr);
        std::fclose(f);
        std::fflush(stderr);
    }
    ::unlink(s_redirect_name);
    s_redirect_name[0] = 0;
}

// Gives the bare name a class is known by: "foo.qzo" becomes the symbol "foo". The suffixes come
// from the registered plug-in kinds, not from a fixed list.
t_symbol* strip_plugin_suffix_sym(t_symbol* file)
{
    char name[MAX_PATH_CHARS];
    strncpy_zero(name, file->s_name, sizeof name);
    t_fourcc types[TYPELIST_MAX];
    short count = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &count);
    fileformat_stripsuffix(name, types, count);
    return gensym(name);
}

// Interned at the first call and reused. Its s_thing holds the requested class name while a
// bundle's entry point runs.
t_symbol* sym_I()
{
    static t_symbol* s = gensym("#I");
    return s;
}

}  // namespace

QOR_BEGIN_C

void external_init(void)
{
    // The table comes before the hook, since a load that arrives through the hook ends by adding
    // aliases to it.
    nametab_init();
    class_loader_set(external_classload);
}

long external_locate(const char* filename, char* name, short* path)
{
    if (path)
        *path = 0;
    if (!filename || !*filename || !name || !path)
        return -1;
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &ntypes);
    const bool suffixed = std::strchr(filename, '.') != nullptr;
    // "foo" is tried as it stands, then as "foo.qzo"; "foo.qzo" is tried once, because a dot
    // anywhere counts as a suffix. The 5 is the four characters of ".qzo" plus the terminating
    // zero. The name is written afresh on each pass, as the lookup is handed the buffer itself.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            if (suffixed || std::strlen(filename) + 5 > MAX_PATH_CHARS)
                break;
            std::snprintf(name, MAX_PATH_CHARS, "%s.qzo", filename);
        } else {
            strncpy_zero(name, filename, MAX_PATH_CHARS);
        }
        t_fourcc type = 0;
        if (locatefile_extended(name, path, &type, types, ntypes) == 0)
            return 0;
        // a full path name of a bundle folder
        *path = 0;
        if (name[0] == '/' && is_folder(name))
            return 0;
    }
    // the outside classes shipped beside the application
    if (t_bundle* app = bundle_getmain()) {
        // With the application at "/Apps/Host.app", root is cut to "/Apps" and the externals
        // folder is looked for below that. The answer is a full path name, and *path is already 0
        // here because each failed attempt resets it.
        std::string root(bundle_getpath(app));
        const size_t slash = root.rfind('/');
        if (slash != std::string::npos) {
            root.erase(slash);
            std::string p = root + "/Yutbek/externals/" + filename + (suffixed ? "" : ".qzo");
            if (p.size() < MAX_PATH_CHARS && is_folder(p.c_str())) {
                std::memcpy(name, p.c_str(), p.size() + 1);
                return 0;
            }
        }
    }
    name[0] = 0;
    return -1;
}

long external_classload(const char* filename, t_symbol* classname)
{
    if (!classname)
        return -1;
    // The buffer must be MAX_PATH_CHARS long, the room external_locate assumes without being told
    // a size.
    char name[MAX_PATH_CHARS];
    short path = 0;
    if (external_locate(filename, name, &path) != 0)
        return -1;
    return external_load(name, path, classname);
}

long external_load(const char* filename, short path, t_symbol* classname)
{
    // a bundle stored in an open collective is rebuilt on disk and loaded
    if (path > 0)
        return xpcoll_extload(filename, classname, path) == 0 ? 0 : -1;
    // From here path is zero or negative. A full name from external_locate comes with path 0 and
    // goes through the same conversion as a name in a folder.
    char full[MAX_PATH_CHARS];
    if (!full_path(path, filename, full))
        return -1;
    struct stat st;
    if (::stat(full, &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        // external_locate accepts any folder given by its full path name, so whether it really is
        // a plug-in is settled here.
        if (!is_plugin_package(full))
            return -1;   // some other package: not ours, no message
        return external_bundleload(nullptr, filename, classname, path);
    }
    // No code-fragment resources exist here: a plain file is never an external.
    qor_error("%s: unknown external object type", filename);
    return -1;
}

QOR_CALLS_PLUGIN long external_bundleload(void* mem, const char* filename, t_symbol* classname, short path)
{
    if (mem) {
        qor_error("can't load extern %s from memory", filename ? filename : "");
        return -1;
    }
    char full[MAX_PATH_CHARS];
    if (!full_path(path, filename, full))
        return -1;
    // Silent on purpose: the failure that made the entry has already posted its messages.
    if (external_loadfailcheck(path, filename))
        return -1;
    const char* cname = classname ? classname->s_name : filename;
    t_bundle* b = bundle_create(full);
    if (!b) {
        qor_error("%s: unable to create object bundle", cname);
        external_loadfailset(path, filename);
        return -1;
    }
    char why[1024];
    // Only the loading of the code is captured. Standard error is restored before any branch
    // below, so neither the messages nor the entry point's own output land in the file.
    install_openredirect();
    const long loaded = bundle_loadexecutable(b, why, sizeof why);
    install_closeredirect();
    if (loaded != 0) {
        // The code did not load, so the bundle can be released; once it has loaded, the bundle is
        // kept even when the entry point is missing.
        bundle_release(b);
        qor_error("%s: unable to load object bundle executable", cname);
        if (why[0])
            qor_error(" %s", why);
        install_postredirect();
        external_loadfailset(path, filename);
        return -1;
    }
    redirect_replay();
    void* entry = bundle_getfunction(b, "main");
    if (!entry)
        entry = bundle_getfunction(b, "ext_main");
    if (!entry) {
        qor_error("%s: unable to load extern, object has no 'main' or 'ext_main' function", cname);
        // loaded code is never unloaded: its initialisers may already have
        // handed the program addresses inside it
        s_loaded.push_back(b);
        external_loadfailset(path, filename);
        return -1;
    }
    // the install record names the file, not the folder it was found in
    const char* slash = std::strrchr(filename, '/');
    t_symbol* fsym = gensym(slash ? slash + 1 : filename);
    // A symbol stored in a field typed as an object pointer, so whoever reads it must cast it
    // back. It is set before the entry point runs and cleared after c_install, so it does not
    // outlast this load.
    sym_I()->s_thing = reinterpret_cast<t_object*>(classname);
    c_setup(nullptr, classname, path, fsym);
    reinterpret_cast<void (*)(void*)>(entry)(b);
    // a class made by the entry point (and so its aliases) remembers the file
    // it came from, so that its bundle's properties can be found by that name
    if (classname) {
        // The class may be registered as a box or as a non-box class, so both name spaces are
        // tried. A c_filename that already differs from the class's own name is left alone.
        t_class* c = class_getifloaded(QOR_CSYM(box), classname);
        if (!c)
            c = class_getifloaded(QOR_CSYM(nobox), classname);
        if (c && (!c->c_filename || c->c_filename == c->c_sym))
            c->c_filename = strip_plugin_suffix_sym(fsym);
    }
    install_checkalias(fsym, classname);
    nametab_makealiases(fsym);
    c_install(nullptr);
    sym_I()->s_thing = nullptr;
    s_loaded.push_back(b);
    classfilename_verify_version(filename, path, cname, 1);
    return 0;
}

long external_loadfailcheck(short path, const char* filename)
{
    char full[MAX_PATH_CHARS];
    if (!s_loadfail || !full_path(path, filename, full))
        return 0;
    t_atom_long v = 0;
    // Counts as failed only when the lookup succeeds and the stored value is non-zero. A path that
    // cannot be made counts as not failed, so the load itself reports the trouble.
    return hashtab_lookuplong(s_loadfail, gensym(full), &v) == 0 && v ? 1 : 0;
}

void external_loadfailset(short path, const char* filename)
{
    char full[MAX_PATH_CHARS];
    if (!full_path(path, filename, full))
        return;
    if (!s_loadfail) {
        s_loadfail = hashtab_new(0);
        if (!s_loadfail)
            return;
        // The values are plain numbers, and the flag keeps the table from treating them as
        // objects.
        hashtab_flags(s_loadfail, OBJ_FLAG_DATA);
    }
    hashtab_storelong(s_loadfail, gensym(full), 1);
    // The memory lasts only until the queue is next served. Ten requests for one broken bundle
    // before then post its messages once, and a later request tries the disk again. Several
    // failures queue several clears, which is harmless, as clearing an empty table changes
    // nothing.
    defer_low(s_loadfail, qor::as_method(loadfail_clear_method), nullptr, 0,
              nullptr);
}

void external_loadfailclear(void)
{
    if (s_loadfail)
        hashtab_clear(s_loadfail);
}

// Every failure here leaves s_redirect_running false, so the bundle still loads, merely
// uncaptured, and install_closeredirect then does nothing.
void install_openredirect(void)
{
    if (!s_redirect_name[0]) {
        const char* dir = std::getenv("TMPDIR");
        if (!dir || !*dir)
            dir = "/tmp";
        char name[PATH_MAX];
        // A result as long as the buffer means the name was cut, and mkstemp needs the six X
        // characters at its end.
        if (std::snprintf(name, sizeof name, "%s/qor-load-XXXXXX", dir) >= int(sizeof name))
            return;
        const int fd = ::mkstemp(name);
        if (fd < 0)
            return;
        ::close(fd);
        strncpy_zero(s_redirect_name, name, sizeof s_redirect_name);
    }
    if (s_redirect_running)
        return;
    // O_TRUNC drops text left from an earlier capture whose file was not consumed.
    const int fd = ::open(s_redirect_name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    // Text already buffered belongs to the real standard error and must leave before the
    // descriptor is switched.
    std::fflush(stderr);
    s_redirect_saved = ::dup(STDERR_FILENO);
    if (s_redirect_saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        if (s_redirect_saved >= 0)
            ::close(s_redirect_saved);
        s_redirect_saved = -1;
        ::close(fd);
        return;
    }
    ::close(fd);
    s_redirect_running = true;
}

void install_closeredirect(void)
{
    if (!s_redirect_running)
        return;
    // Flushed while the descriptor still points at the file; otherwise buffered plug-in output
    // would miss the capture.
    std::fflush(stderr);
    ::dup2(s_redirect_saved, STDERR_FILENO);
    ::close(s_redirect_saved);
    s_redirect_saved = -1;
    s_redirect_running = false;
}

void install_postredirect(void)
{
    if (!s_redirect_name[0])
        return;
    FILE* f = std::fopen(s_redirect_name, "r");
    if (!f)
        return;
    char line[256];
    // A line longer than the buffer is posted in pieces: 300 characters come out as 255 and then
    // 45. Blank lines are skipped.
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = 0;
        if (line[0])
            qor_error(" %s", line);
    }
    std::fclose(f);
    ::unlink(s_redirect_name);
    s_redirect_name[0] = 0;
}

long external_fragload(void*, const char* filename, t_symbol*, short path)
{
    if (!s_cfmdisabled)
        return 0;
    char full[MAX_PATH_CHARS];
    if (full_path(path, filename, full))
        qor_error("%s: loading old CFM externals disabled", full);
    else
        qor_error("%s: loading old CFM externals disabled", filename ? filename : "");
    return 0;
}

void external_setcfmdisabled(long disabled)
{
    s_cfmdisabled = disabled ? 1 : 0;
}

void* auxtable_search(long* found, t_symbol* classname, short argc, t_atom* argv)
{
    // With memory low, found is set to 1 although nothing was looked up, so that from_classes does
    // not go on to load a bundle and newload_internal gives up without posting "No such object".
    if (g_qor_memislow) {
        if (found)
            *found = 1;
        return nullptr;
    }
    t_class* c = class_getifloaded_casefree(QOR_CSYM(box), classname);
    // Set before the object is made, so a caller can tell a missing class from a constructor that
    // returned null.
    if (found)
        *found = c ? 1 : 0;
    if (!c)
        return nullptr;
    // The class's own symbol is passed, not the caller's spelling: asking for "FOO" when the class
    // is "foo" makes a "foo".
    return object_new_typed(QOR_CSYM(box), c->c_sym, argc, argv);
}

void* auxtable_checkname(const char* name, short argc, t_atom* argv)
{
    if (!name)
        return nullptr;
    t_class* c = class_findbyname_casefree(QOR_CSYM(box), gensym(name));
    return c ? object_new_typed(QOR_CSYM(box), c->c_sym, argc, argv) : nullptr;
}

// Answers the registered spelling of a name typed in any letter case, or null when no box class
// matches.
t_symbol* auxtable_checksym(t_symbol* name)
{
    if (!name)
        return nullptr;
    t_class* c = class_findbyname_casefree(QOR_CSYM(box), name);
    return c ? c->c_sym : nullptr;
}

short external_vol(t_symbol* classname)
{
    return classname_getpath(classname);
}

long IsExternal(t_symbol* classname)
{
    return classname_isexternal(classname);
}

void external_close(short)
{
    // no resource files exist here
}

long force_install(void)
{
    qor_error("force_install: no longer supported");
    return 0;
}

void Install(void) {}

long vstplug_load(void)
{
    return 0;
}

long LoadFrameworkBundle(const char*, void** bundle)
{
    if (!bundle)
        return -1;
    *bundle = nullptr;
    return -4960;
}

long external_loadedcount(void)
{
    // Includes bundles whose code loaded but had no entry point, since these are kept as well.
    return long(s_loaded.size());
}

QOR_END_C
