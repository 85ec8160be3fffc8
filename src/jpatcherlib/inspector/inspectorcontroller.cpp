/*
 * Keeps an inspector window in step with the boxes selected in a patcher view. A shared controller
 * serves the ordinary window, and further controllers, one for each holder, show their inspector
 * in a drawer. Notices from the application, the followed view, the window and its boxes arrive in
 * one handler, which compares the selection with the inspected objects and sets the window up
 * again when they differ. A set-up removes the old inspector, tab and search boxes before it
 * builds new ones for a new object list. The remembered rectangle, tab and column switch are
 * static, shared by the controllers and saved as preferences. Menu commands mostly act on the
 * selected row.
 */
#include "jpatcherlib/inspector/inspectorcontroller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/app/qorobject.h"
#include "core/object/attr_internal.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_cells.h"
#include "jpatcherlib/inspector/jinspector_views.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/jbox_quickref.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/window_patcher.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jclue.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sysmem.h"

namespace {

t_class* s_inspectorcontroller_class = nullptr;
// The controller used when no per-holder one is asked for; controller_free clears the pointer, so
// the next set-up makes a fresh one.
t_inspectorcontroller* s_shared = nullptr;
// Made at the first per-holder set-up. The map does not own its controllers: each takes its own
// entry out when freed.
std::map<t_object*, t_inspectorcontroller*>* s_perholder = nullptr;
// Position, then width and height; a width of 0 means nothing has been saved yet and make_window
// uses its built-in rectangle.
double s_rect[4] = {0, 0, 0, 0};
t_jrgba s_oddcolor = {1, 1, 1, 1};
// The last tab chosen, 0 to 3, or -1 when there is none to go back to.
long s_lasttab = -1;
// Whether new inspectors show the attribute-name column; ictl_cmd_showattrs changes it.
long s_showattrs = 0;


// Looks the method up without sending the message, so optional messages can be tested first; a
// null object has none.
bool has(t_object* o, const char* m)
{
    return o && zgetfn(o, gensym(m));
}

t_object* insp(t_inspectorcontroller* x)
{
    return x->inspector ? reinterpret_cast<t_object*>(x->inspector) : nullptr;
}

// The selected row: 0 from "getselected" means one is selected.
t_attreditor* selected_row(t_inspectorcontroller* x)
{
    if (!x->inspector)
        return nullptr;
    void* row = nullptr;
    // The reply comes back as a pointer and is read as an integer. With any answer but 0 the row
    // is ignored, even if the call filled it in.
    auto answer = reinterpret_cast<t_ptr_int>(object_method(insp(x), gensym("getselected"), &row));
    return answer == 0 ? static_cast<t_attreditor*>(row) : nullptr;
}

t_object* row_first(t_attreditor* r)
{
    return r && r->objects && r->objects->count > 0 ? r->objects->objects[0] : nullptr;
}

// A box that lives in a patcher has to leave through that patcher, which also holds it; one
// without a patcher is freed directly.
void free_box(t_object* box)
{
    if (!box)
        return;
    t_object* p = jbox_get_patcher(box);
    if (p)
        jpatcher_deleteobj(reinterpret_cast<t_jpatcher*>(p), reinterpret_cast<t_jbox*>(box));
    else
        object_free(box);
}

// The controller detaches and clears its pointers before any box is deleted. A "free" notice
// during deletion would otherwise reach ictl_notify while the fields still named boxes that were
// going away.
void free_boxes(t_inspectorcontroller* x)
{
    if (x->tabbox)
        object_detach_byptr(x, x->tabbox);
    if (x->search)
        object_detach_byptr(x, x->search);
    t_object* i = insp(x);
    t_object* t = x->tabbox;
    t_object* s = x->search;
    x->inspector = nullptr;
    x->tabbox = nullptr;
    x->search = nullptr;
    if (i)
        object_detach_byptr(x, i);
    free_box(i);
    free_box(t);
    free_box(s);
}

void set_title(t_inspectorcontroller* x, t_symbol* title)
{
    if (x->window)
        object_attr_setsym(x->window, gensym("title"), title);
}

// The attachment changes only when the view does, so following the same view twice does not
// register twice. The holder is updated in either case, and a null view just ends the following.
void follow(t_inspectorcontroller* x, t_object* view, t_object* holder)
{
    if (view != x->followed) {
        if (x->followed)
            object_detach_byptr(x, x->followed);
        x->followed = view;
        if (view)
            object_attach_byptr_register(x, view, gensym("nobox"));
    }
    x->holder = holder;
}

// Returns null for a null view or one that cannot name its holder; null then serves as an ordinary
// key in the per-holder map.
t_object* holder_of(t_object* view)
{
    t_object* holder = nullptr;
    if (has(view, "getholder"))
        object_method(view, gensym("getholder"), &holder);
    return holder;
}

// The result is -1 for a name that is not one of the four tabs, which choose_first_tab takes to be
// a category.
long tab_index(t_inspectorcontroller* x, t_symbol* name)
{
    for (long i = 0; i < 4; ++i)
        if (jinspector_viewname(x->inspector, i) == name)
            return i;
    return -1;
}

// The first tab of a new inspector: the object's, the class's, the last one,
// else the common tab for object boxes (which hold inner rows), "Basic" for others.
void choose_first_tab(t_inspectorcontroller* x)
{
    if (!x->inspector || !x->objects)
        return;
    t_symbol* name = nullptr;
    // An object's own remembered tab comes before that of its class. The first needs a single
    // object, the second a list of one class, so a mixed selection goes straight to the general
    // choice below.
    if (x->inspector->savelasttab) {
        if (x->objects->count == 1)
            name = jinspector_objecttab(x->objects->objects[0]);
        if (!name && objectlist_sameclass(x->objects))
            name = jinspector_classtab(objectlist_classname(x->objects));
    }
    if (name) {
        if (x->tabbox) {
            t_atom a;
            atom_setsym(&a, name);
            object_method_typed(x->tabbox, gensym("symbol"), 1, &a, nullptr);
        }
        // A remembered name may be a category and not a tab; then the view index is set to the
        // category view by hand, as inspectorcontroller_change_view works with an index.
        const long i = tab_index(x, name);
        if (i >= 0) {
            inspectorcontroller_change_view(x, i);
        } else {
            x->viewindex = JINSPECTOR_VIEW_CATEGORY;
            jinspector_selectcategory(x->inspector, name);
        }
        return;
    }
    // A last tab of 2 gives 2; with -1 the result is 1 when there are inner rows and 0 otherwise.
    // The range test is needed because inspectorcontroller_setlasttab stores any number it is
    // given.
    long index = s_lasttab != -1 ? s_lasttab : x->inspector->inner ? 1 : 0;
    if (index < 0 || index > 3)
        index = 0;
    if (x->tabbox)
        object_method(x->tabbox, gensym("int"), index);
    // The view is selected directly as well as through the tab box, so it is right even when no
    // tab box could be made.
    inspectorcontroller_change_view(x, index);
}

void make_window(t_inspectorcontroller* x)
{
    double r[4] = {200, 200, 500, 400};
    if (s_rect[2] != 0)
        std::copy(s_rect, s_rect + 4, r);
    x->window = inspector_makepatcher(&x->ob, r, gensym("inspectorwindow"));
}

// The rectangle of the window's first view is preferred, and the patcher's own is read only when
// there is no view. Rectangles without a positive size are not saved, nor are those of per-holder
// controllers, whose views sit in a drawer.
void record_rect(t_inspectorcontroller* x)
{
    t_object* v = x->window ? jpatcher_get_firstview(x->window) : nullptr;
    t_rect r{0, 0, 0, 0};
    if (v) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(v, gensym("rect"), &ac, &av) == QOR_ERR_NONE && ac >= 4) {
            r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        }
        sysmem_freeptr(av);
    } else if (x->window) {
        jpatcher_get_rect(x->window, &r);
    }
    if (r.width > 0 && r.height > 0 && !x->perholder) {
        const double v4[4] = {r.x, r.y, r.width, r.height};
        inspectorcontroller_setsavedrect(v4);
    }
}

