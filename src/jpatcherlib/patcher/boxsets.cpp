// Sets of boxes. A patcher's temporary mark is 0 or one bit; each user
// doubles it (push), clears that bit on every box, marks, works and halves it
// again (pop), so an outer user's lower bit survives. Each box keeps its mark
// word in its extension store; each cord has a mark flag. Filters keep the
// passing object atoms at the front of the caller's array, in order.
//
// Main thread.
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Interned once and kept in a static, since the marking loops look the mark word up at least once
// per box.
t_symbol* sym_markword()
{
    static t_symbol* const s = gensym("##jbox_tempmark##");
    return s;
}

// Reads a box's mark word from its extension store. A null box, or one with no entry yet, counts
// as 0, so unmarked boxes need no setup.
t_atom_long markword(t_jbox* b)
{
    t_atom_long v = 0;
    if (b && object_obex_lookuplong(b, sym_markword(), &v) != QOR_ERR_NONE)
        v = 0;
    return v;
}

// Replaces the whole word, not one bit: callers working at one nesting level must read the word
// first and change only their own bit.
void set_markword(t_jbox* b, t_atom_long v)
{
    if (!b)
        return;
    if (v == 0 && markword(b) == 0)
        return;   // no entry needed for an unmarked box
    object_obex_storelong(b, sym_markword(), v);
}

// A snapshot of the patcher's box list, in list order. The pointers are borrowed, so a box freed
// while the vector is in use leaves a dangling entry.
std::vector<t_jbox*> boxes_of(t_jpatcher* p)
{
    std::vector<t_jbox*> v;
    if (!p)
        return v;
    for (void* x : jpatcher_list_items(p->p_boxes))
        v.push_back(static_cast<t_jbox*>(x));
    return v;
}

std::vector<t_jpatchline*> lines_of(t_jpatcher* p)
{
    std::vector<t_jpatchline*> v;
    if (!p)
        return v;
    for (void* x : jpatcher_list_items(p->p_lines))
        v.push_back(static_cast<t_jpatchline*>(x));
    return v;
}

// Null for any atom that is not an object, which is how the callers here skip numbers and symbols
// in a caller's list. The casts are there because the atom accessors take non-const pointers.
t_object* obj_of(const t_atom* a)
{
    return atom_gettype(const_cast<t_atom*>(a)) == A_OBJ ? static_cast<t_object*>(atom_getobj(const_cast<t_atom*>(a)))
                                                         : nullptr;
}

// Keeps the atoms whose object passes, in order, at the front.
template <typename F>
t_errorcode filter(long* argc, t_atom* argv, F pass)
{
    if (!argc || (*argc > 0 && !argv))
        return QOR_ERR_GENERIC;
    long kept = 0;
    // kept never passes i, so a slot is overwritten only after it has been read. With atoms A, 5,
    // B and a test only B passes, B moves to slot 0 and the count becomes 1; the slots behind the
    // new count keep their old contents.
    for (long i = 0; i < *argc; ++i) {
        t_object* o = obj_of(argv + i);
        if (o && pass(o))
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return QOR_ERR_NONE;
}

// Object atoms for the given items, or null and 0 when there are none.
template <typename T>
t_errorcode hand_out(const std::vector<T*>& items, long* count, t_atom** out)
{
    *count = 0;
    *out = nullptr;
    if (items.empty())
        return QOR_ERR_NONE;
    // The array belongs to the caller, who releases it with sysmem_freeptr; the objects in it are
    // only pointed to. If this allocation fails, the outputs stay at null and 0.
    auto* av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_uint>(items.size() * sizeof(t_atom))));
    if (!av)
        return QOR_ERR_OUT_OF_MEM;
    for (size_t i = 0; i < items.size(); ++i)
        atom_setobj(av + i, items[i]);
    *count = static_cast<long>(items.size());
    *out = av;
    return QOR_ERR_NONE;
}

