// Parallel tasks: a job split into up to 64 workers, one run on the calling
// thread, the rest handed to the threads of a pool; execute returns when all
// are done.
//
// Pools: three shared ones (low, medium, high) made with the first task, and
// private ones made per task on first need. A pool serves one execution at a
// time: an execution claims it with one atomic exchange and answers -1 when
// another holds it, so two executions never share slots. A worker that cannot
// be handed to a pool thread (no thread could be made) runs on the calling
// thread instead of being dropped. Pool threads are made on first use of
// their slot and live as long as their pool (shared pools: the process).
#include "core/object/attr_decl.h"
#include "core/object/class_methods.h"
#include "qor/qor_paralleltask.h"
#include "core/object/prelude.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/object/plugin_call.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

t_atom_long g_parallel_host_multithreads_low = 0;
t_atom_long g_parallel_host_multithreads_med = 1;
t_atom_long g_parallel_host_multithreads_high = 1;
t_atom_long g_parallel_host_task_owns_threadpool = 1;

namespace {

using qor::as_method;

enum SlotState { kIdle = 0, kRun = 1, kQuit = 3 };

}  // namespace

// One pool: 64 slots, each with its own thread once used.
struct _sysparallel_threadpool {
    struct Slot {
        t_systhread thread = nullptr;
        std::mutex mutex;
        std::condition_variable cond;
        t_sysparallel_worker* worker = nullptr;
        std::atomic<int> state{kIdle};   // written under the mutex, read by the spinning thread
        bool sleeping = false;           // the thread waits on the condition (under the mutex)
        _sysparallel_threadpool* pool = nullptr;
        char priority = 0;   // priority byte of the task that started the thread
    };
    Slot slots[SYSPARALLEL_MAX_WORKERS];
    std::atomic<bool> claimed{false};   // held by the execution using the pool
    std::atomic<long> busy{0};          // workers handed out and not yet done
    std::mutex mutex;
    std::condition_variable cond;       // busy reached 0
};

namespace {

using t_pool = _sysparallel_threadpool;

t_class* s_task_class = nullptr;
t_class* s_worker_class = nullptr;
t_pool* s_pool_low = nullptr;
t_pool* s_pool_med = nullptr;
t_pool* s_pool_high = nullptr;
std::once_flag s_init_once;
std::mutex* s_private_pool_mutex = nullptr;   // guards making private pools

// The time-constraint policy given to threads of high-priority pools: read
// once from the first thread that asks for a high-priority pool.
struct ThreadPolicy {
    t_int32 policy;
    t_int32 priority;
    t_int32 reserved[2];
};
ThreadPolicy s_high_policy{};
std::once_flag s_policy_once;

void read_thread_policy()
{
    std::call_once(s_policy_once, [] {
        int policy = 0;
        struct sched_param param {};
        const int err = pthread_getschedparam(pthread_self(), &policy, &param);
        if (err) {
            qor_error("get_threadpolicy() time constraint failed. %d", err);
            policy = SCHED_OTHER;
        }
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            s_high_policy.policy = policy;
            s_high_policy.priority = param.sched_priority;
        } else {
            // the asking thread is not real-time itself: the lowest real-time level
            s_high_policy.policy = SCHED_FIFO;
            s_high_policy.priority = sched_get_priority_min(SCHED_FIFO);
        }
    });
}

void apply_thread_policy()
{
    struct sched_param param {};
    param.sched_priority = s_high_policy.priority;
    const int err = pthread_setschedparam(pthread_self(), s_high_policy.policy, &param);
    if (err)
        qor_error("set_threadpolicy() time constraint failed. %d", err);
}

// How long a thread waits on an atomic before it blocks: executions that
// follow each other closely (signal blocks, graph levels) then skip the sleep
// and the wake-up, which cost more than a short worker.
constexpr auto kSpinTime = std::chrono::microseconds(20);

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds or the spin time has passed; answers done().
template <typename Done>
bool spin_until(Done done)
{
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done())
                return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() >= end)
            return done();
    }
}

