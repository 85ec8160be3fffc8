// Time values in units: reading atoms (a number, a number and a unit, a list
// of numbers, or a text such as 4n, 1.2.240 or 0:01:30) into ticks or ms for
// a transport, writing a length back as atoms in a unit, and the note-value
// table. Any thread; the tables are constant and nothing here keeps state.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/object/prelude.h"
#include "itmlib/itm.h"
#include "qor/qor_atom.h"
#include "qor/qor_commonsyms.h"
#include "qor/qor_symbol.h"

namespace {

// Note-value names and their lengths in ticks at 480 ticks per quarter note
// ("n" plain, "nd" dotted, "nt" triplet), longest first.
struct NoteValue {
    const char* name;
    double ticks;
};
// A dotted length is 1.5 times the plain one and a triplet two thirds of it: 4n is 480, 4nd 720,
// 4nt 320. Entries are whole numbers, so 128nd (15 * 1.5 = 22.5) stands as 22, which is also what
// itm_format gets when it cuts 22.5 ticks down. Both lookups want an exact match, so names and
// lengths must each stay unique.
constexpr NoteValue kNoteValues[] = {
    {"1nd", 2880}, {"1n", 1920},  {"2nd", 1440},  {"1nt", 1280},  {"2n", 960},    {"4nd", 720},
    {"2nt", 640},  {"4n", 480},   {"8nd", 360},   {"4nt", 320},   {"8n", 240},    {"16nd", 180},
    {"8nt", 160},  {"16n", 120},  {"32nd", 90},   {"16nt", 80},   {"32n", 60},    {"64nd", 45},
    {"32nt", 40},  {"64n", 30},   {"128nd", 22},  {"128n", 15},
};
static_assert(sizeof(kNoteValues) / sizeof(kNoteValues[0]) == 22);

// Ticks and ms always at 480 ticks per quarter note, whatever the resolution.
double tickstoms(t_itm* x, double ticks)
{
    // At tempo 120, 480 ticks give 480 / 480 * 60000 / 120 = 500 ms; mstoticks is the exact
    // inverse, and the two must change together.
    return ticks / 480.0 * 60000.0 / itm_gettempo(x);
}

double mstoticks(t_itm* x, double ms)
{
    return ms * itm_gettempo(x) / 60000.0 * 480.0;
}

// Unit names as symbols, so that a unit is recognised by comparing pointers instead of text.
struct Units {
    t_symbol* ticks;
    t_symbol* bbu;
    t_symbol* barsbeatsunits;
    t_symbol* notevalues;
    t_symbol* ms;
    t_symbol* hhmmss;
    t_symbol* hz;
    t_symbol* samples;
};

const Units& units()
{
    // Filled on the first call, which C++ makes safe against two threads arriving at once. The
    // initialisers are positional and must keep the order of the fields in Units.
    static const Units u{QOR_CSYM(ticks), QOR_CSYM(bbu),        gensym("bars.beats.units"), QOR_CSYM(notevalues),
                         QOR_CSYM(ms),    gensym("hh:mm:ss"),   QOR_CSYM(hz),               QOR_CSYM(samples)};
    return u;
}

// Fixed units are the ones whose value travels in ms; the other valid units travel in ticks. The
// parsers and itm_format rely on this split, so a new unit has to be placed on one side of it here
// and in both directions of the conversion.
bool isfixed(t_symbol* s)
{
    const Units& u = units();
    return s && (s == u.ms || s == u.hz || s == u.hhmmss || s == u.samples);
}

bool isvalid(t_symbol* s)
{
    const Units& u = units();
    return s && (isfixed(s) || s == u.ticks || s == u.bbu || s == u.barsbeatsunits || s == u.notevalues);
}

// Reads fields "N<sep>N<sep>..." like sscanf with %ld fields: stops at the
// first field or separator that does not match; fields not read stay 0.
// Numbers saturate instead of overflowing.
void scanfields(const char* p, const char* seps, t_int64* out, int count)
{
    // Clearing first lets the early returns below leave the unread fields at 0: "5:x" read with
    // "::." gives 5, 0, 0, 0.
    for (int i = 0; i < count; ++i)
        out[i] = 0;
    for (int i = 0; i < count; ++i) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        bool neg = false;
        if (*p == '+' || *p == '-')
            neg = (*p++ == '-');
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return;
        t_int64 v = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
            const int d = *p - '0';
            // Tests before multiplying, so v * 10 + d cannot overflow. Once v is INT64_MAX the
            // test holds for each further digit, and the value stays there until the digits end.
            if (v > (INT64_MAX - d) / 10)
                v = INT64_MAX;
            else
                v = v * 10 + d;
        }
        out[i] = neg ? -v : v;
        // A separator is needed only between fields, so seps must hold count - 1 characters. Text
        // after the last field is ignored.
        if (i + 1 < count) {
            if (*p != seps[i])
                return;
            ++p;
        }
    }
}

