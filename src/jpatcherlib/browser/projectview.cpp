// The "projectview" box. It holds no project data: its model (attribute
// "model", the model object's address) answers every question, and each
// patcher view of the box's patcher gets its own ProjectViewComponent.
// Main thread only.
#include "jpatcherlib/browser/projectview.h"

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/ProjectViewComponent.h"
#include "jpatcherlib/browser/pv_fakedata.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"

using qor::as_method;

namespace {

// Implements the box that shows a project tree, linking the model object, the patcher view and the
// component that draws the tree. The model set on the box is passed to the component when a view
// is created, and again by the attribute setter when it changes. While attached to a visible view,
// the box listens to its notifications and resizes itself to the visible area. The component is
// held through a safe pointer, so once it is deleted the handlers that reach it through comp()
// find null and do nothing. A box created without a model owns a demonstration one until another
// model is set.
struct t_projectview {
    t_jbox b;
    // Held by pointer because the struct lives in raw memory from object_alloc, where no
    // constructor runs; members_new and members_free manage it.
    juce::Component::SafePointer<ProjectViewComponent>* component;
    t_atom_long model;    // the model object's address; 0: none
    t_symbol* dragrole;
    t_symbol* name;       // the name of the item being dragged
    t_object* view;       // the patcher view attached to, or null
    t_object* fakedata;   // the demonstration model made for a box without one, owned
};

t_class* s_projectview_class = nullptr;

t_object* model_of (t_projectview* x)
{
    return reinterpret_cast<t_object*> (static_cast<t_ptr_int> (x->model));
}

ProjectViewComponent* comp (t_projectview* x)
{
    return x->component != nullptr ? x->component->getComponent() : nullptr;
}

void pv_newpatcherview (t_projectview* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // The component starts with the current model; later changes reach it through pv_setmodel. The
    // stored pointer is overwritten by each successful handover, so with two views open the box's
    // messages act on the newer one.
    if (auto* c = patcherview_handover (view, &x->b.b_ob, new ProjectViewComponent (model_of (x))))
    {
        c->setOwner (&x->b.b_ob, view);
        *x->component = c;
    }
}

void pv_freepatcherview (t_projectview*, t_object*) {}

void pv_vis (t_projectview* x, t_object* view)
{
    // Attaching lets the view's notifications arrive in pv_notify. The comparison avoids a second
    // attachment when the same view is reported visible again.
    if (view != nullptr && view != x->view) {
        object_attach_byptr_register (x, view, gensym ("nobox"));
        x->view = view;
    }
}

void pv_invis (t_projectview* x, t_object* view)
{
    if (view != nullptr && view == x->view) {
        object_detach_byptr (x, view);
        x->view = nullptr;
    }
}

t_errorcode pv_notify (t_projectview* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // For attr_modified, data is the attribute object, so its name tells which attribute of the
    // view changed.
    if (sender == x->view && msg == gensym ("attr_modified") && data != nullptr &&
        object_method (data, gensym ("getname")) == gensym ("visiblecanvasrect")) {
        long ac = 0;
        t_atom* av = nullptr;
        // The call allocates the atom array, which is freed below whether or not it held enough
        // values. Four are required because indexes 2 and 3 are read.
        if (object_attr_getvalueof (x->view, gensym ("visiblecanvasrect"), &ac, &av) == QOR_ERR_NONE && ac >= 4) {
            t_atom r[4];
            atom_setfloat (r, 0);
            // Only the size is taken and the origin stays at zero: a visible rectangle of 10 20
            // 300 400 gives the box 0 0 300 400.
            atom_setfloat (r + 1, 0);
            atom_setfloat (r + 2, atom_getfloat (av + 2));
            atom_setfloat (r + 3, atom_getfloat (av + 3));
            object_attr_setvalueof (x, gensym ("patching_rect"), 4, r);
        }
        if (av != nullptr)
            sysmem_freeptr (av);
    }
    // Runs for handled notifications too, so the base box still sees every one.
    return jbox_notify (&x->b, s, msg, sender, data);
}

void pv_size (t_projectview* x, double height)
{
    // The row height is static, shared by all project views, but only this box's component is
    // rebuilt here.
    ProjectViewComponent::setRowHeight (height);
    if (auto* c = comp (x))
        c->regenerateTree();
    jbox_redraw (&x->b);
}

void pv_refresh (t_projectview* x)
{
    if (auto* c = comp (x))
        c->regenerateTree();
    jbox_redraw (&x->b);
}

// The drag name, answered. A drag asks its source's "getname" with no
// argument, so no out argument is read (it would be whatever the call left).
t_symbol* pv_getname (t_projectview* x)
{
    return x->name;
}

void pv_setname (t_projectview* x, t_symbol* name)
{
    x->name = name != nullptr ? name : gensym ("");
}

void pv_getselection (t_projectview* x, void** category, long* index)
{
    void* c = nullptr;
    long i = 0;
    // Without a component or a selection the caller's variables are left untouched, so they need
    // initial values. Either pointer may be null.
    if (auto* pc = comp (x); pc != nullptr && pc->getSelection (c, i)) {
        if (category != nullptr)
            *category = c;
        if (index != nullptr)
            *index = i;
    }
}

void pv_restoreselection (t_projectview* x, void* category, t_ptr_int index)
{
    if (auto* c = comp (x))
        c->restoreSelection (category, static_cast<long> (index));
}

void pv_deselect (t_projectview* x)
{
    if (auto* c = comp (x))
        c->deselectSelection();
}

t_errorcode pv_setmodel (t_projectview* x, void*, long ac, t_atom* av)
{
    // An empty value means no model.
    x->model = ac > 0 && av != nullptr ? atom_getlong (av) : 0;
    // Anything other than the demonstration model itself, 0 included, ends its use. The component
    // is switched before the object is freed, so it is not left holding a dead pointer.
    if (x->fakedata != nullptr && model_of (x) != x->fakedata) {
        // a real model replaces the demonstration one
        t_object* gone = x->fakedata;
        x->fakedata = nullptr;
        if (auto* c = comp (x))
            c->setModel (model_of (x));
        object_free (gone);
        return QOR_ERR_NONE;
    }
    if (auto* c = comp (x))
        c->setModel (model_of (x));
    return QOR_ERR_NONE;
}

void* pv_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_projectview*> (object_alloc (s_projectview_class));
    if (x == nullptr)
        return nullptr;
    // These fields are set before jbox_new because its failure path calls object_free, and pv_free
    // then reads view, fakedata and component.
    qor::members_new (x->component);
    x->model = 0;
    x->dragrole = x->name = gensym ("");
    x->view = nullptr;
    x->fakedata = nullptr;
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE) {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // A model given in the dictionary reaches pv_setmodel here. No component exists yet, so the
    // address is just stored.
    attr_dictionary_process (x, d);
    x->name = gensym ("");
    // Must follow the attributes: only then is it known that no model was given. If none can be
    // made, the model stays 0.
    if (x->model == 0 && (x->fakedata = pv_fakedata_new (&x->b.b_ob)) != nullptr)
        x->model = static_cast<t_atom_long> (reinterpret_cast<t_ptr_int> (x->fakedata));
    jbox_ready (&x->b);
    return x;
}

