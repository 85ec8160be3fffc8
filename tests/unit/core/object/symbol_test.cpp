// Symbols: interning, the hash, the triple-dash context, unique names, long texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "fresh_process.h"
#include "core/object/globals.h"
#include "core/object/symbol.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"

namespace {

// The first unique name of a process ends in 000001. Start-up takes the first
// two (the clock source "internal" and the global transport register under
// unique names), so the test's first is the third: in a process of its own.
TEST(SymbolUnique, FirstNameOfTheRunCountsFromOne)
{
    QORTEST_IN_FRESH_PROCESS();
    t_symbol* s = symbol_unique();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(std::regex_match(s->s_name, std::regex("u[0-9]{3}000003"))) << s->s_name;
    t_symbol* t = symbol_unique();
    EXPECT_TRUE(std::regex_match(t->s_name, std::regex("u[0-9]{3}000004"))) << t->s_name;
    EXPECT_TRUE(symbol_is_unique(s));
}

TEST(Gensym, EqualTextsGiveOnePointer)
{
    t_symbol* a = gensym("symtest_abc");
    EXPECT_EQ(a, gensym("symtest_abc"));
    EXPECT_NE(a, gensym("symtest_abd"));
    EXPECT_STREQ(a->s_name, "symtest_abc");
    EXPECT_EQ(a->s_thing, nullptr);
    std::string copy = "symtest_abc";   // a different buffer with the same text
    EXPECT_EQ(a, gensym(copy.c_str()));
}

TEST(Gensym, PremadeSymbolsAreFoundByText)
{
    EXPECT_EQ(gensym(""), ps_);
    EXPECT_STREQ(ps_->s_name, "");
    struct Case { t_symbol* premade; const char* text; };
    for (auto [premade, text] : std::initializer_list<Case>{
             {ps_int, "int"}, {ps_bang, "bang"}, {ps_float, "float"}, {ps_list, "list"}, {ps_set, "set"},
             {ps_symbol, "symbol"}, {ps_anything, "anything"}, {ps_assist, "assist"}, {ps_click, "click"},
             {ps_dblclick, "dblclick"}, {ps_enable, "enable"}, {ps_update, "update"}, {ps_monitor, "monitor"},
             {ps_in1, "in1"}, {ps_in2, "in2"}, {ps_ft1, "ft1"}, {ps_ft2, "ft2"}}) {
        ASSERT_NE(premade, nullptr) << text;
        EXPECT_STREQ(premade->s_name, text);
        EXPECT_EQ(gensym(text), premade) << text;
    }
    for (const char* letter : {"a", "b", "c", "d", "e", "f"})
        EXPECT_STREQ(gensym(letter)->s_name, letter);
}

TEST(SymbolHash, SignedBytesAndOnlyEightCharacters)
{
    struct Case { const char* text; t_uint64 hash; };
    for (auto [text, hash] : std::initializer_list<Case>{
             {"abc", 93187809u}, {"", 1u}, {"a", 9506u}, {"\xff", 0u},
             {"\x80" "a", 1586241u},   // -128 * -127, then (+97) * 97
         })
        EXPECT_EQ(symbol_hash(text), hash) << text;
    EXPECT_EQ(symbol_hash("abc") % SYMTAB_STATIC_SLOTS, 1046u);
    EXPECT_EQ(symbol_hash("abc") % SYMTAB_BUCKETS_USED, 16904u);
    EXPECT_EQ(symbol_hash("abcdefghXYZ"), symbol_hash("abcdefghQ"));
    EXPECT_NE(symbol_hash("abcdefgX"), symbol_hash("abcdefgY"));
}

// Each run of a test in one process makes texts of its own: "<base><run>".
std::string fresh_text(const char* base, int& run)
{
    return base + std::to_string(run++);
}

TEST(Gensym, TextsSharingEightCharactersStayDistinct)
{
    static int run = 0;
    const std::string one = fresh_text("abcdefgh_symtest1_", run), two = one + "_2";
    t_ptr_int bucket1 = -1, bucket2 = -1;
    EXPECT_EQ(lookupsym(one.c_str(), &bucket1), nullptr);
    EXPECT_EQ(lookupsym(two.c_str(), &bucket2), nullptr);
    EXPECT_EQ(bucket1, bucket2);
    EXPECT_EQ(bucket1, static_cast<t_ptr_int>(symbol_hash("abcdefgh") % SYMTAB_BUCKETS_USED));
    t_symbol* s1 = gensym(one.c_str());
    t_symbol* s2 = gensym(two.c_str());
    EXPECT_NE(s1, s2);
    EXPECT_EQ(s1->s_name, one);
    EXPECT_EQ(s2->s_name, two);
    EXPECT_EQ(gensym(one.c_str()), s1);
    EXPECT_EQ(lookupsym(two.c_str(), nullptr), s2);
}

// Thousands of texts in one chain: each is still found as itself, across the
// growth of the lookup index, and the chain keeps counting and bucketing them.
TEST(Gensym, ManyTextsSharingEightCharactersAreEachFound)
{
    static int run = 0;
    const std::string prefix = fresh_text("symtestX_many", run) + "_";
    constexpr int kTexts = 12000;
    const t_int64 before = symtab_total();
    std::vector<t_symbol*> made(kTexts);
    for (int i = 0; i < kTexts; i++)
        made[i] = gensym((prefix + std::to_string(i)).c_str());
    EXPECT_EQ(symtab_total(), before + kTexts);
    for (int i = 0; i < kTexts; i++) {
        const std::string text = prefix + std::to_string(i);
        ASSERT_STREQ(made[i]->s_name, text.c_str()) << i;
        ASSERT_EQ(gensym(text.c_str()), made[i]) << i;
        ASSERT_EQ(lookupsym(text.c_str(), nullptr), made[i]) << i;
    }
    t_ptr_int bucket = -1;
    EXPECT_EQ(lookupsym((prefix + "missing").c_str(), &bucket), nullptr);
    EXPECT_EQ(bucket, static_cast<t_ptr_int>(symbol_hash("symtestX") % SYMTAB_BUCKETS_USED));
    EXPECT_EQ(lookupsym((prefix + "1x").c_str(), nullptr), nullptr);   // a longer text is another symbol
    EXPECT_EQ(lookupsym(prefix.c_str(), nullptr), nullptr);
}

// Texts of one length, far more than a thread keeps at hand, asked for in
// turns that mix them (forward, backward, and each with the next, as a cord
// names its two ends): each answer is the text's own symbol.
TEST(Gensym, TextsOfOneLengthAskedInTurnFindTheirOwn)
{
    static int run = 0;
    const std::string prefix = fresh_text("symtest_turn", run) + "_";
    constexpr int kTexts = 4096;
    auto text = [&prefix](int i) {
        std::string digits = std::to_string(100000 + i);   // the same length for every i
        return prefix + digits;
    };
    std::vector<t_symbol*> made(kTexts);
    for (int i = 0; i < kTexts; i++)
        made[i] = gensym(text(i).c_str());
    std::vector<int> turns;
    for (int i = kTexts - 1; i >= 0; i--)
        turns.push_back(i);
    for (int i = 0; i + 1 < kTexts; i++) {
        turns.push_back(i);
        turns.push_back(i + 1);
    }
    for (int i = 0; i < kTexts; i += 2)
        turns.push_back(i);
    for (int i : turns) {
        const std::string t = text(i);
        t_symbol* s = gensym(t.c_str());
        ASSERT_EQ(s, made[i]) << t;
        ASSERT_EQ(std::string(s->s_name), t);
    }
    // a text one byte longer or shorter is another symbol
    EXPECT_NE(gensym((text(7) + "x").c_str()), made[7]);
    EXPECT_NE(gensym(text(7).substr(0, text(7).size() - 1).c_str()), made[7]);
    EXPECT_EQ(gensym(text(7).c_str()), made[7]);
}

// Interning with a known length answers what gensym answers, the context's
// triple-dash rewrite and the length limit included.
TEST(Gensym, KnownLengthAnswersWhatGensymAnswers)
{
    const std::string cut(40000, 'k');
    const std::vector<std::string> texts = {"symtest_len_a", "", "int", "---symtest_len", "--x", "-", cut,
                                            cut.substr(0, 32767)};
    for (int context : {0, 1}) {
        utils_setcontext(nullptr, 31);
        const t_ptr_int before = utils_usecontext(context);
        for (const std::string& t : texts)
            EXPECT_EQ(gensym_len(t.c_str(), t.size()), gensym(t.c_str())) << context << " " << t.substr(0, 20);
        utils_usecontext(before);
    }
    EXPECT_EQ(gensym_len(nullptr, 0), ps_);
}

TEST(Gensym, LongTextsAreCutBeforeLookup)
{
    std::string exact(32767, 'x');
    exact[0] = 'L';
    t_symbol* whole = gensym(exact.c_str());
    EXPECT_EQ(std::strlen(whole->s_name), 32767u);

    std::string longer(40000, 'y');
    longer[0] = 'M';
    t_symbol* cut = gensym(longer.c_str());
    EXPECT_EQ(std::strlen(cut->s_name), 32767u);
    EXPECT_EQ(gensym(longer.c_str()), cut);   // equal long texts: one symbol
    EXPECT_EQ(gensym(longer.substr(0, 32768).c_str()), cut);
    EXPECT_EQ(gensym(longer.substr(0, 32767).c_str()), cut);
    EXPECT_NE(gensym(longer.substr(0, 32766).c_str()), cut);
}

TEST(Gensym, ConcurrentCreationGivesOneSymbolPerText)
{
    constexpr int kTexts = 3000, kThreads = 8;
    std::vector<std::vector<t_symbol*>> seen(kThreads, std::vector<t_symbol*>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kTexts; i++) {
                int k = (t % 2) ? kTexts - 1 - i : i;
                seen[t][k] = gensym(("symtest_conc_" + std::to_string(k)).c_str());
            }
        });
    for (auto& th : threads)
        th.join();
    for (int i = 0; i < kTexts; i++) {
        EXPECT_EQ(seen[0][i]->s_name, "symtest_conc_" + std::to_string(i));
        for (int t = 1; t < kThreads; t++)
            ASSERT_EQ(seen[t][i], seen[0][i]) << i;
    }
}

