// Drawing contexts: saved states, user and base matrices, sources, filling,
// stroking and painting, groups, the direct ("fast") calls, path construction
// and path handles. A context draws through the toolkit Graphics of its current
// state's surface; the current path lives in device space.
// One thread at a time per context; no locks.
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "core/object/debug_check.h"

#include <cmath>
#include <cstring>

using juce::AffineTransform;
using juce::Path;
using juce::Point;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// Upper limit on the dash pieces stroke_impl estimates as path length / cycle * dash count. A path
// 400 long with dashes 2 and 2 has a cycle of 4 and comes to 200 pieces, well inside it.
constexpr double kMaxDashPieces = 1e6;
// Upper limit on limit / step in jgraphics_diagonal_line_fill; a finer hatch draws no stripes at
// all.
constexpr double kMaxHatchStripes = 1e5;

// Coordinates are narrowed to float before the matrix is applied, so points passed in as doubles
// keep float precision from here on.
Point<float> mapPoint(const AffineTransform& t, double x, double y)
{
    float fx = (float)x, fy = (float)y;
    t.transformPoint(fx, fy);
    return {fx, fy};
}

bool isIdentity(const AffineTransform& t)
{
    return t.isIdentity();
}

// Length of the image of the unit diagonal; 1 for the identity.
float strokeScaleFactor(const AffineTransform& m)
{
    // Both the diagonal and the origin are mapped and subtracted, which cancels any translation. A
    // uniform scale of 2 gives 2; a scale of 3 by 1 gives sqrt((9 + 1) / 2), about 2.24, a
    // compromise between the two axes, since a stroke has one width.
    if (isIdentity(m))
        return 1.0f;
    Point<float> a = mapPoint(m, 0.70710677f, 0.70710677f);
    Point<float> o = mapPoint(m, 0, 0);
    return (a - o).getDistanceFromOrigin();
}

// The state keeps join and cap as plain integers, so a value outside the cases falls back here to
// a mitred joint, and in capOf to a butt end.
juce::PathStrokeType::JointStyle jointOf(int32_t join)
{
    switch (join) {
        case 1: return juce::PathStrokeType::curved;
        case 2: return juce::PathStrokeType::beveled;
        default: return juce::PathStrokeType::mitered;
    }
}

juce::PathStrokeType::EndCapStyle capOf(int32_t cap)
{
    switch (cap) {
        case 1: return juce::PathStrokeType::rounded;
        case 2: return juce::PathStrokeType::square;
        default: return juce::PathStrokeType::butt;
    }
}

// The new state takes its own reference to the surface, on top of the one the caller holds, and
// owns one reference to an opaque black source. state_free gives both back.
t_jgraphics_state* state_new(t_jsurface* surface)
{
    auto* st = new t_jgraphics_state;
    st->surface = jgraphics_surface_reference(surface);
    st->source = jgraphics_pattern_create_rgba(0, 0, 0, 1);
    return st;
}

// The member-wise copy shares the surface, source and dash pointers, so each has to be made good
// before either state is freed: the two counted objects gain a reference, and the dash array is
// duplicated because state_free deletes it.
t_jgraphics_state* state_copy(const t_jgraphics_state* from)
{
    auto* st = new t_jgraphics_state(*from);
    jgraphics_surface_reference(st->surface);
    if (st->source)
        jgraphics_pattern_reference(st->source);
    // The font record is embedded in the state, so the copy starts its own count and does not
    // inherit the holders of the original.
    st->font.refcount = 1;
    if (from->dashCount > 0 && from->dashes) {
        st->dashes = new float[(size_t)from->dashCount];
        std::memcpy(st->dashes, from->dashes, sizeof(float) * (size_t)from->dashCount);
    } else {
        st->dashes = nullptr;
    }
    return st;
}

void state_free(t_jgraphics_state* st)
{
    if (!st)
        return;
    if (st->source)
        jgraphics_pattern_destroy(st->source);
    jgraphics_surface_destroy(st->surface);
    delete[] st->dashes;
    delete st;
}

juce::Graphics* gfx(t_jgraphics* g)
{
    return jgraphics_surface_graphics(g->state->surface);
}

// The toolkit Graphics is set to plain black before the pattern is released, so that its current
// fill is no longer the one made from that pattern. The state is left with a null source, which
// jgraphics_apply_source_fill accepts.
void drop_source(t_jgraphics* g)
{
    t_jgraphics_state* st = g->state;
    if (!st->source)
        return;
    if (juce::Graphics* jg = gfx(g))
        jg->setColour(juce::Colours::black);
    jgraphics_pattern_destroy(st->source);
    st->source = nullptr;
}

}   // namespace

void jgraphics_apply_source_fill(t_jgraphics* g, juce::Graphics& jg, double alpha)
{
    t_jgraphics_state* st = g->state;
    // With no source the Graphics keeps whatever fill it has, and the caller still draws with it;
    // after drop_source that is black.
    if (!st->source)
        return;
    // patternSpaceMatrix is the user matrix recorded when the source was set, so later changes of
    // the user matrix do not move the pattern. The base matrix is added here because the shapes
    // get it at drawing time too, and pattern and shape must land together.
    if (st->baseMatrix.isIdentity())
        jg.setFillType(st->source->getFillType(st->patternSpaceMatrix, alpha));
    else
        jg.setFillType(st->source->getFillType(st->patternSpaceMatrix.followedBy(st->baseMatrix), alpha));
}

float jgraphics_stroke_scale(const AffineTransform& t)
{
    return strokeScaleFactor(t);
}

juce::Graphics* jgraphics_context_graphics(t_jgraphics* g)
{
    return g ? jgraphics_surface_graphics(g->state->surface) : nullptr;
}

