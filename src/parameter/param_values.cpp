// Parameter values: the effective range, clipping, steps, rounding and the
// exponent curve between real, linear and normalised values. A range of zero
// width (or an Enum of one item) reads as its lower end: no division by zero,
// no NaN handed on to the owner.
#include <cmath>
#include <cstdint>
#include <limits>

#include "parameter/param_object.h"

#include "qor/qor_symbol.h"

// Fills in a record's start values and maps its numbers between the real value, the linear value
// and a normalised distance from 0 to 1. The conversions take their bounds from
// param_object_range, clip first, then go through one shared curve, with the exponent in one
// direction and its inverse in the other. Rounding for the types other than Float comes last.
// Besides the start values, only param_object_parameter_do_lval_set writes to the record; the rest
// just compute and return.
void param_object_setdefaults(t_param_object* x)
{
    t_symbol* empty = gensym("");
    x->owner = nullptr;
    x->enabled = 0;
    x->parameter_type = PARAM_TYPE_FLOAT;
    x->type_enable = 0;
    x->parameter_order = 0;
    x->parameter_index = -1;
    x->parameter_linknames = 0;
    x->parameter_longname = empty;
    x->parameter_shortname = empty;
    x->parameter_mmin = 0.0;
    x->parameter_mmax = 127.0;
    x->enum_items = nullptr;
    x->enum_count = 0;
    x->parameter_mval.a_type = A_LONG;
    x->parameter_mval.a_w.w_long = 0;
    x->parameter_lmin = 0.0;
    x->parameter_lmax = 127.0;
    x->parameter_lval = 0.0;
    x->blob_value = nullptr;
    x->parameter_modmode = PARAM_MOD_NONE;
    x->parameter_modmin = 0.0;
    x->parameter_modmax = 127.0;
    x->parameter_initial_enable = 0;
    x->initial_value = nullptr;
    x->initial_consumed = 0;
    x->parameter_unitstyle = PARAM_UNIT_NATIVE;
    x->parameter_exponent = 1.0;
    x->parameter_steps = 0;
    x->parameter_speedlim = 1.0;
    x->parameter_defer = 0;
    x->parameter_units = empty;
    x->parameter_info = empty;
    x->patcher = nullptr;
    x->table_name = empty;
    x->load_qelem = nullptr;
    x->load_pending = 0;
    x->parameter_bogus = 0;
    for (char& c : x->value_text)
        c = 0;
    x->initialised = 0;
    x->parameter_focus = 0;
    x->parameter_annotation_name = empty;
    x->visibility = 0;
    x->quiet = 0;
    x->pending_value = 0.0;
    x->busy = 0;
    x->varname_guard = 0;
    x->parameter_automation_value = 0.0;
    x->automation_step = x->automation_time = x->automation_left = 0.0;
    x->parameter_modulation_value = 0.0;
    x->modulation_step = x->modulation_time = x->modulation_left = 0.0;
    x->parameter_automation_state = 0;
    x->output_pending = 0;
    x->parameter_dirty = 0;
    x->parameter_assignment_text_midi = empty;
    x->parameter_assignment_text_key = empty;
    x->parameter_assignment_text_macro = empty;
    x->parameter_mapping_index = 0;
    x->parameter_learning_mode = 0;
    x->parameter_fileref_path = empty;
    x->parameter_fileref_displaypath = empty;
    x->parameter_fileref_displayname = empty;
    x->bogus_boxpath = nullptr;
    x->readonly = 0;
    x->blob_notify = 0;
    x->valueof_attr = nullptr;
    x->last_output = 0.0;
    x->speedlim_clock = nullptr;
    x->defer_qelem = nullptr;
    x->autoclient_count = 0;
    x->restore_done = 1;
    x->lock = nullptr;
    x->defer_pending = 0;
}

// An Enum ignores mmin and mmax and runs over its item indices: three items give 0 to 2, one item
// gives 0 to 0.
void param_object_range(const t_param_object* x, double* lo, double* hi)
{
    if (x->parameter_type == PARAM_TYPE_ENUM) {
        *lo = 0.0;
        *hi = static_cast<double>(x->enum_count - 1);
    } else {
        *lo = x->parameter_mmin;
        *hi = x->parameter_mmax;
    }
}

