/*
 * Runs the inspector window of a single object, of which there is at most one per object.
 * singleinspector_new builds a window patcher with an inspector, a tab row and a search field,
 * attaches itself to them, and from then on sinsp_notify steers everything: tab and search changes
 * select the rows, font changes go to the font panel, and a freed part is dropped or ends the
 * window. Static tables outlast the windows and remember rectangles per object, and tabs and
 * column widths per class. The inspected object can shape its window through optional methods,
 * each tested for before it is called. Teardown goes through release, which is written so that a
 * second pass finds nothing left to do.
 */
#include "jpatcherlib/inspector/singleinspector.h"

#include <array>
#include <cstring>
#include <map>

#include "core/object/attr_internal.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_cells.h"
#include "jpatcherlib/inspector/jinspector_views.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/windows/fontpanel.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sysmem.h"

namespace {

t_class* s_singleinspector_class = nullptr;
// Open windows by inspected object. singleinspector_new adds the entry and release takes it out.
std::map<t_object*, t_singleinspector*>* s_open = nullptr;
// Left, top, width and height by object. The entry is erased when the object is freed with its
// window open, since the key is only an address.
std::map<t_object*, std::array<double, 4>>* s_rects = nullptr;
std::map<t_symbol*, t_symbol*>* s_tabs = nullptr;
// Column widths by class. The table owns the dictionaries, and save_widths frees the one it
// replaces.
std::map<t_symbol*, t_dictionary*>* s_widths = nullptr;


// Whether an object has a method of this name; null has none. It guards the calls to methods that
// an inspected object may leave out.
bool answers(t_object* o, const char* m)
{
    return o && zgetfn(o, gensym(m));
}

// Has to run before any window exists, because save_rect, save_widths and
// singleinspector_change_category use the tables without testing them. The lookups that can be
// called earlier do test for null.
void make_tables()
{
    if (!s_open)
        s_open = new std::map<t_object*, t_singleinspector*>;
    if (!s_rects)
        s_rects = new std::map<t_object*, std::array<double, 4>>;
    if (!s_tabs)
        s_tabs = new std::map<t_symbol*, t_symbol*>;
    if (!s_widths)
        s_widths = new std::map<t_symbol*, t_dictionary*>;
}

t_object* insp(t_singleinspector* x)
{
    return x->inspector ? reinterpret_cast<t_object*>(x->inspector) : nullptr;
}

// The row comes back through the pointer argument, and only an answer of 0 means that it is valid.
// A non-null result also implies that x->inspector is set, which cmd_tool relies on.
t_attreditor* selected_row(t_singleinspector* x)
{
    if (!x->inspector)
        return nullptr;
    void* row = nullptr;
    auto answer = reinterpret_cast<t_ptr_int>(object_method(insp(x), gensym("getselected"), &row));
    return answer == 0 ? static_cast<t_attreditor*>(row) : nullptr;
}

// Works only while the patcher still has a view to ask. A rectangle without a positive width is
// not kept, so the last usable one stays in the table.
void save_rect(t_singleinspector* x)
{
    if (!x->inspectee || !x->inspector_patcher)
        return;
    t_object* v = jpatcher_get_firstview(x->inspector_patcher);
    if (!v)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(v, gensym("rect"), &ac, &av) == QOR_ERR_NONE && ac >= 4 && atom_getfloat(av + 2) > 0)
        (*s_rects)[x->inspectee] = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2),
                                    atom_getfloat(av + 3)};
    sysmem_freeptr(av);
}

// The dictionary that arrives in d passes to the table. If none arrives, the widths remembered
// earlier for the class are left as they are.
void save_widths(t_singleinspector* x)
{
    if (!x->inspectee || !x->inspector || !x->inspector->dv)
        return;
    t_dictionary* d = nullptr;
    jdataview_savecolumnwidths(x->inspector->dv, &d);
    if (!d)
        return;
    t_symbol* cls = object_classname(x->inspectee);
    auto it = s_widths->find(cls);
    if (it != s_widths->end() && it->second)
        object_free(it->second);
    (*s_widths)[cls] = d;
}

// Called once at the end of the setup and again whenever the view reports a new "rect".
void layout(t_singleinspector* x)
{
    if (x->inspector_patcher)
        inspector_resized(x->inspector_patcher, x->inspector, x->tabbox, x->search, x->tabheight);
}

