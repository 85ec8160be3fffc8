// The sketch's pen and shape messages: pen moves, shape orientation and
// tessellation, flat figures at given points, and solids drawn around the pen
// as immediate-mode strips in the current colour, matrices and lighting.
// Main thread. Every drawing message first closes an open glbegin and ends by
// waiting for GL, so the pixels hold the shape when it returns.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/object/prelude.h"
#include "jpatcherlib/opengl/sketch.h"
#include "qor/qor.h"

namespace {

// Turns sketch messages into immediate-mode OpenGL calls, with defaults for missing arguments. The
// state messages store pen, orientation, slice counts and primitive in the sketch, and later
// drawing messages read them, so they must come before the shape they are meant for. Points, lines
// and polygons work in sketch coordinates, go through draw and leave the pen at their last point.
// Ellipses and the solid shapes go through drawSolid, which makes the pen their origin and leaves
// it where it was. sketch_shapes_init binds the message names, and several handlers branch on the
// name they were called by.
constexpr double kDegree = M_PI / 180.0;

struct Vec {
    double x, y, z;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// (b - a) x (c - b), unit length unless it is 0.
Vec normalOf(Vec a, Vec b, Vec c)
{
    // Crosses the edge into b with the edge out of b, so points running counterclockwise give a
    // normal towards the viewer: (0,1,0), (0,0,0), (1,0,0) give (0,0,1).
    Vec n = cross(b - a, c - b);
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Coincident or collinear points have a zero cross product; dividing by its length would give
    // NaN, so the zero vector is returned instead.
    if (l > 0)
        n = {n.x / l, n.y / l, n.z / l};
    return n;
}

// An index past the end yields the fallback without touching argv, so handlers can read optional
// arguments without checking argc first.
double sketch_shapes_num(long argc, t_atom* argv, long i, double fallback) { return i < argc ? atom_getfloat(argv + i) : fallback; }

const t_sketch_gl& SketchShapesG(t_sketch* x) { return *sketch_context_gl(x->context); }

void setPen(t_sketch* x, Vec p)
{
    x->pen[0] = (float)p.x, x->pen[1] = (float)p.y, x->pen[2] = (float)p.z;
}

// Reads three coordinates starting at argument index first; missing ones become 0, not the pen's
// current value.
Vec pointArg(long argc, t_atom* argv, long first)
{
    return {sketch_shapes_num(argc, argv, first, 0), sketch_shapes_num(argc, argv, first + 1, 0), sketch_shapes_num(argc, argv, first + 2, 0)};
}

// Draws one primitive and waits for GL.
template <typename Body>
void draw(t_sketch* x, GLenum primitive, Body body)
{
    // Begin/end pairs cannot nest in OpenGL, so a primitive the sketch still has open must be
    // closed before glBegin below.
    sketch_endprimitive(x);
    // Without a context nothing is drawn, but the caller goes on normally, so the pen still moves.
    if (!x->context)
        return;
    SketchShapesG(x).glBegin(primitive);
    body(SketchShapesG(x));
    SketchShapesG(x).glEnd();
    sketch_endprimitive(x);
}

// Solids: around the pen, rotated by shapeorient; the body makes its own primitives.
template <typename Body>
void drawSolid(t_sketch* x, Body body)
{
    sketch_endprimitive(x);
    if (!x->context)
        return;
    // The body runs between push and pop and must leave the matrix stack balanced, or glPopMatrix
    // would restore the wrong matrix.
    const t_sketch_gl& g = SketchShapesG(x);
    g.glPushMatrix();
    // OpenGL applies the last matrix call to the vertices first: a solid is turned about z, then
    // y, then x, and then moved to the pen. Translating after the rotations would swing the pen
    // offset around the origin as well.
    g.glTranslatef(x->pen[0], x->pen[1], x->pen[2]);
    g.glRotatef(x->shapeorient[0], 1, 0, 0);
    g.glRotatef(x->shapeorient[1], 0, 1, 0);
    g.glRotatef(x->shapeorient[2], 0, 0, 1);
    body(g);
    g.glPopMatrix();
    sketch_endprimitive(x);
}

void vertex(const t_sketch_gl& g, Vec n, double s, double t, Vec p)
{
    // glVertex3d captures the current normal and texture coordinate, so both must be set before
    // it.
    g.glNormal3d(n.x, n.y, n.z);
    g.glTexCoord2d(s, t);
    g.glVertex3d(p.x, p.y, p.z);
}

// The common signature of an A_GIMME method; s is the message name, which lets one handler serve
// several messages.
#define SHAPE_MSG(name) void name(t_sketch* x, t_symbol* s, long argc, t_atom* argv)

SHAPE_MSG(m_move)
{
    (void)s;
    setPen(x, {x->pen[0] + sketch_shapes_num(argc, argv, 0, 0), x->pen[1] + sketch_shapes_num(argc, argv, 1, 0), x->pen[2] + sketch_shapes_num(argc, argv, 2, 0)});
}

SHAPE_MSG(m_moveto)
{
    (void)s;
    // Coordinates that are left out go to 0: "moveto 1" puts the pen at (1, 0, 0) whatever its old
    // y and z were.
    setPen(x, pointArg(argc, argv, 0));
}

SHAPE_MSG(m_shapeorient)
{
    (void)s;
    // Angles are kept in degrees, as glRotatef takes them. Missing ones are set to 0, so the bare
    // message resets the orientation.
    for (int i = 0; i < 3; i++)
        x->shapeorient[i] = (float)sketch_shapes_num(argc, argv, i, 0);
}

SHAPE_MSG(m_shapeslice)
{
    (void)s;
    // Entries that are not given repeat the first one: "shapeslice 20 10" stores 20, 10, 20, 20. A
    // bare message stores zeros, which most solids raise to 1 but which makes m_cube draw nothing.
    const t_atom_long first = argc > 0 ? atom_getlong(argv) : 0;
    for (long i = 0; i < 4; i++)
        x->shapeslice[i] = i < argc ? atom_getlong(argv + i) : first;
}

SHAPE_MSG(m_shapeprim)
{
    (void)s;
    // The stored value goes to glBegin for the strips of the solids. Ellipses and the corner fans
    // of the rounded plane use fixed primitives and ignore it.
    x->shapeprim = sketch_shapeprimitive(argc > 0 ? argv : nullptr);
}

SHAPE_MSG(m_point)
{
    (void)s;
    const Vec p = pointArg(argc, argv, 0);
    draw(x, GL_POINTS, [&](const t_sketch_gl& g) { g.glVertex3d(p.x, p.y, p.z); });
    setPen(x, p);
}

SHAPE_MSG(m_lines)
{
    const std::string_view n = s->s_name;
    Vec a {x->pen[0], x->pen[1], x->pen[2]}, b {};
    if (n == "line") {
        const Vec d = pointArg(argc, argv, 0);
        b = {a.x + d.x, a.y + d.y, a.z + d.z};
    } else if (n == "lineto") {
        b = pointArg(argc, argv, 0);
    } else {
        a = pointArg(argc, argv, 0);
        b = pointArg(argc, argv, 3);
    }
    draw(x, GL_LINES, [&](const t_sketch_gl& g) {
        g.glVertex3d(a.x, a.y, a.z);
        g.glVertex3d(b.x, b.y, b.z);
    });
    // Ending at b lets successive line or lineto messages continue one path.
    setPen(x, b);
}

SHAPE_MSG(m_polygon)
{
    const std::string_view n = s->s_name;
    const bool four = n == "quad" || n == "framequad";
    const bool frame = n == "framequad" || n == "frametri";
    Vec p[4];
    // Corners are read as consecutive triples; corner i starts at argument 3 * i, so a quad takes
    // twelve numbers and a triangle nine.
    const int count = four ? 4 : 3;
    for (int i = 0; i < count; i++)
        p[i] = pointArg(argc, argv, 3 * i);
    Vec normals[4];
    // A quad may be bent, so each corner gets the normal of its two adjoining edges: corner 0 uses
    // points 3, 0 and 1. A triangle is flat and shares one normal.
    if (four) {
        for (int i = 0; i < 4; i++)
            normals[i] = normalOf(p[(i + 3) % 4], p[i], p[(i + 1) % 4]);
    } else {
        normals[0] = normals[1] = normals[2] = normalOf(p[2], p[0], p[1]);
    }
    draw(x, frame ? GL_LINE_LOOP : (four ? GL_QUADS : GL_TRIANGLES), [&](const t_sketch_gl& g) {
        for (int i = 0; i < count; i++) {
            // With autonormals off, the vertices keep whatever normal is current in OpenGL.
            if (x->autonormals)
                g.glNormal3d(normals[i].x, normals[i].y, normals[i].z);
            g.glVertex3d(p[i].x, p[i].y, p[i].z);
        }
    });
    setPen(x, p[count - 1]);
}

SHAPE_MSG(m_ellipse)
{
    const std::string_view n = s->s_name;
    const bool circle = n == "circle" || n == "framecircle";
    const bool frame = n == "framecircle" || n == "frameellipse";
    const double rx = sketch_shapes_num(argc, argv, 0, 1);
    const double ry = circle ? rx : sketch_shapes_num(argc, argv, 1, rx);
    // A circle has one radius and an ellipse two, so the start angle is argument 1 or 2 and the
    // end angle follows it.
    const long k = circle ? 1 : 2;
    const double start = sketch_shapes_num(argc, argv, k, 0) * kDegree, end = sketch_shapes_num(argc, argv, k + 1, 360) * kDegree;
    // At least one slice is needed, since the step divides by N. With 20 slices and the default 0
    // to 360 degrees the step is 18 degrees.
    const long N = std::max<t_atom_long>(1, x->shapeslice[0]);
    const double step = (end - start) / (double)N;
    drawSolid(x, [&](const t_sketch_gl& g) {
        g.glBegin(frame ? GL_LINE_STRIP : GL_TRIANGLE_FAN);
        // The fan needs the centre as its first vertex. The frame leaves it out, and being a strip
        // rather than a loop it keeps a partial arc open.
        if (!frame) {
            g.glNormal3d(0, 0, 1);
            g.glVertex3d(0, 0, 0);
        }
        // N slices need N + 1 rim points; for a full turn the last one falls on the first and
        // closes the figure.
        for (long i = 0; i <= N; i++) {
            const double a = start + (double)i * step;
            g.glNormal3d(0, 0, 1);
            g.glVertex3d(rx * std::cos(a), ry * std::sin(a), 0);
        }
        g.glEnd();
    });
}

SHAPE_MSG(m_sphere)
{
    (void)s;
    const double r = sketch_shapes_num(argc, argv, 0, 1);
    // Arguments 1 and 2 bound the angle around the z axis, 3 and 4 the angle down from +z. The
    // defaults give a full sphere; "sphere 1 0 360 0 90" gives the half on the +z side.
    const double t0 = sketch_shapes_num(argc, argv, 1, 0) * kDegree, t1 = sketch_shapes_num(argc, argv, 2, 360) * kDegree;
    const double p0 = sketch_shapes_num(argc, argv, 3, 0) * kDegree, p1 = sketch_shapes_num(argc, argv, 4, 180) * kDegree;
    const long N = std::max<t_atom_long>(1, x->shapeslice[0]), M = std::max<t_atom_long>(1, x->shapeslice[1]);
    drawSolid(x, [&](const t_sketch_gl& g) {
        for (long i = 0; i < M; i++) {
            g.glBegin((GLenum)x->shapeprim);
            for (long j = 0; j <= N; j++) {
                const double th = t0 + (double)j * (t1 - t0) / (double)N;
                // Emitting the upper and lower edge of the band at the same j makes the zigzag a
                // strip needs. Neighbouring bands compute their shared edge from the same e, so no
                // gap opens between them.
                for (long e : {i, i + 1}) {
                    const double ph = p0 + (double)e * (p1 - p0) / (double)M;
                    // On a sphere around the origin the unit direction is also the surface normal;
                    // scaled by r it is the position.
                    const Vec nrm {std::sin(ph) * std::cos(th), std::sin(ph) * std::sin(th), std::cos(ph)};
                    vertex(g, nrm, (double)j / (double)N, (double)e / (double)M, {r * nrm.x, r * nrm.y, r * nrm.z});
                }
            }
            g.glEnd();
        }
    });
}

SHAPE_MSG(m_cylinder)
{
    (void)s;
    // The third argument is half the height: z runs from h to -h, so the default 1 gives a height
    // of 2. The bottom radius defaults to the top radius, and the ends are left open.
    const double top = sketch_shapes_num(argc, argv, 0, 1), bottom = sketch_shapes_num(argc, argv, 1, top), h = std::abs(sketch_shapes_num(argc, argv, 2, 1));
    const double a0 = sketch_shapes_num(argc, argv, 3, 0) * kDegree, a1 = sketch_shapes_num(argc, argv, 4, 360) * kDegree;
    const long N = std::max<t_atom_long>(1, x->shapeslice[0]), M = std::max<t_atom_long>(1, x->shapeslice[1]);
    double nz = 0;
    if (bottom < top && top != 0)
        nz = 1 - bottom / top;
    else if (top < bottom && bottom != 0)
        nz = top / bottom - 1;
    drawSolid(x, [&](const t_sketch_gl& g) {
        for (long k = 0; k < M; k++) {
            g.glBegin((GLenum)x->shapeprim);
            for (long j = 0; j <= N; j++) {
                const double th = a0 + (double)j * (a1 - a0) / (double)N;
                for (long e : {k, k + 1}) {
                    const double f = (double)e / (double)M;
                    // The radius is interpolated linearly down the side. With top 1, bottom 0 and
                    // h 1, the middle (f = 0.5) has radius 0.5 at z = 0.
                    const double r = (1 - f) * top + f * bottom, z = h - 2 * h * f;
                    vertex(g, {std::cos(th), std::sin(th), nz}, (double)j / (double)N, f, {r * std::cos(th), r * std::sin(th), z});
                }
            }
            g.glEnd();
        }
    });
}

SHAPE_MSG(m_torus)
{
    (void)s;
    const double ring = sketch_shapes_num(argc, argv, 0, 1), tube = sketch_shapes_num(argc, argv, 1, 0.25);
    // The first pair of angles goes around the tube and uses the first slice count; the second
    // pair goes around the ring and uses the second.
    const double s0 = sketch_shapes_num(argc, argv, 2, 0) * kDegree, s1 = sketch_shapes_num(argc, argv, 3, 360) * kDegree;
    const double r0 = sketch_shapes_num(argc, argv, 4, 0) * kDegree, r1 = sketch_shapes_num(argc, argv, 5, 360) * kDegree;
    const long N = std::max<t_atom_long>(1, x->shapeslice[0]), M = std::max<t_atom_long>(1, x->shapeslice[1]);
    drawSolid(x, [&](const t_sketch_gl& g) {
        for (long i = 0; i < M; i++) {
            g.glBegin((GLenum)x->shapeprim);
            for (long j = 0; j <= N; j++) {
                const double psi = s0 + (double)j * (s1 - s0) / (double)N;
                // The distance from the z axis. With the defaults it is 1.25 on the outer side of
                // the tube (psi = 0) and 0.75 on the inner side (180 degrees).
                const double B = tube * std::cos(psi) + ring;
                for (long e : {i, i + 1}) {
                    const double phi = r0 + (double)e * (r1 - r0) / (double)M;
                    vertex(g, {std::cos(phi) * std::cos(psi), std::sin(phi) * std::cos(psi), std::sin(psi)}, (double)j / (double)N,
                           (double)e / (double)M, {B * std::cos(phi), B * std::sin(phi), tube * std::sin(psi)});
                }
            }
            g.glEnd();
        }
    });
}

SHAPE_MSG(m_cube)
{
    (void)s;
    const double sx = sketch_shapes_num(argc, argv, 0, 1), sy = sketch_shapes_num(argc, argv, 1, sx), sz = sketch_shapes_num(argc, argv, 2, sx);
    // Faces use half the first slice count in both directions: 20 slices give 10 by 10 cells on a
    // face. Counts below 2 round to 0, and then nothing is drawn.
    const long f = (long)(x->shapeslice[0] / 2);
    if (f <= 0) {
        // This path does not reach drawSolid, so the open primitive has to be closed here.
        sketch_endprimitive(x);
        return;
    }
    struct Face {
        Vec normal;
        // A plain function pointer cannot hold captures, so the sizes are passed in with u and v.
        Vec (*at)(double u, double v, double sx, double sy, double sz);
    };
    // The sizes are half extents, so 1 spans -1 to 1. In each face u runs in the direction that
    // makes a triangle strip counterclockwise seen from outside for positive sizes; reversing u or
    // the row order would turn the face around for culling.
    static const Face faces[] = {
        {{0, 0, 1}, [](double u, double v, double a, double b, double c) { return Vec {(1 - 2 * u) * a, (2 * v - 1) * b, c}; }},
        {{0, 0, -1}, [](double u, double v, double a, double b, double c) { return Vec {(2 * u - 1) * a, (2 * v - 1) * b, -c}; }},
        {{0, -1, 0}, [](double u, double v, double a, double b, double c) { return Vec {(1 - 2 * u) * a, -b, (2 * v - 1) * c}; }},
        {{0, 1, 0}, [](double u, double v, double a, double b, double c) { return Vec {(2 * u - 1) * a, b, (2 * v - 1) * c}; }},
        {{-1, 0, 0}, [](double u, double v, double a, double b, double c) { return Vec {-a, (2 * u - 1) * b, (2 * v - 1) * c}; }},
        {{1, 0, 0}, [](double u, double v, double a, double b, double c) { return Vec {a, (1 - 2 * u) * b, (2 * v - 1) * c}; }},
    };
    drawSolid(x, [&](const t_sketch_gl& g) {
        for (const Face& face : faces) {
            for (long r = 0; r < f; r++) {
                g.glBegin((GLenum)x->shapeprim);
                for (long c = 0; c <= f; c++) {
                    const double u = (double)c / (double)f;
                    for (long row : {r, r + 1}) {
                        const double v = (double)row / (double)f;
                        vertex(g, face.normal, u, v, face.at(u, v, sx, sy, sz));
                    }
                }
                g.glEnd();
            }
        }
    });
}

SHAPE_MSG(m_plane)
{
    (void)s;
    const double a0 = sketch_shapes_num(argc, argv, 0, 1), a1 = sketch_shapes_num(argc, argv, 1, a0), a2 = sketch_shapes_num(argc, argv, 2, a0), a3 = sketch_shapes_num(argc, argv, 3, a1);
    // The arguments are the half width of the top edge, half height of the left edge, half width
    // of the bottom edge and half height of the right edge. "plane 1 0.5" therefore gives a
    // rectangle 2 wide and 1 high.
    const Vec c00 {-a0, a1, 0}, c10 {a0, a3, 0}, c11 {a2, -a3, 0}, c01 {-a2, -a1, 0};
    const long N = std::max<t_atom_long>(1, x->shapeslice[0]), M = std::max<t_atom_long>(1, x->shapeslice[1]);
    // Blends the four corners bilinearly, u from left to right and v from top to bottom. At u = v
    // = 0.5 the corners cancel out, so the centre stays on the pen even when the sides differ.
    auto at = [&](double u, double v) {
        return Vec {(1 - u) * (1 - v) * c00.x + u * (1 - v) * c10.x + u * v * c11.x + (1 - u) * v * c01.x,
                    (1 - u) * (1 - v) * c00.y + u * (1 - v) * c10.y + u * v * c11.y + (1 - u) * v * c01.y, 0};
    };
    drawSolid(x, [&](const t_sketch_gl& g) {
        for (long r = 0; r < M; r++) {
            g.glBegin((GLenum)x->shapeprim);
            for (long c = 0; c <= N; c++) {
                const double u = (double)c / (double)N;
                for (long row : {r, r + 1}) {
                    const double v = (double)row / (double)M;
                    vertex(g, {0, 0, 1}, u, v, at(u, v));
                }
            }
            g.glEnd();
        }
    });
}

// A rectangle with quarter-circle corners in the z = 0 plane: four corner
// fans, four border strips and the inner rectangle; texture coordinates give
// each rounded border rho units and the inner rectangle one, over 2 rho + 1.
SHAPE_MSG(m_roundedplane)
{
    (void)s;
    double rho = sketch_shapes_num(argc, argv, 0, 0.1);
    const double w = sketch_shapes_num(argc, argv, 1, 1), h = sketch_shapes_num(argc, argv, 2, w);
    if (rho < 0)
        rho = 0;
    // For sizes of 0 or more the radius is held to the smaller half extent, so the corner centres
    // cannot cross: w = 1, h = 0.5 and rho = 2 end with rho = 0.5, iw = 0.5 and ih = 0.
    if ((w >= 0 && rho > w) || (w < 0 && rho < w))
        rho = w;
    if ((h >= 0 && rho > h) || (h < 0 && rho < h))
        rho = h;
    const long N = std::max<t_atom_long>(1, x->shapeslice[0]), M = std::max<t_atom_long>(1, x->shapeslice[1]);
    const double iw = w - rho, ih = h - rho;                 // the corner centres' rectangle
    const double span = 2 * rho + 1;
    // texture coordinates: s from left, t from top
    auto tex = [&](double px, double py) {
        auto axis = [&](double v, double inner) {
            if (v < -inner)
                return (v + inner + rho);                       // within the first border
            if (v > inner)
                return rho + 1 + (v - inner);
            // When the radius uses up the whole half extent the inner part has no width, and the
            // middle value 0.5 replaces a division by 0.
            return rho + (inner != 0 ? (v + inner) / (2 * inner) : 0.5);
        };
        return std::pair {axis(px, iw) / span, axis(-py, ih) / span};
    };
    auto put = [&](const t_sketch_gl& g, double px, double py) {
        const auto [ts, tt] = tex(px, py);
        vertex(g, {0, 0, 1}, ts, tt, {px, py, 0});
    };
    struct Corner {
        double cx, cy, from;
    };
    const Corner corners[] = {{-iw, ih, M_PI}, {iw, ih, M_PI / 2}, {iw, -ih, 0}, {-iw, -ih, -M_PI / 2}};
    drawSolid(x, [&](const t_sketch_gl& g) {
        for (const Corner& c : corners) {
            g.glBegin(GL_TRIANGLE_FAN);
            put(g, c.cx, c.cy);
            for (long i = 0; i <= 2 * M; i++) {
                // Takes 2M steps to sweep a quarter turn downwards from the start angle; with M =
                // 10 that is 4.5 degrees a step, and the top left corner goes from 180 to 90
                // degrees.
                const double a = c.from - (double)i * M_PI / (4.0 * (double)M);
                put(g, c.cx + rho * std::cos(a), c.cy + rho * std::sin(a));
            }
            g.glEnd();
        }
        // border strips: pairs of (inner point, point rho further out)
        struct Border {
            double x0, y0, x1, y1, outx, outy;
            long steps;
        };
        // The horizontal borders use N steps and the vertical ones M, the same counts as the inner
        // rectangle, so vertices along the shared edges coincide.
        const Border borders[] = {{-iw, ih, iw, ih, 0, rho, N},
                                  {iw, ih, iw, -ih, rho, 0, M},
                                  {iw, -ih, -iw, -ih, 0, -rho, N},
                                  {-iw, -ih, -iw, ih, -rho, 0, M}};
        for (const Border& b : borders) {
            g.glBegin((GLenum)x->shapeprim);
            for (long i = 0; i <= b.steps; i++) {
                const double f = (double)i / (double)b.steps;
                const double px = b.x0 + (b.x1 - b.x0) * f, py = b.y0 + (b.y1 - b.y0) * f;
                put(g, px, py);
                put(g, px + b.outx, py + b.outy);
            }
            g.glEnd();
        }
        for (long r = 0; r < M; r++) {
            g.glBegin((GLenum)x->shapeprim);
            for (long c = 0; c <= N; c++) {
                const double px = -iw + 2 * iw * (double)c / (double)N;
                for (long row : {r, r + 1})
                    put(g, px, ih - 2 * ih * (double)row / (double)M);
            }
            g.glEnd();
        }
    });
}

} // namespace

void sketch_shapes_init(t_class* c)
{
    // The names must agree with the strings the handlers compare: a name m_lines, m_polygon or
    // m_ellipse does not recognise falls through to its last case, as "linesegment", "tri" and
    // "ellipse" do on purpose.
    const std::pair<const char*, method> messages[] = {
        {"move", qor::as_method(m_move)},           {"moveto", qor::as_method(m_moveto)},
        {"shapeorient", qor::as_method(m_shapeorient)}, {"shapeslice", qor::as_method(m_shapeslice)},
        {"shapeprim", qor::as_method(m_shapeprim)}, {"point", qor::as_method(m_point)},
        {"line", qor::as_method(m_lines)},          {"lineto", qor::as_method(m_lines)},
        {"linesegment", qor::as_method(m_lines)},   {"quad", qor::as_method(m_polygon)},
        {"framequad", qor::as_method(m_polygon)},   {"tri", qor::as_method(m_polygon)},
        {"frametri", qor::as_method(m_polygon)},    {"circle", qor::as_method(m_ellipse)},
        {"framecircle", qor::as_method(m_ellipse)}, {"ellipse", qor::as_method(m_ellipse)},
        {"frameellipse", qor::as_method(m_ellipse)}, {"sphere", qor::as_method(m_sphere)},
        {"cylinder", qor::as_method(m_cylinder)},   {"torus", qor::as_method(m_torus)},
        {"cube", qor::as_method(m_cube)},           {"plane", qor::as_method(m_plane)},
        {"roundedplane", qor::as_method(m_roundedplane)},
    };
    for (const auto& [name, fn] : messages)
        class_addmethod(c, fn, name, A_GIMME, 0);
}
