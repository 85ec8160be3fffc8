// The side drawer of a patcher view's window and the palette: a framed view
// owns a drawer controller (class "drawercontroller", made by name: the
// controller lives on a higher floor) that makes the Explorer, inspector,
// reference and console views; the view shows the one asked for in its
// frame's drawer. Also the view's commands that open them, and the object
// palette in its holder window. Main thread only.
#include "jpatcherlib/view/patcherview_drawer.h"

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/view/view_hooks.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using qor::as_method;

namespace {

using view = t_patcherview;

// The single object palette, its patcher, its rectangle and the holder view
// that shows it for one target view at a time.
t_object* s_palette = nullptr;
t_object* s_palettepatcher = nullptr;
t_rect s_paletterect { 0, 0, 0, 0 };
t_object* s_paletteholder = nullptr;
t_object* s_paletteholdertarget = nullptr;

t_object* self (view* x)
{
    return &x->pv_ob;
}

t_object* controllerOf (view* x)
{
    return x != nullptr ? x->drawercontroller : nullptr;
}

// The view's window's root view: the window's "assoc" view, else itself.
view* rootOf (view* x)
{
    t_object* root = nullptr;
    object_method (self (x), gensym ("rootpatcherview"), &root);
    view* r = patcherview_cast (root);
    return r != nullptr ? r : x;
}

// A view leaving the drawer: it stops sharing the host's window object.
void leaveDrawer (view* d, view* host)
{
    if (d == nullptr)
        return;
    if (d->active)
        object_method (self (d), gensym ("activate"), (void*) 0);
    object_method (self (d), gensym ("invis"));
    if (! d->ownswind && host != nullptr && d->wind == host->wind)
        d->wind = nullptr;
}

void opendrawerwithpatcherview (view* x, t_object* target)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* c = controllerOf (x);
    if (x->frame == nullptr || c == nullptr)
        return;
    t_object* active = object_attr_getobj (c, gensym ("activeview"));
    t_object* t = target != nullptr ? target : active;
    if (t == nullptr)
    {
        // nothing chosen yet: a help patcher shows its reference, any other the first tab
        if (x->patcher != nullptr && x->patcher->p_ishelpfile)
            object_method (c, gensym ("reference"), (void*) 1);
        else
        {
            t_symbol* tab = static_cast<t_symbol*> (object_method (c, gensym ("defaulttab")));
            if (tab != nullptr && tab->s_name[0] != 0)
                object_method (c, gensym ("clicked"), tab);
        }
        return;
    }
    view* tv = patcherview_cast (t);
    if (tv == nullptr || tv == x)
        return;
    if (view* av = patcherview_cast (active); av != nullptr && av != tv && av->visible)
        leaveDrawer (av, x);
    // the drawer view works in the host's window while it is shown there
    if (! tv->ownswind)
        tv->wind = x->wind;
    object_method (t, gensym ("makevisible"));
    void* content = nullptr;
    object_method (t, gensym ("getcomponent"), &content);
    object_attr_setobj (c, gensym ("activeview"), t);
    viewhook_frameopendrawer (x->frame, static_cast<juce::Component*> (content),
                              object_attr_getsym (c, gensym ("activeviewname")));
}

void deactivatedrawerview (view* x)
{
    t_object* c = controllerOf (x);
    if (c == nullptr)
        return;
    view* av = patcherview_cast (object_attr_getobj (c, gensym ("activeview")));
    if (av != nullptr && av->visible)
        leaveDrawer (av, x);
}

void qorwindow (view* x)
{
    view* root = rootOf (x);
    if (root->owner != nullptr)
    {
        post_shownew();
        return;
    }
    if (t_object* c = controllerOf (root))
        object_method (c, gensym ("qorwindow"), (void*) (t_ptr_int) (viewhook_framedraweropen (root->frame) ? 1 : 0));
}

// ---------------------------------------------------------------------------
// Commands

t_errorcode cmd_sidebar (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (viewhook_framedraweropen (x->frame))
    {
        deactivatedrawerview (x);
        viewhook_frameclosedrawer (x->frame);
    }
    else
        opendrawerwithpatcherview (x, nullptr);
    return QOR_ERR_NONE;
}

t_errorcode cmd_sidebarexplorer (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    t_pt where { 0, 0 };
    if (t_object* c = controllerOf (x))
        object_method (c, gensym ("objectexplorer"), (void*) 1, &where);
    return QOR_ERR_NONE;
}

t_errorcode cmd_objectexplorer (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    t_pt where { 0, 0 };
    if (t_object* c = controllerOf (x))
        object_method (c, gensym ("objectexplorer"), (void*) 0, &where);
    return QOR_ERR_NONE;
}

t_errorcode cmd_sidebarinspector (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (t_object* c = controllerOf (x))
        object_method (c, gensym ("inspector"), (void*) 1, (void*) 0);
    return QOR_ERR_NONE;
}

t_errorcode cmd_sidebarreference (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (t_object* c = controllerOf (x))
        object_method (c, gensym ("reference"), (void*) 1);
    return QOR_ERR_NONE;
}