// Serves both a new window and one that is already open, so it has to cope with a view that
// exists, is missing or has been replaced since the last call.
void show(t_singleinspector* x)
{
    t_object* p = x->inspector_patcher;
    if (!p)
        return;
    object_method(p, gensym("vis"));
    jwind_setescapecloses(p, 1);   // a panel the user dismisses with Escape, as with Ctrl+W
    t_object* v = jpatcher_get_firstview(p);
    if (!v && class_findbyname(gensym("nobox"), gensym("patcherview"))) {
        // no window class (no display): a view of its own
        t_atom a;
        atom_setobj(&a, p);
        if (auto* made = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a)))
            object_method(made, gensym("vis"));
        v = jpatcher_get_firstview(p);
    }
    // Moves the attachment over to the present view. The old view is detached first, so that
    // sinsp_notify hears from the current one only.
    if (v != x->view) {
        if (x->view)
            object_detach_byptr(x, x->view);
        x->view = v;
        if (v)
            object_attach_byptr_register(x, v, gensym("nobox"));
    }
    if (v)
        object_attr_setobj(v, gensym("owner"), &x->ob);
}

// Releases everything the window holds; the window patcher is freed unless it is going already.
void release(t_singleinspector* x, bool freepatcher)
{
    // The entry is erased only if it still points to this window, so another window registered for
    // the same object would stay listed.
    if (x->inspectee && s_open) {
        auto it = s_open->find(x->inspectee);
        if (it != s_open->end() && it->second == x)
            s_open->erase(it);
    }
    if (x->tabbox)
        object_detach_byptr(x, x->tabbox);
    if (x->search)
        object_detach_byptr(x, x->search);
    // From here on no message can match these senders, even if one arrives during the rest of the
    // teardown.
    x->tabbox = x->search = nullptr;
    // Undoes both directions: the window listens to the object, and an object with a "notify"
    // method was attached to the window as well.
    if (x->inspectee) {
        object_detach_byptr(x, x->inspectee);
        object_detach_byptr(x->inspectee, x);
    }
    if (x->inspector)
        object_detach_byptr(x, insp(x));
    x->inspector = nullptr;
    if (x->view)
        object_detach_byptr(x, x->view);
    x->view = nullptr;
    // The pointer is cleared and the attachment cut before the patcher is freed. Otherwise its
    // "free" message would come back to sinsp_notify and start a second release of the same
    // window.
    if (t_object* p = x->inspector_patcher) {
        x->inspector_patcher = nullptr;
        object_detach_byptr(x, p);
        if (freepatcher)
            object_free(p);
    }
    if (x->objects)
        object_free(x->objects);
    x->objects = nullptr;
}

// Also runs after sinsp_notify has already called release. All pointers are null by then, so this
// pass does nothing more.
void single_free(t_singleinspector* x)
{
    release(x, true);
    x->inspectee = nullptr;
}

// The object fills in all three names at once: index 0 is the attribute for the font name, 1 for
// the size and 2 for the face. A name it does not supply stays null, and callers treat that as no
// such attribute.
t_symbol* font_attr(t_singleinspector* x, int which)
{
    t_symbol* names[3] = {nullptr, nullptr, nullptr};
    if (answers(x->inspectee, "inspector_fontattr"))
        object_method(x->inspectee, gensym("inspector_fontattr"), names, names + 1, names + 2);
    return names[which];
}

// --- messages ---------------------------------------------------------------------------

t_symbol* sinsp_getcommontabname(t_singleinspector* x)
{
    // An object may name its own common tab. "Color" is the fallback and belongs with the fallback
    // filter in sinsp_getcommontabfiltermethod.
    t_symbol* name = nullptr;
    if (answers(x->inspectee, "inspector_getcommontabname"))
        object_method(x->inspectee, gensym("inspector_getcommontabname"), &name);
    return name ? name : gensym("Color");
}

// Asked separately from the tab's name, so an object that replaces one of the two normally has to
// answer for the other as well.
void* sinsp_getcommontabfiltermethod(t_singleinspector* x)
{
    t_jinspector_filter f = nullptr;
    if (answers(x->inspectee, "inspector_getcommontabfiltermethod"))
        object_method(x->inspectee, gensym("inspector_getcommontabfiltermethod"), &f);
    return reinterpret_cast<void*>(f ? f : jinspector_color_filter);
}

