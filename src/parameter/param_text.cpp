// Value text: a parameter's value as display text in its unit style, typed
// text (with an optional unit) back to a value, and note names. The two
// patterns are compiled once for the process and shared under a lock.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "parameter/param_object.h"

#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_regex.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Both groups may be empty, so ordinary text matches at its very start even without a number. The
// units are upper case, which is why the readers fold the text first, and ST stands before S
// because otherwise "2ST" would yield S.
const char* const kValueUnitPattern = "([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)";
// The first group takes a note name or a plain number, the second one octave digit with an
// optional sign: "C#3" splits into "C#" and "3", while "60" goes whole into the first group.
const char* const kNotePattern = "([0-9]*[A-G,a-g]?#?) *([\\+|-]?\\d|)";

// One compiled pattern, made on first use and kept; "execute" on it runs
// under its lock (a pattern object serves one thread at a time).
struct SharedPattern {
    const char* text;
    // Guards re through creation, execution and release.
    std::mutex lock;
    t_qorpcre* re = nullptr;

    // Returns the matches, which the caller frees with object_free. Null stands for a failed
    // compile as well as a failed execute; after a failed compile re stays null, so the next call
    // tries again.
    t_atomarray* execute(const char* subject)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!re)
            re = qorpcre_new(text, nullptr);
        t_atomarray* matches = nullptr;
        if (!re || qorpcre_execute(re, subject, &matches, nullptr) != 0)
            return nullptr;
        return matches;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (re)
            qorpcre_free(re);
        // Cleared so that a later execute compiles the pattern again instead of using the freed
        // one.
        re = nullptr;
    }
};

SharedPattern g_value_unit{kValueUnitPattern};
SharedPattern g_note{kNotePattern};

// Declared apart from its definition to carry the attribute, with which the compiler checks the
// arguments against the format string.
void format(char* buf, long size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Writes at most size bytes including the terminator and cuts longer text. A null buffer or a size
// of zero or less is ignored.
void format(char* buf, long size, const char* fmt, ...)
{
    if (!buf || size <= 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, static_cast<size_t>(size), fmt, ap);
    va_end(ap);
    buf[size - 1] = 0;
}

void copyText(char* buf, long size, const char* text)
{
    format(buf, size, "%s", text ? text : "");
}

long roundLong(double v)
{
    return static_cast<long>(param_object_round(v));
}

// Truncates toward zero, so -2.7 gives -2. Converting a double outside the integer range is
// undefined, so NaN becomes 0 and large values stop at 9.2e18 either way, just inside the 64-bit
// limits.
long truncLong(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return static_cast<long>(9.2e18);
    if (v <= -9.2e18)
        return static_cast<long>(-9.2e18);
    return static_cast<long>(v);
}

// The same for 32 bits: both limits are exact as doubles, and 3e9 gives INT32_MAX.
int32_t truncInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The groups array of the first match, or null.
t_atomarray* firstGroups(t_atomarray* matches)
{
    t_atom groups;
    // The groups sit in element 1 as an object atom. The array still belongs to matches, so it
    // must be read before matches is freed.
    if (atomarray_getsize(matches) < 2 || atomarray_getindex(matches, 1, &groups) != 0 || groups.a_type != A_OBJ)
        return nullptr;
    return reinterpret_cast<t_atomarray*>(groups.a_w.w_obj);
}

// The Custom style: a "sprintf" box formats the text from its format's
// conversions; without the class, or a format without conversions, the units
// text is appended after a space.
void customStep(t_param_object* x, char* buf, long size, double v)
{
    t_symbol* units = x->parameter_units;
    t_object* box = nullptr;
    // Looked up first, so that box stays null and the fallback below runs when the class is not
    // registered.
    if (class_findbyname(gensym("box"), gensym("sprintf"))) {
        t_atom arg;
        atom_setsym(&arg, units);
        box = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("sprintf"), 1, &arg));
    }
    long count = 0;
    t_atom* atoms = nullptr;
    // Fills in one atom for each conversion of the format, its type telling what the conversion
    // expects. The array is freed here, on both paths.
    if (box)
        object_method(box, gensym("getargs"), &count, &atoms);
    if (!box || count <= 0 || !atoms) {
        if (atoms)
            sysmem_freeptr(atoms);
        if (box)
            object_free(box);
        size_t used = std::strlen(buf);
        // Appends only if at least one character fits besides the terminator: "3.00" with units
        // "x" becomes "3.00 x", but a buffer of 5 bytes keeps "3.00".
        if (static_cast<long>(used) + 1 < size)
            format(buf + used, size - static_cast<long>(used), " %s", units->s_name);
        return;
    }
    // The text made so far is kept as a symbol because buf is overwritten with the result below.
    t_symbol* sofar = gensym(buf);
    // Replaces the atoms in place: a string conversion receives the text so far, a float
    // conversion the unrounded value, an integer conversion the rounded one.
    for (long i = 0; i < count; ++i) {
        switch (atoms[i].a_type) {
        case A_SYM: atom_setsym(&atoms[i], sofar); break;
        case A_FLOAT: atom_setfloat(&atoms[i], v); break;
        case A_LONG: atom_setlong(&atoms[i], roundLong(v)); break;
        default: break;
        }
    }
    // Static storage keeps the 4096 bytes off the stack, and one buffer per thread keeps
    // concurrent calls apart. It still holds the previous result, hence the clearing.
    static thread_local char result[4096];
    std::memset(result, 0, sizeof result);
    object_method(box, gensym("eval"), result, count, atoms);
    result[sizeof result - 1] = 0;
    // Copies no more than either buffer holds: a size of 256 gives 255 characters plus the
    // terminator, a size of 8192 gives 4096.
    long n = size - 1 < 4096 ? size - 1 : 4096;
    std::strncpy(buf, result, static_cast<size_t>(n));
    buf[size - 1] = 0;
    if (n < size)
        buf[n] = 0;
    sysmem_freeptr(atoms);
    object_free(box);
}

}   // namespace

