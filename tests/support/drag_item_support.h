// A dragged item for drop tests: an object with a "dragrole" attribute and a
// "getname" method, as a file browser's entry offers them, and a drag that
// holds one.
#pragma once

#include <cstddef>
#include <vector>

#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"

namespace dragtest {

struct Item {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
};

inline t_symbol* item_getname(Item* x)
{
    return x->name;
}

// The item class, made once in the process.
inline t_class* itemClass()
{
    static t_class* const c = [] {
        t_class* k = class_new("dragtest_item", nullptr, nullptr, sizeof(Item), nullptr, 0, 0);
        class_addattr(k, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(Item, dragrole)));
        class_addmethod(k, qor::as_method(item_getname), "getname", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A drag with one item of that role and name as its source; the drag and the
// item go into made, for the caller to free.
inline t_object* newDrag(const char* role, const char* name, std::vector<t_object*>& made)
{
    auto* item = static_cast<Item*>(object_alloc(itemClass()));
    item->dragrole = gensym(role);
    item->name = gensym(name);
    t_object* d = jdrag_new();
    jdrag_addsource(d, &item->ob, nullptr);
    made.push_back(d);
    made.push_back(&item->ob);
    return d;
}

}  // namespace dragtest