// Receives messages from all attached parts and tells them apart by sender. The attribute name is
// fetched only for "attr_modified", where data is the attribute object; for "searchtext" data is
// the text symbol.
t_errorcode sinsp_notify(t_singleinspector* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    auto* o = static_cast<t_object*>(sender);
    t_symbol* attr = msg == gensym("attr_modified") && data
                         ? static_cast<t_symbol*>(object_method(data, gensym("getname")))
                         : nullptr;
    if (msg == gensym("free")) {
        if (o && o == insp(x)) {
            x->inspector = nullptr;
        } else if (o && o == x->tabbox) {
            x->tabbox = nullptr;
        } else if (o && o == x->search) {
            x->search = nullptr;
        } else if (o && o == x->view) {
            // The view is about to go, so this is the moment to read its rectangle and the column
            // widths. The window object itself stays alive.
            save_rect(x);
            save_widths(x);
            object_detach_byptr(x, o);
            x->view = nullptr;
        } else if (o && o == x->inspector_patcher) {
            // The patcher is already being freed, so release is told not to free it again. The
            // rectangle is saved first because release drops the patcher pointer.
            save_rect(x);
            release(x, false);
            x->inspectee = nullptr;
            object_free(x);
        } else if (o && o == x->inspectee) {
            // the object is gone: nothing can ask for its rectangle again
            if (s_rects)
                s_rects->erase(o);
            release(x, true);
            // Cleared after release, which still needs it for the table and the attachments. The
            // release inside single_free then finds no object and skips those steps.
            x->inspectee = nullptr;
            object_free(x);
        }
        // Every "free" message ends here, because x itself may have been freed above and must not
        // be touched any more.
        return QOR_ERR_NONE;
    }
    if (attr && o == x->tabbox && x->tabbox && attr == gensym("activetab")) {
        if (t_symbol* name = object_attr_getsym(x->tabbox, gensym("activetabname")))
            singleinspector_change_category(x, name);
    } else if (attr && o == x->inspectee && x->inspectee) {
        // A change of a font attribute is passed to the font panel by singleinspector_fontupdate;
        // only then is the value cell of that attribute's row redrawn, if the row exists.
        if (singleinspector_fontupdate(x, attr) && x->inspector && x->inspector->dv) {
            t_object* r = nullptr;
            if (x->inspector->rows && hashtab_lookup(x->inspector->rows, attr, &r) == QOR_ERR_NONE && r)
                jdataview_redrawcell(x->inspector->dv, gensym("value"), r);
        }
    } else if (attr && o == x->view && x->view && attr == gensym("rect")) {
        layout(x);
    } else if (msg == gensym("searchtext") && o && o == x->search) {
        // Stores the new filter text and selects the current category again, which makes the
        // inspector fill its list anew under that filter. Null data clears the filter.
        if (x->inspector) {
            x->inspector->filter = data ? static_cast<t_symbol*>(data) : gensym("");
            singleinspector_change_category(x, x->category ? x->category : gensym("Basic"));
        }
    }
    return QOR_ERR_NONE;
}

// The enabled state is the return value, found through the enablers registered with the commands.
// The result argument is set to 1 whatever the command is.
t_atom_long sinsp_updatecommand(t_singleinspector* x, t_symbol* command, t_atom_long* result)
{
    if (result)
        *result = 1;
    return object_commandenabled(x, command);
}

// Hiding the view is a second occasion to keep the widths, besides the freeing of the view in
// sinsp_notify.
void sinsp_patcherview_invis(t_singleinspector* x)
{
    save_widths(x);
}

void sinsp_fontinfochanged(t_singleinspector* x)
{
    singleinspector_fontinfochanged(x);
}

// The window acts as its own font client, the same object that the font panel calls below pass as
// &x->ob. The answer is given both ways, as the return value and in the first atom if there is
// room.
void* sinsp_getfontview(t_singleinspector* x, long count, t_atom* atoms)
{
    if (count > 0 && atoms)
        atom_setobj(atoms, &x->ob);
    return &x->ob;
}

void sinsp_updatelookandfeel(t_singleinspector* x)
{
    t_symbol* font = preferences_getsym("system_fontname");
    // Either box can be null, as the tab row and the search field may not have been made or may
    // already be gone.
    for (t_object* b : {x->tabbox, x->search})
        if (b && font)
            object_attr_setsym(b, gensym("fontname"), font);
}

