// The drawing test box ("jgraphics_tester"): paints one of thirty fixed test
// pictures (snippets), or an image or SVG file it has read, under a user
// matrix and over an optional background pattern; patch messages change the
// picture, the matrices, the pattern and its gradient stops.
//
// Main thread only; "read" is deferred so its dialog runs outside the message
// that asked for it. The box whose painter runs is named in one program-wide
// pointer for the snippets that read its image, drawing or text; the scroll
// snippet keeps one image and a row counter for the whole program.
#include "jpatcherlib/testboxes/jgraphics_tester.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "juceext/ModalLoops.h"
#include "qor/qor.h"

namespace {

using Painter = void (*)(t_jgraphics* g, double w, double h);
constexpr double kPi = 3.14159265358979323846;

// Has to stay plain data, because the array of stops is grown by sysmem_resizeptr, which moves
// bytes and runs no constructors.
struct ColorStop {
    double offset, r, g, b, a;
};

// Memory comes from object_alloc and no constructor runs. tester_new sets the cursor, both
// matrices and the text; the remaining fields count on starting as zero, which stands for no
// painter, no pattern and no file.
struct t_jgraphics_tester {
    t_jbox b;
    // -1 leaves the mouse cursor alone, -2 chooses the drawn one, 0 to 18 are JUCE's standard
    // cursor numbers, and larger values give the normal cursor.
    t_atom_long cursor;
    // Null paints the background pattern alone.
    Painter paint;
    double param[4];
    // Gathers the translate, scale and rotate messages in the order they arrive, until identity
    // resets it.
    t_jmatrix user;
    // Owned by the box and released through drop_pattern; null means no background.
    t_jpattern* pattern;
    // Kept apart from the pattern and applied at each paint, so it survives a change of pattern.
    t_jmatrix patternmatrix;
    // Owned, like the drawing below. Both can be loaded at once; the painter decides which one
    // shows.
    t_jsurface* image;
    t_jsvg* drawing;
    double x1, y1, r1, x2, y2, r2;   // gradient geometry
    // Remembers the last kind of gradient asked for, so that a new colour stop can rebuild it
    // without another setpattern.
    t_atom_long radial;
    // Owned array of nstops entries. It outlives the pattern made from it, so a later setpattern
    // uses the same stops again.
    ColorStop* stops;
    t_atom_long nstops;
    // Non-zero makes painters work in a 1 by 1 square that tester_paint stretches to the box.
    t_atom_long autoscale;
    // A symbol, so it is not freed with the box.
    t_symbol* text;
};

t_class* s_jgraphics_tester_class = nullptr;
// A painter receives just a context and a size, so this is how it finds its box. It is null
// outside the painter call in tester_paint, and its readers test for that.
t_jgraphics_tester* s_running = nullptr;   // the box whose painter runs now

// --- snippets ----------------------------------------------------------------------------

void scaled(t_jgraphics* g, double w, double h)
{
    // From here on the box is the square from 0 to 1, and lengths are fractions of it: the line
    // width 0.04 on a box of 128 is about 5 pixels.
    jgraphics_scale(g, w, h);
    jgraphics_set_line_width(g, 0.04);
}

void rectangle(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    // Centred on the origin, so one quarter lies in the box until the user matrix moves it; with
    // autoscale on, translate 0.5 0.5 brings it to the middle.
    jgraphics_rectangle(g, -0.5, -0.5, 1, 1);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_stroke(g);
}

void arc_helpers(t_jgraphics* g)
{
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_arc(g, 0.5, 0.5, 0.05, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_set_line_width(g, 0.03);
    // Start and end angle are equal, so the arc is no more than the point at that angle, here
    // about (0.78, 0.78). The line to the centre then draws the radius; the second pair does the
    // same for angle pi at (0.1, 0.5).
    jgraphics_arc(g, 0.5, 0.5, 0.4, kPi / 4, kPi / 4);
    jgraphics_line_to(g, 0.5, 0.5);
    jgraphics_arc(g, 0.5, 0.5, 0.4, kPi, kPi);
    jgraphics_line_to(g, 0.5, 0.5);
    jgraphics_stroke(g);
}

void snippet_arc(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    jgraphics_arc(g, 0.5, 0.5, 0.4, kPi / 4, kPi);
    jgraphics_stroke(g);
    arc_helpers(g);
}

void snippet_arc_negative(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    // Takes the same two angles as snippet_arc the other way round the circle: that one covers 3/4
    // pi, this one the remaining 5/4 pi.
    jgraphics_arc_negative(g, 0.5, 0.5, 0.4, kPi / 4, kPi);
    jgraphics_stroke(g);
    arc_helpers(g);
}

void snippet_curve_rectangle(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    const double x0 = 0.1, y0 = 0.1, x1 = 0.9, y1 = 0.9, r = 0.2;
    jgraphics_move_to(g, x0, y0 + r);
    // Both control points are the corner itself, which pulls the curve close to it: halfway along
    // it passes (0.125, 0.125), near the corner at (0.1, 0.1).
    jgraphics_curve_to(g, x0, y0, x0, y0, x0 + r, y0);
    jgraphics_line_to(g, x1 - r, y0);
    jgraphics_curve_to(g, x1, y0, x1, y0, x1, y0 + r);
    jgraphics_line_to(g, x1, y1 - r);
    jgraphics_curve_to(g, x1, y1, x1, y1, x1 - r, y1);
    jgraphics_line_to(g, x0 + r, y1);
    jgraphics_curve_to(g, x0, y1, x0, y1, x0, y1 - r);
    jgraphics_close_path(g);
    jgraphics_set_source_rgba(g, 0.5, 0.5, 1, 1);
    // The path must survive the fill, since the stroke below outlines the same shape.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0.5, 0, 0, 0.5);
    jgraphics_stroke(g);
}

void snippet_curve_to(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    jgraphics_move_to(g, 0.1, 0.5);
    jgraphics_curve_to(g, 0.4, 0.9, 0.6, 0.1, 0.9, 0.5);
    jgraphics_stroke(g);
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_set_line_width(g, 0.03);
    // Joins each end of the curve to its control point, to show what pulls the curve.
    jgraphics_move_to(g, 0.1, 0.5);
    jgraphics_line_to(g, 0.4, 0.9);
    jgraphics_move_to(g, 0.6, 0.1);
    jgraphics_line_to(g, 0.9, 0.5);
    jgraphics_stroke(g);
}

void closed_shape(t_jgraphics* g)
{
    jgraphics_move_to(g, 0.5, 0.1);
    jgraphics_line_to(g, 0.9, 0.9);
    // Relative to (0.9, 0.9), so it ends at (0.5, 0.9), where the curve starts. The path is left
    // for the caller to paint.
    jgraphics_rel_line_to(g, -0.4, 0);
    jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
    jgraphics_close_path(g);
}

void fill_blue_stroke_black(t_jgraphics* g)
{
    jgraphics_set_source_rgba(g, 0, 0, 1, 1);
    // Keeps the path for the stroke. The stroke comes second so that the fill does not cover the
    // inner half of the outline.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_stroke(g);
}

void snippet_fill_and_stroke2(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    closed_shape(g);
    // Starts a second figure in the same path, a diamond through (0.25, 0.1), (0.45, 0.3), (0.25,
    // 0.5) and (0.05, 0.3); one fill and one stroke then paint both figures.
    jgraphics_move_to(g, 0.25, 0.1);
    jgraphics_rel_line_to(g, 0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, -0.2);
    jgraphics_close_path(g);
    fill_blue_stroke_black(g);
}

void snippet_fill_and_stroke(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    closed_shape(g);
    fill_blue_stroke_black(g);
}

void snippet_gradient(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    t_jpattern* linear = jgraphics_pattern_create_linear(0, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(linear, 0, 1, 1, 1, 1);
    jgraphics_pattern_add_color_stop_rgba(linear, 1, 0, 0, 0, 1);
    jgraphics_rectangle(g, 0, 0, 1, 1);
    jgraphics_set_source(g, linear);
    jgraphics_fill(g);
    // The pattern belongs to this function and is released once the fill has used it; the radial
    // one below is handled alike.
    jgraphics_pattern_destroy(linear);
    // The inner circle, radius 0.1, sits a little right of the outer one's centre, so the white
    // highlight is off centre and the disc looks like a lit ball.
    t_jpattern* radial = jgraphics_pattern_create_radial(0.45, 0.4, 0.1, 0.4, 0.4, 0.5);
    jgraphics_pattern_add_color_stop_rgba(radial, 0, 1, 1, 1, 1);
    jgraphics_pattern_add_color_stop_rgba(radial, 1, 0, 0, 0, 1);
    jgraphics_set_source(g, radial);
    jgraphics_arc(g, 0.5, 0.5, 0.3, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(radial);
}

// The caller destroys the surface. Null means the file was not found, which is posted, or could
// not be loaded. The file is looked up and read again at each paint of the snippets that use it.
t_jsurface* prototype_image()
{
    char name[MAX_PATH_CHARS];
    // The search is given a writable buffer, so the name is copied out of the literal first.
    std::strncpy(name, "prototypes1.png", sizeof(name));
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
        post("can't find prototypes1.png");
        return nullptr;
    }
    return jgraphics_image_surface_create_from_file(name, path);
}

void snippet_image(t_jgraphics* g, double w, double h)
{
    t_jsurface* s = prototype_image();
    if (!s)
        return;
    const double iw = jgraphics_image_surface_get_width(s), ih = jgraphics_image_surface_get_height(s);
    // Moving the centre to the origin, turning and moving back turns the picture about the middle
    // of the box and not about its corner.
    jgraphics_translate(g, w / 2, h / 2);
    jgraphics_rotate(g, kPi / 4);
    jgraphics_translate(g, -w / 2, -h / 2);
    // Fits the image to the box: one 200 wide on a box of 100 is drawn at half size. The
    // proportions follow the box, not the image.
    jgraphics_scale(g, w / iw, h / ih);
    jgraphics_set_source_surface(g, s, 0, 0);
    jgraphics_paint(g);
    jgraphics_surface_destroy(s);
}

void snippet_imagepattern(t_jgraphics* g, double w, double h)
{
    t_jsurface* s = prototype_image();
    if (!s)
        return;
    const double iw = jgraphics_image_surface_get_width(s), ih = jgraphics_image_surface_get_height(s);
    t_jpattern* pattern = jgraphics_pattern_create_for_surface(s);
    jgraphics_pattern_set_extend(pattern, JGRAPHICS_EXTEND_REPEAT);
    jgraphics_translate(g, w / 2, h / 2);
    jgraphics_rotate(g, kPi / 4);
    // A square turned by 45 degrees is wider by the square root of 2, so this shrinks it to fit
    // the box again.
    jgraphics_scale(g, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0));
    jgraphics_translate(g, -w / 2, -h / 2);
    t_jmatrix m;
    jgraphics_matrix_init_identity(&m);
    // The pattern's matrix leads from drawing coordinates to image coordinates: x = w lands on 5 *
    // iw, so the repeated image appears five times across, and likewise down.
    jgraphics_matrix_scale(&m, iw / w * 5, ih / h * 5);
    jgraphics_pattern_set_matrix(pattern, &m);
    jgraphics_set_source(g, pattern);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_fill(g);
    // The pattern draws from the surface, so it is released first.
    jgraphics_pattern_destroy(pattern);
    jgraphics_surface_destroy(s);
}

// The outline of closed_shape left open; snippet_path and snippet_dash stroke the same path so the
// two can be compared.
void path_of_snippet_path(t_jgraphics* g)
{
    jgraphics_move_to(g, 0.5, 0.1);
    jgraphics_line_to(g, 0.9, 0.9);
    jgraphics_rel_line_to(g, -0.4, 0);
    jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
}

void snippet_path(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    path_of_snippet_path(g);
    jgraphics_stroke(g);
}

void snippet_set_line_cap(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    // Overrides the width from scaled; thick lines make the ends easy to tell apart.
    jgraphics_set_line_width(g, 0.12);
    const t_jgraphics_line_cap caps[3] = {JGRAPHICS_LINE_CAP_BUTT, JGRAPHICS_LINE_CAP_ROUND, JGRAPHICS_LINE_CAP_SQUARE};
    for (int i = 0; i < 3; ++i) {
        jgraphics_set_line_cap(g, caps[i]);
        jgraphics_move_to(g, 0.25 * (i + 1), 0.1);
        jgraphics_line_to(g, 0.25 * (i + 1), 0.9);
        // The stroke uses the cap in force at that moment, so each line is stroked before the next
        // cap is set.
        jgraphics_stroke(g);
    }
    // Thin lines of the true length on top show how far the caps reach: round and square ones add
    // half the width, 0.06, beyond 0.1 and 0.9.
    jgraphics_set_line_width(g, 0.01);
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 1);
    for (int i = 0; i < 3; ++i) {
        jgraphics_move_to(g, 0.25 * (i + 1), 0.1);
        jgraphics_line_to(g, 0.25 * (i + 1), 0.9);
    }
    jgraphics_stroke(g);
}

void snippet_set_line_join(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    jgraphics_set_line_width(g, 0.16);
    const t_jgraphics_line_join joins[3] = {JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_JOIN_BEVEL,
                                            JGRAPHICS_LINE_JOIN_ROUND};
    const double ys[3] = {0.33, 0.63, 0.93};
    for (int i = 0; i < 3; ++i) {
        jgraphics_set_line_join(g, joins[i]);
        jgraphics_move_to(g, 0.3, ys[i]);
        // Up and down by 0.2 makes a corner: the first runs from (0.3, 0.33) to (0.5, 0.13) and
        // back down to (0.7, 0.33). Each is stroked on its own because the join differs.
        jgraphics_rel_line_to(g, 0.2, -0.2);
        jgraphics_rel_line_to(g, 0.2, 0.2);
        jgraphics_stroke(g);
    }
}

void snippet_dash(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    // Lengths drawn and skipped in turn: 0.2 on, 0.05 off, 0.05 on, 0.05 off, repeating every
    // 0.35.
    double dashes[4] = {0.2, 0.05, 0.05, 0.05};
    jgraphics_set_dash(g, dashes, 4, 0);
    path_of_snippet_path(g);
    jgraphics_stroke(g);
}

void snippet_long_lines(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    const double colours[4][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        // Runs from -50 to 50 through a box that is 1 high, so about a hundredth of each line can
        // be seen and the rest tests clipping.
        jgraphics_move_to(g, 0.1 * (i + 1), -50);
        jgraphics_line_to(g, 0.1 * (i + 1), 50);
        jgraphics_set_source_rgba(g, colours[i][0], colours[i][1], colours[i][2], 1);
        jgraphics_stroke(g);
    }
}

void snippet_multi_segment_caps(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    jgraphics_move_to(g, 0.2, 0.3);
    jgraphics_line_to(g, 0.8, 0.3);
    // A move starts a new segment in the same path, so the single stroke below puts caps on the
    // ends of all three.
    jgraphics_move_to(g, 0.2, 0.5);
    jgraphics_line_to(g, 0.8, 0.5);
    jgraphics_move_to(g, 0.2, 0.7);
    jgraphics_line_to(g, 0.8, 0.7);
    jgraphics_set_line_width(g, 0.12);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

void snippet_self_intersect(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    jgraphics_move_to(g, 0.3, 0.3);
    jgraphics_line_to(g, 0.7, 0.3);
    // Doubles back over the segment just drawn before turning down, so the wide stroke overlaps
    // itself.
    jgraphics_line_to(g, 0.5, 0.3);
    jgraphics_line_to(g, 0.5, 0.7);
    jgraphics_set_line_width(g, 0.22);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_join(g, JGRAPHICS_LINE_JOIN_ROUND);
    jgraphics_stroke(g);
}

void snippet_clock(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    jgraphics_set_source_rgba(g, 1, 1, 1, 1);
    jgraphics_rectangle(g, 0, 0, 1, 1);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 0.1);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_arc(g, 0.5, 0.5, 0.4, 0, 2 * kPi);
    jgraphics_stroke(g);
    jgraphics_arc(g, 0.5, 0.1, 0.05, 0, 2 * kPi);   // twelve o'clock
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0.2, 0.2, 1, 0.6);
    jgraphics_move_to(g, 0.5, 0.5);
    jgraphics_rel_line_to(g, 0, -0.3);
    // The first hand moved the current point, so it goes back to the centre before the second. The
    // hands point up and to the right, which reads three o'clock.
    jgraphics_move_to(g, 0.5, 0.5);
    jgraphics_rel_line_to(g, 0.2, 0);
    jgraphics_stroke(g);
}

