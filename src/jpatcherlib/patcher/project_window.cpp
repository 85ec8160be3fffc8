// The project window and the project's commands: the window (a patcher with
// the project view box and the details area, made by the interface layer
// through a hook), its layout, the details text of the selected item, the
// commands of the class with their enable tests, the inspector's settings,
// new projects from the menu, zipped projects, adding existing and new
// files, "openactions.txt", and the project file written again after every
// change the user makes. Main thread only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/app/qorobject.h"
#include "core/files/path_internal.h"
#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_attr.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_strings.h"
#include "core/object/prelude.h"

namespace {

// Shows, lays out and closes a project's window, answers its commands and saves the project after
// edits. What the user sees is made by the functions in s_hooks, shared by all projects; each hook
// is tested before it is called, so with none set the commands still run but no window is made
// here. project_vis makes and attaches the window, project_layout_window places its boxes from
// viewrect and detailsvisible, and project_unvis and project_window_free detach before they close
// or free it. Edits end in project_changed, which decides whether the file may be written.
// project_addwindowmessages connects messages and commands to the class.
t_project_windowhooks s_hooks = {};

constexpr t_fourcc k_fold = QOR_FOURCC('f', 'o', 'l', 'd');
constexpr t_fourcc k_json = QOR_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc k_text = QOR_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc k_qprj = QOR_FOURCC('q', 'P', 'r', 'j');
constexpr t_fourcc k_qzip = QOR_FOURCC('q', 'Z', 'i', 'p');
// Height of the details area at the bottom of the window. project_layout_window takes it off the
// project view while details are shown; the offsets 118 and 117 used there go with this 120 and
// must change with it.
constexpr long k_detailsheight = 120;

// Turns a typed function into the generic method pointer the class tables take. The cast drops the
// signature, so the compiler no longer checks that a function's parameters match what its message
// or command passes.
template <typename F> method fn(F f)
{
    return qor::fn_cast<method>(f);
}

// Null both when there is no window and when the window has no view yet, so callers test this one
// result.
t_object* firstview(t_project* x)
{
    return x->window ? jpatcher_get_firstview(x->window) : nullptr;
}

// The view's rectangle ("rect": x, y, width, height) into viewrect.
bool take_viewrect(t_project* x)
{
    t_object* view = firstview(x);
    if (!view)
        return false;
    long ac = 0;
    t_atom* av = nullptr;
    bool changed = false;
    // The rectangle is used only if the attribute could be read and gave at least four atoms;
    // otherwise viewrect stays as it was.
    if (object_attr_getvalueof(view, gensym("rect"), &ac, &av) == QOR_ERR_NONE && ac >= 4) {
        const t_rect r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        changed = r.x != x->viewrect.x || r.y != x->viewrect.y || r.width != x->viewrect.width ||
                  r.height != x->viewrect.height;
        // A rectangle without area is not stored, so viewrect keeps the last usable size for the
        // layout. The return value can still be true in that case, since it only tells that the
        // two rectangles differ.
        if (r.width > 0 && r.height > 0)
            x->viewrect = r;
    }
    // The attribute call allocated the atoms for us, so they are freed here even when there were
    // too few of them to use.
    if (av)
        sysmem_freeptr(av);
    return changed;
}

void set_rect(t_object* box, double bx, double by, double bw, double bh)
{
    t_atom r[4];
    atom_setfloat(r, bx);
    atom_setfloat(r + 1, by);
    atom_setfloat(r + 2, bw);
    atom_setfloat(r + 3, bh);
    object_attr_setvalueof(box, gensym("patching_rect"), 4, r);
}

// Ends the project's ties to its window without closing it. The view must be detached first,
// because firstview finds it through x->window. Callers that still want to close or free the
// window have to copy the pointer before calling this.
void forget_window(t_project* x)
{
    if (t_object* view = firstview(x))
        object_detach_byptr(x, view);
    if (x->window)
        object_detach_byptr(x, x->window);
    x->window = nullptr;
    x->view = nullptr;
    x->details_text = x->details_frame = nullptr;
}

// ---- details ----

void append(std::string& out, const char* fmt, const char* a, const char* b = "", const char* c = "")
{
    // One piece holds at most 4095 characters; snprintf cuts longer text instead of overrunning
    // the buffer. Formats may use fewer than three %s, since printf functions ignore surplus
    // arguments.
    char piece[4096];
    std::snprintf(piece, sizeof piece, fmt, a, b, c);
    out += piece;
}

// Lets the details text box escape a string, so that names containing markup characters don't
// disturb the tags built around them. Without a box, or if it gives no answer, the text comes back
// unchanged.
const char* escaped(t_project* x, const char* text)
{
    if (!x->details_text)
        return text;
    auto* e = static_cast<const char*>(object_method(x->details_text, gensym("escapedtext"), text));
    return e ? e : text;
}

// ---- commands ----

t_errorcode acted(t_atom* rv)
{
    // The return atom is optional. When the caller passes one, it is set to 1 to tell that the
    // command was carried out.
    if (rv)
        atom_setlong(rv, 1);
    return QOR_ERR_NONE;
}

long en_always(t_project*, t_symbol*)
{
    return 1;
}

// Always enabled; its check mark shows whether the details area is shown.
long en_showitemdetails(t_project* x, t_symbol* command)
{
    if (s_hooks.commandstate)
        s_hooks.commandstate(command, x->detailsvisible ? 1 : 0);
    return 1;
}

// Enable test for commands that need a project folder on disk; without one they are disabled.
long en_haspath(t_project* x, t_symbol*)
{
    return project_has_path(x) ? 1 : 0;
}

t_errorcode cmd_showprojectfolder(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    project_toolbar_showprojectfolder(x);
    return acted(rv);
}

t_errorcode cmd_showprojectinspector(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_atom a;
    // The inspector is given the project object itself as its only argument, so it edits the
    // attributes of this project.
    atom_setobj(&a, &x->p_ob);
    object_new_typed(gensym("nobox"), gensym("singleinspector"), 1, &a);
    return acted(rv);
}

t_errorcode cmd_projectsearchpaths(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    // The window is made on first use and kept in searchpath_window; later calls skip this block
    // and only show it again.
    if (!x->searchpath_window && s_hooks.makesearchpathwindow) {
        x->searchpath_window = s_hooks.makesearchpathwindow(x);
        if (x->searchpath_window) {
            object_attach_byptr_register(x, x->searchpath_window, gensym("nobox"));
            object_attr_setsym(x->searchpath_window, gensym("title"), gensym("Project Search Paths"));
        }
    }
    if (x->searchpath_window && s_hooks.showsearchpathwindow)
        s_hooks.showsearchpathwindow(x->searchpath_window);
    return acted(rv);
}

t_errorcode cmd_showopenactions(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    project_openactions_open(x);
    return acted(rv);
}

t_errorcode cmd_consolidate(t_project* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    // Serves both "consolidate" and "deconsolidate": the command's symbol picks the direction, 1
    // for the first and 0 for the second. The project is saved only if the work returned 0.
    if (project_consolidate(x, s == gensym("consolidate") ? 1 : 0, 0) == 0)
        project_changed(x);
    return acted(rv);
}

t_errorcode cmd_savecoll(t_project*, t_symbol*, long, t_atom*, t_atom* rv)
{
    return acted(rv);
}

t_errorcode cmd_addnewfile(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    project_add_newfile(x);
    return acted(rv);
}

t_errorcode cmd_addexistingfile(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    project_add_existingfile(x);
    return acted(rv);
}

t_errorcode cmd_showitemdetails(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    // The flag is flipped before anything else, as the check mark and the layout are both derived
    // from its new value.
    x->detailsvisible = x->detailsvisible ? 0 : 1;
    if (s_hooks.commandstate)
        s_hooks.commandstate(gensym("showitemdetails"), x->detailsvisible);
    project_layout_window(x);
    project_changed(x);
    return acted(rv);
}

// Save in the project window: the project file written now (it is also
// written after every change).
t_errorcode cmd_windsave(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    project_changed(x);
    return acted(rv);
}

t_errorcode cmd_reloadproject(t_project* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    project_reload(x);
    project_update_projectview(x);
    return acted(rv);
}

long m_updatecommand(t_project* x, t_symbol* command, long* handled)
{
    // Marks the question as answered, whatever the result; whether the command is enabled comes
    // from the enable test registered with it in project_addwindowmessages.
    if (handled)
        *handled = 1;
    return object_commandenabled(x, command);
}

const char* m_inspector_title(t_project*)
{
    return "Project Inspector";
}

void m_inspector_customize(t_project*, t_object* inspector)
{
    if (inspector)
        object_attr_setlong(inspector, gensym("name_width"), 260);
}

void m_inspector_rect(t_project*, t_rect* r)
{
    // Only the size is set; the position in the rectangle stays as the caller had it.
    if (r) {
        r->width = 400;
        r->height = 280;
    }
}

void* m_buildtohandle(t_project*)
{
    return nullptr;
}

// Receives clicks on links in the details text, because project_showdetails names the project as
// listener and "linkaction" as the message. For "showparents" it marks the parents of the selected
// item and redraws the list. It returns 0 for other links, without a selection, or when the item
// has no parents.
t_ptr_int m_linkaction(t_project* x, t_symbol* action)
{
    if (action != gensym("showparents") || !x->view)
        return 0;
    void* ref = nullptr;
    long index = -1;
    // The view answers with a category reference and an index in it; ref stays null if nothing is
    // selected, and then no item is looked up.
    object_method(x->view, gensym("getselection"), &ref, &index);
    t_dataspec* item = ref ? project_getitem(x, project_category_fromref(ref), index) : nullptr;
    if (!item || !item->parents)
        return 0;
    for (t_llelem* e = item->parents->l_head; e; e = e->next)
        static_cast<t_dataspec*>(e->thing)->mark = 1;
    project_update_projectview(x);
    return 1;
}

void m_vis(t_project* x)
{
    project_vis(x);
}

void m_unvis(t_project* x)
{
    project_unvis(x);
}

// ---- new files ----

// An empty file in place of whatever had that name, all at once.
bool make_empty_file(short folder, const char* name, t_fourcc)
{
    return path_writefileatomic(folder, name, "", 0) == 0;
}

}  // namespace

