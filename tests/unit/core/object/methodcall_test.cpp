// Calls by argument combination: every supported mix of words and doubles
// reaches a function declared with exactly that parameter list, in order, with
// and without a receiver; unsupported mixes are reported and call nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

using qortest::ConsoleCapture;

// What the called function saw: the receiver and each argument as a word or a double.
struct Seen {
    int calls = 0;
    void* receiver = nullptr;
    std::vector<std::pair<bool, double>> args;   // (is_double, value)
};
// The called functions can take only their declared parameters, so they report through this
// global. It is cleared before a checked call, or the count and arguments of the previous call
// would carry over.
Seen g_seen;

void note(t_atom_long w)
{
    // The overload is chosen by the declared parameter type, so the flag tells how the argument
    // was passed, not what it held. The word becomes a double only to fit the shared pair; the
    // small test values stay exact.
    g_seen.args.emplace_back(false, static_cast<double>(w));
}
void note(double d)
{
    g_seen.args.emplace_back(true, d);
}

// The comma fold runs note() from left to right, so g_seen.args keeps parameter order. The return
// value differs from that of without_receiver, so a test can tell which of the two answered.
template <typename... Ts>
void* with_receiver(void* x, Ts... args)
{
    ++g_seen.calls;
    g_seen.receiver = x;
    (note(args), ...);
    return reinterpret_cast<void*>(0x5eed);
}

template <typename... Ts>
void* without_receiver(Ts... args)
{
    ++g_seen.calls;
    (note(args), ...);
    return reinterpret_cast<void*>(0xbeef);
}

// The function declared for combination `mask` of `n` arguments (bit i set:
// argument i is a double), as a method.
template <bool WithReceiver, int N, int Mask, typename... Ts>
method declared_function()
{
    // Ts gains one type per recursion until it holds N, and its current size is the mask bit to
    // test next. For N=3 and Mask=5 (binary 101) the steps add double, t_atom_long, double, which
    // gives with_receiver<double, t_atom_long, double>.
    if constexpr (sizeof...(Ts) == N) {
        if constexpr (WithReceiver)
            return as_method(&with_receiver<Ts...>);
        else
            return as_method(&without_receiver<Ts...>);
    } else if constexpr (Mask & (1 << sizeof...(Ts))) {
        return declared_function<WithReceiver, N, Mask, Ts..., double>();
    } else {
        return declared_function<WithReceiver, N, Mask, Ts..., t_atom_long>();
    }
}

struct Combination {
    int n;
    int mask;
    method with;
    method without;
};

template <int N, int... Masks>
void add_combinations(std::vector<Combination>& out, std::integer_sequence<int, Masks...>)
{
    (out.push_back({N, Masks, declared_function<true, N, Masks>(), declared_function<false, N, Masks>()}), ...);
}

std::vector<Combination> all_mixed_combinations()
{
    std::vector<Combination> out;
    // n arguments have 2^n masks, so the sequence length must double with n: 2 + 4 + 8 + 16 = 30
    // entries, the size the test asserts.
    add_combinations<1>(out, std::make_integer_sequence<int, 2>{});
    add_combinations<2>(out, std::make_integer_sequence<int, 4>{});
    add_combinations<3>(out, std::make_integer_sequence<int, 8>{});
    add_combinations<4>(out, std::make_integer_sequence<int, 16>{});
    return out;
}

// Values differ by position as well as by type, so swapped arguments show up. For n=3 and mask=5
// the atoms are 0.5, 11 and 2.5. expect_seen repeats these formulas and must change with them.
std::vector<t_atom> atoms_for(int n, int mask)
{
    std::vector<t_atom> av(n);
    for (int i = 0; i < n; ++i) {
        if (mask & (1 << i))
            atom_setfloat(&av[i], 0.5 + i);
        else
            atom_setlong(&av[i], 10 + i);
    }
    return av;
}

void expect_seen(int n, int mask, const std::string& label)
{
    // The size is asserted first because the loop indexes args up to n. A failure leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(g_seen.args.size(), size_t(n)) << label;
    for (int i = 0; i < n; ++i) {
        const bool is_double = mask & (1 << i);
        EXPECT_EQ(g_seen.args[i].first, is_double) << label << " argument " << i;
        EXPECT_EQ(g_seen.args[i].second, is_double ? 0.5 + i : 10.0 + i) << label << " argument " << i;
    }
}

