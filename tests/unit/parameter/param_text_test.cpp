// Value text: display text in every unit style, typed text back to values,
// note names, and the unique naming of parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "parameter/param_object.h"
#include "qor/qor.h"
#include "sprintf.h"
#include "console_capture.h"

namespace {

// Runs parameter records through the calls that turn values into display text and typed text into
// values, with no owner or patcher behind them. A TextRecord holds one bare record of a given type
// and style; its helpers make the conversion and fail the test when the call returns anything but
// 0. Tests that expect a refusal or watch the output itself make the call directly. The naming
// tests are separate: there NameTable answers the lookups of the unique-name search.
struct TextRecord {
    t_param_object p{};
    std::vector<t_atom> items;
    TextRecord(int32_t type, int32_t style)
    {
        param_object_setdefaults(&p);
        p.parameter_type = type;
        p.parameter_unitstyle = style;
        p.parameter_mmin = -1e6;
        p.parameter_mmax = 1e6;
    }
    void setItems(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            t_atom a;
            atom_setsym(&a, gensym(n));
            items.push_back(a);
        }
        // The record borrows the vector's buffer, so the pointer is taken after the last
        // push_back, which may move that buffer. A copy of this struct would still point at the
        // first one's items.
        p.enum_items = items.data();
        p.enum_count = static_cast<t_atom_long>(items.size());
    }
    std::string text(double v)
    {
        char buf[256] = "";
        EXPECT_EQ(param_object_parameter_valuetostring(&p, buf, sizeof buf, v), 0);
        return buf;
    }
    double value(const char* t)
    {
        // A text that leaves the value alone reads as 0 here, just like a text that gives 0. Tests
        // that must tell the two apart use another start value.
        double v = 0;
        EXPECT_EQ(param_object_parameter_stringtovalue(&p, &v, t), 0);
        return v;
    }
};