namespace {

// A path reaching an infinite coordinate draws nothing: the toolkit's integer
// clip arithmetic does not take it.
bool finite_bounds(const juce::Path& path)
{
    const juce::Rectangle<float> b = path.getBounds();
    return std::isfinite(b.getX()) && std::isfinite(b.getY()) && std::isfinite(b.getWidth()) &&
           std::isfinite(b.getHeight());
}

// The path's points already went through the user matrix when they were added, so just the base
// matrix is applied here. The winding rule is copied to the path at each fill, because the rule
// lives in the state and may have changed since the path was built.
void fill_impl(t_jgraphics* g, double alpha)
{
    juce::Graphics* jg = gfx(g);
    if (!jg || !finite_bounds(g->path))
        return;
    const AffineTransform& base = g->state->baseMatrix;
    g->path.setUsingNonZeroWinding(g->state->fillRule == 0);
    jgraphics_apply_source_fill(g, *jg, alpha);
    // A lone axis-aligned rectangle fills through the renderer's rectangle
    // scan conversion, which covers the same pixels as the path's.
    juce::Rectangle<float> r;
    // The shortcut needs a base matrix without rotation or shear. With either, the rectangle would
    // no longer be upright, and transforming its bounds would give the larger enclosing box
    // instead.
    if (g->pathShape == _jgraphics::Shape::oneRectangle && base.mat01 == 0 && base.mat10 == 0) {
        r = g->path.getBounds();
        jg->fillRect(base.isIdentity() ? r : r.transformedBy(base));
        return;
    }
    jg->fillPath(g->path, base);
}

void stroke_impl(t_jgraphics* g, double alpha)
{
    juce::Graphics* jg = gfx(g);
    if (!jg || !finite_bounds(g->path))
        return;
    t_jgraphics_state* st = g->state;
    g->path.setUsingNonZeroWinding(st->fillRule == 0);
    if (st->dashCount < 1 || !st->dashes) {
        // strokePath applies the base matrix to the points before it outlines them, so the width
        // is not scaled on the way and must already include the base scale. A line width of 2 with
        // a user scale of 3 and a base zoom of 2 gives 12.
        float w = (float)st->lineWidth * strokeScaleFactor(st->userMatrix.followedBy(st->baseMatrix));
        juce::PathStrokeType stroke(w, jointOf(st->lineJoin), capOf(st->lineCap));
        jgraphics_apply_source_fill(g, *jg, alpha);
        jg->strokePath(g->path, stroke, st->baseMatrix);
        return;
    }
    // The dashed outline is built before the base matrix and then filled through it, so widths and
    // dash lengths take the user scale alone. Width 2 with user scale 3 gives 6 here, and a base
    // zoom of 2 brings it to 12 at the fill. Including the base scale here would apply it twice.
    float s = strokeScaleFactor(st->userMatrix);
    float w = (float)st->lineWidth * s;
    std::vector<float> lengths((size_t)st->dashCount);
    double cycle = 0;
    for (int i = 0; i < st->dashCount; ++i) {
        float len = st->dashes[i] * s;
        lengths[(size_t)i] = std::isfinite(len) && len > 0 ? len : 0.0f;   // the toolkit skips empty dashes
        cycle += lengths[(size_t)i];
    }
    juce::PathStrokeType stroke(w, jointOf(st->lineJoin), capOf(st->lineCap));
    // A pattern with no length would never advance, and one far finer than the
    // path would make millions of pieces: both draw as a solid line.
    if (!(cycle > 0) || (double)g->path.getLength() / cycle * st->dashCount > kMaxDashPieces) {
        Path outline;
        stroke.createStrokedPath(outline, g->path, AffineTransform(), 4.0f);
        jgraphics_apply_source_fill(g, *jg, alpha);
        jg->fillPath(outline, st->baseMatrix);
        return;
    }
    Path outline;
    stroke.createDashedStroke(outline, g->path, lengths.data(), st->dashCount, AffineTransform(), 4.0f);
    outline.setUsingNonZeroWinding(true);
    jgraphics_apply_source_fill(g, *jg, alpha);
    jg->fillPath(outline, st->baseMatrix);
}

// The user matrix and its inverse are stored as a pair and must be replaced together: the inverse
// serves current_user_point, add_arc and the device to user conversions.
void set_user(t_jgraphics* g, const AffineTransform& user, const AffineTransform& inverse)
{
    g->state->userMatrix = user;
    g->state->inverseUserMatrix = inverse;
}

// The path holds a line or a curve (not only moves).
bool path_has_drawing(const Path& p)
{
    Path::Iterator it(p);
    while (it.next())
        if (it.elementType != Path::Iterator::startNewSubPath)
            return true;
    return false;
}

void add_arc(t_jgraphics* g, double x, double y, double w, double h, double start, double end)
{
    // With newSub false the toolkit joins the current point to the arc's start by a line, as a
    // path under construction expects. A path that is empty or holds just moves gets a fresh
    // subpath, so no line is drawn from a bare move_to.
    bool newSub = !path_has_drawing(g->path);
    const AffineTransform& user = g->state->userMatrix;
    if (isIdentity(user)) {
        jgraphics_edit_path(g).addArc((float)x, (float)y, (float)w, (float)h, (float)start, (float)end, newSub);
        return;
    }
    // The toolkit adds arcs from an upright box, which a rotated user matrix cannot express. So
    // the whole path goes back to user space, takes the arc there, and returns through the user
    // matrix; the earlier points end where they were, apart from float rounding.
    jgraphics_edit_path(g).applyTransform(g->state->inverseUserMatrix);
    jgraphics_edit_path(g).addArc((float)x, (float)y, (float)w, (float)h, (float)start, (float)end, newSub);
    jgraphics_edit_path(g).applyTransform(user);
}

Point<float> current_user_point(t_jgraphics* g)
{
    Point<float> p = g->path.getCurrentPosition();
    return mapPoint(g->state->inverseUserMatrix, p.x, p.y);
}

}   // namespace

// ---- Creation and lifetime ---------------------------------------------------

t_jgraphics* jgraphics_create(t_jsurface* target)
{
    // Without a target the context draws into an image of one pixel of its own, so the state has a
    // surface even then.
    t_jsurface* surface = target ? jgraphics_surface_reference(target) : jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 1, 1);
    auto* g = new _jgraphics;
    g->target = surface;                 // the target's reference
    g->state = state_new(surface);       // the state's reference
    jgraphics_surface_graphics(surface); // makes the surface's Graphics when it has none
    return g;
}

t_jgraphics* jgraphics_create_zoomed(t_jsurface* target, double zoom)
{
    t_jgraphics* g = jgraphics_create(target);
    // The zoom goes into the base matrix, not the user matrix. Callers therefore don't see it in
    // jgraphics_get_matrix, and jgraphics_identity_matrix does not undo it.
    g->state->baseMatrix = AffineTransform::scale((float)zoom);
    return g;
}

