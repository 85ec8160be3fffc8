// Spline curves (see spline_curve.h): the curve and point records, and their
// evaluation dimension by dimension with de Boor's algorithm.
// One thread at a time per curve. The point list holds plain data (the list
// never frees its items): the curve frees its points itself.
#include "core/values/spline_curve.h"

#include <cstring>

#include "qor/qor_object.h"
#include "qor/qor_sysmem.h"

namespace {

// Most samples one dimension may ask for; more can only come from an absurd
// samples-per-span count and is refused as running out of memory would be.
constexpr t_atom_long kMaxSamples = t_atom_long(1) << 28;

// Zeroed array of count items. A negative count or an overflowing byte size answers null like a
// failed allocation, so callers need one test; zero bytes are raised to 1, so an empty point list
// still asks for a real block.
template <typename T>
T* alloc_clear(t_atom_long count)
{
    t_ptr_int bytes = 0;
    if (count < 0 || __builtin_mul_overflow(static_cast<t_ptr_int>(count), static_cast<t_ptr_int>(sizeof(T)), &bytes))
        return nullptr;
    return reinterpret_cast<T*>(sysmem_newptrclear(bytes ? bytes : 1));
}

// Only the upper end is limited: zero and negative degrees pass through, since
// spline_curve_evaluate reads them as a constant dimension.
t_atom_long clamp_degree(t_atom_long p)
{
    return p > SPLINE_CURVE_MAXDEGREE ? SPLINE_CURVE_MAXDEGREE : p;
}

// A point may carry fewer values than the curve has dimensions; the missing ones read as 0.
double point_value(const void* item, t_atom_long d)
{
    const auto* pt = static_cast<const t_spline_curve_point*>(item);
    return (pt && pt->values && d < pt->dimcount) ? pt->values[d] : 0.0;
}

// One splined dimension of degree p over the P points: fills slot, or answers
// false when memory runs out or the count would be too large.
bool splined(t_spline_curve_eval_dim& slot, void* const* points, t_atom_long P, t_atom_long d, t_atom_long p,
             t_atom_long s, bool closed)
{
    // For P = 4 and p = 3, an open curve has 3 spans, 6 control values and 8 knots; a closed one
    // has 4, 7 and 9.
    const t_atom_long spans = closed ? P : P - 1;
    const t_atom_long ncontrol = spans + p;
    const t_atom_long nknots = spans + 2 * p - 1;
    t_atom_long capacity = 0;
    // The test on s comes first so that s + 1 cannot overflow. The capacity is more than the spans
    // × (s + 1) samples written: P = 4, p = 3, s = 10 reserves 12 × 11 = 132 for at most 44.
    if (s >= kMaxSamples || __builtin_mul_overflow(P + 2 * p + 2, s + 1, &capacity) || capacity > kMaxSamples)
        return false;
    auto* c = alloc_clear<double>(ncontrol);
    auto* t = alloc_clear<double>(nknots);
    slot.samples = alloc_clear<double>(capacity);
    // Samples already allocated stay in the slot; spline_curve_evaluate frees them with the whole
    // evaluation.
    if (!c || !t || !slot.samples) {
        sysmem_freeptr(c);
        sysmem_freeptr(t);
        return false;
    }
    slot.capacity = capacity;
    for (t_atom_long i = 0; i < P; ++i)
        c[i] = point_value(points[i], d);
    if (closed) {
        // Periodic: the first p points again, wrapping as often as needed; uniform knots.
        for (t_atom_long i = P; i < ncontrol; ++i)
            c[i] = c[i % P];
        // Numbering starts at 1 because bspl_to_points takes the vector without its first knot,
        // which would be 0.
        for (t_atom_long m = 0; m < nknots; ++m)
            t[m] = static_cast<double>(m + 1);
    } else {
        // Clamped at both ends: the last value repeated, end knots of multiplicity p.
        for (t_atom_long i = P; i < ncontrol; ++i)
            c[i] = c[P - 1];
        // P = 4 and p = 3 give 0 0 0 1 2 3 3 3. A single point gives only zeros and no spans,
        // hence no samples.
        for (t_atom_long m = 0; m < nknots; ++m) {
            const t_atom_long k = m < p ? 0 : m - p + 1;
            t[m] = static_cast<double>(k < P - 1 ? k : P - 1);
        }
    }
    bspl_to_points(p, spans, c, t, s, slot.samples, &slot.count);
    sysmem_freeptr(c);
    sysmem_freeptr(t);
    return true;
}

}  // namespace

QOR_BEGIN_C

t_spline_curve* spline_curve_new(t_atom_long dimcount, t_atom_long degree)
{
    if (dimcount <= 0)
        dimcount = 1;
    if (degree <= 0)
        degree = 3;
    degree = clamp_degree(degree);
    auto* x = alloc_clear<t_spline_curve>(1);
    if (!x)
        return nullptr;
    x->dimcount = dimcount;
    x->degrees = alloc_clear<t_atom_long>(dimcount);
    // The list is made only once the degrees exist, so the one test below covers both failures.
    x->points = x->degrees ? linklist_new() : nullptr;
    if (!x->points) {
        sysmem_freeptr(x->degrees);
        sysmem_freeptr(x);
        return nullptr;
    }
    linklist_flags(x->points, OBJ_FLAG_DATA);
    for (t_atom_long d = 0; d < dimcount; ++d)
        x->degrees[d] = degree;
    return x;
}

void spline_curve_free(t_spline_curve* x)
{
    if (!x)
        return;
    if (x->points) {
        // Each point leaves the list before it is freed, so the list never holds a dead pointer.
        while (linklist_getsize(x->points) > 0) {
            auto* pt = static_cast<t_spline_curve_point*>(linklist_getindex(x->points, 0));
            linklist_chuckindex(x->points, 0);
            spline_curve_point_free(pt);
        }
        object_free(x->points);
    }
    sysmem_freeptr(x->degrees);
    sysmem_freeptr(x);
}

