// The application's interface calls: the frontmost windows, the Window menu's
// choices, redrawing every window, the overdrive setting as the menus show
// it, the preference editors and templates menus, the prototypes of a class
// as a menu, and the older system menu calls kept without effect.
// Main thread only.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/app/prototype.h"
#include "core/files/pathcache.h"
#include "core/app/qorobject.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_application.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_windows.h"
#include "qor/qor.h"

using namespace qor::menus;

namespace {

// The preference editors: their folder, found once, and the table of
// entries to files, made anew on every listing.
bool s_editors_known = false;
// 0 stands for no folder and makes prefeditors_enumerate return early.
short s_editors_folder = 0;
t_hashtab* s_editors_table = nullptr;

// The templates: their folders, found once, and the table of entries to files.
bool s_templates_known = false;
// Non-null whenever s_templates_known is true: templates_enumerate dereferences it unchecked, so
// interface_calls_free must reset both together.
std::vector<short>* s_templates_folders = nullptr;
t_hashtab* s_templates_table = nullptr;

// Takes the pointer by reference and nulls it, so a second call does nothing and a later lookup
// sees that there is no table.
void freeTable(t_hashtab*& t)
{
    if (t)
        object_free(t);   // frees its file records
    t = nullptr;
}

// Gives 1 when the text occurs anywhere in the name; the match is case-sensitive.
long leaveOutAudioStatus(t_fourcc, const char* name, short)
{
    return std::strstr(name, "Audio Status") != nullptr;
}

// The prototype names of a class, one per menu entry.
struct ProtoNames {
    long count;
    t_atom* names;
};

long protoName(long index, void* data, char* text, void**)
{
    // The data is the ProtoNames on prototype_enumerate's stack, so it is valid only during that
    // call. With a count of 2, indices 0 and 1 give a name and index 2 gives 0.
    const auto* p = static_cast<ProtoNames*>(data);
    if (index >= p->count)
        return 0;
    // The text buffer must hold 512 bytes; a longer name is cut to 511 characters and the
    // terminating zero.
    std::snprintf(text, 512, "%s", atom_getsym(p->names + index)->s_name);
    return 1;
}

}  // namespace

QOR_BEGIN_C

t_object* interface_gettopwindow(void)
{
    t_object* q = boundObject(syms().qor);
    return q ? object_attr_getobj(q, gensym("activewindow")) : nullptr;
}

t_object* interface_gettopnonfloatingwindow(void)
{
    t_object* q = boundObject(syms().qor);
    return q ? object_attr_getobj(q, gensym("activenonfloatingwindow")) : nullptr;
}

// Passes the entry's index, not its command id, to the object bound to "menubar". An id without an
// entry, or no bound object, does nothing.
void interface_menubar_process(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jmenuitem* item = jmenuitem_fromid(id);
    t_object* menubar = boundObject(gensym("menubar"));
    if (!item || !menubar)
        return;
    t_atom a;
    atom_setlong(&a, item->index);
    object_method_typed(menubar, gensym("windowmenuindex"), 1, &a, nullptr);
}

void interface_selectwindow_fromcmd(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jmenuitem* item = jmenuitem_fromid(id);
    if (item && item->userdata) {
        auto* w = reinterpret_cast<t_object*>(item->userdata);
        // only a window that still exists: the entry may outlive it
        bool live = false;
        // Only the address is compared here; the pointer is not dereferenced until it has been
        // found in the window list.
        for (long i = 0; i < jwind_getcount() && !live; ++i)
            live = jwind_getat(i) == w;
        if (live) {
            // An object that answers "getwind" is replaced by the object it returns, and the
            // messages below go to that one. A null answer leaves the whole function, so
            // interface_menubar_process does not run either.
            if (zgetfn(w, gensym("getwind"))) {
                w = static_cast<t_object*>(object_method(w, gensym("getwind")));
                if (!w)
                    return;
            }
            if (OptionKeyDown() && zgetfn(w, gensym("movetomainscreen")))
                object_method(w, gensym("movetomainscreen"));
            object_method(w, gensym("bringtofront"));
        }
    }
    // Also reached when the entry has no window or the window is gone, so the menu bar object
    // still gets the choice.
    interface_menubar_process(id);
}

void qor_refreshall(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Counting down keeps the indices still to be visited valid if a refresh takes its own window
    // out of the list.
    for (long i = jwind_getcount() - 1; i >= 0; --i)
        if (t_object* w = jwind_getat(i))
            object_method(w, gensym("refresh"));
}

void qor_overdrive(long flag)
{
    QOR_ASSERT_MAIN_THREAD();
    qor_overdrive_apply(flag != 0);
    jmenu_command_setstate(gensym("overdrive"), flag != 0);
    // A nonzero lock count disables the command whatever the flag is.
    jmenu_command_enable(gensym("overdrive"), qor_overdrive_lockcount() == 0);
}

void prefeditors_enumerate(t_jmenu* menu, t_jcommand* command)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_editors_known) {
        // Set before the search, so a failed search is remembered too and is not repeated until
        // interface_calls_free clears the flag.
        s_editors_known = true;
        if (path_sysnameinpath("preference-editors", &s_editors_folder) != 0)
            s_editors_folder = 0;
    }
    if (!s_editors_folder)
        return;
    // From here prefeditors_fromcmd looks ids up in the new table only; records of the previous
    // listing are gone.
    freeTable(s_editors_table);
    s_editors_table = hashtab_new(0);
    // patchers only, suffixes stripped and "..." added, no subfolders
    jmenu_enumerate_path(menu, command, s_editors_folder, 2 | 4, leaveOutAudioStatus, TYPELIST_PATCHERS,
                         s_editors_table);
}

