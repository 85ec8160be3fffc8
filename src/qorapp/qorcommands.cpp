// The qor object's command table (see qorcommands.h). A message with no
// handler here does nothing, as before the table existed.
#include "qorapp/qorcommands.h"

#include <map>
#include <string>

#include "core/app/qorobject.h"
#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/editor/jed.h"
#include "jpatcherlib/web/docwindow.h"
#include "jpatcherlib/inspector/singleinspector.h"
#include "jpatcherlib/patcher/project.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "jpatcherlib/windows/filepreferences.h"
#include "jpatcherlib/windows/jclue.h"
#include "jpatcherlib/windows/jdialog.h"
#include "jpatcherlib/windows/magnifier.h"
#include "jpatcherlib/windows/sysabout.h"
#include "juceext/PlatformHelpers.h"
#include "qor/qor.h"
#include "qor/qor_collective.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sched.h"
#include "qor/qor_windows.h"

namespace {

// The commands are installed by name before start-up has made the symbol
// table; their symbols are made at the first dispatch, and the selector is
// then compared by pointer only (some callers hand over no symbol).
std::map<std::string, t_qorapp_command>& named()
{
    static std::map<std::string, t_qorapp_command> t;
    return t;
}

std::map<t_symbol*, t_qorapp_command>& table()
{
    static std::map<t_symbol*, t_qorapp_command> t;
    static size_t interned = 0;
    if (interned != named().size()) {
        t.clear();
        for (const auto& [name, fn] : named())
            t[gensym(name.c_str())] = fn;
        interned = named().size();
    }
    return t;
}

void dispatch(t_object* qor, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    auto it = table().find(s);
    if (it != table().end())
        it->second(qor, s, ac, av, rv);
}

void about(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    sysabout_show(0);
}

void showclue(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    jclue_show();
}

// "testdialog" prompt text: the text dialog, then its result (and text) posted.
void testdialog(t_object*, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_symbol* prompt = ac > 0 ? atom_getsym(av) : gensym("");
    t_symbol* initial = ac > 1 ? atom_getsym(av + 1) : gensym("");
    char* text = nullptr;
    const long result = jdialog_showtext(prompt->s_name, initial->s_name, 0, &text);
    post("result is %ld", result);
    if (text != nullptr) {
        post("and text is %s", text);
        sysmem_freeptr(text);
    }
}

void nameandpassword(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    char name[512] = {0};
    char password[512] = {0};
    jdialog_getnameandpassword(name, password, sizeof name);
}

void filepreferences(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    filepreferences_show();
}

// The preferences window: the qor object's own inspector, one at a time.
void preferences(t_object* qor, t_symbol*, long, t_atom*, t_atom*)
{
    singleinspector_new(qor);
}

void magnifier(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    magnifier_toggle();
}

void hidecursor(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    cocoa_utils_hidecursor();
}

void showcursor(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    cocoa_utils_showcursor();
}

void refreshall(t_object*, t_symbol*, short, t_atom*)
{
    qor_refreshall();
}

// "refresh": every window redrawn, later, from the main thread's queue (a
// patch may send it from the timer thread).
void refresh(t_object* qor, t_symbol*, long, t_atom*, t_atom*)
{
    defer_low(qor, as_method(refreshall), nullptr, 0, nullptr);
}

// "hidemenubar" and "showmenubar": the menu bars of every window.
void hidemenubar(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    cocoa_utils_showmenubar(0);
}

void showmenubar(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    cocoa_utils_showmenubar(1);
}

void editmenustatus(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    cocoa_utils_editmenustatus();
}

void favoritefont(t_object*, t_symbol*, long ac, t_atom* av, t_atom*)
{
    if (ac > 0 && atom_gettype(av) == A_SYM)
        fontpanel_addfavorite(atom_getsym(av));
}

// "addobjecttocategory" object category, "setbadgeforcategory" category badge.
void addobjecttocategory(t_object*, t_symbol*, long ac, t_atom* av, t_atom*)
{
    if (ac >= 2 && atom_gettype(av) == A_SYM && atom_gettype(av + 1) == A_SYM)
        objdata_addobjecttocategory(atom_getsym(av), atom_getsym(av + 1));
}

void setbadgeforcategory(t_object*, t_symbol*, long ac, t_atom* av, t_atom*)
{
    if (ac >= 2 && atom_gettype(av) == A_SYM && atom_gettype(av + 1) == A_SYM)
        objdata_setcategorybadge(atom_getsym(av), atom_getsym(av + 1));
}

// "showdoc" page [style]: the page in the documentation window; "opendoc" in a window of its own.
void showdoc(t_object*, t_symbol* s, long ac, t_atom* av, t_atom*)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    t_symbol* style = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : nullptr;
    docwindow_show(atom_getsym(av), style, s == gensym("opendoc") ? 1 : 0);
}

