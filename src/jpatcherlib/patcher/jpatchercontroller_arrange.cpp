// The controller's arrangement commands: lining boxes up, aligning them to an
// edge, spreading them evenly, fitting widths, and the commands on the
// midpoints of cords (routing, lining up, removing and moving segments). Box
// changes go through nested "setboxrect" commands that save the old
// rectangle; cord changes record the cords' "midpoints" first.
//
// Main thread only.
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

// Pairs a box with a working copy of one of its rectangles. The commands compute in the copy, and
// the box itself is untouched until set_rect hands the copy to the controller.
struct Placed {
    t_atom atom;
    t_rect rect;
};

// Entries that don't resolve, aren't boxes or have no rectangle of this name are dropped without
// an error. The result keeps the caller's order but can be shorter than count, even empty, so
// callers must check its size and not rely on count.
std::vector<Placed> boxes_with_rects(t_jpatchercontroller* c, t_symbol* rectname, long count, t_atom* atoms)
{
    std::vector<Placed> out;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, atoms + i);
        t_rect r{};
        if (o && jbox_isbox(o) && jbox_get_rect_for_sym(o, rectname, &r) == QOR_ERR_NONE) {
            Placed pl;
            atom_setobj(&pl.atom, o);
            pl.rect = r;
            out.push_back(pl);
        }
    }
    return out;
}

// Sends one box at a time because each has its own rectangle. It must run between a command's
// begin and end, so that the nested changes of all the boxes undo as one step.
void set_rect(t_jpatchercontroller* c, Placed& pl, t_symbol* rectname)
{
    jpatchercontroller_setboxrect(c, 1, &pl.atom, rectname, &pl.rect);
}

// Records the midpoints of the cords, then sends each one the selector.
t_errorcode midpoint_command(t_jpatchercontroller* c, const char* command, const char* selector, long count,
                             t_atom* cords, bool clear)
{
    const t_errorcode err = jpatchercontroller_begintransaction_command(c, gensym(command));
    // The old midpoints go into the group just opened. This has to come before the loop, which
    // overwrites them.
    jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), count, cords, ps_midpoints);
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, cords + i);
        if (!o || object_classname(o) != ps_jpatchline)
            continue;
        // An attribute set with zero atoms leaves the cord with no midpoints. This case is tested
        // first because the clearing caller passes a null selector, which must not reach gensym.
        if (clear)
            object_attr_setvalueof(o, ps_midpoints, 0, nullptr);
        else if (zgetfn(o, gensym(selector)))
            object_method(o, gensym(selector));
    }
    jpatchercontroller_endtransaction(c);
    return err;
}

// Expects a rectangle name and then at least two boxes: three atoms give a count of 2.
t_atom_long m_alignboxes(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 3 || !argv || atom_gettype(argv) != A_SYM)
        return 0;
    return jpatchercontroller_alignboxes(c, atom_getsym(argv), argc - 1, argv + 1);
}

// Takes a rectangle name, an alignment name and at least two boxes, so four atoms are the minimum.
t_atom_long m_alignboxes_specific(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 4 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM)
        return 0;
    return jpatchercontroller_alignboxes_specific(c, atom_getsym(argv), atom_getsym(argv + 1), argc - 2, argv + 2);
}

// Needs three boxes after the two names, one more than aligning does: the outer boxes set the
// extent and at least one lies between them.
t_atom_long m_distribute(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 5 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_SYM)
        return 0;
    return jpatchercontroller_distribute(c, atom_getsym(argv), atom_getsym(argv + 1), argc - 2, argv + 2);
}

// Accepts two forms, told apart by the type of the first atom: a symbol names a rectangle,
// anything else is read as the view object.
t_atom_long m_fixwidth(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2 || !argv)
        return 0;
    if (atom_gettype(argv) == A_SYM) {
        // a rectangle name instead of a view: fitted without a view
        jpatchercontroller_begintransaction_command(c, gensym("fixwidth"));
        // Old rectangles are saved before the first box is fitted, since fitting changes them.
        jpatchercontroller_saveboxrects_into(c, jpatchercontroller_toptransaction(c), atom_getsym(argv), argc - 1,
                                             argv + 1);
        // Starts at 1 because atom 0 is the rectangle name, not a box.
        for (long i = 1; i < argc; ++i)
            if (t_object* o = jpatchercontroller_resolve(c, argv + i))
                jpatchercontroller_fitbox(c, o, nullptr);
        return jpatchercontroller_endtransaction(c);
    }
    return jpatchercontroller_fixwidth(c, static_cast<t_object*>(atom_getobj(argv)), argc - 1, argv + 1);
}

