// Box inlets and outlets: a box mirrors the inlet and outlet lists of the
// object behind it, numbers them, places them along its edges, keeps each
// outlet's connections ordered right to left by where their receivers sit,
// follows objects that change their inlets and outlets while they run, and
// tells whether an outlet may connect to an inlet.
//
// Main thread. Reordering an outlet's connections and dynamic inlet changes
// run inside the global critical region, as every connection change does.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/object/prelude.h"
#include "core/sched/critical_region.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "core/object/plugin_call.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_systhread.h"

namespace {

// The object test comes first, so that the class name is asked of a node only once it is known to
// be an object. A node of the chain that fails here is stepped over by first_inlet and next_inlet,
// and so gets no number and no place.
bool is_inlet_record(const void* x)
{
    static t_symbol* const s_inlet = QOR_CSYM(inlet);
    return qor::is_object(x) &&
           object_classname(const_cast<void*>(x)) == s_inlet;
}

t_inlet* first_inlet(t_jbox* b)
{
    auto* i = reinterpret_cast<t_inlet*>(b->b_ob.o_inlet);
    while (i && !is_inlet_record(i))
        i = i->i_next;
    return i;
}

// Needs a non-null inlet, since it reads i_next at once. Counting, numbering and placing of inlets
// in this file go through first_inlet and this function, so they agree about which nodes count.
t_inlet* next_inlet(t_inlet* i)
{
    i = i->i_next;
    while (i && !is_inlet_record(i))
        i = i->i_next;
    return i;
}

// Brings the inlet and outlet numbers stored in the patch lines up to date after the box's lists
// have changed. It reads the new lists, so jbox_io must have run before it.
void update_cord_numbers(t_jbox* b)
{
    t_jpatcher* p = b->b_patcher;
    if (!p || !p->p_lines)
        return;
    const t_atom_long n = linklist_getsize(p->p_lines);
    std::vector<void*> cords(static_cast<size_t>(n > 0 ? n : 0));
    // The lines are copied out first, so the loop below does not walk the patcher's list while
    // lines are being updated; the array is cut to the number really written.
    if (n > 0)
        cords.resize(static_cast<size_t>(linklist_makearray(p->p_lines, cords.data(), n)));
    for (void* item : cords) {
        auto* l = static_cast<t_jpatchline*>(item);
        // box2 is the receiving end of a line and box1 the sending end, and both are tested
        // because either may be this box.
        if (l->box2 == b)
            jpatchline_updateinletnum(l, 1);
        if (l->box1 == b)
            jpatchline_updateoutletnum(l, 1);
    }
}

// The x and width of inlet (outlet) `index` of n along the box's edge:
// spread between the insets, narrowed when they crowd the box, a single one
// at the left unless the box is too narrow. cornerradius() gives the box's
// drawing corner radius, asked only when the ones of a crowded box need it.
template <typename CornerRadius>
void io_span(const t_jbox* b, long n, long index, CornerRadius&& cornerradius, double* x, double* out_width)
{
    const t_jpatcher* p = b->b_patcher;
    const double tw = p ? p->p_inlettargetwidth : 9.0;
    const double ratio = p ? p->p_inletscaleratio : 0.85;
    const double inset = p ? p->p_inletinset : 5.0;
    const double w = b->b_patching_rect.width;
    // The first centre lies half a target plus the inset from the edge: 0.5 * 9 + 5 = 9.5 with the
    // fallback values.
    double c = 0.5 * tw + inset;
    const double maxw = tw;
    double width = maxw;
    double centre = c;
    if (n >= 2) {
        // The width follows from the room between the outer centres and is held between 4 and the
        // target width. With the fallback values, a box 100 wide and n = 3 give 0.85 * 81 / 2.15 =
        // 32, cut to 9; the centres are 9.5, 50 and 90.5, so x is 5, 45.5 and 86.
        width = ratio * (w - 2 * c) / (static_cast<double>(n) - ratio);
        if (width > maxw) {
            width = maxw;
        } else if (width < 4) {
            width = 4;
            // Inlets 4 wide no longer fit between the insets, so the outer centres move towards
            // the edges. With width 40 and n = 8, 32 exceeds 21 + 4, and c becomes (40 - 28) / 2 =
            // 6: the centres are 4 apart and the inlets touch. 0.3 of the corner radius is the
            // least c may be, which keeps the first one off a rounded corner.
            if (static_cast<double>(n) * 4 > (w - 2 * c) + 4)
                c = std::max((w - 4.0 * static_cast<double>(n - 1)) * 0.5, 0.3 * cornerradius());
        }
        centre = c + static_cast<double>(index) * (w - 2 * c) / static_cast<double>(n - 1);
    } else {
        // A single inlet keeps its full width while its right end stays 3 short of the box's right
        // edge, which with the fallback values needs a box at least 17 wide.
        if (0.5 * maxw + c <= w - 3) {
            width = maxw;
            centre = c;
        } else {
            const double d = w - 3 - c;
            if (d >= 3) {
                // Shrinking about the same centre keeps the right end at w - 3. For w = 16, d is
                // 3.5, so the inlet is 7 wide and runs from 6 to 13.
                width = 2 * d;
                centre = c;
            } else {
                // Too narrow even for that: w = 15 gives x = 6 and width 6, while w = 5 gives x =
                // 0.5 and width 4. Both results are written here, and the return skips the centre
                // calculation below.
                if (w - 9 > 1) {
                    *x = w - 9;
                    *out_width = 6;
                } else {
                    *x = 0.1 * w;
                    *out_width = std::min(0.8 * w, 6.0);
                }
                return;
            }
        }
    }
    *x = std::max(centre - width / 2, 0.0);
    *out_width = width;
}

}  // namespace

