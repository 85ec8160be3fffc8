// The null driver: a thread that runs one vector of the chain per vector
// duration of the system's monotonic clock, so that signal processing runs
// with no sound card. When it falls more than 200 ms behind it skips ahead
// instead of running vectors back to back.
#include <atomic>
#include <chrono>
#include <thread>

#include "dspchain.h"

namespace qoraudio {
namespace {

std::thread s_thread;
std::atomic<int> s_generation{0};   // a thread runs while the generation it started with stands

void run(double vector_seconds, int generation)
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(vector_seconds));
    auto next = clock::now();
    while (s_generation.load(std::memory_order_acquire) == generation) {
        chain_run();
        engine().vectors.fetch_add(1);
        takeover_vector(false);
        next += period;
        const auto now = clock::now();
        if (now - next > std::chrono::milliseconds(200))
            next = now;
        else
            std::this_thread::sleep_until(next);
    }
}

}  // namespace

void nulldriver_start(void)
{
    if (s_thread.joinable())
        return;
    const double seconds = static_cast<double>(engine().vs.load()) / engine().sr.load();
    s_thread = std::thread(run, seconds, s_generation.load(std::memory_order_acquire));
}

void nulldriver_stop(void)
{
    if (!s_thread.joinable())
        return;
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    if (s_thread.get_id() == std::this_thread::get_id())
        s_thread.detach();   // stopped from a clock on its own thread: it ends after this vector
    else
        s_thread.join();
}

}  // namespace qoraudio
