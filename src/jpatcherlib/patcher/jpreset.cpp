// The preset box ("preset"): stores the states of other boxes of its patcher
// in numbered slots (1 to 2048) and recalls them. Storing asks the objects
// connected to the include outlet, or else every interface box that answers
// "preset" except those connected to the exclude outlet; they append their
// messages through preset_int, preset_set and preset_store to the one store
// buffer, bound to "_preset" only while a store runs. A slot keeps its
// messages as [L, target, class name, selector, arguments ...] runs. Saved
// data and preset files name targets by box id; they are resolved back to
// objects before the first recall or save. With "pattrstorage" set the slots
// live in the named storage box and the preset box only forwards numbers.
//
// Main thread only. Slot data read from files is checked: a run whose length
// is below 4 or past the end stops the walk, slot numbers outside 1..2048 are
// ignored, and a target counts as live only while it is an object of a box in
// the patcher (a freed object is never read).
#include "core/object/class_methods.h"
#include "core/object/attr_decl.h"
#include "jpatcherlib/patcher/jpreset.h"
#include "core/object/prelude.h"

#include <cstdarg>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/values/binbuf.h"
#include "core/values/string_atom.h"
#include "jpatcherlib/patcher/jassist.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor_parameter.h"
#include "qor/qor.h"

namespace {

using qor::add_attr;
using qor::as_method;

// Set by the last statement of jpreset_initclass, so a non-null value means the whole class is in
// place: a second initialisation returns early on it, and jpreset_new makes no box while it is
// null.
t_class* s_jpreset_class = nullptr;
// The class of the slot records. Both the preset box and the vpreset collector make their slots
// from it through preobj_new.
t_class* s_preobj_class = nullptr;

// The symbol written where a target cannot be named: as the id of a target that is gone when
// saving, and as the class name of a message whose object convert did not find.
t_symbol* sym_invalid()
{
    static t_symbol* s = gensym("<invalid>");
    return s;
}

// Null while no store runs, which is what lets preset_int, preset_set and preset_store be called
// at any time and then do nothing.
t_binbuf* current_buffer()
{
    return static_cast<t_binbuf*>(QOR_CSYM(_preset)->s_thing);
}

// --- slots -----------------------------------------------------------------------

void* preobj_new()
{
    // The record starts with one zero atom instead of an empty array. One atom is too short to
    // hold a message, so the walks over it end at once, and vpreset_append takes a size below 2 as
    // the sign that nothing has been added yet. The array itself may be null when memory runs out,
    // so users of a slot test data.
    auto* o = static_cast<t_preobj*>(object_alloc(s_preobj_class));
    if (!o)
        return nullptr;
    t_atom zero;
    atom_setlong(&zero, 0);
    o->stored = 0;
    o->data = atomarray_new(1, &zero);
    return o;
}

void preobj_free(t_preobj* o)
{
    if (o->data)
        object_free(o->data);
    o->data = nullptr;
}

// Slot numbers start at 1 and list positions at 0: with three slots, 3 gives the record at index
// 2, while 0 and 4 give null. Callers must test the result even after expandto, which can stop
// short.
t_preobj* slot_at(t_jpreset* x, t_atom_long n)
{
    if (n < 1 || !x->slots || n > linklist_getsize(x->slots))
        return nullptr;
    return static_cast<t_preobj*>(linklist_getindex(x->slots, static_cast<long>(n - 1)));
}

// Appends empty slots until there are n.
void expandto(t_jpreset* x, t_atom_long n)
{
    // Reaching slot 5 of an empty list also creates slots 1 to 4, with stored left 0. A number
    // above the limit adds nothing, and a failed allocation leaves the list shorter than asked.
    if (!x->slots || n > JPRESET_MAXSLOT)
        return;
    while (linklist_getsize(x->slots) < n) {
        void* o = preobj_new();
        if (!o)
            return;
        linklist_append(x->slots, o);
    }
}

// Yields a pointer into the slot's own array, not a copy: resolve writes through it. Clearing,
// setting or appending to the slot can invalidate it, so it must be fetched again afterwards. A
// null slot gives zero atoms.
void slot_atoms(t_preobj* o, long* ac, t_atom** av)
{
    *ac = 0;
    *av = nullptr;
    if (o && o->data)
        atomarray_getatoms(o->data, ac, av);
}

// Empties the record but leaves it in the list, because a slot's number is its position and
// removing the record would renumber those after it.
void slot_clear(t_preobj* o)
{
    if (o->data)
        atomarray_clear(o->data);
    o->stored = 0;
}

void repaint(t_jpreset* x)
{
    jbox_redraw(&x->b);
}

// --- live targets -------------------------------------------------------------------

long collect_live(void* data, t_object* box)
{
    // Both the box and the object inside it go into the set, since a stored target may be either:
    // store_from asks the inner object, and resolve picks the box itself for boxes that are not
    // text objects.
    auto* live = static_cast<std::unordered_set<const void*>*>(data);
    live->insert(box);
    if (t_object* o = jbox_get_object(box))
        live->insert(o);
    return 0;
}

// Builds a set of addresses, so that a remembered target can be looked up by pointer value before
// anything is read through it. The set describes the patcher at this moment and has to be built
// anew for each recall or save.
std::unordered_set<const void*> live_objects(t_jpreset* x)
{
    std::unordered_set<const void*> live;
    if (x->b.b_patcher)
        jpatcher_iterate(x->b.b_patcher, collect_live, &live, 1 | 4, nullptr);
    return live;
}

// --- storing -------------------------------------------------------------------------

// The messages of a store buffer as slot atoms: [L, atoms...] per message.
void append_buffer(t_preobj* slot, t_binbuf* buf)
{
    // Cuts the buffer at its semicolons. A message of four atoms, such as target, class name, int
    // and 64, becomes the run [5, target, class name, int, 64]. Adjacent semicolons give no run.
    std::vector<t_atom> out;
    std::vector<t_atom> msg;
    long typepos = 0, valueoffset = 0;
    t_atom a;
    for (;;) {
        // The end of the buffer goes through the same branch as a semicolon, so a last message
        // without one is kept too.
        const bool end = binbuf_getatom(buf, &typepos, &valueoffset, &a) != 0;
        if (end || a.a_type == A_SEMI) {
            if (!msg.empty()) {
                t_atom len;
                // The length counts its own atom, so a reader gets from one run to the next by
                // adding it to the position.
                atom_setlong(&len, static_cast<t_atom_long>(msg.size() + 1));
                out.push_back(len);
                out.insert(out.end(), msg.begin(), msg.end());
                msg.clear();
            }
            if (end)
                break;
            continue;
        }
        msg.push_back(a);
    }
    // Appends instead of replacing, because walk_store calls this once per object for the same
    // slot. jpreset_store empties the slot beforehand.
    if (!out.empty() && slot->data)
        atomarray_appendatoms(slot->data, static_cast<long>(out.size()), out.data());
}

// What jpatcher_iterate carries through its one data pointer to walk_store: the box that is
// storing and the slot being filled.
struct WalkStore {
    t_jpreset* x;
    t_preobj* slot;
};

// Runs one object's "preset" with a fresh store buffer current.
void store_from(t_preobj* slot, t_object* target)
{
    t_binbuf* buf = binbuf_new();
    if (!buf)
        return;
    // The former binding is put back instead of null, so a store begun inside another leaves the
    // outer one's buffer current. It is put back before the buffer is freed, so the symbol does
    // not point at a dead buffer.
    void* saved = QOR_CSYM(_preset)->s_thing;
    QOR_CSYM(_preset)->s_thing = buf;
    object_method(target, QOR_CSYM(preset));
    QOR_CSYM(_preset)->s_thing = saved;
    append_buffer(slot, buf);
    object_free(buf);
}

long walk_store(void* data, t_object* box)
{
    auto* w = static_cast<WalkStore*>(data);
    // The storing box answers to the same walk and must not record itself.
    if (box == &w->x->b.b_ob)
        return 0;
    // Text object boxes are left out of the walk; they take part by being connected to the include
    // outlet.
    if (object_classname(box) == ps_newobj)
        return 0;
    t_object* o = jbox_get_object(box);
    if (!o || jpatcher_is_patcher(o) || !zgetfn(o, QOR_CSYM(preset)))
        return 0;
    // An excluding cord may be registered with the inner object or with its box, so both are
    // asked. With nothing connected to the outlet there is nothing to exclude.
    if (outlet_get(static_cast<t_outlet*>(w->x->excludeout)) &&
        (outlet_connected(static_cast<t_outlet*>(w->x->excludeout), o) ||
         outlet_connected(static_cast<t_outlet*>(w->x->excludeout), box)))
        return 0;
    store_from(w->slot, o);
    return 0;
}

// --- resolving and converting ----------------------------------------------------------

// Box ids in saved slots become objects; ids that name no box become null.
void resolve(t_jpreset* x)
{
    // Runs once after slots were loaded and then costs one test. Targets that are objects already
    // are passed over, so slots stored in this session and slots loaded from a file can be mixed.
    if (!x->resolvepending)
        return;
    x->resolvepending = 0;
    t_jpatcher* p = x->b.b_patcher;
    for (long i = 0, n = x->slots ? linklist_getsize(x->slots) : 0; i < n; ++i) {
        auto* o = static_cast<t_preobj*>(linklist_getindex(x->slots, i));
        if (!o || !o->stored)
            continue;
        long ac = 0;
        t_atom* av = nullptr;
        slot_atoms(o, &ac, &av);
        for (long d = 0; d + 1 < ac;) {
            const t_atom_long len = atom_getlong(av + d);
            // Four is the shortest run: length, target, class name and selector. The comparison
            // with ac - d avoids adding an unchecked length to the position, which could overflow.
            if (len < 4 || len > ac - d)   // a stored length may be as large as a long gets
                break;
            t_atom* target = av + d + 1;
            if (atom_gettype(target) == A_SYM) {
                t_jbox* b = p ? jpatcher_getboxfromid(p, atom_getsym(target)) : nullptr;
                t_object* obj = nullptr;
                // For a text object box the target is the inner object, for other boxes the box
                // itself. jpreset_execute compares the target's class name with the one in the
                // run, and the box around a text object would answer with the box class instead.
                if (b)
                    obj = object_classname(b) == ps_newobj ? jbox_get_object(&b->b_ob) : &b->b_ob;
                atom_setobj(target, obj);
            }
            // For [5, id, class name, int, 64] at position 0 the target is at 1 and the next run
            // starts at 5.
            d += static_cast<long>(len);
        }
    }
}

// Older-format slots: [number, three atoms, selector, args ..., ";"] per message.
void convert(t_jpreset* x)
{
    // Must run once only: its output is in the current layout, and a second pass would take
    // lengths for object numbers.
    if (!x->convertpending)
        return;
    x->convertpending = 0;
    t_jpatcher* p = x->b.b_patcher;
    for (long i = 0, n = x->slots ? linklist_getsize(x->slots) : 0; i < n; ++i) {
        auto* o = static_cast<t_preobj*>(linklist_getindex(x->slots, i));
        if (!o || !o->stored)
            continue;
        long ac = 0;
        t_atom* av = nullptr;
        slot_atoms(o, &ac, &av);
        std::vector<t_atom> out;
        for (long d = 0; d < ac;) {
            long end = d;
            while (end < ac && !(atom_gettype(av + end) == A_SYM && atom_getsym(av + end) == gensym(";")))
                ++end;
            const long count = end - d;
            // Fewer than five atoms hold no selector, and such a message is dropped.
            if (count >= 5) {
                t_object* obj = p ? jpatcher_getnthobject(p, static_cast<long>(atom_getlong(av + d))) : nullptr;
                t_atom head[3];
                // A message of six atoms (number, three skipped atoms, set, 7) has count 6 and
                // becomes [5, object, class name, set, 7]: three head atoms and the count - 4 = 2
                // atoms from the selector on. When no object has that number the target is null,
                // and jpreset_execute passes over the run.
                atom_setobj(head + 1, obj);
                atom_setsym(head + 2, obj ? object_classname(obj) : sym_invalid());
                atom_setlong(head, 3 + (count - 4));
                out.insert(out.end(), head, head + 3);
                out.insert(out.end(), av + d + 4, av + end);
            }
            // Steps over the semicolon as well; after the last message this lands past ac and ends
            // the loop.
            d = end + 1;
        }
        atomarray_setatoms(o->data, static_cast<long>(out.size()), out.data());
    }
}

// The order matters: resolve reads runs by their length atom, which older slots have only after
// convert. Storing, recalling, saving and loadbang call this first, so the lookup waits until the
// boxes named by the slots can exist.
void finish_pending(t_jpreset* x)
{
    convert(x);
    resolve(x);
}

// --- saving -------------------------------------------------------------------------

t_symbol* target_id(const std::unordered_set<const void*>& live, const t_atom* a)
{
    // A target that is still a symbol is written as invalid, which is why m_jsave resolves pending
    // ids before it builds entries.
    if (atom_gettype(const_cast<t_atom*>(a)) != A_OBJ)
        return sym_invalid();
    auto* o = static_cast<t_object*>(atom_getobj(const_cast<t_atom*>(a)));
    // The set is asked before jbox_isbox or the obex lookup reads the object, since the stored
    // address may belong to an object that was freed.
    if (!o || !live.count(o))
        return sym_invalid();
    t_object* box = jbox_isbox(o) ? o : nullptr;
    // An inner object finds its box through its obex entry, because only boxes carry ids.
    if (!box)
        object_obex_lookup(o, ps_poundB, &box);
    t_symbol* id = box ? jbox_get_id(box) : nullptr;
    return id && id != ps_empty ? id : sym_invalid();
}

// Builds the saved form of one slot: its number and its atoms with the targets as box ids. The
// caller owns the returned dictionary, or gets null when it cannot be made.
t_dictionary* slot_entry(t_preobj* o, t_atom_long number, const std::unordered_set<const void*>& live)
{
    long ac = 0;
    t_atom* av = nullptr;
    slot_atoms(o, &ac, &av);
    // The ids are written into a copy, so the slot in memory keeps its object pointers and can
    // still be recalled after a save.
    std::vector<t_atom> data(av, av + ac);
    for (long d = 0; d + 1 < ac;) {
        const t_atom_long len = atom_getlong(av + d);
        if (len < 2 || len > ac - d) {
            cpost("overwrite detected\n");
            break;
        }
        atom_setsym(&data[static_cast<size_t>(d + 1)], target_id(live, av + d + 1));
        d += static_cast<long>(len);
    }
    t_dictionary* e = dictionary_new();
    if (!e)
        return nullptr;
    dictionary_appendlong(e, gensym("number"), number);
    dictionary_appendatoms(e, gensym("data"), static_cast<long>(data.size()), data.data());
    return e;
}

// Takes dictionaries with "number" and "data". An unusable entry is skipped without ending the
// load. A loaded slot replaces the former contents of that number, and slots not mentioned stay as
// they are.
void load_entries(t_jpreset* x, long ac, t_atom* av)
{
    bool any = false;
    for (long i = 0; i < ac; ++i) {
        if (atom_gettype(av + i) != A_OBJ)
            continue;
        auto* e = static_cast<t_dictionary*>(atom_getobj(av + i));
        if (!e || object_classname(e) != gensym("dictionary"))
            continue;
        t_atom_long n = 0;
        if (dictionary_getlong(e, gensym("number"), &n) != QOR_ERR_NONE || n < 1 || n > JPRESET_MAXSLOT)
            continue;
        long dn = 0;
        t_atom* dv = nullptr;
        if (dictionary_getatoms(e, gensym("data"), &dn, &dv) != QOR_ERR_NONE || dn < 1 || !dv)
            continue;
        expandto(x, n);
        t_preobj* o = slot_at(x, n);
        if (!o || !o->data)
            continue;
        atomarray_setatoms(o->data, dn, dv);
        o->stored = 1;
        // The targets are still ids here; finish_pending, or doread directly, turns them into
        // objects.
        x->resolvepending = 1;
        any = true;
    }
    if (any)
        repaint(x);
}

// The atoms of an attribute value or a dictionary entry: an atom array given
// as one object atom is opened.
void open_array(long* ac, t_atom** av)
{
    // The atoms handed back belong to the atom array, so they are good only as long as the
    // caller's value or dictionary lives. A plain list passes through unchanged.
    if (*ac == 1 && atom_gettype(*av) == A_OBJ) {
        auto* o = static_cast<t_object*>(atom_getobj(*av));
        if (o && object_classname(o) == gensym("atomarray"))
            atomarray_getatoms(reinterpret_cast<t_atomarray*>(o), ac, av);
    }
}

// --- storage box ------------------------------------------------------------------------

void unbind(t_jpreset* x)
{
    // Drops the link to the storage box and then empties the local slots. The observer is removed
    // only if the name still finds a box, as the storage may have been deleted or renamed.
    if (x->pattrstorage && x->pattrstorage != ps_empty) {
        if (x->b.b_patcher)
            if (t_jbox* b = jpatcher_getnamedbox(x->b.b_patcher, x->pattrstorage))
                object_detach_byptr(x, b);
        x->pattrstorage = ps_empty;
        // Has to be null before jpreset_clear runs: with a storage object set, clearing would send
        // it "delete" and wipe the presets it holds.
        x->storage = nullptr;
    }
    jpreset_clear(x, -1);
}

void bind(t_jpreset* x, t_symbol* name)
{
    // When the name finds no box, the attribute stays empty as unbind left it, so reading it back
    // shows that nothing is bound.
    t_jbox* b = x->b.b_patcher ? jpatcher_resolvebox(x->b.b_patcher, name, nullptr) : nullptr;
    if (!b)
        return;
    // Registering as an observer is what brings the storage's "slot_modified" to m_notify.
    object_attach_byptr_register(x, b, ps_box);
    x->pattrstorage = name;
    x->storage = jbox_get_object(&b->b_ob);
    if (!x->storage)
        return;
    t_atom rv;
    atom_setobj(&rv, nullptr);
    long count = 0;
    t_atom* slots = nullptr;
    // The storage is asked which slots it holds, and a zero result means that it answered. The
    // local records are only marked as stored, for drawing and for the tests in m_int; the
    // contents stay in the storage. The array it returns is ours to free.
    if (object_method(x->storage, gensym("usedslotlist"), &count, &slots) == nullptr && slots) {
        for (long i = 0; i < count; ++i) {
            const t_atom_long n = atom_getlong(slots + i);
            if (n > 0 && n <= JPRESET_MAXSLOT) {
                expandto(x, n);
                if (t_preobj* o = slot_at(x, n))
                    o->stored = 1;
            }
        }
        sysmem_freeptr(slots);
    }
}

void dobind(t_jpreset* x, t_symbol* s, long, t_atom*)
{
    // Also runs for an unchanged name, from m_notify, to read the used slots again. Observers are
    // told of the attribute afterwards even if binding failed, so they read the name that really
    // holds.
    t_symbol* name = s;
    unbind(x);
    if (name && name != ps_empty && x->b.b_patcher)
        bind(x, name);
    if (t_object* attr = object_attr_get(x, gensym("pattrstorage")))
        object_notify(x, gensym("attr_modified"), attr);
    repaint(x);
}

// --- attributes ---------------------------------------------------------------------------

t_errorcode set_pattrstorage(t_jpreset* x, t_object*, long ac, t_atom* av)
{
    // A missing or non-symbol value means the empty name, which unbinds. Binding is deferred
    // because the attribute can be set while the patcher is still loading and the named box may
    // not exist yet; until then a read gives the former name.
    t_symbol* name = ac > 0 && av && atom_gettype(av) == A_SYM ? atom_getsym(av) : ps_empty;
    defer_low(x, as_method(dobind), name, 0, nullptr);
    return QOR_ERR_NONE;
}

t_errorcode get_pattrstorage(t_jpreset* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, x->pattrstorage ? x->pattrstorage : ps_empty);
    return QOR_ERR_NONE;
}