void* pool_thread_main(t_pool::Slot* slot)
{
    t_pool* pool = slot->pool;
    {
        const auto p = static_cast<unsigned char>(slot->priority);
        if (p & SYSPARALLEL_PRIORITY_HIGH)
            apply_thread_policy();
        else if (p & SYSPARALLEL_PRIORITY_MEDIUM)
            systhread_setpriority(systhread_self(), 15);
    }
    for (;;) {
        spin_until([slot] { return slot->state.load(std::memory_order_acquire) != kIdle; });
        std::unique_lock<std::mutex> lock(slot->mutex);
        while (slot->state.load(std::memory_order_relaxed) == kIdle) {
            slot->sleeping = true;
            slot->cond.wait(lock);
            slot->sleeping = false;
        }
        if (slot->state.load(std::memory_order_relaxed) == kQuit)
            return nullptr;
        t_sysparallel_worker* w = slot->worker;
        lock.unlock();
        sysparallel_worker_execute(w);
        lock.lock();
        slot->worker = nullptr;
        slot->state.store(kIdle, std::memory_order_release);
        lock.unlock();
        if (pool->busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // the caller may be about to block: take its lock so the wake-up is not lost
            { std::lock_guard<std::mutex> pl(pool->mutex); }
            pool->cond.notify_all();
        }
    }
}

t_pool* pool_new()
{
    t_pool* pool = new (std::nothrow) t_pool;
    if (!pool)
        return nullptr;
    for (auto& slot : pool->slots)
        slot.pool = pool;
    return pool;
}

void pool_free(t_pool* pool)
{
    if (!pool)
        return;
    for (auto& slot : pool->slots) {
        if (!slot.thread)
            continue;
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            slot.state.store(kQuit, std::memory_order_release);
        }
        slot.cond.notify_one();
        unsigned int rv = 0;
        systhread_join(slot.thread, &rv);
        slot.thread = nullptr;
    }
    delete pool;
}

// Hands the worker to the slot; false when the slot cannot take it (not idle,
// or its thread could not be made): the caller then runs the worker itself.
bool pool_handout(t_pool* pool, long index, t_sysparallel_worker* w, char priority)
{
    t_pool::Slot& slot = pool->slots[index];
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.state.load(std::memory_order_relaxed) != kIdle)
            return false;
        if (!slot.thread) {
            slot.priority = priority;
            t_systhread thread = nullptr;
            if (systhread_create(as_method(pool_thread_main), &slot, 0, 0, 0, &thread) != 0 || !thread)
                return false;
            slot.thread = thread;
        }
        pool->busy.fetch_add(1, std::memory_order_relaxed);
        slot.worker = w;
        slot.state.store(kRun, std::memory_order_release);
        wake = slot.sleeping;
    }
    if (wake)
        slot.cond.notify_one();
    return true;
}

// Waits until every handed-out worker is done: briefly on the counter, then on the condition.
void pool_wait(t_pool* pool)
{
    if (spin_until([pool] { return pool->busy.load(std::memory_order_acquire) <= 0; }))
        return;
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->cond.wait(lock, [pool] { return pool->busy.load(std::memory_order_acquire) <= 0; });
}

t_pool* private_pool(t_sysparallel_task* x)
{
    std::lock_guard<std::mutex> lock(*s_private_pool_mutex);
    if (!x->threadpool)
        x->threadpool = pool_new();
    return x->threadpool;
}

// The pool for the next execution; null (and *count set to 1) when the task
// runs on the calling thread only.
t_pool* task_getpool(t_sysparallel_task* x, long* count)
{
    const auto p = static_cast<unsigned char>(x->priority);
    if (p & (SYSPARALLEL_PRIORITY_TASK_LOCAL | SYSPARALLEL_PRIORITY_TASK_LOCAL2)) {
        if (p & SYSPARALLEL_PRIORITY_HIGH)
            read_thread_policy();
        return private_pool(x);
    }
    t_atom_long multithreads = g_parallel_host_multithreads_low;
    t_pool* shared = s_pool_low;
    if (p == SYSPARALLEL_PRIORITY_MEDIUM) {
        multithreads = g_parallel_host_multithreads_med;
        shared = s_pool_med;
    } else if (p == SYSPARALLEL_PRIORITY_HIGH) {
        read_thread_policy();
        multithreads = g_parallel_host_multithreads_high;
        shared = s_pool_high;
    }
    if (multithreads == 0)
        return shared;
    if (g_parallel_host_task_owns_threadpool == 0) {
        *count = 1;
        return nullptr;
    }
    return private_pool(x);
}

double now_if(bool benchmark)
{
    return benchmark ? systimer_gettime() : 0.0;
}

void* task_new_method(void* data, method fn, long n)
{
    return sysparallel_task_new(data, fn, n);
}

void* worker_new_method(void* data, method fn, t_sysparallel_task* task)
{
    return sysparallel_worker_new(data, fn, task);
}

void add_attr(t_class* c, const char* name, const char* type, long offset)
{
    qor::add_attr(c, name, type, 0, nullptr, nullptr, offset);
}

