// The sketch's OpenGL messages: state and immediate-mode calls under their
// own names, with keyword tables for the GL enumerations, and the texture
// binding of a sketch image. Main thread.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/opengl/sketch.h"
#include "jpatcherlib/opengl/sketch_glu.h"
#include "jpatcherlib/opengl/sketch_image.h"
#include "qor/qor.h"

namespace {

// One row of a keyword table: the word a message accepts and the GL enumeration it stands for. The
// tables are short and searched from the front, so if a word appeared twice the first row would
// win.
struct Keyword {
    const char* name;
    GLenum value;
};

// A keyword's entry, an integer's entry by position in `byInteger`, or the default.
GLenum lookup(const t_atom* a, std::initializer_list<Keyword> table, GLenum fallback,
              std::initializer_list<GLenum> byInteger = {})
{
    // A missing argument arrives here as null, which is how arg() reports it, and takes the
    // default just as an unknown word does.
    if (!a)
        return fallback;
    if (atom_gettype(a) == A_SYM) {
        const char* s = atom_getsym(a)->s_name;
        // Compares the text of the name, so the tables can hold plain string literals and need no
        // symbols made at start-up.
        for (const Keyword& k : table)
            if (!strcmp(k.name, s))
                return k.value;
        // A word that is not in the table ends here; it is not tried as a number.
        return fallback;
    }
    // Both bounds are tested, so negative and too large numbers get the default. With
    // glmatrixmode's list, 1 gives GL_PROJECTION and 5 falls back to GL_MODELVIEW. Callers that
    // pass no integer list get the default for every number.
    const long i = (long)atom_getlong(a);
    if (i >= 0 && i < (long)byInteger.size())
        return byInteger.begin()[i];
    return fallback;
}

// Null when the message has too few arguments. Only the upper bound is tested, so i must not be
// negative.
const t_atom* arg(long argc, t_atom* argv, long i) { return i < argc ? argv + i : nullptr; }
// Missing arguments read as 0, so a short message still yields a full set of values; a caller that
// wants another default has to test argc itself.
float numf(long argc, t_atom* argv, long i) { return i < argc ? (float)atom_getfloat(argv + i) : 0.0f; }
// The double form, for calls that take doubles such as depth ranges, clip planes and matrices,
// where going through float would lose digits.
double numd(long argc, t_atom* argv, long i) { return i < argc ? atom_getfloat(argv + i) : 0.0; }
long numl(long argc, t_atom* argv, long i) { return i < argc ? (long)atom_getlong(argv + i) : 0; }

// Words for glbegin. The grid words share the strip enumerations, so tri_grid draws as tri_strip
// and quad_grid as quad_strip. A namespace-scope initializer_list keeps its backing array for the
// whole run, so passing the list by value into lookup() is cheap and leaves nothing dangling.
const std::initializer_list<Keyword> kPrimitives = {
    {"points", GL_POINTS}, {"lines", GL_LINES}, {"line_strip", GL_LINE_STRIP}, {"line_loop", GL_LINE_LOOP},
    {"triangles", GL_TRIANGLES}, {"tri_strip", GL_TRIANGLE_STRIP}, {"tri_grid", GL_TRIANGLE_STRIP},
    {"tri_fan", GL_TRIANGLE_FAN}, {"quads", GL_QUADS}, {"quad_strip", GL_QUAD_STRIP}, {"quad_grid", GL_QUAD_STRIP},
    {"polygon", GL_POLYGON}, {"triangle_strip", GL_TRIANGLE_STRIP}, {"triangle_fan", GL_TRIANGLE_FAN}};
// shapeprim's table: the same without the two long names glbegin also takes
const std::initializer_list<Keyword> kShapePrimitives = {
    {"points", GL_POINTS}, {"lines", GL_LINES}, {"line_strip", GL_LINE_STRIP}, {"line_loop", GL_LINE_LOOP},
    {"triangles", GL_TRIANGLES}, {"tri_strip", GL_TRIANGLE_STRIP}, {"tri_grid", GL_TRIANGLE_STRIP},
    {"tri_fan", GL_TRIANGLE_FAN}, {"quads", GL_QUADS}, {"quad_strip", GL_QUAD_STRIP}, {"quad_grid", GL_QUAD_STRIP},
    {"polygon", GL_POLYGON}};

// Words for glenable and gldisable. None of these enumerations is 0, which lets the caller use 0
// to mean that the word was not found.
const std::initializer_list<Keyword> kCapabilities = {
    {"fog", GL_FOG}, {"lighting", GL_LIGHTING}, {"texture", GL_TEXTURE_2D}, {"line_stipple", GL_LINE_STIPPLE},
    {"polygon_stipple", GL_POLYGON_STIPPLE}, {"cull_face", GL_CULL_FACE}, {"alpha_test", GL_ALPHA_TEST},
    {"blend", GL_BLEND}, {"index_logic_op", GL_INDEX_LOGIC_OP}, {"color_logic_op", GL_COLOR_LOGIC_OP},
    {"dither", GL_DITHER}, {"stencil_test", GL_STENCIL_TEST}, {"depth_test", GL_DEPTH_TEST},
    {"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1}, {"clip_plane2", GL_CLIP_PLANE2},
    {"clip_plane3", GL_CLIP_PLANE3}, {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5},
    {"light0", GL_LIGHT0}, {"light1", GL_LIGHT1}, {"light2", GL_LIGHT2}, {"light3", GL_LIGHT3}, {"light4", GL_LIGHT4},
    {"light5", GL_LIGHT5}, {"light6", GL_LIGHT6}, {"light7", GL_LIGHT7}, {"texture_gen_s", GL_TEXTURE_GEN_S},
    {"texture_gen_t", GL_TEXTURE_GEN_T}, {"texture_gen_r", GL_TEXTURE_GEN_R}, {"texture_gen_q", GL_TEXTURE_GEN_Q},
    {"point_smooth", GL_POINT_SMOOTH}, {"line_smooth", GL_LINE_SMOOTH}, {"polygon_smooth", GL_POLYGON_SMOOTH},
    {"scissor_test", GL_SCISSOR_TEST}, {"color_material", GL_COLOR_MATERIAL}, {"normalize", GL_NORMALIZE},
    {"auto_normal", GL_AUTO_NORMAL}, {"polygon_offset_point", GL_POLYGON_OFFSET_POINT},
    {"polygon_offset_line", GL_POLYGON_OFFSET_LINE}, {"polygon_offset_fill", GL_POLYGON_OFFSET_FILL}};

// Source and destination factors share this one table; which of them GL accepts in which place is
// left to GL.
const std::initializer_list<Keyword> kBlend = {
    {"zero", GL_ZERO}, {"one", GL_ONE}, {"dst_color", GL_DST_COLOR}, {"src_color", GL_SRC_COLOR},
    {"one_minus_dst_color", GL_ONE_MINUS_DST_COLOR}, {"one_minus_src_color", GL_ONE_MINUS_SRC_COLOR},
    {"src_alpha", GL_SRC_ALPHA}, {"one_minus_src_alpha", GL_ONE_MINUS_SRC_ALPHA}, {"dst_alpha", GL_DST_ALPHA},
    {"one_minus_dst_alpha", GL_ONE_MINUS_DST_ALPHA}, {"src_alpha_saturate", GL_SRC_ALPHA_SATURATE}};
// The same factors in the same order as the table above, indexed by number: glblendfunc 6 7 means
// GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA. Inserting an entry would renumber those after it and
// change what existing messages mean.
const std::initializer_list<GLenum> kBlendByInteger = {
    GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};

// Faces of glmaterial, glcolormaterial, glpolygonmode.
GLenum materialFace(const t_atom* a)
{
    // Numbers are handled here because their meaning is not a position in a list with a plain
    // default: 1 is back, 2 is front, and everything else, 0 included, is both. glcullface numbers
    // its faces differently, so the two cannot share this code.
    if (a && atom_gettype(a) != A_SYM) {
        const long i = (long)atom_getlong(a);
        return i == 1 ? GL_BACK : (i == 2 ? GL_FRONT : GL_FRONT_AND_BACK);
    }
    // Reached with a word or with null; a missing or unknown face means both faces.
    return lookup(a, {{"front", GL_FRONT}, {"back", GL_BACK}}, GL_FRONT_AND_BACK);
}

// The common signature of the handlers, matching A_GIMME: the message's own name in s, then its
// arguments uncounted and unchecked. Each handler must therefore cope with too few arguments and
// with arguments of the wrong type.
#define SKETCH_MSG(name) void name(t_sketch* x, t_symbol* s, long argc, t_atom* argv)
#define SKETCH_UNUSED (void)s, (void)argc, (void)argv

// Dereferences the context's table without a test, so every handler first checks either x->context
// or the result of sketch_makecurrent.
const t_sketch_gl& G(t_sketch* x) { return *sketch_context_gl(x->context); }

SKETCH_MSG(m_glbegin)
{
    SKETCH_UNUSED;
    if (!sketch_makecurrent(x))
        return;
    // GL does not allow one glBegin inside another, so a primitive still open is closed before the
    // new one starts. A second glbegin without glend thus begins a fresh shape.
    if (x->inbegin)
        G(x).glEnd();
    // No integer list is passed, so a number, like a missing or unknown word, draws lines.
    G(x).glBegin(lookup(arg(argc, argv, 0), kPrimitives, GL_LINES));
    // Set after the call, so that the test above and the code that ends primitives know a glEnd is
    // owed. When the context cannot be made current the flag stays as it was.
    x->inbegin = 1;
}

SKETCH_MSG(m_glend)
{
    SKETCH_UNUSED;
    // Closing goes through the shared helper that glfinish and glflush also use, so the
    // open-primitive state is handled in one place.
    sketch_endprimitive(x);
}

SKETCH_MSG(m_glfinish)
{
    SKETCH_UNUSED;
    // glFinish is an error between glBegin and glEnd, so the open primitive is ended first. The
    // context is tested only afterwards, for the GL call itself.
    sketch_endprimitive(x);
    if (x->context)
        G(x).glFinish();
}

SKETCH_MSG(m_glflush)
{
    SKETCH_UNUSED;
    // As with glfinish, GL rejects a flush inside an open primitive, so that is ended first.
    sketch_endprimitive(x);
    if (x->context)
        G(x).glFlush();
}

SKETCH_MSG(m_glvertex)
{
    SKETCH_UNUSED;
    // Only the presence of a context is tested; it is not made current here. The vertex goes to
    // the context that glbegin made current, which keeps this often repeated message short.
    if (!x->context)
        return;
    // Missing coordinates are 0, so glvertex 1 2 places the point at (1, 2, 0).
    const float v[3] = {numf(argc, argv, 0), numf(argc, argv, 1), numf(argc, argv, 2)};
    G(x).glVertex3fv(v);
    // The pen position follows the last vertex, in the untransformed coordinates of the message,
    // so it holds the point as given and not where the matrices put it.
    x->pen[0] = v[0], x->pen[1] = v[1], x->pen[2] = v[2];
}

SKETCH_MSG(m_glnormal)
{
    SKETCH_UNUSED;
    if (!x->context)
        return;
    const float v[3] = {numf(argc, argv, 0), numf(argc, argv, 1), numf(argc, argv, 2)};
    // The normal is GL state: it applies to the vertices that follow until another one replaces
    // it, so it has to be sent before them. It is passed on as given, without being normalized
    // here.
    G(x).glNormal3fv(v);
}

SKETCH_MSG(m_gltexcoord)
{
    SKETCH_UNUSED;
    if (!x->context)
        return;
    // Two coordinates are read, and further arguments are ignored. They pass through the texture
    // matrix, which glbindtexture sets so that 0 to 1 spans the image.
    const float v[2] = {numf(argc, argv, 0), numf(argc, argv, 1)};
    G(x).glTexCoord2fv(v);
}

SKETCH_MSG(m_glcolor)
{
    SKETCH_UNUSED;
    // Missing red, green or blue is 0 but missing alpha is 1: glcolor 1 0.5 gives (1, 0.5, 0, 1).
    // The colour is stored before the context is tested, so the sketch remembers it even when
    // nothing can be sent to GL.
    for (int i = 0; i < 4; i++)
        x->color[i] = i < 3 ? numf(argc, argv, i) : (argc < 4 ? 1.0f : numf(argc, argv, 3));
    if (!sketch_makecurrent(x))
        return;
    // glColor3fv sets alpha to 1 by itself, which agrees with the alpha stored above.
    argc < 4 ? G(x).glColor3fv(x->color) : G(x).glColor4fv(x->color);
    // With lighting on, GL takes its colours from the material and not from glColor unless colour
    // material is enabled, so the colour is copied there too. glMaterialfv reads four floats for
    // these names, which is why the stored alpha must be filled in even for three arguments.
    if (x->materialfollowscolor) {
        G(x).glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->color);
        G(x).glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->color);
    }
}

