// See the header. A class lists its items through "locked_contextmenu"
// (object, long* count, t_symbol** items): it appends its item symbols and
// sets the count. When one of them is chosen the same method is called again
// with a pointer to the chosen entry number, counted over all items from 1,
// and the same array position.
#include "jpatcherlib/patcher/jbox_contextmenu.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "parameter/param_hub_host.h"

#include <atomic>
#include <cstring>

#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

std::atomic<t_jbox_contextmenu_showfn> s_show {nullptr};

using menu_fn = void (*)(t_object*, long*, t_symbol**);

// The object whose class lists the items: the box's own class when it has
// "locked_contextmenu", else the object the box holds.
t_object* lister_of(t_jbox* b, method* fn)
{
    static t_symbol* const s_locked = gensym("locked_contextmenu");
    *fn = nullptr;
    if (!b)
        return nullptr;
    if (method m = zgetfn(&b->b_ob, s_locked)) {
        *fn = m;
        return &b->b_ob;
    }
    if (b->b_object && b->b_object != &b->b_ob)
        if (method m = zgetfn(b->b_object, s_locked)) {
            *fn = m;
            return b->b_object;
        }
    return nullptr;
}

// The object that answers as a parameter: the one the box holds, else the box.
t_object* parameter_of(t_jbox* b)
{
    return b->b_object ? b->b_object : &b->b_ob;
}

}  // namespace

QOR_BEGIN_C

void jbox_setcontextmenushow(t_jbox_contextmenu_showfn fn)
{
    s_show.store(fn);
}

QOR_CALLS_PLUGIN long jbox_contextmenu_items(t_jbox* b, t_symbol** items, char* ticks, long* paramcount)
{
    if (paramcount)
        *paramcount = 0;
    if (!b || !items)
        return 0;
    if (ticks)
        std::memset(ticks, 0, JBOX_CONTEXTMENU_MAXITEMS);
    // an automated parameter's host items come first (none without a host device)
    long params = 0;
    t_object* param = parameter_of(b);
    if (object_attr_getlong(param, gensym("parameter_enable"))) {
        params = JBOX_CONTEXTMENU_MAXITEMS;
        char hostticks[JBOX_CONTEXTMENU_MAXITEMS] = {};
        object_parameter_getcontextmenuitems(param, &params, items, nullptr, hostticks);
        if (params < 0 || params > JBOX_CONTEXTMENU_MAXITEMS)
            params = 0;
        for (long i = 0; i < params; ++i)
            if (!items[i])
                items[i] = gensym("");
        if (ticks)
            std::memcpy(ticks, hostticks, static_cast<size_t>(params));
    }
    method fn = nullptr;
    t_object* lister = lister_of(b, &fn);
    long own = 0;
    if (lister) {
        qor::fn_cast<menu_fn>(fn)(lister, &own, items + params);
        // a class that claims more than the room it was given is held to it
        if (own < 0)
            own = 0;
        if (own > JBOX_CONTEXTMENU_MAXITEMS - params)
            own = JBOX_CONTEXTMENU_MAXITEMS - params;
        for (long i = 0; i < own; ++i)
            if (!items[params + i])
                items[params + i] = gensym("");
    }
    if (paramcount)
        *paramcount = params;
    return params + own;
}

QOR_CALLS_PLUGIN void jbox_contextmenu_choose(t_jbox* b, t_symbol** items, long count, long paramcount, long chosen)
{
    if (!b || !items || chosen < 1 || chosen > count)
        return;
    if (items[chosen - 1] == gensym("---"))
        return;
    if (chosen <= paramcount) {
        object_parameter_contextaction(parameter_of(b), chosen - 1);   // the host's item, from 0
        return;
    }
    method fn = nullptr;
    if (t_object* lister = lister_of(b, &fn)) {
        long entry = chosen;
        qor::fn_cast<menu_fn>(fn)(lister, &entry, items + paramcount);
    }
}

long jbox_boxcontextmenu(t_jbox* b, t_object* view)
{
    t_symbol* items[JBOX_CONTEXTMENU_MAXITEMS] = {};
    char ticks[JBOX_CONTEXTMENU_MAXITEMS] = {};
    long paramcount = 0;
    const long count = jbox_contextmenu_items(b, items, ticks, &paramcount);
    if (count <= 0)
        return 0;
    const t_jbox_contextmenu_showfn show = s_show.load();
    if (!show)
        return 0;   // no interface library: nothing was shown
    const long chosen = show(b, view, count, items, ticks);
    jbox_contextmenu_choose(b, items, count, paramcount, chosen);
    return count;
}

t_atom_long jbox_boxcontextmenu_m(t_object* box, t_object* view, t_pt, long)
{
    auto* b = reinterpret_cast<t_jbox*>(box);
    // the box's own menu belongs to locked views; an unlocked view edits
    static t_symbol* const s_locked = gensym("locked");
    if (view && !object_attr_getlong(view, s_locked))
        return 0;
    return jbox_boxcontextmenu(b, view);
}

QOR_END_C
