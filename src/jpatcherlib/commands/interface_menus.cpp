// The application's side of the menus: loading the interface definition at
// start-up, the qor object's menu messages ("updatemenu", "updatecommand",
// "listwindows", "refreshmenu"), menu enabling for the window a menu is shown
// for, and running a chosen item for the frontmost window. The qor object's
// own class sits below the window layer, so these methods are put on it when
// the menu layer starts. Main thread only.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/app/appsteps.h"
#include "core/app/recentfiles.h"
#include "core/files/pathcache.h"
#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/msgstack.h"
#include "core/sched/sched_internal.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/commands/menubar.h"
#include "jpatcherlib/commands/recentmenu.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "qor/qor_atom.h"
#include "qor/qor_application.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_windows.h"

using qor::as_method;
using namespace qor::menus;

namespace {

bool s_editmenuoverride = false;
// The Extras menu: its folders (found on the first listing) and the table of
// entries to files, made anew on every listing.
bool s_extras_known = false;
short s_extras_default = 0;
std::vector<short> s_extras_folders;
t_hashtab* s_extras_table = nullptr;
t_interface_fileopener s_opener = onecopy_fileload;
bool s_inside_titleset_known = false;

void setmenus_default()
{
    jmenu_command_enableall_fortarget(syms().owner, 0);
    jmenu_command_enableall_fortarget(syms().window, 0);
    if (s_editmenuoverride)
        for (const char* c : {"cut", "copy", "paste", "undo", "redo", "selectall"})
            jmenu_command_enable(gensym(c), 1);
}

void qor_updatemenu(t_object* qor, t_jm* menu)
{
    (void)s_inside_titleset_known;
    interface_setmenus_forwindow(object_attr_getobj(qor, gensym("activewindow")), menu);
}

// Commands named like a qor attribute take its value as their check mark;
// the enabled state is left to the menu layer (-1).
t_atom_long qor_updatecommand(t_object* qor, t_symbol* name, t_atom_long* handled)
{
    (void)handled;
    if (name == gensym("openrecent") || name == gensym("openrecentproject"))
        jmenu_command_invalidate(name, nullptr, nullptr);
    // The debugger's and the scheduler's commands are enabled by their state.
    else if (name == gensym("tracestep") || name == gensym("tracecontinue") || name == gensym("traceabort"))
        return msg_debug_canstep() != 0;
    else if (name == gensym("tracepause"))
        return msg_debug_canpause() != 0;
    else if (name == gensym("resume"))
        return qor::sched::load_flag(g_qor_ouchstop) != 0;
    else if (name == gensym("removeallwiretaps"))
        return wiretap_count() != 0;
    else if (name == gensym("subwindow"))
        jmenu_command_invalidate(name, nullptr, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(qor, name, &ac, &av) == QOR_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == A_LONG)
        jmenu_command_setstate(name, atom_getlong(av));
    if (av)
        sysmem_freeptr(av);
    return -1;
}

void makeExtrasFolders();

void qor_refreshmenu(t_object*, t_symbol* name)
{
    // After a package change the Extras menu's folder list is made again.
    if (name == gensym("extra") && s_extras_known)
        makeExtrasFolders();
    jmenu_command_invalidate(name, nullptr, nullptr);
}

// The Window menu (see interface_listwindows).
void qor_listwindows(t_object*, t_jmenu* menu, t_jcommand* command)
{
    interface_listwindows(menu, command);
}

// "window" with an item id: bring that window forward.
void qor_window(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || (atom_gettype(av + 1) != A_LONG && atom_gettype(av + 1) != A_FLOAT))
        return;
    interface_selectwindow_fromcmd(atom_getlong(av + 1));
}

// --- the Extras menu ------------------------------------------------------------------
// Patchers of the default extras folder, then of every package's "extras"
// folder; subfolders become submenus.

