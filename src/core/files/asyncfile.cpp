// Asynchronous files: one worker thread carries out read, write, close and
// length requests from a ring of 4096 slots, strictly in the order queued,
// past the operating system's file cache.
//
// Any thread queues. The ring's head, count, slot blocks and generations
// change only under the ring's mutex; slot states (0 free or done, 1 queued,
// 2 being carried out) are atomics so they may be read without it. The worker
// sleeps on a condition until a request is queued; a caller waiting for its
// request sleeps on another until its slot's generation moves on (a slot may
// be reused at once, so its state alone cannot tell the waiter). A slot stays
// in use until its request is finished: a request that would take the slot
// being carried out is refused like one to a full ring. Callbacks run on the
// worker, outside the mutex. The ring is made on first use and lives for the
// process; after the quit task it refuses every request.
#include "core/files/asyncfile_internal.h"
#include "core/object/prelude.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "core/files/sysfile_internal.h"
#include "qor/qor_legacy.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

namespace {

using qor::as_method;

struct Slot {
    std::atomic<int> state{0};
    t_asyncfilerequest* block = nullptr;
    unsigned long long generation = 0;   // counts finished requests of this slot
};

struct Ring {
    std::mutex lock;
    std::condition_variable work;   // a request was queued
    std::condition_variable done;   // a request was finished
    Slot slots[ASYNCFILE_RING_SLOTS];
    int head = 0;
    int count = 0;
    t_systhread thread = nullptr;
};

enum RingLife { k_not_started, k_running, k_quitting };

Ring* s_asyncfile_ring = nullptr;
std::atomic<int> s_asyncfile_life{k_not_started};
std::mutex s_asyncfile_init_lock;
thread_local bool t_on_asyncfile_worker = false;

// Carries out one request; true for the stop request.
bool carry_out(t_asyncfilerequest* r)
{
    if (r->type == ASYNCFILE_STOP) {
        r->result = 0;
        return true;
    }
    t_asyncfilehandle* h = r->file;
    t_filehandle f = h ? h->file : nullptr;
    if (!f) {
        r->result = -1;
        return false;
    }
    switch (r->type) {
    case ASYNCFILE_READ:
    case ASYNCFILE_WRITE: {
        if (r->requested < 0 || r->position < 0) {
            r->result = -1;
            r->actual = 0;
            break;
        }
        t_uint64 n = static_cast<t_uint64>(r->requested);
        t_errorcode err = sysfile_setpos_64(f, SYSFILE_FROMSTART, r->position);
        if (err)
            n = 0;
        else if (r->type == ASYNCFILE_READ)
            err = sysfile_readnocache(f, &n, r->buffer);
        else
            err = sysfile_writenocache(f, &n, r->buffer);
        r->result = err;
        r->actual = static_cast<t_int64>(n);
        r->requested = static_cast<t_int64>(n);
        break;
    }
    case ASYNCFILE_CLOSE:
        // the handle layer releases the file whatever close answers, so the
        // handle never keeps a file that is gone
        r->result = sysfile_close(f);
        h->file = nullptr;
        break;
    case ASYNCFILE_GETEOF: {
        t_uint64 eof = 0;
        r->result = sysfile_geteof_64(f, &eof);
        r->position = static_cast<t_int64>(eof);
        break;
    }
    case ASYNCFILE_SETEOF:
        r->result = r->position < 0 ? -1 : sysfile_seteof_64(f, static_cast<t_uint64>(r->position));
        break;
    default:
        r->result = -1;
        break;
    }
    return false;
}

void* asyncfile_threadproc(void* arg)
{
    auto* ring = static_cast<Ring*>(arg);
    t_on_asyncfile_worker = true;
    for (bool stop = false; !stop;) {
        std::unique_lock<std::mutex> held(ring->lock);
        ring->work.wait(held, [ring] { return ring->count > 0; });
        // take the slot at head: it stays in use until finished
        Slot& slot = ring->slots[ring->head];
        slot.state.store(2, std::memory_order_release);
        ring->head = (ring->head + 1) % ASYNCFILE_RING_SLOTS;
        --ring->count;
        t_asyncfilerequest* r = slot.block;
        held.unlock();

        stop = carry_out(r);
        if (r->callback)
            r->callback(r);

        held.lock();
        slot.block = nullptr;
        ++slot.generation;
        slot.state.store(0, std::memory_order_release);
        ring->done.notify_all();
    }
    return nullptr;
}

void asyncfile_quittask(void*) { asyncfile_terminate(); }

}  // namespace

void asyncfile_init(void)
{
    if (s_asyncfile_life.load(std::memory_order_acquire) != k_not_started)
        return;
    std::lock_guard<std::mutex> once(s_asyncfile_init_lock);
    if (s_asyncfile_life.load(std::memory_order_relaxed) != k_not_started)
        return;
    auto* ring = new (std::nothrow) Ring;
    if (!ring)
        return;
    t_systhread thread = nullptr;
    t_errorcode err = systhread_create(as_method(asyncfile_threadproc), ring, 0, 0, 0, &thread);
    if (err || !thread) {
        qor_error("asyncfile thread could not be created: %d", static_cast<int>(err));
        delete ring;
        return;
    }
    ring->thread = thread;
    s_asyncfile_ring = ring;
    quittask_install(as_method(asyncfile_quittask), nullptr);
    s_asyncfile_life.store(k_running, std::memory_order_release);
}