double clockms(double h, double m, double s, double ms)
{
    // 0:01:30 gives 1 * 60000 + 30 * 1000 = 90000 ms. Fields are not limited to 59, so 90 seconds
    // and 1 minute 30 give the same result.
    return h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms;
}

// Reads a symbol's text into a value v of kind k; -1 when it is none of a
// note value, a clock time or a bars.beats.units text.
int parse_symlist(t_itm* x, const char* text, t_uint32 flags, t_itm_bbu* bbu, char* bbusource, double* v,
                  t_symbol** k)
{
    const Units& u = units();
    if (!text)
        return -1;
    // The order of the three tests decides the kind: an n makes a note value, then a colon a clock
    // time, then a dot a bars.beats.units text. A clock time may itself hold a dot, as in
    // 0:01:30.250, so the colon has to be looked for before the dot.
    if (std::strchr(text, 'n')) {
        *v = 0.0;
        for (const NoteValue& nv : kNoteValues)
            if (std::strcmp(nv.name, text) == 0) {
                *v = nv.ticks * itm_getresolution() / 480.0;
                break;
            }
        *k = u.notevalues;
        return 0;
    }
    if (std::strchr(text, ':')) {
        // The field after the dot is a whole count of milliseconds, not a decimal fraction:
        // 0:01:30.250 reads as 0, 1, 30, 250 and gives 90250 ms.
        t_int64 f[4];
        scanfields(text, "::.", f, 4);
        *v = clockms(double(f[0]), double(f[1]), double(f[2]), double(f[3]));
        *k = u.hhmmss;
        return 0;
    }
    if (std::strchr(text, '.')) {
        t_int64 f[3];
        scanfields(text, "..", f, 3);
        // The fields are handed back as written, before the conversion to ticks, and bbusource
        // tells the caller that they are filled.
        if (bbu) {
            bbu->bars = f[0];
            bbu->beats = f[1];
            bbu->units = f[2];
        }
        if (bbusource)
            *bbusource = 1;
        double t = 0.0;
        itm_barbeatunitstoticks(x, f[0], f[1], double(f[2]), &t, (flags & ITM_FLAG_POSITION) ? 1 : 0);
        *v = t;
        *k = u.bbu;
        return 0;
    }
    return -1;
}

// Turns a value of kind k, with explicit unit un (or null), into the result.
void parse_symbol(t_itm* x, double v, t_symbol* k, t_symbol* un, t_uint32 flags, double* ticks, double* ms,
                  t_symbol** unit)
{
    const Units& u = units();
    // A clock time arrives in ms and the other two kinds in ticks, so this flag decides on which
    // side a conversion is needed.
    const bool clock = (k == u.hhmmss);
    // FIXED asks for a result in ms and is tested before TICKS, so it wins when both are set. With
    // neither flag the explicit unit decides, and without one the text's own kind does.
    if (flags & ITM_FLAG_FIXED) {
        *ms = clock ? v : tickstoms(x, v);
        *unit = clock ? u.hhmmss : u.ms;
    } else if (flags & ITM_FLAG_TICKS) {
        *ticks = clock ? mstoticks(x, v) : v;
        *unit = clock ? u.ticks : k;
    } else if (isfixed(un)) {
        *ms = clock ? v : tickstoms(x, v);
        *unit = un;
    } else {
        // Without a flag or a fixed unit, a clock time fills both results, so the caller can use
        // either; a musical text fills only ticks and leaves ms at the 0 set by itm_parse.
        if (clock) {
            *ms = v;
            *ticks = mstoticks(x, v);
        } else {
            *ticks = v;
        }
        *unit = un ? un : k;
    }
}