// Shared by snippet_group and snippet_offscreen, which reach a half transparent picture in two
// different ways.
void group_picture(t_jgraphics* g)
{
    jgraphics_rectangle(g, 0.2, 0.2, 0.6, 0.6);
    jgraphics_set_source_rgba(g, 0, 1, 0, 1);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 1, 1);
    jgraphics_stroke(g);
}

void red_background(t_jgraphics* g)
{
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_rectangle(g, 0, 0, 1, 1);
    jgraphics_fill(g);
}

void snippet_group(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    red_background(g);
    // What follows is collected apart and then painted at half strength as one picture, so the
    // green does not shine through the blue outline. Over the red, the middle becomes (0.5, 0.5,
    // 0).
    jgraphics_push_group(g);
    group_picture(g);
    jgraphics_pop_group_to_source(g);
    jgraphics_paint_with_alpha(g, 0.5);
}

void snippet_offscreen(t_jgraphics* g, double w, double h)
{
    scaled(g, w, h);
    red_background(g);
    // Whole pixels, and at least 1: a width of 0.4 would otherwise be cut to 0.
    const int iw = std::max(1, (int)w), ih = std::max(1, (int)h);
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, iw, ih);
    if (!s)
        return;
    t_jgraphics* off = jgraphics_create(s);
    // The new context starts with its own matrix and line width, so the settings made by scaled
    // are repeated for it.
    jgraphics_scale(off, w, h);
    jgraphics_set_line_width(off, 0.04);
    group_picture(off);
    // Drawing into the surface is finished before the surface serves as a source.
    jgraphics_destroy(off);
    t_jmatrix m;
    // The current matrix takes unit coordinates to pixels, which is what the pattern needs to find
    // its pixels: with an identity user matrix, (1, 1) leads to (w, h).
    jgraphics_get_matrix(g, &m);
    t_jpattern* pattern = jgraphics_pattern_create_for_surface(s);
    jgraphics_pattern_set_matrix(pattern, &m);
    jgraphics_set_source(g, pattern);
    jgraphics_paint_with_alpha(g, 0.5);
    jgraphics_pattern_destroy(pattern);
    jgraphics_surface_destroy(s);
}

