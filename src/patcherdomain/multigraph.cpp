// Dependency graphs: nodes with numbered ports, edges from an outlet to an
// inlet, the sources and sinks kept current, cycle refusal, walks and the
// dependency order. No lock: a graph is changed on one thread.
#include "patcherdomain/multigraph_internal.h"
#include "qor/qor_class.h"
#include "core/object/prelude.h"
#include "qor/qor_graph.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>


namespace {

using qor::as_method;

// Keeps the nodes and edges of directed graphs, with their source and sink lists, in step. An edge
// sits in a port list at both of its ends and in the edge list of the graph that made it, while
// nodes carry degree counts. Connecting and disconnecting note the degrees, change the ports, then
// let update_ends correct sources and sinks. Walks follow the port lists up or down; refusing a
// cycle is such a walk, and the dependency order is numbered upwards from the sinks.
// multigraph_init must run first, because nothing can be allocated before its class exists.
t_class* s_node_class = nullptr;
t_class* s_edge_class = nullptr;
t_class* s_graph_class = nullptr;
t_symbol* s_add = nullptr;
t_symbol* s_remove = nullptr;
t_symbol* s_connect = nullptr;
t_symbol* s_disconnect = nullptr;

// Data freed with its node or edge, by the ownership flags.
void free_data(void* data, t_atom_long flags)
{
    // Either flag means the data belongs to someone else. Otherwise the memory flag selects a
    // plain block, and data without any of these flags must be an object.
    if (!data || (flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)))
        return;
    if (flags & OBJ_FLAG_MEMORY)
        sysmem_freeptr(data);
    else
        object_free(data);
}

// A list that only refers to its items: freeing it leaves the nodes or edges alive. Ports,
// sources, sinks and dependency chains use it.
t_linklist* ref_list()
{
    t_linklist* l = linklist_new();
    if (l)
        linklist_flags(l, OBJ_FLAG_REF);
    return l;
}

// A zero-filled array of n port lists, each made; null when anything fails.
t_linklist** port_array(t_atom_long n)
{
    // Zero ports still get one slot, so a null array means a failed allocation and not a node
    // without ports.
    auto** a = reinterpret_cast<t_linklist**>(sysmem_newptrclear(static_cast<t_ptr_int>((n ? n : 1) * sizeof(t_linklist*))));
    if (!a)
        return nullptr;
    for (t_atom_long i = 0; i < n; ++i) {
        a[i] = ref_list();
        if (!a[i]) {
            // Only the lists before i exist here, so just those are freed before the array itself.
            for (t_atom_long j = 0; j < i; ++j)
                object_free(a[j]);
            sysmem_freeptr(a);
            return nullptr;
        }
    }
    return a;
}

// The bounds check for callers' port numbers: a negative or too large index gives null, which
// callers treat as no such port.
t_linklist* port(t_linklist** ports, t_atom_long count, t_atom_long i)
{
    if (!ports || i < 0 || i >= count)
        return nullptr;
    return ports[i];
}

// Sources and sinks after a change, from the degrees just before it.
void update_ends(t_multigraph* g, t_multinode* n, t_atom_long oldin, t_atom_long oldout)
{
    // Only a crossing of zero matters. An indegree going from 0 to 1 takes the node out of sources
    // and 1 to 0 puts it back, while 2 to 1 changes nothing. Calling this twice for one change
    // would append the node twice.
    if (oldin == 0 && n->indegree > 0)
        linklist_chuckobject(g->sources, n);
    else if (oldin != 0 && n->indegree == 0)
        linklist_append(g->sources, n);
    if (oldout == 0 && n->outdegree > 0)
        linklist_chuckobject(g->sinks, n);
    else if (oldout != 0 && n->outdegree == 0)
        linklist_append(g->sinks, n);
}

bool in_list(t_linklist* l, void* item)
{
    return l && linklist_objptr2index(l, item) >= 0;
}

// Which graphs hold each node, so that a node freed while it still has edges
// (or is still in a graph) leaves every graph's node, sources and sinks lists
// consistent. Graphs may live on different threads: the table has its own lock.
std::mutex s_member_lock;
// A multimap, because one node may be in several graphs; each membership is its own entry.
std::unordered_multimap<t_multinode*, t_multigraph*> s_members;

