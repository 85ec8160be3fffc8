// Internals shared by the inlet/outlet files: the selectors they use, class
// tests, lock-free reads of connection lists and the reclamation of removed
// connections.
//
// Connection lists are changed only inside the global critical region. Senders
// read them without a lock: the head and each node's next link are published
// with release stores and read with acquire loads, and a removed node keeps its
// next link and is freed only once no send that could still hold it is running
// (see outlet_send.cpp).
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/object/internal_linkage.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "qor/qor_inletoutlet.h"

namespace qor::wires {

struct Syms {
    t_symbol* bang;
    t_symbol* int_;
    t_symbol* float_;
    t_symbol* list;
    t_symbol* anything;
    t_symbol* fixfix;
    t_symbol* checkin;
    t_symbol* userconnect;
    t_symbol* monitor;
    t_symbol* freelinesconnectedto;
    t_symbol* pound_P;
    t_symbol* pound_B;
    t_symbol* obex_container;
    t_symbol* jpatcher;
    t_symbol* errordismissed;
    t_symbol* anythingmap;
};

// Hidden: the kernel is linked into the executable, so its sends read the
// selectors straight from their address.
extern Syms g_wsyms __attribute__((visibility("hidden")));
extern std::atomic<bool> g_wsyms_ready;
const Syms& wsyms_make();

inline const Syms& wsyms()
{
    if (!g_wsyms_ready.load(std::memory_order_acquire)) [[unlikely]]
        return wsyms_make();
    return g_wsyms;
}

t_class* inlet_class();
t_class* outlet_class();

inline bool is_inlet(const void* p)
{
    return qor::is_object(p) && object_class(const_cast<void*>(p)) == inlet_class();
}
inline bool is_outlet(const void* p)
{
    return qor::is_object(p) && object_class(const_cast<void*>(p)) == outlet_class();
}

inline t_dll* conn_head(const t_outlet* o)
{
    return std::atomic_ref<t_dll*>(const_cast<t_outlet*>(o)->o_connections).load(std::memory_order_acquire);
}
inline t_dll* conn_next(const t_dll* d)
{
    return std::atomic_ref<t_dll*>(const_cast<t_dll*>(d)->d_next).load(std::memory_order_acquire);
}
inline t_uint64 conn_flags(const t_dll* d)
{
    return std::atomic_ref<t_uint64>(const_cast<t_dll*>(d)->d_monitorflags).load(std::memory_order_relaxed);
}

// Removes every connection into the receiver when it is not an inlet (an
// object, or an outlet); inlets drop theirs through their back-lists. Called
// when the receiver is freed, before it goes.
void connections_forget_receiver(void* receiver);

// Hands connection nodes that are no longer linked (either may be null) to
// the reclaimer: each is freed once no send that started before now is still
// running. Call inside the global critical region.
void connection_retire(t_dll* node, t_dll* other = nullptr);
// Frees the retired nodes that no running send can reach any more; does
// nothing until a batch of them has gathered. Call inside the global
// critical region.
void connection_reclaim();
// Frees the retired nodes that no running send can reach any more, however
// few have gathered (for a caller that wants the memory back now). Call inside
// the global critical region.
void connection_reclaim_now();

// For tests: the length of the table of outlets connected to receivers that
// are not inlets (a pair's home slot is qor::address_slot(receiver, length)).
size_t source_slots_for_test();

// A double as an integer, truncated toward zero; NaN gives 0 and values out of
// range give the nearest integer.
inline t_atom_long trunc_long(double f)
{
    if (std::isnan(f))
        return 0;
    if (f >= 9223372036854775807.0)
        return std::numeric_limits<t_atom_long>::max();
    if (f <= -9223372036854775808.0)
        return std::numeric_limits<t_atom_long>::min();
    return static_cast<t_atom_long>(f);
}

}  // namespace qor::wires

// Inlet and outlet calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

QOR_INTERNAL t_class* dll_getclass(void);
// Sends to `x` with its outlets temporarily given the connections of the
// substitute outlet chain (up to 60 outlets).
QOR_INTERNAL void substmess(t_object* x, t_outlet* sender, t_outlet* subst, t_symbol* s, short ac, t_atom* av);
QOR_INTERNAL void outlet_insideoverflow_increment(void);
QOR_INTERNAL void outlet_insideoverflow_decrement(void);
// Number of overflow conditions in force (threads unwinding, disabled patchers).
QOR_INTERNAL long outlet_overflow_count(void);
// Forgets the calling thread's send record; its next send makes a new one.
// Called inside a send, the outermost send forgets it as it returns.
QOR_INTERNAL void outlet_thread_destroy(void);
// Sends without the process-wide barrier, as where the system offers none:
// every outermost send issues a full fence and reclaim passes issue no
// barrier (1), or back to what the system offers (0). Answers the previous
// setting. For tests; call it while no other thread sends.
QOR_INTERNAL long outlet_forcefence(long on);
// 1 while every outermost send issues a full fence (forced, or no barrier).
QOR_INTERNAL long outlet_sendsfenced(void);
// Clears a recorded overflow of the calling thread.
QOR_INTERNAL void outlet_resume(void);

QOR_END_C
