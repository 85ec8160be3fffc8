// Rig for the built-in box tests: objects made by class name with argument
// text, sinks that log every message they receive as "tag sel args", and
// feeding a message into any inlet through a temporary outlet.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internals/builtins.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace bt {

using qor::builtin::as_method;

// Carries messages into an object under test and turns what comes out into text that a test can
// compare. feed sends through a temporary driver's outlet; sinks on the object's outlets append
// one line per message to g_log, and take hands those lines over. The log is shared by every sink
// and has no lock, so messages have to arrive on one thread. The kernel must be booted before the
// first object is made, which the Builtins fixture does.
inline std::vector<std::string> g_log;

// Floats carry a trailing "f" so that they differ from longs: long 2 reads "2", float 2.0 reads
// "2f". %g keeps six significant digits, so 0.1234567 reads "0.123457f".
inline std::string atoms_text(long ac, const t_atom* av)
{
    std::string s;
    for (long i = 0; i < ac; ++i) {
        char buf[64];
        switch (av[i].a_type) {
        case A_LONG:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(av[i].a_w.w_long));
            s += buf;
            break;
        case A_FLOAT:
            std::snprintf(buf, sizeof buf, "%g", av[i].a_w.w_float);
            s += buf;
            s += "f";
            break;
        case A_SYM:
            s += av[i].a_w.w_sym->s_name;
            break;
        case A_OBJ:
            s += "<obj>";
            break;
        default:
            s += "?";
        }
        if (i + 1 < ac)
            s += " ";
    }
    return s;
}

// The object header must stay first, because a t_sink pointer is also used as a t_object pointer.
// The tag is not copied, so its text must outlive the sink.
struct t_sink {
    t_object ob;
    const char* tag;
};

inline void sink_log(t_sink* x, const std::string& what)
{
    g_log.push_back(std::string(x->tag) + " " + what);
}
inline void sink_bang(t_sink* x)
{
    sink_log(x, "bang");
}
inline void sink_int(t_sink* x, t_atom_long n)
{
    sink_log(x, "int " + std::to_string(n));
}
inline void sink_float(t_sink* x, double f)
{
    // Going through an atom gives a lone float the same text as one in a list: 0.5 logs "float
    // 0.5f".
    t_atom a;
    atom_setfloat(&a, f);
    sink_log(x, "float " + atoms_text(1, &a));
}
inline void sink_list(t_sink* x, t_symbol*, long ac, t_atom* av)
{
    // An empty list logs "list " with the space kept, so an expected line needs it too.
    sink_log(x, "list " + atoms_text(ac, av));
}
inline void sink_anything(t_sink* x, t_symbol* s, long ac, t_atom* av)
{
    // The selector opens the line; the space is added only before arguments, giving "clear" or
    // "set 1 2f".
    std::string t = s->s_name;
    if (ac > 0)
        t += " " + atoms_text(ac, av);
    sink_log(x, t);
}

