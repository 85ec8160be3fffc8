// A receiver for messages of the qor object: it records every message it gets
// as one line of text ("int 2", "float 60", "macintosh", "eventinterval 2").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace qortest {

struct t_qrx {
    t_object ob;
    // Allocated by BoundReceiver and deleted in qrx_free, so it lives exactly as long as the
    // kernel object.
    std::vector<std::string>* got;
};

// Gives the text of one atom: a long 2 becomes "2", a float 60.0 becomes "60" and 0.5 stays "0.5",
// since %g drops trailing zeros and keeps six significant digits. A null symbol gives an empty
// text, any other type "?".
inline std::string atom_text(const t_atom& a)
{
    char buf[64];
    switch (a.a_type) {
    case A_LONG:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long));
        return buf;
    case A_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", a.a_w.w_float);
        return buf;
    case A_SYM:
        return a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    default:
        return "?";
    }
}

inline void qrx_line(t_qrx* x, t_symbol* s, long ac, const t_atom* av)
{
    // The selector comes first, then each argument after one space: "list" with 1 and 2.5 is
    // stored as "list 1 2.5".
    std::string line = s ? s->s_name : "";
    for (long i = 0; i < ac; ++i)
        line += " " + atom_text(av[i]);
    x->got->push_back(line);
}

// An int method gets a bare number without selector or atoms, so both are rebuilt here to give it
// the same form as other messages.
inline void qrx_int(t_qrx* x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    qrx_line(x, gensym("int"), 1, &a);
}

inline void qrx_float(t_qrx* x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    qrx_line(x, gensym("float"), 1, &a);
}

inline void qrx_anything(t_qrx* x, t_symbol* s, long ac, t_atom* av)
{
    qrx_line(x, s, ac, av);
}

inline void qrx_free(t_qrx* x)
{
    delete x->got;
}

inline t_class* qrx_class()
{
    // Built on the first call and kept, so all receivers share one registered class.
    static t_class* c = [] {
        t_class* k = class_new("qortest_rx", nullptr, as_method(qrx_free), sizeof(t_qrx), nullptr, 0);
        class_addmethod(k, as_method(qrx_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(qrx_float), "float", A_FLOAT, 0);
        class_addmethod(k, as_method(qrx_anything), "list", A_GIMME, 0);
        class_addmethod(k, as_method(qrx_anything), "anything", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A receiver bound to a symbol for the life of the object.
class BoundReceiver {
public:
    explicit BoundReceiver(const char* name) : sym_(gensym(name))
    {
        x_ = static_cast<t_qrx*>(object_alloc(qrx_class()));
        // The list must exist before the symbol is bound below, as the first message writes to it.
        x_->got = new std::vector<std::string>();
        sym_->s_thing = &x_->ob;
    }
    ~BoundReceiver()
    {
        // Unbound before the object is freed, so that a lookup through the symbol cannot reach a
        // dead receiver. The symbol is left empty; an earlier binding does not come back.
        sym_->s_thing = nullptr;
        object_free(x_);
    }
    const std::vector<std::string>& got() const { return *x_->got; }
    std::string last() const { return x_->got->empty() ? std::string() : x_->got->back(); }
    void clear() { x_->got->clear(); }
    t_object* object() { return &x_->ob; }

private:
    t_symbol* sym_;
    t_qrx* x_;
};

// Sends a message to the object bound to "qor", as a patch does.
inline void to_qor(const char* selector, std::vector<t_atom> args = {})
{
    // The object must already be bound to "qor". The arguments are taken by value because
    // typedmess wants a pointer to atoms that can be changed.
    typedmess(gensym("qor")->s_thing, gensym(selector), static_cast<short>(args.size()), args.data());
}

inline t_atom L(t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

inline t_atom F(double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    return a;
}

inline t_atom S(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

}  // namespace qortest
