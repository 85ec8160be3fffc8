// Patterns: solid colours, linear and radial gradients and repeated images,
// each with its own matrix, handed to the toolkit as fills positioned by the
// context that uses them; and the shared checkerboard pattern.
// One thread at a time per pattern; the shared pattern is built on the main thread.
#include "core/files/filekind.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"

#include "qor/qor_legacy.h"

using juce::AffineTransform;

namespace {

// Exact comparison of all six coefficients, with no tolerance: the smallest change counts as a
// different placement, and a coefficient that is not a number never matches, which forces a
// rebuild.
bool same_transform(const AffineTransform& a, const AffineTransform& b)
{
    return a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat02 == b.mat02 && a.mat10 == b.mat10 &&
           a.mat11 == b.mat11 && a.mat12 == b.mat12;
}

// Ignores the positioning matrix, since a flat colour looks the same wherever it is placed. The
// components stay as the doubles given, and clamping happens only when a fill is built.
class SolidPattern final : public _jpattern {
public:
    SolidPattern(double r, double g, double b, double a) : red(r), green(g), blue(b), alpha(a)
    {
        extend = 0;
    }
    int getType() const override { return 0; }
    const juce::FillType& getFillType(const AffineTransform&, double opacity) override
    {
        // The fill depends only on the opacity: keep it while that is unchanged.
        if (!cachedFill || cachedAlpha != opacity) {
            // An alpha of 0.5 converts to 128, and an opacity of 0.5 then brings it to 64. An
            // opacity of 1 or more leaves the colour as converted.
            juce::Colour c = juce_color_from_doubles(red, green, blue, alpha);
            if (opacity < 1)
                c = c.withMultipliedAlpha((float)opacity);
            if (cachedFill)
                *cachedFill = juce::FillType(c);
            else
                cachedFill = std::make_unique<juce::FillType>(c);
            cachedAlpha = opacity;
        }
        return *cachedFill;
    }
    // Primes the cache with the colour the caller has already converted. That colour must match
    // the four doubles, because a later use at another opacity converts from them again.
    void reset(double r, double g, double b, double a, juce::Colour converted)
    {
        red = r;
        green = g;
        blue = b;
        alpha = a;
        if (cachedFill)
            *cachedFill = juce::FillType(converted);
        else
            cachedFill = std::make_unique<juce::FillType>(converted);
        // Marks the fill as the one for full opacity, so the next request at 1 returns it without
        // a conversion.
        cachedAlpha = 1.0;
    }
    double red, green, blue, alpha;

private:
    double cachedAlpha = -1;
};

// Starts without colour stops; they arrive through jgraphics_pattern_add_color_stop_rgba. Unlike
// the other two kinds, it builds a new fill on every request.
class GradientPattern final : public _jpattern {
public:
    GradientPattern(double x1, double y1, double x2, double y2, bool isRadial, double r1 = 0, double r2 = 0)
        : gradient(), radius1((float)r1), radius2((float)r2)
    {
        gradient.point1 = {(float)x1, (float)y1};
        gradient.point2 = {(float)x2, (float)y2};
        gradient.isRadial = isRadial;
        extend = 3;
    }
    int getType() const override { return gradient.isRadial ? 3 : 2; }
    const juce::FillType& getFillType(const AffineTransform& P, double opacity) override
    {
        juce::FillType f(gradient);
        // The pattern matrix leads from user space into pattern space, so its inverse places the
        // gradient in user space before P carries it on.
        f.transform = matrix.inverted().followedBy(P);
        if (opacity < 1)
            f.setOpacity(f.getOpacity() * (float)opacity);
        // Replacing the stored fill destroys the previous one, so a reference returned earlier
        // must not be used after another call.
        cachedFill = std::make_unique<juce::FillType>(f);
        return *cachedFill;
    }
    juce::ColourGradient gradient;
    double radius1, radius2;
};

class ImagePattern final : public _jpattern {
public:
    // Takes a reference on the surface, which the destructor gives back. A null surface leaves the
    // image null.
    explicit ImagePattern(t_jsurface* s) : surface(jgraphics_surface_reference(s))
    {
        // Copying a toolkit image copies a handle to the same pixels, not the pixels themselves.
        if (s)
            image = s->image;
        extend = 0;
    }
    ~ImagePattern() override { jgraphics_surface_destroy(surface); }
    int getType() const override { return 1; }
    const juce::FillType& getFillType(const AffineTransform& P, double opacity) override
    {
        // The key covers opacity and P but not the pattern's own matrix, so whoever changes that
        // matrix must drop cachedFill, as the matrix setters below do.
        if (!cachedFill || cachedAlpha != opacity || !same_transform(cachedP, P)) {
            // The offset is applied last, so it counts in the units P leads to and is not scaled
            // or turned by P.
            AffineTransform t =
                matrix.inverted().followedBy(P).followedBy(AffineTransform::translation((float)offsetX, (float)offsetY));
            auto f = std::make_unique<juce::FillType>(image, t);
            if (opacity < 1)
                f->setOpacity(f->getOpacity() * (float)opacity);
            cachedFill = std::move(f);
            cachedAlpha = opacity;
            cachedP = P;
        }
        return *cachedFill;
    }
    t_jsurface* surface;
    juce::Image image;
    double offsetX = 0, offsetY = 0;

private:
    double cachedAlpha = -1;
    AffineTransform cachedP;
};

t_jpattern* s_shared_patterns[1] = {nullptr};
t_jsurface* s_shared_surface = nullptr;

// Does its work once and returns at once after that, until jgraphics_pattern_shutdown clears the
// pointers.
void build_shared_patterns()
{
    if (s_shared_patterns[0])
        return;
    s_shared_surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Equal parity of x and y gives black, otherwise white: (0,0) and (1,1) are black,
            // (1,0) is white, so the squares are one pixel wide.
            const double v = ((x % 2) == (y % 2)) ? 0.0 : 1.0;
            jgraphics_image_surface_set_pixel(s_shared_surface, x, y, t_jrgba {v, v, v, 1});
        }
    // The pattern holds its own reference on the surface besides the one in s_shared_surface,
    // which is why shutdown releases both.
    s_shared_patterns[0] = jgraphics_pattern_create_for_surface(s_shared_surface);
}

}   // namespace