// The display-text table of the unit styles, row by row.
TEST(ParamText, DisplayTextTable)
{
    // Digits shrink as the value grows: 5 gives 5.00, 50 gives 50.0, 500 gives 500, and 5000 ms
    // turns into 5.00 s. Rounding depends on the row: Int percent cuts 49.9 to 49, while
    // PARAM_UNIT_INT takes 2.5 to 3. In semitones 0.2 keeps a plus sign though it shows as 0, but
    // -0.3 shows no sign.
    const struct { int32_t type, style; std::vector<double> values; std::vector<const char*> texts; } rows[] = {
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MS, {5, 50, 500, 5000, 50000}, {"5.00 ms", "50.0 ms", "500 ms", "5.00 s", "50.0 s"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MS, {10}, {"10.0 ms"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_HZ, {440, 2500}, {"440 Hz", "2.50 kHz"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_DB, {-6, -12, 12, -70}, {"-6.0 dB", "-12 dB", "12 dB", "-inf dB"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_PAN, {-0.4, -20, 20}, {"C", "20L", "20R"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_SEMITONES, {-2.4, -0.3, 0, 0.2}, {"-2 st", "0 st", "0 st", "+0 st"}},
        {PARAM_TYPE_INT, PARAM_UNIT_PERCENT, {49.9}, {"49 %"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_PERCENT, {49.9}, {"49.9 %"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, {60, 0, 127, -1, 128}, {"C3", "C-2", "G8", "-", "+"}},
        // and the styles the table leaves out
        {PARAM_TYPE_FLOAT, PARAM_UNIT_INT, {2.5, -2.5}, {"3", "-3"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_FLOAT, {3.14159}, {"3.14"}},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_NATIVE, {3.14159}, {"3.14"}},
        {PARAM_TYPE_INT, PARAM_UNIT_NATIVE, {2.5}, {"3"}},
    };
    for (const auto& row : rows) {
        TextRecord r(row.type, row.style);
        for (size_t i = 0; i < row.values.size(); ++i)
            EXPECT_EQ(r.text(row.values[i]), row.texts[i]) << "style " << row.style << " value " << row.values[i];
    }
    // An Enum shows the item at the value's index whichever of these styles is set.
    for (int32_t style : {PARAM_UNIT_INT, PARAM_UNIT_MS, PARAM_UNIT_NATIVE}) {
        TextRecord e(PARAM_TYPE_ENUM, style);
        e.setItems({"Sine", "Saw"});
        EXPECT_EQ(e.text(1), "Saw");
    }
}

TEST(ParamText, CustomWithoutConversionsAppendsTheUnits)
{
    TextRecord r(PARAM_TYPE_FLOAT, PARAM_UNIT_CUSTOM);
    r.p.parameter_units = gensym("half");
    EXPECT_EQ(r.text(3.14159), "3.14 half");   // without the "sprintf" class as well
    sprintf_class_init();
    EXPECT_EQ(r.text(3.14159), "3.14 half");
}

TEST(ParamText, CustomFormatsThroughTheSprintfBox)
{
    sprintf_class_init();
    // In the third row %s takes the plain text 3.14, %05.1f pads 3.1 with zeros to five
    // characters, giving 003.1, and %% prints one percent sign.
    const struct { int32_t type; const char* units; double v; const char* text; } rows[] = {
        {PARAM_TYPE_FLOAT, "%.1f Hz", 3.14159, "3.1 Hz"},
        {PARAM_TYPE_FLOAT, "%d steps", 2.5, "3 steps"},            // an integer conversion gets the rounded value
        {PARAM_TYPE_FLOAT, "[%s] %05.1f%%", 3.14159, "[3.14] 003.1%"},   // a symbol gets the text so far
        {PARAM_TYPE_INT, "%ld cents", 12, "12 cents"},             // length modifiers are the box's own
    };
    for (const auto& row : rows) {
        TextRecord r(row.type, PARAM_UNIT_CUSTOM);
        r.p.parameter_units = gensym(row.units);
        EXPECT_EQ(r.text(row.v), row.text) << row.units;
    }
}

TEST(ParamText, SprintfRefusesDangerousFormats)
{
    sprintf_class_init();
    // refused formats report no conversions: the units text is appended as it stands
    for (const char* units : {"%n", "%f %n", "%*d", "%.*f", "%q", "%", "%1234d"}) {
        qortest::ConsoleCapture console;
        TextRecord r(PARAM_TYPE_FLOAT, PARAM_UNIT_CUSTOM);
        r.p.parameter_units = gensym(units);
        EXPECT_EQ(r.text(1.5), std::string("1.50 ") + units);
        bool said = false;
        for (const std::string& t : console.texts())
            said = said || t.find("refused") != std::string::npos;
        EXPECT_TRUE(said) << units;
    }
    // a long result is cut at the caller's buffer
    TextRecord r(PARAM_TYPE_FLOAT, PARAM_UNIT_CUSTOM);
    // A width of 200 is accepted, unlike the 1234 above. The padded result has 200 characters, of
    // which 15 and the terminator fit in buf.
    r.p.parameter_units = gensym("%200.1f");
    char buf[16];
    EXPECT_EQ(param_object_parameter_valuetostring(&r.p, buf, sizeof buf, 1), 0);
    EXPECT_EQ(std::string(buf).size(), 15u);
}

TEST(ParamText, TextIsCutToTheBufferAndBadStylesRefused)
{
    TextRecord r(PARAM_TYPE_FLOAT, PARAM_UNIT_MS);
    // "5.00 ms" needs eight bytes with its terminator; five hold "5.00", and a cut text still
    // returns 0.
    char small[5] = "xxxx";
    EXPECT_EQ(param_object_parameter_valuetostring(&r.p, small, sizeof small, 5), 0);
    EXPECT_STREQ(small, "5.00");
    // 11 is not an accepted style: both directions return -1 and leave their output alone, so
    // "keep" and 7 must survive.
    r.p.parameter_unitstyle = 11;
    char buf[16] = "keep";
    double v = 7;
    EXPECT_EQ(param_object_parameter_valuetostring(&r.p, buf, sizeof buf, 1), -1);
    EXPECT_EQ(param_object_parameter_stringtovalue(&r.p, &v, "3"), -1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(v, 7);
}

// The typed-text table of the unit styles.
TEST(ParamText, TypedTextTable)
{
    // The Int style cuts typed numbers toward zero, where its display rounds: 2.7 gives 2 and -2.7
    // gives -2. Note names ignore case and count from C-2 = 0, so c#-1 is 12 + 1 = 13, and a bare
    // A falls in octave 0, 24 + 9 = 33. The -inf row shows that the record's lower limit of -1e6
    // is not applied here.
    const struct { int32_t type, style; const char* text; double value; } rows[] = {
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MS, "2.5 s", 2500},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MS, "10 ms", 10},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_HZ, "440hz", 440},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_HZ, "1.5 khz", 1500},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_DB, "-inf", -INFINITY},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_PAN, "30 L", -30},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_PAN, "30 R", 30},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_PAN, "-30", -30},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_INT, "2.7", 2},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_INT, "-2.7", -2},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_FLOAT, "abc 5", 0},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_FLOAT, "   5", 0},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, "60", 60},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, "C3", 60},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, "c#-1", 13},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, "A", 33},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, "Db3", 26},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_MIDI, "xyz", -1},
        {PARAM_TYPE_INT, PARAM_UNIT_NATIVE, "7.9", 7},
        {PARAM_TYPE_FLOAT, PARAM_UNIT_NATIVE, "7.9", 7.9},
    };
    for (const auto& row : rows) {
        TextRecord r(row.type, row.style);
        EXPECT_DOUBLE_EQ(r.value(row.text), row.value) << "style " << row.style << " text \"" << row.text << "\"";
    }
    TextRecord e(PARAM_TYPE_ENUM, PARAM_UNIT_NATIVE);
    e.setItems({"Sine", "Saw"});
    // The result is the item's index. Matching is case-sensitive, and a name that fits no item
    // gives -1 as the value while the call still returns 0.
    EXPECT_EQ(e.value("Saw"), 1);
    EXPECT_EQ(e.value("saw"), -1);
}

