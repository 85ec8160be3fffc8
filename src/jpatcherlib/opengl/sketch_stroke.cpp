// Sketch strokes: smooth curves a sketch builds point by point and draws in
// one go, as a 3D line strip ("sketch_stroke_line") or a 2D ribbon with
// optional outline and texture coordinates ("sketch_stroke_basic2d"). Each
// point copies the current template; a setting that changes after the first
// point is splined along the stroke. Main thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/values/spline_curve.h"
#include "jpatcherlib/opengl/sketch.h"
#include "qor/qor.h"

// Collects points and settings into a spline curve, samples the curve and draws the samples with
// OpenGL. A sketch holds at most one open stroke: m_beginstroke creates it, stroke_point and
// stroke_param feed it, and sketch_stroke_finish draws and frees it. Settings go into a template
// that later points are copied from, so they must be sent before the points they are to affect.
// Both stroke classes share this struct and most of the code, and differ in how many values a
// point has and in their drawing function. The class init functions must have run before a stroke
// is begun.
struct t_sketch_stroke {
    t_object header;
    t_atom_long flags;          // bit 0 closed, bit 1 outline, bit 2 outline colour set explicitly
    // Counts points actually appended; above 0, a changed setting makes its dimensions splined.
    t_atom_long pointcount;
    t_atom_long segments;
    // Owned, like tmpl; both are released in stroke_free. A degree of 0 in a dimension marks it as
    // constant along the stroke.
    t_spline_curve* curve;
    t_spline_curve_point* tmpl;
};

