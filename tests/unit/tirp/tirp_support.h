// Test helpers for tirp~: the kernel and the class once per process, a
// recorder that notes what reaches it from each outlet in order, signal
// sources for the offline runner, and scheduler polls.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "console_capture.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor_audio_driver.h"
#include "tirp/tirp~.h"
#include "method_cast.h"

namespace tirptest {

// One message that left an outlet.
struct Event {
    int outlet;
    std::string sel;            // "int", "float", "list" or the selector
    std::vector<double> nums;   // the numbers (symbols are in `syms`)
    std::vector<std::string> syms;
};

inline std::vector<Event> g_events;

struct t_rec {
    t_object ob;
    long outlet;
};

inline void rec_push(t_rec* x, const char* sel, long ac, t_atom* av)
{
    Event e{static_cast<int>(x->outlet), sel, {}, {}};
    for (long i = 0; i < ac; ++i) {
        if (av[i].a_type == A_SYM)
            e.syms.push_back(av[i].a_w.w_sym->s_name);
        else
            e.nums.push_back(atom_getfloat(&av[i]));
    }
    g_events.push_back(e);
}
inline void rec_int(t_rec* x, t_atom_long n)
{
    g_events.push_back({static_cast<int>(x->outlet), "int", {static_cast<double>(n)}, {}});
}
inline void rec_float(t_rec* x, double f)
{
    g_events.push_back({static_cast<int>(x->outlet), "float", {f}, {}});
}
inline void rec_list(t_rec* x, t_symbol*, long ac, t_atom* av)
{
    rec_push(x, "list", ac, av);
}
inline void rec_anything(t_rec* x, t_symbol* s, long ac, t_atom* av)
{
    rec_push(x, s->s_name, ac, av);
}

inline t_class* rec_class()
{
    static t_class* c = [] {
        t_class* k = class_new("tirptest_rec", nullptr, nullptr, sizeof(t_rec), nullptr, 0);
        class_addmethod(k, as_method(rec_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(rec_float), "float", A_FLOAT, 0);
        class_addmethod(k, as_method(rec_list), "list", A_GIMME, 0);
        class_addmethod(k, as_method(rec_anything), "anything", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline std::string& version_lines()
{
    static std::string s;
    return s;
}

// Starts the kernel and loads the class once; the posts of loading are kept.
inline void boot()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qortest::bootKernel();
        qortest::ConsoleCapture capture;
        ext_main();
        ext_main();   // a second call changes nothing
        for (const std::string& t : capture.texts())
            version_lines() += t + "\n";
    });
}

inline void poll()
{
    double now = 0;
    scheduler_gettime(nullptr, &now);
    scheduler_run(scheduler_fromobject(nullptr), now);
}

inline t_tirp* make(std::vector<long> args)
{
    std::vector<t_atom> av(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        atom_setlong(&av[i], args[i]);
    return static_cast<t_tirp*>(
        object_new_typed(gensym("box"), gensym("tirp~"), static_cast<long>(av.size()), av.data()));
}

// An object with a recorder on each of its outlets.
struct Wired {
    t_tirp* x = nullptr;
    std::vector<t_rec*> recs;
    explicit Wired(std::vector<long> args)
    {
        x = make(std::move(args));
        if (!x)
            return;
        for (long i = 0; i < outlet_count(&x->header.z_ob); ++i) {
            auto* r = static_cast<t_rec*>(object_alloc(rec_class()));
            r->outlet = i;
            outlet_add(outlet_nth(&x->header.z_ob, i), r);
            recs.push_back(r);
        }
    }
    ~Wired()
    {
        if (x)
            object_free(x);
        for (t_rec* r : recs)
            object_free(r);
    }
    Wired(const Wired&) = delete;
    Wired& operator=(const Wired&) = delete;
    void send(const char* sel) { object_method(x, gensym(sel)); }
    void send(const char* sel, long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
    }
    void sendf(const char* sel, double v)
    {
        t_atom a;
        atom_setfloat(&a, v);
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
    }
    void sends(const char* sel, const char* v)
    {
        t_atom a;
        atom_setsym(&a, gensym(v));
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
    }
};

// Sum of sines, as a signal source.
struct Sines {
    struct Part {
        double freq, amp;
    };
    std::vector<Part> parts;
    double sr = 44100;
    long long n = 0;
    static void fill(void* ctx, t_sample* out, long count)
    {
        auto* s = static_cast<Sines*>(ctx);
        for (long i = 0; i < count; ++i, ++s->n) {
            double v = 0;
            for (const Part& p : s->parts)
                v += p.amp * std::sin(2.0 * M_PI * p.freq * static_cast<double>(s->n) / s->sr);
            out[i] = static_cast<t_sample>(v);
        }
    }
};

inline std::vector<Event> events_on(int outlet)
{
    std::vector<Event> v;
    for (const Event& e : g_events)
        if (e.outlet == outlet)
            v.push_back(e);
    return v;
}

inline std::vector<int> outlet_order()
{
    std::vector<int> v;
    for (const Event& e : g_events)
        v.push_back(e.outlet);
    return v;
}

// The offline engine for one test: stopped and cleared however the test ends.
struct Engine {
    Engine() { dsp_inject_clear(); }
    ~Engine()
    {
        dsp_offline_stop();
        dsp_inject_clear();
    }
    bool start(double sr = 44100, long vs = 64) { return dsp_offline_start(sr, vs) == 0; }
    void run(long n) { dsp_offline_run(n); }
};

}  // namespace tirptest
