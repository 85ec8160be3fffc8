// The sketch object: construction, rebuild at every change of size or scale,
// the set-ups, the attributes, pixel access, region copies, conversions
// between world and screen points and the private calls plug-ins use. The
// OpenGL messages are in sketch_glmessages.cpp.
// Main thread. Without any usable GL a sketch has no context: it posts one
// clear error the first time and its drawing messages do nothing.
#include "jpatcherlib/opengl/sketch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitwrap/bitwrap.h"
#include "core/object/attr_decl.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/opengl/sketch_glu.h"
#include "jpatcherlib/opengl/sketch_image.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

// Implements a sketch: a pixel buffer (native), a GL context drawing over it, and the messages
// that read or change both. Creation and the attribute setters lead to rebuild, which frees the
// old buffer and context, makes new ones and runs applySetup. GL work goes through
// sketch_makecurrent, which sets glpending; sketch_endprimitive finishes that work into native and
// clears the flag. Code that touches the pixels on the CPU therefore finishes GL first, and after
// writing calls sketch_context_touch so that GL takes the change in. Messages use logical pixels,
// which cover two by two buffer pixels while sketch_doublescale is true.
void sketch_glmessages_init(t_class* c);

namespace {

t_class* s_sketch_class = nullptr;
bool s_toldnogl = false;

// Dereferences the context's function table, so a caller must first have checked x->context or had
// true from sketch_makecurrent.
const t_sketch_gl& gl(t_sketch* x) { return *sketch_context_gl(x->context); }

// A texture name means something only in its own context, so that context is made current for the
// deletion and the previous one is put back. The fields are reset even when there was no context.
void releaseTexture(t_sketch* x)
{
    if (x->texturemade && x->context) {
        t_sketch_context* previous = sketch_getcontext_sys();
        sketch_setcontext_sys(x->context);
        gl(x).glDeleteTextures(1, &x->texturename);
        sketch_checkglerror(x, "glDeleteTextures");
        sketch_setcontext_sys(previous);
    }
    x->texturemade = 0;
    x->texturename = 0;
    free(x->texturebuffer);
    x->texturebuffer = nullptr;
    x->texturewidth = x->textureheight = 0;
}

// The graphics draws on the surface, so it goes first. The surface lies over native's bytes, so
// both must be gone before native is freed.
void releaseText(t_sketch* x)
{
    jgraphics_destroy(static_cast<t_jgraphics*>(x->textgraphics));
    x->textgraphics = nullptr;
    jgraphics_surface_destroy(static_cast<t_jsurface*>(x->textsurface));
    x->textsurface = nullptr;
}

// The order matters: deleting the texture needs the live context, and both the text surface and
// the context are built over native, which is therefore freed last. Pointers and flags are cleared
// so that rebuild can start afresh and a begun primitive is not ended in a new context.
void release(t_sketch* x)
{
    if (x->stroke) {
        object_free(x->stroke);
        x->stroke = nullptr;
    }
    releaseTexture(x);
    releaseText(x);
    sketch_destroy_context(x->context);
    x->context = nullptr;
    sketch_native_image_free(x->native);
    x->native = nullptr;
    x->inbegin = 0;
    x->glpending = 0;
}

// Mode 1 is perspective 3D, mode 2 orthographic 3D, and other values give the 2D set-up. The mode
// is stored before the context is tested, so without a context it is still remembered for the next
// rebuild. Running this clears the picture to white.
void applySetup(t_sketch* x, long mode)
{
    x->defaultmode = mode;
    if (!sketch_makecurrent(x))
        return;
    const t_sketch_gl& g = gl(x);
    const bool threeD = mode == 1 || mode == 2;
    g.glPolygonMode(GL_FRONT, GL_FILL);
    g.glPolygonMode(GL_BACK, GL_FILL);
    sketch_checkglerror(x, "sketch poly_mode");
    // At double scale a line two buffer pixels wide covers one logical pixel.
    const float width = sketch_doublescale(x) ? 2.0f : 1.0f;
    g.glPointSize(width);
    g.glLineWidth(width);
    sketch_checkglerror(x, "pointsize/linewidth");
    threeD ? g.glEnable(GL_DEPTH_TEST) : g.glDisable(GL_DEPTH_TEST);
    sketch_checkglerror(x, "depthtest");
    g.glDisable(GL_FOG);
    sketch_checkglerror(x, "fog");
    // The texture modes are prepared here, but texturing is left off until something enables it.
    g.glEnable(GL_TEXTURE_2D);
    g.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g.glDisable(GL_TEXTURE_2D);
    sketch_checkglerror(x, "texture");
    g.glColor4fv(x->color);
    g.glShadeModel(GL_SMOOTH);
    if (threeD) {
        g.glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
        g.glEnable(GL_LIGHTING);
        g.glEnable(GL_LIGHT0);
        g.glEnable(GL_NORMALIZE);
        g.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->color);
        g.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->color);
    } else {
        g.glDisable(GL_LIGHTING);
        g.glDisable(GL_LIGHT0);
        g.glDisable(GL_NORMALIZE);
    }
    sketch_checkglerror(x, "lighting/shading");
    // The shorter description is that height spans -1 to 1 and width follows the shape: a 200 by
    // 100 sketch gives aspect 2, so x runs from -2 to 2.
    const double aspect = x->size[1] != 0 ? (double)x->size[0] / (double)x->size[1] : 1.0;
    g.glMatrixMode(GL_PROJECTION);
    g.glLoadIdentity();
    // With the eye 2 units from the origin, a 53 degree view angle shows 2 * tan(26.5°), about
    // 0.997, above and below the centre. At z = 0 the perspective picture thus nearly matches the
    // orthographic one, whose height is exactly -1 to 1.
    if (mode == 1)
        sketch_gluPerspective(g, 53, aspect, 0.1, 100);
    else
        g.glOrtho(-aspect, aspect, -1, 1, -1, 100);
    g.glMatrixMode(GL_MODELVIEW);
    g.glLoadIdentity();
    sketch_gluLookAt(g, 0, 0, 2, 0, 0, 0, 0, 1, 0);
    sketch_checkglerror(x, "camera/view/lookat");
    g.glClearColor(1, 1, 1, 1);
    g.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g.glEnable(GL_BLEND);
    g.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    sketch_endprimitive(x);                  // the new buffer holds the set-up's clear
}