short findDefaultExtras()
{
    // English: the support folder "patches"' "extras"; else (or when either
    // is missing) the first "extras" folder of the search path.
    t_symbol* translation = nullptr;
    if (t_object* q = boundObject(syms().qor))
        translation = object_attr_getsym(q, gensym("translation"));
    short folder = 0;
    if (translation && std::strstr(translation->s_name, "(en)")) {
        short patches = 0;
        if (path_sysnameinpath("patches", &patches) == 0 && path_getpath(patches, "extras", &folder) == 0)
            return folder;
    }
    folder = 0;
    return nameinpath("extras", &folder) == 0 ? folder : 0;
}

void makeExtrasFolders()
{
    s_extras_folders.clear();
    if (s_extras_default)
        s_extras_folders.push_back(s_extras_default);
    if (t_linklist* l = packages_createsubpathlist("extras", 0)) {
        const t_atom_long n = linklist_getsize(l);
        for (t_atom_long i = 0; i < n; ++i) {
            const auto folder = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(l, i)));
            if (folder && std::find(s_extras_folders.begin(), s_extras_folders.end(), folder) == s_extras_folders.end())
                s_extras_folders.push_back(folder);
        }
        object_free(l);
    }
}

long onlyPatcherFiles(t_fourcc, const char* name, short)
{
    return std::strstr(name, ".qorpat") == nullptr;
}

void qor_listextras(t_object*, t_jmenu* menu, t_jcommand* command)
{
    if (!s_extras_known) {
        s_extras_known = true;
        s_extras_default = findDefaultExtras();
        makeExtrasFolders();
    }
    if (s_extras_table)
        object_free(s_extras_table);   // frees its file records
    s_extras_table = hashtab_new(0);
    jmenu_clearenums(menu, command);
    bool first = true;
    for (short folder : s_extras_folders) {
        jmenu_enumerate_path(menu, command, folder, first ? 3 : 11, onlyPatcherFiles, TYPELIST_PATCHERS,
                             s_extras_table);
        first = false;
    }
}

// Opens an extras patcher (an open one comes forward); it stays out of the
// Window menu.
void openExtra(const char* name, short path)
{
    auto* p = static_cast<t_object*>(s_opener(name, path));
    if (p && qor::is_object(p) && object_classname(p) == gensym("jpatcher"))
        if (t_object* view = jpatcher_get_firstview(p))
            object_attr_setlong(view, gensym("listwindow"), 0);
}

// "extra" text id ...: the entry's file.
void qor_extra(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || !s_extras_table || (atom_gettype(av + 1) != A_LONG && atom_gettype(av + 1) != A_FLOAT))
        return;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    if (jmenu_enumerate_getfile(s_extras_table, atom_getlong(av + 1), &type, name, &path, nullptr) == QOR_ERR_NONE)
        openExtra(name, path);
}

void qor_extrabyname(t_object*, t_symbol* name)
{
    if (!name || !s_extras_table)
        return;
    t_fourcc type = 0;
    char file[MAX_FILENAME_CHARS] = "";
    short path = 0;
    if (jmenu_enumerate_getfilebyname(s_extras_table, name, &type, file, &path, nullptr) == 0)
        openExtra(file, path);
}

// --- the recent files menu -------------------------------------------------------------
// One entry per recent document, by its file name; the entry keeps the full
// path, so a choice opens that file even after the list changed.

void listRecent(t_jmenu* menu, t_jcommand* command, long which)
{
    jmenu_clearenums(menu, command);
    long n = 0;
    t_atom* list = nullptr;
    recent_getlist_which(which, &n, &list);
    for (long i = 0; i < n; ++i) {
        t_symbol* full = atom_getsym(list + i);
        if (!full || !full->s_name[0])
            continue;
        const char* slash = std::strrchr(full->s_name, '/');
        t_jmenuitem* item = nullptr;
        jmenu_addenum2(menu, command, slash && slash[1] ? slash + 1 : full->s_name, &item);
        if (item)
            item->userdata = reinterpret_cast<t_int64>(full);
    }
    if (list)
        sysmem_freeptr(list);
}

void qor_listrecent(t_object*, t_jmenu* menu, t_jcommand* command)
{
    recent_enumerate(menu, command);
}