void pv_free (t_projectview* x)
{
    // Detached first, so the view no longer notifies a box being torn down. The demonstration
    // model goes last, after the base box is gone.
    if (x->view != nullptr)
        object_detach_byptr (x, x->view);
    jbox_free (&x->b);
    qor::members_free (x->component);
    if (x->fakedata != nullptr)
        object_free (x->fakedata);
    x->fakedata = nullptr;
}

}  // namespace

ProjectViewComponent* projectview_getcomponent (t_object* box)
{
    // The class name check guards the cast; another kind of box gives null.
    return box != nullptr && object_classname (box) == gensym ("projectview")
               ? comp (reinterpret_cast<t_projectview*> (box))
               : nullptr;
}

QOR_BEGIN_C

void projectview_initclass (void)
{
    // Makes repeated calls harmless; projectwindow_make calls this for each window.
    if (s_projectview_class != nullptr)
        return;
    t_class* c = class_new ("projectview", as_method (pv_new), as_method (pv_free), sizeof (t_projectview), nullptr,
                            A_GIMME, 0);
    // Makes the constructor receive the box's dictionary, which pv_new fetches with
    // object_dictionaryarg.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    // A_CANT methods take raw C arguments and cannot be sent from a patch; only "size" and
    // "refresh" can.
    class_addmethod (c, as_method (pv_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod (c, as_method (pv_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod (c, as_method (pv_vis), "patcherview_vis", A_CANT, 0);
    class_addmethod (c, as_method (pv_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod (c, as_method (pv_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (pv_size), "size", A_FLOAT, 0);
    class_addmethod (c, as_method (pv_refresh), "refresh", 0);
    class_addmethod (c, as_method (pv_getname), "getname", A_CANT, 0);
    class_addmethod (c, as_method (pv_setname), "setname", A_CANT, 0);
    class_addmethod (c, as_method (pv_getselection), "getselection", A_CANT, 0);
    class_addmethod (c, as_method (pv_restoreselection), "restoreselection", A_CANT, 0);
    class_addmethod (c, as_method (pv_deselect), "deselect", A_CANT, 0);
    class_addattr (c, attr_offset_new ("model", gensym ("atom_long"), 0, nullptr, as_method (pv_setmodel),
                                       offsetof (t_projectview, model)));
    // The value is a memory address, meaningful only while the program runs, so it is kept out of
    // the inspector.
    class_attr_addattr_parse (c, "model", "invisible", gensym ("long"), 0, "1");
    class_addattr (c, attr_offset_new ("dragrole", gensym ("symbol"), 0, nullptr, nullptr,
                                       offsetof (t_projectview, dragrole)));
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 200. 200.");
    class_register (gensym ("box"), c);
    s_projectview_class = c;
}

QOR_END_C
