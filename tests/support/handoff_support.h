// A one-shot handoff between two threads: one thread stops at a chosen point
// (inside a callback) until the other has done something, then carries on.
// Makes races that depend on interleaving happen on every run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qortest {

class Handoff {
public:
    // Called by the thread that stops: tells the other it is there and waits
    // until released.
    void arriveAndWait()
    {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_released; });
    }
    // Called by the other thread: waits until the first has arrived.
    void waitArrived()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_arrived; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_arrived = false;
    bool m_released = false;
};

// Runs fn(t) on n threads that all start together (each waits until every
// thread is ready), so the calls race as closely as the machine allows; returns
// when all have finished.
template <typename Fn>
void run_together(int n, Fn fn)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&ready, &fn, n, t] {
            ready.fetch_add(1);
            while (ready.load() < n)
                std::this_thread::yield();
            fn(t);
        });
    for (std::thread& th : threads)
        th.join();
}

}  // namespace qortest