QOR_BEGIN_C

void* jbox_inletlist_nth(t_jbox* b, long n)
{
    // n counts from 0 over the listed inlets; the first inlet that b_drawfirstin adds is not among
    // them. A number past the end gives null.
    if (!b || n < 0)
        return nullptr;
    for (t_inlet* i = first_inlet(b); i; i = next_inlet(i))
        if (n-- == 0)
            return i;
    return nullptr;
}

long jbox_inletlist_count(t_jbox* b)
{
    long n = 0;
    if (b)
        for (t_inlet* i = first_inlet(b); i; i = next_inlet(i))
            ++n;
    return n;
}

// Takes over the heads of the object's lists, not copies of the inlets and outlets, so it must run
// again whenever the object replaces them. A box that is its own object already has the lists and
// only gets new places.
void jbox_io(t_jbox* b)
{
    if (!b)
        return;
    t_object* o = b->b_object;
    if (o && o != &b->b_ob) {
        b->b_ob.o_inlet = static_cast<t_inlet*>(inlet_nth(o, 1));
        b->b_ob.o_outlet = o->o_outlet;
    }
    jbox_updateinletoutletxpos(b);
}

// Sets b_drawfirstin from the class of o, but the lists come from b_object, which this call leaves
// as it is.
void jbox_iosetup(t_jbox* b, t_object* o)
{
    if (!b)
        return;
    t_class* c = o ? object_class(o) : nullptr;
    b->b_drawfirstin = c && !c->c_noinlet;
    jbox_io(b);
}

// Puts another object behind the box, or none when o is null; the box then ends with empty lists
// and no drawn first inlet.
QOR_CALLS_PLUGIN void jbox_setinlet(t_jbox* b, t_object* o)
{
    if (!b)
        return;
    jbox_redraw(b);
    b->b_drawfirstin = 0;
    b->b_object = o;
    // When the box is its own object these lists are its own, and clearing them would lose its
    // inlets and outlets.
    if (o != &b->b_ob) {
        b->b_ob.o_inlet = nullptr;
        b->b_ob.o_outlet = nullptr;
    }
    if (!o)
        return;
    // An object that answers "imbed" is handed the box and sets it up itself; b_drawfirstin was
    // cleared above so that it starts from a known state.
    if (method imbed = zgetfn(o, ps_imbed)) {
        imbed(o, b);
        return;
    }
    t_class* c = object_class(o);
    b->b_drawfirstin = c && !c->c_noinlet;
    jbox_io(b);
}

long jbox_numinlets(t_jbox* b)
{
    if (!b)
        return 0;
    return jbox_inletlist_count(b) + (b->b_drawfirstin ? 1 : 0);
}

long jbox_numoutlets(t_jbox* b)
{
    long n = 0;
    if (b)
        for (auto* o = reinterpret_cast<t_outlet*>(b->b_ob.o_outlet); o; o = o->o_next)
            ++n;
    return n;
}