void jgraphics_pattern_shutdown(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_shared_patterns[0])
        jgraphics_pattern_destroy(s_shared_patterns[0]);
    s_shared_patterns[0] = nullptr;
    jgraphics_surface_destroy(s_shared_surface);
    s_shared_surface = nullptr;
}

bool jgraphics_pattern_reset_solid(t_jpattern* p, double r, double g, double b, double a, juce::Colour converted)
{
    // Type 0 is answered only by SolidPattern, which makes the cast below valid. A count other
    // than 1 means another holder would see its colour change.
    if (!p || p->refcount != 1 || p->getType() != 0)
        return false;
    static_cast<SolidPattern*>(p)->reset(r, g, b, a, converted);
    return true;
}

// Like the other create calls, returns a pattern with a count of 1 that the caller gives back
// through jgraphics_pattern_destroy.
t_jpattern* jgraphics_pattern_create_rgba(double r, double g, double b, double a)
{
    return new SolidPattern(r, g, b, a);
}

t_jpattern* jgraphics_pattern_create_linear(double x1, double y1, double x2, double y2)
{
    return new GradientPattern(x1, y1, x2, y2, false);
}

t_jpattern* jgraphics_pattern_create_radial(double cx1, double cy1, double r1, double cx2, double cy2, double r2)
{
    return new GradientPattern(cx1, cy1, cx2, cy2, true, r1, r2);
}

t_jpattern* jgraphics_pattern_create_for_surface(t_jsurface* surface)
{
    return new ImagePattern(surface);
}

t_jpattern* jgraphics_pattern_reference(t_jpattern* p)
{
    if (p)
        ++p->refcount;
    return p;
}

// Dropping the last reference deletes through the virtual destructor, so an image pattern also
// lets go of its surface.
void jgraphics_pattern_destroy(t_jpattern* p)
{
    if (p && --p->refcount <= 0)
        delete p;
}

t_jgraphics_pattern_type jgraphics_pattern_get_type(t_jpattern* p)
{
    return p ? (t_jgraphics_pattern_type)p->getType() : JGRAPHICS_PATTERN_TYPE_SOLID;
}

void jgraphics_pattern_set_extend(t_jpattern* p, t_jgraphics_extend extend)
{
    if (p)
        p->extend = (int32_t)extend;
}

