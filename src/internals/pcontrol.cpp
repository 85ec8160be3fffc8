// pcontrol controls the subpatchers joined to its outlet (open and close their
// windows, enable or disable their objects) and opens documents by name.
// Every effect runs later on the main thread, once the message that asked for
// it has finished, whatever thread it came from.
#include <cstdio>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_loader.h"
#include "qor/qor_object.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"

using qor::builtin::as_method;

namespace {

struct t_pcontrol {
    t_object ob;
    void* out;
    t_object* patcher;   // "#P" when made
};

t_class* s_pcontrol_class = nullptr;

void* pcontrol_new()
{
    auto* x = static_cast<t_pcontrol*>(object_alloc(s_pcontrol_class));
    if (!x)
        return nullptr;
    x->out = outlet_new(x, nullptr);
    x->patcher = static_cast<t_object*>(gensym("#P")->s_thing);
    return x;
}

// The subpatchers joined to the outlet: objects of the class of pcontrol's own patcher.
void to_subpatchers(t_pcontrol* x, t_symbol* s, void* a = nullptr, void* b = nullptr)
{
    t_symbol* cls = x->patcher ? object_classname(x->patcher) : gensym("jpatcher");
    outlet_msg(x->out, cls, s, a, b);
}

void do_open(t_pcontrol* x, t_symbol*, short, t_atom*)
{
    to_subpatchers(x, gensym("dblclick"));
}

void do_close(t_pcontrol* x, t_symbol*, short, t_atom*)
{
    to_subpatchers(x, gensym("wclose"));
}

void do_enable(t_pcontrol* x, t_symbol*, short ac, t_atom* av)
{
    t_atom on, deep;
    atom_setlong(&on, ac > 0 ? atom_getlong(av) : 0);
    atom_setlong(&deep, ac > 1 ? atom_getlong(av + 1) : 0);
    to_subpatchers(x, gensym("setrock"), &on, &deep);
}

// "load" (shown), "loadunique" (an open window of the document reused) and
// "shroud" (no window): the name first, then the document's arguments.
void do_load(t_pcontrol*, t_symbol* s, short ac, t_atom* av)
{
    if (ac < 1 || !av || atom_gettype(av) != A_SYM)
        return;
    const short show = s == gensym("shroud") ? 0 : 1;
    const short reuse = s == gensym("loadunique") ? 1 : 0;
    nameload_unique(atom_getsym(av)->s_name, static_cast<short>(ac - 1), av + 1, show, reuse);
}

void later(t_pcontrol* x, method fn, t_symbol* s, long ac, t_atom* av)
{
    defer_low(x, fn, s, static_cast<short>(ac > 32767 ? 32767 : ac), av);
}

void pcontrol_open(t_pcontrol* x, t_symbol* s, long ac, t_atom* av) { later(x, as_method(do_open), s, ac, av); }
void pcontrol_close(t_pcontrol* x, t_symbol* s, long ac, t_atom* av) { later(x, as_method(do_close), s, ac, av); }

void pcontrol_enable(t_pcontrol* x, t_atom_long on, t_atom_long deep)
{
    t_atom av[2];
    atom_setlong(av, on);
    atom_setlong(av + 1, deep);
    later(x, as_method(do_enable), gensym("enable"), 2, av);
}

void pcontrol_load(t_pcontrol* x, t_symbol* s, long ac, t_atom* av) { later(x, as_method(do_load), s, ac, av); }

// The help of a class opens no document in this program.
void pcontrol_help(t_pcontrol*, t_symbol*) {}

void pcontrol_assist(t_pcontrol*, void*, long m, long, char* s)
{
    if (!s)
        return;
    std::snprintf(s, 512, "%s",
                  m == 1 ? " Control Message to Send to Patcher Window" : " Connect to Inlet of Patcher to be Controlled");
}

}  // namespace

QOR_BEGIN_C

void pcontrol_initclass(void)
{
    if (s_pcontrol_class)
        return;
    t_class* c = class_new("pcontrol", as_method(pcontrol_new), nullptr, sizeof(t_pcontrol), nullptr, 0);
    qor::add_messages(c, {
        {"open", as_method(pcontrol_open), {A_GIMME}},
        {"close", as_method(pcontrol_close), {A_GIMME}},
        {"enable", as_method(pcontrol_enable), {A_LONG, A_DEFLONG}},
        {"load", as_method(pcontrol_load), {A_GIMME}},
        {"loadunique", as_method(pcontrol_load), {A_GIMME}},
        {"shroud", as_method(pcontrol_load), {A_GIMME}},
        {"help", as_method(pcontrol_help), {A_SYM}},
        {"assist", as_method(pcontrol_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_pcontrol_class = c;
}

QOR_END_C