QOR_BEGIN_C

void project_setwindowhooks(const t_project_windowhooks* hooks)
{
    // The table is copied, so the caller's need not stay alive. Null clears every hook.
    s_hooks = hooks ? *hooks : t_project_windowhooks{};
}

void project_vis(t_project* x)
{
    if (!x)
        return;
    // Remembers whether this call made the window. Showing an existing window again must not
    // attach its view a second time.
    bool made = false;
    if (!x->window && s_hooks.makewindow) {
        if (t_object* p = s_hooks.makewindow(x)) {
            x->window = p;
            // This attachment, and the one to the view below, is undone in forget_window; the two
            // functions must be kept in step.
            object_attach_byptr_register(x, p, gensym("nobox"));
            made = true;
        }
    }
    if (!x->window)
        return;
    // Sent before the view is asked for, as a window may get its first view only when it becomes
    // visible.
    object_method(x->window, gensym("vis"));
    t_object* view = firstview(x);
    if (!view) {
        // no window class (no display): a view of its own, headless
        t_atom a;
        atom_setobj(&a, x->window);
        object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a);
        view = firstview(x);
    }
    // the project follows the window's first view once (its "rect" lays the window out)
    if (view && made) {
        object_attach_byptr_register(x, view, gensym("nobox"));
        object_attr_setobj(view, gensym("owner"), &x->p_ob);
    }
    project_layout_window(x);
    object_method(x->window, gensym("front"));
}