t_atom_long m_route(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    return argc >= 1 && argv ? jpatchercontroller_route(c, argc, argv) : -1;
}

t_atom_long m_alignlines(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    return argc >= 1 && argv ? jpatchercontroller_alignlines(c, argc, argv) : -1;
}

}  // namespace

QOR_BEGIN_C

t_errorcode jpatchercontroller_alignboxes(t_jpatchercontroller* c, t_symbol* rectname, long count, t_atom* boxes)
{
    // Decides by itself whether the boxes form a row or a column and gives them all one y or one
    // x. With fewer than two boxes it returns before a transaction opens, so no undo step appears.
    if (!c || !rectname || count < 2 || !boxes)
        return 0;
    jpatchercontroller_begintransaction_command(c, gensym("lineup"));
    std::vector<Placed> list = boxes_with_rects(c, rectname, count, boxes);
    if (!list.empty()) {
        double minx = list[0].rect.x, maxx = minx, miny = list[0].rect.y, maxy = miny;
        // Only the top left corners are measured here; sizes play no part in choosing between row
        // and column.
        for (const Placed& pl : list) {
            minx = std::min(minx, pl.rect.x);
            maxx = std::max(maxx, pl.rect.x);
            miny = std::min(miny, pl.rect.y);
            maxy = std::max(maxy, pl.rect.y);
        }
        // A wider spread in x than in y means a row; a tie counts as a column. Corners (10,20),
        // (110,24) and (60,18) spread 100 by 6, so they are a row, and each box gets y = 20 from
        // the leftmost one.
        const bool row = maxx - minx > maxy - miny;
        double ref = 0;
        // The reference is the leftmost box of a row or the topmost box of a column, the first in
        // list order when several tie. Comparing doubles with == works because the minimum was
        // copied unchanged from one of these rectangles.
        for (const Placed& pl : list)
            if (row ? pl.rect.x == minx : pl.rect.y == miny) {
                ref = row ? pl.rect.y : pl.rect.x;
                break;
            }
        for (Placed& pl : list) {
            (row ? pl.rect.y : pl.rect.x) = ref;
            set_rect(c, pl, rectname);
        }
    }
    jpatchercontroller_endtransaction(c);
    return 0;
}

// Aligns to the bounding box of the whole group rather than to a reference box. Just one
// coordinate of each rectangle changes; widths and heights stay as they are.
t_errorcode jpatchercontroller_alignboxes_specific(t_jpatchercontroller* c, t_symbol* rectname, t_symbol* how,
                                                   long count, t_atom* boxes)
{
    if (!c || !rectname || !how || count < 2 || !boxes)
        return 0;
    jpatchercontroller_begintransaction_submenu_command(c, gensym("alignmenu"), how);
    std::vector<Placed> list = boxes_with_rects(c, rectname, count, boxes);
    if (!list.empty()) {
        double minx = list[0].rect.x, miny = list[0].rect.y;
        double maxr = minx + list[0].rect.width, maxb = miny + list[0].rect.height;
        // Right and bottom edges are position plus size, so the widest reach need not belong to
        // the box with the largest x or y.
        for (const Placed& pl : list) {
            minx = std::min(minx, pl.rect.x);
            miny = std::min(miny, pl.rect.y);
            maxr = std::max(maxr, pl.rect.x + pl.rect.width);
            maxb = std::max(maxb, pl.rect.y + pl.rect.height);
        }
        const char* h = how->s_name;
        for (Placed& pl : list) {
            t_rect& r = pl.rect;
            // For boxes at x 10 (width 40) and x 100 (width 20), minx is 10 and maxr is 120. Left
            // gives 10 and 10, center gives 45 and 55 around the middle at 65, and right gives 80
            // and 100.
            if (!std::strcmp(h, "align_left"))
                r.x = minx;
            else if (!std::strcmp(h, "align_center"))
                r.x = (minx + maxr) / 2 - r.width / 2;
            else if (!std::strcmp(h, "align_right"))
                r.x = maxr - r.width;
            else if (!std::strcmp(h, "align_top"))
                r.y = miny;
            else if (!std::strcmp(h, "align_middle"))
                r.y = (miny + maxb) / 2 - r.height / 2;
            else if (!std::strcmp(h, "align_bottom"))
                r.y = maxb - r.height;
            else
                continue;   // an alignment of no known kind changes nothing
            set_rect(c, pl, rectname);
        }
    }
    jpatchercontroller_endtransaction(c);
    return 0;
}