void member_add(t_multinode* n, t_multigraph* g)
{
    std::lock_guard<std::mutex> hold(s_member_lock);
    s_members.emplace(n, g);
}

void member_remove(t_multinode* n, t_multigraph* g)
{
    std::lock_guard<std::mutex> hold(s_member_lock);
    auto [from, to] = s_members.equal_range(n);
    for (auto it = from; it != to; ++it)
        if (it->second == g) {
            s_members.erase(it);
            // Erasing invalidates the iterator, so the loop must end here. multigraph_add keeps a
            // node from entering a graph twice, so one entry is enough.
            return;
        }
}

// Returns a copy so that the lock is free again before the caller acts. multinode_free calls
// member_remove while looping over the result, which takes the same non-recursive mutex and erases
// entries.
std::vector<t_multigraph*> graphs_of(t_multinode* n)
{
    std::lock_guard<std::mutex> hold(s_member_lock);
    std::vector<t_multigraph*> out;
    auto [from, to] = s_members.equal_range(n);
    for (auto it = from; it != to; ++it)
        out.push_back(it->second);
    return out;
}

// A node whose degree a free lowered: sources and sinks of its graphs follow.
void ends_after_free(t_multinode* n, t_atom_long oldin, t_atom_long oldout)
{
    for (t_multigraph* g : graphs_of(n))
        if (g->sources && g->sinks)
            update_ends(g, n, oldin, oldout);
}

// The walk, sharing one table of items seen across the whole recursion.
struct Walk {
    long flags;
    t_multinode_iterfn fn;
    void* data;
    // Null when repeats are wanted. Then a node reachable by two paths is reported twice, and a
    // full walk round a cycle would not end by itself.
    std::unordered_set<void*>* seen;
};

// Goes depth first and reports an item before the items beyond it. The callback must not unhook
// the edge being walked, because the list element is read again for its next pointer.
void walk(t_multinode* x, const Walk& w)
{
    const bool up = w.flags & MULTINODE_ITER_UPSTREAM;
    if ((up ? x->indegree : x->outdegree) == 0)
        return;
    t_linklist** ports = up ? x->inlets : x->outlets;
    const t_atom_long count = up ? x->ninlets : x->noutlets;
    if (!ports)
        return;
    for (t_atom_long i = 0; i < count; ++i) {
        t_linklist* l = ports[i];
        if (!l)
            continue;
        for (t_llelem* e = l->l_head; e; e = e->next) {
            auto* edge = static_cast<t_multiedge*>(e->thing);
            t_multinode* q = up ? edge->src : edge->dst;
            if (!q)
                continue;
            // The same pointer is what the callback receives and what marks an item as seen. In
            // data mode, nodes that share a data pointer therefore count as one item.
            void* item = (w.flags & MULTINODE_ITER_EDGES) ? static_cast<void*>(edge)
                         : (w.flags & MULTINODE_ITER_DATA) ? q->data
                                                           : static_cast<void*>(q);
            // Skipping a seen item also skips everything beyond it, which is what ends the walk on
            // a cycle.
            if (w.seen && !w.seen->insert(item).second)
                continue;
            const long r = w.fn(item, w.data);
            // This leaves only the current level of the recursion; the levels above go on with
            // their next edge and call the callback again.
            if ((w.flags & MULTINODE_ITER_BREAK) && r)
                return;
            if (!(w.flags & MULTINODE_ITER_NEIGHBOURS))
                walk(q, w);
        }
    }
}

struct Finder {
    t_multinode* target;
    t_multinode* found;
};

long find_node(void* item, void* data)
{
    auto* f = static_cast<Finder*>(data);
    // The result stays set once found, so the callback keeps answering 1 and each outer level of
    // the walk stops at the next item it reports.
    if (!f->found && item == f->target)
        f->found = f->target;
    return f->found ? 1 : 0;
}

// Dependency order: numbering from the sinks upwards, then reversed.
struct Order {
    std::unordered_map<t_multinode*, long> number;
    t_linklist* chain;
    // Starts at 1 because numbered() uses 0 for a node without a number.
    long counter = 1;
    t_multinode* cycle = nullptr;
    std::unordered_set<t_multinode*> shifting;   // nodes on the current shift path

