// jpatcherlib/reference/drawercontroller.cpp: see the header. The owner is
// asked for its patcher ("patcher" attribute), its current tab's view
// ("currenttabpatcherview") and told to open or blank the drawer
// ("opendrawerwithpatcherview", "deactivatedrawerview"); messages the owner
// does not answer are not sent. The console tab opens in the drawer only
// when asked for the drawer: the in-sidebar flag alone decides.
#include "jpatcherlib/reference/drawercontroller.h"

#include <cstdio>
#include <cstring>

#include "core/object/prelude.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/patcher/refpage.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// Turns a tab name or a direct request into a view and hands that view to the owner to show. A tab
// click enters at drawercontroller_clicked, which offers it to the object associated with the
// patcher first and otherwise calls the opening function for the matching title. The explorer,
// reference and console views stay in the controller between clicks and are closed with it; the
// inspector's view is only remembered. Titles, width and the two flags are shared by all
// controllers. drawercontroller_initclass sets up the class and the titles, so it has to run
// before a controller is allocated.
t_class* s_drawercontroller_class = nullptr;
// Symbols are unique per name, so a tab is matched by comparing pointers. The opening functions
// use the indices directly: 0 Explorer, 1 Inspector, 2 Reference, 3 Qor. Changing the order of the
// titles means changing those functions and drawercontroller_clicked too.
t_symbol* s_drawercontroller_titles[4] = {};
t_atom_long s_drawercontroller_width = 400;
char s_drawercontroller_newshows = 1;
char s_drawercontroller_helpshows = 1;

// A null object answers nothing, so callers can pass an owner or an associated object that may be
// absent without testing it first.
bool drawercontroller_answers(t_object* o, const char* message)
{
    return o && zgetfn(o, gensym(message)) != nullptr;
}

// A null view sends the message without an argument, which is how deactivatedrawerview goes out.
void drawercontroller_toowner(t_drawercontroller* x, const char* message, t_object* view)
{
    if (!drawercontroller_answers(x->owner, message))
        return;
    if (view)
        object_method(x->owner, gensym(message), view);
    else
        object_method(x->owner, gensym(message));
}

t_object* drawercontroller_patcher(t_drawercontroller* x)
{
    return x->owner ? object_attr_getobj(x->owner, gensym("patcher")) : nullptr;
}

// The answer comes back through the pointer argument, so assoc stays null when there is no patcher
// or the patcher does not know the message.
t_object* drawercontroller_assoc(t_drawercontroller* x)
{
    t_object* p = drawercontroller_patcher(x);
    t_object* assoc = nullptr;
    if (p && drawercontroller_answers(p, "getassoc"))
        object_method(p, gensym("getassoc"), &assoc);
    return assoc;
}

// Falls back to the owner itself when it has no such message or reports no view. The result is
// null only when the controller has no owner, hence the tests on it in the callers.
t_object* drawercontroller_currentview(t_drawercontroller* x)
{
    t_object* v = nullptr;
    if (drawercontroller_answers(x->owner, "currenttabpatcherview"))
        object_method(x->owner, gensym("currenttabpatcherview"), &v);
    return v ? v : x->owner;
}

void drawercontroller_close(t_object*& view)
{
    if (!view)
        return;
    // The field is cleared before the message goes out, so code that runs during the close and
    // looks at the controller no longer finds the view there. It also makes a second call on the
    // same field do nothing.
    t_object* v = view;
    view = nullptr;
    object_method(v, gensym("close"));
}

t_errorcode drawercontroller_activeview_set(t_drawercontroller* x, void*, long ac, t_atom* av)
{
    // Anything but an object as the first atom, including no atoms at all, counts as null and so
    // clears the active view.
    t_object* v = ac >= 1 && av && atom_gettype(av) == A_OBJ ? static_cast<t_object*>(atom_getobj(av)) : nullptr;
    if (x->activeview == v)
        return QOR_ERR_NONE;
    if (x->activeview)
        object_detach_byptr(x, x->activeview);
    x->activeview = v;
    // The attachment is what brings the view's free notice to drawercontroller_notify. Without it
    // activeview would go on pointing at a view that is gone.
    if (v)
        object_attach_byptr_register(x, v, gensym("nobox"));
    return QOR_ERR_NONE;
}

