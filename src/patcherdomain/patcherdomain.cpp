// Patcher domains: one dependency graph per patcher and domain, whose nodes
// are the domain's boxes and whose edges are the patch cords between them.
//
// This layer never calls the patcher model. It finds a box's patcher in the
// box's extension store ("#P"), keeps each graph in the registry under a
// namespace keyed by the patcher itself, asks domain boxes for their domain,
// graph and nodes by message, and reads a cord's end point through its
// "endpoint" attribute. The patcher model reaches it through the
// "patchlineupdate" and "connectionaccept" methods of domain boxes, which are
// the two "simple" handlers below.
//
// Main thread.
#include "qor/qor_patcherdomain.h"
#include "core/object/prelude.h"

#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_create.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

t_symbol* sym_getdomain()
{
    static t_symbol* const s = gensym("patcherdomain_getdomain");
    return s;
}

t_symbol* sym_getmultigraph()
{
    static t_symbol* const s = gensym("patcherdomain_getmultigraph");
    return s;
}

t_symbol* sym_getmultinode()
{
    static t_symbol* const s = gensym("patcherdomain_getmultinode");
    return s;
}

t_symbol* sym_graph()
{
    static t_symbol* const s = gensym("graph");
    return s;
}

void* word(t_atom_long n)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(n));
}

// The patcher a box lives in, or null.
t_object* patcher_of(t_object* box)
{
    t_object* patcher = nullptr;
    if (!box || object_obex_lookup(box, QOR_CSYM(hash_P), &patcher) != QOR_ERR_NONE)
        return nullptr;
    return patcher;
}

// The graphs of a patcher live in a registry namespace keyed by the patcher.
t_symbol* graph_namespace(t_object* patcher)
{
    return reinterpret_cast<t_symbol*>(patcher);
}

t_multigraph* registered_graph(t_object* patcher, t_symbol* domain)
{
    if (!patcher || !domain)
        return nullptr;
    auto* o = static_cast<t_object*>(object_findregistered(graph_namespace(patcher), domain));
    if (!o || object_classname(o) != sym_graph())
        return nullptr;
    return reinterpret_cast<t_multigraph*>(o);
}

t_symbol* domain_of(t_object* src, long outlet)
{
    return static_cast<t_symbol*>(object_method(src, sym_getdomain(), word(1), word(outlet)));
}

t_multinode* node_of(t_object* box, t_symbol* domain, long side, long port)
{
    return static_cast<t_multinode*>(object_method(box, sym_getmultinode(), domain, word(side), word(port)));
}

const char* classname_of(t_object* x)
{
    t_symbol* s = x ? object_classname(x) : nullptr;
    return s ? s->s_name : "";
}

// Puts an outlet's edges in the order of their cords' end points.
void sort_outlet(t_multinode* src, long outlet)
{
    if (!src || outlet < 0 || outlet >= src->noutlets || !src->outlets)
        return;
    t_linklist* edges = src->outlets[outlet];
    if (edges && linklist_getsize(edges) >= 2)
        linklist_sort(edges, patcherdomain_patchline_cmpfn);
}

bool endpoint_of(t_multiedge* e, double* x, double* y)
{
    static t_symbol* const s_endpoint = QOR_CSYM(endpoint);
    if (!e || !e->data)
        return false;
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode err = object_attr_getvalueof(e->data, s_endpoint, &ac, &av);
    const bool ok = err == QOR_ERR_NONE && ac == 2 && av;
    if (ok) {
        *x = atom_getfloat(av);
        *y = atom_getfloat(av + 1);
    }
    if (av)
        sysmem_freeptr(av);
    return ok;
}

void** new_array(long entries)
{
    return reinterpret_cast<void**>(sysmem_newptrclear(static_cast<t_ptr_int>(entries) * sizeof(void*)));
}

}  // namespace

QOR_BEGIN_C

t_class* patcherdomain_namespace_init(t_symbol* domain, method factory)
{
    static t_symbol* const s_box = QOR_CSYM(box);
    static t_symbol* const s_nobox = QOR_CSYM(nobox);
    static t_symbol* const s_factories = gensym("jpatcher_classfactory");
    static t_symbol* const s_newobj = QOR_CSYM(newobj);
    static t_symbol* const s_comment = QOR_CSYM(comment);
    if (!domain || domain == s_box || !domain->s_name[0])
        return nullptr;
    if (factory && !object_findregistered(s_factories, domain)) {
        if (void* made = object_new(s_nobox, s_factories, domain, factory))
            object_register(s_factories, domain, made);
    }
    // Only what is registered here counts: a domain's "newobj" is never loaded
    // from a plug-in folder.
    if (t_class* c = class_getifloaded(domain, s_newobj))
        return c;
    if (class_copy(s_box, s_newobj, domain, s_newobj) != QOR_ERR_NONE)
        return nullptr;
    class_copy(s_box, s_comment, domain, s_comment);
    return class_getifloaded(domain, s_newobj);
}