t_errorcode set_presetdata(t_jpreset* x, t_object*, long ac, t_atom* av)
{
    // Accepts the entries as a plain list or as one atom array, and merges them into the existing
    // slots through load_entries.
    open_array(&ac, &av);
    load_entries(x, ac, av);
    return QOR_ERR_NONE;
}

// One setter for the whole-number layout attributes, with the member and its lowest value fixed at
// compile time. A bubble size of 1 becomes 2. With spacing held at 0 or more, the grid step that
// jpreset_grid divides by is then at least 2.
template <t_int32 t_jpreset::*F, t_atom_long Min>
t_errorcode set_clamped(t_jpreset* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    const t_atom_long v = atom_getlong(av);
    x->*F = static_cast<t_int32>(v < Min ? Min : v);
    repaint(x);
    return QOR_ERR_NONE;
}

// A colour needs its four components; a shorter list is refused and the old colour stays.
template <t_jrgba t_jpreset::*F>
t_errorcode set_color(t_jpreset* x, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || !av)
        return QOR_ERR_GENERIC;
    x->*F = t_jrgba {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    repaint(x);
    return QOR_ERR_NONE;
}

// --- messages -------------------------------------------------------------------------------

void send_number(void* outlet, t_atom_long n)
{
    outlet_int(outlet, n);
}