// The object associated with the patcher may supply its own tab list. The four built-in titles are
// the answer when there is no such object, when it lacks the attribute or when reading the
// attribute fails.
t_errorcode drawercontroller_tabs_get(t_drawercontroller* x, void*, long* ac, t_atom** av)
{
    if (t_object* assoc = drawercontroller_assoc(x)) {
        if (object_attr_get(assoc, gensym("drawertabs")) &&
            object_attr_getvalueof(assoc, gensym("drawertabs"), ac, av) == QOR_ERR_NONE)
            return QOR_ERR_NONE;
    }
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 4;
    for (int i = 0; i < 4; ++i)
        atom_setsym(*av + i, s_drawercontroller_titles[i]);
    return QOR_ERR_NONE;
}

// The tab list is computed: nobody sets it.
t_errorcode drawercontroller_tabs_set(t_drawercontroller*, void*, long, t_atom*)
{
    return QOR_ERR_GENERIC;
}

// The object argument is not used, so the same pair of functions can serve the drawerwidth
// attribute and the preference, which belongs to no controller.
t_errorcode drawercontroller_width_get(t_object*, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array(1, ac, av, &alloc) != QOR_ERR_NONE)
        return -1;
    *ac = 1;
    atom_setlong(*av, s_drawercontroller_width);
    return QOR_ERR_NONE;
}

t_errorcode drawercontroller_width_set(t_object*, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return -1;
    // Changes the width for every controller at once; the drawerwidth field of the object is not
    // touched.
    s_drawercontroller_width = atom_getlong(av);
    return QOR_ERR_NONE;
}

t_errorcode drawercontroller_notify(t_drawercontroller* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    // Only the pointer is dropped here, with no detach, because the sender is the one going away.
    // The other views are not followed this way: only activeview is attached.
    if (msg == gensym("free") && sender && sender == x->activeview)
        x->activeview = nullptr;
    return QOR_ERR_NONE;
}

void* drawercontroller_alloc(t_object* owner)
{
    // Only the owner is filled in. The opening functions test the view fields for null to decide
    // whether to make a view, so these have to start out null.
    auto* x = static_cast<t_drawercontroller*>(object_alloc(s_drawercontroller_class));
    if (x)
        x->owner = owner;
    return x;
}

void* drawercontroller_make(t_symbol*, long ac, t_atom* av)
{
    // Creation by class name takes the owner as its first atom. With anything else the controller
    // has no owner, and messages meant for the owner are dropped.
    return drawercontroller_alloc(ac >= 1 && atom_gettype(av) == A_OBJ ? static_cast<t_object*>(atom_getobj(av)) : nullptr);
}

void drawercontroller_free(t_drawercontroller* x)
{
    // Detaching comes first, so the controller is no longer registered with a view that may live
    // on after it.
    if (x->activeview)
        object_detach_byptr(x, x->activeview);
    x->activeview = nullptr;
    // the Explorer made for this drawer goes with its view
    t_object* explorer = x->explorerview ? object_attr_getobj(x->explorerview, gensym("owner")) : nullptr;
    // The explorer object had to be looked up before this call, since the lookup starts from the
    // view and closing clears the field.
    drawercontroller_close(x->explorerview);
    if (explorer && object_classname(explorer) == gensym("explorer"))
        object_free(explorer);
    drawercontroller_close(x->consoleview);
    drawercontroller_close(x->referenceview);
}

// The controller's messages, for the patcher view (which sits below this
// library and reaches the controller by message only).
void drawercontroller_msg_clicked(t_drawercontroller* x, t_symbol* tab);
t_symbol* drawercontroller_msg_defaulttab(t_drawercontroller* x);
void drawercontroller_msg_objectexplorer(t_drawercontroller* x, long insidebar, const t_pt* where);
t_object* drawercontroller_msg_inspector(t_drawercontroller* x, long insidebar, long flag);
void drawercontroller_msg_reference(t_drawercontroller* x, long insidebar);
void drawercontroller_msg_qorwindow(t_drawercontroller* x, long insidebar);

} // namespace

