// Scheduled calls and spawned tasks: delays and absolute times on the owner's
// scheduler, owners freed first, the defer forms, tasks run until they ask to
// stop, killed or orphaned; the retired editor calls.
#include "builtins_support.h"

#include <thread>

#include "console_capture.h"
#include "core/sched/schedule.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"
#include "method_cast.h"

using namespace bt;

namespace {

// The record shared by these tests: note_call appends one text per call in the order the calls
// ran, so comparing the whole vector checks both what ran and its order. It has no lock, so a test
// that polls on another thread joins that thread before reading it.
std::vector<std::string> g_schedule_calls;

// Writes the symbol's name, or "-" when there is none, followed by the arguments as text: symbol
// "d" with the atoms 1 and two is recorded as "d 1 two".
void note_call(void* owner, t_symbol* s, long ac, t_atom* av)
{
    std::string t = s ? s->s_name : "-";
    if (ac > 0)
        t += " " + atoms_text(ac, av);
    (void)owner;
    g_schedule_calls.push_back(t);
}

// Runs the main-thread queue a fixed number of times instead of until it is empty, so a task that
// keeps asking to run again cannot hang a test.
void drain()
{
    for (int i = 0; i < 100; ++i)
        sched_dequeue();
}

class Scheduled : public Builtins {
protected:
    // The zero point of a test's schedule: due times and polls are given as offsets from it.
    double base = 0;
    void SetUp() override
    {
        Builtins::SetUp();
        // Work left over from an earlier test may still call note_call here, which is why the
        // record is cleared last.
        drain();
        base = systimer_currenttime() + 400000;
        scheduler_settime(nullptr, base);
        g_schedule_calls.clear();
    }
};

TEST_F(Scheduled, DelaysAndTimesRunOnTheOwnersScheduler)
{
    t_sink* owner = sink("owner");
    t_atom a[2];
    atom_setlong(a, 1);
    atom_setsym(a + 1, gensym("two"));
    schedule_delay(owner, as_method(note_call), 10, gensym("d"), 2, a);
    // Due at base + 5.5, so it has to run before the call above, which was scheduled first but is
    // due at base + 10.
    schedule_fdelay(owner, as_method(note_call), gensym("fd"), 0, nullptr, 5.5);
    // The cast drops any fraction of base, so this call may fall due up to 1 ms before base + 20;
    // the polls at base + 10 and base + 30 leave room for that.
    schedule(owner, as_method(note_call), static_cast<long>(base) + 20, gensym("abs"), 0, nullptr);
    schedulef(owner, as_method(note_call), gensym("past"), 0, nullptr, base - 100);
    EXPECT_TRUE(g_schedule_calls.empty()) << "a past time never runs inside the call";
    sched_takepoll(1, base);
    EXPECT_EQ(g_schedule_calls, (std::vector<std::string>{"past"}));
    sched_takepoll(1, base + 10);
    EXPECT_EQ(g_schedule_calls, (std::vector<std::string>{"past", "fd", "d 1 two"}));
    sched_takepoll(1, base + 30);
    EXPECT_EQ(g_schedule_calls.back(), "abs");
    object_free(owner);
}

TEST_F(Scheduled, OwnerFreedFirstDropsTheCall)
{
    t_sink* owner = sink("owner");
    schedule_delay(owner, as_method(note_call), 5, gensym("never"), 0, nullptr);
    schedule_defer(owner, as_method(note_call), 5, gensym("never2"), 0, nullptr);
    object_free(owner);
    // Well past both due times of base + 5. The drain that follows gives the deferred call its
    // chance too, since that one would end in the main thread's queue.
    sched_takepoll(1, base + 50);
    drain();
    EXPECT_TRUE(g_schedule_calls.empty());
}

TEST_F(Scheduled, DeferFormsEndOnTheMainThread)
{
    t_sink* owner = sink("owner");
    schedule_defer(owner, as_method(note_call), 5, gensym("late"), 0, nullptr);
    schedule_fdefer(owner, as_method(note_call), gensym("later"), 0, nullptr, 6.0);
    // fired on another thread: handed to the main thread's queue
    std::thread t([&] { sched_takepoll(0, base + 10); });
    // The poll must have finished before the drain, or the queue could still be empty when it is
    // read.
    t.join();
    drain();
    EXPECT_EQ(g_schedule_calls, (std::vector<std::string>{"late", "later"}));
    object_free(owner);
}

// A scripted task: answers[i] is what run number i returns, while runs and finishes count the
// calls to the two functions below.
struct Task {
    int runs = 0;
    std::vector<long> answers;
    int finishes = 0;
};

long task_fn(void*, void* arg, long, t_atom*)
{
    auto* t = static_cast<Task*>(arg);
    // Once the script is used up the answer is -1, which asks to stop, so a task with a short list
    // cannot run on for ever.
    long r = t->runs < static_cast<int>(t->answers.size()) ? t->answers[t->runs] : -1;
    ++t->runs;
    return r;
}

void task_finish(void*, void* arg, long, t_atom*)
{
    ++static_cast<Task*>(arg)->finishes;
}

TEST_F(Scheduled, SpawnRunsUntilItAsksToStop)
{
    // Compared with the count at the end instead of with 0, so tasks that were already there do
    // not matter.
    long before = spawn_count();
    Task t;
    t.answers = {0, 0, 0, -1};
    spawn_new(nullptr, as_method(task_fn), as_method(task_finish), &t, 0, nullptr, 0);
    EXPECT_EQ(t.runs, 0) << "runs from the main-thread queue";
    drain();
    // Three answers of 0 each ask for another run at once, and the -1 of the fourth run ends the
    // task.
    EXPECT_EQ(t.runs, 4);
    EXPECT_EQ(t.finishes, 1);
    EXPECT_EQ(spawn_count(), before);

    Task d;
    // A positive answer is a delay in milliseconds: after the first run at base the second is due
    // at base + 10, so the poll at base + 5 must not start it and the one at base + 11 must.
    d.answers = {10, -1};
    spawn_new(nullptr, as_method(task_fn), as_method(task_finish), &d, 0, nullptr, 1);
    drain();
    EXPECT_EQ(d.runs, 1);
    sched_takepoll(1, base + 5);
    drain();
    EXPECT_EQ(d.runs, 1) << "waits for its delay";
    sched_takepoll(1, base + 11);
    drain();
    EXPECT_EQ(d.runs, 2);
    EXPECT_EQ(d.finishes, 1);
}

TEST_F(Scheduled, SpawnKilledOrOrphaned)
{
    Task k;
    k.answers = {0, 0, 0, 0, 0, 0};
    void* s = spawn_new(nullptr, as_method(task_fn), as_method(task_finish), &k, 0,
                        nullptr, 0);
    // Killed while its first run is still queued: the task function is never entered, yet the
    // finish function still runs once.
    spawn_kill(s);
    drain();
    EXPECT_EQ(k.runs, 0);
    EXPECT_EQ(k.finishes, 1);
    spawn_kill(nullptr);

    t_object* owner = make("b");   // a box: it has a store, so it can be watched
    ASSERT_NE(owner, nullptr);
    Task o;
    // The first answer parks the task until base + 100, so the owner is freed while the task
    // waits. The poll at base + 200 would start a second run if the task had outlived its owner.
    o.answers = {100, 0};
    spawn_new(owner, as_method(task_fn), as_method(task_finish), &o, 0, nullptr, 0);
    drain();
    EXPECT_EQ(o.runs, 1);
    {
        t_symbol* ns = nullptr;
        t_symbol* nm = nullptr;
        EXPECT_EQ(object_findregisteredbyptr(&ns, &nm, owner), 0) << "owner watched";
    }
    object_free(owner);
    EXPECT_EQ(o.runs, 1) << "after free";   // the task hears of it through the "free" notification
    sched_takepoll(1, base + 200);
    drain();
    EXPECT_EQ(o.runs, 1);
    EXPECT_EQ(o.finishes, 1);
}

TEST_F(Scheduled, RetiredEditorCalls)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(ed_new(nullptr), nullptr);
    ed_vis(nullptr);
    ed_settext(nullptr, nullptr, 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ed_new: no longer supported"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ed_vis: no longer supported"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ed_settext: no longer supported"));
}

// An object's scheduler: its own "#S", else its patcher's, else the global one.
// The reading that keeps nothing answers the same and leaves the object's store as it was.
TEST_F(Scheduled, ObjectsSchedulerFromItsOwnStoreOrItsPatchers)
{
    t_scheduler* own = scheduler_new();
    t_scheduler* above = scheduler_new();
    t_scheduler* global = scheduler_fromobject(nullptr);
    struct Case { const char* name; t_scheduler* x_sched; t_scheduler* patcher_sched; bool linked; t_scheduler* want; };
    // In the last case the patcher has a scheduler but x has no "#P" link to it, so the search
    // must end at the global one.
    for (const Case& c : {Case{"own", own, above, true, own}, Case{"patcher's", nullptr, above, true, above},
                          Case{"none", nullptr, nullptr, true, global}, Case{"no patcher", nullptr, above, false, global}}) {
        for (bool keep : {false, true}) {
            // New objects for each pass, because the keeping call may write "#S" into x and would
            // spoil the next reading.
            t_sink* x = sink("x");
            t_sink* p = sink("p");
            if (c.x_sched)
                object_obex_store(x, gensym("#S"), reinterpret_cast<t_object*>(c.x_sched));
            if (c.patcher_sched)
                object_obex_store(p, gensym("#S"), reinterpret_cast<t_object*>(c.patcher_sched));
            if (c.linked)
                object_obex_store(x, gensym("#P"), reinterpret_cast<t_object*>(p));
            t_object* ox = reinterpret_cast<t_object*>(x);
            EXPECT_EQ(keep ? scheduler_fromobject(ox) : scheduler_peekobject(ox), c.want) << c.name << keep;
            t_object* stored = nullptr;
            object_obex_lookup(x, gensym("#S"), &stored);
            // Only a scheduler found through the patcher is written into x. For "patcher's" the
            // keeping call leaves above under "#S" and the peeking one leaves nothing; for "none"
            // neither stores the global one.
            const bool from_patcher = !c.x_sched && c.want != global;
            EXPECT_EQ(stored, reinterpret_cast<t_object*>(c.x_sched ? c.x_sched : (keep && from_patcher ? c.want : nullptr)))
                << c.name << keep;
            object_free(x);
            object_free(p);
        }
    }
    // Both schedulers serve several passes, so they are freed once, after the last.
    object_free(own);
    object_free(above);
}

}  // namespace
