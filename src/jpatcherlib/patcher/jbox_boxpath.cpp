// The box path: the ids of a box and of the boxes holding its patchers, from
// the outermost inwards, joined by "::". The parameter system keys saved
// names by it.
#include <string>
#include <vector>

#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

// Climbs from the box to its patcher, then to the box holding that patcher, collecting ids
// innermost first, and joins them in reverse into one symbol.
QOR_BEGIN_C

t_symbol* jbox_get_boxpath(t_object* box)
{
    if (!box)
        return gensym("");
    std::vector<std::string> ids;
    t_symbol* id = jbox_get_id(box);
    ids.emplace_back(id ? id->s_name : "");
    t_object* patcher = jbox_get_patcher(box);
    // The cap ends the climb even if the holders form a loop.
    for (int depth = 0; patcher && depth < 256; ++depth) {
        t_object* holder = jpatcher_get_box(patcher);
        bool viaOwner = false;
        t_object* owner = nullptr;
        if (!holder) {
            // With no holding box, the patcher's owner is asked for, and its "#B" entry supplies
            // the holder.
            object_method(patcher, gensym("getassoc"), &owner);
            if (owner)
                object_obex_lookup(owner, gensym("#B"), &holder);
            viaOwner = holder != nullptr;
        }
        if (!holder)
            break;
        t_symbol* hid = jbox_get_id(holder);
        std::string text = hid ? hid->s_name : "";
        // Patchers of one owner share its box id, so a positive index is appended: obj-3 with
        // index 2 gives obj-3.2.
        if (viaOwner && zgetfn(owner, gensym("getindex"))) {
            long index = reinterpret_cast<long>(object_method(owner, gensym("getindex"), patcher));
            if (index > 0)
                text += "." + std::to_string(index);
        }
        ids.push_back(text);
        patcher = jbox_get_patcher(holder);
    }
    std::string path;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        // The iterator test keeps the separator after an empty outermost id, as in ::obj-1.
        if (!path.empty() || it != ids.rbegin())
            path += "::";
        path += *it;
    }
    return gensym(path.c_str());
}

QOR_END_C