t_errorcode patcherdomain_class_register(t_symbol* name_space, t_class* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    c->c_flags &= ~t_int64(CLASS_FLAG_BOX);
    class_register(name_space, c);
    c->c_flags |= CLASS_FLAG_BOX;
    return QOR_ERR_NONE;
}

t_multinode* patcherdomain_node_new(t_object* box, t_symbol* domain, long ninlets, long noutlets,
                                    t_multigraph** graph)
{
    if (graph)
        *graph = nullptr;
    t_multinode* node = multinode_new(ninlets, noutlets, box, OBJ_FLAG_REF);
    if (!node)
        return nullptr;
    // Without a patcher (or a domain) the node joins no graph: a graph
    // registered for nobody would be shared by every such box.
    t_object* patcher = patcher_of(box);
    if (!patcher || !domain)
        return node;
    t_multigraph* g = registered_graph(patcher, domain);
    if (!g) {
        g = multigraph_new(patcher, OBJ_FLAG_REF);
        if (g && object_register(graph_namespace(patcher), domain, g) != g)
            g = nullptr;   // the registry freed it
    }
    if (g) {
        multigraph_add(g, node);
        if (graph)
            *graph = g;
    }
    return node;
}

t_multigraph* patcherdomain_graph(t_object* box, t_symbol* domain)
{
    return registered_graph(patcher_of(box), domain);
}

t_errorcode patcherdomain_node_free(t_object* box, t_symbol* domain, t_multinode* node)
{
    if (!node)
        return QOR_ERR_NONE;
    t_multigraph* g = patcherdomain_graph(box, domain);
    if (g && g->nodes && linklist_objptr2index(g->nodes, node) >= 0) {
        if (multigraph_remove(g, node) == 0)
            object_free(g);   // also ends its registration
    }
    object_free(node);
    return QOR_ERR_NONE;
}

t_errorcode patcherdomain_makeoutlets(t_object* box, long count, void*** outlets, const char* type)
{
    if (!outlets)
        return QOR_ERR_INVALID_PTR;
    *outlets = nullptr;
    if (!box || count < 1)
        return QOR_ERR_NONE;
    void** a = new_array(count + 1);
    if (!a)
        return QOR_ERR_OUT_OF_MEM;
    // Each new outlet goes in front of the others: made from the last.
    for (long k = count - 1; k >= 0; --k)
        a[k] = outlet_new(box, type);
    *outlets = a;
    return QOR_ERR_NONE;
}

t_errorcode patcherdomain_outlets_resize(t_object* box, long newcount, void*** outlets, long oldcount,
                                         const char* type)
{
    if (!outlets || !box)
        return QOR_ERR_INVALID_PTR;
    if (oldcount < 0)
        oldcount = 0;
    void** old = *outlets;
    if (newcount <= 0) {
        for (long k = oldcount - 1; k >= 0; --k)
            outlet_delete(outlet_nth(box, k));
        if (old)
            sysmem_freeptr(old);
        *outlets = nullptr;
        return QOR_ERR_NONE;
    }
    void** a = new_array(newcount + 1);
    if (!a)
        return QOR_ERR_OUT_OF_MEM;
    const long kept = newcount < oldcount ? newcount : oldcount;
    for (long k = 0; k < kept && old; ++k)
        a[k] = old[k];
    if (newcount > oldcount) {
        t_symbol* s = type ? gensym(type) : nullptr;
        for (long k = oldcount; k < newcount; ++k)
            a[k] = outlet_append(box, nullptr, s);
    } else {
        for (long k = oldcount - 1; k >= newcount; --k)
            outlet_delete(outlet_nth(box, k));
    }
    if (old)
        sysmem_freeptr(old);
    *outlets = a;
    return QOR_ERR_NONE;
}

t_errorcode patcherdomain_freeoutlets(t_object*, void** outlets)
{
    if (outlets)
        sysmem_freeptr(outlets);
    return QOR_ERR_NONE;
}

