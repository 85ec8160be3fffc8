// Spline curves: points with any number of values each, every dimension
// evaluated on its own as a uniform B-spline sampled a fixed number of times
// per knot span. Used by the sketch strokes, which append points to `points`
// (linklist_append) while a stroke is built and evaluate the curve once.
// One thread at a time per curve; nothing here is shared between curves.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_linklist.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Highest degree evaluated: the de Boor values of one sample sit in a fixed
// array of degree + 1 entries. Higher degrees are evaluated as this one.
#define SPLINE_CURVE_MAXDEGREE 64
// flags: the curve closes on itself.
#define SPLINE_CURVE_CLOSED 1

typedef struct _spline_curve_point {
    t_atom_long dimcount;
    double* values;   // dimcount values, owned
} t_spline_curve_point;

typedef struct _spline_curve {
    t_atom_long flags;      // SPLINE_CURVE_CLOSED
    t_atom_long dimcount;   // values per point, at least 1
    t_atom_long* degrees;   // per dimension, owned; 0 or less: constant (the first point's value)
    t_linklist* points;     // t_spline_curve_point*, owned by the curve, in the order added
} t_spline_curve;

typedef struct _spline_curve_eval_dim {
    t_atom_long capacity;   // doubles allocated
    t_atom_long count;      // samples written
    double* samples;        // owned
} t_spline_curve_eval_dim;

typedef struct _spline_curve_eval {
    t_atom_long dimcount;
    t_spline_curve_eval_dim* dims;   // dimcount records, owned
} t_spline_curve_eval;

// A curve of dimcount dimensions (0 or less gives 1) all of `degree` (0 or
// less gives 3, above 64 gives 64), with no points; null when memory runs out.
QOR_INTERNAL t_spline_curve* spline_curve_new(t_atom_long dimcount, t_atom_long degree);
// Frees the points, the list, the degrees and the curve. Null allowed.
QOR_INTERNAL void spline_curve_free(t_spline_curve* x);
// A point of dimcount values (0 or less gives 1), all 0, or the template's
// first dimcount values when it has that many; null when memory runs out.
QOR_INTERNAL t_spline_curve_point* spline_curve_point_new(t_atom_long dimcount, const t_spline_curve_point* tmpl);
QOR_INTERNAL void spline_curve_point_free(t_spline_curve_point* p);

// Sets *out to a new evaluation (free with spline_curve_eval_free), or to null
// when memory runs out, a splined dimension has no points, or the sample count
// would be absurdly large. Samples per span 0 or less count as 1.
//
// An open curve of P >= 2 points yields (P - 1) × (s + 1) samples per splined
// dimension, from exactly the first point to exactly the last; one point yields
// none. A closed curve of P >= 3 points is a periodic uniform B-spline: the
// control values are the points followed by the first `degree` of them again
// (wrapping round as often as needed), the knots 0, 1, 2, ..., and it yields
// P × (s + 1) samples, the last equal to the first, so the outline returns to
// where it began. Degree 1 draws the polygon through the points back to the
// first; higher degrees draw a smooth loop that, like the open curve's inner
// stretch, passes near the points rather than through them. A closed curve of
// fewer than 3 points is evaluated as an open one.
QOR_INTERNAL void spline_curve_evaluate(t_spline_curve* x, t_atom_long segments, t_spline_curve_eval** out);
QOR_INTERNAL void spline_curve_eval_free(t_spline_curve_eval* e);

// De Boor's algorithm over the spans of a knot vector (the full vector without
// its first and last knots): for each span k < spans with t[p + k - 1] <
// t[p + k], s + 1 samples from one end to the other, appended to samples
// (which has room for spans × (s + 1)). c holds spans + p control values and
// t spans + 2p - 1 knots. *count gets the number written; a degree outside
// 1..64 or s below 1 writes nothing.
QOR_INTERNAL void bspl_to_points(t_atom_long p, t_atom_long spans, const double* c, const double* t,
                                 t_atom_long s, double* samples, t_atom_long* count);

QOR_END_C
