/*
 * Holds an ordered array of object pointers and spreads questions and edits about one attribute
 * over it. The questions run through all_of and any_of, which stop at the first object that
 * settles the answer. The direct edits walk the array and skip null entries, while
 * objectlist_setattr and objectlist_apply involve a patcher's controller, handing it the list as
 * atoms from objectlist_toatoms. The array pointer and its count change together, so an empty list
 * has count 0 and no array. Lists returned through out parameters are new memory that the caller
 * frees.
 */
#include "jpatcherlib/inspector/objectlist.h"

#include <cstring>
#include <initializer_list>

#include "core/app/defaults_internal.h"
#include "core/object/attr_internal.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"

namespace {

t_class* s_objectlist_class = nullptr;

// Frees the array alone. The listed objects belong to others and outlive the list.
void objectlist_free(t_objectlist* x)
{
    sysmem_freeptr(x->objects);
    x->objects = nullptr;
    x->count = 0;
}

// A null object reads as 0, so a null entry makes the all_of questions below answer no and is
// passed over by the any_of ones.
long attr_flag(t_object* o, t_symbol* attrname, const char* attrattr)
{
    return o ? static_cast<long>(object_attr_attr_getlong(o, attrname, gensym(attrattr))) : 0;
}

// Every object answers yes; an empty list answers no.
template <typename F>
long all_of(t_objectlist* x, F test)
{
    if (!x || x->count < 1)
        return 0;
    for (long i = 0; i < x->count; ++i)
        if (!test(x->objects[i]))
            return 0;
    return 1;
}

// The counterpart of all_of: one yes is enough, and a null or empty list answers no because the
// loop never finds one.
template <typename F>
long any_of(t_objectlist* x, F test)
{
    if (!x)
        return 0;
    for (long i = 0; i < x->count; ++i)
        if (test(x->objects[i]))
            return 1;
    return 0;
}

// The lengths are compared first, which keeps the loop inside both arrays. Two empty lists count
// as equal.
bool atoms_same(long ac, t_atom* av, long bc, t_atom* bv)
{
    if (ac != bc)
        return false;
    for (long i = 0; i < ac; ++i)
        if (!atom_equal(av + i, bv + i))
            return false;
    return true;
}

// Asks for at least one slot, so a null result means that memory ran out and not that count was 0.
// The caller owns the copy.
t_symbol** copy_names(long count, t_symbol** names)
{
    auto** out = reinterpret_cast<t_symbol**>(sysmem_newptr(sizeof(t_symbol*) * (count > 0 ? count : 1)));
    if (out && count > 0)
        std::memcpy(out, names, sizeof(t_symbol*) * count);
    return out;
}

}  // namespace

// Safe to call repeatedly, as the class pointer guards it; objectlist_new calls it, so a list can
// be made without any earlier setup.
void objectlist_initclass(void)
{
    if (s_objectlist_class)
        return;
    s_objectlist_class = class_new("objectlist", nullptr, qor::as_method(objectlist_free), sizeof(t_objectlist),
                        nullptr, 0, 0);
}

// If the array cannot be allocated, the list is still returned, but with count 0. Callers that
// fill the entries afterwards must therefore loop to x->count and not to the count they asked for.
t_objectlist* objectlist_new(long count, t_object** objects)
{
    objectlist_initclass();
    if (count < 0)
        count = 0;
    auto* x = static_cast<t_objectlist*>(object_alloc(s_objectlist_class));
    if (!x)
        return nullptr;
    x->count = count;
    x->objects = nullptr;
    if (count > 0) {
        x->objects = reinterpret_cast<t_object**>(sysmem_newptrclear(sizeof(t_object*) * count));
        if (!x->objects) {
            x->count = 0;
        } else if (objects) {
            std::memcpy(x->objects, objects, sizeof(t_object*) * count);
        }
    }
    return x;
}

// The list is made with null entries first and then filled. Null atoms give an empty list instead
// of a failure.
t_objectlist* objectlist_new_fromatoms(long count, t_atom* atoms, long flag)
{
    if (!atoms)
        count = 0;
    t_objectlist* x = objectlist_new(count, nullptr);
    if (!x)
        return nullptr;
    for (long i = 0; i < x->count; ++i)
        x->objects[i] = flag ? reinterpret_cast<t_object*>(static_cast<t_ptr_int>(atom_getlong(atoms + i)))
                             : static_cast<t_object*>(atom_getobj(atoms + i));
    return x;
}

