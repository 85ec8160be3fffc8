// Patcher geometry: the spatial questions of views and scripting, asked for
// one view (a view in presentation mode uses the boxes' "presentation_rect",
// every other question the "patching_rect"), and the changes of place, size
// and depth of boxes. Coordinates are patcher units, x right and y down.
//
// Main thread.
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

t_symbol* rectname_for(t_object* view)
{
    return view && object_attr_getchar(view, ps_presentation) ? ps_presentation_rect : ps_patching_rect;
}

t_rect rect_of(t_jbox* b, t_symbol* which)
{
    return which == ps_presentation_rect ? b->b_presentation_rect : b->b_patching_rect;
}

std::vector<t_jbox*> boxes_from(t_jpatcher* p, long n, t_atom* boxes)
{
    std::vector<t_jbox*> out;
    if (n == 0 || !boxes) {
        for (t_object* o = jpatcher_get_firstobject(&p->p_ob); o; o = jbox_get_nextobject(o))
            out.push_back(reinterpret_cast<t_jbox*>(o));
        return out;
    }
    for (long i = 0; i < n; ++i)
        if (atom_gettype(boxes + i) == A_OBJ && atom_getobj(boxes + i))
            out.push_back(static_cast<t_jbox*>(atom_getobj(boxes + i)));
    return out;
}

bool contains_pt(const t_rect& r, double x, double y)
{
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

double distance2(const t_rect& r, double x, double y)
{
    const double dx = x < r.x ? r.x - x : x > r.x + r.width ? x - (r.x + r.width) : 0;
    const double dy = y < r.y ? r.y - y : y > r.y + r.height ? y - (r.y + r.height) : 0;
    return dx * dx + dy * dy;
}

long depth_of(t_jpatcher* p, t_jbox* b)
{
    return p->p_boxes ? static_cast<long>(linklist_objptr2index(p->p_boxes, b)) : -1;
}

t_jbox* nearest(t_jpatcher* p, t_symbol* which, const std::vector<t_jbox*>& list, double x, double y)
{
    t_jbox* front = nullptr;
    for (t_jbox* b : list)
        if (contains_pt(rect_of(b, which), x, y) && (!front || depth_of(p, b) > depth_of(p, front)))
            front = b;
    if (front)
        return front;
    double best = 1e10;
    t_jbox* found = nullptr;
    for (t_jbox* b : list) {
        const double d = distance2(rect_of(b, which), x, y);
        if (d < best) {
            best = d;
            found = b;
        }
    }
    return found;
}

// The inlet (or outlet) whose centre is nearest the point, among those of the
// boxes the source box (when given) could connect to at its port srcindex.
t_errorcode nearest_io(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found, long* index, double x,
                       double y, long isoutlet, t_jbox* source = nullptr, long srcindex = 0)
{
    if (found)
        *found = nullptr;
    if (index)
        *index = -1;
    if (!p || !found)
        return QOR_ERR_GENERIC;
    t_symbol* which = rectname_for(view);
    double best = 1e10;
    for (t_jbox* b : boxes_from(p, n, boxes)) {
        if (source && b == source)
            continue;
        const long count = isoutlet ? jbox_numoutlets(b) : jbox_numinlets(b);
        const t_rect r = rect_of(b, which);
        for (long i = 0; i < count; ++i) {
            if (source && !(isoutlet ? jbox_outletcanconnecttoinlet(source, b, i, srcindex)
                                     : jbox_outletcanconnecttoinlet(b, source, srcindex, i)))
                continue;
            t_rect io {};
            if (jbox_ioplacement(b, view, i, &io, nullptr, isoutlet) != QOR_ERR_NONE)
                continue;
            const double cx = r.x + io.x + io.width / 2, cy = r.y + io.y + io.height / 2;
            const double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            if (d < best) {
                best = d;
                *found = &b->b_ob;
                if (index)
                    *index = i;
            }
        }
    }
    return 0;
}

using depthfn = t_errorcode (*)(t_jbox*);

// Sends the listed boxes a depth message in walk order, each once.
t_errorcode depth_walk(t_jpatcher* p, long n, t_atom* boxes, depthfn fn, bool backToFront)
{
    if (!p || !p->p_boxes)
        return QOR_ERR_GENERIC;
    std::unordered_set<t_jbox*> marked;
    for (t_jbox* b : boxes_from(p, n, boxes))
        marked.insert(b);
    t_object* o = backToFront ? jpatcher_get_firstobject(&p->p_ob) : jpatcher_get_lastobject(&p->p_ob);
    while (o) {
        t_object* next = backToFront ? jbox_get_nextobject(o) : jbox_get_prevobject(o);
        auto* b = reinterpret_cast<t_jbox*>(o);
        if (marked.erase(b))
            fn(b);
        o = next;
    }
    return 0;
}

void sort_by(t_jpatcher*, long n, t_atom* boxes, bool (*before)(t_jbox*, t_jbox*, t_symbol*), t_symbol* which)
{
    std::vector<t_jbox*> list;
    for (long i = 0; i < n; ++i)
        if (atom_gettype(boxes + i) == A_OBJ && atom_getobj(boxes + i))
            list.push_back(static_cast<t_jbox*>(atom_getobj(boxes + i)));
    if (list.size() < 2)
        return;
    std::stable_sort(list.begin(), list.end(), [&](t_jbox* a, t_jbox* b) { return before(a, b, which); });
    for (size_t i = 0; i < list.size(); ++i)
        atom_setobj(boxes + i, list[i]);
}

// --- messages --------------------------------------------------------------------------

}  // namespace

