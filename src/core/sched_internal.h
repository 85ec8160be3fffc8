// Internals shared by the scheduler's files (clocks, schedulers, queue
// elements, deferred calls, the timer): the legacy classes of the scheduler's
// own records, the sorted clock list and settings.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

#include "qor/qor.h"

namespace qor::sched {

// A zeroed instance of one of the scheduler's legacy record classes. The class
// is defined by its setup function through the older class-setup calls (c_new
// inside obj_new's installation, on first use) and kept in `cls` afterwards.
void* legacy_new(std::atomic<t_class*>& cls, t_messlist** ident, method setupfn);

// Owners may be any pointer: read the check word without assuming alignment.
inline bool is_kernel_object(const void* x)
{
    if (!x)
        return false;
    t_ptr_int magic;
    std::memcpy(&magic, static_cast<const char*>(x) + offsetof(t_object, o_magic), sizeof magic);
    return magic == OBJECT_MAGIC;
}

// The class record of a live kernel object (null for anything else).
inline t_class* class_of(const void* x)
{
    if (!is_kernel_object(x) || !static_cast<const t_object*>(x)->o_messlist)
        return nullptr;
    return reinterpret_cast<t_class*>(
        reinterpret_cast<void* const*>(static_cast<const t_object*>(x)->o_messlist)[-3]);
}

template <typename To, typename From>
inline To fn_cast(From f)
{
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f));
}

// Settings.
extern std::atomic<long> g_sched_throttle;    // most clocks per poll or run (20)
extern std::atomic<double> g_sched_slop;      // lateness under which a clock sees its own time (25)
extern std::atomic<long> g_sched_qthrottle;   // most queue elements per service (10)

// Plain words several threads touch.
inline double load_time(const double& t)
{
    return std::atomic_ref<const double>(t).load(std::memory_order_relaxed);
}
inline void store_time(double& t, double v)
{
    std::atomic_ref<double>(t).store(v, std::memory_order_relaxed);
}
inline t_uint8 load_flag(const t_uint8& f)
{
    return std::atomic_ref<const t_uint8>(f).load(std::memory_order_acquire);
}
inline void store_flag(t_uint8& f, t_uint8 v)
{
    std::atomic_ref<t_uint8>(f).store(v, std::memory_order_release);
}

// Sorted clock list of a scheduler, under its clock lock.
void list_insert(t_scheduler* owner, t_clock* c);      // by due time, after equal ones
void list_unlink(t_scheduler* owner, t_clock* c);      // c must be on owner's sorted list
void everypoll_unlink(t_scheduler* owner, t_clock* c);
// The scheduler whose sorted or every-poll list holds the set clock, or null
// when the clock is on a list kept elsewhere.
t_scheduler* list_owner(t_clock* c);
// Empties the scheduler's sorted list (clocks become unset).
void list_clear(t_scheduler* s);

// The scheduler whose lists and clock lock apply to s (the global one for a
// null or chained s).
t_scheduler* applicable(t_scheduler* s);

void evnum_bump();

// Console line of the stop chord.
constexpr const char* k_stop_text = "Choose Resume to restart the scheduler.";

// Command-period check of the main-thread tick: stops the scheduler when the
// chord is held and nothing disables the stop.
void check_stop_chord();

}  // namespace qor::sched

QOR_BEGIN_C

// A source of input the global scheduler's poll takes in turn with its clocks
// (the MIDI system's input buffer). The kernel knows no more of it than this.
typedef struct sched_pollsource {
    void (*init)(void);     // sched_midiinit: start the source
    void (*stop)(void);     // sched_close
    long (*active)(void);   // asked once per poll: non-zero when take may find input
    // Hands one waiting input to its receivers, timed no earlier than a second
    // before now; 1 when there was one, else 0.
    long (*take)(double now);
    // sched_midipacket_scheduler: one packet from a driver, handed over at time.
    void (*packet)(void* port, t_uint8* bytes, long length, t_scheduler* s, double time);
} t_sched_pollsource;

// Installs the poll source (kept by pointer; null removes it). Start-up.
QOR_INTERNAL void sched_setpollsource(const t_sched_pollsource* source);

QOR_END_C
