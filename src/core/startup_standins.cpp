// Least stand-ins (see startup_standins.h). Main thread. The folder table of
// the named support folders lives here until the path layer replaces it:
// ids -2, -3, ... each name one folder by its full path.
#include "core/startup_standins.h"

#include <dirent.h>
#include <strings.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/startup.h"
#include "qor/qor.h"

namespace {

// Filled by find_app and left empty when no bundle is found, so an empty text here is how the
// other functions recognise that there is no application folder.
std::string s_app_folder;
std::string s_app_contents;
bool s_app_found = false;
void* s_audio_bundle = nullptr;
// Entries are only appended, so an id stays tied to its folder for the life of the process: index
// 0 is id -2, index 1 is id -3.
std::vector<std::string> s_folders;   // id -2 - index

bool is_folder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name with no slash, or whose only slash is the leading one, gives "/": "/opt/Qor.app" gives
// "/opt", while "/opt" gives "/".
std::string parent_of(const std::string& p)
{
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string last_of(const std::string& p)
{
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Works out the bundle once and keeps the result in s_app_contents and s_app_folder. The functions
// that need either text call this first, so no separate set-up call is required. Each early return
// leaves both texts empty.
void find_app()
{
    if (s_app_found)
        return;
    // Set before the search, so a failed search is not repeated and a later change of
    // QOR_APP_BUNDLE has no effect.
    s_app_found = true;
    std::string bundle;
    if (const char* env = std::getenv("QOR_APP_BUNDLE"); env && *env) {
        bundle = env;
    } else {
        char exe[PATH_MAX];
        // readlink writes no terminating zero; asking for one byte less than the array leaves room
        // for the one added below.
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return;
        exe[n] = 0;
        std::string folder = parent_of(exe);
        if (last_of(folder) != "Linux-x86_64")
            return;
        // Two steps up from the executable's folder: /opt/Qor.app/Contents/Linux-x86_64 becomes
        // /opt/Qor.app.
        bundle = parent_of(parent_of(folder));
    }
    // A trailing slash, possible in QOR_APP_BUNDLE, would defeat the ".app" test and make
    // parent_of answer the bundle itself instead of the folder around it.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    if (bundle.size() < 4 || bundle.compare(bundle.size() - 4, 4, ".app") != 0 || !is_folder(bundle + "/Contents"))
        return;
    s_app_contents = bundle + "/Contents";
    s_app_folder = parent_of(bundle);
}

// Answers the id of a folder, adding it when it is new; the same path text gets the same id again.
// Returns -1 when 1000 folders are already held, so ids run from -2 to -1001 and stay within a
// short.
short register_folder(const std::string& p)
{
    for (size_t i = 0; i < s_folders.size(); ++i)
        if (s_folders[i] == p)
            return static_cast<short>(-2 - static_cast<long>(i));
    if (s_folders.size() >= 1000)
        return -1;
    s_folders.push_back(p);
    // The size already counts the new entry: after the first push it is 1, giving -2, the same id
    // the loop above finds for index 0.
    return static_cast<short>(-1 - static_cast<long>(s_folders.size()));
}

// Inverse of register_folder: id -3 is index 1. Ids 0 and -1, positive ids and ids not yet given
// out answer null. The pointer goes into the vector, so it must not be kept across a
// register_folder call, which may move the entries.
const std::string* folder_of(short path)
{
    long i = -2 - static_cast<long>(path);
    return i >= 0 && static_cast<size_t>(i) < s_folders.size() ? &s_folders[static_cast<size_t>(i)] : nullptr;
}

// The full name of a file of a folder id (0: the name is already full).
bool full_name(const char* name, short path, std::string& out)
{
    if (!name)
        return false;
    if (path == 0) {
        out = name;
        return true;
    }
    const std::string* folder = folder_of(path);
    if (!folder)
        return false;
    out = *folder + "/" + name;
    return true;
}

// Packs four characters with the first in the highest byte, so "fold" is 0x666F6C64. The casts to
// uint8_t keep a character above 127 from sign-extending into the other bytes.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

// Ignores letter case, so "A.JSON" matches ".json".
bool has_suffix(const std::string& name, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// The kind of a file by its suffix; folders are 'fold' unless a plug-in bundle.
t_fourcc file_type(const std::string& full)
{
    // Tested before is_folder, because a plug-in bundle that is a folder would otherwise be
    // reported as 'fold'.
    if (has_suffix(full, ".qzo"))
        return fourcc("iLaX");
    if (is_folder(full))
        return fourcc("fold");
    if (has_suffix(full, ".qorpat") || has_suffix(full, ".qorhelp") || has_suffix(full, ".json"))
        return fourcc("JSON");
    if (has_suffix(full, ".txt") || has_suffix(full, ".pat") || has_suffix(full, ".help"))
        return fourcc("TEXT");
    if (has_suffix(full, ".qzb"))
        return fourcc("qorb");
    if (has_suffix(full, ".qzf"))
        return fourcc("qz@c");
    return 0;
}

}  // namespace

// Owns the open directory stream. The folder's path is copied in, so the iterator does not depend
// on s_folders while entries are being listed.
struct _folderiter {
    DIR* dir;
    std::string folder;
};

QOR_BEGIN_C

void path_getappfileref(void)
{
    find_app();
}

// The pointer belongs to a static string that is not changed after find_app's first run, so
// callers may keep it but must not free it.
const char* app_folderpath(void)
{
    find_app();
    return s_app_folder.c_str();
}

const char* app_contentspath(void)
{
    find_app();
    return s_app_contents.c_str();
}

void fileformat_init(void) {}
void path_init(void)
{
    g_qor_singleplay = static_cast<t_uint8>(single_check());
}
void path_initprefs(void) {}
void fileutils_init(void) {}
void path_buildcache(void) {}
void path_setdefault(short, short) {}
void pathcache_new(void) {}
void fileutils_saveprefs(void) {}
void path_saveprefpaths(void) {}
void path_deletetempfiles(void) {}
void fileformat_shutdown(void) {}
void xpcoll_init(void) {}
void xpcoll_close(void) {}
void onecopy_init(void) {}
void filepreferences_initclass(void) {}
void userhistory_save(void) {}
void recent_save(void) {}
void obfile_init(void) {}
void project_init(void) {}

t_errorcode project_shutdown(void)
{
    return QOR_ERR_NONE;
}

void machoglue_init(void) {}
void machoglue_close(void) {}
void jpatcher_api_init(void) {}

// Loads the audio library from the bundle's Frameworks folder and calls its z_sysinit with 0. Each
// failure is only posted, so start-up goes on without audio.
void ad_load(void)
{
    find_app();
    std::string frameworks = s_app_contents.empty() ? std::string() : s_app_contents + "/Frameworks";
    if (frameworks.empty() || !is_folder(frameworks)) {
        post("unable to get frameworks URL to load audio lib!");
        return;
    }
    std::string lib = frameworks + "/QorAudioAPI.framework/libQorAudioAPI.so.1";
    // RTLD_NOW resolves the library's undefined symbols here, so an unmet one fails at this call
    // and not later in use; RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    s_audio_bundle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s_audio_bundle) {
        post("unable to create bundle for audio lib!");
        return;
    }
    using t_sysinit = void (*)(long);
    if (auto init = reinterpret_cast<t_sysinit>(::dlsym(s_audio_bundle, "z_sysinit")))
        init(0);
    else
        post("unable to get init function from audio lib!");
}

void ad_unload(void)
{
    // Bundles are never unloaded: their code may still be referenced.
    s_audio_bundle = nullptr;
}

// Both outputs are cleared before the checks, so a failed call leaves id 0 and an empty name. A
// non-null filename must have room for MAX_PATH_CHARS characters, since longer names are refused
// before the copy. Folders are accepted too, as only existence is tested.
short path_frompathname(const char* name, short* path, char* filename)
{
    if (path)
        *path = 0;
    if (filename)
        filename[0] = 0;
    if (!name || !*name || std::strlen(name) >= MAX_PATH_CHARS)
        return -1;
    struct stat st;
    if (::stat(name, &st) != 0)
        return -1;
    if (filename)
        std::strcpy(filename, name);
    return 0;
}

// Nothing is opened yet: it returns 0 on every path, and the file's kind only selects the error
// text. A null name or unknown folder id returns without a message.
short dropload(const char* name, short path)
{
    std::string full;
    if (!full_name(name, path, full))
        return 0;
    t_fourcc type = file_type(full);
    if (type == fourcc("JSON") || type == fourcc("TEXT") || type == fourcc("qorb"))
        qor_error("%s: patcher documents cannot be opened yet", last_of(full).c_str());
    else
        qor_error("%s: documents of this kind cannot be opened yet", last_of(full).c_str());
    return 0;
}

// Returns -1 when the name cannot be resolved or no binbuf is available, otherwise the result of
// binbuf_read. The messages are evaluated only after a read that returned 0, and the binbuf is
// freed either way.
short startupfile(const char* name, short path)
{
    std::string full;
    if (!full_name(name, path, full))
        return -1;
    t_binbuf* b = binbuf_new();
    if (!b)
        return -1;
    short err = binbuf_read(b, full.c_str(), 0, 0);
    if (!err)
        binbuf_eval(b, 0, nullptr, nullptr);
    object_free(b);
    return err;
}

short external_load(const char* name, short, t_symbol*)
{
    (void)name;
    return -1;   // plug-in bundles cannot be loaded yet
}

// Tries the application folder, then Yutbek, then the bundle's support folder; the first that
// exists as a folder wins. On failure *path is -1, which folder_of rejects, and a full folder
// table counts as failure too.
short path_sysnameinpath(const char* name, short* path)
{
    if (path)
        *path = -1;
    find_app();
    if (!name || !*name || s_app_folder.empty())
        return -1;
    for (const std::string& candidate : {s_app_folder + "/" + name, s_app_folder + "/Yutbek/" + name,
                                         s_app_contents + "/support/" + name}) {
        if (is_folder(candidate)) {
            short id = register_folder(candidate);
            if (path)
                *path = id;
            return id == -1 ? -1 : 0;
        }
    }
    return -1;
}

// The caller owns the iterator and must give it to path_closefolder, or the directory stream stays
// open.
t_folderiter* path_openfolder(short path)
{
    const std::string* folder = folder_of(path);
    if (!folder)
        return nullptr;
    DIR* dir = ::opendir(folder->c_str());
    if (!dir)
        return nullptr;
    return new t_folderiter{dir, *folder};
}

// Each call yields one entry with 1, and 0 ends the listing. Entries come in directory order,
// unsorted, with subfolders included. The name buffer must hold MAX_FILENAME_CHARS characters, as
// names that would not fit are skipped.
short path_foldernextfile(t_folderiter* iter, t_fourcc* type, char* name, short)
{
    if (!iter || !name)
        return 0;
    while (dirent* e = ::readdir(iter->dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") || !std::strcmp(e->d_name, ".DS_Store"))
            continue;
        if (std::strlen(e->d_name) >= MAX_FILENAME_CHARS)
            continue;
        std::strcpy(name, e->d_name);
        if (type)
            *type = file_type(iter->folder + "/" + e->d_name);
        return 1;
    }
    return 0;
}

// Closes the stream before the record that holds it is deleted; the iterator must not be used
// afterwards. Null is ignored.
void path_closefolder(t_folderiter* iter)
{
    if (!iter)
        return;
    ::closedir(iter->dir);
    delete iter;
}

long packages_subpathcount(const char*)
{
    return 0;
}

QOR_END_C
