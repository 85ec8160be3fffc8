// The preset box's painting: its slots as a grid of bubbles, each filled by
// its state (clicked, active, stored: a vertical gradient; empty: a solid
// colour), the bubble under the mouse ringed and, with "showtrack" on,
// labelled with its number (and the storage box's slot name when one is
// bound). The three gradients are made once per row of bubbles.
// Main thread (the view paints).
#include "jpatcherlib/drawing/jpreset_draw.h"

#include <algorithm>
#include <cstdio>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpreset.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

namespace {

using qor::as_method;

// There is no destructor: whoever declares one must call release() before it goes out of scope, or
// the last row's patterns stay allocated.
struct RowPatterns {
    t_jpattern* clicked = nullptr;
    t_jpattern* active = nullptr;
    t_jpattern* stored = nullptr;
    // With a margin of zero or more no row lies at -1, so the first filled bubble builds its
    // gradients.
    double y = -1;

    void release()
    {
        // Each pointer is cleared after its pattern is destroyed, so release() may run again on an
        // already empty set.
        for (t_jpattern** p : {&clicked, &active, &stored})
            if (*p) {
                jgraphics_pattern_destroy(*p);
                *p = nullptr;
            }
    }
    static t_jpattern* make(double y, double size, const t_jrgba& top, const t_jrgba& bottom)
    {
        // The gradient spans one bubble's height in the box's coordinates and does not vary with
        // x, which is why one pattern serves a whole row but not the next.
        t_jpattern* p = jgraphics_pattern_create_linear(0, y, 0, y + size);
        if (p) {
            jgraphics_pattern_add_color_stop_rgba(p, 0, top.red, top.green, top.blue, top.alpha);
            jgraphics_pattern_add_color_stop_rgba(p, 1, bottom.red, bottom.green, bottom.blue, bottom.alpha);
        }
        return p;
    }
    void forRow(t_jpreset* x, double rowy)
    {
        // Exact comparison works here because the bubbles of a row get their y from the same
        // expression with the same row index.
        if (rowy == y)
            return;
        release();
        y = rowy;
        const double s = x->bubblesize;
        clicked = make(rowy, s, x->clicked1, x->clicked2);
        active = make(rowy, s, x->active1, x->active2);
        stored = make(rowy, s, x->stored1, x->stored2);
    }
};

void label(t_jpreset* x, t_jgraphics* g, double bx, double by, double W, double H)
{
    char text[256];
    snprintf(text, sizeof text, "%ld", static_cast<long>(x->hover));
    if (x->storage) {
        t_symbol* name = nullptr;
        // The slot number goes in and a symbol comes back through the pointer; if name stays null
        // or is empty, the label is the number alone.
        object_method(x->storage, gensym("slotname_get"), reinterpret_cast<void*>(x->hover), &name);
        if (name && name->s_name[0]) {
            const size_t used = strlen(text);
            snprintf(text + used, sizeof text - used, ": %s", name->s_name);
        }
    }
    t_jfont* font = jbox_createfont(&x->b.b_ob);
    if (!font)
        return;
    double tw = 0, th = 0;
    jfont_text_measure(font, text, &tw, &th);
    const double s = x->bubblesize;
    const double sp = x->spacing;
    double lx = bx, ly = by, lw = s, lh = s;
    long flags = 0;
    // The text must clear the bubble by more than 1 unit across and 2 down to be set inside it.
    // Otherwise it goes beside the bubble, to the right unless that would pass W - 2.
    if (s > tw + 1 && s > th + 2) {
        // inside the bubble
    } else if (s > tw && s > th) {
        lx = bx + s + tw + 5 > W - 2 ? bx - s - sp : bx + s + sp;
        ly = by + th > H ? H - th : by;
    } else {
        const double r = bx + s;
        lx = r + tw + 5 > W - 2 ? bx - tw - sp : r + sp;
        // Neither side has room for the whole text, so the wider side takes it with a reduced
        // width. With W 60, bx 10, a bubble of 20, spacing 4 and text 30 wide, r is 30 and the
        // left try gives -24; 30 units remain on the right against 10, so lx becomes 34 and tw 24.
        if (lx < 5) {
            if (W - r > bx) {
                lx = r + sp;
                tw = (W - 2) - lx;
            } else {
                lx = 2;
                tw = bx - 2 - sp;
            }
        }
        ly = by + th > H ? H - th : by;
        lw = tw;
        lh = std::max(th, s);
        flags = 3;
    }
    if (t_jtextlayout* tl = jtextlayout_withbgcolor(g, &x->bgcolor)) {
        jtextlayout_set(tl, text, font, lx, ly, lw, lh, static_cast<t_jgraphics_text_justification>(36),
                        static_cast<t_jgraphics_textlayout_flags>(flags));
        jtextlayout_settextcolor(tl, &x->textcolor);
        jtextlayout_draw(tl, g);
        jtextlayout_destroy(tl);
    }
    jfont_destroy(font);
}

void jpreset_paint(t_jpreset* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g)
        return;
    t_rect r {};
    jbox_get_rect_for_view(&x->b.b_ob, view, &r);
    const t_jpreset_grid grid = jpreset_grid(x, r.width, r.height);
    const double s = x->bubblesize;
    RowPatterns rows;
    bool hovered = false;
    double hx = 0, hy = 0;
    // Slots run along the rows and count from 1: with 5 columns, i = 7 is column 2 of row 1, slot
    // 8.
    for (long i = 0, n = grid.columns * grid.rows; i < n; ++i) {
        const double bx = (i % grid.columns) * grid.step + x->margin;
        const double by = (i / grid.columns) * grid.step + x->margin;
        const t_atom_long slot = i + 1;
        const long state = jpreset_getstate(x, slot);
        if (state == JPRESET_EMPTY) {
            jgraphics_set_source_jrgba(g, &x->emptycolor);
        } else {
            // Asked for only when a slot is not empty, so a row of empty slots makes no gradients.
            rows.forRow(x, by);
            t_jpattern* p = state == JPRESET_CLICKED ? rows.clicked : state == JPRESET_ACTIVE ? rows.active : rows.stored;
            if (p)
                jgraphics_set_source(g, p);
        }
        jgraphics_ellipse(g, bx, by, s, s);
        jgraphics_fill(g);
        if (slot == x->hover) {
            jgraphics_set_source_jrgba(g, &x->circlecolor);
            jgraphics_set_line_width(g, x->spacing);
            jgraphics_ellipse(g, bx - 1, by - 1, s + 2, s + 2);
            jgraphics_stroke(g);
            hovered = true;
            hx = bx;
            hy = by;
        }
    }
    rows.release();
    // The label waits until the loop is over, so that bubbles drawn later cannot cover it.
    if (hovered && x->showtrack)
        label(x, g, hx, hy, r.width, r.height);
}

}  // namespace

QOR_BEGIN_C

void jpreset_draw_init(void)
{
    static bool done = false;
    if (done)
        return;
    jpreset_initclass();
    t_class* c = jpreset_class();
    if (!c)
        return;
    // Set only once the class exists, so a call that found no class can be repeated later.
    done = true;
    class_addmethod(c, as_method(jpreset_paint), "paint", A_CANT, 0);
}

QOR_END_C