// Whatever was drawn is lost, since the buffer and context are replaced; size, font, colour and
// the other settings stay. On failure the sketch stays alive with a null native or context, and
// later calls have to test for that.
void rebuild(t_sketch* x)
{
    release(x);
    // A 100 by 50 sketch gets a 200 by 100 buffer at double scale.
    const long scale = sketch_doublescale(x) ? 2 : 1;
    x->native = sketch_native_image_new((long)(x->size[0] * scale), (long)(x->size[1] * scale));
    if (!x->native) {
        object_error(&x->header, "sketch: could not create offscreen");
        object_error(&x->header, "sketch: could not create context");
        return;
    }
    // Filled on the CPU so that the buffer is white even when no context follows to clear it.
    sketch_native_image_clearchar(x->native, 255, 255, 255, 255);
    if (!sketch_gl_available()) {
        // the pixels still work; say once why nothing draws
        if (!s_toldnogl)
            object_error(&x->header, "sketch: could not create context: OpenGL is not available (%s)",
                         sketch_gl_unavailable_reason());
        s_toldnogl = true;
        return;
    }
    // The two options are added into one flags value: 2 for depthbuffer and 16 for quality, so 18
    // with both. They are passed at creation, which is why changing either one rebuilds.
    x->context = sketch_create_context(x->native, (x->depthbuffer ? 2 : 0) + (x->quality ? 16 : 0));
    if (!x->context) {
        object_error(&x->header, "sketch: could not create context");
        return;
    }
    applySetup(x, x->defaultmode);
}

void* sketch_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_sketch*>(object_alloc(s_sketch_class));
    if (!x)
        return nullptr;
    // A missing or non-numeric argument gives 32, and numbers are held to 8 through 2048: 4
    // becomes 8 and 5000 becomes 2048. The limits apply to these creation arguments; size_set has
    // only a lower limit of 1.
    auto dim = [&](long i) {
        t_atom_long v = (i < argc && (atom_gettype(argv + i) == A_LONG || atom_gettype(argv + i) == A_FLOAT))
                            ? atom_getlong(argv + i) : 32;
        return std::clamp<t_atom_long>(v, 8, 2048);
    };
    x->size[0] = dim(0);
    x->size[1] = dim(1);
    x->defaultmode = 0;
    x->depthbuffer = 1;
    x->fsaa = 1;
    x->nofsaa = 0;
    x->quality = 0;
    x->color[0] = x->color[1] = x->color[2] = 0;
    x->color[3] = 1;
    for (t_atom_long& s : x->shapeslice)
        s = 40;
    x->shapeprim = GL_QUAD_STRIP;
    x->materialfollowscolor = 1;
    x->autonormals = 1;
    x->font = gensym("Geneva");
    x->fontsize = 9;
    x->halign = gensym("left");
    x->valign = gensym("bottom");
    // The defaults are set before this because an attribute argument can run its setter, and the
    // setters rebuild from these fields.
    attr_args_process(x, (short)argc, argv);
    rebuild(x);
    return x;
}