// Entry i of the result belongs to entry i of the boxes. Something that is not a box is taken over
// unchanged, and null stays null.
t_objectlist* objectlist_fromboxobjectlist(t_objectlist* boxes)
{
    t_objectlist* x = objectlist_new(boxes ? boxes->count : 0, nullptr);
    if (!x)
        return nullptr;
    for (long i = 0; i < x->count; ++i) {
        t_object* b = boxes->objects[i];
        x->objects[i] = b && jbox_isbox(b) ? jbox_get_object(b) : b;
    }
    return x;
}

// Position matters here: {a, b} and {b, a} are different, while objectlist_matchlist accepts them
// as equal.
long objectlist_same(t_objectlist* a, t_objectlist* b)
{
    if (!a || !b || a->count != b->count)
        return 0;
    for (long i = 0; i < a->count; ++i)
        if (a->objects[i] != b->objects[i])
            return 0;
    return 1;
}

// The atom type is tested before its object is read, so an atom of another type simply counts as
// different.
long objectlist_atom_sameobjects(t_objectlist* x, long count, t_atom* atoms)
{
    if (!x || x->count != count || (count > 0 && !atoms))
        return 0;
    for (long i = 0; i < count; ++i)
        if (atom_gettype(atoms + i) != A_OBJ || atom_getobj(atoms + i) != x->objects[i])
            return 0;
    return 1;
}

// Looks up each given object anywhere in the list, so {a, b} matches {b, a}. The counts must agree
// first. The work grows with the square of the count.
long objectlist_matchlist(t_objectlist* x, long count, t_object** objects)
{
    if (!x || x->count != count || (count > 0 && !objects))
        return 0;
    for (long i = 0; i < count; ++i) {
        bool found = false;
        for (long j = 0; j < x->count && !found; ++j)
            found = x->objects[j] == objects[i];
        if (!found)
            return 0;
    }
    return 1;
}

// Class names are symbols, which are unique per string, so comparing pointers is enough. A null
// entry at any position gives 0, and a single object gives 1.
long objectlist_sameclass(t_objectlist* x)
{
    if (!x || x->count < 1 || !x->objects[0])
        return 0;
    t_symbol* first = object_classname(x->objects[0]);
    for (long i = 1; i < x->count; ++i)
        if (!x->objects[i] || object_classname(x->objects[i]) != first)
            return 0;
    return 1;
}

t_symbol* objectlist_classname(t_objectlist* x)
{
    return objectlist_sameclass(x) ? object_classname(x->objects[0]) : nullptr;
}

// A box is named after the object it holds, unless its b_inspectbox is set or it holds nothing;
// then the box itself is named.
t_symbol* jinspector_objectname(t_object* o)
{
    if (!o)
        return gensym("");
    if (jbox_isbox(o) && !reinterpret_cast<t_jbox*>(o)->b_inspectbox) {
        if (t_object* held = jbox_get_object(o))
            o = held;
    }
    if (zgetfn(o, gensym("helpname"))) {
        // The method writes into this buffer. The first byte is cleared beforehand so that an
        // unwritten buffer reads as empty and the class name is used, and the last byte is cleared
        // afterwards so that gensym finds an end within the 512 bytes.
        char name[512];
        name[0] = 0;
        object_method(o, gensym("helpname"), name);
        name[sizeof name - 1] = 0;
        if (name[0])
            return gensym(name);
    }
    return object_classname(o);
}

// Compares the shown names and not the classes, so objects of different classes with the same
// "helpname" still share one name.
t_symbol* objectlist_objectname(t_objectlist* x)
{
    if (!x || x->count < 1)
        return gensym("");
    t_symbol* first = jinspector_objectname(x->objects[0]);
    for (long i = 1; i < x->count; ++i)
        if (jinspector_objectname(x->objects[i]) != first)
            return gensym("multiple objects");
    return first;
}

// The user must be allowed to read the attribute, and none of the three markers in the loop may be
// set on the attribute object itself.
long object_attr_inspectable(t_object* o, t_symbol* attrname)
{
    if (!o || !attrname || !object_attr_usercanget(o, attrname))
        return 0;
    t_object* a = object_attr_get(o, attrname);
    if (!a)
        return 0;
    for (const char* k : {"alias", "invisible", "dynamicattr"}) {
        long ac = 0;
        t_atom* av = nullptr;
        bool set = false;
        // A symbol marker is set when it is not the empty symbol, and another type when its long
        // is not 0. A marker that cannot be read or has no atoms counts as unset.
        if (object_attr_getvalueof(a, gensym(k), &ac, &av) == QOR_ERR_NONE && ac > 0)
            set = atom_gettype(av) == A_SYM ? atom_getsym(av) != gensym("") : atom_getlong(av) != 0;
        sysmem_freeptr(av);
        if (set)
            return 0;
    }
    return 1;
}