// Closes the window but keeps the project. The view's rectangle is read first, while the view can
// still be reached, and the project is detached before "wclose", so it no longer depends on the
// window when that goes away.
void project_unvis(t_project* x)
{
    if (!x || !x->window)
        return;
    t_object* p = x->window;
    take_viewrect(x);
    forget_window(x);
    object_method(p, gensym("wclose"));
}

// Frees the window outright, for a project that is itself going away. Unlike project_unvis it does
// not read the rectangle again. x must not be null.
void project_window_free(t_project* x)
{
    if (!x->window)
        return;
    t_object* p = x->window;
    forget_window(x);
    object_free(p);
}

void project_layout_window(t_project* x)
{
    t_object* view = firstview(x);
    if (!view)
        return;
    // Refreshes viewrect from the view first; if the view has no usable size, the layout goes on
    // with the last stored one.
    take_viewrect(x);
    const double w = x->viewrect.width;
    const double h = x->viewrect.height;
    if (x->view)
        set_rect(x->view, 0, 0, w, x->detailsvisible ? h - k_detailsheight : h);
    for (t_object* box : {x->details_frame, x->details_text})
        if (box)
            object_attr_setlong(box, gensym("hidden"), x->detailsvisible ? 0 : 1);
    // With a view 600 wide and 400 high, the project view gets height 280, the frame starts at 282
    // and the text at 283. Both end at 402 and are 601 wide, so their right and bottom edges fall
    // just outside the visible area.
    if (x->detailsvisible) {
        if (x->details_frame)
            set_rect(x->details_frame, 0, h - 118, w + 1, k_detailsheight);
        if (x->details_text)
            set_rect(x->details_text, 0, h - 117, w + 1, k_detailsheight - 1);
    }
}

