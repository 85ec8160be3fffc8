// The 2D drawing interface: contexts with saved states, paths and matrices,
// colours, image surfaces, patterns, fonts and text layouts, SVG drawings.
// Main thread (or one thread at a time per context); reference counts are
// plain integers, so drawing resources never cross threads.
#pragma once

#include "qor/qor_export.h"
#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"

#include "qor/qor_geometry.h"

// Gives C and C++ callers one set of plain functions over opaque handles, while small values such
// as matrices, rectangles and colours are structs the caller owns. A surface is the target a
// context is created for. Path, source, matrix and line-width calls change state held in that
// context, and jgraphics_fill, jgraphics_stroke and jgraphics_paint take nothing but the context,
// so their result depends on the calls made before them. Set the matrix, source and path first,
// then draw. Paths, patterns, fonts and text layouts are separate objects that can be built apart
// from a context and handed to it later.
QOR_BEGIN_C

typedef struct _jrgb {
    // There is no alpha here, so a t_jrgb cannot stand in for the t_jrgba that
    // jgraphics_set_source_jrgba takes. Pass the three fields of such a colour to
    // jgraphics_set_source_rgb instead.
    double red, green, blue;
} t_jrgb;

// x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0.
typedef struct _jmatrix {
    // The coefficients lie column by column, so an initialiser written row by row swaps yx and xy.
    // With {2, 0, 0, 3, 10, 20} the point (4, 5) becomes (2*4 + 0*5 + 10, 0*4 + 3*5 + 20) = (18,
    // 35).
    double xx, yx, xy, yy, x0, y0;
} t_jmatrix;

typedef struct _jgraphics_font_extents {
    double ascent, descent, height, max_x_advance, max_y_advance;
} t_jgraphics_font_extents;

// These handle types are incomplete, so a caller can hold and pass pointers but cannot allocate,
// copy or measure the objects. Being distinct struct types, they also let the compiler reject a
// surface passed where a pattern is expected. Each has its own destroy function, and a handle must
// go back through the one for its type.
typedef struct _jgraphics t_jgraphics;
typedef struct _jsurface t_jsurface;
typedef struct _jpattern t_jpattern;
typedef struct _jfont t_jfont;
typedef struct _jtextlayout t_jtextlayout;
typedef struct _jpath t_jpath;
typedef struct _jsvg t_jsvg;

// A plug-in bundle: the path name (UTF-8, null-terminated) of its folder;
// resources live in <bundle>/Contents/Resources/<name>.<extension>.
typedef const void* t_jbundle;

// Values beyond those named are accepted (a format reads as A8, an extend is
// kept as given): C allows any int in these enumerations, C++ gets the same
// range from an int base.
typedef enum _jgraphics_format
#ifdef __cplusplus
    : int
#endif
{
    JGRAPHICS_FORMAT_ARGB32 = 0,
    JGRAPHICS_FORMAT_RGB24 = 1,
    JGRAPHICS_FORMAT_A8 = 2,
} t_jgraphics_format;

// This enumeration has no int base, so in C++ its range is what two bits hold, 0 to 3. Check a
// number read from a file or an attribute before casting it, because converting one outside that
// range is undefined.
typedef enum _jgraphics_line_cap {
    JGRAPHICS_LINE_CAP_BUTT = 0,
    JGRAPHICS_LINE_CAP_ROUND = 1,
    JGRAPHICS_LINE_CAP_SQUARE = 2,
} t_jgraphics_line_cap;

typedef enum _jgraphics_line_join {
    JGRAPHICS_LINE_JOIN_MITER = 0,
    JGRAPHICS_LINE_JOIN_ROUND = 1,
    JGRAPHICS_LINE_JOIN_BEVEL = 2,
} t_jgraphics_line_join;

// The rules differ where outlines overlap. For two nested rectangles drawn in the same direction,
// a point in the inner one has winding number 2, which is not zero, so WINDING fills it; it is
// also enclosed twice, an even count, so EVEN_ODD leaves a hole.
typedef enum _jgraphics_fill_rule {
    JGRAPHICS_FILL_RULE_WINDING = 0,
    JGRAPHICS_FILL_RULE_EVEN_ODD = 1,
} t_jgraphics_fill_rule;

