// Keeping a project folder in order on disk: every project file in the folder
// of its category, duplicates merged (only when their contents are equal) or
// set aside, empty category folders removed, watchers on the folders; and
// consolidation, which brings every item's file into the project and sets
// everything else aside in "_DeletedItems". Every move and copy of one run is
// journalled: when one fails, the run stops, what moved is put back and the
// failure is reported, so a run either completes or leaves every file where
// it was. Main thread only.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/path_internal.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_systime.h"

namespace {

namespace fs = std::filesystem;

// Normally null. When set, it is asked before each journalled move and copy, and a result other
// than 0 makes that step fail, which lets the undo path run without a real disk error.
t_project_failhook s_failhook = nullptr;

// The position is also the index into the project's watchers. The empty name at 0 stands for the
// project folder itself, and the size must match the loop in project_filewatchers_start.
const char* const k_watched[6] = {"", "patchers", "media", "data", "code", "other"};

// Returns the folder's system path, or an empty string for folder 0 or one that can't be resolved.
// Trailing slashes go, so that "/a/Song/" and "/a/Song" compare alike in the prefix tests of
// project_consolidate; a lone "/" stays.
std::string folder_path(short folder)
{
    char full[MAX_PATH_CHARS];
    if (!folder || path_toabsolutesystempath(folder, "", full) != 0)
        return {};
    std::string s = full;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool never_touched_file(const std::string& name)
{
    // The project file is matched anywhere in the name, so "Song.qorproj.bak" is left alone too.
    return name.empty() || name[0] == '.' || name == "openactions.txt" || name.find(".qorproj") != std::string::npos;
}

bool never_touched_folder(const std::string& name)
{
    // rfind with position 0 is a test for a prefix, so "duplicates" and "duplicates_old" both
    // match. Without these names, a run would collect what earlier runs had set aside.
    return name == ".git" || name == ".svn" || name == "_DeletedItems" || name == "_ConsolidateTemp" ||
           name.rfind("discarded", 0) == 0 || name.rfind("duplicates", 0) == 0;
}

// Sizes are compared first, then the bytes in blocks of 65536. A file of 70000 bytes takes two
// reads, of 65536 and 4464, the second of which reaches the end. Two empty files are equal.
bool same_contents(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    char ba[65536], bb[65536];
    while (fa && fb) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, static_cast<size_t>(fa.gcount())) != 0)
            return false;
    }
    // Both must have stopped at the end of the file: one that could not be opened or read gives
    // false, so unread data is not taken for a duplicate.
    return fa.eof() && fb.eof();
}

// The moves and copies of one run, undone in reverse order on failure.
struct Journal {
    // The two flags tell undo how to reverse the step. A made folder has the same path in both
    // fields.
    struct Step {
        fs::path from, to;
        bool copy;
        bool madefolder;
    };
    std::vector<Step> steps;
    // Path of the step that failed, for the error message; for a folder it is the one that could
    // not be made.
    std::string failed;

    // A folder that already exists is not journalled, so undo won't remove it. One level is made
    // at a time, so parents must be made first.
    bool mkdir(const fs::path& p)
    {
        std::error_code ec;
        if (fs::is_directory(p, ec))
            return true;
        if (!fs::create_directory(p, ec)) {
            failed = p.string();
            return false;
        }
        steps.push_back({p, p, false, true});
        return true;
    }
    bool move(const fs::path& from, const fs::path& to)
    {
        std::error_code ec;
        // The rename runs only if the hook lets it; the comma then tests the error code that it
        // left.
        if ((s_failhook && s_failhook(from.c_str(), to.c_str())) ||
            (fs::rename(from, to, ec), ec)) {
            failed = from.string();
            return false;
        }
        steps.push_back({from, to, false, false});
        return true;
    }
    bool copy(const fs::path& from, const fs::path& to)
    {
        std::error_code ec;
        // An existing target is a failure. Undo deletes the target of a copy, so it must be a file
        // that this run created.
        if ((s_failhook && s_failhook(from.c_str(), to.c_str())) || fs::exists(to, ec) ||
            !fs::copy_file(from, to, ec)) {
            failed = from.string();
            return false;
        }
        steps.push_back({from, to, true, false});
        return true;
    }
    void undo()
    {
        std::error_code ec;
        // Backwards, because files must leave a folder before it can be removed: after making A
        // and moving f into it, f goes back first and then the empty A goes. Errors are ignored,
        // so that one stuck step doesn't stop the rest.
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->madefolder)
                fs::remove(it->to, ec);   // only when still empty
            else if (it->copy)
                fs::remove(it->to, ec);
            else
                fs::rename(it->to, it->from, ec);
        }
        steps.clear();
    }
};