void snippet_doughnut(t_jgraphics* g, double w, double h)
{
    // Fixed pixel sizes, with no unit square here. On a box of 128 the second square starts at 28,
    // so the two overlap from 28 to 100.
    jgraphics_rectangle(g, 0, 0, 100, 100);
    jgraphics_rectangle(g, w - 100, h - 100, 100, 100);
    // A point covered by both squares counts as outside, which leaves their overlap as the hole.
    jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    jgraphics_set_source_rgba(g, 0.2, 0.8, 0, 1);
    jgraphics_fill(g);
}

void fill_path_with_surface(t_jgraphics* g, double w, double h)
{
    const int iw = std::max(1, (int)w), ih = std::max(1, (int)h);
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, iw, ih);
    if (!s)
        return;
    t_jgraphics* hatch = jgraphics_create(s);
    jgraphics_set_source_rgba(hatch, 0.2, 0.2, 0.6, 1);
    jgraphics_set_line_width(hatch, 2);
    // Each line runs down to the right at 45 degrees. Starting at -h covers the lower left part
    // too; on a 128 by 128 box this makes 32 lines, 8 apart.
    for (double d = -h; d < w; d += 8) {
        jgraphics_move_to(hatch, d, 0);
        jgraphics_line_to(hatch, d + h, h);
    }
    jgraphics_stroke(hatch);
    jgraphics_destroy(hatch);
    // The corners are as large as the box itself, so no straight edge remains.
    jgraphics_rectangle_rounded(g, 0, 0, w, h, w, h);
    jgraphics_set_source_surface(g, s, 0, 0);
    // The path is kept so that the stroke below can outline it.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 2);
    jgraphics_stroke(g);
    jgraphics_surface_destroy(s);
}