t_errorcode asyncfile_makerequest(t_asyncfilerequest* r)
{
    if (!r)
        return -1;
    asyncfile_init();
    if (s_asyncfile_life.load(std::memory_order_acquire) == k_not_started)
        return -1;
    const bool wait = (r->flags & ASYNCFILE_WAIT) != 0;
    if (wait && t_on_asyncfile_worker)
        return -1;   // the worker cannot wait for itself
    Ring* ring = s_asyncfile_ring;
    std::unique_lock<std::mutex> held(ring->lock);
    // checked under the lock: nothing is queued behind the stop request
    if (s_asyncfile_life.load(std::memory_order_relaxed) == k_quitting && r->type != ASYNCFILE_STOP)
        return -1;
    const int at = (ring->head + ring->count) % ASYNCFILE_RING_SLOTS;
    Slot& slot = ring->slots[at];
    if (ring->count == ASYNCFILE_RING_SLOTS || slot.state.load(std::memory_order_acquire) != 0)
        return -1;
    slot.block = r;
    slot.state.store(1, std::memory_order_release);
    ++ring->count;
    const unsigned long long generation = slot.generation;
    ring->work.notify_one();
    if (wait)
        ring->done.wait(held, [&slot, generation] { return slot.generation != generation; });
    return 0;
}

void asyncfile_terminate(void)
{
    if (s_asyncfile_life.load(std::memory_order_acquire) != k_running)
        return;
    {
        std::lock_guard<std::mutex> held(s_asyncfile_ring->lock);
        int running = k_running;
        if (!s_asyncfile_life.compare_exchange_strong(running, k_quitting))
            return;
    }
    t_asyncfilerequest stop = {};
    stop.type = ASYNCFILE_STOP;
    stop.flags = ASYNCFILE_WAIT;
    if (asyncfile_makerequest(&stop) == 0 && s_asyncfile_ring->thread) {
        unsigned int status = 0;
        systhread_join(s_asyncfile_ring->thread, &status);
    }
    s_asyncfile_ring->thread = nullptr;
}

t_errorcode asyncfile_create(const char* name, short path, long permission, t_fourcc type, t_asyncfilehandle** out,
                             long flags)
{
    if (!out)
        return -1;
    *out = nullptr;
    asyncfile_init();
    auto* h = reinterpret_cast<t_asyncfilehandle*>(sysmem_newptrclear(sizeof(t_asyncfilehandle)));
    if (!h)
        return -1;
    h->flags = static_cast<t_int32>(flags);
    h->permission = static_cast<t_int32>(permission);
    t_filehandle fh = nullptr;
    t_errorcode err;
    if (permission == 2 || permission == 3) {
        err = path_createsysfile(name, path, type, &fh);
        if (!err)
            err = sysfile_seteof_64(fh, 0);   // a file already there is replaced
    } else {
        err = path_opensysfile(name, path, &fh, static_cast<short>(permission));
    }
    if (err) {
        if (fh)
            sysfile_close(fh);
        sysmem_freeptr(h);
        return err;
    }
    h->file = fh;
    *out = h;
    return 0;
}

t_errorcode asyncfile_read(t_asyncfilerequest* r)
{
    if (!r)
        return -1;
    r->type = ASYNCFILE_READ;
    return asyncfile_makerequest(r);
}

t_errorcode asyncfile_write(t_asyncfilerequest* r)
{
    if (!r)
        return -1;
    r->type = ASYNCFILE_WRITE;
    return asyncfile_makerequest(r);
}

t_errorcode asyncfile_geteof(t_asyncfilehandle* h, t_int64* length)
{
    t_asyncfilerequest r = {};
    r.file = h;
    r.type = ASYNCFILE_GETEOF;
    r.flags = ASYNCFILE_WAIT;
    if (asyncfile_makerequest(&r)) {
        if (length)
            *length = 0;
        return -1;
    }
    if (length)
        *length = r.position;
    return static_cast<t_errorcode>(r.result);
}

t_errorcode asyncfile_seteof(t_asyncfilehandle* h, t_int64 length)
{
    t_asyncfilerequest r = {};
    r.file = h;
    r.type = ASYNCFILE_SETEOF;
    r.flags = ASYNCFILE_WAIT;
    r.position = length;
    if (asyncfile_makerequest(&r))
        return -1;
    return static_cast<t_errorcode>(r.result);
}

t_errorcode asyncfile_close(t_asyncfilehandle* h)
{
    if (!h)
        return 0;
    if (h->file) {
        t_asyncfilerequest r = {};
        r.file = h;
        r.type = ASYNCFILE_CLOSE;
        r.flags = ASYNCFILE_WAIT;
        // with no worker left (after quit) the file is closed here, not leaked
        if (asyncfile_makerequest(&r) && h->file)
            sysfile_close(h->file);
    }
    sysmem_freeptr(h);
    return 0;
}

t_asyncfilerequest* asyncfile_params_new(void)
{
    return reinterpret_cast<t_asyncfilerequest*>(sysmem_newptrclear(sizeof(t_asyncfilerequest)));
}

void asyncfile_params_default(t_asyncfilerequest* r)
{
    if (r)
        *r = t_asyncfilerequest{};
}

void asyncfile_params_free(t_asyncfilerequest* r)
{
    if (r)
        sysmem_freeptr(r);
}

t_asyncfile_callback asyncfile_callback_new(t_asyncfile_callback fn) { return fn; }

void asyncfile_callback_free(t_asyncfile_callback) {}