void* jbox_getinlet(t_jbox* b, long index)
{
    if (!b || index < 0)
        return nullptr;
    // With a drawn first inlet, index 0 is the object itself, which has no inlet record, and the
    // list is shifted by one: index 2 is list entry 1.
    if (b->b_drawfirstin) {
        if (index == 0)
            return jbox_getobject(b);
        return jbox_inletlist_nth(b, index - 1);
    }
    return jbox_inletlist_nth(b, index);
}

void* jbox_getoutlet(t_jbox* b, long index)
{
    if (!b || index < 0)
        return nullptr;
    for (auto* o = reinterpret_cast<t_outlet*>(b->b_ob.o_outlet); o; o = o->o_next)
        if (index-- == 0)
            return o;
    return nullptr;
}

// Counts from 1 in the list, with 0 for an inlet that is not there. On a box with a drawn first
// inlet the answer equals the index jbox_getinlet takes; without one it is one higher.
long jbox_getinletindex(t_jbox* b, void* inlet)
{
    if (!b || !b->b_object || !inlet)
        return 0;
    long n = 1;
    for (t_inlet* i = first_inlet(b); i; i = next_inlet(i), ++n)
        if (i == inlet)
            return n;
    return 0;
}

// Counts from 1, so it is one more than the index jbox_getoutlet takes; 0 means not found.
long jbox_getoutletindex(t_jbox* b, void* outlet)
{
    if (!b || !b->b_object || !outlet)
        return 0;
    long n = 1;
    for (auto* o = reinterpret_cast<t_outlet*>(b->b_ob.o_outlet); o; o = o->o_next, ++n)
        if (o == outlet)
            return n;
    return 0;
}

long jbox_isinlet(t_object* o)
{
    static t_symbol* const s_inlet = QOR_CSYM(inlet);
    return o && object_classname(o) == s_inlet ? 1 : 0;
}

// The rectangle is relative to the box's top left corner. On an error neither r nor corner is
// written.
t_errorcode jbox_ioplacement(t_jbox* b, t_object* view, long index, t_rect* r, double* corner, long isoutlet)
{
    if (!b || !r)
        return QOR_ERR_GENERIC;
    const long n = isoutlet ? jbox_numoutlets(b) : jbox_numinlets(b);
    if (index < 0 || index >= n)
        return QOR_ERR_GENERIC;
    t_jboxdrawparams dp{};
    jbox_getdrawparams(b, view, &dp);
    t_rect out{};
    if (isoutlet) {
        out.height = dp.d_outletheight;
        out.y = b->b_patching_rect.height - dp.d_outletheight - dp.d_outletoffset;
    } else {
        out.y = dp.d_inletoffset;
        out.height = dp.d_inletheight;
    }
    // This is the radius for drawing the inlet or outlet itself; the box's own radius goes to
    // io_span below.
    if (corner)
        *corner = b->b_patcher ? b->b_patcher->p_iocornerradius : 3.0;
    io_span(b, n, index, [&dp] { return static_cast<double>(dp.d_cornerradius); }, &out.x, &out.width);
    *r = out;
    return QOR_ERR_NONE;
}

// Room for the larger count of targets, with half a target between neighbours and an inset at both
// ends: three targets of 9 with insets of 5 need 10 + 27 + 9 = 46.
double jbox_iowidth(t_jbox* b)
{
    if (!b || !b->b_patcher)
        return 0;
    const t_jpatcher* p = b->b_patcher;
    const double m = static_cast<double>(std::max(jbox_numinlets(b), jbox_numoutlets(b)));
    return 2 * p->p_inletinset + m * p->p_inlettargetwidth + (m - 1) * 0.5 * p->p_inlettargetwidth;
}