void antialiased_lines(t_jgraphics* g, double w, double h)
{
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    // Rounded down so that the even lines fall on whole pixels for an odd width too. A width of
    // 128 gives lines at 34, 54.5, 74 and 94.5.
    const double cx = std::floor(w / 2);
    for (int i = 0; i < 4; ++i) {
        const double x = cx - 30 + i * 20 + (i % 2 ? 0.5 : 0);   // half-pixel and whole-pixel positions
        jgraphics_move_to(g, x, 10);
        jgraphics_line_to(g, x, h / 2 - 5);
        // The lower half leans 15 to the right, to show slanted lines beside upright ones.
        jgraphics_move_to(g, x, h / 2 + 5);
        jgraphics_line_to(g, x + 15, h - 10);
    }
    jgraphics_stroke(g);
}

void image_surface_draw(t_jgraphics* g, double w, double h)
{
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 256, 256);
    if (!s)
        return;
    const t_jrgba c {0.1, 0.1, 1, 1};
    // Sets 256 * 256 = 65536 pixels one at a time at each paint, to exercise the pixel call; the
    // result is then stretched over the box.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            jgraphics_image_surface_set_pixel(s, x, y, c);
    jgraphics_image_surface_draw(g, s, t_rect {0, 0, 256, 256}, t_rect {0, 0, w, h});
    jgraphics_surface_destroy(s);
}

void textlayout_cells(t_jgraphics* g, double w, double h)
{
    const int flags[9] = {9, 33, 17, 12, 36, 20, 10, 34, 18};   // column by column from the top-left
    t_jfont* font = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 16);
    t_jtextlayout* tl = jtextlayout_create();
    // Falls back to an empty text if no box is running or no text is set.
    const char* text = s_running && s_running->text ? s_running->text->s_name : "";
    const double cw = w / 3, ch = h / 3;
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    for (int i = 0; i < 9; ++i) {
        // The quotient is the column and the remainder the row: i = 5 is column 1, row 2.
        const double x = (i / 3) * cw, y = (i % 3) * ch;
        // One layout object serves all nine cells, so each cell is drawn before the next one sets
        // it again.
        jtextlayout_set(tl, text, font, x, y, cw, ch, (t_jgraphics_text_justification)flags[i],
                        (t_jgraphics_textlayout_flags)0);
        jtextlayout_draw(tl, g);
        jgraphics_rectangle(g, x, y, cw, ch);
        jgraphics_stroke(g);
    }
    jtextlayout_destroy(tl);
    jfont_destroy(font);
}

// The scroll snippet's picture, kept for the whole program.
t_jsurface* s_scrollimage = nullptr;
// Grows by one at each paint and is reduced by the image height where it is used.
int s_scrollrow = 0;