void layout(t_inspectorcontroller* x)
{
    if (x->window)
        inspector_resized(x->window, x->inspector, x->tabbox, x->search, x->tabheight);
}

// The 1 forces a rebuild even though the selection is the same as before.
void rebuild_deferred(t_inspectorcontroller* x, t_symbol*, short, t_atom*)
{
    inspectorcontroller_checkselection(x, 1);
}

// --- messages ---------------------------------------------------------------------------

void* controller_new(void)
{
    auto* x = static_cast<t_inspectorcontroller*>(object_alloc(s_inspectorcontroller_class));
    if (!x)
        return nullptr;
    // Both flags start set: selection notices are ignored until the followed view sends "enddrag",
    // and after that only marked as pending until it sends "endtransaction".
    x->dragging = 1;
    x->intransaction = 1;
    x->tabheight = 23.0;
    // The application object announces the active window, which is how the controller learns that
    // the user went to another patcher.
    x->qor = qor_object();
    if (x->qor)
        object_attach_byptr_register(x, x->qor, gensym("nobox"));
    return x;
}

// Registrations go first, then attachments, then the window and the owned objects, so that nothing
// can find or notify a half-freed controller.
void controller_free(t_inspectorcontroller* x)
{
    if (x->perholder && s_perholder) {
        // The entry is searched by controller and not by holder, because ictl_notify clears the
        // holder before it frees a per-holder controller. The loop stops at the erase, which ends
        // the iterator's life.
        for (auto it = s_perholder->begin(); it != s_perholder->end(); ++it)
            if (it->second == x) {
                s_perholder->erase(it);
                break;
            }
    }
    if (x == s_shared)
        s_shared = nullptr;
    if (x->followed)
        object_detach_byptr(x, x->followed);
    x->followed = nullptr;
    if (x->view)
        object_detach_byptr(x, x->view);
    x->view = nullptr;
    if (x->tabbox)
        object_detach_byptr(x, x->tabbox);
    if (x->search)
        object_detach_byptr(x, x->search);
    if (x->inspector)
        object_detach_byptr(x, insp(x));
    x->tabbox = x->search = nullptr;
    x->inspector = nullptr;
    if (t_object* w = x->window) {
        // The field is cleared and the controller detached before the window is freed, so the
        // window's own "free" notice does not come back to a controller that is being destroyed.
        x->window = nullptr;
        object_detach_byptr(x, w);
        object_free(w);
    }
    if (x->qor)
        object_detach_byptr(x, x->qor);
    if (x->objects)
        object_free(x->objects);
    x->objects = nullptr;
    if (x->columnwidths)
        object_free(x->columnwidths);
    x->columnwidths = nullptr;
}

// Sorts notices by sender and kind. A "free" notice is dealt with first and ends the call, because
// the sender must not be used afterwards; for "attr_modified" the data is the attribute, whose
// name is fetched up front. Sender tests are paired with null checks so that a cleared field
// matches nothing.
void ictl_notify(t_inspectorcontroller* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    auto* o = static_cast<t_object*>(sender);
    t_symbol* attr = msg == gensym("attr_modified") && data
                         ? static_cast<t_symbol*>(object_method(data, gensym("getname")))
                         : nullptr;
    if (msg == gensym("free")) {
        if (o && o == insp(x)) {
            x->inspector = nullptr;
        } else if (o && o == x->window) {
            // Must run while the window pointer is still set, as this is the last chance to read
            // the rectangle for the next opening.
            record_rect(x);
            object_detach_byptr(x, o);
            x->window = nullptr;
            x->inspector = nullptr;
            x->tabbox = x->search = nullptr;
            if (x->view)
                object_detach_byptr(x, x->view);
            x->view = nullptr;
            if (x->followed) {
                object_detach_byptr(x, x->followed);
                x->followed = nullptr;
                if (x->perholder && s_perholder)
                    s_perholder->erase(x->holder);
                // Dropping the list matters for the next opening: with an equal list still held,
                // inspectorcontroller_setupinto would return early and build no window.
                if (x->objects)
                    object_free(x->objects);
                x->objects = nullptr;
            }
        } else if (o && o == x->view) {
            x->view = nullptr;
        } else if (o && o == x->tabbox) {
            x->tabbox = nullptr;
        } else if (o && o == x->search) {
            x->search = nullptr;
        } else if (o && o == x->followed) {
            object_detach_byptr(x, o);
            x->followed = nullptr;
            x->holder = nullptr;
            // A per-holder controller has no purpose without its view and frees itself, so nothing
            // after this point may touch it. The shared one lives on and is emptied.
            if (x->perholder)
                object_free(x);
            else
                inspectorcontroller_setup(nullptr, 0, nullptr, 0);
        }
        return;
    }
    if (attr && o == x->qor && attr == gensym("activewindow")) {
        inspectorcontroller_activewindow(x, object_attr_getobj(x->qor, gensym("activewindow")));
    } else if (attr && o == x->followed && x->followed && attr == gensym("selectedboxes")) {
        // Changes during a drag are dropped because "enddrag" compares the selection anyway.
        // Within a transaction they are gathered into one pending mark, which avoids a rebuild for
        // every step.
        if (x->dragging)
            return;
        if (x->intransaction)
            x->pending = 1;
        else
            inspectorcontroller_checkselection(x, 0);
    } else if (attr && o == x->tabbox && x->tabbox && attr == gensym("activetab")) {
        const long index = static_cast<long>(object_attr_getlong(x->tabbox, gensym("activetab")));
        inspectorcontroller_change_view(x, index);
        // The tab is remembered only for an inspector that asks for it, as
        // inspectorcontroller_setupinto does through "savelasttab".
        if (x->inspector && x->inspector->savelasttab)
            s_lasttab = index;
    } else if (attr && o == x->view && x->view) {
        // A per-holder controller skips selection checks while its view is hidden, so it has to
        // catch up when the view appears.
        if (attr == gensym("visible") && object_attr_getlong(x->view, gensym("visible"))) {
            inspectorcontroller_checkselection(x, 0);
            layout(x);
        } else if (attr == gensym("rect")) {
            layout(x);
        }
    } else if (o && o == x->followed) {
        if (msg == gensym("startdrag")) {
            x->dragging = 1;
        } else if (msg == gensym("enddrag")) {
            x->dragging = 0;
            inspectorcontroller_checkselection(x, 0);
        } else if (msg == gensym("begintransaction")) {
            x->intransaction = 1;
            x->pending = 0;
        } else if (msg == gensym("endtransaction")) {
            x->intransaction = 0;
            // The pending mark is passed as the force flag: if the selection was touched during
            // the transaction, the inspector is rebuilt even when the same boxes are selected
            // again, otherwise the lists are just compared.
            inspectorcontroller_checkselection(x, x->pending);
            x->pending = 0;
        }
    } else if (o && o == insp(x) && msg == gensym("redraw")) {
        jinspector_selectview(x->inspector, x->viewindex);
    } else if (o && o == x->search && x->search && msg == gensym("searchtext")) {
        if (x->inspector) {
            // The view is selected directly and not through inspectorcontroller_change_view, which
            // would empty the filter just set and clear the search field while the user types.
            x->inspector->filter = data ? static_cast<t_symbol*>(data) : gensym("");
            jinspector_selectview(x->inspector, x->viewindex);
        }
    }
}

