// Parallel tasks: worker counts, execution on the calling thread and pool
// threads, exclusive use of a pool, private pools, benchmarking output.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// What the workers of one task record.
struct Record {
    std::mutex mutex;
    // Sized for the largest possible task, so a worker's id is a valid index and the slots of
    // workers that never ran stay 0.
    std::vector<int> runs = std::vector<int>(SYSPARALLEL_MAX_WORKERS, 0);
    std::vector<std::thread::id> threads = std::vector<std::thread::id>(SYSPARALLEL_MAX_WORKERS);
    // The -1 stays in place for a worker that never ran.
    std::vector<int> policies = std::vector<int>(SYSPARALLEL_MAX_WORKERS, -1);
};

// Runs on whichever thread executes the worker, so the policy and thread id it reads are that
// thread's own. The workers of a task share one Record and run at once, hence the lock around the
// writes.
void record_worker(t_sysparallel_worker* w)
{
    auto* r = static_cast<Record*>(w->data);
    int policy = -1;
    sched_param param {};
    pthread_getschedparam(pthread_self(), &policy, &param);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->runs[w->id]++;
    r->threads[w->id] = std::this_thread::get_id();
    r->policies[w->id] = policy;
}

// Tasks are kernel objects and must go through object_free, not delete. The tests declare the
// Record before the TaskPtr, so the task is freed first and its workers never outlive their data.
struct TaskDeleter {
    void operator()(t_sysparallel_task* x) const { object_free(x); }
};
using TaskPtr = std::unique_ptr<t_sysparallel_task, TaskDeleter>;

// Hands n on unchanged, so that tests can ask for zero, negative or too many workers.
TaskPtr make_task(void* data, long n, void (*fn)(t_sysparallel_worker*) = record_worker)
{
    return TaskPtr(sysparallel_task_new(data, as_method(fn), n));
}

// Counts the processors in the calling thread's affinity mask, not those installed: a run
// restricted to 2 of 8 processors expects 2.
long expected_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    return CPU_COUNT(&set);
}

}  // namespace

TEST(ParallelTask, MakesAtMostSixtyFourWorkersNumberedFromZero)
{
    const long procs = std::min<long>(expected_processors(), SYSPARALLEL_MAX_WORKERS);
    struct Case {
        long asked;
        long made;
    };
    // 100 is cut to the limit of 64, while 0 and -5 both ask for one worker per available
    // processor, itself capped at the limit by procs.
    for (auto [asked, made] : std::initializer_list<Case>{{100, 64}, {64, 64}, {3, 3}, {1, 1}, {0, procs}, {-5, procs}}) {
        Record rec;
        TaskPtr x = make_task(&rec, asked);
        ASSERT_TRUE(x) << asked;
        EXPECT_EQ(x->made, made) << asked;
        EXPECT_EQ(x->workercount, made) << asked;
        for (long i = 0; i < made; ++i) {
            ASSERT_NE(x->workers[i], nullptr) << asked << " worker " << i;
            EXPECT_EQ(x->workers[i]->id, i);
            EXPECT_EQ(x->workers[i]->task, x.get());
            EXPECT_EQ(object_attr_getlong(x->workers[i], gensym("id")), i);
        }
        // The slots past the last worker must be null, so that the array can be walked to its full
        // length.
        for (long i = made; i < SYSPARALLEL_MAX_WORKERS; ++i)
            EXPECT_EQ(x->workers[i], nullptr);
    }
    EXPECT_EQ(sysparallel_processorcount(), expected_processors());
}

TEST(ParallelTask, RefusesMissingWorkerFunctionOrTask)
{
    EXPECT_EQ(sysparallel_task_new(nullptr, nullptr, 4), nullptr);
    Record rec;
    TaskPtr x = make_task(&rec, 2);
    EXPECT_EQ(sysparallel_worker_new(nullptr, nullptr, x.get()), nullptr);
    EXPECT_EQ(sysparallel_worker_new(nullptr, as_method(record_worker), nullptr), nullptr);
    // Executing a null task answers an error code, whereas the constructors above answer null.
    EXPECT_EQ(sysparallel_task_execute(nullptr), QOR_ERR_INVALID_PTR);
}

