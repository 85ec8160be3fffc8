// Start-up to the first kernel tick, against an empty toolkit application's
// start to its first timer callback: each is a fresh process of this program
// (start-up runs once per process), spawned and waited for. Then one idle
// kernel tick against an empty timer callback, counting the allocations a
// tick makes (malloc and operator new, through the C library's own entries).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/app/main.h"
#include "kernel_boot.h"
#include "qorapp/qorstartup.h"
#include "timing/systimer.h"

extern char** environ;

// ---- allocation counting -------------------------------------------------

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> s_allocs{0};
std::atomic<bool> s_counting{false};
inline void note_alloc()
{
    if (s_counting.load(std::memory_order_relaxed))
        s_allocs.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t n)
{
    note_alloc();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b)
{
    note_alloc();
    return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n)
{
    note_alloc();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

// ---- the two child programs ------------------------------------------------

class EmptyApplication : public juce::JUCEApplication, private juce::Timer {
public:
    const juce::String getApplicationName() override { return "empty"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise(const juce::String&) override { startTimer(1); }
    void shutdown() override {}

private:
    void timerCallback() override
    {
        stopTimer();
        quit();
    }
};

juce::JUCEApplicationBase* makeEmpty()
{
    return new EmptyApplication();
}

// Runs as a child when QOR_BENCH_CHILD says so: the benchmark's main starts
// the kernel first, and this program starts it (or the empty application) as
// the child's whole work. Otherwise the kernel starts in the application's
// order, in virtual time, for the tick benchmark.
void boot()
{
    const char* child = std::getenv("QOR_BENCH_CHILD");
    if (child && !std::strcmp(child, "startup")) {
        qor_startup();
        qor_tick();
        _exit(0);
    }
    if (child && !std::strcmp(child, "juce")) {
        juce::JUCEApplicationBase::createInstance = &makeEmpty;
        const char* argv[] = {"empty", nullptr};
        _exit(juce::JUCEApplicationBase::main(1, argv));
    }
    systimer_usevirtualtime(1);
    qor_startup();
}

const bool s_boot = [] {
    qortest::setBootOverride(boot);
    return true;
}();

void run_child(benchmark::State& state, const char* which)
{
    std::string var = std::string("QOR_BENCH_CHILD=") + which;
    char* envp[] = {var.data(), nullptr};
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp) != 0) {
            state.SkipWithError("spawn failed");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("child failed");
            return;
        }
    }
}

void BM_QorStartupToFirstTick(benchmark::State& state)
{
    run_child(state, "startup");
}
BENCHMARK(BM_QorStartupToFirstTick)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EmptyJuceApplicationStart(benchmark::State& state)
{
    run_child(state, "juce");
}
BENCHMARK(BM_EmptyJuceApplicationStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_QorIdleTick(benchmark::State& state)
{
    qor_tick();   // the first tick's one-time work
    s_allocs.store(0);
    s_counting.store(true);
    for (auto _ : state)
        qor_tick();
    s_counting.store(false);
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(s_allocs.load()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QorIdleTick);

class EmptyTimer : public juce::Timer {
public:
    void timerCallback() override { benchmark::ClobberMemory(); }
};

void BM_EmptyTimerCallback(benchmark::State& state)
{
    auto* timer = new EmptyTimer();
    juce::Timer* t = timer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        t->timerCallback();
    }
    delete timer;
}
BENCHMARK(BM_EmptyTimerCallback);

}  // namespace
