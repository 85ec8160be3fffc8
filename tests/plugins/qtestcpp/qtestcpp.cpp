// Test plug-in "qtestcpp": a C++ plug-in (its entry point "ext_main" has C
// linkage). Keeps the integers it gets and sends out their sum.
#include <numeric>
#include <vector>

#include "qor/qor.h"

namespace {

struct t_qtestcpp {
    t_object ob;
    void* out;
    std::vector<t_atom_long>* seen;
};

t_class* s_class = nullptr;

void* qtestcpp_new()
{
    auto* x = static_cast<t_qtestcpp*>(object_alloc(s_class));
    if (x) {
        x->out = outlet_new(x, nullptr);
        x->seen = new std::vector<t_atom_long>;
    }
    return x;
}

void qtestcpp_free(t_qtestcpp* x)
{
    delete x->seen;
}

void qtestcpp_int(t_qtestcpp* x, t_atom_long n)
{
    x->seen->push_back(n);
    outlet_int(x->out, std::accumulate(x->seen->begin(), x->seen->end(), t_atom_long(0)));
}

template <typename F>
method as_method(F* f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

extern "C" void ext_main(void*)
{
    t_class* c = class_new("qtestcpp", as_method(qtestcpp_new), as_method(qtestcpp_free), sizeof(t_qtestcpp), nullptr, 0);
    class_addmethod(c, as_method(qtestcpp_int), "int", A_LONG, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
