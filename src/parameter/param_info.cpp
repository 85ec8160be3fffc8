// Parameter settings by info code, the change notices a companion sends its
// owner, and the parameter path: the box ids from the top-level patcher down
// to the owner's box.
#include <cstdio>
#include <cstring>
#include <string>

#include "parameter/param_info.h"
#include "parameter/param_class.h"
#include "qor/qor_parameter.h"

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

t_symbol* sym(const char* s)
{
    return gensym(s);
}

bool named(t_symbol* s)
{
    return s && s != gensym("");
}

}   // namespace

QOR_BEGIN_C

t_object* parameter_jpatcher_get_box(t_object* patcher, long* flag)
{
    if (flag)
        *flag = 0;
    if (!patcher)
        return nullptr;
    if (t_object* box = jpatcher_get_box(patcher))
        return box;
    auto* assoc = static_cast<t_object*>(object_method(patcher, sym("getassoc")));
    if (!assoc)
        return nullptr;
    t_object* box = nullptr;
    object_obex_lookup(assoc, sym("#B"), &box);
    if (box && flag)
        *flag = 1;
    return box;
}

t_symbol* object_parameter_path(t_object* owner)
{
    std::string path;
    t_object* box = nullptr;
    if (!owner || object_obex_lookup(owner, sym("#B"), &box) != 0 || !box)
        return gensym("");
    t_symbol* id = jbox_get_id(box);
    if (named(id))
        path = id->s_name;
    t_object* patcher = nullptr;
    object_obex_lookup(owner, sym("#P"), &patcher);
    for (int depth = 0; patcher && depth < 1024; ++depth) {
        long viaAssoc = 0;
        t_object* holder = parameter_jpatcher_get_box(patcher, &viaAssoc);
        if (!holder)
            break;
        std::string next;
        t_symbol* hid = jbox_get_id(holder);
        if (named(hid)) {
            if (viaAssoc) {
                if (t_object* o = jbox_get_object(holder)) {
                    long index = 0;
                    if (method m = zgetfn(o, sym("getindex")))
                        index = static_cast<long>(reinterpret_cast<t_ptr_int>(
                            reinterpret_cast<void* (*)(t_object*, t_object*)>(reinterpret_cast<void*>(m))(o, patcher)));
                    next = index >= 1 ? std::string(hid->s_name) + "." + std::to_string(index) + "::" + path
                                      : std::string(hid->s_name) + "::" + path;
                }
            } else {
                next = std::string(hid->s_name) + "::" + path;
            }
        }
        if (next.empty()) {
            object_error(owner, "error constructing path for parameter object");
            break;
        }
        path = next;
        patcher = jpatcher_get_parentpatcher(patcher);
    }
    if (path.size() > 2047)
        path.resize(2047);
    return gensym(path.c_str());
}

QOR_END_C
