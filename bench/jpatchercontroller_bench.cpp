// Undo of a drag beside its reference in the same run, and the memory an undo
// step of a drag costs.
//
// Measured: undoing one transaction that moved 1,000 boxes (as a drag records
// it: the 1,000 rectangles saved once, by moniker, at the start), which also
// records the redo step. Reference: putting back the same 1,000 rectangles
// from a saved array with jbox_set_rect_for_sym.
// Counter "bytes_per_step": the growth of the heap (mallinfo2, and the block
// cache's slab pages) over 1,000
// single-box drags of 20 steps each, per undo step; "recorded_per_step" the
// bytes the steps hold by the undo stack's own count.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <vector>

#include "core/object/blockcache.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor.h"
#include "support/bench_box.h"

namespace {

// Bytes handed out: the C library's heap in use and the block cache's slab pages.
size_t heapBytes()
{
    return mallinfo2().uordblks + static_cast<size_t>(qor::blockcache::slab_bytes());
}

constexpr int kBoxes = 1000;

struct Fixture {
    t_jpatcher* p = nullptr;
    std::vector<t_jbox*> boxes;
    std::vector<t_atom> atoms;

    Fixture()
    {
        benchbox::setup("undo_bench_box", false);
        p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        for (int i = 0; i < kBoxes; ++i) {
            t_jbox* b = benchbox::make(reinterpret_cast<t_object*>(p), (i % 40) * 60.0, (i / 40) * 40.0, 50, 20,
                                       "undo_bench_box");
            boxes.push_back(b);
            t_atom a;
            atom_setobj(&a, b);
            atoms.push_back(a);
        }
    }
    ~Fixture() { object_free(p); }

    t_jpatchercontroller* ctl() const
    {
        return reinterpret_cast<t_jpatchercontroller*>(p->p_controller);
    }

    void move_all(double d) const
    {
        for (t_jbox* b : boxes) {
            t_rect r{};
            jbox_get_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
            r.x += d;
            r.y += d;
            jbox_set_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
        }
    }
};

void BM_undo_transaction_of_1000_moves(benchmark::State& state)
{
    Fixture f;
    t_symbol* const rect = gensym("patching_rect");
    for (auto _ : state) {
        state.PauseTiming();
        t_jpatchercontroller* c = f.ctl();
        jpatchercontroller_begintransaction(c, "Move boxes");
        jpatchercontroller_saveboxrects_into(c, jpatchercontroller_toptransaction(c), rect, kBoxes, f.atoms.data());
        f.move_all(7);
        jpatchercontroller_endtransaction(c);
        state.ResumeTiming();
        jpatchercontroller_undo(c);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_restore_1000_rects_from_array(benchmark::State& state)
{
    Fixture f;
    t_symbol* const rect = gensym("patching_rect");
    std::vector<t_rect> saved(kBoxes);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBoxes; ++i)
            jbox_get_rect_for_sym(&f.boxes[static_cast<size_t>(i)]->b_ob, rect, &saved[static_cast<size_t>(i)]);
        f.move_all(7);
        state.ResumeTiming();
        for (int i = 0; i < kBoxes; ++i)
            jbox_set_rect_for_sym(&f.boxes[static_cast<size_t>(i)]->b_ob, rect, &saved[static_cast<size_t>(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_undo_memory_of_1000_single_box_drags(benchmark::State& state)
{
    for (auto _ : state) {
        Fixture f;
        t_jpatchercontroller* c = f.ctl();
        t_symbol* const rect = gensym("patching_rect");
        const size_t before = heapBytes();
        for (int i = 0; i < kBoxes; ++i) {
            t_atom* box = &f.atoms[static_cast<size_t>(i)];
            jpatchercontroller_begintransaction(c, "Move box");
            jpatchercontroller_saveboxrects_into(c, jpatchercontroller_toptransaction(c), rect, 1, box);
            for (int step = 1; step <= 20; ++step) {
                t_rect r{};
                jbox_get_rect_for_sym(&f.boxes[static_cast<size_t>(i)]->b_ob, rect, &r);
                r.x += 1;
                jpatchercontroller_setboxrect(c, 0, box, rect, &r);
            }
            jpatchercontroller_endtransaction(c);
        }
        const size_t after = heapBytes();
        state.counters["bytes_per_step"] = static_cast<double>(after - before) / kBoxes;
        state.counters["recorded_per_step"] =
            static_cast<double>(jundo_commandgroup_getbytes(jpatchercontroller_getundo(c)->u_undostack)) / kBoxes;
    }
}

}  // namespace

BENCHMARK(BM_undo_transaction_of_1000_moves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_restore_1000_rects_from_array)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_undo_memory_of_1000_single_box_drags)->Unit(benchmark::kMillisecond)->Iterations(1);
