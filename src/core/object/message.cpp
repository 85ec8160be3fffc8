// Typed message dispatch: finds the method for a selector (or the class's
// "anything" method), converts the message's atoms to the argument types the
// method declared, and calls it by argument combination. Reports every failure
// with the object's texts; after a failed call the receiver is unchanged.
//
// Any thread; no locks. Conversion works on a fixed array on the stack.
#include <cctype>
#include <cstring>

#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "core/object/newobject_state.h"
#include "core/object/plugin_call.h"
#include "qor/qor_create.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using namespace qor::objectlayer;

namespace {

// Type codes a conversion reads; the eighth byte of an entry always ends the list.
constexpr long k_type_codes = 7;

inline const char* sym_text(t_symbol* s)
{
    return s ? s->s_name : "";
}

inline bool pound_symbol(const t_atom& a)
{
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '#';
}

using gimme_fn = void* (*)(void*, t_symbol*, long, t_atom*);
using creator_gimme_fn = void* (*)(t_symbol*, long, t_atom*);
using gimmeback_fn = t_errorcode (*)(void*, t_symbol*, long, t_atom*, t_atom*);

// The entry a typed message reaches in the object's own list, or null.
t_messlist* own_entry(t_object* x, t_symbol* s)
{
    if (header_marker(x) == OBEX_MARKER)
        return class_fastmess(header_class(x), s);
    return getml(x, s);
}

}  // namespace

QOR_BEGIN_C

long ispound(t_atom* ap)
{
    if (!ap || ap->a_type != A_SYM || !ap->a_w.w_sym)
        return 0;
    const char* t = ap->a_w.w_sym->s_name;
    return (t[0] == '#' && std::isdigit(static_cast<unsigned char>(t[1]))) ? 1 : 0;
}

void* typedmess(void* x, t_symbol* s, short ac, t_atom* av)
{
    t_messlist* m = typedmess_lookup(x, s, 0);
    return m ? typedmess_fun(x, m, s, ac, av) : nullptr;
}

t_messlist* typedmess_lookup(void* x, t_symbol* s, long exact)
{
    if (!is_object(x) || !static_cast<t_object*>(x)->o_messlist) {
        bug("typedmess: %s: corrupt object", sym_text(s));
        return nullptr;
    }
    auto* ob = static_cast<t_object*>(x);
    if (t_messlist* m = own_entry(ob, s)) {
        // a private method is reached only through its typed wrapper
        if (m->m_type[0] == A_CANT && header_marker(ob) == OBEX_MARKER)
            if (t_messlist* wrapper = class_typedwrapper_get(header_class(ob), s))
                return wrapper;
        return m;
    }
    bool attribute_named = false;   // an attribute users may not reach falls through to "anything"
    if (header_marker(ob) == OBEX_MARKER) {
        void* attr = nullptr;
        long isget = 0;
        if (object_attr_method(ob, s, &attr, &isget)) {
            static t_symbol* const usercanget = QOR_CSYM(usercanget);
            static t_symbol* const usercanset = QOR_CSYM(usercanset);
            if (object_method(attr, isget ? usercanget : usercanset))
                return isget ? &g_mess_attr_getdump : &g_mess_attr_set;
            attribute_named = true;
        }
    }
    if (exact && !attribute_named) {
        object_error(ob, "doesn't understand \"%s\"", sym_text(s));
        return nullptr;
    }
    if (header_marker(ob) == OBEX_MARKER) {
        if (t_messlist* any = class_anything_entry(header_class(ob)))
            return any;
    } else if (t_messlist* any = getml(ob, syms().anything)) {
        return any;
    }
    object_error(ob, "doesn't understand \"%s\"", sym_text(s));
    return nullptr;
}