void sketch_free(t_sketch* x) { release(x); }

// Attributes.
t_errorcode size_set(t_sketch* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1)
        return QOR_ERR_NONE;
    x->size[0] = atom_getlong(av);
    // A single value makes a square sketch.
    x->size[1] = ac > 1 ? atom_getlong(av + 1) : x->size[0];
    if (x->size[0] < 1 || x->size[1] < 1) {
        // a buffer cannot be empty: refuse rather than leave the sketch without pixels
        object_error(&x->header, "sketch: size must be at least 1 by 1");
        // The bad side is raised to 1 and the other is kept, so 0 by 50 becomes 1 by 50 and the
        // rebuild below still runs.
        x->size[0] = std::max<t_atom_long>(1, x->size[0]);
        x->size[1] = std::max<t_atom_long>(1, x->size[1]);
    }
    rebuild(x);
    return QOR_ERR_NONE;
}

// Answers the scale in effect, not the stored field: with fsaa 1 and nofsaa 1 the answer is 0.
t_errorcode fsaa_get(t_sketch* x, t_object*, long* ac, t_atom** av)
{
    char alloc;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, sketch_doublescale(x) ? 1 : 0);
    return QOR_ERR_NONE;
}

t_errorcode fsaa_set(t_sketch* x, t_object*, long ac, t_atom* av)
{
    x->fsaa = (ac > 0 && atom_getlong(av)) ? 1 : 0;
    // While nofsaa is set the scale stays single whatever fsaa says, so the drawing can be kept.
    // The stored value takes effect once nofsaa is cleared.
    if (!x->nofsaa)
        rebuild(x);
    return QOR_ERR_NONE;
}

// One setter for several long attributes, chosen by member pointer. With Bool true a nonzero value
// is stored as 1, so 5 becomes 1; with false the number is kept, as defaultmode needs. It rebuilds
// even when the value is unchanged, which clears the drawing.
template <t_atom_long t_sketch::*Field, bool Bool>
t_errorcode flag_set(t_sketch* x, t_object*, long ac, t_atom* av)
{
    const t_atom_long v = ac > 0 ? atom_getlong(av) : 0;
    x->*Field = Bool ? (v ? 1 : 0) : v;
    rebuild(x);
    return QOR_ERR_NONE;
}

// Private calls.
void* m_getoffscreen(t_sketch* x)
{
    // Finishing may switch contexts, so the one that was current before is put back for the
    // caller.
    if (x->context) {
        t_sketch_context* previous = sketch_getcontext_sys();
        sketch_endprimitive(x);
        if (previous && previous != x->context)
            sketch_setcontext_sys(previous);
    }
    return x->native ? x->native->cgimage : nullptr;
}

// Finishes pending GL work so that the pixels are up to date. The pointer belongs to the sketch
// and dies at the next rebuild, so a caller should ask again rather than keep it.
void* m_getnative(t_sketch* x)
{
    if (x->glpending)
        sketch_endprimitive(x);
    return x->native;
}

void* m_getnativedata(t_sketch* x)
{
    if (x->glpending)
        sketch_endprimitive(x);
    return x->native ? x->native->data : nullptr;
}

t_atom_long m_getnativerowbytes(t_sketch* x) { return x->native ? x->native->rowbytes : 0; }

void m_nofsaa(t_sketch* x, t_atom_long v)
{
    const t_atom_long flag = v ? 1 : 0;
    // Setting the same state again must not rebuild, because that would throw the drawing away.
    if (flag == x->nofsaa)
        return;
    x->nofsaa = flag;
    rebuild(x);
}

// Serves three messages and tells them apart by the selector; a name other than the two 3D ones,
// here "default2d", selects mode 0.
void m_setup(t_sketch* x, t_symbol* s, long, t_atom*)
{
    applySetup(x, s == gensym("default3d") ? 1 : (s == gensym("ortho3d") ? 2 : 0));
}

void m_setcontext(t_sketch* x, t_symbol*, long, t_atom*) { sketch_makecurrent(x); }
void m_restorecontext(t_sketch*, t_symbol*, long, t_atom*) {}

// GL drawing not yet finished would be lost when the CPU edits the pixels
// (GL keeps its own copy): pixel calls bring it in first.
void syncPixels(t_sketch* x)
{
    if (x->glpending)
        sketch_endprimitive(x);
}