// --- commands --------------------------------------------------------------------------

t_errorcode sinsp_done(t_atom* rv)
{
    // The commands that end here answer 1 even when they had nothing to act on, for instance
    // because no row is selected.
    if (rv)
        atom_setlong(rv, 1);
    return QOR_ERR_NONE;
}

// This and the en_ functions after it decide whether a command is enabled. Those that involve the
// inspected object first test that it has the matching method.
long en_addattr(t_singleinspector* x, t_symbol*)
{
    return answers(x->inspectee, "addattr_enable") &&
           reinterpret_cast<t_ptr_int>(object_method(x->inspectee, gensym("addattr_enable"))) != 0;
}

// The object is asked about the selected row's attribute in particular, so without a selection
// nothing can be removed.
long en_removeattr(t_singleinspector* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && answers(x->inspectee, "removeattr_enable") &&
           reinterpret_cast<t_ptr_int>(object_method(x->inspectee, gensym("removeattr_enable"), r->name)) != 0;
}

// Passes the command's own name on to the object. No selection is needed; the attribute name is
// then null.
long en_passon(t_singleinspector* x, t_symbol* cmd)
{
    t_attreditor* r = selected_row(x);
    return answers(x->inspectee, "command_enable") &&
           reinterpret_cast<t_ptr_int>(object_method(x->inspectee, gensym("command_enable"), cmd, r ? r->name : nullptr)) != 0;
}

long en_copyattribute(t_singleinspector* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && r->revertcount > 0;
}

// Asks the first object of the row only. A null row or an empty list answers no, so the enablers
// can pass in whatever selected_row returned.
bool sinsp_usercanset(t_attreditor* r)
{
    t_object* o = r && r->objects && r->objects->count > 0 ? r->objects->objects[0] : nullptr;
    return o && object_attr_usercanset(o, r->name);
}

// Enabled only while there is something to go back to. With 1 2 kept in the row, a current value
// of 1 3 differs in the second atom and enables the command, while 1 2 disables it.
long en_revert(t_singleinspector* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    t_object* o = r && r->objects && r->objects->count > 0 ? r->objects->objects[0] : nullptr;
    if (!o || !sinsp_usercanset(r) || r->revertcount < 1)
        return 0;
    long ac = 0;
    t_atom* av = nullptr;
    // Starts as true, so a value that cannot be read or has another number of atoms counts as
    // changed.
    bool differs = true;
    if (object_attr_getvalueof(o, r->name, &ac, &av) == QOR_ERR_NONE && ac == r->revertcount) {
        differs = false;
        for (long i = 0; i < ac && !differs; ++i)
            differs = !atom_equal(av + i, r->revert + i);
    }
    sysmem_freeptr(av);
    return differs;
}

long en_setdefault(t_singleinspector* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && sinsp_usercanset(r) && r->hasdefault;
}

// Unlike en_setdefault, which only needs a default to exist, this also requires that the present
// value differs from the named one.
long en_setnameddefault(t_singleinspector* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && sinsp_usercanset(r) && objectlist_attr_hasnameddefault_deviating(r->objects, r->name);
}

// Undo and redo apply only when the inspected object is itself a patcher. Its first view then
// takes the command; for other objects there is no view and the commands stay disabled.
t_object* patcher_view(t_singleinspector* x)
{
    return x->inspectee && object_classname(x->inspectee) == gensym("jpatcher") ? jpatcher_get_firstview(x->inspectee)
                                                                             : nullptr;
}

long en_undo(t_singleinspector* x, t_symbol* cmd)
{
    t_object* v = patcher_view(x);
    return v && object_commandenabled(v, cmd);
}

// New windows start with canshowattrs at 0, so the command stays disabled until someone sets that
// attribute.
long en_showattrs(t_singleinspector* x, t_symbol*)
{
    return x->canshowattrs && x->inspector;
}

// The result starts as the empty symbol. Only if the object replaces it with a name is the
// inspector told that an attribute was added.
t_errorcode cmd_addattr(t_singleinspector* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    t_atom result;
    atom_setsym(&result, gensym(""));
    if (answers(x->inspectee, "addattr"))
        object_method_typed(x->inspectee, gensym("addattr"), ac, av, &result);
    if (atom_gettype(&result) == A_SYM && atom_getsym(&result) != gensym("") && x->inspector)
        object_method(insp(x), gensym("attr_added"), atom_getsym(&result));
    return sinsp_done(rv);
}

