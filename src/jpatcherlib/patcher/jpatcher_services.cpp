// Smaller services of the patcher: the signal chain that runs it (its own,
// else its holder's patcher's, else its creation parent's) and the processor
// load asked of that chain; per-patcher overridden prototypes and prototype
// files; the one coalesced request for a mixer owner; and the forwarding
// messages "dumpboxes" and "notifypreview". The chain, the defaults object
// and the mixer engine are components of their own: only the messages sent
// to them are fixed here. Main thread.
#include "jpatcherlib/patcher/jpatcher_services.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/files/path_internal.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "parameter/param_class.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

std::vector<t_jpatcher*> subpatchers_of(t_object* o)
{
    std::vector<t_jpatcher*> out;
    for (long i = 0; i < 1024; ++i) {
        long index = i;
        t_object* sub = object_subpatcher(o, &index, nullptr);
        if (!sub || !jpatcher_is_patcher(sub))
            break;
        out.push_back(reinterpret_cast<t_jpatcher*>(sub));
    }
    return out;
}

void notifypreview_tree(t_jpatcher* p, void* data, int depth)
{
    if (!p || depth > 64)
        return;
    for (void* b : jpatcher_list_items(p->p_boxes)) {
        t_object* o = jbox_getobject(static_cast<t_jbox*>(b));
        if (!o)
            continue;
        if (zgetfn(o, gensym("notifypreview")))
            object_method(o, gensym("notifypreview"), data);
        for (t_jpatcher* sub : subpatchers_of(o))
            notifypreview_tree(sub, data, depth + 1);
    }
}

