// Dependency graphs: nodes with numbered inlet and outlet ports joined by
// edges (outlet of one node to inlet of another), with the sources and sinks
// kept up to date, cycle refusal, upstream/downstream walks and a dependency
// order. The graph scheduler hands the nodes of an acyclic graph to worker
// threads in that order, each node only after all of its predecessors are
// finished; the parallel iterator runs one such pass on a parallel task.
//
// A graph takes no lock: change it on one thread, never during a pass.
#pragma once

#include "qor/qor_linklist.h"
#include "qor/qor_paralleltask.h"
#include "qor/qor_systhread.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Walk flags of multinode_iterfun.
enum {
    MULTINODE_ITER_UPSTREAM = 1,    // follow inlet edges to their sources
    MULTINODE_ITER_EDGES = 2,       // call with the edge
    MULTINODE_ITER_DATA = 4,        // call with the node's data
    MULTINODE_ITER_UNIQUE = 8,      // each item once
    MULTINODE_ITER_BREAK = 16,      // a non-zero answer stops that branch
    MULTINODE_ITER_NEIGHBOURS = 32, // no recursion
    MULTINODE_ITER_SELF = 64,       // call on the start node first
};

// A node (class "multinode", namespace "nobox").
typedef struct _multinode {
    t_object ob;
    t_atom_long flags;        // data ownership: 1 or 2 not freed, else 4 sysmem_freeptr, else object
    void* data;
    t_atom_long ninlets;
    t_linklist** inlets;      // per inlet, the edges ending there
    t_atom_long indegree;
    t_atom_long noutlets;
    t_linklist** outlets;     // per outlet, the edges leaving there
    t_atom_long outdegree;
    t_int32 readycount;       // finished predecessors in the current pass; atomic add only
} t_multinode;

// An edge (class "multiedge", namespace "nobox").
typedef struct _multiedge {
    t_object ob;
    t_atom_long flags;        // data ownership, as for nodes
    void* data;
    t_multinode* src;
    t_atom_long srcoutlet;
    t_multinode* dst;
    t_atom_long dstinlet;
} t_multiedge;

// A graph (class "graph", namespace "nobox").
typedef struct _multigraph {
    t_object ob;
    t_atom_long flags;
    t_object* owner;
    t_linklist* nodes;        // owns the nodes
    t_linklist* edges;        // owns the edges
    t_linklist* sources;      // nodes with indegree 0
    t_linklist* sinks;        // nodes with outdegree 0
} t_multigraph;

// The scheduler (class "multigraph_scheduler", namespace "nobox").
typedef struct _multigraph_scheduler {
    t_object ob;
    t_systhread_mutex mutex;  // guards everything below
    t_systhread_cond cond;    // workers wait here for ready nodes
    t_multigraph* graph;
    t_linklist* unvisited;    // not yet handed out in this pass
    t_linklist* visited;      // handed out in this pass, in order
    t_atom_long busy;         // workers of the pass that are not waiting
    t_atom_long ready;        // nodes ready to hand out; -1 once the pass is complete
} t_multigraph_scheduler;

typedef void (*t_multigraph_callback)(t_sysparallel_worker* worker, t_multinode* node, void* data);
typedef long (*t_multinode_iterfn)(void* item, void* data);

// The parallel iterator: a 32-byte block.
typedef struct _multigraph_parallel_iterator {
    t_sysparallel_task* task;
    t_multigraph_scheduler* scheduler;
    void* data;
    t_multigraph_callback callback;
} t_multigraph_parallel_iterator;

QOR_API t_multigraph* multigraph_new(t_object* owner, t_atom_long flags);
QOR_API void multigraph_free(t_multigraph* x);
QOR_API t_multinode* multinode_new(t_atom_long ninlets, t_atom_long noutlets, void* data, t_atom_long flags);
QOR_API void multinode_free(t_multinode* x);
QOR_API t_multiedge* multiedge_new(t_multinode* src, t_atom_long outlet, t_multinode* dst, t_atom_long inlet,
                                   void* data, t_atom_long flags);
QOR_API void multiedge_free(t_multiedge* x);

QOR_API t_multiedge* multinode_connect(t_multinode* src, t_atom_long outlet, t_multinode* dst, t_atom_long inlet,
                                       void* data, t_atom_long flags);
QOR_API t_multiedge* multinode_disconnect(t_multinode* src, t_atom_long outlet, t_multinode* dst, t_atom_long inlet);
QOR_API void multiedge_disconnect(t_multiedge* x, t_multinode* except);