TEST(ParallelTask, WorkerCountUsesMagnitudeCappedAtWorkersMade)
{
    const long procs = expected_processors();
    struct Case {
        long n;
        long expected;
    };
    // The sign is dropped and the result capped at the 8 workers made: -3 gives 3 and -100 gives
    // 8. Zero means one per processor, so 4 processors give 4 and 16 give 8.
    for (auto [n, expected] : std::initializer_list<Case>{
             {-3, 3}, {3, 3}, {1, 1}, {-1, 1}, {100, 8}, {-100, 8}, {0, std::min(procs, 8L)}}) {
        Record rec;
        TaskPtr x = make_task(&rec, 8);
        EXPECT_EQ(sysparallel_task_workercount(x.get(), n), 0);
        EXPECT_EQ(x->workercount, expected) << n;
        ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
        // All 8 workers still exist after the count is lowered; those from expected upwards must
        // simply not run.
        for (long i = 0; i < 8; ++i)
            EXPECT_EQ(rec.runs[i], i < expected ? 1 : 0) << "n " << n << " worker " << i;
    }
}

TEST(ParallelTask, LastWorkerRunsOnCallerAndOthersOnDistinctPoolThreads)
{
    struct Case {
        char priority;
        bool privatePool;
    };
    // Low priority runs on a shared pool and leaves the task's threadpool null; the other three
    // priorities give the task a pool of its own.
    for (auto [priority, privatePool] : std::initializer_list<Case>{
             {SYSPARALLEL_PRIORITY_LOW, false},
             {SYSPARALLEL_PRIORITY_MEDIUM, true},
             {SYSPARALLEL_PRIORITY_TASK_LOCAL, true},
             {static_cast<char>(SYSPARALLEL_PRIORITY_TASK_LOCAL2), true}}) {
        Record rec;
        TaskPtr x = make_task(&rec, 5);
        ASSERT_EQ(object_attr_setlong(x.get(), gensym("priority"), priority), 0);
        EXPECT_EQ(x->priority, priority);
        ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
        std::set<std::thread::id> seen;
        for (long i = 0; i < 5; ++i) {
            EXPECT_EQ(rec.runs[i], 1) << int(priority) << " worker " << i;
            seen.insert(rec.threads[i]);
        }
        // Five different ids for five workers mean that no thread ran two of them. Worker 4, the
        // last, has the caller's id, which leaves four pool threads.
        EXPECT_EQ(seen.size(), 5u) << int(priority);
        EXPECT_EQ(rec.threads[4], std::this_thread::get_id());
        EXPECT_EQ(x->threadpool != nullptr, privatePool) << int(priority);
        // a second execution reuses the pool's threads
        ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
        // The counts carry over from the first execution, so 2 means that each worker ran exactly
        // once more.
        for (long i = 0; i < 5; ++i)
            EXPECT_EQ(rec.runs[i], 2);
    }
}

TEST(ParallelTask, HighPriorityThreadsTakeRealTimePolicyOrSayWhy)
{
    // Must exist before the execution, as an error posted during it would otherwise be missed.
    qortest::ConsoleCapture capture;
    Record rec;
    TaskPtr x = make_task(&rec, 3);
    x->priority = SYSPARALLEL_PRIORITY_HIGH;
    ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
    ASSERT_NE(x->threadpool, nullptr);
    // Worker 2 of the three runs on the calling thread, so only workers 0 and 1 show the policy of
    // a pool thread.
    for (long i = 0; i < 2; ++i) {
        const bool realtime = rec.policies[i] == SCHED_FIFO || rec.policies[i] == SCHED_RR;
        if (!realtime) {
            // The system may refuse a real-time policy, which is accepted as long as it is
            // reported. The message must appear exactly once, even if both pool threads were
            // refused.
            EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "set_threadpolicy() time constraint failed. "), 1u)
                << "worker " << i;
        }
        EXPECT_EQ(rec.runs[i], 1);
    }
}

