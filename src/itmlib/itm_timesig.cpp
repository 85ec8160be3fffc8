// Time signatures of a transport and the arithmetic between ticks and
// bars.beats.units triples, as durations (from 0 bars 0 beats) or as
// positions (from bar 1 beat 1, measured from the signature's origin so bar
// numbers run on across signature changes). Units are ticks within a beat.
// Called on the transport's scheduler thread; no locking of its own.
#include "itmlib/itm_timesig.h"
#include "core/object/prelude.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "qor/qor_commonsyms.h"
#include "qor/qor_registry.h"

namespace {

// Truncates toward zero; non-finite values give 0 and values beyond the
// 64-bit range saturate, so hostile input never reaches an undefined cast.
t_int64 trunc64(double v)
{
    if (!std::isfinite(v))
        return 0;
    // The limit sits just under 2^63, about 9.223e18, so each value that passes both tests fits
    // the cast.
    if (v >= 9.2e18)
        return INT64_MAX;
    // One above INT64_MIN, because the tick conversion takes llabs of a bar count from here and
    // INT64_MIN has no positive counterpart.
    if (v <= -9.2e18)
        return INT64_MIN + 1;
    return static_cast<t_int64>(v);
}

// 64-bit integer addition that saturates instead of overflowing.
t_int64 sat_add(t_int64 a, t_int64 b)
{
    t_int64 r;
    // Addition overflows only when both operands have the same sign, so the sign of b alone tells
    // which end to saturate at.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Overflow needs operands of opposite sign here, so a negative b means the result ran off the top.
t_int64 sat_sub(t_int64 a, t_int64 b)
{
    t_int64 r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// A signature's numerator and denominator as the arithmetic may use them:
// 0 and negative values (never stored, but reachable through the exported
// duration conversions' callers) count as 1.
t_int64 sane(t_atom_long v)
{
    return v > 0 ? v : 1;
}

// The defaults are what a null transport gets: 4/4 counted from bar 1 beat 1 at tick 0.
struct Signature {
    t_int64 num = 4;
    t_int64 den = 4;
    double originticks = 0.0;
    t_int64 originbar = 1;
    t_int64 originbeat = 1;
    double originunits = 0.0;
};

Signature signatureOf(t_itm* x)
{
    Signature s;
    if (x) {
        s.num = sane(x->tsnum);
        s.den = sane(x->tsden);
        s.originticks = x->originticks;
        s.originbar = x->originbar;
        s.originbeat = x->originbeat;
        s.originunits = x->originunits;
    }
    return s;
}

}  // namespace

// With 480 ticks per quarter in 4/4, 2500 ticks is 1 bar 1 beat 100 units, or 2.2.100 when
// one-based. Each output pointer may be null.
void itm_tickstobarbeatunits_timesig(double ticks, t_atom_long num, t_atom_long denom, t_atom_long* pbars,
                                     t_atom_long* pbeats, double* punits, char onebased)
{
    const double n = static_cast<double>(sane(num));
    // The resolution counts ticks per quarter note, so at 480 a denominator of 8 gives beats of
    // 240 ticks.
    const double beatlen = itm_getresolution() * (4.0 / static_cast<double>(sane(denom)));
    const double barlen = n * beatlen;
    if (!std::isfinite(ticks))
        ticks = 0.0;
    t_int64 bars = trunc64(ticks / barlen);
    // Remainder within the beat in whole ticks; a beat shorter than one tick has none.
    const t_int64 ibeat = trunc64(beatlen);
    // Any fraction of a tick is dropped here; the relative conversion adds it back itself.
    const t_int64 r = ibeat > 0 ? trunc64(std::fabs(ticks)) % ibeat : 0;
    t_int64 beats;
    double units;
    if (ticks >= 0.0) {
        beats = trunc64((ticks - static_cast<double>(bars) * barlen) / beatlen + (onebased ? 1.0 : 0.0));
        units = static_cast<double>(r);
        if (onebased)
            bars = sat_add(bars, 1);
    } else {
        // Before zero, beats are counted back from the end of the bar. One-based in 4/4 at 480,
        // -100 ticks gives trunc(5 - 0.21) = 4 and units 480 - 100 = 380, so -1.4.380.
        beats = trunc64((n + (onebased ? 1.0 : 0.0)) -
                        (std::fabs(ticks) - static_cast<double>(std::llabs(bars)) * barlen) / beatlen);
        units = r ? beatlen - static_cast<double>(r) : 0.0;
        if (onebased)
            bars = sat_add(bars, -1);   // there is no bar 0
    }
    if (pbars)
        *pbars = bars;
    if (pbeats)
        *pbeats = beats;
    if (punits)
        *punits = units;
}

// Inverse of the conversion above: one-based 2.2.100 in 4/4 at 480 becomes 1920 + 480 + 100 =
// 2500.
double itm_barbeatunitstoticks_timesig(t_atom_long bars, t_atom_long beats, double units, t_atom_long num,
                                       t_atom_long denom, char onebased)
{
    const double n = static_cast<double>(sane(num));
    const double beatlen = itm_getresolution() * (4.0 / static_cast<double>(sane(denom)));
    const double barlen = n * beatlen;
    if (bars >= 0) {
        if (onebased) {
            // A one-based 0 is left alone, so bar 0 and bar 1 both mean the first bar, and
            // likewise for beats.
            if (bars != 0)
                bars = sat_add(bars, -1);
            if (beats != 0)
                beats = sat_add(beats, -1);
        }
        return static_cast<double>(bars) * barlen + static_cast<double>(beats) * beatlen + units;
    }
    if (onebased) {
        if (beats != 0)
            beats = sat_add(beats, -1);
        // Bar -1 ends at tick 0, so it has no whole bars between itself and zero.
        bars = sat_add(bars, 1);
    }
    // Beats from the given beat to the end of its bar; a beat past the end counts as none. For
    // -1.4.380 one beat is missing, giving -480 + 380 = -100.
    const double missing = std::fmax(n - static_cast<double>(beats), 0.0);
    return -std::fabs(static_cast<double>(bars)) * barlen - missing * beatlen + units;
}

// Converts the distance from the origin as a duration, then adds the origin's own position with
// carries. With origin 3.4.400 in 4/4 at 480, 100 ticks later gives 500 units, which carry to beat
// 5, which carries to 4.1.20.
void itm_tickstobarbeatunits_relative(t_itm* x, double ticks, t_atom_long* pbars, t_atom_long* pbeats,
                                      double* punits)
{
    const Signature s = signatureOf(x);
    const double R = itm_getresolution();
    double d = ticks - s.originticks;
    if (!std::isfinite(d))
        d = 0.0;
    t_atom_long b = 0, bt = 0;
    double u = 0.0;
    itm_tickstobarbeatunits_timesig(d, s.num, s.den, &b, &bt, &u, 0);
    u = s.originunits + u + (d - std::trunc(d));
    if (u >= R) {   // the carry is at one quarter note
        bt = sat_add(bt, 1);
        u -= R;
    }
    bt = sat_add(bt, s.originbeat);
    // The origin's beat is one-based, so by now bt is too, and beat num is still inside the bar.
    if (bt > s.num) {
        b = sat_add(b, 1);
        bt -= s.num;
    }
    if (pbars)
        *pbars = sat_add(b, s.originbar);
    if (pbeats)
        *pbeats = bt;
    if (punits)
        *punits = u;
}

double itm_barbeatunitstoticks_relative(t_itm* x, t_atom_long bars, t_atom_long beats, double units)
{
    const Signature s = signatureOf(x);
    const double R = itm_getresolution();
    t_int64 db = sat_sub(bars, s.originbar);
    // A bar before the origin's is counted from tick 0 in the current signature, ignoring the
    // origin.
    if (db < 0)
        return itm_barbeatunitstoticks_timesig(bars, beats, units, s.num, s.den, 1);
    t_int64 dbt = sat_sub(beats, s.originbeat);
    double du = units - s.originunits;
    if (du < 0.0) {
        du += R;
        dbt = sat_add(dbt, -1);
    }
    if (dbt < 0) {
        dbt = sat_add(dbt, s.num);
        db = sat_add(db, -1);
    }
    const double t = itm_barbeatunitstoticks_timesig(db, dbt, du, s.num, s.den, 0);
    // The position is in the origin's bar but ahead of the origin, so it gets the same count from
    // tick 0.
    if (t < 0.0)
        return itm_barbeatunitstoticks_timesig(bars, beats, units, s.num, s.den, 1);
    return t + s.originticks;
}

// Must run while x still holds the old signature and origin, since both are used to work out which
// bar and beat newticks falls on.
void itm_settimesigorigin(t_itm* x, double oldticks, double newticks)
{
    // Written as a negated comparison so that NaN is rejected along with negative times.
    if (!x || !itm_isinternal(x) || !(newticks >= 0.0))
        return;
    t_atom_long bar = 0, beat = 0;
    double units = 0.0;
    // Time moved backwards, so the position is counted from tick 0 rather than from the stored
    // origin.
    if (oldticks > newticks) {
        itm_tickstobarbeatunits_timesig(newticks, x->tsnum, x->tsden, &bar, &beat, &units, 0);
        bar = sat_add(bar, 1);
        if (x->resetbarcount) {
            beat = 1;
            units = 0.0;
        } else {
            beat = sat_add(beat, 1);
        }
    } else {
        itm_tickstobarbeatunits_relative(x, newticks, &bar, &beat, &units);
        if (x->resetbarcount) {
            // The new signature must start on a bar line, so a change inside a bar opens the next
            // one: 3.2.0 becomes 4.1.0. Up to 240 units into beat 1 still counts as that bar's
            // start, so 3.1.240 becomes 3.1.0.
            if (beat > 1 || units > 240.0) {
                bar = sat_add(bar, 1);
                beat = 1;
            }
            units = 0.0;
        }
    }
    x->originticks = newticks;
    x->originbar = bar;
    x->originbeat = beat;
    x->originunits = units;
}

void itm_settimesignature_base(t_itm* x, t_atom_long num, t_atom_long denom, t_atom_long originbar,
                               double originticks)
{
    if (!x)
        return;
    const t_int64 oldnum = x->tsnum;
    const t_int64 oldden = x->tsden;
    // Both values must be -1 to request an origin at the current time; otherwise the caller's pair
    // is stored as given, at beat 1.
    if (originticks == -1.0 && originbar == -1) {
        // Comes before the new signature is stored, so the elapsed ticks are divided into bars of
        // the old one.
        itm_settimesigorigin(x, 0.0, itm_getticks(x));
    } else {
        x->originticks = originticks;
        x->originbar = originbar;
        x->originbeat = 1;
        x->originunits = 0.0;
    }
    // A non-positive signature would make beats and bars of no length.
    x->tsnum = num > 0 ? num : 1;
    x->tsden = denom > 0 ? denom : 1;
    // Compares the stored, clamped values, so setting 0/4 over 1/4 sends no notification, though
    // the origin has still moved.
    if (x->tsnum != oldnum || x->tsden != oldden) {
        object_notify(x, QOR_CSYM(timesigchanged), nullptr);
        x->tschanged = 1;
    }
}

extern "C" {

// Changes the signature from the transport's current time onwards.
QOR_API void itm_settimesignature(t_itm* x, t_atom_long num, t_atom_long denom, t_atom_long flags)
{
    (void)flags;
    itm_settimesignature_base(x, num, denom, -1, -1.0);
}

// A nonzero position gives a bar and beat measured from the origin; otherwise the result is a
// zero-based duration that uses only the signature.
QOR_API void itm_tickstobarbeatunits(t_itm* x, double ticks, t_atom_long* pbars, t_atom_long* pbeats,
                                     double* punits, char position)
{
    if (position) {
        itm_tickstobarbeatunits_relative(x, ticks, pbars, pbeats, punits);
    } else {
        const Signature s = signatureOf(x);
        itm_tickstobarbeatunits_timesig(ticks, s.num, s.den, pbars, pbeats, punits, 0);
    }
}

QOR_API void itm_barbeatunitstoticks(t_itm* x, t_atom_long bars, t_atom_long beats, double units, double* pticks,
                                     char position)
{
    double t;
    if (position) {
        t = itm_barbeatunitstoticks_relative(x, bars, beats, units);
    } else {
        const Signature s = signatureOf(x);
        t = itm_barbeatunitstoticks_timesig(bars, beats, units, s.num, s.den, 0);
    }
    if (pticks)
        *pticks = t;
}

}  // extern "C"