void m_int(t_jpreset* x, t_atom_long n)
{
    // A slot that is not stored gives neither a recall nor an output. The number goes out after
    // the recall, so what is connected below finds the objects already set.
    if (!jpreset_isstored(x, n))
        return;
    jpreset_execute(x, n);
    send_number(x->recalledout, n);
}

void m_float(t_jpreset* x, double f)
{
    // Truncates toward zero: 2.9 recalls slot 2, and 0.9 becomes 0, which is no slot.
    m_int(x, static_cast<t_atom_long>(f));
}

void m_bang(t_jpreset* x)
{
    // Recalls the current slot again without sending its number from the outlet, unlike m_int.
    if (x->current > 0)
        jpreset_execute(x, x->current);
}

void m_list(t_jpreset* x, t_symbol*, long, t_atom*)
{
    // The list's atoms are ignored; it counts as a bang.
    m_bang(x);
}

void m_store(t_jpreset* x, t_atom_long n)
{
    // Without an argument n arrives as 0, which jpreset_store takes as the current slot. m_clear
    // passes its 0 on in the same way.
    jpreset_store(x, n);
}

void m_clear(t_jpreset* x, t_atom_long n)
{
    jpreset_clear(x, n);
}

void m_clearall(t_jpreset* x)
{
    jpreset_clear(x, -1);
}

