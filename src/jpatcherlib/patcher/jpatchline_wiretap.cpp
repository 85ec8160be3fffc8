// A patch cord's watchpoint: the cord remembers the id and flags last asked
// for and owns the watchpoint made from them while it is connected. The
// remembered values carry the watchpoint across an unplug and plug-in (the
// cord's box changed object): the watchpoint moves onto the new connection
// and keeps its number. Main thread only. Few cords have a watchpoint, so
// what one remembers lives in a table beside the cords (an entry only while
// any of it is set), not in every cord's record.
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include "core/object/attr_decl.h"
#include "core/object/ptrmap.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "qor/qor.h"

#include <atomic>
#include <mutex>

namespace {

using qor::add_attr;
using qor::as_method;

void notice(t_jpatchline* l, t_symbol* s)
{
    if (l->patcher)
        jpatcher_linenotify(l->patcher, &l->l_ob, s);
}

// What a cord remembers of its watchpoint: the id and flags last asked for,
// and the watchpoint made from them while it is connected.
struct Watch {
    t_atom_long id;
    t_atom_long flags;
    t_object* wiretap;
};

// Cords are freed on any thread (the table is asked then): it locks.
struct Watches {
    std::mutex lock;
    qor::PtrMap<Watch> map;
    std::atomic<size_t> count {0};   // entries: none, no lock taken
};

Watches& watches()
{
    static auto* w = new Watches;   // lives for the process: cords go until the end
    return *w;
}

Watch watch_of(t_jpatchline* l)
{
    Watches& w = watches();
    if (w.count.load(std::memory_order_acquire) == 0)
        return {};
    std::lock_guard<std::mutex> hold(w.lock);
    const Watch* found = w.map.find(l);
    return found ? *found : Watch {};
}

// Keeps what the cord remembers (its entry goes when nothing is set).
void watch_set(t_jpatchline* l, const Watch& now)
{
    Watches& w = watches();
    bool kept = true;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        if (now.id == 0 && now.flags == 0 && !now.wiretap)
            w.map.erase(l);
        else
            kept = w.map.put(l, now) >= 0;
        w.count.store(w.map.size(), std::memory_order_release);
    }
    if (!kept)
        object_error(&l->l_ob, "out of memory: the cord's watchpoint is not kept");
}

void watch_forget(t_jpatchline* l)
{
    Watches& w = watches();
    if (w.count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> hold(w.lock);
    w.map.erase(l);
    w.count.store(w.map.size(), std::memory_order_release);
}

t_wiretap* tap(t_jpatchline* l)
{
    return reinterpret_cast<t_wiretap*>(watch_of(l).wiretap);
}

void drop_wiretap(t_jpatchline* l)
{
    Watch w = watch_of(l);
    auto* wt = reinterpret_cast<t_wiretap*>(w.wiretap);
    if (!wt)
        return;
    w.wiretap = nullptr;
    watch_set(l, w);
    object_detach_byptr(l, wt);
    wiretap_remove(wt);
    object_free(wt);
}

t_errorcode get_info(t_jpatchline* l, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != QOR_ERR_NONE || !*av)
        return QOR_ERR_GENERIC;
    const Watch w = watch_of(l);
    atom_setlong(*av, w.wiretap ? wiretap_get_id(w.wiretap) : w.id);
    atom_setlong(*av + 1, w.wiretap ? wiretap_get_flags(w.wiretap) : w.flags);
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
    Watch w = watch_of(l);
    if (w.wiretap)
        wiretap_setflags(reinterpret_cast<t_wiretap*>(w.wiretap), 0);
    w.flags = 0;
    watch_set(l, w);
    jpatchline_notifychanged(l);
}

t_errorcode m_notify(t_jpatchline* l, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    if (msg == gensym("attr_modified") && data && sender && sender == watch_of(l).wiretap) {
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
    Watch w = watch_of(l);
    w.id = id;
    w.flags = flags;
    watch_set(l, w);
    if (auto* wt = reinterpret_cast<t_wiretap*>(w.wiretap)) {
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
    w.wiretap = &wt->ob;
    w.id = wt->id;
    watch_set(l, w);
    object_attach_byptr_register(l, wt, gensym("nobox"));
    notice(l, gensym("addwiretap"));
}

void jpatchline_removewiretap(t_jpatchline* l)
{
    if (!l)
        return;
    Watch w = watch_of(l);
    w.flags = 0;
    w.id = 0;
    watch_set(l, w);
    drop_wiretap(l);
    notice(l, gensym("removewiretap"));
}

void jpatchline_wiretap_plugged(t_jpatchline* l)
{
    const Watch w = watch_of(l);
    if (auto* wt = reinterpret_cast<t_wiretap*>(w.wiretap))
        wiretap_rebind(wt, l->outlet, l->inlet, jbox_getobject(l->box1), jbox_getobject(l->box2));
    else if (w.flags != 0)
        jpatchline_addwiretap(l, w.id, w.flags);
}

void jpatchline_wiretap_unplugging(t_jpatchline* l)
{
    wiretap_remove(tap(l));
}

void jpatchline_wiretap_free(t_jpatchline* l)
{
    drop_wiretap(l);
    watch_forget(l);   // a cord made later at this address remembers nothing
}

t_object* jpatchline_getwiretap(t_jpatchline* l)
{
    return l ? watch_of(l).wiretap : nullptr;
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
    t_object* wt = d ? watch_of(l).wiretap : nullptr;
    if (!wt)
        return;
    dictionary_appendlong(d, gensym("watchpoint_id"), wiretap_get_id(wt));
    dictionary_appendlong(d, gensym("watchpoint_flags"), wiretap_get_flags(wt));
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
