// The selection tinge of a patcher's other views (see the header).
#include "jpatcherlib/patcher/jpatcher_tinge.h"
#include "core/object/prelude.h"

#include <utility>
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "qor/qor.h"

// Notices from a patcher's views become highlights in its other views. A selection change or the
// end of a drag asks for tinges that nobody keeps, while the start of a box move collects them in
// p_movetinges until the end notice fades them. p_dragstate holds back selection tinges between
// the drag notices.
struct jpatcher_tinges {
    std::vector<std::pair<t_object*, void*>> items;   // (view, tinge)
};

namespace {

// Compares pointers without reading through view, so a view that is already gone can be asked
// about.
bool is_view_of(t_jpatcher* p, t_object* view)
{
    for (void* v : jpatcher_list_items(p ? p->p_views : nullptr))
        if (v == view)
            return true;
    return false;
}

// Reduced to 0 or 1 so that two flags can be compared with ==.
long view_flag(t_object* view, const char* name)
{
    return object_attr_getlong(view, gensym(name)) != 0 ? 1 : 0;
}

}  // namespace

QOR_BEGIN_C

jpatcher_tinges* jpatcher_checktinge(t_jpatcher* p, t_object* view, long collect)
{
    if (!p || !view)
        return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // The attribute call allocates the atoms, so they are freed below even when the count is 0.
    object_attr_getvalueof(view, gensym("selectedboxes"), &ac, &av);
    jpatcher_tinges* kept = nullptr;
    if (ac > 0 && av) {
        const long presentation = view_flag(view, "presentation");
        for (void* item : jpatcher_list_items(p->p_views)) {
            auto* other = static_cast<t_object*>(item);
            if (other == view || view_flag(other, "locked") || view_flag(other, "presentation") == presentation)
                continue;
            // The nulls pad the message so that collect arrives as its sixth argument; integers
            // are widened to pointer size for the untyped call.
            void* t = object_method(other, gensym("tinge"), reinterpret_cast<void*>(static_cast<t_ptr_int>(ac)), av,
                                    nullptr, nullptr, nullptr, reinterpret_cast<void*>(static_cast<t_ptr_int>(collect)));
            if (collect && t) {
                if (!kept)
                    kept = new jpatcher_tinges;
                kept->items.emplace_back(other, t);
            }
        }
    }
    if (av)
        sysmem_freeptr(av);
    return kept;
}

void jpatcher_fadetinges(t_jpatcher* p, jpatcher_tinges* tinges)
{
    if (!tinges)
        return;
    for (const auto& [view, t] : tinges->items)
        if (is_view_of(p, view))   // a view closed meanwhile took its tinge with it
            object_method(view, gensym("fadetinge"), t);
    delete tinges;
}

void jpatcher_freetinges(jpatcher_tinges* tinges)
{
    delete tinges;
}

void jpatcher_viewtinge_notify(t_jpatcher* p, t_object* view, t_symbol* msg, void* data)
{
    // With fewer than two views there is no other one to tinge.
    if (!p || !view || jpatcher_getnumviews(p) < 2 || !is_view_of(p, view))
        return;
    if (msg == ps_attr_modified && data) {
        // The data of this notice is the attribute, which is asked for its name.
        if (!p->p_dragstate && object_method(data, ps_getname) == gensym("selectedboxes"))
            jpatcher_freetinges(jpatcher_checktinge(p, view, 0));
    } else if (msg == gensym("startdrag")) {
        p->p_dragstate = 1;
    } else if (msg == gensym("enddrag")) {
        p->p_dragstate = 0;
        jpatcher_freetinges(jpatcher_checktinge(p, view, 0));
    } else if (msg == gensym("startmoveboxes")) {
        jpatcher_fadetinges(p, p->p_movetinges);   // a move that never ended
        p->p_movetinges = jpatcher_checktinge(p, view, 1);
    } else if (msg == gensym("endmoveboxes")) {
        jpatcher_fadetinges(p, p->p_movetinges);
        // The list was just deleted, so a repeated end notice must find null.
        p->p_movetinges = nullptr;
    }
}

QOR_END_C