void init_once()
{
    s_private_pool_mutex = new std::mutex;
    s_pool_low = pool_new();
    s_pool_med = pool_new();
    s_pool_high = pool_new();

    t_class* c = class_new("sysparallel_task", as_method(task_new_method), as_method(sysparallel_task_free),
                           sizeof(t_sysparallel_task), nullptr, A_CANT, 0);
    if (c) {
        class_obexoffset_set(c, offsetof(t_sysparallel_task, obex));
        qor::add_messages(c, {
            {"execute", as_method(sysparallel_task_execute), {}},
            {"cancel", as_method(sysparallel_task_cancel), {}},
            {"data", as_method(sysparallel_task_data), {A_CANT}},
            {"workerproc", as_method(sysparallel_task_workerproc), {A_CANT}},
        });
        add_attr(c, "priority", "char", offsetof(t_sysparallel_task, priority));
        add_attr(c, "benchmark", "char", offsetof(t_sysparallel_task, benchmark));
        add_attr(c, "iteration", "long", offsetof(t_sysparallel_task, iteration));
        add_attr(c, "begintime", "float64", offsetof(t_sysparallel_task, begintime));
        add_attr(c, "endtime", "float64", offsetof(t_sysparallel_task, endtime));
        class_register(QOR_CSYM(nobox), c);
        s_task_class = c;
    }

    c = class_new("sysparallel_worker", as_method(worker_new_method), as_method(sysparallel_worker_free),
                  sizeof(t_sysparallel_worker), nullptr, A_CANT, 0);
    if (c) {
        class_obexoffset_set(c, offsetof(t_sysparallel_worker, obex));
        class_addmethod(c, as_method(sysparallel_worker_execute), "execute", 0);
        add_attr(c, "id", "long", offsetof(t_sysparallel_worker, id));
        add_attr(c, "begintime", "float64", offsetof(t_sysparallel_worker, begintime));
        add_attr(c, "endtime", "float64", offsetof(t_sysparallel_worker, endtime));
        class_register(QOR_CSYM(nobox), c);
        s_worker_class = c;
    }

    g_parallel_host_multithreads_low = 0;
    g_parallel_host_multithreads_med = 1;
    g_parallel_host_multithreads_high = 1;
    g_parallel_host_task_owns_threadpool = 1;
}

}  // namespace

QOR_BEGIN_C