TEST(MethodCall, EveryMixOfUpToFourWordsAndDoublesArrivesInOrder)
{
    const auto combos = all_mixed_combinations();
    ASSERT_EQ(combos.size(), 30u);
    int receiver = 0;
    for (const auto& c : combos) {
        const std::string label = "n=" + std::to_string(c.n) + " mask=" + std::to_string(c.mask);
        auto av = atoms_for(c.n, c.mask);

        g_seen = {};
        EXPECT_EQ(ob_funcall(c.with, &receiver, gensym("mix"), c.n, av.data()), reinterpret_cast<void*>(0x5eed))
            << label;
        EXPECT_EQ(g_seen.calls, 1) << label;
        EXPECT_EQ(g_seen.receiver, &receiver) << label;
        expect_seen(c.n, c.mask, label + " ob_funcall");

        // A second reset is needed because funcall would otherwise raise calls to 2 and append its
        // arguments to those of ob_funcall.
        g_seen = {};
        EXPECT_EQ(funcall(c.without, gensym("mix"), c.n, av.data()), reinterpret_cast<void*>(0xbeef)) << label;
        EXPECT_EQ(g_seen.calls, 1) << label;
        expect_seen(c.n, c.mask, label + " funcall");
    }
}

TEST(MethodCall, FiveToEightWordsAreCalledAsWords)
{
    const method fns[] = {
        declared_function<true, 5, 0>(),
        declared_function<true, 6, 0>(),
        declared_function<true, 7, 0>(),
        declared_function<true, 8, 0>(),
    };
    int receiver = 0;
    for (int n = 5; n <= 8; ++n) {
        auto av = atoms_for(n, 0);
        g_seen = {};
        EXPECT_EQ(ob_funcall(fns[n - 5], &receiver, gensym("words"), n, av.data()), reinterpret_cast<void*>(0x5eed));
        EXPECT_EQ(g_seen.receiver, &receiver);
        expect_seen(n, 0, std::to_string(n) + " words");
    }
    // symbols and objects travel as words too
    t_atom av[5];
    atom_setsym(&av[0], gensym("s"));
    atom_setobj(&av[1], &receiver);
    for (int i = 2; i < 5; ++i)
        atom_setlong(&av[i], i);
    g_seen = {};
    ob_funcall(fns[0], &receiver, gensym("words"), 5, av);
    ASSERT_EQ(g_seen.args.size(), 5u);
    EXPECT_FALSE(g_seen.args[0].first);
    EXPECT_FALSE(g_seen.args[1].first);
}

TEST(MethodCall, NoArgumentsCallsWithTheReceiverAlone)
{
    int receiver = 0;
    g_seen = {};
    // With N=0 the recursion stops at once and yields with_receiver<>, which takes the receiver
    // alone; a null argument array goes with the zero count.
    EXPECT_EQ(ob_funcall(declared_function<true, 0, 0>(), &receiver, gensym("none"), 0, nullptr),
              reinterpret_cast<void*>(0x5eed));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.receiver, &receiver);
    EXPECT_TRUE(g_seen.args.empty());
}

TEST(MethodCall, UnsupportedCombinationsAreReportedAndNothingIsCalled)
{
    struct Case {
        const char* name;
        int n;
        int mask;
        const char* text;
    };
    // The reported number holds one hexadecimal digit per argument, 1 for a word and 2 for a
    // double, with argument 0 lowest. Four longs and a float give 0x21111 = 135441, a float before
    // seven words gives 0x11111112 = 286331154, and nine words need a ninth digit, 0x111111111 =
    // 4581298449.
    const Case cases[] = {
        {"four longs and a float", 5, 1 << 4, "mixfive: 135441: unknown argument combination"},
        {"a float among eight", 8, 1, "mixfive: 286331154: unknown argument combination"},
        {"nine words", 9, 0, "mixfive: 4581298449: unknown argument combination"},
        {"negative count", -1, 0, "mixfive: 0: unknown argument combination"},
    };
    const method fn = declared_function<true, 8, 0>();
    int receiver = 0;
    for (const auto& c : cases) {
        // A count of -1 cannot size the vector, so one atom is built while c.n itself is still
        // passed to the calls.
        auto av = atoms_for(c.n > 0 ? c.n : 1, c.mask);
        ConsoleCapture capture;
        g_seen = {};
        EXPECT_EQ(ob_funcall(fn, &receiver, gensym("mixfive"), c.n, av.data()), nullptr) << c.name;
        EXPECT_EQ(funcall(fn, gensym("mixfive"), c.n, av.data()), nullptr) << c.name;
        EXPECT_EQ(g_seen.calls, 0) << c.name;
        // Two reports are expected because ob_funcall and funcall each fail once under the same
        // capture.
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, c.text), 2u) << c.name;
    }
}

}  // namespace