typedef enum _jgraphics_pattern_type {
    JGRAPHICS_PATTERN_TYPE_SOLID = 0,
    JGRAPHICS_PATTERN_TYPE_SURFACE = 1,
    JGRAPHICS_PATTERN_TYPE_LINEAR = 2,
    JGRAPHICS_PATTERN_TYPE_RADIAL = 3,
} t_jgraphics_pattern_type;

typedef enum _jgraphics_extend
#ifdef __cplusplus
    : int
#endif
{
    // The extend decides what shows outside a pattern's own range. In the usual meaning of these
    // modes, a gradient position of 1.25 shows nothing with NONE, the colour at 0.25 with REPEAT,
    // the colour at 0.75 with REFLECT and the end colour at 1 with PAD.
    JGRAPHICS_EXTEND_NONE = 0,
    JGRAPHICS_EXTEND_REPEAT = 1,
    JGRAPHICS_EXTEND_REFLECT = 2,
    JGRAPHICS_EXTEND_PAD = 3,
} t_jgraphics_extend;

typedef enum _jgraphics_font_slant {
    JGRAPHICS_FONT_SLANT_NORMAL = 0,
    JGRAPHICS_FONT_SLANT_ITALIC = 1,
} t_jgraphics_font_slant;

typedef enum _jgraphics_font_weight {
    JGRAPHICS_FONT_WEIGHT_NORMAL = 0,
    JGRAPHICS_FONT_WEIGHT_BOLD = 1,
} t_jgraphics_font_weight;

// The values are bits, meant to be joined as one horizontal and one vertical choice: RIGHT with
// TOP is 2 | 8 = 10. In C++ the joined value is an int and must be cast back to this type before
// it goes to jtextlayout_set.
typedef enum _jgraphics_text_justification {
    JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
    JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
    JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
    JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
    JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
    JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
    JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED = 64,
    // This is HCENTERED and VCENTERED together, 4 + 32 = 36. Code that looks for horizontal
    // centring must test the bit, since comparing with HCENTERED for equality misses 36.
    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36,
} t_jgraphics_text_justification;

typedef enum _jgraphics_textlayout_flags {
    JGRAPHICS_TEXTLAYOUT_NOWRAP = 1,
    // The value 3 contains the NOWRAP bit, so asking for an ellipsis also turns wrapping off. A
    // test such as flags & 3 is true for plain NOWRAP as well; to tell them apart, check that both
    // bits are set.
    JGRAPHICS_TEXTLAYOUT_USEELLIPSIS = 3,
} t_jgraphics_textlayout_flags;

// The callback receives only arg, not the pixel pointer, so whatever it needs to free the buffer
// must be reachable through the freearg given at creation.
typedef void (*t_jsurface_release)(void* arg);

// ---- Contexts --------------------------------------------------------------
QOR_API t_jgraphics* jgraphics_create(t_jsurface* target);
QOR_API t_jgraphics* jgraphics_create_zoomed(t_jsurface* target, double zoom);
// Each reference taken needs a jgraphics_destroy of its own, besides the one that answers
// jgraphics_create. Surfaces, patterns and fonts follow the same pairing with their own functions.
QOR_API t_jgraphics* jgraphics_reference(t_jgraphics* g);
QOR_API void jgraphics_destroy(t_jgraphics* g);
QOR_API t_jsurface* jgraphics_get_target(t_jgraphics* g);
QOR_API t_jsurface* jgraphics_get_group_target(t_jgraphics* g);
// Saves and restores nest like brackets, so every save needs its restore on each way out of a
// paint routine, early returns included. Otherwise the caller goes on drawing with the changed
// state.
QOR_API void jgraphics_save(t_jgraphics* g);
QOR_API void jgraphics_restore(t_jgraphics* g);

// Moving and scaling do not commute, so the order of these calls is part of the result. The
// coordinate 3 becomes 2*3 + 10 = 16 when doubled and then moved by 10, but 2*(3 + 10) = 26 when
// moved first.
QOR_API void jgraphics_translate(t_jgraphics* g, double tx, double ty);
QOR_API void jgraphics_scale(t_jgraphics* g, double sx, double sy);
QOR_API void jgraphics_rotate(t_jgraphics* g, double angle);
QOR_API void jgraphics_transform(t_jgraphics* g, const t_jmatrix* m);
QOR_API void jgraphics_set_matrix(t_jgraphics* g, const t_jmatrix* m);
QOR_API void jgraphics_get_matrix(t_jgraphics* g, t_jmatrix* m);
QOR_API void jgraphics_identity_matrix(t_jgraphics* g);
// x and y are both input and output, so the original point is lost unless the caller keeps a copy.
QOR_API void jgraphics_user_to_device(t_jgraphics* g, double* x, double* y);
QOR_API void jgraphics_device_to_user(t_jgraphics* g, double* x, double* y);

