// jpatcherlib/windows/rcviewer.cpp: see the header. Row n (from 1; the row
// id is the number) is the n-th entry of the collective that is a conflict,
// found anew on every question, so a row never holds an entry. The choice of
// a row only marks the entry (its merge action); the merge itself is done by
// whoever asked for it. The viewer frees itself (later, outside the notice)
// when its window or its patcher goes.
#include "jpatcherlib/windows/rcviewer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/loader_patcher.h"
#include "core/files/xpcoll.h"
#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "jpatcherlib/windows/listviewer.h"
#include "qor/qor.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_systime.h"

using qor::as_method;
using qor::listviewer::acted;
using qor::listviewer::row_of;

namespace {

// Entries of this type show only a date in the version columns; resolveconflicts_infostr leaves
// their size out.
constexpr t_fourcc kBundle = 0x694c6158;   // 'iLaX'

// The controller joins the patcher, its collective and the window. The pointers to window, viewer
// and patcher are cleared in resolveconflicts_notify as each one is freed, so code using them has
// to allow for null.
struct t_resolveconflicts {
    t_object ob;
    void* obex;
    t_object* window;     // the window's patcher (owned)
    t_object* viewer;     // the "rcviewer" box in it
    t_jpatcher* patcher;  // attached; null once it is gone
    // Holds a counted reference, taken in resolveconflicts_new and given back in
    // resolveconflicts_free, so it can outlast the patcher pointer. It may be null, and the viewer
    // then has no rows.
    t_xpcoll* collective; // the patcher's when the viewer was made
    // The row count last given to the data view; resolveconflicts_update passes it to sync_rows as
    // the old count.
    long rowcount;
};

struct t_rcpreferences {
    t_object ob;
    double rect[4];
};

using t_rcviewer = qor::listviewer::Box;

// Set last, at the end of define_resolveconflicts, so a non-null value also tells
// resolveconflicts_initclass that all three classes are defined.
t_class* s_rc_class = nullptr;
t_class* s_prefs_class = nullptr;
t_class* s_box_class = nullptr;

// Equal spellings give the same symbol pointer, which is why columns and messages can be compared
// with == below.
t_symbol* sym(const char* s)
{
    return gensym(s);
}

// Gives null once the controller or its box is gone.
t_object* dataview_of(t_resolveconflicts* x)
{
    return x && x->viewer ? reinterpret_cast<t_rcviewer*>(x->viewer)->dv : nullptr;
}

t_resolveconflicts* owner_of(t_rcviewer* v)
{
    return reinterpret_cast<t_resolveconflicts*>(v->owner);
}

// The n-th conflict (from 0) of the collective, or null.
t_xpcentry* resolveconflicts_getnthconflict(t_resolveconflicts* x, long n)
{
    if (!x || !x->collective || n < 0)
        return nullptr;
    // The count n goes down only on conflicts, because the && stops before n-- for other entries.
    // With entries A (conflict), B (none), C (conflict) and n = 1, A lowers n to 0, B is passed
    // over and C is returned.
    for (t_atom_long i = 0, count = xpcoll_entrycount(x->collective); i < count; ++i) {
        t_xpcentry* e = xpcoll_entryat(x->collective, i);
        if (e && xpcentry_isconflict(e) && n-- == 0)
            return e;
    }
    // Running past the last conflict gives null, which is what ends the loop in cmd_list.
    return nullptr;
}

// Turns a row id, counted from 1, into the index from 0. A row number of 0 becomes -1 and gives
// null, as does a row whose conflict has since gone, so callers must check the result.
t_xpcentry* entry_at(t_resolveconflicts* x, void* rowid)
{
    return resolveconflicts_getnthconflict(x, row_of(rowid) - 1);
}

long conflict_count(t_resolveconflicts* x)
{
    if (!x || !x->collective)
        return 0;
    // The collective's stored number is brought up to date before it is read, so the count fits
    // the entries as they are now.
    xpcoll_updatenumconflicts(x->collective);
    return static_cast<long>(xpcoll_numconflicts(x->collective));
}

// Both versions share the entry's type; only the date and size differ between the device and the
// disk text.
std::string info_of(t_xpcentry* e, bool disk)
{
    char text[256];
    resolveconflicts_infostr(e->e_type, static_cast<t_uint64>(disk ? e->e_diskmoddate : e->e_moddate),
                             disk ? e->e_disksize : e->e_size, text, sizeof text);
    return text;
}

// --- cells ------------------------------------------------------------------------------

void rcviewer_getcelltext(t_rcviewer* v, t_symbol* col, void* rowid, char* text, long size)
{
    t_xpcentry* e = entry_at(owner_of(v), rowid);
    // A row that no longer matches a conflict leaves the caller's text untouched, as does an
    // unknown column further down.
    if (!e || !text || size <= 0)
        return;
    std::string s;
    if (col == sym("name"))
        s = e->e_name ? e->e_name->s_name : "";
    else if (col == sym("device"))
        s = info_of(e, false);
    else if (col == sym("disk"))
        s = info_of(e, true);
    else if (col == sym("action"))
        s = e->e_mergeaction == XPCMERGE_USECOLLECTIVE ? "\u2190 Use Device Version"
            : e->e_mergeaction == XPCMERGE_USEDISK     ? "Use Disk Version \u2192"
                                                       : "Choose...";
    else
        return;
    // The text goes through "%s" so that a percent sign in a file name is copied as it is; a text
    // longer than the cell's buffer is cut and still terminated.
    std::snprintf(text, static_cast<size_t>(size), "%s", s.c_str());
}

// The answer is the same for each row, and rcviewer_columns names this message for the "action"
// column only.
void rcviewer_action_rowcomponent(t_rcviewer*, t_symbol*, void*, long* type, long* options)
{
    if (type)
        *type = 5;   // a menu
    if (options)
        *options = 5;
}

void rcviewer_getcellvalue(t_rcviewer* v, t_symbol* col, void* rowid, long* argc, t_atom* argv)
{
    t_xpcentry* e = entry_at(owner_of(v), rowid);
    if (!argc)
        return;
    // A count of 0 tells the caller that the cell has no value.
    if (!e || !argv || col != sym("action")) {
        *argc = 0;
        return;
    }
    // These numbers are positions in the menu built by rcviewer_getcellmenu and are read back by
    // rcviewer_action_setvalue: 0 no action, 1 device, 2 disk. The three functions must change
    // together.
    atom_setlong(argv, e->e_mergeaction == XPCMERGE_USECOLLECTIVE ? 1 : e->e_mergeaction == XPCMERGE_USEDISK ? 2 : 0);
    *argc = 1;
}

void rcviewer_getcellmenu(t_rcviewer* v, t_symbol* col, void* rowid, long* argc, t_atom* argv, char** enabled,
                          long* current)
{
    if (enabled)
        *enabled = nullptr;   // every item enabled
    // Stays -1 when no menu is made; otherwise it is replaced at the end by the item now chosen.
    if (current)
        *current = -1;
    if (!argc)
        return;
    // On entry *argc is the room in argv, on return the number of items written, so the room has
    // to be read before the count is zeroed.
    const long capacity = *argc;
    *argc = 0;
    t_xpcentry* e = entry_at(owner_of(v), rowid);
    // The menu is given whole or not at all: with room for fewer than three items the count stays
    // 0.
    if (!e || !argv || col != sym("action") || capacity < 3)
        return;
    // The two dates decide the wording: with mine = 200 and disk = 100 the device item says
    // "Newer" and the disk item "Older".
    const auto mine = static_cast<t_uint64>(e->e_moddate), disk = static_cast<t_uint64>(e->e_diskmoddate);
    char device[128], ondisk[128];
    std::snprintf(device, sizeof device, "\u2190 Use (%s) Device Version", mine > disk ? "Newer" : "Older");
    std::snprintf(ondisk, sizeof ondisk, "Use (%s) Disk Version \u2192", disk > mine ? "Newer" : "Older");
    // The order of the items is their meaning, since only the index comes back when one is chosen.
    // The labels become symbols, so they do not depend on the local buffers after the return.
    atom_setsym(argv, sym("No Action"));
    atom_setsym(argv + 1, gensym(device));
    atom_setsym(argv + 2, gensym(ondisk));
    *argc = 3;
    // The current item comes from rcviewer_getcellvalue, so the menu's mark and the cell's value
    // cannot disagree.
    if (current) {
        t_atom value;
        long n = 1;
        rcviewer_getcellvalue(v, col, rowid, &n, &value);
        *current = n == 1 ? static_cast<long>(atom_getlong(&value)) : 0;
    }
}

void rcviewer_action_setvalue(t_rcviewer* v, t_symbol*, void* rowid, long ac, t_atom* av)
{
    t_xpcentry* e = entry_at(owner_of(v), rowid);
    if (!e || ac < 1 || !av)
        return;
    const long index = static_cast<long>(atom_getlong(av));
    // An index other than 1 or 2 clears the choice, so item 0 ("No Action") takes back an earlier
    // one.
    xpcentry_setmergeaction(e, index == 1 ? XPCMERGE_USECOLLECTIVE : index == 2 ? XPCMERGE_USEDISK : XPCMERGE_NONE);
    // The label, colour and style of the action cell follow the merge action, so the row has to be
    // drawn again.
    if (v->dv)
        jdataview_redrawrow(v->dv, rowid);
}

// A missing entry counts as not unchosen, so a stale row keeps its normal look instead of being
// marked as waiting for a choice.
bool unchosen(t_xpcentry* e)
{
    return e && e->e_mergeaction != XPCMERGE_USECOLLECTIVE && e->e_mergeaction != XPCMERGE_USEDISK;
}

void rcviewer_getcelltextcolor(t_rcviewer* v, t_symbol*, void* rowid, t_jrgba* color)
{
    // Opaque red marks a row that still needs a choice; otherwise the caller's colour is left as
    // it was.
    if (color && unchosen(entry_at(owner_of(v), rowid)))
        *color = {1, 0, 0, 1};
}

void rcviewer_getcelltextstyle(t_rcviewer* v, t_symbol*, void* rowid, long* style, long*)
{
    if (style && unchosen(entry_at(owner_of(v), rowid)))
        *style = 1;
}

// A double click on a version opens that version of the patcher: the
// collective's from its volume, the disk's from its folder (then a recent
// file); the name does nothing.
void rcviewer_doubleclick(t_rcviewer* v, t_symbol* col, void* rowid)
{
    t_xpcentry* e = entry_at(owner_of(v), rowid);
    // entry_at gives null for a null owner, so the owner can be followed here only because the
    // entry was tested first.
    if (!e || !e->e_name || !owner_of(v)->collective)
        return;
    const bool disk = col == sym("disk");
    if (!disk && col != sym("device"))
        return;
    // The same name and type are opened either way; only the path decides which version is loaded.
    const short path = disk ? static_cast<short>(e->e_diskpath) : owner_of(v)->collective->x_vol;
    if (auto* p = static_cast<t_object*>(fileload_unique(e->e_name->s_name, path, e->e_type, 1))) {
        object_method(p, sym("vis"));
        if (disk)
            recent_add(e->e_name->s_name, path, e->e_type, 0);
    }
}

// --- the box -------------------------------------------------------------------------------

void rcviewer_columns(t_rcviewer* v)
{
    struct Column {
        const char *name, *label;
        long width, min, max;
        bool action;
    };
    // The names are the symbols that the cell functions compare with, so renaming a column here
    // means changing those comparisons too. The labels are only shown.
    static const Column columns[] = {
        {"name", "Name", 200, 35, 450, false},
        {"device", "Device Version", 160, 35, 250, false},
        {"action", "Action", 140, 35, 250, true},
        {"disk", "Disk Version", 160, 35, 250, false},
    };
    for (const Column& k : columns) {
        t_jcolumn* col = qor::listviewer::add_column(v->dv, k.name, k.label, k.width, k.min, k.max);
        if (col && k.action) {
            // These four names must match messages given to the box class in define_rcviewer.
            jcolumn_setrowcomponentmsg(col, sym("action_rowcomponent"));
            jcolumn_setvaluemsg(col, sym("action_setvalue"), nullptr, nullptr);
            jcolumn_setcelltextcolormsg(col, sym("getcelltextcolor"));
            jcolumn_setcelltextstylemsg(col, sym("getcelltextstyle"));
        }
    }
}

// rcviewer_columns is passed as a callback, which leaves the box making to the shared list viewer
// code and the columns to this one.
void* rcviewer_new(t_symbol*, long argc, t_atom* argv)
{
    return qor::listviewer::new_box(s_box_class, argc, argv, rcviewer_columns);
}

void define_rcviewer()
{
    s_box_class = qor::listviewer::define_box("rcviewer", as_method(rcviewer_new),
                                              {
                                                  {"getcelltext", as_method(rcviewer_getcelltext), {A_CANT}},
                                                  {"getcellmenu", as_method(rcviewer_getcellmenu), {A_CANT}},
                                                  {"getcellvalue", as_method(rcviewer_getcellvalue), {A_CANT}},
                                                  {"getcelltextcolor", as_method(rcviewer_getcelltextcolor), {A_CANT}},
                                                  {"getcelltextstyle", as_method(rcviewer_getcelltextstyle), {A_CANT}},
                                                  {"action_setvalue", as_method(rcviewer_action_setvalue), {A_CANT}},
                                                  {"action_rowcomponent", as_method(rcviewer_action_rowcomponent),
                                                   {A_CANT}},
                                                  {"doubleclick", as_method(rcviewer_doubleclick), {A_CANT}},
                                              });
}

// --- commands ---------------------------------------------------------------------------

t_xpcentry* selected_entry(t_resolveconflicts* x)
{
    t_object* dv = dataview_of(x);
    // Without a data view or a selected row there is nothing to look up, and null is returned.
    if (!dv || jdataview_selectedrowcount(dv) <= 0)
        return nullptr;
    void** rows = jdataview_getselectedrows(dv);
    // Only the first selected row counts. The entry is looked up before the array is freed,
    // because the row id is read from it.
    t_xpcentry* e = rows && rows[0] ? entry_at(x, rows[0]) : nullptr;
    // The array of rows belongs to the caller and is freed even when its first row gave no entry.
    if (rows)
        sysmem_freeptr(rows);
    return e;
}

t_errorcode cmd_reveal(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_xpcentry* e = selected_entry(x);
    // With no usable selection the command does nothing but still answers as carried out.
    if (!e || !e->e_name)
        return acted(rv);
    qor::listviewer::reveal(e->e_diskpath, e->e_name);
    return acted(rv);
}

t_errorcode cmd_list(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    long n = 0;
    // The list is searched anew for each n, so no count is needed beforehand. n is raised before
    // posting, so the printed numbers start at 1 and match the row ids.
    while (t_xpcentry* e = resolveconflicts_getnthconflict(x, n)) {
        ++n;
        post("conflict %ld: %s: device (%s), disk (%s)", n, e->e_name ? e->e_name->s_name : "",
             info_of(e, false).c_str(), info_of(e, true).c_str());
    }
    return acted(rv);
}

t_errorcode cmd_refresh(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    resolveconflicts_update(&x->ob);
    return acted(rv);
}

// The folder a merge extracts into, beside the collective: its file name
// without the extension ("show.qzf" merges into "show").
std::string merge_folder_name(const t_xpcoll* c)
{
    std::string name = c->x_name ? c->x_name->s_name : "";
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.b.qzf" gives "a.b". A name whose only dot comes first,
    // such as ".qzf", is kept whole rather than becoming empty.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Carries out the rows' choices: "Use Device Version" writes the collective's
// entry over the disk file (a copy of that file kept first in the discarded
// folder); "Use Disk Version" leaves the disk file as it is and keeps the
// collective's entry in the discarded folder. The rows are then compared with
// the disk again, so that only what still disagrees is listed.
t_errorcode cmd_merge(t_resolveconflicts* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_xpcoll* c = x->collective;
    // The conflicts are counted again here, so the command does not rely on its enabler having
    // been asked first.
    if (!c || conflict_count(x) <= 0)
        return acted(rv);
    const std::string folder = merge_folder_name(c);
    // Both path values are refused, as is an empty folder name, before anything is written.
    if (c->x_path == 0 || c->x_path == 0x7fff || folder.empty()) {
        object_error(&x->ob, "mergeconflicts: the collective has no folder on disk to merge into");
        return acted(rv);
    }
    // rows left at "No Action" stay as they are and are listed again afterwards
    const long undecided = xpcoll_numunresolvedconflicts(c);
    xpcoll_merge(c, x->patcher ? &x->patcher->p_ob : nullptr, c->x_path, folder.c_str(), 0);
    // The counts are those of the last merge, so they are read directly after it.
    long written = 0, backedup = 0, failed = 0;
    xpcoll_lastmergecounts(&written, &backedup, &failed);
    post("merged %s into %s: %ld written, %ld backed up, %ld failed, %ld left without an action",
         c->x_name ? c->x_name->s_name : "", folder.c_str(), written, backedup, failed, undecided);
    // The new comparison has to come before the update, which would otherwise count the conflicts
    // as they stood before the merge.
    xpcoll_initmerge(c, 0);
    resolveconflicts_update(&x->ob);
    return acted(rv);
}

// Asks for a fresh count each time, so the command is disabled as soon as no conflict is left.
long en_merge(t_resolveconflicts* x, t_symbol*)
{
    return conflict_count(x) > 0;
}

long en_always(t_resolveconflicts*, t_symbol*)
{
    return 1;
}

// A selected row is not enough: it must still lead to a conflict, the same test that cmd_reveal
// makes.
long en_rowselected(t_resolveconflicts* x, t_symbol*)
{
    return selected_entry(x) != nullptr;
}

// --- the viewer -----------------------------------------------------------------------------

t_rcpreferences* prefs_of(t_jpatcher* p)
{
    // May be null, and resolveconflicts_new then uses its default rectangle.
    return reinterpret_cast<t_rcpreferences*>(
        qor::listviewer::stored_prefs(&p->p_ob, "resolveconflicts_editor_prefs", "rcpreferences"));
}

// Must run while x->window is still set, since the rectangle is taken for that window. Without a
// patcher there is no store to write to, and nothing is kept.
void store_prefs(t_resolveconflicts* x)
{
    if (!x->patcher)
        return;
    double r[4] = {200, 100, 660, 380};
    if (auto* prefs = reinterpret_cast<t_rcpreferences*>(qor::listviewer::prefs_for_window(
            &x->patcher->p_ob, "resolveconflicts_editor_prefs", "rcpreferences", s_prefs_class, x->window, r)))
        std::memcpy(prefs->rect, r, sizeof r);
}

// The first argument must be the patcher object; without it no viewer is made.
void* resolveconflicts_new(t_symbol*, long argc, t_atom* argv)
{
    auto* p = argc > 0 && argv ? static_cast<t_jpatcher*>(atom_getobj(argv)) : nullptr;
    if (!p)
        return nullptr;
    auto* x = static_cast<t_resolveconflicts*>(object_alloc(s_rc_class));
    if (!x)
        return nullptr;
    // The fields are filled before make_window is called, because that call is handed this object
    // and the address of x->viewer.
    x->window = nullptr;
    x->viewer = nullptr;
    x->patcher = p;
    x->collective = reinterpret_cast<t_xpcoll*>(p->p_collective);
    if (x->collective)
        xpcoll_reference(x->collective);   // the entries stay while the rows name them
    x->rowcount = 0;
    // The default rectangle, the same as in store_prefs, stands unless the patcher has a stored
    // one.
    double rect[4] = {200, 100, 660, 380};
    if (t_rcpreferences* prefs = prefs_of(p))
        std::memcpy(rect, prefs->rect, sizeof rect);
    x->window = qor::listviewer::make_window(&x->ob, &p->p_ob, "Conflicts", "resolveconflictswindow", "rcviewer",
                                             rect, &x->viewer);
    // Attaching lets resolveconflicts_notify hear the patcher's "free", on which x->patcher is
    // cleared.
    object_attach_byptr(x, p);
    return x;
}

void resolveconflicts_free(t_resolveconflicts* x)
{
    t_object* window = x->window;
    // Cleared before the release, so that a "free" notice from the window during it is not taken
    // in resolveconflicts_notify for the user closing the window.
    x->window = nullptr;
    qor::listviewer::release(&x->ob, x->patcher ? &x->patcher->p_ob : nullptr, x->viewer, window,
                             "resolveconflicts_editor");
    x->patcher = nullptr;
    x->viewer = nullptr;
    // The reference is given back only after the window and viewer are released, since cells find
    // their entries through this collective.
    if (x->collective)
        xpcoll_dereference(x->collective);
    x->collective = nullptr;
}

t_errorcode resolveconflicts_notify(t_resolveconflicts* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg != sym("free") || !sender)
        return QOR_ERR_NONE;
    if (sender == x->window) {
        // The order matters: the rectangle is stored while x->window and x->patcher are both set,
        // and the pointers are cleared before window_gone is told.
        store_prefs(x);
        t_object* window = x->window;
        x->window = nullptr;
        x->viewer = nullptr;
        qor::listviewer::window_gone(&x->ob, window, x->patcher ? &x->patcher->p_ob : nullptr,
                                     "resolveconflicts_editor");
    } else if (x->patcher && sender == &x->patcher->p_ob) {
        t_object* patcher = &x->patcher->p_ob;
        // Cleared before patcher_gone is called, so nothing reached from there uses the dying
        // patcher; the local copy serves as the argument.
        x->patcher = nullptr;
        qor::listviewer::patcher_gone(&x->ob, patcher);
    } else if (sender == x->viewer) {
        // The box went without its window: dataview_of gives null from now on, and the commands
        // find no selection.
        x->viewer = nullptr;
    }
    return QOR_ERR_NONE;
}

void define_resolveconflicts()
{
    t_class* c = class_new("resolveconflicts", as_method(resolveconflicts_new), as_method(resolveconflicts_free),
                           sizeof(t_resolveconflicts), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_resolveconflicts, obex));
    qor::add_messages(c, {
        {"notify", as_method(resolveconflicts_notify), {A_CANT}},
        {"updatecommand", as_method(qor::listviewer::updatecommand), {A_CANT}},
    });
    // Each command is registered with its enabler beside it; reveal needs a selected conflict and
    // merge at least one conflict, while list and refresh are always enabled.
    class_addcommand(c, as_method(cmd_reveal), as_method(en_rowselected), nullptr, "revealinfinder");
    class_addcommand(c, as_method(cmd_list), as_method(en_always), nullptr, "listconflicts");
    class_addcommand(c, as_method(cmd_refresh), as_method(en_always), nullptr, "refreshconflicts");
    class_addcommand(c, as_method(cmd_merge), as_method(en_merge), nullptr, "mergeconflicts");
    class_register(sym("nobox"), c);
    s_rc_class = c;
}

