// Adding, connecting and removing boxes: the patcher's "newobject",
// "connect", "disconnect", "remove", "deleteobj", "linefromobjects" and
// "freelinesconnectedto", cords without duplicates, placeholders for boxes
// whose class cannot be made, the creation offset and the new-object log.
//
// Main thread. Every change reaches the views as a box or cord notice.
#include <vector>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jbox_patcheraside.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "core/object/msgstack.h"
#include "core/object/objectlayer.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Makes boxes for a patcher from dictionaries or messages, joins them with cords, and frees both.
// Creation runs inside a frame of shared state: the patcher bound to ps_poundP and the default
// path are set before a box is made and put back afterwards, so a box may create others while it
// is being made. A class that yields nothing is answered with a placeholder box carrying the same
// data. Cords pass through one duplicate check before they are made, and removal keeps the patcher
// held and tracks the boxes still to be freed. Creations that hand back a result can also be
// collected in a log.
t_symbol* sym_realclass()
{
    static t_symbol* s = QOR_CSYM(realclass);
    return s;
}

t_symbol* sym_replaced_args()
{
    static t_symbol* s = QOR_CSYM(replaced_args);
    return s;
}

// Puts the entries of a box dictionary's "replaced_args" back in place of the
// entries of the same keys, and drops "replaced_args".
[[gnu::cold, gnu::noinline]] void restore_replaced_args(t_dictionary* d, t_dictionary* r)
{
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(r, &n, &keys) == QOR_ERR_NONE) {
        for (long i = 0; i < n; ++i) {
            long ac = 0;
            t_atom* av = nullptr;
            // The saved atoms are copied out before the entry in d is dropped, so a key that
            // cannot be copied keeps the value d has now.
            if (dictionary_copyatoms(r, keys[i], &ac, &av) == QOR_ERR_NONE) {
                dictionary_deleteentry(d, keys[i]);
                dictionary_appendatoms(d, keys[i], ac, av);
                sysmem_freeptr(av);
            }
        }
        dictionary_freekeys(r, n, keys);
    }
    // r is the value of this very entry, so it has to go last, after the loop and the release of
    // the keys that were read from it.
    dictionary_deleteentry(d, sym_replaced_args());
}

// A placeholder box for a box whose class made nothing: at the saved
// position, 100 by 20, when the dictionary gives no rectangle.
[[gnu::cold, gnu::noinline]] t_object* placeholder_for(t_jpatcher* p, t_symbol* classname, t_dictionary* d)
{
    // The rectangle is written into d itself, because jpatcher_makejuibogus clones d afterwards
    // and the placeholder reads the clone. A saved position of 30, 40 becomes the rectangle 30,
    // 40, 100, 20; an existing rectangle is left alone.
    if (!dictionary_hasentry(d, ps_patching_rect)) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, ps_patching_position, &ac, &av) == QOR_ERR_NONE && ac >= 2) {
            t_atom r[4];
            r[0] = av[0];
            r[1] = av[1];
            atom_setfloat(r + 2, 100);
            atom_setfloat(r + 3, 20);
            dictionary_appendatoms(d, ps_patching_rect, 4, r);
        }
    }
    return reinterpret_cast<t_object*>(jpatcher_makejuibogus(p, classname, d));
}

// Common exit of jpatcher_connect for arguments of the wrong count or type. A well-formed connect
// that names a missing box does not come here; it fails silently in jpatcher_connectobj.
[[gnu::cold, gnu::noinline]] t_errorcode invalid_connect()
{
    post("patcher: connect: invalid arguments");
    return QOR_ERR_GENERIC;
}

}  // namespace

QOR_BEGIN_C