QOR_API void jgraphics_set_fill_rule(t_jgraphics* g, t_jgraphics_fill_rule rule);
QOR_API t_jgraphics_fill_rule jgraphics_get_fill_rule(t_jgraphics* g);
QOR_API void jgraphics_set_line_cap(t_jgraphics* g, t_jgraphics_line_cap cap);
QOR_API t_jgraphics_line_cap jgraphics_get_line_cap(t_jgraphics* g);
QOR_API void jgraphics_set_line_join(t_jgraphics* g, t_jgraphics_line_join join);
QOR_API t_jgraphics_line_join jgraphics_get_line_join(t_jgraphics* g);
QOR_API void jgraphics_set_line_width(t_jgraphics* g, double width);
QOR_API double jgraphics_get_line_width(t_jgraphics* g);
// The function cannot tell how long the array is, so numdashes must not exceed the number of
// doubles dashes points to. The pointer is not const, so a C++ caller cannot pass a const array
// directly.
QOR_API void jgraphics_set_dash(t_jgraphics* g, double* dashes, int numdashes, double offset);

QOR_API void jgraphics_set_source(t_jgraphics* g, t_jpattern* source);
QOR_API void jgraphics_set_source_rgba(t_jgraphics* g, double red, double green, double blue, double alpha);
QOR_API void jgraphics_set_source_rgb(t_jgraphics* g, double red, double green, double blue);
QOR_API void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* rgba);
QOR_API void jgraphics_set_source_surface(t_jgraphics* g, t_jsurface* surface, double x, double y);
QOR_API void jgraphics_set_source_shared(t_jgraphics* g, long index);
// The green argument is spelled gr because g already names the context.
QOR_API void jgraphics_scale_source_rgba(t_jgraphics* g, double r, double gr, double b, double a);
QOR_API void jgraphics_translate_source_rgba(t_jgraphics* g, double r, double gr, double b, double a);

QOR_API void jgraphics_fill(t_jgraphics* g);
// Use this form to fill and then outline one shape: it keeps the path for a following
// jgraphics_stroke, whereas after jgraphics_fill the path would have to be built again.
QOR_API void jgraphics_fill_preserve(t_jgraphics* g);
QOR_API void jgraphics_fill_with_alpha(t_jgraphics* g, double alpha);
QOR_API void jgraphics_fill_preserve_with_alpha(t_jgraphics* g, double alpha);
QOR_API void jgraphics_stroke(t_jgraphics* g);
QOR_API void jgraphics_stroke_preserve(t_jgraphics* g);
QOR_API void jgraphics_stroke_preserve_with_alpha(t_jgraphics* g, double alpha);
QOR_API void jgraphics_paint(t_jgraphics* g);
QOR_API void jgraphics_paint_with_alpha(t_jgraphics* g, double alpha);

// The results are two opposite corners, not a position and a size. Corners (10, 20) and (40, 60)
// mean a width of 40 - 10 = 30 and a height of 60 - 20 = 40.
QOR_API void jgraphics_fill_extents(t_jgraphics* g, double* x1, double* y1, double* x2, double* y2);
QOR_API int jgraphics_in_fill(t_jgraphics* g, double x, double y);
QOR_API int jgraphics_path_intersects_line(t_jgraphics* g, double x1, double y1, double x2, double y2);

// Every push needs exactly one of the three pops below it. They differ in where the group ends up:
// a pattern, the context's source or a surface. A returned pattern or surface is released with the
// destroy function of its type.
QOR_API void jgraphics_push_group(t_jgraphics* g);
QOR_API t_jpattern* jgraphics_pop_group(t_jgraphics* g);
QOR_API void jgraphics_pop_group_to_source(t_jgraphics* g);
QOR_API t_jsurface* jgraphics_pop_group_surface(t_jgraphics* g);