// "qorwindow" [id]: brings the console forward (made and shown when needed).
void qorwindow(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    post_shownew();
}

// "newtext": an untitled text editor window with no owner.
void newtext(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    if (t_object* e = jed_new(nullptr, 0))
        object_attr_setsym(e, gensym("title"), jwind_nextuntitled());
}

// "openastext": a file chosen in the open dialog, in a text editor window.
void openastext(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    jed_open();
}

// "open", "jopen": a patcher, project or collective chosen in the open
// dialog, opened by its kind.
void menuload(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    t_fourcc types[TYPELIST_MAX];
    short n = 0;
    typelist_make(types, TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, &n);
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    dialog_setkey(QOR_FOURCC('m', 'o', 'p', 'n'));
    if (open_dialog(name, &path, &type, types, n) != 0)
        return;
    t_fileinfo info;
    if (path_extendedfileinfo(name, path, &info, types, n, 1) == 0 && info.type)
        type = info.type;
    if (type == QOR_FOURCC('q', 'P', 'r', 'j') || type == QOR_FOURCC('q', 'Z', 'i', 'p')) {
        project_loaderhook(name, path, type);
        return;   // a project records itself in the recent files
    }
    if (type == QOR_FOURCC('q', 'o', 'r', 'c') || type == QOR_FOURCC('q', 'z', '@', 'c')) {
        xpcoll_open(name, path, type, 1, 0, nullptr);
    } else if (auto* made = static_cast<t_object*>(fileload_unique(name, path, type, 0))) {
        object_method(made, gensym("vis"));
    } else {
        return;
    }
    recent_add(name, path, type, 0);
}

// "newproj": a new project in a folder named in the save dialog.
void newproj(t_object*, t_symbol*, long, t_atom*, t_atom*)
{
    project_newfrommenu();
}

}  // namespace

QOR_BEGIN_C

void qorapp_command_add(const char* name, t_qorapp_command fn)
{
    if (name != nullptr)
        named()[name] = fn;
}

void qorapp_commands_install(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qorapp_command_add("showclue", showclue);
    qorapp_command_add("about", about);
    qorapp_command_add("testdialog", testdialog);
    qorapp_command_add("nameandpassword", nameandpassword);
    qorapp_command_add("magnifier", magnifier);
    qorapp_command_add("preferences", preferences);
    qorapp_command_add("filepreferences", filepreferences);
    qorapp_command_add("refresh", refresh);
    qorapp_command_add("hidemenubar", hidemenubar);
    qorapp_command_add("showmenubar", showmenubar);
    qorapp_command_add("hidecursor", hidecursor);
    qorapp_command_add("showcursor", showcursor);
    qorapp_command_add("editmenustatus", editmenustatus);
    qorapp_command_add("favoritefont", favoritefont);
    qorapp_command_add("addobjecttocategory", addobjecttocategory);
    qorapp_command_add("setbadgeforcategory", setbadgeforcategory);
    qorapp_command_add("showdoc", showdoc);
    qorapp_command_add("opendoc", showdoc);
    qorapp_command_add("qorwindow", qorwindow);
    qorapp_command_add("newtext", newtext);
    qorapp_command_add("runtime_newtext", newtext);
    qorapp_command_add("openastext", openastext);
    qorapp_command_add("open", menuload);
    qorapp_command_add("jopen", menuload);
    qorapp_command_add("newproj", newproj);
    qor_setcommandhook(dispatch);
}

QOR_END_C
