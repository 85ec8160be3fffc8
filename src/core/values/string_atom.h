// Kernel internals shared by the value containers (atom arrays, strings,
// dictionaries, JSON): method casts and the thread-safe handling of atoms that
// may hold a `string` object.
//
// Reading a string value as a symbol replaces, inside the container, the
// string atom by the symbol of its text and frees the string. Several threads
// may read one dictionary at once, so that replacement and every read of an
// object atom in a container go through a small set of striped locks keyed by
// the atom's address: the string is freed exactly once and never read after.
#pragma once

#include "core/object/prelude.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/object/class_methods.h"
#include "core/object/internal_linkage.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_string.h"
#include "qor/qor_types.h"

namespace qor::valuekit {

using qor::as_method;
using qor::add_private_methods;

// Striped spin locks keyed by an atom's address, each with a count of the
// stores made in place to its atoms.
constexpr size_t kStripes = 64;
struct alignas(64) Stripe {
    std::atomic<bool> busy{false};
    // odd while atom_store changes an atom of this stripe in place; a reader
    // without the lock retries when it changed during its read (the type alone
    // can come back to what it was after several stores)
    std::atomic<uint32_t> seq{0};
};
extern Stripe s_stripes[kStripes];
inline Stripe& stripe_of(const t_atom* a)
{
    return s_stripes[(reinterpret_cast<uintptr_t>(a) >> 4) % kStripes];
}

// The type a writer gives an atom while it changes it in place (atom_store).
constexpr int16_t kAtomBeingWritten = 0x7ff0;

// A plain (not object) atom read without the lock: its type, its word, its
// type again. A writer (atom_store) marks the type while it changes the word,
// so a read that overlaps a store sees the mark or a changed type and goes to
// the lock instead; the stripe's store count catches stores that brought the
// type back. False when the lock is needed.
inline bool load_plain(t_atom* dst, const t_atom* src)
{
    const Stripe& st = stripe_of(src);
    const uint32_t s1 = st.seq.load(std::memory_order_acquire);
    if (s1 & 1)
        return false;
    const int16_t t1 = std::atomic_ref<int16_t>(const_cast<int16_t&>(src->a_type)).load(std::memory_order_acquire);
    if (t1 == A_OBJ || t1 == kAtomBeingWritten)
        return false;
    const t_atom_long w =
        std::atomic_ref<t_atom_long>(const_cast<t_atom_long&>(src->a_w.w_long)).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (std::atomic_ref<int16_t>(const_cast<int16_t&>(src->a_type)).load(std::memory_order_relaxed) != t1)
        return false;
    if (st.seq.load(std::memory_order_relaxed) != s1)
        return false;
    dst->a_type = t1;
    dst->a_w.w_long = w;
    return true;
}

// atom_load under the atom's lock.
void atom_load_locked(t_atom* dst, const t_atom* src);

// Copies a container's atom so that a concurrent string conversion of it, or
// a concurrent atom_store into it, is seen either wholly before or wholly after.
inline void atom_load(t_atom* dst, const t_atom* src)
{
    if (!load_plain(dst, src))
        atom_load_locked(dst, src);
}
// Replaces a container's atom in place so that readers through atom_load never
// see half of it (a type with the other value's word). One writer at a time:
// the caller holds the container's own lock. Takes the atom's lock itself.
void atom_store(t_atom* dst, const t_atom* value);
// atom_store that also answers the atom it replaced, read under the same hold
// of the atom's lock: a string conversion of the old value is either wholly
// before (old is its symbol) or after (it finds the new value).
void atom_exchange(t_atom* dst, const t_atom* value, t_atom* old);
// The same, answering the class name of a live object value (null otherwise),
// read while no conversion can free it.
t_symbol* atom_load_class(t_atom* dst, const t_atom* src);
// Turns a string atom into the symbol of its text, freeing the string once.
// Answers 1 when the atom held a string.
long atom_string_convert(t_atom* a);
// The same for an atom of storage that may move (an array's, read by several
// threads: see atomarray_append_shared), done only while *storage is still
// `base`, the storage the atom lies in; -1, nothing done, once it has moved
// (the atom is then read again in the new storage).
long atom_string_convert_at(t_atom* a, t_atom* const* storage, const t_atom* base);
// 1 when the atom holds a live string object (checked under the atom's lock).
long atom_holds_string(const t_atom* a);
// The text of a string atom (null when it holds none), read under the atom's lock.
const char* atom_string_text(const t_atom* a);

// Holds the lock of one container atom: while held, no conversion can free a
// string that the atom holds. Never hold two at once.
class AtomGuard {
public:
    explicit AtomGuard(const t_atom* a);
    ~AtomGuard() { unlock(); }
    void unlock();
    AtomGuard(const AtomGuard&) = delete;
    AtomGuard& operator=(const AtomGuard&) = delete;

private:
    void* m_stripe;
};

// Holds the locks of every container atom at once: while held, no conversion
// anywhere can free a string, so a walk over many containers reads their
// atoms without a lock each. Every lock is taken in one order, so two of these
// never wait on each other. While it is held the thread must take no atom's
// lock (no AtomGuard, no container getter, nothing that may post to the
// console); other threads that read object atoms wait, so a long walk lets go
// now and then (relock).
class AllAtomsGuard {
public:
    AllAtomsGuard() { lock(); }
    ~AllAtomsGuard() { unlock(); }
    void lock();
    void unlock();
    // Lets waiting threads in between two atoms of a walk.
    void relock()
    {
        unlock();
        lock();
    }
    AllAtomsGuard(const AllAtomsGuard&) = delete;
    AllAtomsGuard& operator=(const AllAtomsGuard&) = delete;

private:
    bool m_held = false;
};

}  // namespace qor::valuekit

// Container calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

// A new array with a copy of the atoms that owns the objects among them (flag
// ATOMARRAY_FLAG_FREECHILDREN); null (atoms still the caller's) on failure.
QOR_INTERNAL t_atomarray* atomarray_new_owning(long ac, t_atom* av);
// Appends n atoms to an array whose atoms readers on other threads may be
// reading without a lock (an array held in a dictionary, read inside grace
// sections): each reader finds the count and atoms it had or those it has
// after, never storage being written or given back. The new atoms are written
// before the count that covers them is published; when the storage must grow,
// a grown copy takes its place (a reader that still holds the old storage
// reads the atoms it had there) and *old is the storage left behind, for the
// caller to give back once those readers are done (null when none). One
// writer at a time. Readers load the count before the storage (atomarray_getatoms).
QOR_INTERNAL t_errorcode atomarray_append_shared(t_atomarray* x, long n, const t_atom* av, t_atom** old);
// A string holding a copy of len bytes of text (no NUL needed).
QOR_INTERNAL t_string* string_new_len(const char* text, size_t len);
// Live dictionaries (the figure published as "dictionary_instances").
QOR_INTERNAL t_atom_long dictionary_instancecount(void);
// The entry of key (null: none), found as the dictionary's getters find it;
// unlike a table lookup, it never makes the dictionary fill its table.
QOR_INTERNAL t_dictionary_entry* dictionary_findentry(t_dictionary* d, t_symbol* key);
// A new empty dictionary in read-only mode (the JSON reader's).
QOR_INTERNAL t_dictionary* dictionary_new_readonly(void);
// jsonreader_parse with a reader of its own; -1 also when no reader can be made.
QOR_INTERNAL t_errorcode jsonreader_parse_once(const char* text, t_atom* out);

QOR_END_C