// Geometry and line width come in as arguments here, whereas jgraphics_stroke relies on the path
// and width set earlier. There is no colour argument, so the colour still comes from the context.
QOR_API void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2, double linewidth);
QOR_API void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double width, double height,
                                           double border);
QOR_API void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double width, double height);
QOR_API void jgraphics_diagonal_line_fill(t_jgraphics* g, double spacing, double x, double y, double width,
                                          double height);

// ---- Paths ------------------------------------------------------------------
QOR_API void jgraphics_new_path(t_jgraphics* g);
QOR_API void jgraphics_move_to(t_jgraphics* g, double x, double y);
QOR_API void jgraphics_line_to(t_jgraphics* g, double x, double y);
QOR_API void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3);
// The values are offsets from the current point, so there must be one already: from (10, 10), an
// offset of (5, 0) leads to (15, 10).
QOR_API void jgraphics_rel_move_to(t_jgraphics* g, double x, double y);
QOR_API void jgraphics_rel_line_to(t_jgraphics* g, double x, double y);
QOR_API void jgraphics_rel_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3,
                                    double y3);
QOR_API void jgraphics_close_path(t_jgraphics* g);
QOR_API void jgraphics_get_current_point(t_jgraphics* g, double* x, double* y);
QOR_API void jgraphics_arc(t_jgraphics* g, double xc, double yc, double radius, double angle1, double angle2);
// This runs the other way round the circle from jgraphics_arc. From angle 0 to a quarter turn, one
// of them draws the quarter and the other the remaining three quarters.
QOR_API void jgraphics_arc_negative(t_jgraphics* g, double xc, double yc, double radius, double angle1,
                                    double angle2);
QOR_API void jgraphics_ovalarc(t_jgraphics* g, double xc, double yc, double radiusx, double radiusy,
                               double angle1, double angle2);
QOR_API void jgraphics_rectangle(t_jgraphics* g, double x, double y, double width, double height);
QOR_API void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double width, double height,
                                         double ovalwidth, double ovalheight);
QOR_API void jgraphics_ellipse(t_jgraphics* g, double x, double y, double width, double height);
QOR_API void jgraphics_oval(t_jgraphics* g, double x, double y, double width, double height);
QOR_API void jgraphics_bubble(t_jgraphics* g, double bodyx, double bodyy, double bodywidth, double bodyheight,
                              double cornersize, double arrowtipx, double arrowtipy, int whichside,
                              double arrowedgeprop, double arrowwidth);
QOR_API void jgraphics_append_path(t_jgraphics* g, t_jpath* path);
QOR_API t_jpath* jgraphics_copy_path(t_jgraphics* g);
QOR_API void jgraphics_path_roundcorners(t_jgraphics* g, double cornerradius);

QOR_API void jgraphics_path_destroy(t_jpath* path);
// The result is a path separate from p, so both need their own jgraphics_path_destroy.
QOR_API t_jpath* jgraphics_path_createstroked(t_jpath* p, double thickness, t_jgraphics_line_join join,
                                              t_jgraphics_line_cap cap);
QOR_API int jgraphics_path_intersectsline(t_jpath* p, double x1, double y1, double x2, double y2);
QOR_API double jgraphics_path_getnearestpoint(t_jpath* p, double x, double y, double* x_nearest,
                                              double* y_nearest);
// Meaningful distances run from 0 to jgraphics_path_getlength of the same path; half that length
// gives the midpoint along the path.
QOR_API void jgraphics_path_getpointalongpath(t_jpath* p, double distancefromstart, double* x, double* y);
QOR_API double jgraphics_path_getlength(t_jpath* p);

// ---- Matrices, rectangles and points ----------------------------------------
QOR_API void jgraphics_matrix_init(t_jmatrix* x, double xx, double yx, double xy, double yy, double x0, double y0);
QOR_API void jgraphics_matrix_init_identity(t_jmatrix* x);
QOR_API void jgraphics_matrix_init_translate(t_jmatrix* x, double tx, double ty);
QOR_API void jgraphics_matrix_init_scale(t_jmatrix* x, double sx, double sy);
// The angle is in radians, so a quarter turn is about 1.5708; passing 90 would mean more than
// fourteen full turns.
QOR_API void jgraphics_matrix_init_rotate(t_jmatrix* x, double radians);
QOR_API void jgraphics_matrix_translate(t_jmatrix* x, double tx, double ty);
QOR_API void jgraphics_matrix_scale(t_jmatrix* x, double sx, double sy);
QOR_API void jgraphics_matrix_rotate(t_jmatrix* x, double radians);
// The matrix is replaced in place and no status comes back, so first check that xx*yy - xy*yx is
// not zero, as a scale of 0 has no inverse. For {2, 0, 0, 4, 10, 20} the inverse is {0.5, 0, 0,
// 0.25, -5, -5}.
QOR_API void jgraphics_matrix_invert(t_jmatrix* x);
QOR_API void jgraphics_matrix_multiply(t_jmatrix* result, const t_jmatrix* a, const t_jmatrix* b);
QOR_API void jgraphics_matrix_transform_point(const t_jmatrix* matrix, double* x, double* y);