// The name is taken from the row before the object removes the attribute, and the row is not read
// again afterwards. The inspector hears of it only if the object answers with a long other than 0.
t_errorcode cmd_removeattr(t_singleinspector* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_attreditor* r = selected_row(x);
    if (!r || !answers(x->inspectee, "removeattr"))
        return sinsp_done(rv);
    t_symbol* name = r->name;
    t_atom a, result;
    atom_setsym(&a, name);
    atom_setlong(&result, 0);
    object_method_typed(x->inspectee, gensym("removeattr"), 1, &a, &result);
    if (atom_gettype(&result) == A_LONG && atom_getlong(&result) != 0 && x->inspector)
        object_method(insp(x), gensym("attr_deleted"), name);
    return sinsp_done(rv);
}

// The command name doubles as the message sent to the object, so one function serves several
// commands. The result begins as the selected row's name, which the caller gets back if the object
// does not change it.
t_errorcode cmd_passon(t_singleinspector* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    t_attreditor* r = selected_row(x);
    t_atom result;
    atom_setsym(&result, r ? r->name : gensym(""));
    if (answers(x->inspectee, s->s_name))
        object_method_typed(x->inspectee, s, ac, av, &result);
    if (rv)
        *rv = result;
    return QOR_ERR_NONE;
}

t_errorcode cmd_copyattribute(t_singleinspector* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (x->inspector)
        jinspector_copy(x->inspector);
    return sinsp_done(rv);
}

// One handler for three commands, told apart by name. A selected row guarantees an inspector, so
// x->inspector needs no test of its own.
t_errorcode cmd_tool(t_singleinspector* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    t_attreditor* r = selected_row(x);
    if (!r)
        return sinsp_done(rv);
    if (s == gensym("revert"))
        jinspector_tool_revert(x->inspector, r);
    else if (s == gensym("setdefault"))
        jinspector_tool_default(x->inspector, r);
    else if (s == gensym("setnameddefault"))
        jinspector_tool_settonamedvalue(x->inspector, r);
    return sinsp_done(rv);
}

// Hands undo and redo on under their own names; the patcher's view fills in rv.
t_errorcode cmd_undo(t_singleinspector* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (t_object* v = patcher_view(x))
        object_handlecommand(v, s, ac, av, rv);
    return QOR_ERR_NONE;
}

t_errorcode cmd_showattrs(t_singleinspector* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_jcolumn* c = x->inspector && x->inspector->dv ? jdataview_getnamedcolumn(x->inspector->dv, gensym("attrname"))
                                                    : nullptr;
    if (!c || !x->canshowattrs)
        return sinsp_done(rv);
    // Toggles the column: visible gives 0 and hidden gives 1. The inspector's attribute, the
    // column and the stored preference are all set to the same value.
    const long on = jcolumn_getvisible(c) ? 0 : 1;
    object_attr_setlong(insp(x), gensym("attrvisible"), on);
    jcolumn_setvisible(c, on);
    // The width is set only when the column appears, using the one the inspector keeps for it.
    if (on)
        jcolumn_setwidth(c, static_cast<long>(x->inspector->attrname_width));
    preferences_setlong("inspector_showattrs", on);
    return sinsp_done(rv);
}

// The class constructor. Its first argument must be an object atom; anything else makes no window.
// Creating a window for an object that already has one returns the existing window.
void* single_new_m(t_symbol*, long ac, t_atom* av)
{
    t_object* o = ac > 0 && atom_gettype(av) == A_OBJ ? static_cast<t_object*>(atom_getobj(av)) : nullptr;
    return o ? singleinspector_new(o) : nullptr;
}

}  // namespace

QOR_BEGIN_C

t_singleinspector* singleinspector_find(t_object* inspectee)
{
    // Also answers null before the first window has been made, when there is no table yet.
    QOR_ASSERT_MAIN_THREAD();
    if (!s_open || !inspectee)
        return nullptr;
    auto it = s_open->find(inspectee);
    return it == s_open->end() ? nullptr : it->second;
}

// The caller provides room for four doubles. They are left untouched when 0 is returned, which
// singleinspector_new relies on.
long singleinspector_savedrect(t_object* inspectee, double* rect)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_rects)
        return 0;
    auto it = s_rects->find(inspectee);
    if (it == s_rects->end())
        return 0;
    std::copy(it->second.begin(), it->second.end(), rect);
    return 1;
}