void jpatcher_offsetobject(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b || (p->p_offset[0] == 0 && p->p_offset[1] == 0))
        return;
    t_pt pos{};
    // The two rectangles are shifted independently: a box whose patching position cannot be read
    // may still have its presentation rectangle moved.
    if (jbox_get_patching_position(&b->b_ob, &pos) == QOR_ERR_NONE) {
        pos.x += p->p_offset[0];
        pos.y += p->p_offset[1];
        jbox_set_patching_position(&b->b_ob, &pos);
    }
    // A presentation rectangle with zero width or height is not shifted. With an offset of 15, 15
    // the rectangle 10, 20, 100, 22 becomes 25, 35, 100, 22; the size stays as it was.
    const t_rect r = b->b_presentation_rect;
    if (r.width != 0 && r.height != 0)
        jbox_setrect(b, ps_presentation_rect, r.x + p->p_offset[0], r.y + p->p_offset[1], r.width, r.height);
}

t_jbox* jpatcher_makejuibogus(t_jpatcher* p, t_symbol* classname, t_dictionary* d)
{
    if (!p)
        return nullptr;
    // Work is done on a clone so that the caller's dictionary keeps its own "#P" and realclass
    // entries. Without a dictionary the placeholder starts from an empty one.
    t_dictionary* copy = d ? static_cast<t_dictionary*>(object_clone(d)) : dictionary_new();
    if (!copy)
        return nullptr;
    dictionary_deleteentry(copy, ps_poundP);
    // The patcher goes in as a reference only; otherwise freeing the clone below would free the
    // patcher too.
    dictionary_appendobject_flags(copy, ps_poundP, &p->p_ob, OBJ_FLAG_REF);
    dictionary_deleteentry(copy, sym_realclass());
    // The class that was asked for is kept under realclass, since the box itself is made as a
    // juibogus.
    dictionary_appendsym(copy, sym_realclass(), classname ? classname : ps_empty);
    t_atom a;
    atom_setobj(&a, copy);
    auto* b = static_cast<t_jbox*>(object_new_typed(ps_box, QOR_CSYM(juibogus), 1, &a));
    // The clone belongs to this function and is freed whether or not the box was made.
    object_free(copy);
    if (!b)
        return nullptr;
    b->b_bogus = 1;
    object_error(&b->b_ob, "%s: no such object", classname ? classname->s_name : "");
    return b;
}