// Tries the cheapest answers first: the object is a patcher, then a box. After that it looks in
// the object's obex for a patcher under "#P", and last for a box under "#B", whose patcher is
// taken.
t_object* objectlist_patcherof(t_object* o)
{
    if (!o)
        return nullptr;
    if (jpatcher_is_patcher(o))
        return o;
    if (jbox_isbox(o))
        return jbox_get_patcher(o);
    t_object* p = nullptr;
    if (object_obex_lookup(o, gensym("#P"), &p) == QOR_ERR_NONE && p)
        return p;
    t_object* box = nullptr;
    if (object_obex_lookup(o, gensym("#B"), &box) == QOR_ERR_NONE && box && jbox_isbox(box))
        return jbox_get_patcher(box);
    return nullptr;
}

long objectlist_attr_allbasic(t_objectlist* x, t_symbol* attrname)
{
    return all_of(x, [&](t_object* o) { return attr_flag(o, attrname, "basic") != 0; });
}

long objectlist_attr_alljboxattr(t_objectlist* x, t_symbol* attrname)
{
    return all_of(x, [&](t_object* o) { return attr_flag(o, attrname, "jboxattr") != 0; });
}

// Each object needs one of the three flags, but not the same one: with "save" on the first object
// and "jboxattr" on the second the answer is 1.
long objectlist_attr_allsaveable(t_objectlist* x, t_symbol* attrname)
{
    return all_of(x, [&](t_object* o) {
        return attr_flag(o, attrname, "save") || attr_flag(o, attrname, "jboxattr") ||
               attr_flag(o, attrname, "selfsave");
    });
}

long objectlist_attr_anyfrozen(t_objectlist* x, t_symbol* attrname)
{
    return any_of(x, [&](t_object* o) { return attr_flag(o, attrname, "frozen") != 0; });
}

// Both values must be read successfully to count as equal, so a failed read answers 0. Both
// pointers start as null and are freed on every path, including the one where the second read is
// never tried.
long frozen_comparevalue(t_object* o, t_symbol* attrname)
{
    long fc = 0, vc = 0;
    t_atom *fv = nullptr, *vv = nullptr;
    bool same = object_attr_getvalueof_frozen(o, attrname, 1, &fc, &fv) == QOR_ERR_NONE && fv &&
                object_attr_getvalueof(o, attrname, &vc, &vv) == QOR_ERR_NONE && vv && atoms_same(fc, fv, vc, vv);
    sysmem_freeptr(fv);
    sysmem_freeptr(vv);
    return same ? 1 : 0;
}

// The flag is tested first, so values are fetched only for frozen attributes. As a failed read
// compares as different, a frozen attribute whose value cannot be read counts as deviating.
long objectlist_attr_anyfrozen_deviating(t_objectlist* x, t_symbol* attrname)
{
    return any_of(x, [&](t_object* o) {
        return attr_flag(o, attrname, "frozen") != 0 && !frozen_comparevalue(o, attrname);
    });
}

// Objects whose attribute has no default name are passed over before any value is compared.
long objectlist_attr_hasnameddefault_deviating(t_objectlist* x, t_symbol* attrname)
{
    return any_of(x, [&](t_object* o) {
        return attr_flag(o, attrname, "defaultname") != 0 && !defaults_comparevalue(o, attrname);
    });
}

// Only the first object is asked. The outputs are cleared before the list is checked, so a caller
// may free *av after an error as well.
t_errorcode objectlist_attr_getenumenabled(t_objectlist* x, t_symbol* attrname, long* ac, t_atom** av)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    *ac = 0;
    *av = nullptr;
    if (!x || x->count < 1 || !x->objects[0])
        return QOR_ERR_GENERIC;
    return object_attr_attr_getvalueof(x->objects[0], attrname, gensym("enumenabled"), ac, av);
}