// The patcher's "resolveconflicts".
void patcher_resolveconflicts(t_object* p)
{
    resolveconflicts_show(p);
}

}  // namespace

QOR_BEGIN_C

void resolveconflicts_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Makes repeated calls harmless; resolveconflicts_show relies on this and calls it every time.
    if (s_rc_class)
        return;
    // The box and preferences classes come first, because define_resolveconflicts sets the pointer
    // that the test above reads.
    define_rcviewer();
    s_prefs_class = class_new("rcpreferences", nullptr, nullptr, sizeof(t_rcpreferences), nullptr, 0);
    class_register(sym("nobox"), s_prefs_class);
    define_resolveconflicts();
}

void resolveconflicts_infostr(t_fourcc type, t_uint64 date, t_uint64 size, char* out, long outsize)
{
    if (!out || outsize <= 0)
        return;
    t_datetime d {};
    systime_secondstodate(date, &d);
    // Starts empty, so the texts below are well formed even if no date is written into it.
    char when[128] = {0};
    sysdateformat_formatdatetime(&d, 16, 0, when, sizeof when);
    if (type == kBundle) {
        std::snprintf(out, static_cast<size_t>(outsize), "%s", when);
        return;
    }
    const auto n = static_cast<long long>(size);
    // Sizes are divided as whole numbers and rounded down: 1023 stays "1023 bytes", 1535 gives "1
    // KB", 1048575 gives "1023 KB" and 1572864 gives "1 MB".
    if (size > 1048575)
        std::snprintf(out, static_cast<size_t>(outsize), "%s - %lld MB", when, n / 1048576);
    else if (size >= 1024)
        std::snprintf(out, static_cast<size_t>(outsize), "%s - %lld KB", when, n / 1024);
    else
        std::snprintf(out, static_cast<size_t>(outsize), "%s - %lld bytes", when, n);
}