t_errorcode jpatcher_newobject(t_jpatcher* p, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (!p)
        return QOR_ERR_INVALID_PTR;
    // From here to the end there must be no early return: the binding of ps_poundP and the default
    // path are restored only at the bottom. The old binding is saved rather than cleared because
    // this call may run inside the creation of a box in another patcher.
    void* saved_p = ps_poundP->s_thing;
    ps_poundP->s_thing = p;
    // the box's class, abstraction or plug-in is looked for beside the patcher's file first
    const short saved_path = path_getdefault();
    if (p->p_vol)
        path_setdefault(p->p_vol, 0);
    else if (p->p_creationpatcher)
        path_setdefault(0, 0);   // a subpatcher keeps the folder of the file it is in
    else
        path_setdefault(path_getapppath(), 0);
    t_errorcode result = QOR_ERR_GENERIC;
    t_object* made = nullptr;
    if (argc >= 1 && argv && atomisdictionary(argv)) {
        auto* d = static_cast<t_dictionary*>(atom_getobj(argv));
        t_object* inner = nullptr;
        // Both dictionary forms are accepted. With an outer "box" key, d moves to the inner
        // dictionary and the rest of the branch works on that one.
        if (dictionary_getdictionary(d, ps_box, &inner) == QOR_ERR_NONE && inner)
            d = reinterpret_cast<t_dictionary*>(inner);
        t_symbol* classname = nullptr;
        result = dictionary_getsym(d, ps_qorclass, &classname);
        if (result == QOR_ERR_NONE && classname) {
            // A null or empty namespace on the patcher falls back to ps_box. The class is then
            // found without regard to case, and the object is made under c_sym, the class's own
            // spelling, not the one in the dictionary.
            t_symbol* ns = p->p_classnamespace && p->p_classnamespace != ps_empty ? p->p_classnamespace : ps_box;
            t_class* c = class_findbyname_casefree(ns, classname);
            if (c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY)) {
                // the patcher goes beside the dictionary to a class that reads it
                // only through jbox_new; others find it under "#P" while they are made
                const bool aside = jbox_patcher_aside_allowed(c) != 0;
                // Keeps whatever was set aside before, so that a box made during another box's
                // creation gives the outer one its patcher back.
                t_jbox_patcher_aside outer{};
                if (aside)
                    outer = jbox_patcher_aside_set(d, &p->p_ob);
                else
                    dictionary_appendobject_flags(d, ps_poundP, &p->p_ob, OBJ_FLAG_REF);
                t_atom a;
                atom_setobj(&a, d);
                made = static_cast<t_object*>(object_new_typed(ns, c->c_sym, 1, &a));
                // Whichever way the patcher was passed is undone at once. The "#P" entry is
                // chucked, not deleted, so that the patcher is taken out of d without being freed.
                if (aside)
                    jbox_patcher_aside_restore(outer);
                else
                    dictionary_chuckentry(d, ps_poundP);
                t_object* replaced = nullptr;
                // Done before the placeholder is considered, so that a placeholder cloned from d
                // carries the original arguments and not the replaced ones.
                if (dictionary_getdictionary(d, sym_replaced_args(), &replaced) == QOR_ERR_NONE && replaced)
                    [[unlikely]] restore_replaced_args(d, reinterpret_cast<t_dictionary*>(replaced));
            } else if (c) {
                // Classes without CLASS_FLAG_NEWDICTIONARY take the patcher and the dictionary as
                // two separate arguments, so nothing has to be added to d.
                t_atom av[2];
                atom_setobj(av, p);
                atom_setobj(av + 1, d);
                made = static_cast<t_object*>(object_new_typed(ns, c->c_sym, 2, av));
            }
            // Reached both when the class is unknown and when its constructor gave nothing; either
            // way the patcher gets a placeholder and the call counts as a success.
            if (!made) [[unlikely]]
                made = placeholder_for(p, classname, d);
            if (made) {
                if (jbox_isbox(made))
                    jpatcher_offsetobject(p, reinterpret_cast<t_jbox*>(made));
                result = QOR_ERR_NONE;
            }
        } else if (result == QOR_ERR_NONE) {
            // The entry was readable but held no symbol, so the success from dictionary_getsym
            // must not be passed on.
            result = QOR_ERR_GENERIC;
        }
    } else if (argc >= 1 && argv && atom_gettype(argv) == A_SYM) {
        // The first atom is the message name, and the whole list, that atom included, is sent on
        // to the patcher. The answer starts as a null object so that a method which leaves it
        // untouched counts as a failure.
        t_atom answer;
        atom_setobj(&answer, nullptr);
        object_method_typed(p, atom_getsym(argv), argc, argv, &answer);
        made = atom_gettype(&answer) == A_OBJ ? static_cast<t_object*>(atom_getobj(&answer)) : nullptr;
        result = made ? QOR_ERR_NONE : QOR_ERR_GENERIC;
    }
    // The newest box, the log and the hiding of new boxes are handled only for callers that ask
    // for the result. A failed creation resets p_newestbox to null.
    if (rv) {
        atom_setobj(rv, made);
        p->p_newestbox = made;
        if (made)
            jpatcher_appendnewobject(p, made);
        if (made && p->p_hidenext && jbox_isbox(made))
            jbox_set_hidden(made, 1);
    }
    path_setdefault(saved_path, 0);
    ps_poundP->s_thing = saved_p;
    return result;
}