// Reads the names of the first object only, which can stand for the rest because
// objectlist_sameclass is required. Lists of mixed classes, and lists that start with a patcher,
// give no names.
void objectlist_getcommonobjattributes(t_objectlist* x, long* count, t_symbol*** names)
{
    *count = 0;
    *names = nullptr;
    if (!objectlist_sameclass(x))
        return;
    t_object* first = x->objects[0];
    if (jpatcher_is_patcher(first))
        return;
    long n = 0;
    t_symbol** all = nullptr;
    if (object_attr_getnames(first, &n, &all) != QOR_ERR_NONE || n < 1 || !all) {
        sysmem_freeptr(all);
        return;
    }
    long k = 0;
    // Packs the kept names to the front of the same array. k never runs ahead of i, so no name is
    // overwritten before it has been read.
    for (long i = 0; i < n; ++i)
        if (object_attr_inspectable(first, all[i]))
            all[k++] = all[i];
    if (k > 0) {
        *names = copy_names(k, all);
        *count = *names ? k : 0;
    }
    sysmem_freeptr(all);
}

// The first object supplies the candidates and the others strike names out. If it has a, b and c,
// and the second object lacks b, then a and c remain, in the first object's order. Unlike
// objectlist_getcommonobjattributes, this accepts mixed classes.
void objectlist_getcommonboxattributes(t_objectlist* x, long* count, t_symbol*** names)
{
    *count = 0;
    *names = nullptr;
    if (!x || x->count < 1 || !x->objects[0])
        return;
    long n = 0;
    t_symbol** all = nullptr;
    if (object_attr_getnames(x->objects[0], &n, &all) != QOR_ERR_NONE || n < 1 || !all) {
        sysmem_freeptr(all);
        return;
    }
    long k = 0;
    for (long i = 0; i < n; ++i) {
        t_symbol* name = all[i];
        bool keep = true;
        if (x->count == 1) {
            keep = object_attr_inspectable(x->objects[0], name) != 0;
        } else {
            // The first object is not tested: what it lacks the others decide.
            for (long j = 1; j < x->count && keep; ++j) {
                t_object* o = x->objects[j];
                // The presence test comes before the questions about the attribute. An attribute
                // marked "unique" is dropped as soon as several objects are listed, though it can
                // appear for a single one.
                keep = o && object_attr_get(o, name) && object_attr_inspectable(o, name) &&
                       !attr_flag(o, name, "unique");
            }
        }
        if (keep)
            all[k++] = name;
    }
    if (k > 0) {
        *names = copy_names(k, all);
        *count = *names ? k : 0;
    }
    sysmem_freeptr(all);
}

// Sets the value object by object, without a transaction of its own; objectlist_setattr is the way
// through a controller for the whole list.
void objectlist_attr_setvalueof(t_objectlist* x, t_symbol* attrname, long ac, t_atom* av)
{
    if (!x || !attrname)
        return;
    for (long i = 0; i < x->count; ++i) {
        t_object* o = x->objects[i];
        if (!o)
            continue;
        t_object* p = objectlist_patcherof(o);
        t_object* top = p ? jpatcher_get_toppatcher(p) : nullptr;
        // Each object gets its own event context, tied to the top patcher it sits in. Begin and
        // end must stay paired, so nothing between them may leave the loop.
        eventcontext_begin(0, 0, nullptr, top);
        if (jpatcher_is_patcher(o)) {
            auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(o));
            if (c)
                jpatchercontroller_setpatcherattr(c, attrname, ac, av);
            else
                object_attr_setvalueof(o, attrname, ac, av);
        } else {
            object_attr_setvalueof(o, attrname, ac, av);
        }
        eventcontext_end();
    }
}

// The whole list goes to the controller in one call. The atoms are only borrowed for that call and
// are freed here whatever it returns.
t_errorcode objectlist_setattr(t_objectlist* x, t_symbol* attrname, t_object* controller, long ac, t_atom* av)
{
    if (!x || !attrname || !controller || x->count < 1)
        return QOR_ERR_GENERIC;
    long n = 0;
    t_atom* atoms = nullptr;
    objectlist_toatoms(x, &n, &atoms);
    t_errorcode err =
        jpatchercontroller_setattr(reinterpret_cast<t_jpatchercontroller*>(controller), n, atoms, attrname, ac, av);
    sysmem_freeptr(atoms);
    return err;
}

// The controller comes from the patcher of the first object and serves the whole list. Without one
// the attributes are still applied, only outside a transaction.
void objectlist_apply(t_objectlist* x, t_symbol* attrname, t_dictionary* d)
{
    if (!x || x->count < 1 || !attrname || !d)
        return;
    t_object* p = objectlist_patcherof(x->objects[0]);
    auto* c = p ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p)) : nullptr;
    if (c) {
        jpatchercontroller_begintransaction_localized(c, gensym("pasteattr"));
        long n = 0;
        t_atom* atoms = nullptr;
        objectlist_toatoms(x, &n, &atoms);
        // This must come before the loop below, because the attribute still has its old value at
        // this point.
        jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), n, atoms, attrname);
        sysmem_freeptr(atoms);
    }
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            dictionary_applyattributes(d, x->objects[i], attrname);
    if (c)
        jpatchercontroller_endtransaction(c);
}