struct ContextCase { t_ptr_int digits; const char* text; const char* name; };

TEST(SymbolContext, TripleDashRewrite)
{
    EXPECT_STREQ(gensym("---symtest_off")->s_name, "---symtest_off");
    utils_setcontext(nullptr, 7);
    t_ptr_int before = utils_usecontext(1);
    EXPECT_EQ(utils_usecontext(1), 1);
    for (auto [digits, text, name] : std::initializer_list<ContextCase>{
             {7, "---foo", "007foo"}, {7, "----foo", "----foo"}, {7, "---", "007"}, {7, "--foo", "--foo"},
             {1234, "---foo", "234foo"}, {0, "---x", "000x"}, {999, "---", "999"}, {-1, "---n", "999n"}}) {
        utils_setcontext(nullptr, digits);
        EXPECT_STREQ(gensym(text)->s_name, name) << digits << " " << text;
    }
    EXPECT_EQ(utils_usecontext(0), 1);
    EXPECT_EQ(utils_usecontext(0), 0);
    EXPECT_STREQ(gensym("---foo")->s_name, "---foo");
    utils_usecontext(before);
}

TEST(SymbolContext, RewriteIsSafeFromManyThreads)
{
    utils_setcontext(nullptr, 42);
    t_ptr_int before = utils_usecontext(1);
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; t++)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; i++) {
                std::string rest = "ctx" + std::to_string(t) + "_" + std::to_string(i);
                if (gensym(("---" + rest).c_str())->s_name != "042" + rest)
                    wrong[t]++;
            }
        });
    for (auto& th : threads)
        th.join();
    utils_usecontext(before);
    for (int t = 0; t < 6; t++)
        EXPECT_EQ(wrong[t], 0) << t;
}