namespace {

// Contexts of components' paints: a frame makes and destroys one for every
// box, text field and cord it paints, each with its surface, state, font and
// solid source. A few destroyed whole (nothing else holds their surface or
// source) are kept and made fresh for the next paint instead. Main thread.
constexpr int kSpareContexts = 4;
// Used as a stack: the slots below s_spare_count hold contexts with a count of 1, an empty path
// and no Graphics, and jgraphics_create_internal takes the topmost.
_jgraphics* s_spare_contexts[kSpareContexts] = {};
int s_spare_count = 0;
// The font a fresh state has, shared by the kept states (a font copies its
// values before it changes them)
juce::Font* s_plain_font = nullptr;

// Whether the internal context can be kept: its surface and source are its own.
bool keepable(const _jgraphics* g)
{
    const t_jgraphics_state* st = g->state;
    const t_jsurface* s = g->target;
    // The count of 2 is the context's own reference plus its state's, so a third means that
    // someone outside still holds the surface. A group that was never popped shows up as a state
    // surface different from the target. Either way the context is freed in the ordinary way.
    return g->internal && s_spare_count < kSpareContexts && st->surface == s && s->refcount == 2 && !s->locked
           && !s->ownsGraphics && !s->cacheKey && s->image.isNull() && (!st->source || st->source->refcount == 1);
}

// Back to what state_new makes, keeping the surface and the source (made
// black and unmoved again here).
void state_reset(t_jgraphics_state* st)
{
    // Made on first need, and again if a context is reused after jgraphics_context_shutdown has
    // deleted it.
    if (!s_plain_font)
        s_plain_font = new juce::Font();
    st->baseMatrix = st->userMatrix = st->inverseUserMatrix = st->patternSpaceMatrix = AffineTransform();
    // Four pairs of factor and offset for red, green, blue and alpha, as jgraphics_set_source_rgba
    // reads them; multiplying by 1 and adding 0 leaves a colour as given.
    static constexpr double identity[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    std::memcpy(st->colorTransform, identity, sizeof identity);
    st->fillRule = st->lineCap = st->lineJoin = 0;
    st->lineWidth = 1.0;
    delete[] st->dashes;
    st->dashes = nullptr;
    st->dashCount = 0;
    st->dashOffset = 0;
    st->font.refcount = 1;
    st->font.font = *s_plain_font;
    st->colour = juce::Colour(0xff000000);
    if (st->source) {
        st->source->matrix = AffineTransform();
        st->source->extend = 0;
    }
    // A source that cannot be turned back into a solid in place, such as a pattern the last paint
    // left set, is released and replaced by a new black one.
    if (!jgraphics_pattern_reset_solid(st->source, 0, 0, 0, 1, st->colour)) {
        jgraphics_pattern_destroy(st->source);
        st->source = jgraphics_pattern_create_rgba(0, 0, 0, 1);
    }
}

}   // namespace

// The context borrows jg and does not own it, so jg has to last as long as anything is drawn
// through the context. Both branches must give the same starting state: a field added to the
// state, surface or context needs resetting on the reuse path as well.
t_jgraphics* jgraphics_create_internal(juce::Graphics& jg, const AffineTransform& base, double width, double height)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_spare_count > 0) {
        _jgraphics* g = s_spare_contexts[--s_spare_count];
        t_jsurface* s = g->target;
        s->graphics = &jg;
        s->width = width;
        s->height = height;
        s->deviceOffsetX = s->deviceOffsetY = 0;
        state_reset(g->state);
        // Set after state_reset, which would otherwise put the base matrix back to the identity.
        g->state->baseMatrix = base;
        return g;
    }
    auto* s = new _jsurface;
    s->graphics = &jg;
    s->ownsGraphics = 0;
    s->width = width;
    s->height = height;
    auto* g = new _jgraphics;
    g->target = s;
    g->internal = true;
    g->state = state_new(s);
    g->state->baseMatrix = base;
    return g;
}

void jgraphics_context_shutdown(void)
{
    QOR_ASSERT_MAIN_THREAD();
    while (s_spare_count > 0) {
        _jgraphics* g = s_spare_contexts[--s_spare_count];
        // Clearing this flag makes keepable refuse the context, so that jgraphics_destroy really
        // frees it. Otherwise it would go straight back among the spares and this loop would not
        // end.
        g->internal = false;
        g->refcount = 1;
        jgraphics_destroy(g);
    }
    delete s_plain_font;
    s_plain_font = nullptr;
}

t_jgraphics* jgraphics_reference(t_jgraphics* g)
{
    if (g)
        ++g->refcount;
    return g;
}

// The last release either parks the context for reuse or frees it. The order matters: the saved
// states hold references to the surface and perhaps to the source, so keepable can judge the
// counts rightly only once they are gone.
void jgraphics_destroy(t_jgraphics* g)
{
    if (!g || --g->refcount > 0)
        return;
    // states saved and not restored go first, so that the surface's count
    // tells whether anything else holds it
    for (auto it = g->saved.rbegin(); it != g->saved.rend(); ++it)
        state_free(*it);
    g->saved.clear();
    if (keepable(g)) {
        QOR_ASSERT_MAIN_THREAD();
        g->target->graphics = nullptr;   // the component's Graphics ends with its paint
        g->path.clear();
        // The path and its shape are reset together, so that the next user starts from a path that
        // a lone rectangle can mark as oneRectangle.
        g->pathShape = _jgraphics::Shape::empty;
        g->refcount = 1;
        s_spare_contexts[s_spare_count++] = g;
        return;
    }
    state_free(g->state);
    jgraphics_surface_destroy(g->target);
    delete g;
}

t_jsurface* jgraphics_get_target(t_jgraphics* g)
{
    return g ? g->target : nullptr;
}

t_jsurface* jgraphics_get_group_target(t_jgraphics* g)
{
    return g ? g->state->surface : nullptr;
}

// ---- States ------------------------------------------------------------------

void jgraphics_save(t_jgraphics* g)
{
    // The copy goes on the stack and the current state stays in use, so pointers to g->state
    // remain valid across a save but not across a restore. The current path is not part of the
    // state and is not saved. The toolkit's own state is pushed alongside, to keep the two stacks
    // level.
    g->saved.push_back(state_copy(g->state));
    if (juce::Graphics* jg = gfx(g))
        jg->saveState();
}

void jgraphics_restore(t_jgraphics* g)
{
    if (g->saved.empty())
        return;
    t_jgraphics_state* back = g->saved.back();
    g->saved.pop_back();
    state_free(g->state);
    // The saved state must be back in place before gfx is asked for the Graphics. After a group,
    // the saveState call was made on the outer surface, and the state just freed pointed at the
    // group's surface; the restore has to reach the outer one.
    g->state = back;
    if (juce::Graphics* jg = gfx(g))
        jg->restoreState();
}

// ---- User matrix ---------------------------------------------------------------