    long numbered(t_multinode* n) const
    {
        auto it = number.find(n);
        return it == number.end() ? 0 : it->second;
    }

    void give(t_multinode* n)
    {
        // The counter only grows and the chain is only appended to, so a higher number means a
        // later place in the chain, further upstream.
        number[n] = counter++;
        linklist_append(chain, n);
    }

    // Moves s behind everything numbered so far, and its ancestors after it.
    long shift(t_multinode* s, t_multinode* origin)
    {
        // Taken out before give() appends it again, so that the node stands in the chain once.
        linklist_chuckobject(chain, s);
        give(s);
        const long sv = number[s];
        shifting.insert(s);
        long result = 0;
        for (t_atom_long i = 0; i < s->ninlets && !result; ++i) {
            t_linklist* l = port(s->inlets, s->ninlets, i);
            for (t_llelem* e = l ? l->l_head : nullptr; e && !result; e = e->next) {
                t_multinode* r = static_cast<t_multiedge*>(e->thing)->src;
                if (!r)
                    continue;
                // back at the origin, or at a node already being moved: a cycle
                if (r == origin || shifting.count(r)) {
                    cycle = r;
                    result = -1;
                } else {
                    // A predecessor without a number is left to a later visit. One whose number is
                    // already above sv stands behind s and needs no move.
                    const long rv = numbered(r);
                    if (rv && rv < sv)
                        result = shift(r, origin);
                }
            }
        }
        // Only the current path counts as being moved. Without this, a node reached again over a
        // second branch would be mistaken for a cycle.
        shifting.erase(s);
        return result;
    }

    // Numbers the direct predecessors first and visits the new ones afterwards. Take edges a to b,
    // b to c and a to c, with a listed before b at c: c gets 1, a 2 and b 3. Visiting b then finds
    // a below it and shifts a to 4, so the chain c, b, a reverses to a, b, c.
    long visit(t_multinode* n)
    {
        if (!numbered(n))
            give(n);
        const long v = number[n];
        std::vector<t_multinode*> fresh;
        for (t_atom_long i = 0; i < n->ninlets; ++i) {
            t_linklist* l = port(n->inlets, n->ninlets, i);
            for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next) {
                t_multinode* s = static_cast<t_multiedge*>(e->thing)->src;
                if (!s)
                    continue;
                const long sv = numbered(s);
                if (!sv) {
                    give(s);
                    fresh.push_back(s);
                } else if (sv < v) {
                    if (shift(s, n))
                        return -1;
                }
            }
        }
        for (t_multinode* s : fresh)
            if (visit(s))
                return -1;
        return 0;
    }
};

// Starts from one node or from each node of a list. The caller owns the returned chain, which only
// refers to its nodes. Null with a cycle node set means there is no order; null with the cycle
// left null means the list could not be made.
t_linklist* order_from(t_linklist* starts, t_multinode* single, t_multinode** cycle)
{
    if (cycle)
        *cycle = nullptr;
    Order o;
    o.chain = ref_list();
    if (!o.chain)
        return nullptr;
    long failed = 0;
    if (single) {
        failed = o.visit(single);
    } else {
        for (t_llelem* e = starts->l_head; e && !failed; e = e->next)
            failed = o.visit(static_cast<t_multinode*>(e->thing));
    }
    if (failed) {
        if (cycle)
            *cycle = o.cycle;
        object_free(o.chain);
        return nullptr;
    }
    // The numbering put the sinks first; reversed, predecessors come before the nodes that depend
    // on them.
    linklist_reverse(o.chain);
    // The numbering does not notice every cycle: a node that does not stand
    // after all of its predecessors is on one, and there is no order.
    std::unordered_map<t_multinode*, long> pos;
    long i = 0;
    for (t_llelem* e = o.chain->l_head; e; e = e->next)
        pos[static_cast<t_multinode*>(e->thing)] = i++;
    for (t_llelem* e = o.chain->l_head; e; e = e->next) {
        auto* n = static_cast<t_multinode*>(e->thing);
        const long at = pos[n];
        for (t_atom_long k = 0; k < n->ninlets; ++k) {
            t_linklist* l = port(n->inlets, n->ninlets, k);
            for (t_llelem* p = l ? l->l_head : nullptr; p; p = p->next) {
                auto it = pos.find(static_cast<t_multiedge*>(p->thing)->src);
                // Equality matters for an edge from a node to itself: visit() sees equal numbers
                // and does not shift, but here the source's position equals the node's own and the
                // order is refused. A null source is not in the table and is skipped.
                if (it != pos.end() && it->second >= at) {
                    if (cycle)
                        *cycle = n;
                    object_free(o.chain);
                    return nullptr;
                }
            }
        }
    }
    return o.chain;
}