long typedmess_checkandconverttypes(t_messlist* mp, long ac, t_atom* av, long* n, t_atom* out)
{
    *n = 0;
    auto code = [mp](long i) -> signed char {
        return i < k_type_codes ? static_cast<signed char>(mp->m_type[i]) : 0;
    };
    long i = 0;
    for (; i < ac; ++i) {
        const signed char t = code(i);
        const t_atom& a = av[i];
        t_atom& o = out[i];
        if (t < 0 || t > A_DEFSYM) {
            bug("unknown message argument type");
            return -1;
        }
        switch (t) {
        case A_NOTHING:
            *n = i;
            o.a_type = A_NOTHING;
            o.a_w.w_long = 0;
            return -2;
        case A_LONG:
        case A_DEFLONG:
            o.a_type = A_LONG;
            if (a.a_type == A_LONG)
                o.a_w.w_long = a.a_w.w_long;
            else if (a.a_type == A_FLOAT)
                o.a_w.w_long = static_cast<t_atom_long>(a.a_w.w_float);
            else if (pound_symbol(a))
                o.a_w.w_long = 0;
            else
                return -1;
            break;
        case A_FLOAT:
        case A_DEFFLOAT:
            o.a_type = A_FLOAT;
            if (a.a_type == A_LONG)
                o.a_w.w_float = static_cast<double>(a.a_w.w_long);
            else if (a.a_type == A_FLOAT)
                o.a_w.w_float = a.a_w.w_float;
            else if (pound_symbol(a))
                o.a_w.w_float = 0.0;
            else
                return -1;
            break;
        case A_SYM:
        case A_DEFSYM:
            if (a.a_type != A_SYM)
                return -1;
            o = a;
            break;
        case A_OBJ:
            if (a.a_type == A_OBJ) {
                o = a;
            } else if (a.a_type == A_SYM && a.a_w.w_sym) {
                void* bound = a.a_w.w_sym->s_thing;
                if (!bound) {
                    qor_error("%s: no such object", a.a_w.w_sym->s_name);
                    return -1;
                }
                if (!is_object(bound)) {
                    bug("%s: garbage object", a.a_w.w_sym->s_name);
                    return -1;
                }
                o.a_type = A_OBJ;
                o.a_w.w_obj = static_cast<t_object*>(bound);
            } else {
                return -1;
            }
            break;
        }
    }
    for (;; ++i) {
        t_atom& o = out[i];
        switch (code(i)) {
        case A_NOTHING:
            *n = i;
            return 0;
        case A_DEFLONG:
            o.a_type = A_LONG;
            o.a_w.w_long = 0;
            break;
        case A_DEFFLOAT:
            o.a_type = A_FLOAT;
            o.a_w.w_float = 0.0;
            break;
        case A_DEFSYM:
            o.a_type = A_SYM;
            o.a_w.w_sym = syms().empty;
            break;
        default:
            return -3;
        }
    }
}

QOR_END_C