namespace {

constexpr t_atom_long kClosed = 1, kOutline = 2, kOutColor = 4;
// basic2d dimensions
constexpr long R2 = 2, OR2 = 6, W2 = 10, S2 = 11, DIMS2 = 12;
// line dimensions
constexpr long R3 = 3, DIMS3 = 7;

t_class* s_line = nullptr;
t_class* s_basic = nullptr;

// Symbols are interned, so comparing pointers is enough to compare names.
bool isBasic(const t_sketch_stroke* x) { return object_classname((void*)x) == gensym("sketch_stroke_basic2d"); }

void* stroke_new(t_symbol* s)
{
    const bool basic = s == gensym("sketch_stroke_basic2d");
    auto* x = static_cast<t_sketch_stroke*>(object_alloc(basic ? s_basic : s_line));
    if (!x)
        return nullptr;
    // A basic2d point holds x and y, fill colour from 2, outline colour from 6, width at 10 and
    // the texture coordinate along the stroke at 11. A line point holds x, y, z and a colour from
    // 3. Colours are red, green, blue, alpha.
    const long dims = basic ? DIMS2 : DIMS3;
    x->flags = basic ? kOutline : 0;
    x->segments = 20;
    x->curve = spline_curve_new(dims, 3);
    x->tmpl = spline_curve_point_new(dims, nullptr);
    // Both pointers are assigned before this test because object_free runs stroke_free, which
    // reads them.
    if (!x->curve || !x->tmpl) {
        object_free(x);
        return nullptr;
    }
    // Position dimensions keep the degree the curve was created with; the loop turns off splining
    // for the rest.
    const long first = basic ? 2 : 3;
    for (long d = first; d < dims; d++)
        x->curve->degrees[d] = 0;              // constant until splined
    if (basic) {
        x->tmpl->values[R2 + 3] = 1;
        x->tmpl->values[OR2 + 3] = 1;
        x->tmpl->values[W2] = 0.001;
    } else {
        x->tmpl->values[R3 + 3] = 1;
    }
    return x;
}

void* line_new(t_symbol*, long, t_atom*) { return stroke_new(gensym("sketch_stroke_line")); }
void* basic_new(t_symbol*, long, t_atom*) { return stroke_new(gensym("sketch_stroke_basic2d")); }

void stroke_free(t_sketch_stroke* x)
{
    spline_curve_free(x->curve);
    spline_curve_point_free(x->tmpl);
}

// Takes over the degree of dimension 0, so a setting is smoothed in the same way as the position.
void spline(t_sketch_stroke* x, long first, long count)
{
    for (long d = first; d < first + count; d++)
        x->curve->degrees[d] = x->curve->degrees[0];
}

bool splined(const t_sketch_stroke* x, long d) { return x->curve->degrees[d] > 0; }

void stroke_point(t_sketch_stroke* x, long argc, t_atom* argv)
{
    const long n = isBasic(x) ? 2 : 3;
    // Coordinates that are left out keep the template's value: after a point (0, 2, 3),
    // "strokepoint 1" adds (1, 2, 3). The values are rounded to single precision.
    for (long i = 0; i < n && i < argc; i++)
        x->tmpl->values[i] = (double)(float)atom_getfloat(argv + i);
    t_spline_curve_point* p = spline_curve_point_new(x->curve->dimcount, x->tmpl);
    // If the copy fails the point is dropped and the count stays in step with the list.
    if (!p)
        return;
    linklist_append(x->curve->points, p);
    x->pointcount++;
}

void stroke_param(t_sketch_stroke* x, long argc, t_atom* argv)
{
    if (argc < 1 || atom_gettype(argv) != A_SYM)
        return;
    const std::string_view k = atom_getsym(argv)->s_name;
    const long nv = argc - 1;
    t_atom* v = argv + 1;
    const bool basic = isBasic(x);
    double* t = x->tmpl->values;
    const long color = basic ? R2 : R3;
    if (k == "segments" || k == "slices") {
        if (nv > 0)
            x->segments = atom_getlong(v);
        if (x->segments <= 0)
            x->segments = 1;
    } else if (k == "order") {
        t_atom_long d = nv > 0 ? atom_getlong(v) : x->curve->degrees[0];
        // A degree of 0 would read as constant in splined, so the lowest order is 1; an order of
        // 100 becomes 64.
        d = std::clamp<t_atom_long>(d, 1, 64);
        for (long i = 0; i < x->curve->dimcount; i++)
            if (x->curve->degrees[i] > 0)
                x->curve->degrees[i] = d;
    } else if (k == "color") {
        for (long i = 0; i < 4 && i < nv; i++)
            t[color + i] = atom_getfloat(v + i);
        // All four components are switched together, even if fewer were given, because drawing
        // tests just the first one to decide whether the colour varies.
        if (nv > 0 && x->pointcount > 0)
            spline(x, color, 4);
        // Until an outline colour is given, its slots follow the fill colour. After "color 1 0 0
        // 1", "outcolor 0 1" therefore gives 0 1 0 1.
        if (basic && !(x->flags & kOutColor))
            for (long i = 0; i < 4; i++)
                t[OR2 + i] = t[R2 + i];
    } else if (k == "alpha") {
        if (nv > 0) {
            t[color + 3] = atom_getfloat(v);
            if (x->pointcount > 0)
                spline(x, color, 4);
        }
    } else if (basic && k == "outcolor") {
        // The flag is set even without values; the outline is then drawn from its own slots
        // instead of the fill's.
        x->flags |= kOutColor;
        for (long i = 0; i < 4 && i < nv; i++)
            t[OR2 + i] = atom_getfloat(v + i);
        if (nv > 0 && x->pointcount > 0)
            spline(x, OR2, 4);
    } else if (basic && k == "scale") {
        if (nv > 0) {
            t[W2] = atom_getfloat(v);
            if (x->pointcount > 0)
                spline(x, W2, 1);
        }
    } else if (basic && k == "texture") {
        if (nv > 0) {
            t[S2] = atom_getfloat(v);
            if (x->pointcount > 0)
                spline(x, S2, 1);
        }
    } else if (basic && k == "closed") {
        // Two flags are needed: the stroke's own makes drawRibbon leave out the lines across the
        // ends, the curve's is for the spline code.
        x->flags |= kClosed;
        x->curve->flags |= SPLINE_CURVE_CLOSED;
    } else if (basic && k == "outline") {
        if (nv > 0)
            x->flags = atom_getlong(v) ? (x->flags | kOutline) : (x->flags & ~kOutline);
    }
}

// The value of dimension d at sample i: its own sample when splined, else the first.
struct Samples {
    t_spline_curve_eval* e;
    double at(long d, long i) const
    {
        const t_spline_curve_eval_dim& dim = e->dims[d];
        if (dim.count <= 0)
            return 0;
        // Clamping lets callers use one sample index for all dimensions: with a single sample,
        // index 7 becomes 0.
        return dim.samples[std::min<long>(i, dim.count - 1)];
    }
    long count(long d) const { return (long)e->dims[d].count; }
};

void drawLine(t_sketch_stroke* x, const t_sketch_gl& g, const Samples& s)
{
    // Sets the colour for the whole strip; if the colour is splined, it is overridden at each
    // vertex below.
    g.glColor4d(s.at(R3, 0), s.at(R3 + 1, 0), s.at(R3 + 2, 0), s.at(R3 + 3, 0));
    const bool varying = splined(x, R3);
    g.glBegin(GL_LINE_STRIP);
    for (long i = 0; i < s.count(0); i++) {
        if (varying)
            g.glColor4d(s.at(R3, i), s.at(R3 + 1, i), s.at(R3 + 2, i), s.at(R3 + 3, i));
        g.glVertex3d(s.at(0, i), s.at(1, i), s.at(2, i));
    }
    g.glEnd();
}

void drawRibbon(t_sketch* sk, t_sketch_stroke* x, const t_sketch_gl& g, const Samples& s)
{
    const long N = s.count(0);
    // A direction needs two samples, and the code for the last point reads index N - 2.
    if (N < 2)
        return;
    const bool widthSplined = splined(x, W2);
    std::vector<double> ox(N), oy(N);
    // Used until the first segment with a length, so samples that start on one spot still get a
    // valid direction.
    double ux = 1, uy = 0;
    for (long i = 0; i + 1 < N; i++) {
        const double dx = s.at(0, i + 1) - s.at(0, i), dy = s.at(1, i + 1) - s.at(1, i);
        const double L = std::sqrt(dx * dx + dy * dy);
        if (L != 0)
            ux = dx / L, uy = dy / L;        // two points at one place keep the previous direction
        const double hw = (widthSplined ? s.at(W2, i) : s.at(W2, 0)) / 2;
        // (ox, oy) is the direction turned a quarter and scaled to half the width; left subtracts
        // ox and adds oy, right does the reverse. For direction (1, 0) and width 0.5 it is (0,
        // 0.25), putting the edges 0.25 above and below the point.
        ox[i] = uy * hw;
        oy[i] = ux * hw;
    }
    // The last sample starts no segment, so it borrows the previous offset and, with a splined
    // width, rescales it: widths 2 then 3 give a factor of 1.5. A previous width of 0 makes the
    // factor 0 rather than dividing by it.
    ox[N - 1] = ox[N - 2];
    oy[N - 1] = oy[N - 2];
    if (widthSplined) {
        const double before = s.at(W2, N - 2);
        const double f = before == 0 ? 0 : s.at(W2, N - 1) / before;
        ox[N - 1] *= f;
        oy[N - 1] *= f;
    }
    // Queried here because glIsEnabled is not allowed between glBegin and glEnd.
    const bool texturing = g.glIsEnabled(GL_TEXTURE_2D);
    const bool outline = x->flags & kOutline, explicitColor = x->flags & kOutColor;
    // Without an explicit outline colour the outline takes the fill's slots, including whether
    // they vary.
    const long oc = explicitColor ? OR2 : R2;
    const bool fillVaries = splined(x, R2), outVaries = splined(x, oc);
    auto colour = [&](long first, long i) { g.glColor4d(s.at(first, i), s.at(first + 1, i), s.at(first + 2, i), s.at(first + 3, i)); };
    auto left = [&](long i, double px, double py, bool tex) {
        if (tex)
            g.glTexCoord2d(s.at(S2, i), 0);
        g.glVertex3d(s.at(0, i) - px, s.at(1, i) + py, 0);
    };
    auto right = [&](long i, double px, double py, bool tex) {
        if (tex)
            g.glTexCoord2d(s.at(S2, i), 1);
        g.glVertex3d(s.at(0, i) + px, s.at(1, i) - py, 0);
    };
    // Inner samples take the mean of the offsets before and after them, so neighbouring segments
    // meet in shared edge points. The first and last have one segment and use its offset
    // unchanged.
    auto averaged = [&](long i, double& px, double& py) {
        px = ox[i], py = oy[i];
        if (i >= 1 && i < N - 1)
            px = (ox[i] + ox[i - 1]) / 2, py = (oy[i] + oy[i - 1]) / 2;
    };
    // One strip is enough when the fill colour is constant and any outline can share it without a
    // texture. A varying fill, an outline over a texture or an outline in its own colour goes
    // segment by segment below.
    if (!fillVaries && ((texturing && !outline) || (!texturing && !(outline && explicitColor)))) {
        colour(R2, 0);
        g.glBegin(GL_TRIANGLE_STRIP);
        for (long i = 0; i < N; i++) {
            double px, py;
            averaged(i, px, py);
            left(i, px, py, texturing);
            right(i, px, py, texturing);
        }
        g.glEnd();
        if (outline) {
            g.glBegin(GL_LINE_LOOP);
            for (long i = 0; i < N; i++) {
                double px, py;
                averaged(i, px, py);
                right(i, px, py, false);
            }
            // Walking the left side backwards makes the loop run around the ribbon; going forwards
            // would draw a diagonal from the end of the right side to the start of the left.
            for (long i = N - 1; i >= 0; i--) {
                double px, py;
                averaged(i, px, py);
                left(i, px, py, false);
            }
            g.glEnd();
        }
        return;
    }
    const bool closed = x->flags & kClosed;
    for (long k = 0; k + 1 < N; k++) {
        // Repeated for each segment because the outline of the previous one may have changed the
        // current colour.
        if (!fillVaries)
            colour(R2, 0);
        g.glBegin(GL_TRIANGLE_STRIP);
        for (long i : {k, k + 1}) {
            if (fillVaries)
                colour(R2, i);
            left(i, ox[i], oy[i], texturing);
            right(i, ox[i], oy[i], texturing);
        }
        g.glEnd();
        if (!outline)
            continue;
        if (!outVaries)
            colour(oc, 0);
        g.glBegin(GL_LINES);
        // An open stroke gets a line across its start here and one across its end after the loop.
        if (k == 0 && !closed) {
            colour(oc, 0);
            left(0, ox[0], oy[0], false);
            right(0, ox[0], oy[0], false);
        }
        // GL_LINES takes vertices in pairs, so one side's samples k and k + 1 must follow each
        // other before the other side begins.
        for (bool isLeft : {true, false})
            for (long i : {k, k + 1}) {
                if (outVaries)
                    colour(oc, i);
                isLeft ? left(i, ox[i], oy[i], false) : right(i, ox[i], oy[i], false);
            }
        g.glEnd();
    }
    if (outline && !closed) {
        colour(oc, outVaries ? N - 1 : 0);
        g.glBegin(GL_LINES);
        left(N - 1, ox[N - 1], oy[N - 1], false);
        right(N - 1, ox[N - 1], oy[N - 1], false);
        g.glEnd();
        sketch_checkglerror(sk, "YOWSER2");
    }
}

} // namespace

