// Building and freeing a patcher through the API, beside its reference in the
// same run.
//
// Measured: a patcher with 1,000 interface boxes (one inlet and one outlet
// each, made from box dictionaries with their rectangles) and 1,000 patch
// cords joining them in a ring (each plugged into a kernel connection and
// sorted), then freeing it all. Reference: allocating 2,000 plain C++ records
// (1,000 for the boxes, 1,000 for the cords), each with two std::vector links
// that are filled, then freeing them.
//
// The rows ending in _4000 do the same with 4,000 boxes: beside the 1,000-box
// rows they show how the cost grows with the patcher (work per box that walks
// all boxes or all cords shows as a ratio well above the reference's).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "qor/qor.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int kManyBoxes = 4000;

struct BenchBox {
    t_jbox b;
};

t_class* s_box_class = nullptr;

template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

void* benchbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<BenchBox*>(object_alloc(s_box_class));
    if (!x)
        return nullptr;
    jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv);
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void benchbox_free(BenchBox* x)
{
    jbox_free(&x->b);
}

void benchbox_int(BenchBox*, t_atom_long) {}

void setup()
{
    if (s_box_class)
        return;
    jpatcher_api_init();
    t_class* c = class_new("bench_box", m(benchbox_new), m(benchbox_free), sizeof(BenchBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_DRAWFIRSTIN);
    class_addmethod(c, m(benchbox_int), "int", A_LONG, 0);
    class_register(gensym("box"), c);
    s_box_class = c;
}

// The box dictionaries, each with its rectangle (freed by the caller).
std::vector<t_dictionary*> box_dictionaries(int count)
{
    t_symbol* const patching_rect = gensym("patching_rect");
    std::vector<t_dictionary*> dicts(count);
    for (int i = 0; i < count; ++i) {
        dicts[i] = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, (i % 40) * 60.0);
        atom_setfloat(r + 1, (i / 40) * 40.0);
        atom_setfloat(r + 2, 50);
        atom_setfloat(r + 3, 20);
        dictionary_appendatoms(dicts[i], patching_rect, 4, r);
    }
    return dicts;
}

// A patcher of one box per dictionary, each corded to the next in a ring.
t_object* make_ring(const std::vector<t_dictionary*>& dicts, std::vector<t_object*>& boxes)
{
    static t_symbol* const nobox = gensym("nobox");
    static t_symbol* const box = gensym("box");
    static t_symbol* const cls = gensym("bench_box");
    static t_symbol* const jpatcher = gensym("jpatcher");
    static t_symbol* const jpatchline = gensym("jpatchline");
    const int count = static_cast<int>(dicts.size());
    auto* p = static_cast<t_object*>(object_new_typed(nobox, jpatcher, 0, nullptr));
    for (int i = 0; i < count; ++i) {
        t_atom av[2];
        atom_setobj(av, p);
        atom_setobj(av + 1, dicts[i]);
        boxes[i] = static_cast<t_object*>(object_new_typed(box, cls, 2, av));
    }
    for (int i = 0; i < count; ++i) {
        t_atom av[5];
        atom_setobj(av, p);
        atom_setobj(av + 1, boxes[i]);
        atom_setlong(av + 2, 0);
        atom_setobj(av + 3, boxes[(i + 1) % count]);
        atom_setlong(av + 4, 0);
        benchmark::DoNotOptimize(object_new_typed(nobox, jpatchline, 5, av));
    }
    return p;
}

void patcher_api(benchmark::State& state, int count)
{
    setup();
    const std::vector<t_dictionary*> dicts = box_dictionaries(count);
    std::vector<t_object*> boxes(count);
    for (auto _ : state) {
        t_object* p = make_ring(dicts, boxes);
        object_free(p);
    }
    for (t_dictionary* d : dicts)
        object_free(d);
}
void BM_patcher_api(benchmark::State& state)
{
    patcher_api(state, kBoxes);
}
BENCHMARK(BM_patcher_api)->Unit(benchmark::kMicrosecond);

void BM_patcher_api_4000(benchmark::State& state)
{
    patcher_api(state, kManyBoxes);
}
BENCHMARK(BM_patcher_api_4000)->Unit(benchmark::kMicrosecond);

