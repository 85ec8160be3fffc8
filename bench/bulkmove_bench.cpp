// Moving every box of a patcher inside one bulk update (as laying out or
// dragging a large selection does), at 1,000 and at 4,000 boxes joined in a
// chain by cords, each box moved twice. The cost per box should not grow with
// the patcher: the per-box time at 4,000 against the per-box time at 1,000 is
// the figure (1.0 is linear; a scan of the moved boxes per move made it 4).
// Reference in the same run: the same moves outside a bulk update, where each
// move refreshes the box's own cords at once.
#include <benchmark/benchmark.h>

#include <vector>

#include "qor/qor.h"
#include "support/bench_box.h"

namespace {

// A patcher of n boxes in rows, each joined to the next.
t_object* bulkmove_patcher(long n, std::vector<t_jbox*>& boxes)
{
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    boxes.assign(static_cast<size_t>(n), nullptr);
    for (long i = 0; i < n; ++i) {
        boxes[static_cast<size_t>(i)] = benchbox::make(p, static_cast<double>(i % 40) * 60.0,
                                                      static_cast<double>(i / 40) * 40.0, 50, 20, "bulkmove_box");
    }
    for (long i = 0; i + 1 < n; ++i) {
        t_atom av[5];
        atom_setobj(av, p);
        atom_setobj(av + 1, boxes[static_cast<size_t>(i)]);
        atom_setlong(av + 2, 0);
        atom_setobj(av + 3, boxes[static_cast<size_t>(i + 1)]);
        atom_setlong(av + 4, 0);
        object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av);
    }
    return p;
}

void bulkmove_run(benchmark::State& state, bool bulk)
{
    benchbox::setup("bulkmove_box", true);
    const long n = state.range(0);
    std::vector<t_jbox*> boxes;
    t_object* p = bulkmove_patcher(n, boxes);
    auto* jp = reinterpret_cast<t_jpatcher*>(p);
    t_symbol* const which = gensym("patching_rect");
    double dx = 1;
    for (auto _ : state) {
        if (bulk)
            jpatcher_beginbulkupdate(jp);
        for (int pass = 0; pass < 2; ++pass)
            for (t_jbox* b : boxes)
                jbox_setrect(b, which, b->b_patching_rect.x + dx, b->b_patching_rect.y, 50, 20);
        if (bulk)
            jpatcher_finishbulkupdate(jp);
        dx = -dx;
    }
    object_free(p);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_bulk_move(benchmark::State& state)
{
    bulkmove_run(state, true);
}

void BM_reference_moves_one_by_one(benchmark::State& state)
{
    bulkmove_run(state, false);
}

BENCHMARK(BM_bulk_move)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reference_moves_one_by_one)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