// Takes at most four values, the size of the list below; callers pass three or four. They come
// back as one atomarray object in rv.
void answerFloats(t_atom* rv, std::initializer_list<double> values)
{
    if (!rv)
        return;
    t_atom list[4];
    long n = 0;
    for (double v : values)
        atom_setfloat(list + n++, v);
    atom_setobj(rv, atomarray_new(n, list));
}

t_atom_long m_getpixel(t_sketch* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    syncPixels(x);
    const long px = argc > 0 ? (long)atom_getlong(argv) : 0, py = argc > 1 ? (long)atom_getlong(argv + 1) : 0;
    // Opaque black is the answer when the pixel cannot be read; the return value is 0 either way.
    double c[4] = {0, 0, 0, 1};
    if (sketch_doublescale(x)) {
        double sum[4] = {0, 0, 0, 0};
        bool ok = true;
        // Averages the two by two block behind one logical pixel, with k & 1 as the column and k
        // >> 1 as the row. Pixel (3, 5) reads (6, 10), (7, 10), (6, 11) and (7, 11). One failed
        // read ends the loop and the average is not used.
        for (long k = 0; k < 4 && ok; k++) {
            double v[4];
            ok = sketch_native_image_getpixelfloat(x->native, 2 * px + (k & 1), 2 * py + (k >> 1), v, v + 1, v + 2, v + 3) == 0;
            for (int i = 0; i < 4; i++)
                sum[i] += v[i];
        }
        if (ok)
            for (int i = 0; i < 4; i++)
                c[i] = sum[i] / 4;
    } else {
        double v[4];
        if (sketch_native_image_getpixelfloat(x->native, px, py, v, v + 1, v + 2, v + 3) == 0)
            std::copy(v, v + 4, c);
    }
    answerFloats(rv, {c[0], c[1], c[2], c[3]});
    return 0;
}

void m_setpixel(t_sketch* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x->native)
        return;
    syncPixels(x);
    // Left-out coordinates and colour parts count as 0, and a left-out alpha as 1.
    auto num = [&](long i, double d) { return i < argc ? atom_getfloat(argv + i) : d; };
    const long px = (long)num(0, 0), py = (long)num(1, 0);
    const double r = num(2, 0), g = num(3, 0), b = num(4, 0), a = num(5, 1);
    if (sketch_doublescale(x)) {
        // Checked for the whole block first, so that no block is written in part. In a buffer 200
        // wide, px 99 reaches column 199 and passes, while px 100 would reach 201 and is refused.
        if (px < 0 || py < 0 || 2 * px + 1 >= x->native->width || 2 * py + 1 >= x->native->height)
            return;
        for (long k = 0; k < 4; k++)
            sketch_native_image_setpixelfloat(x->native, 2 * px + (k & 1), 2 * py + (k >> 1), r, g, b, a);
    } else if (sketch_native_image_setpixelfloat(x->native, px, py, r, g, b, a) != 0) {
        return;
    }
    // Reached only after a write: tells the context that the CPU changed the pixels.
    sketch_context_touch(x->context);
}

void m_copypixels(t_sketch* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x->native || argc < 1 || atom_gettype(argv) != A_OBJ)
        return;
    auto* src = static_cast<t_object*>(atom_getobj(argv));
    auto num = [&](long i) { return i < argc ? (long)atom_getlong(argv + i) : 0L; };
    // After the source object come the destination position, the source position and the size;
    // missing numbers are 0.
    long dx = num(1), dy = num(2), sx = num(3), sy = num(4), w = num(5), h = num(6);
    t_sketch_native_image* from = nullptr;
    bool fromSketch = false, srcDouble = false;
    // The class name decides how the source is read, so the cast to t_sketch is made only for a
    // real sketch. Another class leaves from null and the message does nothing. A source sketch
    // has its own pending GL work finished first.
    if (object_classname(src) == gensym("sketch")) {
        auto* other = reinterpret_cast<t_sketch*>(src);
        syncPixels(other);
        from = other->native;
        fromSketch = true;
        srcDouble = sketch_doublescale(other);
    } else if (object_classname(src) == gensym("sketch_image")) {
        from = static_cast<t_sketch_native_image*>(object_method(src, gensym("getnative")));
    }
    if (!from)
        return;
    syncPixels(x);
    bool blend = false;
    float current[4] = {0, 0, 0, 1};
    // Blending and the current colour are GL state of the destination, so its context has to be
    // current to read them. Without a context the copy does not blend and the alpha stays 1.
    t_sketch_context* previous = sketch_getcontext_sys();
    if (sketch_makecurrent(x)) {
        blend = gl(x).glIsEnabled(GL_BLEND);
        gl(x).glGetFloatv(GL_CURRENT_COLOR, current);
        if (previous && previous != x->context)
            sketch_setcontext_sys(previous);
    }
    const bool dstDouble = sketch_doublescale(x);
    long flags = 0;
    // Between sketches a flag is needed only when their scales differ. If both are doubled, the
    // coordinates are doubled instead, so a 10 by 10 region at (4, 4) becomes 20 by 20 at (8, 8).
    // With both at single scale nothing is adjusted.
    if (fromSketch) {
        if (srcDouble && !dstDouble)
            flags |= SKETCH_COPY_SRC_DOUBLE;
        else if (!srcDouble && dstDouble)
            flags |= SKETCH_COPY_DST_DOUBLE;
        else if (srcDouble && dstDouble) {
            dx *= 2, dy *= 2, sx *= 2, sy *= 2, w *= 2, h *= 2;
        }
        // Between sketches the alpha of the current GL colour takes part in the blend as well; the
        // image branch below does not ask for that.
        if (blend)
            flags |= SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA;
    } else {
        if (dstDouble)
            flags |= SKETCH_COPY_DST_DOUBLE;
        if (blend)
            flags |= SKETCH_COPY_BLEND;
    }
    // Mind the argument order: the constant alpha stands between the destination's width and
    // height.
    sketch_native_image_copypixels(x->native, from, flags, dx, dy, w, current[3], h, sx, sy, w, h);
    sketch_context_touch(x->context);
}