// Spreads the boxes so that the gaps between neighbours are equal, not the distances between their
// corners. The first box in order stays in place and the others are laid out after it.
t_errorcode jpatchercontroller_distribute(t_jpatchercontroller* c, t_symbol* rectname, t_symbol* how, long count,
                                          t_atom* boxes)
{
    if (!c || !rectname || !how || count < 3 || !boxes)
        return 0;
    const bool across = !std::strcmp(how->s_name, "distribute_horizontally");
    const bool down = !std::strcmp(how->s_name, "distribute_vertically");
    jpatchercontroller_begintransaction_submenu_command(c, gensym("distributemenu"), how);
    std::vector<Placed> list = boxes_with_rects(c, rectname, count, boxes);
    // The list is checked again because entries may have been dropped, and the gap divides by size
    // - 1. A name that is neither of the two directions moves nothing.
    if (list.size() >= 2 && (across || down)) {
        // Boxes are laid out in the order they already have on screen, not in the caller's order.
        // The stable sort lets boxes with equal positions keep the caller's order, which also
        // settles which of them stays fixed.
        std::stable_sort(list.begin(), list.end(), [across](const Placed& a, const Placed& b) {
            return across ? a.rect.x < b.rect.x : a.rect.y < b.rect.y;
        });
        double sum = 0, lo = across ? list[0].rect.x : list[0].rect.y, hi = lo;
        for (const Placed& pl : list) {
            const double start = across ? pl.rect.x : pl.rect.y, size = across ? pl.rect.width : pl.rect.height;
            sum += size;
            lo = std::min(lo, start);
            hi = std::max(hi, start + size);
        }
        // The free space is the extent less the sizes, shared among the gaps. Widths of 20 at x 0,
        // 30 and 100 give (120 - 60) / 2 = 30 and new positions 0, 50 and 100. Boxes too crowded
        // to fit would give a negative gap; it is raised to 0, so they sit edge to edge and may
        // reach past the old extent.
        const double gap = std::max(0.0, (hi - lo - sum) / static_cast<double>(list.size() - 1));
        double at = (across ? list[0].rect.x + list[0].rect.width : list[0].rect.y + list[0].rect.height) + gap;
        for (size_t i = 1; i < list.size(); ++i) {
            t_rect& r = list[i].rect;
            (across ? r.x : r.y) = at;
            set_rect(c, list[i], rectname);
            // The next start is this box's far edge plus the gap, so boxes of different sizes
            // still get equal gaps.
            at += (across ? r.width : r.height) + gap;
        }
    }
    jpatchercontroller_endtransaction(c);
    return 0;
}

// Records the cords' midpoints as a transaction of its own, without moving anything. The movers
// call it before their first change.
t_errorcode jpatchercontroller_savelinemidpoints(t_jpatchercontroller* c, long count, t_atom* cords)
{
    const t_errorcode begun = jpatchercontroller_begintransaction_localized(c, gensym("movelines"));
    if (begun != QOR_ERR_NONE)
        return begun;
    const t_errorcode err =
        jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), count, cords, ps_midpoints);
    // The transaction is closed whatever saveattr returned, as an open one would swallow later
    // commands.
    jpatchercontroller_endtransaction(c);
    return err;
}