namespace {

// Workers that only return once all of them have arrived: they must run at once.
struct Meeting {
    std::mutex mutex;
    std::condition_variable cond;
    int arrived = 0;
    int expected = 0;
    std::atomic<int> metAll{0};
};

// Waiting gives up the mutex, which lets the next worker in to be counted; the last to arrive
// finds the condition true and wakes the rest. If the workers ran one after another, the first
// would wait alone until the time limit and metAll would stay below expected.
void meet_worker(t_sysparallel_worker* w)
{
    auto* m = static_cast<Meeting*>(w->data);
    std::unique_lock<std::mutex> lock(m->mutex);
    ++m->arrived;
    m->cond.notify_all();
    // the guard only ends a failing run; a passing one never waits for it
    if (m->cond.wait_for(lock, std::chrono::seconds(30), [m] { return m->arrived >= m->expected; }))
        m->metAll++;
}

}  // namespace

TEST(ParallelTask, WorkersOfOneExecutionRunAtTheSameTime)
{
    Meeting m;
    m.expected = 6;
    TaskPtr x = make_task(&m, 6, meet_worker);
    ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
    EXPECT_EQ(m.metAll.load(), 6);
}

TEST(ParallelTask, CallerOnlyFlagRunsJustTheCallersWorker)
{
    Record rec;
    TaskPtr x = make_task(&rec, 4);
    x->flags = SYSPARALLEL_TASK_FLAG_CALLERONLY;
    ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
    // Workers 0 to 2 belong to pool threads and must be skipped; worker 3, the last of four, is
    // the caller's.
    for (long i = 0; i < 3; ++i)
        EXPECT_EQ(rec.runs[i], 0);
    EXPECT_EQ(rec.runs[3], 1);
    EXPECT_EQ(rec.threads[3], std::this_thread::get_id());
}

namespace {

struct Nested {
    t_sysparallel_task* inner = nullptr;
    // Starts at 99, which is neither success (0) nor the busy answer (-1), so a nested execution
    // that never took place is noticed.
    std::atomic<t_errorcode> innerResult{99};
    Record innerRecord;
    std::atomic<int> outerRuns{0};
};

// Each outer worker is counted, but just one starts the inner task, so innerResult is written
// once: with 3 workers that is the one with id 2.
void outer_worker(t_sysparallel_worker* w)
{
    auto* n = static_cast<Nested*>(w->data);
    n->outerRuns++;
    // the caller's worker runs while the shared pool is held by this execution
    if (w->id == w->task->workercount - 1)
        n->innerResult = sysparallel_task_execute(n->inner);
}

}  // namespace

TEST(ParallelTask, ExecutionOnBusyPoolAnswersMinusOneAndRunsNothing)
{
    Nested n;
    TaskPtr inner = make_task(&n.innerRecord, 3);   // low priority: the shared low pool
    n.inner = inner.get();
    TaskPtr outer = make_task(&n, 3, outer_worker);
    // The nested call has to be refused rather than made to wait: this execution cannot finish
    // until the caller's worker returns, so a wait for its pool would never end.
    ASSERT_EQ(sysparallel_task_execute(outer.get()), 0);
    EXPECT_EQ(n.innerResult.load(), -1);
    EXPECT_EQ(n.outerRuns.load(), 3);
    for (long i = 0; i < 3; ++i)
        EXPECT_EQ(n.innerRecord.runs[i], 0);
    // once free again the pool serves the other task
    ASSERT_EQ(sysparallel_task_execute(inner.get()), 0);
    for (long i = 0; i < 3; ++i)
        EXPECT_EQ(n.innerRecord.runs[i], 1);
}

namespace {

void count_worker(t_sysparallel_worker* w)
{
    static_cast<std::atomic<long>*>(w->data)->fetch_add(1);
}

}  // namespace

