// Background tasks: order and width of the pool, joins and cancels of queued,
// running and finished requests, requests that send messages, joins and
// purges by object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "qor/qor.h"
#include "method_cast.h"

namespace {

constexpr auto kGuard = std::chrono::seconds(30);   // only ends a failing run

// Shared bookkeeping of the requests of one test: which started, which are
// running, and a gate per request that holds its task until opened.
struct Board {
    // Tasks and completions on pool threads hold this for every access to the fields below. A test
    // may write openAll without it only before its first request is queued.
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int> started;
    std::vector<int> completed;
    std::set<int> open;
    bool openAll = false;
    int running = 0;
    int maxRunning = 0;
    std::vector<std::thread::id> threads;
    std::vector<t_atom_long> statesInCompletion;
    std::vector<t_ptr_int> userwords;

    // The predicate runs with the mutex held, so it reads the board's fields directly and must not
    // lock again. A false result means 30 seconds passed without the condition becoming true.
    bool waitFor(auto pred)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, kGuard, pred);
    }
    void openGate(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The id stays in the set, so a gate opened before its task arrives is not lost. Everyone
        // is woken because gated tasks and the test thread share one condition variable.
        open.insert(id);
        cond.notify_all();
    }
    void openAllGates()
    {
        std::lock_guard<std::mutex> lock(mutex);
        openAll = true;
        cond.notify_all();
    }
};

struct Job {
    Board* board;
    int id;
};

// Logs the start, then sleeps on the condition variable. The wait releases the mutex, which is
// what lets several of these tasks be inside at once and be counted in running.
void gated_task(t_object*, void* args, t_backgroundtask*)
{
    auto* job = static_cast<Job*>(args);
    Board* b = job->board;
    std::unique_lock<std::mutex> lock(b->mutex);
    b->started.push_back(job->id);
    b->threads.push_back(std::this_thread::get_id());
    // The increment happens inside the call, so the peak includes this task: with running at 3 and
    // a peak of 3, both become 4.
    b->maxRunning = std::max(b->maxRunning, ++b->running);
    b->cond.notify_all();
    // The result of the wait is ignored on purpose of ending: after the 30 second guard the task
    // goes on as if its gate were open.
    b->cond.wait_for(lock, kGuard, [&] { return b->openAll || b->open.count(job->id) > 0; });
    // No notification follows this decrement. A waiter hears of it with the next start or
    // completion that notifies.
    --b->running;
}

void record_completion(t_object*, void* args, t_backgroundtask* request)
{
    auto* job = static_cast<Job*>(args);
    Board* b = job->board;
    std::lock_guard<std::mutex> lock(b->mutex);
    b->completed.push_back(job->id);
    // State and userword are copied here, while the request still exists, since tests may not read
    // a request after it has finished.
    b->statesInCompletion.push_back(request->state);
    b->userwords.push_back(request->userword);
    b->cond.notify_all();
}

// The job pointer itself travels as the task's argument, so the Job must stay at its address until
// the completion has run.
t_errorcode queue(Job* job, t_object* obj = nullptr, t_backgroundtask** request = nullptr, t_ptr_int word = 0)
{
    return backgroundtask_execute(obj, job, as_method(gated_task), as_method(record_completion), request, word);
}

// Any object of a class that is never registered elsewhere: a target that
// requests can concern.
t_object* new_target()
{
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
}

// Each test's board outlives its requests: the teardown opens every gate and
// waits for the requests that concern no object (the gated ones).
class BackgroundTask : public ::testing::Test {
protected:
    void TearDown() override
    {
        // This runs even when a failed ASSERT left the test body early. With gates still closed,
        // the join below would sit out the 30 second guard.
        b.openAllGates();
        backgroundtask_join_object(nullptr);
    }
    Job* job(int id)
    {
        jobs_.push_back(Job{&b, id});
        // Growing a deque at its end leaves existing elements where they are, so pointers handed
        // out earlier stay valid. A vector could move them under a running task.
        return &jobs_.back();
    }
    // Fills the four pool threads with gated requests 100..103 and waits until all run.
    void occupyPool()
    {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(queue(job(100 + i)), 0);
        // Once all four threads are held, whatever a test queues next stays queued until a gate
        // opens. That makes cancels and purges of queued requests repeatable.
        ASSERT_TRUE(b.waitFor([&] { return b.running == 4; }));
    }
    Board b;
    std::deque<Job> jobs_;
};