// With save nonzero the old midpoints are recorded before any cord moves. With 0 nothing is
// recorded here, so a caller sending many small moves can save on the first one and have undo go
// back to the start. A failed save does not stop the move; its error is returned.
t_errorcode jpatchercontroller_movelines(t_jpatchercontroller* c, long save, long count, t_atom* cords, double dx,
                                         double dy)
{
    if (!c || !cords)
        return QOR_ERR_GENERIC;
    t_errorcode err = 0;
    if (save)
        err = jpatchercontroller_savelinemidpoints(c, count, cords);
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, cords + i);
        if (!o || object_classname(o) != ps_jpatchline)
            continue;
        t_atom d[2];
        atom_setfloat(d, dx);
        atom_setfloat(d + 1, dy);
        object_method_typed(o, gensym("offsetmidpoints"), 2, d, nullptr);
    }
    return err;
}

t_errorcode jpatchercontroller_route(t_jpatchercontroller* c, long count, t_atom* cords)
{
    return midpoint_command(c, "route", "route", count, cords, false);
}

t_errorcode jpatchercontroller_alignlines(t_jpatchercontroller* c, long count, t_atom* cords)
{
    return midpoint_command(c, "lineup", "lineup", count, cords, false);
}

// Passes no selector: clear makes midpoint_command empty the midpoints itself instead of asking
// the cord.
t_errorcode jpatchercontroller_removesegments(t_jpatchercontroller* c, long count, t_atom* cords)
{
    return midpoint_command(c, "removesegments", nullptr, count, cords, true);
}

t_errorcode jpatchercontroller_removesegment(t_jpatchercontroller* c, t_atom* cord, long index)
{
    // A null controller or a null cord leaves o null, so the next test covers those cases too, and
    // a bad argument returns before a transaction opens.
    t_object* o = c && cord ? jpatchercontroller_resolve(c, cord) : nullptr;
    if (!o || object_classname(o) != ps_jpatchline)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(c, gensym("removesegment"));
    jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), 1, cord, ps_midpoints);
    object_method(o, gensym("removesegment"), static_cast<t_atom_long>(index));
    jpatchercontroller_endtransaction(c);
    return 0;
}

// Follows the same save rule as jpatchercontroller_movelines, for one segment of one cord. The
// returned code is the cord's own answer to the message.
t_errorcode jpatchercontroller_movesegment(t_jpatchercontroller* c, t_atom* cord, long save, long index, double dx,
                                          double dy)
{
    t_object* o = c && cord ? jpatchercontroller_resolve(c, cord) : nullptr;
    if (!o || object_classname(o) != ps_jpatchline)
        return QOR_ERR_GENERIC;
    if (save)
        jpatchercontroller_savelinemidpoints(c, 1, cord);
    t_atom av[3];
    atom_setlong(av, index);
    atom_setfloat(av + 1, dx);
    atom_setfloat(av + 2, dy);
    t_atom rv;
    return object_method_typed(o, gensym("movesegment"), 3, av, &rv);
}

// For each cord found among the given boxes, shifts one of its two boxes sideways until the
// outlet's centre lies straight above or below the inlet's centre. Only x of the patching
// rectangle changes.
t_errorcode jpatchercontroller_alignconnections(t_jpatchercontroller* c, void*, long count, t_atom* boxes)
{
    if (!c || count < 1 || !boxes)
        return QOR_ERR_GENERIC;
    t_jpatcher* p = c->c_patcher;
    // The temporary marks are shared by the patcher, so the current ones are pushed and then
    // cleared here, and popped at the end. Without the clear, old marks would pass for anchors of
    // this run.
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    long nl = 0;
    t_atom* lines = nullptr;
    const t_errorcode found = jpatcher_getfullyconnectedlines(p, count, boxes, &nl, &lines);
    bool open = false;
    for (long i = 0; lines && i < nl; ++i) {
        auto* l = static_cast<t_jpatchline*>(atom_getobj(lines + i));
        // A cord is used only when at least one of its ends is at index 0; that index also decides
        // below which box moves.
        if (!l || !l->box1 || !l->box2 || (l->inletnum != 0 && l->outletnum != 0))
            continue;
        t_rect out{}, in{}, src{}, dst{};
        double corner = 0;
        jbox_ioplacement(l->box1, nullptr, l->outletnum, &out, &corner, 1);
        jbox_ioplacement(l->box2, nullptr, l->inletnum, &in, &corner, 0);
        jbox_get_rect_for_sym(&l->box1->b_ob, ps_patching_rect, &src);
        jbox_get_rect_for_sym(&l->box2->b_ob, ps_patching_rect, &dst);
        // Positive when the outlet lies to the right of the inlet. With the source at x 100, the
        // destination at x 60, and both connectors at offset 0 and 10 wide, the centres are 105
        // and 65 and delta is 40.
        const double delta = (src.x + out.x + out.width / 2) - (dst.x + in.x + in.width / 2);
        // Opened at the first usable cord, so a run that finds none leaves no empty undo step.
        if (!open) {
            jpatchercontroller_begintransaction_command(c, gensym("lineupconnections"));
            open = true;
        }
        // a marked box is an anchor: it is not moved again in this run
        t_atom a;
        // A cord into a later inlet moves its source; otherwise the destination moves. In the
        // example above the source would go from 100 to 60, or the destination from 60 to 100. The
        // mark goes on the box that stays, so the moved one can still be moved by a later cord.
        if (l->inletnum != 0) {
            if (jpatcher_box_checktemp(p, l->box1))
                continue;
            jpatcher_box_settemp(p, l->box2, 1);
            src.x -= delta;
            atom_setobj(&a, l->box1);
            jpatchercontroller_setboxrect(c, 1, &a, ps_patching_rect, &src);
        } else {
            if (jpatcher_box_checktemp(p, l->box2))
                continue;
            jpatcher_box_settemp(p, l->box1, 1);
            dst.x += delta;
            atom_setobj(&a, l->box2);
            jpatchercontroller_setboxrect(c, 1, &a, ps_patching_rect, &dst);
        }
    }
    sysmem_freeptr(lines);
    if (open)
        jpatchercontroller_endtransaction(c);
    jpatcher_box_poptemp(p);
    return found;
}

