// Background tasks: a pool of four threads that runs queued requests (a task
// function, then a completion function, both on the pool thread) in order of
// arrival.
//
// Any thread queues, joins and cancels. All pool state sits behind one mutex;
// requests move from the request list to the execute list when a thread takes
// them and leave the execute list (then are freed) once their completion has
// run. Joins and cancels only compare request pointers against the two lists,
// so a pointer to a request that has already finished is never read. Pool
// threads wait on a condition (woken by each new request, else every 5 ms).
// The pool is made on first use and lives for the process; after the quit
// task no request is accepted, while the threads finish what was queued.
#include "qor/qor_backgroundtask.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "core/object/plugin_call.h"
#include "qor/qor_legacy.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

namespace {

using qor::as_method;

constexpr int kPoolThreads = 4;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

struct BackgroundPool {
    std::mutex mutex;
    std::condition_variable work;   // a request was queued (or the pool quits)
    std::condition_variable done;   // a request left the lists
    std::deque<t_backgroundtask*> requests;
    std::vector<t_backgroundtask*> executing;
    long numrequests = 0;
    t_systhread threads[kPoolThreads] = {};
    int nthreads = 0;
};

BackgroundPool* s_backgroundtask_pool = nullptr;
std::once_flag s_backgroundtask_once;
std::atomic<bool> s_backgroundtask_init{false};
std::atomic<bool> s_backgroundtask_exit{false};
thread_local t_backgroundtask* t_current_request = nullptr;

// What a request made by backgroundtask_execute_method sends.
struct MethodCaller {
    t_object* object;
    t_symbol* selector;
    long count;
    t_atom* atoms;
    t_object* cobject;
    t_symbol* cselector;
    long ccount;
    t_atom* catoms;
};

void methodcaller_free(MethodCaller* m)
{
    if (!m)
        return;
    if (m->atoms)
        sysmem_freeptr(m->atoms);
    if (m->catoms)
        sysmem_freeptr(m->catoms);
    sysmem_freeptr(m);
}

void methodcaller_task(t_object*, void* args, t_backgroundtask*)
{
    auto* m = static_cast<MethodCaller*>(args);
    if (m && m->object && m->selector) {
        t_atom rv{};
        object_method_typed(m->object, m->selector, m->count, m->atoms, &rv);
    }
}

void methodcaller_completion(t_object*, void* args, t_backgroundtask*)
{
    auto* m = static_cast<MethodCaller*>(args);
    if (m && m->cobject && m->cselector) {
        t_atom rv{};
        object_method_typed(m->cobject, m->cselector, m->ccount, m->catoms, &rv);
    }
    // the record is freed by the pool once the request has left its running
    // list, where a join may still be reading it
}

bool is_methodcaller(const t_backgroundtask* r)
{
    return r->task == as_method(methodcaller_task);
}

// Frees a request that never ran (and its method-caller record).
void request_discard(t_backgroundtask* r)
{
    if (is_methodcaller(r))
        methodcaller_free(static_cast<MethodCaller*>(r->args));
    sysmem_freeptr(r);
}

bool concerns(const t_backgroundtask* r, const t_object* obj)
{
    if (r->object == obj)
        return true;
    if (is_methodcaller(r)) {
        const auto* m = static_cast<const MethodCaller*>(r->args);
        return m && (m->object == obj || m->cobject == obj);
    }
    return false;
}

void set_state(t_backgroundtask* r, t_atom_long state)
{
    std::atomic_ref<t_atom_long>(r->state).store(state, std::memory_order_release);
}

QOR_CALLS_PLUGIN void call(method fn, t_backgroundtask* r)
{
    if (fn)
        qor::fn_cast<t_backgroundtask_fn>(fn)(r->object, r->args, r);
}

void* pool_thread_main(BackgroundPool* pool)
{
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        if (pool->requests.empty()) {
            pool->work.wait_for(lock, kPollInterval);
            continue;
        }
        t_backgroundtask* r = pool->requests.front();
        pool->requests.pop_front();
        --pool->numrequests;
        pool->executing.push_back(r);
        set_state(r, BACKGROUNDTASK_STATE_RUNNING);
        lock.unlock();

        t_current_request = r;
        call(r->task, r);
        set_state(r, BACKGROUNDTASK_STATE_FINISHED);
        call(r->completion, r);
        t_current_request = nullptr;

        lock.lock();
        pool->executing.erase(std::find(pool->executing.begin(), pool->executing.end(), r));
        if (is_methodcaller(r))
            methodcaller_free(static_cast<MethodCaller*>(r->args));
        sysmem_freeptr(r);
        pool->done.notify_all();
    }
}