void jgraphics_translate(t_jgraphics* g, double tx, double ty)
{
    t_jgraphics_state* st = g->state;
    // The new step goes in front of the existing matrix, so it acts on the caller's coordinates
    // first, and its opposite goes behind the inverse. After a scale of 2, translating by 10 takes
    // x = 1 to 11 and then 22; the inverse takes 22 to 11 and then 1. Scale and rotate follow the
    // same pattern, which avoids inverting the matrix each time.
    set_user(g, AffineTransform::translation((float)tx, (float)ty).followedBy(st->userMatrix),
             st->inverseUserMatrix.followedBy(AffineTransform::translation((float)-tx, (float)-ty)));
}

void jgraphics_scale(t_jgraphics* g, double sx, double sy)
{
    t_jgraphics_state* st = g->state;
    set_user(g, AffineTransform::scale((float)sx, (float)sy).followedBy(st->userMatrix),
             st->inverseUserMatrix.followedBy(AffineTransform::scale((float)(1.0 / sx), (float)(1.0 / sy))));
}

void jgraphics_rotate(t_jgraphics* g, double angle)
{
    t_jgraphics_state* st = g->state;
    set_user(g, AffineTransform::rotation((float)angle).followedBy(st->userMatrix),
             st->inverseUserMatrix.followedBy(AffineTransform::rotation((float)-angle)));
}

void jgraphics_transform(t_jgraphics* g, const t_jmatrix* m)
{
    if (!m)
        return;
    AffineTransform user = jgraphics_transform_from_matrix(m).followedBy(g->state->userMatrix);
    // An arbitrary matrix has no simple opposite to append, so here the inverse is worked out from
    // the combined result.
    set_user(g, user, user.inverted());
}

void jgraphics_set_matrix(t_jgraphics* g, const t_jmatrix* m)
{
    if (!m)
        return;
    AffineTransform user = jgraphics_transform_from_matrix(m);
    set_user(g, user, user.inverted());
}

void jgraphics_identity_matrix(t_jgraphics* g)
{
    set_user(g, AffineTransform(), AffineTransform());
}

void jgraphics_get_matrix(t_jgraphics* g, t_jmatrix* m)
{
    if (m)
        jgraphics_matrix_from_transform(g->state->userMatrix, m);
}

void jgraphics_user_to_device(t_jgraphics* g, double* x, double* y)
{
    if (!x || !y)
        return;
    // Device space here means the space of the current path: the base matrix, and with it any
    // zoom, is not included.
    Point<float> p = mapPoint(g->state->userMatrix, *x, *y);
    *x = p.x;
    *y = p.y;
}

void jgraphics_device_to_user(t_jgraphics* g, double* x, double* y)
{
    if (!x || !y)
        return;
    Point<float> p = mapPoint(g->state->inverseUserMatrix, *x, *y);
    *x = p.x;
    *y = p.y;
}

// ---- Stroke and fill settings ---------------------------------------------------

void jgraphics_set_fill_rule(t_jgraphics* g, t_jgraphics_fill_rule rule) { g->state->fillRule = (int32_t)rule; }
t_jgraphics_fill_rule jgraphics_get_fill_rule(t_jgraphics* g) { return (t_jgraphics_fill_rule)g->state->fillRule; }
void jgraphics_set_line_cap(t_jgraphics* g, t_jgraphics_line_cap cap) { g->state->lineCap = (int32_t)cap; }
t_jgraphics_line_cap jgraphics_get_line_cap(t_jgraphics* g) { return (t_jgraphics_line_cap)g->state->lineCap; }
void jgraphics_set_line_join(t_jgraphics* g, t_jgraphics_line_join join) { g->state->lineJoin = (int32_t)join; }
t_jgraphics_line_join jgraphics_get_line_join(t_jgraphics* g) { return (t_jgraphics_line_join)g->state->lineJoin; }
void jgraphics_set_line_width(t_jgraphics* g, double width) { g->state->lineWidth = width; }
double jgraphics_get_line_width(t_jgraphics* g) { return g->state->lineWidth; }

// The array is copied and narrowed to float, so the caller keeps its own. A null array or a count
// below 1 clears the pattern, and stroke_impl then draws solid lines.
void jgraphics_set_dash(t_jgraphics* g, double* dashes, int numdashes, double offset)
{
    t_jgraphics_state* st = g->state;
    delete[] st->dashes;
    st->dashes = nullptr;
    st->dashCount = 0;
    if (numdashes > 0 && dashes) {
        st->dashes = new float[(size_t)numdashes];
        for (int i = 0; i < numdashes; ++i)
            st->dashes[i] = (float)dashes[i];
        st->dashCount = numdashes;
    }
    st->dashOffset = offset;
}

// ---- Source ---------------------------------------------------------------------

void jgraphics_set_source(t_jgraphics* g, t_jpattern* p)
{
    t_jgraphics_state* st = g->state;
    // Setting the source already held must stop here: drop_source could release the last reference
    // before the new one is taken. It also means that the pattern keeps the user matrix of the
    // first call.
    if (p == st->source)
        return;
    drop_source(g);
    if (p) {
        st->source = jgraphics_pattern_reference(p);
        st->patternSpaceMatrix = st->userMatrix;
    }
}

void jgraphics_set_source_rgba(t_jgraphics* g, double r, double gr, double b, double a)
{
    t_jgraphics_state* st = g->state;
    const double* ct = st->colorTransform;
    // The colour transform acts when a colour is set, not when it is drawn, so changing it later
    // leaves the present colour alone. With a red factor of 0.5 and offset of 0.25, a red of 0.8
    // becomes 0.65.
    r = r * ct[0] + ct[1];
    gr = gr * ct[2] + ct[3];
    b = b * ct[4] + ct[5];
    a = a * ct[6] + ct[7];
    // The direct calls draw in this colour rather than through the source, so it is kept in step
    // with the solid source. Setting a pattern with jgraphics_set_source does not change it.
    st->colour = juce_color_from_doubles(r, gr, b, a);
    // The state's own solid source takes the colour in place: every later fill
    // sets the fill from it, so this is the same as replacing it.
    if (jgraphics_pattern_reset_solid(st->source, r, gr, b, a, st->colour))
        return;
    drop_source(g);
    st->source = jgraphics_pattern_create_rgba(r, gr, b, a);
}

void jgraphics_set_source_rgb(t_jgraphics* g, double r, double gr, double b)
{
    jgraphics_set_source_rgba(g, r, gr, b, 1.0);
}

void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* c)
{
    if (!g || !c)
        return;
    jgraphics_set_source_rgba(g, c->red, c->green, c->blue, c->alpha);
}

