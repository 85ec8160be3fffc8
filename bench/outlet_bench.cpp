// Sends on outlets, each beside its reference in the same run.
//
// Chains: 100 objects, each passing what it gets on through its own outlet:
// outlet_int on typed outlets (cached method) and on untyped outlets
// (message-list scan), outlet_anything with two converted arguments per hop.
// Per-hop cost = time / 100. References: the same chain as one plain indirect
// call per hop (the floor), and as a method that calls a plain out-of-line send
// function which makes the indirect call (the same two calls per hop as a real
// send, with nothing else). Neither reference can become a loop or a tail call:
// each call does work after the call it makes.
//
// Short chains (8 objects) run the same sends with every return address still
// on the processor's return stack. In the 100-object chains it has overflowed:
// a return is then predicted only when every frame returns to the same place,
// as in the one-call reference, while a hop of two calls (a method and a send
// function, both references included) returns alternately to two places and
// pays a mispredicted return per frame. The two-call reference is therefore
// the floor of a send in the long chains, the one-call reference in neither.
//
// Chains of methods whose last act is their send (the usual "void" method):
// the compiler makes that send a jump, so each hop nests one frame, the
// send's, and every return goes to the same place in it. Its reference is the
// one-call chain.
//
// Single sends: one outermost send to one receiver (the whole frame, the
// reclamation bookkeeping of an outermost send included), against one indirect
// call.
#include <benchmark/benchmark.h>

#include <vector>

#include "qor/qor.h"

