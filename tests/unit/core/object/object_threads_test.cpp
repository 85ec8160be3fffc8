// Objects' reference counts under several threads: retains and releases at
// once leave an object alive while any reference is held, and the release of
// the last one frees it exactly once, whether the object is registered (once
// or twice under one name) or not and wherever it keeps its store.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "core/object/registry_internal.h"
#include "handoff_support.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

struct Counted {
    t_object ob;
    std::atomic<int>* frees;
    t_obex* store;   // used by the class that keeps its store in the record
};

void counted_free(Counted* x)
{
    x->frees->fetch_add(1);
}

t_class* counted_class(bool store_in_record)
{
    static t_class* classes[2] = {};
    t_class*& c = classes[store_in_record ? 1 : 0];
    if (!c) {
        c = class_new(store_in_record ? "objthreads_counted_inrecord" : "objthreads_counted_hidden", nullptr,
                      qor::as_method(counted_free), sizeof(Counted), nullptr, 0);
        if (store_in_record)
            class_obexoffset_set(c, static_cast<long>(offsetof(Counted, store)));
        class_register(gensym("nobox"), c);
    }
    return c;
}

struct Case {
    const char* label;
    bool store_in_record;
    int registrations;   // under one generated name, each holding a reference
};

const Case kCases[] = {
    {"hidden store, not registered", false, 0},
    {"hidden store, registered once", false, 1},
    {"hidden store, registered twice", false, 2},
    {"store in record, not registered", true, 0},
    {"store in record, registered once", true, 1},
    {"store in record, registered twice", true, 2},
};

// An object of the case with `references` references in all: its maker's,
// one more per registration past the first, and retains for the rest.
Counted* make_held(const Case& k, std::atomic<int>* frees, int references, t_symbol** name)
{
    auto* x = static_cast<Counted*>(object_alloc(counted_class(k.store_in_record)));
    x->frees = frees;
    object_obex_enforce(x);
    *name = k.registrations ? symbol_unique() : nullptr;
    for (int r = 0; r < k.registrations; ++r)
        EXPECT_EQ(object_register(gensym("nobox"), *name, x), x);
    const int held = k.registrations > 1 ? k.registrations : 1;
    for (int r = held; r < references; ++r)
        EXPECT_EQ(object_retain(x), QOR_ERR_NONE);
    return x;
}

// Threads taking and giving back references over and over, each holding one
// of its own until the end: the object outlives them all and goes with the
// maker's releases, once.
TEST(ObjectReferenceThreads, PairsOnManyThreadsLeaveTheObjectToTheLastRelease)
{
    constexpr int kThreads = 4;
    constexpr int kPairs = 2000;
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.label);
        std::atomic<int> frees{0};
        t_symbol* name = nullptr;
        const int own = k.registrations > 1 ? k.registrations : 1;
        Counted* x = make_held(k, &frees, own + kThreads, &name);
        qortest::run_together(kThreads, [x](int) {
            for (int i = 0; i < kPairs; ++i) {
                object_retain(x);
                object_release(x);
            }
            object_release(x);
        });
        EXPECT_EQ(frees.load(), 0);
        EXPECT_EQ(object_canfree(x), 0);
        if (name) {
            ASSERT_EQ(object_findregistered(gensym("nobox"), name), x);
            EXPECT_EQ(object_findregistered_regob(gensym("nobox"), name)->refcount, k.registrations);
        }
        for (int r = 1; r < own; ++r) {
            object_free(x);
            EXPECT_EQ(frees.load(), 0) << "after release " << r;
        }
        object_free(x);
        EXPECT_EQ(frees.load(), 1);
        if (name) {
            EXPECT_EQ(object_findregistered(gensym("nobox"), name), nullptr);
        }
    }
}

// Every reference given back at the same moment, each by its own thread: one
// of the releases frees the object, the others leave it to that one.
TEST(ObjectReferenceThreads, TheLastReferencesReleasedAtOnceFreeOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.label);
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> frees{0};
            t_symbol* name = nullptr;
            Counted* x = make_held(k, &frees, kThreads, &name);
            qortest::run_together(kThreads, [x](int) { object_release(x); });
            ASSERT_EQ(frees.load(), 1) << "round " << round;
            if (name) {
                ASSERT_EQ(object_findregistered(gensym("nobox"), name), nullptr) << "round " << round;
            }
        }
    }
}

}  // namespace