QOR_BEGIN_C

t_atom_long jpatcher_depth_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    if (s == gensym("bringtofront"))
        return jpatcher_bringtofront(p, argc, argv);
    if (s == gensym("sendtoback"))
        return jpatcher_sendtoback(p, argc, argv);
    if (s == gensym("bringforward"))
        return jpatcher_bringforward(p, argc, argv);
    return jpatcher_sendbackward(p, argc, argv);
}

void jpatcher_layer_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    const long on = s == gensym("includebg") ? 1 : 0;
    std::unordered_set<t_jbox*> marked;
    for (t_jbox* b : boxes_from(p, argc, argv))
        marked.insert(b);
    for (t_object* o = jpatcher_get_lastobject(&p->p_ob); o;) {
        t_object* prev = jbox_get_prevobject(o);
        if (marked.erase(reinterpret_cast<t_jbox*>(o)))
            jbox_setbackground(reinterpret_cast<t_jbox*>(o), on);
        o = prev;
    }
}

t_atom_long jpatcher_moveorsize_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    if (argc <= 3 || !argv || atom_gettype(argv) != A_SYM)
        return -1;
    const bool move = s == gensym("moveboxes");
    t_symbol* which = atom_getsym(argv);
    const double a = atom_getfloat(argv + 1), b = atom_getfloat(argv + 2);
    std::vector<t_jbox*> list;
    for (long i = 3; i < argc; ++i)
        if (t_jbox* box = jpatcher_boxfromatom(p, argv + i))
            list.push_back(box);
    t_errorcode err = 0;
    for (t_jbox* box : list) {
        err = move ? jpatcher_movebox(p, box, which, a, b) : jpatcher_sizebox(p, box, which, a, b);
        if (move && which == ps_patching_rect && p->p_lines) {
            // cords with midpoints between two moved boxes move with them, once each
            for (t_object* o = jpatcher_get_firstline(&p->p_ob); o; o = jpatchline_get_nextline(o)) {
                auto* l = reinterpret_cast<t_jpatchline*>(o);
                if (l->box1 == box && l->box2 && jpatchline_get_nummidpoints(o) > 0 &&
                    std::find(list.begin(), list.end(), l->box2) != list.end())
                    object_method(o, gensym("offsetmidpoints"), a, b);
            }
        }
    }
    return err;
}


t_errorcode jpatcher_hittest(t_jpatcher* p, t_object* view, long* code, t_object** box, long* index, double x, double y)
{
    if (code)
        *code = 0;
    if (box)
        *box = nullptr;
    if (index)
        *index = 0;
    if (!p || !view)
        return QOR_ERR_GENERIC;
    t_symbol* which = rectname_for(view);
    std::vector<t_jbox*> left;
    for (t_jbox* b : boxes_from(p, 0, nullptr))
        if (!b->b_hidden && !b->b_ignoreclick && !(p->p_bglocked && b->b_background))
            left.push_back(b);
    while (!left.empty()) {
        t_jbox* b = nearest(p, which, left, x, y);
        if (!b)
            break;
        long c = 0, i = 0;
        jbox_hittest(b, view, &c, &i, x, y);
        if (c != 0) {
            if (code)
                *code = c;
            if (box)
                *box = &b->b_ob;
            if (index)
                *index = i;
            break;
        }
        left.erase(std::find(left.begin(), left.end(), b));
    }
    return 0;
}