void m_name(t_jpreset* x, t_symbol* s)
{
    // The name narrows the file types doread looks for; writing does not consult it.
    x->filetypename = s ? s : ps_empty;
}

void m_loadbang(t_jpreset* x)
{
    finish_pending(x);
}

void m_jsave(t_jpreset* x, t_dictionary* d)
{
    // Serves both the saving of the patcher and dowrite. Pending work is finished first, since
    // older slots and unresolved targets cannot be turned into box ids.
    finish_pending(x);
    if (!d)
        return;
    // With a storage box only its name is saved, as the slots are its own to save.
    if (x->pattrstorage && x->pattrstorage != ps_empty) {
        dictionary_appendsym(d, gensym("pattrstorage"), x->pattrstorage);
        return;
    }
    const std::unordered_set<const void*> live = live_objects(x);
    std::vector<t_atom> entries;
    for (long i = 0, n = x->slots ? linklist_getsize(x->slots) : 0; i < n; ++i) {
        auto* o = static_cast<t_preobj*>(linklist_getindex(x->slots, i));
        // A writeslot above 0 limits the output to that one slot; at 0 all stored slots are
        // written. The list index i is slot number i + 1.
        if (!o || !o->stored || (x->writeslot > 0 && x->writeslot != i + 1))
            continue;
        if (t_dictionary* e = slot_entry(o, i + 1, live)) {
            t_atom a;
            atom_setobj(&a, e);
            entries.push_back(a);
        }
    }
    if (entries.empty())
        return;
    // The array takes over the entry dictionaries. If it cannot be made they still belong to this
    // function and are freed one by one.
    t_atomarray* a = atomarray_new_owning(static_cast<long>(entries.size()), entries.data());
    if (a)
        dictionary_appendatomarray(d, gensym("preset_data"), reinterpret_cast<t_object*>(a));
    else
        for (t_atom& e : entries)
            object_free(atom_getobj(&e));
}

// Called for the class, with no box yet: the dictionary first.
void m_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av)
{
    if (!d)
        return;
    if (ac > 0 && av)
        dictionary_appendatoms(d, ps_patching_rect, ac, av);
    // These differ from the 9, 3 and 3 that jpreset_new sets, which hold when the dictionary does
    // not name a value.
    dictionary_appendlong(d, gensym("bubblesize"), 8);
    dictionary_appendlong(d, gensym("margin"), 4);
    dictionary_appendlong(d, gensym("spacing"), 2);
}

void m_assist(t_jpreset*, void*, long io, long index, char* text)
{
    if (!text)
        return;
    // Listed from left to right, the reverse of the order in which jpreset_new creates the
    // outlets. Reordering either one means changing the other.
    static const char* const outlets[] = {"Connect to Objects to Include in a Preset", "Preset Number When Recalled",
                                          "Connect to Objects to Exclude From a Preset", "Preset Number When Stored"};
    if (io == 1)
        strncpy_zero(text, "Store or Recall Presets", ASSIST_STRING_MAXSIZE);
    else if (index >= 0 && index < 4)
        strncpy_zero(text, outlets[index], ASSIST_STRING_MAXSIZE);
}

t_errorcode m_notify(t_jpreset* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // Notices from the box itself go to the general box handler. "slot_modified" rebinds the same
    // storage name, which rebuilds the local record of used slots.
    if (sender == x)
        return jbox_notify(&x->b, s, msg, sender, data);
    if (msg == gensym("slot_modified") && x->pattrstorage && x->pattrstorage != ps_empty)
        dobind(x, x->pattrstorage, 0, nullptr);
    return QOR_ERR_NONE;
}

void m_getdrawparams(t_jpreset* x, t_object*, t_jboxdrawparams* params)
{
    if (!params)
        return;
    params->d_cornerradius = 8;
    params->d_borderthickness = 2;
    params->d_bordercolor = x->bordercolor;
    params->d_boxfillcolor = x->bgcolor;
}

// --- files -------------------------------------------------------------------------------------

t_fourcc fourcc_of(const char* t)
{
    // The first character ends up in the highest byte: "JSON" gives 0x4A534F4E.
    t_fourcc c = 0;
    for (int i = 0; i < 4; ++i)
        c = (c << 8) | static_cast<unsigned char>(t[i] ? t[i] : ' ');
    return c;
}

void parse_file_args(long ac, t_atom* av, t_atom_long* slot, t_symbol** name)
{
    *slot = 0;
    *name = nullptr;
    // Number and name may come in either order, and the last of each kind wins. Slot 0 and a null
    // name mean that none was given.
    for (long i = 0; i < ac; ++i) {
        if (atom_gettype(av + i) == A_LONG || atom_gettype(av + i) == A_FLOAT)
            *slot = atom_getlong(av + i);
        else if (atom_gettype(av + i) == A_SYM)
            *name = atom_getsym(av + i);
    }
}

void dowrite(t_jpreset* x, t_symbol*, long ac, t_atom* av)
{
    t_atom_long slot = 0;
    t_symbol* name = nullptr;
    parse_file_args(ac, av, &slot, &name);
    char filename[MAX_PATH_CHARS] = "untitled.qorpresets";
    short path = 0;
    // A given name is written without a dialog; without one the user chooses, and cancelling
    // writes nothing.
    if (name && name != ps_empty) {
        strncpy_zero(filename, name->s_name, sizeof filename);
    } else {
        t_fourcc type = fourcc_of("JSON");
        t_fourcc types[1] = {type};
        if (saveasdialog_extended(filename, &path, &type, types, 1) != 0)
            return;
    }
    t_dictionary* d = dictionary_new();
    if (!d)
        return;
    // Set just around the m_jsave call. Left above 0, it would make the next save of the patcher
    // drop the other slots.
    x->writeslot = slot;
    m_jsave(x, d);
    x->writeslot = 0;
    if (dictionary_write(d, filename, path) != QOR_ERR_NONE)
        object_error(&x->b.b_ob, "preset: can't write file %s", filename);
    object_free(d);
}