t_spline_curve_point* spline_curve_point_new(t_atom_long dimcount, const t_spline_curve_point* tmpl)
{
    if (dimcount <= 0)
        dimcount = 1;
    auto* p = alloc_clear<t_spline_curve_point>(1);
    if (!p)
        return nullptr;
    p->values = alloc_clear<double>(dimcount);
    if (!p->values) {
        sysmem_freeptr(p);
        return nullptr;
    }
    p->dimcount = dimcount;
    // A template with too few values is ignored as a whole rather than copied in part, which keeps
    // the read inside its array.
    if (tmpl && tmpl->values && tmpl->dimcount >= dimcount)
        std::memcpy(p->values, tmpl->values, sizeof(double) * static_cast<size_t>(dimcount));
    return p;
}

void spline_curve_point_free(t_spline_curve_point* p)
{
    if (!p)
        return;
    sysmem_freeptr(p->values);
    sysmem_freeptr(p);
}

void spline_curve_eval_free(t_spline_curve_eval* e)
{
    if (!e)
        return;
    // Also takes a half-built evaluation: dims may be missing, and dimensions not reached still
    // have null samples from the cleared allocation.
    if (e->dims)
        for (t_atom_long d = 0; d < e->dimcount; ++d)
            sysmem_freeptr(e->dims[d].samples);
    sysmem_freeptr(e->dims);
    sysmem_freeptr(e);
}

void spline_curve_evaluate(t_spline_curve* x, t_atom_long segments, t_spline_curve_eval** out)
{
    if (!x || !out)
        return;
    *out = nullptr;
    const t_atom_long s = segments < 1 ? 1 : segments;
    const t_atom_long dimcount = x->dimcount < 1 ? 1 : x->dimcount;
    if (!x->degrees || !x->points)
        return;

    const t_atom_long P = linklist_getsize(x->points);
    void** points = alloc_clear<void*>(P);
    auto* e = alloc_clear<t_spline_curve_eval>(1);
    if (e)
        e->dims = alloc_clear<t_spline_curve_eval_dim>(dimcount);
    // The allocations are tested together so that every failure leaves through the one clean-up at
    // the end.
    bool ok = points && e && e->dims;
    if (ok) {
        e->dimcount = dimcount;
        ok = P == 0 || linklist_makearray(x->points, points, P) == P;   // an empty list answers -1
    }
    const bool closed = (x->flags & SPLINE_CURVE_CLOSED) && P >= 3;
    for (t_atom_long d = 0; ok && d < dimcount; ++d) {
        const t_atom_long p = clamp_degree(d < x->dimcount ? x->degrees[d] : 3);
        t_spline_curve_eval_dim& slot = e->dims[d];
        // A constant dimension gets a single sample whatever the segment count, so dimensions of
        // one evaluation can differ in count. It also succeeds without points, giving 0.
        if (p <= 0) {
            slot.samples = alloc_clear<double>(1);
            ok = slot.samples != nullptr;
            if (ok) {
                slot.capacity = slot.count = 1;
                slot.samples[0] = P > 0 ? point_value(points[0], d) : 0.0;
            }
        } else {
            ok = P >= 1 && splined(slot, points, P, d, p, s, closed);
        }
    }
    // Only the array of pointers goes; the points still belong to the curve.
    sysmem_freeptr(points);
    if (!ok) {
        spline_curve_eval_free(e);
        return;
    }
    *out = e;
}

void bspl_to_points(t_atom_long p, t_atom_long spans, const double* c, const double* t, t_atom_long s,
                    double* samples, t_atom_long* count)
{
    t_atom_long n = 0;
    if (p >= 1 && p <= SPLINE_CURVE_MAXDEGREE && s >= 1 && c && t && samples) {
        double d[SPLINE_CURVE_MAXDEGREE + 1];
        const double step = 1.0 / static_cast<double>(s);
        for (t_atom_long k = 0; k < spans; ++k) {
            const double lo = t[p + k - 1];
            const double hi = t[p + k];
            // Repeated knots make empty spans; skipping them keeps the divisor below above zero.
            if (!(lo < hi))
                continue;
            // Both ends of a span are sampled, so neighbouring spans each write their shared knot:
            // 2 spans with s = 2 give 6 samples, not 5.
            for (t_atom_long i = 0; i <= s; ++i) {
                const double xv = lo + static_cast<double>(i) * (hi - lo) * step;
                // Only the p + 1 control values from c[k] on affect span k; they are copied
                // because the rounds below overwrite them.
                for (t_atom_long j = 0; j <= p; ++j)
                    d[j] = c[k + j];
                // Each round blends neighbours, and j runs downwards so that d[j - 1] still holds
                // the previous round's value. After p rounds d[p] is the curve's value.
                for (t_atom_long r = 1; r <= p; ++r)
                    for (t_atom_long j = p; j >= r; --j) {
                        // With r <= j <= p, this knot is never below hi and the one subtracted
                        // from it never above lo, so the divisor is at least hi - lo. In degree 1,
                        // a falls from 1 at lo, giving c[k], to 0 at hi, giving c[k + 1].
                        const double right = t[p + k + j - r];
                        const double a = (right - xv) / (right - t[k + j - 1]);
                        d[j] = (1.0 - a) * d[j] + a * d[j - 1];
                    }
                samples[n++] = d[p];
            }
        }
    }
    // Refused arguments still report a count of 0.
    if (count)
        *count = n;
}

QOR_END_C