void* graph_new_method(t_object* owner, t_atom_long flags)
{
    return multigraph_new(owner, flags);
}

void* node_new_method(t_atom_long ninlets, t_atom_long noutlets, void* data, t_atom_long flags)
{
    return multinode_new(ninlets, noutlets, data, flags);
}

}  // namespace

QOR_BEGIN_C

t_errorcode multigraph_init(void)
{
    // The graph class is stored last and marks a finished start-up, so a repeated call registers
    // nothing again.
    if (s_graph_class)
        return QOR_ERR_NONE;
    t_symbol* nobox = QOR_CSYM(nobox);
    s_add = QOR_CSYM(add);
    s_remove = QOR_CSYM(remove);
    s_connect = QOR_CSYM(connect);
    s_disconnect = QOR_CSYM(disconnect);

    s_node_class = class_new("multinode", as_method(node_new_method), as_method(multinode_free), sizeof(t_multinode),
                             nullptr, A_CANT, 0);
    if (s_node_class)
        class_register(nobox, s_node_class);
    s_edge_class = class_new("multiedge", as_method(multiedge_new), as_method(multiedge_free), sizeof(t_multiedge),
                             nullptr, A_CANT, 0);
    if (s_edge_class)
        class_register(nobox, s_edge_class);
    t_class* sc = class_new("multigraph_scheduler", as_method(multigraph_scheduler_new),
                            as_method(multigraph_scheduler_free), sizeof(t_multigraph_scheduler), nullptr, A_CANT, 0);
    if (sc)
        class_register(nobox, sc);
    t_class* gc = class_new("graph", as_method(graph_new_method), as_method(multigraph_free), sizeof(t_multigraph),
                            nullptr, A_CANT, 0);
    if (gc)
        class_register(nobox, gc);
    s_graph_class = gc;
    return (s_node_class && s_edge_class && sc && gc) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// The node and edge lists own their items, while sources and sinks only refer to nodes of the node
// list. If a list cannot be made, object_free runs multigraph_free, which copes with the null
// ones.
t_multigraph* multigraph_new(t_object* owner, t_atom_long flags)
{
    if (!s_graph_class)
        return nullptr;
    auto* x = static_cast<t_multigraph*>(object_alloc(s_graph_class));
    if (!x)
        return nullptr;
    x->flags = flags;
    x->owner = owner;
    x->nodes = linklist_new();
    x->edges = linklist_new();
    x->sources = ref_list();
    x->sinks = ref_list();
    if (!x->nodes || !x->edges || !x->sources || !x->sinks) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void multigraph_free(t_multigraph* x)
{
    if (!x)
        return;
    // Memberships go first. Otherwise each node freed with the node list would find this graph in
    // graphs_of and change the very list that is being freed.
    for (t_llelem* e = x->nodes ? x->nodes->l_head : nullptr; e; e = e->next)
        member_remove(static_cast<t_multinode*>(e->thing), x);
    if (x->sources)
        object_free(x->sources);
    if (x->sinks)
        object_free(x->sinks);
    x->sources = x->sinks = nullptr;
    // Nodes go before edges, since multinode_free reads the edges on its ports and clears their
    // ends. The edge list then frees edges that point to no node.
    if (x->nodes)
        object_free(x->nodes);
    if (x->edges)
        object_free(x->edges);
    x->nodes = x->edges = nullptr;
}

// Negative port counts become 0. When null is returned, the data has not been taken over and still
// belongs to the caller.
t_multinode* multinode_new(t_atom_long ninlets, t_atom_long noutlets, void* data, t_atom_long flags)
{
    if (!s_node_class)
        return nullptr;
    if (ninlets < 0)
        ninlets = 0;
    if (noutlets < 0)
        noutlets = 0;
    auto* x = static_cast<t_multinode*>(object_alloc(s_node_class));
    if (!x)
        return nullptr;
    x->flags = OBJ_FLAG_REF;   // nothing to free until the data is in place
    x->inlets = port_array(ninlets);
    x->outlets = port_array(noutlets);
    if (!x->inlets || !x->outlets) {
        object_free(x);
        return nullptr;
    }
    x->ninlets = ninlets;
    x->noutlets = noutlets;
    x->indegree = x->outdegree = 0;
    x->readycount = 0;
    x->data = data;
    x->flags = flags;
    return x;
}

void multinode_free(t_multinode* x)
{
    if (!x)
        return;
    // A node freed while still in a graph leaves it first.
    for (t_multigraph* g : graphs_of(x)) {
        member_remove(x, g);
        linklist_chuckobject(g->nodes, x);
        linklist_chuckobject(g->sources, x);
        linklist_chuckobject(g->sinks, x);
    }
    // Edges still on this node's ports leave the other node's ports, which
    // then no longer count them.
    for (t_atom_long i = 0; x->inlets && i < x->ninlets; ++i) {
        t_linklist* l = x->inlets[i];
        for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next) {
            auto* edge = static_cast<t_multiedge*>(e->thing);
            // An edge from the node to itself is not unhooked here: removing it would change a
            // list of x during its own walk, and both port lists are freed below anyway.
            if (edge->src && edge->src != x) {
                t_multinode* other = edge->src;
                // The old degrees must be noted before the count drops, because ends_after_free
                // compares them to see whether the other node became a source or sink.
                const t_atom_long oldin = other->indegree, oldout = other->outdegree;
                if (t_linklist* o = port(other->outlets, other->noutlets, edge->srcoutlet))
                    if (linklist_chuckobject(o, edge) >= 0 && other->outdegree > 0)
                        other->outdegree--;
                ends_after_free(other, oldin, oldout);
            }
            // The edge may live on in a graph's edge list, so it must not keep a pointer to the
            // freed node.
            edge->dst = nullptr;
        }
    }
    for (t_atom_long i = 0; x->outlets && i < x->noutlets; ++i) {
        t_linklist* l = x->outlets[i];
        for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next) {
            auto* edge = static_cast<t_multiedge*>(e->thing);
            if (edge->dst && edge->dst != x) {
                t_multinode* other = edge->dst;
                const t_atom_long oldin = other->indegree, oldout = other->outdegree;
                if (t_linklist* o = port(other->inlets, other->ninlets, edge->dstinlet))
                    if (linklist_chuckobject(o, edge) >= 0 && other->indegree > 0)
                        other->indegree--;
                ends_after_free(other, oldin, oldout);
            }
            edge->src = nullptr;
        }
    }
    // Port lists only refer to their edges, so freeing them leaves the edges to whoever owns them.
    for (t_atom_long i = 0; x->inlets && i < x->ninlets; ++i)
        if (x->inlets[i])
            object_free(x->inlets[i]);
    for (t_atom_long i = 0; x->outlets && i < x->noutlets; ++i)
        if (x->outlets[i])
            object_free(x->outlets[i]);
    if (x->inlets)
        sysmem_freeptr(x->inlets);
    if (x->outlets)
        sysmem_freeptr(x->outlets);
    x->inlets = x->outlets = nullptr;
    x->ninlets = x->noutlets = 0;
    free_data(x->data, x->flags);
    x->data = nullptr;
}