// Factors multiply up over successive calls and the offsets are not scaled with them, so mixing
// calls to this and jgraphics_translate_source_rgba gives the same transform in either order.
void jgraphics_scale_source_rgba(t_jgraphics* g, double r, double gr, double b, double a)
{
    double* ct = g->state->colorTransform;
    ct[0] *= r;
    ct[2] *= gr;
    ct[4] *= b;
    ct[6] *= a;
}

void jgraphics_translate_source_rgba(t_jgraphics* g, double r, double gr, double b, double a)
{
    double* ct = g->state->colorTransform;
    ct[1] += r;
    ct[3] += gr;
    ct[5] += b;
    ct[7] += a;
}

// ---- Drawing the current path --------------------------------------------------------

void jgraphics_fill_preserve_with_alpha(t_jgraphics* g, double alpha) { fill_impl(g, alpha); }
void jgraphics_fill_preserve(t_jgraphics* g) { fill_impl(g, 1.0); }

// The shape is reset along with the path. A stale oneRectangle mark would make fill_impl fill the
// bounds of whatever path came next.
void jgraphics_fill(t_jgraphics* g)
{
    fill_impl(g, 1.0);
    g->path.clear();
    g->pathShape = _jgraphics::Shape::empty;
}

void jgraphics_fill_with_alpha(t_jgraphics* g, double alpha)
{
    fill_impl(g, alpha);
    g->path.clear();
    g->pathShape = _jgraphics::Shape::empty;
}

void jgraphics_stroke_preserve_with_alpha(t_jgraphics* g, double alpha) { stroke_impl(g, alpha); }
void jgraphics_stroke_preserve(t_jgraphics* g) { stroke_impl(g, 1.0); }

void jgraphics_stroke(t_jgraphics* g)
{
    stroke_impl(g, 1.0);
    g->path.clear();
    g->pathShape = _jgraphics::Shape::empty;
}

void jgraphics_paint_with_alpha(t_jgraphics* g, double alpha)
{
    juce::Graphics* jg = gfx(g);
    if (!jg)
        return;
    jgraphics_apply_source_fill(g, *jg, alpha);
    // Fills the whole clip region; the current path is neither used nor cleared.
    jg->fillAll();
}

void jgraphics_paint(t_jgraphics* g) { jgraphics_paint_with_alpha(g, 1.0); }

// ---- Questions about the current path -----------------------------------------------

void jgraphics_fill_extents(t_jgraphics* g, double* x1, double* y1, double* x2, double* y2)
{
    if (!x1 || !y1 || !x2 || !y2)
        return;
    // The extremes start inside out, so the first segment replaces them. An empty path leaves them
    // so: under an identity user matrix x1 comes out as 1e9 and x2 as -1e9, and a first corner
    // greater than the second means there was nothing to measure.
    float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
    // Walking the flattened segments measures the curve itself; the control points of a curve can
    // lie well outside it.
    juce::PathFlatteningIterator it(g->path, AffineTransform(), juce::Path::defaultToleranceForMeasurement);
    while (it.next()) {
        minx = std::min({minx, it.x1, it.x2});
        miny = std::min({miny, it.y1, it.y2});
        maxx = std::max({maxx, it.x1, it.x2});
        maxy = std::max({maxy, it.y1, it.y2});
    }
    float ex = (maxx - minx) + minx;
    float ey = (maxy - miny) + miny;
    Point<float> a = mapPoint(g->state->inverseUserMatrix, minx, miny);
    Point<float> b = mapPoint(g->state->inverseUserMatrix, ex, ey);
    *x1 = a.x;
    *y1 = a.y;
    *x2 = b.x;
    *y2 = b.y;
}

int jgraphics_in_fill(t_jgraphics* g, double x, double y)
{
    // The point is taken into the path's space by the user matrix rather than the path being taken
    // back, so no inverse is needed.
    return g->path.contains(mapPoint(g->state->userMatrix, x, y), 1.0f) ? 1 : 0;
}

int jgraphics_path_intersects_line(t_jgraphics* g, double x1, double y1, double x2, double y2)
{
    juce::Line<float> line(mapPoint(g->state->userMatrix, x1, y1), mapPoint(g->state->userMatrix, x2, y2));
    return g->path.intersectsLine(line, 1.0f) ? 1 : 0;
}

// ---- Groups ------------------------------------------------------------------------

void jgraphics_push_group(t_jgraphics* g)
{
    // Saving first leaves the outer surface and the toolkit state of its Graphics on the stack,
    // where jgraphics_restore finds them when the group is popped.
    jgraphics_save(g);
    t_jsurface* target = g->target;
    double W = target->width, H = target->height;
    if (target->image.isValid() && W == 0 && H == 0) {
        // Contexts over an image record no size: a group takes the image's size.
        W = target->image.getWidth();
        H = target->image.getHeight();
    }
    const AffineTransform& m = g->state->baseMatrix;
    // The group's size is the target's far corner taken through the base matrix, and at least 1
    // each way. A target of 100 by 50 under a zoom of 2 needs 200 by 100 pixels, because the state
    // keeps its base matrix and drawing into the group is zoomed as well.
    int gw = jgraphics_pix(std::max(1.0, (double)m.mat00 * W + (double)m.mat01 * H + (double)m.mat02));
    int gh = jgraphics_pix(std::max(1.0, (double)m.mat10 * W + (double)m.mat11 * H + (double)m.mat12));
    juce::Graphics* old = gfx(g);
    t_jsurface* group = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, gw, gh);
    if (!group)
        return;
    juce::Graphics* ng = jgraphics_surface_graphics(group);
    // A new Graphics starts with its own default font, so text in the group would otherwise not
    // match the font in use outside.
    if (old && ng)
        ng->setFont(old->getCurrentFont());
    // This gives up the current state's reference to the outer surface, while the saved state
    // still holds its own. The reference that came with the new group passes to the current state.
    jgraphics_surface_destroy(g->state->surface);
    g->state->surface = group;
}

t_jpattern* jgraphics_pop_group(t_jgraphics* g)
{
    // The pattern has to be made before the restore, which frees the state holding the group's
    // surface.
    t_jpattern* p = jgraphics_pattern_create_for_surface(g->state->surface);
    jgraphics_restore(g);
    if (p)
        p->matrix = g->state->userMatrix;
    return p;
}

void jgraphics_pop_group_to_source(t_jgraphics* g)
{
    t_jpattern* p = jgraphics_pop_group(g);
    if (!p)
        return;
    // jgraphics_set_source takes its own reference, so the one returned by jgraphics_pop_group is
    // released afterwards and the state is left as the holder.
    jgraphics_set_source(g, p);
    jgraphics_pattern_destroy(p);
}

