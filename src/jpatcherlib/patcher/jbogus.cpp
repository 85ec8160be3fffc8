// Placeholder boxes: "jbogus", the bare object an object box holds when its
// text names no class, and "juibogus", the interface box made in place of an
// interface box whose class does not exist. Both swallow every message, grow
// inlets and outlets as cords need them, and keep what the patch said about
// them so that writing the box back loses nothing.
//
// Main thread. Cord numbers come from files: a placeholder grows at most
// kMostLets inlets or outlets, a larger number is refused.
#include "jpatcherlib/patcher/jbogus.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "core/files/nametab_internal.h"

#include <cstring>

namespace {

constexpr long kMostLets = 4096;
// Help names are written into the caller's buffer of this many bytes.
constexpr size_t kHelpNameSize = 256;

// The placeholder colour, one for all patchers.
t_jrgba s_jpatcher_boguscolor {0.73, 0.62, 0.52, 0.35};

void copy_name(char* out, const char* name)
{
    std::strncpy(out, name, kHelpNameSize - 1);
    out[kHelpNameSize - 1] = 0;
}

t_class* s_jbogus_class = nullptr;
t_class* s_juibogus_class = nullptr;

struct t_juibogus {
    t_jbox b;
    t_symbol* realclass;
    t_dictionary* saved;   // the box dictionary as given, "#P" left out
};

t_symbol* sym_realclass()
{
    static t_symbol* s = QOR_CSYM(realclass);
    return s;
}

void swallow(void*) {}
void swallow_long(void*, t_atom_long) {}
void swallow_float(void*, double) {}
void swallow_gimme(void*, t_symbol*, long, t_atom*) {}

void add_swallowers(t_class* c)
{
    qor::add_messages(c, {
        {"bang", as_method(swallow), {}},
        {"int", as_method(swallow_long), {A_LONG}},
        {"float", as_method(swallow_float), {A_FLOAT}},
        {"list", as_method(swallow_gimme), {A_GIMME}},
        {"anything", as_method(swallow_gimme), {A_GIMME}},
    });
}

void* juibogus_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_juibogus*>(object_alloc(s_juibogus_class));
    if (!x)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    if (jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH | 8, 1, &a) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->b.b_bogus = 1;
    x->realclass = ps_empty;
    dictionary_getsym(d, sym_realclass(), &x->realclass);
    x->saved = static_cast<t_dictionary*>(object_clone(d));
    if (x->saved) {
        dictionary_deleteentry(x->saved, ps_poundP);
        dictionary_deleteentry(x->saved, sym_realclass());
    }
    jbox_ready(&x->b);
    return x;
}

void juibogus_free(t_juibogus* x)
{
    jbox_free(&x->b);
    if (x->saved)
        object_free(x->saved);
    x->saved = nullptr;
}

t_symbol* juibogus_postname(t_juibogus* x)
{
    return x->realclass;
}

// Writes the entry back as it was read, with the box's current rectangle and id.
void juibogus_appendtodictionary(t_juibogus* x, t_dictionary* d)
{
    if (!d)
        return;
    if (x->saved)
        dictionary_copyunique(d, x->saved);
    dictionary_deleteentry(d, ps_qorclass);
    dictionary_appendsym(d, ps_qorclass, x->realclass);
    dictionary_deleteentry(d, ps_patching_rect);
    dictionary_appendtrect(d, ps_patching_rect, x->b.b_patching_rect);
    dictionary_deleteentry(d, ps_id);
    dictionary_appendsym(d, ps_id, x->b.b_id);
}

// "helpname" of an interface placeholder: the class that could not be made.
void juibogus_helpname(t_juibogus* x, char* out)
{
    if (out)
        copy_name(out, x->realclass && x->realclass->s_name[0] ? x->realclass->s_name : "juibogus");
}

// A click on a placeholder does nothing (answered as the view asks: a word).
t_atom_long juibogus_mousedown(t_object*, t_object*, t_pt, long)
{
    return 0;
}

void* jbogus_new_m()
{
    return jbogus_new();
}

}  // namespace

QOR_BEGIN_C