t_object* resolveconflicts_show(t_object* patcher)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!patcher)
        return nullptr;
    // The classes must exist before the viewer is asked for by its class name.
    resolveconflicts_initclass();
    t_object* x =
        qor::listviewer::show(patcher, "resolveconflicts_editor", "resolveconflicts", resolveconflicts_getwindow);
    if (!x)
        return nullptr;
    // Runs for a new viewer and an existing one alike; a new one starts with a row count of 0 and
    // gets its first rows here.
    resolveconflicts_update(x);
    return x;
}

void resolveconflicts_update(t_object* o)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_resolveconflicts*>(o);
    if (!x)
        return;
    // Because row ids are just 1 to count, going from 5 conflicts to 3 needs only the two numbers;
    // what each remaining row shows is looked up when its cells are asked for.
    const long count = conflict_count(x);
    qor::listviewer::sync_rows(dataview_of(x), x->rowcount, count);
    x->rowcount = count;
}

// Null is allowed, but any other object must be a "resolveconflicts", since the cast is not
// checked.
t_object* resolveconflicts_getwindow(t_object* x)
{
    return x ? reinterpret_cast<t_resolveconflicts*>(x)->window : nullptr;
}

t_object* resolveconflicts_getdataview(t_object* x)
{
    return dataview_of(reinterpret_cast<t_resolveconflicts*>(x));
}