// Hooks the edge into both ports but does not raise the degrees; multinode_connect does that. Null
// comes back for a missing node or port, and the data then stays with the caller.
t_multiedge* multiedge_new(t_multinode* src, t_atom_long outlet, t_multinode* dst, t_atom_long inlet, void* data,
                           t_atom_long flags)
{
    if (!s_edge_class || !src || !dst)
        return nullptr;
    t_linklist* out = port(src->outlets, src->noutlets, outlet);
    t_linklist* in = port(dst->inlets, dst->ninlets, inlet);
    if (!out || !in)
        return nullptr;
    auto* x = static_cast<t_multiedge*>(object_alloc(s_edge_class));
    if (!x)
        return nullptr;
    x->flags = flags;
    x->data = data;
    x->src = src;
    x->srcoutlet = outlet;
    x->dst = dst;
    x->dstinlet = inlet;
    linklist_append(out, x);
    linklist_append(in, x);
    return x;
}

// Frees only the data and does not touch the port lists, so an edge must be unhooked from both
// ends before it is freed.
void multiedge_free(t_multiedge* x)
{
    if (!x)
        return;
    free_data(x->data, x->flags);
    x->data = nullptr;
}

t_multiedge* multinode_connect(t_multinode* src, t_atom_long outlet, t_multinode* dst, t_atom_long inlet, void* data,
                               t_atom_long flags)
{
    t_multiedge* e = multiedge_new(src, outlet, dst, inlet, data, flags);
    if (!e)
        return nullptr;
    // Counted only once the edge exists, so a failed connection leaves both degrees as they were.
    src->outdegree++;
    dst->indegree++;
    return e;
}

