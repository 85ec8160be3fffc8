// A flag held for the length of a scope, for locks held only for a few
// instructions (no call out, no wait): taken with one exchange and given back
// with one store, where a system mutex costs two locked instructions and two
// calls per hold. A thread that finds it taken spins briefly, then yields.
#pragma once

#include <atomic>
#include <thread>

namespace qor {

class SpinFlagHold {
public:
    explicit SpinFlagHold(std::atomic<bool>& busy) : busy_(busy)
    {
        for (int tries = 0; busy_.exchange(true, std::memory_order_acquire);) {
            while (busy_.load(std::memory_order_relaxed)) {
                if (tries++ < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    ~SpinFlagHold() { busy_.store(false, std::memory_order_release); }
    SpinFlagHold(const SpinFlagHold&) = delete;
    SpinFlagHold& operator=(const SpinFlagHold&) = delete;

private:
    std::atomic<bool>& busy_;
};

}  // namespace qor