void project_changed(t_project* x)
{
    // A project without a path, or one embedded in another file, has no project file of its own to
    // write.
    if (!x || !project_has_path(x) || x->folder == PROJECT_EMBEDDED_PATH)
        return;
    take_viewrect(x);
    // fileunread is 0 when the file may be written. At 1 the user is told once and it becomes 2;
    // from then on changes are skipped silently. Writing here would replace a file whose contents
    // were never loaded.
    if (x->fileunread) {
        // the file on disk could not be read: the changes stay in memory
        if (x->fileunread == 1)
            object_error(&x->p_ob,
                         "project %s: its file could not be read, so changes are not saved over it; save the "
                         "project under another name to keep them",
                         x->name->s_name);
        x->fileunread = 2;
        return;
    }
    if (project_write(x) != QOR_ERR_NONE)
        object_error(&x->p_ob, "could not save project %s", x->name->s_name);
}

void project_showdetails(t_project* x, t_dataspec* item, const char* text)
{
    if (!x || !x->details_text)
        return;
    // Set on every call, so that links in the text reach m_linkaction of the project now shown.
    object_attr_setobj(x->details_text, gensym("listener"), &x->p_ob);
    object_attr_setsym(x->details_text, gensym("listenermessage"), gensym("linkaction"));
    object_attr_setsym(x->details_text, gensym("text"), gensym(""));
    std::string out;
    // Without an item the caller's text is shown as plain text: it is escaped, so tags in it have
    // no effect.
    if (!item) {
        out = escaped(x, text ? text : "");
    } else {
        append(out, "<b>%s</b><br />", escaped(x, item->name));
        append(out, "Kind: <i>%s</i><br />", escaped(x, item->kind));
        char name[MAX_PATH_CHARS];
        short path = 0;
        long loc = item->local;
        char full[MAX_PATH_CHARS] = "";
        // An item already known to be missing is not searched for again. Otherwise the search
        // fills in name and path, and may correct loc, which starts from the item's stored flag.
        if (item->missing || project_locate_dataspec(x, item, name, &path, &loc) != 0) {
            out += "Path: <i><b>missing</b></i><br />";
        } else {
            // An embedded item has no place on disk, so its bare name stands in for the full path,
            // as it does when the path can't be converted.
            if (path == PROJECT_EMBEDDED_PATH || path_toabsolutesystempath(path, name, full) != 0)
                strncpy_zero(full, item->name, sizeof full);
            // The note names the opposite of where the file was found: with localchanged set and
            // the file found in the project, the line ends in "(project-local) [expected global]".
            const char* expect = !item->localchanged ? "" : loc ? " [expected global]" : " [expected project-local]";
            append(out, "Path: <i>%s</i> (%s)%s<br />", escaped(x, full), loc ? "project-local" : "global", expect);
        }
        if (item->parents)
            append(out, "<i>%s</i> dependency [<showparents>show parent(s)</showparents>]<br />",
                   item->isexplicit ? "Explicit" : "Implicit");
        if (project_spec_ispatcher(item))
            append(out, "Is%s opened on project load%s<br />", item->toplevel ? "" : " <i>not</i>",
                   item->patcher ? " (currently open)" : "");
        // Caps the text at 4096 bytes. The cut ignores tags, and the lines added last are the ones
        // lost.
        if (out.size() > 4096)
            out.resize(4096);
    }
    object_method(x->details_text, gensym("prepend2"), out.c_str());
}