// Unhooks the edge and lowers both degrees but does not free it. The caller receives it and
// decides, as multigraph_disconnect does.
t_multiedge* multinode_disconnect(t_multinode* src, t_atom_long outlet, t_multinode* dst, t_atom_long inlet)
{
    if (!src)
        return nullptr;
    t_linklist* out = port(src->outlets, src->noutlets, outlet);
    if (!out)
        return nullptr;
    t_multiedge* found = nullptr;
    // Nothing forbids parallel edges between the same two ports; the first match is taken and the
    // others stay.
    for (t_llelem* e = out->l_head; e; e = e->next) {
        auto* edge = static_cast<t_multiedge*>(e->thing);
        if (edge->src == src && edge->srcoutlet == outlet && edge->dst == dst && edge->dstinlet == inlet) {
            found = edge;
            break;
        }
    }
    if (!found)
        return nullptr;
    if (src->outdegree > 0)
        src->outdegree--;
    if (dst && dst->indegree > 0)
        dst->indegree--;
    multiedge_disconnect(found, nullptr);
    return found;
}

// Unhooks the edge from its ports, leaving out the node given as except; null leaves out neither
// end. Degrees are not changed, so the caller must adjust them.
void multiedge_disconnect(t_multiedge* x, t_multinode* except)
{
    if (!x)
        return;
    if (x->src && x->src != except)
        if (t_linklist* l = port(x->src->outlets, x->src->noutlets, x->srcoutlet))
            linklist_chuckobject(l, x);
    if (x->dst && x->dst != except)
        if (t_linklist* l = port(x->dst->inlets, x->dst->ninlets, x->dstinlet))
            linklist_chuckobject(l, x);
}

// Returns the number of nodes in the graph, unchanged when the node is null or already there.
t_atom_long multigraph_add(t_multigraph* x, t_multinode* node)
{
    if (!x)
        return 0;
    // a node is in a graph once
    if (!node || in_list(x->nodes, node))
        return linklist_getsize(x->nodes);
    linklist_append(x->nodes, node);
    member_add(node, x);
    // A node may arrive with edges, so its degrees decide. One without edges is both a source and
    // a sink.
    if (node->indegree == 0)
        linklist_append(x->sources, node);
    if (node->outdegree == 0)
        linklist_append(x->sinks, node);
    object_notify(x, s_add, node);
    return linklist_getsize(x->nodes);
}

t_atom_long multigraph_remove(t_multigraph* x, t_multinode* node)
{
    if (!x)
        return 0;
    // A node of another graph (or of none) is left alone: disconnecting its
    // edges here would free edges that another graph's edge list still holds.
    if (!node || !in_list(x->nodes, node))
        return linklist_getsize(x->nodes);
    // Must come before the node leaves the lists: as its degrees fall to 0, update_ends appends
    // the node to sources and sinks, and the removals below take it out again.
    multigraph_disconnectnode(x, node);
    member_remove(node, x);
    linklist_chuckobject(x->nodes, node);
    linklist_chuckobject(x->sources, node);
    linklist_chuckobject(x->sinks, node);
    object_notify(x, s_remove, node);
    return linklist_getsize(x->nodes);
}