TEST(ParallelTask, ConcurrentExecutionsOnSharedPoolNeverLoseWorkers)
{
    // Two threads execute their own low-priority tasks (one shared pool) over
    // and over: each execution either gets the whole pool and runs every
    // worker, or answers -1 and runs none.
    constexpr int kRounds = 300;
    constexpr long kWorkers = 4;
    // The parameter ran receives the shared fault total, not a number of runs. Each thread has its
    // own accepted counter, so that one needs no atomic.
    auto run = [](std::atomic<long>* ran, long* accepted) {
        std::atomic<long> counter{0};
        TaskPtr x = make_task(&counter, kWorkers, count_worker);
        for (int i = 0; i < kRounds; ++i) {
            // The counter belongs to this thread's task alone, so the difference is exactly what
            // one execution added. That also requires execute to return only after its workers
            // have finished.
            const long before = counter.load();
            const t_errorcode r = sysparallel_task_execute(x.get());
            const long added = counter.load() - before;
            if (r == 0) {
                ++*accepted;
                // An accepted execution must add exactly 4. The size of the amount added to the
                // fault total does not matter, as the test demands a total of 0.
                if (added != kWorkers)
                    ran->fetch_add(1000000);   // a lost or extra worker
            } else if (added != 0) {
                ran->fetch_add(1000000);
            }
        }
    };
    std::atomic<long> faults{0};
    long acceptedA = 0, acceptedB = 0;
    std::thread a(run, &faults, &acceptedA);
    std::thread b(run, &faults, &acceptedB);
    a.join();
    b.join();
    EXPECT_EQ(faults.load(), 0);
    // How many executions are refused depends on timing, so only one success between the two
    // threads is demanded.
    EXPECT_GT(acceptedA + acceptedB, 0);
}

TEST(ParallelTask, DataAndWorkerProcReachEveryWorker)
{
    Record first, second;
    TaskPtr x = make_task(&first, 4);
    ASSERT_EQ(sysparallel_task_data(x.get(), &second), 0);
    // Repeats the call above as a message, so that the name "data" is exercised as well as the
    // function.
    object_method(x.get(), gensym("data"), &second);
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ(x->workers[i]->data, &second);
    std::atomic<long> counter{0};
    object_method(x.get(), gensym("workerproc"), as_method(count_worker));
    // Has to come before the execution: count_worker treats its data as an atomic counter, and the
    // workers still point at a Record here.
    sysparallel_task_data(x.get(), &counter);
    object_method(x.get(), gensym("execute"));
    EXPECT_EQ(counter.load(), 4);
    // Both records stay at zero, since neither the old worker function nor the old data was in use
    // when the task ran.
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ(first.runs[i] + second.runs[i], 0);
}

TEST(ParallelTask, CancelMarksTheTask)
{
    Record rec;
    TaskPtr x = make_task(&rec, 2);
    EXPECT_EQ(x->cancelled, 0);
    EXPECT_EQ(sysparallel_task_cancel(x.get()), nullptr);
    EXPECT_EQ(x->cancelled, 1);
    // Reset by hand, so that the second check shows the message itself setting the mark.
    x->cancelled = 0;
    object_method(x.get(), gensym("cancel"));
    EXPECT_EQ(x->cancelled, 1);
}

TEST(ParallelTask, BenchPrintWithBenchmarkingOffShowsZeroTimes)
{
    Record rec;
    TaskPtr x = make_task(&rec, 2);
    EXPECT_EQ(object_attr_getlong(x.get(), gensym("iteration")), 0);
    ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
    EXPECT_EQ(x->begintime, 0.0);
    EXPECT_EQ(x->endtime, 0.0);
    EXPECT_EQ(object_attr_getfloat(x.get(), gensym("endtime")), 0.0);
    // Starts after the execution, so the captured posts are those of the report alone.
    qortest::ConsoleCapture capture;
    sysparallel_task_benchprint(x.get());
    // The whole output is compared, spacing included: the total and worker lines have two spaces
    // before the number, the average line only one.
    const std::vector<std::string> expected = {
        "SYSPARALLEL BENCH",
        "PROCESSOR COUNT: " + std::to_string(expected_processors()),
        "WORKER COUNT: 2",
        "TOTAL TASK TIME:  0.000000",
        "WORKER[0] TIME:  0.000000",
        "WORKER[1] TIME:  0.000000",
        "AVERAGE WORKER TIME: 0.000000",
    };
    EXPECT_EQ(capture.texts(POSTLEVEL_POST), expected);
}