// Reads n numbers (truncated to integers) as a clock time or a triple.
void parse_list(t_itm* x, long n, t_atom* av, t_symbol* un, t_uint32 flags, double* ticks, double* ms,
                t_symbol** unit, t_itm_bbu* bbu, char* bbusource)
{
    const Units& u = units();
    auto num = [&](long i) { return double(atom_getlong(av + i)); };
    // Short clock lists are read from the right: 1 30 is 1 minute 30 seconds, and a lone 30 is
    // seconds. This differs from text, where scanfields fills from the left. Numbers after the
    // fourth are ignored.
    if ((flags & ITM_FLAG_FIXED) || isfixed(un)) {
        double h = 0, m = 0, s = 0, r = 0;
        if (n >= 4) {
            h = num(0); m = num(1); s = num(2); r = num(3);
        } else if (n == 3) {
            h = num(0); m = num(1); s = num(2);
        } else if (n == 2) {
            m = num(0); s = num(1);
        } else if (n == 1) {
            s = num(0);
        }
        *ms = clockms(h, m, s, r);
        *unit = isfixed(un) ? un : u.hhmmss;
        return;
    }
    // Short lists fill from the right here too: 2 240 is beat 2 and 240 units with 0 bars, and a
    // single number is units.
    t_int64 b = 0, bt = 0, un_ = 0;
    if (n >= 3) {
        b = atom_getlong(av); bt = atom_getlong(av + 1); un_ = atom_getlong(av + 2);
    } else if (n == 2) {
        bt = atom_getlong(av); un_ = atom_getlong(av + 1);
    } else if (n == 1) {
        un_ = atom_getlong(av);
    }
    if (bbu) {
        bbu->bars = b;
        bbu->beats = bt;
        bbu->units = un_;
    }
    if (bbusource)
        *bbusource = 1;
    itm_barbeatunitstoticks(x, b, bt, double(un_), ticks, (flags & ITM_FLAG_POSITION) ? 1 : 0);
    *unit = un ? un : u.barsbeatsunits;
}

// A number with a unit.
void parse_number(t_itm* x, double v, t_symbol* un, t_uint32 flags, double* ticks, double* ms, t_symbol** unit)
{
    const Units& u = units();
    // TICKS wins over FIXED here, because wantms is set only when wantticks is not. With neither
    // flag the number stays on its unit's own side, ms or ticks.
    const bool wantticks = flags & ITM_FLAG_TICKS;
    const bool wantms = !wantticks && (flags & ITM_FLAG_FIXED);
    if (un == u.ms) {
        if (wantticks) { *ticks = mstoticks(x, v); *unit = u.ticks; }
        else { *ms = v; *unit = u.ms; }
    } else if (un == u.hz) {
        // The period in ms stands for the frequency: 2 hz gives 1000 / 2 = 500 ms. The unit is
        // still reported as hz, and itm_format turns the period back into a frequency.
        const double period = v != 0.0 ? 1000.0 / v : 0.0;   // 0 hz has no period: 0
        if (wantticks) { *ticks = mstoticks(x, period); *unit = u.ticks; }
        else { *ms = period; *unit = u.hz; }
    } else if (un == u.ticks) {
        if (wantms) { *ms = tickstoms(x, v); *unit = u.ms; }
        else { *ticks = v; *unit = u.ticks; }
    } else if (un == u.samples) {
        // The sampling rate times 0.001 is samples per ms, so 44100 samples at 44100 give 1000 ms.
        const double m = v / (itm_getsr(x) * 0.001);
        if (wantticks) { *ticks = mstoticks(x, m); *unit = u.ticks; }
        else { *ms = m; *unit = u.samples; }
    } else if (un == u.hhmmss) {
        if (wantticks) { *ticks = v; *unit = un; }
        else if (wantms) { *ms = 0.0; *unit = u.ms; }
        else { *ms = 0.0; *unit = un; }
    } else {   // bbu, bars.beats.units, notevalues
        if (wantticks) { *ticks = v; *unit = un; }
        else if (wantms) { *ms = 0.0; *unit = u.ms; }
        else { *ticks = 0.0; *unit = un; }
    }
}