TEST(ParamText, NoteNamesBothWays)
{
    char buf[8];
    // Each octave has twelve notes and C-2 is 0, so a number is 12 * (octave + 2) + semitone: G8
    // is 12 * 10 + 7 = 127.
    const struct { long note; const char* name; } notes[] = {{0, "C-2"}, {13, "C#-1"}, {24, "C0"}, {60, "C3"}, {127, "G8"}};
    for (auto n : notes) {
        param_object_parameter_num2note(n.note, buf, sizeof buf);
        EXPECT_STREQ(buf, n.name);
        EXPECT_EQ(param_object_parameter_note2num(n.name), n.note) << n.name;
    }
    // The last argument shifts the octave shown: 60 is C3 from num2note and C4 here.
    param_object_parameter_cnote2str(60, buf, sizeof buf, 1);
    EXPECT_STREQ(buf, "C4");
    char two[2];
    param_object_parameter_num2note(60, two, sizeof two);
    EXPECT_STREQ(two, "C");
}

// A table of names and a lookup over it, for the unique-name search.
struct NameTable {
    // Keyed by symbol pointer, not by text, which works because gensym returns the same symbol for
    // the same name.
    std::map<t_symbol*, t_param_object*> names;
    // Sized once and never grown, because the map and the callers of add hold pointers into it. A
    // seventeenth add throws from at().
    std::vector<t_param_object> records = std::vector<t_param_object>(16);
    size_t used = 0;
    t_param_object* add(const char* name, int32_t bogus = 0)
    {
        t_param_object* p = &records.at(used++);
        param_object_setdefaults(p);
        p->parameter_bogus = bogus;
        names[gensym(name)] = p;
        return p;
    }
    t_param_object* lookup(t_symbol* s)
    {
        auto it = names.find(s);
        return it == names.end() ? nullptr : it->second;
    }
};

TEST(ParamNaming, BisectionProbesAndFreeNames)
{
    NameTable t;
    for (const char* n : {"vol", "vol[1]", "vol[2]", "vol[3]", "vol[4]"})
        t.add(n);
    t_param_object self;
    param_object_setdefaults(&self);
    std::vector<long> probes;
    // Starts non-null, so the null found afterwards proves that the search writes it.
    t_param_object* left = &self;
    auto lookup = [&](t_symbol* s) { return t.lookup(s); };
    t_symbol* name = param_object_unique_name(&self, gensym("vol"), 5, lookup, &left, &probes);
    EXPECT_STREQ(name->s_name, "vol[5]");
    // 8 is free, so the search goes down to 4, which is taken, up to 6, free, and down to 5, free.
    // That leaves 5 as the lowest free number.
    EXPECT_EQ(probes, (std::vector<long>{8, 4, 6, 5}));
    EXPECT_EQ(left, nullptr);
    // a name with a number is cut at its bracket: never vol[3][1]
    EXPECT_STREQ(param_object_unique_name(&self, gensym("vol[3]"), 5, lookup, &left, nullptr)->s_name, "vol[5]");
    // a free candidate is kept as it is
    probes.clear();
    EXPECT_STREQ(param_object_unique_name(&self, gensym("pan"), 5, lookup, &left, &probes)->s_name, "pan");
    EXPECT_TRUE(probes.empty());
}