// With a view, the box is told to fit for that view. Without one, it is asked to fit its patching
// rectangle and, if it is in presentation, that rectangle too. Boxes lacking the method are passed
// over. Nothing is recorded here, so undo depends on what the caller saved.
void jpatchercontroller_fitbox(t_jpatchercontroller*, t_object* box, t_object* view)
{
    static t_symbol* const s_fix = gensym("bfixwidth");
    if (!box || !zgetfn(box, s_fix))
        return;
    t_atom a;
    if (view) {
        atom_setobj(&a, view);
        object_method_typed(box, s_fix, 1, &a, nullptr);
        return;
    }
    atom_setsym(&a, ps_patching_rect);
    object_method_typed(box, s_fix, 1, &a, nullptr);
    if (jbox_isbox(box) && reinterpret_cast<t_jbox*>(box)->b_presentation) {
        atom_setsym(&a, ps_presentation_rect);
        object_method_typed(box, s_fix, 1, &a, nullptr);
    }
}

t_errorcode jpatchercontroller_fixwidth(t_jpatchercontroller* c, t_object* view, long count, t_atom* boxes)
{
    if (!c || count < 1 || !boxes)
        return 0;
    jpatchercontroller_begintransaction_command(c, gensym("fixwidth"));
    // The rectangle saved must be the one the view shows, since that view is then passed on to the
    // fitting. No view counts as patching.
    t_symbol* rectname =
        view && object_attr_getlong(view, gensym("presentation")) ? ps_presentation_rect : ps_patching_rect;
    jpatchercontroller_saveboxrects_into(c, jpatchercontroller_toptransaction(c), rectname, count, boxes);
    for (long i = 0; i < count; ++i)
        if (t_object* o = jpatchercontroller_resolve(c, boxes + i))
            jpatchercontroller_fitbox(c, o, view);
    return jpatchercontroller_endtransaction(c);
}

// All of these take a raw atom list, so the m_ functions above have to check counts and types
// themselves before calling the public functions.
void jpatchercontroller_arrange_addmethods(t_class* cls)
{
    qor::add_messages(cls, {
        {"alignboxes", qor::as_method(m_alignboxes), {A_GIMME}},
        {"alignboxes_specific", qor::as_method(m_alignboxes_specific), {A_GIMME}},
        {"distribute", qor::as_method(m_distribute), {A_GIMME}},
        {"fixwidth", qor::as_method(m_fixwidth), {A_GIMME}},
        {"route", qor::as_method(m_route), {A_GIMME}},
        {"alignlines", qor::as_method(m_alignlines), {A_GIMME}},
    });
}

QOR_END_C