t_errorcode cmd_sidebarconsole (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (t_object* c = controllerOf (x))
        object_method (c, gensym ("qorwindow"), (void*) 1);
    return QOR_ERR_NONE;
}

t_errorcode cmd_objectpalette (view* x, t_symbol*, long, t_atom*, t_atom*)
{
    if (t_object* holder = patcherview_initpalettepatcher (self (x)))
        object_method (holder, gensym ("vis"));
    return QOR_ERR_NONE;
}

long en_drawer (view* x, t_symbol*)
{
    return controllerOf (x) != nullptr ? 1 : 0;
}

long en_palette (view* x, t_symbol*)
{
    return x->wind != nullptr ? 1 : 0;
}

}  // namespace

QOR_BEGIN_C
void patcherview_addcommand (t_class* c, method cmd, method enabler, const char* name);
QOR_END_C

void patcherview_adddrawermethods (t_class* c)
{
    qor::add_messages (c, {
        { "opendrawerwithpatcherview", as_method (opendrawerwithpatcherview), { A_CANT } },
        { "deactivatedrawerview", as_method (deactivatedrawerview), { A_CANT } },
        { "qorwindow", as_method (qorwindow), { A_CANT } },
    });
    patcherview_addcommand (c, as_method (cmd_sidebar), as_method (en_drawer), "sidebar");
    patcherview_addcommand (c, as_method (cmd_sidebarexplorer), as_method (en_drawer), "sidebarexplorer");
    patcherview_addcommand (c, as_method (cmd_sidebarinspector), as_method (en_drawer), "sidebarinspector");
    patcherview_addcommand (c, as_method (cmd_sidebarreference), as_method (en_drawer), "sidebarreference");
    patcherview_addcommand (c, as_method (cmd_sidebarconsole), as_method (en_drawer), "sidebarconsole");
    patcherview_addcommand (c, as_method (cmd_objectexplorer), as_method (en_drawer), "objectexplorer");
    patcherview_addcommand (c, as_method (cmd_objectpalette), as_method (en_palette), "objectpalette");
}

void patcherview_makedrawercontroller (t_object* v)
{
    view* x = patcherview_cast (v);
    if (x == nullptr || x->drawercontroller != nullptr)
        return;
    if (class_getifloaded (gensym ("nobox"), gensym ("drawercontroller")) == nullptr)
        return;   // no sidebar without its controller class
    t_atom a;
    atom_setobj (&a, v);
    x->drawercontroller = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("drawercontroller"), 1, &a));
}

void patcherview_freedrawercontroller (t_object* v)
{
    view* x = patcherview_cast (v);
    if (x == nullptr)
        return;
    if (s_paletteholder == v)
        s_paletteholder = s_paletteholdertarget = nullptr;   // freed with the palette patcher
    if (s_paletteholdertarget == v)
    {
        // the holder works for this view: it goes with it
        t_object* holder = s_paletteholder;
        s_paletteholder = s_paletteholdertarget = nullptr;
        if (holder != nullptr)
            object_free (holder);
    }
    t_object* c = x->drawercontroller;
    if (c == nullptr)
        return;
    x->drawercontroller = nullptr;
    // a view the controller does not own (the inspector's) must not keep this window
    if (view* av = patcherview_cast (object_attr_getobj (c, gensym ("activeview"))); av != nullptr && av != x)
        if (! av->ownswind && av->wind == x->wind)
            av->wind = nullptr;
    object_free (c);
}

t_object* patcherview_initpalettepatcher (t_object* v)
{
    QOR_ASSERT_MAIN_THREAD();
    view* x = patcherview_cast (v);
    if (x == nullptr)
        return nullptr;
    // the palette object is bound while it lives; once freed it is built again
    if (s_palette != nullptr && gensym ("__objectpalette__")->s_thing != s_palette)
        s_palette = s_palettepatcher = nullptr;
    if (s_palettepatcher == nullptr)
        s_palettepatcher = viewhook_palettestartup (&s_palette, &s_paletterect);
    if (s_palettepatcher == nullptr || s_palette == nullptr)
        return nullptr;
    if (s_paletteholder != nullptr && s_paletteholdertarget == v)
        return s_paletteholder;
    if (s_paletteholder != nullptr)
    {
        t_object* old = s_paletteholder;
        s_paletteholder = s_paletteholdertarget = nullptr;
        object_free (old);
    }
    if (class_getifloaded (gensym ("nobox"), gensym ("jpatcherholder")) == nullptr)
        return nullptr;
    t_atom a[4];
    atom_setobj (a, s_palettepatcher);
    atom_setsym (a + 1, gensym ("jpatcherholder"));
    atom_setobj (a + 2, v);
    atom_setobj (a + 3, s_palette);
    s_paletteholder = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 4, a));
    if (s_paletteholder != nullptr)
        s_paletteholdertarget = v;
    return s_paletteholder;
}

t_object* patcherview_paletteholder (void)
{
    return s_paletteholder;
}