t_jsurface* jgraphics_pop_group_surface(t_jgraphics* g)
{
    // The extra reference keeps the surface alive when the restore frees the group's state; it
    // passes to the caller, who has to release it.
    t_jsurface* s = jgraphics_surface_reference(g->state->surface);
    jgraphics_restore(g);
    return s;
}

// ---- Direct drawing ------------------------------------------------------------------

void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2, double linewidth)
{
    juce::Graphics* jg = gfx(g);
    if (!jg)
        return;
    AffineTransform t = g->state->userMatrix.followedBy(g->state->baseMatrix);
    Point<float> a = mapPoint(t, x1, y1), b = mapPoint(t, x2, y2);
    // The width is measured as the horizontal shift of a point moved by linewidth both ways, so it
    // follows the matrix: under a plain scale of 2, a width of 3 becomes 6.
    float thickness = mapPoint(t, x1 + linewidth, y1 + linewidth).x - a.x;
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
        !std::isfinite(thickness))
        return;
    jg->setColour(g->state->colour);
    jg->drawLine(a.x, a.y, b.x, b.y, thickness);
}

void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double w, double h, double border)
{
    juce::Graphics* jg = gfx(g);
    if (!jg)
        return;
    AffineTransform t = g->state->userMatrix.followedBy(g->state->baseMatrix);
    Point<float> p = mapPoint(t, x, y), q = mapPoint(t, x + w, y + h);
    // Position, size and border are each converted to whole pixels by themselves. The size comes
    // from the unrounded corners, not from the difference of two rounded ones.
    int thickness = jgraphics_pix((double)mapPoint(t, x + border, y + border).x - p.x);
    jg->setColour(g->state->colour);
    jg->drawRect(jgraphics_pix(p.x), jgraphics_pix(p.y), jgraphics_pix((double)q.x - p.x),
                 jgraphics_pix((double)q.y - p.y), thickness);
}

void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double w, double h)
{
    juce::Graphics* jg = gfx(g);
    if (!jg)
        return;
    const t_jgraphics_state* st = g->state;
    Point<float> p, q;
    // With both matrices at identity the mapping would return the same floats, so the shortcut
    // just saves the matrix product.
    if (isIdentity(st->userMatrix) && isIdentity(st->baseMatrix)) {
        p = {(float)x, (float)y};
        q = {(float)(x + w), (float)(y + h)};
    } else {
        AffineTransform t = st->userMatrix.followedBy(st->baseMatrix);
        p = mapPoint(t, x, y);
        q = mapPoint(t, x + w, y + h);
    }
    jg->setColour(st->colour);
    jg->fillRect(jgraphics_pix(p.x), jgraphics_pix(p.y), jgraphics_pix((double)q.x - p.x),
                 jgraphics_pix((double)q.y - p.y));
}

void jgraphics_diagonal_line_fill(t_jgraphics* g, double spacing, double x, double y, double w, double h)
{
    (void)x;
    if (w == 0 || h == 0)
        return;   // the hatch is drawn in a system scaled by the width; nothing to hatch
    jgraphics_save(g);
    jgraphics_scale(g, w, w);
    jgraphics_set_line_width(g, spacing / w);
    // Everything is now in units of the width. For w = 100, h = 50 and spacing 5: q is 0.5, limit
    // is 4 and step is 0.125, which gives 32 stripes, each running 0.5 left and 0.5 down, with a
    // line width of 0.05 that the scale brings back to 5.
    double q = h / w;
    double limit = std::max(2.0 * w / h, 2.0 * h / w);
    double step = 2.5 * (spacing / w);
    if (limit > 0 && step > 0 && limit / step <= kMaxHatchStripes) {
        for (double p = 0; p < limit; p += step) {
            jgraphics_move_to(g, p, y);
            jgraphics_line_to(g, p - q, y + q);
            jgraphics_stroke(g);
        }
    }
    jgraphics_restore(g);
}

// ---- Building the current path --------------------------------------------------------

void jgraphics_new_path(t_jgraphics* g)
{
    g->path.clear();
    g->pathShape = _jgraphics::Shape::empty;
}

// Points are mapped as they are added, so a later change of the user matrix affects the points
// that follow and not those already in the path.
void jgraphics_move_to(t_jgraphics* g, double x, double y)
{
    jgraphics_edit_path(g).startNewSubPath(mapPoint(g->state->userMatrix, x, y));
}

void jgraphics_line_to(t_jgraphics* g, double x, double y)
{
    jgraphics_edit_path(g).lineTo(mapPoint(g->state->userMatrix, x, y));
}

void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3)
{
    const AffineTransform& u = g->state->userMatrix;
    jgraphics_edit_path(g).cubicTo(mapPoint(u, x1, y1), mapPoint(u, x2, y2), mapPoint(u, x3, y3));
}

// The current point is taken back to user space before the offset is added, so the offset is in
// user units and turns and scales with the matrix.
void jgraphics_rel_move_to(t_jgraphics* g, double x, double y)
{
    Point<float> c = current_user_point(g);
    jgraphics_move_to(g, c.x + x, c.y + y);
}

void jgraphics_rel_line_to(t_jgraphics* g, double x, double y)
{
    Point<float> c = current_user_point(g);
    jgraphics_line_to(g, c.x + x, c.y + y);
}

void jgraphics_rel_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3)
{
    Point<float> c = current_user_point(g);
    jgraphics_curve_to(g, c.x + x1, c.y + y1, c.x + x2, c.y + y2, c.x + x3, c.y + y3);
}

void jgraphics_close_path(t_jgraphics* g) { jgraphics_edit_path(g).closeSubPath(); }

void jgraphics_get_current_point(t_jgraphics* g, double* x, double* y)
{
    if (!x || !y)
        return;
    Point<float> c = current_user_point(g);
    *x = c.x;
    *y = c.y;
}

// Angles run forward from a1 to a2, with a2 raised by whole turns until it is not below a1. From
// 3pi/2 to 0, the difference is 0.75 of a turn, which rounds up to 1, so a2 becomes 2pi and the
// arc is a quarter turn. A sweep of more than one turn is cut to exactly one.
void jgraphics_arc(t_jgraphics* g, double xc, double yc, double r, double a1, double a2)
{
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return;
    if (a1 > a2)
        a2 += std::ceil((a1 - a2) / kTwoPi) * kTwoPi;   // the same as adding 2pi while a1 > a2
    while (a1 > a2)
        a2 += kTwoPi;
    if (a2 - a1 > kTwoPi)
        a2 = a1 + kTwoPi;
    // The caller's angles start at the positive x axis, while the toolkit's start at the top of
    // the ellipse, a quarter turn earlier; hence the added half pi.
    add_arc(g, xc - r, yc - r, 2 * r, 2 * r, a1 + kHalfPi, a2 + kHalfPi);
}