// The viewport, model-view and projection of the sketch's context.
bool readMatrices(t_sketch* x, double model[16], double proj[16], int view[4])
{
    if (!x->context)
        return false;
    t_sketch_context* previous = sketch_getcontext_sys();
    // This sets glpending although state is only read, so the next pixel call finishes the context
    // once more.
    sketch_makecurrent(x);
    gl(x).glGetDoublev(GL_MODELVIEW_MATRIX, model);
    gl(x).glGetDoublev(GL_PROJECTION_MATRIX, proj);
    gl(x).glGetIntegerv(GL_VIEWPORT, view);
    if (previous && previous != x->context)
        sketch_setcontext_sys(previous);
    return true;
}

bool worldToScreen(t_sketch* x, double wx, double wy, double wz, double out[3])
{
    double model[16], proj[16], sx, sy, sz;
    int view[4];
    // Without a context, or when the projection fails, the result is three zeros and false.
    if (!readMatrices(x, model, proj, view) || !sketch_gluProject(wx, wy, wz, model, proj, view, &sx, &sy, &sz)) {
        out[0] = out[1] = out[2] = 0;
        return false;
    }
    // GL counts rows from the bottom and screen points from the top, hence H - sy. At double scale
    // the point is halved and cut to a whole number: with H 200, (101, 50) gives 101.5 / 2 =
    // 50.75, so 50, and 150.5 / 2 = 75.25, so 75. At single scale fractions are kept.
    const double H = view[3];
    if (sketch_doublescale(x)) {
        out[0] = (double)(long)((sx + 0.5) * 0.5);
        out[1] = (double)(long)((H - sy + 0.5) * 0.5);
    } else {
        out[0] = sx;
        out[1] = H - sy;
    }
    out[2] = sz;
    return true;
}

bool screenToWorld(t_sketch* x, double sx, double sy, double sz, double out[3])
{
    double model[16], proj[16];
    int view[4];
    if (!readMatrices(x, model, proj, view)) {
        out[0] = out[1] = out[2] = 0;
        return false;
    }
    // Undoes worldToScreen's flip and halving: with H 200, a logical y of 75 gives 200 - 150 = 50.
    // The fraction cut off there does not come back.
    const double H = view[3];
    const double wx = sketch_doublescale(x) ? 2 * sx : sx, wy = sketch_doublescale(x) ? H - 2 * sy : H - sy;
    if (!sketch_gluUnProject(wx, wy, sz, model, proj, view, out, out + 1, out + 2)) {
        out[0] = out[1] = out[2] = 0;
        return false;
    }
    return true;
}

t_atom_long m_worldtoscreen(t_sketch* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    auto num = [&](long i) { return i < argc ? atom_getfloat(argv + i) : 0.0; };
    double out[3];
    // The caller gets the list even on failure, holding zeros, and must look at the returned -1 to
    // tell that apart from a real point.
    const bool ok = worldToScreen(x, num(0), num(1), num(2), out);
    answerFloats(rv, {out[0], out[1], out[2]});
    return ok ? 0 : -1;
}

