// The sequence store shared by seq and follow: 6-byte events (a 16-bit delay
// in milliseconds at recorded speed, then 4 MIDI bytes) in blocks of 16,
// recording, playback (free or following "tick"), MIDI files (format 0, and
// headerless 9n8n) and the text form. Everything runs on the object's
// scheduler except file reading and writing, which run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_sched.h"
#include "qor/qor_types.h"

#pragma pack(push, 1)
struct t_seqevent {
    uint16_t delay;
    t_uint8 b[4];
};
#pragma pack(pop)
static_assert(sizeof(t_seqevent) == 6, "events are 6 bytes");

// A filler only lengthens the time to the next event.
constexpr t_uint8 k_seq_filler = 0xFE;
constexpr long k_seq_block = 16;
// What one sequence may hold (about 30 MB of blocks): a read or a recording
// that would go past it stops there, keeping the events before.
constexpr t_atom_long k_seq_maxevents = t_atom_long(1) << 22;
// The largest file a read takes (MIDI or text).
constexpr t_atom_long k_seq_maxfilebytes = t_atom_long(64) << 20;

struct t_seqblock {
    t_seqblock* next;
    t_seqevent ev[k_seq_block];
};

struct t_midiseq {
    t_object ob;
    t_seqblock first;
    t_atom_long count;           // events in the last block
    void* dataout;
    void* doneout;
    t_seqblock* cur;             // current block
    long curend;                 // events of the current block
    long curidx;                 // next event to play, or next free slot while recording
    t_atom_long scorepos;
    t_atom_long tickcount;
    double lasttick;
    double deadline;             // 0 free playback; -1 before the first tick interval
    t_atom_long speed;           // 1024 = recorded speed
    t_clock* clock;
    t_uint8 buf[4];
    double lasttime;
    t_symbol* filename;
    char playing;
    char recording;
    char following;
    char insysex;
    char byteindex;
    char expected;
    char pendingop;
    char sysexout;               // playback inside a system-exclusive message
    t_seqblock* spare;           // blocks of a cleared sequence, used again before new ones
    // every block in order (the first is `first`): the n-th event without a walk
    t_seqblock** blocks;
    t_atom_long nblocks;
    t_atom_long capblocks;
    char full;                   // an event was refused: the sequence holds all it may
    // follow: played bytes go here instead of the data outlet
    void (*emit)(t_midiseq* x, t_atom_long b);
};

QOR_BEGIN_C

// Set-up of a record made with object_alloc (outlets made by the caller).
QOR_INTERNAL void midiseq_setup(t_midiseq* x, method tick);
QOR_INTERNAL void midiseq_free(t_midiseq* x);
QOR_INTERNAL void midiseq_clear(t_midiseq* x);
QOR_INTERNAL t_atom_long midiseq_eventcount(t_midiseq* x);
// The n-th event (from 0, fillers included), or null; no walk.
QOR_INTERNAL t_seqevent* midiseq_event(t_midiseq* x, t_atom_long n);
// The most events a sequence may hold (k_seq_maxevents); tests and fuzzing
// set a smaller one. Answers the one before.
QOR_INTERNAL t_atom_long midiseq_setmaxevents(t_atom_long n);
QOR_INTERNAL void midiseq_record_byte(t_midiseq* x, t_atom_long b, double now);
QOR_INTERNAL void midiseq_stop(t_midiseq* x);
QOR_INTERNAL void midiseq_start(t_midiseq* x, t_atom_long rate);
QOR_INTERNAL void midiseq_tickclock(t_midiseq* x);
QOR_INTERNAL void midiseq_tick(t_midiseq* x);
QOR_INTERNAL void midiseq_record(t_midiseq* x);
QOR_INTERNAL void midiseq_append(t_midiseq* x);
QOR_INTERNAL void midiseq_delay(t_midiseq* x, t_atom_long d);
QOR_INTERNAL void midiseq_hook(t_midiseq* x, double f);
QOR_INTERNAL void midiseq_print(t_midiseq* x);
// Files: 0 when read or written. `name` is a file name (found on the search
// path, or an absolute path); type 'Midi', '9n8n' or 'TEXT'.
QOR_INTERNAL long midiseq_readfrom(t_midiseq* x, const char* name, const char* fullpath, t_fourcc type);
QOR_INTERNAL long midiseq_readascii(t_midiseq* x, const char* name, const char* fullpath);
QOR_INTERNAL long midiseq_writeto(t_midiseq* x, const char* name, const char* fullpath);
QOR_INTERNAL long midiseq_writeascii(t_midiseq* x, const char* name, const char* fullpath);
// Finds a file by name: its full path and kind; 0 when found.
QOR_INTERNAL long midiseq_locate(const char* name, char* fullpath, t_fourcc* type);
// The messages both classes share ("read", "write", "dump", ...).
QOR_INTERNAL void midiseq_addmethods(t_class* c, long forfollow);
// Registers the suffixes of MIDI files (once).
QOR_INTERNAL void midiseq_fileformats(void);
// Parses a standard MIDI file or 9n8n bytes into x (for benchmarks and tests).
QOR_INTERNAL long midiseq_parsebytes(t_midiseq* x, const t_uint8* data, size_t size, bool headerless, const char* name);
// Parses the text form into x; 0 when read to the end.
QOR_INTERNAL long midiseq_parsetext(t_midiseq* x, const t_uint8* data, size_t size, const char* name);

QOR_END_C