// Draws the stroke into the sketch (its context current).
void sketch_stroke_end(t_object* stroke, t_sketch* sk)
{
    auto* x = reinterpret_cast<t_sketch_stroke*>(stroke);
    // Must be called with no primitive open, since drawing queries and begins its own;
    // sketch_stroke_finish sees to that, direct callers of the endstroke method have to do it
    // themselves.
    if (!x || !sk->context)
        return;
    t_spline_curve_eval* e = nullptr;
    spline_curve_evaluate(x->curve, x->segments, &e);
    if (!e)
        return;
    const t_sketch_gl& g = *sketch_context_gl(sk->context);
    Samples s {e};
    if (isBasic(x))
        drawRibbon(sk, x, g, s);
    else
        drawLine(x, g, s);
    // The samples belong to this call, while the stroke stays alive and is freed by its owner.
    spline_curve_eval_free(e);
}

void sketch_stroke_point(t_object* stroke, long argc, t_atom* argv)
{
    if (stroke)
        stroke_point(reinterpret_cast<t_sketch_stroke*>(stroke), argc, argv);
}

void sketch_stroke_param(t_object* stroke, long argc, t_atom* argv)
{
    if (stroke)
        stroke_param(reinterpret_cast<t_sketch_stroke*>(stroke), argc, argv);
}

