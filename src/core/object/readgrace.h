// Grace periods for readers that take no lock: a thread reads shared records
// inside a section, and a writer that unlinked a record gives its memory back
// only once no section that may still hold it is running. The symbol index
// frees its outgrown copies this way, dictionaries their removed entries and
// the values those owned.
//
// Each thread that reads has a record whose sequence word is odd while it is
// inside a section; entering and leaving only store to it (no fence, no atomic
// read-modify-write). A writer, after unlinking, issues a process-wide barrier
// (membarrier): from then on each thread either shows the odd word of a
// section that may hold what was unlinked, or its next section cannot find it.
// The writer notes the odd words (snapshot) and frees once each of them has
// moved on (still_inside). Where the system offers no such barrier, the
// snapshot fails and the writer keeps what it unlinked for good.
//
// Records are never freed: a thread's end hands its record to the next thread
// that needs one, after the thread's last thread_local destructor (which may
// still read). Sections nest (an inner one adds nothing). Each domain (the
// symbol index, dictionaries) keeps its own snapshot in the records, taken and
// checked under the domain's own lock.
#pragma once

#include <atomic>
#include <new>

#include "qor/qor_types.h"

namespace qor::grace {

enum Domain { kSymbols = 0, kDictionaries = 1, kDomains = 2 };

struct Reader {
    std::atomic<t_uint64> seq{0};       // odd while the thread is inside a section; written by it alone
    std::atomic<bool> taken{false};
    t_uint64 seen[kDomains] = {};       // per domain, under its lock: seq when it last took a snapshot
    Reader* next = nullptr;             // fixed once on the list
};

// The kernel is linked into the executable: the initial-exec model reaches it without a call.
extern constinit thread_local Reader* t_reader __attribute__((tls_model("initial-exec")));

// The calling thread's record, taken on its first section (again when a
// destructor run at the thread's end reads after it was handed back). Null
// when there is no memory for one.
Reader* reader_take();

// Whether the calling thread has a record (so each section it opens holds):
// a thread that could get none reads nothing that writers retire, and fails
// such a read instead (writers do not wait for it).
inline bool reads_protected()
{
    return t_reader != nullptr;
}

// For tests: while on, the calling thread gets no record, as when memory is
// out (it lets go of the one it has, which goes back to the pool).
void refuse_records_for_test(bool on);

// Whether the process-wide barrier is there (decided once, on first need).
bool barrier_available();

// Takes a record no thread holds from a list of per-thread records that are
// never freed (`taken` and `next` fields), or puts a new one on the list.
// Null when there is no memory for one.
template <class Record>
Record* take_pooled(std::atomic<Record*>& list)
{
    for (Record* n = list.load(std::memory_order_acquire); n; n = n->next) {
        bool free = false;
        if (!n->taken.load(std::memory_order_relaxed) &&
            n->taken.compare_exchange_strong(free, true, std::memory_order_seq_cst))
            return n;
    }
    Record* r = new (std::nothrow) Record();
    if (!r)
        return nullptr;
    r->taken.store(true, std::memory_order_relaxed);
    Record* head = list.load(std::memory_order_relaxed);
    do
        r->next = head;
    while (!list.compare_exchange_weak(head, r, std::memory_order_seq_cst, std::memory_order_relaxed));
    return r;
}

// While it lives, what a writer unlinks after it began is not given back.
class Section {
public:
    Section()
    {
        Reader* r = t_reader;
        if (!r) [[unlikely]]
            r = reader_take();
        if (!r)
            return;
        const t_uint64 s = r->seq.load(std::memory_order_relaxed);
        if (s & 1)
            return;   // inside one already
        r->seq.store(s + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);   // the writer's barrier orders it for other cores
        m_reader = r;
    }
    // Whether what writers retire stays until the section ends: false only
    // when the thread could get no record (see reads_protected).
    bool held() const { return reads_protected(); }
    ~Section()
    {
        if (m_reader)   // only this thread writes its word
            m_reader->seq.store(m_reader->seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    Reader* m_reader = nullptr;   // null: not the outermost section, or no record
};

// Under the domain's lock, after the writer unlinked what it retires: issues
// the barrier and notes the sections running now. Answers how many run (0:
// what was unlinked may be given back at once), or -1 when there is no barrier
// (it must be kept for good).
long snapshot(Domain d);

// Under the domain's lock: how many sections noted by its last snapshot still run.
long still_inside(Domain d);

// Whether a thread other than the calling one holds a record (could be inside
// a section). With a full fence first: false means that no section that began
// before the caller's unlink can still run, without a barrier.
bool others_read();

}  // namespace qor::grace
