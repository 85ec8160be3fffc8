// Patchers of the patcher model, as far as posting reaches them. Until
// patchers have views, an obtrusive error is an ordinary error line for the
// object.
#include "jpatcherlib/jpatcher.h"

#include "qor/qor.h"

QOR_API void jpatcher_error_obtrusive(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                      const char* hyperlink, t_symbol* identifier)
{
    (void)patcher;
    (void)linktext;
    (void)hyperlink;
    (void)identifier;
    object_error(x, "%s", text ? text : "");
}

// Until the patcher record exists, a patcher names its parent through its
// "getparent" message, and the outlets-disabled byte and the owners of pending
// obtrusive errors live in the patcher's extension store.
namespace {

t_symbol* sym_getparent()
{
    static t_symbol* s = gensym("getparent");
    return s;
}

t_symbol* sym_outletsdisabled()
{
    static t_symbol* s = gensym("outletsdisabled");
    return s;
}

t_symbol* sym_obtrusiveowners()
{
    static t_symbol* s = gensym("obtrusiveowners");
    return s;
}

}  // namespace

QOR_API t_object* jpatcher_get_toppatcher(t_object* p)
{
    t_object* top = p;
    for (int depth = 0; top && depth < 1024; ++depth) {
        t_object* parent = nullptr;
        object_method(top, sym_getparent(), &parent);
        if (!parent || parent == top)
            break;
        top = parent;
    }
    return top;
}

QOR_API void jpatcher_error_obtrusive_owner(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                            const char* hyperlink, t_symbol* identifier, t_object* owner)
{
    jpatcher_error_obtrusive(patcher, x, text, linktext, hyperlink, identifier);
    if (!patcher || !owner)
        return;
    t_object* list = nullptr;
    object_obex_lookup(patcher, sym_obtrusiveowners(), &list);
    if (!list) {
        t_linklist* made = linklist_new();
        if (!made)
            return;
        linklist_flags(made, OBJ_FLAG_REF);
        object_obex_store(patcher, sym_obtrusiveowners(), &made->l_ob);
        list = &made->l_ob;
    }
    linklist_append(reinterpret_cast<t_linklist*>(list), owner);
}

QOR_INTERNAL char jpatcher_get_outletsdisabled(t_object* p)
{
    t_atom_long v = 0;
    object_obex_lookuplong(p, sym_outletsdisabled(), &v);
    return static_cast<char>(v);
}

QOR_INTERNAL void jpatcher_set_outletsdisabled(t_object* p, char value)
{
    object_obex_storelong(p, sym_outletsdisabled(), value);
}

QOR_INTERNAL void jpatcher_dismiss_obtrusive_errors(t_object* p)
{
    t_object* list = nullptr;
    object_obex_lookup(p, sym_obtrusiveowners(), &list);
    if (!list)
        return;
    object_obex_chuck(p, sym_obtrusiveowners());
    auto* owners = reinterpret_cast<t_linklist*>(list);
    static t_symbol* dismissed = gensym("errordismissed");
    while (linklist_getsize(owners) > 0) {
        void* owner = linklist_getindex(owners, 0);
        linklist_chuckindex(owners, 0);
        object_method(owner, dismissed, p);
    }
    object_free(owners);
}
