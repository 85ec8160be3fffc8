// Start-up of the built-in box classes and helpers they share.
#pragma once

#include <cstdio>

#include "core/object/count16.h"
#include "core/object/internal_linkage.h"
#include "qor/qor_atom.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_types.h"
#include "core/object/prelude.h"

QOR_BEGIN_C

// Defines every built-in box class, each once: first those of the classic
// start-up list in its order, then the classes this build adds.
QOR_INTERNAL void internals_initclass(void);
// Runs one row of the table of built-in classes by its step name (once, as
// every row): 1, or 0 when no row has the name. For start-up steps that define
// a class ahead of the rest ("key_initclass").
QOR_INTERNAL long internals_initclass_named(const char* step);
// The table's rows in start-up order (for tests and diagnostics).
QOR_INTERNAL long internals_builtin_count(void);
QOR_INTERNAL const char* internals_builtin_name(long index);

QOR_INTERNAL void through_initclass(void);   // through, send, receive, value
QOR_INTERNAL void send_initclass(void);
QOR_INTERNAL void receive_initclass(void);
QOR_INTERNAL void value_initclass(void);
QOR_INTERNAL void trigger_initclass(void);
QOR_INTERNAL void bangbang_initclass(void);
QOR_INTERNAL void swap_initclass(void);
QOR_INTERNAL void grab_initclass(void);
QOR_INTERNAL void route_initclass(void);
QOR_INTERNAL void messfilt_initclass(void);
QOR_INTERNAL void select_initclass(void);
QOR_INTERNAL void gate_initclass(void);
QOR_INTERNAL void switch_initclass(void);
QOR_INTERNAL void pack_initclass(void);
QOR_INTERNAL void unpack_initclass(void);
QOR_INTERNAL void bag_initclass(void);
QOR_INTERNAL void print_initclass(void);
QOR_INTERNAL void error_initclass(void);
QOR_INTERNAL void patcherevents_initclass(void);   // loadbang, closebang, freebang, active
QOR_INTERNAL void thispatcher_initclass(void);
QOR_INTERNAL void pcontrol_initclass(void);
// "opened", made on first use; opened_load hands it the files the user opens.
QOR_INTERNAL void opened_initclass(void);
QOR_API long opened_load(const char* filename, short path, t_fourcc type);
QOR_INTERNAL void loadbang_initclass(void);
QOR_INTERNAL void closebang_initclass(void);
QOR_INTERNAL void freebang_initclass(void);
QOR_INTERNAL void active_initclass(void);
// The MIDI boxes, midiformat, midiparse, stripnote and follow.
QOR_INTERNAL void bendin_initclass(void);
QOR_INTERNAL void bendout_initclass(void);
QOR_INTERNAL void ctlin_initclass(void);
QOR_INTERNAL void ctlout_initclass(void);
QOR_INTERNAL void midiformat_initclass(void);
QOR_INTERNAL void midiin_initclass(void);
QOR_INTERNAL void notein_initclass(void);
QOR_INTERNAL void noteout_initclass(void);
QOR_INTERNAL void midiparse_initclass(void);
QOR_INTERNAL void midiout_initclass(void);
QOR_INTERNAL void pgmin_initclass(void);
QOR_INTERNAL void pgmout_initclass(void);
QOR_INTERNAL void polyin_initclass(void);
QOR_INTERNAL void polyout_initclass(void);
QOR_INTERNAL void rtin_initclass(void);
QOR_INTERNAL void sysexin_initclass(void);
QOR_INTERNAL void touchin_initclass(void);
QOR_INTERNAL void touchout_initclass(void);
QOR_INTERNAL void stripnote_initclass(void);
QOR_INTERNAL void follow_initclass(void);
// seq: defined on first use (the legacy creator's "seq").
QOR_INTERNAL void midiseq_initclass(void);

QOR_END_C