namespace {

#define STROKE_MSG(name) void name(t_sketch* x, t_symbol* s, long argc, t_atom* argv)

STROKE_MSG(m_beginstroke)
{
    (void)s;
    // A stroke still open is drawn, not thrown away, before its pointer is replaced.
    if (x->stroke)
        sketch_stroke_finish(x);
    // Anything but the symbol basic2d as first argument, or no argument, gives a 3D line.
    const bool basic = argc > 0 && atom_gettype(argv) == A_SYM && atom_getsym(argv) == gensym("basic2d");
    x->stroke = static_cast<t_object*>(
        object_new_typed(gensym("nobox"), gensym(basic ? "sketch_stroke_basic2d" : "sketch_stroke_line"), 0, nullptr));
}

STROKE_MSG(m_strokepoint)
{
    (void)s;
    // With no stroke open the pointer is null and the point is ignored.
    sketch_stroke_point(x->stroke, argc, argv);
}

STROKE_MSG(m_strokeparam)
{
    (void)s;
    sketch_stroke_param(x->stroke, argc, argv);
}

STROKE_MSG(m_endstroke)
{
    (void)s, (void)argc, (void)argv;
    sketch_stroke_finish(x);
}

// The classes' own private calls, for plug-ins holding a stroke.
void p_strokepoint(t_object* x, t_symbol*, long argc, t_atom* argv) { sketch_stroke_point(x, argc, argv); }
void p_strokeparam(t_object* x, t_symbol*, long argc, t_atom* argv) { sketch_stroke_param(x, argc, argv); }
void p_endstroke(t_object* x, t_sketch* sk) { sketch_stroke_end(x, sk); }

t_class* defineStroke(const char* name, method mnew)
{
    t_class* c = class_new(name, mnew, qor::as_method(stroke_free), sizeof(t_sketch_stroke), nullptr, A_GIMME, 0);
    // A_CANT keeps these methods from being called by typed messages; endstroke takes a raw sketch
    // pointer that a message could not supply.
    qor::add_messages(c, {
        {"strokepoint", qor::as_method(p_strokepoint), {A_CANT}},
        {"strokeparam", qor::as_method(p_strokeparam), {A_CANT}},
        {"endstroke", qor::as_method(p_endstroke), {A_CANT}},
    });
    // The namespace has to match the one m_beginstroke passes to object_new_typed, or the class is
    // not found.
    class_register(gensym("nobox"), c);
    return c;
}

} // namespace