double param_object_clip(double v, double lo, double hi)
{
    if (!(v > lo))   // a NaN too
        return lo;
    return v < hi ? v : hi;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. A NaN becomes 0.
double param_object_round(double v)
{
    if (std::isnan(v))
        return 0.0;
    constexpr double top = 9.2e18;   // inside the 64-bit range
    // Converting a double outside the range of int64_t is undefined in C++, so large values and
    // infinities must be caught before the cast below.
    if (v >= top)
        return top;
    if (v <= -top)
        return -top;
    return static_cast<double>(static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5));
}

namespace {

// Relies on the type constants from Float to Enum being contiguous; a type inserted between them
// would count as a number.
bool isNumberType(const t_param_object* x)
{
    return x->parameter_type >= PARAM_TYPE_FLOAT && x->parameter_type <= PARAM_TYPE_ENUM;
}

// The exponent curve over [lo, hi]; a zero-width range stays at lo.
double curve(const t_param_object* x, double v, double power)
{
    double lo, hi;
    param_object_range(x, &lo, &hi);
    // Clipping first keeps the base of pow between 0 and 1; a negative base with a fractional
    // power would give a NaN.
    v = param_object_clip(v, lo, hi);
    if (x->parameter_exponent == 1.0)
        return v;
    double width = hi - lo;
    if (width == 0.0 || std::isnan(width))
        return lo;
    // Over 0 to 100 with power 2, 50 becomes 100 * 0.5^2 = 25; power 0.5 takes 25 back to 50. Both
    // ends map to themselves.
    return lo + width * std::pow((v - lo) / width, power);
}

}   // namespace

double param_object_linear2real(t_param_object* x, double v)
{
    return curve(x, v, x->parameter_exponent);
}

double param_object_real2linear(t_param_object* x, double v)
{
    return curve(x, v, 1.0 / x->parameter_exponent);
}

double param_object_distance2real(t_param_object* x, double d)
{
    double lo, hi;
    param_object_range(x, &lo, &hi);
    // The negated comparison sends a NaN to 0 along with negative distances.
    d = !(d > 0.0) ? 0.0 : (d < 1.0 ? d : 1.0);
    // The distance is spread over the linear range before the curve. For a whole-number type over
    // 0 to 127 with exponent 1, 0.5 gives 63.5, which then rounds to 64.
    double r = param_object_linear2real(x, lo + d * (hi - lo));
    if (x->parameter_type != PARAM_TYPE_FLOAT)
        r = param_object_round(r);
    return r;
}

double param_object_real2distance(t_param_object* x, double r)
{
    double lo, hi;
    param_object_range(x, &lo, &hi);
    double width = hi - lo;
    if (width == 0.0 || std::isnan(width))
        return 0.0;
    // The curve is undone before dividing, so the distance is measured on the linear scale, as
    // param_object_distance2real expects it.
    double l = param_object_real2linear(x, param_object_clip(r, lo, hi));
    return (l - lo) / width;
}

double param_object_clip_and_step(t_param_object* x, double v)
{
    if (!x || !isNumberType(x))
        return v;
    double lo, hi;
    param_object_range(x, &lo, &hi);
    v = param_object_clip(v, lo, hi);
    // Steps count the grid points including both ends, so fewer than two describe no grid and one
    // would divide by zero below.
    if (x->parameter_type == PARAM_TYPE_ENUM || x->parameter_steps < 2)
        return v;
    double h = (hi - lo) / static_cast<double>(x->parameter_steps - 1);
    if (h == 0.0 || std::isnan(h))
        return lo;
    // Five steps over 0 to 100 lie 25 apart: 60 is 2.4 steps up, rounds to 2 and returns 50.
    return lo + h * param_object_round((v - lo) / h);
}

// Returns what was stored. A type that is not a number passes through unchanged and nothing is
// stored. Unlike param_object_clip_and_step, this needs a non-null record.
double param_object_parameter_do_lval_set(t_param_object* x, double v)
{
    if (!isNumberType(x))
        return v;
    v = param_object_clip_and_step(x, v);
    // Grid points can be fractional, so rounding follows snapping: four steps over 0 to 10 take 4
    // to 3.33, which is stored as 3.
    if (x->parameter_type != PARAM_TYPE_FLOAT)
        v = param_object_round(v);
    x->parameter_lval = v;
    return v;
}