TEST(SymbolUnique, NamesHaveTheUniqueForm)
{
    for (int i = 0; i < 50; i++) {
        t_symbol* s = symbol_unique();
        EXPECT_TRUE(std::regex_match(s->s_name, std::regex("u[0-9]{9}"))) << s->s_name;
        EXPECT_EQ(symbol_is_unique(s), 1);
    }
    t_symbol* a = symbol_unique();
    t_symbol* b = symbol_unique();
    EXPECT_NE(a, b);
    EXPECT_EQ(std::stoll(b->s_name + 4), std::stoll(a->s_name + 4) + 1);
}

TEST(SymbolUnique, UniqueFormIsUAndExactlyNineDigits)
{
    struct Case { const char* text; t_ptr_int unique; };
    for (auto [text, unique] : std::initializer_list<Case>{{"u123456789", 1}, {"u000000001", 1},
                                                           {"u12345678", 0}, {"u1234567890", 0},
                                                           {"x123456789", 0}, {"u12345678a", 0},
                                                           {"U123456789", 0}, {"u", 0}, {"", 0}})
        EXPECT_EQ(symbol_is_unique(gensym(text)), unique) << text;
    EXPECT_EQ(symbol_is_unique(nullptr), 0);
}

TEST(SymbolUnique, ReleasedNamesAreReusedOnlyPastTenThousand)
{
    t_ptr_int start = symbol_unique_poolsize();
    symbol_unique_release(gensym("not_unique_name"));
    symbol_unique_release(gensym("u12345678901"));   // seven-digit counter: not pooled
    EXPECT_EQ(symbol_unique_poolsize(), start);

    char name[32];
    std::vector<t_symbol*> released;
    for (int i = 0; released.size() + start < 10000; i++) {
        std::snprintf(name, sizeof(name), "u777%06d", 900000 + i);
        released.push_back(gensym(name));
        symbol_unique_release(released.back());
    }
    EXPECT_EQ(symbol_unique_poolsize(), 10000);
    t_symbol* fresh = symbol_unique();
    EXPECT_NE(std::string(fresh->s_name).substr(0, 4), "u777");
    EXPECT_EQ(symbol_unique_poolsize(), 10000);

    symbol_unique_release(gensym("u777999999"));
    EXPECT_EQ(symbol_unique_poolsize(), 10001);
    qortest::ConsoleCapture capture;
    g_qor_debug = 1;
    t_symbol* reused = symbol_unique();
    g_qor_debug = 0;
    if (start == 0) {
        EXPECT_EQ(reused, released.front());   // the oldest comes back first
        EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "symbol_unique: reusing u777900000"));
    }
    EXPECT_EQ(symbol_unique_poolsize(), 10000);
}