// Finds a cord by all four of its ends and numbers together. Outlet 0 to inlet 0 and outlet 0 to
// inlet 1 of the same two boxes are different cords.
t_jpatchline* jpatcher_getpatchline(t_jpatcher* p, t_object* box1, long outlet, t_object* box2, long inlet)
{
    if (!p)
        return nullptr;
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        if (reinterpret_cast<t_object*>(l->box1) == box1 && l->outletnum == outlet &&
            reinterpret_cast<t_object*>(l->box2) == box2 && l->inletnum == inlet)
            return l;
    }
    return nullptr;
}

t_errorcode jpatcher_connectobj(t_jpatcher* p, t_object* box1, long outlet, t_object* box2, long inlet, long,
                                short colour, short hidden)
{
    if (!p || !box1 || !box2)
        return QOR_ERR_GENERIC;
    // Keeps the rule that two boxes have at most one cord between the same outlet and inlet;
    // asking for it again is an error and leaves the existing cord unchanged.
    if (jpatcher_getpatchline(p, box1, outlet, box2, inlet))
        return QOR_ERR_GENERIC;
    // The order is fixed by the constructor call: patcher, source box, outlet, destination box,
    // inlet.
    t_atom av[5];
    atom_setobj(av, p);
    atom_setobj(av + 1, box1);
    atom_setlong(av + 2, outlet);
    atom_setobj(av + 3, box2);
    atom_setlong(av + 4, inlet);
    auto* l = static_cast<t_jpatchline*>(object_new_typed(ps_nobox, ps_jpatchline, 5, av));
    if (!l)
        return QOR_ERR_GENERIC;
    p->p_lastcord = &l->l_ob;
    // Colour 0 and hidden 0 mean that nothing is set, so the cord keeps what its constructor gave
    // it.
    if (colour) {
        t_jrgba c{};
        set_jrgba_from_boxcolor_index(colour, &c);
        jpatchline_set_color(&l->l_ob, &c);
    }
    if (hidden)
        jpatchline_set_hidden(&l->l_ob, 1);
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_connect(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 4 || !argv)
        return invalid_connect();
    t_object* boxes[2] = {nullptr, nullptr};
    // The arguments are two pairs, box then outlet and box then inlet, at argv 0 to 1 and 2 to 3.
    // A box may be given as an object or as a number.
    for (int k = 0; k < 2; ++k) {
        t_atom* a = argv + 2 * k;
        if (atom_gettype(a) == A_OBJ)
            boxes[k] = static_cast<t_object*>(atom_getobj(a));
        else if (atom_gettype(a) == A_LONG) {
            // counted from the most recently added box, which is in front (the tail)
            const t_atom_long n = p->p_boxes ? linklist_getsize(p->p_boxes) : 0;
            const t_atom_long i = atom_getlong(a);
            // With five boxes, number 0 picks list index 4, number 4 picks index 0, and number 5
            // gives null, which jpatcher_connectobj turns down.
            boxes[k] = i >= 0 && i < n ? static_cast<t_object*>(linklist_getindex(p->p_boxes, n - 1 - i)) : nullptr;
        }
        else
            return invalid_connect();
        if (atom_gettype(argv + 2 * k + 1) != A_LONG)
            return invalid_connect();
    }
    short colour = 0;
    short hidden = p->p_hidenext ? 1 : 0;
    if (argc >= 5) {
        if (atom_gettype(argv + 4) != A_LONG)
            return invalid_connect();
        const auto v = static_cast<short>(atom_getlong(argv + 4));
        // A fifth argument overrides p_hidenext in both directions: -1 hides the cord and leaves
        // its colour alone, while 0 or more shows it even when new items are to be hidden.
        if (v < 0) {
            hidden = 1;
            colour = 0;
        } else {
            colour = v;
            hidden = 0;
        }
    }
    return jpatcher_connectobj(p, boxes[0], static_cast<long>(atom_getlong(argv + 1)), boxes[1],
                               static_cast<long>(atom_getlong(argv + 3)), 1, colour, hidden);
}

