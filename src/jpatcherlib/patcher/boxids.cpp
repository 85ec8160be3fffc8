#include "jpatcherlib/patcher/boxids.h"

#include "core/sched/spin_flag.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace qor::jpatcher {

namespace {

constexpr size_t kFirstCapacity = 16;
// Slots of one cache line: the ids of a stretch of addresses (see home). The
// table starts on a line.
constexpr size_t kGroupSlots = 4;
constexpr std::align_val_t kLine{64};

}  // namespace

BoxIds::Slot* BoxIds::new_slots(size_t n)
{
    void* block = ::operator new[](n * sizeof(Slot), kLine, std::nothrow);
    if (block)
        std::memset(block, 0, n * sizeof(Slot));   // every slot free
    return static_cast<Slot*>(block);
}

void BoxIds::delete_slots(Slot* slots)
{
    if (slots)
        ::operator delete[](slots, kLine);
}

BoxIds::~BoxIds()
{
    delete_slots(m_slots);
}

size_t BoxIds::home(t_symbol* id) const
{
    return home_at(reinterpret_cast<uintptr_t>(id));
}

size_t BoxIds::home_at(uintptr_t address) const
{
    // Symbols are records of at least 16 bytes, made one after another as a
    // document is read, so the ids of consecutive boxes lie close together.
    // The ids of one 64-byte stretch of addresses share a line of the table
    // (a group of 4 slots, in their order), picked by mixing the stretch's
    // address into the top bits and scaling them to the number of groups:
    // boxes filed and looked up in order then meet a line already read for
    // the box before, instead of each missing on a line of its own. Slots
    // past the last whole group are reached by probing only.
    static_assert(sizeof(Slot) * kGroupSlots == 64 && kGroupSlots <= kFirstCapacity);
    const uint64_t bits = (static_cast<uint64_t>(address) >> 6) * 0x9E3779B97F4A7C15ull;
    const size_t group = static_cast<size_t>((static_cast<unsigned __int128>(bits) * (m_capacity / kGroupSlots)) >> 64);
    return group * kGroupSlots + static_cast<size_t>((address >> 4) & (kGroupSlots - 1));
}

size_t BoxIds::next(size_t i) const
{
    return i + 1 == m_capacity ? 0 : i + 1;
}

[[gnu::always_inline]] inline size_t BoxIds::probe_locked(t_symbol* id) const
{
    // the group of the next stretch of addresses, where the next box's id
    // most likely goes: asked for now, it arrives while that box is made
    // (a hint only; nothing there is read)
    __builtin_prefetch(m_slots + home_at(reinterpret_cast<uintptr_t>(id) + 64));
    size_t i = home(id);
    while (m_slots[i].id && m_slots[i].id != id)
        i = next(i);
    return i;
}

size_t BoxIds::find_locked(t_symbol* id) const
{
    if (!m_capacity)
        return 0;
    const size_t i = probe_locked(id);
    return m_slots[i].id ? i : m_capacity;
}

bool BoxIds::grow_locked(size_t fresh_capacity)
{
    Slot* fresh = new_slots(fresh_capacity);
    if (!fresh)
        return false;
    Slot* old = m_slots;
    const size_t old_capacity = m_capacity;
    m_slots = fresh;
    m_capacity = fresh_capacity;
    for (size_t i = 0; i < old_capacity; ++i) {
        if (!old[i].id)
            continue;
        size_t j = home(old[i].id);
        while (m_slots[j].id)
            j = next(j);
        m_slots[j] = old[i];
    }
    delete_slots(old);
    return true;
}

bool BoxIds::store(t_symbol* id, t_object* box)
{
    if (!id)
        return false;
    qor::SpinFlagHold hold(m_busy);
    // one walk finds the id's slot or the free one ending its run, where it is
    // filed unless the table grows first
    size_t i = m_capacity ? probe_locked(id) : 0;
    if (m_capacity && m_slots[i].id) {
        m_slots[i].box = box;
        return true;
    }
    // at most three quarters full; a failed growth still files the id while a slot is left
    if ((m_count + 1) * 4 > m_capacity * 3) {
        if (grow_locked(m_capacity ? m_capacity * 2 : kFirstCapacity))
            i = probe_locked(id);
        else if (m_count + 1 >= m_capacity)
            return false;
    }
    m_slots[i] = Slot{id, box};
    ++m_count;
    return true;
}

t_object* BoxIds::lookup(t_symbol* id) const
{
    if (!id)
        return nullptr;
    qor::SpinFlagHold hold(m_busy);
    const size_t at = find_locked(id);
    return at < m_capacity ? m_slots[at].box : nullptr;
}

bool BoxIds::chuck_if(t_symbol* id, t_object* box)
{
    if (!id)
        return false;
    qor::SpinFlagHold hold(m_busy);
    size_t hole = find_locked(id);
    if (hole >= m_capacity || m_slots[hole].box != box)
        return false;
    // close the hole: move back each later entry of the run whose home does not lie
    // strictly between the hole and it, so that every id stays reachable from its home
    for (size_t i = next(hole); m_slots[i].id; i = next(i)) {
        const size_t want = home(m_slots[i].id);
        const bool stays = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
        if (stays)
            continue;
        m_slots[hole] = m_slots[i];
        hole = i;
    }
    m_slots[hole] = Slot{nullptr, nullptr};
    --m_count;
    return true;
}

bool BoxIds::reserve(size_t more)
{
    qor::SpinFlagHold hold(m_busy);
    const size_t need = ((m_count + more) * 4 + 2) / 3;
    if (need <= m_capacity)
        return true;
    return grow_locked(need < kFirstCapacity ? kFirstCapacity : need);
}

size_t BoxIds::size() const
{
    qor::SpinFlagHold hold(m_busy);
    return m_count;
}

size_t BoxIds::capacity() const
{
    qor::SpinFlagHold hold(m_busy);
    return m_capacity;
}

}  // namespace qor::jpatcher
