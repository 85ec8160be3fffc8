// A table from names to values without a node per name: open addressing with
// linear probing, at most half full, and a removal shifts the slots after it
// back (no tombstones), so lookups stay short however names come and go.
// Keys are views of texts that outlive their slots; the empty text marks a
// free slot, so an empty name cannot be a key. A slot's address holds only
// until the next insertion. Hash is mixed again here, so a plain byte hash
// spreads over the low bits the table uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qor {

template <typename Value, typename Hash, typename Eq> class NameTable {
public:
    struct Slot {
        size_t hash = 0;
        std::string_view key;
        Value value{};
    };

    Slot* find(std::string_view k)
    {
        if (slots_.empty() || k.empty())
            return nullptr;
        const size_t h = hash_of(k);
        for (size_t i = h & mask();; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.key.empty())
                return nullptr;
            if (s.hash == h && Eq()(s.key, k))
                return &s;
        }
    }

    // The slot of k, made with a value-initialised value when there is none.
    // k must not be empty.
    Slot& emplace(std::string_view k)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow(std::max<size_t>(16, slots_.size() * 2));
        const size_t h = hash_of(k);
        for (size_t i = h & mask();; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.key.empty()) {
                s.hash = h;
                s.key = k;
                ++count_;
                return s;
            }
            if (s.hash == h && Eq()(s.key, k))
                return s;
        }
    }

    // Removes a slot find or emplace gave (since the last insertion).
    void erase(Slot* gone)
    {
        size_t i = static_cast<size_t>(gone - slots_.data());
        slots_[i] = Slot();
        --count_;
        // a follower moves back into the hole unless its home lies after the hole
        for (size_t j = (i + 1) & mask(); !slots_[j].key.empty(); j = (j + 1) & mask()) {
            const size_t home = slots_[j].hash & mask();
            const bool after_hole = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (after_hole)
                continue;
            slots_[i] = std::move(slots_[j]);
            slots_[j] = Slot();
            i = j;
        }
    }

    // Room for `more` more names without growing.
    void reserve_more(size_t more)
    {
        size_t want = slots_.empty() ? 16 : slots_.size();
        while ((count_ + more) * 2 > want)
            want *= 2;
        if (want != slots_.size())
            grow(want);
    }

    size_t size() const { return count_; }

private:
    std::vector<Slot> slots_;   // a power of two in size, or empty
    size_t count_ = 0;

    size_t mask() const { return slots_.size() - 1; }

    static size_t hash_of(std::string_view k)
    {
        uint64_t h = static_cast<uint64_t>(Hash()(k));
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 32;
        return static_cast<size_t>(h);
    }

    void grow(size_t n)
    {
        std::vector<Slot> old(n);
        old.swap(slots_);
        for (Slot& s : old)
            if (!s.key.empty())
                for (size_t i = s.hash & mask();; i = (i + 1) & mask())
                    if (slots_[i].key.empty()) {
                        slots_[i] = std::move(s);
                        break;
                    }
    }
};

// FNV-1a over the bytes: short names hash in a few instructions each.
struct NameBytesHash {
    size_t operator()(std::string_view s) const noexcept
    {
        uint64_t h = 1469598103934665603ULL;
        for (char c : s) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ULL;
        }
        return static_cast<size_t>(h);
    }
};

}  // namespace qor
