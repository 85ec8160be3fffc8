// Colours kept beside records rather than in them: most boxes and cords keep
// their class's usual colour all their life, so a record holds no colour of
// its own and one whose colour is anything else has an entry here (the
// record's address to its colour), dropped when it goes back to the usual
// colour or the record is freed.
//
// Any thread (cords may be freed off the main thread): a small lock guards the
// entries; a record freed while the store has no entries skips the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/object/ptrmap.h"
#include "qor/qor_jpatcher.h"

namespace qor::jpatcher {

class SideColours {
public:
    explicit SideColours(const t_jrgba& usual) : m_usual(usual) {}
    SideColours(const SideColours&) = delete;
    SideColours& operator=(const SideColours&) = delete;

    // The colour of owner: its entry, else the usual one.
    t_jrgba get(const void* owner)
    {
        if (m_count.load(std::memory_order_acquire) == 0)
            return m_usual;
        std::lock_guard<std::mutex> lock(m_lock);
        const t_jrgba* c = m_map.find(owner);
        return c ? *c : m_usual;
    }

    // Gives owner colour c (exactly the usual colour: no entry). False only
    // when memory is out; owner's colour is then as it was.
    bool set(const void* owner, const t_jrgba& c)
    {
        if (same(c, m_usual)) {
            drop(owner);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        const int put = m_map.put(const_cast<void*>(owner), c);
        m_count.store(m_map.size(), std::memory_order_release);
        return put >= 0;
    }

    // Forgets owner's colour (its record is going, or takes the usual colour).
    void drop(const void* owner)
    {
        if (m_count.load(std::memory_order_acquire) == 0)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_map.erase(owner);
        m_count.store(m_map.size(), std::memory_order_release);
    }

    // Records with a colour of their own (for tests).
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_map.size();
    }

private:
    // Bitwise equal, so that a colour read back is the one that was set (four
    // words compared in line: every cord and box made asks).
    static bool same(const t_jrgba& a, const t_jrgba& b)
    {
        std::uint64_t x[4], y[4];
        static_assert(sizeof x == sizeof a);
        std::memcpy(x, &a, sizeof x);
        std::memcpy(y, &b, sizeof y);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
    }

    const t_jrgba m_usual;
    std::mutex m_lock;
    PtrMap<t_jrgba> m_map;
    std::atomic<size_t> m_count{0};
};

}  // namespace qor::jpatcher
