// Fuzz target for expression text: any bytes are compiled as an expression
// and, when they compile, evaluated with every kind of input in its slots and a
// small named table. Nothing may crash, trap or read outside the table; the
// same text must compile the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internals/expr.h"
#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

struct t_fuzztab {
    t_object ob;
    t_int64** handle;
    long size;
};

t_int64 s_entries[5] = {3, -7, 9223372036854775807LL, -9223372036854775807LL - 1, 0};
t_int64* s_data = s_entries;

void tab_gethandle(t_fuzztab* x, t_int64*** out)
{
    *out = x->handle;
}
void tab_getsize(t_fuzztab* x, long* out)
{
    *out = x->size;
}
void* tab_new()
{
    return nullptr;
}

template <typename F>
method M(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

void setup_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    internals_expr_initclasses();
    t_class* c = class_new("tabledata", M(tab_new), nullptr, sizeof(t_fuzztab), nullptr, 0, 0);
    class_addmethod(c, M(tab_gethandle), "gettabhandle", A_CANT, 0);
    class_addmethod(c, M(tab_getsize), "getsize", A_CANT, 0);
    class_register(gensym("nobox"), c);
    auto* t = static_cast<t_fuzztab*>(object_alloc(c));
    t->handle = &s_data;
    t->size = 5;
    gensym("t")->s_thing = t;   // the table the corpus texts name
}

t_expr* compile(const std::string& text, long* failed)
{
    auto* x = static_cast<t_expr*>(object_alloc(expr_getclass()));
    x->outlet = nullptr;
    x->nodes = nullptr;
    std::memset(x->slots, 0, sizeof x->slots);
    *failed = ex_new(x, text.c_str());
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    setup_once();
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // up to the first NUL
    long failed = 0, again = 0;
    t_expr* x = compile(text, &failed);
    t_expr* y = compile(text, &again);
    if (failed != again || (failed == 0) != (x->nodes != nullptr))
        std::abort();
    if (!failed) {
        static const double floats[] = {0.0, -0.0, 1.5, -2.5, 1e300, -1e300, __builtin_inf(), __builtin_nan("")};
        static const t_int64 ints[] = {0, 1, -1, 9223372036854775807LL, -9223372036854775807LL - 1};
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < EXPR_SLOTS; ++i) {
                t_exslot& s = x->slots[i];
                if (s.kind == EX_INTIN)
                    s.v.l = ints[(round + i) % 5];
                else if (s.kind == EX_FLOATIN)
                    s.v.f = floats[(round * 3 + i) % 8];
                else if (s.kind == EX_SYMIN)
                    s.v.s = round == 0 ? nullptr : gensym(round == 1 ? "nosuchtable" : "t");
            }
            t_exnode r;
            ex_eval(x, x->nodes, &r);
            ex_run(x, &r);   // the flat program over the same inputs
        }
    }
    object_free(y);
    object_free(x);
    return 0;
}