// Marks the given boxes at a nesting level of its own, then asks keep about each cord with two
// flags: whether its source (box1) is in the set, and whether its destination (box2) is. The cords
// come out in the patcher's line order, and the array is the caller's to free.
template <typename Keep>
t_errorcode connected_lines(t_jpatcher* p, long n, t_atom* boxes, long* count, t_atom** cords, Keep keep)
{
    if (!count || !cords)
        return QOR_ERR_GENERIC;
    if (!p)
        return QOR_ERR_GENERIC;
    // Push, clear, mark is a fixed order. Popping leaves bits behind on the boxes, so a level used
    // before still carries old marks until it is cleared.
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    jpatcher_box_marktemp(p, n, boxes);
    std::vector<t_jpatchline*> found;
    for (t_jpatchline* l : lines_of(p))
        if (keep(jpatcher_box_checktemp(p, l->box1) != 0, jpatcher_box_checktemp(p, l->box2) != 0))
            found.push_back(l);
    // The level is given back before the array is allocated, so a failed allocation cannot leave
    // the patcher one level too deep.
    jpatcher_box_poptemp(p);
    return hand_out(found, count, cords);
}

bool number_atom(const t_atom* a)
{
    return atom_gettype(const_cast<t_atom*>(a)) == A_LONG || atom_gettype(const_cast<t_atom*>(a)) == A_FLOAT;
}

// One object's attribute test.
bool queryattr_selector(t_object* o, t_symbol* attr, long op, long negate, long qargc, t_atom* qargv)
{
    long ac = 0;
    t_atom* av = nullptr;
    // An object whose attribute can't be read never passes, even with negate set: negation applies
    // only to a value that was read.
    if (object_attr_getvalueof(o, attr, &ac, &av) != QOR_ERR_NONE) {
        if (av)
            sysmem_freeptr(av);
        return false;
    }
    bool match = false;
    bool neg = negate != 0;
    // A value with a different number of atoms is no match, whatever the operator.
    if (ac == qargc) {
        // Operator 0 compares type and raw 8-byte value atom by atom, so the integer 1 and the
        // float 1.0 differ, and symbols are equal only when they are the same pointer. Two empty
        // lists match.
        if (op == 0) {
            match = true;
            for (long i = 0; i < ac; ++i)
                if (av[i].a_type != qargv[i].a_type || std::memcmp(&av[i].a_w, &qargv[i].a_w, 8) != 0)
                    match = false;
        } else if (op == -1 || op == 1) {
            // Operator 1 is computed as "not less than", so it includes equality: for value 5 and
            // query 5, less-than is false and the flipped negation turns that into a pass. With
            // negate also set the two flips cancel and it tests less-than again.
            if (op == 1)
                neg = !neg;
            if (ac > 1) {
                qor_error("jpatcher_queryattr: can't test array attr in this way");
            } else if (ac == 1 && atom_gettype(av) == A_FLOAT && number_atom(qargv)) {
                // The attribute's own type decides how both sides are read: as floats here, as
                // integers in the next branch.
                match = atom_getfloat(av) < atom_getfloat(qargv);
            } else if (ac == 1 && atom_gettype(av) == A_LONG && number_atom(qargv)) {
                match = atom_getlong(av) < atom_getlong(qargv);
            } else if (ac == 1) {
                qor_error("jpatcher_queryattr: not meaningful on this data type");
            }
        } else {
            qor_error("jpatcher_queryattr: unknown attr_op");
        }
    }
    if (av)
        sysmem_freeptr(av);
    return match != neg;
}

// Walks the cords from source to destination with an explicit stack, so long chains use no call
// depth. A box is pushed only when it goes from unmarked to marked, which ends the walk on loops:
// for A to B, B to C, C to A started at a marked A, it marks B and C and stops at A.
void markconnected(t_jpatcher* p, t_jbox* from, const std::vector<t_jpatchline*>& lines)
{
    std::vector<t_jbox*> stack{from};
    while (!stack.empty()) {
        t_jbox* b = stack.back();
        stack.pop_back();
        for (t_jpatchline* l : lines) {
            // Any nonzero word counts as visited, so the caller must have cleared every box
            // beforehand.
            if (l->box1 != b || !l->box2 || markword(l->box2))
                continue;
            set_markword(l->box2, 1);
            stack.push_back(l->box2);
        }
    }
    (void)p;
}

}  // namespace