// Null means that no tab has been remembered for the class, and a new window then starts on
// "Basic".
t_symbol* singleinspector_classtab(t_symbol* classname)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_tabs)
        return nullptr;
    auto it = s_tabs->find(classname);
    return it == s_tabs->end() ? nullptr : it->second;
}

// Also remembers the name for the class, so the next window on any object of that class opens with
// it. The category is kept in x even when the inspector is gone.
void singleinspector_change_category(t_singleinspector* x, t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x || !name)
        return;
    x->category = name;
    if (x->inspector)
        jinspector_selectcategory(x->inspector, name);
    if (x->inspectee)
        (*s_tabs)[object_classname(x->inspectee)] = name;
}

// Copies the object's font values to the font panel. With a null name it refreshes everything and
// answers 0; with a name it answers 1 if that attribute concerns the font, and otherwise leaves
// early without touching the panel.
long singleinspector_fontupdate(t_singleinspector* x, t_symbol* attrname)
{
    QOR_ASSERT_MAIN_THREAD();
    t_symbol* fa[3] = {font_attr(x, 0), font_attr(x, 1), font_attr(x, 2)};
    long answer = 0;
    if (attrname) {
        // Either the object's own font attribute names or the three common ones will do.
        if (attrname != fa[0] && attrname != fa[1] && attrname != fa[2]) {
            if (attrname != gensym("fontname") && attrname != gensym("fontsize") && attrname != gensym("fontface"))
                return 0;
        }
        answer = 1;
    }
    t_object* o = x->inspectee;
    if (!o)
        return answer;
    // Each value is read only if the object really has the attribute. Otherwise the value stored
    // in x earlier is sent to the panel again.
    if (fa[0] && object_attr_get(o, fa[0]))
        x->fontname = object_attr_getsym(o, fa[0]);
    if (fa[1] && object_attr_get(o, fa[1]))
        x->fontsize = static_cast<float>(object_attr_getfloat(o, fa[1]));
    if (fa[2] && object_attr_get(o, fa[2]))
        x->fontface = static_cast<char>(object_attr_getlong(o, fa[2]));
    fontpanel_clientwindow_setfontinfo(&x->ob, x->fontname ? x->fontname : gensym(""), x->fontface, x->fontsize);
    return answer;
}

// The opposite direction of singleinspector_fontupdate: takes the panel's choice and writes it to
// the object. Nothing happens if the object names no font attributes.
void singleinspector_fontinfochanged(t_singleinspector* x)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* o = x->inspectee;
    t_symbol* fa[3] = {font_attr(x, 0), font_attr(x, 1), font_attr(x, 2)};
    if (!o || (!fa[0] && !fa[1] && !fa[2]))
        return;
    t_symbol* name = nullptr;
    double size = 0;
    long face = 0;
    fontpanel_clientwindow_getfontinfo(&x->ob, &name, &size, &face);
    // The name is written only when the object has a size attribute too. A null name or a size of
    // 0 is left out, but the face is written even when it is 0.
    if (name && fa[0] && fa[1])
        object_attr_setsym(o, fa[0], name);
    if (size != 0 && fa[1])
        object_attr_setfloat(o, fa[1], size);
    if (fa[2])
        object_attr_setlong(o, fa[2], face);
}

