// The MIDI system as MIDI drivers see it: the port record, the first fields
// every driver object must have, and the calls a driver makes.
//
// A driver is an object of a class its plug-in registers, loaded from the
// support folder "mididrivers". The system sends it messages by name
// ("mididriverinfo", "setup", "openports", "portenable", "saveprefs", "stop"
// ...), reads the three fields of t_mididriver and calls its output function
// from the timer thread or the main thread.
//
// Threads: sysmidi_enqbigpacket may be called from any thread. The port lists
// are changed on the main thread only: call sysmidi_createport and
// sysmidi_deletemarked there (a driver thread defers to it); the lookups are
// safe on the main thread and on the thread that polls MIDI input.
#pragma once

#include <stddef.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

// One input or output port. Made only by sysmidi_createport, owned by the
// system; a deleted port is retired, never touched by a driver afterwards.
typedef struct sysmidiport {
    t_symbol* name;
    t_object* driver;            // the driver that owns the port
    t_atom_long drivernum;       // the driver's number for it (shown by the port report)
    t_atom_long id;              // unique across all ports (sysmidi_uniqueid)
    short abbrev;                // 0 none, 1 to 26 "a" to "z"
    short offset;                // channel offset added to incoming channels
    char enabled;
    char dynamic;                // made on request; its preferences get a "createport" line
    char saved;                  // listed in the driver's preferences file
    char deletemark;             // set just before the port is removed
    t_atom_long data1;           // driver's value (its native handle): sysmidi_data1toport
    t_atom_long driverflags;     // driver's flags; 4 shows the row in style 2 in MIDI Setup
    t_atom_long reserved;        // one more value for the driver
    // State of the input dispatcher, touched only by the thread that polls MIDI.
    t_atom_long kind;            // status bits 4 to 6 of the running status
    t_atom_long channel;         // low nibble of the status + offset
    t_atom_long insysex;
    t_atom_long length;
    t_uint8* bytes;
} t_sysmidiport;

// The fields the system reads from every driver object, right after its header.
typedef void (*t_mididriver_output)(t_object* driver, t_sysmidiport* port, long count, long b1, long b2, long b3);

typedef struct mididriver {
    t_object d_ob;
    t_symbol* d_name;            // names its preferences file "midi@<name>.txt"
    char d_available;            // set by "mididriverinfo" when the driver is to stay
    t_mididriver_output d_output;
} t_mididriver;

// Flags of sysmidi_createport.
enum {
    SYSMIDI_PORT_ENABLED = 1,
    SYSMIDI_PORT_DYNAMIC = 2,
    SYSMIDI_PORT_SAVED = 4,
};

// Payload bytes one ring record carries. A system-exclusive packet longer than
// this is split into several records; other packets longer than this are
// dropped and counted.
#define SYSMIDI_MAXPACKET 276

QOR_API t_sysmidiport* sysmidi_createport(t_atom_long id, t_atom_long drivernum, t_symbol* name, t_object* driver,
                                          long isinput, long flags);
QOR_API t_atom_long sysmidi_uniqueid(void);
// Appends one packet to the input ring (any thread). notimestamp nonzero: the
// packet is delivered at the scheduler's time when it is taken.
QOR_API void sysmidi_enqbigpacket(t_sysmidiport* port, t_uint8* bytes, t_atom_long length, long notimestamp,
                                  double time);
QOR_API t_sysmidiport* sysmidi_data1toport(t_atom_long data1, long isinput);
QOR_API t_sysmidiport* sysmidi_idtoport(t_atom_long id, long isinput);
QOR_API t_symbol* sysmidi_indextoname(long index, long isinput);
QOR_API long sysmidi_numinports(void);
QOR_API long sysmidi_numoutports(void);
// fn(port, arg) for every port of the direction, in list order.
QOR_API void sysmidi_iterate(method fn, void* arg, long isinput);
// Removes every port of the direction whose delete mark is set, telling the
// objects that use it first.
QOR_API void sysmidi_deletemarked(long isinput);

QOR_END_C

#ifdef __cplusplus
static_assert(offsetof(t_sysmidiport, name) == 0 && offsetof(t_sysmidiport, driver) == 8 &&
                  offsetof(t_sysmidiport, drivernum) == 16 && offsetof(t_sysmidiport, id) == 24 &&
                  offsetof(t_sysmidiport, abbrev) == 32 && offsetof(t_sysmidiport, offset) == 34 &&
                  offsetof(t_sysmidiport, enabled) == 36 && offsetof(t_sysmidiport, deletemark) == 39 &&
                  offsetof(t_sysmidiport, data1) == 40 && offsetof(t_sysmidiport, driverflags) == 48 &&
                  offsetof(t_sysmidiport, reserved) == 56 && sizeof(t_sysmidiport) == 104,
              "the port record drivers read");
static_assert(offsetof(t_mididriver, d_name) == 32 && offsetof(t_mididriver, d_available) == 40 &&
                  offsetof(t_mididriver, d_output) == 48,
              "the driver fields the MIDI system reads");
#endif
