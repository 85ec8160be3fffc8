// The qor object, least form (see qorobject.h). Its messages:
//   "setmirrortoconsole" (int): non-zero also writes every console post to the
//       system log; "getmirrortoconsole" (symbol) sends "int" with it to the
//       object bound to the symbol;
//   "quit": defers the quit path (windows are asked first) to the main thread.
// Attribute changes reach attached clients as "attr_modified" notices (the
// application object listens for "eventinterval").
#include "core/qorobject.h"

#include <cstddef>

#include "core/alerts.h"
#include "core/console.h"
#include "core/preferences.h"
#include "qor/qor.h"

namespace {

template <typename F>
method M(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

struct t_qor {
    t_object ob;
    t_atom_long eventinterval;
    t_atom_long quitting;
};

t_class* s_qor_class = nullptr;
t_qor* s_qor = nullptr;

void* qor_new(void)
{
    auto* x = static_cast<t_qor*>(object_alloc(s_qor_class));
    if (!x)
        return nullptr;
    x->eventinterval = 2;
    x->quitting = 0;
    return x;
}

void qor_setmirrortoconsole(t_qor*, t_atom_long on)
{
    console_setmirror(on ? 1 : 0);
}

void qor_getmirrortoconsole(t_qor*, t_symbol* s)
{
    if (s && s->s_thing)
        object_method(s->s_thing, gensym("int"), reinterpret_cast<void*>(console_getmirror()));
}

void qor_deferred_quit(t_qor*, t_symbol*, short, t_atom*)
{
    wind_quit();
}

void qor_quit(t_qor* x)
{
    defer_low(x, M(qor_deferred_quit), nullptr, 0, nullptr);
}

t_errorcode qor_seteventinterval(t_qor* x, void*, long ac, t_atom* av)
{
    if (ac && av) {
        t_atom_long v = atom_getlong(av);
        x->eventinterval = v < 1 ? 1 : v;
    }
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void m_obj_init(void)
{
    if (s_qor_class)
        return;
    s_qor_class = class_new("qor", M(qor_new), nullptr, sizeof(t_qor), nullptr, 0, 0);
    class_addmethod(s_qor_class, M(qor_setmirrortoconsole), "setmirrortoconsole", A_LONG, 0);
    class_addmethod(s_qor_class, M(qor_getmirrortoconsole), "getmirrortoconsole", A_SYM, 0);
    class_addmethod(s_qor_class, M(qor_quit), "quit", 0);
    t_symbol* longtype = gensym("long");
    class_addattr(s_qor_class, attr_offset_new("eventinterval", longtype, 0, nullptr,
                                               M(qor_seteventinterval),
                                               offsetof(t_qor, eventinterval)));
    class_addattr(s_qor_class,
                  attr_offset_new("quitting", longtype, 0, nullptr, nullptr, offsetof(t_qor, quitting)));
    preferences_declare_attributes(s_qor_class);
    class_register(gensym("nobox"), s_qor_class);
    s_qor = static_cast<t_qor*>(qor_new());
    gensym("qor")->s_thing = reinterpret_cast<t_object*>(s_qor);
    preferences_defaults();
}

t_object* qor_object(void)
{
    return reinterpret_cast<t_object*>(s_qor);
}

QOR_END_C