t_atom_long m_screentoworld(t_sketch* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    // Left-out values are taken from the world origin's screen point. With x and y alone, the
    // depth is the origin's, so the answer lies on the plane through the origin that faces the
    // viewer.
    double origin[3];
    worldToScreen(x, 0, 0, 0, origin);
    const double sx = argc > 0 ? atom_getfloat(argv) : origin[0];
    const double sy = argc > 1 ? atom_getfloat(argv + 1) : origin[1];
    const double sz = argc > 2 ? atom_getfloat(argv + 2) : origin[2];
    double out[3];
    const bool ok = screenToWorld(x, sx, sy, sz, out);
    answerFloats(rv, {out[0], out[1], out[2]});
    return ok ? 0 : -1;
}

t_atom_long m_depthatpixel(t_sketch* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    // Stays 0 when there is no context or the point lies outside the buffer, and the return value
    // does not tell the difference.
    float depth = 0;
    if (x->context) {
        t_sketch_context* previous = sketch_getcontext_sys();
        sketch_makecurrent(x);
        GLint view[4];
        gl(x).glGetIntegerv(GL_VIEWPORT, view);
        long px = argc > 0 ? (long)atom_getlong(argv) : 0, py = argc > 1 ? (long)atom_getlong(argv + 1) : 0;
        // At double scale a single sample of the block is read; depths are not averaged as
        // getpixel does with colours.
        if (sketch_doublescale(x))
            px *= 2, py *= 2;
        const long wy = view[3] - py;
        if (px >= 0 && px < x->native->width && wy >= 0 && wy < x->native->height)
            gl(x).glReadPixels((GLint)px, (GLint)wy, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        if (previous && previous != x->context)
            sketch_setcontext_sys(previous);
    }
    if (rv)
        atom_setfloat(rv, depth);
    return 0;
}

// The drawing context over native's pixels, made on first use.
t_jgraphics* textGraphics(t_sketch* x)
{
    // The cached graphics is reused until releaseText drops it, which happens whenever the buffer
    // is replaced. Its surface works on native's own bytes, so text lands directly in the sketch's
    // pixels.
    if (x->textgraphics || !x->native)
        return static_cast<t_jgraphics*>(x->textgraphics);
    t_jsurface* surface = jgraphics_image_surface_create_for_data_premult(
        x->native->data, JGRAPHICS_FORMAT_ARGB32, x->native->width, x->native->height, x->native->rowbytes, nullptr,
        nullptr);
    if (!surface)
        return nullptr;
    t_jgraphics* g = jgraphics_create(surface);
    if (!g) {
        jgraphics_surface_destroy(surface);
        return nullptr;
    }
    jgraphics_select_font_face(g, x->font->s_name, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    // Stored only when both objects exist, so after a failure the next call tries again.
    x->textsurface = surface;
    x->textgraphics = g;
    return g;
}

void m_text(t_sketch* x, t_symbol*, long argc, t_atom* argv)
{
    t_symbol* s = argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : gensym("");
    // Must come before the CPU draws: it ends an open primitive and brings GL's drawing into
    // native, under the text.
    sketch_endprimitive(x);
    const bool twice = sketch_doublescale(x);
    double screen[3];
    worldToScreen(x, x->pen[0], x->pen[1], x->pen[2], screen);
    // worldToScreen answers in logical pixels, but text is drawn into the buffer, so the point is
    // doubled back.
    double sx = twice ? 2 * screen[0] : screen[0];
    const double sy = twice ? 2 * screen[1] : screen[1];
    t_jgraphics* g = textGraphics(x);
    if (!g)
        return;
    bool blend = false;
    // The sketch's own colour is the fallback; with a context the current GL colour replaces it.
    float color[4] = {x->color[0], x->color[1], x->color[2], x->color[3]};
    if (sketch_makecurrent(x)) {
        blend = gl(x).glIsEnabled(GL_BLEND);
        gl(x).glGetFloatv(GL_CURRENT_COLOR, color);
    }
    // Selected again for each text because the cached graphics may still hold an earlier font or
    // size.
    jgraphics_select_font_face(g, x->font->s_name, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, twice ? 2.0 * x->fontsize : x->fontsize);
    // With blending off the colour's alpha is ignored and the text is opaque.
    jgraphics_set_source_rgba(g, color[0], color[1], color[2], blend ? color[3] : 1.0);
    double w = 0, h = 0;
    jgraphics_text_measure(g, s->s_name, &w, &h);
    t_jgraphics_font_extents ext {};
    jgraphics_font_extents(g, &ext);
    double tx = sx, ty = sy;
    // For text 40 wide at x 100, "right" starts at 60 and "center" at 79.75, cut to 79 below.
    // Another name leaves the start at the pen.
    if (x->halign == gensym("right"))
        tx = sx - w;
    else if (x->halign == gensym("center"))
        tx = sx - (w + 0.5) / 2;
    // Sets the baseline, with y growing downwards. For ascent 12 and descent 4, "top" puts it 12
    // below the pen and "center" 8 - 4 = 4 below, so the text reaches 8 either way. Another name
    // puts the baseline at the pen.
    if (x->valign == gensym("top"))
        ty = sy + ext.ascent;
    else if (x->valign == gensym("center"))
        ty = sy + (ext.ascent + ext.descent) / 2 - ext.descent;
    jgraphics_move_to(g, (double)(long)tx, (double)(long)ty);
    jgraphics_show_text(g, s->s_name);
    sketch_context_touch(x->context);        // CPU drawing GL must take in before it draws again

    // the pen moves along the screen's x axis past left-aligned text
    if (x->halign != gensym("right") && x->halign != gensym("center"))
        sx += w;
    double world[3];
    // The end point goes back to logical pixels and then to world space, at the same screen y and
    // depth. A double-scale text from 100 with width 40 ends at 140 / 2 = 70. If the conversion
    // fails the pen stays put.
    if (screenToWorld(x, twice ? sx / 2 : sx, screen[1], screen[2], world))
        for (int i = 0; i < 3; i++)
            x->pen[i] = (float)world[i];
    x->glpending = 0;                         // native holds everything; GL only read state
}

t_atom_long m_gettextinfo(t_sketch* x, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    t_symbol* s = argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : gensym("");
    double w = 0, h = 0;
    // measured in the sketch's own font and size, in its logical pixels: what
    // the next text will cover (not the size the last text happened to leave)
    if (t_jgraphics* g = textGraphics(x)) {
        jgraphics_select_font_face(g, x->font->s_name, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
        // Not doubled, unlike in m_text, which sets its own size again before drawing on the
        // shared graphics.
        jgraphics_set_font_size(g, x->fontsize);
        jgraphics_text_measure(g, s->s_name, &w, &h);
    }
    if (rv) {
        t_atom list[2];
        // Fractions are cut off, so a width of 40.7 is answered as 40; without a graphics both
        // numbers are 0.
        atom_setlong(list, (t_atom_long)w);
        atom_setlong(list + 1, (t_atom_long)h);
        atom_setobj(rv, atomarray_new(2, list));
    }
    return 0;
}

void m_font(t_sketch* x, t_symbol*, long argc, t_atom* argv)
{
    t_symbol* s = argc > 0 ? atom_getsym(argv) : gensym("");
    // The font is only remembered here; m_text and m_gettextinfo select it when they run.
    x->font = (s == gensym("") || s == gensym("Sans Serif")) ? gensym("Geneva") : s;
}

void m_fontsize(t_sketch* x, t_symbol*, long argc, t_atom* argv)
{
    const double v = argc > 0 ? atom_getfloat(argv) : 9.0;
    // Sizes below 1 are raised to 1, and a missing argument gives 9.
    x->fontsize = (float)(v <= 1 ? 1 : v);
}

// Names are stored unchecked; m_text treats an unknown one as left or bottom.
void m_textalign(t_sketch* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc > 0)
        x->halign = atom_getsym(argv);
    if (argc > 1)
        x->valign = atom_getsym(argv + 1);
}

} // namespace

// nofsaa overrides fsaa. The buffer's real size must agree with this answer, so a change that
// alters it has to rebuild.
bool sketch_doublescale(const t_sketch* x) { return x->fsaa && !x->nofsaa; }

// Call this before using GL, and give up when it returns false. It sets glpending without knowing
// whether drawing follows, so that later pixel calls finish the context first.
bool sketch_makecurrent(t_sketch* x)
{
    if (!x->context)
        return false;
    sketch_context_begin(x->context);      // current, and CPU edits handed to GL
    x->glpending = 1;
    return true;
}

void sketch_endprimitive(t_sketch* x)
{
    if (!sketch_makecurrent(x))
        return;
    // glEnd may only follow an open glBegin, which inbegin records.
    if (x->inbegin)
        gl(x).glEnd();
    x->inbegin = 0;
    sketch_context_finish(x->context);
    // Cleared last, because sketch_makecurrent above has just set it.
    x->glpending = 0;
}

// Takes one error from GL, which also resets it, and posts it under the label. The sketch's
// context should be current, or the error read belongs to another one.
void sketch_checkglerror(t_sketch* x, const char* label)
{
    if (!x->context)
        return;
    const GLenum err = gl(x).glGetError();
    if (err == GL_NO_ERROR)
        return;
    char prefix[256];
    if (label)
        snprintf(prefix, sizeof prefix, "sketch - %s:", label);
    else
        snprintf(prefix, sizeof prefix, "sketch: ");
    switch (err) {
    case GL_INVALID_ENUM: qor_error("%s: GL Error: Invalid enumeration", prefix); break;
    case GL_INVALID_VALUE: qor_error("%s: GL Error: Invalid value", prefix); break;
    case GL_INVALID_OPERATION: qor_error("%s: GL Error: Invalid operation", prefix); break;
    case GL_STACK_OVERFLOW: qor_error("%s: GL Error: Stack overflow", prefix); break;
    case GL_STACK_UNDERFLOW: qor_error("%s: GL Error: Stack underflow", prefix); break;
    case GL_OUT_OF_MEMORY: qor_error("%s: GL Error: Out of memory", prefix); break;
    default: qor_error("%s: GL Error: %d, hex %x", prefix, (int)err, (unsigned)err); break;
    }
}

t_class* sketch_class() { return s_sketch_class; }

QOR_BEGIN_C
void sketch_init(void)
{
    // The class pointer is set near the end of this function, so it serves as the mark that the
    // work was done.
    if (s_sketch_class)
        return;
    sketch_sys_init();
    bitwrap_init();                          // the resampling tables sketch images scale with
    t_class* c = class_new("sketch", qor::as_method(sketch_new), qor::as_method(sketch_free), sizeof(t_sketch), nullptr,
                           A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_sketch, obex));
    // These attributes have their own setters because storing the number alone would leave the
    // buffer and context out of step with it.
    qor::add_array_attr(c, "size", "long", 2, 0, nullptr, size_set, offsetof(t_sketch, size));
    qor::add_attr(c, "fsaa", "long", 0, fsaa_get, fsaa_set, offsetof(t_sketch, fsaa));
    qor::add_attr(c, "depthbuffer", "long", 0, nullptr, flag_set<&t_sketch::depthbuffer, true>, offsetof(t_sketch, depthbuffer));
    qor::add_attr(c, "quality", "long", 0, nullptr, flag_set<&t_sketch::quality, true>, offsetof(t_sketch, quality));
    qor::add_attr(c, "defaultmode", "long", 0, nullptr, flag_set<&t_sketch::defaultmode, false>,
                  offsetof(t_sketch, defaultmode));
    // A_CANT keeps these calls out of reach of messages typed in a patcher; they hand out raw
    // pointers or take untyped arguments.
    qor::add_messages(c, {
        {"getoffscreen", qor::as_method(m_getoffscreen), {A_CANT}},
        {"getnative", qor::as_method(m_getnative), {A_CANT}},
        {"getnativedata", qor::as_method(m_getnativedata), {A_CANT}},
        {"getnativerowbytes", qor::as_method(m_getnativerowbytes), {A_CANT}},
        {"nofsaa", qor::as_method(m_nofsaa), {A_CANT}},
    });
    for (const char* name : {"default2d", "default3d", "ortho3d"})
        class_addmethod(c, qor::as_method(m_setup), name, A_GIMME, 0);
    qor::add_messages(c, {
        {"setcontext", qor::as_method(m_setcontext), {A_GIMME}},
        {"restorecontext", qor::as_method(m_restorecontext), {A_GIMME}},
        {"worldtoscreen", qor::as_method(m_worldtoscreen), {A_GIMMEBACK}},
        {"screentoworld", qor::as_method(m_screentoworld), {A_GIMMEBACK}},
        {"depthatpixel", qor::as_method(m_depthatpixel), {A_GIMMEBACK}},
        {"getpixel", qor::as_method(m_getpixel), {A_GIMMEBACK}},
        {"setpixel", qor::as_method(m_setpixel), {A_GIMME}},
        {"copypixels", qor::as_method(m_copypixels), {A_GIMME}},
        {"font", qor::as_method(m_font), {A_GIMME}},
        {"fontsize", qor::as_method(m_fontsize), {A_GIMME}},
        {"textalign", qor::as_method(m_textalign), {A_GIMME}},
        {"text", qor::as_method(m_text), {A_GIMME}},
        {"gettextinfo", qor::as_method(m_gettextinfo), {A_GIMMEBACK}},
    });
    // The drawing, shape and stroke messages join the same class, before it is registered.
    sketch_glmessages_init(c);
    sketch_shapes_init(c);
    sketch_stroke_messages_init(c);
    class_register(gensym("nobox"), c);
    s_sketch_class = c;
    sketch_image_init();
    sketch_stroke_line_init();
    sketch_stroke_basic2d_init();
}
QOR_END_C
