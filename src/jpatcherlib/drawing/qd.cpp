// The pen-and-port drawing calls on jgraphics (see qor/qor_qd.h) and the
// class "qd" of their state objects. Main thread only.
#include "jpatcherlib/drawing/qd.h"

#include <cmath>
#include <cstddef>

#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"

// These checks pin the byte layout of the structures. Moving or resizing a checked field stops the
// build here instead of shifting what other code finds at those offsets.
static_assert(sizeof(Rect) == 8 && offsetof(Rect, left) == 2 && offsetof(Rect, right) == 6);
static_assert(sizeof(RGBColor) == 6);
static_assert(offsetof(t_qd, penx) == sizeof(t_object) && offsetof(t_qd, context) == sizeof(t_object) + 16);
static_assert(offsetof(t_qd, forecolor) == offsetof(t_qd, context) + 8 && offsetof(t_qd, backcolor) == offsetof(t_qd, forecolor) + 32);
static_assert(offsetof(t_qd, penwidth) == offsetof(t_qd, backcolor) + 32 && offsetof(t_qd, recording) == offsetof(t_qd, penwidth) + 16);
static_assert(offsetof(t_qd, reserved1) == offsetof(t_qd, recording) + 8 && offsetof(t_qd, reservedword) == offsetof(t_qd, reserved1) + 16);
static_assert(offsetof(t_qd, reserved3) == offsetof(t_qd, reservedword) + 8 && offsetof(t_qd, opcolor) == offsetof(t_qd, reserved3) + 8);

namespace {

t_class* s_qd_class = nullptr;

constexpr double k_pi = 3.14159265358979323846;

double fromQd(unsigned short v)
{
    return v * (1.0 / 65535.0);
}

// Rounds to the nearest step: 0.5 gives 32767.5 + 0.5, so 32768. The input must lie between 0 and
// 1, since the cast to 16 bits wraps instead of clamping: 1.5 would come out as 32767.
unsigned short toQd(double v)
{
    return (unsigned short)(long)(v * 65535.0 + 0.5);
}

void useForeground(t_qd* x)
{
    jgraphics_set_source_rgba(x->context, x->forecolor.red, x->forecolor.green, x->forecolor.blue, x->forecolor.alpha);
}

// Stores the colour and hands it to the context in one step. The paint and frame calls do not set
// a source themselves, so they rely on the context already holding the fore colour.
void setForeground(t_qd* x, t_jrgba c)
{
    x->forecolor = c;
    useForeground(x);
}

// Changes fields only: the context, its current source, opcolor and reserved3 are left for the
// caller to deal with.
void resetState(t_qd* x)
{
    x->penx = x->peny = 0;
    x->forecolor = {0, 0, 0, 1};
    x->backcolor = {0, 0, 0, 1};
    x->penwidth = x->penheight = 1;
    x->recording = 0;
    x->reserved1 = x->reserved2 = 0;
    x->reservedword = 0;
}

struct Box {
    double l, t, w, h;
};

Box box(const Rect* r)
{
    // The subtraction is done in int, so a rectangle from -30000 to 30000 gets its width of 60000
    // without wrapping.
    return {(double)r->left, (double)r->top, (double)(r->right - r->left), (double)(r->bottom - r->top)};
}

// Angles come in degrees, and three quarters of a turn is added to the start: start 0 with arc 90
// runs from 3π/2 to 2π. The inset shortens both radii, so that a stroke twice as wide as the inset
// stays inside the rectangle.
void arcPath(t_qd* x, const Rect* r, short start, short arc, double inset)
{
    const Box b = box(r);
    const double hw = b.w / 2, hh = b.h / 2;
    const double a1 = start * k_pi / 180 + 3 * k_pi / 2;
    const double a2 = a1 + arc * k_pi / 180;
    jgraphics_ovalarc(x->context, b.l + hw, b.t + hh, hw - inset, hh - inset, a1, a2);
}

void drawPath(t_qd* x, t_jpath* p)
{
    // Starting afresh keeps anything left in the context's path from being drawn along with p.
    jgraphics_new_path(x->context);
    jgraphics_append_path(x->context, p);
}

// Kind is 1 for a polygon and 2 for a region. A close that does not match the open one returns
// null and leaves the recording running. Otherwise the caller owns the returned copy and gives it
// back through qd_KillPoly or qd_DisposeRgn.
t_jpath* closeRecording(t_qd* x, short kind)
{
    if (x->recording != kind)
        return nullptr;
    jgraphics_close_path(x->context);
    t_jpath* copy = jgraphics_copy_path(x->context);
    x->recording = 0;
    if (kind == 1)
        x->reservedword = 0;
    return copy;
}

}  // namespace