t_dataspec* item_named(t_project* x, const std::string& name)
{
    t_dataspec* item = nullptr;
    return project_itemname_is_unique(x, name.c_str(), &item) ? nullptr : item;
}

const char* category_of_file(const std::string& name, const fs::path& folder)
{
    short p = 0;
    char n[MAX_FILENAME_CHARS];
    t_symbol* kind = nullptr;
    // If the path or its kind can't be determined, the file is treated as plain "file". The result
    // is null only when the kind has no category, and such files stay where they are.
    if (path_frompathname((folder / name).c_str(), &p, n) != 0 || filekind_getname(n, p, &kind) != 0 || !kind)
        kind = gensym("file");
    t_project_category* c = project_category_for_filekind(kind->s_name);
    return c ? c->name->s_name : nullptr;
}

// Carries one organizing run. pass walks the tree and queues what is out of place, place moves a
// queued file to its category or settles a name clash, and both stop at the first false.
// project_organize fills the fields by position, so their order matters.
struct Organizer {
    t_project* x;
    fs::path root;
    std::string timestamp;
    bool all;
    Journal journal;
    // Becomes true as soon as a queued entry is handled, even if place then only reports a clash
    // and leaves the file.
    bool moved = false;

    struct Queued {
        fs::path path;
        std::string category;   // empty: a folder to delete when empty
    };

    // Returns false when a move failed (the journal names it).
    bool pass(const fs::path& folder, const std::string& foldername)
    {
        // Work is queued and done after the scan, and the entries are read into a list beforehand,
        // because moving files while iterating would change the folder underneath. Sorting makes
        // the outcome independent of the order in which the disk lists them.
        std::vector<Queued> queue;
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        for (const auto& e : fs::directory_iterator(folder, ec))
            entries.push_back(e);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& e : entries) {
            const std::string name = e.path().filename().string();
            if (e.is_directory(ec)) {
                if (never_touched_folder(name))
                    continue;
                // Subfolders come first, so one emptied by its own pass can be queued for removal
                // here.
                if (!pass(e.path(), name))
                    return false;
                if (project_folderinproject(x, name.c_str()) && fs::is_empty(e.path(), ec))
                    queue.push_back({e.path(), {}});
                continue;
            }
            // Unless all is set, files that are not items of the project are left alone.
            if (never_touched_file(name) || (!all && !item_named(x, name)))
                continue;
            const char* cat = category_of_file(name, folder);
            // Only the name of the containing folder is compared: a file whose category is "media"
            // stays in any folder called "media", even a nested one.
            if (cat && name != "" && std::string(cat) != foldername)
                queue.push_back({e.path(), cat});
        }
        for (const Queued& q : queue) {
            moved = true;
            if (q.category.empty()) {
                fs::remove(q.path, ec);   // only an empty folder goes
                continue;
            }
            if (!place(q.path, q.category))
                return false;
        }
        return true;
    }

    bool place(const fs::path& file, const std::string& category)
    {
        const std::string name = file.filename().string();
        t_dataspec* item = item_named(x, name);
        // The watcher looks at the old place, so it is dropped before the file moves.
        if (item && item->watcher) {
            filewatcher_free(item->watcher);
            item->watcher = nullptr;
        }
        const fs::path target = root / category;
        if (!journal.mkdir(target))
            return false;
        std::error_code ec;
        const fs::path dest = target / name;
        if (!fs::exists(dest, ec))
            return journal.move(file, dest);
        if (fs::is_regular_file(dest, ec) && same_contents(file, dest)) {
            object_warn(&x->p_ob, "Multiple identical files named %s were found in the project folder. Merged to %s.",
                        name.c_str(), category.c_str());
            // the same bytes are there already: this copy goes aside rather than over it
            return set_aside(file);
        }
        // Same name, different contents: the copy in the category folder stays and the one in the
        // root gives way.
        if (file.parent_path() == root) {
            if (!set_aside(file))
                return false;
            object_warn(&x->p_ob,
                        "Multiple files named %s were found in the project folder. The copy in the root was disabled "
                        "to %s.",
                        name.c_str(), timestamp.c_str());
            return true;
        }
        object_bug(&x->p_ob,
                   "Multiple files named %s were found in the project folder (this one in %s). Please remove or rename "
                   "any unused copies.",
                   name.c_str(), category.c_str());
        // A clash from another subfolder is reported and left alone. It is no failure, so the run
        // goes on and nothing is undone.
        return true;
    }

    bool set_aside(const fs::path& file)
    {
        const fs::path dup = root / "duplicates";
        // The folders are made one level after the other, and the first failure skips the rest.
        return journal.mkdir(dup) && journal.mkdir(dup / timestamp) &&
               journal.move(file, dup / timestamp / file.filename());
    }
};

