// The class "workspace": "revealinfinder" (path id, file name symbol) shows
// the item in the desktop's file manager; an empty name shows the folder
// itself. The freedesktop FileManager1 service on the session bus is asked
// first; without one, "xdg-open" opens the item's folder. Main thread; one
// object per command, freed right after it.
#include "workspace.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include <gio/gio.h>

#include "qor/qor.h"

extern char** environ;

namespace {

t_class* s_workspace_class = nullptr;

bool ask_file_manager(const std::string& path, bool isfolder)
{
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        g_clear_error(&err);
        return false;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool shown = false;
    if (uri) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", uri);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            isfolder ? "ShowFolders" : "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);   // a file manager not running yet may be started
        shown = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
        g_clear_error(&err);
        g_free(uri);
    }
    g_object_unref(bus);
    return shown;
}

// xdg-open of the folder; its exit status (127 when it cannot be run).
int open_folder(const std::string& folder)
{
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
    int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (err != 0)
        return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

void m_revealinfinder(t_object*, t_ptr_int path, t_symbol* name)
{
    char vol[MAX_PATH_CHARS];
    char sys[MAX_PATH_CHARS];
    if (path_topathname(static_cast<short>(path), nullptr, vol) != 0 ||
        path_nameconform(vol, sys, pathstyle_native, pathtype_system) != 0) {
        object_error(nullptr, "workspace: revealinfinder: no folder has path id %d", static_cast<int>(path));
        return;
    }
    std::string item = sys;
    const bool isfolder = !name || !name->s_name[0];
    if (!isfolder)
        item += (item.empty() || item.back() != '/' ? "/" : "") + std::string(name->s_name);
    workspace_reveal(item.c_str(), isfolder);
}

void* workspace_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_workspace_class);
}

}  // namespace

QOR_BEGIN_C

long workspace_reveal(const char* syspath, long isfolder)
{
    if (!syspath || !*syspath)
        return -1;
    const std::string path = syspath;
    if (ask_file_manager(path, isfolder != 0))
        return 0;
    std::string folder = path;
    if (!isfolder) {
        const size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    const int status = open_folder(folder);
    if (status == 0)
        return 0;
    if (status == 127)
        object_error(nullptr, "workspace: can't show %s: no file manager on the session bus and no xdg-open", syspath);
    else
        object_error(nullptr, "workspace: can't show %s: xdg-open failed (%d)", syspath, status);
    return -1;
}

void workspace_class_init(void)
{
    if (s_workspace_class)
        return;
    t_class* c = class_new("workspace", reinterpret_cast<method>(reinterpret_cast<void*>(workspace_new)), nullptr, sizeof(t_object), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void*>(m_revealinfinder)), "revealinfinder", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_workspace_class = c;
}

QOR_END_C