// The result is set to 1 for any command, while the return value tells whether the command is
// enabled at present.
t_atom_long ictl_updatecommand(t_inspectorcontroller* x, t_symbol* command, t_atom_long* result)
{
    if (result)
        *result = 1;
    return object_commandenabled(x, command);
}

// Keeps the column widths when the view is hidden, so that the next set-up can restore them in a
// new inspector. The older record is freed only once a new one has been made.
void ictl_patcherview_invis(t_inspectorcontroller* x)
{
    if (!x->inspector || !x->inspector->dv)
        return;
    t_dictionary* d = nullptr;
    jdataview_savecolumnwidths(x->inspector->dv, &d);
    if (d) {
        if (x->columnwidths)
            object_free(x->columnwidths);
        x->columnwidths = d;
    }
}

t_symbol* ictl_getcommontabname(t_inspectorcontroller*)
{
    return gensym("Layout");
}

void* ictl_getcommontabfiltermethod(t_inspectorcontroller*)
{
    return reinterpret_cast<void*>(jinspector_common_filter);
}

t_atom_long ictl_matchinspectees(t_inspectorcontroller* x, long count, t_object** objects)
{
    return x->objects ? objectlist_matchlist(x->objects, count, objects) : 0;
}

t_object* ictl_getfontview(t_inspectorcontroller* x)
{
    return x->followed;
}

void ictl_updatelookandfeel(t_inspectorcontroller* x)
{
    t_symbol* font = preferences_getsym("system_fontname");
    for (t_object* b : {x->tabbox, x->search})
        if (b && font)
            object_attr_setsym(b, gensym("fontname"), font);
}

// A rebuild deletes the inspector box, so it is queued and runs after the code that sent this
// message has returned.
void ictl_rebuildlater(t_inspectorcontroller* x)
{
    defer_low(x, qor::as_method(rebuild_deferred), nullptr, 0, nullptr);
}

// --- commands --------------------------------------------------------------------------

t_errorcode done(t_atom* rv)
{
    if (rv)
        atom_setlong(rv, 1);
    return QOR_ERR_NONE;
}

long ictl_en_inspector(t_inspectorcontroller* x, t_symbol*)
{
    return x->inspector != nullptr;
}

long ictl_en_selected(t_inspectorcontroller* x, t_symbol*)
{
    return selected_row(x) != nullptr;
}

long ictl_en_removeattr(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    t_object* o = row_first(r);
    return o && object_attr_attr_getlong(o, r->name, gensym("instanceattr")) != 0;
}

// Asks the first object only, which stands for the whole row.
bool usercanset(t_attreditor* r)
{
    t_object* o = row_first(r);
    return o && object_attr_usercanset(o, r->name);
}

// Freezing needs an attribute that permits it, that the user may set, and that is not frozen in
// any of the objects. Unfreezing needs at least one frozen object, so the two are not enabled
// together for the same row.
long ictl_en_freeze(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    t_object* o = row_first(r);
    return o && !object_attr_attr_getlong(o, r->name, gensym("nofreeze")) && usercanset(r) &&
           !objectlist_attr_anyfrozen(r->objects, r->name);
}

long ictl_en_unfreeze(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && objectlist_attr_anyfrozen(r->objects, r->name);
}

// Undo belongs to the followed patcher view, so its own answer is used, after a check that the
// pointer still names a live object.
long ictl_en_undo(t_inspectorcontroller* x, t_symbol* cmd)
{
    return x->followed && qor::is_object(x->followed) && object_commandenabled(x->followed, cmd);
}

long ictl_en_cut(t_inspectorcontroller* x, t_symbol*)
{
    return selected_row(x) && object_method(insp(x), gensym("textselected"), 0);
}

bool clipboard_holds(long kind)
{
    return clipboard_hasdatatype(nullptr, kind) != 0;
}

long ictl_en_copy(t_inspectorcontroller* x, t_symbol*)
{
    return selected_row(x) != nullptr;
}

long ictl_en_paste(t_inspectorcontroller* x, t_symbol*)
{
    if (!selected_row(x))
        return 0;
    // A copied attribute can be pasted on any selected row, but plain text needs the inspector's
    // agreement through "textselected". inspectorcontroller_paste makes the same choice in the
    // same order.
    return clipboard_holds(CLIPBOARD_ATTRIBUTEJSON) ||
           (clipboard_holds(CLIPBOARD_TEXT) && object_method(insp(x), gensym("textselected"), 1));
}

bool differs_from_revert(t_attreditor* r)
{
    t_object* o = row_first(r);
    // Rows for several objects have no revert values, so revert stays disabled for them.
    if (!o || r->revertcount < 1)
        return false;
    long ac = 0;
    t_atom* av = nullptr;
    // The answer starts as true so that a failed read or another number of atoms counts as a
    // difference. With revert values 1 2 and a current 1 3, the loop passes the first pair and
    // stops at the second.
    bool differs = true;
    if (object_attr_getvalueof(o, r->name, &ac, &av) == QOR_ERR_NONE && ac == r->revertcount) {
        differs = false;
        for (long i = 0; i < ac && !differs; ++i)
            differs = !atom_equal(av + i, r->revert + i);
    }
    sysmem_freeptr(av);
    return differs;
}

long ictl_en_revert(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && usercanset(r) && differs_from_revert(r);
}

// Only a row with a single object can have the default flag, so this is disabled for a multiple
// selection.
long ictl_en_setdefault(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && usercanset(r) && r->hasdefault;
}

long ictl_en_setnameddefault(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && usercanset(r) && objectlist_attr_hasnameddefault_deviating(r->objects, r->name);
}

long ictl_en_setfrozen(t_inspectorcontroller* x, t_symbol*)
{
    t_attreditor* r = selected_row(x);
    return r && usercanset(r) && objectlist_attr_anyfrozen_deviating(r->objects, r->name);
}

// Gives 0 when the inspector, its data view or the column is missing, which makes
// ictl_cmd_showattrs treat the column as hidden.
long attrname_visible(t_inspectorcontroller* x)
{
    t_jcolumn* c = x->inspector && x->inspector->dv ? jdataview_getnamedcolumn(x->inspector->dv, gensym("attrname"))
                                                    : nullptr;
    return c ? jcolumn_getvisible(c) : 0;
}

t_errorcode ictl_cmd_addattr(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (x->inspector)
        jinspector_tool_addinstance(x->inspector);
    return done(rv);
}

t_errorcode ictl_cmd_removeattr(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (t_attreditor* r = selected_row(x))
        jinspector_tool_removeinstance(x->inspector, r);
    return done(rv);
}

t_errorcode ictl_cmd_attr_reveal(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (x->objects && x->objects->count > 0)
        object_show(x->objects->count, x->objects->objects, nullptr);
    return done(rv);
}

