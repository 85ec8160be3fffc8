// Cord routing: "lineup" sets midpoints that run the cord down from its outlet
// and into its inlet in straight pieces; "route" finds a path around the boxes
// of the patcher on a grid of 3-pixel cells with the grid search (astar.h) and
// turns the cells where the path turns into midpoints, falling back to lining
// up when no path is found within 1500 ms. The search asks the cord for every
// step's cost ("movementcost"): turns cost double, cells over a box fifty
// times, cells within 10 pixels of a box twice, cells left of or above the
// patcher's origin ten times.
//
// Main thread. The route state exists only during "route".
#include "jpatcherlib/patcher/jpatchline.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "jpatcherlib/patcher/astar.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor.h"

namespace {

constexpr long kCell = 3;
constexpr long kBudgetMs = 1500;

// Obstacles and halos. Where the rectangles lie within a bounded area they are
// also drawn into a grid of cell classes (0 free, 1 halo, 2 obstacle) over the
// cells they reach, so a step's cost is one read; boxes spread over a larger
// area (a box far from the origin, or far from the others) are tested
// rectangle by rectangle instead, so the memory routing takes never grows with
// the patcher's coordinates.
struct RouteState {
    static constexpr long kMaxGridCells = 1L << 22;   // 4 MB of cell classes at most

    std::vector<t_rect> obstacles;
    std::vector<t_rect> halos;
    long x0 = 0, y0 = 0;              // first cell covered by the grid
    long width = 0, height = 0;       // cells covered by the grid; 0 when there is none
    std::vector<uint8_t> grid;

    // whether the square of cell (x, y), (3x, 3y, 3, 3), overlaps r with some area
    static bool meets(const t_rect& r, long x, long y)
    {
        const double cx = static_cast<double>(x) * kCell, cy = static_cast<double>(y) * kCell;
        return cx < r.x + r.width && cx + kCell > r.x && cy < r.y + r.height && cy + kCell > r.y;
    }

    uint8_t cellclass(long x, long y) const
    {
        if (width > 0) {
            const long gx = x - x0, gy = y - y0;
            if (gx < 0 || gy < 0 || gx >= width || gy >= height)
                return 0;   // every halo lies inside the grid
            return grid[static_cast<size_t>(gy) * static_cast<size_t>(width) + static_cast<size_t>(gx)];
        }
        for (const t_rect& r : obstacles)
            if (meets(r, x, y))
                return 2;
        for (const t_rect& r : halos)
            if (meets(r, x, y))
                return 1;
        return 0;
    }

    // the cells whose squares overlap the rectangle: [cx0, cx1] x [cy0, cy1]
    static void span(const t_rect& r, long* cx0, long* cx1, long* cy0, long* cy1)
    {
        *cx0 = static_cast<long>(std::floor((r.x - kCell) / kCell)) + 1;
        *cx1 = static_cast<long>(std::ceil((r.x + r.width) / kCell)) - 1;
        *cy0 = static_cast<long>(std::floor((r.y - kCell) / kCell)) + 1;
        *cy1 = static_cast<long>(std::ceil((r.y + r.height) / kCell)) - 1;
    }

    void paint(const t_rect& r, uint8_t cls)
    {
        long cx0, cx1, cy0, cy1;
        span(r, &cx0, &cx1, &cy0, &cy1);
        cx0 = std::max(cx0, x0);
        cy0 = std::max(cy0, y0);
        cx1 = std::min(cx1, x0 + width - 1);
        cy1 = std::min(cy1, y0 + height - 1);
        for (long y = cy0; y <= cy1; ++y) {
            uint8_t* row = grid.data() + static_cast<size_t>(y - y0) * static_cast<size_t>(width);
            for (long x = cx0; x <= cx1; ++x)
                if (row[x - x0] < cls)
                    row[x - x0] = cls;
        }
    }