t_errorcode patcherdomain_makeinlets(t_object* box, long count, void*** inlets, long* inletnum)
{
    if (!inlets)
        return QOR_ERR_INVALID_PTR;
    *inlets = nullptr;
    if (!box || count < 2)
        return QOR_ERR_NONE;
    void** a = new_array(count);
    if (!a)
        return QOR_ERR_OUT_OF_MEM;
    // Each new proxy's inlet goes right after inlet 0: made from the last.
    // Entry k - 1 holds inlet k's proxy, the order the resize reads.
    for (long k = count - 1; k >= 1; --k)
        a[k - 1] = proxy_new(box, k, inletnum);
    *inlets = a;
    return QOR_ERR_NONE;
}

t_errorcode patcherdomain_inlets_resize(t_object* box, long newcount, void*** inlets, long oldcount)
{
    if (!inlets || !box)
        return QOR_ERR_INVALID_PTR;
    if (oldcount < 0)
        oldcount = 0;
    void** old = *inlets;
    void** a = new_array(newcount > 1 ? newcount : 1);
    if (!a)
        return QOR_ERR_OUT_OF_MEM;
    if (newcount > oldcount) {
        for (long k = 1; k < oldcount && old; ++k)
            a[k - 1] = old[k - 1];
        for (long k = oldcount > 1 ? oldcount : 1; k < newcount; ++k)
            a[k - 1] = proxy_append(box, k, nullptr);
    } else {
        for (long k = 1; k < newcount && old; ++k)
            a[k - 1] = old[k - 1];
        const long first = newcount > 1 ? newcount : 1;
        for (long k = oldcount - 1; k >= first && old; --k)
            if (old[k - 1])
                proxy_delete(old[k - 1]);
    }
    if (old)
        sysmem_freeptr(old);
    *inlets = a;
    return QOR_ERR_NONE;
}

t_errorcode patcherdomain_freeinlets(t_object*, void** inlets)
{
    if (!inlets)
        return QOR_ERR_NONE;
    for (void** p = inlets; *p; ++p)
        object_free(*p);
    sysmem_freeptr(inlets);
    return QOR_ERR_NONE;
}

t_atom_long patcherdomain_simple_patchlineupdate(t_object* x, t_object* cord, long type, t_object* src, long outlet,
                                                 t_object* dst, long inlet)
{
    if (!x || x != src || !dst)
        return 0;
    t_symbol* domain = domain_of(src, outlet);
    if (!domain)
        return 0;
    auto* graph = static_cast<t_multigraph*>(object_method(src, sym_getmultigraph(), domain));
    t_multinode* from = node_of(src, domain, 1, outlet);
    t_multinode* to = node_of(dst, domain, 0, inlet);
    if (!graph || !from || !to)
        return 0;
    switch (type) {
    case 0:
        multigraph_disconnect(graph, from, outlet, to, inlet);
        return 0;
    case 1: {
        if (inlet == 0 && to->ninlets == 0) {
            object_error(x, "%s inlet 0 ignored", classname_of(dst));
            return -1;
        }
        const t_errorcode err = multigraph_connect(graph, from, outlet, to, inlet, cord, OBJ_FLAG_REF);
        if (err != QOR_ERR_NONE) {
            object_error(x, "infinite loop connecting outlet %ld to (%s) inlet %ld", outlet, classname_of(dst), inlet);
            return err;
        }
        sort_outlet(from, outlet);
        return 0;
    }
    case 2:
        sort_outlet(from, outlet);
        return 0;
    default:
        return 0;
    }
}

t_atom_long patcherdomain_simple_connectionaccept(t_object* src, t_object* dst, long outlet, long inlet)
{
    if (!src || !dst)
        return 0;
    t_symbol* domain = domain_of(src, outlet);
    if (!domain)
        return 0;
    t_multinode* from = node_of(src, domain, 1, outlet);
    t_multinode* to = node_of(dst, domain, 0, inlet);
    if (!from || !to || from == to)
        return 0;   // a cord from a box to itself closes a loop too
    return multinode_hasdescendant(to, from) ? 0 : 1;
}

long patcherdomain_patchline_cmpfn(void* a, void* b)
{
    double ax = 0, ay = 0, bx = 0, by = 0;
    if (!endpoint_of(static_cast<t_multiedge*>(a), &ax, &ay) || !endpoint_of(static_cast<t_multiedge*>(b), &bx, &by))
        return 0;
    return (ax > bx || (ax == bx && ay > by)) ? 1 : 0;
}

QOR_END_C
