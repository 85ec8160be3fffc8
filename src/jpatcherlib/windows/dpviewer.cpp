// jpatcherlib/windows/dpviewer.cpp: see the header. Rows are numbered from 1
// (the row id is the number); each remembers its dependency and its index in
// the patcher's list, rebuilt on every update from the list as it is then, so
// no row outlives its dependency. The viewer frees itself (later, outside
// the notice) when its window or its patcher goes. Edits of declarations go
// through the patcher's editing controller, so the patcher's undo holds them.
#include "jpatcherlib/windows/dpviewer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/classproperty.h"
#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/listviewer.h"
#include "qor/qor.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_path.h"

using qor::as_method;
using qor::listviewer::acted;
using qor::listviewer::row_of;

namespace {

constexpr t_fourcc kFold = 0x666f6c64;   // 'fold'
constexpr t_fourcc kPluginTypes[] = {0x694c6146, 0x694c6158, 0x717a3634};   // 'iLaF' 'iLaX' 'qz64'

// The dependency is borrowed from the patcher's list, so a row may be read only until the next
// dependencies_update rebuilds the rows.
struct t_dprow {
    t_object* dependency;
    long index;   // in the patcher's list
};

// The object header has to stay the first member: pointers to this struct are cast to t_object*
// and back throughout. The rows vector is held by pointer, made by members_new in dependencies_new
// and released by members_free in dependencies_free.
struct t_dependencies {
    t_object ob;
    void* obex;
    t_object* window;    // the window's patcher (owned)
    t_object* viewer;    // the "dpviewer" box in it
    t_jpatcher* patcher; // attached; null once it is gone
    std::vector<t_dprow>* rows;
    t_object* list;      // the patcher's list (the patcher owns it)
    // The count last given to the data view, which sync_rows needs beside the new one. It is kept
    // apart from rows->size() because the two differ between a rebuild, or the clearing when the
    // patcher goes, and the next sync.
    long rowcount;
    char showobjects;
    char showfoldercontents;
};

// Held with the patcher under "dependencies_editor_prefs". store_prefs fills it when the viewer's
// window goes, and dependencies_new reads it back, so the next viewer of the same patcher starts
// with the same rectangle and switches.
struct t_dependencyprefs {
    t_object ob;
    double rect[4];
    char showobjects;
    char showfoldercontents;
};

using t_dpviewer = qor::listviewer::Box;

t_class* s_dependencies_class = nullptr;
t_class* s_prefs_class = nullptr;
t_class* s_dpviewer_class = nullptr;

t_symbol* sym(const char* s)
{
    return gensym(s);
}

t_dpviewer* viewer_of(t_dependencies* x)
{
    return x && x->viewer ? reinterpret_cast<t_dpviewer*>(x->viewer) : nullptr;
}

// Null once the box or its window has gone; selected_row then answers 0, so the commands that need
// a row do nothing.
t_object* dataview_of(t_dependencies* x)
{
    t_dpviewer* v = viewer_of(x);
    return v ? v->dv : nullptr;
}

t_dependencies* owner_of(t_dpviewer* v)
{
    return reinterpret_cast<t_dependencies*>(v->owner);
}

struct Info {
    t_symbol* name = nullptr;
    t_fourcc type = 0;
    t_atom_long flags = 0;
    short path = 0;
};

// A null dependency yields the defaults: no name, no flags and path 0. Callers read that as not
// declared and not found, which lets cmd_reveal pass on a missing row without a test of its own.
Info info_of(t_object* dependency)
{
    Info i;
    if (dependency)
        dependency_getinfo(dependency, &i.name, &i.type, &i.flags, &i.path);
    return i;
}

// The one range check for row ids: row 3 reads element 2, and row 0, which selected_row uses for
// no selection, gives null. The result points into the vector, so it must not be used after
// dependencies_update.
const t_dprow* row_at(t_dependencies* x, long row)
{
    if (!x || !x->rows || row < 1 || row > static_cast<long>(x->rows->size()))
        return nullptr;
    return &(*x->rows)[static_cast<size_t>(row - 1)];
}

bool is_plugin_type(t_fourcc type)
{
    for (t_fourcc t : kPluginTypes)
        if (t == type)
            return true;
    return false;
}

// Whether a dependency is shown with the switches as they are.
bool dependencies_filter(t_dependencies* x, t_object* dependency)
{
    const Info i = info_of(dependency);
    // Tested before the switches, so a dependency the patcher declares stays listed even when it
    // is a plug-in and showobjects is off; otherwise its row could not be edited or removed.
    if (i.flags & DEPENDENCY_FLAG_EXPLICIT)
        return true;
    if (!x->showobjects && is_plugin_type(i.type))
        return false;
    // Hides what carries the from-only-folder flag. An entry has to pass both switches: an
    // undeclared plug-in with this flag needs showobjects and showfoldercontents on.
    if (!x->showfoldercontents && (i.flags & DEPENDENCY_FLAG_FROMONLYFOLDER))
        return false;
    return true;
}

void dependencies_updatefilteredlist(t_dependencies* x)
{
    x->rows->clear();
    const long n = x->list ? dependencylist_getsize(x->list) : 0;
    for (long i = 0; i < n; ++i) {
        t_object* d = dependencylist_getindex(x->list, i);
        // With both switches on the filter would accept everything, so the lookup of each
        // dependency's info is skipped.
        if (d && ((x->showobjects && x->showfoldercontents) || dependencies_filter(x, d)))
            x->rows->push_back({d, i});
    }
}

// The declaration index in the patcher of a row's dependency (-1 when it is
// not one the patcher declares).
long declaration_index(t_dependencies* x, const t_dprow* r)
{
    if (!x->patcher || !r)
        return -1;
    const Info i = info_of(r->dependency);
    if (!(i.flags & DEPENDENCY_FLAG_EXPLICIT) || !i.name)
        return -1;
    // the declaration of that name: its type as declared may be 0 (taken from the suffix)
    const long n = jpatcher_getnumdependencies(x->patcher);
    // Remembers the first declaration with the right name but another type. For a 'fold'
    // dependency "media" and declarations "media" of type 0 and "media" of type 'fold', index 0 is
    // noted here, then index 1 matches exactly and is returned. Without the second declaration the
    // answer would be 0.
    long byname = -1;
    for (long k = 0; k < n; ++k) {
        t_symbol* name = nullptr;
        t_fourcc type = 0;
        if (jpatcher_getdependencyat(x->patcher, k, &name, &type) != QOR_ERR_NONE || name != i.name)
            continue;
        if (type == i.type)
            return k;
        if (byname < 0)
            byname = k;
    }
    return byname;
}

// Null once the patcher has gone, which cmd_undo and en_undo test for. The other callers make sure
// first that the patcher is still there.
t_jpatchercontroller* controller_of(t_dependencies* x)
{
    return x->patcher ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&x->patcher->p_ob)) : nullptr;
}