QOR_BEGIN_C

t_errorcode jpatcher_baglines_m(t_jpatcher* p, t_jbox* b, long* count, t_atom** dicts)
{
    return jpatcher_baglines(p, b, count, dicts);
}

t_errorcode jpatcher_findconnected_m(t_jpatcher* p, long n, t_atom* monikers, long* count, t_atom** boxes)
{
    return jpatcher_findconnected(p, n, monikers, count, boxes);
}

t_errorcode jpatcher_getneighbors_m(t_jpatcher* p, t_jbox* b, long flags, long max, t_symbol** excluded, long* count,
                           t_atom** boxes)
{
    return jpatcher_getneighbors(p, b, flags, max, excluded, count, boxes);
}


// ---------------------------------------------------------------------------
// Marks

void jpatcher_box_pushtemp(t_jpatcher* p)
{
    // Opens a nesting level: the mark goes 0, 1, 2, 4 and so on. It does not clear the new bit on
    // the boxes, which is the caller's next step.
    if (p)
        p->p_tempmark = p->p_tempmark ? p->p_tempmark * 2 : 1;
}

void jpatcher_box_poptemp(t_jpatcher* p)
{
    // Integer halving returns 4 to 2, 2 to 1 and 1 to 0, and a mark of 0 stays 0. Every push needs
    // one pop on each way out.
    if (p)
        p->p_tempmark /= 2;
}

void jbox_cleartemp(t_jbox* b, t_jpatcher* p)
{
    // Drops only the current level's bit: with a mark of 2, a word of 3 becomes 1 and the outer
    // level still sees its box. At level 0 nothing changes.
    if (b && p)
        set_markword(b, markword(b) & ~p->p_tempmark);
}

void jpatcher_box_cleartemp(t_jpatcher* p)
{
    for (t_jbox* b : boxes_of(p))
        jbox_cleartemp(b, p);
}

void jpatcher_box_marktemp(t_jpatcher* p, long argc, t_atom* argv)
{
    if (!p)
        return;
    // With no level open the mark is 0, and setting it would change no box.
    if (p->p_tempmark == 0) {
        bug("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!");
        return;
    }
    // Atoms that lead to no box of the patcher are passed over. Marks add up over several calls,
    // since nothing is cleared here.
    for (long i = 0; argv && i < argc; ++i)
        if (t_jbox* b = jpatcher_boxfromatom(p, argv + i))
            set_markword(b, markword(b) | p->p_tempmark);
}

long jpatcher_box_checktemp(t_jpatcher* p, t_jbox* b)
{
    if (!p || !b)
        return 0;
    // Looks at the innermost level only; a box marked just by an outer user answers 0, as does
    // every box when no level is open.
    return (markword(b) & p->p_tempmark) ? 1 : 0;
}

void jpatcher_box_settemp(t_jpatcher* p, t_jbox* b, long flag)
{
    if (!p || !b)
        return;
    const t_atom_long w = markword(b);
    set_markword(b, flag ? (w | p->p_tempmark) : (w & ~p->p_tempmark));
}

void jbox_counttemp(t_jbox* b, long* counter)
{
    // Uses the box's own patcher for the current level and adds to the counter, so the caller sets
    // it to 0 before the first box.
    if (b && counter && jpatcher_box_checktemp(b->b_patcher, b))
        ++*counter;
}

void jpatchline_cleartemp(t_jpatchline* l)
{
    // A cord has a single flag instead of a bit per level, so cord marks do not nest: a second
    // user clears the marks of the first.
    if (l)
        l->mark = 0;
}

void jpatchline_counttemp(t_jpatchline* l, long* counter)
{
    if (l && counter && l->mark)
        ++*counter;
}