void doread(t_jpreset* x, t_symbol*, long ac, t_atom* av)
{
    t_atom_long slot = 0;
    t_symbol* name = nullptr;
    parse_file_args(ac, av, &slot, &name);
    t_fourcc types[TYPELIST_MAX];
    short ntypes = 0;
    // A type given by the "name" message replaces the default type list for both the search and
    // the dialog. The found file must be of type JSON all the same.
    if (x->filetypename && x->filetypename != ps_empty && x->filetypename->s_name[0]) {
        types[0] = fourcc_of(x->filetypename->s_name);
        ntypes = 1;
    } else {
        typelist_make(types, 1, &ntypes);
    }
    char filename[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (name && name != ps_empty) {
        strncpy_zero(filename, name->s_name, sizeof filename);
        if (locatefile_extended(filename, &path, &type, types, ntypes) != 0) {
            object_error(&x->b.b_ob, "preset: file %s not found", name->s_name);
            return;
        }
    } else if (open_dialog(filename, &path, &type, types, ntypes) != 0) {
        return;
    }
    if (type != fourcc_of("JSON")) {
        object_error(&x->b.b_ob, "importing old preset files not implemented");
        return;
    }
    t_dictionary* d = nullptr;
    if (dictionary_read(filename, path, &d) != QOR_ERR_NONE || !d) {
        object_error(&x->b.b_ob, "preset: can't read file %s", filename);
        return;
    }
    long dn = 0;
    t_atom* dv = nullptr;
    if (dictionary_getatoms(d, gensym("preset_data"), &dn, &dv) == QOR_ERR_NONE && dv) {
        open_array(&dn, &dv);
        load_entries(x, dn, dv);
        // Ids can be resolved at once because the patcher's boxes exist when the user reads a
        // file.
        resolve(x);
    }
    // The entries and their atoms belong to this dictionary, so it is freed only after
    // load_entries has filled the slots.
    object_free(d);
}

// While a storage box is bound, reading and writing files is its work. True means the message was
// passed on and the caller must not open a file itself.
bool forward_to_storage(t_jpreset* x, const char* selector, long ac, t_atom* av)
{
    if (!x->storage)
        return false;
    object_method_typed(x->storage, gensym(selector), ac, av, nullptr);
    return true;
}

void m_write(t_jpreset* x, t_symbol* s, long ac, t_atom* av)
{
    // The local write is deferred because it may open a dialog. m_read does the same.
    if (!forward_to_storage(x, "write", ac, av))
        defer(x, as_method(dowrite), s, static_cast<short>(ac), av);
}

void m_read(t_jpreset* x, t_symbol* s, long ac, t_atom* av)
{
    if (!forward_to_storage(x, "read", ac, av))
        defer(x, as_method(doread), s, static_cast<short>(ac), av);
}

// --- mouse ------------------------------------------------------------------------------------

t_atom_long slot_under(t_jpreset* x, t_object* view, t_pt pt)
{
    // Only the size of the rectangle is used: the point is measured from the box's own corner.
    t_rect r {};
    jbox_get_rect_for_view(&x->b.b_ob, view, &r);
    return jpreset_slotatpoint(x, r.width, r.height, pt.x, pt.y);
}

void m_mousedown(t_jpreset* x, t_object* view, t_pt pt, long modifiers)
{
    // Three gestures: with bit 2 of the modifiers a slot is armed and stored on release, with bits
    // 2 and 8 it is cleared at once, and otherwise a recall is tried.
    const t_atom_long n = slot_under(x, view, pt);
    // Both are reset before jpreset_getstate is asked, or a leftover click would make the slot
    // report as clicked instead of its real state.
    x->armed = 0;
    x->clicked = 0;
    if (modifiers & 2) {
        if (modifiers & 8) {
            jpreset_clear(x, n);
        } else {
            x->clicked = n;
            x->armed = 1;
            repaint(x);
        }
        return;
    }
    if (jpreset_getstate(x, n) <= JPRESET_STORED) {
        jpreset_execute(x, n);
        send_number(x->recalledout, n);
        x->clicked = n;
        repaint(x);
    }
}

void m_mouseup(t_jpreset* x, t_object*, t_pt, long)
{
    // Stores into the slot that was pressed, even if the mouse was dragged to another before
    // release. The number leaves by the stored outlet after the store is done.
    if (x->armed && x->clicked) {
        const t_atom_long n = x->clicked;
        jpreset_store(x, n);
        send_number(x->storedout, n);
        x->armed = 0;
    }
    x->armed = 0;
    if (x->clicked) {
        x->clicked = 0;
        repaint(x);
    }
}

void m_mousemove(t_jpreset* x, t_object* view, t_pt pt, long)
{
    const t_atom_long n = slot_under(x, view, pt);
    // Repaints only when the pointer reaches another slot, not for each movement within one.
    if (n != x->hover) {
        x->hover = n;
        repaint(x);
    }
}

void m_mouseleave(t_jpreset* x, t_object*, t_pt, long)
{
    // Zero stands for no slot, as slot numbers start at 1.
    if (x->hover) {
        x->hover = 0;
        repaint(x);
    }
}

// --- life -------------------------------------------------------------------------------------------

void* jpreset_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    // The box is built from a dictionary only; the class sets CLASS_FLAG_NEWDICTIONARY so that it
    // is given one.
    if (!d || !s_jpreset_class)
        return nullptr;
    auto* x = static_cast<t_jpreset*>(object_alloc(s_jpreset_class));
    if (!x)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    if (jbox_new(&x->b, 65615, 1, &a) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object, so jbox_get_object on a preset box returns the box itself.
    x->b.b_object = &x->b.b_ob;
    // Outlets are created from right to left, so the last one, include, becomes the leftmost.
    // Their order is what existing patch cords refer to by number.
    x->storedout = outlet_new(x, "int");
    x->excludeout = outlet_new(x, "preset");
    x->recalledout = outlet_new(x, "int");
    x->includeout = outlet_new(x, "preset");
    x->filetypename = ps_empty;
    x->writeslot = 0;
    x->pattrstorage = ps_empty;
    x->storage = nullptr;
    // Defaults come before attr_dictionary_process, which overwrites those that the dictionary
    // names. They are repeated as attribute defaults in add_attrs, and the two must agree.
    x->embed = 1;
    x->showtrack = 1;
    x->bubblesize = 9;
    x->margin = 3;
    x->spacing = 3;
    x->bgcolor = {.94, .94, .94, 1};
    x->bordercolor = {.5, .5, .5, 1};
    x->textcolor = {.5, .5, .5, 1};
    x->circlecolor = {.2, .2, .2, .8};
    x->emptycolor = {.83, .83, .83, 1};
    x->stored1 = {.8, .8, .8, 1};
    x->stored2 = {.41, .41, .41, 1};
    x->active1 = {.79, .83, 1, 1};
    x->active2 = {.55, .568, .82, 1};
    x->clicked1 = {.68, .937, .658, 1};
    x->clicked2 = {.576, .733, .514, 1};
    // a "vpreset" of the older format hands over its slots
    t_object* pending = static_cast<t_object*>(gensym("#X")->s_thing);
    if (pending && qor::is_object(pending) && object_classname(pending) == gensym("vpreset")) {
        t_linklist* taken = nullptr;
        // The collector gives up its list here, so freeing it below does not free the slots. They
        // are still in the older layout, hence convertpending.
        object_method(pending, gensym("takeslots"), &taken);
        x->slots = taken;
        x->convertpending = taken != nullptr;
        object_free(pending);
    }
    // A list must exist before the dictionary is processed: "preset_data" is loaded by its setter
    // then, and expandto adds nothing without a list.
    if (!x->slots)
        x->slots = linklist_new();
    attr_dictionary_process(x, d);
    // No slot is current after loading, so a bang does nothing until a slot has been recalled or
    // chosen.
    x->current = x->clicked = x->hover = 0;
    x->armed = x->busy = 0;
    jbox_ready(&x->b);
    return x;
}

void jpreset_free(t_jpreset* x)
{
    // Stops observing the storage box while the patcher pointer is still usable; jbox_free
    // therefore comes last.
    if (x->pattrstorage && x->pattrstorage != ps_empty && x->b.b_patcher)
        if (t_jbox* b = jpatcher_getnamedbox(x->b.b_patcher, x->pattrstorage))
            object_detach_byptr(x, b);
    if (x->slots)
        object_free(x->slots);
    x->slots = nullptr;
    jbox_free(&x->b);
}

// --- the older format's collector ("vpreset") ----------------------------------------------------

struct t_vpreset {
    // The object header has to be the first member, since the record is handled as a t_object.
    t_object ob;
    // Owned by the collector until vpreset_takeslots hands it over, and null from then on.
    t_linklist* slots;
};

t_class* s_vpreset_class = nullptr;

void* vpreset_new(t_symbol*, long, t_atom*)
{
    auto* v = static_cast<t_vpreset*>(object_alloc(s_vpreset_class));
    if (!v)
        return nullptr;
    v->slots = linklist_new();
    // Binding to "#X" is how jpreset_new finds the collector that was filled before it.
    gensym("#X")->s_thing = &v->ob;
    return v;
}

void vpreset_free(t_vpreset* v)
{
    // Unbinds only itself: a later collector may have taken the symbol since.
    if (gensym("#X")->s_thing == &v->ob)
        gensym("#X")->s_thing = nullptr;
    if (v->slots)
        object_free(v->slots);
}

void vpreset_append(t_vpreset* v, t_symbol*, long ac, t_atom* av)
{
    // The atoms are the slot number, one that is skipped, and the data. A long slot may be spread
    // over several messages, whose data are joined in the order they come.
    if (ac < 2 || !v->slots)
        return;
    const t_atom_long n = atom_getlong(av);
    if (n < 1 || n > JPRESET_MAXSLOT)
        return;
    while (linklist_getsize(v->slots) < n)
        if (void* o = preobj_new())
            linklist_append(v->slots, o);
        else
            return;
    auto* o = static_cast<t_preobj*>(linklist_getindex(v->slots, static_cast<long>(n - 1)));
    if (!o || !o->data)
        return;
    o->stored = 1;
    // Below two atoms there is only the placeholder zero from preobj_new, so the first piece
    // replaces it and later pieces are appended.
    if (atomarray_getsize(o->data) < 2)
        atomarray_setatoms(o->data, ac - 2, av + 2);
    else
        atomarray_appendatoms(o->data, ac - 2, av + 2);
}

void vpreset_takeslots(t_vpreset* v, t_linklist** out)
{
    // The receiver becomes the owner of the list. Later "append" messages are ignored because the
    // pointer is cleared.
    if (out)
        *out = v->slots;
    v->slots = nullptr;
}

using preset_getfn = t_errorcode (*)(t_jpreset*, t_object*, long*, t_atom**);
using preset_setfn = t_errorcode (*)(t_jpreset*, t_object*, long, t_atom*);

void add_attrs(t_class* c)
{
    // An empty getter or setter leaves the attribute to be read or written directly at its offset.
    // The layout values need a setter for their lower limit and the repaint.
    add_attr(c, "embed", "char", 0, preset_getfn{}, preset_setfn{}, offsetof(t_jpreset, embed));
    add_attr(c, "showtrack", "char", 0, preset_getfn{}, preset_setfn{}, offsetof(t_jpreset, showtrack));
    add_attr(c, "bubblesize", "long", 0, preset_getfn{}, set_clamped<&t_jpreset::bubblesize, 2>,
             offsetof(t_jpreset, bubblesize));
    add_attr(c, "margin", "long", 0, preset_getfn{}, set_clamped<&t_jpreset::margin, 0>, offsetof(t_jpreset, margin));
    add_attr(c, "spacing", "long", 0, preset_getfn{}, set_clamped<&t_jpreset::spacing, 0>,
             offsetof(t_jpreset, spacing));
    // One row per colour: where it lies, its setter and its default as text. A new colour also
    // needs its starting value in jpreset_new.
    struct Colour {
        const char* name;
        size_t offset;
        method set;
        const char* value;
    };
    const Colour colours[] = {
        {"bgcolor", offsetof(t_jpreset, bgcolor), as_method(set_color<&t_jpreset::bgcolor>), ".94 .94 .94 1."},
        {"bordercolor", offsetof(t_jpreset, bordercolor), as_method(set_color<&t_jpreset::bordercolor>), "0.5 0.5 0.5 1."},
        {"textcolor", offsetof(t_jpreset, textcolor), as_method(set_color<&t_jpreset::textcolor>), "0.5 0.5 0.5 1."},
        {"circlecolor", offsetof(t_jpreset, circlecolor), as_method(set_color<&t_jpreset::circlecolor>), "0.2 0.2 0.2 0.8"},
        {"emptycolor", offsetof(t_jpreset, emptycolor), as_method(set_color<&t_jpreset::emptycolor>), ".83 .83 .83 1."},
        {"stored1", offsetof(t_jpreset, stored1), as_method(set_color<&t_jpreset::stored1>), ".8 .8 .8 1."},
        {"stored2", offsetof(t_jpreset, stored2), as_method(set_color<&t_jpreset::stored2>), ".41 .41 .41 1."},
        {"active1", offsetof(t_jpreset, active1), as_method(set_color<&t_jpreset::active1>), ".79 .83 1. 1."},
        {"active2", offsetof(t_jpreset, active2), as_method(set_color<&t_jpreset::active2>), ".55 .568 .82 1."},
        {"clicked1", offsetof(t_jpreset, clicked1), as_method(set_color<&t_jpreset::clicked1>), ".68 .937 .658 1."},
        {"clicked2", offsetof(t_jpreset, clicked2), as_method(set_color<&t_jpreset::clicked2>), ".576 .733 .514 1."}};
    // Each colour is an array of four float64 at the offset of its t_jrgba member, and is saved
    // with the box.
    for (const Colour& col : colours) {
        qor::add_array_attr(c, col.name, gensym("float64"), 4, 0, nullptr, col.set, static_cast<long>(col.offset));
        class_attr_addattr_parse(c, col.name, "style", gensym("symbol"), 0, "rgba");
        class_attr_addattr_parse(c, col.name, "category", gensym("symbol"), 0, "Color");
        class_attr_addattr_parse(c, col.name, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, col.name, "default", gensym("float64"), 0, col.value);
    }
    for (auto [name, value] : {std::pair<const char*, const char*>{"embed", "1"}, {"showtrack", "1"},
                               {"bubblesize", "9"}, {"margin", "3"}, {"spacing", "3"}}) {
        class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, name, "default", gensym("long"), 0, value);
    }
    class_attr_addattr_parse(c, "embed", "label", gensym("symbol"), 0, "\"Save Preset in Patcher\"");
    class_attr_addattr_parse(c, "showtrack", "label", gensym("symbol"), 0, "\"Show Preset Number\"");
    class_attr_addattr_parse(c, "bubblesize", "label", gensym("symbol"), 0, "\"Bubble Size\"");
    class_attr_addattr_parse(c, "margin", "label", gensym("symbol"), 0, "\"Margin\"");
    class_attr_addattr_parse(c, "spacing", "label", gensym("symbol"), 0, "\"Bubble Spacing\"");
    // Has accessors and no offset, since setting the name starts a deferred binding instead of
    // storing a value.
    if (t_object* a = attribute_new("pattrstorage", gensym("symbol"), 0, as_method(get_pattrstorage),
                                    as_method(set_pattrstorage)))
        class_addattr(c, a);
    // Has a setter but no getter. m_jsave writes the same key into the saved dictionary, and
    // processing that dictionary in jpreset_new brings the slots back through this setter.
    if (t_object* a = attribute_new("preset_data", gensym("atom"), ATTR_SET_OPAQUE_USER | ATTR_GET_OPAQUE_USER, nullptr,
                                    as_method(set_presetdata)))
        class_addattr(c, a);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 40.");
}

}  // namespace