// The places along the edges depend on the box's width and the counts alone
// (the drawing corner radius only when the inlets or outlets crowd the box):
// the counts are taken once and the drawing parameters asked at most once.
void jbox_updateinletoutletxpos(t_jbox* b)
{
    if (!b)
        return;
    // The places are stored in 16 bits. Clamping comes before the cast because converting a double
    // outside the range is undefined.
    auto clamp16 = [](double x) {
        const double t = std::trunc(x);
        return static_cast<t_int16>(std::clamp(t, -32768.0, 32767.0));
    };
    bool asked = false;
    double radius = 0;
    auto corner_radius = [b, &asked, &radius] {
        if (!asked) {
            t_jboxdrawparams dp{};
            jbox_getdrawparams(b, nullptr, &dp);
            radius = dp.d_cornerradius;
            asked = true;
        }
        return radius;
    };
    t_inlet* first = first_inlet(b);
    if (first) {
        // A drawn first inlet takes place 0 but has no record to store an x in. Two listed inlets
        // behind it are therefore placed as 1 and 2 of three.
        const long shown_first = b->b_drawfirstin ? 1 : 0;
        long n = shown_first;
        for (t_inlet* i = first; i; i = next_inlet(i))
            ++n;
        long k = shown_first;
        for (t_inlet* i = first; i; i = next_inlet(i), ++k) {
            double x = 0, width = 0;
            io_span(b, n, k, corner_radius, &x, &width);
            i->i_x = clamp16(x);
        }
    }
    if (auto* head = reinterpret_cast<t_outlet*>(b->b_ob.o_outlet)) {
        long n = 0;
        for (t_outlet* o = head; o; o = o->o_next)
            ++n;
        long k = 0;
        for (t_outlet* o = head; o; o = o->o_next, ++k) {
            double x = 0, width = 0;
            io_span(b, n, k, corner_radius, &x, &width);
            o->o_x = clamp16(x);
        }
    }
}

// Finds where a connection's receiver sits in the patcher, using the i_x that
// jbox_updateinletoutletxpos stored last. A receiver that is the object itself, as for a drawn
// first inlet, counts as the box's left edge.
void jbox_inlet_loc(t_jpatcher* p, void* receiver, double* x, double* y)
{
    double px = 0, py = 0;
    t_object* o = static_cast<t_object*>(receiver);
    if (is_inlet_record(receiver)) {
        px = static_cast<t_inlet*>(receiver)->i_x;
        // The box is looked up by the object that owns the inlet. If the patcher has no box for
        // it, the offset stands alone and y is 0.
        o = static_cast<t_inlet*>(receiver)->i_owner;
    }
    if (t_jbox* box = jpatcher_getjboxfromobj(p, o)) {
        px += box->b_patching_rect.x;
        py = box->b_patching_rect.y;
    }
    if (x)
        *x = px;
    if (y)
        *y = py;
}

namespace {

// Which of two inlet places comes first: the one further left, or at the same
// whole x the higher one (a positive answer puts b after a).
long compare_places(double ax, double ay, double bx, double by)
{
    if (static_cast<t_atom_long>(ax) != static_cast<t_atom_long>(bx))
        return static_cast<long>(bx - ax);
    return static_cast<long>(by - ay);
}

}  // namespace

// a and b are connections of an outlet, not inlets; what is compared is the place of their
// receivers.
long jbox_compare_inlets(t_jpatcher* p, void* a, void* b)
{
    double ax = 0, ay = 0, bx = 0, by = 0;
    jbox_inlet_loc(p, static_cast<t_dll*>(a)->d_receiver, &ax, &ay);
    jbox_inlet_loc(p, static_cast<t_dll*>(b)->d_receiver, &bx, &by);
    return compare_places(ax, ay, bx, by);
}

void jbox_sort_outlet(t_jbox* b, t_outlet* o)
{
    if (!b || !o || !b->b_patcher)
        return;
    t_jpatcher* p = b->b_patcher;
    // Held from the first look at the connections until the head is stored, so that no connection
    // is added or removed between.
    qor::GlobalRegion region;
    if (!o->o_connections || !o->o_connections->d_next)
        return;   // one connection or none: already in order
    // each receiver's place is found once; the insertion order is that of
    // jbox_compare_inlets
    struct Placed {
        t_dll* d;
        double x, y;
    };
    std::vector<Placed> sorted;
    for (t_dll* d = o->o_connections; d; d = d->d_next) {
        double x = 0, y = 0;
        jbox_inlet_loc(p, d->d_receiver, &x, &y);
        auto at = sorted.end();
        for (auto e = sorted.begin(); e != sorted.end(); ++e)
            if (compare_places(e->x, e->y, x, y) > 0) {
                // The new connection goes before the first one that compares positive: with
                // receivers at x 10 and 50, 50 - 10 is positive, so the one at 50 comes first. At
                // equal places the earlier connection stays ahead.
                at = e;
                break;
            }
        sorted.insert(at, Placed{d, x, y});
    }
    // relink in the new order; each link is published whole
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Both directions are rewritten and the last link gets a null next, without which an old
        // link could close the chain into a loop. Receivers at 10, 50 and 30 end up linked 50, 30,
        // 10.
        sorted[i].d->d_prev = i ? sorted[i - 1].d : nullptr;
        __atomic_store_n(&sorted[i].d->d_next, i + 1 < sorted.size() ? sorted[i + 1].d : nullptr, __ATOMIC_RELEASE);
    }
    // The head is stored last, once the links behind it are in their new order.
    __atomic_store_n(&o->o_connections, sorted.empty() ? nullptr : sorted.front().d, __ATOMIC_RELEASE);
}