// Every object needs an attribute object of its own, so a new one is made in each round. An object
// that refuses is skipped and the rest still get theirs.
t_object* objectlist_addattr(t_objectlist* x, t_symbol* attrname, t_symbol* type, long flags, long ac, t_atom* av)
{
    if (!x || !attrname || !type)
        return nullptr;
    t_object* first = nullptr;
    for (long i = 0; i < x->count; ++i) {
        t_object* o = x->objects[i];
        if (!o)
            continue;
        t_object* a = attribute_new(attrname->s_name, type, flags, nullptr, nullptr);
        if (!a)
            continue;
        if (object_addattr(o, a) != QOR_ERR_NONE) {
            // A refused attribute was not taken over by the object, so it is freed here.
            object_free(a);
            continue;
        }
        object_attr_setvalueof(o, attrname, ac, av);
        t_atom one;
        atom_setlong(&one, 1);
        object_attr_addattr_atoms(o, attrname->s_name, "instanceattr", gensym("char"), 0, 1, &one);
        // Only entry 0 can supply the result. If that entry is null or refused the attribute, null
        // is returned even when later objects received it.
        if (!first && i == 0)
            first = object_attr_get(o, attrname);
    }
    return first;
}

void objectlist_deleteattr(t_objectlist* x, t_symbol* attrname)
{
    if (!x || !attrname)
        return;
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            object_deleteattr(x->objects[i], attrname);
}

void objectlist_freeze(t_objectlist* x, t_symbol* attrname, long on)
{
    if (!x || !attrname)
        return;
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            object_attr_freeze(x->objects[i], attrname, on);
}

void objectlist_attr_setunits(t_objectlist* x, t_symbol* attrname, t_symbol* units)
{
    if (!x || !attrname)
        return;
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            object_method(x->objects[i], gensym("setunitsym"), attrname, units);
}

void objectlist_notify(t_objectlist* x, t_symbol* message, void* data)
{
    if (!x || !message)
        return;
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            object_notify(x->objects[i], message, data);
}

void objectlist_redraw(t_objectlist* x)
{
    if (!x)
        return;
    for (long i = 0; i < x->count; ++i) {
        t_object* o = x->objects[i];
        if (o && jbox_isbox(o))
            jbox_redraw(reinterpret_cast<t_jbox*>(o));
    }
}

// The count is set last, so after a failed allocation the caller sees 0 and null. Null entries are
// passed on as object atoms, which keeps the positions equal to those in the list.
void objectlist_toatoms(t_objectlist* x, long* ac, t_atom** av)
{
    if (!ac || !av)
        return;
    *ac = 0;
    *av = nullptr;
    if (!x || x->count < 1)
        return;
    *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * x->count));
    if (!*av)
        return;
    for (long i = 0; i < x->count; ++i)
        atom_setobj(*av + i, x->objects[i]);
    *ac = x->count;
}

// objectlist_detach goes through the entries present at its own time, so an object taken out with
// objectlist_remove in between has to be detached separately.
void objectlist_attach(t_objectlist* x, t_object* client)
{
    if (!x || !client)
        return;
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            object_attach_byptr_register(client, x->objects[i], gensym("box"));
}

void objectlist_detach(t_objectlist* x, t_object* client)
{
    if (!x || !client)
        return;
    for (long i = 0; i < x->count; ++i)
        if (x->objects[i])
            object_detach_byptr(client, x->objects[i]);
}

// Searches from the end. Removing a from {a, b, a, c} finds index 2, moves 4 - 2 - 1 = 1 pointer
// down and leaves {a, b, c}. When the last entry goes, the array is freed too, which keeps an
// empty list without an array.
void objectlist_remove(t_objectlist* x, t_object* o)
{
    if (!x || x->count < 1)
        return;
    long at = -1;
    for (long i = x->count - 1; i >= 0 && at < 0; --i)
        if (x->objects[i] == o)
            at = i;
    if (at < 0)
        return;
    std::memmove(x->objects + at, x->objects + at + 1, sizeof(t_object*) * (x->count - at - 1));
    --x->count;
    if (x->count == 0) {
        sysmem_freeptr(x->objects);
        x->objects = nullptr;
    }
}