namespace {

constexpr int kHops = 100;
constexpr int kShortHops = 8;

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

// Ends with its send: compiled to a jump into outlet_int.
void link_int_last(Link* x, t_atom_long n)
{
    x->sum += n;
    outlet_int(x->out, n);
}

t_class* link_last_class()
{
    static t_class* c = [] {
        t_class* k = class_new("bench_outlet_link_last", nullptr, nullptr, sizeof(Link), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(link_int_last), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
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
std::vector<Link*> make_chain(const char* type, t_outlet** head, int hops = kHops, t_class* c = link_class())
{
    std::vector<Link*> links;
    for (int i = 0; i <= hops; ++i) {
        auto* l = static_cast<Link*>(object_alloc(c));
        l->out = static_cast<t_outlet*>(outlet_new(l, type));
        links.push_back(l);
    }
    for (int i = 0; i < hops; ++i)
        outlet_add(links[i]->out, links[i + 1]);
    *head = links[0]->out;
    return links;
}

void free_chain(std::vector<Link*>& links)
{
    for (Link* l : links)
        object_free(l);
}

// --- references ----------------------------------------------------------------------

// One indirect call per hop.
struct Node {
    void (*fn)(Node*, t_atom_long);
    Node* next;
    t_atom_long sum;
};

__attribute__((noinline)) void node_call(Node* x, t_atom_long n)
{
    if (x->next)
        x->next->fn(x->next, n);
    x->sum += n;
    benchmark::ClobberMemory();
}

void call_chain(benchmark::State& state, int hops)
{
    std::vector<Node> nodes(hops);
    for (int i = 0; i < hops; ++i)
        nodes[i] = {node_call, i + 1 < hops ? &nodes[i + 1] : nullptr, 0};
    void (*volatile entry)(Node*, t_atom_long) = node_call;
    for (auto _ : state)
        entry(&nodes[0], 1);
    benchmark::DoNotOptimize(nodes[hops - 1].sum);
    state.SetItemsProcessed(state.iterations() * hops);
}

void BM_reference_call_chain(benchmark::State& state)
{
    call_chain(state, kHops);
}

void BM_reference_call_chain_short(benchmark::State& state)
{
    call_chain(state, kShortHops);
}

// A method that sends through a plain out-of-line send function, as a hop does.
struct PlainLink;
struct PlainOut {
    PlainLink* receiver;
    void* (*fn)(PlainLink*, t_atom_long);
};
struct PlainLink {
    PlainOut* out;
    t_atom_long sum;
};

__attribute__((noinline)) void* plain_send(PlainOut* o, t_atom_long n)
{
    if (o->receiver)
        o->fn(o->receiver, n);
    return reinterpret_cast<void*>(1);
}

__attribute__((noinline)) void* plain_method(PlainLink* x, t_atom_long n)
{
    x->sum += n;
    plain_send(x->out, n);
    return nullptr;
}

void send_chain(benchmark::State& state, int hops)
{
    std::vector<PlainLink> links(hops + 1);
    std::vector<PlainOut> outs(hops + 1);
    for (int i = 0; i <= hops; ++i) {
        outs[i] = {i < hops ? &links[i + 1] : nullptr, plain_method};
        links[i] = {&outs[i], 0};
    }
    void* (*volatile entry)(PlainOut*, t_atom_long) = plain_send;
    for (auto _ : state)
        entry(&outs[0], 1);
    benchmark::DoNotOptimize(links[hops].sum);
    state.SetItemsProcessed(state.iterations() * hops);
}

void BM_reference_send_chain(benchmark::State& state)
{
    send_chain(state, kHops);
}

void BM_reference_send_chain_short(benchmark::State& state)
{
    send_chain(state, kShortHops);
}

// --- chains of sends -------------------------------------------------------------------

void chain_int(benchmark::State& state, const char* type, int hops = kHops, t_class* c = link_class())
{
    t_outlet* head = nullptr;
    auto links = make_chain(type, &head, hops, c);
    for (auto _ : state)
        outlet_int(head, 1);
    benchmark::DoNotOptimize(links.back()->sum);
    state.SetItemsProcessed(state.iterations() * hops);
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

void BM_outlet_int_typed_short(benchmark::State& state)
{
    chain_int(state, "int", kShortHops);
}

void BM_outlet_int_typed_sendlast(benchmark::State& state)
{
    chain_int(state, "int", kHops, link_last_class());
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

// --- single outermost sends ------------------------------------------------------------

struct Sink {
    t_object ob;
    t_atom_long sum;
};

void* sink_int(Sink* x, t_atom_long n)
{
    x->sum += n;
    return nullptr;
}

void* sink_pair(Sink* x, t_atom_long a, t_atom_long b)
{
    x->sum += a + b;
    return nullptr;
}

t_class* sink_class()
{
    static t_class* c = [] {
        s_pair = gensym("pair");
        t_class* k = class_new("bench_outlet_sink", nullptr, nullptr, sizeof(Sink), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(sink_int), "int", A_LONG, 0);
        class_addmethod(k, reinterpret_cast<method>(sink_pair), "pair", A_LONG, A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void BM_reference_single_call(benchmark::State& state)
{
    Sink sink{};
    void* (*volatile fn)(Sink*, t_atom_long) = sink_int;
    for (auto _ : state)
        fn(&sink, 1);
    benchmark::DoNotOptimize(sink.sum);
}

template <typename Send>
void single(benchmark::State& state, const char* type, Send send)
{
    auto* src = static_cast<Link*>(object_alloc(link_class()));
    auto* out = static_cast<t_outlet*>(outlet_new(src, type));
    auto* sink = static_cast<Sink*>(object_alloc(sink_class()));
    outlet_add(out, sink);
    for (auto _ : state)
        send(out);
    benchmark::DoNotOptimize(sink->sum);
    object_free(src);
    object_free(sink);
}

void BM_single_outlet_int_typed(benchmark::State& state)
{
    single(state, "int", [](t_outlet* o) { outlet_int(o, 1); });
}

void BM_single_outlet_int_untyped(benchmark::State& state)
{
    single(state, nullptr, [](t_outlet* o) { outlet_int(o, 1); });
}

void BM_single_outlet_anything(benchmark::State& state)
{
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    single(state, nullptr, [&av](t_outlet* o) { outlet_anything(o, s_pair, 2, av); });
}

}  // namespace

BENCHMARK(BM_reference_call_chain);
BENCHMARK(BM_reference_send_chain);
BENCHMARK(BM_outlet_int_typed);
BENCHMARK(BM_outlet_int_typed_sendlast);
BENCHMARK(BM_outlet_int_untyped);
BENCHMARK(BM_outlet_anything);
BENCHMARK(BM_reference_call_chain_short);
BENCHMARK(BM_reference_send_chain_short);
BENCHMARK(BM_outlet_int_typed_short);
BENCHMARK(BM_reference_single_call);
BENCHMARK(BM_single_outlet_int_typed);
BENCHMARK(BM_single_outlet_int_untyped);
BENCHMARK(BM_single_outlet_anything);