long sysparallel_processorcount(void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

t_sysparallel_task* sysparallel_task_new(void* data, method workerproc, long maxworkercount)
{
    std::call_once(s_init_once, init_once);
    if (!workerproc || !s_task_class || !s_worker_class)
        return nullptr;
    long n = maxworkercount > 0 ? maxworkercount : sysparallel_processorcount();
    if (n > SYSPARALLEL_MAX_WORKERS)
        n = SYSPARALLEL_MAX_WORKERS;
    auto* x = static_cast<t_sysparallel_task*>(object_alloc(s_task_class));
    if (!x)
        return nullptr;
    x->data = data;
    x->workerproc = workerproc;
    x->workers = reinterpret_cast<t_sysparallel_worker**>(
        sysmem_newptrclear(sizeof(t_sysparallel_worker*) * SYSPARALLEL_MAX_WORKERS));
    if (!x->workers) {
        object_free(x);
        return nullptr;
    }
    for (long i = 0; i < n; ++i) {
        t_sysparallel_worker* w = sysparallel_worker_new(data, workerproc, x);
        if (!w) {
            object_free(x);
            return nullptr;
        }
        w->id = i;
        x->workers[i] = w;
        x->made = i + 1;
    }
    x->workercount = x->made;
    return x;
}

t_errorcode sysparallel_task_workercount(t_sysparallel_task* x, long workercount)
{
    if (!x)
        return QOR_ERR_INVALID_PTR;
    t_atom_long n = workercount < 0 ? -static_cast<t_atom_long>(workercount) : workercount;
    if (n == 0)
        n = sysparallel_processorcount();
    x->workercount = n < x->made ? n : x->made;
    return QOR_ERR_NONE;
}

t_errorcode sysparallel_task_data(t_sysparallel_task* x, void* data)
{
    if (!x)
        return QOR_ERR_INVALID_PTR;
    x->data = data;
    for (t_atom_long i = 0; i < x->made; ++i)
        if (x->workers[i])
            x->workers[i]->data = data;
    return QOR_ERR_NONE;
}

t_errorcode sysparallel_task_workerproc(t_sysparallel_task* x, method workerproc)
{
    if (!x)
        return QOR_ERR_INVALID_PTR;
    x->workerproc = workerproc;
    for (t_atom_long i = 0; i < x->made; ++i)
        if (x->workers[i])
            x->workers[i]->workerproc = workerproc;
    return QOR_ERR_NONE;
}

t_errorcode sysparallel_task_execute(t_sysparallel_task* x)
{
    if (!x || !x->workers)
        return QOR_ERR_INVALID_PTR;
    long count = static_cast<long>(x->workercount);
    if (count < 1 || count > x->made)
        count = static_cast<long>(x->made);
    if (count < 1)
        return QOR_ERR_NONE;
    t_pool* pool = task_getpool(x, &count);
    if (pool) {
        bool expected = false;
        if (!pool->claimed.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return QOR_ERR_GENERIC;
    }
    const bool bench = x->benchmark != 0;
    x->begintime = now_if(bench);

    // workers no pool thread took, run here after the calling thread's own
    t_sysparallel_worker* leftover[SYSPARALLEL_MAX_WORKERS];
    long nleftover = 0;
    if (!(x->flags & SYSPARALLEL_TASK_FLAG_CALLERONLY)) {
        for (long i = 0; i < count - 1; ++i) {
            t_sysparallel_worker* w = x->workers[i];
            if (!w)
                continue;
            if (!pool || !pool_handout(pool, i, w, x->priority))
                leftover[nleftover++] = w;
        }
    }
    sysparallel_worker_execute(x->workers[count - 1]);
    for (long i = 0; i < nleftover; ++i)
        sysparallel_worker_execute(leftover[i]);

    if (pool) {
        pool_wait(pool);
        pool->claimed.store(false, std::memory_order_release);
    }
    x->endtime = now_if(bench);
    return QOR_ERR_NONE;
}

void* sysparallel_task_cancel(t_sysparallel_task* x)
{
    if (x)
        std::atomic_ref<t_atom_long>(x->cancelled).store(1, std::memory_order_relaxed);
    return nullptr;
}

void sysparallel_task_free(t_sysparallel_task* x)
{
    if (!x)
        return;
    pool_free(x->threadpool);
    x->threadpool = nullptr;
    if (x->workers) {
        for (t_atom_long i = 0; i < x->made; ++i)
            if (x->workers[i])
                object_free(x->workers[i]);
        sysmem_freeptr(x->workers);
        x->workers = nullptr;
    }
    x->made = 0;
    x->workercount = 0;
}

void sysparallel_task_benchprint(t_sysparallel_task* x)
{
    if (!x)
        return;
    const long count = static_cast<long>(x->workercount);
    post("SYSPARALLEL BENCH");
    post("PROCESSOR COUNT: %d", static_cast<int>(sysparallel_processorcount()));
    post("WORKER COUNT: %d", static_cast<int>(count));
    post("TOTAL TASK TIME:  %f", x->endtime - x->begintime);
    double sum = 0;
    for (long i = 0; i < count; ++i) {
        t_sysparallel_worker* w = (x->workers && i < SYSPARALLEL_MAX_WORKERS) ? x->workers[i] : nullptr;
        if (!w) {
            post("error trying to print worker[%d]", static_cast<int>(i));
            continue;
        }
        const double t = w->endtime - w->begintime;
        sum += t;
        post("WORKER[%d] TIME:  %f", static_cast<int>(i), t);
    }
    post("AVERAGE WORKER TIME: %f", count > 0 ? sum / static_cast<double>(count) : 0.0);
}

t_sysparallel_worker* sysparallel_worker_new(void* data, method workerproc, t_sysparallel_task* task)
{
    std::call_once(s_init_once, init_once);
    if (!workerproc || !task || !s_worker_class)
        return nullptr;
    auto* w = static_cast<t_sysparallel_worker*>(object_alloc(s_worker_class));
    if (!w)
        return nullptr;
    w->data = data;
    w->workerproc = workerproc;
    w->task = task;
    return w;
}

QOR_CALLS_PLUGIN t_errorcode sysparallel_worker_execute(t_sysparallel_worker* x)
{
    if (!x || !x->workerproc)
        return QOR_ERR_INVALID_PTR;
    const bool bench = x->task && x->task->benchmark;
    x->begintime = now_if(bench);
    qor::fn_cast<t_sysparallel_worker_fn>(x->workerproc)(x);
    x->endtime = now_if(bench);
    return QOR_ERR_NONE;
}

void sysparallel_worker_free(t_sysparallel_worker*)
{
}

QOR_END_C
