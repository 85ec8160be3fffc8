// Box tests without a patcher: boxes made with object_new from argument atoms
// written as text, a sink object that records what reaches it, and helpers
// that send into a box's inlets.
#pragma once

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "internals/expr.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace boxtest {

// Atoms from text: words with a point are floats, integers are integers,
// anything else a symbol.
inline std::vector<t_atom> atoms(const std::string& text)
{
    std::vector<t_atom> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        t_atom a;
        char* end = nullptr;
        long long n = std::strtoll(w.c_str(), &end, 10);
        if (*end == 0 && !w.empty() && w != "-" && w != "+") {
            atom_setlong(&a, n);
        } else {
            double f = std::strtod(w.c_str(), &end);
            if (*end == 0 && w.find('.') != std::string::npos && w != ".")
                atom_setfloat(&a, f);
            else
                atom_setsym(&a, gensym(w.c_str()));
        }
        out.push_back(a);
    }
    return out;
}

inline std::string atom_text(const t_atom& a)
{
    char buf[64];
    switch (a.a_type) {
    case A_LONG: snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long)); return buf;
    case A_FLOAT:
        if (a.a_w.w_float != a.a_w.w_float)
            return "nanf";   // any NaN, whatever its sign bit
        snprintf(buf, sizeof buf, "%g", a.a_w.w_float);
        return std::string(buf) + "f";
    case A_SYM: return a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    default: return "?";
    }
}

// Records every message as text: "int 5", "float 2.5f", "bang", "sel a b".
struct t_boxsink {
    t_object ob;
    std::vector<std::string>* log;
    std::vector<std::string>* all;   // shared by the sinks of one box, or null
    long tag;                        // outlet number in `all`
};

inline void boxsink_note(t_boxsink* x, const std::string& line)
{
    x->log->push_back(line);
    if (x->all)
        x->all->push_back(std::to_string(x->tag) + ": " + line);
}

inline void boxsink_int(t_boxsink* x, t_atom_long n)
{
    boxsink_note(x, "int " + std::to_string(n));
}
inline void boxsink_float(t_boxsink* x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    boxsink_note(x, "float " + atom_text(a));
}
inline void boxsink_bang(t_boxsink* x)
{
    boxsink_note(x, "bang");
}
inline void boxsink_anything(t_boxsink* x, t_symbol* s, long ac, t_atom* av)
{
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i)
        line += " " + atom_text(av[i]);
    boxsink_note(x, line);
}
inline void* boxsink_new()
{
    return nullptr;
}

inline t_class* boxsink_class()
{
    static t_class* c = [] {
        t_class* k = class_new("boxtest_sink", as_method(boxsink_new), nullptr, sizeof(t_boxsink), nullptr, 0, 0);
        class_addmethod(k, as_method(boxsink_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(boxsink_float), "float", A_FLOAT, 0);
        class_addmethod(k, as_method(boxsink_bang), "bang", 0);
        class_addmethod(k, as_method(boxsink_anything), "list", A_GIMME, 0);
        class_addmethod(k, as_method(boxsink_anything), "anything", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A sink with its own log.
struct Sink {
    std::vector<std::string> log;
    t_boxsink* ob;
    Sink()
    {
        ob = static_cast<t_boxsink*>(object_alloc(boxsink_class()));
        ob->log = &log;
        ob->all = nullptr;
        ob->tag = 0;
    }
    ~Sink() { object_free(ob); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
};

inline void init()
{
    internals_expr_initclasses();
}

inline t_object* make(const char* cls, const std::string& args)
{
    init();
    std::vector<t_atom> av = atoms(args);
    return static_cast<t_object*>(
        object_new_typed(gensym("box"), gensym(cls), static_cast<long>(av.size()), av.data()));
}

// Sends a message into inlet n of x (0: the object itself).
inline void send(t_object* x, long inlet, const char* sel, const std::string& args = "")
{
    std::vector<t_atom> av = atoms(args);
    void* target = inlet == 0 ? static_cast<void*>(x) : inlet_nth(x, inlet);
    if (!target)
        return;
    typedmess(target, gensym(sel), static_cast<short>(av.size()), av.data());
}

// A box with every outlet wired to its own sink; frees the box first.
struct Box {
    t_object* ob = nullptr;
    std::vector<Sink*> sinks;
    std::vector<std::string> all;   // every outlet's output in order, as "n: message"
    Box(const char* cls, const std::string& args)
    {
        ob = make(cls, args);
        if (!ob)
            return;
        long n = outlet_count(ob);
        for (long i = 0; i < n; ++i) {
            sinks.push_back(new Sink);
            sinks.back()->ob->all = &all;
            sinks.back()->ob->tag = i;
            outlet_add(outlet_nth(ob, i), sinks.back()->ob);
        }
    }
    ~Box()
    {
        if (ob)
            object_free(ob);
        for (Sink* s : sinks)
            delete s;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    explicit operator bool() const { return ob != nullptr; }
    std::vector<std::string>& out(size_t i = 0) { return sinks.at(i)->log; }
    void in(long inlet, const char* sel, const std::string& args = "") { send(ob, inlet, sel, args); }
    void clear()
    {
        all.clear();
        for (Sink* s : sinks)
            s->log.clear();
    }
};

}  // namespace boxtest