void scroll(t_jgraphics* g, double w, double h)
{
    const int iw = std::max(1, (int)w), ih = std::max(1, (int)h);
    // The kept image must match the present size, because the scroll and the row arithmetic below
    // work with iw and ih. A new size starts over with a blank grey picture.
    if (s_scrollimage && (jgraphics_image_surface_get_width(s_scrollimage) != iw ||
                          jgraphics_image_surface_get_height(s_scrollimage) != ih)) {
        jgraphics_surface_destroy(s_scrollimage);
        s_scrollimage = nullptr;
    }
    if (!s_scrollimage) {
        s_scrollimage = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, iw, ih);
        if (!s_scrollimage)
            return;
        t_jgraphics* fill = jgraphics_create(s_scrollimage);
        jgraphics_set_source_rgba(fill, 0.7, 0.7, 0.7, 1);
        jgraphics_paint(fill);
        jgraphics_destroy(fill);
    }
    // Shifts the picture one pixel to the right, which frees column 0 for the light pixels set
    // next.
    jgraphics_image_surface_scroll(s_scrollimage, 0, 0, iw, ih, 1, 0, nullptr);
    for (int y = 0; y < ih; ++y)
        jgraphics_image_surface_set_pixel(s_scrollimage, 0, y, t_jrgba {0.9, 0.9, 0.9, 1});
    // One dark dot per paint, each a row lower, so the dots form a slanting trail as they scroll.
    // At a height of 128, counter value 130 puts the dot in row 2.
    jgraphics_image_surface_set_pixel(s_scrollimage, 0, s_scrollrow % ih, t_jrgba {0.1, 0.1, 0.1, 1});
    ++s_scrollrow;
    jgraphics_image_surface_draw(g, s_scrollimage, t_rect {0, 0, (double)iw, (double)ih}, t_rect {0, 0, w, h});
}

void showtext(t_jgraphics* g, double, double)
{
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD);
    jgraphics_set_font_size(g, 8);
    jgraphics_set_source_rgba(g, 0.7, 0.7, 0.7, 1);
    jgraphics_move_to(g, 5, 13);
    jgraphics_show_text(g, "f");
}

void strokeroundedrect(t_jgraphics* g, double w, double h)
{
    // The line is 50 wide and centred on the edge, so it reaches to 25 from the box border. The
    // rectangle has a positive size just for boxes over 100; at 128 it is 28 wide.
    jgraphics_rectangle_rounded(g, 50, 50, w - 100, h - 100, 10, 10);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 50);
    jgraphics_stroke(g);
}

void textlayouttransformed(t_jgraphics* g, double w, double h)
{
    t_jfont* font = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 16);
    t_jtextlayout* tl = jtextlayout_create();
    jtextlayout_set(tl, "herding cats", font, 0, 0, w, h / 2, (t_jgraphics_text_justification)36,
                    (t_jgraphics_textlayout_flags)0);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jtextlayout_draw(tl, g);
    // The same layout is drawn again without being set again; the matrix alone moves the second
    // copy down by half the height.
    jgraphics_translate(g, 0, h / 2);
    jtextlayout_draw(tl, g);
    jtextlayout_destroy(tl);
    jfont_destroy(font);
}

void ellipsevsoval(t_jgraphics* g, double w, double h)
{
    jgraphics_scale(g, 0.5, 0.5);
    jgraphics_oval(g, 0, 0, w, h);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_stroke(g);
    // The same bounds as the oval above, drawn over it in green, so red remains visible where the
    // two outlines differ.
    jgraphics_ellipse(g, 0, 0, w, h);
    jgraphics_set_source_rgba(g, 0, 1, 0, 1);
    jgraphics_stroke(g);
}

// The position is the number sent with the int message: 0 is rectangle, 7 snippet_gradient, 29
// ellipsevsoval. Moving an entry changes the picture that a patch gets for its number.
constexpr Painter k_snippets[kJgraphicsTesterSnippets] = {
    rectangle,           snippet_arc,          snippet_arc_negative,       snippet_curve_rectangle,
    snippet_curve_to,    snippet_fill_and_stroke2, snippet_fill_and_stroke, snippet_gradient,
    snippet_image,       snippet_imagepattern, snippet_path,               snippet_set_line_cap,
    snippet_set_line_join, snippet_dash,       snippet_long_lines,         snippet_multi_segment_caps,
    snippet_self_intersect, snippet_clock,     snippet_group,              snippet_offscreen,
    snippet_doughnut,    fill_path_with_surface, antialiased_lines,        image_surface_draw,
    textlayout_cells,    scroll,               showtext,                   strokeroundedrect,
    textlayouttransformed, ellipsevsoval,
};

// --- the file painters -------------------------------------------------------------------

void paint_image(t_jgraphics* g, double w, double h)
{
    t_jsurface* s = s_running ? s_running->image : nullptr;
    if (!s)
        return;
    jgraphics_scale(g, w, h);
    // First to the unit square, then by the scale above to the box: an image 200 wide on a box of
    // 100 is drawn at 0.5.
    jgraphics_scale(g, 1.0 / jgraphics_image_surface_get_width(s), 1.0 / jgraphics_image_surface_get_height(s));
    jgraphics_set_source_surface(g, s, 0, 0);
    jgraphics_paint(g);
}

void paint_svg(t_jgraphics* g, double w, double h)
{
    t_jsvg* svg = s_running ? s_running->drawing : nullptr;
    if (!svg)
        return;
    double sw = 0, sh = 0;
    jsvg_get_size(svg, &sw, &sh);
    // The sizes are divisors below, so a drawing without a size is not painted.
    if (sw <= 0 || sh <= 0 || h <= 0)
        return;
    // Both axes take the height, so each copy fills a square of h by h whatever the drawing's
    // proportions.
    jgraphics_scale(g, h, h);
    jgraphics_scale(g, 1 / sw, 1 / sh);
    // Enough copies to fill the width, plus one that may be cut off: w = 300 and h = 95 give 300 /
    // 100 + 1 = 4.
    const long copies = (long)(w / (h + 5)) + 1;
    for (long i = 0; i < copies; ++i) {
        jsvg_render(svg, g);
        // The gap of 5 is in the drawing's own units, because the scale is already in force.
        jgraphics_translate(g, sw + 5, 0);
    }
}