void pool_start()
{
    auto* pool = new (std::nothrow) BackgroundPool;
    if (!pool)
        return;
    for (int i = 0; i < kPoolThreads; ++i) {
        t_systhread thread = nullptr;
        const t_errorcode err = systhread_create(as_method(pool_thread_main), pool, 0, 0, 0, &thread);
        if (err || !thread) {
            qor_error("backgroundtask thread could not be created: %d", static_cast<int>(err));
            continue;
        }
        pool->threads[pool->nthreads++] = thread;
    }
    s_backgroundtask_pool = pool;
    quittask_install(as_method(backgroundtask_terminate), nullptr);
    s_backgroundtask_init.store(true, std::memory_order_release);
}

BackgroundPool* started_pool()
{
    return s_backgroundtask_init.load(std::memory_order_acquire) ? s_backgroundtask_pool : nullptr;
}

bool listed(const BackgroundPool* pool, const t_backgroundtask* r, bool* queued)
{
    const bool q = std::find(pool->requests.begin(), pool->requests.end(), r) != pool->requests.end();
    if (queued)
        *queued = q;
    return q || std::find(pool->executing.begin(), pool->executing.end(), r) != pool->executing.end();
}

// Waits (under the pool's lock) until no request satisfying the test is
// queued or running; the calling pool thread's own request is left out.
template <typename Test>
void wait_while_any(BackgroundPool* pool, std::unique_lock<std::mutex>& lock, Test test)
{
    auto busy = [&] {
        for (t_backgroundtask* r : pool->requests)
            if (r != t_current_request && test(r))
                return true;
        for (t_backgroundtask* r : pool->executing)
            if (r != t_current_request && test(r))
                return true;
        return false;
    };
    while (busy())
        pool->done.wait_for(lock, kPollInterval);
}

t_errorcode makerequest(t_object* obj, void* args, method task, method completion, t_backgroundtask** request,
                        t_ptr_int userword)
{
    if (request)
        *request = nullptr;
    if (s_backgroundtask_exit.load(std::memory_order_acquire))
        return QOR_ERR_GENERIC;
    backgroundtask_init();
    BackgroundPool* pool = started_pool();
    if (!pool || pool->nthreads == 0)
        return QOR_ERR_GENERIC;
    auto* r = reinterpret_cast<t_backgroundtask*>(sysmem_newptrclear(sizeof(t_backgroundtask)));
    if (!r)
        return QOR_ERR_GENERIC;
    r->userword = userword;
    r->state = BACKGROUNDTASK_STATE_QUEUED;
    r->object = obj;
    r->args = args;
    r->task = task;
    r->completion = completion;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        if (s_backgroundtask_exit.load(std::memory_order_acquire)) {
            sysmem_freeptr(r);
            return QOR_ERR_GENERIC;
        }
        if (request)
            *request = r;
        pool->requests.push_back(r);
        ++pool->numrequests;
    }
    pool->work.notify_one();
    return 0;
}

t_atom* copy_atoms(long ac, const t_atom* av, bool* ok)
{
    *ok = true;
    if (ac <= 0)
        return nullptr;
    if (!av) {
        *ok = false;
        return nullptr;
    }
    auto* copy = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * ac)));
    if (!copy) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(copy, av, sizeof(t_atom) * ac);
    return copy;
}

}  // namespace

