// A stand-in for the outside "tabledata" class: a named array of integers
// answering "gettabhandle" and "getsize". One registration per test program.
#pragma once

#include <utility>
#include <vector>

#include "box_support.h"

namespace boxtest {

struct t_tab {
    t_object ob;
    t_int64* data;
    // Points to the data pointer inside the owning Table, not to the numbers, so a reader that
    // follows it sees the current pointer.
    t_int64** handle;
    long size;
    long notified;
};

inline void tab_gethandle(t_tab* x, t_int64*** out)
{
    *out = x->handle;
}
inline void tab_getsize(t_tab* x, long* out)
{
    *out = x->size;
}
// Creating one by name yields nothing; Table allocates its object directly instead.
inline void* tab_new()
{
    return nullptr;
}

inline t_class* tab_class()
{
    static t_class* c = [] {
        t_class* k = class_new("tabledata", as_method(tab_new), nullptr, sizeof(t_tab), nullptr, 0, 0);
        class_addmethod(k, as_method(tab_gethandle), "gettabhandle", A_CANT, 0);
        class_addmethod(k, as_method(tab_getsize), "getsize", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Table {
    t_tab* ob;
    std::vector<t_int64> values;
    t_int64* data;
    t_symbol* name;
    Table(const char* n, std::vector<t_int64> v) : values(std::move(v)), name(gensym(n))
    {
        ob = static_cast<t_tab*>(object_alloc(tab_class()));
        data = values.data();
        ob->data = data;
        // The address of a member, so the Table must stay where it is while the object lives.
        // Resizing values would leave both data and size out of date.
        ob->handle = &data;
        ob->size = static_cast<long>(values.size());
        name->s_thing = ob;
    }
    ~Table()
    {
        // Unbound first, so the name no longer leads to the object when it is freed.
        name->s_thing = nullptr;
        object_free(ob);
    }
};

}  // namespace boxtest