t_errorcode multigraph_disconnectnode(t_multigraph* x, t_multinode* node)
{
    if (!x || !node)
        return 0;
    // each list shrinks as its edges go: take the head until it is empty
    for (t_atom_long i = 0; node->inlets && i < node->ninlets; ++i) {
        t_linklist* l = node->inlets[i];
        while (l && l->l_head) {
            auto* e = static_cast<t_multiedge*>(l->l_head->thing);
            multigraph_disconnect(x, e->src, e->srcoutlet, e->dst, e->dstinlet);
            // multigraph_disconnect returns early for an edge with a null end and leaves it at the
            // head, where this loop would take it again for ever. After a normal disconnect only
            // the address is compared, as the edge may be freed.
            if (l->l_head && l->l_head->thing == e)
                linklist_chuckobject(l, e);   // an edge that could not be disconnected: drop it from the port
        }
    }
    for (t_atom_long i = 0; node->outlets && i < node->noutlets; ++i) {
        t_linklist* l = node->outlets[i];
        while (l && l->l_head) {
            auto* e = static_cast<t_multiedge*>(l->l_head->thing);
            multigraph_disconnect(x, e->src, e->srcoutlet, e->dst, e->dstinlet);
            if (l->l_head && l->l_head->thing == e)
                linklist_chuckobject(l, e);
        }
    }
    return 0;
}

t_errorcode multigraph_connect(t_multigraph* x, t_multinode* src, t_atom_long outlet, t_multinode* dst,
                               t_atom_long inlet, void* data, t_atom_long flags)
{
    if (!x || !src || !dst)
        return QOR_ERR_GENERIC;
    // An edge from src to dst closes a cycle exactly when dst already leads to src: with a to b in
    // place, b to a is refused. Equal nodes are tested separately because the walk does not report
    // its own start.
    if (src == dst || multinode_hasdescendant(dst, src))
        return QOR_ERR_GENERIC;
    return multigraph_connect_relaxed(x, src, outlet, dst, inlet, data, flags);
}

// Connects without the cycle check, so the graph may then hold cycles, which the dependency chain
// functions have to detect. The edge becomes the graph's own.
t_errorcode multigraph_connect_relaxed(t_multigraph* x, t_multinode* src, t_atom_long outlet, t_multinode* dst,
                                       t_atom_long inlet, void* data, t_atom_long flags)
{
    if (!x || !src || !dst)
        return 0;
    // Read before connecting, since multinode_connect changes the degrees that update_ends
    // compares with.
    const t_atom_long sin = src->indegree, sout = src->outdegree;
    const t_atom_long din = dst->indegree, dout = dst->outdegree;
    t_multiedge* e = multinode_connect(src, outlet, dst, inlet, data, flags);
    if (!e)
        return QOR_ERR_GENERIC;
    linklist_append(x->edges, e);
    // A node connected to itself gets one update, which covers both its indegree and its
    // outdegree.
    if (src == dst) {
        update_ends(x, src, sin, sout);
    } else {
        update_ends(x, src, sin, sout);
        update_ends(x, dst, din, dout);
    }
    object_notify(x, s_connect, e);
    return 0;
}

t_errorcode multigraph_disconnect(t_multigraph* x, t_multinode* src, t_atom_long outlet, t_multinode* dst,
                                  t_atom_long inlet)
{
    if (!x || !src || !dst)
        return 0;
    const t_atom_long sin = src->indegree, sout = src->outdegree;
    const t_atom_long din = dst->indegree, dout = dst->outdegree;
    t_multiedge* e = multinode_disconnect(src, outlet, dst, inlet);
    if (!e)
        return QOR_ERR_GENERIC;
    // Observers are told while the edge still exists; it is already unhooked, but its ends and
    // data can still be read.
    object_notify(x, s_disconnect, e);
    // the graph owns the edges it made; an edge it does not know is only unhooked
    if (linklist_chuckobject(x->edges, e) >= 0)
        object_free(e);
    if (src == dst) {
        update_ends(x, src, sin, sout);
    } else {
        update_ends(x, src, sin, sout);
        update_ends(x, dst, din, dout);
    }
    return 0;
}