t_errorcode jpatcher_disconnect(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    // the debugger may hold a cord's send on the stack while it waits
    if (msg_debug_intraceloop() || !p || !p->p_lines || argc < 4 || !argv)
        return QOR_ERR_GENERIC;
    t_jpatchline* l = jpatcher_getpatchline(p, static_cast<t_object*>(atom_getobj(argv)),
                                            static_cast<long>(atom_getlong(argv + 1)),
                                            static_cast<t_object*>(atom_getobj(argv + 2)),
                                            static_cast<long>(atom_getlong(argv + 3)));
    if (!l)
        return QOR_ERR_GENERIC;
    freeobject(&l->l_ob);
    return QOR_ERR_NONE;
}

t_jbox* jpatcher_boxfromatom(t_jpatcher* p, t_atom* a)
{
    if (!p || !a)
        return nullptr;
    if (atom_gettype(a) == A_OBJ) {
        t_object* o = jpatcher_objectformoniker(p, static_cast<t_object*>(atom_getobj(a)));
        // A box of another patcher is refused here, so callers such as jpatcher_remove cannot
        // touch boxes outside p.
        if (jbox_isbox(o) && reinterpret_cast<t_jbox*>(o)->b_patcher == p)
            return reinterpret_cast<t_jbox*>(o);
        return nullptr;
    }
    if (atom_gettype(a) == A_SYM)
        return jpatcher_getboxfromid(p, atom_getsym(a));
    return nullptr;
}

t_errorcode jpatcher_remove(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    // the debugger may hold a send into one of these boxes while it waits
    if (msg_debug_intraceloop() || !p || argc <= 0 || !argv)
        return QOR_ERR_GENERIC;
    // every box is found while all are whole; one taken along by another's
    // free leaves the set and is not freed again (nor a box listed twice)
    std::vector<t_jbox*> boxes(static_cast<size_t>(argc));
    const jpatcher_hold hold(p);   // declared first: a free of the patcher meanwhile waits for the end
    // Links to the set of a remove already running on this patcher, so that the sets form a chain
    // through outer.
    jpatcher_removing removing{{}, p->p_removing};
    for (long i = 0; i < argc; ++i)
        if ((boxes[static_cast<size_t>(i)] = jpatcher_boxfromatom(p, argv + i)))
            removing.boxes.insert(boxes[static_cast<size_t>(i)]);
    p->p_removing = &removing;
    // erase answers 1 only while the box is still waiting. For the list b, b the first pass erases
    // and frees it and the second gets 0, so the stale pointer is compared but not followed. Atoms
    // that named no box are null and skipped.
    for (t_jbox* b : boxes)
        if (b && removing.boxes.erase(b))
            object_free(b);   // the box announces "free" itself; its cords go with it
    // Must be undone before this function ends, since removing lives on its stack. The patcher is
    // still valid here because the hold, declared earlier, is destroyed later.
    p->p_removing = removing.outer;
    return QOR_ERR_NONE;
}

void jpatcher_deleteobj(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b)
        return;
    // Keeps p alive until the box's free has fully run, even if that free asks for the patcher to
    // be freed.
    const jpatcher_hold hold(p);
    freeobject(&b->b_ob);
}

t_jpatchline* jpatcher_linefromobjects(t_jpatcher* p, t_object* o1, t_object* o2, long outlet, void*)
{
    if (!p)
        return nullptr;
    // Compares the objects inside the boxes, not the boxes, and ignores the inlet. If an outlet
    // has several cords to the same object, the first in list order is returned.
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        if (l->box1 && l->box2 && jbox_getobject(l->box1) == o1 && jbox_getobject(l->box2) == o2 &&
            l->outletnum == outlet)
            return l;
    }
    return nullptr;
}

void jpatcher_freeconnectedlines(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b)
        return;
    // The walk goes over a vector taken from the list, so cords may leave p_lines while they are
    // freed. A cord from b back to b matches once and is freed once.
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        if (l->box1 == b || l->box2 == b)
            object_free(l);
    }
}