// The messages that make current and then make one call with plain numbers.
SKETCH_MSG(m_simple)
{
    if (!sketch_makecurrent(x))
        return;
    const t_sketch_gl& g = G(x);
    // One handler serves many messages and tells them apart by the name they came in under. The
    // view makes == compare text, where two plain char pointers would compare addresses. A name
    // with no branch below does nothing.
    const std::string_view n = s->s_name;
    // When true, sizes given in sketch pixels are doubled for line width, point size and the
    // viewport.
    const bool twice = sketch_doublescale(x);
    auto f = [&](long i) { return numf(argc, argv, i); };
    auto d = [&](long i) { return numd(argc, argv, i); };
    if (n == "glclear") {
        // Without a word, colour and depth are cleared together. A number or an unknown word also
        // leaves this default in place.
        GLbitfield bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
        if (const t_atom* a = arg(argc, argv, 0); a && atom_gettype(a) == A_SYM) {
            const std::string_view k = atom_getsym(a)->s_name;
            bits = k == "color" ? GL_COLOR_BUFFER_BIT : k == "depth" ? GL_DEPTH_BUFFER_BIT
                 : k == "stencil" ? GL_STENCIL_BUFFER_BIT : k == "accum" ? GL_ACCUM_BUFFER_BIT : bits;
        }
        g.glClear(bits);
    } else if (n == "glclearcolor") {
        g.glClearColor(f(0), f(1), f(2), f(3));
    } else if (n == "glcleardepth") {
        g.glClearDepth(d(0));
    } else if (n == "glenable" || n == "gldisable") {
        // 0 marks a capability that was not found, and the message is then dropped without a GL
        // error. Numbers are not accepted, as no integer list is given.
        const GLenum cap = lookup(arg(argc, argv, 0), kCapabilities, 0);
        if (cap)
            n == "glenable" ? g.glEnable(cap) : g.glDisable(cap);
    } else if (n == "glblendfunc") {
        // A missing factor and an unknown one differ: with no arguments this sets ordinary alpha
        // blending, while a misspelt word gives GL_ZERO. The two are separate because lookup()
        // would give one default for both.
        const GLenum src = argc > 0 ? lookup(argv, kBlend, GL_ZERO, kBlendByInteger) : GL_SRC_ALPHA;
        const GLenum dst = argc > 1 ? lookup(argv + 1, kBlend, GL_ZERO, kBlendByInteger) : GL_ONE_MINUS_SRC_ALPHA;
        g.glBlendFunc(src, dst);
    } else if (n == "gllinewidth") {
        // With doubling on, a width of 1.5 becomes 3, so lines keep their apparent thickness on
        // the larger buffer.
        g.glLineWidth(twice ? 2 * f(0) : f(0));
    } else if (n == "glpointsize") {
        g.glPointSize(twice ? 2 * f(0) : f(0));
    } else if (n == "glloadidentity") {
        g.glLoadIdentity();
    } else if (n == "glmatrixmode") {
        g.glMatrixMode(lookup(arg(argc, argv, 0), {{"modelview", GL_MODELVIEW}, {"projection", GL_PROJECTION},
                                                   {"texture", GL_TEXTURE}},
                              GL_MODELVIEW, {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}));
    } else if (n == "glpushmatrix") {
        g.glPushMatrix();
    } else if (n == "glpopmatrix") {
        g.glPopMatrix();
    } else if (n == "glpushattrib") {
        // Saves every attribute group, so the matching glpopattrib restores whatever was changed
        // in between. The matrices themselves are not attributes and need glpushmatrix.
        g.glPushAttrib(GL_ALL_ATTRIB_BITS);
    } else if (n == "glpopattrib") {
        g.glPopAttrib();
    } else if (n == "glrotate") {
        g.glRotatef(f(0), f(1), f(2), f(3));
    } else if (n == "glscale") {
        g.glScalef(f(0), f(1), f(2));
    } else if (n == "gltranslate") {
        g.glTranslatef(f(0), f(1), f(2));
    } else if (n == "glortho") {
        g.glOrtho(f(0), f(1), f(2), f(3), f(4), f(5));
    } else if (n == "glfrustum") {
        g.glFrustum(f(0), f(1), f(2), f(3), f(4), f(5));
    } else if (n == "glviewport") {
        // Position and size are scaled alike: with doubling on, 0 0 100 50 becomes 0 0 200 100.
        const long k = twice ? 2 : 1;
        g.glViewport((GLint)(k * numl(argc, argv, 0)), (GLint)(k * numl(argc, argv, 1)), (GLsizei)(k * numl(argc, argv, 2)),
                     (GLsizei)(k * numl(argc, argv, 3)));
    } else if (n == "glscissor") {
        g.glScissor((GLint)numl(argc, argv, 0), (GLint)numl(argc, argv, 1), (GLsizei)numl(argc, argv, 2),
                    (GLsizei)numl(argc, argv, 3));
    } else if (n == "glrect") {
        g.glRectf(f(0), f(1), f(2), f(3));
    } else if (n == "glshademodel") {
        const t_atom* a = arg(argc, argv, 0);
        // Symbols are unique per name, so comparing pointers is enough. A number other than 0 is
        // smooth too; a missing argument or another word is flat.
        const bool smooth = a && (atom_gettype(a) == A_SYM ? atom_getsym(a) == gensym("smooth") : atom_getlong(a) != 0);
        g.glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    } else if (n == "gldepthmask") {
        g.glDepthMask(numl(argc, argv, 0) ? GL_TRUE : GL_FALSE);
    } else if (n == "gldepthrange") {
        g.glDepthRange(d(0), d(1));
    } else if (n == "glcolormask") {
        // A missing component counts as 0, so glcolormask 1 1 1 turns writing of alpha off.
        g.glColorMask(f(0) != 0, f(1) != 0, f(2) != 0, f(3) != 0);
    } else if (n == "glcullface") {
        const t_atom* a = arg(argc, argv, 0);
        GLenum face = GL_BACK;
        // Numbers here mean 2 for front and 3 for both, with back for the rest; materialFace uses
        // other numbers. A null argument takes the lookup branch and also ends as back.
        if (a && atom_gettype(a) != A_SYM)
            face = atom_getlong(a) == 2 ? GL_FRONT : (atom_getlong(a) == 3 ? GL_FRONT_AND_BACK : GL_BACK);
        else
            face = lookup(a, {{"front", GL_FRONT}, {"back", GL_BACK}, {"front_and_back", GL_FRONT_AND_BACK}}, GL_BACK);
        g.glCullFace(face);
    } else if (n == "glpolygonmode") {
        // Numbers count 0 fill, 1 line, 2 point. argc is tested before argv + 1 is formed, since
        // lookup() can recognise only null as missing.
        const GLenum mode = argc < 2 ? GL_FILL
                                     : lookup(argv + 1, {{"fill", GL_FILL}, {"line", GL_LINE}, {"point", GL_POINT}}, GL_FILL,
                                              {GL_FILL, GL_LINE, GL_POINT});
        g.glPolygonMode(materialFace(arg(argc, argv, 0)), mode);
    } else if (n == "glpolygonoffset") {
        g.glPolygonOffset(f(0), f(1));
    } else if (n == "gllinestipple") {
        // The pattern is 16 bits wide, so higher bits are cut off: 65537 becomes 1. The default
        // 240 has bits 4 to 7 set, and as GL reads from the lowest bit, that is four pixels off,
        // four on and eight off.
        g.glLineStipple((GLint)(argc > 0 ? numl(argc, argv, 0) : 1), (GLushort)((argc > 1 ? numl(argc, argv, 1) : 240) & 0xffff));
    } else if (n == "glhint") {
        const GLenum target = lookup(arg(argc, argv, 0),
                                     {{"perspective_correction", GL_PERSPECTIVE_CORRECTION_HINT},
                                      {"point_smooth", GL_POINT_SMOOTH_HINT}, {"line_smooth", GL_LINE_SMOOTH_HINT},
                                      {"polygon_smooth", GL_POLYGON_SMOOTH_HINT}, {"fog", GL_FOG_HINT}},
                                     0);
        // There is no word for fastest; a missing or unmatched mode gives it.
        const GLenum mode = lookup(arg(argc, argv, 1), {{"dont_care", GL_DONT_CARE}, {"nicest", GL_NICEST}}, GL_FASTEST);
        g.glHint(target, mode);
    } else if (n == "glloadmatrix" || n == "glmultmatrix") {
        double m[16];
        // Missing entries come from the identity matrix, whose ones sit at 0, 5, 10 and 15, the
        // multiples of 5. So glmultmatrix 2 alone doubles x and leaves the rest. GL takes the
        // entries column by column, which puts a translation at 12, 13 and 14.
        for (long i = 0; i < 16; i++)
            m[i] = i < argc ? d(i) : ((i % 5 == 0) ? 1.0 : 0.0);
        n == "glloadmatrix" ? g.glLoadMatrixd(m) : g.glMultMatrixd(m);
    } else if (n == "gllight") {
        const t_atom* a = arg(argc, argv, 0);
        GLenum light = GL_LIGHT0;
        if (a && atom_gettype(a) != A_SYM) {
            const long i = (long)atom_getlong(a);
            // Numbers outside 0 to 7 select light 0 and do not reach an enumeration past the eight
            // lights named here.
            light = (i >= 0 && i <= 7) ? (GLenum)(GL_LIGHT0 + i) : GL_LIGHT0;
        } else if (a && !strncmp(atom_getsym(a)->s_name, "light", 5) && atom_getsym(a)->s_name[5] >= '0'
                   && atom_getsym(a)->s_name[5] <= '7' && !atom_getsym(a)->s_name[6]) {
            light = (GLenum)(GL_LIGHT0 + (atom_getsym(a)->s_name[5] - '0'));
        }
        const GLenum pname = lookup(arg(argc, argv, 1),
                                    {{"ambient", GL_AMBIENT}, {"diffuse", GL_DIFFUSE}, {"specular", GL_SPECULAR},
                                     {"position", GL_POSITION}, {"spot_direction", GL_SPOT_DIRECTION},
                                     {"spot_exponent", GL_SPOT_EXPONENT}, {"spot_cutoff", GL_SPOT_CUTOFF},
                                     {"constant_attenuation", GL_CONSTANT_ATTENUATION},
                                     {"linear_attenuation", GL_LINEAR_ATTENUATION},
                                     {"quadratic_attenuation", GL_QUADRATIC_ATTENUATION}},
                                    GL_AMBIENT);
        // Four values are always supplied because GL reads up to four, depending on the name. The
        // zeros matter: position 1 1 1 leaves the fourth at 0, which GL takes as a directional
        // light and not a point.
        const float v[4] = {f(2), f(3), f(4), f(5)};
        g.glLightfv(light, pname, v);
    } else if (n == "gllightmodel") {
        const GLenum pname = lookup(arg(argc, argv, 0), {{"ambient", GL_LIGHT_MODEL_AMBIENT},
                                                         {"local_viewer", GL_LIGHT_MODEL_LOCAL_VIEWER},
                                                         {"two_side", GL_LIGHT_MODEL_TWO_SIDE}},
                                    GL_LIGHT_MODEL_AMBIENT);
        const float v[4] = {f(1), f(2), f(3), f(4)};
        g.glLightModelfv(pname, v);
    } else if (n == "glmaterial" || n == "glcolormaterial") {
        const GLenum pname = lookup(arg(argc, argv, 1),
                                    {{"ambient", GL_AMBIENT}, {"diffuse", GL_DIFFUSE}, {"specular", GL_SPECULAR},
                                     {"emission", GL_EMISSION}, {"shininess", GL_SHININESS},
                                     {"ambient_and_diffuse", GL_AMBIENT_AND_DIFFUSE}},
                                    GL_AMBIENT_AND_DIFFUSE);
        if (n == "glcolormaterial") {
            g.glColorMaterial(materialFace(arg(argc, argv, 0)), pname);
        } else {
            // The values start after face and name. For shininess GL reads just the first.
            const float v[4] = {f(2), f(3), f(4), f(5)};
            g.glMaterialfv(materialFace(arg(argc, argv, 0)), pname, v);
        }
    } else if (n == "glclipplane") {
        const t_atom* a = arg(argc, argv, 0);
        GLenum plane = GL_CLIP_PLANE0;
        if (a && atom_gettype(a) != A_SYM) {
            const long i = (long)atom_getlong(a);
            plane = (i >= 0 && i <= 5) ? (GLenum)(GL_CLIP_PLANE0 + i) : GL_CLIP_PLANE0;
        } else {
            plane = lookup(a, {{"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1}, {"clip_plane2", GL_CLIP_PLANE2},
                               {"clip_plane3", GL_CLIP_PLANE3}, {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5}},
                           GL_CLIP_PLANE0);
        }
        // The four numbers are the plane's coefficients. GL transforms them by the inverse of the
        // modelview matrix in force at this call, so that matrix must be set before the plane, and
        // later changes to it do not move the plane.
        const double eq[4] = {d(1), d(2), d(3), d(4)};
        g.glClipPlane(plane, eq);
    } else if (n == "gledgeflag") {
        g.glEdgeFlag(numl(argc, argv, 0) ? GL_TRUE : GL_FALSE);
    } else if (n == "gllogicop") {
        g.glLogicOp(lookup(arg(argc, argv, 0),
                           {{"clear", GL_CLEAR}, {"and", GL_AND}, {"and_inverse", GL_AND_REVERSE}, {"copy", GL_COPY},
                            {"noop", GL_NOOP}, {"xor", GL_XOR}, {"or", GL_OR}, {"nor", GL_NOR}, {"equiv", GL_EQUIV},
                            {"invert", GL_INVERT}, {"or_reverse", GL_OR_REVERSE}, {"copy_inverted", GL_COPY_INVERTED},
                            {"or_inverted", GL_OR_INVERTED}, {"nand", GL_NAND}, {"set", GL_SET}},
                           GL_COPY));
    } else if (n == "glfog") {
        // the mode keyword chooses the fog equation; the number is its density, or for linear fog its end
        const GLenum mode = lookup(arg(argc, argv, 0), {{"exp", GL_EXP}, {"exp2", GL_EXP2}}, GL_LINEAR);
        g.glFogi(GL_FOG_MODE, (GLint)mode);
        // glfog exp 0.5 sets the density to 0.5. The word linear is not in the table but arrives
        // at GL_LINEAR as the default, so glfog linear 10 ends the fog at 10. The fog's start is
        // left alone.
        g.glFogf(mode == GL_LINEAR ? GL_FOG_END : GL_FOG_DENSITY, f(1));
    } else if (n == "gltexenv") {
        const t_atom* a = arg(argc, argv, 0);
        // Two forms: after the word color come four numbers, and otherwise the mode is the second
        // argument and the first is not looked at further.
        if (a && atom_gettype(a) == A_SYM && atom_getsym(a) == gensym("color")) {
            const float v[4] = {f(1), f(2), f(3), f(4)};
            g.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, v);
        } else {
            const GLenum mode = lookup(arg(argc, argv, 1), {{"modulate", GL_MODULATE}, {"decal", GL_DECAL}, {"blend", GL_BLEND},
                                                            {"replace", GL_REPLACE}},
                                       GL_MODULATE);
            // The vector call takes floats, so the enumeration is converted; these values are
            // small enough for a float to hold exactly.
            const float v[4] = {(float)mode, 0, 0, 0};
            g.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, v);
        }
    } else if (n == "gltexparameter") {
        const GLenum pname = lookup(arg(argc, argv, 0),
                                    {{"mag_filter", GL_TEXTURE_MAG_FILTER}, {"min_filter", GL_TEXTURE_MIN_FILTER},
                                     {"wrap_s", GL_TEXTURE_WRAP_S}, {"wrap_t", GL_TEXTURE_WRAP_T},
                                     {"border_color", GL_TEXTURE_BORDER_COLOR}},
                                    0);
        if (pname == GL_TEXTURE_BORDER_COLOR) {
            const float v[4] = {f(1), f(2), f(3), f(4)};
            g.glTexParameterfv(GL_TEXTURE_2D, pname, v);
        } else if (argc > 1) {
            g.glTexParameteri(GL_TEXTURE_2D, pname,
                              (GLint)lookup(argv + 1, {{"nearest", GL_NEAREST}, {"linear", GL_LINEAR}, {"clamp", GL_CLAMP},
                                                       {"repeat", GL_REPEAT}},
                                            0));
        }
    } else if (n == "gltexgen") {
        const GLenum coord = lookup(arg(argc, argv, 0), {{"s", GL_S}, {"t", GL_T}, {"r", GL_R}, {"q", GL_Q}}, GL_S,
                                    {GL_S, GL_T, GL_R, GL_Q});
        const GLenum pname = lookup(arg(argc, argv, 1), {{"object_plane", GL_OBJECT_PLANE}, {"eye_plane", GL_EYE_PLANE}},
                                    GL_TEXTURE_GEN_MODE, {GL_TEXTURE_GEN_MODE, GL_OBJECT_PLANE, GL_EYE_PLANE});
        // For a plane these are its four coefficients. For the mode, the first is replaced below
        // by the enumeration, the only one GL then reads.
        float v[4] = {f(2), f(3), f(4), f(5)};
        if (pname == GL_TEXTURE_GEN_MODE) {
            // Object linear stands twice in the integer list, so 0 and 1 both mean it, 2 is the
            // sphere map and 3 eye linear. Dropping the repeat would shift the last two.
            const GLenum mode = argc > 2 ? lookup(argv + 2, {{"object_linear", GL_OBJECT_LINEAR}, {"sphere_map", GL_SPHERE_MAP},
                                                             {"eye_linear", GL_EYE_LINEAR}},
                                                  GL_OBJECT_LINEAR, {GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_SPHERE_MAP, GL_EYE_LINEAR})
                                         : GL_OBJECT_LINEAR;
            v[0] = (float)mode;
        }
        g.glTexGenfv(coord, pname, v);
    } else if (n == "glulookat") {
        sketch_gluLookAt(g, d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7), d(8));
    } else if (n == "gluortho2d") {
        sketch_gluOrtho2D(g, d(0), d(1), d(2), d(3));
    } else if (n == "gluperspective") {
        sketch_gluPerspective(g, d(0), d(1), d(2), d(3));
    }
}