std::string timestamp_name()
{
    t_datetime d;
    systime_datetime(&d);
    char text[64];
    // Leading zeros keep the fields the same width, month 3 becoming "03", so the folders sort by
    // time.
    snprintf(text, sizeof text, "duplicates_%.4u-%.2u-%.2u_%.2u-%.2u-%.2u", d.year, d.month, d.day, d.hour, d.minute,
             d.second);
    return text;
}

}  // namespace

QOR_BEGIN_C

void project_setfailhook(t_project_failhook hook)
{
    s_failhook = hook;
}

// Returns the folder of a category, creating it when needed, or 0 without a category, without a
// project folder or when creation fails.
short project_getpathforcategory(t_project* x, t_project_category* category)
{
    if (!category || !project_has_path(x))
        return 0;
    char name[MAX_FILENAME_CHARS];
    string_tolower(category->name->s_name, name);
    short sub = 0;
    if (path_getpath(x->folder, name, &sub) == 0)
        return sub;
    // Stopped so that creating the folder doesn't come back as a change to the project. The
    // restart also begins to watch the new folder if it is one of k_watched.
    project_filewatchers_stop(x);
    if (path_createfolder(x->folder, name, &sub) != 0)
        sub = 0;
    project_filewatchers_start(x);
    return sub;
}

short project_copylocalfile(t_project* x, t_project_category* category, const char* name, short fromfolder,
                            short* out)
{
    if (out)
        *out = 0;
    const short to = project_getpathforcategory(x, category);
    if (!to || path_copyfile(fromfolder, name, to, name) != 0)
        return -1;
    if (out)
        *out = to;
    // Rebuilt so that lookups can find the new copy.
    project_searchpath_rebuild(x);
    return 0;
}

// Can be called again at any time: it reuses watchers, makes those whose folder has appeared and
// frees those whose folder has gone. It does nothing while autoorganize is off or the project has
// no folder.
void project_filewatchers_start(t_project* x)
{
    if (!x->autoorganize || !project_has_path(x))
        return;
    for (int i = 0; i < 6; ++i) {
        const bool exists = i == 0 || path_exists(x->folder, k_watched[i]);
        if (!exists) {
            if (x->watchers[i])
                filewatcher_free(x->watchers[i]);
            x->watchers[i] = nullptr;
            continue;
        }
        if (!x->watchers[i])
            x->watchers[i] = filewatcher_new(&x->p_ob, x->folder, k_watched[i]);
        if (x->watchers[i])
            filewatcher_start(x->watchers[i]);
    }
}

// The watchers are kept for the next start; project_filewatchers_free is the call that gives them
// up.
void project_filewatchers_stop(t_project* x)
{
    for (void* w : x->watchers)
        if (w)
            filewatcher_stop(w);
}

void project_filewatchers_free(t_project* x)
{
    for (auto& w : x->watchers) {
        if (w)
            filewatcher_free(w);
        w = nullptr;
    }
}

// Returns 1 when entries were handled, 0 when there was nothing to do and -1 when a move failed
// and the journal was undone.
long project_organize(t_project* x, long all)
{
    if (!project_has_path(x))
        return 0;
    const std::string root = folder_path(x->folder);
    if (root.empty())
        return 0;
    // From here on each way out must start the watchers again. Without the stop, the run's own
    // moves would be reported as changes and call for another run.
    project_filewatchers_stop(x);
    Organizer o{x, root, timestamp_name(), all != 0, {}, false};
    if (!o.pass(o.root, x->name->s_name)) {
        o.journal.undo();
        object_error(&x->p_ob, "project %s: could not move %s while organizing the project folder; every file was put back",
                     x->name->s_name, o.journal.failed.c_str());
        project_filewatchers_start(x);
        return -1;
    }
    if (o.moved) {
        // The search path comes first, as the items are looked up through it.
        project_searchpath_rebuild(x);
        project_update_dataspecs(x);
    }
    project_filewatchers_start(x);
    return o.moved ? 1 : 0;
}