QOR_API int jgraphics_ptinrect(t_pt p, t_rect r);
QOR_API int jgraphics_ptinroundedrect(t_pt p, t_rect r, double ovalwidth, double ovalheight);
QOR_API int jgraphics_rectintersectsrect(const t_rect* r1, const t_rect* r2);
// The order of arguments matters here, unlike in the intersection test. Two 10 by 10 rectangles at
// (0, 0) and (5, 5) intersect, yet neither contains the other.
QOR_API int jgraphics_rectcontainsrect(const t_rect* outer, const t_rect* inner);
// Only the first rectangle is changed; the other two are read. One larger than the third cannot
// end up inside it, so limit its size beforehand.
QOR_API void jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(
    t_rect* positioned_rect, const t_rect* positioned_near_this_rect, const t_rect* keep_inside_this_rect);
QOR_API void rect_positionrect(const t_rect* reference, t_rect* r, long flags, double offset, double x, double y);
QOR_API long jgraphics_round(double d);

// ---- Colours ----------------------------------------------------------------
// Exported colour constants (data, inside the extern "C" block).
#define QOR_DATA extern __attribute__((visibility("default")))
// QOR_DATA needs both its parts. Without extern, a const at this level has internal linkage in C++
// and would need a value here; without default visibility, a library built with hidden symbols
// would not export it.
QOR_DATA const t_jrgb s_jrgb_black;
QOR_DATA const t_jrgb s_jrgb_white;
QOR_DATA const t_jrgb s_jrgb_red;
QOR_DATA const t_jrgb s_jrgb_green;
QOR_DATA const t_jrgb s_jrgb_blue;
QOR_DATA const t_jrgb s_jrgb_yellow;
QOR_DATA const t_jrgb s_jrgb_cyan;
QOR_DATA const t_jrgb s_jrgb_magenta;
QOR_DATA const t_jrgb s_jrgb_gray;
QOR_DATA const t_jrgb s_jrgb_boxgray;

QOR_API void jrgba_set(t_jrgba* c, double red, double green, double blue, double alpha);
QOR_API void jrgba_copy(t_jrgba* dest, const t_jrgba* src);
QOR_API long jrgba_compare(const t_jrgba* a, const t_jrgba* b);
QOR_API void jgraphics_clip_rgba(t_jrgba* c);
QOR_API t_errorcode atoms_to_jrgba(long argc, t_atom* argv, t_jrgba* c);
// No count is passed, so argv must already have room for the whole colour: one atom per component
// makes four.
QOR_API void jrgba_to_atoms(const t_jrgba* c, t_atom* argv);
QOR_API t_errorcode jgraphics_attr_setrgba(t_object* x, t_object* attr, long argc, t_atom* argv);
QOR_API t_errorcode jgraphics_attr_setrgb_alias(t_object* x, t_object* attr, long argc, t_atom* argv);

// ---- Surfaces and images ----------------------------------------------------
QOR_API t_jsurface* jgraphics_image_surface_create(t_jgraphics_format format, int width, int height);
QOR_API t_jsurface* jgraphics_image_surface_create_from_file(const char* filename, short path);
QOR_API t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short path);
QOR_API t_jsurface* jgraphics_image_surface_create_from_filedata(const void* data, unsigned long datalen);
QOR_API t_jsurface* jgraphics_image_surface_create_from_resource(t_jbundle bundle, const char* resource_name);
// These are raw pixels, not an encoded image file. Stride is the bytes from one row to the next
// and may include padding: with 4-byte pixels and a stride of 400, pixel (10, 2) starts at byte
// 2*400 + 10*4 = 840. The buffer must stay alive until freefun runs.
QOR_API t_jsurface* jgraphics_image_surface_create_for_data(unsigned char* data, t_jgraphics_format format,
                                                            int width, int height, int stride,
                                                            t_jsurface_release freefun, void* freearg);