// The first selected row (0 when none).
long selected_row(t_dependencies* x)
{
    t_object* dv = dataview_of(x);
    if (!dv || jdataview_selectedrowcount(dv) <= 0)
        return 0;
    // The array is this function's to free, so the first row's number is taken out before that
    // happens.
    void** rows = jdataview_getselectedrows(dv);
    const long row = rows && rows[0] ? row_of(rows[0]) : 0;
    if (rows)
        sysmem_freeptr(rows);
    // The view's selection can name a row the current list no longer has, so the number is checked
    // again before a command acts on it.
    return row_at(x, row) ? row : 0;
}

// --- cells --------------------------------------------------------------------------

void copy_out(char* text, long size, const std::string& s)
{
    if (!text || size <= 0)
        return;
    // The view gives a buffer of fixed size: longer text is cut to size - 1 characters and still
    // ends in a null.
    std::snprintf(text, static_cast<size_t>(size), "%s", s.c_str());
}

std::string strip_qorpat(const char* name)
{
    std::string s = name ? name : "";
    // Removes the first ".qorpat", seven characters, wherever it stands: "main.qorpat" becomes
    // "main" and "main.qorpat.old" becomes "main.old". A null name gives an empty string.
    if (const size_t at = s.find(".qorpat"); at != std::string::npos)
        s.erase(at, 7);
    return s;
}

std::string type_label(const Info& i)
{
    // Path 0 is read as nothing found on disk. The folder type is looked at here so that a folder
    // without a path is labelled "folder" and not "missing".
    if (i.path == 0)
        return i.type == kFold ? "folder" : "missing";
    t_symbol* kind = nullptr;
    // The name is tested before it is dereferenced, and an empty kind counts as no kind, so the
    // cell shows "unknown" and is not left blank.
    if (!i.name || filekind_getname(i.name->s_name, i.path, &kind) != 0 || !kind || kind == sym(""))
        return "unknown";
    if (kind == sym("object"))
        return classfilename_getproperty(i.name, sym("ybkfactoryexternal")) == sym("yes") ? "object"
                                                                                           : "object (third-party)";
    return kind->s_name;
}

