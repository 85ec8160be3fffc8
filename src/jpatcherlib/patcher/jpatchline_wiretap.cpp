// A patch cord's watchpoint: the cord remembers the id and flags last asked
// for and owns the watchpoint made from them while it is connected. The
// remembered values carry the watchpoint across an unplug and plug-in (the
// cord's box changed object): the watchpoint moves onto the new connection
// and keeps its number. Main thread only.
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include "core/object/attr_decl.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "qor/qor.h"

namespace {

using qor::add_attr;
using qor::as_method;

void notice(t_jpatchline* l, t_symbol* s)
{
    if (l->patcher)
        jpatcher_linenotify(l->patcher, &l->l_ob, s);
}

t_wiretap* tap(t_jpatchline* l)
{
    return reinterpret_cast<t_wiretap*>(l->wiretap);
}

void drop_wiretap(t_jpatchline* l)
{
    t_wiretap* wt = tap(l);
    if (!wt)
        return;
    l->wiretap = nullptr;
    object_detach_byptr(l, wt);
    wiretap_remove(wt);
    object_free(wt);
}

t_errorcode get_info(t_jpatchline* l, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != QOR_ERR_NONE || !*av)
        return QOR_ERR_GENERIC;
    atom_setlong(*av, l->wiretap ? wiretap_get_id(l->wiretap) : l->wiretapid);
    atom_setlong(*av + 1, l->wiretap ? wiretap_get_flags(l->wiretap) : l->wiretapflags);
    *ac = 2;
    return QOR_ERR_NONE;
}

t_errorcode set_info(t_jpatchline* l, t_object*, long ac, t_atom* av)
{
    if (ac < 2 || !av)
        return QOR_ERR_NONE;
    const t_atom_long id = atom_getlong(av), flags = atom_getlong(av + 1);
    if (id == 0 && flags == 0)
        jpatchline_removewiretap(l);
    else
        jpatchline_addwiretap(l, id, flags);
    return QOR_ERR_NONE;
}

void m_addwiretap(t_jpatchline* l, t_atom_long id, t_atom_long flags)
{
    jpatchline_addwiretap(l, id, flags);
}

void m_disablewiretap(t_jpatchline* l)
{
    if (t_wiretap* wt = tap(l))
        wiretap_setflags(wt, 0);
    l->wiretapflags = 0;
    jpatchline_notifychanged(l);
}

t_errorcode m_notify(t_jpatchline* l, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (msg == gensym("attr_modified") && data && sender && sender == l->wiretap) {
        auto* name = static_cast<t_symbol*>(object_method(data, gensym("getname")));
        if (name == gensym("lastmessage"))
            notice(l, gensym("watchpoint_gotmessage"));
    }
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void jpatchline_addwiretap(t_jpatchline* l, t_atom_long id, t_atom_long flags)
{
    if (!l)
        return;
    l->wiretapid = id;
    l->wiretapflags = flags;
    if (t_wiretap* wt = tap(l)) {
        wiretap_setflags(wt, static_cast<t_int32>(flags));
        jpatchline_notifychanged(l);
        return;
    }
    if (!l->outlet || !l->box1 || !l->box2)
        return;   // an unconnected cord gets its watchpoint when plugged in
    t_wiretap* wt = wiretap_new(l->outlet, jbox_getobject(l->box1), jbox_getobject(l->box2), l->inlet, l->patcher,
                                l, static_cast<long>(id), static_cast<t_int32>(flags));
    if (!wt)
        return;
    l->wiretap = &wt->ob;
    l->wiretapid = wt->id;
    object_attach_byptr_register(l, wt, gensym("nobox"));
    notice(l, gensym("addwiretap"));
}

void jpatchline_removewiretap(t_jpatchline* l)
{
    if (!l)
        return;
    l->wiretapflags = 0;
    l->wiretapid = 0;
    drop_wiretap(l);
    notice(l, gensym("removewiretap"));
}

void jpatchline_wiretap_plugged(t_jpatchline* l)
{
    if (t_wiretap* wt = tap(l))
        wiretap_rebind(wt, l->outlet, l->inlet, jbox_getobject(l->box1), jbox_getobject(l->box2));
    else if (l->wiretapflags != 0)
        jpatchline_addwiretap(l, l->wiretapid, l->wiretapflags);
}

void jpatchline_wiretap_unplugging(t_jpatchline* l)
{
    wiretap_remove(tap(l));
}

void jpatchline_wiretap_free(t_jpatchline* l)
{
    drop_wiretap(l);
}

void jpatchline_wiretap_read(t_jpatchline* l, t_dictionary* d)
{
    if (!d || !dictionary_hasentry(d, gensym("watchpoint_id")) || !dictionary_hasentry(d, gensym("watchpoint_flags")))
        return;
    t_atom_long id = 0, flags = 0;
    dictionary_getlong(d, gensym("watchpoint_id"), &id);
    dictionary_getlong(d, gensym("watchpoint_flags"), &flags);
    jpatchline_addwiretap(l, id, flags);
}

void jpatchline_wiretap_write(t_jpatchline* l, t_dictionary* d)
{
    if (!l->wiretap || !d)
        return;
    dictionary_appendlong(d, gensym("watchpoint_id"), wiretap_get_id(l->wiretap));
    dictionary_appendlong(d, gensym("watchpoint_flags"), wiretap_get_flags(l->wiretap));
}

void jpatchline_wiretap_addmethods(t_class* c)
{
    add_attr(c, "wiretap_info", "long", 0, get_info, set_info);
    qor::add_messages(c, {
        {"addwiretap", as_method(m_addwiretap), {A_CANT}},
        {"removewiretap", as_method(jpatchline_removewiretap), {A_CANT}},
        {"disablewiretap", as_method(m_disablewiretap), {A_CANT}},
        {"notify", as_method(m_notify), {A_CANT}},
    });
}

QOR_END_C