// A name released twice (two unregistrations of one registration) is refused
// the second time while it still waits, with an error: else the pool would
// hold it twice and hand it to two registrations. Once handed out again it
// may come back once more; names of the longer form are checked alike.
TEST(SymbolUnique, ANameReleasedTwiceIsRefusedWithAnError)
{
    const t_ptr_int start = symbol_unique_poolsize();
    qortest::ConsoleCapture capture;
    // names of this run only (a repeat in the same process finds the last
    // run's names handed out or back in the pool)
    static int run = 0;
    ++run;
    t_symbol* nine = gensym(("u6669" + std::to_string(10000 + run)).c_str());
    t_symbol* longer = gensym(("u666" + std::to_string(1000000 + run)).c_str());
    const t_int64 before = symbol_unique_setcount(0);
    symbol_unique_setcount(std::max<t_int64>(before, 1000000 + run));   // not past the count issued
    for (t_symbol* s : {nine, longer}) {
        const t_ptr_int size = symbol_unique_poolsize();
        symbol_unique_release(s);
        EXPECT_EQ(symbol_unique_poolsize(), size + 1) << s->s_name;
        const std::string refused = std::string(s->s_name) + " is already free";
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, refused), 0u) << "a first release is taken";
        symbol_unique_release(s);
        symbol_unique_release(s);
        EXPECT_EQ(symbol_unique_poolsize(), size + 1) << s->s_name << " is pooled once";
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, refused), 2u) << s->s_name;
    }
    symbol_unique_setcount(before);

    // drained through reuse, each comes out once, and may then be released again
    char name[32];
    int filler = 0;
    auto top_up = [&] {
        while (symbol_unique_poolsize() <= 10000) {
            std::snprintf(name, sizeof(name), "u666%06d", filler++);
            symbol_unique_release(gensym(name));
        }
    };
    int seenNine = 0, seenLonger = 0;
    for (t_ptr_int i = 0; i <= start + 10003; i++) {
        top_up();
        t_symbol* s = symbol_unique();
        seenNine += s == nine;
        seenLonger += s == longer;
    }
    EXPECT_EQ(seenNine, 1);
    EXPECT_EQ(seenLonger, 1);
    capture.clear();
    const t_ptr_int size = symbol_unique_poolsize();
    symbol_unique_release(nine);
    EXPECT_EQ(symbol_unique_poolsize(), size + 1) << "handed out, it may come back";
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), 0u);
    symbol_unique();   // the pool back to its size, so the next name is a fresh one
    EXPECT_EQ(symbol_unique_poolsize(), size);
}