t_jgraphics_extend jgraphics_pattern_get_extend(t_jpattern* p)
{
    return p ? (t_jgraphics_extend)p->extend : JGRAPHICS_EXTEND_NONE;
}

// The surface is lent without an added reference: a caller that keeps it beyond the pattern's life
// must take its own.
t_jsurface* jgraphics_pattern_get_surface(t_jpattern* p)
{
    if (!p || p->getType() != 1)
        return nullptr;
    return static_cast<ImagePattern*>(p)->surface;
}

void jgraphics_pattern_add_color_stop_rgba(t_jpattern* p, double offset, double r, double g, double b, double a)
{
    if (!p || (p->getType() != 2 && p->getType() != 3))
        return;
    // Types 2 and 3 are both GradientPattern, so one cast serves them. An offset outside 0 to 1
    // moves to the nearer end, 1.5 becoming 1.
    static_cast<GradientPattern*>(p)->gradient.addColour(juce::jlimit(0.0, 1.0, offset),
                                                         juce_color_from_doubles(r, g, b, a));
    p->cachedFill.reset();
}

void jgraphics_pattern_set_matrix(t_jpattern* p, const t_jmatrix* m)
{
    if (p && m) {
        p->matrix = jgraphics_transform_from_matrix(m);
        p->cachedFill.reset();
    }
}

void jgraphics_pattern_get_matrix(t_jpattern* p, t_jmatrix* m)
{
    if (p && m)
        jgraphics_matrix_from_transform(p->matrix, m);
}

void jgraphics_pattern_identity_matrix(t_jpattern* p)
{
    if (p) {
        p->matrix = AffineTransform();
        p->cachedFill.reset();
    }
}

// The new step acts after what the matrix already does, as in the scale and rotate calls. Scaling
// by 2 and then translating by 3 takes 1 to 5; the other order takes it to 8.
void jgraphics_pattern_translate(t_jpattern* p, double tx, double ty)
{
    if (p) {
        p->matrix = p->matrix.translated((float)tx, (float)ty);
        p->cachedFill.reset();
    }
}

void jgraphics_pattern_scale(t_jpattern* p, double sx, double sy)
{
    if (p) {
        p->matrix = p->matrix.scaled((float)sx, (float)sy);
        p->cachedFill.reset();
    }
}

// The angle is in radians.
void jgraphics_pattern_rotate(t_jpattern* p, double angle)
{
    if (p) {
        p->matrix = p->matrix.rotated((float)angle);
        p->cachedFill.reset();
    }
}

void jgraphics_set_source_surface(t_jgraphics* g, t_jsurface* surface, double x, double y)
{
    t_jpattern* p = jgraphics_pattern_create_for_surface(surface);
    // The signs are reversed because fills use the inverse matrix: for (10, 20) the matrix moves
    // by (-10, -20), and its inverse puts the image's corner at (10, 20).
    if (x != 0 || y != 0)
        jgraphics_pattern_translate(p, -x, -y);
    jgraphics_set_source(g, p);
    // Gives up the creation reference, so from here only a reference taken by the context keeps
    // the pattern alive.
    jgraphics_pattern_destroy(p);
}

// Any index but 0 leaves the context's source as it was.
void jgraphics_set_source_shared(t_jgraphics* g, long index)
{
    if (index != 0)
        return;   // the checker is the only shared pattern
    build_shared_patterns();
    jgraphics_set_source(g, s_shared_patterns[0]);
}

namespace {
void* shutdown_task(void*)
{
    jgraphics_shutdown();
    return nullptr;
}
}   // namespace

// May be called again: the pattern is built only if absent and the quit task is installed once,
// while the icon loader is set each time.
void jgraphics_init(void)
{
    QOR_ASSERT_MAIN_THREAD();
    static bool installed = false;
    build_shared_patterns();
    if (!installed) {
        // The drawing layer's globals hold toolkit objects: they go at quit,
        // before the toolkit shuts down.
        quittask_install(qor::as_method(shutdown_task), nullptr);
        installed = true;
    }
    // file kinds' icons are image surfaces of this layer
    filekind_seticonloader([](const char* file, short path) -> void* {
        // Uses the shared-surface table, so icons must be loaded on the main thread.
        return jgraphics_image_surface_create_referenced(file, path);
    });
}