std::string sources_text(t_object* dependency)
{
    t_atom* sources = nullptr;
    const long n = dependency_getsources(dependency, &sources);
    if (n <= 0 || !sources)
        return "";
    // The shortened names go into a separate array, which atom_gettext then joins into one line.
    // The array from dependency_getsources is freed as soon as the names are copied, so nothing
    // below may read it.
    std::vector<t_atom> stripped(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        atom_setsym(&stripped[static_cast<size_t>(i)], gensym(strip_qorpat(atom_getsym(sources + i)->s_name).c_str()));
    sysmem_freeptr(sources);
    char* text = nullptr;
    long size = 0;
    std::string out;
    if (atom_gettext(n, stripped.data(), &size, &text, 8) == QOR_ERR_NONE && text)
        out = text;
    if (text)
        sysmem_freeptr(text);
    return out;
}

// Asked for one cell at a time, so the info is read afresh on each call. The buffer is left
// untouched when the row no longer exists or the column is none of the three.
void dpviewer_getcelltext(t_dpviewer* v, t_symbol* col, void* rowid, char* text, long size)
{
    const t_dprow* r = row_at(owner_of(v), row_of(rowid));
    if (!r || !text || size <= 0)
        return;
    const Info i = info_of(r->dependency);
    if (col == sym("name"))
        copy_out(text, size, i.name ? i.name->s_name : "");
    else if (col == sym("type"))
        copy_out(text, size, type_label(i));
    else if (col == sym("sources"))
        copy_out(text, size, sources_text(r->dependency));
}

// The name of a declared dependency is edited in place; other rows have no editor.
void dpviewer_name_rowcomponent(t_dpviewer* v, t_symbol*, void* rowid, long* type, long* options)
{
    const t_dprow* r = row_at(owner_of(v), row_of(rowid));
    // Only a declaration has a name the patcher can change. dpviewer_name_setvalue makes the same
    // test again before it writes, so the two conditions have to stay in step.
    const bool editable = r && (info_of(r->dependency).flags & DEPENDENCY_FLAG_EXPLICIT);
    if (type)
        *type = editable ? 2 : 0;
    if (options)
        *options = editable ? 25 : 0;
}

void dpviewer_getcellfiletypes(t_dpviewer* v, t_symbol*, void* rowid, long* count, t_fourcc** types, char* folder)
{
    // The outputs are cleared before any early return, so a row that is gone, or one that is not a
    // declared folder, reports no types rather than leftover values.
    if (count)
        *count = 0;
    if (types)
        *types = nullptr;
    if (folder)
        *folder = 0;
    const t_dprow* r = row_at(owner_of(v), row_of(rowid));
    if (!r || !count || !types)
        return;
    const Info i = info_of(r->dependency);
    if ((i.flags & DEPENDENCY_FLAG_EXPLICIT) && i.type == kFold) {
        *types = reinterpret_cast<t_fourcc*>(sysmem_newptr(sizeof(t_fourcc)));
        // The count becomes 1 only after the allocation worked, so the caller never gets a count
        // with a null array. The array is handed over through types and not freed here.
        if (*types) {
            **types = kFold;
            *count = 1;
            if (folder)
                *folder = 1;
        }
    }
}

// The name a declaration keeps: the last component of what was typed when
// that is found (a folder of the search list, or a file by lookup), else the
// text as typed.
t_symbol* dependencies_stripname(const char* typed, t_fourcc type)
{
    // Points last just past the final separator: for "/work/lib/util.js" it ends at "util.js", and
    // text with no separator is its own last component.
    const char* last = typed;
    for (const char* c = typed; *c; ++c)
        if (*c == '/' || *c == ':' || *c == '\\')
            last = c + 1;
    // Text that ends in a separator, such as "/work/lib/", leaves nothing after it, so the whole
    // text is kept.
    if (!*last)
        return gensym(typed);
    if (type == kFold) {
        short folder = 0;
        // The short name is kept only if nameinpath finds the folder by it. Otherwise the typed
        // path stays, since dropping it would lose the only hint to where the folder is.
        return nameinpath(last, &folder) == 0 ? gensym(last) : gensym(typed);
    }
    // The lookup gets a buffer of its own, so last still holds the name as typed for the gensym
    // below, whatever is written into the buffer.
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", last);
    short path = 0;
    t_fourcc found = 0;
    // A known type limits the lookup to that one type. Type 0 means none is known, and the lookup
    // then gets no type list at all.
    const short err = type ? locatefile_extended(name, &path, &found, &type, 1)
                           : locatefile_extended(name, &path, &found, nullptr, 0);
    return err == 0 ? gensym(last) : gensym(typed);
}

void dpviewer_name_setvalue(t_dpviewer* v, t_symbol*, void* rowid, long ac, t_atom* av)
{
    t_dependencies* x = owner_of(v);
    const t_dprow* r = row_at(x, row_of(rowid));
    // The row is looked up again by its number, since the list may have been rebuilt while the
    // editor was open; a row that is gone or is not a declaration is left alone.
    if (!r || ac < 1 || !av || !(info_of(r->dependency).flags & DEPENDENCY_FLAG_EXPLICIT))
        return;
    char* text = nullptr;
    long size = 0;
    if (atom_gettext(ac, av, &size, &text, 0) != QOR_ERR_NONE || !text || !text[0]) {
        if (text)
            sysmem_freeptr(text);
        return;   // an empty name declares nothing
    }
    // Starts at 0, which declaration_index and dependencies_stripname both take as no known type.
    // A folder keeps its type here because the typed text cannot show that it names a folder.
    t_fourcc type = 0;
    if (info_of(r->dependency).type == kFold)
        type = kFold;
    else
        fileformat_type(text, &type);
    // Has to come before the dependency's name attribute is set below: the declaration is found by
    // the name the dependency still has, and the new name would match nothing.
    const long index = declaration_index(x, r);
    if (index >= 0)
        jpatchercontroller_setdependencyat(controller_of(x), index, dependencies_stripname(text, type), type);
    object_attr_setsym(r->dependency, sym("name"), gensym(text));
    sysmem_freeptr(text);
    // Comes last because it rebuilds the rows, after which r points at storage that may have been
    // released.
    dependencies_update(&x->ob);
}

// --- double-click -----------------------------------------------------------------------

// Shows a patcher: "vis"; one loaded here also goes into the recent files.
void show_patcher(t_object* patcher, const char* name, short path, t_fourcc type, bool loaded)
{
    // stringload_unique and fileload_unique results arrive here unchecked, so a file that could
    // not be loaded ends at this test.
    if (!patcher)
        return;
    object_method(patcher, sym("vis"));
    if (loaded && name)
        recent_add(name, path, type, 0);
}

// The patcher a source names: the viewer's own (the empty source, or its
// own name), else the file of that name loaded (or the one already open).
t_object* source_patcher(t_dependencies* x, t_symbol* source, bool* loaded)
{
    *loaded = false;
    if (!x->patcher)
        return nullptr;
    t_symbol* own = jpatcher_get_name(&x->patcher->p_ob);
    // The viewer's own patcher is used directly and reported as not loaded, which keeps it out of
    // the recent files.
    if (!source || source == sym("") || source == own)
        return &x->patcher->p_ob;
    *loaded = true;
    return static_cast<t_object*>(stringload_unique(source->s_name, 1));
}

// The source chosen from a menu of several (each without ".qorpat"), from 1;
// 0 when none was chosen.
long choose_source(t_atom* sources, long n)
{
    t_jpopupmenu* menu = jpopupmenu_create();
    if (!menu)
        return 0;
    t_symbol* fontname = preferences_getsym("system_fontname");
    if (t_jfont* font = jfont_create(fontname && fontname->s_name[0] ? fontname->s_name : "Arial",
                                     JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 11.5)) {
        jpopupmenu_setfont(menu, font);
        jfont_destroy(font);
    }
    // Item ids start at 1 so that 0 stays free for no choice. The caller reads the chosen source
    // at id - 1: id 2 is sources[1].
    for (long i = 0; i < n; ++i)
        jpopupmenu_additem(menu, static_cast<int>(i + 1), strip_qorpat(atom_getsym(sources + i)->s_name).c_str(),
                           nullptr, 0, 0, nullptr);
    const juce::Point<int> mouse = juce::Desktop::getMousePosition();
    const long chosen = jpopupmenu_popup(menu, {static_cast<double>(mouse.x), static_cast<double>(mouse.y)}, 0);
    jpopupmenu_destroy(menu);
    return chosen > 0 && chosen <= n ? chosen : 0;
}

void dpviewer_doubleclick(t_dpviewer* v, t_symbol* col, void* rowid)
{
    t_dependencies* x = owner_of(v);
    const t_dprow* r = row_at(x, row_of(rowid));
    if (!r)
        return;
    // Copied out of the row before any menu opens or file loads; the sources branch does not read
    // r again once choose_source has returned. A list rebuilt in the meantime would leave r
    // pointing at old rows.
    const Info i = info_of(r->dependency);
    if (col == sym("sources")) {
        t_atom* sources = nullptr;
        const long n = dependency_getsources(r->dependency, &sources);
        // A single source opens at once, several bring up the menu, and none gives 0, which ends
        // the double-click below.
        const long choice = n == 1 ? 1 : n > 1 ? choose_source(sources, n) : 0;
        t_symbol* source = choice > 0 ? atom_getsym(sources + choice - 1) : nullptr;
        // The chosen symbol was taken from its atom above, so the array can go before the symbol
        // is used.
        if (sources)
            sysmem_freeptr(sources);
        if (choice == 0)
            return;
        bool loaded = false;
        t_object* p = source_patcher(x, source, &loaded);
        show_patcher(p, loaded ? source->s_name : nullptr, 0, 0, loaded);
        // A patcher marked "noedit" is shown but not searched. In others the view looks for the
        // dependency's name without its last suffix: "reverb.qorpat" is searched as "reverb", and
        // "a.b.js" as "a.b".
        if (p && !object_attr_getlong(p, sym("noedit")))
            if (t_object* view = jpatcher_get_firstview(p)) {
                std::string find = i.name ? i.name->s_name : "";
                if (const size_t dot = find.rfind('.'); dot != std::string::npos)
                    find.erase(dot);
                t_atom a;
                atom_setsym(&a, gensym(find.c_str()));
                object_method_typed(view, sym("executefind"), 1, &a, nullptr);
            }
        // Returns even when nothing could be opened, so a double-click on a source never goes on
        // to open the dependency itself.
        return;
    }
    if (!i.name)
        return;
    // The path test sends a patcher file that was not found on to the file browser, where a file
    // of that name can be searched for.
    if (i.path != 0 && i.type == 0x4a534f4e) {   // 'JSON': the patcher file itself
        show_patcher(static_cast<t_object*>(fileload_unique(i.name->s_name, i.path, i.type, 1)), i.name->s_name,
                     i.path, i.type, true);
        return;
    }
    // anything else: the file browser, asked for files of that name
    std::string name = i.name->s_name;
    // Plug-in names lose their last suffix, so the query for "gain.ext" asks for "gain" and can
    // match the same plug-in built with another suffix. Other files are searched by their full
    // name.
    if (is_plugin_type(i.type))
        if (const size_t dot = name.rfind('.'); dot != std::string::npos)
            name.erase(dot);
    // The fixed words take 16 characters, so the 32 extra leave room for them and the final null
    // after a name of full path length. A longer query is cut, not overrun.
    char query[MAX_PATH_CHARS + 32];
    std::snprintf(query, sizeof query, "ezquery name is %s", name.c_str());
    if (auto* qor = static_cast<t_object*>(sym("qor")->s_thing)) {
        t_atom av[2];
        atom_setsym(av, sym("@default_query"));
        atom_setsym(av + 1, gensym(query));
        object_method_typed(qor, sym("newfilebrowser"), 2, av, nullptr);
    }
}

// --- the box ------------------------------------------------------------------------

void dpviewer_columns(t_dpviewer* v)
{
    // The last two members name messages sent to the box, so they must match the names registered
    // in define_dpviewer. Null in both leaves the column without an editor.
    struct Column {
        const char *name, *label;
        long width, min, max;
        const char *component, *value;
    };
    static const Column columns[] = {
        {"name", "Name", 250, 35, 450, "name_rowcomponent", "name_setvalue"},
        {"type", "Type", 120, 35, 250, nullptr, nullptr},
        {"sources", "Sources", 120, 35, 250, nullptr, nullptr},
    };
    for (const Column& k : columns) {
        t_jcolumn* col = qor::listviewer::add_column(v->dv, k.name, k.label, k.width, k.min, k.max);
        // A column that could not be added is passed over, and the remaining ones are still tried.
        if (!col)
            continue;
        if (k.component)
            jcolumn_setrowcomponentmsg(col, sym(k.component));
        if (k.value)
            jcolumn_setvaluemsg(col, sym(k.value), nullptr, nullptr);
    }
}

void* dpviewer_new(t_symbol*, long argc, t_atom* argv)
{
    return qor::listviewer::new_box(s_dpviewer_class, argc, argv, dpviewer_columns);
}

void define_dpviewer()
{
    s_dpviewer_class =
        qor::listviewer::define_box("dpviewer", as_method(dpviewer_new),
                                    {
                                        {"getcelltext", as_method(dpviewer_getcelltext), {A_CANT}},
                                        {"getcellfiletypes", as_method(dpviewer_getcellfiletypes), {A_CANT}},
                                        {"name_rowcomponent", as_method(dpviewer_name_rowcomponent), {A_CANT}},
                                        {"name_setvalue", as_method(dpviewer_name_setvalue), {A_CANT}},
                                        {"doubleclick", as_method(dpviewer_doubleclick), {A_CANT}},
                                    });
}

// --- commands -------------------------------------------------------------------------

void add_declaration(t_dependencies* x, const char* stem, t_fourcc type)
{
    if (!x->patcher)
        return;
    char name[64];
    // The number is the count of declarations plus one: with two already there, the new file is
    // called "Dependency_3". The name is a placeholder, to be replaced by editing the cell.
    std::snprintf(name, sizeof name, "%s_%ld", stem, jpatcher_getnumdependencies(x->patcher) + 1);
    jpatchercontroller_adddependency(controller_of(x), gensym(name), type);
    dependencies_update(&x->ob);
}

t_errorcode cmd_addfile(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    // The placeholder has no suffix to take a type from, so it is declared with type 0;
    // dpviewer_name_setvalue works out the type once a real name is typed.
    add_declaration(x, "Dependency", 0);
    return acted(rv);
}

t_errorcode cmd_addfolder(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    add_declaration(x, "Folder", kFold);
    return acted(rv);
}

t_errorcode cmd_remove(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    // With no row selected the number is 0, and with an undeclared one there is no declaration
    // index; in both cases nothing is removed and only the refresh below takes place.
    dependencies_removefilteredindex(&x->ob, selected_row(x));
    dependencies_update(&x->ob);
    return acted(rv);
}

t_errorcode cmd_update(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    dependencies_update(&x->ob);
    return acted(rv);
}

t_errorcode cmd_reveal(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    const t_dprow* r = row_at(x, selected_row(x));
    const Info i = info_of(r ? r->dependency : nullptr);
    // Covers three cases at once: no selection, which gives the empty Info, a dependency that was
    // not found, and one without a name.
    if (i.path == 0 || !i.name)
        return acted(rv);
    qor::listviewer::reveal(i.path, i.name);
    return acted(rv);
}

t_errorcode cmd_showobjects(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    // The switch has to change before the update, since the filter reads it while the rows are
    // rebuilt. It is written to the stored preferences only when the window goes.
    x->showobjects = !x->showobjects;
    dependencies_update(&x->ob);
    return acted(rv);
}

t_errorcode cmd_showfoldercontents(t_dependencies* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    x->showfoldercontents = !x->showfoldercontents;
    dependencies_update(&x->ob);
    return acted(rv);
}

// Undo and redo act on the patcher's editing controller, which holds the
// viewer's edits (the patcher may have no window of its own).
t_errorcode cmd_undo(t_dependencies* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    // Serves both commands: the symbol it is called by picks the direction, so anything other than
    // "redo" undoes. The refresh follows because the step may have changed the declarations
    // listed.
    if (t_jpatchercontroller* c = controller_of(x)) {
        if (s == sym("redo"))
            jpatchercontroller_redo(c);
        else
            jpatchercontroller_undo(c);
        dependencies_update(&x->ob);
    }
    return acted(rv);
}

long en_always(t_dependencies*, t_symbol*)
{
    return 1;
}

long en_rowselected(t_dependencies* x, t_symbol*)
{
    return selected_row(x) > 0;
}

long en_remove(t_dependencies* x, t_symbol*)
{
    const t_dprow* r = row_at(x, selected_row(x));
    return r && (info_of(r->dependency).flags & DEPENDENCY_FLAG_EXPLICIT) ? 1 : 0;
}

long en_undo(t_dependencies* x, t_symbol* s)
{
    t_jpatchercontroller* c = controller_of(x);
    // The order matters: a controller can only come back while x->patcher is set, so the second
    // test may dereference it.
    if (!c || !qor::is_object(&x->patcher->p_ob))
        return 0;
    return s == sym("redo") ? jpatchercontroller_canredo(c) : jpatchercontroller_canundo(c);
}

// --- the viewer ---------------------------------------------------------------------------

t_dependencyprefs* prefs_of(t_jpatcher* p)
{
    return reinterpret_cast<t_dependencyprefs*>(
        qor::listviewer::stored_prefs(&p->p_ob, "dependencies_editor_prefs", "dependencyprefrences"));
}

void store_prefs(t_dependencies* x)
{
    if (!x->patcher)
        return;
    // Default values that prefs_for_window receives together with the window; what the array holds
    // afterwards is what gets stored.
    double r[4] = {200, 100, 585, 380};
    auto* prefs = reinterpret_cast<t_dependencyprefs*>(qor::listviewer::prefs_for_window(
        &x->patcher->p_ob, "dependencies_editor_prefs", "dependencyprefrences", s_prefs_class, x->window, r));
    if (!prefs)
        return;
    std::memcpy(prefs->rect, r, sizeof r);
    prefs->showobjects = x->showobjects;
    prefs->showfoldercontents = x->showfoldercontents;
}

void* dependencies_new(t_symbol*, long argc, t_atom* argv)
{
    t_jpatcher* p = argc > 0 && argv ? static_cast<t_jpatcher*>(atom_getobj(argv)) : nullptr;
    if (!p)
        return nullptr;
    auto* x = static_cast<t_dependencies*>(object_alloc(s_dependencies_class));
    if (!x)
        return nullptr;
    // These fields are set before dependencies_makepatcher runs, which returns early when window
    // is not null and gives up when patcher is null.
    x->window = nullptr;
    x->viewer = nullptr;
    x->patcher = p;
    qor::members_new(x->rows);
    x->list = jpatcher_getdependencylist(p);
    x->rowcount = 0;
    double rect[4] = {200, 100, 585, 380};
    x->showobjects = x->showfoldercontents = 0;
    if (t_dependencyprefs* prefs = prefs_of(p)) {
        std::memcpy(rect, prefs->rect, sizeof rect);
        x->showobjects = prefs->showobjects;
        x->showfoldercontents = prefs->showfoldercontents;
    }
    dependencies_makepatcher(&x->ob, rect);
    // Attaching makes the patcher's "free" reach dependencies_notify, the only place that drops
    // the pointers to it. The rows are still empty at this point; dependencies_show fills them.
    object_attach_byptr(x, p);
    return x;
}

void dependencies_free(t_dependencies* x)
{
    t_object* window = x->window;
    // Cleared before the release, so that a "free" notice from the window no longer matches in
    // dependencies_notify. The window's end would otherwise be handled a second time, from inside
    // this function.
    x->window = nullptr;
    qor::listviewer::release(&x->ob, x->patcher ? &x->patcher->p_ob : nullptr, x->viewer, window,
                             "dependencies_editor");
    x->patcher = nullptr;
    x->viewer = nullptr;
    qor::members_free(x->rows);
}

t_errorcode dependencies_notify(t_dependencies* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg != sym("free") || !sender)
        return QOR_ERR_NONE;
    if (sender == x->window) {
        // The window pointer must still be set here, because store_prefs passes it on to get the
        // rectangle. Only then are it and the box in it forgotten.
        store_prefs(x);
        t_object* window = x->window;
        x->window = nullptr;
        x->viewer = nullptr;
        qor::listviewer::window_gone(&x->ob, window, x->patcher ? &x->patcher->p_ob : nullptr,
                                     "dependencies_editor");
    } else if (x->patcher && sender == &x->patcher->p_ob) {
        // Kept in a local because x->patcher is cleared before patcher_gone is called; anything
        // that runs from there already sees a viewer without a patcher.
        t_object* patcher = &x->patcher->p_ob;
        x->patcher = nullptr;
        x->list = nullptr;
        // the declarations went with the patcher: a refresh before the
        // viewer goes must not read them
        if (x->rows)
            x->rows->clear();
        qor::listviewer::patcher_gone(&x->ob, patcher);
    } else if (sender == x->viewer) {
        // The box can go before its window. From then on dataview_of gives null.
        x->viewer = nullptr;
    }
    return QOR_ERR_NONE;
}