void project_organize_setup(t_project* x, long all)
{
    // project_organize restarts the watchers itself; with the option off they are freed
    // altogether.
    if (x->autoorganize)
        project_organize(x, all);
    else
        project_filewatchers_free(x);
}

t_errorcode project_autoorganize_attr_set(t_project* x, void*, long argc, t_atom* argv)
{
    if (argc && argv) {
        x->autoorganize = atom_getlong(argv) ? 1 : 0;
        project_organize_setup(x, 0);
    }
    return QOR_ERR_NONE;
}

void project_filechanged(t_project* x, const char* name)
{
    // A name means one changed file: its dependencies are read again, listeners are told and the
    // view is updated. Without a name the folder as a whole changed.
    if (name && name[0]) {
        if (t_dataspec* item = item_named(x, name)) {
            project_update_dependencies_forspec(x, item);
            // Lives on the stack, so a receiver may use it only during the notification.
            t_project_itemref ref = {item->name, 0, item->folder};
            object_notify(x, gensym("modified"), &ref);
            project_update_projectview(x);
        }
        return;
    }
    // A result of 1 means that search path and watchers were already renewed. After 0 or -1, or
    // with the option off, it is done below.
    if (x->autoorganize && project_organize(x, 0) == 1)
        return;
    project_filewatchers_stop(x);
    project_searchpath_rebuild(x);
    project_filewatchers_start(x);
}

short project_managefolders(t_project* x)
{
    const std::string root = folder_path(project_has_path(x) ? x->folder : 0);
    std::error_code ec;
    // An empty root, for a project without a folder, skips the loop. Only empty category folders
    // are removed.
    for (long c = 0; !root.empty() && c < project_getnumcategories(); ++c) {
        char name[MAX_FILENAME_CHARS];
        string_tolower(project_getcategoryreference(c)->name->s_name, name);
        const fs::path p = fs::path(root) / name;
        if (fs::is_directory(p, ec) && fs::is_empty(p, ec))
            fs::remove(p, ec);
    }
    return x->folder;
}

