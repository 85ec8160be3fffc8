// A map from object addresses to small plain values in one open-addressed
// array: one slot per entry (no node, no bucket list), at most three quarters
// full, shrunk again when most entries are gone. Used where many objects each
// need a few words beside them (a loaded patcher's boxes), so an entry costs
// its slot alone. Not locked: its owner holds its own lock or keeps it on one
// thread. Null is not a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace qor {

// The value of a map used as a set.
struct PtrSetMark {};

template <class V>
class PtrMap {
    static_assert(std::is_trivially_copyable_v<V> && std::is_trivially_destructible_v<V>,
                  "slots are moved as bytes and dropped without a destructor");

public:
    PtrMap() = default;
    ~PtrMap() { std::free(slots_); }
    PtrMap(const PtrMap&) = delete;
    PtrMap& operator=(const PtrMap&) = delete;

    // The value filed under key, or null. The pointer holds until the next put or erase.
    V* find(const void* key)
    {
        if (!key || count_ == 0)
            return nullptr;
        const size_t mask = cap_ - 1;
        for (size_t i = home(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.key == key)
                return &s.value;
            if (!s.key)
                return nullptr;
        }
    }
    bool contains(const void* key) { return find(key) != nullptr; }

    // Files value under key: 1 when the key is new, 0 when it replaced the
    // key's value, -1 when memory is out (the map is then as it was).
    int put(void* key, const V& value)
    {
        if (!key)
            return -1;
        if (V* v = find(key)) {
            *v = value;
            return 0;
        }
        if ((count_ + 1) * 4 > cap_ * 3 && !resize(cap_ ? cap_ * 2 : kMinSlots))
            return -1;
        place(key, value);
        ++count_;
        return 1;
    }

    // Takes key out; false when it was not in the map.
    bool erase(const void* key)
    {
        if (!key || count_ == 0)
            return false;
        const size_t mask = cap_ - 1;
        size_t i = home(key) & mask;
        while (slots_[i].key != key) {
            if (!slots_[i].key)
                return false;
            i = (i + 1) & mask;
        }
        // the entries after it in its run move back to keep every entry
        // reachable from its home slot (no removed-slot marks)
        for (size_t j = (i + 1) & mask; slots_[j].key; j = (j + 1) & mask) {
            const size_t h = home(slots_[j].key) & mask;
            // j's entry may fill the hole at i when its home is not in (i, j]
            if (((j - h) & mask) >= ((j - i) & mask)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = nullptr;
        --count_;
        if (cap_ > kMinSlots && count_ * 8 < cap_)
            resize(cap_ / 2);   // kept as it is when memory is out
        return true;
    }

    size_t size() const { return count_; }
    // Slots held now (for tests).
    size_t capacity() const { return cap_; }

private:
    struct Slot {
        const void* key;
        [[no_unique_address]] V value;
    };
    static constexpr size_t kMinSlots = 16;

    static size_t home(const void* p)
    {
        auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        a ^= a >> 29;
        a *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(a ^ (a >> 32));
    }

    void place(const void* key, const V& value)
    {
        const size_t mask = cap_ - 1;
        size_t i = home(key) & mask;
        while (slots_[i].key)
            i = (i + 1) & mask;
        slots_[i].key = key;
        slots_[i].value = value;
    }

    bool resize(size_t n)
    {
        auto* fresh = static_cast<Slot*>(std::calloc(n, sizeof(Slot)));
        if (!fresh)
            return false;
        Slot* old = slots_;
        const size_t oldcap = cap_;
        slots_ = fresh;
        cap_ = n;
        for (size_t i = 0; i < oldcap; ++i)
            if (old[i].key)
                place(old[i].key, old[i].value);
        std::free(old);
        return true;
    }

    Slot* slots_ = nullptr;
    size_t cap_ = 0;     // a power of two, or 0 before the first entry
    size_t count_ = 0;
};

}  // namespace qor
