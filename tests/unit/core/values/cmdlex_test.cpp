// Text lexer: tokens to atoms under both readers, lexer flags, quoting and
// escapes, numbers with clamping, the token length limit, and reads bounded
// by the given length.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "message_text_support.h"

namespace {

using namespace msgtext;

// Reads the whole text (in an exact-size block) with one reader and flags.
std::vector<std::string> lex(const std::string& text, long flags = 0, bool old = false)
{
    // The block is exactly as long as the text, so a read past the end leaves the block instead of
    // landing on a spare byte.
    ExactText t(text);
    std::vector<char> token(LEX_TOKEN_MAX);
    char* p = t.data();
    t_int64 pos = 0;
    t_atom a;
    std::vector<t_atom> out;
    // The cap ends the loop if a reader never reports the end of the text.
    while (out.size() < 1000) {
        // The reader moves p and pos forward together, so both must be handed back unchanged on
        // the next call. It returns 0 when no atom is left.
        short r = old ? readatom_old(token.data(), &p, &pos, t.size(), &a)
                      : readatom_new_flags(token.data(), &p, &pos, t.size(), &a, flags);
        if (!r)
            break;
        out.push_back(a);
    }
    EXPECT_LE(pos, t.size()) << text;
    return describe(out);
}

// The expected atoms are in the text form that describe() gives. The text is a C string, so a case
// cannot hold a zero byte, and the clamping and older reader tests pass no flags from here.
struct LexCase {
    const char* text;
    long flags;
    std::vector<std::string> atoms;
};

TEST(Lexer, CurrentReaderTokens)
{
    // A backslash takes away the special meaning of ; and $ but does not make a symbol: \1 is
    // still the number 1. Quotes do force a symbol, so "12" in quotes is text. Exponents, a
    // leading plus and an upper-case 0X are not read as numbers; the whole word becomes a symbol.
    const std::vector<LexCase> cases = {
        {"foo 12 -3.5 ;", 0, {"sym:foo", "long:12", "float:-3.5", "semi"}},
        {"a;b", 0, {"sym:a", "semi", "sym:b"}},
        {"a;b", LEX_NOSEMI, {"sym:a;b"}},
        {"a,b", LEX_NOCOMMA, {"sym:a,b"}},
        {"a,b;c", LEX_NOCOMMA | LEX_NOSEMI, {"sym:a,b;c"}},
        {"a\\;b", 0, {"sym:a;b"}},
        {"a\\;b", LEX_NOSEMI, {"sym:a;b"}},
        {"0x1F", 0, {"long:31"}},
        {"0xff 0x7fffffffffffffff", 0, {"long:255", "long:9223372036854775807"}},
        {"0X1F -0x10 0x 0xg", 0, {"sym:0X1F", "sym:-0x10", "sym:0x", "sym:0xg"}},
        {"1. .5 -.5", 0, {"float:1", "float:0.5", "float:-0.5"}},
        {". - 1.2.3 --1", 0, {"sym:.", "sym:-", "sym:1.2.3", "sym:--1"}},
        {"1e5 1.5e3 +5 12abc", 0, {"sym:1e5", "sym:1.5e3", "sym:+5", "sym:12abc"}},
        {"$1 $0 $9", 0, {"dollar:1", "dollar:0", "dollar:9"}},
        {"$1-foo $10 $0-x", 0, {"dollsym:1-foo", "dollsym:10", "dollsym:0-x"}},
        {"$12 $a $ $$1", 0, {"sym:$12", "sym:$a", "sym:$", "sym:$$1"}},
        {"\\$1 \\1 \\-5", 0, {"sym:$1", "long:1", "long:-5"}},
        {"\"12\" \"a b\" \"\"", 0, {"sym:12", "sym:a b", "sym:"}},
        {"\"a;b,c\" x", 0, {"sym:a;b,c", "sym:x"}},
        {"ab\"c d\"ef", 0, {"sym:abc def"}},
        {"007 -0", 0, {"long:7", "long:0"}},
        {"  \t\r\n\v\f x \r\n", 0, {"sym:x"}},
        {"", 0, {}},
        {"   ", 0, {}},
        {"\"unterminated", 0, {"sym:unterminated"}},
        {"\"", 0, {}},
        {"x \\", 0, {"sym:x"}},
        {"\xc3\xa9t\xc3\xa9 caf\xc3\xa9", 0, {"sym:\xc3\xa9t\xc3\xa9", "sym:caf\xc3\xa9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lex(c.text, c.flags), c.atoms) << "text: " << c.text << " flags " << c.flags;
}

TEST(Lexer, NumbersThatOverflowAreClamped)
{
    // Decimal numbers stop at the 64-bit limits. Hexadecimal ones do not: 0x1ffffffffffffffff
    // needs 65 bits, and its low 64 bits, all set, read as -1.
    const std::vector<LexCase> cases = {
        {"99999999999999999999", 0, {"long:9223372036854775807"}},
        {"-99999999999999999999", 0, {"long:-9223372036854775808"}},
        {"0x1ffffffffffffffff", 0, {"long:-1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lex(c.text), c.atoms) << c.text;

    // A one with 400 zeros is far above DBL_MAX, about 1.8e308, and would turn into infinity. The
    // ".5" makes it a float, so the double limits apply, not the integer ones.
    std::string huge = "1" + std::string(400, '0') + ".5";
    ASSERT_EQ(lex(huge).size(), 1u);
    EXPECT_EQ(lex(huge)[0], describe(F(DBL_MAX)));
    EXPECT_EQ(lex("-" + huge)[0], describe(F(-DBL_MAX)));
    // For a value too small for a double only the type is pinned: rfind with position 0 is a test
    // for the prefix "float:".
    EXPECT_EQ(lex("0." + std::string(400, '0') + "1")[0].rfind("float:", 0), 0u);
}

// Reads one number token with the current reader.
t_atom lex_one(const std::string& text)
{
    ExactText t(text);
    std::vector<char> token(LEX_TOKEN_MAX);
    char* p = t.data();
    t_int64 pos = 0;
    // Zeroed so that a failed read still returns a defined atom; the check below records the
    // failure but does not leave the function.
    t_atom a{};
    EXPECT_EQ(readatom_new_flags(token.data(), &p, &pos, t.size(), &a, 0), 1) << text;
    return a;
}

// Decimal numbers read to the very value (bit for bit) the C library's
// readers give: short and long mantissas, every place of the point, leading
// zeros, signs, and lengths on both sides of 15 and 18 digits.
TEST(Lexer, NumbersReadToTheCLibrarysExactValue)
{
    // 9007199254740993 is 2^53 + 1, which no double can hold, so it tests rounding. The other
    // entries sit around the digit counts where a quick method could lose accuracy.
    std::vector<std::string> texts = {"0.1", "0.2", "0.3", "1.5", "-1.5", "-0.0", "0.0", "-0", "1.", ".5", "-.5",
                                      "123456789012345", "1234567890123456", "123456789012345678",
                                      "-123456789012345678", "1234567890123456789", "9.99999999999999",
                                      "0.000000000000001", "0.0000000000000000000001", "000000000000000001.5",
                                      "1234567890.12345", "1234567890.123456", "9007199254740993.0",
                                      "0.30000000000000004", "2.2250738585072014"};
    // The fixed seed produces the same texts on each run, so a failure can be repeated.
    std::mt19937_64 rng(74);
    for (int i = 0; i < 4000; ++i) {
        // One to twenty digits, so some integers also exceed 64 bits.
        const int digits = 1 + static_cast<int>(rng() % 20);
        std::string d;
        for (int k = 0; k < digits; ++k)
            d += static_cast<char>('0' + rng() % 10);
        // The remainder runs from 0 to digits + 1, so point runs from -1 to digits. With three
        // digits, 0 gives ".ddd" and 3 gives "ddd.".
        const int point = static_cast<int>(rng() % (digits + 2)) - 1;   // -1: no point
        if (point >= 0)
            d.insert(static_cast<size_t>(point), ".");
        texts.push_back((rng() & 1) ? "-" + d : d);
    }
    for (const std::string& text : texts) {
        const t_atom a = lex_one(text);
        // Without a point the token has to be an integer. strtoll stops at the same 64-bit limits
        // as the reader, so the longest texts can be compared as well.
        if (text.find('.') == std::string::npos) {
            ASSERT_EQ(a.a_type, A_LONG) << text;
            EXPECT_EQ(a.a_w.w_long, static_cast<t_atom_long>(std::strtoll(text.c_str(), nullptr, 10))) << text;
        } else {
            ASSERT_EQ(a.a_type, A_FLOAT) << text;
            const double want = std::strtod(text.c_str(), nullptr);
            // Compared as bytes because == treats 0.0 and -0.0 as equal, and the sign of "-0.0"
            // has to survive.
            EXPECT_EQ(std::memcmp(&a.a_w.w_float, &want, sizeof want), 0)
                << text << ": " << a.a_w.w_float << " against " << want;
        }
    }
}

TEST(Lexer, OlderReaderDiffers)
{
    // In the older reader quotes do not force a symbol: "12" in quotes is the number 12, the
    // quotes remain in the name of "a b", and a semicolon splits the text even between quotes.
    const std::vector<LexCase> cases = {
        {"\"12\"", 0, {"long:12"}},
        {"\"a b\"", 0, {"sym:\"a b\""}},
        {"\"a;b\"", 0, {"sym:\"a", "semi", "sym:b\""}},
        {"x,y;z", 0, {"sym:x", "comma", "sym:y", "semi", "sym:z"}},
        {"foo 1.5 $1", 0, {"sym:foo", "float:1.5", "dollar:1"}},
        {"\"\" x", 0, {"sym:x"}},
        {"ab\";", 0, {"sym:ab\" ", "semi"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lex(c.text, 0, true), c.atoms) << "text: " << c.text;
}

TEST(Lexer, SwitchChoosesTheReaderAndIsRestored)
{
    char token[LEX_TOKEN_MAX];
    // Each call starts again at position 0, so the results differ only through the reader that
    // readatom picks.
    auto first = [&](const char* text) {
        char* p = const_cast<char*>(text);
        t_int64 pos = 0;
        t_atom a;
        readatom(token, &p, &pos, static_cast<t_int64>(std::strlen(text)), &a);
        return describe(a);
    };
    EXPECT_EQ(first("\"12\""), "sym:12");
    // The call returns the previous setting, which is needed to put it back.
    short was = cmdlex_setoldreadatom(1);
    EXPECT_EQ(was, 0);
    EXPECT_EQ(first("\"12\""), "long:12");
    // The switch outlives this test, so leaving it on would change what readatom returns in later
    // ones.
    EXPECT_EQ(cmdlex_setoldreadatom(was), 1);
    EXPECT_EQ(first("\"12\""), "sym:12");
}

TEST(Lexer, LongTokenComesBackAsTwoAtoms)
{
    // Longer than one token may be. The first read takes 32767 characters and the second the
    // remaining 7233, with nothing dropped between them.
    std::string text(40000, 'k');
    ExactText t(text);
    std::vector<char> token(LEX_TOKEN_MAX);
    char* p = t.data();
    t_int64 pos = 0;
    t_atom a;
    ASSERT_EQ(readatom(token.data(), &p, &pos, t.size(), &a), 1);
    ASSERT_EQ(a.a_type, A_SYM);
    EXPECT_EQ(std::strlen(a.a_w.w_sym->s_name), 32767u);
    EXPECT_EQ(pos, 32767);
    ASSERT_EQ(readatom(token.data(), &p, &pos, t.size(), &a), 1);
    EXPECT_EQ(std::strlen(a.a_w.w_sym->s_name), 40000u - 32767u);
    // At the end the reader returns 0 and leaves pos at the text's length.
    EXPECT_EQ(readatom(token.data(), &p, &pos, t.size(), &a), 0);
    EXPECT_EQ(pos, 40000);
}

TEST(Lexer, ReadsOnlyWithinTheGivenLength)
{
    // The length cuts the text: nothing beyond it is read, even a number's digits.
    ExactText t("12345 abc");
    std::vector<char> token(LEX_TOKEN_MAX);
    char* p = t.data();
    t_int64 pos = 0;
    t_atom a;
    ASSERT_EQ(readatom(token.data(), &p, &pos, 3, &a), 1);
    EXPECT_EQ(describe(a), "long:123");
    EXPECT_EQ(pos, 3);
    // The length is compared with pos, counted from the start of the text; it is not the number of
    // bytes still to come. At pos 3 with length 3 the reader is done, although more digits follow.
    EXPECT_EQ(readatom(token.data(), &p, &pos, 3, &a), 0);
    EXPECT_EQ(pos, 3);
    // A position past the end reads nothing.
    pos = 100;
    // p is left where it was, so pos alone makes the reader stop.
    EXPECT_EQ(readatom(token.data(), &p, &pos, t.size(), &a), 0);
}

TEST(Lexer, TextToAtomsCountsEveryAtom)
{
    // The calls are not told how large the array is, so it must have room for the whole text; the
    // longest one here needs six atoms.
    t_atom atoms[8];
    short count = -1;
    text_toatoms("set 1 2.5, x;", &count, atoms);
    // Commas and semicolons take places of their own in the count.
    EXPECT_EQ(describe(atoms, count),
              (std::vector<std::string>{"sym:set", "long:1", "float:2.5", "comma", "sym:x", "semi"}));
    EXPECT_EQ(strtoatoms("a b", &count, atoms), 0);
    EXPECT_EQ(count, 2);
    // count still holds 2 from the call before, so the 0 shows that an empty text sets it.
    textToAtoms("", &count, atoms);
    EXPECT_EQ(count, 0);
}

}  // namespace

TEST(Lexer, ANulByteInAWordEndsItsSymbol)
{
    // a NUL byte is collected as any other byte, and the symbol's name stops at
    // it, as a C text does (both readers; the word's length is not the name's)
    const struct {
        // Built with explicit lengths, because a plain literal would end at its first zero byte.
        std::string text;
        const char* name;
    } cases[] = {
        {std::string("ab\0cdefgh xyz", 13), "ab"},
        {std::string("\0abcdefg", 8), ""},
        {std::string("abcdefghijklmnop\0q", 18), "abcdefghijklmnop"},
    };
    for (short old : {0, 1}) {
        // readatom has no argument for the reader, so the shared switch selects it, and its
        // previous value is put back after the cases.
        const short was = cmdlex_setoldreadatom(old);
        for (const auto& c : cases) {
            ExactText t(c.text);
            std::vector<char> token(LEX_TOKEN_MAX);
            char* p = t.data();
            t_int64 pos = 0;
            t_atom a;
            ASSERT_EQ(readatom(token.data(), &p, &pos, t.size(), &a), 1);
            ASSERT_EQ(a.a_type, A_SYM);
            // Pointer equality is enough, because gensym returns one symbol for each name.
            EXPECT_EQ(a.a_w.w_sym, gensym(c.name)) << "old reader " << old << ", name " << c.name;
        }
        cmdlex_setoldreadatom(was);
    }
}