TEST(ParallelTask, BenchPrintReportsMissingWorker)
{
    Record rec;
    TaskPtr x = make_task(&rec, 2);
    // Kept aside while its slot is empty and put back at the end, so that the task is freed with
    // its full set of workers.
    t_sysparallel_worker* kept = x->workers[1];
    x->workers[1] = nullptr;
    qortest::ConsoleCapture capture;
    sysparallel_task_benchprint(x.get());
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "error trying to print worker[1]"));
    x->workers[1] = kept;
}

TEST(ParallelTask, BenchmarkingRecordsTimesFromTheTimer)
{
    Record rec;
    TaskPtr x = make_task(&rec, 2);
    ASSERT_EQ(object_attr_setlong(x.get(), gensym("benchmark"), 1), 0);
    // The times must nest: before, task begin, worker begin, then worker end, task end, after.
    // Reading the same timer on both sides makes them comparable.
    const double before = systimer_gettime();
    ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
    const double after = systimer_gettime();
    EXPECT_GE(x->begintime, before);
    EXPECT_LE(x->endtime, after);
    EXPECT_LE(x->begintime, x->endtime);
    for (long i = 0; i < 2; ++i) {
        EXPECT_GE(x->workers[i]->begintime, x->begintime);
        EXPECT_LE(x->workers[i]->endtime, x->endtime);
    }
}

namespace {

// The kernel ids of the threads that ran a task's workers. Other tests' threads
// may start or end at any time, so the test watches only the threads it made.
struct TidRecord {
    std::mutex mutex;
    std::set<pid_t> tids;
};

// Records the kernel's thread id, because that is the name under which /proc lists a thread; a
// std::thread::id could not be looked up there.
void record_tid(t_sysparallel_worker* w)
{
    auto* r = static_cast<TidRecord*>(w->data);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->tids.insert(gettid());
}

// A thread of this process has an entry under /proc/self/task for as long as it is listed; F_OK
// asks only whether the entry exists.
bool thread_lives(pid_t tid)
{
    return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// A joined thread leaves the process's thread list just after the join
// returns: waits (bounded) until none of the threads is listed.
bool threads_gone(const std::set<pid_t>& tids)
{
    // A steady clock keeps the ten-second limit unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool any = false;
        for (pid_t t : tids)
            any = any || thread_lives(t);
        if (!any)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(ParallelTask, FreeingTasksWithPrivatePoolsStopsTheirThreads)
{
    const pid_t caller = gettid();
    for (int i = 0; i < 5; ++i) {
        // Declared outside the inner block, so the recorded ids are still there after the block's
        // end has freed the task.
        TidRecord rec;
        {
            TaskPtr x = make_task(&rec, 8, record_tid);
            x->priority = SYSPARALLEL_PRIORITY_MEDIUM;
            ASSERT_EQ(sysparallel_task_execute(x.get()), 0);
            EXPECT_NE(x->threadpool, nullptr);
            // the caller runs one worker, seven threads of the task's own pool the rest
            EXPECT_EQ(rec.tids.count(caller), 1U);
            // The caller lives on after the task, so leaving its id in the set would make
            // threads_gone run into its time limit and fail.
            rec.tids.erase(caller);
            EXPECT_EQ(rec.tids.size(), 7U);
            for (pid_t t : rec.tids)
                EXPECT_TRUE(thread_lives(t)) << "pool thread " << t << " ended while its task lives";
        }
        EXPECT_TRUE(threads_gone(rec.tids)) << "freeing the task left its pool's threads running";
    }
}