TEST_F(BackgroundTask, RequestsStartInOrderAndAtMostFourRunAtOnce)
{
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(queue(job(i)), 0);
    ASSERT_TRUE(b.waitFor([&] { return b.running == 4; }));
    {
        // Compared as a set, because four threads may write their start entries in any order.
        std::lock_guard<std::mutex> lock(b.mutex);
        // the first four taken are the first four queued; the rest wait
        EXPECT_EQ(std::set<int>(b.started.begin(), b.started.end()), (std::set<int>{0, 1, 2, 3}));
        EXPECT_EQ(b.started.size(), 4u);
    }
    // each finished request lets the next queued one start, in queue order
    for (int next = 4; next < 9; ++next) {
        // With next at 4 this opens gate 0, which frees exactly one thread, so only request 4 can
        // start. The last round opens gate 4 and leaves 5 to 8 for openAllGates.
        b.openGate(next - 4);
        ASSERT_TRUE(b.waitFor([&] { return static_cast<int>(b.started.size()) == next + 1; }));
        std::lock_guard<std::mutex> lock(b.mutex);
        EXPECT_EQ(b.started.back(), next);
    }
    b.openAllGates();
    ASSERT_TRUE(b.waitFor([&] { return b.completed.size() == 9; }));
    EXPECT_EQ(b.maxRunning, 4);
}

TEST_F(BackgroundTask, TaskAndCompletionRunOnPoolThreadWithTheRequest)
{
    // The gate is open before the request is queued, so the task passes straight through to its
    // completion.
    b.openAll = true;
    t_backgroundtask* request = nullptr;
    ASSERT_EQ(queue(job(1), nullptr, &request, 0x5eed), 0);
    EXPECT_NE(request, nullptr);
    ASSERT_TRUE(b.waitFor([&] { return b.completed.size() == 1; }));
    std::lock_guard<std::mutex> lock(b.mutex);
    EXPECT_NE(b.threads[0], std::this_thread::get_id());
    EXPECT_EQ(b.statesInCompletion[0], BACKGROUNDTASK_STATE_FINISHED);
    EXPECT_EQ(b.userwords[0], 0x5eed);
}

TEST_F(BackgroundTask, JoinWaitsForCompletionAndFinishedRequestsAnswerMinusOne)
{
    t_backgroundtask* request = nullptr;
    ASSERT_EQ(queue(job(7), nullptr, &request), 0);
    ASSERT_TRUE(b.waitFor([&] { return b.running == 1; }));
    // The gate has to be opened from another thread, because this one is about to block in the
    // join.
    std::thread opener([&] { b.openGate(7); });
    const t_errorcode first = backgroundtask_join(request);
    opener.join();
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        EXPECT_EQ(b.completed, std::vector<int>{7}) << "join returned before the completion ran";
    }
    // Both answers are right: 0 if the join found the request unfinished, -1 if the opener was
    // quicker and it had already ended. The completion check above holds either way.
    EXPECT_TRUE(first == 0 || first == -1);
    // the request is gone now: only its address is compared, never read
    EXPECT_EQ(backgroundtask_join(request), -1);
    EXPECT_EQ(backgroundtask_cancel(request), 1);
}

TEST_F(BackgroundTask, CancelRemovesQueuedRequestWhichNeverRuns)
{
    occupyPool();
    t_backgroundtask* request = nullptr;
    ASSERT_EQ(queue(job(1), nullptr, &request), 0);
    ASSERT_EQ(queue(job(2)), 0);
    // Reading the request is sound here only because the full pool keeps it queued.
    EXPECT_EQ(request->state, BACKGROUNDTASK_STATE_QUEUED);
    EXPECT_EQ(backgroundtask_cancel(request), 0);
    b.openAllGates();
    // Five completions are the four pool holders plus request 2. The cancelled request 1 adds
    // none.
    ASSERT_TRUE(b.waitFor([&] { return b.completed.size() == 5; }));
    std::lock_guard<std::mutex> lock(b.mutex);
    EXPECT_EQ(std::count(b.started.begin(), b.started.end(), 1), 0);
    EXPECT_EQ(std::count(b.completed.begin(), b.completed.end(), 1), 0);
    EXPECT_EQ(std::count(b.completed.begin(), b.completed.end(), 2), 1);
}