inline t_class* sink_class()
{
    // Built on the first call and reused afterwards, so that call must come after the kernel boot.
    static t_class* c = [] {
        t_class* k = class_new("bt_sink", nullptr, nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(k, as_method(sink_bang), "bang", 0);
        class_addmethod(k, as_method(sink_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(sink_float), "float", A_FLOAT, 0);
        class_addmethod(k, as_method(sink_list), "list", A_GIMME, 0);
        class_addmethod(k, as_method(sink_anything), "anything", A_GIMME, 0);
        // Registered outside the "box" namespace that make looks in; sinks are allocated from the
        // class pointer instead.
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_sink* sink(const char* tag)
{
    auto* x = static_cast<t_sink*>(object_alloc(sink_class()));
    x->tag = tag;
    return x;
}

// Parses message text into atoms (caller frees with sysmem_freeptr).
inline std::vector<t_atom> parse(const char* text)
{
    std::vector<t_atom> out;
    // Null text, empty text and a failed parse all give an empty vector, so callers cannot tell
    // them apart.
    if (!text || !*text)
        return out;
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, text) == QOR_ERR_NONE && av) {
        // The vector takes a copy, so the parser's array can be released here.
        out.assign(av, av + ac);
        sysmem_freeptr(av);
    }
    return out;
}

inline t_object* make(const char* cls, const char* args = "")
{
    std::vector<t_atom> av = parse(args);
    return static_cast<t_object*>(
        object_new_typed(gensym("box"), gensym(cls), static_cast<long>(av.size()), av.data()));
}

inline void* inlet_of(t_object* x, long inlet)
{
    // Inlet 0 is the object itself; the inlets to its right are looked up by index.
    return inlet == 0 ? static_cast<void*>(x) : inlet_nth(x, inlet);
}

// A failed ASSERT returns from this function only; the calling test carries on.
inline void connect(t_object* from, long outlet, void* to, long inlet = 0)
{
    t_outlet* o = outlet_nth(from, outlet);
    ASSERT_NE(o, nullptr) << "outlet " << outlet;
    void* dest = inlet_of(static_cast<t_object*>(to), inlet);
    ASSERT_NE(dest, nullptr) << "inlet " << inlet;
    ASSERT_EQ(outlet_add(o, dest), 0);
}

// Sinks on every outlet of x, tagged "o0", "o1", ... from the left.
struct Outs {
    std::vector<t_sink*> sinks;
    t_object* from;
    explicit Outs(t_object* x) : from(x)
    {
        static const char* tags[] = {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9"};
        long n = outlet_count(x);
        // Stops at ten, the number of tags; further outlets stay unconnected. Index i in sinks is
        // also the outlet number, which the destructor relies on.
        for (long i = 0; i < n && i < 10; ++i) {
            t_sink* s = sink(tags[i]);
            sinks.push_back(s);
            connect(x, i, s);
        }
    }
    // Cords into a freed object are not removed by its free: the sinks leave
    // the outlets first, so that freeing x later never reaches them.
    ~Outs()
    {
        for (size_t i = 0; i < sinks.size(); ++i) {
            // Reads the outlets of the watched object, so that object must still be alive when
            // Outs is destroyed.
            if (t_outlet* o = outlet_nth(from, static_cast<long>(i)))
                outlet_rm(o, sinks[i]);
            object_free(sinks[i]);
        }
    }
};

struct t_driver {
    t_object ob;
    void* out;
};

inline t_class* driver_class()
{
    static t_class* c = [] {
        t_class* k = class_new("bt_driver", nullptr, nullptr, sizeof(t_driver), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Sends a message (text "sel args", or numbers alone as int, float or list)
// into inlet `inlet` of x, through a real connection.
inline void feed(t_object* x, long inlet, const char* text)
{
    auto* d = static_cast<t_driver*>(object_alloc(driver_class()));
    d->out = outlet_new(d, nullptr);
    outlet_add(static_cast<t_outlet*>(d->out), inlet_of(x, inlet));
    std::vector<t_atom> av = parse(text);
    if (av.empty()) {
        // Empty text is sent as a list of no atoms, not as a bang.
        outlet_list(d->out, nullptr, 0, nullptr);
    } else if (av[0].a_type == A_SYM) {
        t_symbol* s = av[0].a_w.w_sym;
        // The first symbol is the selector and the rest its arguments: "set 1 2" sends set with
        // two atoms, "bang" sends bang with none.
        qor::builtin::emit(d->out, s, static_cast<long>(av.size()) - 1, av.data() + 1);
    } else if (av.size() == 1) {
        if (av[0].a_type == A_LONG)
            outlet_int(d->out, av[0].a_w.w_long);
        else
            outlet_float(d->out, av[0].a_w.w_float);
    } else {
        outlet_list(d->out, nullptr, static_cast<short>(av.size()), av.data());
    }
    // The driver serves one message and is freed once the send has returned.
    object_free(d);
}

inline std::vector<std::string> take()
{
    std::vector<std::string> out;
    // Swapping leaves the log empty, so the next take returns only lines logged after this one.
    out.swap(g_log);
    return out;
}

using Lines = std::vector<std::string>;

class Builtins : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The kernel comes up before the built-in classes are set up on it.
        qortest::bootKernel();
        internals_initclass();
    }
    // Drops lines left by an earlier test, which would otherwise show up in this one's first take.
    void SetUp() override { g_log.clear(); }
};

}  // namespace bt