// Frees the compiled patterns (at shutdown).
void param_text_release(void)
{
    g_value_unit.release();
    g_note.release();
}

// Octaves are numbered from -2, so note 0 is "C-2", 23 is "B-1", 24 is "C0" and 60 is "C3" (60 /
// 12 - 2). The octave is written as a single character, which holds up to note 143.
void param_object_parameter_num2note(long note, char* buf, long size)
{
    long n = note < 0 ? -note : note;
    char text[16];
    if (note > 23)
        std::snprintf(text, sizeof text, "%s%c", kNoteNames[n % 12], static_cast<char>('0' + (note / 12 - 2)));
    else
        std::snprintf(text, sizeof text, "%s-%c", kNoteNames[n % 12], static_cast<char>('2' - note / 12));
    copyText(buf, size, text);
}

// The range is tested before the shift. A shift raises the name by one octave, so 127 becomes 139,
// "G9", which still has a one-digit octave.
void param_object_parameter_cnote2str(long note, char* buf, long size, long shift)
{
    if (note < 0)
        copyText(buf, size, "-");
    else if (note > 127)
        copyText(buf, size, "+");
    else
        param_object_parameter_num2note(shift ? note + 12 : note, buf, size);
}

// Takes lval in linear coordinates and formats the real value. A style outside the enumeration
// returns -1 with buf untouched.
t_errorcode param_object_parameter_valuetostring(t_param_object* x, char* buf, long size, double lval)
{
    int32_t style = x->parameter_unitstyle;
    if (style < 0 || style > PARAM_UNIT_NATIVE)
        return -1;
    // Custom text is built in two steps: the native text first, then customStep on top of it. Only
    // the local copy changes, so the stored style still tells at the end that the second step is
    // due.
    if (style == PARAM_UNIT_CUSTOM)
        style = PARAM_UNIT_NATIVE;
    double v = param_object_linear2real(x, lval);
    int32_t type = x->parameter_type;
    // An enum shows its item name whatever the unit style; an index outside the items gives empty
    // text.
    if (type == PARAM_TYPE_ENUM) {
        long i = roundLong(v);
        copyText(buf, size, (i >= 0 && i < x->enum_count) ? atom_getsym(&x->enum_items[i])->s_name : "");
    } else if (style == PARAM_UNIT_NATIVE) {
        if (type == PARAM_TYPE_FLOAT)
            format(buf, size, "%.2f", v);
        else if (type == PARAM_TYPE_INT)
            format(buf, size, "%ld", roundLong(v));
        else {
            object_error(x->owner, "error in native unit style resolution");
            return 0;
        }
    } else {
        switch (style) {
        case PARAM_UNIT_INT: format(buf, size, "%ld", roundLong(v)); break;
        case PARAM_UNIT_FLOAT: format(buf, size, "%.2f", v); break;
        case PARAM_UNIT_MS:
        case PARAM_UNIT_HZ: {
            const char* small = style == PARAM_UNIT_MS ? "ms" : "Hz";
            const char* big = style == PARAM_UNIT_MS ? "s" : "kHz";
            // Decimals shrink as the value grows, and from 1000 on the larger unit takes over:
            // 1500 ms reads "1.50 s", 12000 Hz reads "12.0 kHz". The unrounded value picks the
            // branch, so 9.996 reads "10.00 ms".
            if (v < 10)
                format(buf, size, "%.2f %s", v, small);
            else if (v < 100)
                format(buf, size, "%.1f %s", v, small);
            else if (v < 1000)
                format(buf, size, "%.0f %s", v, small);
            else if (v < 10000)
                format(buf, size, "%.2f %s", v / 1000, big);
            else
                format(buf, size, "%.1f %s", v / 1000, big);
            break;
        }
        case PARAM_UNIT_DB:
            // One decimal below 10 in magnitude, whole numbers beyond, and from -70 down the text
            // is "-inf dB".
            if (std::fabs(v) < 10)
                format(buf, size, "%.1f dB", v);
            else if (v > -70)
                format(buf, size, "%.0f dB", v);
            else
                copyText(buf, size, "-inf dB");
            break;
        case PARAM_UNIT_PERCENT:
            if (type == PARAM_TYPE_INT)
                format(buf, size, "%ld %%", truncLong(v));
            else if (std::fabs(v) < 10)
                format(buf, size, "%.2f %%", v);
            else if (std::fabs(v) < 100)
                format(buf, size, "%.1f %%", v);
            else
                format(buf, size, "%.0f %%", v);
            break;
        case PARAM_UNIT_PAN: {
            // Rounds the magnitude and lets the letter carry the sign: -12.6 gives "13L", 12.4
            // gives "12R", and anything nearer to zero than 0.5 gives "C".
            long n = truncLong(std::fabs(v) + 0.5);
            if (n == 0)
                copyText(buf, size, "C");
            else if (v < 0)
                format(buf, size, "%ldL", n);
            else
                format(buf, size, "%ldR", truncLong(v + 0.5));
            break;
        }
        case PARAM_UNIT_SEMITONES:
            // Adding or subtracting a half before truncation rounds halves away from zero: -1.5
            // gives "-2 st" and 1.5 gives "+2 st".
            if (v < 0)
                format(buf, size, "%ld st", truncLong(v - 0.5));
            else if (v == 0)
                copyText(buf, size, "0 st");
            else
                format(buf, size, "+%ld st", truncLong(v + 0.5));
            break;
        case PARAM_UNIT_MIDI: param_object_parameter_cnote2str(roundLong(v), buf, size, 0); break;
        default: break;
        }
    }
    if (x->parameter_unitstyle == PARAM_UNIT_CUSTOM && x->parameter_units && x->parameter_units->s_name[0])
        customStep(x, buf, size, v);
    return 0;
}

