// The transport class: creation by name and scheduler, siblings of the same
// name on other schedulers, references, attributes and the global transport.
#include <cstddef>

#include "itmlib/itm_class.h"
#include "qor/qor.h"

namespace {

t_class* s_itm_class = nullptr;
t_hashtab* s_itm_table = nullptr;   // first transport made under each name
t_itm* s_itm_global = nullptr;

// Routines of any signature stored in a class's method table.
template <typename F>
method M(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

t_scheduler* resolve(t_scheduler* s)
{
    return s ? s : scheduler_getglobal(0);
}

void itm_free(t_itm* x)
{
    if (x->siblings) {
        linklist_chuckobject(x->siblings, x);
        t_linklist* sib = x->siblings;
        t_object* stored = nullptr;
        if (x->name && hashtab_lookup(s_itm_table, x->name, &stored) == QOR_ERR_NONE &&
            stored == reinterpret_cast<t_object*>(x)) {
            hashtab_chuckkey(s_itm_table, x->name);
            if (linklist_getsize(sib) > 0)
                hashtab_store(s_itm_table, x->name, static_cast<t_object*>(linklist_getindex(sib, 0)));
        }
        if (linklist_getsize(sib) == 0)
            object_free(sib);
        x->siblings = nullptr;
    }
    if (x->clocksource && x->clocksource != itm_clocksource_internal())
        object_detach_byptr(x, x->clocksource);
    object_unregister(x);
    itm_plugsync_free(x->plugsync);
    x->plugsync = nullptr;
}

t_errorcode attr_get_double(long* ac, t_atom** av, double v)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setfloat(*av, v);
    return QOR_ERR_NONE;
}

t_errorcode itm_attr_gettempo(t_itm* x, void*, long* ac, t_atom** av)
{
    return attr_get_double(ac, av, itm_gettempo(x));
}

t_errorcode itm_attr_getsr(t_itm* x, void*, long* ac, t_atom** av)
{
    return attr_get_double(ac, av, itm_getsr(x));
}

t_errorcode itm_attr_settempo(t_itm* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    return itm_settempo(x, atom_getfloat(av));
}

t_errorcode itm_attr_setsr(t_itm*, void*, long, t_atom*)
{
    return QOR_ERR_GENERIC;   // the rate comes from the source
}

t_errorcode itm_attr_getexternalsync(t_itm* x, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, x->clocksource && x->clocksource != itm_clocksource_internal() ? 1 : 0);
    return QOR_ERR_NONE;
}

// A source's provider tells its transports of changes; each transport reacts
// only while its own scheduler is current.
void* itm_notify(t_itm* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (!x || !msg || scheduler_get() != x->scheduler)
        return nullptr;
    if (msg == gensym("updatestate")) {
        itm_sync(x);
        if (reinterpret_cast<t_ptr_int>(data) != 0) {
            double tempo = itm_gettempo(x);
            x->ticksperms = itm_getresolution() * tempo / 60000.0;
            x->mspertick = 60000.0 / (tempo * itm_getresolution());
            x->running = 1;
            double t = itm_getticks(x);
            itm_seek(x, t, t, 0);
        } else {
            x->running = 0;
        }
    } else if (msg == gensym("tempo") && data) {
        itm_settempo(x, *static_cast<double*>(data));
    } else if (msg == gensym("seek") && data) {
        const double* t = static_cast<double*>(data);
        itm_seek(x, t[0], t[1], 0);
    }
    return nullptr;
}

}  // namespace