// The mirror of jgraphics_arc: a2 is lowered until it is not above a1, so the arc runs backwards.
// From 0 to pi/2 it becomes 0 to -3pi/2, the long way round.
void jgraphics_arc_negative(t_jgraphics* g, double xc, double yc, double r, double a1, double a2)
{
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return;
    if (a1 < a2)
        a2 -= std::ceil((a2 - a1) / kTwoPi) * kTwoPi;
    while (a1 < a2)
        a2 -= kTwoPi;
    if (a1 - a2 > kTwoPi)
        a2 = a1 - kTwoPi;
    add_arc(g, xc - r, yc - r, 2 * r, 2 * r, a1 + kHalfPi, a2 + kHalfPi);
}

// Like jgraphics_arc but with a radius for each axis. The angle is the ellipse's parameter, not
// the direction seen from the centre: with radii 20 and 10, pi/4 gives the offset (14.1, 7.1),
// which is not on the diagonal.
void jgraphics_ovalarc(t_jgraphics* g, double xc, double yc, double rx, double ry, double a1, double a2)
{
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return;
    if (a1 > a2)
        a2 += std::ceil((a1 - a2) / kTwoPi) * kTwoPi;
    while (a1 > a2)
        a2 += kTwoPi;
    if (a2 - a1 > kTwoPi)
        a2 = a1 + kTwoPi;
    add_arc(g, xc - rx, yc - ry, 2 * rx, 2 * ry, a1 + kHalfPi, a2 + kHalfPi);
}

void jgraphics_rectangle(t_jgraphics* g, double x, double y, double w, double h)
{
    const AffineTransform& u = g->state->userMatrix;
    if (u.mat01 == 0 && u.mat10 == 0) {
        // The same points, in the same order, as the toolkit's rectangle mapped
        // through the user matrix, without a temporary path.
        float x1 = (float)x, y1 = (float)y, x2 = x1 + (float)w, y2 = y1 + (float)h;
        // A negative size is turned round so that the corners keep their order: x = 10 with w = -4
        // gives edges 6 and 10.
        if ((float)w < 0)
            std::swap(x1, x2);
        if ((float)h < 0)
            std::swap(y1, y2);
        Point<float> a = mapPoint(u, x1, y2), b = mapPoint(u, x1, y1), c = mapPoint(u, x2, y1), d = mapPoint(u, x2, y2);
        // Read before the path is touched. Just a rectangle added to an empty path may be marked
        // oneRectangle, since fill_impl then draws the bounds and would lose the shape of anything
        // else in the path.
        const bool alone = g->pathShape == _jgraphics::Shape::empty;
        g->path.startNewSubPath(a);
        g->path.lineTo(b);
        g->path.lineTo(c);
        g->path.lineTo(d);
        g->path.closeSubPath();
        g->pathShape = alone ? _jgraphics::Shape::oneRectangle : _jgraphics::Shape::unknown;
        return;
    }
    Path p;
    p.addRectangle((float)x, (float)y, (float)w, (float)h);
    jgraphics_edit_path(g).addPath(p, g->state->userMatrix);
}

void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double w, double h, double ow, double oh)
{
    float fx = (float)x, fy = (float)y, fw = (float)w, fh = (float)h;
    // ow and oh are the full width and height of the corner ellipse, not radii, and are held
    // between 0 and the rectangle's size. With w = 100 and ow = 20 the top edge ends at x + 90,
    // and the corner's box starts at x + 80.
    float cw = (float)std::max(0.0, std::min(w, ow));
    float ch = (float)std::max(0.0, std::min(h, oh));
    bool corners = cw > 0 && ch > 0;
    const float pi = (float)(kTwoPi / 2);
    Path p;
    p.startNewSubPath(fx, fy + ch / 2);
    if (corners)
        p.addArc(fx, fy, cw, ch, 3 * pi / 2, 2 * pi, false);
    // When the corners take up the whole edge, the arcs already meet and the straight piece is
    // left out.
    if (fw - cw > 0)
        p.lineTo(fx + fw - cw / 2, fy);
    if (corners)
        p.addArc(fx + fw - cw, fy, cw, ch, 0, pi / 2, false);
    if (fh - ch > 0)
        p.lineTo(fx + fw, fy + fh - ch / 2);
    if (corners)
        p.addArc(fx + fw - cw, fy + fh - ch, cw, ch, pi / 2, pi, false);
    if (fw - cw > 0)
        p.lineTo(fx + cw / 2, fy + fh);
    if (corners)
        p.addArc(fx, fy + fh - ch, cw, ch, pi, 3 * pi / 2, false);
    p.closeSubPath();
    jgraphics_edit_path(g).addPath(p, g->state->userMatrix);
}

void jgraphics_ellipse(t_jgraphics* g, double x, double y, double w, double h)
{
    Path p;
    p.addEllipse((float)x, (float)y, (float)w, (float)h);
    jgraphics_edit_path(g).addPath(p, g->state->userMatrix);
}

void jgraphics_oval(t_jgraphics* g, double x, double y, double w, double h)
{
    jgraphics_edit_path(g).startNewSubPath((float)(x + w / 2), (float)y);
    jgraphics_edit_path(g).addArc((float)x, (float)y, (float)w, (float)h, 0.0f, (float)kTwoPi, true);
    jgraphics_edit_path(g).closeSubPath();
}