// Freeing the boxes of such a patcher one at a time (as deleting a selection
// does), each taking its two cords along; building it is not timed.
// Reference: the plain records, each box record freed after its two cord
// records are taken out of its neighbours' link vectors.
void patcher_free_boxes_singly(benchmark::State& state, int count)
{
    setup();
    const std::vector<t_dictionary*> dicts = box_dictionaries(count);
    std::vector<t_object*> boxes(count);
    for (auto _ : state) {
        state.PauseTiming();
        t_object* p = make_ring(dicts, boxes);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
            object_free(boxes[i]);
        state.PauseTiming();
        object_free(p);
        state.ResumeTiming();
    }
    for (t_dictionary* d : dicts)
        object_free(d);
}
void BM_patcher_free_boxes_singly(benchmark::State& state)
{
    patcher_free_boxes_singly(state, kBoxes);
}
BENCHMARK(BM_patcher_free_boxes_singly)->Unit(benchmark::kMicrosecond);

void BM_patcher_free_boxes_singly_4000(benchmark::State& state)
{
    patcher_free_boxes_singly(state, kManyBoxes);
}
BENCHMARK(BM_patcher_free_boxes_singly_4000)->Unit(benchmark::kMicrosecond);

struct PlainRecord {
    double rect[4];
    std::vector<PlainRecord*> in;
    std::vector<PlainRecord*> out;
};

// The plain records' ring: a record per box, a record per cord linked both ways.
void make_plain_ring(std::vector<PlainRecord*>& boxes, std::vector<PlainRecord*>& cords)
{
    const int count = static_cast<int>(boxes.size());
    for (int i = 0; i < count; ++i)
        boxes[i] = new PlainRecord{{(i % 40) * 60.0, (i / 40) * 40.0, 50, 20}, {}, {}};
    for (int i = 0; i < count; ++i) {
        PlainRecord* from = boxes[i];
        PlainRecord* to = boxes[(i + 1) % count];
        cords[i] = new PlainRecord{{0, 0, 0, 0}, {from}, {to}};
        from->out.push_back(cords[i]);
        to->in.push_back(cords[i]);
    }
}

void plain_records(benchmark::State& state, int count)
{
    std::vector<PlainRecord*> boxes(count);
    std::vector<PlainRecord*> cords(count);
    for (auto _ : state) {
        make_plain_ring(boxes, cords);
        benchmark::DoNotOptimize(cords.data());
        for (int i = 0; i < count; ++i) {
            delete cords[i];
            delete boxes[i];
        }
    }
}
void BM_plain_records(benchmark::State& state)
{
    plain_records(state, kBoxes);
}
BENCHMARK(BM_plain_records)->Unit(benchmark::kMicrosecond);

void BM_plain_records_4000(benchmark::State& state)
{
    plain_records(state, kManyBoxes);
}
BENCHMARK(BM_plain_records_4000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void plain_records_free_singly(benchmark::State& state, int count)
{
    std::vector<PlainRecord*> boxes(count);
    std::vector<PlainRecord*> cords(count);
    for (auto _ : state) {
        state.PauseTiming();
        make_plain_ring(boxes, cords);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            PlainRecord* b = boxes[i];
            for (PlainRecord* c : b->out) {
                PlainRecord* other = c->out.empty() ? nullptr : c->out[0];
                if (other && other != b)
                    std::erase(other->in, c);
                delete c;
            }
            for (PlainRecord* c : b->in) {
                PlainRecord* other = c->in.empty() ? nullptr : c->in[0];
                if (other && other != b)
                    std::erase(other->out, c);
                delete c;
            }
            delete b;
        }
        benchmark::DoNotOptimize(boxes.data());
    }
}
void BM_plain_records_free_singly(benchmark::State& state)
{
    plain_records_free_singly(state, kBoxes);
}
BENCHMARK(BM_plain_records_free_singly)->Unit(benchmark::kMicrosecond);

void BM_plain_records_free_singly_4000(benchmark::State& state)
{
    plain_records_free_singly(state, kManyBoxes);
}
BENCHMARK(BM_plain_records_free_singly_4000)->Unit(benchmark::kMicrosecond);

}  // namespace
