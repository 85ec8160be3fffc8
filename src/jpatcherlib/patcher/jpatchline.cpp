// Patch cords: the class "jpatchline". A cord joins one outlet of a box to
// one inlet of another box of the same patcher and owns that kernel
// connection; it keeps its midpoints (patcher coordinates), its colour and
// flags, writes and reads its entry of a patcher dictionary, and announces
// every change to the patcher's views as a cord notice.
//
// Main thread. A cord whose box was freed on another thread is "orphaned":
// its connection was removed at once and it is freed when the patcher's
// queued "free" notice runs; it never touches the gone box again.
#include "core/object/class_methods.h"
#include "core/object/attr_decl.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "core/object/prelude.h"
#include "core/sched/critical_region.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/sidecolours.h"
#include "qor/qor.h"

namespace {

// Null until jpatchline_initclass has registered the class; jpatchline_new allocates from it, so
// the class must be set up before the first cord is made.
t_class* s_jpatchline_class = nullptr;
// Cords orphaned and not yet freed, in every patcher: while there are any, a
// box's "free" notice walks all cords of its patcher (it frees them too).
std::atomic<long> s_orphans{0};
// Zeroed until jpatchline_setdrawhooks fills it, so a hook is tested before it is called and cords
// work without any drawing code installed.
t_jpatchline_drawhooks s_drawhooks {};

// Called when the choice may have changed: at the end of construction, after a successful plug-in
// and when "defpaintmethod" is set.
void choose_paintmethod(t_jpatchline* l)
{
    if (s_drawhooks.choose_paintmethod)
        s_drawhooks.choose_paintmethod(l);
}

// --- the trail of midpoints ------------------------------------------------------

struct Trail {
    // Pairs in use; it stays at or below capacity. The cord stores the block in a double* field,
    // so trail() casts it back to this layout.
    t_int64 count;
    t_int64 capacity;
    // Declared with one element but allocated with 2 * capacity of them: midpoint i has its x at
    // pts[2 * i] and its y at pts[2 * i + 1].
    double pts[1];   // capacity (x, y) pairs
};

Trail* trail_new(t_int64 capacity)
{
    // Two counters, then two doubles per point: a capacity of 10 takes 16 + 160 = 176 bytes. The
    // block is cleared, so count starts at 0.
    const size_t bytes = sizeof(t_int64) * 2 + sizeof(double) * 2 * static_cast<size_t>(capacity);
    auto* t = reinterpret_cast<Trail*>(sysmem_newptrclear(static_cast<t_ptr_int>(bytes)));
    if (t)
        t->capacity = capacity;
    return t;
}

inline Trail* trail(t_jpatchline* l)
{
    return reinterpret_cast<Trail*>(l->trail);
}

// A cord without midpoints may have no trail at all, so code asks for the count here first; px and
// py dereference the trail unchecked and need an index below this count.
inline t_int64 count_of(t_jpatchline* l)
{
    return l->trail ? trail(l)->count : 0;
}

inline double& px(t_jpatchline* l, t_int64 i)
{
    return trail(l)->pts[2 * i];
}

inline double& py(t_jpatchline* l, t_int64 i)
{
    return trail(l)->pts[2 * i + 1];
}

inline t_jpatchline* jl(void* x)
{
    return static_cast<t_jpatchline*>(x);
}

// To be called after the points or the connection have been altered, since it drops the cached
// path as well as telling the views.
void changed(t_jpatchline* l)
{
    jpatchline_notifychanged(l);
}

void notice(t_jpatchline* l, t_symbol* s)
{
    // A cord without a patcher has no views to tell, so the notice is dropped.
    if (l->patcher)
        jpatcher_linenotify(l->patcher, &l->l_ob, s);
}

bool room(long* ac, t_atom** av, long n)
{
    char alloc = 0;
    // The array is tested as well as the result, because the getters write their atoms through it
    // straight away.
    return atom_alloc_array(n, ac, av, &alloc) == QOR_ERR_NONE && *av;
}

// Straightening of the end midpoints (fixed 6-pixel tolerance, no notice).
void straighten_ends(t_jpatchline* l)
{
    // With fewer than two midpoints there is no segment between midpoints to line up, and the
    // flags stay as they were.
    const t_int64 n = count_of(l);
    if (n < 2)
        return;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    // A level segment between the first two midpoints stays level when its first point slides
    // sideways, so that point can go right under the outlet, however far away it was.
    if (py(l, 0) == py(l, 1))
        px(l, 0) = sx;
    // Without a source box the start point is midpoint 0 itself, so the second midpoint is the one
    // worth measuring.
    double c = l->box1 ? px(l, 0) : px(l, 1);
    // The bounds are exclusive. With the outlet at x = 100 a midpoint at 104 lies between 94 and
    // 106, so the flag is set and the point goes to 100; one at 106 is left alone and clears the
    // flag.
    if (sx - 6 < c && c < sx + 6) {
        l->straightstart = 1;
        px(l, 0) = sx;
    } else {
        l->straightstart = 0;
    }
    // The same steps for the other end, with the last two midpoints and the inlet.
    if (py(l, n - 1) == py(l, n - 2))
        px(l, n - 1) = ex;
    c = l->box2 ? px(l, n - 1) : px(l, n - 2);
    if (ex - 6 < c && c < ex + 6) {
        l->straightend = 1;
        px(l, n - 1) = ex;
    } else {
        l->straightend = 0;
    }
}

// Unlike straighten_ends this measures nothing: it trusts the straightstart and straightend flags
// and pulls the points back under the ends, which is what a cord needs after one of its boxes
// moved.
void straighten(t_jpatchline* l, bool notify)
{
    const t_int64 n = count_of(l);
    if (n < 2)
        return;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    // With a source box midpoint 0 follows the outlet. Without one midpoint 0 is the start point,
    // so midpoint 1 is brought in line with it.
    if (l->straightstart)
        px(l, l->box1 ? 0 : 1) = sx;
    if (l->straightend)
        px(l, l->box2 ? n - 1 : n - 2) = ex;
    // The caller can ask for silence; with neither flag set nothing was moved and there is nothing
    // to tell.
    if (notify && (l->straightstart || l->straightend))
        changed(l);
}

// One midpoint with snapping against its reference point.
t_errorcode set_midpoint_snapped(t_jpatchline* l, t_int64 index, double x, double y)
{
    const t_int64 n = count_of(l);
    if (n <= 0)
        return QOR_ERR_GENERIC;
    // Any index outside the trail means the last midpoint, so with 3 midpoints both -1 and 7
    // address number 2.
    if (index < 0 || index >= n)
        index = n - 1;
    // A threshold of 0 or less turns snapping off and the point is stored exactly as given.
    if (l->straightthresh > 0) {
        double rx = 0, ry = 0;
        // The reference is the point before this one on the cord. The first midpoint uses the
        // outlet, or without a source box the point after it.
        if (index > 0) {
            rx = px(l, index - 1);
            ry = py(l, index - 1);
        } else if (l->box1) {
            jpatchline_getstartpoint(l, &rx, &ry);
        } else if (n >= 2) {
            rx = px(l, 1);
            ry = py(l, 1);
        } else {
            jpatchline_getendpoint(l, &rx, &ry);
        }
        const double dx = std::fabs(rx - x), dy = std::fabs(ry - y);
        // The smaller distance decides which way to snap. With a threshold of 6 and a reference of
        // (100, 50), the point (130, 53) is 30 across and 3 down, so it becomes (130, 50); (104,
        // 90) becomes (100, 90).
        if (dx > dy) {
            // The first midpoint of a cord with a source box is not levelled with the outlet: that
            // would make the cord leave its box sideways.
            if (l->straightthresh >= dy && !(index == 0 && l->box1))
                y = ry;
        } else if (l->straightthresh >= dx) {
            x = rx;
        }
    }
    px(l, index) = x;
    py(l, index) = y;
    return QOR_ERR_NONE;
}

// Cords' colours: a cord made in a patcher whose cord colour was never changed
// keeps it and holds no entry.
qor::jpatcher::SideColours& cord_colours()
{
    static auto* colours = new qor::jpatcher::SideColours(t_jrgba{0.2, 0.2, 0.2, 1});   // lives for the process
    return *colours;
}

bool same_color(const t_jrgba& a, const t_jrgba& b)
{
    // colours pass through single precision on their way in: compare at that precision
    auto near = [](double x, double y) { return std::fabs(x - y) < 1e-6; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) && near(a.alpha, b.alpha);
}

// --- attributes ------------------------------------------------------------------

using getfn = t_errorcode (*)(t_jpatchline*, t_object*, long*, t_atom**);
using setfn = t_errorcode (*)(t_jpatchline*, t_object*, long, t_atom*);

using qor::add_attr;

// Shared getter for "startpoint" and "endpoint". The result of fn is not looked at: an end that
// can't be found reads as 0 0, because end_point clears the coordinates before it looks.
t_errorcode get_point(t_errorcode (*fn)(t_jpatchline*, double*, double*), t_jpatchline* l, long* ac, t_atom** av)
{
    double x = 0, y = 0;
    fn(l, &x, &y);
    if (!room(ac, av, 2))
        return QOR_ERR_GENERIC;
    atom_setfloat(*av, x);
    atom_setfloat(*av + 1, y);
    *ac = 2;
    return QOR_ERR_NONE;
}

t_errorcode get_one(long* ac, t_atom** av, const t_atom& value)
{
    if (!room(ac, av, 1))
        return QOR_ERR_GENERIC;
    **av = value;
    *ac = 1;
    return QOR_ERR_NONE;
}

t_atom long_atom(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_atom obj_atom(void* o)
{
    t_atom a;
    atom_setobj(&a, static_cast<t_object*>(o));
    return a;
}

t_errorcode set_midpoints(t_jpatchline* l, t_object*, long ac, t_atom* av)
{
    if (!l || ac < 0 || (ac > 0 && !av))
        return QOR_ERR_GENERIC;
    // Atoms are taken in pairs and an odd one at the end is ignored: 5 atoms give 2 midpoints.
    const t_int64 n = ac / 2;
    if (n > 0 && (!l->trail || trail(l)->capacity < n)) {
        // The old points are not copied, as the loop below writes all n of them. At least 10 pairs
        // are reserved, so a few later insertions need no new block, and the old trail is freed
        // after the new one exists, so running out of memory leaves the cord as it was.
        Trail* t = trail_new(std::max<t_int64>(n, 10));
        if (!t)
            return QOR_ERR_OUT_OF_MEM;
        sysmem_freeptr(l->trail);
        l->trail = reinterpret_cast<double*>(t);
    }
    // The patcher's offset is added to the given pairs, so what is stored is in the patcher's own
    // coordinates.
    double ox = 0, oy = 0;
    jpatcher_getoffset(l->patcher, &ox, &oy);
    // The count has to be set before the loop, because set_midpoint_snapped refuses an empty trail
    // and turns an index past the count into the last one. With n = 0 this is what empties the
    // trail; its memory is kept.
    if (l->trail)
        trail(l)->count = n;
    // Going upwards matters: from the second point on, a point snaps against its predecessor,
    // which has by then been snapped itself.
    for (t_int64 i = 0; i < n; ++i)
        set_midpoint_snapped(l, i, atom_getfloat(av + 2 * i) + ox, atom_getfloat(av + 2 * i + 1) + oy);
    straighten_ends(l);
    // One notice for the whole list, which is why the loop uses the silent set_midpoint_snapped
    // and not jpatchline_setmidpoint.
    changed(l);
    return QOR_ERR_NONE;
}

t_errorcode get_midpoints(t_jpatchline* l, t_object*, long* ac, t_atom** av)
{
    const t_int64 n = count_of(l);
    if (n == 0) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    if (!room(ac, av, static_cast<long>(2 * n)))
        return QOR_ERR_GENERIC;
    for (t_int64 i = 0; i < n; ++i) {
        atom_setfloat(*av + 2 * i, px(l, i));
        atom_setfloat(*av + 2 * i + 1, py(l, i));
    }
    *ac = static_cast<long>(2 * n);
    return QOR_ERR_NONE;
}

t_errorcode get_allpoints(t_jpatchline* l, t_object*, long* ac, t_atom** av)
{
    const t_int64 n = count_of(l);
    // An end counts when its box is known; otherwise it is already among the midpoints. Two
    // midpoints and both boxes give 4 + 2 + 2 = 8 atoms.
    const long total = static_cast<long>(2 * n + (l->box1 ? 2 : 0) + (l->box2 ? 2 : 0));
    if (total == 0) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    if (!room(ac, av, total))
        return QOR_ERR_GENERIC;
    long k = 0;
    double x = 0, y = 0;
    if (l->box1) {
        // The result is not checked: if the box can't place its outlet the pair is written as 0 0,
        // which keeps the number of atoms equal to total.
        jpatchline_getstartpoint(l, &x, &y);
        atom_setfloat(*av + k++, x);
        atom_setfloat(*av + k++, y);
    }
    for (t_int64 i = 0; i < n; ++i) {
        atom_setfloat(*av + k++, px(l, i));
        atom_setfloat(*av + k++, py(l, i));
    }
    if (l->box2) {
        jpatchline_getendpoint(l, &x, &y);
        atom_setfloat(*av + k++, x);
        atom_setfloat(*av + k++, y);
    }
    *ac = k;
    return QOR_ERR_NONE;
}

t_errorcode set_color(t_jpatchline* l, t_object*, long ac, t_atom* av)
{
    // Red, green and blue are required; a fourth atom is passed on and further ones are ignored.
    if (!l || ac < 3 || !av)
        return QOR_ERR_GENERIC;
    t_jrgba c{};
    atomstojrgba(std::min(ac, 4L), av, &c);
    if (!cord_colours().set(l, c))
        return QOR_ERR_OUT_OF_MEM;
    // Setting the patcher's own default colour clears customcolor again, and
    // jpatchline_appendtodictionary may then leave the colour out of the saved cord.
    t_jrgba def{};
    jpatcher_getdefaultcolor(l->patcher, &def);
    l->customcolor = !same_color(c, def);
    notice(l, ps_color);
    return QOR_ERR_NONE;
}

t_errorcode get_color(t_jpatchline* l, t_object*, long* ac, t_atom** av)
{
    if (!room(ac, av, 4))
        return QOR_ERR_GENERIC;
    t_jrgba c = cord_colours().get(l);
    jrgbatoatoms(&c, *av);
    *ac = 4;
    return QOR_ERR_NONE;
}

t_errorcode set_hidden(t_jpatchline* l, t_object*, long ac, t_atom* av)
{
    if (!l || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    l->hidden = atom_getlong(av) != 0;
    notice(l, ps_hidden);
    return QOR_ERR_NONE;
}

t_errorcode set_editactive(t_jpatchline* l, t_object*, long ac, t_atom* av)
{
    if (!l || ac < 1 || !av)
        return QOR_ERR_GENERIC;
    // Reduced to 0 or 1 first, so that 1 followed by 5 counts as no change and sends no notice.
    // Views hear a real change as a colour notice.
    const char v = atom_getlong(av) != 0;
    if (v != l->editactive) {
        l->editactive = v;
        notice(l, ps_color);
    }
    return QOR_ERR_NONE;
}

t_errorcode set_disabled(t_jpatchline* l, t_object*, long ac, t_atom* av)
{
    if (!l)
        return QOR_ERR_GENERIC;
    // Without a value the cord is enabled.
    const char v = (ac > 0 && av) ? (atom_getlong(av) != 0) : 0;
    if (v == l->disabled)
        return QOR_ERR_NONE;
    // The flag is stored before the connection is touched because jpatchline_plugin, which may run
    // below, reads it to decide whether to connect. An orphaned cord keeps the flag and does
    // nothing more, since its connection is gone.
    l->disabled = v;
    if (l->orphaned)
        return QOR_ERR_NONE;
    // Disabling takes the kernel connection out but keeps the outlet and inlet pointers and the
    // connected flag, so enabling can put the same connection back.
    if (v) {
        if (l->outlet && l->inlet)
            outlet_rm(l->outlet, l->inlet);
    } else if (l->outlet && l->inlet) {
        outlet_add(l->outlet, l->inlet);
    } else {
        // The cord does not hold both of its kernel ends, so they are looked up afresh; with a box
        // missing the call fails and the flag alone has changed.
        jpatchline_plugin(l);
    }
    if (l->box1)
        if (auto* o = static_cast<t_outlet*>(jbox_getoutlet(l->box1, static_cast<long>(l->outletnum))))
            outlet_notify(o);
    return QOR_ERR_NONE;
}

// --- construction ------------------------------------------------------------------

// An end of a cord from two atoms: a box given as an object, a box id or a
// scripting name, then the index.
void read_end(t_jpatcher* p, long ac, t_atom* av, t_jbox** box, t_atom_long* index)
{
    *box = nullptr;
    *index = -1;
    // An end needs both its box and its index. The outputs were set to null and -1 above, so a
    // short list reads as a missing end.
    if (ac < 2 || !av)
        return;
    // The name first goes through the patcher's table of name changes, then it is tried as a box
    // id and last as a scripting name, so an id wins over an equal name.
    if (atom_gettype(av) == A_SYM) {
        t_symbol* id = jpatcher_getnamechange(p, atom_getsym(av));
        t_jbox* b = jpatcher_getboxfromid(p, id);
        if (!b)
            b = jpatcher_getnamedbox(p, id);
        *box = b;
    } else if (atom_gettype(av) == A_OBJ && jbox_isbox(jp_obj(av))) {
        *box = reinterpret_cast<t_jbox*>(jp_obj(av));
    }
    *index = atom_getlong(av + 1);
}

// Fills the free end of a cord and plugs it in. The constructor, which has stored both ends
// already, passes hasbox as false and gets the checks and the plug-in alone.
t_errorcode completeconnection(t_jpatchline* l, t_jbox* box, t_atom_long index, bool hasbox)
{
    if (l->connected) {
        qor_error("jpatchline_completeconnection: connection already completed.");
        return QOR_ERR_GENERIC;
    }
    if (hasbox && box) {
        // The given box takes the source end if that is free, otherwise the destination. A cord
        // begun at an outlet so gets its inlet here, and one begun at an inlet gets its outlet.
        if (l->box1) {
            l->box2 = box;
            l->inletnum = index;
        } else {
            l->box1 = box;
            l->outletnum = index;
        }
        // The patcher is told of the new end if the cord is already in its list; during
        // construction it is not linked yet.
        if (l->linked)
            jpatcher_cordends_changed(l->patcher, l);
    }
    if (l->box1 && l->box2) {
        // A bogus box may lack the inlet at this point, because jpatchline_plugin makes it on
        // demand; for other boxes a missing inlet refuses the cord.
        if (!jbox_getinlet(l->box2, static_cast<long>(l->inletnum)) && !l->box2->b_bogus) {
            object_error(&l->box2->b_ob, "patchcord inlet out of range: deleting patchcord");
            return QOR_ERR_GENERIC;
        }
        return jpatchline_plugin(l);
    }
    qor_error("jpatchline_completeeconnection: not enough information.");
    return QOR_ERR_GENERIC;
}

t_errorcode jpatchline_completeconnection_m(t_jpatchline* l, t_object* box, t_atom_long index)
{
    // Something that is not a box is passed on as null, so no end is filled and the error for
    // missing information follows, unless both ends were there already.
    return completeconnection(l, jbox_isbox(box) ? reinterpret_cast<t_jbox*>(box) : nullptr, index, true);
}

// Whether a saved value is what the new cord already holds (not hidden, not
// disabled, no midpoints): setting it would change nothing and only tell the
// patcher's views. Nothing is attached to a cord being made.
bool saved_value_held(t_jpatchline* l, t_symbol* key, long ac, const t_atom* av)
{
    // An empty saved list equals the absence of midpoints. For the other keys the value must be a
    // single integer 0: "hidden 0" on a new cord is held, "hidden 1" or a float is not. A colour
    // is never taken as held.
    if (key == ps_midpoints)
        return ac == 0 && count_of(l) == 0;
    if (ac != 1 || !av || atom_gettype(av) != A_LONG || atom_getlong(av) != 0)
        return false;
    if (key == ps_hidden)
        return l->hidden == 0;
    if (key == ps_disabled)
        return l->disabled == 0;
    return false;
}

// The entries of a saved cord's dictionary that making the cord reads, found
// in one walk over its entries instead of a lookup (or several) per key.
struct SavedCord {
    // These point at entries inside the dictionary, so they are good while that dictionary is
    // alive and unchanged; the constructor uses them before it returns.
    t_dictionary_entry* source = nullptr;
    t_dictionary_entry* destination = nullptr;
    t_dictionary_entry* attrs[4] = {};   // in saved_attr order
    bool watchpoint = false;
};

// The saved attributes, in the order they are applied.
t_symbol* saved_attr(int i)
{
    // The order matters for the last one: "disabled" comes after the rest and acts on a connection
    // that the constructor has already made.
    switch (i) {
    case 0: return ps_hidden;
    case 1: return ps_color;
    case 2: return ps_midpoints;
    default: return ps_disabled;
    }
}

// Called by dictionary_funall for an entry at a time, with the SavedCord as its argument. Keys are
// symbols and so are compared by pointer; unknown keys are passed over.
void* note_saved_entry(void* item, void* arg)
{
    auto* e = static_cast<t_dictionary_entry*>(item);
    auto* saved = static_cast<SavedCord*>(arg);
    t_symbol* key = dictionary_entry_getkey(e);
    static t_symbol* const s_watchpoint_id = gensym("watchpoint_id");
    if (key == ps_source)
        saved->source = e;
    else if (key == ps_destination)
        saved->destination = e;
    else if (key == s_watchpoint_id)
        saved->watchpoint = true;
    else
        for (int i = 0; i < 4; ++i)
            if (key == saved_attr(i))
                saved->attrs[i] = e;
    return nullptr;
}

void link_and_announce(t_jpatchline* l)
{
    // The cord is put in the patcher's list before it is announced, so a view that answers the
    // notice can find it there. The linked flag also makes jpatchline_free send the matching
    // "free" notice.
    jpatcher_linkline(l->patcher, l);
    l->linked = 1;
    notice(l, ps_newobject);
}

// Takes the patcher, then either a dictionary holding a saved cord or plain atoms: source box,
// outlet index, destination box, inlet index. One end is enough; such a cord waits for
// completeconnection. A refused cord gives null, and nothing has been announced for it.
void* jpatchline_new(t_symbol*, long argc, t_atom* argv)
{
    if (argc <= 0 || !argv)
        return nullptr;
    t_object* po = atom_gettype(argv) == A_OBJ ? jp_obj(argv) : nullptr;
    if (!jpatcher_is_patcher(po)) {
        qor_error("jpatchline_new: missing patcher");
        return nullptr;
    }
    auto* p = reinterpret_cast<t_jpatcher*>(po);
    t_dictionary* d = nullptr;
    t_jbox *box1 = nullptr, *box2 = nullptr;
    t_atom_long outletnum = -1, inletnum = -1;
    SavedCord saved;
    if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ && jp_obj(argv + 1) &&
        object_classname(jp_obj(argv + 1)) == QOR_CSYM(dictionary)) {
        d = reinterpret_cast<t_dictionary*>(jp_obj(argv + 1));
        dictionary_funall(d, reinterpret_cast<method>(note_saved_entry), &saved);
        long ac = 0;
        t_atom* av = nullptr;
        if (saved.source) {
            dictionary_entry_getvalues(saved.source, &ac, &av);
            read_end(p, ac, av, &box1, &outletnum);
        }
        ac = 0;
        av = nullptr;
        if (saved.destination) {
            dictionary_entry_getvalues(saved.destination, &ac, &av);
            read_end(p, ac, av, &box2, &inletnum);
        }
    } else {
        // Leaving out the last two atoms gives a cord with a source and no destination: read_end
        // then gets too few atoms and reports a null box.
        read_end(p, argc - 1, argv + 1, &box1, &outletnum);
        if (argc >= 3)
            read_end(p, argc - 3, argv + 3, &box2, &inletnum);
    }
    // Checked here because completeconnection tests the inlet's range but not the outlet's. With 2
    // outlets, index 2 is refused. A bogus box is let through, as it grows outlets when the cord
    // is plugged in.
    bool outlet_bad = false;
    // compared without arithmetic: a file's number may be as large as a long gets
    if (box1 && !box1->b_bogus && outletnum >= 0 && outletnum >= jbox_numoutlets(box1)) {
        object_error(&box1->b_ob, "patchcord outlet out of range: deleting patchcord");
        outlet_bad = true;   // refused even when the other end is missing
    }
    // At least one end must be known, and a known box needs an index of 0 or more. This runs
    // before anything is allocated, so there is nothing to undo.
    if ((!box1 && !box2) || (box1 && outletnum < 0) || (box2 && inletnum < 0) || outlet_bad)
        return nullptr;

    auto* l = static_cast<t_jpatchline*>(object_alloc(s_jpatchline_class));
    if (!l)
        return nullptr;
    l->patcher = p;
    l->box1 = box1;
    l->outletnum = box1 ? outletnum : -1;
    l->box2 = box2;
    l->inletnum = box2 ? inletnum : -1;
    l->trail = nullptr;   // made with the first midpoint: most cords have none
    l->straightthresh = 6.0;
    t_jrgba colour{};
    jpatcher_getdefaultcolor(p, &colour);
    // From here on a failure goes through object_free, and so through jpatchline_free, which sends
    // no "free" notice since linked is not set yet.
    if (!cord_colours().set(l, colour)) {
        object_free(l);
        return nullptr;
    }
    // Looked up even if the other end is missing, so that jpatchline_gettype and jpatchline_istype
    // can answer for a half-made cord. jpatchline_plugin looks both up again.
    if (box1)
        l->outlet = static_cast<t_outlet*>(jbox_getoutlet(box1, static_cast<long>(outletnum)));
    if (box2)
        l->inlet = jbox_getinlet(box2, static_cast<long>(inletnum));
    if (box1 && box2 && completeconnection(l, nullptr, 0, false) != QOR_ERR_NONE) {
        object_free(l);
        return nullptr;
    }
    if (d) {
        // With no views on the patcher, saved values equal to those of a new cord are skipped;
        // with views they are set, so their notices are sent.
        const bool unheard = !(p->p_views && linklist_getsize(p->p_views) > 0);
        for (int i = 0; i < 4; ++i) {
            if (!saved.attrs[i])
                continue;
            t_symbol* key = saved_attr(i);
            long ac = 0;
            t_atom* av = nullptr;
            dictionary_entry_getvalues(saved.attrs[i], &ac, &av);
            if (!(unheard && saved_value_held(l, key, ac, av)))
                object_attr_setvalueof(&l->l_ob, key, ac, av);
        }
    }
    // Comes after the attributes, and linking comes after that, so the patcher's views meet a cord
    // that has its points, colour and flags.
    choose_paintmethod(l);
    link_and_announce(l);
    if (saved.watchpoint)
        jpatchline_wiretap_read(l, d);
    return l;
}

// The order is from the outside in: the connection goes first, then the views are told while the
// cord is still whole, then it leaves the patcher's list, and its memory goes last.
void jpatchline_free(t_jpatchline* l)
{
    // Balances the single increment made by jpatchline_orphan.
    if (l->orphaned)
        s_orphans.fetch_sub(1, std::memory_order_relaxed);
    jpatchline_probe_end(l);
    // An orphaned cord lost its connection when it was orphaned, so there is nothing left to
    // unplug.
    if (l->connected && l->box1 && l->box2 && !l->orphaned)
        jpatchline_unplug(l);
    // Sent for cords that were announced with "newobject"; one refused during construction
    // disappears silently.
    if (l->linked)
        notice(l, ps_free);
    jpatchline_wiretap_free(l);
    jpatcher_unlinkline(l->patcher, l);
    sysmem_freeptr(l->trail);
    l->trail = nullptr;
    // Done after the notices, since a view that handles one of them may have asked for the path
    // again.
    jpatchline_droppath(l);
    // The colour lives outside the cord in a table looked up by the cord's pointer, so the entry
    // has to go with the cord and not outlast its address.
    cord_colours().drop(l);
}

// --- messages ------------------------------------------------------------------

t_atom_long m_insertsegment(t_jpatchline* l, t_atom_long index, double x, double y)
{
    return jpatchline_insertsegment(l, static_cast<long>(index), x, y);
}

t_atom_long m_removesegment(t_jpatchline* l, t_atom_long index)
{
    return jpatchline_removesegment(l, static_cast<long>(index));
}

t_atom_long m_setmidpoint(t_jpatchline* l, t_atom_long index, double x, double y)
{
    return jpatchline_setmidpoint(l, static_cast<long>(index), x, y);
}

t_atom_long m_offsetmidpoints(t_jpatchline* l, double dx, double dy)
{
    const t_int64 n = count_of(l);
    if (n <= 0)
        return 0;
    // The whole trail moves by the same amount, without snapping; straighten_ends then judges the
    // two ends anew.
    for (t_int64 i = 0; i < n; ++i) {
        px(l, i) += dx;
        py(l, i) += dy;
    }
    straighten_ends(l);
    changed(l);
    return 0;
}

t_atom_long movesegment(t_jpatchline* l, long ac, t_atom* av)
{
    if (ac < 3 || !av)
        return -1;
    // Segment i joins midpoints i - 1 and i, so the range is 1 to count - 1. The stretches that
    // touch the boxes have no number here and can't be moved.
    const t_int64 i = atom_getlong(av);
    if (i < 1 || i > count_of(l) - 1)
        return -1;
    double dx = atom_getfloat(av + 1), dy = atom_getfloat(av + 2);
    // Unless a fourth atom is nonzero, an upright segment moves sideways and a level one up or
    // down, which keeps its neighbours straight. Moving (10, 20)-(10, 80) by (5, 7) gives (15,
    // 20)-(15, 80).
    if (!(ac >= 4 && atom_getlong(av + 3) != 0)) {
        if (px(l, i - 1) == px(l, i))
            dy = 0;
        if (py(l, i - 1) == py(l, i))
            dx = 0;
    }
    px(l, i - 1) += dx;
    py(l, i - 1) += dy;
    px(l, i) += dx;
    py(l, i) += dy;
    changed(l);
    return 0;
}

// Plain message forms (any atoms), so typed messages reach them; the
// result is the method's answer.
t_errorcode m_movesegment(t_jpatchline* l, t_symbol*, long ac, t_atom* av)
{
    return static_cast<t_errorcode>(movesegment(l, ac, av));
}

t_errorcode m_straighten(t_jpatchline* l, t_symbol*, long ac, t_atom* av)
{
    // Views are told unless the first atom is 0; a bare "straighten" therefore notifies.
    straighten(l, !(ac >= 1 && av && atom_getlong(av) == 0));
    return QOR_ERR_NONE;
}

void m_pulsate(t_jpatchline* l, t_atom_long on)
{
    l->pulsating = on != 0;
    notice(l, ps_pulsate);
}

// Where a cord starts (start) or ends: the middle of its box's outlet
// (bottom) or inlet (top), or without that box its first or last point.
t_errorcode end_point(t_jpatchline* l, bool start, double* x, double* y)
{
    // Cleared before anything can fail, so a caller that ignores the result reads 0 and not an old
    // value. Either pointer may be null.
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (!l)
        return QOR_ERR_GENERIC;
    if (t_jbox* box = start ? l->box1 : l->box2) {
        t_rect r{};
        long io = static_cast<long>(start ? l->outletnum : l->inletnum);
        if (jbox_ioplacement(box, nullptr, io, &r, nullptr, start ? 1 : 0) != QOR_ERR_NONE)
            return QOR_ERR_GENERIC;
        // The placement is relative to the box, so the box's position is added. A box at x = 100
        // with an outlet 8 wide at 10 gives 100 + 10 + 4 = 114.
        if (x)
            *x = box->b_patching_rect.x + r.x + r.width * 0.5;
        // An outlet gives its last row, hence the - 1: a box at y = 50 with an outlet 4 high at 20
        // gives 50 + 20 + 4 - 1 = 73. An inlet gives its top edge.
        if (y)
            *y = start ? box->b_patching_rect.y + r.y + r.height - 1 : box->b_patching_rect.y + r.y;
        return QOR_ERR_NONE;
    }
    // A missing box leaves the trail's own end as the cord's end; without midpoints there is no
    // such point and the call fails.
    const t_int64 n = count_of(l);
    if (n <= 0)
        return QOR_ERR_GENERIC;
    if (x)
        *x = px(l, start ? 0 : n - 1);
    if (y)
        *y = py(l, start ? 0 : n - 1);
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

t_jrgba jpatchline_colour(t_jpatchline* l)
{
    return cord_colours().get(l);
}

t_class* jpatchline_class(void)
{
    return s_jpatchline_class;
}

long jpatchline_orphans_pending(void)
{
    // Relaxed order is enough for a bare count: no other data is published through it.
    return s_orphans.load(std::memory_order_relaxed);
}

t_errorcode jpatchline_plugin(t_jpatchline* l)
{
    if (!l || !l->box1 || !l->box2 || l->orphaned)
        return QOR_ERR_GENERIC;
    // Cleared first, so that a failed attempt leaves no pointer to an old outlet or inlet on which
    // jpatchline_unplug or set_disabled could act.
    l->outlet = nullptr;
    l->inlet = nullptr;
    auto* out = static_cast<t_outlet*>(jbox_getoutlet(l->box1, static_cast<long>(l->outletnum)));
    // A bogus box gets the missing outlet made for it, so a cord to such a box can still be joined
    // and kept; the inlet is treated alike below.
    if (!out && l->box1->b_bogus)
        out = static_cast<t_outlet*>(jbogus_makeoutlet(l->box1, static_cast<long>(l->outletnum)));
    void* in = jbox_getinlet(l->box2, static_cast<long>(l->inletnum));
    if (!in && l->box2->b_bogus)
        in = jbogus_makeinlet(l->box2, static_cast<long>(l->inletnum));
    if (!out || !in)
        return QOR_ERR_GENERIC;
    bool ok = true;
    {
        // connected and put in place in one hold of the region
        qor::GlobalRegion region;
        // A disabled cord counts as plugged in without a kernel connection. It still ends up with
        // connected set and both pointers stored, so set_disabled can add the connection later.
        ok = l->disabled || outlet_add(out, in) == 0;
        if (ok)
            jbox_sort_outlet(l->box1, out);
    }
    if (!ok) {
        object_error(jbox_getobject(l->box1), "error connecting outlet %d to %s inlet %d",
                     static_cast<int>(l->outletnum + 1), jbox_getclassname(l->box2)->s_name,
                     static_cast<int>(l->inletnum + 1));
        return QOR_ERR_GENERIC;
    }
    // The state is stored before anyone is told: the wiretap, the views and the two boxes' objects
    // may all look at the cord from the calls that follow.
    l->connected = 1;
    l->outlet = out;
    l->inlet = in;
    jpatchline_wiretap_plugged(l);
    choose_paintmethod(l);
    straighten_ends(l);
    changed(l);
    // Kind 1 tells both objects that the cord was connected; jpatchline_unplug sends 0 and
    // jpatchline_updateifconnected sends 2.
    jpatchline_patchlineupdate(l, 1);
    return QOR_ERR_NONE;
}

void* jpatchline_unplug(t_jpatchline* l)
{
    if (!l)
        return nullptr;
    // A second call finds both pointers null and does no more than announce a change. The boxes
    // and indices are kept, so jpatchline_plugin can join the cord again.
    if (l->outlet && l->inlet) {
        l->connected = 0;
        // The objects and the wiretap are told while outlet and inlet are still set, so they can
        // see what is being taken apart; the connected flag is already 0.
        jpatchline_patchlineupdate(l, 0);
        jpatchline_wiretap_unplugging(l);
        // A disabled cord has no kernel connection to remove.
        if (!l->disabled && !l->orphaned)
            outlet_rm(l->outlet, l->inlet);
        l->outlet = nullptr;
        l->inlet = nullptr;
    }
    changed(l);
    return nullptr;
}

// Sends no notice and calls no object, unlike jpatchline_unplug, as it may run off the main
// thread; the views hear of it when the cord is freed.
void jpatchline_orphan(t_jpatchline* l, t_jbox* gone)
{
    if (!l)
        return;
    if (l->connected && l->outlet && l->inlet && !l->disabled)
        outlet_rm(l->outlet, l->inlet);
    l->connected = 0;
    l->outlet = nullptr;
    l->inlet = nullptr;
    // Just the pointer to the gone box is cleared; a cord from a box to itself loses both. The
    // other end stays known, but the orphaned flag keeps jpatchline_plugin from using it.
    if (l->box1 == gone)
        l->box1 = nullptr;
    if (l->box2 == gone)
        l->box2 = nullptr;
    // Counted once even if the second box goes too, because jpatchline_free subtracts one.
    if (!l->orphaned)
        s_orphans.fetch_add(1, std::memory_order_relaxed);
    l->orphaned = 1;
}

void jpatchline_updateinletnum(t_jpatchline* l, long notify)
{
    if (!l || !l->connected || !l->box2)
        return;
    // The stored pointer is the truth and the number follows it: if an inlet was added in front of
    // this one, inletnum goes from 1 to 2. An inlet that is no longer found leaves the old number
    // and reports an error.
    const long n = jbox_numinlets(l->box2);
    for (long i = 0; i < n; ++i)
        if (jbox_getinlet(l->box2, i) == l->inlet) {
            l->inletnum = i;
            if (notify)
                changed(l);
            return;
        }
    qor_error("jpatchline_updateinletnum: inlet not found");
}

void jpatchline_updateoutletnum(t_jpatchline* l, long notify)
{
    if (!l || !l->connected || !l->box1)
        return;
    // The same search as for inlets, by the stored outlet pointer.
    const long n = jbox_numoutlets(l->box1);
    for (long i = 0; i < n; ++i)
        if (jbox_getoutlet(l->box1, i) == l->outlet) {
            l->outletnum = i;
            if (notify)
                changed(l);
            return;
        }
    qor_error("jpatchline_updateoutletnum: outlet not found");
}

QOR_CALLS_PLUGIN t_errorcode jpatchline_patchlineupdate(t_jpatchline* l, long kind)
{
    if (!l || !l->box1 || !l->box2)
        return QOR_ERR_GENERIC;
    // Both objects get the same arguments: the cord, the kind, the source with its outlet index
    // and the destination with its inlet index. The source's object is called first.
    t_object* o1 = jbox_getobject(l->box1);
    t_object* o2 = jbox_getobject(l->box2);
    using fn = void* (*)(t_object*, t_jpatchline*, long, t_object*, long, t_object*, long);
    // the lookup answers from the object's message list alone: when the first
    // object has no such method (most have none, and nothing ran since), a
    // second of the same list has none either
    const t_messlist* none_in = nullptr;
    for (t_object* o : {o1, o2}) {
        if (none_in && qor::is_object(o) && o->o_messlist == none_in)
            continue;
        if (method f = zgetfn(o, ps_patchlineupdate))
            fn_cast<fn>(f)(o, l, kind, o1, static_cast<long>(l->outletnum), o2,
                                    static_cast<long>(l->inletnum));
        else
            none_in = o->o_messlist;
    }
    return QOR_ERR_NONE;
}

t_errorcode jpatchline_getstartpoint(t_jpatchline* l, double* x, double* y)
{
    return end_point(l, true, x, y);
}

t_errorcode jpatchline_getendpoint(t_jpatchline* l, double* x, double* y)
{
    return end_point(l, false, x, y);
}

void jpatchline_notifychanged(t_jpatchline* l)
{
    if (!l)
        return;
    // Dropped before the notice, so a view that redraws at once builds the path from the new
    // points.
    jpatchline_droppath(l);   // the cached path is rebuilt on demand
    notice(l, ps_linechanged);
}

void jpatchline_setdrawhooks(const t_jpatchline_drawhooks* hooks)
{
    // The hooks are copied, so the caller's structure need not stay alive; null takes them all
    // out.
    s_drawhooks = hooks ? *hooks : t_jpatchline_drawhooks {};
}

void jpatchline_droppath(t_jpatchline* l)
{
    if (!l || !l->path)
        return;
    // The field is cleared before the hook runs, so a call that comes back here finds no path and
    // can't destroy it twice.
    void* path = l->path;
    l->path = nullptr;
    if (s_drawhooks.path_destroy)
        s_drawhooks.path_destroy(path);
}

const double* jpatchline_midpoints(t_jpatchline* l, long* count)
{
    const t_int64 n = l ? count_of(l) : 0;
    if (count)
        *count = static_cast<long>(n);
    // Points into the trail itself, as x, y pairs; count gives the pairs, not the doubles. The
    // pointer goes stale when the trail is replaced, as when it grows, or when the cord is freed.
    return n > 0 ? trail(l)->pts : nullptr;
}

// The outlet a chained outlet stands for: the outlet of an "inlet" box inside
// a subpatcher is chained to the subpatcher box's inlet, and what arrives
// there comes from the outlets connected to that inlet. Each chain list is
// walked past its first `skip` entries; chains are followed to a bounded depth
// (a cycle of chains ends with nothing).
t_symbol* outlet_gets2_nth(t_outlet* x, long skip, t_object** src, long* ordinal)
{
    if (src)
        *src = nullptr;
    if (ordinal)
        *ordinal = 0;
    static t_symbol* const s_inlet = QOR_CSYM(inlet);
    static t_symbol* const s_outlet = QOR_CSYM(outlet);
    if (!x || !qor::is_object(x) || object_classname(x) != s_outlet)
        return nullptr;
    // An unchained outlet has itself as its one source, so asking for a second gives null;
    // jpatchline_istype needs this to end its loop.
    if (skip > 0 && !x->o_chain)
        return nullptr;
    t_object* owner = x->o_owner;
    for (int depth = 0; x->o_chain; ++depth) {
        t_inlet* chain = x->o_chain;
        if (depth > 64 || !qor::is_object(chain) || object_classname(chain) != s_inlet)
            return nullptr;
        t_outlet* next = nullptr;
        // The skip starts afresh at each level: with skip = 1 and two chained levels, the second
        // entry of both lists is followed.
        long left = skip;
        for (t_dll* back = chain->i_backlist; back; back = back->d_next) {
            if (left-- > 0)
                continue;
            auto* o = reinterpret_cast<t_outlet*>(back->d_method);
            if (o && qor::is_object(o) && object_classname(o) == s_outlet) {
                next = o;
                break;
            }
        }
        // The list was shorter than skip or held no outlet after it. src is still null, which
        // tells the caller that there is no such source.
        if (!next)
            return nullptr;
        x = next;
        owner = x->o_owner;
    }
    if (src)
        *src = owner;
    if (ordinal)
        *ordinal = outlet_ordinal(x);
    // Type, owner and ordinal all belong to the outlet reached at the end of the chain, not to the
    // one passed in.
    return x->o_type;
}

t_symbol* outlet_gets2(t_outlet* x, t_object** src, long* ordinal)
{
    return outlet_gets2_nth(x, 0, src, ordinal);
}

t_symbol* jpatchline_gettype(t_jpatchline* l)
{
    if (!l)
        return nullptr;
    // The source decides the type; a cord that has just its inlet so far takes the inlet's.
    if (l->outlet)
        return outlet_gets2(l->outlet, nullptr, nullptr);
    static t_symbol* const s_inlet = QOR_CSYM(inlet);
    if (l->inlet && qor::is_object(l->inlet) && object_classname(l->inlet) == s_inlet)
        return static_cast<t_inlet*>(l->inlet)->i_sym;
    return nullptr;
}

long jpatchline_istype(t_jpatchline* l, t_symbol* type)
{
    if (!l || !type)
        return 0;
    if (!l->outlet) {
        static t_symbol* const s_inlet = QOR_CSYM(inlet);
        return l->inlet && qor::is_object(l->inlet) && object_classname(l->inlet) == s_inlet &&
               static_cast<t_inlet*>(l->inlet)->i_sym == type;
    }
    // every source feeding a chained outlet, until one carries the type
    constexpr long kMaxSources = 4096;
    // With two sources on a chained outlet, n = 0 and n = 1 are compared, and n = 2 runs off the
    // list, leaves src null and ends the search. The fixed limit stops the loop in any case.
    for (long n = 0; n < kMaxSources; ++n) {
        t_object* src = nullptr;
        t_symbol* s = outlet_gets2_nth(l->outlet, n, &src, nullptr);
        if (s == type)
            return 1;
        if (!src)
            return 0;
    }
    return 0;
}

t_errorcode jpatchline_insertsegment(t_jpatchline* l, long index, double x, double y)
{
    if (!l)
        return QOR_ERR_GENERIC;
    if (!l->trail) {
        Trail* first = trail_new(10);
        if (!first)
            return QOR_ERR_OUT_OF_MEM;
        l->trail = reinterpret_cast<double*>(first);
    }
    Trail* t = trail(l);
    // A full trail grows by 20 pairs, so one made with 10 goes to 30 and then 50. The larger block
    // is made first, and a failure leaves the cord with its old points.
    if (t->count == t->capacity) {
        Trail* bigger = trail_new(t->capacity + 20);
        if (!bigger)
            return QOR_ERR_OUT_OF_MEM;
        bigger->count = t->count;
        std::memcpy(bigger->pts, t->pts, sizeof(double) * 2 * static_cast<size_t>(t->count));
        sysmem_freeptr(t);
        l->trail = reinterpret_cast<double*>(bigger);
        t = bigger;
    }
    t_int64 i = index;
    // An index outside the trail appends. No snapping takes place here, so the new point stays
    // where it was put.
    if (i < 0 || i > t->count - 1)
        i = t->count;
    // The ranges overlap, hence memmove. With 3 points and index 1, pairs 1 and 2 move to 2 and 3,
    // and the new point takes 1.
    std::memmove(t->pts + 2 * (i + 1), t->pts + 2 * i, sizeof(double) * 2 * static_cast<size_t>(t->count - i));
    t->pts[2 * i] = x;
    t->pts[2 * i + 1] = y;
    ++t->count;
    changed(l);
    return QOR_ERR_NONE;
}

t_errorcode jpatchline_removesegment(t_jpatchline* l, long index)
{
    const t_int64 n = l ? count_of(l) : 0;
    if (n <= 0)
        return QOR_ERR_GENERIC;   // nothing to remove: the count never goes below 0
    // Outside the trail means the last point, for which the memmove below has length 0. The memory
    // is kept for later points.
    t_int64 i = index;
    if (i < 0 || i > n - 1)
        i = n - 1;
    Trail* t = trail(l);
    std::memmove(t->pts + 2 * i, t->pts + 2 * (i + 1), sizeof(double) * 2 * static_cast<size_t>(n - i - 1));
    --t->count;
    changed(l);
    return QOR_ERR_NONE;
}

t_errorcode jpatchline_setmidpoint(t_jpatchline* l, long index, double x, double y)
{
    if (!l)
        return QOR_ERR_GENERIC;
    const t_errorcode err = set_midpoint_snapped(l, index, x, y);
    if (err == QOR_ERR_NONE)
        changed(l);
    return err;
}

void jpatchline_appendtodictionary(t_jpatchline* l, t_dictionary* d)
{
    if (!l || !d)
        return;
    t_atom av[2];
    // An end without a box is left out, and jpatchline_new reads the missing key as an open end.
    if (l->box1) {
        atom_setsym(av, l->box1->b_id);
        atom_setlong(av + 1, l->outletnum);
        dictionary_appendatoms(d, ps_source, 2, av);
    }
    if (l->box2) {
        atom_setsym(av, l->box2->b_id);
        atom_setlong(av + 1, l->inletnum);
        dictionary_appendatoms(d, ps_destination, 2, av);
    }
    dictionary_appendlong(d, ps_hidden, l->hidden ? 1 : 0);
    // A default colour is normally not written, so a cord read back takes the default of the
    // patcher it is made in.
    if (l->customcolor || (l->patcher && l->patcher->p_imprint)) {
        t_jrgba c = cord_colours().get(l);
        dictionary_appendjrgba(d, ps_color, &c);
    }
    // The key is written even without midpoints, as an empty list, which saved_value_held
    // recognises on reading.
    if (count_of(l) > 0)
        dictionary_appendattribute(d, ps_midpoints, ps_midpoints, &l->l_ob);
    else
        dictionary_appendatoms(d, ps_midpoints, 0, nullptr);
    dictionary_appendlong(d, ps_disabled, l->disabled ? 1 : 0);
    jpatchline_wiretap_write(l, d);
}

void jpatchline_updateifconnected(t_jpatchline* l, t_jbox* box, t_atom_long mark)
{
    // An orphaned cord has lost its connection and just waits to be freed, so there is nothing to
    // bring up to date.
    if (!l || l->orphaned)
        return;
    // Both are silent, as the change is announced at the end. The numbers have to be right before
    // patchlineupdate passes them on.
    jpatchline_updateinletnum(l, 0);
    jpatchline_updateoutletnum(l, 0);
    // With mark set, any box given counts as the destination; without it the box must be this
    // cord's own. Just then is the source outlet's list of connections sorted again and kind 2
    // sent.
    const bool destination = mark ? box != nullptr : (box && box == l->box2);
    if (destination && l->outlet && l->box1) {
        jbox_sort_outlet(l->box1, l->outlet);
        jpatchline_patchlineupdate(l, 2);
    }
    // The box may have moved, so midpoints flagged as straight are pulled back in line with their
    // ends.
    straighten(l, true);
    jpatchline_notifychanged(l);
}

void jpatchline_initclass(void)
{
    // A second call does nothing. The pointer is stored at the very end, after registration, so a
    // set pointer means a complete class.
    if (s_jpatchline_class)
        return;
    t_class* c = class_new("jpatchline", as_method(jpatchline_new),
                           as_method(jpatchline_free), sizeof(t_jpatchline), nullptr, A_GIMME, 0);
    // Closes an attribute to setting both from code and by the user; it is used for values that
    // are derived or that the cord itself maintains.
    constexpr long kRead = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    add_attr(c, "startpoint", "float64", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) { return get_point(jpatchline_getstartpoint, l, ac, av); },
             nullptr);
    add_attr(c, "endpoint", "float64", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) { return get_point(jpatchline_getendpoint, l, ac, av); },
             nullptr);
    add_attr(c, "nummidpoints", "long", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) { return get_one(ac, av, long_atom(count_of(l))); },
             nullptr);
    add_attr(c, "midpoints", "float64", 0, get_midpoints, set_midpoints);
    add_attr(c, "allpoints", "float64", kRead, get_allpoints, nullptr);
    add_attr(c, "box1", "object", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) { return get_one(ac, av, obj_atom(l->box1)); },
             nullptr);
    add_attr(c, "box2", "object", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) { return get_one(ac, av, obj_atom(l->box2)); },
             nullptr);
    add_attr(c, "outletnum", "long", kRead, nullptr, nullptr, offsetof(t_jpatchline, outletnum));
    add_attr(c, "inletnum", "long", kRead, nullptr, nullptr, offsetof(t_jpatchline, inletnum));
    // Looks at the destination alone: 1 while there is no box2.
    add_attr(c, "pending", "long", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) { return get_one(ac, av, long_atom(l->box2 ? 0 : 1)); },
             nullptr);
    // Has its own setter so that the views are told; reading goes straight to the field.
    add_attr(c, "hidden", "char", 0, nullptr, set_hidden, offsetof(t_jpatchline, hidden));
    add_attr(c, "color", "float64", 0, get_color, set_color);
    // A plain field: a new threshold applies to points set from then on and moves none that are
    // already there.
    add_attr(c, "straightthresh", "float64", 0, nullptr, nullptr, offsetof(t_jpatchline, straightthresh));
    // Written directly and without a notice. The flags take effect at the next straighten, and
    // straighten_ends overwrites them with what it measures.
    add_attr(c, "straightstart", "char", 0, nullptr, nullptr, offsetof(t_jpatchline, straightstart));
    add_attr(c, "straightend", "char", 0, nullptr, nullptr, offsetof(t_jpatchline, straightend));
    add_attr(c, "nextline", "object", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) {
                 // Stays null for a cord without a patcher or a list of cords, and is then
                 // returned as a null object.
                 void* next = nullptr;
                 if (l->patcher && l->patcher->p_lines)
                     linklist_next(l->patcher->p_lines, l, &next);
                 return get_one(ac, av, obj_atom(next));
             },
             nullptr);
    add_attr(c, "wiretap", "object", kRead,
             [](t_jpatchline* l, t_object*, long* ac, t_atom** av) {
                 return get_one(ac, av, obj_atom(jpatchline_getwiretap(l)));
             },
             nullptr);
    add_attr(c, "inlet", "object", kRead, nullptr, nullptr, offsetof(t_jpatchline, inlet));
    add_attr(c, "outlet", "object", kRead, nullptr, nullptr, offsetof(t_jpatchline, outlet));
    add_attr(c, "disabled", "char", 0, nullptr, set_disabled, offsetof(t_jpatchline, disabled));
    add_attr(c, "defpaintmethod", "symbol", 0, nullptr,
             [](t_jpatchline* l, t_object*, long ac, t_atom* av) {
                 if (ac < 1 || !av || atom_gettype(av) != A_SYM)
                     return static_cast<t_errorcode>(QOR_ERR_GENERIC);
                 // The name is stored before the hook runs, so the hook can read it from the cord.
                 l->defpaintmethod = atom_getsym(av);
                 choose_paintmethod(l);
                 return static_cast<t_errorcode>(QOR_ERR_NONE);
             },
             offsetof(t_jpatchline, defpaintmethod));
    add_attr(c, "editactive", "char", 0, nullptr, set_editactive, offsetof(t_jpatchline, editactive));

    // The A_GIMME entries take any atoms and check them themselves. Those marked A_CANT take raw
    // pointers, so they are for calls from code and can't be reached by a typed message.
    qor::add_messages(c, {
        {"insertsegment", as_method(m_insertsegment), {A_LONG, A_FLOAT, A_FLOAT}},
        {"removesegment", as_method(m_removesegment), {A_LONG}},
        {"setmidpoint", as_method(m_setmidpoint), {A_LONG, A_FLOAT, A_FLOAT}},
        {"offsetmidpoints", as_method(m_offsetmidpoints), {A_FLOAT, A_FLOAT}},
        {"movesegment", as_method(m_movesegment), {A_GIMME}},
        {"straighten", as_method(m_straighten), {A_GIMME}},
        {"completeconnection", as_method(jpatchline_completeconnection_m), {A_CANT}},
        {"appendtodictionary", as_method(jpatchline_appendtodictionary), {A_CANT}},
        {"pulsate", as_method(m_pulsate), {A_LONG}},
    });
    // The route, probe and wiretap code add their own methods, and do so before the class is
    // registered.
    jpatchline_route_addmethods(c);
    jpatchline_probe_addmethods(c);
    jpatchline_wiretap_addmethods(c);
    class_register(ps_nobox, c);
    s_jpatchline_class = c;
}

QOR_END_C