void jgraphics_bubble(t_jgraphics* g, double bodyx, double bodyy, double bodywidth, double bodyheight,
                      double cornersize, double arrowtipx, double arrowtipy, int whichside, double arrowedgeprop,
                      double arrowwidth)
{
    // A rounded body with a triangular arrow on one side (0 top, 1 left, 2 bottom,
    // 3 right) whose base sits at a proportion along the straight part of that edge.
    float x = (float)bodyx, y = (float)bodyy, w = (float)bodywidth, h = (float)bodyheight;
    // Written as a negated test so that a size that is not a number is turned away as well as one
    // that is too small.
    if (!(w > 1.0f && h > 1.0f))
        return;
    // At most half the shorter side, so the corners on one edge cannot overlap.
    float cs = std::min({(float)cornersize, w * 0.5f, h * 0.5f});
    cs = std::max(cs, 0.0f);
    float cs2 = 2 * cs;
    float tipX = (float)arrowtipx, tipY = (float)arrowtipy;
    float prop = juce::jlimit(0.0f, 1.0f, (float)arrowedgeprop);
    const float pi = (float)(kTwoPi / 2);
    // Places the arrow's base on the part of the edge between the corners, never wider than that
    // part. For an edge of 100, corners of 10, an arrow width of 20 and a proportion of 0.5: free
    // is 80, halfWidth is 10 and start is 40, so the base runs from 40 to 60.
    auto arrowBase = [&](float edgeLength, float& start, float& halfWidth) {
        float free = std::max(0.0f, edgeLength - cs2);
        halfWidth = std::min(std::max(0.0f, (float)arrowwidth), free) * 0.5f;
        start = cs + (free - 2 * halfWidth) * prop;
    };
    Path p;
    p.startNewSubPath(x + cs, y);
    float s, hw;
    if (whichside == 0) {
        arrowBase(w, s, hw);
        p.lineTo(x + s, y);
        p.lineTo(tipX, tipY);
        p.lineTo(x + s + 2 * hw, y);
    }
    p.lineTo(x + w - cs, y);
    if (cs > 0)
        p.addArc(x + w - cs2, y, cs2, cs2, 0, pi / 2);
    if (whichside == 3) {
        arrowBase(h, s, hw);
        p.lineTo(x + w, y + s);
        p.lineTo(tipX, tipY);
        p.lineTo(x + w, y + s + 2 * hw);
    }
    p.lineTo(x + w, y + h - cs);
    if (cs > 0)
        p.addArc(x + w - cs2, y + h - cs2, cs2, cs2, pi / 2, pi);
    // The outline runs clockwise, so the bottom edge is walked from right to left and the left
    // edge from bottom to top. On those sides the proportion is therefore counted from the right
    // end and from the bottom end.
    if (whichside == 2) {
        arrowBase(w, s, hw);
        p.lineTo(x + w - s, y + h);
        p.lineTo(tipX, tipY);
        p.lineTo(x + w - s - 2 * hw, y + h);
    }
    p.lineTo(x + cs, y + h);
    if (cs > 0)
        p.addArc(x, y + h - cs2, cs2, cs2, pi, pi * 1.5f);
    if (whichside == 1) {
        arrowBase(h, s, hw);
        p.lineTo(x, y + h - s);
        p.lineTo(tipX, tipY);
        p.lineTo(x, y + h - s - 2 * hw);
    }
    p.lineTo(x, y + cs);
    if (cs > 0)
        p.addArc(x, y, cs2, cs2, pi * 1.5f, pi * 2.0f - 0.001f);
    p.closeSubPath();
    jgraphics_edit_path(g).addPath(p, g->state->userMatrix);
}

// The handle's points go through the current user matrix. A path from jgraphics_copy_path already
// includes the user matrix it was built under, so appending it under a matrix other than the
// identity transforms it again.
void jgraphics_append_path(t_jgraphics* g, t_jpath* path)
{
    if (path)
        jgraphics_edit_path(g).addPath(*reinterpret_cast<Path*>(path), g->state->userMatrix);
}

// The caller owns the copy and frees it with jgraphics_path_destroy. A handle is a toolkit Path
// behind an opaque type, which is why the functions below can cast it directly.
t_jpath* jgraphics_copy_path(t_jgraphics* g)
{
    return reinterpret_cast<t_jpath*>(new Path(g->path));
}

void jgraphics_path_roundcorners(t_jgraphics* g, double cornerradius)
{
    // The radius applies to the path as stored, after the user matrix, so it does not scale with
    // that matrix.
    jgraphics_edit_path(g) = g->path.createPathWithRoundedCorners((float)cornerradius);
}

// ---- Path handles ----------------------------------------------------------------------

juce::Path* jgraphics_juce_path_from_path(t_jpath* p)
{
    return reinterpret_cast<Path*>(p);
}

void jgraphics_path_destroy(t_jpath* path)
{
    delete reinterpret_cast<Path*>(path);
}

t_jpath* jgraphics_path_createstroked(t_jpath* p, double thickness, t_jgraphics_line_join join,
                                      t_jgraphics_line_cap cap)
{
    // The result is a new handle for the caller to free, even when p is null, in which case the
    // path is empty. The source path is not changed.
    auto* out = new Path;
    if (p) {
        juce::PathStrokeType::JointStyle j = join == 0   ? juce::PathStrokeType::mitered
                                             : join == 1 ? juce::PathStrokeType::curved
                                                         : juce::PathStrokeType::beveled;
        juce::PathStrokeType::EndCapStyle c = cap == 0   ? juce::PathStrokeType::butt
                                              : cap == 1 ? juce::PathStrokeType::rounded
                                                         : juce::PathStrokeType::square;
        juce::PathStrokeType((float)thickness, j, c)
            .createStrokedPath(*out, *reinterpret_cast<Path*>(p), AffineTransform(), 4.0f);
    }
    return reinterpret_cast<t_jpath*>(out);
}

int jgraphics_path_intersectsline(t_jpath* p, double x1, double y1, double x2, double y2)
{
    if (!p)
        return 0;
    juce::Line<float> line((float)x1, (float)y1, (float)x2, (float)y2);
    return reinterpret_cast<Path*>(p)->intersectsLine(line, 1.0f) ? 1 : 0;
}

// Returns the distance from (x, y) to the nearest point on the path; nx and ny may be null on
// their own. For a null path the result is 0 and the outputs are left untouched, so 0 alone does
// not tell a point on the path from a missing path.
double jgraphics_path_getnearestpoint(t_jpath* p, double x, double y, double* nx, double* ny)
{
    if (!p)
        return 0;
    Point<float> target((float)x, (float)y), nearest;
    reinterpret_cast<Path*>(p)->getNearestPoint(target, nearest);
    if (nx)
        *nx = nearest.x;
    if (ny)
        *ny = nearest.y;
    return std::hypot((double)nearest.x - x, (double)nearest.y - y);
}

void jgraphics_path_getpointalongpath(t_jpath* p, double distance, double* x, double* y)
{
    // On a null argument the outputs keep their old values, so a caller should set them
    // beforehand.
    if (!p || !x || !y)
        return;
    Point<float> pt = reinterpret_cast<Path*>(p)->getPointAlongPath((float)distance);
    *x = pt.x;
    *y = pt.y;
}

double jgraphics_path_getlength(t_jpath* p)
{
    return p ? reinterpret_cast<Path*>(p)->getLength() : 0.0;
}