void jpatcher_patchline_cleartemp(t_jpatcher* p)
{
    for (t_jpatchline* l : lines_of(p))
        jpatchline_cleartemp(l);
}

void jpatcher_patchline_marktemp(t_jpatcher* p, long argc, t_atom* argv)
{
    if (!p)
        return;
    const std::vector<t_jpatchline*> lines = lines_of(p);
    for (long i = 0; argv && i < argc; ++i) {
        t_object* o = obj_of(argv + i);
        if (!o)
            continue;
        // The atom may hold a moniker, so it is resolved before being compared by address with the
        // cords. One that resolves to nothing equals no cord and marks none.
        t_object* named = jpatcher_objectformoniker(p, o);
        for (t_jpatchline* l : lines)
            if (&l->l_ob == named)
                l->mark = 1;
    }
}

t_errorcode jpatcher_excludemarkedboxes(t_jpatcher* p, long* argc, t_atom* argv)
{
    if (!p)
        return QOR_ERR_GENERIC;
    // Works at the level the caller has open. Objects that are not boxes stay in the list; atoms
    // that hold no object are dropped by the filter.
    return filter(argc, argv, [&](t_object* o) {
        return !(jbox_isbox(o) && jpatcher_box_checktemp(p, reinterpret_cast<t_jbox*>(o)));
    });
}

t_errorcode jpatcher_excludeboxes(t_jpatcher* p, long nexcl, t_atom* excl, long* argc, t_atom* argv)
{
    if (!p || !argc || (nexcl > 0 && !excl))
        return QOR_ERR_GENERIC;
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    jpatcher_box_marktemp(p, nexcl, excl);
    // The error is held until after the pop, so the level is closed when the filter refuses its
    // arguments too.
    const t_errorcode err = jpatcher_excludemarkedboxes(p, argc, argv);
    jpatcher_box_poptemp(p);
    return err;
}

// ---------------------------------------------------------------------------
// Cords of a set

t_errorcode jpatcher_getfullyconnectedlines(t_jpatcher* p, long n, t_atom* boxes, long* count, t_atom** cords)
{
    return connected_lines(p, n, boxes, count, cords, [](bool src, bool dst) { return src && dst; });
}

t_errorcode jpatcher_getsemiconnectedlines(t_jpatcher* p, long n, t_atom* boxes, long* count, t_atom** cords)
{
    return connected_lines(p, n, boxes, count, cords, [](bool src, bool dst) { return src || dst; });
}

// Makes one dictionary per cord, of the form "patchline" holding the cord's own entries. Slot i of
// the result belongs to moniker i, so the array always has count slots, and the caller owns it.
t_errorcode jpatcher_linestodictionaries(t_jpatcher* p, long count, t_atom* monikers, t_atom** out)
{
    if (!out || (count > 0 && !monikers))
        return QOR_ERR_GENERIC;
    *out = nullptr;
    if (count <= 0)
        return QOR_ERR_NONE;
    // Cleared memory matters here: a moniker that names no cord of this patcher, or whose
    // dictionaries can't be made, leaves its slot zeroed instead of shifting the later ones.
    auto* av = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_uint>(count) * sizeof(t_atom)));
    if (!av)
        return QOR_ERR_GENERIC;
    const std::vector<t_jpatchline*> lines = lines_of(p);
    static t_symbol* const s_patchline = QOR_CSYM(patchline);
    for (long i = 0; i < count; ++i) {
        t_object* o = obj_of(monikers + i);
        t_object* named = o ? jpatcher_objectformoniker(p, o) : nullptr;
        auto it = std::find_if(lines.begin(), lines.end(), [&](t_jpatchline* l) { return &l->l_ob == named; });
        if (it == lines.end())
            continue;
        t_dictionary* inner = dictionary_new();
        t_dictionary* outer = inner ? dictionary_new() : nullptr;
        if (!outer) {
            // The inner dictionary is not yet inside an outer one, so it has to be freed here.
            if (inner)
                object_free(inner);
            continue;
        }
        jpatchline_appendtodictionary(*it, inner);
        dictionary_appenddictionary(outer, s_patchline, reinterpret_cast<t_object*>(inner));
        atom_setobj(av + i, outer);
    }
    *out = av;
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_baglines(t_jpatcher* p, t_jbox* b, long* count, t_atom** dicts)
{
    if (!p || !b || !count || !dicts)
        return QOR_ERR_GENERIC;
    *count = 0;
    *dicts = nullptr;
    t_atom box;
    atom_setobj(&box, b);
    long n = 0;
    t_atom* cords = nullptr;
    // A set of one box: every cord that enters or leaves it qualifies, and a cord from the box to
    // itself appears once.
    t_errorcode err = jpatcher_getsemiconnectedlines(p, 1, &box, &n, &cords);
    if (err != QOR_ERR_NONE || n == 0)
        return err;
    err = jpatcher_linestodictionaries(p, n, cords, dicts);
    sysmem_freeptr(cords);
    // The count includes slots left zeroed, and stays 0 on failure, so count and array agree.
    if (err == QOR_ERR_NONE)
        *count = n;
    return err;
}

