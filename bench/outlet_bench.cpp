// Sends on outlets through a chain of 100 objects, each passing what it gets
// on through its own outlet: outlet_int on typed outlets (cached method) and on
// untyped outlets (message-list scan), outlet_anything with two converted
// arguments per hop, against a chain of 100 plain indirect calls in the same
// run. Per-hop cost = time / 100.
#include <benchmark/benchmark.h>

#include <vector>

#include "qor/qor.h"

namespace {

constexpr int kHops = 100;

struct Link {
    t_object ob;
    t_outlet* out;
    t_atom_long sum;
};

t_symbol* s_pair = nullptr;

void* link_int(Link* x, t_atom_long n)
{
    x->sum += n;
    outlet_int(x->out, n);
    return nullptr;
}

void* link_pair(Link* x, t_atom_long a, t_atom_long b)
{
    x->sum += a + b;
    t_atom av[2];
    atom_setlong(av, a);
    atom_setlong(av + 1, b);
    outlet_anything(x->out, s_pair, 2, av);
    return nullptr;
}

t_class* link_class()
{
    static t_class* c = [] {
        s_pair = gensym("pair");
        t_class* k = class_new("bench_outlet_link", nullptr, nullptr, sizeof(Link), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(link_int), "int", A_LONG, 0);
        class_addmethod(k, reinterpret_cast<method>(link_pair), "pair", A_LONG, A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A chain of kHops objects; the first object's outlet is returned through `head`.
std::vector<Link*> make_chain(const char* type, t_outlet** head)
{
    std::vector<Link*> links;
    for (int i = 0; i <= kHops; ++i) {
        auto* l = static_cast<Link*>(object_alloc(link_class()));
        l->out = static_cast<t_outlet*>(outlet_new(l, type));
        links.push_back(l);
    }
    for (int i = 0; i < kHops; ++i)
        outlet_add(links[i]->out, links[i + 1]);
    *head = links[0]->out;
    return links;
}

void free_chain(std::vector<Link*>& links)
{
    for (Link* l : links)
        object_free(l);
}

// The reference: the same chain as plain indirect calls.
struct Node {
    void (*fn)(Node*, t_atom_long);
    Node* next;
    t_atom_long sum;
};

// Each call returns into its caller, as a send does (no tail call turns the
// chain into a loop).
__attribute__((noinline)) void node_call(Node* x, t_atom_long n)
{
    if (x->next)
        x->next->fn(x->next, n);
    x->sum += n;
    benchmark::ClobberMemory();
}

void BM_indirect_chain(benchmark::State& state)
{
    std::vector<Node> nodes(kHops);
    for (int i = 0; i < kHops; ++i)
        nodes[i] = {node_call, i + 1 < kHops ? &nodes[i + 1] : nullptr, 0};
    void (*volatile entry)(Node*, t_atom_long) = node_call;
    for (auto _ : state)
        entry(&nodes[0], 1);
    benchmark::DoNotOptimize(nodes[kHops - 1].sum);
    state.SetItemsProcessed(state.iterations() * kHops);
}

void chain_int(benchmark::State& state, const char* type)
{
    t_outlet* head = nullptr;
    auto links = make_chain(type, &head);
    for (auto _ : state)
        outlet_int(head, 1);
    benchmark::DoNotOptimize(links.back()->sum);
    state.SetItemsProcessed(state.iterations() * kHops);
    free_chain(links);
}

void BM_outlet_int_typed(benchmark::State& state)
{
    chain_int(state, "int");
}

void BM_outlet_int_untyped(benchmark::State& state)
{
    chain_int(state, nullptr);
}

void BM_outlet_anything(benchmark::State& state)
{
    t_outlet* head = nullptr;
    auto links = make_chain(nullptr, &head);
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    for (auto _ : state)
        outlet_anything(head, s_pair, 2, av);
    benchmark::DoNotOptimize(links.back()->sum);
    state.SetItemsProcessed(state.iterations() * kHops);
    free_chain(links);
}

}  // namespace

BENCHMARK(BM_indirect_chain);
BENCHMARK(BM_outlet_int_typed);
BENCHMARK(BM_outlet_int_untyped);
BENCHMARK(BM_outlet_anything);
