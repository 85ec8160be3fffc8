/*
 * Implements an inspector row: an object that stands for one attribute name across a list of
 * objects and answers questions about it. Building a row records flags about the attribute and
 * files the row in the inspector's table, after which other code reaches it through the messages
 * registered with the class. Reads go to the first object of the list, which speaks for the
 * others, while revert values and the default flag exist only for a list of one. Dropping a row on
 * a patcher or box turns the attribute name into a message box through the patcher's controller.
 */
#include "jpatcherlib/inspector/attreditor.h"

#include <cstdio>
#include <string>

#include "core/object/attr_internal.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_sysmem.h"

namespace {

t_class* s_attreditor_class = nullptr;

// Null stands for a missing row, a missing list and an empty list alike, so the callers need a
// single test.
t_object* first_object(t_attreditor* x)
{
    return x && x->objects && x->objects->count > 0 ? x->objects->objects[0] : nullptr;
}

// Only the revert atoms belong to the row; the object list and the inspector are left to their
// owners.
void attreditor_free(t_attreditor* x)
{
    sysmem_freeptr(x->revert);
    x->revert = nullptr;
    x->revertcount = 0;
}

// An empty symbol is reported as null, the same as a missing attribute, so callers can chain
// fallbacks with a plain null test.
t_symbol* attr_symattr(t_object* o, t_symbol* name, const char* attrattr)
{
    if (!o)
        return nullptr;
    t_object* a = object_attr_get(o, name);
    if (!a)
        return nullptr;
    t_symbol* s = object_attr_getsym(a, gensym(attrattr));
    return s && s != gensym("") ? s : nullptr;
}

void m_getname(t_attreditor* x, t_symbol** out)
{
    if (out)
        *out = x->name;
}

void m_getmsgname(t_attreditor* x, t_symbol** out)
{
    if (!out)
        return;
    t_symbol* s = attr_symattr(first_object(x), x->name, "msgattrname");
    *out = s ? s : x->name;
}

// Both outputs are cleared first, so without an object or attribute the caller reads an empty
// format and not stale values.
void m_getformat(t_attreditor* x, long* ac, t_atom** av)
{
    if (!ac || !av)
        return;
    *ac = 0;
    *av = nullptr;
    t_object* o = first_object(x);
    t_object* a = o ? object_attr_get(o, x->name) : nullptr;
    if (a)
        object_method(a, gensym("getformat"), o, ac, av);
}

void m_getcurrentvalue(t_attreditor* x, long* ac, t_atom** av)
{
    if (!ac || !av)
        return;
    *ac = 0;
    *av = nullptr;
    if (t_object* o = first_object(x))
        object_attr_getvalueof(o, x->name, ac, av);
}

// Hands out the row's own array and not a copy: the caller must not free it, and it lasts only as
// long as the row keeps it.
void m_getrevertvalues(t_attreditor* x, long* ac, t_atom** av)
{
    if (ac)
        *ac = x->revertcount;
    if (av)
        *av = x->revert;
}

void m_getfirstobject(t_attreditor* x, t_object** out)
{
    if (out)
        *out = first_object(x);
}

// A message for the attribute must go to the object box rather than the
// object it holds when the box has the attribute and either marks it a box
// attribute or holds an object without it.
void m_sendboxattr(t_attreditor* x, t_atom_long* out)
{
    if (!out)
        return;
    *out = 0;
    t_object* o = first_object(x);
    if (!o || object_classname(o) != gensym("newobj") || !object_attr_get(o, x->name))
        return;
    t_object* held = jbox_get_object(o);
    // A box that holds no object also answers 1, since nothing but the box could take the message.
    if (object_attr_attr_getlong(o, x->name, gensym("jboxattr")) || !held || !object_attr_get(held, x->name))
        *out = 1;
}

// Dragging is allowed unless the attribute is marked "dragdisabled"; a row without objects answers
// 1 as well.
t_atom_long m_candrag(t_attreditor* x)
{
    t_object* o = first_object(x);
    return o && object_attr_attr_getlong(o, x->name, gensym("dragdisabled")) ? 0 : 1;
}

void m_selectdropped(t_attreditor*, t_atom_long* out)
{
    if (out)
        *out = 0;
}

void m_dropaction(t_attreditor* x, t_object* target, t_object* view)
{
    attreditor_dropaction(x, target, view, 0, 0);
}

// Makes the message box "name $1" in the patcher as one undoable step; with a
// box given, connects the new box's outlet 0 to the box's inlet 0.
void makeobject(t_attreditor* x, t_object* patcher, t_object* box)
{
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(patcher));
    if (!c)
        return;
    char text[512];
    // A name too long for the buffer is cut, and the cut can take the " $1" with it.
    std::snprintf(text, sizeof text, "%s $1", x->name->s_name);
    // The text goes in as one quoted symbol; a quote or backslash in an
    // attribute name cannot end it early.
    std::string quoted;
    // A name such as a"b becomes a\"b inside the quoted argument.
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            quoted += '\\';
        quoted += *p;
    }
    std::string args = "@qorclass message @text \"" + quoted + "\" @fixwidth 1";
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, args.c_str()) != QOR_ERR_NONE) {
        sysmem_freeptr(av);
        return;
    }
    t_dictionary* boxd = dictionary_new();
    attr_args_dictionary(boxd, static_cast<short>(ac), av);
    sysmem_freeptr(av);
    // The box description travels inside the wrapper, and only the wrapper is freed at the end.
    t_dictionary* wrapper = dictionary_new();
    dictionary_appenddictionary(wrapper, gensym("box"), reinterpret_cast<t_object*>(boxd));
    t_atom w;
    atom_setobj(&w, wrapper);
    // The flag brackets the creation: it is set before the objects are made so that
    // jpatcher_getnewobjects can name the new box for the connection, and cleared once that is
    // done.
    jpatchercontroller_setkeepnewobjects(c, 1);
    jpatchercontroller_newobjects(c, 1, 1, &w);
    if (box) {
        long n = 0;
        t_atom* made = nullptr;
        if (jpatcher_getnewobjects(reinterpret_cast<t_jpatcher*>(patcher), &n, &made) == QOR_ERR_NONE && n > 0 &&
            atom_getobj(made))
            jpatcher_connectobj(reinterpret_cast<t_jpatcher*>(patcher), static_cast<t_object*>(atom_getobj(made)), 0,
                                box, 0, 0, 0, 0);
        sysmem_freeptr(made);
    }
    jpatchercontroller_setkeepnewobjects(c, 0);
    jpatcher_endlognewobjects(reinterpret_cast<t_jpatcher*>(patcher));
    object_free(wrapper);
}

}  // namespace

