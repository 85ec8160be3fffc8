// Kernel-internal steps of linked lists for containers built on them (hash-table
// buckets): the list lock and the node operations that expect it to be held.
#pragma once

#include "qor/qor.h"

namespace qor::containers {

// Holds a list's mutex unless the list is readonly (decided once, at locking);
// `always` locks even a readonly list.
class ListLock {
public:
    explicit ListLock(t_linklist* x, bool always = false)
        : m_x(x), m_held(always || !x->l_readonly)
    {
        if (m_held)
            systhread_mutex_lock(m_x->l_lock);
    }
    ~ListLock()
    {
        if (m_held)
            systhread_mutex_unlock(m_x->l_lock);
    }
    void unlock()
    {
        if (m_held)
            systhread_mutex_unlock(m_x->l_lock);
    }
    void relock()
    {
        if (m_held)
            systhread_mutex_lock(m_x->l_lock);
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    t_linklist* m_x;
    bool m_held;
};

// A new empty list for the kernel's own use (buckets, dictionaries): like
// linklist_new, but made from the calling thread's block cache.
t_linklist* list_make();
// A new empty hash table for the kernel's own use, as hashtab_new makes it.
t_hashtab* table_make(t_atom_long slotcount);
// A node holding item, all links null.
t_llelem* node_new(void* item);
// With the list locked.
void unlink_nolock(t_linklist* x, t_llelem* e);
void append_nolock(t_linklist* x, t_llelem* e);
// Frees a chain of unlinked nodes (linked through next), with their items by the
// ownership rule for the given list flags when with_items is set.
void free_chain(t_atom_long listflags, t_llelem* e, bool with_items);

// Any function as a message-list method.
template <typename F>
method as_method(F* fn)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

}  // namespace qor::containers