// Opens a change of the object's inlets or outlets; jbox_dynlet_end must follow, since it leaves
// the region entered here.
void jbox_dynlet_begin(t_jbox* b)
{
    (void)b;
    critical_enter(nullptr);
}

void jbox_dynlet_update(t_jbox* b)
{
    if (!b)
        return;
    // The lists are taken over first because the line numbers are worked out from them, and the
    // patcher is told after both are right.
    jbox_io(b);
    update_cord_numbers(b);
    if (b->b_patcher)
        jpatcher_boxnotify(b->b_patcher, &b->b_ob, ps_inletoutlet);
    jbox_redraw(b);
}

void jbox_dynlet_end(t_jbox* b)
{
    // The update runs before the region is left, so the old numbering is not exposed. With a null
    // box it does nothing, but the exit still balances the begin.
    jbox_dynlet_update(b);
    critical_exit(nullptr);
}

// Answers -1 for yes and 0 for no. A negative index leaves that end open, and the question becomes
// whether some inlet or outlet there would do; at least one index must be given. A box is refused
// a connection to itself.
QOR_CALLS_PLUGIN long jbox_outletcanconnecttoinlet(t_jbox* inbox, t_jbox* outbox, long outletindex, long inletindex)
{
    if (!inbox || !outbox || inbox == outbox)
        return 0;
    const long nin = jbox_numinlets(inbox);
    const long nout = jbox_numoutlets(outbox);
    if (nin == 0 || nout == 0)
        return 0;
    if (outletindex < 0 && inletindex < 0)
        return 0;
    auto* out = outletindex >= 0 ? static_cast<t_outlet*>(jbox_getoutlet(outbox, outletindex)) : nullptr;
    void* in = inletindex >= 0 ? jbox_getinlet(inbox, inletindex) : nullptr;
    if ((outletindex >= 0 && !out) || (inletindex >= 0 && !in))
        return 0;
    if (out && in) {
        if (!outlet_canadd(out, in))
            return 0;
        t_object* src = outbox->b_object;
        t_object* dst = inbox->b_object;
        if (src && dst) {
            // For a definite pair the sending object has the last word when it has this method.
            // The searches below, with one end open, go by outlet_canadd alone.
            if (method accept = zgetfn(src, ps_connectionaccept)) {
                const t_atom_long ok =
                    fn_cast<t_atom_long (*)(t_object*, t_object*, long, long, t_outlet*, void*)>(accept)(
                        src, dst, outletindex, inletindex, out, in);
                return ok ? -1 : 0;
            }
        }
        return -1;
    }
    if (out) {
        for (long i = 0; i < nin; ++i)
            if (void* candidate = jbox_getinlet(inbox, i); candidate && outlet_canadd(out, candidate))
                return -1;
        return 0;
    }
    for (long i = 0; i < nout; ++i)
        if (auto* candidate = static_cast<t_outlet*>(jbox_getoutlet(outbox, i)); candidate && outlet_canadd(candidate, in))
            return -1;
    return 0;
}

long jbox_outletcanconnect(t_jbox* inbox, t_jbox* outbox, long outletindex)
{
    return jbox_outletcanconnecttoinlet(inbox, outbox, outletindex, -1);
}

long jbox_inletcanconnect(t_jbox* outbox, t_jbox* inbox, long inletindex)
{
    // The boxes come in the other order here, with the sender first, and are swapped for the call.
    return jbox_outletcanconnecttoinlet(inbox, outbox, -1, inletindex);
}

QOR_END_C
