// Snapshots: a consolidated copy of the project zipped into one file the user
// names. An ordinary project is cloned into the temporary folder, the clone
// consolidated and zipped by the archive class "qorzlib"; a device project
// is frozen and zipped with its files (project_device.cpp). Main thread only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/files/path_internal.h"
#include "jpatcherlib/patcher/project.h"
#include "jpatcherlib/patcher/project_device.h"
#include "qor/qor.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_systime.h"

namespace {

// The length test comes first: without it the subtraction would wrap around for a text shorter
// than the tail.
bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

QOR_BEGIN_C

void project_snapshot_name(t_project* x, const t_datetime* when, char* offered, char* devicefile)
{
    const bool device = project_is_device(x) != 0;
    // At most 512 characters of the name are used, which limits how much of the buffers it can
    // take.
    std::string base(x->name->s_name, strnlen(x->name->s_name, 512));
    if (device) {
        // Cuts a device name at its suffix, as the suffix is put back after the time stamp:
        // "Synth.aqzd" becomes "Synth".
        const size_t at = base.find(".aqzd");
        if (at != std::string::npos)
            base.resize(at);
    }
    const char* middle = device ? ".aqzd" : "";
    const char* suffix = device ? ".zip" : ".qorzip";
    // Month, day and time are padded to two digits, so seven seconds past 9:05 ends the stamp in
    // 090507. An ordinary project then gets ".qorzip", a device ".aqzd.zip"; devicefile has the
    // same stem and stops at ".aqzd".
    std::snprintf(offered, MAX_PATH_CHARS, "%s_%4d%02d%02d_%02d%02d%02d%s%s", base.c_str(), int(when->year),
                  int(when->month), int(when->day), int(when->hour), int(when->minute), int(when->second), middle,
                  suffix);
    if (devicefile)
        std::snprintf(devicefile, MAX_PATH_CHARS, "%s_%4d%02d%02d_%02d%02d%02d%s", base.c_str(), int(when->year),
                      int(when->month), int(when->day), int(when->hour), int(when->minute), int(when->second),
                      ".aqzd");
}

long project_snapshot(t_project* x)
{
    namespace fs = std::filesystem;
    if (!x || !project_has_path(x))
        return 0;
    const bool device = project_is_device(x) != 0;
    t_datetime now;
    systime_datetime(&now);
    char name[MAX_PATH_CHARS], devicefile[MAX_PATH_CHARS];
    project_snapshot_name(x, &now, name, devicefile);
    const std::string suffix = device ? ".zip" : ".qorzip";
    t_fourcc types[1] = {device ? QOR_FOURCC('z', 'i', 'p', ' ') : QOR_FOURCC('q', 'Z', 'i', 'p')};
    t_fourcc type = types[0];
    short folder = 0;
    // Leaving the dialog without a choice returns 0, like a project without a folder: nothing was
    // done and no error is reported.
    if (saveasdialog_extended(name, &folder, &type, types, 1) != 0)
        return 0;
    std::string chosen = name;
    // Guarantees the suffix, so the subtraction below cannot wrap. "take.qorzip" gives the clone
    // the name "take".
    if (!ends_with(chosen, suffix))
        chosen += suffix;
    const std::string snapname = chosen.substr(0, chosen.size() - suffix.size());
    char dest[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(folder, chosen.c_str(), dest) != 0) {
        object_error(&x->p_ob, "%s: could not make a snapshot in the chosen folder", x->name->s_name);
        return -1;
    }
    // The device file inside the zip keeps the name built from the project, even if the user typed
    // another name for the zip.
    if (device) {
        const long r = project_freezedevice_and_ziptofile(x, devicefile, folder, dest);
        if (r)
            object_error(&x->p_ob, "%s: could not create device project snapshot", x->name->s_name);
        return r;
    }
    // Consolidating changes a project, so it is done to a clone and the open project stays as it
    // is.
    t_project* clone = project_clone(x, snapname.c_str(), path_tempfolder());
    if (!clone) {
        object_error(&x->p_ob, "%s: could not copy the project for a snapshot", x->name->s_name);
        return -1;
    }
    const long consolidated = project_consolidate(clone, 1, 0);
    char clonepath[MAX_PATH_CHARS] = "";
    // The path is read while the clone still exists. The object is freed before zipping, but its
    // folder on disk remains.
    path_toabsolutesystempath(clone->folder, "", clonepath);
    object_free(clone);
    if (consolidated != 0) {
        object_error(&x->p_ob, "%s: the snapshot's copy could not be consolidated; it is left in %s",
                     x->name->s_name, clonepath);
        return -1;
    }
    std::string folderpath = clonepath;
    // Trailing slashes are dropped, though a lone "/" is kept.
    while (folderpath.size() > 1 && folderpath.back() == '/')
        folderpath.pop_back();
    auto* zip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("qorzlib")));
    const t_atom_long answer =
        zip ? reinterpret_cast<t_atom_long>(
                  object_method(zip, gensym("qorzip"), gensym(folderpath.c_str()), gensym(dest)))
            : -1;
    if (zip)
        object_free(zip);
    if (answer != 0) {
        // the consolidated copy stays where the user can zip it
        object_error(&x->p_ob, "%s: could not zip the snapshot; the consolidated copy is in %s", x->name->s_name,
                     folderpath.c_str());
        return -1;
    }
    std::error_code ec;
    // This form of remove_all reports through ec instead of throwing. A leftover copy does not
    // turn a finished snapshot into a failure.
    fs::remove_all(folderpath, ec);
    return 0;
}

QOR_END_C