// --- messages ----------------------------------------------------------------------------

void redraw(t_jgraphics_tester* x)
{
    // Asks for a repaint; the drawing itself happens in tester_paint.
    jbox_redraw(&x->b);
}

void tester_int(t_jgraphics_tester* x, t_atom_long n)
{
    // A number outside the table keeps the present painter.
    if (n >= 0 && n < kJgraphicsTesterSnippets)
        x->paint = k_snippets[n];
    redraw(x);
}

void tester_paintmeth(t_jgraphics_tester* x, t_symbol* s)
{
    // Any other name clears the painter, which leaves just the background pattern.
    x->paint = s == gensym("rectangle") ? rectangle : nullptr;
    redraw(x);
}

void tester_settext(t_jgraphics_tester* x, t_symbol* s)
{
    x->text = s;
    redraw(x);
}

template <int N>
void tester_param(t_jgraphics_tester* x, double v)
{
    x->param[N] = v;
    redraw(x);
}

void tester_autoscale(t_jgraphics_tester* x, t_atom_long on)
{
    x->autoscale = on;
    redraw(x);
}

void tester_size(t_jgraphics_tester* x, t_atom_long w, t_atom_long h)
{
    t_size s {(double)w, (double)h};
    jbox_set_size(&x->b.b_ob, &s);
}

void tester_identity(t_jgraphics_tester* x)
{
    jgraphics_matrix_init_identity(&x->user);
    redraw(x);
}

void tester_translate(t_jgraphics_tester* x, double tx, double ty)
{
    jgraphics_matrix_translate(&x->user, tx, ty);
    redraw(x);
}

void tester_scale(t_jgraphics_tester* x, double sx, double sy)
{
    jgraphics_matrix_scale(&x->user, sx, sy);
    redraw(x);
}

void tester_rotate(t_jgraphics_tester* x, t_symbol*, long argc, t_atom* argv)
{
    // Without a centre the turn is about the origin. The message speaks in degrees and the matrix
    // in radians, so 180 becomes pi.
    const double degrees = argc > 0 ? atom_getfloat(argv) : 0;
    const double cx = argc > 1 ? atom_getfloat(argv + 1) : 0, cy = argc > 2 ? atom_getfloat(argv + 2) : 0;
    // The centre goes to the origin, the turn happens there, and the centre goes back, so that
    // point stays put: 90 degrees about (0.5, 0.5) takes (1, 0.5) to (0.5, 1).
    jgraphics_matrix_translate(&x->user, -cx, -cy);
    jgraphics_matrix_rotate(&x->user, degrees * kPi / 180);
    jgraphics_matrix_translate(&x->user, cx, cy);
    redraw(x);
}

void tester_patternidentity(t_jgraphics_tester* x)
{
    jgraphics_matrix_init_identity(&x->patternmatrix);
    redraw(x);
}

void tester_patterntranslate(t_jgraphics_tester* x, double tx, double ty)
{
    jgraphics_matrix_translate(&x->patternmatrix, tx, ty);
    redraw(x);
}

void tester_patternscale(t_jgraphics_tester* x, double sx, double sy)
{
    jgraphics_matrix_scale(&x->patternmatrix, sx, sy);
    redraw(x);
}

void tester_patternrotate(t_jgraphics_tester* x, double degrees)
{
    // Unlike rotate, this takes no centre and turns about the pattern's origin.
    jgraphics_matrix_rotate(&x->patternmatrix, degrees * kPi / 180);
    redraw(x);
}

void drop_pattern(t_jgraphics_tester* x)
{
    if (x->pattern)
        jgraphics_pattern_destroy(x->pattern);
    // Cleared because rebuild_gradient may return without making a new pattern, and painting and
    // freeing both test this pointer.
    x->pattern = nullptr;
}

// Builds the gradient from the geometry and the stops; fewer than 2 stops leave none.
void rebuild_gradient(t_jgraphics_tester* x)
{
    // A gradient is made afresh from the fields of the box at each change, so the old one goes
    // first, even if no new one follows.
    drop_pattern(x);
    if (x->nstops < 2)
        return;
    x->pattern = x->radial ? jgraphics_pattern_create_radial(x->x1, x->y1, x->r1, x->x2, x->y2, x->r2)
                           : jgraphics_pattern_create_linear(x->x1, x->y1, x->x2, x->y2);
    if (!x->pattern)
        return;
    for (t_atom_long i = 0; i < x->nstops; ++i) {
        const ColorStop& s = x->stops[i];
        jgraphics_pattern_add_color_stop_rgba(x->pattern, s.offset, s.r, s.g, s.b, s.a);
    }
}

// Lets optional arguments be left off the end of a message.
double arg(long argc, t_atom* argv, long i, double otherwise)
{
    return i < argc ? atom_getfloat(argv + i) : otherwise;
}

void tester_setpattern(t_jgraphics_tester* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return;
    // The old pattern goes before the arguments are looked at, so an unknown word removes the
    // background.
    drop_pattern(x);
    if (atom_gettype(argv) == A_SYM && atom_getsym(argv) == gensym("linear")) {
        // The geometry is stored even when there are too few stops to build from;
        // tester_addcolorstop then builds the gradient when the second stop arrives.
        x->radial = 0;
        x->x1 = arg(argc, argv, 1, 0);
        x->y1 = arg(argc, argv, 2, 0);
        x->x2 = arg(argc, argv, 3, 0);
        x->y2 = arg(argc, argv, 4, 0);
        rebuild_gradient(x);
    } else if (atom_gettype(argv) == A_SYM && atom_getsym(argv) == gensym("radial")) {
        x->radial = 1;
        x->x1 = arg(argc, argv, 1, 0);
        x->y1 = arg(argc, argv, 2, 0);
        // A radius that is left out becomes 1, while missing coordinates become 0.
        x->r1 = arg(argc, argv, 3, 1);
        x->x2 = arg(argc, argv, 4, 0);
        x->y2 = arg(argc, argv, 5, 0);
        x->r2 = arg(argc, argv, 6, 1);
        rebuild_gradient(x);
    } else if (atom_gettype(argv) == A_FLOAT) {
        // A leading float makes a plain colour; missing green and blue are 0 and missing alpha is
        // 1.
        x->pattern = jgraphics_pattern_create_rgba(atom_getfloat(argv), arg(argc, argv, 1, 0), arg(argc, argv, 2, 0),
                                                   arg(argc, argv, 3, 1));
    }
    redraw(x);
}

