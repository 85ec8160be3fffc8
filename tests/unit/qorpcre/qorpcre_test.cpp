// Regular expressions: matches and groups as atoms, the walk over empty
// matches, substitution with group references, errors and their console lines,
// and creation by class name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"

namespace {

// One atom as "kind:value"; an atom array as "[...]".
std::string describe(const t_atom& a);

std::string describeList(t_atomarray* list)
{
    long n = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(list, &n, &av);
    std::string out;
    for (long i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += describe(av[i]);
    }
    return out;
}

std::string describe(const t_atom& a)
{
    switch (a.a_type) {
    case A_LONG:
        return "long:" + std::to_string(a.a_w.w_long);
    case A_FLOAT:
        return "float:" + std::to_string(a.a_w.w_float);
    case A_SYM:
        return "sym:\"" + std::string(a.a_w.w_sym->s_name) + "\"";
    case A_OBJ:
        return "[" + describeList(reinterpret_cast<t_atomarray*>(a.a_w.w_obj)) + "]";
    default:
        return "type" + std::to_string(a.a_type);
    }
}

// A pattern object made by class name, as other parts of the program make it.
struct Regex {
    explicit Regex(const char* pattern, const char* subst = nullptr)
        : x(static_cast<t_qorpcre*>(object_new(gensym("nobox"), gensym("qorpcre"), pattern, subst)))
    {
    }
    ~Regex() { object_free(x); }
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Result code, the match list described, and the substituted text ("-" when none).
    struct Outcome {
        long result;
        std::string matches;
        std::string substituted;
    };
    Outcome run(const char* text)
    {
        t_atomarray* matches = reinterpret_cast<t_atomarray*>(1);   // garbage the call must clear
        t_string* out = reinterpret_cast<t_string*>(1);
        auto rc = reinterpret_cast<t_ptr_int>(object_method(x, gensym("execute"), text, &matches, &out));
        Outcome o{static_cast<long>(rc), matches ? describeList(matches) : "-",
                  out ? std::string(string_getptr(out)) : "-"};
        if (matches)
            object_free(matches);
        if (out)
            object_free(out);
        return o;
    }
    t_qorpcre* x;
};

const char* kUnitPattern = "([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)";

struct MatchCase {
    const char* pattern;
    const char* text;
    const char* expected;
};

TEST(RegexMatches, WholeMatchesAndGroupsAsAtoms)
{
    const MatchCase cases[] = {
        // the whole match holds two atoms, so it stays one symbol; groups read as atoms
        {kUnitPattern, "440 HZ", "sym:\"440 HZ\" [long:440 sym:\"HZ\"]"},
        {kUnitPattern, "-INF DB", "sym:\"-INF DB\" [sym:\"-INF\" sym:\"DB\"]"},
        {kUnitPattern, "2.5KHZ", "sym:\"2.5KHZ\" [float:2.500000 sym:\"KHZ\"]"},
        // no groups: one atom per match, no arrays
        {"\\d+", "a1b22c333", "long:1 long:22 long:333"},
        {"[a-z]+", "ab 12 cd;ef", "sym:\"ab\" sym:\"cd\" sym:\"ef\""},
        // a group that took no part gives the empty symbol
        {"(a)|(b)", "b", "sym:\"b\" [sym:\"\" sym:\"b\"]"},
        // matches only the empty string: one per character, none at the end
        {"", "abc", "sym:\"\" sym:\"\" sym:\"\""},
        // after an empty match the search moves on by a whole UTF-8 character
        {"", "\xC3\xA9z", "sym:\"\" sym:\"\""},
        // CR LF is one newline only where the pattern's convention says so
        {"(*CRLF)", "a\r\nb", "sym:\"\" sym:\"\" sym:\"\""},
        {"(*LF)", "a\r\nb", "sym:\"\" sym:\"\" sym:\"\" sym:\"\""},
        // an empty match after a non-empty one at the same place
        {"x*", "xxa", "sym:\"xx\" sym:\"\""},
    };
    for (const MatchCase& c : cases) {
        Regex re(c.pattern);
        auto o = re.run(c.text);
        EXPECT_EQ(o.result, 0) << c.pattern << " on " << c.text;
        EXPECT_EQ(o.matches, c.expected) << c.pattern << " on " << c.text;
        EXPECT_EQ(o.substituted, "-") << "no substitution text was set";
    }
}

TEST(RegexMatches, NoMatchAndBadSubjectHandOutNothing)
{
    Regex re("\\d+");
    auto none = re.run("abc");
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.matches, "-");
    // not UTF-8: PCRE's own negative code, no partial list
    auto bad = re.run("1 \xFF 2");
    EXPECT_LT(bad.result, -1);
    EXPECT_EQ(bad.matches, "-");
}