long project_consolidate(t_project* x, long consolidate, long snapshot)
{
    // A snapshot is a separate job: it returns before patchers are closed or files moved.
    if (snapshot)
        return project_snapshot(x);
    if (!project_has_path(x))
        return 0;
    const fs::path root = folder_path(x->folder);
    // 1. the project's patchers close first; one that refuses stops everything
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; i < project_getnumitems(x, c); ++i) {
            t_dataspec* item = project_getitem(x, c, i);
            if (item->watcher) {
                filewatcher_free(item->watcher);
                item->watcher = nullptr;
            }
            if (!item->patcher)
                continue;
            t_object* p = item->patcher;
            // Forgotten and detached before "wclose", so project_notify doesn't see this patcher
            // go and can't free the project in the middle of the run. The count is therefore
            // lowered by hand, and reopen remembers to open it again.
            item->patcher = nullptr;
            object_detach_byptr(x, p);
            object_method(p, gensym("wclose"));
            item->reopen = 1;
            if (x->openpatchers > 0)
                --x->openpatchers;
        }
    const char wasorganizing = x->autoorganize;
    // While this is 0, project_filewatchers_start returns at once, so nothing can organize files
    // that are only half way. The old value comes back after the run.
    x->autoorganize = 0;
    project_filewatchers_free(x);
    Journal j;
    const fs::path temp = root / "_ConsolidateTemp";
    std::error_code ec;
    // The first step in the journal, so undo removes this folder last, when the files have left
    // it.
    bool ok = j.mkdir(temp);
    // 3. everything but the never-touched names into the temporary folder
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(root, ec))
        entries.push_back(e.path());
    for (const fs::path& e : entries) {
        const std::string name = e.filename().string();
        const bool dir = fs::is_directory(e, ec);
        // The temporary folder may itself be among the entries and is skipped by its name. After a
        // failure the remaining entries are passed over.
        if (!ok || (dir ? never_touched_folder(name) : never_touched_file(name)))
            continue;
        ok = j.move(e, temp / name);
    }
    // Searches the whole temporary tree for the first regular file of that name, on each call
    // afresh because files keep leaving it. Returns an empty path when nothing is found or the run
    // has failed.
    auto find_in_temp = [&](const std::string& name) -> fs::path {
        for (auto it = fs::recursive_directory_iterator(temp, ec); ok && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == name && it->is_regular_file(ec))
                return it->path();
        return {};
    };
    // The files now lie in the temporary folder, and the lookups below have to find them there.
    project_searchpath_rebuild(x);
    for (long c = 0; ok && c < PROJECT_NUMCATEGORIES; ++c) {
        for (long i = 0; ok && i < project_getnumitems(x, c); ++i) {
            t_dataspec* item = project_getitem(x, c, i);
            // Neither an embedded nor a missing item has a file that could be brought in.
            if (item->folder == PROJECT_EMBEDDED_PATH || item->missing)
                continue;
            char lower[MAX_FILENAME_CHARS];
            string_tolower(project_getcategoryreference(c)->name->s_name, lower);
            const fs::path dest = root / lower / item->name;
            const fs::path intemp = find_in_temp(item->name);
            if (consolidate) {
                char name[MAX_PATH_CHARS];
                short at = 0;
                long loc = item->local;
                const bool found = project_locate_dataspec(x, item, name, &at, &loc) == 0;
                const std::string where = folder_path(at);
                // A located file is outside when its folder doesn't begin with the temporary
                // folder's path. It is copied, so the original stays; if the project has its own
                // copy in the temporary folder, that one is moved back instead.
                const bool outside = found && where.rfind(temp.string(), 0) != 0;
                ok = j.mkdir(root / lower);
                if (ok && outside && intemp.empty())
                    ok = j.copy(fs::path(where) / name, dest);
                else if (ok && !intemp.empty())
                    ok = j.move(intemp, dest);
                if (ok) {
                    item->local = 1;
                    item->localchanged = 0;
                    // The file now lies in its category folder, so no separate folder is recorded.
                    item->folder = 0;
                }
            } else {
                // a global copy makes the item global; else the project's own copy stays
                char name[MAX_PATH_CHARS];
                strncpy_zero(name, item->name, MAX_PATH_CHARS);
                short at = 0;
                if (project_locatefile_extended(name, &at, nullptr, nullptr, 0, 0) == 0 && at &&
                    folder_path(at).rfind(root.string(), 0) != 0) {
                    // The project's own copy is not moved back in this case, so it remains in the
                    // temporary folder and ends in "_DeletedItems".
                    item->local = 0;
                } else if (!intemp.empty()) {
                    ok = j.mkdir(root / lower) && j.move(intemp, dest);
                }
                item->localchanged = 0;
            }
        }
    }
    // 6. what is left in the temporary folder goes aside
    if (ok) {
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(temp, ec))
            left.push_back(e.path());
        if (!left.empty())
            ok = j.mkdir(root / "_DeletedItems");
        for (const fs::path& e : left) {
            if (!ok)
                break;
            // If an earlier run left a "kick.wav" there, this one becomes "kick.wav-1", then
            // "kick.wav-2", so older files are kept.
            fs::path dest = root / "_DeletedItems" / e.filename();
            for (int n = 1; fs::exists(dest, ec); ++n)
                dest = root / "_DeletedItems" / (e.filename().string() + "-" + std::to_string(n));
            ok = j.move(e, dest);
        }
    }
    if (!ok) {
        // Undone before the rebuild below, so the items are looked up where their files are again.
        j.undo();
        object_error(&x->p_ob, "project %s: could not move or copy %s while %s; every file was put back",
                     x->name->s_name, j.failed.c_str(), consolidate ? "consolidating" : "deconsolidating");
    } else {
        // Empty by now, since what was left has been moved out.
        fs::remove(temp, ec);
    }
    project_searchpath_rebuild(x);
    project_update_dataspecs(x);
    // Restored before project_organize_setup, which tests this flag to choose between organizing
    // and freeing the watchers.
    x->autoorganize = wasorganizing;
    if (wasorganizing)
        project_organize_setup(x, 0);
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (long i = 0; i < project_getnumitems(x, c); ++i) {
            t_dataspec* item = project_getitem(x, c, i);
            // Runs after success and failure alike, so the patchers closed at the start come back
            // in both cases, read from wherever their files now are.
            if (item->reopen) {
                item->reopen = 0;
                project_open_dataspec(x, item);
            }
        }
    project_update_projectview(x);
    return ok ? 0 : -1;
}

QOR_END_C