SKETCH_MSG(m_glbindtexture)
{
    SKETCH_UNUSED;
    // The argument must be an object, not the name of one; anything else is ignored without a
    // message.
    if (argc < 1 || atom_gettype(argv) != A_OBJ)
        return;
    auto* image = static_cast<t_object*>(atom_getobj(argv));
    // The class is checked before the object is asked for its pixels, as the cast of the answer
    // holds only for a sketch_image.
    if (!image || object_classname(image) != gensym("sketch_image"))
        return;
    auto* native = static_cast<t_sketch_native_image*>(object_method(image, gensym("getnative")));
    // The context comes last, so an image without pixels returns before GL state is touched.
    if (!native || !native->data || !sketch_makecurrent(x))
        return;
    // The smallest power of two that holds v, and at least 4: 3 gives 4, 5 gives 8, 640 gives
    // 1024. The image is padded to this size and not stretched, so its pixels stay exact.
    auto pow2 = [](long v) {
        long p = 4;
        while (p < v)
            p *= 2;
        return p;
    };
    const long tw = pow2(native->width), th = pow2(native->height);
    const t_sketch_gl& g = G(x);
    g.glEnable(GL_TEXTURE_2D);
    // The sketch keeps one texture name and reuses it, so binding another image replaces the
    // contents of the same texture.
    if (!x->texturemade) {
        g.glGenTextures(1, &x->texturename);
        sketch_checkglerror(x, "bindtexture: glGenTextures");
        x->texturemade = 1;
    }
    // The buffer is kept from call to call while the padded size stays the same: 600 by 400 and
    // 640 by 480 both need 1024 by 512. The sizes are recorded before allocating, which is
    // harmless if that fails, since the null buffer makes the next call try again.
    if (x->texturewidth != tw || x->textureheight != th) {
        free(x->texturebuffer);
        x->texturebuffer = nullptr;
        x->texturewidth = tw;
        x->textureheight = th;
    }
    if (!x->texturebuffer)
        x->texturebuffer = static_cast<uint32_t*>(malloc((size_t)tw * (size_t)th * 4));
    if (!x->texturebuffer) {
        object_error(&x->header, "sketch: could not allocate memory for texture");
        return;
    }
    // the image at the top left; its last column and row repeat to the edges
    for (long y = 0; y < th; y++) {
        uint32_t* row = x->texturebuffer + y * tw;
        // Rows past the image copy the row above, its right-hand padding included, so the rows
        // must be filled from the top down. For 480 rows, row 480 copies 479 and row 481 copies
        // 480.
        if (y >= native->height) {
            memcpy(row, row - tw, (size_t)tw * 4);
            continue;
        }
        // The source moves on by rowbytes and the destination by tw pixels, so the two row lengths
        // need not match.
        memcpy(row, native->data + (size_t)y * native->rowbytes, (size_t)native->width * 4);
        // The fresh buffer holds arbitrary bytes. Repeating the last pixel gives linear filtering
        // the same colour to blend with at the image's edge, where it would otherwise draw a stray
        // fringe.
        for (long i = native->width; i < tw; i++)
            row[i] = row[native->width - 1];
    }
    g.glBindTexture(GL_TEXTURE_2D, x->texturename);
    sketch_checkglerror(x, "bindtexture: glBindTexture");
    g.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // GL's default minifying filter needs mipmaps, and a texture without them counts as incomplete
    // and is not applied. Only level 0 is uploaded here, so this line is needed for the image to
    // show at all.
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    sketch_checkglerror(x, "bindtexture: glTexParameteri");
    // Another pixel transfer may have left a row length set. Zero means rows of exactly tw pixels,
    // as the buffer has them.
    g.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Format and type together read each pixel as one 32-bit word with alpha in the top byte, then
    // red, green and blue, whatever the machine's byte order. GL copies the pixels during the
    // call, so the buffer can be refilled for the next image.
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)tw, (GLsizei)th, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   x->texturebuffer);
    sketch_checkglerror(x, "bindtexture: glTexImage2D");
    g.glMatrixMode(GL_TEXTURE);
    // Starts from the identity so that the scales of successive binds do not multiply. It also
    // discards a texture matrix the sketch had set.
    g.glLoadIdentity();
    // Maps 0 to 1 onto the image's part of the padded texture: 640 by 480 in 1024 by 512 scales by
    // 0.625 and 0.9375, so coordinate 1 falls on the image's edge and not on the padding's.
    g.glScaled((double)native->width / (double)tw, (double)native->height / (double)th, 1);
    // Leaves the modelview matrix selected whatever was selected before, so a sketch working on
    // its projection has to choose it again after binding.
    g.glMatrixMode(GL_MODELVIEW);
}

} // namespace