#ifdef __cplusplus
namespace qor::builtin {

// Proxy inlets 1..n of x, made right to left (so inlet n is the rightmost),
// each writing its number to *numloc when a message arrives through it.
// Answers null for n <= 0 or when memory is short.
inline void** make_proxies(void* x, long n, long* numloc)
{
    if (n <= 0)
        return nullptr;
    auto** p = reinterpret_cast<void**>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(void*))));
    if (!p)
        return nullptr;
    for (long i = n; i >= 1; --i)
        p[i - 1] = proxy_new(x, i, numloc);
    return p;
}

// Frees the proxies make_proxies made and their array (null is ignored).
inline void free_proxies(void** p, long n)
{
    if (!p)
        return;
    for (long i = 0; i < n; ++i)
        if (p[i])
            proxy_delete(p[i]);
    sysmem_freeptr(p);
}

using qor::as_method;

// Emits a message from an outlet by its selector: bang, int, float and list
// through their own calls, anything else as a message.
inline void emit(void* outlet, t_symbol* s, long ac, t_atom* av)
{
    static t_symbol* const s_bang = QOR_CSYM(bang);
    static t_symbol* const s_int = QOR_CSYM(int);
    static t_symbol* const s_float = QOR_CSYM(float);
    static t_symbol* const s_list = QOR_CSYM(list);
    short n = qor::clamp_count16(ac);
    if (s == s_bang)
        outlet_bang(outlet);
    else if (s == s_int)
        outlet_int(outlet, n > 0 ? atom_getlong(av) : 0);
    else if (s == s_float)
        outlet_float(outlet, n > 0 ? atom_getfloat(av) : 0.);
    else if (s == s_list)
        outlet_list(outlet, nullptr, n, av);
    else
        outlet_anything(outlet, s, n, av);
}

// Emits the tail of a message as route does: nothing left gives bang, a lone
// number that number, numbers with more a list, a symbol first a message
// with that selector. Other atom kinds give nothing.
inline void emit_args(void* outlet, long ac, t_atom* av)
{
    short n = qor::clamp_count16(ac);
    if (n <= 0) {
        outlet_bang(outlet);
        return;
    }
    switch (av[0].a_type) {
    case A_LONG:
        if (n == 1)
            outlet_int(outlet, av[0].a_w.w_long);
        else
            outlet_list(outlet, nullptr, n, av);
        break;
    case A_FLOAT:
        if (n == 1)
            outlet_float(outlet, av[0].a_w.w_float);
        else
            outlet_list(outlet, nullptr, n, av);
        break;
    case A_SYM:
        outlet_anything(outlet, av[0].a_w.w_sym, static_cast<short>(n - 1), av + 1);
        break;
    default:
        break;
    }
}

// One atom as assistance text: integers "%lld", floats "%g", symbols by name.
inline void atom_text(const t_atom* a, char* out, size_t size)
{
    switch (a->a_type) {
    case A_LONG:
        snprintf(out, size, "%lld", static_cast<long long>(a->a_w.w_long));
        break;
    case A_FLOAT:
        snprintf(out, size, "%g", a->a_w.w_float);
        break;
    case A_SYM:
        snprintf(out, size, "%s", a->a_w.w_sym ? a->a_w.w_sym->s_name : "");
        break;
    default:
        snprintf(out, size, "?");
        break;
    }
}

// The typed entry points of a box that takes every message through one call
// (selector, count, atoms): bang, int, float and list pass on under their own
// selectors.
template <typename T, void (*Send)(T*, t_symbol*, long, t_atom*)>
struct typed_entries {
    static void bang(T* x) { Send(x, QOR_CSYM(bang), 0, nullptr); }
    static void integer(T* x, t_atom_long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        Send(x, QOR_CSYM(int), 1, &a);
    }
    static void real(T* x, double f)
    {
        t_atom a;
        atom_setfloat(&a, f);
        Send(x, QOR_CSYM(float), 1, &a);
    }
    static void list(T* x, t_symbol*, long ac, t_atom* av) { Send(x, QOR_CSYM(list), ac, av); }
};

// The box under construction, against which construction errors are posted.
inline t_object* box_being_made()
{
    static t_symbol* const s_B = QOR_CSYM(hash_B);
    return static_cast<t_object*>(s_B->s_thing);
}

}  // namespace qor::builtin
#endif