// ---------------------------------------------------------------------------
// Filters

t_errorcode jpatcher_apply_selector(t_jpatcher* p, t_jpatcher_selectorfn fn, void* data, long* argc, t_atom* argv)
{
    if (!p || !fn)
        return QOR_ERR_GENERIC;
    // The callback runs once for each object atom, in list order, and a nonzero answer keeps it.
    return filter(argc, argv, [&](t_object* o) { return fn(o, data) != 0; });
}

t_errorcode jpatcher_understands(t_jpatcher* p, t_symbol* msg, long* argc, t_atom* argv)
{
    if (!p || !msg)
        return QOR_ERR_GENERIC;
    // Only looks the method up; the message is not sent.
    return filter(argc, argv, [&](t_object* o) { return zgetfn(o, msg) != nullptr; });
}

t_errorcode jpatcher_queryattr(t_jpatcher* p, t_symbol* attr, long op, long negate, long qargc, t_atom* qargv,
                               long* argc, t_atom* argv)
{
    if (!p || !attr || (qargc > 0 && !qargv))
        return QOR_ERR_GENERIC;
    return filter(argc, argv, [&](t_object* o) { return queryattr_selector(o, attr, op, negate, qargc, qargv); });
}

t_errorcode jpatcher_ptintersectsboxrect(t_jpatcher* p, t_pt* pt, t_symbol* rectname, long* argc, t_atom* argv)
{
    if (!p || !pt || !rectname)
        return QOR_ERR_GENERIC;
    // Objects that are not boxes are dropped, unlike in the exclusion filters, which keep them.
    return filter(argc, argv, [&](t_object* o) {
        return jbox_isbox(o) && jbox_intersectspt(reinterpret_cast<t_jbox*>(o), rectname, *pt);
    });
}

t_errorcode jpatcher_rectintersectsboxrect(t_jpatcher* p, t_rect* r, t_symbol* rectname, long* argc, t_atom* argv)
{
    if (!p || !r || !rectname)
        return QOR_ERR_GENERIC;
    return filter(argc, argv, [&](t_object* o) {
        return jbox_isbox(o) && jbox_intersectsrect(reinterpret_cast<t_jbox*>(o), rectname, *r);
    });
}

t_errorcode jpatcher_inletcanconnect(t_jpatcher* p, t_object* box, long n, long* argc, t_atom* argv)
{
    if (!p || !jbox_isbox(box))
        return QOR_ERR_GENERIC;
    // The fixed box goes first and the candidate from the list second; n is handed on unchanged.
    return filter(argc, argv, [&](t_object* o) {
        return jbox_isbox(o) &&
               jbox_inletcanconnect(reinterpret_cast<t_jbox*>(box), reinterpret_cast<t_jbox*>(o), n);
    });
}

