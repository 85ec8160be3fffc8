// A map from object addresses to small plain values in one open-addressed
// array: one slot per entry (no node, no bucket list), at most three quarters
// full, shrunk again when most entries are gone. The array may have any
// length (a hash picks its home slot by scaling, not masking), so an owner
// that knows how many entries are coming reserves room for just them. Used where many objects each
// need a few words beside them (a loaded patcher's boxes), so an entry costs
// its slot alone. Not locked: its owner holds its own lock or keeps it on one
// thread. Null is not a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace qor {

// The home slot of an address in an open-addressed table of n slots (any n):
// the address's bits mixed, then scaled to n.
inline size_t address_slot(const void* p, size_t n)
{
    auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    a ^= a >> 29;
    a *= 0x9E3779B97F4A7C15ull;
    a ^= a >> 32;
    return static_cast<size_t>((static_cast<unsigned __int128>(a) * n) >> 64);
}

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
        for (size_t i = home(key);; i = next(i)) {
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
        size_t i = home(key);
        while (slots_[i].key != key) {
            if (!slots_[i].key)
                return false;
            i = next(i);
        }
        // the entries after it in its run move back to keep every entry
        // reachable from its home slot (no removed-slot marks)
        for (size_t j = next(i); slots_[j].key; j = next(j)) {
            const size_t h = home(slots_[j].key);
            // j's entry may fill the hole at i when its home is not in (i, j]
            if (behind(j, h) >= behind(j, i)) {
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

    // Makes room for `more` entries beyond those held, so that putting them
    // keeps the array at most three quarters full and grows it no further.
    // False when memory is out (the map is then as it was; puts still grow it).
    bool reserve(size_t more)
    {
        const size_t need = ((count_ + more) * 4 + 2) / 3;
        if (need <= cap_)
            return true;
        return resize(need < kMinSlots ? kMinSlots : need);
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

    // The key's home slot: the mixed address scaled to the array's length.
    size_t home(const void* p) const { return address_slot(p, cap_); }
    size_t next(size_t i) const { return i + 1 == cap_ ? 0 : i + 1; }
    // How many slots j lies after i, going round the end.
    size_t behind(size_t j, size_t i) const { return j >= i ? j - i : j + cap_ - i; }

    void place(const void* key, const V& value)
    {
        size_t i = home(key);
        while (slots_[i].key)
            i = next(i);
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
    size_t cap_ = 0;     // 0 before the first entry
    size_t count_ = 0;
};

}  // namespace qor