t_errorcode ictl_cmd_freeze(t_inspectorcontroller* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    if (t_attreditor* r = selected_row(x)) {
        // The same function serves both commands: the name "freeze" gives 1, and "unfreeze" gives
        // 0.
        jinspector_tool_freeze(x->inspector, r, s == gensym("freeze") ? 1 : 0);
        if (x->inspector->dv)
            jdataview_redrawrow(x->inspector->dv, r);
    }
    return done(rv);
}

t_errorcode ictl_cmd_showattrs(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (!x->inspector)
        return done(rv);
    // The new state is the opposite of what the column shows now and not of the stored switch, so
    // the command follows the visible state.
    const long on = attrname_visible(x) ? 0 : 1;
    object_attr_setlong(insp(x), gensym("attrvisible"), on);
    if (t_jcolumn* c = x->inspector->dv ? jdataview_getnamedcolumn(x->inspector->dv, gensym("attrname")) : nullptr) {
        jcolumn_setvisible(c, on);
        // The width is set only when the column is shown, using the width the inspector holds for
        // it.
        if (on)
            jcolumn_setwidth(c, static_cast<long>(x->inspector->attrname_width));
    }
    // Kept for inspectors made later, which receive it as their "attrvisible" value.
    s_showattrs = on;
    return done(rv);
}

t_errorcode ictl_cmd_nothing(t_inspectorcontroller*, t_symbol*, long, t_atom*, t_atom* rv)
{
    return done(rv);
}

// The result is filled in by the followed view's handler; without a view it stays untouched.
t_errorcode ictl_cmd_undo(t_inspectorcontroller* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (x->followed)
        object_handlecommand(x->followed, s, ac, av, rv);
    return QOR_ERR_NONE;
}

t_errorcode ictl_cmd_cut(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (x->inspector)
        object_method(insp(x), gensym("cut"));
    return done(rv);
}

t_errorcode ictl_cmd_copy(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (x->inspector)
        jinspector_copy(x->inspector);
    return done(rv);
}

t_errorcode ictl_cmd_paste(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    inspectorcontroller_paste(x);
    return done(rv);
}

t_errorcode ictl_cmd_attr_ref(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_attreditor* r = selected_row(x);
    t_object* q = qor_object();
    if (!r || !q || !x->objects || x->objects->count < 1)
        return done(rv);
    char page[512];
    // The page is named after the first object, so an object called button gives
    // button.qorref.xml; the row's name then picks the entry on that page.
    std::snprintf(page, sizeof page, "%s.qorref.xml", jinspector_objectname(x->objects->objects[0])->s_name);
    t_atom a[3];
    atom_setsym(a, gensym(page));
    atom_setsym(a + 1, gensym("reference"));
    atom_setsym(a + 2, r->name);
    object_method_typed(q, gensym("showdoc"), 3, a, nullptr);
    return done(rv);
}

t_errorcode ictl_cmd_makeselectedattr(t_inspectorcontroller* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_attreditor* r = selected_row(x);
    // Only the first object is tested, since the new object is made from that box alone.
    if (!r || !x->followed || !x->objects || x->objects->count < 1 || !jbox_isbox(x->objects->objects[0]))
        return done(rv);
    if (t_jbox* made = jbox_quickref_makeobject(reinterpret_cast<t_jbox*>(x->objects->objects[0]), x->followed, 0,
                                                r->name)) {
        // A single atom replaces the whole selection, so the new box becomes the only one
        // selected.
        t_atom a;
        atom_setobj(&a, made);
        object_attr_setvalueof(x->followed, gensym("selectedboxes"), 1, &a);
    }
    return done(rv);
}

// Four commands share this function and are told apart by their symbol. Whether one is allowed is
// decided by its enabler; here only a missing row is caught.
t_errorcode ictl_cmd_tool(t_inspectorcontroller* x, t_symbol* s, long, t_atom*, t_atom* rv)
{
    t_attreditor* r = selected_row(x);
    if (!r)
        return done(rv);
    if (s == gensym("revert"))
        jinspector_tool_revert(x->inspector, r);
    else if (s == gensym("setdefault"))
        jinspector_tool_default(x->inspector, r);
    else if (s == gensym("setnameddefault"))
        jinspector_tool_settonamedvalue(x->inspector, r);
    else if (s == gensym("setfrozen"))
        jinspector_tool_settofrozenvalue(x->inspector, r);
    return done(rv);
}

}  // namespace

QOR_BEGIN_C

t_inspectorcontroller* inspectorcontroller_shared(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return s_shared;
}

// Gives null both before the map exists and for an unknown holder, and does not create anything;
// inspectorcontroller_setup does that.
t_inspectorcontroller* inspectorcontroller_forholder(t_object* holder)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!s_perholder)
        return nullptr;
    auto it = s_perholder->find(holder);
    return it == s_perholder->end() ? nullptr : it->second;
}

// The caller supplies room for four doubles; all zeros mean that no rectangle has been saved.
void inspectorcontroller_savedrect(double* rect)
{
    QOR_ASSERT_MAIN_THREAD();
    std::copy(s_rect, s_rect + 4, rect);
}

void inspectorcontroller_setsavedrect(const double* rect)
{
    QOR_ASSERT_MAIN_THREAD();
    std::copy(rect, rect + 4, s_rect);
}

long inspectorcontroller_lasttab(void)
{
    QOR_ASSERT_MAIN_THREAD();
    return s_lasttab;
}

void inspectorcontroller_setlasttab(long tab)
{
    QOR_ASSERT_MAIN_THREAD();
    s_lasttab = tab;
}

// Joins the four tab names into one line for the tab box, whose "activetab" number is used as the
// view index, so the order matters. An owner may name the second tab itself; without an answer it
// is "Layout".
t_symbol* inspector_tabstext(t_object* owner)
{
    QOR_ASSERT_MAIN_THREAD();
    t_symbol* common = has(owner, "getcommontabname")
                           ? static_cast<t_symbol*>(object_method(owner, gensym("getcommontabname")))
                           : nullptr;
    if (!common)
        common = gensym("Layout");
    std::string text;
    for (t_symbol* t : {gensym("Basic"), common, gensym("Recent"), jinspector_allsym()}) {
        if (!text.empty())
            text += ' ';
        // A name with a space is quoted to stay one tab: a common tab called My Tab gives Basic
        // "My Tab" Recent and then the last name.
        const bool quote = std::strchr(t->s_name, ' ') != nullptr;
        if (quote)
            text += '"';
        text += t->s_name;
        if (quote)
            text += '"';
    }
    return gensym(text.c_str());
}

t_object* inspector_makepatcher(t_object* owner, const double* r, t_symbol* toolbarid)
{
    QOR_ASSERT_MAIN_THREAD();
    // An empty identifier is written as a pair of quotes, because a blank there would leave the
    // attribute without a value in the text that is parsed.
    const char* tb = toolbarid && toolbarid->s_name[0] ? toolbarid->s_name : "\"\"";
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid %s "
        "@defaultfocusbox insp",
        r[0], r[1], r[2], r[3], "inspector", 0.91328, 0.91328, 0.91328, 1.0, tb);
    auto* p = qor::new_window_patcher(d);
    if (!p)
        return nullptr;
    t_atom w;
    atom_setsym(&w, gensym("nomenu"));
    typedmess(p, gensym("window"), 1, &w);
    // "exec" follows the window flag so that the flag set just before takes effect.
    atom_setsym(&w, gensym("exec"));
    typedmess(p, gensym("window"), 1, &w);
    // The owner is attached here, which is how the controller later hears that its window is being
    // freed.
    if (owner)
        object_attach_byptr_register(owner, p, gensym("nobox"));
    return p;
}

