// What module mode asks of the patcher model: the inlet or outlet box of a
// given number inside a held patcher (as iteration callbacks), and the boxes
// joined to one box through its cords. Main thread.
#include "jpatcherlib/patcher/module_ports.h"

#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"

namespace {

// 1 when the item (a box, or the object a box holds) is a port of that class
// whose number ("getindex", counted from 1) is n + 1.
QOR_CALLS_PLUGIN long is_nth_port(void* data, t_object* item, const char* cls)
{
    if (!data || !item)
        return 0;
    t_object* o = jbox_isbox(item) ? jbox_get_object(item) : item;
    if (!o || object_classname(o) != gensym(cls))
        return 0;
    const long n = *static_cast<long*>(data);
    auto getindex = zgetfn(o, gensym("getindex"));
    if (!getindex)
        return 0;
    return qor::fn_cast<long (*)(t_object*)>(getindex)(o) == n + 1 ? 1 : 0;
}

}  // namespace

QOR_BEGIN_C

long jpatcher_findnthinlet(void* n, t_object* item)
{
    return is_nth_port(n, item, "inlet");
}

long jpatcher_findnthoutlet(void* n, t_object* item)
{
    return is_nth_port(n, item, "outlet");
}

t_linklist* jpatcher_getconnectedobjects(t_jpatcher* p, t_jbox* box, long index, long outgoing)
{
    t_linklist* list = linklist_new();
    if (!list || !p || !box)
        return list;
    linklist_flags(list, OBJ_FLAG_REF);   // the caller frees the list, never its boxes
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        t_jbox* other = nullptr;
        if (outgoing && l->box1 == box && (index < 0 || l->outletnum == index))
            other = l->box2;
        else if (!outgoing && l->box2 == box && (index < 0 || l->inletnum == index))
            other = l->box1;
        if (other && linklist_objptr2index(list, other) < 0)
            linklist_append(list, other);
    }
    return list;
}

QOR_END_C