QOR_API t_atom_long multigraph_add(t_multigraph* x, t_multinode* node);
QOR_API t_atom_long multigraph_remove(t_multigraph* x, t_multinode* node);
QOR_API t_errorcode multigraph_disconnectnode(t_multigraph* x, t_multinode* node);
QOR_API t_errorcode multigraph_connect(t_multigraph* x, t_multinode* src, t_atom_long outlet, t_multinode* dst,
                                       t_atom_long inlet, void* data, t_atom_long flags);
QOR_API t_errorcode multigraph_connect_relaxed(t_multigraph* x, t_multinode* src, t_atom_long outlet,
                                               t_multinode* dst, t_atom_long inlet, void* data, t_atom_long flags);
QOR_API t_errorcode multigraph_disconnect(t_multigraph* x, t_multinode* src, t_atom_long outlet, t_multinode* dst,
                                          t_atom_long inlet);

QOR_API t_errorcode multinode_resizeio(t_multinode* x, t_atom_long ninlets, t_atom_long noutlets);
QOR_API long multinode_hasdescendant(t_multinode* x, t_multinode* target);
QOR_API t_errorcode multinode_iterfun(t_multinode* x, long flags, t_multinode_iterfn fn, void* data);

// Dependency orders: every node after all nodes it depends on. Null on a
// cycle (the node where it closed is written to *cycle when asked). The caller
// frees the list, which does not own the nodes.
QOR_API t_linklist* multigraph_dependency_chain(t_multigraph* x, t_multinode** cycle);
QOR_API t_linklist* multinode_dependency_chain(t_multinode* x, t_multinode** cycle);

// Scheduler. The graph must be free of cycles (null otherwise).
QOR_API t_multigraph_scheduler* multigraph_scheduler_new(t_multigraph* graph);
QOR_API void multigraph_scheduler_free(t_multigraph_scheduler* x);
QOR_API t_multinode* multigraph_scheduler_acquire(t_multigraph_scheduler* x);
QOR_API t_atom_long multigraph_scheduler_release(t_multigraph_scheduler* x, t_multinode* node);
QOR_API void multigraph_scheduler_complete(t_multigraph_scheduler* x);

// Parallel iterator.
QOR_API t_multigraph_parallel_iterator* multigraph_parallel_iterator_new(t_multigraph_scheduler* scheduler, void* data,
                                                                         t_multigraph_callback callback, long workers,
                                                                         char priority);
QOR_API void multigraph_parallel_iterator_scheduler(t_multigraph_parallel_iterator* x,
                                                    t_multigraph_scheduler* scheduler);
QOR_API void multigraph_parallel_iterator_data(t_multigraph_parallel_iterator* x, void* data);
QOR_API void multigraph_parallel_iterator_execute(t_multigraph_parallel_iterator* x);
QOR_API void multigraph_parallel_iterator_free(t_multigraph_parallel_iterator* x);
QOR_API void* multigraph_parallel_iterator_workerproc(t_sysparallel_worker* w);

QOR_END_C

#ifdef __cplusplus
static_assert(offsetof(t_multinode, flags) == 32 && offsetof(t_multinode, data) == 40 &&
              offsetof(t_multinode, ninlets) == 48 && offsetof(t_multinode, inlets) == 56 &&
              offsetof(t_multinode, indegree) == 64 && offsetof(t_multinode, noutlets) == 72 &&
              offsetof(t_multinode, outlets) == 80 && offsetof(t_multinode, outdegree) == 88 &&
              offsetof(t_multinode, readycount) == 96 && sizeof(t_multinode) == 104);
static_assert(offsetof(t_multiedge, flags) == 32 && offsetof(t_multiedge, data) == 40 &&
              offsetof(t_multiedge, src) == 48 && offsetof(t_multiedge, srcoutlet) == 56 &&
              offsetof(t_multiedge, dst) == 64 && offsetof(t_multiedge, dstinlet) == 72 &&
              sizeof(t_multiedge) == 80);
static_assert(offsetof(t_multigraph, flags) == 32 && offsetof(t_multigraph, owner) == 40 &&
              offsetof(t_multigraph, nodes) == 48 && offsetof(t_multigraph, edges) == 56 &&
              offsetof(t_multigraph, sources) == 64 && offsetof(t_multigraph, sinks) == 72 &&
              sizeof(t_multigraph) == 80);
static_assert(offsetof(t_multigraph_scheduler, mutex) == 32 && offsetof(t_multigraph_scheduler, cond) == 40 &&
              offsetof(t_multigraph_scheduler, graph) == 48 && offsetof(t_multigraph_scheduler, unvisited) == 56 &&
              offsetof(t_multigraph_scheduler, visited) == 64 && offsetof(t_multigraph_scheduler, busy) == 72 &&
              offsetof(t_multigraph_scheduler, ready) == 80 && sizeof(t_multigraph_scheduler) == 88);
static_assert(sizeof(t_multigraph_parallel_iterator) == 32);
#endif