t_jpatcher* find_named_sub(t_jpatcher* p, t_symbol* filename, int depth)
{
    if (!p || depth > 64)
        return nullptr;
    for (void* b : jpatcher_list_items(p->p_boxes)) {
        t_object* o = jbox_getobject(static_cast<t_jbox*>(b));
        if (!o)
            continue;
        for (t_jpatcher* sub : subpatchers_of(o)) {
            if (sub->p_filename == filename)
                return sub;
            if (t_jpatcher* found = find_named_sub(sub, filename, depth + 1))
                return found;
        }
    }
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

// The mixer owner, made at most once for the outermost patcher (see the header).
void jpatcher_domakemixerpatcherowner(t_jpatcher* p)
{
    if (!p)
        return;
    t_object* engine = static_cast<t_object*>(gensym("##mixerengineinstance##")->s_thing);
    if (!engine)
        return;
    t_jpatcher* top = jpatcher_gettoppatcher(p);
    if (!top)
        return;
    t_object* owner = nullptr;
    if (object_obex_lookup(top, gensym("##mixerpatcherowner##"), &owner) == QOR_ERR_NONE && owner)
        return;
    t_atom av[2];
    atom_setobj(av, engine);
    atom_setobj(av + 1, top);
    if (t_object* made = static_cast<t_object*>(object_new_typed(ps_nobox, gensym("mixerpatcherowner"), 2, av)))
        object_obex_store(top, gensym("##mixerpatcherowner##"), made);
}

QOR_END_C

namespace {

}  // namespace

QOR_BEGIN_C

// Messages of the patcher class.
void jpatcher_setdspchain_m(t_jpatcher* p, t_object* chain)
{
    jpatcher_setdspchain(p, chain);
}

// "getdspchain"(out chain): the chain is written where the caller points (none
// when the patcher has none); it is also the method's result, for callers
// that read that.
t_object* jpatcher_getdspchain_m(t_jpatcher* p, t_object** out)
{
    t_object* chain = jpatcher_getdspchain(p);
    if (out)
        *out = chain;
    return chain;
}

void* jpatcher_signal_getcpuusage_m(t_jpatcher* p, void* a, void* b)
{
    t_object* chain = jpatcher_getdspchain(p);
    return chain ? object_method(chain, gensym("getcpuusage_forpatcher"), p, a, b) : nullptr;
}

// "gethub" (create): the patcher's parameter collection, made when asked to.
t_object* jpatcher_gethub_m(t_jpatcher* p, long create)
{
    return p ? parameter_get_hub_for_patcher(&p->p_ob, create) : nullptr;
}

// Object creation asks with the class being made and takes the answer as the
// method's result (a second out-argument would be written where the caller
// passed nothing).
void* jpatcher_getoverriddenprototype_m(t_jpatcher* p, t_class* c)
{
    t_symbol* name = c ? class_nameget(c) : nullptr;
    return name ? jpatcher_getoverriddenprototype(p, name) : nullptr;
}

void jpatcher_makemixerpatcherowner_m(t_jpatcher* p)
{
    jpatcher_makemixerpatcherowner(p);
}

void jpatcher_dumpboxes_m(t_jpatcher* p)
{
    for (void* b : jpatcher_list_items(p->p_boxes))
        object_method(b, gensym("dump"));
}

void jpatcher_notifypreview_m(t_jpatcher* p, void* data)
{
    notifypreview_tree(p, data, 0);
}

// The messages under their own names, for plug-ins; nothing for a null patcher.
void* jpatcher_signal_getcpuusage(t_jpatcher* p, void* a, void* b)
{
    return p ? jpatcher_signal_getcpuusage_m(p, a, b) : nullptr;
}

t_object* jpatcher_gethub(t_jpatcher* p, long create)
{
    return jpatcher_gethub_m(p, create);
}

void jpatcher_dumpboxes(t_jpatcher* p)
{
    if (p)
        jpatcher_dumpboxes_m(p);
}

void jpatcher_notifypreview(t_jpatcher* p, void* data)
{
    if (p)
        jpatcher_notifypreview_m(p, data);
}


void jpatcher_setdspchain(t_jpatcher* p, t_object* chain)
{
    if (!p || p->p_dspchain == chain)
        return;
    if (t_object* old = p->p_dspchain)
        object_method(old, gensym("derefpatcher"), p);
    p->p_dspchain = chain;
    if (chain)
        object_method(chain, gensym("refpatcher"), p);
}

t_object* jpatcher_getdspchain(t_jpatcher* p)
{
    for (int depth = 0; p && depth < 256; ++depth) {
        if (p->p_dspchain)
            return p->p_dspchain;
        if (p->p_box) {
            t_jpatcher* up = reinterpret_cast<t_jbox*>(p->p_box)->b_patcher;
            if (!up)
                return nullptr;
            p = up;
            continue;
        }
        if (gensym("__poly~__")->s_thing || gensym("__pfft~__")->s_thing)
            return nullptr;
        if (p->p_assoc && object_attr_getlong(p->p_assoc, gensym("ownsdspchain")))
            return nullptr;
        t_object* parent = p->p_creationpatcher;
        p = parent && jpatcher_is_patcher(parent) ? reinterpret_cast<t_jpatcher*>(parent) : nullptr;
    }
    return nullptr;
}

t_dictionary* jpatcher_getoverriddenprototype(t_jpatcher* p, t_symbol* name)
{
    if (!p || !name)
        return nullptr;
    t_object* defaults = nullptr;
    if (object_obex_lookup(p, gensym("defaults"), &defaults) != QOR_ERR_NONE || !defaults)
        return nullptr;
    t_object* table = nullptr;
    if (object_obex_lookup(p, gensym("overriddenprototypes"), &table) != QOR_ERR_NONE || !table) {
        t_hashtab* h = hashtab_new(0);
        if (!h)
            return nullptr;
        hashtab_readonly(h, 1);
        hashtab_flags(h, OBJ_FLAG_REF);
        object_obex_store(p, gensym("overriddenprototypes"), reinterpret_cast<t_object*>(h));
        table = reinterpret_cast<t_object*>(h);
    }
    auto* h = reinterpret_cast<t_hashtab*>(table);
    t_object* found = nullptr;
    if (hashtab_lookup(h, name, &found) == QOR_ERR_NONE && found)
        return reinterpret_cast<t_dictionary*>(found);
    auto* d = static_cast<t_dictionary*>(object_method(defaults, gensym("createoverridenprototype"), name));
    if (!d)
        return nullptr;
    dictionary_appendobject(d, ps_poundP, &p->p_ob);
    hashtab_store(h, name, reinterpret_cast<t_object*>(d));
    return d;
}

short jpatcher_writeprototype(t_jpatcher* p, t_jbox* box, void* preview, const char* filename, short path)
{
    (void)preview;   // this build writes no preview image
    if (!p || !box || !filename)
        return -1;
    t_dictionary* d = dictionary_new();
    if (!d)
        return -1;
    jpatcher_appendboxestodictionary(p, d, 1, &box);
    t_jsonwriter* w = jsonwriter_new();
    t_handle text = nullptr;
    short err = -1;
    if (w && jsonwriter_writedictionary(w, d) == QOR_ERR_NONE && jsonwriter_getoutput(w, &text) == QOR_ERR_NONE &&
        text) {
        char name[MAX_PATH_CHARS];
        snprintf(name, sizeof name, "%s.qorproto", filename);
        // written whole over any older prototype of that name
        err = path_writetextfileatomic(path, name, text, TEXT_LB_NATIVE);
        if (err)
            object_error(&p->p_ob, "%s: could not write the prototype: %s", name, path_lasterrortext());
    }
    if (w)
        object_free(w);
    object_free(d);
    return err;
}

void jpatcher_makemixerpatcherowner(t_jpatcher* p)
{
    if (!p)
        return;
    t_object* q = nullptr;
    if (object_obex_lookup(p, gensym("##mixerownerqelem##"), &q) != QOR_ERR_NONE || !q) {
        q = reinterpret_cast<t_object*>(qelem_new(p, as_method(jpatcher_domakemixerpatcherowner)));
        if (!q)
            return;
        object_obex_storeflags(p, gensym("##mixerownerqelem##"), q, OBJ_FLAG_DATA);   // not an object: freed below
    }
    qelem_set(reinterpret_cast<t_qelem*>(q));
}

// The deferred mixer-owner request goes with its patcher.
void jpatcher_freemixerrequest(t_jpatcher* p)
{
    t_object* q = nullptr;
    if (!p || object_obex_lookup(p, gensym("##mixerownerqelem##"), &q) != QOR_ERR_NONE || !q)
        return;
    object_obex_storeflags(p, gensym("##mixerownerqelem##"), nullptr, OBJ_FLAG_DATA);
    qelem_free(reinterpret_cast<t_qelem*>(q));
}

t_jpatcher* jpatcher_findnamedsubpatcher(t_jpatcher* p, t_symbol* filename, void*)
{
    return filename ? find_named_sub(p, filename, 0) : nullptr;
}

long jpatcher_findnamedpatcher(void* item, void* name)
{
    auto* o = static_cast<t_object*>(item);
    return o && name && jpatcher_is_patcher(o) && reinterpret_cast<t_jpatcher*>(o)->p_name == name ? 1 : 0;
}

long jpatcher_findnamedextern(void* item, void* name)
{
    auto* o = static_cast<t_object*>(item);
    return o && name && object_classname(o) == name ? 1 : 0;
}

QOR_END_C