QOR_BEGIN_C

void drawercontroller_initclass(void)
{
    // Later calls return here, which lets drawercontroller_new call this function each time.
    if (s_drawercontroller_class)
        return;
    t_class* c = class_new("drawercontroller", as_method(drawercontroller_make), as_method(drawercontroller_free),
                           sizeof(t_drawercontroller), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(drawercontroller_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(drawercontroller_msg_clicked), "clicked", A_CANT, 0);
    class_addmethod(c, as_method(drawercontroller_msg_defaulttab), "defaulttab", A_CANT, 0);
    class_addmethod(c, as_method(drawercontroller_msg_objectexplorer), "objectexplorer", A_CANT, 0);
    class_addmethod(c, as_method(drawercontroller_msg_inspector), "inspector", A_CANT, 0);
    class_addmethod(c, as_method(drawercontroller_msg_reference), "reference", A_CANT, 0);
    class_addmethod(c, as_method(drawercontroller_msg_qorwindow), "qorwindow", A_CANT, 0);
    // Needs its own setter because changing the view also means moving the attachment; reading
    // uses the stored field.
    class_addattr(c, attr_offset_new("activeview", gensym("object"), 0, nullptr,
                                     as_method(drawercontroller_activeview_set),
                                     offsetof(t_drawercontroller, activeview)));
    class_addattr(c, attr_offset_new("activeviewname", gensym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_drawercontroller, activeviewname)));
    // The offset is 0 because nothing is stored: both accessors are given and the getter builds
    // the list on each request.
    class_addattr(c, attr_offset_new("tabs", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     as_method(drawercontroller_tabs_get), as_method(drawercontroller_tabs_set), 0));
    // The offset names a real field, but both accessors go to the class-wide width instead.
    class_addattr(c, attr_offset_new("drawerwidth", gensym("long"), 0, as_method(drawercontroller_width_get),
                                     as_method(drawercontroller_width_set),
                                     offsetof(t_drawercontroller, drawerwidth)));
    class_register(gensym("nobox"), c);
    s_drawercontroller_class = c;
    const char* titles[4] = {"Explorer", "Inspector", "Reference", "Qor"};
    for (int i = 0; i < 4; ++i)
        s_drawercontroller_titles[i] = gensym(titles[i]);
    preferences_defineoption("newpatchershowsdrawer", "New Patcher Shows Sidebar", "Interface",
                             &s_drawercontroller_newshows, nullptr, 1);
    preferences_defineoption("helppatchershowsdrawer", "Help Patcher Shows Sidebar", "Interface",
                             &s_drawercontroller_helpshows, nullptr, 1);
    preferences_define("drawerwidth", "long", "Patcher Drawer Width", "", "Drawer", 0,
                       as_method(drawercontroller_width_get), as_method(drawercontroller_width_set), 1);
}

t_drawercontroller* drawercontroller_new(t_object* owner)
{
    // Makes sure the class exists before the allocation uses it, so callers need no setup call of
    // their own.
    drawercontroller_initclass();
    return static_cast<t_drawercontroller*>(drawercontroller_alloc(owner));
}

void drawercontroller_clicked(t_drawercontroller* x, t_symbol* tab)
{
    if (!x)
        return;
    if (t_object* assoc = drawercontroller_assoc(x)) {
        // The name is recorded before the associated object is asked, so it already holds the new
        // tab while that object handles the click. Without an associated object the opening
        // functions record it themselves.
        x->activeviewname = tab;
        if (drawercontroller_answers(assoc, "drawertabclicked")) {
            void* handled = nullptr;
            // A non-null value written to handled means the click has been dealt with. Left null,
            // the click falls through to the built-in titles below.
            object_method(assoc, gensym("drawertabclicked"), x->owner, tab, &handled);
            if (handled)
                return;
        }
    }
    // A name that matches none of the four, such as one from a list supplied by the associated
    // object, opens nothing.
    if (tab == s_drawercontroller_titles[0])
        drawercontroller_objectexplorer(x, 1, 0, 0);
    else if (tab == s_drawercontroller_titles[1])
        drawercontroller_inspector(x, 1, 0);
    else if (tab == s_drawercontroller_titles[2])
        drawercontroller_reference(x, 1);
    else if (tab == s_drawercontroller_titles[3])
        drawercontroller_qorwindow(x, 1);
}

