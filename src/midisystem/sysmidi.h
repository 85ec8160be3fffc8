// The least of the MIDI system the scheduler's poll needs: the input ring
// buffer's reader, the driver query, the input port record and the hand-over
// to the MIDI input objects. No MIDI system exists yet: the buffer is always
// empty and no driver is in use.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct scheduler;

// Running-status record of an input port.
typedef struct sysmidi_status {
    long kind;      // (status >> 4) & 7
    long channel;   // status & 15, plus the port's channel offset
} t_sysmidi_status;

// An input port, with the packet being dispatched.
typedef struct sysmidiport {
    t_symbol* port;
    t_uint8* bytes;
    long length;
    t_sysmidi_status status;
    long channeloffset;
    long insysex;
} t_sysmidiport;

QOR_INTERNAL void sysmidi_init(void);
QOR_INTERNAL void sysmidi_stop(void);
QOR_INTERNAL long sysmidi_usingdriver(void);
// 0 with the next packet; -1 when the buffer is empty or there is no MIDI system.
QOR_INTERNAL long sysmidi_rcvpacket(void** port, t_uint8** bytes, double* time, long* length);
QOR_INTERNAL void midiin_sendinput(long kind, struct scheduler* s, t_sysmidiport* port, t_symbol* portname,
                                   t_uint8* bytes, long length);
QOR_INTERNAL void stdin_sendinput(struct scheduler* s, t_sysmidi_status* status, t_symbol* portname, t_uint8* data);

QOR_END_C

QOR_BEGIN_C
// Installs the MIDI system as the scheduler's poll source. Start-up.
QOR_INTERNAL void sysmidi_connect(void);
QOR_END_C