// Asks for the name and place of a new project. The name buffer must hold MAX_PATH_CHARS. Both
// outputs may already have been changed when 0 is returned, so use them only after a 1.
long project_asknewprojectname(char* name, short* folder)
{
    strncpy_zero(name, "New Project", MAX_PATH_CHARS);
    *folder = project_get_defaultpath(nullptr);
    t_fourcc type = k_fold;
    t_fourcc types[] = {k_fold};
    saveasdialog_pathset(*folder, 1);
    if (saveasdialog_extended(name, folder, &type, types, 1) != 0)
        return 0;
    if (!name[0]) {
        // the chosen folder itself names the project, made beside it
        char full[MAX_PATH_CHARS];
        if (path_toabsolutesystempath(*folder, "", full) != 0)
            return 0;
        std::filesystem::path p(full);
        // A path with a trailing slash has an empty last part, so one level is removed:
        // "/music/Song/" becomes "/music/Song", giving the name "Song" and the parent "/music". A
        // root folder has no name and is refused.
        if (!p.has_filename())
            p = p.parent_path();
        const std::string own = p.filename().string();
        short parent = 0;
        char rest[MAX_FILENAME_CHARS] = "";
        if (own.empty() || path_frompathname(p.parent_path().c_str(), &parent, rest) != 0)
            return 0;
        // If the parent was only partly resolved, rest holds what remains of it, and one more
        // lookup turns that into the folder itself.
        if (rest[0] && path_getpath(parent, rest, &parent) != 0)
            return 0;
        strncpy_zero(name, own.c_str(), MAX_PATH_CHARS);
        *folder = parent;
    }
    return 1;
}

t_project* project_asknew(long noopen)
{
    char name[MAX_PATH_CHARS];
    short folder = 0;
    if (!project_asknewprojectname(name, &folder))
        return nullptr;
    // overwriting reuses only an empty folder; a folder with anything in it
    // keeps its files and the project takes another name
    return project_newatpath(name, folder, noopen, 1);
}

t_project* project_newfrommenu(void)
{
    t_project* p = project_asknew(0);
    if (!p)
        return nullptr;
    // Writes the project file before it goes on the recent list and before the window opens.
    project_changed(p);
    char file[MAX_FILENAME_CHARS];
    // Built from the project's own name, not from the dialog's answer, since the project may have
    // been given another name.
    std::snprintf(file, sizeof file, "%s.qorproj", p->name->s_name);
    recent_add(file, p->folder, k_qprj, 0);
    project_vis(p);
    return p;
}