void inspector_maketab(t_object* owner, t_object* p, t_jinspector* inspector, const char* extra, double tabheight,
                       t_object** tabbox, t_object** search)
{
    *tabbox = nullptr;
    *search = nullptr;
    double w = 0, h = 0;
    inspector_viewsize(p, &w, &h);
    t_symbol* font = preferences_getsym("system_fontname");
    // Quoted because font names often contain spaces; Arial stands in for a missing or empty
    // preference.
    std::string qfont = std::string("\"") + (font && font->s_name[0] ? font->s_name : "Arial") + "\"";
    std::string tabs = inspector_tabstext(owner)->s_name;
    // the tab names as one quoted argument
    std::string qtabs;
    for (char c : tabs) {
        if (c == '"' || c == '\\')
            qtabs += '\\';
        qtabs += c;
    }
    // Each box is made only if its class is registered. Otherwise its output stays null, and the
    // callers have to cope with a missing box.
    if (class_findbyname(gensym("box"), gensym("tab"))) {
        *tabbox = newobject_sprintf(
            p,
            "@qorclass tab\t\t\t\t\t\t\t  @patching_rect 0. 0. %.6f %.6f\t\t\t\t\t\t\t  @fontsize 11.6\t\t\t\t\t\t\t  "
            "@fontname %s @fontface bold\t\t\t\t\t\t\t  @tabs %s @mode 1\t\t\t\t\t\t\t  @rounded 18 @textcolor .45 "
            ".45 .45 1.\t\t\t\t\t\t\t  @tabcolor .8 .8 .8 1.\t\t\t\t\t\t\t  @htextcolor 1. 1. 1. 1.\t\t\t\t\t\t\t  "
            "@htabcolor .6 .6 .6 1.\t\t\t\t\t\t\t  @clicktextcolor 1. 1. 1. 1.\t\t\t\t\t\t\t  @clicktabcolor .65 .67 "
            ".75 1.\t\t\t\t\t\t\t  @hovertextcolor .22 .22 .22 1.\t\t\t\t\t\t\t  @hovertabcolor .65 .67 .75 "
            "1.\t\t\t\t\t\t\t  @valign 1 @segmented 1 @border 1\t\t\t\t\t\t\t  @borderoncolor 0.91328 0.91328 "
            "0.91328 1.\t\t\t\t\t\t\t  @annotation_name %s\t\t\t\t\t\t\t  @annotation %s\t\t\t\t\t\t\t  %s",
            w, tabheight, qfont.c_str(), tabs.c_str(), "\"View Selector\"",
            "\"Use this tab to filter the attributes you are viewing\"", extra ? extra : "");
        // Done only with an inspector, because the callback receives it as its argument.
        if (*tabbox && inspector)
            object_method(*tabbox, gensym("setdragcallback"), reinterpret_cast<void*>(jinspector_tabdrag), inspector);
    }
    if (class_findbyname(gensym("box"), gensym("searchentry")))
        *search = newobject_sprintf(p,
                                    "@qorclass searchentry\t\t\t\t\t\t\t\t\t @patching_rect 0 0 %.6f "
                                    "%.6f\t\t\t\t\t\t\t\t\t @deboss 1 @indent 3\t\t\t\t\t\t\t\t\t @fontname %s "
                                    "@fontsize 11.6\t\t\t\t\t\t\t\t\t @has_history_popup 2\t\t\t\t\t\t\t\t\t "
                                    "@emptytext %s",
                                    w, tabheight, qfont.c_str(), "Filter");
}

t_jinspector* inspector_makeinspector(t_object* owner, t_object* p, long count, t_object** objects,
                                      const t_jrgba* rowcolor, long boxtarget, double tabheight, long attrvisible)
{
    double w = 0, h = 0;
    inspector_viewsize(p, &w, &h);
    t_symbol* font = preferences_getsym("system_fontname");
    std::string qfont = std::string("\"") + (font && font->s_name[0] ? font->s_name : "Arial") + "\"";
    const t_jrgba c = rowcolor ? *rowcolor : t_jrgba{1, 1, 1, 1};
    t_dictionary* d = dictionary_sprintf(
        "@qorclass inspector @patching_rect %.6f %.6f %.6f %.6f @autosize 1 @fontname %s \t\t@fontsize 14. "
        "@rowheight 21. @frgba %.6f %.6f %.6f %.6f @brgba 1.0 1.0 1.0 1.0 @boxtarget %d @attrvisible %ld",
        0.0, tabheight, w, h - tabheight, qfont.c_str(), c.red, c.green, c.blue, c.alpha, static_cast<int>(boxtarget),
        attrvisible);
    t_jinspector* made = nullptr;
    if (d) {
        std::vector<t_atom> at(static_cast<size_t>(count > 0 ? count : 0));
        // The objects are stored as plain integers holding their addresses, so the dictionary
        // neither owns the objects nor keeps them alive.
        for (long i = 0; i < count; ++i)
            atom_setlong(&at[static_cast<size_t>(i)], reinterpret_cast<t_ptr_int>(objects[i]));
        dictionary_appendatoms(d, gensym("inspectees"), count, at.data());
        t_dictionary* wrapper = dictionary_new();
        dictionary_appenddictionary(wrapper, gensym("box"), reinterpret_cast<t_object*>(d));
        // The same objects are offered just before the box is made and withdrawn right after, so
        // the offer covers this one creation and cannot reach a later inspector.
        jinspector_offerinspectees(count, objects);
        t_object* box = newobject_fromdictionary(p, wrapper);
        jinspector_offerinspectees(0, nullptr);
        object_free(wrapper);
        // The class is checked before the cast, since a box of another kind must not be used as an
        // inspector.
        if (box && object_classname(box) == gensym("inspector"))
            made = reinterpret_cast<t_jinspector*>(box);
    }
    if (!made) {
        object_error(owner, "could not make inspector");
        return nullptr;
    }
    if (owner) {
        object_attach_byptr_register(owner, made, gensym("nobox"));
        // Gives the inspector its way back to the controller, in addition to the notices the
        // controller receives from it.
        object_attr_setobj(made, gensym("controller"), owner);
    }
    // The name matches the "defaultfocusbox insp" that inspector_makepatcher gave the window;
    // changing one without the other would lose the focus box.
    object_attr_setsym(made, gensym("varname"), gensym("insp"));
    return made;
}

// The size of the first view is preferred. The patcher's default rectangle is used when there is
// no view yet, as while a new window is being filled, or when the view reports no positive size.
void inspector_viewsize(t_object* p, double* width, double* height)
{
    QOR_ASSERT_MAIN_THREAD();
    *width = 0;
    *height = 0;
    t_object* v = p ? jpatcher_get_firstview(p) : nullptr;
    if (v) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(v, gensym("rect"), &ac, &av) == QOR_ERR_NONE && ac >= 4) {
            *width = atom_getfloat(av + 2);
            *height = atom_getfloat(av + 3);
        }
        sysmem_freeptr(av);
    }
    if ((*width <= 0 || *height <= 0) && p) {
        t_rect r{0, 0, 0, 0};
        jpatcher_get_defrect(p, &r);
        *width = r.width;
        *height = r.height;
    }
}