// Here the colour components are already multiplied by alpha. Half-transparent pure red has red
// 128 with alpha 128, where the plain form has red 255.
QOR_API t_jsurface* jgraphics_image_surface_create_for_data_premult(unsigned char* data,
                                                                    t_jgraphics_format format, int width,
                                                                    int height, int stride,
                                                                    t_jsurface_release freefun,
                                                                    void* freearg);
QOR_API t_jsurface* jgraphics_surface_reference(t_jsurface* s);
QOR_API void jgraphics_surface_destroy(t_jsurface* s);
QOR_API void jgraphics_surface_get_device_offset(t_jsurface* s, double* x_offset, double* y_offset);
QOR_API void jgraphics_surface_set_device_offset(t_jsurface* s, double x_offset, double y_offset);
QOR_API int jgraphics_image_surface_get_width(t_jsurface* s);
QOR_API int jgraphics_image_surface_get_height(t_jsurface* s);
// Step through the region with the strides returned, not with a width times an assumed pixel size:
// the pixel at a given row and column lies row*linestride + column*pixelstride bytes from the
// returned pointer. Keep that pointer unchanged, because jgraphics_image_surface_unlockpixels
// wants it back.
QOR_API unsigned char* jgraphics_image_surface_lockpixels(t_jsurface* s, int x, int y, int width, int height,
                                                          int* linestride, int* pixelstride);
QOR_API const unsigned char* jgraphics_image_surface_lockpixels_readonly(t_jsurface* s, int x, int y,
                                                                         int width, int height,
                                                                         int* linestride, int* pixelstride);
QOR_API void jgraphics_image_surface_unlockpixels(t_jsurface* s, unsigned char* data);
// This pairs with the read-only lock; a pointer from the writable lock belongs to the other unlock
// function.
QOR_API void jgraphics_image_surface_unlockpixels_readonly(t_jsurface* s, const unsigned char* data);
QOR_API void jgraphics_image_surface_get_pixel(t_jsurface* s, int x, int y, t_jrgba* color);
QOR_API void jgraphics_image_surface_set_pixel(t_jsurface* s, int x, int y, t_jrgba color);
QOR_API void jgraphics_image_surface_clear(t_jsurface* s, int x, int y, int width, int height);
// Moving pixels uncovers an area with no source for its content: a shift down by 10 leaves a strip
// 10 rows high. The invalid argument can hand back a path, which is then released with
// jgraphics_path_destroy.
QOR_API void jgraphics_image_surface_scroll(t_jsurface* s, int x, int y, int width, int height, int dx, int dy,
                                            t_jpath** invalid);
// The two rectangles need not match in size: a 50 by 50 source drawn into 100 by 100 is enlarged
// twice.
QOR_API void jgraphics_image_surface_draw(t_jgraphics* g, t_jsurface* s, t_rect srcRect, t_rect destRect);
QOR_API void jgraphics_image_surface_draw_fast(t_jgraphics* g, t_jsurface* s);
QOR_API t_errorcode jgraphics_image_surface_writepng(t_jsurface* s, const char* filename, short path, long dpi);
QOR_API t_errorcode jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, short path);
// Nothing is returned, so success shows only in the outputs. Set *data to null and *size to 0
// before the call to be able to tell.
QOR_API void jgraphics_write_image_surface_to_filedata(t_jsurface* s, long fmt, void** data, long* size);
QOR_API void jgraphics_getfiletypes(void* dummy, long* count, t_fourcc** filetypes, char* alloc);
QOR_API t_errorcode jgraphics_get_resource_data(t_jbundle bundle, const char* name, long nextensions,
                                              t_atom* extensions, void** data, unsigned long* datasize);

// ---- Patterns ---------------------------------------------------------------
QOR_API t_jpattern* jgraphics_pattern_create_rgba(double red, double green, double blue, double alpha);
QOR_API t_jpattern* jgraphics_pattern_create_for_surface(t_jsurface* surface);
QOR_API t_jpattern* jgraphics_pattern_create_linear(double x0, double y0, double x1, double y1);
QOR_API t_jpattern* jgraphics_pattern_create_radial(double x0, double y0, double radius0, double x1, double y1,
                                                    double radius1);