t_symbol* drawercontroller_defaulttab(t_drawercontroller* x)
{
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* first = gensym("");
    // Asks through the attribute rather than the title array, so a list supplied by the associated
    // object decides the first tab as well. The result is the empty symbol when the list is empty
    // or does not start with a symbol.
    if (x && object_attr_getvalueof(x, gensym("tabs"), &ac, &av) == QOR_ERR_NONE && ac > 0 &&
        atom_gettype(av) == A_SYM)
        first = atom_getsym(av);
    sysmem_freeptr(av);
    return first;
}

void drawercontroller_objectexplorer(t_drawercontroller* x, long insidebar, double px, double py)
{
    if (!x)
        return;
    double point[2] = {px, py};
    // In the drawer each controller has an explorer of its own. Outside it a single explorer is
    // shared, found through the symbol it is bound to.
    if (insidebar) {
        x->activeviewname = s_drawercontroller_titles[0];
        t_object* explorer = nullptr;
        if (!x->explorerview) {
            explorer = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("explorer"), 0, nullptr));
            if (!explorer)
                return;
            // Here show is called with 1 and its result is kept as the view to put in the drawer;
            // the shared explorer below is shown with a null argument and the result ignored.
            x->explorerview = static_cast<t_object*>(object_method(explorer, gensym("show"), (void*) 1));
            object_attr_setobj(explorer, gensym("ownerpatcherview"), x->owner);
            if (!x->explorerview) {
                // Without a view nothing in the controller would lead back to the explorer, so it
                // is freed at once. The field stays null and the next click tries again.
                object_free(explorer);
                return;
            }
        } else {
            // The controller stores only the view, so an explorer made earlier is reached through
            // the view's owner attribute.
            explorer = object_attr_getobj(x->explorerview, gensym("owner"));
        }
        // The target is set on each opening, not just the first, because the point differs from
        // call to call; a tab click passes 0, 0.
        if (drawercontroller_answers(explorer, "settarget"))
            object_method(explorer, gensym("settarget"), x->owner, point);
        drawercontroller_toowner(x, "opendrawerwithpatcherview", x->explorerview);
        return;
    }
    t_symbol* bound = gensym("##explorer##");
    auto* explorer = static_cast<t_object*>(bound->s_thing);
    if (!explorer) {
        explorer = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("explorer"), 0, nullptr));
        if (!explorer)
            return;
        bound->s_thing = explorer;
    }
    if (drawercontroller_answers(explorer, "settarget"))
        object_method(explorer, gensym("settarget"), x->owner, point);
    object_method(explorer, gensym("show"), nullptr);
}

t_object* drawercontroller_inspector(t_drawercontroller* x, long insidebar, long flag)
{
    if (!x)
        return nullptr;
    // The selection is taken from the view of the current tab, which need not be the owner itself.
    t_object* view = drawercontroller_currentview(x);
    if (insidebar)
        x->activeviewname = s_drawercontroller_titles[1];
    long ac = 0;
    t_atom* av = nullptr;
    if (view)
        object_attr_getvalueof(view, gensym("selectedboxes"), &ac, &av);
    t_inspectorcontroller* c = inspectorcontroller_setup(view, ac, av, insidebar);
    sysmem_freeptr(av);
    // Replaced on each call, and null when no inspector could be set up, so the field does not
    // keep the view of an earlier call.
    x->inspectorview = c ? inspectorcontroller_vis(c, flag) : nullptr;
    return x->inspectorview;
}

