// thispatcher hands every message it receives to the patcher that contains it
// (scripting, window, title, path and close messages belong to the patcher);
// the answers of "window" queries and "path" leave its two outlets, which the
// patcher and window code find through the symbols "g_thispatcher_out" and
// "g_thispatcher_out2" (bound to the addresses of two slots that hold the
// outlets only while one handed-on message runs).
//
// Messages may arrive on any thread; the patcher always gets them on the main
// thread. "replace", "patcher", "wclose" and (most) "window" run later, once
// the message that sent them has finished.
#include <cstdio>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_object.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_systhread.h"

using qor::builtin::as_method;

namespace {

struct t_thispatcher {
    t_object ob;
    t_object* patcher;   // "#P" when made
    void* out;           // window information
    void* out2;          // path
    short spare;
    short savewindow;
};

t_class* s_thispatcher_class = nullptr;
void* s_out = nullptr;    // the outlets of the thispatcher whose message runs now
void* s_out2 = nullptr;

t_symbol* sym_Q()
{
    static t_symbol* const s = gensym("#Q");
    return s;
}

void* thispatcher_new()
{
    auto* x = static_cast<t_thispatcher*>(object_alloc(s_thispatcher_class));
    if (!x)
        return nullptr;
    x->patcher = static_cast<t_object*>(gensym("#P")->s_thing);
    x->out2 = outlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    x->spare = 0;
    x->savewindow = 0;
    sym_Q()->s_thing = &x->ob;
    return x;
}

void thispatcher_free(t_thispatcher* x)
{
    // a freed object must not stay reachable through "#Q"
    if (sym_Q()->s_thing == &x->ob)
        sym_Q()->s_thing = nullptr;
}

// Runs on the main thread: the patcher gets the message with the outlets in the slots.
void thispatcher_send(t_thispatcher* x, t_symbol* s, short ac, t_atom* av)
{
    if (!x->patcher)
        return;
    void* const saved[2] = {s_out, s_out2};
    s_out = x->out;
    s_out2 = x->out2;
    typedmess(x->patcher, s, ac, av);
    s_out = saved[0];
    s_out2 = saved[1];
}

void thispatcher_anything(t_thispatcher* x, t_symbol* s, long ac, t_atom* av)
{
    if (!s)
        return;
    const short n = static_cast<short>(ac > 32767 ? 32767 : ac);
    const bool later = s == gensym("replace") || s == gensym("patcher") || s == gensym("wclose") ||
                       (s == gensym("window") && sym_Q()->s_thing != &x->ob);
    if (later)
        defer_low(x, as_method(thispatcher_send), s, n, av);
    else if (systhread_ismainthread())
        thispatcher_send(x, s, n, av);
    else
        defer_medium(x, as_method(thispatcher_send), s, n, av);
}

void thispatcher_bang(t_thispatcher* x)
{
    thispatcher_anything(x, gensym("bang"), 0, nullptr);
}

void thispatcher_int(t_thispatcher* x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    thispatcher_anything(x, gensym("int"), 1, &a);
}

void thispatcher_float(t_thispatcher* x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    thispatcher_anything(x, gensym("float"), 1, &a);
}

void thispatcher_list(t_thispatcher* x, t_symbol*, long ac, t_atom* av)
{
    thispatcher_anything(x, gensym("list"), ac, av);
}

void thispatcher_end(t_thispatcher* x)
{
    if (sym_Q()->s_thing == &x->ob)
        sym_Q()->s_thing = nullptr;
}

void thispatcher_savewindow(t_thispatcher* x, t_atom_long n)
{
    x->savewindow = n != 0 ? 1 : 0;
}

// The old text format: the object, then its window messages addressed to "#Q".
void thispatcher_save(t_thispatcher* x, void* b)
{
    if (!b)
        return;
    binbuf_vinsert(b, "ss", gensym("#N"), gensym("thispatcher"));
    if (x->savewindow) {
        if (x->patcher)
            object_method(x->patcher, gensym("savewindow"), b, sym_Q());
        binbuf_vinsert(b, "ssl", sym_Q(), gensym("savewindow"), 1L);
    }
    binbuf_vinsert(b, "ss", sym_Q(), gensym("end"));
}

void thispatcher_assist(t_thispatcher*, void*, long m, long a, char* s)
{
    if (!s)
        return;
    if (m == 1)
        std::snprintf(s, 512, " Messages (write,dispose,etc.) to Send to Patcher");
    else if (a == 0)
        std::snprintf(s, 512, " Output From window info Messages");
    else
        std::snprintf(s, 512, " Pathname If patcher Is a File");
}

}  // namespace

QOR_BEGIN_C

void thispatcher_initclass(void)
{
    if (s_thispatcher_class)
        return;
    t_class* c = class_new("thispatcher", as_method(thispatcher_new), as_method(thispatcher_free),
                           sizeof(t_thispatcher), nullptr, 0);
    qor::add_messages(c, {
        {"anything", as_method(thispatcher_anything), {A_GIMME}},
        {"bang", as_method(thispatcher_bang), {}},
        {"int", as_method(thispatcher_int), {A_LONG}},
        {"float", as_method(thispatcher_float), {A_FLOAT}},
        {"list", as_method(thispatcher_list), {A_GIMME}},
        {"end", as_method(thispatcher_end), {}},
        {"savewindow", as_method(thispatcher_savewindow), {A_LONG}},
        {"save", as_method(thispatcher_save), {A_CANT}},
        {"assist", as_method(thispatcher_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    gensym("g_thispatcher_out")->s_thing = &s_out;
    gensym("g_thispatcher_out2")->s_thing = &s_out2;
    s_thispatcher_class = c;
}

QOR_END_C