// The primitive for shapes, which callers elsewhere can use as it stands outside the unnamed
// namespace. A missing argument, a number or an unknown word gives quad strips, where glbegin
// would give lines.
GLenum sketch_shapeprimitive(const t_atom* a)
{
    return (a && atom_gettype(a) == A_SYM) ? lookup(a, kShapePrimitives, GL_QUAD_STRIP) : GL_QUAD_STRIP;
}

void sketch_glmessages_init(t_class* c)
{
    // These have handlers of their own because they keep sketch state, work inside an open
    // primitive or take an object.
    qor::add_messages(c, {
        {"glbegin", qor::as_method(m_glbegin), {A_GIMME}},
        {"glend", qor::as_method(m_glend), {A_GIMME}},
        {"glfinish", qor::as_method(m_glfinish), {A_GIMME}},
        {"glflush", qor::as_method(m_glflush), {A_GIMME}},
        {"glvertex", qor::as_method(m_glvertex), {A_GIMME}},
        {"glnormal", qor::as_method(m_glnormal), {A_GIMME}},
        {"gltexcoord", qor::as_method(m_gltexcoord), {A_GIMME}},
        {"glcolor", qor::as_method(m_glcolor), {A_GIMME}},
        {"glbindtexture", qor::as_method(m_glbindtexture), {A_GIMME}},
    });
    // Each name here needs a branch of the same spelling in m_simple, and a new branch needs its
    // name added here. A name without a branch would be accepted and do nothing; a branch without
    // a name would not be reached through this registration.
    for (const char* name :
         {"glclear", "glclearcolor", "glcleardepth", "glenable", "gldisable", "glblendfunc", "gllinewidth", "glpointsize",
          "glloadidentity", "glmatrixmode", "glpushmatrix", "glpopmatrix", "glpushattrib", "glpopattrib", "glrotate",
          "glscale", "gltranslate", "glortho", "glfrustum", "glviewport", "glscissor", "glrect", "glshademodel",
          "gldepthmask", "gldepthrange", "glcolormask", "glcullface", "glpolygonmode", "glpolygonoffset",
          "gllinestipple", "glhint", "glloadmatrix", "glmultmatrix", "glulookat", "gluortho2d", "gluperspective",
          "gllight", "gllightmodel", "glmaterial", "glcolormaterial", "glclipplane", "gledgeflag", "gllogicop", "glfog",
          "gltexenv", "gltexparameter", "gltexgen"})
        class_addmethod(c, qor::as_method(m_simple), name, A_GIMME, 0);
}