t_errorcode jpatcher_outletcanconnect(t_jpatcher* p, t_object* box, long n, long* argc, t_atom* argv)
{
    if (!p || !jbox_isbox(box))
        return QOR_ERR_GENERIC;
    return filter(argc, argv, [&](t_object* o) {
        return jbox_isbox(o) &&
               jbox_outletcanconnect(reinterpret_cast<t_jbox*>(box), reinterpret_cast<t_jbox*>(o), n);
    });
}

t_errorcode atom_copyargv(long argc, t_atom* argv, t_atom** dst)
{
    if (argc == 0)
        return QOR_ERR_NONE;
    if (argc < 0 || !argv || !dst)
        return QOR_ERR_GENERIC;
    // A null *dst asks for a new block, which the caller then frees with sysmem_freeptr. A block
    // already there must hold argc atoms and must not overlap the source, because it is neither
    // measured nor resized.
    if (!*dst) {
        *dst = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_uint>(argc) * sizeof(t_atom)));
        if (!*dst)
            return QOR_ERR_GENERIC;
    }
    std::memcpy(*dst, argv, static_cast<size_t>(argc) * sizeof(t_atom));
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Downstream, neighbours, dictionary query

t_errorcode jpatcher_findconnected(t_jpatcher* p, long n, t_atom* monikers, long* count, t_atom** boxes)
{
    if (!p || !count || !boxes)
        return QOR_ERR_GENERIC;
    // A patcher without cords returns success with count and boxes untouched, so the caller sets
    // both beforehand.
    if (!p->p_lines)
        return QOR_ERR_NONE;
    const std::vector<t_jbox*> all = boxes_of(p);
    // Uses the whole mark word as a visited flag, not one level's bit, and resets it on every box.
    // Call it outside any push and pop pair, as outer marks do not survive.
    for (t_jbox* b : all)
        set_markword(b, 0);
    std::vector<t_jbox*> starts;
    for (long i = 0; monikers && i < n; ++i) {
        t_object* o = obj_of(monikers + i);
        t_object* named = o ? jpatcher_objectformoniker(p, o) : nullptr;
        // A box of another patcher is refused because only this patcher's boxes are cleared and
        // collected.
        if (!jbox_isbox(named) || reinterpret_cast<t_jbox*>(named)->b_patcher != p)
            continue;
        auto* b = reinterpret_cast<t_jbox*>(named);
        set_markword(b, 1);
        starts.push_back(b);
    }
    const std::vector<t_jpatchline*> lines = lines_of(p);
    // All starts are marked before the first walk, so a start that lies downstream of another is
    // not walked twice. The starts themselves are part of the result.
    for (t_jbox* b : starts)
        markconnected(p, b, lines);
    std::vector<t_jbox*> found;
    // Collecting over the box list gives the patcher's box order, not the order of discovery, and
    // names each box once even when a start was given twice.
    for (t_jbox* b : all) {
        if (markword(b)) {
            found.push_back(b);
            set_markword(b, 0);
        }
    }
    p->p_tempmark = 0;
    return hand_out(found, count, boxes);
}

