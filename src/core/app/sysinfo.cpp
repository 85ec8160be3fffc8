// System information: the application's file name and name, read once at
// start-up. Main thread.
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/app/appsteps.h"
#include "core/app/startup_standins.h"
#include "qor/qor_symbol.h"

QOR_BEGIN_C

char g_qor_appfilename[512] = "Qor.app";

namespace {
char s_versiontext[256] = "";
}

// A null text empties the version, and a longer one is cut to 255 characters.
void sysinfo_setversiontext(const char* text)
{
    std::snprintf(s_versiontext, sizeof s_versiontext, "%s", text ? text : "");
}

const char* sysinfo_getversiontext(void)
{
    return s_versiontext;
}

// out needs room for 512 bytes; a null out is ignored.
void sysabout_getversion(char* out)
{
    if (out)
        std::snprintf(out, 512, "%s %s", "Version", s_versiontext);
}

// Scanning stops at the first character that does not fit, so a release of "6.8.0-45-generic"
// gives 6.8.0. If uname fails the numbers stay 0 and the machine is empty. The text is overwritten
// by the next call.
const char* sysinfo_getosversion(void)
{
    static char text[512];
    int major = 0, minor = 0, bugfix = 0;
    struct utsname u {};
    const bool named = uname(&u) == 0;
    if (named)
        std::sscanf(u.release, "%d.%d.%d", &major, &minor, &bugfix);
    std::snprintf(text, sizeof text, "Linux Version %d.%d.%d %s", major, minor, bugfix, named ? u.machine : "");
    return text;
}

void sysinfo_acquire(void)
{
    std::string contents = app_contentspath();
    // Nine is the length of "/Contents": "/opt/Qor.app/Contents" becomes "/opt/Qor.app" and then
    // "Qor.app". Without a bundle, or with a name that does not fit, the built-in name stays.
    if (contents.size() > 9) {   // ".../Name.app/Contents"
        std::string bundle = contents.substr(0, contents.size() - 9);
        size_t slash = bundle.find_last_of('/');
        std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
        if (!name.empty() && name.size() < sizeof g_qor_appfilename)
            std::strcpy(g_qor_appfilename, name.c_str());
    }
}

// Only a last suffix of exactly ".app" is cut, so "My.Tool.app" gives "My.Tool". Both buffers are
// 512 bytes, so the copy fits.
const char* sysinfo_appname(void)
{
    static char name[512];
    std::strcpy(name, g_qor_appfilename);
    if (char* dot = std::strrchr(name, '.'); dot && !std::strcmp(dot, ".app"))
        *dot = 0;
    return name;
}

// Must follow sysinfo_acquire, or the symbol is bound to the built-in name.
void sysinfo_getappname(void)
{
    gensym("__#appname#__")->s_thing = gensym(sysinfo_appname());
}

QOR_END_C