t_errorcode jpatcher_nearestbox(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found, double x,
                                double y)
{
    if (!p || !boxes || !found)
        return QOR_ERR_GENERIC;
    t_jbox* b = nearest(p, rectname_for(view), boxes_from(p, n, boxes), x, y);
    *found = b ? &b->b_ob : nullptr;
    return 0;
}

t_errorcode jpatcher_nearestinlet(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found, long* index,
                                  double x, double y)
{
    return nearest_io(p, view, n, boxes, found, index, x, y, 0);
}

t_errorcode jpatcher_nearestoutlet(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_object** found, long* index,
                                   double x, double y)
{
    return nearest_io(p, view, n, boxes, found, index, x, y, 1);
}

// A box dropped onto a cord: the cord at the box (no midpoints) that runs down
// and nearly vertically, whose other box is not excluded. Inlet-side cords win
// over outlet-side ones, higher port numbers over lower ones; with firstonly
// only port 0 counts. 0 when one was found (index, side and both end points
// filled), -1 when none.
t_errorcode jpatcher_snapobjecttoconnection(t_jpatcher* p, t_jbox* box, long nexcl, t_atom* excl, long firstonly,
                                            long* index, double threshold, double* x1, double* y1, long* isinlet,
                                            double* x2, double* y2)
{
    long held = -1;
    long heldinlet = 0;
    if (index)
        *index = -1;
    if (!p || !box)
        return QOR_ERR_GENERIC;
    std::vector<t_jbox*> excluded;
    for (long i = 0; i < nexcl && excl; ++i)
        if (t_jbox* b = jpatcher_boxfromatom(p, excl + i))
            excluded.push_back(b);
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        const bool inletside = l->box2 == box;
        if ((!inletside && l->box1 != box) || jpatchline_get_nummidpoints(&l->l_ob) != 0)
            continue;
        const long idx = static_cast<long>(inletside ? l->inletnum : l->outletnum);
        if (firstonly && idx != 0)
            continue;
        if (held != -1 && ((!inletside && heldinlet) || idx < held))
            continue;
        t_jbox* other = inletside ? l->box1 : l->box2;
        if (std::find(excluded.begin(), excluded.end(), other) != excluded.end())
            continue;
        double sx = 0, sy = 0, ex = 0, ey = 0;
        if (jpatchline_getstartpoint(l, &sx, &sy) != QOR_ERR_NONE || jpatchline_getendpoint(l, &ex, &ey) != QOR_ERR_NONE)
            continue;
        if (!(sy < ey) || std::fabs(sx - ex) > threshold)
            continue;
        held = idx;
        heldinlet = inletside ? 1 : 0;
        if (index)
            *index = idx;
        if (isinlet)
            *isinlet = heldinlet;
        const double ax = inletside ? ex : sx, ay = inletside ? ey : sy;
        const double bx = inletside ? sx : ex, by = inletside ? sy : ey;
        if (x1)
            *x1 = ax;
        if (y1)
            *y1 = ay;
        if (x2)
            *x2 = bx;
        if (y2)
            *y2 = by;
    }
    return held == -1 ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

t_errorcode jpatcher_nearestconnectableio(t_jpatcher* p, t_object* view, t_jbox* source, long srcindex, long n,
                                          t_atom* boxes, t_object** found, long* index, double x, double y,
                                          long isoutlet)
{
    if (found)
        *found = nullptr;
    if (index)
        *index = -1;
    if (!p || !boxes)
        return QOR_ERR_GENERIC;
    return nearest_io(p, view, n, boxes, found, index, x, y, isoutlet, source, srcindex);
}

t_errorcode jpatcher_nearestconnectableinlet(t_jpatcher* p, t_object* view, t_jbox* source, long outlet, long n,
                                             t_atom* boxes, t_object** found, long* index, double x, double y)
{
    return jpatcher_nearestconnectableio(p, view, source, outlet, n, boxes, found, index, x, y, 0);
}

t_errorcode jpatcher_nearestconnectableoutlet(t_jpatcher* p, t_object* view, t_jbox* source, long inlet, long n,
                                              t_atom* boxes, t_object** found, long* index, double x, double y)
{
    return jpatcher_nearestconnectableio(p, view, source, inlet, n, boxes, found, index, x, y, 1);
}

