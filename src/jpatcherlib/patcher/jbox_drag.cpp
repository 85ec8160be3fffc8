// Drops onto boxes: the drag messages every box class answers ("acceptsdrag",
// "dragenter", "dragmove", "dragexit", "dragdrop") and the drop actions a box
// offers: setting a colour attribute, reading the dragged item with a
// message, and connecting a new message box to the box. What a drop changes
// goes through the patcher's editing controller, so it is undone in one step.
//
// A box's drop target is the object its "dragtarget" method answers, else the
// object it holds. Main thread only.
#include "jpatcherlib/patcher/jbox_drag.h"
#include "jpatcherlib/patcher/jbox_messages.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/app/prototype.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor.h"

namespace {

bool view_locked(t_jbox* b, t_object* view)
{
    if (view && object_attr_get(view, gensym("locked")))
        return object_attr_getlong(view, gensym("locked")) != 0;
    return b->b_patcher && b->b_patcher->p_locked;
}

QOR_CALLS_PLUGIN t_atom_long ask(t_object* target, const char* selector, t_object* drag, t_object* view)
{
    if (!target || !zgetfn(target, gensym(selector)))
        return 0;
    return reinterpret_cast<t_ptr_int>(object_method(target, gensym(selector), drag, view));
}

// Every name is an attribute of the object.
bool all_attributes(t_object* o, long n, t_atom* names)
{
    for (long i = 0; i < n; ++i)
        if (!o || !object_attr_get(o, atom_getsym(names + i)))
            return false;
    return n > 0;
}

t_atom_long accepts_names(t_jbox* b, t_object* target, t_object* drag)
{
    long n = 0;
    t_atom* names = nullptr;
    jdrag_attribute_getnames(drag, &n, &names);
    t_atom_long answer = 0;
    const char* text = "Connect a message box to this object";
    if (n > 0 && (all_attributes(target, n, names) || (target != &b->b_ob && all_attributes(&b->b_ob, n, names)))) {
        jdrag_add(drag, &b->b_ob, gensym("drag_attr_connectmessage"), text, target);
        answer = 1;
    } else if (n > 0) {
        t_symbol* first = atom_getsym(names);
        if (target && !object_attr_get(target, first) && zgetfn(target, first)) {
            jdrag_add(drag, &b->b_ob, gensym("drag_connectmessage"), text, target);
            answer = 1;
        }
    }
    sysmem_freeptr(names);
    return answer;
}

// One "Set ..." action for every colour attribute of the box but "color".
t_atom_long accepts_color(t_jbox* b, t_object* drag)
{
    long n = 0;
    t_symbol** names = nullptr;
    if (object_attr_getnames(&b->b_ob, &n, &names) != QOR_ERR_NONE)
        return 0;
    t_atom_long answer = 0;
    for (long i = 0; i < n; ++i) {
        t_symbol* name = names[i];
        if (name == gensym("color") || object_attr_getsym(object_attr_get(&b->b_ob, name), gensym("style")) != gensym("rgba"))
            continue;
        t_symbol* label = object_attr_getsym(object_attr_get(&b->b_ob, name), gensym("label"));
        char text[600];
        std::snprintf(text, sizeof text, "Set %s", label && label != ps_empty ? label->s_name : name->s_name);
        jdrag_add(drag, &b->b_ob, gensym("drag_applycolor"), text, name);
        answer = 1;
    }
    sysmem_freeptr(names);
    return answer;
}

// A prototype of the target's class: applied to the box.
t_atom_long accepts_prototype(t_jbox* b, t_object* target, t_object* drag)
{
    t_symbol* name = jdrag_getitemsymbol(drag, 0);
    if (!target || !name || name == ps_empty || !prototype_contains(object_classname(target), name))
        return 0;
    char text[512];
    std::snprintf(text, sizeof text, "Apply the %s prototype to this object", name->s_name);
    jdrag_add(drag, &b->b_ob, gensym("drag_applyprototype"), text, target);
    return 1;
}

}  // namespace

QOR_BEGIN_C