TEST(RegexMatches, PiecesAreCutAt32767Bytes)
{
    Regex re("a+");
    const std::string text(40000, 'a');
    t_atomarray* matches = nullptr;
    ASSERT_EQ(qorpcre_execute(re.x, text.c_str(), &matches, nullptr), 0);
    t_atom first;
    atomarray_getindex(matches, 0, &first);
    ASSERT_EQ(first.a_type, A_SYM);
    EXPECT_EQ(std::string(first.a_w.w_sym->s_name), std::string(32767, 'a'));
    object_free(matches);
}

TEST(RegexMatches, MoreThan255GroupsAreReportedAs255)
{
    std::string pattern, text;
    for (int i = 0; i < 300; ++i) {
        pattern += "(a)";
        text += 'a';
    }
    qortest::ConsoleCapture capture;
    Regex re(pattern.c_str());
    t_atomarray* matches = nullptr;
    ASSERT_EQ(qorpcre_execute(re.x, text.c_str(), &matches, nullptr), 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "too many substrings, max: 255"));
    t_atom groups;
    ASSERT_EQ(atomarray_getindex(matches, 1, &groups), 0);
    ASSERT_EQ(groups.a_type, A_OBJ);
    EXPECT_EQ(atomarray_getsize(reinterpret_cast<t_atomarray*>(groups.a_w.w_obj)), 255);
    object_free(matches);
}

struct SubstCase {
    const char* pattern;
    const char* subst;
    const char* text;
    const char* expected;
};

TEST(RegexSubstitution, ReferencesNameGroups)
{
    const SubstCase cases[] = {
        {"(\\d+)", "n=%1", "a1b22", "an=1bn=22"},
        {"(\\d+)", "<>", "a1b22c", "a<>b<>c"},                  // no reference: the text unchanged
        {"(\\w)(\\d)", "%2%1", "x1 y2", "1x 2y"},
        {"(\\d+)", "%%1", "a1", "a%%1"},                        // a doubled percent is no reference
        {"(\\d+)", "[%0]", "a1", "a[]"},                        // %0 adds nothing
        {"(\\d+\\.\\d+)", "<%1>", "x 0.5", "x <0.500000>"},     // floats as "%f"
        {"(-?\\d+)", "%1!", "-7 and 12", "-7! and 12!"},        // longs as "%lld"
        {"(\\$1)", "%1", "pay $1 now", "pay $1 now"},           // lexer atoms keep their text
        {"(;)", "[%1]", "a;b", "a[;]b"},                        // never a number read from a separator
        {"(,)", "[%1]", "a,b", "a[,]b"},
        {"", "-", "ab", "-a-b"},                                // empty matches
    };
    for (const SubstCase& c : cases) {
        Regex re(c.pattern, c.subst);
        auto o = re.run(c.text);
        EXPECT_EQ(o.result, 0) << c.pattern;
        EXPECT_EQ(o.substituted, c.expected) << c.pattern << " / " << c.subst << " on " << c.text;
    }
}

TEST(RegexSubstitution, LongTextsAndReplacementsAreNeverCut)
{
    const std::string tail(40000, 'z');
    const std::string longsubst = "<" + std::string(40000, 'r') + ">%1";
    Regex re("(\\d)", longsubst.c_str());
    const std::string text = "a1" + tail;
    auto o = re.run(text.c_str());
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.substituted, "a<" + std::string(40000, 'r') + ">1" + tail);
}

TEST(RegexSubstitution, MissingGroupStopsTheReplacement)
{
    qortest::ConsoleCapture capture;
    Regex re("(\\d)", "x%2y");
    auto o = re.run("a1b");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.substituted, "axb");   // what was built before the bad reference
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "only 1 backreferences in result"));
}

TEST(RegexSubstitution, TextCanBeReplacedOrCleared)
{
    Regex re("(\\d)");
    EXPECT_EQ(re.run("a1").substituted, "-");
    t_string* s = qorpcre_set_substitution_string(re.x, "<%1>");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(re.run("a1").substituted, "a<1>");
    EXPECT_EQ(qorpcre_set_substitution_string(re.x, nullptr), nullptr);
    EXPECT_EQ(re.run("a1").substituted, "-");
}

TEST(RegexPattern, CompileErrorsAreReportedAndKeepThePreviousPattern)
{
    {
        qortest::ConsoleCapture capture;
        Regex bad("(");
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "PCRE compile error "), 1u);
        EXPECT_EQ(bad.run("((").result, -1);
    }
    {
        qortest::ConsoleCapture capture;
        Regex re("b+");
        EXPECT_EQ(qorpcre_set_regex(re.x, "[unclosed"), -1);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "PCRE compile error "), 1u);
        EXPECT_EQ(re.run("abb").matches, "sym:\"bb\"");
        EXPECT_EQ(qorpcre_set_regex(re.x, "a"), 0);
        EXPECT_EQ(re.run("abb").matches, "sym:\"a\"");
    }
    {
        Regex none(nullptr, "ignored");
        EXPECT_EQ(none.x->q_subst, nullptr);   // a substitution without a pattern is ignored
        EXPECT_EQ(none.run("x").result, -1);
    }
}

}  // namespace