t_errorcode jpatcher_boxspan(t_jpatcher* p, t_object* view, long n, t_atom* boxes, t_rect* span)
{
    if (!p || !span)
        return QOR_ERR_GENERIC;
    *span = {};
    std::vector<t_jbox*> list = boxes_from(p, n, boxes);
    double l = 1e10, t = 1e10, r = -1e10, b = -1e10;
    bool any = false;
    auto grow = [&](const t_rect& x) {
        l = std::min(l, x.x);
        t = std::min(t, x.y);
        r = std::max(r, x.x + x.width);
        b = std::max(b, x.y + x.height);
    };
    for (t_jbox* box : list) {
        if (view && jbox_hiddenforview(box, view))
            continue;
        t_rect rect {};
        if (jbox_get_rect_for_view(&box->b_ob, view, &rect) != QOR_ERR_NONE)
            continue;
        grow(rect);
        any = true;
    }
    if (!any)
        return 0;
    if (!(view && object_attr_getchar(view, ps_presentation))) {
        std::vector<t_atom> av(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            atom_setobj(&av[i], list[i]);
        long count = 0;
        t_atom* cords = nullptr;
        jpatcher_getfullyconnectedlines(p, static_cast<long>(av.size()), av.data(), &count, &cords);
        const bool locked = view && object_attr_getchar(view, ps_locked);
        for (long i = 0; i < count; ++i) {
            auto* cord = static_cast<t_jpatchline*>(atom_getobj(cords + i));
            if (!cord || (locked && cord->hidden) || !zgetfn(&cord->l_ob, gensym("getbounds")))
                continue;
            t_rect bounds {};
            object_method(&cord->l_ob, gensym("getbounds"), &bounds);
            grow(bounds);
        }
        sysmem_freeptr(cords);
    }
    *span = {l, t, r - l, b - t};
    return 0;
}

t_errorcode jpatcher_findnextbox(t_jpatcher* p, t_object* view, t_object* box, long direction, long n, t_atom* boxes,
                                 t_object** found)
{
    if (found)
        *found = nullptr;
    if (!p || !box || !found || direction < 1 || direction > 4)
        return direction < 1 || direction > 4 ? 0 : -1;
    t_symbol* which = rectname_for(view);
    const t_rect r = rect_of(reinterpret_cast<t_jbox*>(box), which);
    const bool vertical = direction <= 2;
    t_jbox* held = nullptr;
    double heldPrimary = 0, heldSecondary = 0;
    for (t_jbox* c : boxes_from(p, n, boxes)) {
        if (!c || &c->b_ob == box)
            continue;
        const t_rect k = rect_of(c, which);
        double primary = 0;
        switch (direction) {
        case 1: primary = r.y - (k.y + k.height); if (primary < 0) primary = r.y - k.y; break;
        case 2: primary = k.y - (r.y + r.height); if (primary < 0) primary = (k.y + k.height) - (r.y + r.height); break;
        case 3: primary = r.x - (k.x + k.width); if (primary < 0) primary = r.x - k.x; break;
        default: primary = k.x - (r.x + r.width); if (primary < 0) primary = (k.x + k.width) - (r.x + r.width); break;
        }
        if (primary <= 0)
            continue;
        const double lo = vertical ? r.x : r.y, hi = vertical ? r.x + r.width : r.y + r.height;
        const double klo = vertical ? k.x : k.y, khi = vertical ? k.x + k.width : k.y + k.height;
        const bool aligned = (klo >= lo && klo <= hi) || (khi >= lo && khi <= hi) || (klo <= lo && khi >= hi);
        const double secondary = aligned ? 0 : std::fabs(lo - klo);
        bool take = !held;
        if (held) {
            if (secondary == 0 && heldSecondary != 0)
                take = true;
            else if (secondary != 0 && heldSecondary == 0)
                take = false;
            else
                take = primary <= heldPrimary;
        }
        if (take) {
            held = c;
            heldPrimary = primary;
            heldSecondary = secondary;
        }
    }
    *found = held ? &held->b_ob : nullptr;
    return 0;
}

void jpatcher_snappointtogrid(t_jpatcher* p, double* x, double* y)
{
    if (!p)
        return;
    auto snap = [](double v, double g) {
        if (g <= 0)
            return v;
        const double a = v > 0 ? v + 0.5 * g : v - 0.5 * g;
        return a - std::fmod(a, g);
    };
    if (x)
        *x = snap(*x, p->p_gridsize[0]);
    if (y)
        *y = snap(*y, p->p_gridsize[1]);
}

t_object* jpatcher_snappointtoobject(t_jpatcher* p, t_object* view, double* x, double* y, long n, t_atom* boxes,
                                     double threshold, long nexcl, t_atom* excl, long code)
{
    if (!p || !x || !y || code < 1 || code > 6)
        return nullptr;
    t_symbol* which = rectname_for(view);
    std::vector<t_jbox*> list = boxes_from(p, n, boxes);
    std::unordered_set<void*> excluded;
    for (long i = 0; i < nexcl && excl; ++i)
        excluded.insert(atom_getobj(excl + i));
    t_rect visible {};
    const bool haveVisible =
        view && object_attr_get_rect(view, gensym("visiblecanvasrect"), &visible) == QOR_ERR_NONE;
    auto edge = [code](const t_rect& r) {
        switch (code) {
        case 1: return r.x;
        case 2: return r.y;
        case 3: return r.x + r.width;
        case 4: return r.y + r.height;
        case 5: return r.y + r.height / 2;
        default: return r.x + r.width / 2;
        }
    };
    double& v = (code == 1 || code == 3 || code == 6) ? *x : *y;
    std::vector<t_jbox*> near;
    for (t_jbox* b : list) {
        if (excluded.count(b))
            continue;
        const t_rect r = rect_of(b, which);
        if (haveVisible && !(r.x < visible.x + visible.width && visible.x < r.x + r.width &&
                             r.y < visible.y + visible.height && visible.y < r.y + r.height))
            continue;
        const double e = edge(r);
        if (v - threshold <= e && e <= v + threshold)
            near.push_back(b);
    }
    t_jbox* found = nearest(p, which, near, *x, *y);
    if (!found)
        return nullptr;
    v = edge(rect_of(found, which));
    return &found->b_ob;
}

t_errorcode jpatcher_sortboxes_byzorder(t_jpatcher* p, long fronttoback, long n, t_atom* boxes)
{
    if (!p || !boxes)
        return QOR_ERR_GENERIC;
    if (n < 2)
        return 0;
    std::unordered_set<t_jbox*> listed;
    for (t_jbox* b : boxes_from(p, n, boxes))
        listed.insert(b);
    long i = 0;
    t_object* o = fronttoback ? jpatcher_get_lastobject(&p->p_ob) : jpatcher_get_firstobject(&p->p_ob);
    for (; o && i < n; o = fronttoback ? jbox_get_prevobject(o) : jbox_get_nextobject(o))
        if (listed.count(reinterpret_cast<t_jbox*>(o)))
            atom_setobj(boxes + i++, o);
    return 0;
}

t_errorcode jpatcher_sortboxes_byxpos_sym(t_jpatcher* p, t_symbol* rectname, long ascending, long n, t_atom* boxes)
{
    if (!p || !boxes || !rectname)
        return QOR_ERR_GENERIC;
    sort_by(p, n, boxes,
            ascending ? +[](t_jbox* a, t_jbox* b, t_symbol* w) { return rect_of(a, w).x < rect_of(b, w).x; }
                      : +[](t_jbox* a, t_jbox* b, t_symbol* w) { return rect_of(a, w).x > rect_of(b, w).x; },
            rectname);
    return 0;
}

t_errorcode jpatcher_sortboxes_byypos_sym(t_jpatcher* p, t_symbol* rectname, long ascending, long n, t_atom* boxes)
{
    if (!p || !boxes || !rectname)
        return QOR_ERR_GENERIC;
    sort_by(p, n, boxes,
            ascending ? +[](t_jbox* a, t_jbox* b, t_symbol* w) { return rect_of(a, w).y < rect_of(b, w).y; }
                      : +[](t_jbox* a, t_jbox* b, t_symbol* w) { return rect_of(a, w).y > rect_of(b, w).y; },
            rectname);
    return 0;
}

t_errorcode jpatcher_bringtofront(t_jpatcher* p, long n, t_atom* boxes)
{
    return depth_walk(p, n, boxes, jbox_bringtofront, true);
}

t_errorcode jpatcher_bringforward(t_jpatcher* p, long n, t_atom* boxes)
{
    return depth_walk(p, n, boxes, jbox_bringforward, true);
}

t_errorcode jpatcher_sendtoback(t_jpatcher* p, long n, t_atom* boxes)
{
    return depth_walk(p, n, boxes, jbox_sendtoback, false);
}

t_errorcode jpatcher_sendbackward(t_jpatcher* p, long n, t_atom* boxes)
{
    return depth_walk(p, n, boxes, jbox_sendbackward, false);
}

t_errorcode jpatcher_movebox(t_jpatcher*, t_jbox* box, t_symbol* rectname, double dx, double dy)
{
    if (!box || !rectname)
        return QOR_ERR_GENERIC;
    t_rect r {};
    jbox_getrect(box, rectname, &r);
    r.x += dx;
    r.y += dy;
    return jbox_set_rect_for_sym(&box->b_ob, rectname, &r);
}

t_errorcode jpatcher_sizebox(t_jpatcher*, t_jbox* box, t_symbol* rectname, double dw, double dh)
{
    if (!box || !rectname)
        return QOR_ERR_GENERIC;
    t_rect r {};
    jbox_getrect(box, rectname, &r);
    r.width += dw;
    r.height += dh;
    return jbox_set_rect_for_sym(&box->b_ob, rectname, &r);
}

void jpatcher_scale(t_jpatcher* p, double factor)
{
    if (!p)
        return;
    factor = std::clamp(factor, 1.0, 10.0);
    const double current = p->p_scalefactor > 0 ? p->p_scalefactor : 1.0;
    const double k = factor / current;
    for (t_jbox* b : boxes_from(p, 0, nullptr))
        for (t_symbol* which : {ps_patching_rect, ps_presentation_rect}) {
            t_rect r {};
            if (jbox_get_rect_for_sym(&b->b_ob, which, &r) != QOR_ERR_NONE)
                continue;
            r = {r.x * k, r.y * k, r.width * k, r.height * k};
            jbox_set_rect_for_sym(&b->b_ob, which, &r);
        }
    p->p_scalefactor = factor;
}

// Sorting with any list comparison: the objects go through a temporary linked
// list and back into the first atoms; the atoms without an object follow them.
t_errorcode jpatcher_sortboxes(t_jpatcher* p, long n, t_atom* boxes, t_cmpfn cmp)
{
    if (!p || !boxes || !cmp)
        return QOR_ERR_GENERIC;
    if (n < 2)
        return QOR_ERR_NONE;
    t_linklist* list = linklist_new();
    if (!list)
        return QOR_ERR_OUT_OF_MEM;
    linklist_flags(list, OBJ_FLAG_REF);
    std::vector<t_atom> others;
    for (long i = 0; i < n; ++i) {
        if (atom_gettype(boxes + i) == A_OBJ && atom_getobj(boxes + i))
            linklist_append(list, atom_getobj(boxes + i));
        else
            others.push_back(boxes[i]);
    }
    linklist_sort(list, cmp);
    long k = 0;
    for (void* o : jpatcher_list_items(list))
        atom_setobj(boxes + k++, o);
    // the atoms without an object follow, in their order: no box is left twice
    for (const t_atom& a : others)
        boxes[k++] = a;
    object_free(list);
    return QOR_ERR_NONE;
}

// By the view's rectangle (presentation or patching).
t_errorcode jpatcher_sortboxes_byxpos(t_jpatcher* p, t_object* view, long ascending, long n, t_atom* boxes)
{
    return jpatcher_sortboxes_byxpos_sym(p, rectname_for(view), ascending, n, boxes);
}

t_errorcode jpatcher_sortboxes_byypos(t_jpatcher* p, t_object* view, long ascending, long n, t_atom* boxes)
{
    return jpatcher_sortboxes_byypos_sym(p, rectname_for(view), ascending, n, boxes);
}

// "includebg", "excludebg", "moveboxes" and "sizeboxes" under their own names.
void jpatcher_includebg(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (p)
        jpatcher_layer_m(p, gensym("includebg"), argc, argv);
}

void jpatcher_excludebg(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (p)
        jpatcher_layer_m(p, gensym("excludebg"), argc, argv);
}

t_atom_long jpatcher_moveboxes(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    return p ? jpatcher_moveorsize_m(p, gensym("moveboxes"), argc, argv) : -1;
}

t_atom_long jpatcher_sizeboxes(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    return p ? jpatcher_moveorsize_m(p, gensym("sizeboxes"), argc, argv) : -1;
}

QOR_END_C