// Makes the window of an object, or shows the one it already has. Called with null it still sets
// up the classes and tables before returning null.
t_singleinspector* singleinspector_new(t_object* o)
{
    QOR_ASSERT_MAIN_THREAD();
    jinspector_initclass();
    singleinspector_initclass();
    make_tables();
    if (!o)
        return nullptr;
    if (t_singleinspector* open = singleinspector_find(o)) {
        show(open);
        return open;
    }
    auto* x = static_cast<t_singleinspector*>(object_alloc(s_singleinspector_class));
    if (!x)
        return nullptr;
    x->tabheight = 23.0;
    x->inspectee = o;
    x->canshowattrs = 0;
    x->fontname = gensym("");
    object_attach_byptr_register(x, o, gensym("nobox"));
    // The window is registered before the object is attached to it below, as attaching needs a
    // registered target. The unique symbol keeps several windows apart.
    object_register(gensym("nobox"), symbol_unique(), x);
    if (answers(o, "notify"))
        object_attach_byptr(o, x);
    (*s_open)[o] = x;

    // A remembered rectangle is used as it is. Otherwise the object may suggest one and gaps are
    // filled in: a suggestion of 0 0 250 0 becomes 100 100 250 400.
    double rect[4] = {0, 0, 0, 0};
    if (!singleinspector_savedrect(o, rect)) {
        if (answers(o, "inspector_rect"))
            object_method(o, gensym("inspector_rect"), rect, rect + 1, rect + 2, rect + 3);
        if (rect[2] <= 0)
            rect[2] = 300;
        if (rect[3] <= 0)
            rect[3] = 400;
        // A position of exactly 0 counts as not given, whereas negative positions are kept.
        if (rect[0] == 0)
            rect[0] = 100;
        if (rect[1] == 0)
            rect[1] = 100;
    }
    t_symbol* toolbarid = gensym("\"\"");
    if (answers(o, "inspector_toolbarid"))
        object_method(o, gensym("inspector_toolbarid"), &toolbarid);
    x->inspector_patcher = inspector_makepatcher(&x->ob, rect, toolbarid);
    const t_jrgba white = {1, 1, 1, 1};
    if (x->inspector_patcher)
        x->inspector = inspector_makeinspector(&x->ob, x->inspector_patcher, 1, &o, &white, 0, x->tabheight, 0);
    if (t_object* i = insp(x)) {
        if (x->inspector->dv)
            jdataview_setautosizebottom(x->inspector->dv, 1);
        // These settings come before "inspector_editor", so an object that answers it can still
        // override them.
        object_attr_setlong(i, gensym("objtype"), 0);
        object_attr_setlong(i, gensym("top_inset"), 0);
        object_attr_setlong(i, gensym("bottom_inset"), 0);
        object_attr_setparse(i, gensym("brgba"), "1 1 1 1.");
        if (answers(o, "inspector_editor"))
            object_method(o, gensym("inspector_editor"), i);
        if (answers(o, "inspector_clueclass")) {
            t_symbol* clue = nullptr;
            object_method(o, gensym("inspector_clueclass"), &clue);
            if (clue) {
                object_attr_setsym(i, gensym("clueclass"), clue);
                object_attr_setlong(i, gensym("cluelookupattr"), 1);
            }
        }
    }
    if (x->inspector_patcher) {
        inspector_maketab(&x->ob, x->inspector_patcher, x->inspector, "", x->tabheight, &x->tabbox, &x->search);
        if (x->inspector)
            x->inspector->listener = &x->ob;
    }
    // Has to be read before singleinspector_change_category below, which stores a tab for this
    // class in any case.
    t_symbol* remembered = singleinspector_classtab(object_classname(o));
    if (x->tabbox) {
        // Attached before the tab is chosen, so a change of "activetab" caused by the messages
        // below already reaches sinsp_notify.
        object_attach_byptr_register(x, x->tabbox, gensym("nobox"));
        if (x->search)
            object_attach_byptr_register(x, x->search, gensym("nobox"));
        if (remembered) {
            t_atom a;
            atom_setsym(&a, remembered);
            object_method_typed(x->tabbox, gensym("symbol"), 1, &a, nullptr);
        } else {
            // Selects the first tab, which matches the "Basic" view used below when nothing is
            // remembered.
            object_method(x->tabbox, gensym("int"), 0);
        }
    } else if (x->search) {
        object_attach_byptr_register(x, x->search, gensym("nobox"));
    }
    // the view the tab row chose (also when there is no tab row)
    singleinspector_change_category(x, remembered ? remembered : gensym("Basic"));
    if (answers(o, "inspector_title")) {
        t_symbol* title = nullptr;
        object_method(o, gensym("inspector_title"), &title);
        if (title && x->inspector_patcher)
            object_attr_setsym(x->inspector_patcher, gensym("title"), title);
    }
    if (x->inspector_patcher) {
        show(x);
        // The table keeps its dictionary, so the same widths can be restored in later windows of
        // this class.
        auto it = s_widths->find(object_classname(o));
        if (it != s_widths->end() && it->second && x->inspector && x->inspector->dv)
            jdataview_restorecolumnwidths(x->inspector->dv, it->second);
        if (x->view)
            object_attr_setlong(x->view, gensym("statusbarvisible"), 1);
    }
    layout(x);
    // A null name asks for all font values, which gives the font panel this object's font from the
    // start.
    singleinspector_fontupdate(x, nullptr);
    // This list belongs to the window and is freed in release.
    x->objects = objectlist_new(1, &o);
    return x;
}