namespace {

// The number group of the value pattern at the start of `t`: a sign, digits,
// a point and digits (backing off to the digits when no digit follows the
// point), else "-INF", else nothing. Answers its length.
size_t numberSpan(const char* t)
{
    size_t i = 0;
    if (t[i] == '-' || t[i] == '+')
        ++i;
    // The digits before the point may be missing, so ".5" counts as a number of length 2. "3.25MS"
    // gives 4, and "5." gives 1 because no digit follows the point.
    size_t d1 = i;
    while (t[d1] >= '0' && t[d1] <= '9')
        ++d1;
    if (t[d1] == '.' && t[d1 + 1] >= '0' && t[d1 + 1] <= '9') {
        size_t d2 = d1 + 1;
        while (t[d2] >= '0' && t[d2] <= '9')
            ++d2;
        return d2;
    }
    // A sign without digits is not a number by itself; it falls through to the "-INF" test, which
    // relies on the caller having folded the text to upper case.
    if (d1 > i)
        return d1;
    if (std::strncmp(t, "-INF", 4) == 0)
        return 4;
    return 0;
}

// A piece of text as the regular-expression object reports a group: what the
// lexer reads when one atom takes the whole piece, else a symbol.
void pieceToAtom(const char* text, size_t len, t_atom* out)
{
    if (len > 32767)
        len = 32767;
    // A copy, because the lexer needs a writable, terminated piece without the unit that follows
    // the number.
    std::string piece(text, len);
    if (len) {
        static thread_local char token[LEX_TOKEN_MAX];
        char* cursor = piece.data();
        t_int64 n = 0;
        t_atom a{};
        // The atom counts only if the lexer consumed the whole piece; a partial read falls through
        // to the symbol.
        if (readatom(token, &cursor, &n, static_cast<t_int64>(len), &a) && n == static_cast<t_int64>(len)) {
            *out = a;
            return;
        }
    }
    atom_setsym(out, gensym(piece.c_str()));
}

}   // namespace