void resolveconflicts_addpatchermessage(void)
{
    t_class* c = class_findbyname(sym("nobox"), sym("jpatcher"));
    // The test for an existing message keeps a second call from adding it twice, and a patcher
    // class not yet made is passed over.
    if (c && !class_mess(c, sym("resolveconflicts")))
        class_addmethod(c, as_method(patcher_resolveconflicts), "resolveconflicts", 0);
}

// --- the viewer's commands, for other files ---------------------------------------------

namespace {

// Checks the object's class before casting. Until the classes are defined s_rc_class is null and
// no object is accepted.
t_resolveconflicts* as_resolveconflicts(t_object* x)
{
    return x && s_rc_class && object_class(x) == s_rc_class ? reinterpret_cast<t_resolveconflicts*>(x) : nullptr;
}

}  // namespace

long resolveconflicts_updatecommand(t_object* x, t_symbol* command, long* flag)
{
    // For an object of another class the command is reported as disabled, with the flag still set
    // when one was passed.
    if (!as_resolveconflicts(x)) {
        if (flag)
            *flag = 1;
        return 0;
    }
    return qor::listviewer::updatecommand(x, command, flag);
}

t_errorcode resolveconflicts_reveal(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv)
{
    t_resolveconflicts* r = as_resolveconflicts(x);
    // The class is checked first, because cmd_reveal reads the controller's fields directly.
    return r ? cmd_reveal(r, s, argc, argv, rv) : t_errorcode(QOR_ERR_GENERIC);
}

t_errorcode resolveconflicts_listconflicts(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv)
{
    t_resolveconflicts* r = as_resolveconflicts(x);
    return r ? cmd_list(r, s, argc, argv, rv) : t_errorcode(QOR_ERR_GENERIC);
}

long resolveconflicts_rowselected_enable(t_object* x, t_symbol* s)
{
    t_resolveconflicts* r = as_resolveconflicts(x);
    return r ? en_rowselected(r, s) : 0;
}

// Does not look at its arguments, so it answers 1 even for null or an object of another class.
long resolveconflicts_always_enable(t_object*, t_symbol*)
{
    return 1;
}

QOR_END_C