// Thousands of names in and out of the pool: every name handed out may come
// back once, every name still waiting is refused, and the pool hands out
// the oldest first throughout.
TEST(SymbolUnique, ThePoolKnowsWhichNamesWaitThroughManyInsAndOuts)
{
    const t_ptr_int start = symbol_unique_poolsize();
    static int run = 0;   // names of this run only
    ++run;
    std::vector<t_symbol*> names;
    char text[32];
    for (int i = 0; i < 12000; ++i) {
        std::snprintf(text, sizeof(text), "u55%d%06d", run % 10, i);
        names.push_back(gensym(text));
    }
    qortest::ConsoleCapture capture;
    for (t_symbol* s : names)
        symbol_unique_release(s);
    ASSERT_EQ(symbol_unique_poolsize(), start + 12000);
    ASSERT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), 0u);
    // handed out down to the pool's floor: the older names first, then the run's in order
    std::vector<t_symbol*> out;
    while (symbol_unique_poolsize() > 10000)
        out.push_back(symbol_unique());
    ASSERT_EQ(out.size(), static_cast<size_t>(start + 2000));
    EXPECT_TRUE(std::equal(names.begin(), names.begin() + 2000, out.end() - 2000));
    for (t_symbol* s : out)
        symbol_unique_release(s);
    EXPECT_EQ(symbol_unique_poolsize(), static_cast<t_ptr_int>(10000 + out.size()));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), 0u) << "each handed-out name comes back";
    for (size_t i = 2000; i < names.size(); i += 97)
        symbol_unique_release(names[i]);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), (names.size() - 2000 + 96) / 97)
        << "each waiting name is refused";
    EXPECT_EQ(symbol_unique_poolsize(), static_cast<t_ptr_int>(10000 + out.size()));
    // down to the floor again, so that the next name is a fresh one
    while (symbol_unique_poolsize() > std::max<t_ptr_int>(start, 10000))
        symbol_unique();
}

// The pool files a name by the count it carries, so names of one count (each
// salt its own name) and counts far apart land on the same stretch of its
// table: each is still pooled once and refused while it waits, never taken
// for another name of the same count.
TEST(SymbolUnique, NamesSharingACountAreToldApartInThePool)
{
    QORTEST_IN_FRESH_PROCESS();
    qortest::ConsoleCapture capture;
    std::vector<t_symbol*> names;
    char text[32];
    for (int salt = 100; salt < 400; ++salt) {
        std::snprintf(text, sizeof(text), "u%03d%06d", salt, 4242);   // one count, many salts
        names.push_back(gensym(text));
    }
    for (int k = 0; k < 64; ++k) {
        std::snprintf(text, sizeof(text), "u421%06d", 4242 + k * 4096);   // counts a table's width apart
        names.push_back(gensym(text));
    }
    const t_ptr_int start = symbol_unique_poolsize();
    for (size_t i = 0; i < names.size(); ++i) {
        symbol_unique_release(names[i]);
        ASSERT_EQ(symbol_unique_poolsize(), start + static_cast<t_ptr_int>(i + 1)) << names[i]->s_name;
    }
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), 0u) << "each first release is taken";
    for (t_symbol* s : names)
        symbol_unique_release(s);
    EXPECT_EQ(symbol_unique_poolsize(), start + static_cast<t_ptr_int>(names.size()));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), names.size()) << "each second one is refused";
}

// Past 999,999 the generated names grow a digit; they go back to the pool like
// the nine-digit ones (else the table would grow by one name per registration),
// while symbol_is_unique keeps counting the nine-digit form only.
TEST(SymbolUnique, LongerNamesPastTheSixDigitCountAreReused)
{
    // it fills the pool with names that only count as issued while the count is
    // past them: the tests after it would meet them once the count is put back
    QORTEST_IN_FRESH_PROCESS();
    const t_int64 before = symbol_unique_setcount(1999000);
    t_symbol* mine = symbol_unique();
    EXPECT_TRUE(std::regex_match(mine->s_name, std::regex("u[0-9]{3}1999001"))) << mine->s_name;
    EXPECT_EQ(symbol_is_unique(mine), 0);

    // only the generated forms are pooled: no leading zero, not past the count issued
    struct Case { const char* text; bool pooled; };
    for (auto [text, pooled] : std::initializer_list<Case>{{"u5551000000", true}, {"u55519990001", false},
                                                           {"u5550999999", false}, {"u5551999002", false},
                                                           {"u555199900a", false}, {"v5551000000", false},
                                                           {"u555123456789012345678901", false}}) {
        const t_ptr_int size = symbol_unique_poolsize();
        symbol_unique_release(gensym(text));
        EXPECT_EQ(symbol_unique_poolsize(), size + (pooled ? 1 : 0)) << text;
    }

    symbol_unique_release(mine);
    const t_ptr_int queued = symbol_unique_poolsize();   // mine is the newest
    char name[32];
    int filler = 1001000;
    auto top_up = [&] {
        while (symbol_unique_poolsize() <= 10000) {
            std::snprintf(name, sizeof(name), "u444%d", filler++);
            symbol_unique_release(gensym(name));
        }
    };
    bool reused = false;
    for (t_ptr_int i = 0; i <= queued + 10001 && !reused; i++) {
        top_up();
        reused = symbol_unique() == mine;
    }
    EXPECT_TRUE(reused);
    symbol_unique_setcount(before);
}

