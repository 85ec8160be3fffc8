// Readers' records and the writers' barrier for grace periods (readgrace.h).
// Any thread: records are taken with atomic operations; snapshots are taken
// and checked under the lock of the domain that asks.
#include "core/object/readgrace.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <new>

namespace qor::grace {

constinit thread_local Reader* t_reader __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

std::atomic<Reader*> s_readers{nullptr};

// Hands the thread's record back when the thread ends. A key's destructor
// runs after every thread_local destructor of the thread, so one of those
// that reads a dictionary still reads inside a section of its own. A read in
// a later key destructor takes a record again, and is handed back in the next
// round of key destructors (or, past the last round, keeps it for good).
void reader_release(void* p)
{
    t_reader = nullptr;
    static_cast<Reader*>(p)->taken.store(false, std::memory_order_release);
}

struct ReaderKey {
    pthread_key_t key{};
    bool made = false;
};

const ReaderKey& reader_key()
{
    static const ReaderKey k = [] {
        ReaderKey r;
        r.made = pthread_key_create(&r.key, &reader_release) == 0;
        return r;
    }();
    return k;
}

long membarrier_call(int cmd)
{
    return syscall(__NR_membarrier, cmd, 0, 0);
}

}  // namespace

bool barrier_available()
{
    static const bool available = [] {
        const long cmds = membarrier_call(MEMBARRIER_CMD_QUERY);
        return cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
               membarrier_call(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return available;
}

namespace {
thread_local bool t_refuse_records = false;
}

void refuse_records_for_test(bool on)
{
    t_refuse_records = on;
    if (on && t_reader) {
        Reader* r = t_reader;
        if (reader_key().made)
            (void)pthread_setspecific(reader_key().key, nullptr);
        reader_release(r);
    }
}

[[gnu::noinline]] Reader* reader_take()
{
    if (t_refuse_records)
        return nullptr;
    const ReaderKey& key = reader_key();
    Reader* r = take_pooled(s_readers);
    if (!r)
        return nullptr;
    // without a key the record is never handed back: kept for good rather
    // than reading unprotected
    if (key.made)
        (void)pthread_setspecific(key.key, r);
    t_reader = r;
    return r;
}

long snapshot(Domain d)
{
    if (!barrier_available() || membarrier_call(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)
        return -1;
    long pending = 0;
    for (Reader* r = s_readers.load(std::memory_order_acquire); r; r = r->next) {
        r->seen[d] = r->seq.load(std::memory_order_acquire);
        pending += static_cast<long>(r->seen[d] & 1);
    }
    return pending;
}

long still_inside(Domain d)
{
    long pending = 0;
    for (Reader* r = s_readers.load(std::memory_order_acquire); r; r = r->next) {
        if (!(r->seen[d] & 1))
            continue;
        if (r->seq.load(std::memory_order_acquire) == r->seen[d])
            ++pending;
        else
            r->seen[d] = 0;
    }
    return pending;
}

bool others_read()
{
    // a reader takes its record with a full barrier before its first section:
    // either it is listed as taken here, or its section sees the unlink
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const Reader* mine = t_reader;
    for (Reader* r = s_readers.load(std::memory_order_seq_cst); r; r = r->next)
        if (r != mine && r->taken.load(std::memory_order_seq_cst))
            return true;
    return false;
}

}  // namespace qor::grace
