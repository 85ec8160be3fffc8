// bench/expr_bench.cpp: evaluating a compiled expression of ten operators
// (its flat program) against the same arithmetic written in C++ and called
// through a function pointer; also the node walk the program replaced, and the
// exported expr_eval with its atom conversions.
#include <benchmark/benchmark.h>

#include <cstring>

#include "internals/expr.h"
#include "qor/qor.h"

namespace {

// $i1 + 2 * $i2 - 3 * ($i1 - $i2) + $i1 % 7 - $i2 / 3 + 5: ten operators.
const char* const kText = "$i1 + 2 * $i2 - 3 * ($i1 - $i2) + $i1 % 7 - $i2 / 3 + 5";

t_int64 reference(t_int64 a, t_int64 b)
{
    return a + 2 * b - 3 * (a - b) + a % 7 - b / 3 + 5;
}

t_int64 (*volatile g_fn)(t_int64, t_int64) = reference;

t_expr* compiled()
{
    static t_expr* x = [] {
        internals_expr_initclasses();
        auto* e = static_cast<t_expr*>(object_alloc(expr_getclass()));
        e->outlet = nullptr;
        e->nodes = nullptr;
        std::memset(e->slots, 0, sizeof e->slots);
        if (ex_new(e, kText))
            std::abort();
        return e;
    }();
    return x;
}

void BM_expr_compiled(benchmark::State& state)
{
    t_expr* x = compiled();
    t_int64 i = 1;
    t_exnode r;
    for (auto _ : state) {
        x->slots[0].v.l = i;
        x->slots[1].v.l = i + 11;
        ex_run(x, &r);
        benchmark::DoNotOptimize(r.ex_v.l);
        ++i;
    }
    if (r.ex_v.l != reference(i - 1, i + 10))
        state.SkipWithError("wrong result");
}

void BM_expr_node_walk(benchmark::State& state)
{
    t_expr* x = compiled();
    t_int64 i = 1;
    t_exnode r;
    for (auto _ : state) {
        x->slots[0].v.l = i;
        x->slots[1].v.l = i + 11;
        ex_eval(x, x->nodes, &r);
        benchmark::DoNotOptimize(r.ex_v.l);
        ++i;
    }
    if (r.ex_v.l != reference(i - 1, i + 10))
        state.SkipWithError("wrong result");
}

void BM_cpp_function_pointer(benchmark::State& state)
{
    t_int64 i = 1, r = 0;
    for (auto _ : state) {
        r = g_fn(i, i + 11);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

void BM_expr_eval_api(benchmark::State& state)
{
    t_expr* x = compiled();
    t_atom in[2], out;
    t_int64 i = 1;
    for (auto _ : state) {
        atom_setlong(&in[0], i);
        atom_setlong(&in[1], i + 11);
        expr_eval(x, 2, in, &out);
        benchmark::DoNotOptimize(out.a_w.w_long);
        ++i;
    }
}

}  // namespace

BENCHMARK(BM_expr_compiled);
BENCHMARK(BM_expr_node_walk);
BENCHMARK(BM_cpp_function_pointer);
BENCHMARK(BM_expr_eval_api);