t_errorcode jpatcher_getneighbors(t_jpatcher* p, t_jbox* box, long flags, long max, t_symbol** excluded, long* count,
                                  t_atom** boxes)
{
    if (!p || !box || !count || !boxes)
        return QOR_ERR_GENERIC;
    const t_rect& r = box->b_patching_rect;
    // Measures from the middle of the box's bottom edge to the middle of the other's top edge, as
    // horizontal plus vertical distance. A box at 100, 50 sized 60 by 20 gives the point 130, 70;
    // another at 110, 100 with width 40 has its top middle at 130, 100, so the distance is 30.
    // Distances are absolute, so boxes higher up count too.
    const double rx = r.x + r.width / 2, ry = r.y + r.height;
    std::vector<t_jbox*> held;
    std::vector<double> dist;
    for (t_jbox* b : boxes_of(p)) {
        if (b == box)
            continue;
        // Bit 1 of flags lets in boxes that have no inlets.
        if (!(flags & 1) && jbox_numinlets(b) == 0)
            continue;
        bool skip = false;
        // The list of excluded class names ends at a null or at the empty symbol.
        for (long i = 0; excluded && excluded[i] && excluded[i] != ps_empty; ++i)
            if (jbox_getclassname(b) == excluded[i])
                skip = true;
        if (skip)
            continue;
        const t_rect& o = b->b_patching_rect;
        const double d = std::fabs(o.x + o.width / 2 - rx) + std::fabs(o.y - ry);
        if (static_cast<long>(held.size()) < max) {
            held.push_back(b);
            dist.push_back(d);
            continue;
        }
        // With max boxes held, the farthest one that is farther than the newcomer gives way.
        // Holding distances 10 and 40, a box at 25 replaces the 40 and one at 50 is dropped; on a
        // tie the box already held stays. The result is therefore not sorted by distance.
        long far = -1;
        for (size_t i = 0; i < held.size(); ++i)
            if (dist[i] > d && (far < 0 || dist[i] > dist[static_cast<size_t>(far)]))
                far = static_cast<long>(i);
        if (far >= 0) {
            held[static_cast<size_t>(far)] = b;
            dist[static_cast<size_t>(far)] = d;
        }
    }
    return hand_out(held, count, boxes);
}

t_errorcode jpatcher_dictionary_query(t_dictionary* d, void*, t_symbol** required, t_symbol** optional, long* count,
                                      t_atom** dicts)
{
    if (!count || !dicts)
        return QOR_ERR_GENERIC;
    *count = 0;
    *dicts = nullptr;
    t_object* pd = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // Expects a dictionary with a "patcher" entry that has a "boxes" list; anything else is an
    // error, while a list in which no box qualifies is a success with 0 results.
    if (!d || dictionary_getdictionary(d, ps_patcher, &pd) != QOR_ERR_NONE || !pd ||
        dictionary_getatoms(reinterpret_cast<t_dictionary*>(pd), ps_boxes, &ac, &av) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    static t_symbol* const s_inst = QOR_CSYM(instance_attributes);
    std::vector<t_dictionary*> taken;
    for (long i = 0; i < ac; ++i) {
        t_object* e = obj_of(av + i);
        if (!e || object_classname(e) != QOR_CSYM(dictionary))
            continue;
        t_object* bo = nullptr;
        if (dictionary_getdictionary(reinterpret_cast<t_dictionary*>(e), ps_box, &bo) != QOR_ERR_NONE || !bo)
            continue;
        auto* bd = reinterpret_cast<t_dictionary*>(bo);
        t_object* io = nullptr;
        // A box need not have instance attributes; io then stays null and only the box's own
        // entries are searched.
        dictionary_getdictionary(bd, s_inst, &io);
        auto* id = reinterpret_cast<t_dictionary*>(io);
        bool all = true;
        // Each required key must be in the box dictionary or in its instance attributes. A null or
        // empty list requires nothing, so every box entry passes.
        for (long k = 0; required && required[k]; ++k)
            if (!dictionary_hasentry(bd, required[k]) && !(id && dictionary_hasentry(id, required[k])))
                all = false;
        if (!all)
            continue;
        t_dictionary* out = dictionary_new();
        if (!out)
            continue;
        for (t_symbol** keys : {required, optional}) {
            for (long k = 0; keys && keys[k]; ++k) {
                // Keys are copied one at a time, each as a null-terminated list of its own, so
                // that the box's entry can win over an instance attribute of the same name.
                // Optional keys found in neither place are left out.
                t_symbol* one[2] = {keys[k], nullptr};
                if (dictionary_hasentry(bd, keys[k]))
                    dictionary_copyentries(bd, out, one);
                else if (id && dictionary_hasentry(id, keys[k]))
                    dictionary_copyentries(id, out, one);
            }
        }
        taken.push_back(out);
    }
    const t_errorcode err = hand_out(taken, count, dicts);
    // Without an array to carry them the new dictionaries would have no owner, so they are freed
    // here.
    if (err != QOR_ERR_NONE)
        for (t_dictionary* t : taken)
            object_free(t);
    return err;
}

QOR_END_C