void attreditor_initclass(void)
{
    if (s_attreditor_class)
        return;
    t_class* c = class_new("attreditor", nullptr, qor::as_method(attreditor_free), sizeof(t_attreditor),
                           nullptr, 0, 0);
    qor::add_messages(c, {
        {"getname", qor::as_method(m_getname), {A_CANT}},
        {"getmsgname", qor::as_method(m_getmsgname), {A_CANT}},
        {"getformat", qor::as_method(m_getformat), {A_CANT}},
        {"getcurrentvalue", qor::as_method(m_getcurrentvalue), {A_CANT}},
        {"getrevertvalues", qor::as_method(m_getrevertvalues), {A_CANT}},
        {"getfirstobject", qor::as_method(m_getfirstobject), {A_CANT}},
        {"sendboxattr", qor::as_method(m_sendboxattr), {A_CANT}},
        {"candrag", qor::as_method(m_candrag), {A_CANT}},
        {"selectdropped", qor::as_method(m_selectdropped), {A_CANT}},
        {"dropaction", qor::as_method(m_dropaction), {A_CANT}},
    });
    class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(t_attreditor, dragrole)));
    class_register(gensym("nobox"), c);
    s_attreditor_class = c;
}

t_attreditor* attreditor_new(t_jinspector* inspector, t_objectlist* objects, t_symbol* name, long shown, long inner)
{
    attreditor_initclass();
    // A row needs a name and a first object, because the attribute pointer and the flags below are
    // read from them.
    if (!objects || objects->count < 1 || !objects->objects[0] || !name)
        return nullptr;
    auto* x = static_cast<t_attreditor*>(object_alloc(s_attreditor_class));
    if (!x)
        return nullptr;
    t_object* first = objects->objects[0];
    x->attr = object_attr_get(first, name);
    x->inspector = inspector;
    x->objects = objects;
    x->name = name;
    x->dragrole = gensym("attribute");
    x->revert = nullptr;
    x->revertcount = 0;
    x->filestyle = nullptr;
    x->hasdefault = 0;
    x->shown = shown ? 1 : 0;
    x->inner = inner ? 1 : 0;
    // With several objects there is no single value to go back to, so such a row keeps no revert
    // values and its default flag stays 0.
    if (objects->count == 1) {
        // Must come after the list, name and zero count are set, as attreditor_takerevert reads
        // all three.
        attreditor_takerevert(x);
        t_dictionary* proto = dictionary_prototypefromclass(object_class(first));
        long ac = 0;
        t_atom* av = nullptr;
        if (proto && dictionary_getatoms(proto, name, &ac, &av) == QOR_ERR_NONE && ac > 0)
            x->hasdefault = 1;
    }
    // The conditional covers the whole "or", so "varname" counts as basic whatever the objects
    // say.
    x->basic = objectlist_attr_allbasic(objects, name) || name == gensym("varname") ? 1 : 0;
    x->boxattr = objectlist_attr_alljboxattr(objects, name) ? 1 : 0;
    if (inspector && inspector->rows)
        hashtab_store(inspector->rows, name, &x->ob);   // one row a name: an older row of the name is freed
    return x;
}

// A row that already has revert values keeps them, so calling again after an edit does not replace
// the starting value with the edited one. An unreadable or empty value leaves the row without any.
void attreditor_takerevert(t_attreditor* x)
{
    t_object* o = first_object(x);
    if (!o || x->objects->count != 1 || x->revertcount > 0)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(o, x->name, &ac, &av) == QOR_ERR_NONE && ac > 0 && av) {
        sysmem_freeptr(x->revert);
        x->revert = av;
        x->revertcount = ac;
    } else {
        sysmem_freeptr(av);
    }
}

// A single object without a category gives its own class name; the class name shared by the list
// is asked for only with several.
t_symbol* attreditor_category(t_attreditor* x)
{
    t_object* o = first_object(x);
    if (t_symbol* c = attr_symattr(o, x->name, "category"))
        return c;
    if (x->objects && x->objects->count == 1 && o)
        return object_classname(o);
    if (t_symbol* c = objectlist_classname(x->objects))
        return c;
    return gensym("Uncategorized");
}

// The target's "droprole" decides: a patcher gets an unconnected message box, while a box gets one
// in its own patcher, wired to it. The view and position are not used, and another role does
// nothing.
void attreditor_dropaction(t_attreditor* x, t_object* target, t_object*, double, double)
{
    if (!x || !target)
        return;
    t_symbol* role = object_attr_getsym(target, gensym("droprole"));
    if (role == gensym("patcher")) {
        makeobject(x, target, nullptr);
    } else if (role == gensym("box") && jbox_isbox(target)) {
        if (t_object* p = jbox_get_patcher(target))
            makeobject(x, p, target);
    }
}