void qor_listrecentprojects(t_object*, t_jmenu* menu, t_jcommand* command)
{
    recent_project_enumerate(menu, command);
}

// "openrecent" text id ...: the file the entry of that id stands for.
void qor_openrecent(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || (atom_gettype(av + 1) != A_LONG && atom_gettype(av + 1) != A_FLOAT))
        return;
    t_jmenuitem* e = jmenuitem_fromid(atom_getlong(av + 1));
    if (!e || !e->userdata || !e->command ||
        (e->command->message != gensym("openrecent") && e->command->message != gensym("openrecentproject")))
        return;
    const auto* full = reinterpret_cast<t_symbol*>(e->userdata);
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    if (path_frompotentialpathname(full->s_name, &path, name) == 0)
        s_opener(name, path);
    else
        object_error(nullptr, "openrecent: %s: no such file", full->s_name);
}

// "editor" text id: the preference editor of that entry.
void qor_editor(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac >= 2 && (atom_gettype(av + 1) == A_LONG || atom_gettype(av + 1) == A_FLOAT))
        prefeditors_fromcmd(atom_getlong(av + 1));
}

void qor_listeditors(t_object*, t_jmenu* menu, t_jcommand* command)
{
    prefeditors_enumerate(menu, command);
}

void qor_listtemplates(t_object*, t_jmenu* menu, t_jcommand* command)
{
    templates_enumerate(menu, command);
}

void load_interface(short path)
{
    jmenu_init();
    jmenu_interface_fromfile("qorinterface.json", path);
    jmenu_command_setid(gensym("quit"), ('q' << 24) | ('u' << 16) | ('i' << 8) | 't');
    jmenu_command_setid(gensym("about"), ('a' << 24) | ('b' << 16) | ('o' << 8) | 'u');
    jmenu_command_setid(gensym("preferences"), ('p' << 24) | ('r' << 16) | ('e' << 8) | 'f');
}

}  // namespace

QOR_BEGIN_C

void recent_enumerate(t_jmenu* menu, t_jcommand* item)
{
    recent_enumerate_list(0);
    listRecent(menu, item, 0);
}

void recent_project_enumerate(t_jmenu* menu, t_jcommand* item)
{
    recent_enumerate_list(1);
    listRecent(menu, item, 1);
}

void interface_setfileopener(t_interface_fileopener fn)
{
    QOR_ASSERT_MAIN_THREAD();
    s_opener = fn ? fn : onecopy_fileload;
}

void* interface_openfile(const char* name, short path)
{
    return s_opener(name, path);
}

void interface_menus_free(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_extras_table)
        object_free(s_extras_table);
    s_extras_table = nullptr;
    s_extras_known = false;
    s_extras_folders.clear();
}

// The Window menu: every visible window that lists itself, sorted by title
// byte-wise; each entry keeps its window.
void interface_listwindows(t_jmenu* menu, t_jcommand* command)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_clearenums(menu, command);
    struct Entry { std::string title; t_object* wind; };
    std::vector<Entry> entries;
    for (long i = 0; i < jwind_getcount(); ++i) {
        t_object* w = jwind_getat(i);
        if (!w)
            continue;
        t_object* owner = static_cast<t_object*>(object_method(w, gensym("getassoc")));
        if (owner && object_attr_get(owner, gensym("listwindow")) && object_attr_getlong(owner, gensym("listwindow")) == 0)
            continue;
        if (object_attr_getlong(w, gensym("visible")) == 0)
            continue;
        t_symbol* title = object_attr_getsym(w, gensym("title"));
        entries.push_back({title && title->s_name[0] ? title->s_name : "<untitled>", w});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.title < b.title; });
    for (const Entry& e : entries) {
        t_jmenuitem* item = nullptr;
        jmenu_addenum2(menu, command, e.title.c_str(), &item);
        if (item)
            item->userdata = reinterpret_cast<t_int64>(e.wind);
    }
}