bool isnumber(const t_atom* a)
{
    return a->a_type == A_LONG || a->a_type == A_FLOAT;
}

}  // namespace

extern "C" {

QOR_API long itm_isunitfixed(t_symbol* u)
{
    return isfixed(u) ? 1 : 0;
}

QOR_API long itm_validunit(t_symbol* u)
{
    return isvalid(u) ? 1 : 0;
}

QOR_API t_errorcode itm_parse(t_itm* x, long argc, t_atom* argv, t_uint32 flags, double* pticks, double* pms,
                              t_symbol** punit, t_itm_bbu* pbbu, char* pbbusource)
{
    double ticksv = 0.0, msv = 0.0;
    char srcv = 0;
    // Missing result pointers are replaced by locals, so the helpers can write through them
    // without testing. Only pbbu is passed on as it came, and the helpers test it themselves.
    t_symbol* unitv = punit ? *punit : nullptr;
    double* ticks = pticks ? pticks : &ticksv;
    double* ms = pms ? pms : &msv;
    char* bbusource = pbbusource ? pbbusource : &srcv;
    t_symbol** unit = punit ? punit : &unitv;
    *ticks = 0.0;
    *ms = 0.0;
    *bbusource = 0;
    // The numeric results are already 0 at this point, so a failing call leaves defined values;
    // the caller's unit is left as it was.
    if (argc <= 0 || !argv)
        return QOR_ERR_GENERIC;

    const t_atom* last = argv + argc - 1;
    // A single atom carries no separate unit: a text tells its own kind, and a number is ticks
    // with ITM_FLAG_TICKS and ms without it.
    if (argc == 1) {
        if (argv->a_type == A_SYM) {
            double v = 0.0;
            t_symbol* k = nullptr;
            const char* text = argv->a_w.w_sym ? argv->a_w.w_sym->s_name : nullptr;
            if (parse_symlist(x, text, flags, pbbu, bbusource, &v, &k) != 0)
                return QOR_ERR_GENERIC;
            parse_symbol(x, v, k, nullptr, flags, ticks, ms, unit);
        } else if (flags & ITM_FLAG_TICKS) {
            *ticks = atom_getfloat(argv);
            *unit = units().ticks;
        } else {
            *ms = atom_getfloat(argv);
            *unit = units().ms;
        }
    } else if (last->a_type == A_SYM && isvalid(last->a_w.w_sym)) {
        // The last atom is a unit and is kept out of the values, hence argc - 1 for the list
        // below.
        t_symbol* un = last->a_w.w_sym;
        if (argv->a_type == A_SYM) {
            double v = 0.0;
            t_symbol* k = nullptr;
            const char* text = argv->a_w.w_sym ? argv->a_w.w_sym->s_name : nullptr;
            if (parse_symlist(x, text, flags, pbbu, bbusource, &v, &k) == 0)
                parse_symbol(x, v, k, un, flags, ticks, ms, unit);
        } else if (argc == 2 && isnumber(argv)) {
            parse_number(x, atom_getfloat(argv), un, flags, ticks, ms, unit);
        } else {
            parse_list(x, argc - 1, argv, un, flags, ticks, ms, unit, pbbu, bbusource);
        }
    } else {
        // The last atom names no valid unit, so all the atoms count as numbers; the flags alone
        // choose between a clock time and bars, beats and units.
        parse_list(x, argc, argv, nullptr, flags, ticks, ms, unit, pbbu, bbusource);
    }

    // Only the two results are raised to 0; the fields in pbbu keep the sign they were read with.
    if (flags & ITM_FLAG_POSITIVE) {
        if (*ticks < 0.0)
            *ticks = 0.0;
        if (*ms < 0.0)
            *ms = 0.0;
    }
    return QOR_ERR_NONE;
}

QOR_API t_errorcode itm_format(t_itm* x, t_uint32 flags, t_symbol* unit, long* argc, t_atom** argv, double ms,
                               double ticks)
{
    const Units& u = units();
    if (!unit || !argc || !argv)
        return QOR_ERR_INVALID_PTR;
    const bool isbbu = (unit == u.bbu || unit == u.barsbeatsunits);
    // One atom is for the unit and the rest for the value: four for hours, minutes, seconds and
    // ms, three for bars, beats and units, one for the others. ITM_FLAG_NOUNIT drops the unit's
    // atom.
    long count = unit == u.hhmmss ? 5 : isbbu ? 4 : 2;
    if (flags & ITM_FLAG_NOUNIT)
        count -= 1;
    if (*argc && *argv && *argc < count)
        return QOR_ERR_GENERIC;   // the caller's atoms are too few: nothing is written
    char alloc = 0;
    t_errorcode err = atom_alloc_array(count, argc, argv, &alloc);
    if (err != QOR_ERR_NONE)
        return err;
    t_atom* av = *argv;
    if (!(flags & ITM_FLAG_NOUNIT))
        atom_setsym(av + count - 1, unit);

    // Cuts towards zero. Converting a double outside the 64-bit range is undefined in C++, so the
    // limits sit just below 2^63 (about 9.223e18), and infinities and NaN become 0.
    auto whole = [](double v) -> t_atom_long {
        if (!std::isfinite(v))
            return 0;
        if (v >= 9.2e18)
            return INT64_MAX;
        if (v <= -9.2e18)
            return INT64_MIN;
        return static_cast<t_atom_long>(v);
    };
    // Each step takes out the whole part and passes on the rest: 3723004 ms gives 1 hour, rest
    // 123004, then 2 minutes, rest 3004, then 3 seconds and 4 ms.
    if (unit == u.hhmmss) {
        const t_atom_long h = whole(ms / 3600000.0);
        double rest = ms - double(h) * 3600000.0;
        const t_atom_long m = whole(rest / 60000.0);
        rest -= double(m) * 60000.0;
        const t_atom_long s = whole(rest / 1000.0);
        rest -= double(s) * 1000.0;
        atom_setlong(av, h);
        atom_setlong(av + 1, m);
        atom_setlong(av + 2, s);
        atom_setlong(av + 3, whole(rest));
    } else if (isbbu) {
        t_atom_long b = 0, bt = 0;
        double un = 0.0;
        itm_tickstobarbeatunits(x, ticks, &b, &bt, &un, (flags & ITM_FLAG_POSITION) ? 1 : 0);
        atom_setlong(av, b);
        atom_setlong(av + 1, bt);
        atom_setlong(av + 2, whole(un));
    } else if (unit == u.ms) {
        atom_setfloat(av, ms);
    } else if (unit == u.ticks) {
        atom_setfloat(av, ticks);
    } else if (unit == u.hz) {
        atom_setfloat(av, ms != 0.0 ? 1000.0 / ms : 0.0);   // 0 ms has no frequency: 0
    } else if (unit == u.notevalues) {
        // The fraction is dropped before the search, so 480.7 ticks still give 4n. A length that
        // is not in the table, such as 500, leaves the 0.0 set beforehand.
        const t_atom_long t = whole(ticks);
        atom_setfloat(av, 0.0);
        for (const NoteValue& nv : kNoteValues)
            if (double(t) == nv.ticks) {
                atom_setsym(av, gensym(nv.name));
                break;
            }
    } else if (unit == u.samples) {
        atom_setfloat(av, itm_getsr(x) * ms * 0.001);
    } else {
        atom_setfloat(av, 0.0);   // an unknown unit has no value; keep the atom defined
    }
    return QOR_ERR_NONE;
}

}  // extern "C"