t_atom_long jbox_acceptsdrag(t_jbox* b, t_object* drag, t_object* view)
{
    if (!b || !drag)
        return 0;
    t_object* target = jbox_get_dragtarget(b, view_locked(b, view) ? 1 : 0);
    if (view_locked(b, view))
        return ask(target, "acceptsdrag_locked", drag, view);
    if (jdrag_matchdragrole(drag, gensym("attribute"), 0) || jdrag_matchdragrole(drag, gensym("message"), 0))
        return accepts_names(b, target, drag);
    if (jdrag_matchdragrole(drag, gensym("prototype"), 0))
        return accepts_prototype(b, target, drag);
    if (jdrag_matchdragrole(drag, gensym("color"), 0))
        return accepts_color(b, drag);
    return ask(target, "acceptsdrag_unlocked", drag, view);
}

QOR_END_C

namespace {

// Whether the patcher still holds this box (by its id when it has one).
bool still_listed(t_jpatcher* p, t_jbox* b, t_symbol* id)
{
    if (id && id != ps_empty)
        return jpatcher_getboxfromid(p, id) == b;
    for (t_object* o = jpatcher_get_firstobject(&p->p_ob); o; o = jbox_get_nextobject(o))
        if (o == &b->b_ob)
            return true;
    return false;
}

void box_draghover(t_jbox* b, char hover)
{
    if (b->b_draghover != hover) {
        b->b_draghover = hover;
        jbox_redraw(b);
    }
}

}  // namespace

QOR_BEGIN_C

void jbox_dragenter_m(t_jbox* b, t_object*, t_object*)
{
    box_draghover(b, 1);
}

void jbox_dragmove_m(t_jbox*, t_object*, t_object*) {}

void jbox_dragexit_m(t_jbox* b, t_object*, t_object*)
{
    box_draghover(b, 0);
}

void jbox_dragdrop(t_jbox* b, t_object* drag, t_object* view, double* xy)
{
    // A drop action may replace the box (a prototype applied to it): the box
    // is then gone and its memory may already hold another object. It is
    // touched afterwards only while its patcher still lists it under its id.
    t_jpatcher* p = b->b_patcher;
    t_symbol* id = b->b_id;
    const jpatcher_hold hold(p);
    b->b_dropview = view;
    jdrag_process_drop(drag, &b->b_ob, view, gensym("dropaction"), xy ? xy[0] : 0, xy ? xy[1] : 0);
    if (p && !still_listed(p, b, id))
        return;
    b->b_dropview = nullptr;
    box_draghover(b, 0);
}

QOR_END_C

namespace {

// --- drop actions (box, drag, item index, view, argument) --------------------------------------

t_jpatchercontroller* controller_of(t_jbox* b)
{
    return b->b_patcher ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&b->b_patcher->p_ob))
                        : nullptr;
}

}  // namespace

QOR_BEGIN_C

void jbox_drag_applycolor(t_jbox* b, t_object* drag, t_ptr_int, t_object*, t_symbol* attr)
{
    t_object* item = jdrag_getobject(drag, 0);
    t_jpatchercontroller* c = controller_of(b);
    if (!item || !attr || !c)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(item, gensym("color"), &ac, &av) == QOR_ERR_NONE && ac > 0) {
        t_atom box;
        atom_setsym(&box, b->b_id);
        jpatchercontroller_setattr(c, 1, &box, attr, ac, av);
    }
    sysmem_freeptr(av);
}

void jbox_drag_jbox_message(t_jbox* b, t_object* drag, t_ptr_int, t_object*, t_symbol* selector)
{
    if (!selector)
        return;
    t_atom a;
    atom_setsym(&a, gensym(jdrag_getitemstring(drag, 0, 0, nullptr)));
    object_method_typed(&b->b_ob, selector, 1, &a, nullptr);
}

QOR_END_C

