// Calls by argument combination: typed dispatch knows a method's parameter list
// only at run time, so each converted argument is classed as a word (integer,
// symbol or object pointer) or a double and the function is called through the
// exact prototype of that combination. Doubles travel in floating-point
// registers and words in integer registers, so every supported combination has
// its own call site. Reentrant; any thread.
#include <utility>

#include "core/object/objectlayer.h"
#include "core/object/plugin_call.h"
#include "qor/qor_post.h"

using qor::objectlayer::fn_cast;

namespace {

using word = void*;

constexpr long k_mixed_max = 4;   // arguments that may be words or doubles
constexpr long k_words_max = 8;   // arguments when all are words
constexpr int k_code_digits = 16; // digits a 64-bit combination code holds

constexpr t_int64 k_digit_word = 1;
constexpr t_int64 k_digit_double = 2;

inline word as_word(const t_atom& a)
{
    return reinterpret_cast<word>(static_cast<t_ptr_int>(a.a_w.w_long));
}

// Calls fn with the receiver (when WithObject) and the arguments gathered so
// far; until all `ac` atoms are taken, takes the next one as a word or a double.
template <bool WithObject, typename... Ts>
QOR_CALLS_PLUGIN void* call_mixed(method fn, void* x, long ac, const t_atom* av, Ts... args)
{
    constexpr long i = sizeof...(Ts);
    if (i == ac) {
        if constexpr (WithObject)
            return fn_cast<void* (*)(void*, Ts...)>(fn)(x, args...);
        else
            return fn_cast<void* (*)(Ts...)>(fn)(args...);
    }
    if constexpr (i < k_mixed_max) {
        if (av[i].a_type == A_FLOAT)
            return call_mixed<WithObject>(fn, x, ac, av, args..., av[i].a_w.w_float);
        return call_mixed<WithObject>(fn, x, ac, av, args..., as_word(av[i]));
    } else {
        return nullptr;   // unreachable: the combination was checked first
    }
}

template <std::size_t>
using word_t = word;

template <bool WithObject, std::size_t... I>
QOR_CALLS_PLUGIN void* call_words(method fn, void* x, const t_atom* av, std::index_sequence<I...>)
{
    if constexpr (WithObject)
        return reinterpret_cast<void* (*)(void*, word_t<I>...)>(fn)(x, as_word(av[I])...);
    else
        return reinterpret_cast<void* (*)(word_t<I>...)>(fn)(as_word(av[I])...);
}

template <bool WithObject>
void* call_all_words(method fn, void* x, long ac, const t_atom* av)
{
    switch (ac) {
    case 5: return call_words<WithObject>(fn, x, av, std::make_index_sequence<5>{});
    case 6: return call_words<WithObject>(fn, x, av, std::make_index_sequence<6>{});
    case 7: return call_words<WithObject>(fn, x, av, std::make_index_sequence<7>{});
    case 8: return call_words<WithObject>(fn, x, av, std::make_index_sequence<8>{});
    default: return nullptr;
    }
}

void unknown_combination(t_symbol* s, long long code)
{
    qor_error("%s: %lld: unknown argument combination", s ? s->s_name : "(null)", code);
}

template <bool WithObject>
QOR_CALLS_PLUGIN void* dispatch(method fn, void* x, t_symbol* s, long ac, t_atom* av)
{
    if (ac == 0) {
        if constexpr (WithObject)
            return fn_cast<void* (*)(void*)>(fn)(x);
        else
            return fn_cast<void* (*)()>(fn)();
    }
    if (ac < 0 || !av) {
        unknown_combination(s, 0);
        return nullptr;
    }
    t_int64 code = 0;
    bool has_double = false;
    for (long i = 0; i < ac && i < k_code_digits; ++i) {
        const bool is_double = av[i].a_type == A_FLOAT;
        has_double |= is_double;
        code |= (is_double ? k_digit_double : k_digit_word) << (4 * i);
    }
    if (ac <= k_mixed_max)
        return call_mixed<WithObject>(fn, x, ac, av);
    if (ac <= k_words_max && !has_double)
        return call_all_words<WithObject>(fn, x, ac, av);
    unknown_combination(s, static_cast<long long>(code));
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

void* funcall(method fn, t_symbol* s, long ac, t_atom* av)
{
    if (!fn)
        return nullptr;
    return dispatch<false>(fn, nullptr, s, ac, av);
}

void* ob_funcall(method fn, void* x, t_symbol* s, long ac, t_atom* av)
{
    if (!fn)
        return nullptr;
    return dispatch<true>(fn, x, s, ac, av);
}

QOR_END_C