QOR_API t_jpattern* jgraphics_pattern_reference(t_jpattern* pattern);
QOR_API void jgraphics_pattern_destroy(t_jpattern* pattern);
QOR_API t_jgraphics_pattern_type jgraphics_pattern_get_type(t_jpattern* pattern);
QOR_API void jgraphics_pattern_set_extend(t_jpattern* pattern, t_jgraphics_extend extend);
QOR_API t_jgraphics_extend jgraphics_pattern_get_extend(t_jpattern* pattern);
QOR_API t_jsurface* jgraphics_pattern_get_surface(t_jpattern* pattern);
// The offset is a fraction of the gradient's length, not a distance: on a linear pattern from x =
// 0 to x = 200, a stop at 0.25 sits at x = 50.
QOR_API void jgraphics_pattern_add_color_stop_rgba(t_jpattern* pattern, double offset, double red, double green,
                                                   double blue, double alpha);
QOR_API void jgraphics_pattern_set_matrix(t_jpattern* pattern, const t_jmatrix* matrix);
QOR_API void jgraphics_pattern_get_matrix(t_jpattern* pattern, t_jmatrix* matrix);
QOR_API void jgraphics_pattern_identity_matrix(t_jpattern* pattern);
QOR_API void jgraphics_pattern_translate(t_jpattern* pattern, double tx, double ty);
QOR_API void jgraphics_pattern_scale(t_jpattern* pattern, double sx, double sy);
QOR_API void jgraphics_pattern_rotate(t_jpattern* pattern, double angle);
QOR_API void jgraphics_init(void);

// ---- Fonts and text ---------------------------------------------------------
QOR_API t_jfont* jfont_create(const char* family, t_jgraphics_font_slant slant, t_jgraphics_font_weight weight,
                              double size);
// The size is a short, so a fraction is lost on the way in: 9.5 arrives as 9. Use jfont_create for
// such sizes.
QOR_API t_jfont* jfont_create_from_qorfont(short number, short size);
// A box's font from its "fontname", "fontsize" and "fontface" attributes.
QOR_API t_jfont* jbox_createfont(t_object* box);
// Weight comes before slant here, but jfont_create takes slant before weight. Both outputs are
// longs and both enumerations use 0 and 1, so a swap turns bold into italic without a compile
// error once the values are cast.
QOR_API void jbox_fontface_to_weight_slant(t_object* box, long* weight, long* slant);
QOR_API long jbox_get_font_weight(t_object* box);
QOR_API long jbox_get_font_slant(t_object* box);
QOR_API t_jfont* jfont_reference(t_jfont* font);
QOR_API void jfont_destroy(t_jfont* font);
// This changes the font object itself, so every holder of a reference to it sees the new size.
// Create another font when only one user needs a different size.
QOR_API void jfont_set_font_size(t_jfont* font, double size);
QOR_API double jfont_get_font_size(t_jfont* font);
QOR_API void jfont_set_underline(t_jfont* font, long ul);
QOR_API long jfont_isequalto(t_jfont* font, t_jfont* other);
QOR_API void jfont_extents(t_jfont* font, t_jgraphics_font_extents* extents);
QOR_API void jfont_text_measure(t_jfont* font, const char* utf8, double* width, double* height);
QOR_API void jfont_text_measuretext_wrapped(t_jfont* font, const char* utf8, double wrapwidth,
                                            long includewhitespace, double* width, double* height,
                                            long* numlines);
QOR_API void jfont_get_em_dimensions(t_jfont* font, double* width, double* height);
QOR_API double jfont_get_heighttocharheightratio(t_jfont* font);
// maxlen is the size of the buffer s, not the length of a string in it.
QOR_API void jfont_copy_juce_default_fontname(char* s, size_t maxlen);
QOR_API void jfont_copy_juce_platform_fontname(char* s, size_t maxlen);
QOR_API void jfont_set_juce_default_fontname(const char* s);
QOR_API void jfont_set_juce_fallback_fontname(const char* s);
QOR_API const char* jfont_get_default_fixedwidth_name(void);
QOR_API long jfont_isfixedwidth(const char* name);
QOR_API t_errorcode jfont_getfontlist(long* count, t_symbol*** list);
// The code is a character number, not a UTF-8 byte: an e with an acute accent is 233, although
// UTF-8 stores it in two bytes.
QOR_API long jgraphics_fontname_hasglyph(const char* name, long code);