void prefeditors_fromcmd(t_atom_long id)
{
    QOR_ASSERT_MAIN_THREAD();
    post("prefeditors_fromcmd cmd %lx", static_cast<unsigned long>(id));
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    // The table is null before the first listing and after interface_calls_free. An id without a
    // record opens nothing.
    if (s_editors_table && jmenu_enumerate_getfile(s_editors_table, id, &type, name, &path, nullptr) == QOR_ERR_NONE)
        interface_openfile(name, path);
}

void templates_enumerate(t_jmenu* menu, t_jcommand* command)
{
    QOR_ASSERT_MAIN_THREAD();
    // Read before the flag changes, because the loop at the end needs to know whether this is the
    // first listing.
    const bool first = !s_templates_known;
    if (first) {
        s_templates_known = true;
        s_templates_folders = new std::vector<short>;
        if (t_linklist* l = packages_createsubpathlist("templates", 1)) {
            // The list's pointers carry the folder numbers themselves, not addresses, hence the
            // cast through an integer. They are copied out before the list is freed.
            for (t_atom_long i = 0; i < linklist_getsize(l); ++i)
                s_templates_folders->push_back(
                    static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(l, i))));
            object_free(l);
        }
    }
    if (s_templates_folders->empty())
        return;
    freeTable(s_templates_table);
    s_templates_table = hashtab_new(0);
    bool firstFolder = true;
    // All folders fill one table, so a single lookup covers them all. The first folder is listed
    // with flags 3 and the others with 11, which is 3 plus 8: three folders get 3, 11, 11.
    for (short folder : *s_templates_folders) {
        jmenu_enumerate_path(menu, command, folder, firstFolder ? 3 : 11, nullptr, TYPELIST_PATCHERS,
                             s_templates_table);
        // Each folder is watched on the first listing only, so opening the menu again does not
        // register it twice.
        if (first)
            jcommand_watchpath(command, folder, 0);
        firstFolder = false;
    }
}

long templates_fromcmd(t_atom_long id, t_fourcc* type, char* name, short* path)
{
    if (!s_templates_table)
        return -1;
    // Every lookup error becomes -1, so callers need only tell 0 from nonzero.
    return jmenu_enumerate_getfile(s_templates_table, id, type, name, path, nullptr) == QOR_ERR_NONE ? 0 : -1;
}

long templates_fromname(t_symbol* name, t_fourcc* type, char* file, short* path)
{
    if (!s_templates_table || !name)
        return -1;
    return jmenu_enumerate_getfilebyname(s_templates_table, name, type, file, path, nullptr) == 0 ? 0 : -1;
}

long templates_load(void)
{
    return 0;
}

long prototype_enumerate(t_symbol* classname, t_jmenu* menu, t_jcommand* command)
{
    QOR_ASSERT_MAIN_THREAD();
    short path = 0;
    ProtoNames names{0, nullptr};
    // When no list is found, prototype_getpath separates two cases: no folder gives -1 and leaves
    // the menu alone, while a folder without a list clears the enumerated entries and gives 0.
    if (prototype_getlist(classname, &path, &names.count, &names.names) != 0) {
        // a class folder made for a first save holds nothing yet: an empty menu
        if (prototype_getpath(classname, 0) == 0)
            return -1;
        jmenu_clearenums(menu, command);
        return 0;
    }
    jmenu_enumerate_data(menu, command, nullptr, protoName, &names, nullptr);
    // The name array belongs to this function, and protoName reads it during the enumeration, so
    // it can be freed only afterwards.
    sysmem_freeptr(names.names);
    return 0;
}

void interface_calls_free(void)
{
    freeTable(s_editors_table);
    // Clearing the known flags along with the data makes the next listing search for its folders
    // again.
    s_editors_known = false;
    s_editors_folder = 0;
    freeTable(s_templates_table);
    delete s_templates_folders;
    s_templates_folders = nullptr;
    s_templates_known = false;
}

// --- older system menu calls kept without effect --------------------------------------

void sysmenu_setrawtext(t_jm* menu, short item, const char* text)
{
    // This one does act: it sets the text just as sysmenu_settext does.
    sysmenu_settext(menu, item, text);
}

void sysmenu_seticon(t_jm*, short, short) {}
void sysmenu_setmark(t_jm*, short, short) {}
// The output is not written, so the caller's variable keeps its value; the same holds for
// sysmenu_getcmd and sysmenu_cmdid_gettext.
void sysmenu_getmark(t_jm*, short, short*) {}
void sysmenu_appendaccessories(t_jm*) {}
void sysmenu_getcmd(t_jm*, short, short*) {}
void sysmenu_setcmdmod(t_jm*, short, short) {}
void sysmenu_installupdatehandler(void*) {}
void sysmenu_cmdid_enable(t_atom_long, short) {}
void sysmenu_cmdid_setcmd(t_atom_long, short) {}
void sysmenu_cmdid_gettext(t_atom_long, char*) {}
void sysmenu_cmdid_delete(t_atom_long) {}
void sysmenu_cmdid_seticonindex(t_atom_long, short) {}

void* sysmenu_getnewbar(void)
{
    return nullptr;
}

t_jm* sysmenu_getnew(short)
{
    // Reports an error as well as returning null, whereas sysmenu_getnewbar returns null silently.
    object_error(nullptr, "sysmenu_getnew: no longer supported");
    return nullptr;
}

QOR_END_C