namespace {

// The common typed calls made without the conversion: one to three integers,
// or one float, to a method that takes exactly those. The conversion would
// hand them on unchanged and the call by combination would pass them the same
// way (integers as words, a float as a double). False when the call is another.
QOR_CALLS_PLUGIN bool message_direct_call(void* x, const t_messlist* mp, long ac, const t_atom* av, void** result)
{
    if (ac < 1 || ac > 3 || mp->m_type[ac] != A_NOTHING)
        return false;
    if (ac == 1 && mp->m_type[0] == A_FLOAT && av[0].a_type == A_FLOAT) {
        *result = fn_cast<void* (*)(void*, double)>(mp->m_fun)(x, av[0].a_w.w_float);
        return true;
    }
    for (long i = 0; i < ac; ++i)
        if (mp->m_type[i] != A_LONG || av[i].a_type != A_LONG)
            return false;
    using lng = t_atom_long;
    switch (ac) {
    case 1:
        *result = fn_cast<void* (*)(void*, lng)>(mp->m_fun)(x, av[0].a_w.w_long);
        break;
    case 2:
        *result = fn_cast<void* (*)(void*, lng, lng)>(mp->m_fun)(x, av[0].a_w.w_long, av[1].a_w.w_long);
        break;
    default:
        *result = fn_cast<void* (*)(void*, lng, lng, lng)>(mp->m_fun)(x, av[0].a_w.w_long, av[1].a_w.w_long,
                                                                  av[2].a_w.w_long);
        break;
    }
    return true;
}

void* message_convert_call(void* x, t_messlist* mp, t_symbol* s, long ac, t_atom* av, bool creator);

// typedmess_fun with the full count: the type check reads only as many atoms as
// the entry has type codes, so a long count reports extra arguments correctly.
QOR_CALLS_PLUGIN void* typedmess_fun_long(void* x, t_messlist* mp, t_symbol* s, long ac, t_atom* av)
{
    if (!mp || !mp->m_fun)
        return nullptr;
    auto* ob = static_cast<t_object*>(x);
    const bool creator = ob == g_qor_qnewobj;
    if (mp->m_type[0] == A_GIMME) {
        void* result = creator ? fn_cast<creator_gimme_fn>(mp->m_fun)(s, ac, av)
                               : fn_cast<gimme_fn>(mp->m_fun)(x, s, ac, av);
        if (creator)
            g_qor_newest = result;
        return result;
    }
    if (!creator) {
        if (void* result; message_direct_call(x, mp, ac, av, &result))
            return result;
    }
    return message_convert_call(x, mp, s, ac, av, creator);
}

// The call with each atom converted to its declared type (out of line: its
// buffer and reports cost a frame the direct calls do without).
[[gnu::noinline]] QOR_CALLS_PLUGIN void* message_convert_call(void* x, t_messlist* mp, t_symbol* s, long ac,
                                                              t_atom* av, bool creator)
{
    auto* ob = static_cast<t_object*>(x);
    t_atom converted[TYPEDMESS_MAX_CONVERTED];
    long n = 0;
    switch (typedmess_checkandconverttypes(mp, ac, av, &n, converted)) {
    case -3:
        object_error(ob, "missing arguments for message \"%s\"", sym_text(s));
        return nullptr;
    case -2: {
        t_class* c = creator ? nullptr : object_class(x);
        object_warn(ob, "%s: extra arguments for message \"%s\"", c ? c->c_sym->s_name : "(null)", sym_text(s));
        break;
    }
    case -1:
        object_error(ob, "bad arguments for message \"%s\"", sym_text(s));
        return nullptr;
    default:
        break;
    }
    if (creator) {
        g_qor_newest = funcall(mp->m_fun, s, n, converted);
        return g_qor_newest;
    }
    return ob_funcall(mp->m_fun, x, s, n, converted);
}

}  // namespace

QOR_BEGIN_C

void* typedmess_fun(void* x, t_messlist* mp, t_symbol* s, short ac, t_atom* av)
{
    return typedmess_fun_long(x, mp, s, ac, av);
}

t_errorcode object_method_typed(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (!s) {
        if (ac > 0 && av && av[0].a_type == A_SYM) {
            s = av[0].a_w.w_sym;
            --ac;
            ++av;
        } else {
            s = syms().list;
        }
    }
    t_messlist* m = typedmess_lookup(x, s, 0);
    if (!m) {
        if (rv) {
            rv->a_type = A_NOTHING;
            rv->a_w.w_long = 0;
        }
        return QOR_ERR_GENERIC;
    }
    return object_method_typedfun(x, m, s, ac, av, rv);
}

QOR_CALLS_PLUGIN t_errorcode object_method_typedfun(void* x, t_messlist* mp, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    if (rv) {
        rv->a_type = A_NOTHING;
        rv->a_w.w_long = 0;
    }
    if (!mp || !mp->m_fun)
        return QOR_ERR_GENERIC;
    const unsigned char t = static_cast<unsigned char>(mp->m_type[0]);
    if (t == A_GIMME || (t >= 65 && t <= 68)) {
        fn_cast<gimme_fn>(mp->m_fun)(x, s, ac, av);
        return QOR_ERR_NONE;
    }
    if (t == A_CANT)
        return QOR_ERR_GENERIC;
    if (t == A_GIMMEBACK) {
        if (!rv)
            return QOR_ERR_GENERIC;
        return fn_cast<gimmeback_fn>(mp->m_fun)(x, s, ac, av, rv);
    }
    typedmess_fun_long(x, mp, s, ac < 0 ? 0 : ac, av);
    return QOR_ERR_NONE;
}

QOR_END_C