QOR_API void jgraphics_select_font_face(t_jgraphics* g, const char* family, t_jgraphics_font_slant slant,
                                        t_jgraphics_font_weight weight);
QOR_API void jgraphics_select_jfont(t_jgraphics* g, t_jfont* jfont);
QOR_API void jgraphics_set_font_size(t_jgraphics* g, double size);
QOR_API void jgraphics_set_underline(t_jgraphics* g, long underline);
QOR_API void jgraphics_font_extents(t_jgraphics* g, t_jgraphics_font_extents* extents);
QOR_API void jgraphics_text_measure(t_jgraphics* g, const char* utf8, double* width, double* height);
QOR_API void jgraphics_text_measuretext_wrapped(t_jgraphics* g, const char* utf8, double wrapwidth,
                                                long includewhitespace, double* width, double* height,
                                                long* numlines);
QOR_API void jgraphics_show_text(t_jgraphics* g, const char* utf8);
QOR_API void jgraphics_text_path(t_jgraphics* g, const char* utf8);
QOR_API double jgraphics_getfontscale(void);

// There is no context argument, so the setting is shared rather than tied to one drawing. Code
// that changes it briefly should read the old value first and put it back.
QOR_API void jgraphics_setnativetextrendering(long flag);
QOR_API long jgraphics_getnativetextrendering(void);
QOR_API void jgraphics_setnativetextrenderingtotransparentimages(long flag);
QOR_API long jgraphics_getnativetextrenderingtotransparentimages(void);
QOR_API void jgraphics_setmaxcharheightforsubpixelantialiasing(double height);
QOR_API double jgraphics_getmaxcharheightforsubpixelantialiasing(void);
QOR_API long jgraphics_system_canantialiastexttotransparentbg(void);

QOR_API t_jtextlayout* jtextlayout_create(void);
QOR_API t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics* g, const t_jrgba* bgcolor);
QOR_API void jtextlayout_destroy(t_jtextlayout* textlayout);
// Call this before measuring or drawing, since it supplies the text, font and box those calls work
// on.
QOR_API void jtextlayout_set(t_jtextlayout* textlayout, const char* utf8, t_jfont* jfont, double x, double y,
                             double width, double height, t_jgraphics_text_justification justification,
                             t_jgraphics_textlayout_flags flags);
QOR_API void jtextlayout_settextcolor(t_jtextlayout* textlayout, const t_jrgba* textcolor);
QOR_API void jtextlayout_measuretext(t_jtextlayout* textlayout, long startindex, long numchars,
                                     long includewhitespace, double* width, double* height, long* numlines);
// This counts characters, not bytes, so strlen of the UTF-8 text is no substitute: accented
// letters take more than one byte. Indexes for the character calls below run from 0 to this count
// minus 1.
QOR_API long jtextlayout_getnumchars(t_jtextlayout* textlayout);
QOR_API t_errorcode jtextlayout_getchar(t_jtextlayout* textlayout, long index, long* pch);
QOR_API t_errorcode jtextlayout_getcharbox(t_jtextlayout* textlayout, long index, t_rect* rect);
QOR_API void jtextlayout_draw(t_jtextlayout* tl, t_jgraphics* g);

// ---- SVG drawings -----------------------------------------------------------
QOR_API t_jsvg* jsvg_create_from_file(const char* filename, short path);
QOR_API t_jsvg* jsvg_create_from_resource(t_jbundle bundle, const char* resource_name);
QOR_API t_jsvg* jsvg_create_from_xmlstring(const char* xmlstring);
QOR_API void jsvg_get_size(t_jsvg* svg, double* width, double* height);
QOR_API void jsvg_destroy(t_jsvg* svg);
// No position or size is passed, so place and scale the drawing through the context's matrix. To
// fit a 100 by 50 drawing into 200 by 100, scale by 200/100 = 2 using jsvg_get_size, guarding
// against a zero size before dividing, and wrap it in a save and restore.
QOR_API void jsvg_render(t_jsvg* svg, t_jgraphics* g);

// The drawing context of a view while a box paints through it ("paint").
QOR_API t_jgraphics* patcherview_get_jgraphics(t_object* view);

QOR_END_C