TEST(SymbolArray, SortsByTextInPlace)
{
    t_symbol* av[] = {gensym("b"), gensym("a"), gensym("c"), gensym("ab"), gensym("B")};
    EXPECT_EQ(symbolarray_sort(5, av), 0);
    const char* expected[] = {"B", "a", "ab", "b", "c"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(av[i]->s_name, expected[i]) << i;
    t_symbol* one[] = {gensym("z")};
    EXPECT_EQ(symbolarray_sort(0, one), 0);
    EXPECT_STREQ(one[0]->s_name, "z");
}

TEST(SymbolPost, TextIsPostedUnchangedNotAsAFormat)
{
    qortest::ConsoleCapture capture;
    post_sym(nullptr, gensym("50% of %s and %d"));
    error_sym(nullptr, gensym("bad %n here"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "50% of %s and %d"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bad %n here"));
}

TEST(SymbolPost, FromAnotherThreadTheLinesWaitForTheMainThread)
{
    qortest::ConsoleCapture capture;
    std::thread t([] {
        post_sym(nullptr, gensym("symtest posted later"));
        error_sym(nullptr, gensym("symtest failed later %s"));
    });
    t.join();
    EXPECT_EQ(capture.size(), 0u) << "nothing is posted on the calling thread";
    sched_dequeue();
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "symtest posted later"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "symtest failed later %s"));
}

TEST(SymbolTable, TotalCountsStaticSlotsAndRunTimeSymbols)
{
    qortest::ConsoleCapture capture;
    t_int64 before = symtab_total();
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "1973 static symbols"));
    EXPECT_GT(before, 1973 + COMMON_SYMBOLS_COUNT - SYMTAB_PREMADE_COUNT);
    static int run = 0;
    const std::string text = fresh_text("symtest_total_new_", run);
    gensym(text.c_str());
    EXPECT_EQ(symtab_total(), before + 1);
    gensym(text.c_str());
    gensym("bang");
    EXPECT_EQ(symtab_total(), before + 1);
}

// Growing, the lookup index gives its outgrown copies back and stays at most
// three quarters full after each growth (two slot words for every three
// symbols at least).
TEST(SymbolTable, IndexGivesOutgrownCopiesBack)
{
    t_ptr_int waiting = -1;
    const t_ptr_int first = symtab_indexbytes(&waiting);
    ASSERT_GT(first, 0);
    static int run = 0;
    const std::string prefix = fresh_text("symtestG", run) + "_";
    int growths = 0, made = 0;
    t_ptr_int bytes = first;
    // two growths take fewer new symbols than one and a half times the slots now
    const auto bound = static_cast<int>(first / static_cast<t_ptr_int>(sizeof(void*)) * 2);
    while (growths < 2 && made < bound) {
        gensym((prefix + std::to_string(made++)).c_str());
        const t_ptr_int now = symtab_indexbytes(&waiting);
        if (now == bytes)
            continue;
        growths++;
        EXPECT_GT(now, bytes);
        bytes = now;
        // a probe running on another thread right then keeps the copies until a later symbol is made
        for (int tries = 0; waiting != 0 && tries < 100000; tries++) {
            gensym((prefix + std::to_string(made++)).c_str());
            ASSERT_EQ(symtab_indexbytes(&waiting), bytes);
        }
        EXPECT_EQ(waiting, 0) << "outgrown copies are freed once no probe holds them";
        // the index holds the symbols made at run time and the pre-made ones
        const t_int64 symbols = symtab_total() - SYMTAB_STATIC_SLOTS + SYMTAB_PREMADE_COUNT;
        const auto slots = static_cast<t_int64>(std::bit_floor(static_cast<size_t>(bytes) / sizeof(void*)));
        EXPECT_LE(slots * 3, symbols * 8) << "grown at three quarters full, not earlier";
    }
    EXPECT_EQ(growths, 2);
}

}  // namespace