void inspector_placebox(t_object* box, double x, double y, double w, double h)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!box)
        return;
    t_rect r{x, y, w, h};
    jbox_set_patching_rect(box, &r);
}

// With a width of 500 and a tab height of 23, the tab box covers 1 to 261 and the search field 266
// to 496, and both end at 23, where the inspector begins. At 324 or less there is no room for
// both: the tab box takes the width, and the search field is parked outside the visible area at
// -10, -10.
void inspector_resized(t_object* p, t_jinspector* inspector, t_object* tabbox, t_object* search, double tabheight)
{
    QOR_ASSERT_MAIN_THREAD();
    double W = 0, H = 0;
    inspector_viewsize(p, &W, &H);
    inspector_placebox(tabbox, 1, 1, W > 324 ? 260 : W - 1, tabheight - 1);
    if (W > 324)
        inspector_placebox(search, 266, 2, W - 270, tabheight - 2);
    else
        inspector_placebox(search, -10, -10, 1, 1);
    inspector_placebox(inspector ? reinterpret_cast<t_object*>(inspector) : nullptr, 0, tabheight, W, H - tabheight);
}

// Finds or makes the right controller, then hands over to inspectorcontroller_setupinto. A
// per-holder controller is entered in the map at once, so a later call for the same holder finds
// it and does not make a second.
t_inspectorcontroller* inspectorcontroller_setup(t_object* view, long count, t_atom* boxes, long perholder)
{
    QOR_ASSERT_MAIN_THREAD();
    inspectorcontroller_initclass();
    t_object* holder = view ? holder_of(view) : nullptr;
    t_inspectorcontroller* x = nullptr;
    if (perholder) {
        x = inspectorcontroller_forholder(holder);
        if (!x) {
            x = static_cast<t_inspectorcontroller*>(controller_new());
            if (!x)
                return nullptr;
            x->perholder = 1;
            if (!s_perholder)
                s_perholder = new std::map<t_object*, t_inspectorcontroller*>;
            (*s_perholder)[holder] = x;
        }
    } else {
        if (!s_shared)
            s_shared = static_cast<t_inspectorcontroller*>(controller_new());
        x = s_shared;
        if (!x)
            return nullptr;
    }
    return inspectorcontroller_setupinto(x, view, holder, count, boxes);
}

// Set-up of a given controller: follows the view (under the holder) and shows
// the boxes, or an empty inspector without them.
t_inspectorcontroller* inspectorcontroller_setupinto(t_inspectorcontroller* x, t_object* view, t_object* holder,
                                                     long count, t_atom* boxes)
{
    if (!x)
        return nullptr;
    // The same boxes again need no work. An empty request returns early only if no inspector is
    // left, so a remaining one is still taken down. On this path the followed view is not changed
    // either.
    if (x->objects && objectlist_atom_sameobjects(x->objects, count, boxes) && (count > 0 || !x->inspector))
        return x;
    // The boxes go before the object list is freed, since the inspector was built on the objects
    // of that list.
    free_boxes(x);
    follow(x, view, holder);
    // The window is reused between selections, and only its contents are replaced.
    if (!x->window)
        make_window(x);
    if (x->objects)
        object_free(x->objects);
    x->objects = nullptr;
    if (count > 0 && boxes) {
        x->objects = objectlist_new_fromatoms(count, boxes, 0);
        if (x->window && x->objects) {
            x->inspector = inspector_makeinspector(&x->ob, x->window, x->objects->count, x->objects->objects,
                                                   &s_oddcolor, 1, x->tabheight, s_showattrs);
            if (t_object* i = insp(x)) {
                object_attr_setlong(i, gensym("objtype"), 1);
                object_attr_setlong(i, gensym("showsaveable"), 1);
                object_attr_setlong(i, gensym("top_inset"), 0);
                object_attr_setlong(i, gensym("bottom_inset"), 0);
                object_attr_setparse(i, gensym("brgba"), "1 1 1 1.");
                // Has to be set before choose_first_tab runs, which reads it to decide whether
                // remembered tabs count.
                object_attr_setlong(i, gensym("savelasttab"), 1);
            }
            inspector_maketab(&x->ob, x->window, x->inspector, "", x->tabheight, &x->tabbox, &x->search);
            // The tab box is attached before a first tab is chosen, so that its "activetab"
            // notices already reach the controller.
            if (x->tabbox)
                object_attach_byptr_register(x, x->tabbox, gensym("nobox"));
            if (x->search)
                object_attach_byptr_register(x, x->search, gensym("nobox"));
            choose_first_tab(x);
            char title[512];
            std::snprintf(title, sizeof title, "%s inspector", objectlist_objectname(x->objects)->s_name);
            set_title(x, gensym(title));
            // These widths were saved by ictl_patcherview_invis; the inspector is new at each
            // set-up and would otherwise start with its own.
            if (x->inspector && x->inspector->dv && x->columnwidths)
                jdataview_restorecolumnwidths(x->inspector->dv, x->columnwidths);
            layout(x);
        }
    } else {
        set_title(x, gensym("inspector"));
        jclue_clear();
        // An empty list is stored in place of null, so a second empty set-up is recognised at the
        // top and returns at once.
        x->objects = objectlist_new(0, nullptr);
    }
    return x;
}

// The shared controller shows its own window, while a per-holder one puts a view of its window
// into the drawer of the followed view. The result is the controller's view and may be null.
t_object* inspectorcontroller_vis(t_inspectorcontroller* x, long flag)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x)
        return nullptr;
    if (x->window) {
        if (!x->perholder) {
            object_attr_setlong(x->window, gensym("statusbarvisible"), 1);
            object_method(x->window, gensym("ownervis"), x);
            t_object* v = jpatcher_get_firstview(x->window);
            // Reopening can give the window another first view, so the attachment is moved only
            // when the view has really changed.
            if (v != x->view) {
                if (x->view)
                    object_detach_byptr(x, x->view);
                x->view = v;
                if (v)
                    object_attach_byptr_register(x, v, gensym("nobox"));
            }
            t_atom w[5];
            atom_setsym(w, gensym("constraincontent"));
            atom_setlong(w + 1, 310);
            atom_setlong(w + 2, 280);
            atom_setlong(w + 3, 3000);
            atom_setlong(w + 4, 3000);
            typedmess(x->window, gensym("window"), 5, w);
        } else {
            // The view is made once and reused, so opening the drawer again shows the same one.
            // Its owner is set to this controller.
            if (!x->view) {
                t_atom a[2];
                atom_setobj(a, x->window);
                atom_setsym(a + 1, gensym(""));
                x->view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a));
                if (x->view) {
                    object_attr_setobj(x->view, gensym("owner"), &x->ob);
                    object_attr_setlong(x->view, gensym("statusbarvisible"), 1);
                    object_attach_byptr_register(x, x->view, gensym("nobox"));
                }
            }
            t_object* root = nullptr;
            // The drawer belongs to the outermost patcher view, so the followed view is asked for
            // its root. If there is none, the view exists but is not shown.
            if (x->followed && has(x->followed, "rootpatcherview"))
                object_method(x->followed, gensym("rootpatcherview"), &root);
            if (root && x->view && has(root, "opendrawerwithpatcherview"))
                object_method(root, gensym("opendrawerwithpatcherview"), x->view);
        }
        layout(x);
    }
    if (x->inspector && flag) {
        if (x->tabbox)
            object_method(x->tabbox, gensym("int"), 3);
        // Index 3 is the last tab of inspector_tabstext. The view is changed before "editattr", so
        // that the "varname" row is looked for in the list that is then shown.
        inspectorcontroller_change_view(x, 3);
        object_method(insp(x), gensym("editattr"), gensym("varname"), 0);
    }
    return x->view;
}