t_errorcode multinode_resizeio(t_multinode* x, t_atom_long ninlets, t_atom_long noutlets)
{
    if (!x)
        return QOR_ERR_GENERIC;
    if (ninlets < 0)
        ninlets = 0;
    if (noutlets < 0)
        noutlets = 0;
    // Works on the node's own fields through references. If the new array cannot be allocated, the
    // old ports and count stay as they are.
    auto resize = [](t_linklist**& ports, t_atom_long& count, t_atom_long n) {
        if (n == count)
            return;
        auto** a = reinterpret_cast<t_linklist**>(sysmem_newptrclear(static_cast<t_ptr_int>((n ? n : 1) * sizeof(t_linklist*))));
        if (!a)
            return;
        for (t_atom_long i = 0; i < n; ++i) {
            // Lists of ports that remain are moved, not copied, so their edges stay connected.
            // Going from 2 to 3 ports moves lists 0 and 1 and makes a new one for port 2.
            a[i] = (i < count && ports) ? ports[i] : ref_list();
            if (ports && i < count)
                ports[i] = nullptr;
        }
        for (t_atom_long i = n; ports && i < count; ++i)
            if (ports[i])
                object_free(ports[i]);
        if (ports)
            sysmem_freeptr(ports);
        ports = a;
        count = n;
    };
    resize(x->inlets, x->ninlets, ninlets);
    resize(x->outlets, x->noutlets, noutlets);
    return QOR_ERR_GENERIC;
}

// Reports whether target can be reached downstream from x. The unique flag visits a node once, so
// the search also ends in a graph with cycles.
long multinode_hasdescendant(t_multinode* x, t_multinode* target)
{
    if (!x || !target)
        return 0;
    Finder f{target, nullptr};
    multinode_iterfun(x, MULTINODE_ITER_UNIQUE | MULTINODE_ITER_BREAK, find_node, &f);
    return f.found ? 1 : 0;
}

t_errorcode multinode_iterfun(t_multinode* x, long flags, t_multinode_iterfn fn, void* data)
{
    if (!x || !fn)
        return 0;
    // The start node is not an edge, so a walk over edges does not report it even when the self
    // flag is set.
    if ((flags & MULTINODE_ITER_SELF) && !(flags & MULTINODE_ITER_EDGES)) {
        const long r = fn((flags & MULTINODE_ITER_DATA) ? x->data : static_cast<void*>(x), data);
        if ((flags & MULTINODE_ITER_BREAK) && r)
            return 0;
    }
    if (((flags & MULTINODE_ITER_UPSTREAM) ? x->indegree : x->outdegree) == 0)
        return 0;
    std::unordered_set<void*> seen;
    // A start node already reported is marked as seen, so a cycle leading back does not report it
    // again. Without the self flag, such a cycle does report it once.
    if ((flags & MULTINODE_ITER_UNIQUE) && (flags & MULTINODE_ITER_SELF))
        seen.insert((flags & MULTINODE_ITER_DATA) ? x->data : static_cast<void*>(x));
    Walk w{flags, fn, data, (flags & MULTINODE_ITER_UNIQUE) ? &seen : nullptr};
    walk(x, w);
    return 0;
}

// Covers the nodes from which a sink can be reached, predecessors first. The caller frees the
// list; the nodes stay with the graph.
t_linklist* multigraph_dependency_chain(t_multigraph* x, t_multinode** cycle)
{
    if (cycle)
        *cycle = nullptr;
    if (!x || !x->sinks)
        return nullptr;
    return order_from(x->sinks, nullptr, cycle);
}

// Covers only x and what lies upstream of it, in whichever graph, and x comes last because it is
// numbered first.
t_linklist* multinode_dependency_chain(t_multinode* x, t_multinode** cycle)
{
    if (cycle)
        *cycle = nullptr;
    if (!x)
        return nullptr;
    return order_from(nullptr, x, cycle);
}

QOR_END_C