bool is_gradient(t_jgraphics_tester* x)
{
    if (!x->pattern)
        return false;
    const t_jgraphics_pattern_type t = jgraphics_pattern_get_type(x->pattern);
    // A plain colour is not a gradient, which is how it survives tester_clearcolorstops.
    return t == JGRAPHICS_PATTERN_TYPE_LINEAR || t == JGRAPHICS_PATTERN_TYPE_RADIAL;
}

void tester_addcolorstop(t_jgraphics_tester* x, t_symbol*, long argc, t_atom* argv)
{
    // The result goes into its own variable so that the present stops are not lost when memory
    // runs out. The same call makes the first block, while stops is still null.
    auto* grown = reinterpret_cast<ColorStop*>(sysmem_resizeptr(x->stops, (long)((x->nstops + 1) * sizeof(ColorStop))));
    if (!grown) {
        object_error(&x->b.b_ob, "out of memory for a colour stop");
        return;
    }
    x->stops = grown;
    // The order is offset, red, green, blue, alpha; a stop without alpha is opaque.
    x->stops[x->nstops++] = {arg(argc, argv, 0, 0), arg(argc, argv, 1, 0), arg(argc, argv, 2, 0),
                             arg(argc, argv, 3, 0), arg(argc, argv, 4, 1)};
    // Runs whatever pattern is set, so a plain colour gives way too: the first stop leaves no
    // pattern and the second brings up the gradient.
    rebuild_gradient(x);
    redraw(x);
}

void tester_clearcolorstops(t_jgraphics_tester* x)
{
    sysmem_freeptr(x->stops);
    x->stops = nullptr;
    x->nstops = 0;
    // With no stops left, rebuilding amounts to dropping the gradient; a plain colour stays.
    if (is_gradient(x))
        rebuild_gradient(x);
    redraw(x);
}

void tester_setmouse(t_jgraphics_tester* x, t_atom_long c)
{
    // Takes effect the next time the mouse enters the box, when tester_mouseenter reads it.
    x->cursor = c;
}

// The drawn cursor: a translucent red disc with a black outline, 32 by 32.
juce::MouseCursor drawn_cursor()
{
    // Cleared to transparent, so the area outside the disc does not show.
    juce::Image img(juce::Image::ARGB, 32, 32, true);
    juce::Graphics g(img);
    g.setColour(juce::Colour::fromFloatRGBA(0.8f, 0.1f, 0.1f, 0.5f));
    g.fillEllipse(1, 1, 30, 30);
    g.setColour(juce::Colours::black);
    g.drawEllipse(1, 1, 30, 30, 1);
    // The hot spot is the centre of the disc.
    return juce::MouseCursor(img, 16, 16);
}

void tester_mouseenter(t_jgraphics_tester* x, t_object* view, t_pt, long)
{
    // Negative values other than -2 leave the cursor as it is.
    if (x->cursor < 0 && x->cursor != -2)
        return;
    PatcherComponent* surface = patcherview_get_component(view);
    BoxComponent* bc = surface ? surface->boxComponentFromBox(&x->b.b_ob) : nullptr;
    // The box may have no component in this view, and then there is nothing to set a cursor on.
    if (!bc)
        return;
    if (x->cursor == -2)
        bc->setMouseCursor(drawn_cursor());
    else if (x->cursor <= 18)
        bc->setMouseCursor(juce::MouseCursor((juce::MouseCursor::StandardCursorType)x->cursor));
    else
        bc->setMouseCursor(juce::MouseCursor::NormalCursor);
}

bool ends_with_svg(const char* name)
{
    const size_t n = std::strlen(name);
    // Needs at least one character before the extension, as in "a.svg"; the length test also keeps
    // the pointer arithmetic inside the name. Case does not matter.
    return n >= 5 && juce::String(name + n - 4).equalsIgnoreCase(".svg");
}

// Loads a found file: an SVG drawing or an image; failures keep everything.
void load(t_jgraphics_tester* x, const char* name, short path)
{
    if (ends_with_svg(name)) {
        // The new drawing is loaded before the old one is destroyed, so a file that cannot be read
        // leaves the old picture and its painter in place.
        if (t_jsvg* svg = jsvg_create_from_file(name, path)) {
            if (x->drawing)
                jsvg_destroy(x->drawing);
            x->drawing = svg;
            x->paint = paint_svg;
            redraw(x);
        }
        // A name ending in .svg is not tried as an image if it fails to load.
        return;
    }
    if (t_jsurface* s = jgraphics_image_surface_create_from_file(name, path)) {
        if (x->image)
            jgraphics_surface_destroy(x->image);
        x->image = s;
        x->paint = paint_image;
        redraw(x);
    }
}

void doread(t_jgraphics_tester* x, t_symbol*, long argc, t_atom* argv)
{
    char name[MAX_PATH_CHARS] {};
    short path = 0;
    t_fourcc type = 0;
    if (argc > 0 && argv && atom_gettype(argv) == A_SYM) {
        // The buffer starts as zeros and its last byte is not written here, so a name that is too
        // long is cut but still terminated.
        std::strncpy(name, atom_getsym(argv)->s_name, sizeof(name) - 1);
        // A file that is not found ends the message without a post.
        if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
            return;
    } else {
        juce::FileChooser chooser("Open");
        // The dialog runs in a modal loop; cancelling it changes nothing.
        if (!qor::modal::run([&] { return chooser.browseForFileToOpen(); }))
            return;
        // Splits the chosen full path into the folder number and file name that load expects.
        if (path_frompathname(chooser.getResult().getFullPathName().toRawUTF8(), &path, name) != 0)
            return;
    }
    load(x, name, path);
}