void inspectorcontroller_inspect(t_object* view, t_symbol*, long ac, t_atom* av)
{
    QOR_ASSERT_MAIN_THREAD();
    std::vector<t_atom> boxes;
    // Anything in the message that is not a box is skipped.
    for (long i = 0; av && i < ac; ++i)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i) && jbox_isbox(static_cast<t_object*>(atom_getobj(av + i))))
            boxes.push_back(av[i]);
    // Without a box, the current inspector stays as it is.
    if (boxes.empty())
        return;
    t_inspectorcontroller* x = inspectorcontroller_setup(view, static_cast<long>(boxes.size()), boxes.data(), 0);
    inspectorcontroller_vis(x, 0);
}

// Compares the followed view's selected boxes with the inspected ones and sets the controller up
// again if they differ or if forced. Without a followed view the selection counts as empty, which
// empties the inspector.
void inspectorcontroller_checkselection(t_inspectorcontroller* x, long force)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x)
        return;
    // A hidden drawer does no work; ictl_notify calls again when the view becomes visible.
    if (x->perholder && (!x->view || !object_attr_getlong(x->view, gensym("visible"))))
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (x->followed)
        object_attr_getvalueof(x->followed, gensym("selectedboxes"), &ac, &av);
    std::vector<t_atom> boxes;
    for (long i = 0; av && i < ac; ++i)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i))
            boxes.push_back(av[i]);
    sysmem_freeptr(av);
    if (!boxes.empty()) {
        const bool same = x->objects && x->objects->count == static_cast<long>(boxes.size()) &&
                          objectlist_atom_sameobjects(x->objects, static_cast<long>(boxes.size()), boxes.data());
        if (force || !same) {
            // Emptying first is what makes a forced rebuild work. With one box inspected and the
            // same box selected, a direct set-up would find the lists equal and return; after the
            // empty set-up they differ and the inspector is built anew.
            if (x->objects && x->objects->count > 0)
                inspectorcontroller_setup(x->followed, 0, nullptr, x->perholder);
            inspectorcontroller_setup(x->followed, static_cast<long>(boxes.size()), boxes.data(), x->perholder);
            layout(x);
        }
    } else {
        inspectorcontroller_setup(x->followed, 0, nullptr, x->perholder);
    }
}

// A new tab starts unfiltered, so both the inspector's filter and the text in the search field are
// cleared. The index is stored even without an inspector.
void inspectorcontroller_change_view(t_inspectorcontroller* x, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x)
        return;
    if (x->inspector)
        x->inspector->filter = gensym("");
    if (x->search && has(x->search, "safeclear"))
        object_method(x->search, gensym("safeclear"));
    x->viewindex = index;
    if (x->inspector)
        jinspector_selectview(x->inspector, index);
}

// Decides whether the newly active window should be followed. Windows of another holder, the
// controller's own window and the view already followed are passed over; another patcher view is
// followed and its selection shown, and anything else empties the inspector.
void inspectorcontroller_activewindow(t_inspectorcontroller* x, t_object* window)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x || !window)
        return;
    t_object* view = has(window, "getassoc") ? static_cast<t_object*>(object_method(window, gensym("getassoc"))) : nullptr;
    if (x->perholder && view && holder_of(view) != x->holder)
        return;
    // A value being edited is finished first and the inspector stays, because a rebuild here would
    // delete the row while it is in use.
    if (x->inspector && x->inspector->editing) {
        if (t_attreditor* row = selected_row(x))
            jinspector_value_endchange(x->inspector, row);
        return;
    }
    if ((view && x->view && view == x->view) || (view && view == x->followed))
        return;
    const bool patcherview = view && object_classname(view) == gensym("patcherview");
    t_object* patcher = patcherview ? reinterpret_cast<t_object*>(patcherview_get_patcher(view)) : nullptr;
    // The inspector window is itself a patcher, and following it would make the inspector inspect
    // its own boxes.
    if (patcher && patcher == x->window)
        return;
    const bool modal = x->inspector && x->inspector->modal;
    if (patcherview) {
        t_object* panel = nullptr;
        const bool colorpanel =
            patcher && object_obex_lookup(patcher, gensym("colorpanel"), &panel) == QOR_ERR_NONE && panel;
        // A locked patcher, a modal inspector or an open color panel leaves the present contents
        // alone, so the objects being edited do not disappear.
        if (object_attr_getlong(view, gensym("locked")) || modal || colorpanel)
            return;
        // Must come before the check, which reads the selection from the followed view.
        follow(x, view, holder_of(view));
        inspectorcontroller_checkselection(x, 0);
        return;
    }
    // this controller empties (a per-holder one keeps its holder); another
    // set-up would reach the shared controller or make one for no holder
    if (!modal)
        inspectorcontroller_setupinto(x, nullptr, x->holder, 0, nullptr);
}

void inspectorcontroller_paste(t_inspectorcontroller* x)
{
    QOR_ASSERT_MAIN_THREAD();
    t_attreditor* r = selected_row(x);
    if (!r)
        return;
    // While this is set, inspectorcontroller_activewindow does not rebuild the inspector, so a
    // change of window during the paste cannot take the row away.
    x->inspector->editing = 1;
    t_object* clip = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr));
    if (clip) {
        if (clipboard_hasdatatype(clip, CLIPBOARD_ATTRIBUTEJSON)) {
            t_dictionary* d = nullptr;
            clipboard_todictionary(clip, &d);
            t_dictionary* attrs = nullptr;
            // Only the entry with the row's own name is applied; a copied attribute of another
            // name changes nothing. The inner dictionary is part of the outer one and is not freed
            // by itself.
            if (d && dictionary_getdictionary(d, gensym("attributes"), reinterpret_cast<t_object**>(&attrs)) ==
                         QOR_ERR_NONE &&
                attrs && dictionary_hasentry(attrs, r->name))
                objectlist_apply(r->objects, r->name, attrs);
            if (d)
                object_free(d);
        } else if (clipboard_hasdatatype(clip, CLIPBOARD_TEXT) && object_method(insp(x), gensym("textselected"), 1)) {
            object_method(insp(x), gensym("paste"));
        }
        object_free(clip);
    }
    // Tested again because applying a value can lead to the inspector's removal.
    if (x->inspector)
        x->inspector->editing = 0;
}

void inspectorcontroller_freeall(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_perholder) {
        // The pointers are copied first, because each controller erases its own map entry when
        // freed, which would break a loop running over the map itself.
        std::vector<t_inspectorcontroller*> all;
        for (auto& [h, c] : *s_perholder)
            all.push_back(c);
        for (t_inspectorcontroller* c : all)
            object_free(c);
        s_perholder->clear();
    }
    if (s_shared)
        object_free(s_shared);
    s_shared = nullptr;
}

