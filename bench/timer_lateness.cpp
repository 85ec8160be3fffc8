// Timer lateness: runs the timer thread for 5 seconds on the real clock with
// overdrive on, stamps every firing from an every-poll clock, and reports the
// error of each period (median, 99th percentile, maximum, resyncs), next to a
// bare loop of absolute clock_nanosleep deadlines measured the same way.
// A measurement program, not a test: run it on an idle machine.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/sched/eventcontext_internal.h"
#include "core/object/symbol.h"
#include "core/sched/systhread.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/sysmem_internal.h"

namespace {

constexpr double k_seconds = 5.0;

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

std::vector<double> g_stamps;

void stamp(void*)
{
    g_stamps.push_back(now_ms());
}

void report(const char* name, const std::vector<double>& stamps, double period)
{
    std::vector<double> err;
    long resyncs = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const double e = std::fabs(stamps[i] - stamps[i - 1] - period) * 1000.0;   // microseconds
        err.push_back(e);
        if (e > period * 1000.0)
            ++resyncs;
    }
    if (err.empty()) {
        std::printf("%-28s no firings\n", name);
        return;
    }
    std::sort(err.begin(), err.end());
    const auto at = [&](double q) { return err[std::min(err.size() - 1, static_cast<size_t>(q * err.size()))]; };
    std::printf("%-28s firings %7zu  median %7.1f us  p99 %8.1f us  max %8.1f us  >1 period %ld\n", name,
                stamps.size(), at(0.5), at(0.99), err.back(), resyncs);
}

}  // namespace

int main()
{
    systhread_init();
    mess_init();
    utils_init();
    defer_init();
    obex_init();
    scheduler_init();
    eventcontext_startup();
    sched_init();

    g_stamps.reserve(static_cast<size_t>(k_seconds * 1000 * 2));
    t_clock* c = clock_new_withscheduler(nullptr,
                                         reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(stamp)), nullptr);
    clock_everytime_set(c);
    g_qor_preempt = 1;
    sched_start();
    const double end = now_ms() + k_seconds * 1000;
    while (now_ms() < end) {
        timespec ts{0, 50 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    sched_close();
    report("timer thread (1 ms)", g_stamps, 1.0);

    std::vector<double> bare;
    bare.reserve(static_cast<size_t>(k_seconds * 1000 * 2));
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const double bare_end = now_ms() + k_seconds * 1000;
    while (now_ms() < bare_end) {
        deadline.tv_nsec += 1000000;
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_nsec -= 1000000000;
            ++deadline.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        bare.push_back(now_ms());
    }
    report("bare clock_nanosleep (1 ms)", bare, 1.0);
    return 0;
}
