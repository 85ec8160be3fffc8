// Table access for expressions and plug-ins: asks the "tabledata" object bound
// to a name for its data handle ("gettabhandle") and entry count ("getsize"),
// and tells it about changes with the notification "modified".
#include "internals/table.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "core/object/prelude.h"


namespace {

t_object* table_object(t_symbol* name)
{
    if (!name)
        return nullptr;
    auto* o = static_cast<t_object*>(name->s_thing);
    if (!o || !object_classname_compare(o, QOR_CSYM(tabledata)))
        return nullptr;
    return o;
}

}  // namespace

short table_get(t_symbol* name, t_int64*** handle, long* size)
{
    t_object* o = table_object(name);
    if (!o || !handle || !size)
        return -1;
    t_int64** h = nullptr;
    long n = 0;
    object_method(o, gensym("gettabhandle"), &h);
    object_method(o, QOR_CSYM(getsize), &n);
    if (!h || !*h || n < 0)
        n = 0;
    *handle = h;
    *size = n;
    return 0;
}

short table_dirty(t_symbol* name)
{
    t_object* o = table_object(name);
    if (!o)
        return -1;
    object_notify(o, QOR_CSYM(modified), nullptr);
    return 0;
}