void define_dependencies()
{
    t_class* c = class_new("dependencies", as_method(dependencies_new), as_method(dependencies_free),
                           sizeof(t_dependencies), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_dependencies, obex));
    qor::add_messages(c, {
        {"notify", as_method(dependencies_notify), {A_CANT}},
        {"updatecommand", as_method(qor::listviewer::updatecommand), {A_CANT}},
    });
    struct Command {
        const char* name;
        method cmd;
        method enabler;
    };
    const Command commands[] = {
        {"addfiledependency", as_method(cmd_addfile), as_method(en_always)},
        {"addfolderdependency", as_method(cmd_addfolder), as_method(en_always)},
        {"removedependency", as_method(cmd_remove), as_method(en_remove)},
        {"updatedependencies", as_method(cmd_update), as_method(en_always)},
        {"revealinfinder", as_method(cmd_reveal), as_method(en_rowselected)},
        {"showobjects", as_method(cmd_showobjects), as_method(en_always)},
        {"showfoldercontents", as_method(cmd_showfoldercontents), as_method(en_always)},
        {"undo", as_method(cmd_undo), as_method(en_undo)},
        {"redo", as_method(cmd_undo), as_method(en_undo)},
    };
    // The names given here are the symbols the commands arrive with, so "redo" must stay spelled
    // as cmd_undo and en_undo compare it.
    for (const Command& k : commands)
        class_addcommand(c, k.cmd, k.enabler, nullptr, k.name);
    class_register(sym("nobox"), c);
    s_dependencies_class = c;
}

