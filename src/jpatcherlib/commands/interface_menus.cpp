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
#include "core/object/prelude.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_windows.h"

using qor::as_method;
using namespace qor::menus;

namespace {

bool s_editmenuoverride = false;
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
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(qor, name, &ac, &av) == QOR_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == A_LONG)
        jmenu_command_setstate(name, atom_getlong(av));
    if (av)
        sysmem_freeptr(av);
    return -1;
}

void qor_refreshmenu(t_object*, t_symbol* name)
{
    jmenu_command_invalidate(name, nullptr, nullptr);
}

// The Window menu: every visible window that lists itself, sorted by title
// byte-wise.
void qor_listwindows(t_object*, t_jmenu* menu, t_jcommand* command)
{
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

// "window" with an item id: brings that window forward.
void qor_window(t_object*, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2)
        return;
    t_jmenuitem* e = jmenuitem_fromid(atom_getlong(av + 1));
    if (!e || !e->userdata)
        return;
    auto* w = reinterpret_cast<t_object*>(e->userdata);
    for (long i = 0; i < jwind_getcount(); ++i)
        if (jwind_getat(i) == w)   // only a window that still exists
            object_method(w, gensym("bringtofront"));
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

void interface_editmenuoverride_enable(long flag)
{
    s_editmenuoverride = flag != 0;
}

void interface_setmenus_default(void)
{
    setmenus_default();
}

void interface_setmenus_forwindow(t_object* window, t_jm* menu)
{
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
        jmenu_command_enable(gensym("selectwindow"), window != jwind_gettopwindow());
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
    return static_cast<short>(jmenu_process(id, window));
}

// Puts the menu messages on the qor object's class and reads the interface
// definition from the "interfaces" folder.
void jmenu_interface_startup(short path)
{
    jmenu_init();
    if (t_object* q = boundObject(syms().qor)) {
        t_class* c = object_class(q);
        class_addmethod(c, as_method(qor_updatemenu), "updatemenu", A_CANT, 0);
        class_addmethod(c, as_method(qor_updatecommand), "updatecommand", A_CANT, 0);
        class_addmethod(c, as_method(qor_refreshmenu), "refreshmenu", A_CANT, 0);
        class_addmethod(c, as_method(qor_listwindows), "listwindows", A_CANT, 0);
        class_addmethod(c, as_method(qor_window), "window", A_GIMME, 0);
    }
    if (path)
        load_interface(path);
}

QOR_END_C