void sketch_stroke_finish(t_sketch* x)
{
    if (!x->stroke)
        return;
    // The stroke begins its own primitives, so one left open by the sketch must end first.
    sketch_endprimitive(x);
    sketch_stroke_end(x->stroke, x);
    object_free(x->stroke);
    // Clearing the pointer makes a second endstroke, or later points and settings, do nothing
    // instead of using a freed object.
    x->stroke = nullptr;
    sketch_endprimitive(x);
}

void sketch_stroke_line_init()
{
    // The check makes repeated calls harmless: the class is defined and registered once.
    if (!s_line)
        s_line = defineStroke("sketch_stroke_line", qor::as_method(line_new));
}

void sketch_stroke_basic2d_init()
{
    if (!s_basic)
        s_basic = defineStroke("sketch_stroke_basic2d", qor::as_method(basic_new));
}

void sketch_stroke_messages_init(t_class* c)
{
    // These go on the class passed in and act on the sketch's open stroke, while the methods from
    // defineStroke act on a stroke object directly.
    qor::add_messages(c, {
        {"beginstroke", qor::as_method(m_beginstroke), {A_GIMME}},
        {"strokepoint", qor::as_method(m_strokepoint), {A_GIMME}},
        {"strokeparam", qor::as_method(m_strokeparam), {A_GIMME}},
        {"endstroke", qor::as_method(m_endstroke), {A_GIMME}},
    });
}
