// Signal probes on patch cords: a view's probe asks the cord, and the cord
// asks the object at its source through methods named after the type of its
// outlet ("signal_startprobe", "signal_probevalue", "signal_endprobe").
// Main thread.
#include "jpatcherlib/patcher/jpatchline.h"

#include <cstdio>

#include "core/object/class_methods.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "qor/qor.h"

namespace {

// The source object's method "<type>_<name>" for the cord's outlet type, or null.
method probe_method(t_jpatchline* l, const char* name, t_object** source)
{
    *source = nullptr;
    if (!l || !l->box1 || !l->outlet || !l->outlet->o_type)
        return nullptr;
    t_object* o = jbox_get_object(&l->box1->b_ob);
    if (!o)
        return nullptr;
    char full[256];
    std::snprintf(full, sizeof full, "%s_%s", l->outlet->o_type->s_name, name);
    method m = zgetfn(o, gensym(full));
    if (m)
        *source = o;
    return m;
}

QOR_CALLS_PLUGIN long probe_message(t_jpatchline* l, const char* name)
{
    t_object* o = nullptr;
    method m = probe_method(l, name, &o);
    if (!m)
        return -1;
    m(o);
    return 0;
}

void m_startprobe(t_jpatchline* l, long* result)
{
    l->probing = 1;
    const long r = probe_message(l, "startprobe");
    if (result)
        *result = r;
}

void m_endprobe(t_jpatchline* l)
{
    jpatchline_probe_end(l);
}

QOR_CALLS_PLUGIN void m_getprobevalue(t_jpatchline* l, void*, long* count, t_atom* atoms)
{
    t_object* o = nullptr;
    method m = probe_method(l, "probevalue", &o);
    long status = -1;
    if (m && count && atoms) {
        using fn = void (*)(t_object*, long, long, long*, long*, t_atom*);
        qor::fn_cast<fn>(m)(o, -1, (long)l->outletnum, &status, count, atoms);
    }
    if (count && status != 0)
        *count = 0;
}

}  // namespace

void jpatchline_probe_end(t_jpatchline* l)
{
    if (!l || !l->probing)
        return;
    probe_message(l, "endprobe");
    l->probing = 0;
}

void jpatchline_probe_addmethods(t_class* c)
{
    qor::add_messages(c, {
        {"startprobe", qor::as_method(m_startprobe), {A_CANT}},
        {"getprobevalue", qor::as_method(m_getprobevalue), {A_CANT}},
        {"endprobe", qor::as_method(m_endprobe), {A_CANT}},
    });
}
