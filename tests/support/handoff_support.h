// A one-shot handoff between two threads: one thread stops at a chosen point
// (inside a callback) until the other has done something, then carries on.
// Makes races that depend on interleaving happen on every run.
#pragma once

#include <condition_variable>
#include <mutex>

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

}  // namespace qortest