// The patcher view's "dependencies" command: the viewer of the view's patcher.
t_errorcode view_dependencies(t_object* view, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (t_jpatcher* p = patcherview_get_patcher(view))
        dependencies_show(&p->p_ob);
    return acted(rv);
}

long view_dependencies_enabled(t_object* view, t_symbol*)
{
    return patcherview_get_patcher(view) != nullptr;
}

}  // namespace

QOR_BEGIN_C

void dependencies_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // define_dependencies sets this pointer as the last step below, so later calls return here and
    // the three classes are defined once.
    if (s_dependencies_class)
        return;
    define_dpviewer();
    s_prefs_class = class_new("dependencyprefrences", nullptr, nullptr, sizeof(t_dependencyprefs), nullptr, 0);
    class_register(sym("nobox"), s_prefs_class);
    define_dependencies();
}

t_object* dependencies_show(t_object* patcher)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!patcher)
        return nullptr;
    dependencies_initclass();
    t_object* x = qor::listviewer::show(patcher, "dependencies_editor", "dependencies", dependencies_getwindow);
    if (!x)
        return nullptr;
    // Runs on every show, so a new viewer gets its first rows and one that was already open is
    // brought up to date.
    dependencies_update(x);
    return x;
}

void dependencies_update(t_object* o)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_dependencies*>(o);
    if (!x || !x->rows)
        return;
    // Fetched again each time and never reused from an earlier update. Without a patcher it is
    // null, which makes the rebuilt list empty and takes all rows out of the view.
    x->list = x->patcher ? jpatcher_getdependencylist(x->patcher) : nullptr;
    dependencies_updatefilteredlist(x);
    const long count = static_cast<long>(x->rows->size());
    // Needs the old count and the new one, so rowcount is overwritten only afterwards.
    qor::listviewer::sync_rows(dataview_of(x), x->rowcount, count);
    x->rowcount = count;
}