QOR_BEGIN_C

t_class* jpreset_class(void)
{
    return s_jpreset_class;
}

long jpreset_isstored(t_jpreset* x, t_atom_long n)
{
    const t_preobj* o = slot_at(x, n);
    return o && o->stored ? 1 : 0;
}

// The atoms are borrowed from the slot and must not be freed or kept across a store or clear. A
// number without a slot gives 0 and a null pointer.
long jpreset_slotatoms(t_jpreset* x, t_atom_long n, t_atom** atoms)
{
    long ac = 0;
    t_atom* av = nullptr;
    slot_atoms(slot_at(x, n), &ac, &av);
    if (atoms)
        *atoms = av;
    return ac;
}

// Clicked wins over current. An empty slot shows as clicked only while it is armed for a store, so
// pressing for a recall does not light up empty slots.
long jpreset_getstate(t_jpreset* x, t_atom_long n)
{
    if (jpreset_isstored(x, n)) {
        if (n == x->clicked)
            return JPRESET_CLICKED;
        return n == x->current ? JPRESET_ACTIVE : JPRESET_STORED;
    }
    return x->armed && n == x->clicked ? JPRESET_CLICKED : JPRESET_EMPTY;
}

t_jpreset_grid jpreset_grid(t_jpreset* x, double width, double height)
{
    t_jpreset_grid g {};
    // With bubble size 9 and spacing 3 the step is 12. A box of 100 by 40 with margin 3 then has
    // 97 / 12, cut to 8 columns, and 37 / 12, cut to 3 rows: 24 slots. A box smaller than its
    // margin gets 0 columns or rows, not a negative count.
    g.step = x->bubblesize + x->spacing;
    if (g.step <= 0)
        return g;
    g.columns = static_cast<long>((width - x->margin) / g.step);
    g.rows = static_cast<long>((height - x->margin) / g.step);
    if (g.columns < 0)
        g.columns = 0;
    if (g.rows < 0)
        g.rows = 0;
    return g;
}