namespace {

// Connects a message box just made above the box to the box's left inlet.
QOR_CALLS_PLUGIN void connect_new(t_jbox* b, t_object* view, t_object* made)
{
    t_jpatchercontroller* c = controller_of(b);
    if (!made || !c)
        return;
    t_object* old = c->c_patcherview;
    jpatchercontroller_setpatcherview(&c->c_ob, view);
    jpatchercontroller_connectobjects(&c->c_ob, made, 0, &b->b_ob, 0);
    jpatchercontroller_setpatcherview(&c->c_ob, old);
}

void connect_message(t_jbox* b, t_object* drag, t_object* view, long ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return;
    jdrag_setboxlocation(drag, &b->b_ob);
    connect_new(b, view, jdrag_createmessage(drag, view, atom_getsym(av), ac - 1, av + 1));
}

}  // namespace

QOR_BEGIN_C

void jbox_drag_jbox_connect(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, t_symbol* selector)
{
    if (!selector)
        return;
    t_atom av[2];
    atom_setsym(av, selector);
    atom_setsym(av + 1, gensym(jdrag_getitemstring(drag, 0, 0, nullptr)));
    connect_message(b, drag, view, 2, av);
}

QOR_END_C

namespace {

// The patcher makes the box with one of its own drop handlers; it is then
// connected to this box.
QOR_CALLS_PLUGIN void connect_made_by(t_jbox* b, t_object* drag, t_object* view, const char* handler)
{
    t_jpatcher* p = b->b_patcher;
    if (!p || !zgetfn(&p->p_ob, gensym(handler)))
        return;
    jdrag_setboxlocation(drag, &b->b_ob);
    t_object* before = p->p_newestbox;
    object_method(&p->p_ob, gensym(handler), drag, static_cast<t_ptr_int>(0), view, nullptr);
    if (p->p_newestbox && p->p_newestbox != before)
        connect_new(b, view, p->p_newestbox);
}

}  // namespace

QOR_BEGIN_C

void jbox_drag_connectmessage(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, void*)
{
    connect_made_by(b, drag, view, "drag_message");
}

void jbox_drag_applyprototype(t_jbox* b, t_object* drag, t_ptr_int, t_object*, void*)
{
    t_symbol* name = jdrag_getitemsymbol(drag, 0);
    auto* c = b && b->b_patcher
                  ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&b->b_patcher->p_ob))
                  : nullptr;
    if (!c || !name || name == ps_empty)
        return;
    t_atom box;
    atom_setobj(&box, b);
    jpatchercontroller_applyboxprototype(c, &box, name, 0);
}

void jbox_drag_attr_connectmessage(t_jbox* b, t_object* drag, t_ptr_int, t_object* view, void*)
{
    connect_made_by(b, drag, view, zgetfn(&b->b_patcher->p_ob, gensym("drag_attr_attrui")) ? "drag_attr_attrui"
                                                                                          : "drag_message");
}


QOR_CALLS_PLUGIN t_object* jbox_get_dragtarget(t_jbox* b, long flag)
{
    if (!b)
        return nullptr;
    if (zgetfn(&b->b_ob, gensym("dragtarget")))
        if (auto* t = static_cast<t_object*>(
                object_method(&b->b_ob, gensym("dragtarget"), reinterpret_cast<void*>(static_cast<t_ptr_int>(flag)))))
            return t;
    return b->b_object ? b->b_object : &b->b_ob;
}

t_symbol* jbox_wonderwheel_barname(t_jbox* b)
{
    t_object* target = jbox_get_dragtarget(b, 0);
    bool files = false;
    if (target && zgetfn(target, gensym("getfilesquery"))) {
        files = true;
    } else if (target) {
        t_linklist* kinds = nullptr;
        if (jdrag_inquire(target, &kinds) == QOR_ERR_NONE && kinds && linklist_getsize(kinds) > 0)
            files = true;
        if (kinds)
            jdrag_freeinquirylist(kinds);
    }
    const bool prototypes = target && prototype_count(object_classname(target)) > 0;
    if (files && prototypes)
        return gensym("_menus_wonderwheel_box_files_and_prototypes");
    if (files)
        return gensym("_menus_wonderwheel_box_files");
    if (prototypes)
        return gensym("_menus_wonderwheel_box_prototypes");
    return gensym("_menus_wonderwheel_box_blank");
}

QOR_END_C
