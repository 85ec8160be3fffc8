// A notice to the clients attached to a registered object (object_notify, and
// object_notify_series of four notices), with 1, 4, 12 and 24 clients (24 do
// not fit the server's copy of its client list, so the clients table is read),
// against calling the same clients' notify methods directly in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/object/registry_internal.h"
#include "qor/qor.h"

namespace {

struct Listener {
    t_object ob;
    t_obex* store;
    long heard;
};

void* listener_notify(Listener* x, t_symbol*, t_symbol*, void*, void*)
{
    ++x->heard;
    return nullptr;
}

t_class* listener_class()
{
    static t_class* c = [] {
        t_class* k = class_new("notify_bench_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_obexoffset_set(k, static_cast<long>(offsetof(Listener, store)));
        class_addmethod(k, reinterpret_cast<method>(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A registered server with `count` clients, made once per count.
struct Scene {
    t_object* server = nullptr;
    std::vector<Listener*> clients;

    explicit Scene(int count)
    {
        server = static_cast<t_object*>(object_alloc(listener_class()));
        t_symbol* name = symbol_unique();
        object_register(gensym("nobox"), name, server);
        for (int i = 0; i < count; ++i) {
            auto* x = static_cast<Listener*>(object_alloc(listener_class()));
            object_attach(gensym("nobox"), name, x);
            clients.push_back(x);
        }
    }
};

Scene& scene(int count)
{
    static Scene* scenes[25] = {};
    if (!scenes[count])
        scenes[count] = new Scene(count);
    return *scenes[count];
}

void BM_notify_clients(benchmark::State& state)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    t_symbol* msg = gensym("bench_ping");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_notify(s.server, msg, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_notify_clients)->Arg(1)->Arg(4)->Arg(12)->Arg(24);

void BM_notify_series_of_four(benchmark::State& state)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    t_symbol* msg = gensym("bench_ping");
    int items[4];
    void* const data[4] = {&items[0], &items[1], &items[2], &items[3]};
    for (auto _ : state)
        benchmark::DoNotOptimize(object_notify_series(s.server, msg, 4, data));
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_notify_series_of_four)->Arg(1)->Arg(4)->Arg(12)->Arg(24);

// The reference: the clients' notify methods called directly.
void BM_direct_notify_calls(benchmark::State& state)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    t_symbol* msg = gensym("bench_ping");
    using notify_fn = void* (*)(Listener*, t_symbol*, t_symbol*, void*, void*);
    volatile notify_fn fn = listener_notify;
    for (auto _ : state)
        for (Listener* x : s.clients)
            benchmark::DoNotOptimize(fn(x, nullptr, msg, s.server, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_direct_notify_calls)->Arg(1)->Arg(4)->Arg(12)->Arg(24);

}  // namespace