// Unpacks the archive into the default project folder and may then load the project found in it. A
// null result does not always mean failure: with "openqorzip" off, the files are unpacked but
// nothing is opened.
t_project* project_unpack(const char* filename, short folder)
{
    t_object* zip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("qorzlib")));
    if (!zip)
        return nullptr;
    char archive[MAX_PATH_CHARS], dest[MAX_PATH_CHARS];
    const short defaultpath = project_get_defaultpath(nullptr);
    if (!filename || path_toabsolutesystempath(folder, filename, archive) != 0 || !defaultpath ||
        path_toabsolutesystempath(defaultpath, "", dest) != 0) {
        object_free(zip);
        return nullptr;
    }
    char projfile[2048] = "";
    short projfolder = 0;
    const auto err = reinterpret_cast<t_ptr_int>(
        object_method(zip, gensym("unqorzip"), gensym(archive), gensym(dest), projfile, &projfolder));
    // Freed before the result is looked at, so that the returns below need no cleanup.
    object_free(zip);
    if (err) {
        object_error(nullptr, "could not unpack project %s", filename);
        return nullptr;
    }
    t_object* q = qor_object();
    if (!q || !object_attr_getlong(q, gensym("openqorzip")) || !projfile[0])
        return nullptr;
    return project_load(projfile, projfolder);
}

long project_add_existingfile(t_project* x)
{
    char name[MAX_PATH_CHARS] = "";
    short folder = 0;
    t_fourcc type = 0;
    if (open_dialog(name, &folder, &type, nullptr, 0) != 0)
        return 0;
    const long added = project_add_file(x, name, folder, -1, nullptr);
    // The view is refreshed even if nothing was added, but the project file is written only after
    // a real addition.
    project_update_projectview(x);
    if (added)
        project_changed(x);
    return added;
}

long project_add_newfile(t_project* x)
{
    return x ? project_do_add_newfile(x, nullptr) : 0;
}

// Creates a file on disk, adds it to the project and opens it. The folder offered is the
// category's, or the project's own if no category is given; with neither the user is not asked. x
// must not be null, which project_add_newfile checks.
long project_do_add_newfile(t_project* x, t_project_category* category)
{
    short folder = 0;
    if (category)
        folder = project_getpathforcategory(x, category);
    else if (project_has_path(x))
        folder = x->folder;
    if (!folder)
        return 0;
    char name[MAX_PATH_CHARS] = "New File.qorpat";
    t_fourcc types[] = {k_json, k_text};
    t_fourcc type = k_json;
    saveasdialog_pathset(folder, 1);
    if (saveasdialog_extended(name, &folder, &type, types, 2) != 0)
        return 0;
    bool made = false;
    // The type chosen in the dialog decides the contents: a patcher document for JSON, an empty
    // file for text.
    if (type == k_json) {
        // a new patcher: an empty patcher document the patcher loader reads
        std::string doc = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 100.0, 100.0, 640.0, "
                          "480.0 ],\n\t\t\"boxes\" : [ ],\n\t\t\"lines\" : [ ]\n\t}\n}\n";
        made = path_writefileatomic(folder, name, doc.data(), doc.size()) == 0;
    } else {
        made = make_empty_file(folder, name, type);
    }
    if (!made) {
        object_error(&x->p_ob, "could not create file %s: %s", name, path_lasterrortext());
        return 0;
    }
    // The search path is rebuilt before the file is added, so that the lookup works with the
    // folders as they now are.
    project_searchpath_rebuild(x);
    t_dataspec* item = nullptr;
    // If the project does not take the file, it stays on disk; only the view is refreshed and the
    // project is not saved.
    if (!project_add_file(x, name, folder, -1, &item)) {
        project_update_projectview(x);
        return 0;
    }
    project_organize_setup(x, 0);
    // A new patcher is unlocked so that it can be edited at once. Items that open without a
    // patcher, such as text files, skip this.
    if (project_open_dataspec(x, item) && item->patcher)
        if (t_object* view = jpatcher_get_firstview(item->patcher))
            object_attr_setlong(view, gensym("locked"), 0);
    project_update_projectview(x);
    project_changed(x);
    return 1;
}

