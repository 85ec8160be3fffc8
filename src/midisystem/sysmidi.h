// The MIDI system: one kernel object of the class "sysmidi" bound to "#SM",
// owning the drivers, their input and output ports and the input ring.
// Driver threads append packets to the ring under its mutex; the scheduler's
// poll takes one packet per pass (a copy made under the mutex) and hands it to
// the input objects over hidden buses. Output goes straight to the port's
// driver on the calling thread. The port and driver lists change on the main
// thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sysmidi.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct scheduler;

// The system's record (one instance, bound to "#SM").
typedef struct sysmidi {
    t_object s_ob;
    short s_inchans;             // input ports x 16 (16 until drivers are loaded)
    short s_outchans;
    t_atom_long s_ringsize;      // nominal size, 150000
    t_atom_long s_readpos;
    t_atom_long s_writepos;
    t_atom_long s_wrapsize;      // both positions return to 0 here
    t_uint8* s_ring;             // s_ringsize + 300 bytes
    t_linklist* s_drivers;
    t_linklist* s_inports;
    t_linklist* s_outports;
    short s_opened;
} t_sysmidi;

// The driver file looked for when the "mididrivers" folder gives none, the
// default driver of dynamic ports, and the only driver that falls back to
// "qormidiprefs.txt".
#define SYSMIDI_DEFAULT_DRIVER "alsamidi"

// Sizes of the input ring.
enum {
    SYSMIDI_RINGSIZE = 150000,
    SYSMIDI_RINGSLACK = 300,
};

QOR_INTERNAL void sysmidi_init(void);
QOR_INTERNAL void sysmidi_stop(void);
QOR_INTERNAL long sysmidi_usingdriver(void);
QOR_INTERNAL long sysmidi_hasdriver(void);
// 0 with the next packet (its bytes copied into a buffer of the calling
// thread, valid until its next take); -1 when the ring is empty or there is
// no MIDI system.
QOR_INTERNAL long sysmidi_rcvpacket(void** port, t_uint8** bytes, double* time, long* length);
// 1 while the ring holds unread records. Any thread.
QOR_INTERNAL long sysmidi_pending(void);
// Ends the dispatch of the packet sysmidi_rcvpacket gave (a deleted port may
// then be freed).
QOR_INTERNAL void sysmidi_dispatchdone(void);
QOR_INTERNAL void sysmidi_sendbytes(t_sysmidiport* port, long count, long b1, long b2, long b3);
QOR_INTERNAL void sysmidi_openports(void);
QOR_INTERNAL long sysmidi_inchans(void);
QOR_INTERNAL long sysmidi_outchans(void);
QOR_INTERNAL t_sysmidiport* sysmidi_indextoport(long index, long isinput);
QOR_INTERNAL t_sysmidiport* sysmidi_nametoport(t_symbol* name, long isinput);
QOR_INTERNAL t_sysmidiport* sysmidi_abbrevtoport(long abbrev, long isinput);
QOR_INTERNAL t_sysmidiport* sysmidi_offsettoport(long offset, long isinput);
QOR_INTERNAL long sysmidi_idtooffset(t_atom_long id, long isinput);
QOR_INTERNAL long sysmidi_porttoindex(t_sysmidiport* port, long isinput);
QOR_INTERNAL t_atom_long sysmidi_parseport(t_symbol* s, long isinput, long* abbrev, long* found);
// A new array of symbols for a port menu (sysmem_freeptr it); nothing when
// the direction has no port.
QOR_INTERNAL void sysmidi_listportitems(long flags, t_sysmidiport* current, long isinput, long* count,
                                        t_symbol*** items);
QOR_INTERNAL long sysmidi_inputdialog(t_symbol* classname, long flags, t_sysmidiport** port);
QOR_INTERNAL long sysmidi_outputdialog(t_symbol* classname, long flags, t_sysmidiport** port);
QOR_INTERNAL void sysmidi_listinfo(void);
QOR_INTERNAL void sysmidi_setup(void);
QOR_INTERNAL t_sysmidi* sysmidi_getinstance(void);
QOR_INTERNAL void sysmidi_adddriver(t_object* driver);
QOR_INTERNAL void sysmidi_savedriverprefs(t_object* driver);
QOR_INTERNAL void sysmidi_restoreprefs(t_object* driver);
// Sets a port's enabled flag and tells its driver ("portenable" with the
// previous value), as the "enable" messages and the MIDI Setup window do.
QOR_INTERNAL void sysmidi_portenable(t_sysmidiport* port, long enable);

// One pass of the scheduler's poll over the ring: 1 when a packet was
// taken and dispatched at `now` (or at its time stamp).
QOR_INTERNAL long sysmidi_poll(double now);
// Packets the ring refused (no room, or too long to carry) since start-up.
QOR_INTERNAL t_atom_long sysmidi_droppedcount(void);
// Ports deleted but not yet freed (still referenced by a packet in dispatch).
QOR_INTERNAL long sysmidi_retiredcount(void);

// Objects that hold a port: told "inportdeleted"/"outportdeleted" when it goes,
// wherever they are (inside a patcher or not). Main thread.
QOR_INTERNAL void sysmidi_addclient(t_object* x);
QOR_INTERNAL void sysmidi_removeclient(t_object* x);

// The window layer's MIDI Setup window, registered at start-up.
typedef struct sysmidi_windowhooks {
    void (*show)(void);
    void (*invalidate)(void);
    // A pop-up menu of the items at the mouse; answers the chosen item or -1.
    long (*popup)(t_symbol** items, long count, long checked, long flags, long index);
} t_sysmidi_windowhooks;
QOR_INTERNAL void sysmidi_setwindowhooks(const t_sysmidi_windowhooks* hooks);

// For tests: makes the system as start-up does without looking for drivers
// (when it does not exist yet), and empties the ring.
QOR_INTERNAL t_sysmidi* sysmidi_makeinstance(void);

// The hand-over to the MIDI input objects (midiobjutils).
QOR_INTERNAL void midiin_sendinput(long kind, struct scheduler* s, t_sysmidiport* state, t_sysmidiport* port,
                                   t_uint8* bytes, long length);
QOR_INTERNAL void stdin_sendinput(struct scheduler* s, t_sysmidiport* state, t_sysmidiport* port, t_uint8* bytes);

// Installs the MIDI system as the scheduler's poll source. Start-up.
QOR_INTERNAL void sysmidi_connect(void);

QOR_END_C
