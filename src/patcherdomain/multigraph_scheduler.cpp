// The graph scheduler: hands the nodes of an acyclic graph out one at a time,
// each only after every node with an edge into it has been released, so that
// as many run at once as are ready. The parallel iterator runs one pass on a
// parallel task: every worker acquires, calls back and releases until the pass
// is over. One mutex guards the scheduler; waiting workers sleep on its
// condition.
#include <atomic>

#include "core/object/prelude.h"
#include "qor/qor_graph.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/objectlayer.h"

namespace {

using qor::as_method;

t_class* s_scheduler_class = nullptr;

t_int32 readycount(t_multinode* n)
{
    return std::atomic_ref<t_int32>(n->readycount).load(std::memory_order_acquire);
}

bool is_ready(t_multinode* n)
{
    return readycount(n) >= n->indegree;
}

t_atom_long source_count(t_multigraph_scheduler* x)
{
    return (x->graph && x->graph->sources) ? linklist_getsize(x->graph->sources) : 0;
}

// Under the mutex: nothing can ever be handed out again in this pass (every
// worker waits and none holds a node), so the pass ends instead of hanging.
void end_pass(t_multigraph_scheduler* x)
{
    x->ready = -1;
    systhread_cond_broadcast(x->cond);
}

}  // namespace

QOR_BEGIN_C

t_multigraph_scheduler* multigraph_scheduler_new(t_multigraph* graph)
{
    if (!s_scheduler_class) {
        s_scheduler_class = class_getifloaded(QOR_CSYM(nobox), gensym("multigraph_scheduler"));
        if (!s_scheduler_class)
            return nullptr;
    }
    if (!graph)
        return nullptr;
    t_linklist* order = multigraph_dependency_chain(graph, nullptr);
    if (!order)
        return nullptr;   // a cycle: there is no order to hand nodes out in
    // nodes that lead to no sink sit on a cycle: they could never be handed out
    if (linklist_getsize(order) != linklist_getsize(graph->nodes)) {
        object_free(order);
        return nullptr;
    }
    auto* x = static_cast<t_multigraph_scheduler*>(object_alloc(s_scheduler_class));
    if (!x) {
        object_free(order);
        return nullptr;
    }
    x->graph = graph;
    x->unvisited = order;
    x->visited = linklist_new();
    if (x->visited)
        linklist_flags(x->visited, OBJ_FLAG_REF);
    if (systhread_mutex_new(&x->mutex, 0) != QOR_ERR_NONE)
        x->mutex = nullptr;
    if (systhread_cond_new(&x->cond, 0) != QOR_ERR_NONE)
        x->cond = nullptr;
    if (!x->visited || !x->mutex || !x->cond) {
        object_free(x);
        return nullptr;
    }
    linklist_readonly(x->unvisited, 1);
    linklist_readonly(x->visited, 1);
    x->busy = 0;
    x->ready = source_count(x);
    return x;
}

void multigraph_scheduler_free(t_multigraph_scheduler* x)
{
    if (!x)
        return;
    if (x->unvisited)
        object_free(x->unvisited);
    if (x->visited)
        object_free(x->visited);
    x->unvisited = x->visited = nullptr;
    if (x->cond)
        systhread_cond_free(x->cond);
    if (x->mutex)
        systhread_mutex_free(x->mutex);
    x->cond = x->mutex = nullptr;
}

t_multinode* multigraph_scheduler_acquire(t_multigraph_scheduler* x)
{
    if (!x)
        return nullptr;
    t_multinode* node = nullptr;
    systhread_mutex_lock(x->mutex);
    x->busy--;
    while (x->ready == 0) {
        if (x->busy <= 0) {
            end_pass(x);
            break;
        }
        systhread_cond_wait(x->cond, x->mutex);
    }
    x->busy++;
    if (x->ready > 0) {
        for (t_llelem* e = x->unvisited->l_head; e; e = e->next) {
            auto* n = static_cast<t_multinode*>(e->thing);
            if (is_ready(n)) {
                node = n;
                linklist_chuckptr(x->unvisited, e);
                linklist_append(x->visited, n);
                x->ready--;
                break;
            }
        }
    }
    const bool more = x->busy < x->ready;
    systhread_mutex_unlock(x->mutex);
    if (more)
        systhread_cond_signal(x->cond);
    return node;
}