long project_openactions_open(t_project* x)
{
    if (!project_has_path(x))
        return 0;
    // The file is created only if it does not exist, because make_empty_file would replace the
    // contents of an existing one.
    if (!path_exists(x->folder, "openactions.txt") && !make_empty_file(x->folder, "openactions.txt", k_text)) {
        object_error(&x->p_ob, "could not create file %s", "openactions.txt");
        return 0;
    }
    if (s_hooks.editfile)
        s_hooks.editfile("openactions.txt", x->folder);
    return 1;
}

void project_toolbar_showprojectfolder(t_project* x)
{
    if (!project_has_path(x))
        return;
    char own[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    // The folder is shown as an item inside its parent, so both its own name and a parent are
    // needed; otherwise nothing happens.
    if (path_getname(x->folder, own, &parent) != 0 || !own[0] || !parent)
        return;
    if (auto* ws = static_cast<t_object*>(object_new(gensym("nobox"), gensym("workspace")))) {
        // The short path number is widened to pointer size because the arguments pass through an
        // untyped call.
        object_method(ws, gensym("revealinfinder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(parent)), own);
        object_free(ws);
    }
}

// Opens project files and zipped projects for the file loader; 1 means a project was opened, 0
// covers other types and failures. Only plain project files are put on the recent list and shown
// from here, the window being left out if hideprojectwindow is set.
long project_loaderhook(const char* filename, short path, t_fourcc type)
{
    if (type == k_qzip)
        return project_unpack(filename, path) ? 1 : 0;
    if (type != k_qprj)
        return 0;
    t_project* p = project_load(filename, path);
    if (!p)
        return 0;
    recent_add(filename, path, type, 0);
    if (!p->hideprojectwindow)
        project_vis(p);
    return 1;
}

void project_addwindowmessages(t_class* c)
{
    qor::add_messages(c, {
        {"vis", fn(m_vis), {A_CANT}},
        {"unvis", fn(m_unvis), {A_CANT}},
        {"updatecommand", fn(m_updatecommand), {A_CANT}},
        {"inspector_title", fn(m_inspector_title), {A_CANT}},
        {"inspector_customize", fn(m_inspector_customize), {A_CANT}},
        {"inspector_rect", fn(m_inspector_rect), {A_CANT}},
        {"buildtohandle", fn(m_buildtohandle), {A_CANT}},
        {"linkaction", fn(m_linkaction), {A_CANT}},
    });
    struct Command {
        const char* name;
        method cmd;
        method enabler;
    };
    // Ties each command name to its function and enable test. One function may serve several
    // names, as cmd_consolidate does, and tells them apart by the symbol it is passed, so renaming
    // such a command also means changing the function.
    const Command commands[] = {
        {"showprojectfolder", fn(cmd_showprojectfolder), fn(en_haspath)},
        {"showprojectinspector", fn(cmd_showprojectinspector), fn(en_always)},
        {"projectsearchpaths", fn(cmd_projectsearchpaths), fn(en_always)},
        {"showopenactions", fn(cmd_showopenactions), fn(en_haspath)},
        {"consolidate", fn(cmd_consolidate), fn(en_haspath)},
        {"deconsolidate", fn(cmd_consolidate), fn(en_haspath)},
        {"savecoll", fn(cmd_savecoll), nullptr},
        {"addnewfile", fn(cmd_addnewfile), fn(en_always)},
        {"addexistingfile", fn(cmd_addexistingfile), fn(en_always)},
        {"showitemdetails", fn(cmd_showitemdetails), fn(en_showitemdetails)},
        {"reloadproject", fn(cmd_reloadproject), fn(en_haspath)},
        {"windsave", fn(cmd_windsave), fn(en_haspath)},
    };
    for (const Command& k : commands)
        class_addcommand(c, k.cmd, k.enabler, nullptr, k.name);
}

QOR_END_C