t_atom_long jpreset_slotatpoint(t_jpreset* x, double width, double height, double px, double py)
{
    // In the 8 by 3 grid above, the point (30, 20) gives cx 2.25 and cy 1.42, so column 3 of row 1
    // and slot 1 * 8 + 3 = 11. Points outside the cells count for the nearest column and row.
    // Without a usable grid the answer is 1.
    const t_jpreset_grid g = jpreset_grid(x, width, height);
    if (g.step <= 0 || g.columns < 1 || g.rows < 1)
        return 1;
    const double cx = (px - x->margin) / g.step;
    const double cy = (py - x->margin) / g.step;
    const long column = cx <= 0 ? 1 : static_cast<long>(std::min(cx, static_cast<double>(g.columns - 1))) + 1;
    const long row = cy <= 0 ? 0 : static_cast<long>(std::min(cy, static_cast<double>(g.rows - 1)));
    return row * g.columns + column;
}

void jpreset_store(t_jpreset* x, t_atom_long n)
{
    // As an unsigned number a negative n is huge, so one comparison refuses both negative numbers
    // and those above the limit. Nothing is stored while a recall runs.
    if (static_cast<t_uint64>(n) > JPRESET_MAXSLOT || x->busy)
        return;
    // Zero means the current slot, or slot 1 if there is none. Storing to an explicit number does
    // not make that slot current.
    if (n == 0) {
        if (x->current <= 0)
            x->current = 1;
        n = x->current;
    }
    // Comes before the new contents are written. A conversion left pending would later take the
    // fresh runs for the older layout and rewrite them.
    finish_pending(x);
    expandto(x, n);
    t_preobj* slot = slot_at(x, n);
    if (!slot)
        return;
    if (slot->data)
        atomarray_clear(slot->data);
    // The storage box comes first, then the objects on the include outlet, and the walk over the
    // patcher only when neither is there.
    if (x->storage) {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(x->storage, gensym("store"), 1, &a, nullptr);
    } else if (outlet_get(static_cast<t_outlet*>(x->includeout))) {
        t_binbuf* buf = binbuf_new();
        if (buf) {
            // One buffer serves all objects connected to the outlet, since they answer within this
            // single call; walk_store uses one per object instead.
            void* saved = QOR_CSYM(_preset)->s_thing;
            QOR_CSYM(_preset)->s_thing = buf;
            outlet_anything_exact(x->includeout, QOR_CSYM(preset), 0, nullptr);
            QOR_CSYM(_preset)->s_thing = saved;
            append_buffer(slot, buf);
            object_free(buf);
        }
    } else if (x->b.b_patcher) {
        WalkStore w {x, slot};
        jpatcher_iterate(x->b.b_patcher, walk_store, &w, 4, nullptr);
    }
    // The slot counts as stored even if no object added a message.
    slot->stored = 1;
    repaint(x);
}