TEST_F(BackgroundTask, CancelOfRunningRequestReturnsOneAfterItFinished)
{
    t_backgroundtask* request = nullptr;
    ASSERT_EQ(queue(job(3), nullptr, &request), 0);
    ASSERT_TRUE(b.waitFor([&] { return b.running == 1; }));
    EXPECT_EQ(request->state, BACKGROUNDTASK_STATE_RUNNING);
    std::thread opener([&] { b.openGate(3); });
    // A running task is not interrupted: the cancel waits until the completion has run and then
    // answers 1, which the check of completed right after it relies on.
    EXPECT_EQ(backgroundtask_cancel(request), 1);
    opener.join();
    std::lock_guard<std::mutex> lock(b.mutex);
    EXPECT_EQ(b.completed, std::vector<int>{3});
}

TEST_F(BackgroundTask, JoinObjectWaitsForEveryRequestOfTheObject)
{
    t_object* target = new_target();
    // Six requests exceed the four pool threads, so the join has to cover queued requests as well
    // as running ones.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(queue(job(i), target), 0);
    std::thread opener([&] { b.openAllGates(); });
    EXPECT_EQ(backgroundtask_join_object(target), 0);
    opener.join();
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        EXPECT_EQ(b.completed.size(), 6u);
    }
    object_free(target);
}

// A class whose methods a method-caller request sends.
struct t_bgtarget {
    // The object header must come first, because the same address is used both as t_bgtarget and
    // as t_object.
    t_object ob;
    t_atom_long got;
    t_symbol* done;
    Board* board;
};

