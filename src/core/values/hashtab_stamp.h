// The check of a hash table bucket's stamp by slot, inline for callers that
// check often (a remembered lookup's answer still holds while it is true).
#pragma once

#include <atomic>

#include "core/values/hashtab_internal.h"
#include "core/values/symbolindex.h"

namespace qor::containers {

// hashtab_stamp_current for a key in the given slot (the key as a number,
// modulo the table's slot count, which is fixed for its life), without any
// lock. Only for tables that outlive the stamp.
inline bool stamp_current_at(t_hashtab* x, t_atom_long slot, const hashtab_stamp& stamp)
{
    t_linklist** slots = std::atomic_ref<t_linklist**>(x->slots).load(std::memory_order_acquire);
    if (!slots || slot < 0 || slot >= x->slotcount)
        return false;
    t_linklist* b = std::atomic_ref<t_linklist*>(slots[slot]).load(std::memory_order_acquire);
    if (b != stamp.bucket)
        return false;
    return !b || (b->l_lock ? symbolindex::changes_now(b) : 0) == stamp.changes;
}

// The slot of a key in the table, -1 for a table without a slot count.
inline t_atom_long slot_for(const t_hashtab* x, t_symbol* key)
{
    return x->slotcount > 0
               ? static_cast<t_atom_long>(reinterpret_cast<t_uint64>(key) % static_cast<t_uint64>(x->slotcount))
               : -1;
}

}  // namespace qor::containers