t_object* jbogus_new(void)
{
    return s_jbogus_class ? static_cast<t_object*>(object_alloc(s_jbogus_class)) : nullptr;
}

void* jbogus_makeinlet(t_jbox* b, long n)
{
    if (!b || n < 0 || n >= kMostLets)
        return nullptr;
    t_object* o = jbox_getobject(b);
    while (jbox_numinlets(b) <= n) {
        const long before = jbox_numinlets(b);
        inlet_append(o, o, nullptr, nullptr);
        jbox_io(b);
        if (jbox_numinlets(b) == before)
            return nullptr;
    }
    return jbox_getinlet(b, n);
}

void* jbogus_makeoutlet(t_jbox* b, long n)
{
    if (!b || n < 0 || n >= kMostLets)
        return nullptr;
    t_object* o = jbox_getobject(b);
    while (jbox_numoutlets(b) <= n) {
        const long before = jbox_numoutlets(b);
        outlet_append(o, nullptr, nullptr);
        jbox_io(b);
        if (jbox_numoutlets(b) == before)
            return nullptr;
    }
    return jbox_getoutlet(b, n);
}

void jbogus_helpname(t_object* x, char* out)
{
    if (!out)
        return;
    t_object* box = nullptr;
    object_obex_lookup(x, ps_poundB, &box);
    auto* b = reinterpret_cast<t_jbox*>(box);
    t_atom first;
    if (!b || !b->b_text || atombuf_firstatom(b->b_text, &first) != 0 || atom_gettype(&first) != A_SYM) {
        copy_name(out, "jbogus");
        return;
    }
    // the help of the object the box asked for (its registered help name when it has one)
    t_symbol* word = atom_getsym(&first);
    char registered[1024];
    copy_name(out, nametab_helpname(registered, word) && registered[0] ? registered : word->s_name);
}

void jpatcher_get_boguscolor(t_jpatcher*, t_jrgba* c)
{
    if (c)
        *c = s_jpatcher_boguscolor;
}

void jpatcher_set_boguscolor(const t_jrgba* c)
{
    if (c)
        s_jpatcher_boguscolor = *c;
}

void jbox_get_boguscolor(t_jbox* b, t_jrgba* c)
{
    jpatcher_get_boguscolor(b ? reinterpret_cast<t_jpatcher*>(b->b_patcher) : nullptr, c);
}

t_symbol* juibogus_getrealclass(t_jbox* b)
{
    return b && s_juibogus_class && object_class(b) == s_juibogus_class ? reinterpret_cast<t_juibogus*>(b)->realclass
                                                                         : nullptr;
}

t_dictionary* juibogus_getdictionary(t_jbox* b)
{
    return b && s_juibogus_class && object_class(b) == s_juibogus_class ? reinterpret_cast<t_juibogus*>(b)->saved
                                                                         : nullptr;
}

void jbogus_initclass(void)
{
    if (s_jbogus_class)
        return;
    t_class* c = class_new("jbogus", as_method(jbogus_new_m), nullptr, sizeof(t_object), nullptr, 0);
    c->c_noinlet = 1;
    add_swallowers(c);
    qor::add_messages(c, {
        {"helpname", as_method(jbogus_helpname), {A_CANT}},
    });
    class_register(ps_box, c);
    s_jbogus_class = c;

    c = class_new("juibogus", as_method(juibogus_new), as_method(juibogus_free), sizeof(t_juibogus), nullptr,
                  A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    c->c_noinlet = 1;
    jbox_initclass(c, 0);
    add_swallowers(c);
    qor::add_messages(c, {
        {"postname", as_method(juibogus_postname), {A_CANT}},
        {"appendtodictionary", as_method(juibogus_appendtodictionary), {A_CANT}},
        {"helpname", as_method(juibogus_helpname), {A_CANT}},
        {"mousedown", as_method(juibogus_mousedown), {A_CANT}},
    });
    t_object* attr = attr_offset_new("realclass", QOR_CSYM(symbol), 0, nullptr, nullptr, offsetof(t_juibogus, realclass));
    if (attr)
        class_addattr(c, attr);
    class_register(ps_box, c);
    s_juibogus_class = c;
}

QOR_END_C