void interface_editmenuoverride_enable(long flag)
{
    QOR_ASSERT_MAIN_THREAD();
    s_editmenuoverride = flag != 0;
}

void interface_setmenus_default(void)
{
    QOR_ASSERT_MAIN_THREAD();
    setmenus_default();
}

void interface_setmenus_forwindow(t_object* window, t_jm* menu)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_editmenuoverride) {
        setmenus_default();
        return;
    }
    if (t_object* target = jmenu_gettargetwind())
        window = target;
    t_jmenu* record = nullptr;
    if (menu) {
        record = jm_getreference(menu);
        if (!record)
            return;
    }
    t_object* assoc = nullptr;
    if (window) {
        if (object_classname(window) == gensym("jwind"))
            jmenu_command_enableall_fortarget(syms().window, 1);
        else
            setmenus_default();
        assoc = zgetfn(window, syms().getassoc) ? static_cast<t_object*>(object_method(window, syms().getassoc)) : nullptr;
        if (zgetfn(window, gensym("canclose")))
            jmenu_command_enable(gensym("close"), object_method(window, gensym("canclose")) != nullptr);
        jmenu_command_enable(gensym("selectwindow"), window != commandshook_topwindow());
    } else {
        setmenus_default();
    }
    if (record)
        jmenu_update(record, assoc);
    if (record && (record->id == gensym("windowmenu") || record->id == gensym("windowsubmenu")))
        jmenu_command_invalidate(gensym("window"), nullptr, nullptr);
}

short interface_process(t_atom_long id, t_object* window)
{
    QOR_ASSERT_MAIN_THREAD();
    return static_cast<short>(jmenu_process(id, window));
}

// Puts the menu messages on the qor object's class and reads the interface
// definition from the "interfaces" folder.
void jmenu_interface_startup(short path)
{
    QOR_ASSERT_MAIN_THREAD();
    jmenu_init();
    if (t_object* q = boundObject(syms().qor)) {
        // Only messages the qor class already names are given their methods
        // here: their entries are replaced where they are, while adding a new
        // one would move the class's message list under the live qor object.
        t_class* c = object_class(q);
        // None of them is on the reference pages: each keeps (or, replaced,
        // gets again) the method attribute "undocumented" 1.
        static const qor::MessageRow rows[] = {
            {"updatemenu", as_method(qor_updatemenu), {A_CANT}},
            {"updatecommand", as_method(qor_updatecommand), {A_CANT}},
            {"refreshmenu", as_method(qor_refreshmenu), {A_CANT}},
            {"listwindows", as_method(qor_listwindows), {A_CANT}},
            {"window", as_method(qor_window), {A_GIMME}},
            {"editor", as_method(qor_editor), {A_GIMME}},
            {"listeditors", as_method(qor_listeditors), {A_CANT}},
            {"listtemplates", as_method(qor_listtemplates), {A_CANT}},
            {"listextras", as_method(qor_listextras), {A_CANT}},
            {"extra", as_method(qor_extra), {A_GIMME}},
            {"extrabyname", as_method(qor_extrabyname), {A_SYM}},
            {"listrecent", as_method(qor_listrecent), {A_CANT}},
            {"listrecentprojects", as_method(qor_listrecentprojects), {A_CANT}},
            {"openrecent", as_method(qor_openrecent), {A_GIMME}},
            {"openrecentproject", as_method(qor_openrecent), {A_GIMME}},
        };
        for (const qor::MessageRow& r : rows) {
            if (!zgetfn(q, gensym(r.name))) {
                object_error(nullptr, "menus: the qor object has no \"%s\" message", r.name);
                continue;
            }
            qor::add_messages(c, {r});
            if (t_object* mo = class_getmethod_object(c, gensym(r.name))) {
                object_deleteattr(mo, gensym("undocumented"));
                object_addattr_parse(mo, "undocumented", gensym("long"), 0, "1");
            }
        }
    }
    if (path)
        load_interface(path);
    menubar_initclass();   // the box whose own bar uses these menus
}

QOR_END_C