t_class* bgtarget_class()
{
    // The static initializer runs once a process, so the class is registered a single time however
    // many tests use it.
    static t_class* c = [] {
        t_class* k = class_new("bgtask_target_test", nullptr, nullptr, sizeof(t_bgtarget), nullptr, 0);
        class_addmethod(
            k, as_method(+[](t_bgtarget* x, t_atom_long v) {
                // Written without the board's lock. Tests read got only after a join or purge has
                // settled the request.
                x->got = v;
            }),
            "work", A_LONG, 0);
        class_addmethod(
            k, as_method(+[](t_bgtarget* x, t_symbol* s) {
                std::lock_guard<std::mutex> lock(x->board->mutex);
                x->done = s;
                // The value -1 is no job id. It lets a method request's completion be counted in
                // the same list as the gated ones.
                x->board->completed.push_back(-1);
                x->board->cond.notify_all();
            }),
            "finish", A_SYM, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_bgtarget* new_bgtarget(Board* b)
{
    auto* x = static_cast<t_bgtarget*>(object_alloc(bgtarget_class()));
    // Only the board is set here. The purge test expects got and done to be 0 and null straight
    // from object_alloc.
    x->board = b;
    return x;
}

TEST_F(BackgroundTask, MethodRequestSendsCopiedAtoms)
{
    // The held pool guarantees that the atoms are changed below while the request is still queued,
    // so seeing 42 and not -1 proves that they were copied.
    occupyPool();
    t_bgtarget* worker = new_bgtarget(&b);
    t_bgtarget* listener = new_bgtarget(&b);
    t_atom args[1], cargs[1];
    atom_setlong(args, 42);
    atom_setsym(cargs, gensym("alldone"));
    ASSERT_EQ(backgroundtask_execute_method(&worker->ob, gensym("work"), 1, args, &listener->ob, gensym("finish"), 1,
                                            cargs, nullptr, 0),
              0);
    // the caller's atoms may change once queued
    atom_setlong(args, -1);
    atom_setsym(cargs, gensym("changed"));
    b.openAllGates();
    ASSERT_TRUE(b.waitFor([&] { return b.completed.size() == 5; }));
    // The finish method adds its entry before it returns, so the count alone does not show that
    // the request has ended. The join does, and only then are the objects freed.
    EXPECT_EQ(backgroundtask_join_object(&listener->ob), 0);
    EXPECT_EQ(worker->got, 42);
    EXPECT_EQ(listener->done, gensym("alldone"));
    object_free(worker);
    object_free(listener);
}

TEST_F(BackgroundTask, MethodRequestWithoutCompletionObjectOnlySends)
{
    t_bgtarget* worker = new_bgtarget(&b);
    t_atom args[1];
    atom_setlong(args, 7);
    t_backgroundtask* request = nullptr;
    // A completion message is named but has no object to go to. Had it been sent to a t_bgtarget,
    // completed would hold a -1.
    ASSERT_EQ(backgroundtask_execute_method(&worker->ob, gensym("work"), 1, args, nullptr, gensym("finish"), 0,
                                            nullptr, &request, 0),
              0);
    EXPECT_EQ(backgroundtask_join_object(&worker->ob), 0);
    EXPECT_EQ(worker->got, 7);
    EXPECT_TRUE(b.completed.empty());
    object_free(worker);
}

TEST_F(BackgroundTask, MethodRequestRefusesMissingAtoms)
{
    t_bgtarget* worker = new_bgtarget(&b);
    // Starts as a non-null pointer that is never followed, so the null check below proves that the
    // refused call cleared it.
    t_backgroundtask* request = reinterpret_cast<t_backgroundtask*>(&b);
    EXPECT_EQ(backgroundtask_execute_method(&worker->ob, gensym("work"), 2, nullptr, nullptr, nullptr, 0, nullptr,
                                            &request, 0),
              -1);
    EXPECT_EQ(request, nullptr);
    object_free(worker);
}

TEST_F(BackgroundTask, PurgeObjectDropsQueuedRequestsThatConcernIt)
{
    occupyPool();
    t_object* target = new_target();
    t_bgtarget* other = new_bgtarget(&b);
    t_bgtarget* completionTarget = new_bgtarget(&b);
    ASSERT_EQ(queue(job(1), target), 0);
    ASSERT_EQ(queue(job(2)), 0);
    t_atom a[1];
    atom_setlong(a, 5);
    // a method request concerns both its object and its completion object
    ASSERT_EQ(backgroundtask_execute_method(&other->ob, gensym("work"), 1, a, &completionTarget->ob,
                                            gensym("finish"), 0, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(backgroundtask_purge_object(target), 0);
    // Purging by the completion object drops the whole request, so the work message is not sent
    // either and other->got stays 0.
    EXPECT_EQ(backgroundtask_purge_object(&completionTarget->ob), 0);
    b.openAllGates();
    ASSERT_TRUE(b.waitFor([&] { return b.completed.size() == 5; }));
    std::lock_guard<std::mutex> lock(b.mutex);
    EXPECT_EQ(std::count(b.started.begin(), b.started.end(), 1), 0);
    EXPECT_EQ(std::count(b.completed.begin(), b.completed.end(), 2), 1);
    EXPECT_EQ(other->got, 0);
    EXPECT_EQ(completionTarget->done, nullptr);
    object_free(target);
    object_free(other);
    object_free(completionTarget);
}

struct SelfJoin {
    t_object* target;
    std::atomic<int> done{0};
    // 99 is neither of the answers 0 and -1, so reading 0 later proves that the task stored it.
    std::atomic<t_errorcode> ownJoin{99};
};

void self_joining_task(t_object* obj, void* args, t_backgroundtask* request)
{
    auto* s = static_cast<SelfJoin*>(args);
    // a task waiting for its own request or object must not wait for itself
    backgroundtask_join_object(obj);
    s->ownJoin = backgroundtask_join(request);
    backgroundtask_purge_object(obj);
    // Set last, so a 1 here shows that all three calls on the task's own object and request
    // returned.
    s->done = 1;
}

TEST_F(BackgroundTask, TaskJoiningItsOwnObjectDoesNotWaitForItself)
{
    SelfJoin s;
    s.target = new_target();
    ASSERT_EQ(backgroundtask_execute(s.target, &s, as_method(self_joining_task), nullptr, nullptr, 0), 0);
    // Called from outside the pool, this join does wait, which keeps s alive on the stack until
    // the task is done with it.
    EXPECT_EQ(backgroundtask_join_object(s.target), 0);
    EXPECT_EQ(s.done.load(), 1);
    EXPECT_EQ(s.ownJoin.load(), 0);
    object_free(s.target);
}

TEST_F(BackgroundTask, JoinOfUnknownPointerAnswersMinusOne)
{
    b.openAll = true;
    ASSERT_EQ(queue(job(0)), 0);   // the pool has started
    t_backgroundtask stranger{};
    // Once the pool runs, an unlisted pointer gives -1 for a join and 1 for a cancel. Before its
    // start both answer 0.
    EXPECT_EQ(backgroundtask_join(&stranger), -1);
    EXPECT_EQ(backgroundtask_join(nullptr), -1);
    EXPECT_EQ(backgroundtask_cancel(&stranger), 1);
}

}  // namespace