void singleinspector_freeall(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_open)
        return;
    // Starts from the front each time instead of keeping an iterator, because freeing a window
    // makes release erase its entry. That erasure is also what ends the loop.
    while (!s_open->empty())
        object_free(s_open->begin()->second);
}

// Runs its body once. The class pointer is set at the very end, after the methods and commands are
// in place.
void singleinspector_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_singleinspector_class)
        return;
    t_class* c = class_new("singleinspector", qor::as_method(single_new_m), qor::as_method(single_free),
                           sizeof(t_singleinspector), nullptr, A_GIMME, 0);
    using S = t_singleinspector;
    // The user may not change inspectee, and inspector_patcher is closed to other code as well:
    // the table of open windows and the attachments are tied to these pointers.
    class_addattr(c, attr_offset_new("inspectee", gensym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(S, inspectee)));
    class_addattr(c, attr_offset_new("inspector_patcher", gensym("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     nullptr, nullptr, offsetof(S, inspector_patcher)));
    class_addattr(c, attr_offset_new("canshowattrs", gensym("char"), 0, nullptr, nullptr, offsetof(S, canshowattrs)));
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(S, fontname)));
    class_addattr(c, attr_offset_new("fontsize", gensym("float32"), 0, nullptr, nullptr, offsetof(S, fontsize)));
    class_addattr(c, attr_offset_new("fontface", gensym("char"), 0, nullptr, nullptr, offsetof(S, fontface)));
    struct Msg {
        const char* name;
        method fn;
    };
    // A_CANT keeps these methods from being called with typed arguments, since they take raw
    // pointers.
    for (const Msg& m : {Msg{"notify", qor::as_method(sinsp_notify)},
                         Msg{"updatecommand", qor::as_method(sinsp_updatecommand)},
                         Msg{"patcherview_invis", qor::as_method(sinsp_patcherview_invis)},
                         Msg{"getcommontabname", qor::as_method(sinsp_getcommontabname)},
                         Msg{"getcommontabfiltermethod", qor::as_method(sinsp_getcommontabfiltermethod)},
                         Msg{"fontinfochanged", qor::as_method(sinsp_fontinfochanged)},
                         Msg{"getfontview", qor::as_method(sinsp_getfontview)},
                         Msg{"updatelookandfeel", qor::as_method(sinsp_updatelookandfeel)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    // Each command pairs its handler with the function that decides whether it is enabled.
    // Handlers shared by several entries go by the command symbol they receive, so the names here
    // must agree with the ones compared in cmd_tool.
    struct Command {
        const char* name;
        method cmd;
        method enabler;
    };
    const Command commands[] = {
        {"addattr_single", qor::as_method(cmd_addattr), qor::as_method(en_addattr)},
        {"removeattr_single", qor::as_method(cmd_removeattr), qor::as_method(en_removeattr)},
        {"loadskin", qor::as_method(cmd_passon), qor::as_method(en_passon)},
        {"saveskin", qor::as_method(cmd_passon), qor::as_method(en_passon)},
        {"listpaths", qor::as_method(cmd_passon), qor::as_method(en_passon)},
        {"defaultdefaults", qor::as_method(cmd_passon), qor::as_method(en_passon)},
        {"showprefsfolder", qor::as_method(cmd_passon), qor::as_method(en_passon)},
        {"copyattribute", qor::as_method(cmd_copyattribute), qor::as_method(en_copyattribute)},
        {"revert", qor::as_method(cmd_tool), qor::as_method(en_revert)},
        {"setdefault", qor::as_method(cmd_tool), qor::as_method(en_setdefault)},
        {"setnameddefault", qor::as_method(cmd_tool), qor::as_method(en_setnameddefault)},
        {"undo", qor::as_method(cmd_undo), qor::as_method(en_undo)},
        {"redo", qor::as_method(cmd_undo), qor::as_method(en_undo)},
        {"showattrs", qor::as_method(cmd_showattrs), qor::as_method(en_showattrs)},
    };
    for (const Command& k : commands)
        class_addcommand(c, k.cmd, k.enabler, nullptr, k.name);
    class_register(gensym("nobox"), c);
    s_singleinspector_class = c;
}

QOR_END_C