void tester_read(t_jgraphics_tester* x, t_symbol* s, long argc, t_atom* argv)
{
    defer_low(x, qor::as_method(doread), s, (short)argc, argv);
}

// "paint": the pattern over the whole box, then the painter, under the user matrix.
void tester_paint(t_jgraphics_tester* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g)
        return;
    t_rect r {};
    jbox_get_rect_for_view(&x->b.b_ob, view, &r);
    // Works on a copy, so that the scaling to the box does not build up in the user matrix from
    // paint to paint.
    t_jmatrix m = x->user;
    if (x->autoscale) {
        // the user matrix works in the unit square, which is then scaled to
        // the box: a rotation about (0.5, 0.5) turns the picture about the box's centre
        t_jmatrix s;
        // A pure scale to the box size: on a box of 200 by 100, (0.5, 0.5) lands on (100, 50).
        jgraphics_matrix_init(&s, r.width, 0, 0, r.height, 0, 0);
        jgraphics_matrix_multiply(&m, &x->user, &s);
    }
    jgraphics_set_matrix(g, &m);
    if (x->pattern) {
        // The matrix messages just store their result; this is where it reaches the pattern.
        jgraphics_pattern_set_matrix(x->pattern, &x->patternmatrix);
        jgraphics_set_source(g, x->pattern);
        jgraphics_paint(g);
    }
    if (x->paint) {
        // The pattern would otherwise remain the source, and snippets such as snippet_arc stroke
        // without choosing a colour of their own.
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        s_running = x;
        // With autoscale on, the matrix already holds the box size, so the painter is told 1 by 1;
        // passing the real size would scale twice.
        x->paint(g, x->autoscale ? 1 : r.width, x->autoscale ? 1 : r.height);
        s_running = nullptr;
    }
}

void* tester_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_jgraphics_tester*>(object_alloc(s_jgraphics_tester_class));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 329, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->cursor = -1;
    jgraphics_matrix_init_identity(&x->user);
    jgraphics_matrix_init_identity(&x->patternmatrix);
    x->text = gensym("testing the textlayout stuff");
    // Comes last, so the matrices, cursor and text are in place before the box is declared ready.
    jbox_ready(&x->b);
    return x;
}

void tester_free(t_jgraphics_tester* x)
{
    // The box goes first, while the pattern, image and drawing that its painting uses still exist.
    jbox_free(&x->b);
    drop_pattern(x);
    if (x->image)
        jgraphics_surface_destroy(x->image);
    if (x->drawing)
        jsvg_destroy(x->drawing);
    sysmem_freeptr(x->stops);
}

}  // namespace

void jgraphics_tester_initclass(void)
{
    if (s_jgraphics_tester_class)
        return;
    using qor::as_method;
    t_class* c = class_new("jgraphics_tester", as_method(tester_new), as_method(tester_free),
                           sizeof(t_jgraphics_tester), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0x100000);
    struct M {
        const char* name;
        method fn;
        // Holds no more than two types, which is as far as the registration below goes.
        std::vector<short> types;
    };
    const M messages[] = {
        {"int", as_method(tester_int), {A_LONG}},
        {"paintmeth", as_method(tester_paintmeth), {A_SYM}},
        {"read", as_method(tester_read), {A_GIMME}},
        {"settext", as_method(tester_settext), {A_SYM}},
        {"param1", as_method(tester_param<0>), {A_FLOAT}},
        {"param2", as_method(tester_param<1>), {A_FLOAT}},
        {"param3", as_method(tester_param<2>), {A_FLOAT}},
        {"param4", as_method(tester_param<3>), {A_FLOAT}},
        {"autoscale", as_method(tester_autoscale), {A_LONG}},
        {"size", as_method(tester_size), {A_LONG, A_LONG}},
        {"identity", as_method(tester_identity), {}},
        {"translate", as_method(tester_translate), {A_FLOAT, A_FLOAT}},
        {"scale", as_method(tester_scale), {A_FLOAT, A_FLOAT}},
        {"rotate", as_method(tester_rotate), {A_GIMME}},
        {"patternidentity", as_method(tester_patternidentity), {}},
        {"patterntranslate", as_method(tester_patterntranslate), {A_FLOAT, A_FLOAT}},
        {"patternscale", as_method(tester_patternscale), {A_FLOAT, A_FLOAT}},
        {"patternrotate", as_method(tester_patternrotate), {A_FLOAT}},
        {"setpattern", as_method(tester_setpattern), {A_GIMME}},
        {"addcolorstop", as_method(tester_addcolorstop), {A_GIMME}},
        {"clearcolorstops", as_method(tester_clearcolorstops), {}},
        {"setmouse", as_method(tester_setmouse), {A_LONG}},
        {"mouseenter", as_method(tester_mouseenter), {A_CANT}},
        {"paint", as_method(tester_paint), {A_CANT}},
    };
    for (const M& m : messages) {
        // class_addmethod takes a list of types ended by 0, which cannot be filled from a vector,
        // so each length has its own call. The default case reads two types; a message with three
        // needs a case of its own.
        switch (m.types.size()) {
        case 0: class_addmethod(c, m.fn, m.name, 0); break;
        case 1: class_addmethod(c, m.fn, m.name, m.types[0], 0); break;
        default: class_addmethod(c, m.fn, m.name, m.types[0], m.types[1], 0); break;
        }
    }
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 128. 128.");
    class_register(gensym("box"), c);
    // Set once everything is registered; tester_new allocates from it, and the guard at the top
    // takes it as the sign that the work is done.
    s_jgraphics_tester_class = c;
}