QOR_BEGIN_C

void backgroundtask_init(void)
{
    std::call_once(s_backgroundtask_once, pool_start);
}

void backgroundtask_terminate(void)
{
    s_backgroundtask_exit.store(true, std::memory_order_release);
    if (BackgroundPool* pool = started_pool())
        pool->work.notify_all();
}

t_errorcode backgroundtask_execute(t_object* obj, void* args, method task, method completion,
                                   t_backgroundtask** request, t_ptr_int userword)
{
    return makerequest(obj, args, task, completion, request, userword);
}

t_errorcode backgroundtask_execute_method(t_object* obj, t_symbol* s, long ac, t_atom* av, t_object* cobj,
                                          t_symbol* cs, long cac, t_atom* cav, t_backgroundtask** request,
                                          t_ptr_int userword)
{
    if (request)
        *request = nullptr;
    auto* m = reinterpret_cast<MethodCaller*>(sysmem_newptrclear(sizeof(MethodCaller)));
    if (!m)
        return QOR_ERR_GENERIC;
    bool ok1 = true, ok2 = true;
    m->object = obj;
    m->selector = s;
    m->atoms = copy_atoms(ac, av, &ok1);
    m->count = m->atoms ? ac : 0;
    m->cobject = cobj;
    m->cselector = cs;
    m->catoms = copy_atoms(cac, cav, &ok2);
    m->ccount = m->catoms ? cac : 0;
    if (!ok1 || !ok2) {
        methodcaller_free(m);
        return QOR_ERR_GENERIC;
    }
    const t_errorcode err = makerequest(obj, m, as_method(methodcaller_task), as_method(methodcaller_completion),
                                        request, userword);
    if (err)
        methodcaller_free(m);
    return err;
}

t_errorcode backgroundtask_join(t_backgroundtask* request)
{
    BackgroundPool* pool = started_pool();
    if (!pool)
        return 0;
    std::unique_lock<std::mutex> lock(pool->mutex);
    if (!request || !listed(pool, request, nullptr))
        return QOR_ERR_GENERIC;
    wait_while_any(pool, lock, [request](t_backgroundtask* r) { return r == request; });
    return 0;
}

t_errorcode backgroundtask_cancel(t_backgroundtask* request)
{
    BackgroundPool* pool = started_pool();
    if (!pool)
        return 0;
    std::unique_lock<std::mutex> lock(pool->mutex);
    auto it = std::find(pool->requests.begin(), pool->requests.end(), request);
    if (request && it != pool->requests.end()) {
        pool->requests.erase(it);
        --pool->numrequests;
        lock.unlock();
        pool->done.notify_all();
        request_discard(request);
        return 0;
    }
    wait_while_any(pool, lock, [request](t_backgroundtask* r) { return r == request; });
    return 1;
}

t_errorcode backgroundtask_join_object(t_object* obj)
{
    BackgroundPool* pool = started_pool();
    if (!pool)
        return 0;
    std::unique_lock<std::mutex> lock(pool->mutex);
    wait_while_any(pool, lock, [obj](t_backgroundtask* r) { return concerns(r, obj); });
    return 0;
}

t_errorcode backgroundtask_purge_object(t_object* obj)
{
    BackgroundPool* pool = started_pool();
    if (!pool)
        return 0;
    std::vector<t_backgroundtask*> removed;
    {
        std::unique_lock<std::mutex> lock(pool->mutex);
        for (auto it = pool->requests.begin(); it != pool->requests.end();) {
            if (concerns(*it, obj)) {
                removed.push_back(*it);
                it = pool->requests.erase(it);
                --pool->numrequests;
            } else {
                ++it;
            }
        }
        wait_while_any(pool, lock, [obj](t_backgroundtask* r) { return concerns(r, obj); });
    }
    pool->done.notify_all();
    for (t_backgroundtask* r : removed)
        request_discard(r);
    return 0;
}

QOR_END_C