namespace {

// Whether the text is well-formed UTF-8 as the pattern library checks it: no
// stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool wellFormedUtf8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned c = *p;
        int more = 0;
        // cp collects the code point and least is the smallest value that needs this many bytes. A
        // smaller result is an overlong form: E0 80 80 decodes to 0, below 0x800.
        unsigned cp = 0, least = 0;
        if (c < 0x80) {
            ++p;
            // The lead bytes accepted below leave out 80 to BF, which are continuation bytes, C0
            // and C1, which could only start overlong forms, and F5 upward, which lies past
            // U+10FFFF.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;   // the terminating zero included
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

}   // namespace

// The reader by hand: the same first match of the value pattern, found
// without compiling or running it. Text that is not UTF-8 matches nothing
// (the pattern is compiled for UTF-8): value and unit stay as they were.
void param_object_get_value_and_unit(char* text, double* value, char* unit)
{
    // Changes text in place to upper case, so callers pass a scratch copy. Either output may be
    // null; unit needs room for 4 bytes.
    if (!text)
        return;
    // Folds ASCII letters only, which leaves the bytes of multi-byte characters intact for the
    // UTF-8 check.
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    if (!*text)
        return;   // no match in the empty text
    if (!wellFormedUtf8(text))
        return;
    // Looking at the start is enough, since the pattern can match there with both groups empty. "X
    // 5" therefore yields neither number nor unit.
    size_t n = numberSpan(text);
    const char* u = text + n;
    while (*u == ' ')
        ++u;
    // Same order as the alternatives in the pattern, first hit wins. This is a prefix test, so
    // text after the unit is ignored.
    static const char* const units[] = {"ST", "HZ", "KHZ", "DB", "S", "MS", "%", "L", "R"};
    const char* found = "";
    for (const char* w : units) {
        if (std::strncmp(u, w, std::strlen(w)) == 0) {
            found = w;
            break;
        }
    }
    if (unit) {
        std::strncpy(unit, found, 3);
        unit[3] = 0;
    }
    if (value) {
        t_atom number;
        pieceToAtom(text, n, &number);
        // A piece the lexer left as a symbol goes through atof, which reads "-INF" as negative
        // infinity and gives 0 when there was no number.
        if (number.a_type == A_SYM)
            *value = std::atof(number.a_w.w_sym->s_name);
        else if (number.a_type == A_FLOAT)
            *value = number.a_w.w_float;
        else if (number.a_type == A_LONG)
            *value = static_cast<float>(number.a_w.w_long);
    }
}

// Follows the same contract as the reader by hand, so a change to the units or the number syntax
// has to be made in both. Without a match, value and unit keep what they held.
void param_object_get_value_and_unit_regex(char* text, double* value, char* unit)
{
    if (!text)
        return;
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    t_atomarray* matches = g_value_unit.execute(text);
    if (!matches)
        return;
    if (t_atomarray* groups = firstGroups(matches)) {
        t_atom number, word;
        if (atomarray_getindex(groups, 1, &word) == 0 && word.a_type == A_SYM && unit) {
            std::strncpy(unit, word.a_w.w_sym->s_name, 3);
            unit[3] = 0;
        }
        if (atomarray_getindex(groups, 0, &number) == 0 && value) {
            if (number.a_type == A_SYM)
                *value = std::atof(number.a_w.w_sym->s_name);
            else if (number.a_type == A_FLOAT)
                *value = number.a_w.w_float;
            else if (number.a_type == A_LONG)
                *value = static_cast<float>(number.a_w.w_long);
        }
    }
    object_free(matches);
}

// Inverse of num2note: "C#3" gives 1 + 24 + 12 * 3 = 61, and "C-1" gives 12. A plain number such
// as "60" is returned as it is. Null text or no match gives -1.
int32_t param_object_parameter_note2num(const char* text)
{
    if (!text)
        return -1;
    t_atomarray* matches = g_note.execute(text);
    if (!matches)
        return -1;
    int32_t r = -1;
    long octave = 0;
    t_symbol* name = nullptr;
    long n = static_cast<long>(atomarray_getsize(matches));
    t_atom first;
    if (n == 1 && atomarray_getindex(matches, 0, &first) == 0) {
        if (first.a_type == A_SYM)
            name = first.a_w.w_sym;
        else if (first.a_type == A_FLOAT || first.a_type == A_LONG)
            r = truncInt32(atom_getfloat(&first));
    } else if (t_atomarray* groups = firstGroups(matches)) {
        // The type of the first group's atom decides: a symbol is looked up as a note name below,
        // a number is taken as the note itself.
        t_atom g;
        if (atomarray_getindex(groups, 0, &g) == 0) {
            if (g.a_type == A_SYM)
                name = g.a_w.w_sym;
            else if (g.a_type == A_FLOAT || g.a_type == A_LONG)
                r = truncInt32(atom_getfloat(&g));
        }
        // Without a numeric second group the octave stays 0, so "C" alone is note 24.
        if (atomarray_getsize(groups) > 1 && atomarray_getindex(groups, 1, &g) == 0 &&
            (g.a_type == A_FLOAT || g.a_type == A_LONG))
            octave = truncLong(atom_getfloat(&g));
    }
    // The matches can go before the name is read, because symbols from the symbol table outlive
    // them.
    object_free(matches);
    if (name) {
        // Two characters cover a letter and its sharp; folding them lets "c#" find "C#".
        char two[3] = {0, 0, 0};
        for (int i = 0; i < 2 && name->s_name[i]; ++i) {
            char c = name->s_name[i];
            two[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        for (int i = 0; i < 12; ++i) {
            if (std::strcmp(two, kNoteNames[i]) == 0) {
                // Octave 0 starts at note 24, and the octave is added on return.
                r = i + 24;
                break;
            }
        }
    }
    return static_cast<int32_t>(r + 12 * octave);
}

// The result is a real value, not the linear coordinate that valuetostring takes. *value is also
// an input: it has to be initialised, since text that matches nothing leaves it unchanged.
t_errorcode param_object_parameter_stringtovalue(t_param_object* x, double* value, const char* text)
{
    int32_t style = x->parameter_unitstyle;
    if (style < 0 || style > PARAM_UNIT_NATIVE)
        return -1;
    if (style == PARAM_UNIT_CUSTOM)
        style = PARAM_UNIT_NATIVE;
    if (!text)
        text = "";
    int32_t type = x->parameter_type;
    if (type == PARAM_TYPE_ENUM) {
        // Answers the index of the item whose name equals the text exactly, case included; -1
        // means no such item.
        double r = -1;
        for (long i = 0; i < x->enum_count; ++i) {
            if (std::strcmp(atom_getsym(&x->enum_items[i])->s_name, text) == 0) {
                r = static_cast<double>(i);
                break;
            }
        }
        *value = r;
        return 0;
    }
    if (style == PARAM_UNIT_MIDI) {
        *value = param_object_parameter_note2num(text);
        return 0;
    }
    // The reader folds its text in place, so it works on this copy; text beyond 1023 characters is
    // cut.
    char buf[1024];
    copyText(buf, sizeof buf, text);
    double number = *value;
    char unit[4] = {0, 0, 0, 0};
    param_object_get_value_and_unit(buf, &number, unit);
    // The native style ignores the typed unit: "2 kHz" gives 2. An int parameter truncates, so
    // "3.9" gives 3.
    if (style == PARAM_UNIT_NATIVE) {
        if (type == PARAM_TYPE_INT)
            *value = truncInt32(number);
        else if (type == PARAM_TYPE_FLOAT)
            *value = number;
        else {
            *value = number;
            object_error(x->owner, "error in native unit style resolution");
        }
        return 0;
    }
    switch (style) {
    case PARAM_UNIT_INT: number = truncInt32(number); break;
    // A typed unit scales to the style's base unit: "1.5 s" gives 1500, while "1.5 ms" and "1.5"
    // stay 1.5.
    case PARAM_UNIT_MS:
        if (std::strcmp(unit, "S") == 0)
            number *= 1000;
        break;
    case PARAM_UNIT_HZ:
        if (std::strcmp(unit, "KHZ") == 0)
            number *= 1000;
        break;
    // The letter sets the sign whatever sign was typed: "13L" gives -13 and "12R" gives 12.
    // Without L or R the number keeps its own sign, and "C" reads as 0, the centre.
    case PARAM_UNIT_PAN:
        if (std::strcmp(unit, "L") == 0)
            number = -static_cast<double>(truncLong(std::fabs(number) + 0.5));
        else if (std::strcmp(unit, "R") == 0)
            number = std::fabs(number);
        break;
    default: break;
    }
    *value = number;
    return 0;
}