t_errorcode jpatcher_freelinesconnectedto(t_jpatcher* p, t_jbox* b, long removeio, void* io)
{
    if (!p || !b || !io)
        return QOR_ERR_GENERIC;
    // Cords that refer to io go first, because they hold pointers to it that would dangle once it
    // is deleted below.
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        if (static_cast<void*>(l->outlet) == io || l->inlet == io)
            object_free(l);
    }
    // With removeio 0 only the cords are freed, and the inlet or outlet itself stays on the box.
    if (!removeio)
        return QOR_ERR_NONE;
    if (object_classname(io) == QOR_CSYM(outlet))
        outlet_delete(io);
    else
        inlet_delete(io);
    // The box's io is dealt with before the remaining cords are updated, and the notice and redraw
    // follow once both are done.
    jbox_io(b);
    jpatcher_updateconnectedlines(p, b);
    jpatcher_boxnotify(p, &b->b_ob, ps_inletoutlet);
    jbox_redraw(b);
    return QOR_ERR_NONE;
}

// --- the new-object log --------------------------------------------------------------

t_errorcode jpatcher_beginlognewobjects(t_jpatcher* p)
{
    // Beginning twice keeps the running log and its entries. The list holds references only, so
    // ending the log does not free the boxes in it.
    if (p && !p->p_newobjlog) {
        p->p_newobjlog = linklist_new();
        if (p->p_newobjlog)
            linklist_flags(p->p_newobjlog, OBJ_FLAG_REF);
    }
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_endlognewobjects(t_jpatcher* p)
{
    if (p && p->p_newobjlog) {
        object_free(p->p_newobjlog);
        p->p_newobjlog = nullptr;
    }
    return QOR_ERR_NONE;
}

void jpatcher_appendnewobject(t_jpatcher* p, t_object* o)
{
    if (!p || !o || !p->p_newobjlog)
        return;
    // Only a repeat directly after itself is dropped: A, A, B is logged as A, B, while A, B, A
    // keeps all three.
    void* last = nullptr;
    linklist_last(p->p_newobjlog, &last);
    if (last != o)
        linklist_append(p->p_newobjlog, o);
}

long jpatcher_getnewobjectssize(t_jpatcher* p)
{
    return p && p->p_newobjlog ? static_cast<long>(linklist_getsize(p->p_newobjlog)) : 0;
}

t_errorcode jpatcher_getnewobjects(t_jpatcher* p, long* argc, t_atom** argv)
{
    if (argc)
        *argc = 0;
    if (argv)
        *argv = nullptr;
    // Both outputs have been cleared by now, so a caller sees 0 and null on failure. An empty log
    // is reported as an error too, not as an empty array.
    if (!p || !argc || !argv || !p->p_newobjlog)
        return QOR_ERR_GENERIC;
    const std::vector<void*> items = jpatcher_list_items(p->p_newobjlog);
    if (items.empty())
        return QOR_ERR_GENERIC;
    // The array is separate from the log and passes to the caller, who releases it with
    // sysmem_freeptr; it stays usable after the log has ended.
    auto* av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(items.size() * sizeof(t_atom))));
    if (!av)
        return QOR_ERR_GENERIC;
    for (size_t i = 0; i < items.size(); ++i)
        atom_setobj(av + i, items[i]);
    *argc = static_cast<long>(items.size());
    *argv = av;
    return QOR_ERR_NONE;
}

// --- messages --------------------------------------------------------------------------

void* jpatcher_connect_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    // The error code travels as the pointer value, so null means success here and in the two
    // wrappers below.
    return reinterpret_cast<void*>(jpatcher_connect(p, s, argc, argv));
}

void* jpatcher_disconnect_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    return reinterpret_cast<void*>(jpatcher_disconnect(p, s, argc, argv));
}

void* jpatcher_remove_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    return reinterpret_cast<void*>(jpatcher_remove(p, s, argc, argv));
}

QOR_END_C
