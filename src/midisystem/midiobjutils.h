// What the MIDI box classes share: the argument parser getmidiargs, the input
// core of the channel-message objects (stdin core: notein, polyin, ctlin,
// pgmin, touchin, bendin), the input core of the byte-stream objects (midiin
// core: midiin, sysexin, rtin), the output core of the channel-message objects
// (stdout core: noteout ... bendout) and midiout.
//
// Input reaches the objects over hidden named buses, one per message kind,
// which the input dispatcher feeds; each object filters by port and channel.
// Output goes to sysmidi_sendbytes on the calling thread. Objects register
// with the MIDI system so that a deleted port is taken from them first.
#pragma once

#include "core/object/internal_linkage.h"
#include "internals/through.h"
#include "midisystem/sysmidi.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// constructor(port id, number 1, number 2, remaining count, abbreviation, found)
typedef void* (*t_midiargs_ctor)(t_atom_long portid, long n1, long n2, long count, long abbrev, long found);
// Parses box arguments: an optional port symbol, then up to two integers.
// Null (and "%s: bad argument") for a float or symbol among the numbers.
QOR_INTERNAL void* getmidiargs(t_midiargs_ctor ctor, long isinput, const char* classname, long ac, t_atom* av);

typedef struct midistdin {
    t_object s_ob;
    t_sysmidiport* s_port;       // null: every port
    t_atom_long s_channel;
    void* s_left;
    void* s_middle;              // null when the class has none or a filter is set
    void* s_chanout;             // present exactly when there is no channel filter
    char s_enabled;
    char s_abbrev;
    char s_swap;
    char s_plusone;              // pgmin: program numbers from 1
    t_atom_long s_match;         // first-data-byte filter, -1 none
    t_object* s_host;            // host interface or null
    t_through* s_bus;
} t_midistdin;

typedef struct midiin {
    t_object m_ob;
    void* m_out;
    char m_enabled;
    t_sysmidiport* m_port;
    short m_num;
    char m_abbrev;
    short m_byoffset;
    t_object* m_host;
    t_through* m_bus;
} t_midiin;

typedef struct midistdout {
    t_object o_ob;
    short o_status;
    short o_data;
    t_sysmidiport* o_port;
    short o_explicit;
    short o_channel;
    char o_enabled;
    unsigned char o_base;
    char o_bytecount;
    char o_swap;
    char o_abbrev;
    t_object* o_host;
} t_midistdout;

typedef struct midiout {
    t_object m_ob;
    t_sysmidiport* m_port;
    short m_enabled;
    short m_abbrev;
    t_object* m_host;
} t_midiout;

// stdin core: x is allocated by the class; n is the channel argument.
QOR_INTERNAL void stdin_new(t_midistdin* x, t_atom_long portid, long n, long abbrev, long found, long middle);
QOR_INTERNAL void stdin_free(t_midistdin* x);
// Adds the core's messages ("set" too when withset).
QOR_INTERNAL void stdin_addmethods(t_class* c, long withset);
// A keyed input box of class c (ctlin, polyin): the key or controller filter
// from the first number (128 filters on 0, 0 to 127 on itself; none without
// numbers or for any other number), the channel from the second.
QOR_INTERNAL t_midistdin* stdin_newkeyed(t_class* c, t_atom_long portid, long n1, long n2, long count, long abbrev,
                                         long found);
// An input box's inlet and outlet texts: the port inlet; outlet 0 the value,
// then the number (or the channel where the middle outlet is the channel) when
// the box has one, then the channel.
QOR_INTERNAL void stdin_assisttext(const t_midistdin* x, long m, long a, char* s, const char* value,
                                   const char* number);

QOR_INTERNAL void midiin_setup(t_midiin* x, t_atom_long portid, long c, long abbrev, long found);
QOR_INTERNAL void midiin_free(t_midiin* x);
QOR_INTERNAL void midiin_addmethods(t_class* c);

QOR_INTERNAL void stdout_setup(t_midistdout* x, t_atom_long portid, long channel, long abbrev, long found, long base,
                               long swap, long bytecount, long inlets);
QOR_INTERNAL void stdout_free(t_midistdout* x);
QOR_INTERNAL void stdout_chan(t_midistdout* x, t_atom_long c);
QOR_INTERNAL void stdout_data(t_midistdout* x, t_atom_long v);
QOR_INTERNAL void stdout_int(t_midistdout* x, t_atom_long v);
// Adds the core's messages; inlets 3: "in1" data byte and "in2" channel, else "in1" channel.
QOR_INTERNAL void stdout_addmethods(t_class* c, long inlets);

QOR_INTERNAL void midiout_setup(t_midiout* x, t_atom_long portid, long abbrev, long found);
QOR_INTERNAL void midiout_free(t_midiout* x);
QOR_INTERNAL void midiout_byte(t_midiout* x, t_atom_long b);
QOR_INTERNAL void midiout_addmethods(t_class* c);

// Makes the hidden buses (main thread, when the MIDI system is made), so that
// the input dispatcher only ever finds them.
QOR_INTERNAL void midi_buses_init(void);

// The host interface of an object in a patcher that runs as a device of the
// host sequencer, or null.
QOR_INTERNAL t_object* midi_hostinterface(t_object* x);

QOR_END_C