void jpreset_execute(t_jpreset* x, t_atom_long n)
{
    finish_pending(x);
    t_preobj* slot = slot_at(x, n);
    long ac = 0;
    t_atom* av = nullptr;
    slot_atoms(slot, &ac, &av);
    // With a storage box the local slot has no contents, so an empty slot is refused only without
    // one. The slot record itself must exist in both cases.
    if (n <= 0 || x->busy || !slot || (!x->storage && ac < 1))
        return;
    if (x->storage) {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(x->storage, QOR_CSYM(int), 1, &a, nullptr);
    } else if (ac > 1) {
        // the messages are copied first: a target may store into this slot
        // again (refused while busy) or free the box
        const std::vector<t_atom> msgs(av, av + ac);
        const std::unordered_set<const void*> live = live_objects(x);
        // Refuses stores, clears and further recalls on this box until the messages are out.
        x->busy = 1;
        for (size_t d = 0; d + 1 < msgs.size();) {
            const t_atom_long len = atom_getlong(const_cast<t_atom*>(&msgs[d]));
            if (len < 4 || static_cast<size_t>(len) > msgs.size() - d)
                break;
            const t_atom* target = &msgs[d + 1];
            if (atom_gettype(const_cast<t_atom*>(target)) == A_OBJ) {
                auto* o = static_cast<t_object*>(atom_getobj(const_cast<t_atom*>(target)));
                // The class name must match as well as the address, because a new object can have
                // taken the place of a freed one. For [5, object, class name, int, 64] the
                // selector is at d + 3 and len - 4 = 1 argument follows at d + 4.
                if (o && live.count(o) && atom_gettype(const_cast<t_atom*>(&msgs[d + 2])) == A_SYM &&
                    object_classname(o) == atom_getsym(const_cast<t_atom*>(&msgs[d + 2])) &&
                    atom_gettype(const_cast<t_atom*>(&msgs[d + 3])) == A_SYM)
                    object_method_typed(o, atom_getsym(const_cast<t_atom*>(&msgs[d + 3])), static_cast<long>(len - 4),
                                        const_cast<t_atom*>(&msgs[d + 4]), nullptr);
            }
            d += static_cast<size_t>(len);
        }
        x->busy = 0;
    }
    // Set after the messages have gone out, so objects reached during the recall still see the
    // previous slot as current.
    x->current = n;
    repaint(x);
}

void jpreset_clear(t_jpreset* x, t_atom_long n)
{
    // Shifting by one lets -1, meaning all slots, pass the unsigned test: -1 becomes 0 and 2048
    // becomes 2049, which are accepted, while -2 wraps to a huge number and 2049 becomes 2050,
    // which are refused.
    if (static_cast<t_uint64>(n + 1) > JPRESET_MAXSLOT + 1 || x->busy)
        return;
    if (n == 0) {
        if (x->current <= 0)
            x->current = 1;
        n = x->current;
    }
    if (x->storage) {
        t_atom a;
        atom_setlong(&a, n);
        // For all slots the storage gets "delete" without an argument.
        object_method_typed(x->storage, gensym("delete"), n > 0 ? 1 : 0, &a, nullptr);
    }
    if (n <= 0) {
        for (long i = 0, count = x->slots ? linklist_getsize(x->slots) : 0; i < count; ++i)
            slot_clear(static_cast<t_preobj*>(linklist_getindex(x->slots, i)));
    } else if (t_preobj* o = slot_at(x, n)) {
        slot_clear(o);
    }
    // Once the current slot is gone, a bang has nothing to recall.
    if (n == x->current || n == -1)
        x->current = 0;
    repaint(x);
}

void preset_int(void* x, t_atom_long n)
{
    // Adds target, class name, selector and value, in the order jpreset_execute expects after the
    // length atom. The value is narrowed to 32 bits first. preset_set differs only in its
    // selector, so the recall sends "set" instead of "int".
    if (t_binbuf* buf = current_buffer())
        binbuf_vinsert(buf, "ossl", x, object_classname(x), QOR_CSYM(int), static_cast<long>(static_cast<t_int32>(n)));
}

void preset_set(void* x, t_atom_long n)
{
    if (t_binbuf* buf = current_buffer())
        binbuf_vinsert(buf, "ossl", x, object_classname(x), QOR_CSYM(set), static_cast<long>(static_cast<t_int32>(n)));
}

t_errorcode preset_store(const char* fmt, ...)
{
    // The caller's format must begin with the object, its class name and the selector, because a
    // recall reads these three places. Outside a store this reports no error and records nothing.
    t_binbuf* buf = current_buffer();
    if (!buf || !fmt)
        return QOR_ERR_NONE;
    va_list args;
    va_start(args, fmt);
    binbuf_valistinsert(buf, fmt, args);
    va_end(args);
    return QOR_ERR_NONE;
}

void jpreset_initclass(void)
{
    if (s_jpreset_class)
        return;
    // The slot class comes first, since both other classes create slot records from it.
    s_preobj_class =
        class_new("preobj", as_method(preobj_new), as_method(preobj_free), sizeof(t_preobj), nullptr, 0);
    s_vpreset_class =
        class_new("vpreset", as_method(vpreset_new), as_method(vpreset_free), sizeof(t_vpreset), nullptr, A_GIMME, 0);
    qor::add_messages(s_vpreset_class, {
        {"append", as_method(vpreset_append), {A_GIMME}},
        {"takeslots", as_method(vpreset_takeslots), {A_CANT}},
    });
    // Registered outside the box namespace: the collector is an object without a box.
    class_register(ps_nobox, s_vpreset_class);

    t_class* c =
        class_new("preset", as_method(jpreset_new), as_method(jpreset_free), sizeof(t_jpreset), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    // Adds the common box attributes, and so has to precede the defaults set below for the font
    // and, in add_attrs, for the patching rectangle.
    jbox_initclass(c, BOXFLAG_FONTATTRS);
    class_attr_addattr_parse(c, "fontname", "default", gensym("symbol"), 0, "Arial");
    class_attr_addattr_parse(c, "fontsize", "default", gensym("float64"), 0, "11.");
    class_attr_addattr_parse(c, "fontface", "default", gensym("long"), 0, "1");
    add_attrs(c);
    qor::add_messages(c, {
        {"int", as_method(m_int), {A_LONG}},
        {"float", as_method(m_float), {A_FLOAT}},
        {"bang", as_method(m_bang), {}},
        {"list", as_method(m_list), {A_GIMME}},
        {"store", as_method(m_store), {A_DEFLONG}},
        {"clear", as_method(m_clear), {A_DEFLONG}},
        {"clearall", as_method(m_clearall), {}},
        {"read", as_method(m_read), {A_GIMME}},
        {"write", as_method(m_write), {A_GIMME}},
        {"name", as_method(m_name), {A_DEFSYM}},
        {"loadbang", as_method(m_loadbang), {}},
        {"jsave", as_method(m_jsave), {A_CANT}},
        {"notify", as_method(m_notify), {A_CANT}},
        {"assist", as_method(m_assist), {A_CANT}},
        {"stdargs", as_method(m_stdargs), {A_CANT}},
        {"getdrawparams", as_method(m_getdrawparams), {A_CANT}},
        {"mousedown", as_method(m_mousedown), {A_CANT}},
        {"mouseup", as_method(m_mouseup), {A_CANT}},
        {"mousemove", as_method(m_mousemove), {A_CANT}},
        {"mouseleave", as_method(m_mouseleave), {A_CANT}},
    });
    class_register(ps_box, c);
    // the preset box's colours follow the parameter colour scheme
    const struct {
        const char *attr, *colour;
    } followed[] = {{"bgcolor", "surface_bg"},        {"bordercolor", "control_bg"},  {"textcolor", "control_text_bg"},
                    {"circlecolor", "surface_bg"},    {"emptycolor", "control_bg"},   {"stored1", "contrast_frame"},
                    {"stored2", "contrast_frame"},    {"active1", "control_selection"}, {"active2", "control_selection"},
                    {"clicked1", "value_bar"},        {"clicked2", "value_bar"}};
    // Refers to the colours by attribute name, so it follows add_attrs.
    for (const auto& f : followed)
        class_parameter_register_default_color(c, gensym(f.attr), gensym(f.colour));
    s_jpreset_class = c;
}

QOR_END_C