TEST(ParamNaming, OwnNameAndLeftOvers)
{
    NameTable t;
    t.add("vol");
    t_param_object* mine = t.add("vol[1]");
    auto lookup = [&](t_symbol* s) { return t.lookup(s); };
    t_param_object* left = nullptr;
    // the search meeting the companion itself accepts its own name
    EXPECT_STREQ(param_object_unique_name(mine, gensym("vol"), 2, lookup, &left, nullptr)->s_name, "vol[1]");
    EXPECT_EQ(left, nullptr);
    NameTable u;
    u.add("gain");
    t_param_object* old = u.add("gain[1]", 2);
    t_param_object self;
    param_object_setdefaults(&self);
    auto lookupU = [&](t_symbol* s) { return u.lookup(s); };
    std::vector<long> probes;
    EXPECT_STREQ(param_object_unique_name(&self, gensym("gain"), 2, lookupU, &left, &probes)->s_name, "gain[1]");
    // The record marked bogus does not block its name: the search hands out gain[1] and returns
    // the old holder through left, so the caller learns whose name it was.
    EXPECT_EQ(left, old);
    // numbers with a gap: the bisection may end on a free number in the gap
    NameTable g;
    // Bisection relies on the taken numbers lying below the free ones. The free f[2] breaks that,
    // so the test names no result and asks only that it be free.
    for (const char* n : {"f", "f[1]", "f[3]"})
        g.add(n);
    auto lookupG = [&](t_symbol* s) { return g.lookup(s); };
    t_symbol* free = param_object_unique_name(&self, gensym("f"), 3, lookupG, &left, nullptr);
    EXPECT_EQ(g.lookup(free), nullptr);
}

}   // namespace

namespace {

// The reader by hand finds what the value pattern finds.
TEST(ParamText, HandReaderAgreesWithThePattern)
{
    const char* texts[] = {"2.5 s", "10 ms", "440hz", "1.5 khz", "-inf", "-INF dB", "30 L", "30 R", "-30", "2.7",
                           "abc 5", "   5", "", "12.", ".5", "-.5 st", "+7 %", "+", "-", "5    khz", "3kh", "1e5",
                           "007 db", "12.34.56 ms", "99999999999999999999", "16777217", "-0", "5 x", "5 sx",
                           "5 MSX", "..5", "5..", "%", "L", "1 2",
                           // not UTF-8: the pattern matches nothing
                           "2.5 kh\xff", "\xc3", "7 \xe2\x82", "\xc0\xaf 5", "5 \xed\xa0\x80", "\xf4\x90\x80\x80",
                           // UTF-8 beyond ASCII
                           "5 \xc3\xa9", "\xe2\x82\xac 3", "2 \xf0\x9f\x8e\xb5"};
    for (const char* t : texts) {
        std::string a(t), b(t);
        // None of the texts yields -7 or the unit "?", so a reader that leaves an output alone
        // differs from one that writes it.
        double va = -7, vb = -7;
        char ua[8] = "?", ub[8] = "?";
        param_object_get_value_and_unit(a.data(), &va, ua);
        param_object_get_value_and_unit_regex(b.data(), &vb, ub);
        EXPECT_STREQ(ua, ub) << '"' << t << '"';
        // NaN compares unequal to itself, so it needs a check of its own.
        if (std::isnan(vb))
            EXPECT_TRUE(std::isnan(va)) << t;
        else
            EXPECT_EQ(va, vb) << '"' << t << '"';
        EXPECT_EQ(a, b);
    }
}

}   // namespace

namespace {

// Typed text that is not UTF-8 matches nothing: the value stays as the caller
// set it, whatever the style; well-formed text beyond ASCII still reads.
TEST(ParamText, TypedTextNotUtf8LeavesTheValue)
{
    // One malformed sequence spoils the whole text, wherever it stands: "2.5 khz" followed by a
    // stray byte gives nothing, while the same text followed by a well-formed character gives
    // 2500.
    const struct {
        int32_t style;
        const char* text;
        double value;
    } rows[] = {
        {PARAM_UNIT_HZ, "2.5 kh\xff", 7},
        {PARAM_UNIT_HZ, "2.5 khz\xc3", 7},
        {PARAM_UNIT_MS, "\xed\xa0\x80 3 s", 7},
        {PARAM_UNIT_NATIVE, "4\xc0\xaf", 7},
        {PARAM_UNIT_FLOAT, "\xf8\x88\x80\x80\x80", 7},
        {PARAM_UNIT_HZ, "2.5 khz \xc3\xa9", 2500},
        {PARAM_UNIT_NATIVE, "4 \xe2\x82\xac", 4},
    };
    for (const auto& row : rows) {
        TextRecord r(PARAM_TYPE_FLOAT, row.style);
        double v = 7;
        // The call returns 0 even when nothing was read, so only the untouched start value shows
        // it.
        EXPECT_EQ(param_object_parameter_stringtovalue(&r.p, &v, row.text), 0);
        EXPECT_DOUBLE_EQ(v, row.value) << row.text;
    }
}

}   // namespace
