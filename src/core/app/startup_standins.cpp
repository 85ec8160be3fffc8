// Least stand-ins (see startup_standins.h). Main thread.
#include "core/app/startup_standins.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/app/startup.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"

namespace {

// find_app assigns both strings again at each call of app_folderpath, app_contentspath or ad_load.
// The pointers the first two return point into them, so copy the text instead of keeping the
// pointer.
std::string s_app_folder;
std::string s_app_contents;
void* s_audio_bundle = nullptr;
void (*s_filepreferences_initclass)(void) = nullptr;

bool is_folder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits the bundle path: "/opt/Qor.app" gives "/opt" and "/opt/Qor.app/Contents", while
// "/Qor.app" gives "/" as its folder. When it returns early the strings keep their earlier values,
// which are empty at first.
void find_app()
{
    t_fileref app;
    if (fileref_fromapp(&app) != 0 || !app.f_ref.r_path)
        return;
    std::string bundle = app.f_ref.r_path;
    // The size test comes first, as size() - 4 would wrap around for a shorter path.
    if (bundle.size() <= 4 || bundle.compare(bundle.size() - 4, 4, ".app") != 0)
        return;   // an executable in no bundle: no application folders
    const size_t slash = bundle.rfind('/');
    s_app_folder = slash == std::string::npos || slash == 0 ? std::string("/") : bundle.substr(0, slash);
    s_app_contents = bundle + "/Contents";
}

// The full system path of a file of a folder id.
bool full_name(const char* name, short path, std::string& out)
{
    char text[MAX_PATH_CHARS];
    if (!name || path_toabsolutesystempath(path, name, text) != 0)
        return false;
    out = text;
    return true;
}

}  // namespace

QOR_BEGIN_C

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

void filepreferences_initclass(void)
{
    if (s_filepreferences_initclass)
        s_filepreferences_initclass();
}

void filepreferences_setinitclass(void (*initclass)(void))
{
    s_filepreferences_initclass = initclass;
}

// Each failure posts its own message and returns, so start-up goes on without audio.
void ad_load(void)
{
    find_app();
    std::string frameworks = s_app_contents.empty() ? std::string() : s_app_contents + "/Frameworks";
    if (frameworks.empty() || !is_folder(frameworks)) {
        post("unable to get frameworks URL to load audio lib!");
        return;
    }
    std::string lib = frameworks + "/QorAudioAPI.framework/libQorAudioAPI.so.1";
    // RTLD_NOW resolves the library's symbols here, so a missing one fails the load instead of a
    // later call; RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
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

// Reads by full system path, which is why the folder id given to binbuf_read is 0. The result is
// the read error, or -1 without a path or buffer; what the evaluated messages do is not reported.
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

QOR_END_C
