// The distinct files a patcher tree is made of: patchers with a file of their
// own (one per file name) and objects whose class was loaded from a file (one
// per class name), and among those the plug-ins of other makers. The lists
// reference their items; the caller frees the list, never the items.
// Main thread.
#include "jpatcherlib/patcher/jpatcher_uniquelist.h"

#include "core/files/classproperty.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "qor/qor_class.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_patcherwalk.h"

namespace {

bool has_file(t_jpatcher* p)
{
    t_symbol* path = jpatcher_getfilepath(p);
    return path && path->s_name[0];
}

bool holds_same(t_linklist* list, bool (*same)(t_object*, t_object*), t_object* o)
{
    for (void* item : jpatcher_list_items(list))
        if (same(static_cast<t_object*>(item), o))
            return true;
    return false;
}

bool same_name(t_object* a, t_object* b)
{
    return jpatcher_is_patcher(a) && reinterpret_cast<t_jpatcher*>(a)->p_name == reinterpret_cast<t_jpatcher*>(b)->p_name;
}

bool same_filename(t_object* a, t_object* b)
{
    return jpatcher_is_patcher(a) &&
           reinterpret_cast<t_jpatcher*>(a)->p_filename == reinterpret_cast<t_jpatcher*>(b)->p_filename;
}

bool same_class(t_object* a, t_object* b)
{
    return !jpatcher_is_patcher(a) && object_classname(a) == object_classname(b);
}

bool from_file(t_object* o)
{
    t_class* c = o ? object_class(o) : nullptr;
    return c && class_getpath(c);
}

void walk(t_linklist* list, t_jpatcher* p, int depth)
{
    if (!p || depth > 64)
        return;
    if (has_file(p) && !holds_same(list, same_name, &p->p_ob))
        linklist_append(list, &p->p_ob);
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        t_object* o = jbox_getobject(b);
        if (!o)
            continue;
        if (!jpatcher_is_patcher(o) && from_file(o) && !holds_same(list, same_class, o))
            linklist_append(list, o);
        for (long i = 0; i < 1024; ++i) {
            long index = i;
            t_object* sub = object_subpatcher(o, &index, nullptr);
            if (!sub || sub == &p->p_ob)
                break;
            if (jpatcher_is_patcher(sub))
                walk(list, reinterpret_cast<t_jpatcher*>(sub), depth + 1);
        }
    }
}

}  // namespace

QOR_BEGIN_C

void jpatcher_checkunique(t_linklist* list, t_jpatcher* p)
{
    if (!list || !p || !has_file(p) || holds_same(list, same_filename, &p->p_ob))
        return;
    linklist_append(list, &p->p_ob);
}

t_linklist* jpatcher_uniquelist(t_jpatcher* p)
{
    t_linklist* list = linklist_new();
    if (!list)
        return nullptr;
    linklist_flags(list, OBJ_FLAG_REF);
    walk(list, p, 0);
    return list;
}

void jpatcher_unique3rdpartyexternslist(t_linklist* list, t_object* o)
{
    if (!list || !from_file(o))
        return;
    t_class* c = object_class(o);
    t_symbol* yes = gensym("yes");
    if (class_getproperty(c, gensym("ybkfactoryexternal")) == yes ||
        class_getproperty(c, gensym("ybkexcludefromcollectives")) == yes)
        return;
    if (!holds_same(list, same_class, o))
        linklist_append(list, o);
}

QOR_END_C