    void build()
    {
        width = height = 0;
        grid.clear();
        // rectangles too large for whole cells (or not numbers) leave the grid out
        constexpr double kFar = 1e15;
        double left = 0, top = 0, right = 0, bottom = 0;
        bool first = true;
        for (const t_rect& r : halos) {
            if (!(std::fabs(r.x) < kFar && std::fabs(r.y) < kFar && r.width < kFar && r.height < kFar))
                return;
            left = first ? r.x : std::min(left, r.x);
            top = first ? r.y : std::min(top, r.y);
            right = first ? r.x + r.width : std::max(right, r.x + r.width);
            bottom = first ? r.y + r.height : std::max(bottom, r.y + r.height);
            first = false;
        }
        if (first)
            return;
        long cx0, cx1, cy0, cy1;
        span({left, top, right - left, bottom - top}, &cx0, &cx1, &cy0, &cy1);
        const long w = cx1 - cx0 + 1, h = cy1 - cy0 + 1;
        if (w <= 0 || h <= 0 || w > kMaxGridCells / h)
            return;   // spread too wide for a grid: rectangle tests
        x0 = cx0;
        y0 = cy0;
        width = w;
        height = h;
        grid.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        for (const t_rect& r : halos)
            paint(r, 1);
        for (const t_rect& r : obstacles)
            paint(r, 2);
    }
};

// A coordinate as a whole pixel, truncated toward zero; kept within the range
// the cell keys can tell apart at all, and 0 for what is not a number.
long whole(double v)
{
    constexpr double kLimit = 1e12;
    if (!(v == v))
        return 0;
    return static_cast<long>(std::trunc(std::clamp(v, -kLimit, kLimit)));
}

bool contains(const t_rect& outer, const t_rect& inner)
{
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

void make_state(t_jpatchline* l, RouteState* st)
{
    const t_rect r1 = l->box1 ? l->box1->b_patching_rect : t_rect {};
    const t_rect r2 = l->box2 ? l->box2->b_patching_rect : t_rect {};
    for (t_object* o = jpatcher_get_firstobject(&l->patcher->p_ob); o; o = jbox_get_nextobject(o)) {
        auto* b = reinterpret_cast<t_jbox*>(o);
        const t_rect r = b->b_patching_rect;
        if ((l->box1 && b != l->box1 && contains(r, r1)) || (l->box2 && b != l->box2 && contains(r, r2)))
            continue;   // a box around an end (a panel behind it) is no obstacle
        const t_rect whole {std::trunc(r.x), std::trunc(r.y), std::trunc(r.width), std::trunc(r.height)};
        st->obstacles.push_back(whole);
        st->halos.push_back({whole.x - 10, whole.y - 10, std::max(0.0, whole.width + 20),
                             std::max(0.0, whole.height + 20)});
    }
    st->build();
}

t_errorcode set_midpoints(t_jpatchline* l, const std::vector<double>& xy)
{
    std::vector<t_atom> av(xy.size());
    for (size_t i = 0; i < xy.size(); ++i)
        atom_setfloat(&av[i], xy[i]);
    return object_attr_setvalueof(&l->l_ob, gensym("midpoints"), static_cast<long>(av.size()), av.data());
}

// The cells of a found path, as midpoints: the turns, the first pieces
// straight down from the outlet and into the inlet.
std::vector<double> midpoints_of(const long* cells, long count, double sx, double ex)
{
    struct P {
        long x, y;
    };
    std::vector<P> c;
    for (long i = 0; i < count; ++i)
        c.push_back({cells[2 * i], cells[2 * i + 1]});
    if (c.size() == 1)
        c.push_back(c[0]);
    std::vector<P> kept {c.front()};
    for (size_t i = 1; i + 1 < c.size(); ++i) {
        const long inx = c[i].x - c[i - 1].x, iny = c[i].y - c[i - 1].y;
        const long outx = c[i + 1].x - c[i].x, outy = c[i + 1].y - c[i].y;
        if (inx != outx || iny != outy)
            kept.push_back(c[i]);
    }
    kept.push_back(c.back());
    if (kept.size() == 2) {
        kept[1].y = kept[0].y;
    } else {
        if (kept[kept.size() - 1].x == kept[kept.size() - 2].x)
            kept.pop_back();
        if (kept.size() >= 2 && kept[0].x == kept[1].x)
            kept.erase(kept.begin());
    }
    std::vector<double> xy;
    for (const P& p : kept) {
        xy.push_back(static_cast<double>(p.x * kCell));
        xy.push_back(static_cast<double>(p.y * kCell));
    }
    xy.front() = sx;
    xy[xy.size() - 2] = ex;
    return xy;
}

// The cord being routed now and the cells its search reads (main thread;
// set only while its search runs).
struct Routing {
    t_jpatchline* cord;
    RouteState* state;
};
Routing s_routing {nullptr, nullptr};

long m_movementcost(t_jpatchline* l, t_astar*, t_astarnode* node, long x, long y, long direction)
{
    long cost = 10;
    if (direction != node->direction)
        cost *= 2;
    if (x < 0 || y < 0)
        return cost * 10;
    RouteState* st = l == s_routing.cord ? s_routing.state : nullptr;
    const uint8_t cls = st ? st->cellclass(x, y) : 0;
    return cls == 2 ? cost * 50 : cls == 1 ? cost * 2 : cost;
}

t_atom_long m_lineup(t_jpatchline* l)
{
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    if (sy < ey) {
        const double m = (sy + ey) * 0.5;
        set_midpoints(l, {sx, m, ex, m});
    } else {
        const double c = (sx + ex) * 0.5;
        set_midpoints(l, {sx, sy + 10, c, sy + 10, c, ey - 10, ex, ey - 10});
    }
    return 0;
}

t_atom_long m_route(t_jpatchline* l)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    if (!l->patcher)
        return -1;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    RouteState st;
    make_state(l, &st);
    t_astar* a = astar_new(&l->l_ob, kBudgetMs);
    if (!a) {
        m_lineup(l);
        return -1;
    }
    a->orthogonal = 1;
    const Routing outer = s_routing;
    s_routing = {l, &st};
    const long sxi = whole(sx), syi = whole(sy), exi = whole(ex), eyi = whole(ey);
    const long scx = sxi / kCell, scy = syi / kCell + 1, gcx = exi / kCell, gcy = eyi / kCell - 1;
    // the cells around both ends and the boxes' grid, where nearly every step
    // lies; the search keeps them by position (it refuses a window too large)
    constexpr long kMargin = 128;
    long wx0 = std::min(scx, gcx), wy0 = std::min(scy, gcy), wx1 = std::max(scx, gcx), wy1 = std::max(scy, gcy);
    if (st.width > 0) {
        wx0 = std::min(wx0, st.x0);
        wy0 = std::min(wy0, st.y0);
        wx1 = std::max(wx1, st.x0 + st.width);
        wy1 = std::max(wy1, st.y0 + st.height);
    }
    astar_setwindow(a, wx0 - kMargin, wy0 - kMargin, wx1 + kMargin, wy1 + kMargin);
    const long result = astar_process(a, scx, scy, gcx, gcy);
    s_routing = outer;
    if (result != 0) {
        m_lineup(l);
    } else {
        long count = 0;
        long* cells = nullptr;
        astar_getpath(a, &count, &cells);
        if (count > 0)
            set_midpoints(l, midpoints_of(cells, count, sx, ex));
        sysmem_freeptr(cells);
    }
    object_free(a);
    return result;
}

}  // namespace

QOR_BEGIN_C

void jpatchline_route_addmethods(t_class* c)
{
    qor::add_messages(c, {
        {"route", qor::as_method(m_route), {}},
        {"lineup", qor::as_method(m_lineup), {}},
        {"movementcost", qor::as_method(m_movementcost), {A_CANT}},
    });
}

QOR_END_C
