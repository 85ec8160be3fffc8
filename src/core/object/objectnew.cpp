// Creation by class name: word calls of a class's constructor (object_new),
// typed calls through the legacy creator (object_new_typed), and the creation
// dictionaries of dictionary-constructor classes (prototype, positional
// arguments through "stdargs", then attribute arguments).
//
// Any thread; no lock of its own. While a box object is made from a box
// dictionary, the symbol "#D" is bound to that dictionary and restored after
// the constructor returns, so nested creations see their own box dictionary.
#include <cstdarg>

#include "core/object/prelude.h"
#include "core/object/count16.h"
#include "core/object/objectlayer.h"
#include "core/object/newobject_state.h"
#include "qor/qor_atom.h"
#include "qor/qor_create.h"
#include "qor/qor_symbol.h"
#include "core/object/plugin_call.h"

using namespace qor::objectlayer;

namespace {

using ctor8_fn = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*);
using stdargs_fn = void (*)(t_dictionary*, t_symbol*, long, t_atom*);

// Most atoms a typed constructor call takes (its count travels as 16 bits).
constexpr long k_max_typed_atoms = 32767;

struct CreateSymbols {
    t_symbol* new_;
    t_symbol* getoverriddenprototype;
    t_symbol* pound_D;
};

const CreateSymbols& csyms()
{
    static const CreateSymbols s = {QOR_CSYM(new), gensym("getoverriddenprototype"), QOR_CSYM(hash_D)};
    return s;
}

// Binds "#D" for the life of a constructor call and restores the value it had.
class BoxDictionaryBinding {
public:
    explicit BoxDictionaryBinding(t_dictionary* d) : bound_(d != nullptr)
    {
        if (!bound_)
            return;
        t_symbol* s = csyms().pound_D;
        saved_ = s->s_thing;
        s->s_thing = d;
    }
    ~BoxDictionaryBinding()
    {
        if (bound_)
            csyms().pound_D->s_thing = saved_;
    }
    BoxDictionaryBinding(const BoxDictionaryBinding&) = delete;
    BoxDictionaryBinding& operator=(const BoxDictionaryBinding&) = delete;

private:
    bool bound_;
    void* saved_ = nullptr;
};

// How many words a constructor called with plain words (object_new) takes:
// none when it declares no arguments, one per declared word argument (a
// number, a symbol, an object, or one of them with its default), else (a
// private entry, a list of atoms, a float) the 8 any caller may pass.
int constructor_words(const t_messlist* entry)
{
    int n = 0;
    for (; n < static_cast<int>(sizeof(entry->m_type)) && entry->m_type[n] != A_NOTHING; ++n) {
        switch (entry->m_type[n]) {
        case A_LONG:
        case A_SYM:
        case A_OBJ:
        case A_DEFLONG:
        case A_DEFSYM:
            break;
        default:
            return 8;
        }
    }
    return n;
}

t_dictionary* dictionary_atom(t_atom* a)
{
    return atomisdictionary(a) ? reinterpret_cast<t_dictionary*>(a->a_w.w_obj) : nullptr;
}

// The box dictionary a box class receives among its first two atoms (the
// patcher model passes the patcher, then the box dictionary), or null.
t_dictionary* box_dictionary_among(long ac, t_atom* av)
{
    if (!av)
        return nullptr;
    for (long i = 0; i < ac && i < 2; ++i)
        if (t_dictionary* d = dictionary_atom(&av[i]))
            return d;
    return nullptr;
}

// Reference count of an object's store, 0 when it has none.
t_int32 references_of(void* x)
{
    t_obex* store = object_obex_get(x);
    t_obex_info* info = store ? obex_info_get(store) : nullptr;
    return info ? std::atomic_ref<t_int32>(info->refcount).load(std::memory_order_acquire) : 0;
}

t_object* current_patcher()
{
    void* p = syms().pound_P->s_thing;
    return is_object(p) ? static_cast<t_object*>(p) : nullptr;
}

}  // namespace

QOR_BEGIN_C