void itm_initclass(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    itm_setresolution(480.0);
    s_itm_class = class_new("itm", (method) nullptr, M(itm_free), (long)sizeof(t_itm), (method) nullptr, 0, 0);
    class_addmethod(s_itm_class, M(itm_notify), "notify", A_CANT, 0);
    t_symbol* f64 = gensym("float64");
    class_addattr(s_itm_class, attribute_new("tempo", f64, 0, M(itm_attr_gettempo), M(itm_attr_settempo)));
    class_addattr(s_itm_class, attribute_new("sr", f64, 0, M(itm_attr_getsr), M(itm_attr_setsr)));
    class_addattr(s_itm_class, attr_offset_new("resetbarcount", gensym("char"), 0, nullptr, nullptr,
                                               (long)offsetof(t_itm, resetbarcount)));
    class_addattr(s_itm_class,
                  attribute_new("externalsync", gensym("char"), 514, M(itm_attr_getexternalsync), nullptr));
    class_register(gensym("nobox"), s_itm_class);
    s_itm_table = hashtab_new(0);
    hashtab_flags(s_itm_table, OBJ_FLAG_REF);
    itm_clocksource_internal();
    s_itm_global = itm_new(gensym("internal"), nullptr, nullptr);
    if (s_itm_global) {
        itm_reference(s_itm_global);
        itm_reference(s_itm_global);
        gensym("##plugsync_host##")->s_thing = s_itm_global->plugsync;
    }
}

t_itm* itm_new(t_symbol* name, t_scheduler* scheduler, t_symbol* sourcename)
{
    if (!s_itm_class || !name)
        return nullptr;
    auto* x = static_cast<t_itm*>(object_alloc(s_itm_class));
    if (!x)
        return nullptr;
    itm_standin_init(x);
    x->name = name;
    x->scheduler = resolve(scheduler);
    x->sr = 0.0;
    x->plugsync = itm_plugsync_new(x);
    t_itm_clocksource* src = sourcename && sourcename != gensym("") ? itm_clocksource_getnamed(sourcename, 1)
                                                                    : itm_clocksource_internal();
    itm_useinternal(x);   // sets the rates; replaced below for another source
    x->internalsource = src == itm_clocksource_internal() ? 1 : 0;
    x->clocksource = src;
    x->clocksourcename = src ? src->name : gensym("internal");
    x->lasttempo = 120.0;
    double tempo = itm_gettempo(x);   // the chosen source's tempo sets the rates
    x->ticksperms = itm_getresolution() * tempo / 60000.0;
    x->mspertick = 60000.0 / (tempo * itm_getresolution());

    t_object* first = nullptr;
    if (hashtab_lookup(s_itm_table, name, &first) != QOR_ERR_NONE || !first) {
        hashtab_store(s_itm_table, name, reinterpret_cast<t_object*>(x));
        x->siblings = linklist_new();
        linklist_flags(x->siblings, OBJ_FLAG_REF);
    } else {
        x->siblings = reinterpret_cast<t_itm*>(first)->siblings;
    }
    if (x->siblings)
        linklist_append(x->siblings, x);
    object_register(gensym("nobox"), symbol_unique(), x);
    if (src && src != itm_clocksource_internal())
        object_attach_byptr(x, src);
    return x;
}

t_itm* itm_getnamed(t_symbol* name, t_scheduler* scheduler, t_symbol* sourcename, long create)
{
    if (!s_itm_table)
        return nullptr;
    scheduler = resolve(scheduler);
    if (!name || name == gensym("") || name == gensym("<default>"))
        name = gensym("internal");
    t_object* found = nullptr;
    t_itm* x = nullptr;
    if (hashtab_lookup(s_itm_table, name, &found) == QOR_ERR_NONE && found) {
        x = reinterpret_cast<t_itm*>(found);
        if (x->scheduler != scheduler) {
            t_itm* match = nullptr;
            t_atom_long n = x->siblings ? linklist_getsize(x->siblings) : 0;
            for (t_atom_long i = 0; i < n && !match; i++) {
                auto* s = static_cast<t_itm*>(linklist_getindex(x->siblings, i));
                if (s && s->scheduler == scheduler)
                    match = s;
            }
            x = match;
        }
    }
    if (!x && create)
        x = itm_new(name, scheduler, sourcename);
    return x;
}

t_itm* itm_getglobal(void)
{
    return s_itm_global;
}

void itm_reference(t_itm* x)
{
    if (x)
        x->refcount++;
}

t_atom_long itm_dereference(t_itm* x)
{
    if (!x)
        return 0;
    if (x->refcount <= 1) {
        x->refcount = 0;
        return (t_atom_long)object_free(x);
    }
    return --x->refcount;
}

t_symbol* itm_getname(t_itm* x)
{
    return x ? x->name : nullptr;
}