t_object* dependencies_getwindow(t_object* x)
{
    return x ? reinterpret_cast<t_dependencies*>(x)->window : nullptr;
}

t_object* dependencies_getdataview(t_object* x)
{
    return dataview_of(reinterpret_cast<t_dependencies*>(x));
}

long dependencies_getfilteredcount(t_object* x)
{
    auto* d = reinterpret_cast<t_dependencies*>(x);
    return d && d->rows ? static_cast<long>(d->rows->size()) : 0;
}

t_object* dependencies_getfilteredindex(t_object* x, long row)
{
    const t_dprow* r = row_at(reinterpret_cast<t_dependencies*>(x), row);
    return r ? r->dependency : nullptr;
}

void dependencies_addviewcommand(void)
{
    static t_class* s_done = nullptr;
    t_class* c = class_findbyname(sym("nobox"), sym("patcherview"));
    // If the patcher view class is not registered yet, nothing is marked as done and a later call
    // can still add the command. Once it is added, calls for the same class do nothing.
    if (!c || c == s_done)
        return;
    patcherview_addcommand(c, as_method(view_dependencies), as_method(view_dependencies_enabled), "dependencies");
    s_done = c;
}

// --- the viewer's own steps and commands, for other files ---------------------------------

namespace {

// Guards the functions below, which take a plain object: the cast is made only if the object's
// class is the viewer's, and before that class is defined nothing qualifies.
t_dependencies* as_dependencies(t_object* x)
{
    return x && s_dependencies_class && object_class(x) == s_dependencies_class
               ? reinterpret_cast<t_dependencies*>(x)
               : nullptr;
}

}  // namespace

