// A patcher tree with parameters for the hub's tests: a top-level patcher on
// a scheduler of its own, a subpatcher on demand, loaded parameters of any
// type, order and visibility, a recording client of the hub, and lookups of
// the hub's sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/sched/sched_internal.h"
#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "parameter/param_value.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace phtest {

using pvtest::PvalBox;

// Builds a live patcher tree with loaded parameters, so that a test can compare the hub's sets
// with the records it made itself. SetUp makes a scheduler and a top-level patcher that refers to
// it; param() enables a box as a parameter, writes the Spec into its record and only then runs the
// load function. After that, gatherAndSwap() drives the hub, and listNames(), indexNames() and
// inSet() look at the outcome. The main-thread queue is drained by hand after each load and around
// teardown, since queued work runs here only when the fixture asks for it.
struct Spec {
    const char* name;
    int type;
    long order;
    int visibility;
    bool inSub;
};

// A client of the hub that keeps the notices it hears.
struct Listener {
    t_object ob;
    // The class has no constructor or destructor of its own, so whoever makes the listener sets
    // this before the first notice and keeps ownership of the vector.
    std::vector<std::pair<std::string, void*>>* heard;
};

inline t_class*& listenerClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    // For "param_modify" the data is an array of pointers and its first item is kept; for other
    // notices the data pointer itself is.
    void* what = data;
    if (msg == gensym("param_modify"))
        what = static_cast<void**>(data)[0];
    x->heard->emplace_back(msg->s_name, what);
}

class HubFixture : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        pvtest::setupPval();
        if (!listenerClass()) {
            t_class* c = class_new("ptest_hub_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
            class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(listener_notify)), "notify", A_CANT, 0);
            class_register(gensym("nobox"), c);
            listenerClass() = c;
        }
        sched = scheduler_new();
        scheduler_settime(sched, 0);
        top = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        // Stored as a reference, so the patcher does not own the scheduler and TearDown frees it
        // separately.
        object_obex_storeflags(top, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
    }
    void TearDown() override
    {
        // Pending work runs while the tree still exists; the second drain takes what freeing the
        // patcher queued, before the scheduler goes.
        drainQueue();
        object_free(top);
        drainQueue();
        object_free(sched);
    }
    static void drainQueue()
    {
        // A fixed number of passes lets work queue further work, yet cannot hang on an item that
        // keeps queueing itself.
        for (int i = 0; i < 50; ++i)
            sched_dequeue();
    }
    // A subpatcher held by a box of the top-level patcher.
    t_object* subpatcher()
    {
        // Made once per test, so all parameters with inSub set share one subpatcher.
        if (sub)
            return sub;
        t_jbox* holder = ptest::newBox(reinterpret_cast<t_jpatcher*>(top), "ptest_ui", {300, 10, 60, 20});
        t_jpatcher* inner = ptest::newPatcher();
        // The cast holds because the box was made as "ptest_ui". From here ui_free releases the
        // subpatcher with its box, so the fixture never frees sub.
        reinterpret_cast<ptest::UiBox*>(holder)->inner = inner;
        object_attr_setobj(inner, gensym("box"), &holder->b_ob);
        object_obex_storeflags(inner, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
        sub = &inner->p_ob;
        return sub;
    }
    // A loaded parameter in a box of its own.
    PvalBox* param(const Spec& s)
    {
        PvalBox* b = pvtest::newPval(s.inSub ? subpatcher() : top);
        EXPECT_NE(b, nullptr);
        // Must come first: the record that rec() returns belongs to an enabled parameter.
        object_attr_setlong(b, gensym("parameter_enable"), 1);
        t_param_object* r = rec(b);
        EXPECT_NE(r, nullptr);
        r->parameter_type = s.type;
        r->parameter_order = s.order;
        r->visibility = static_cast<char>(s.visibility);
        r->parameter_longname = gensym(s.name);
        r->parameter_speedlim = 0;   // every value reaches the owner at once
        param_object_loadfn(r);
        EXPECT_EQ(r->initialised, 1);
        // Fails if loading altered the name, so a Spec needs a name that the load keeps as it is.
        EXPECT_STREQ(r->parameter_longname->s_name, s.name);
        drainQueue();
        return b;
    }
    static t_param_object* rec(PvalBox* b) { return companion_of(&b->b.b_ob); }
    t_param_hub* hub() { return reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(top, 0)); }
    t_hashtab* table()
    {
        // The quotation marks are part of the namespace's name.
        return static_cast<t_hashtab*>(
            object_findregistered(gensym("\"parameter\""), param_object_patcher_to_hashtab_name(top)));
    }
    std::vector<std::string> listNames(t_param_hub_data* d)
    {
        std::vector<std::string> out;
        for (t_atom_long i = 0; d && d->list && i < linklist_getsize(d->list); ++i)
            out.emplace_back(static_cast<t_param_object*>(linklist_getindex(d->list, i))->parameter_longname->s_name);
        return out;
    }
    std::vector<std::string> indexNames()
    {
        std::vector<std::string> out;
        t_param_hub_data* d = hub()->curdata;
        // Empty slots give "(null)" instead of being skipped, so a position in the result equals
        // the slot's index.
        for (t_atom_long i = 0; d && d->automated && i < d->automated_count; ++i)
            out.emplace_back(d->automated[i] ? d->automated[i]->parameter_longname->s_name : "(null)");
        return out;
    }
    long count()
    {
        // Stays -2 if the hub does not write a count, which keeps that case apart from a count of
        // 0.
        long n = -2;
        object_method(hub(), gensym("getparamcount"), &n);
        return n;
    }
    void gatherAndSwap()
    {
        object_method(hub(), gensym("gather"), reinterpret_cast<void*>(0));
        object_method(hub(), gensym("swap"));
    }
    // Compares record pointers, not names, in the list first and then in the automated index.
    // Unlike listNames(), it needs a non-null set.
    static bool inSet(t_param_hub_data* d, t_param_object* r)
    {
        if (d->list && linklist_objptr2index(d->list, r) >= 0)
            return true;
        for (t_atom_long i = 0; d->automated && i < d->automated_count; ++i)
            if (d->automated[i] == r)
                return true;
        return false;
    }

    t_scheduler* sched = nullptr;
    t_object* top = nullptr;
    t_object* sub = nullptr;
};

}   // namespace phtest
