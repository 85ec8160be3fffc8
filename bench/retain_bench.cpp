// A reference taken and given back (object_retain, then object_release) on an
// object that stays alive, registered under a generated name as a parameter
// record is and unregistered, against changing its store's reference count
// directly with the same atomic steps (an add, then a compare-and-swap back).
// The pair should cost about what the direct change costs and take no lock.
#include <benchmark/benchmark.h>

#include <atomic>

#include "core/object/objectlayer.h"
#include "qor/qor.h"

namespace {

struct Held {
    t_object ob;
    t_obex* store;
};

struct Fixture {
    t_object* registered = nullptr;
    t_object* plain = nullptr;

    Fixture()
    {
        t_class* c = class_new("retain_bench_held", nullptr, nullptr, sizeof(Held), nullptr, 0);
        class_obexoffset_set(c, static_cast<long>(offsetof(Held, store)));
        class_register(gensym("nobox"), c);
        registered = static_cast<t_object*>(object_alloc(c));
        object_register(gensym("nobox"), symbol_unique(), registered);
        plain = static_cast<t_object*>(object_alloc(c));
        object_obex_enforce(plain);
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void BM_direct_count_change(benchmark::State& state)
{
    t_object* x = fixture().registered;
    for (auto _ : state) {
        t_obex_info* info = obex_info_get(object_obex_enforce(x));
        const t_int32 before = std::atomic_ref<t_int32>(info->refcount).fetch_add(1, std::memory_order_acq_rel);
        benchmark::ClobberMemory();
        t_int32 held = before + 1;
        std::atomic_ref<t_int32>(info->refcount)
            .compare_exchange_strong(held, before, std::memory_order_acq_rel, std::memory_order_acquire);
    }
}

void BM_retain_release_registered(benchmark::State& state)
{
    t_object* x = fixture().registered;
    for (auto _ : state) {
        object_retain(x);
        benchmark::ClobberMemory();
        object_release(x);
    }
}

void BM_retain_release_unregistered(benchmark::State& state)
{
    t_object* x = fixture().plain;
    for (auto _ : state) {
        object_retain(x);
        benchmark::ClobberMemory();
        object_release(x);
    }
}

}  // namespace

BENCHMARK(BM_direct_count_change);
BENCHMARK(BM_retain_release_registered);
BENCHMARK(BM_retain_release_unregistered);