t_atom_long multigraph_scheduler_release(t_multigraph_scheduler* x, t_multinode* node)
{
    if (!x || !node)
        return 0;
    t_atom_long count = 0;
    systhread_mutex_lock(x->mutex);
    if (node->outdegree > 0) {
        for (t_atom_long i = 0; node->outlets && i < node->noutlets; ++i) {
            t_linklist* l = node->outlets[i];
            for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next) {
                t_multinode* d = static_cast<t_multiedge*>(e->thing)->dst;
                if (!d)
                    continue;
                const t_int32 now = std::atomic_ref<t_int32>(d->readycount).fetch_add(1, std::memory_order_acq_rel) + 1;
                if (now == d->indegree)
                    count++;
            }
        }
    }
    if (x->ready >= 0)
        x->ready += count;
    std::atomic_ref<t_int32>(node->readycount).store(0, std::memory_order_release);
    if (x->ready == 0 && linklist_getsize(x->unvisited) == 0)
        end_pass(x);
    const bool more = x->busy < x->ready;
    systhread_mutex_unlock(x->mutex);
    if (more)
        systhread_cond_signal(x->cond);
    return count;
}

void multigraph_scheduler_complete(t_multigraph_scheduler* x)
{
    if (!x)
        return;
    systhread_mutex_lock(x->mutex);
    // Nodes an ended pass never handed out go after the others, with their
    // counts cleared, so that the next pass still visits every node.
    while (x->unvisited->l_head) {
        auto* n = static_cast<t_multinode*>(x->unvisited->l_head->thing);
        std::atomic_ref<t_int32>(n->readycount).store(0, std::memory_order_release);
        linklist_chuckptr(x->unvisited, x->unvisited->l_head);
        linklist_append(x->visited, n);
    }
    t_linklist* t = x->unvisited;
    x->unvisited = x->visited;
    x->visited = t;
    x->ready = source_count(x);
    systhread_mutex_unlock(x->mutex);
}

void* multigraph_parallel_iterator_workerproc(t_sysparallel_worker* w)
{
    if (!w)
        return nullptr;
    auto* it = static_cast<t_multigraph_parallel_iterator*>(w->task ? w->task->data : w->data);
    if (!it || !it->scheduler)
        return nullptr;
    while (t_multinode* n = multigraph_scheduler_acquire(it->scheduler)) {
        if (it->callback)
            it->callback(w, n, it->data);
        multigraph_scheduler_release(it->scheduler, n);
    }
    return nullptr;
}

t_multigraph_parallel_iterator* multigraph_parallel_iterator_new(t_multigraph_scheduler* scheduler, void* data,
                                                                 t_multigraph_callback callback, long workers,
                                                                 char priority)
{
    auto* x = reinterpret_cast<t_multigraph_parallel_iterator*>(sysmem_newptrclear(sizeof(t_multigraph_parallel_iterator)));
    if (!x)
        return nullptr;
    x->scheduler = scheduler;
    x->callback = callback;
    x->data = data ? data : x;
    x->task = sysparallel_task_new(x, as_method(multigraph_parallel_iterator_workerproc), workers);
    if (x->task)
        x->task->priority = priority;
    return x;
}

void multigraph_parallel_iterator_scheduler(t_multigraph_parallel_iterator* x, t_multigraph_scheduler* scheduler)
{
    if (x)
        x->scheduler = scheduler;
}

void multigraph_parallel_iterator_data(t_multigraph_parallel_iterator* x, void* data)
{
    if (x)
        x->data = data;
}

void multigraph_parallel_iterator_execute(t_multigraph_parallel_iterator* x)
{
    if (!x || !x->scheduler || !x->task)
        return;
    t_multigraph_scheduler* s = x->scheduler;
    systhread_mutex_lock(s->mutex);
    const bool empty = s->ready == 0 && linklist_getsize(s->unvisited) == 0;
    if (!empty)
        s->busy = x->task->workercount;
    systhread_mutex_unlock(s->mutex);
    if (empty)
        return;
    x->task->cancelled = 0;
    if (sysparallel_task_execute(x->task) != 0) {
        // the pool was busy and nothing ran
        systhread_mutex_lock(s->mutex);
        s->busy = 0;
        systhread_mutex_unlock(s->mutex);
    }
}

void multigraph_parallel_iterator_free(t_multigraph_parallel_iterator* x)
{
    if (!x)
        return;
    if (x->task)
        object_free(x->task);
    sysmem_freeptr(x);
}

QOR_END_C