void inspectorcontroller_definepreferences(void)
{
    QOR_ASSERT_MAIN_THREAD();
    static bool done = false;
    if (done)
        return;
    done = true;
    // the saved rectangle, the last tab and the attribute-name column, kept with the preferences
    auto rect_get = [](t_object*, t_object*, long* ac, t_atom** av) -> t_errorcode {
        // The caller's array is reused if it holds at least four atoms and replaced otherwise. The
        // tab and column getters below follow the same rule with one atom.
        if (!*av || *ac < 4) {
            sysmem_freeptr(*av);
            *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * 4));
        }
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
        for (int i = 0; i < 4; ++i)
            atom_setfloat(*av + i, s_rect[i]);
        *ac = 4;
        return QOR_ERR_NONE;
    };
    auto rect_set = [](t_object*, t_object*, long ac, t_atom* av) -> t_errorcode {
        // A shorter list is ignored as a whole, so the saved rectangle is not left half changed.
        if (ac >= 4 && av)
            for (int i = 0; i < 4; ++i)
                s_rect[i] = atom_getfloat(av + i);
        return QOR_ERR_NONE;
    };
    auto tab_get = [](t_object*, t_object*, long* ac, t_atom** av) -> t_errorcode {
        if (!*av || *ac < 1) {
            sysmem_freeptr(*av);
            *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        }
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
        atom_setlong(*av, s_lasttab);
        *ac = 1;
        return QOR_ERR_NONE;
    };
    auto tab_set = [](t_object*, t_object*, long ac, t_atom* av) -> t_errorcode {
        if (ac >= 1 && av)
            s_lasttab = static_cast<long>(atom_getlong(av));
        // A stored number outside the tabs becomes -1, so 7 counts as no remembered tab.
        if (s_lasttab < -1 || s_lasttab > 3)
            s_lasttab = -1;
        return QOR_ERR_NONE;
    };
    auto show_get = [](t_object*, t_object*, long* ac, t_atom** av) -> t_errorcode {
        if (!*av || *ac < 1) {
            sysmem_freeptr(*av);
            *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        }
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
        atom_setlong(*av, s_showattrs);
        *ac = 1;
        return QOR_ERR_NONE;
    };
    auto show_set = [](t_object*, t_object*, long ac, t_atom* av) -> t_errorcode {
        // Any number but 0 is stored as 1.
        if (ac >= 1 && av)
            s_showattrs = atom_getlong(av) ? 1 : 0;
        return QOR_ERR_NONE;
    };
    using getfn = t_errorcode (*)(t_object*, t_object*, long*, t_atom**);
    using setfn = t_errorcode (*)(t_object*, t_object*, long, t_atom*);
    // The lambdas capture nothing and so convert to plain function pointers; the casts make that
    // conversion explicit before as_method takes them.
    preferences_define("inspectorwindow_rect", "atom", "Inspector Location", "rect", "Inspector", 0,
                       qor::as_method(static_cast<getfn>(rect_get)), qor::as_method(static_cast<setfn>(rect_set)), 0);
    preferences_define("inspector_tab", "long", "Inspector Tab", "", "Inspector", 0,
                       qor::as_method(static_cast<getfn>(tab_get)), qor::as_method(static_cast<setfn>(tab_set)), 0);
    preferences_define("inspector_showattrs", "long", "Inspector Show Attribute Names", "", "Inspector", 0,
                       qor::as_method(static_cast<getfn>(show_get)), qor::as_method(static_cast<setfn>(show_set)), 0);
}

void inspectorcontroller_initclass(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_inspectorcontroller_class)
        return;
    t_class* c = class_new("inspectorcontroller", qor::as_method(controller_new), qor::as_method(controller_free),
                           sizeof(t_inspectorcontroller), nullptr, 0);
    struct Msg {
        const char* name;
        method fn;
    };
    // These messages pass raw pointers and are registered as A_CANT, which keeps them out of reach
    // of messages typed in a patcher.
    for (const Msg& m : {Msg{"notify", qor::as_method(ictl_notify)},
                         Msg{"updatecommand", qor::as_method(ictl_updatecommand)},
                         Msg{"patcherview_invis", qor::as_method(ictl_patcherview_invis)},
                         Msg{"getcommontabname", qor::as_method(ictl_getcommontabname)},
                         Msg{"getcommontabfiltermethod", qor::as_method(ictl_getcommontabfiltermethod)},
                         Msg{"matchinspectees", qor::as_method(ictl_matchinspectees)},
                         Msg{"getfontview", qor::as_method(ictl_getfontview)},
                         Msg{"updatelookandfeel", qor::as_method(ictl_updatelookandfeel)},
                         Msg{"rebuildlater", qor::as_method(ictl_rebuildlater)}})
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    struct Command {
        const char* name;
        method cmd;
        method enabler;
    };
    // Pairs each command with the test that enables it. Functions that appear twice tell their
    // commands apart by the symbol they receive, so a renamed entry must be renamed in the
    // function as well.
    const Command commands[] = {
        {"addattr", qor::as_method(ictl_cmd_addattr), qor::as_method(ictl_en_inspector)},
        {"removeattr", qor::as_method(ictl_cmd_removeattr), qor::as_method(ictl_en_removeattr)},
        {"attr_reveal", qor::as_method(ictl_cmd_attr_reveal), qor::as_method(ictl_en_inspector)},
        {"freeze", qor::as_method(ictl_cmd_freeze), qor::as_method(ictl_en_freeze)},
        {"unfreeze", qor::as_method(ictl_cmd_freeze), qor::as_method(ictl_en_unfreeze)},
        {"showattrs", qor::as_method(ictl_cmd_showattrs), qor::as_method(ictl_en_inspector)},
        {"showattrdetails", qor::as_method(ictl_cmd_nothing), qor::as_method(ictl_en_inspector)},
        {"undo", qor::as_method(ictl_cmd_undo), qor::as_method(ictl_en_undo)},
        {"redo", qor::as_method(ictl_cmd_undo), qor::as_method(ictl_en_undo)},
        {"cut", qor::as_method(ictl_cmd_cut), qor::as_method(ictl_en_cut)},
        {"copy", qor::as_method(ictl_cmd_copy), qor::as_method(ictl_en_copy)},
        {"paste", qor::as_method(ictl_cmd_paste), qor::as_method(ictl_en_paste)},
        {"attr_ref", qor::as_method(ictl_cmd_attr_ref), qor::as_method(ictl_en_selected)},
        {"makeselectedattr", qor::as_method(ictl_cmd_makeselectedattr), qor::as_method(ictl_en_selected)},
        {"copyattribute", qor::as_method(ictl_cmd_copy), qor::as_method(ictl_en_selected)},
        {"revert", qor::as_method(ictl_cmd_tool), qor::as_method(ictl_en_revert)},
        {"setdefault", qor::as_method(ictl_cmd_tool), qor::as_method(ictl_en_setdefault)},
        {"setnameddefault", qor::as_method(ictl_cmd_tool), qor::as_method(ictl_en_setnameddefault)},
        {"setfrozen", qor::as_method(ictl_cmd_tool), qor::as_method(ictl_en_setfrozen)},
    };
    for (const Command& k : commands)
        class_addcommand(c, k.cmd, k.enabler, nullptr, k.name);
    class_register(gensym("nobox"), c);
    // Stored last, so the test at the top sees the class only once it is fully registered.
    s_inspectorcontroller_class = c;
}

QOR_END_C