QOR_BEGIN_C

void qd_initclass(void)
{
    if (s_qd_class)
        return;
    // No free method is given: the object only borrows its context, so freeing the object leaves
    // the context alone.
    t_class* c = class_new("qd", (method)qd_new, nullptr, sizeof(t_qd), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_qd_class = c;
}

t_qd* qd_new(t_jgraphics* g)
{
    // Makes the class on first use, so no separate start-up call has to come before this one.
    qd_initclass();
    auto* x = static_cast<t_qd*>(object_alloc(s_qd_class));
    if (!x)
        return nullptr;
    resetState(x);
    x->context = g;
    x->reserved3[0] = x->reserved3[1] = x->reserved3[2] = 0;
    x->opcolor = {0, 0, 0, 0};
    return x;
}

// Points an existing object at a context and resets it. Unlike qd_new it keeps reserved3 and the
// alpha of opcolor.
void qd_initialize(t_qd* x, t_jgraphics* g)
{
    resetState(x);
    x->opcolor.red = x->opcolor.green = x->opcolor.blue = 0;
    x->context = g;
}

// The context is not copied, so dst goes on drawing where it did. Only fields change: the source
// in dst's context stays as it was until a fore colour is next set.
void qd_copystate(t_qd* dst, t_qd* src)
{
    dst->penx = src->penx;
    dst->peny = src->peny;
    dst->forecolor = src->forecolor;
    dst->backcolor = src->backcolor;
    dst->penwidth = src->penwidth;
    dst->penheight = src->penheight;
    dst->recording = src->recording;
    dst->reserved1 = src->reserved1;
    dst->reserved2 = src->reserved2;
    for (int i = 0; i < 3; ++i)
        dst->reserved3[i] = src->reserved3[i];
    dst->opcolor = src->opcolor;
}

void qd_PenNormal(t_qd* x)
{
    x->penwidth = x->penheight = 1;
}

void qd_PenSize(t_qd* x, double width, double height)
{
    x->penwidth = width;
    x->penheight = height;
}

void qd_GetPenLoc(t_qd* x, double* px, double* py)
{
    *px = x->penx;
    *py = x->peny;
}

void qd_SetForeJColor(t_qd* x, const t_jrgba* c) { setForeground(x, *c); }
// An RGBColor carries no alpha, so colours set from one are opaque.
void qd_RGBForeColor(t_qd* x, const RGBColor* c) { setForeground(x, {fromQd(c->red), fromQd(c->green), fromQd(c->blue), 1}); }
void qd_White(t_qd* x) { setForeground(x, {1, 1, 1, 1}); }
void qd_Black(t_qd* x) { setForeground(x, {0, 0, 0, 1}); }

void qd_BoxcolorIndexForeColor(t_qd* x, long index)
{
    // Starts as opaque black, which remains the colour if the lookup writes nothing for an index.
    t_jrgba c {0, 0, 0, 1};
    set_jrgba_from_boxcolor_index(index, &c);
    setForeground(x, c);
}

// The back colour is only stored; qd_EraseRect hands it to the context when it needs it.
void qd_SetBackJColor(t_qd* x, const t_jrgba* c) { x->backcolor = *c; }
void qd_RGBBackColor(t_qd* x, const RGBColor* c) { x->backcolor = {fromQd(c->red), fromQd(c->green), fromQd(c->blue), 1}; }
void qd_GetForeJColor(t_qd* x, t_jrgba* c) { *c = x->forecolor; }
void qd_GetBackJColor(t_qd* x, t_jrgba* c) { *c = x->backcolor; }
void qd_GetForeColor(t_qd* x, RGBColor* c) { qd_JRGBAToRGBColor(&x->forecolor, c); }
void qd_GetBackColor(t_qd* x, RGBColor* c) { qd_JRGBAToRGBColor(&x->backcolor, c); }
void qd_SetOpJColor(t_qd* x, const t_jrgba* c) { x->opcolor = *c; }
void qd_OpColor(t_qd* x, const RGBColor* c) { qd_RGBColorToJRGBA(c, &x->opcolor); }
void qd_GetOpJColor(t_qd* x, t_jrgba* c) { *c = x->opcolor; }
void qd_GetPortOpColor(t_qd* x, RGBColor* c) { qd_JRGBAToRGBColor(&x->opcolor, c); }

void qd_JRGBAToRGBColor(const t_jrgba* in, RGBColor* out)
{
    out->red = toQd(in->red);
    out->green = toQd(in->green);
    out->blue = toQd(in->blue);
}

void qd_RGBColorToJRGBA(const RGBColor* in, t_jrgba* out)
{
    *out = {fromQd(in->red), fromQd(in->green), fromQd(in->blue), 1};
}

void qd_SetRect(Rect* r, short left, short top, short right, short bottom)
{
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

// Positive amounts shrink and negative ones grow: left 10 and right 50 with dh 5 become 15 and 45.
// Nothing stops the edges from crossing when the inset exceeds half the size.
void qd_InsetRect(Rect* r, short dh, short dv)
{
    r->left = (short)(r->left + dh);
    r->top = (short)(r->top + dv);
    r->right = (short)(r->right - dh);
    r->bottom = (short)(r->bottom - dv);
}

void qd_OffsetRect(Rect* r, short dh, short dv)
{
    r->left = (short)(r->left + dh);
    r->right = (short)(r->right + dh);
    r->top = (short)(r->top + dv);
    r->bottom = (short)(r->bottom + dv);
}

void qd_InsetTRect(t_rect* r, double dx, double dy)
{
    r->x += dx;
    r->y += dy;
    // Both sides move in, so the size loses the inset twice: a width of 100 inset by 10 becomes
    // 80.
    r->width -= 2 * dx;
    r->height -= 2 * dy;
}

void qd_OffsetTRect(t_rect* r, double dx, double dy)
{
    r->x += dx;
    r->y += dy;
}

long qd_EqualTRect(const t_rect* a, const t_rect* b)
{
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

long qd_TPtInTRect(const t_rect* r, double x, double y)
{
    // All four edges count as inside, so a point on the border shared by two adjoining rectangles
    // is in both.
    return x >= r->x && x <= r->x + r->width && y >= r->y && y <= r->y + r->height;
}

void qd_TRectToRect(const t_rect* in, Rect* out)
{
    // The casts drop the fraction, and the far edges are summed before the cast: x 1.6 with width
    // 2.6 gives left 1 and right 4, so a width of 3. qd_TRectToRectZero casts the size alone and
    // would give 2.
    out->left = (short)in->x;
    out->top = (short)in->y;
    out->bottom = (short)(in->y + in->height);
    out->right = (short)(in->x + in->width);
}

void qd_RectToTRect(const Rect* in, t_rect* out)
{
    *out = {(double)in->left, (double)in->top, (double)(in->right - in->left), (double)(in->bottom - in->top)};
}

void qd_TRectToRectZero(const t_rect* in, Rect* out)
{
    out->top = 0;
    out->left = 0;
    out->right = (short)in->width;
    out->bottom = (short)in->height;
}

void qd_MoveTo(t_qd* x, double h, double v)
{
    // While a polygon or region is recorded, the move also starts a new subpath. The pen position
    // is kept up to date either way.
    if (x->recording)
        jgraphics_move_to(x->context, h, v);
    x->penx = h;
    x->peny = v;
}

void qd_Move(t_qd* x, double dh, double dv)
{
    // The pen moves first because the recorded move uses its new position.
    x->penx += dh;
    x->peny += dv;
    if (x->recording)
        jgraphics_move_to(x->context, x->penx, x->peny);
}

void qd_LineTo(t_qd* x, double h, double v)
{
    // Recording only adds to the path; otherwise the line is stroked at once. The pen is updated
    // afterwards, since the segment starts from its old position.
    if (x->recording)
        jgraphics_line_to(x->context, h, v);
    else
        qd_LineSegment(x, x->penx, x->peny, h, v);
    x->penx = h;
    x->peny = v;
}

void qd_Line(t_qd* x, double dh, double dv)
{
    qd_LineTo(x, x->penx + dh, x->peny + dv);
}

void qd_LineSegment(t_qd* x, double x1, double y1, double x2, double y2)
{
    t_jgraphics* g = x->context;
    // The recorded segment brings its own move, so it begins a new subpath instead of joining the
    // last one. The pen stays where it was in both branches.
    if (x->recording)
    {
        jgraphics_move_to(g, x1, y1);
        jgraphics_line_to(g, x2, y2);
        return;
    }
    // The pen hangs to the right of and below its coordinates, so the stroke's centre line shifts
    // by half the pen width. With width 2, a line from (10, 10) to (20, 10) is centred on y 11 and
    // covers 10 to 12; its square caps take it from x 10 to 22.
    const double h = x->penwidth / 2;
    jgraphics_new_path(g);
    jgraphics_move_to(g, x1 + h, y1 + h);
    jgraphics_line_to(g, x2 + h, y2 + h);
    jgraphics_set_line_width(g, x->penwidth);
    jgraphics_set_line_cap(g, x1 == x2 || y1 == y2 ? JGRAPHICS_LINE_CAP_SQUARE : JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

void qd_FrameRect(t_qd* x, const Rect* r)
{
    const Box b = box(r);
    jgraphics_rectangle_draw_fast(x->context, b.l, b.t, b.w, b.h, x->penwidth);
}

void qd_PaintRect(t_qd* x, const Rect* r)
{
    const Box b = box(r);
    jgraphics_rectangle_fill_fast(x->context, b.l, b.t, b.w, b.h);
}

void qd_EraseRect(t_qd* x, const Rect* r)
{
    jgraphics_set_source_rgba(x->context, x->backcolor.red, x->backcolor.green, x->backcolor.blue, x->backcolor.alpha);
    qd_PaintRect(x, r);
    // Puts the fore colour back as the source, or the next paint call would draw in the back
    // colour.
    useForeground(x);
}

void qd_FrameOval(t_qd* x, const Rect* r)
{
    const Box b = box(r);
    const double p = x->penwidth;
    // A stroke lies half on each side of its path, so the oval is drawn in by half the pen. For a
    // rectangle from 0 to 20 and a pen of 2, the path runs from 1 to 19 and the ink from 0 to 20.
    jgraphics_ellipse(x->context, b.l + p / 2, b.t + p / 2, b.w - p, b.h - p);
    jgraphics_set_line_width(x->context, p);
    jgraphics_stroke(x->context);
}

void qd_PaintOval(t_qd* x, const Rect* r)
{
    const Box b = box(r);
    jgraphics_ellipse(x->context, b.l, b.t, b.w, b.h);
    jgraphics_fill(x->context);
}

void qd_FrameRoundRect(t_qd* x, const Rect* r, short ovalwidth, short ovalheight)
{
    const Box b = box(r);
    const double p = x->penwidth;
    jgraphics_rectangle_rounded(x->context, b.l + p / 2, b.t + p / 2, b.w - p, b.h - p, ovalwidth, ovalheight);
    jgraphics_set_line_width(x->context, p);
    jgraphics_stroke(x->context);
}

void qd_PaintRoundRect(t_qd* x, const Rect* r, short ovalwidth, short ovalheight)
{
    const Box b = box(r);
    const double p = x->penwidth;
    jgraphics_rectangle_rounded(x->context, b.l + p / 2, b.t + p / 2, b.w - p, b.h - p, ovalwidth, ovalheight);
    // The fill has to preserve the path, because the stroke after it uses the same outline.
    jgraphics_fill_preserve(x->context);
    jgraphics_stroke(x->context);
}

void qd_FrameArc(t_qd* x, const Rect* r, short startangle, short arcangle)
{
    arcPath(x, r, startangle, arcangle, x->penwidth / 2);
    jgraphics_set_line_width(x->context, x->penwidth);
    jgraphics_stroke(x->context);
}

void qd_PaintArc(t_qd* x, const Rect* r, short startangle, short arcangle)
{
    const Box b = box(r);
    arcPath(x, r, startangle, arcangle, 0);
    // The line to the centre turns the arc into a wedge; closing the arc alone would fill only the
    // part between it and its chord.
    jgraphics_line_to(x->context, b.l + b.w / 2, b.t + b.h / 2);
    jgraphics_close_path(x->context);
    jgraphics_fill(x->context);
}

void qd_PaintTRect(t_qd* x, const t_rect* r)
{
    jgraphics_rectangle_fill_fast(x->context, r->x, r->y, r->width, r->height);
}

void qd_OpenPoly(t_qd* x)
{
    // Recordings do not nest: an open call during one is ignored, and the path gathered so far is
    // kept.
    if (x->recording)
        return;
    x->recording = 1;
    jgraphics_new_path(x->context);
}

void qd_OpenRgn(t_qd* x)
{
    if (x->recording)
        return;
    x->recording = 2;
    jgraphics_new_path(x->context);
}

// The number must match the one set by the open call, so a polygon cannot be closed as a region.
t_jpath* qd_ClosePoly(t_qd* x) { return closeRecording(x, 1); }
t_jpath* qd_CloseRgn(t_qd* x) { return closeRecording(x, 2); }

void qd_FramePoly(t_qd* x, t_jpath* p)
{
    drawPath(x, p);
    jgraphics_set_line_width(x->context, x->penwidth);
    jgraphics_stroke(x->context);
}

void qd_FrameRgn(t_qd* x, t_jpath* p)
{
    drawPath(x, p);
    jgraphics_stroke(x->context);
}

void qd_PaintPoly(t_qd* x, t_jpath* p)
{
    drawPath(x, p);
    jgraphics_fill(x->context);
}

void qd_PaintRgn(t_qd* x, t_jpath* p)
{
    drawPath(x, p);
    jgraphics_fill(x->context);
}

// Ends the life of a path returned by qd_ClosePoly; p must not be used afterwards.
void qd_KillPoly(t_qd*, t_jpath* p) { jgraphics_path_destroy(p); }
void qd_DisposeRgn(t_qd*, t_jpath* p) { jgraphics_path_destroy(p); }

void qd_GetCPixel(t_jsurface* s, RGBColor* c, double x, double y)
{
    // If the read writes nothing, the result is black. Coordinates lose their fraction, so 3.9
    // reads pixel 3.
    t_jrgba p {0, 0, 0, 0};
    jgraphics_image_surface_get_pixel(s, (int)x, (int)y, &p);
    qd_JRGBAToRGBColor(&p, c);
}

void qd_SetCPixel(t_jsurface* s, double x, double y, const RGBColor* c)
{
    t_jrgba p;
    // The conversion sets alpha to 1, so the written pixel is opaque.
    qd_RGBColorToJRGBA(c, &p);
    jgraphics_image_surface_set_pixel(s, (int)x, (int)y, p);
}

QOR_END_C