// Reads as many words as the class's constructor declares (see
// constructor_words; the caller passed at least those), the rest null: a
// constructor declared with no arguments is handed none of the caller's
// words, and no word the caller did not pass is read for it.
__attribute__((no_sanitize("address"))) QOR_CALLS_PLUGIN void* object_new(t_symbol* name_space, t_symbol* classname,
                                                                         ...)
{
    t_class* c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess || !c->c_newmess->m_fun)
        return nullptr;
    void* p[8] = {};
    const int n = constructor_words(c->c_newmess);
    va_list ap;
    va_start(ap, classname);
    for (int i = 0; i < n; ++i)
        p[i] = va_arg(ap, void*);
    va_end(ap);
    return fn_cast<ctor8_fn>(c->c_newmess->m_fun)(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

QOR_CALLS_PLUGIN void* object_new_imp(t_symbol* name_space, t_symbol* classname, void* p1, void* p2, void* p3, void* p4, void* p5,
                     void* p6, void* p7, void* p8)
{
    t_class* c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess || !c->c_newmess->m_fun)
        return nullptr;
    return fn_cast<ctor8_fn>(c->c_newmess->m_fun)(p1, p2, p3, p4, p5, p6, p7, p8);
}

void* object_new_typed(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av)
{
    return object_new_typed_flags(name_space, classname, ac, av, 0);
}

void* object_new_typed_flags(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av, long flags)
{
    t_class* c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess)
        return nullptr;
    t_messlist* entry = c->c_newmess;
    if (entry->m_type[0] == A_CANT)
        if (t_messlist* wrapper = class_typedwrapper_get(c, csyms().new_))
            entry = wrapper;
    if (!entry->m_fun)
        return nullptr;
    if (!av)
        ac = 0;
    if (ac > k_max_typed_atoms)
        ac = k_max_typed_atoms;
    if (ac < 0)
        ac = 0;
    const bool box = (c->c_flags & CLASS_FLAG_BOX) != 0;

    if (!(c->c_flags & CLASS_FLAG_NEWDICTIONARY)) {
        BoxDictionaryBinding binding(box ? box_dictionary_among(ac, av) : nullptr);
        return typedmess_fun(g_qor_qnewobj, entry, c->c_sym, qor::clamp_count16(ac), av);
    }

    long made = 0;
    t_dictionary* d = object_dictionary_fromnewargs(current_patcher(), c, ac, av, flags, &made);
    if (!d)
        return nullptr;
    // A box dictionary handed in is what the box is made from; a user-interface
    // class also sees a dictionary made from its arguments.
    const bool bind = class_is_ui(c) || (box && !made);
    // Our own reference keeps a dictionary made here readable even when the
    // constructor frees it.
    if (made)
        object_retain(d);
    t_atom arg;
    atom_setobj(&arg, d);
    void* result;
    {
        BoxDictionaryBinding binding(bind ? d : nullptr);
        result = typedmess_fun(g_qor_qnewobj, entry, c->c_sym, 1, &arg);
    }
    if (made) {
        const bool still_ours = references_of(d) >= 2;   // the constructor did not free it
        object_free(d);                                   // our reference
        if (still_ours)
            object_free(d);
    }
    return result;
}

t_dictionary* object_dictionaryarg(long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return nullptr;
    return dictionary_atom(&av[0]);
}

QOR_CALLS_PLUGIN t_dictionary* object_dictionary_fromnewargs(t_object* patcher, t_class* c, long ac, t_atom* av, long flags,
                                            long* made)
{
    if (!c)
        return nullptr;
    if (!av)
        ac = 0;
    bool made_here = false;
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (d) {
        dictionary_copyunique_defaults(d, c);
        --ac;
        ++av;
    } else if (patcher) {
        auto* overridden = static_cast<t_object*>(object_method(patcher, csyms().getoverriddenprototype, c));
        if (overridden) {
            d = static_cast<t_dictionary*>(object_clone(overridden));
        } else {
            d = class_cloneprototype(c);
            if (d)
                dictionary_appendobject_flags(d, syms().pound_P, patcher, OBJ_FLAG_REF);
        }
        made_here = d != nullptr;
    } else {
        d = class_cloneprototype(c);
        made_here = d != nullptr;
    }
    if (!d)
        return nullptr;
    if (ac > 0) {
        if (t_messlist* m = class_fastmess(c, syms().stdargs); m && m->m_fun) {
            const bool all = (c->c_flags & CLASS_FLAG_DO_NOT_PARSE_ATTR_ARGS) || (flags & OBJECT_NEW_FLAG_ALLPOSITIONAL);
            const long n = all ? ac : attr_args_offset(static_cast<t_int32>(ac), av);
            fn_cast<stdargs_fn>(m->m_fun)(d, c->c_sym, n, av);
        }
        attr_args_dictionary(d, qor::clamp_count16(ac), av);
    }
    if (made_here && made)
        *made = 1;
    return d;
}

QOR_END_C
