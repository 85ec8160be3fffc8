// Matrix arithmetic on t_jmatrix, rectangle and point helpers, and colour
// values: conversion to the toolkit's 8-bit colours, atoms and colour attributes.
// Any thread for the value helpers; the attribute setters run where the object does.
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/drawing/jgraphics_utils.h"
#include "core/object/prelude.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <string>

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

using juce::AffineTransform;

// ---- Text from outside -------------------------------------------------------------

juce::String jgraphics_string_from_utf8(const char* text, size_t length)
{
    // Copies the text sequence by sequence into a buffer, checking each one, and hands the toolkit
    // only that buffer. Null text gives an empty string.
    if (!text)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    // A length of -1 means the text ends at its terminating zero; otherwise length counts bytes.
    if (length == (size_t)-1)
        length = std::strlen(text);
    // The toolkit's UTF-8 reader trusts its input: malformed sequences become U+FFFD first.
    std::string clean;
    clean.reserve(length);
    size_t i = 0;
    while (i < length) {
        const unsigned c = b[i];
        // The lead byte's high bits give the sequence length: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3, 0xF0 gives 4. A stray continuation byte such as 0x82 gives 0 and counts as
        // malformed.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text is refused here, before the loop below could
        // read past length.
        bool ok = n > 0 && i + n <= length;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; ok && k < n; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if (ok) {
            // The smallest code point each length may encode, indexed by n. It refuses overlong
            // forms: C1 81 decodes to 0x41, below 0x80, so it is not taken for the letter A.
            // Surrogates and values above 0x10FFFF are refused too.
            const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0;
        }
        if (ok) {
            clean.append(text + i, n);
            i += n;
        } else {
            // A zero byte ends the string even when length reaches further.
            if (c == 0)
                break;
            // Only one byte is skipped per replacement, so reading picks up again at the next
            // valid lead byte: E2 82 41 becomes two U+FFFD and then A.
            clean.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return juce::String::fromUTF8(clean.data(), (int)clean.size());
}

// ---- Matrices ---------------------------------------------------------------------

AffineTransform jgraphics_transform_from_matrix(const t_jmatrix* m)
{
    // The toolkit takes the matrix row by row and in single precision, so each matrix operation
    // that passes through here rounds its doubles to float. m must not be null; the public
    // functions check before calling.
    return AffineTransform((float)m->xx, (float)m->xy, (float)m->x0, (float)m->yx, (float)m->yy, (float)m->y0);
}

void jgraphics_matrix_from_transform(const AffineTransform& t, t_jmatrix* m)
{
    m->xx = t.mat00;
    m->xy = t.mat01;
    m->x0 = t.mat02;
    m->yx = t.mat10;
    m->yy = t.mat11;
    m->y0 = t.mat12;
}

// The arguments run column by column (xx, yx, then xy, yy), unlike the row order of the toolkit's
// constructor; swapping the middle two would reverse a rotation.
void jgraphics_matrix_init(t_jmatrix* x, double xx, double yx, double xy, double yy, double x0, double y0)
{
    if (!x)
        return;
    x->xx = xx;
    x->yx = yx;
    x->xy = xy;
    x->yy = yy;
    x->x0 = x0;
    x->y0 = y0;
}

void jgraphics_matrix_init_identity(t_jmatrix* x) { jgraphics_matrix_init(x, 1, 0, 0, 1, 0, 0); }
void jgraphics_matrix_init_translate(t_jmatrix* x, double tx, double ty) { jgraphics_matrix_init(x, 1, 0, 0, 1, tx, ty); }
void jgraphics_matrix_init_scale(t_jmatrix* x, double sx, double sy) { jgraphics_matrix_init(x, sx, 0, 0, sy, 0, 0); }

// Maps x to c*x - s*y and y to s*x + c*y: a quarter turn takes (1, 0) to (0, 1), which is
// clockwise where y grows downwards.
void jgraphics_matrix_init_rotate(t_jmatrix* x, double radians)
{
    double c = std::cos(radians), s = std::sin(radians);
    jgraphics_matrix_init(x, c, s, -s, c, 0, 0);
}

// The result applies a first and then b. It is computed in a local transform before being written,
// so result may be the same matrix as a or b.
void jgraphics_matrix_multiply(t_jmatrix* result, const t_jmatrix* a, const t_jmatrix* b)
{
    if (!result || !a || !b)
        return;
    AffineTransform r = jgraphics_transform_from_matrix(a).followedBy(jgraphics_transform_from_matrix(b));
    jgraphics_matrix_from_transform(r, result);
}

void jgraphics_matrix_invert(t_jmatrix* m)
{
    if (!m)
        return;
    // A singular matrix has no inverse; the toolkit returns it as it was, so m keeps its values
    // apart from the rounding to float.
    jgraphics_matrix_from_transform(jgraphics_transform_from_matrix(m).inverted(), m);
}

// The move is applied after what m already does, so tx and ty are added to x0 and y0 without being
// scaled: a matrix scaling by 2 and moved by 10 gets x0 = 10.
void jgraphics_matrix_translate(t_jmatrix* m, double tx, double ty)
{
    if (m)
        jgraphics_matrix_from_transform(jgraphics_transform_from_matrix(m).translated((float)tx, (float)ty), m);
}

// Scaling also follows the existing matrix and so scales its translation: x0 = 10 scaled by 2
// becomes 20.
void jgraphics_matrix_scale(t_jmatrix* m, double sx, double sy)
{
    if (m)
        jgraphics_matrix_from_transform(jgraphics_transform_from_matrix(m).scaled((float)sx, (float)sy), m);
}

// Turns about the origin after the existing matrix, so a translation already in m is swung round
// as well.
void jgraphics_matrix_rotate(t_jmatrix* m, double radians)
{
    if (m)
        jgraphics_matrix_from_transform(jgraphics_transform_from_matrix(m).rotated((float)radians), m);
}

void jgraphics_matrix_transform_point(const t_jmatrix* m, double* x, double* y)
{
    if (!m || !x || !y)
        return;
    float fx = (float)*x, fy = (float)*y;
    jgraphics_transform_from_matrix(m).transformPoint(fx, fy);
    *x = fx;
    *y = fy;
}

// ---- Rectangles and points ------------------------------------------------------------

int jgraphics_ptinrect(t_pt p, t_rect r)
{
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
    // on the edge shared by two adjoining rectangles is in just one of them.
    return (r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height) ? 1 : 0;
}

int jgraphics_ptinroundedrect(t_pt p, t_rect r, double ow, double oh)
{
    if (!jgraphics_ptinrect(p, r))
        return 0;
    // Away from the corners no path is needed: in a rectangle 100 wide with ow = 10, any point
    // from 10 up to 90 across is inside. The second test does the same for the rows between the
    // corners.
    if (r.width >= 2 * ow && r.x + ow <= p.x && p.x < r.x + r.width - ow)
        return 1;
    if (r.height >= 2 * oh && r.y + oh <= p.y && p.y < r.y + r.height - oh)
        return 1;
    // Only points in the corner zones, or in rectangles too small for both tests above, pay for
    // building the path.
    juce::Path rr;
    rr.addRoundedRectangle((float)r.x, (float)r.y, (float)r.width, (float)r.height, (float)ow, (float)oh);
    return rr.contains((float)p.x, (float)p.y, 1.0f) ? 1 : 0;
}

// Answers -1, not 1, for a hit, so test the result against zero. The comparisons are strict:
// rectangles that only share an edge do not intersect.
int jgraphics_rectintersectsrect(const t_rect* a, const t_rect* b)
{
    if (!a || !b)
        return 0;
    bool hit = a->x + a->width > b->x && a->y + a->height > b->y && b->x + b->width > a->x &&
               b->y + b->height > a->y && a->width > 0 && a->height > 0;
    return hit ? -1 : 0;
}

// Answers -1 when inner lies within outer; shared edges count as inside, so a rectangle contains
// itself.
int jgraphics_rectcontainsrect(const t_rect* outer, const t_rect* inner)
{
    if (!outer || !inner)
        return 0;
    bool in = inner->x >= outer->x && inner->x + inner->width <= outer->x + outer->width && inner->y >= outer->y &&
              inner->y + inner->height <= outer->y + outer->height;
    return in ? -1 : 0;
}

void jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(t_rect* r, const t_rect* A,
                                                                               const t_rect* C)
{
    if (!r || !A || !C)
        return;
    double W = r->width, H = r->height, x, y;
    // Tries below A, then above, right and left, taking the first side of C with more room than r
    // needs. With C from 0 to 100 down, A from 60 to 80 and H = 30, the 20 below is too little,
    // the 60 above is enough, and y becomes 30.
    if (C->y + C->height - (A->y + A->height) > H) {
        x = A->x;
        y = A->y + A->height;
    } else if (A->y - C->y > H) {
        x = A->x;
        y = A->y - H;
    } else if (C->x + C->width - (A->x + A->width) > W) {
        x = A->x + A->width;
        y = A->y;
    } else if (A->x - C->x > W) {
        x = A->x - W;
        y = A->y;
    } else {
        // No side has room: the clamping below then brings this point into C.
        x = 0;
        y = 0;
    }
    // The sides above were chosen along one axis only; this corrects the other, as when r is
    // placed below an A that sits near C's right edge.
    if (x < C->x)
        x = C->x;
    else if (x + W > C->x + C->width)
        x = C->x + C->width - W;
    if (y < C->y)
        y = C->y;
    else if (y + H > C->y + C->height)
        y = C->y + C->height - H;
    r->x = x;
    r->y = y;
}

namespace {
jgraphics_workarea_fn s_workarea = nullptr;

// The work area of the display holding the point; false when no display is known.
bool workarea_for_point(double x, double y, t_rect* out)
{
    if (s_workarea)
        return s_workarea(x, y, out) != 0;
    if (!juce::MessageManager::getInstanceWithoutCreating())
        return false;   // no toolkit running: no display to keep inside
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    // A point on no display falls back to the primary one.
    const juce::Displays::Display* d = displays.getDisplayForPoint(juce::Point<int>((int)x, (int)y));
    if (!d)
        d = displays.getPrimaryDisplay();
    if (!d)
        return false;
    out->x = d->userArea.getX();
    out->y = d->userArea.getY();
    out->width = d->userArea.getWidth();
    out->height = d->userArea.getHeight();
    return true;
}
}   // namespace

void jgraphics_set_workarea_function(jgraphics_workarea_fn fn)
{
    s_workarea = fn;
}

// Places r from an anchor point by flags that are applied in order, so a later flag overrides an
// earlier one on the same axis. Flags 1 and 2 centre on the anchor; 4, 8, 16 and 32 put r below,
// above, left or right of it at offset; 64, 128, 256 and 512 align r with the reference's right,
// bottom, left or top edge. An axis without a flag keeps its value until the work-area step.
void rect_positionrect(const t_rect* reference, t_rect* r, long flags, double offset, double x, double y)
{
    if (!r)
        return;
    // An anchor of exactly (-1, -1) stands for the reference's centre; without a reference it is
    // an ordinary point.
    if (x == -1 && y == -1 && reference) {
        x = reference->x + reference->width / 2;
        y = reference->y + reference->height / 2;
    }
    if (flags & 1)
        r->x = x - r->width / 2;
    if (flags & 2)
        r->y = y - r->height / 2;
    if (flags & 4)
        r->y = y + offset;
    if (flags & 8)
        r->y = y - (offset + r->height);
    if (flags & 16)
        r->x = x - (offset + r->width);
    if (flags & 32)
        r->x = x + offset;
    if (reference) {
        if (flags & 64)
            r->x = reference->x + reference->width - r->width;
        if (flags & 256)
            r->x = reference->x;
        if (flags & 512)
            r->y = reference->y;
        if (flags & 128)
            r->y = reference->y + reference->height - r->height;
    }
    t_rect D;
    // The display is chosen by the anchor, not by where r ended up, so r is drawn back to the
    // anchor's display.
    if (!workarea_for_point(x, y, &D))
        return;
    // A rectangle over an edge is set 10 inside it: with a work area from 0 to 1000, one 200 wide
    // at 900 moves to 790. One that merely touches the edge stays.
    if (r->x < D.x)
        r->x = D.x + 10;
    if (r->x + r->width > D.x + D.width)
        r->x = D.x + D.width - r->width - 10;
    if (r->y < D.y)
        r->y = D.y + 10;
    if (r->y + r->height > D.y + D.height)
        r->y = D.y + D.height - r->height - 10;
}

long jgraphics_round(double d)
{
    return jgraphics_pix(d);
}

void rect_from_juce_rectangle(t_rect* r, const juce::Rectangle<int>* jr)
{
    if (!r || !jr)
        return;
    r->x = jr->getX();
    r->y = jr->getY();
    r->width = jr->getWidth();
    r->height = jr->getHeight();
}

void juce_rectangle_from_rect(juce::Rectangle<int>* jr, const t_rect* r)
{
    if (!r || !jr)
        return;
    jr->setBounds((int)r->x, (int)r->y, (int)r->width, (int)r->height);
}

// ---- Colours -------------------------------------------------------------------------

const t_jrgb s_jrgb_black = {0, 0, 0};
const t_jrgb s_jrgb_white = {1, 1, 1};
const t_jrgb s_jrgb_red = {1, 0, 0};
const t_jrgb s_jrgb_green = {0, 1, 0};
const t_jrgb s_jrgb_blue = {0, 0, 1};
const t_jrgb s_jrgb_yellow = {1, 1, 0};
const t_jrgb s_jrgb_cyan = {0, 1, 1};
const t_jrgb s_jrgb_magenta = {1, 0, 1};
const t_jrgb s_jrgb_gray = {0.5, 0.5, 0.5};
const t_jrgb s_jrgb_boxgray = {0.86328, 0.86328, 0.86328};

namespace {
juce::uint8 channel_byte(double v)
{
    // Written as a negated test because comparisons with NaN are false; NaN thus becomes 0 and
    // never reaches the integer conversion.
    if (!(v >= 0))   // also NaN
        v = 0;
    if (v > 1)
        v = 1;
    return (juce::uint8)jgraphics_pix(v * 255.0);
}
}   // namespace

juce::Colour juce_color_from_doubles(double r, double g, double b, double a)
{
    return juce::Colour(channel_byte(r), channel_byte(g), channel_byte(b), channel_byte(a));
}

juce::Colour juce_color_from_jrgba(const t_jrgba* c)
{
    // Null gives the toolkit's default colour, transparent black.
    if (!c)
        return juce::Colour();
    return juce_color_from_doubles(c->red, c->green, c->blue, c->alpha);
}

t_jrgba jrgba_from_juce_color(juce::Colour c)
{
    return {c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0};
}

juce::Colour object_attr_juce_color(t_object* x, t_symbol* attrname)
{
    // Starts as transparent black, which is the answer if the attribute call writes nothing.
    t_jrgba c = {0, 0, 0, 0};
    object_attr_getjrgba(x, attrname, &c);
    return juce_color_from_jrgba(&c);
}

void jrgba_set(t_jrgba* c, double red, double green, double blue, double alpha)
{
    if (!c)
        return;
    c->red = red;
    c->green = green;
    c->blue = blue;
    c->alpha = alpha;
}

void jrgba_copy(t_jrgba* dest, const t_jrgba* src)
{
    if (dest && src)
        *dest = *src;
}

// Answers 1 for equal, unlike strcmp-style comparisons, and 0 if either is null. Components are
// compared exactly, so colours that differ by rounding are different.
long jrgba_compare(const t_jrgba* a, const t_jrgba* b)
{
    if (!a || !b)
        return 0;
    return (a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha) ? 1 : 0;
}

void jgraphics_clip_rgba(t_jrgba* c)
{
    if (!c)
        return;
    c->red = juce::jlimit(0.0, 1.0, c->red);
    c->green = juce::jlimit(0.0, 1.0, c->green);
    c->blue = juce::jlimit(0.0, 1.0, c->blue);
    c->alpha = juce::jlimit(0.0, 1.0, c->alpha);
}

// Needs at least three atoms and leaves c untouched on failure; a missing fourth means opaque.
t_errorcode atoms_to_jrgba(long argc, t_atom* argv, t_jrgba* c)
{
    if (argc < 3 || !argv || !c)
        return QOR_ERR_GENERIC;
    c->red = atom_getfloat(argv);
    c->green = atom_getfloat(argv + 1);
    c->blue = atom_getfloat(argv + 2);
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1.0;
    return QOR_ERR_NONE;
}

// argv must have room for four atoms; alpha is written too.
void jrgba_to_atoms(const t_jrgba* c, t_atom* argv)
{
    if (!c || !argv)
        return;
    atom_setfloat(argv, c->red);
    atom_setfloat(argv + 1, c->green);
    atom_setfloat(argv + 2, c->blue);
    atom_setfloat(argv + 3, c->alpha);
}


// Writes the colour straight into the object at the attribute's offset, so the field there must be
// four consecutive doubles in the order red, green, blue, alpha. Missing components become 0 and
// missing alpha 1, so no arguments give opaque black.
t_errorcode jgraphics_attr_setrgba(t_object* x, t_object* attr, long argc, t_atom* argv)
{
    if (!x || !attr)
        return 0;
    t_ptr_int offset = (t_ptr_int)object_method(attr, QOR_CSYM(getoffset));
    // Offset 0 is taken as no field, which also keeps the start of the object from being
    // overwritten; the call still answers 0.
    if (offset == 0)
        return 0;
    double* dst = reinterpret_cast<double*>(reinterpret_cast<char*>(x) + offset);
    dst[0] = (argc > 0 && argv) ? atom_getfloat(argv) : 0.0;
    dst[1] = (argc > 1 && argv) ? atom_getfloat(argv + 1) : 0.0;
    dst[2] = (argc > 2 && argv) ? atom_getfloat(argv + 2) : 0.0;
    dst[3] = (argc > 3 && argv) ? atom_getfloat(argv + 3) : 1.0;
    return 0;
}

// Takes integer channels from 0 to 255 and passes them on as an opaque colour from 0 to 1: 51
// becomes 0.2, 300 is limited to 1, and negative or missing channels become 0.
t_errorcode jgraphics_attr_setrgb_alias(t_object* x, t_object* attr, long argc, t_atom* argv)
{
    double v[3];
    for (int i = 0; i < 3; ++i) {
        double c = (argc > i && argv) ? (double)atom_getlong(argv + i) / 255.0 : 0.0;
        v[i] = c <= 0 ? 0.0 : (c > 1 ? 1.0 : c);
    }
    t_atom av[4];
    atom_setfloat(av, v[0]);
    atom_setfloat(av + 1, v[1]);
    atom_setfloat(av + 2, v[2]);
    atom_setfloat(av + 3, 1.0);
    t_symbol* alias = attr ? object_attr_getsym(attr, QOR_CSYM(alias)) : nullptr;
    // Symbols are unique, so comparing pointers compares names. With a usable alias the value is
    // set on that attribute and its error code returned; otherwise it goes into this attribute's
    // own field.
    if (alias && alias != QOR_CSYM(attrname) && alias != QOR_CSYM(empty))
        return object_attr_setvalueof(x, alias, 4, av);
    jgraphics_attr_setrgba(x, attr, 4, av);
    return 0;
}