void drawercontroller_reference(t_drawercontroller* x, long)
{
    if (!x)
        return;
    char name[512] = "";
    t_object* view = drawercontroller_currentview(x);
    long ac = 0;
    t_atom* av = nullptr;
    if (view)
        object_attr_getvalueof(view, gensym("selectedboxes"), &ac, &av);
    // A selection decides the page even when it yields no name; the patcher's file name is used
    // only when nothing is selected. With several boxes selected, the first one counts.
    if (ac > 0) {
        t_object* box = atom_gettype(av) == A_OBJ ? static_cast<t_object*>(atom_getobj(av)) : nullptr;
        if (t_object* o = box ? jbox_get_object(box) : nullptr)
            object_gethelpfilename(o, name);
        name[511] = 0;
    } else if (t_object* p = drawercontroller_patcher(x)) {
        t_symbol* file = object_attr_getsym(p, gensym("filename"));
        if (file && file->s_name[0]) {
            std::snprintf(name, sizeof name, "%s", file->s_name);
            t_fourcc types[32] = {};
            short count = 0;
            typelist_make(types, 1, &count);
            fileformat_stripsuffixnosub(name, types, count, 1);   // help files too
        }
    }
    sysmem_freeptr(av);
    // An empty name keeps the page that is already there. With no page yet, one is made even for
    // an empty name, so the tab has something to show.
    if (name[0] || !x->referenceview) {
        drawercontroller_close(x->referenceview);
        t_atom a[3];
        atom_setsym(a, gensym(name));
        atom_setlong(a + 1, 0);
        atom_setobj(a + 2, x->owner);
        auto* w = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("refbarwindow"), 3, a));
        if (w)
            x->referenceview = static_cast<t_object*>(object_method(w, gensym("makepatcherview"), (void*) 1));
    }
    x->activeviewname = s_drawercontroller_titles[2];
    // If no view could be made, the owner is told to blank the drawer instead, so the previous
    // tab's content does not stay up under the new tab name.
    if (x->referenceview)
        drawercontroller_toowner(x, "opendrawerwithpatcherview", x->referenceview);
    else
        drawercontroller_toowner(x, "deactivatedrawerview", nullptr);
}

void drawercontroller_qorwindow(t_drawercontroller* x, long insidebar)
{
    if (!x)
        return;
    if (!insidebar) {
        jqorwindow_show();
        return;
    }
    x->activeviewname = s_drawercontroller_titles[3];
    // Made once and then reused, so coming back to the tab shows the same console view.
    if (!x->consoleview)
        x->consoleview = jqorwindow_makeview(gensym(""));
    if (x->consoleview)
        drawercontroller_toowner(x, "opendrawerwithpatcherview", x->consoleview);
}

// Shows a view supplied by the caller. The controller does not store it, so it neither closes it
// nor changes the name of the active tab.
void drawercontroller_openview(t_drawercontroller* x, t_object* view)
{
    if (x)
        drawercontroller_toowner(x, "opendrawerwithpatcherview", view);
}

long drawercontroller_shouldopenindrawer(long flag)
{
    return flag != 0;
}

t_atom_long drawercontroller_width(void)
{
    return s_drawercontroller_width;
}

char drawercontroller_newpatchershowsdrawer(void)
{
    return s_drawercontroller_newshows;
}

char drawercontroller_helppatchershowsdrawer(void)
{
    return s_drawercontroller_helpshows;
}

QOR_END_C

namespace {

void drawercontroller_msg_clicked(t_drawercontroller* x, t_symbol* tab)
{
    drawercontroller_clicked(x, tab);
}

t_symbol* drawercontroller_msg_defaulttab(t_drawercontroller* x)
{
    return drawercontroller_defaulttab(x);
}

void drawercontroller_msg_objectexplorer(t_drawercontroller* x, long insidebar, const t_pt* where)
{
    // The point arrives as a pointer because an untyped message carries pointers and integers, not
    // doubles by value. A null pointer becomes 0, 0.
    drawercontroller_objectexplorer(x, insidebar, where ? where->x : 0, where ? where->y : 0);
}

t_object* drawercontroller_msg_inspector(t_drawercontroller* x, long insidebar, long flag)
{
    return drawercontroller_inspector(x, insidebar, flag);
}

void drawercontroller_msg_reference(t_drawercontroller* x, long insidebar)
{
    drawercontroller_reference(x, insidebar);
}

void drawercontroller_msg_qorwindow(t_drawercontroller* x, long insidebar)
{
    drawercontroller_qorwindow(x, insidebar);
}

} // namespace