t_object* dependencies_makepatcher(t_object* o, const double* rect)
{
    QOR_ASSERT_MAIN_THREAD();
    t_dependencies* x = as_dependencies(o);
    if (!x || !x->patcher)
        return nullptr;
    if (x->window)
        return x->window;   // one window per viewer
    // Copied because make_window takes a writable array; a null rect leaves the default values.
    double r[4] = {200, 100, 585, 380};
    if (rect)
        std::memcpy(r, rect, sizeof r);
    x->window = qor::listviewer::make_window(&x->ob, &x->patcher->p_ob, "Dependencies", "dependencieswindow",
                                             "dpviewer", r, &x->viewer);
    return x->window;
}

long dependencies_updatecommand(t_object* x, t_symbol* command, long* flag)
{
    if (!as_dependencies(x)) {
        if (flag)
            *flag = 1;
        return 0;
    }
    return qor::listviewer::updatecommand(x, command, flag);
}

// Gives 0 when the declaration was removed and -1 for a foreign object, a row out of range, an
// undeclared dependency or a refusal by the controller. It does not refresh the rows: the caller
// has to call dependencies_update, as cmd_remove does.
long dependencies_removefilteredindex(t_object* o, long row)
{
    QOR_ASSERT_MAIN_THREAD();
    t_dependencies* x = as_dependencies(o);
    if (!x)
        return -1;
    const long index = declaration_index(x, row_at(x, row));
    if (index < 0)
        return -1;
    return jpatchercontroller_removedependencyat(controller_of(x), index) == QOR_ERR_NONE ? 0 : -1;
}

// Makes a public function around a command from the unnamed namespace. The class check comes
// first, so an object of another class gets QOR_ERR_GENERIC and the command never sees it.
#define QOR_DEPENDENCIES_COMMAND(name, impl)                                                   \
    t_errorcode name(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv)            \
    {                                                                                          \
        t_dependencies* d = as_dependencies(x);                                                \
        return d ? impl(d, s, argc, argv, rv) : t_errorcode(QOR_ERR_GENERIC);                 \
    }
QOR_DEPENDENCIES_COMMAND(dependencies_addfile, cmd_addfile)
QOR_DEPENDENCIES_COMMAND(dependencies_addfolder, cmd_addfolder)
QOR_DEPENDENCIES_COMMAND(dependencies_remove, cmd_remove)
#undef QOR_DEPENDENCIES_COMMAND

long dependencies_remove_enable(t_object* x, t_symbol* s)
{
    t_dependencies* d = as_dependencies(x);
    return d ? en_remove(d, s) : 0;
}

long dependencies_always_enable(t_object*, t_symbol*)
{
    return 1;
}

QOR_END_C
