// seq: records MIDI bytes with their timing, plays them back at a chosen
// speed or in step with "tick", reads and writes standard MIDI files (format
// 0), headerless 9n8n files and a text form. The store is shared with follow.
//
// The class is defined on its first use (the legacy creator's "seq").
// Recording, playback and ticks run on the object's scheduler; "read",
// "write" and "dump" are deferred to the main thread. Files are written to a
// temporary file that replaces the target only when complete.
#include "internals/midiseq.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

// Keeps a sequence as a chain of event blocks, each event holding a delay in milliseconds since
// the one before and four bytes. Recorded bytes are gathered into messages by record_core and
// stored through add_event, the one gate that splits long pauses and enforces the event limit; the
// file and text readers store through it too. Playback walks the chain with a cursor:
// midiseq_start sets it, and midiseq_tickclock sends what is due and sets the clock for the next
// event. Recording and reading share the byte counter and the system-exclusive flag, so whatever
// begins one of them stops and resets the sequence first. When add_event sets the full flag, the
// outermost caller reports it and clears it.
t_class* s_seq_class = nullptr;

// Packs four characters with the first in the highest byte, so "Midi" becomes 0x4D696469. The
// array type of five admits only a literal of four characters and its terminator, and the unsigned
// casts keep a character above 127 from spreading its sign bit over the others.
constexpr t_fourcc four(const char (&c)[5])
{
    return (t_fourcc(t_uint8(c[0])) << 24) | (t_fourcc(t_uint8(c[1])) << 16) | (t_fourcc(t_uint8(c[2])) << 8) |
           t_fourcc(t_uint8(c[3]));
}
constexpr t_fourcc k_midi = four("Midi");
constexpr t_fourcc k_9n8n = four("9n8n");
constexpr t_fourcc k_text = four("TEXT");

double now_of(t_midiseq* x)
{
    double t = 0;
    scheduler_gettime(scheduler_fromobject(&x->ob), &t);
    return t;
}

// A function set in the object takes the bytes in place of the outlet; with neither, the byte is
// dropped.
void emit(t_midiseq* x, t_atom_long b)
{
    if (x->emit)
        x->emit(x, b);
    else if (x->dataout)
        outlet_int(x->dataout, b);
}

// --- the store --------------------------------------------------------------------

t_atom_long s_maxevents = k_seq_maxevents;

// The index normally holds the embedded first block as entry 0, so its last entry is the block
// being filled.
t_seqblock* last_block(t_midiseq* x)
{
    return x->nblocks > 0 ? x->blocks[x->nblocks - 1] : &x->first;
}

// Adds a block at the end of the index; false without memory.
bool index_push(t_midiseq* x, t_seqblock* b)
{
    if (x->nblocks == x->capblocks) {
        // Capacity goes 8, 16, 32 and so on, so a growing sequence seldom moves its index.
        const t_atom_long cap = x->capblocks < 8 ? 8 : x->capblocks * 2;
        auto* grown = static_cast<t_seqblock**>(std::realloc(x->blocks, sizeof(t_seqblock*) * static_cast<size_t>(cap)));
        if (!grown)
            return false;
        // The old index is replaced only after realloc succeeded; on failure it is still valid and
        // still owned by the object.
        x->blocks = grown;
        x->capblocks = cap;
    }
    x->blocks[x->nblocks++] = b;
    return true;
}

// Appends an event at the end of the sequence (insevent): events are only
// ever added behind the last one.
[[gnu::always_inline]] inline t_seqevent* insevent(t_midiseq* x)
{
    t_seqblock* last = last_block(x);
    // count is the number of events in the last block alone. A full block leads to a new one,
    // taken from the spare list before memory is asked for, and count starts again at 0.
    if (x->count >= k_seq_block) {
        t_seqblock* nb = x->spare;
        if (nb)
            x->spare = nb->next;
        else
            nb = reinterpret_cast<t_seqblock*>(sysmem_newptr(sizeof(t_seqblock)));
        if (!nb)
            return nullptr;
        if (!index_push(x, nb)) {
            // A block that could not be indexed goes to the spare list, so it stays owned and
            // midiseq_free releases it.
            nb->next = x->spare;
            x->spare = nb;
            return nullptr;
        }
        nb->next = nullptr;
        last->next = nb;
        last = nb;
        x->count = 0;
    }
    t_seqevent* e = &last->ev[x->count++];
    // Spare blocks still hold the events of an earlier sequence, and the callers fill only the
    // bytes they have, so each slot is cleared before use.
    std::memset(e, 0, sizeof *e);
    x->cur = last;
    x->curidx = static_cast<long>(x->count);
    return e;
}

// An event after `delay` milliseconds; longer pauses get fillers first. Null
// (and `full` set) when the sequence cannot take the event and its fillers:
// then nothing is added.
[[gnu::always_inline]] inline t_seqevent* add_event(t_midiseq* x, t_atom_long delay)
{
    if (delay < 0)
        delay = 0;
    // A delay field holds 16 bits, so a longer pause is carried by fillers of 65535 each. 65535
    // needs none and 65536 needs one; 200000 needs (200000 - 1) / 65535 = 3, leaving 200000 -
    // 196605 = 3395 for the event itself.
    const t_atom_long fillers = delay > 0 ? (delay - 1) / 65535 : 0;
    // The event needs a place besides its fillers: with three places left, a pause of three
    // fillers is refused. Testing before the loop keeps an enormous pause from filling the
    // sequence with fillers alone.
    if (fillers >= s_maxevents - midiseq_eventcount(x)) {
        x->full = 1;
        return nullptr;
    }
    while (delay > 65535) {
        t_seqevent* f = insevent(x);
        if (!f) {
            x->full = 1;
            return nullptr;
        }
        f->delay = 65535;
        f->b[0] = k_seq_filler;
        delay -= 65535;
    }
    t_seqevent* e = insevent(x);
    if (!e) {
        x->full = 1;
        return nullptr;
    }
    e->delay = static_cast<uint16_t>(delay);
    return e;
}

// The event stored last, or null.
t_seqevent* last_event(t_midiseq* x)
{
    // System-exclusive bytes are added to this event while it has room, so no other event may be
    // stored between the parts of a message.
    return x->count > 0 ? &last_block(x)->ev[x->count - 1] : nullptr;
}

bool is_empty(t_midiseq* x)
{
    return x->first.next == nullptr && x->count == 0;
}

// --- recording ---------------------------------------------------------------------

// Expected lengths of system messages by the low nibble (F1, the quarter
// frame, carries one data byte as F3 does).
constexpr char k_syslen[16] = {0, 2, 3, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Whole milliseconds since the last stored event, so 10.9 gives 10. The negated test also sends a
// time that is not a number to 0, and the upper bound is applied before the cast because a double
// beyond the integer range has no defined conversion.
t_atom_long delay_since(t_midiseq* x, double now)
{
    const double d = now - x->lasttime;
    if (!(d > 0))
        return 0;
    return d >= 9.0e18 ? static_cast<t_atom_long>(9.0e18) : static_cast<t_atom_long>(d);
}

// The reference time moves only when the event was stored. file_escape relies on this to tell
// whether its pending delay has been used.
void store_message(t_midiseq* x, double now)
{
    if (t_seqevent* e = add_event(x, delay_since(x, now))) {
        std::memcpy(e->b, x->buf, 4);
        x->lasttime = now;
    }
}

// One system-exclusive byte (F0, data or F7), four to an event.
void sysex_byte(t_midiseq* x, t_uint8 b, double now)
{
    // byteindex counts the bytes in the open event. F0 1 2 3 4 F7 is stored as two events, F0 1 2
    // 3 and 4 F7 0 0: the fifth byte finds the counter at 4 and opens another event. An event
    // keeps the time of its first byte; bytes joining it later do not move the reference time.
    if (b == 0xF0 || x->byteindex >= 4 || x->byteindex <= 0) {
        t_seqevent* e = add_event(x, delay_since(x, now));
        if (!e)
            return;
        x->lasttime = now;
        e->b[0] = b;
        x->byteindex = 1;
    } else {
        if (t_seqevent* e = last_event(x))
            e->b[static_cast<int>(x->byteindex)] = b;
        ++x->byteindex;
    }
    // F7 closes the message, and the zero counter makes any later system-exclusive byte open an
    // event of its own.
    if (b == 0xF7) {
        x->insysex = 0;
        x->byteindex = 0;
    }
}

// Records one byte at scheduler time `now` (also the escapes of MIDI files).
void record_core(t_midiseq* x, t_atom_long value, double now)
{
    const auto b = static_cast<t_uint8>(value & 0xFF);
    // Active sensing is discarded before any state is touched, so it breaks neither a
    // system-exclusive message nor running status.
    if (b == 0xFE)
        return;
    if (x->insysex) {
        if (b < 0x80 || b == 0xF7) {
            sysex_byte(x, b, now);
            return;
        }
        // another status (F0 too: a new message) ends the open one first
        object_post(&x->ob, "unterminated sysex");
        sysex_byte(x, 0xF7, now);
    }
    if (b == 0xF0) {
        x->insysex = 1;
        x->byteindex = 0;
        sysex_byte(x, b, now);
        return;
    }
    if (b & 0x80) {
        // The counter rests at 1 between messages under running status, so only a value above 1
        // means that data bytes had arrived for a message now cut short.
        if (x->byteindex > 1 && x->byteindex < x->expected)
            object_post(&x->ob, "truncated midi message");
        // Program change and channel pressure take two bytes with the status, other channel
        // messages three, and system messages the length in the table. A length of 1, as for F8,
        // is complete at once and is stored further down in the same call.
        x->expected = b >= 0xF0 ? k_syslen[b & 15] : ((b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0) ? 2 : 3;
        std::memset(x->buf, 0, 4);
        x->buf[0] = b;
        x->byteindex = 1;
    } else {
        // Without a status there is nothing for the data byte to belong to, so it is dropped.
        if (x->byteindex <= 0)
            return;
        if (x->byteindex < 4)
            x->buf[static_cast<int>(x->byteindex)] = b;
        ++x->byteindex;
    }
    // With running status the counter goes back to 1 and the status stays in the buffer: 144 60
    // 100 60 0 makes two events, 144 60 100 and 144 60 0.
    if (x->byteindex >= x->expected && x->expected > 0) {
        store_message(x, now);
        // running status holds for channel messages only
        x->byteindex = x->buf[0] >= 0xF0 ? 0 : 1;
    }
}

}  // namespace

QOR_BEGIN_C

t_atom_long midiseq_setmaxevents(t_atom_long n)
{
    // Returns the previous limit so that a caller can put it back. The limit is one variable for
    // all sequences, and 0 or less restores the built-in one.
    const t_atom_long before = s_maxevents;
    s_maxevents = n > 0 ? n : k_seq_maxevents;
    return before;
}

void midiseq_record_byte(t_midiseq* x, t_atom_long value, double now)
{
    // record_core only marks the sequence as full. Here the flag is taken back and recording ends,
    // so the error is posted once and not for every further byte.
    record_core(x, value, now);
    if (x->full) {
        // the sequence holds all it may: what was recorded stays
        x->full = 0;
        x->insysex = 0;
        x->byteindex = 0;
        if (x->recording) {
            x->recording = 0;
            object_error(&x->ob, "recording stopped: a sequence holds at most %lld events",
                         static_cast<long long>(s_maxevents));
        }
    }
}

// Empties the sequence; its chained blocks are kept for the next one.
void midiseq_clear(t_midiseq* x)
{
    // The first block lives inside the object and cannot join the spare list, so the walk starts
    // at its successor.
    t_seqblock* b = x->first.next;
    while (b) {
        t_seqblock* n = b->next;
        b->next = x->spare;
        x->spare = b;
        b = n;
    }
    // Clearing the first block also clears its link, so this has to come after the walk over the
    // chain. The index is then rebuilt with that block as entry 0, the position midiseq_event and
    // midiseq_eventcount reckon with.
    std::memset(&x->first, 0, sizeof x->first);
    x->count = 0;
    x->cur = &x->first;
    x->curidx = 0;
    x->curend = 0;
    x->nblocks = 0;
    if (!index_push(x, &x->first))
        x->nblocks = 0;   // no index: last_block answers the first block
    x->full = 0;
}

// Every block before the last is full, so the total needs no walk: with three blocks it is 2 *
// k_seq_block + count. Fillers are counted, which is why the limit covers them too.
t_atom_long midiseq_eventcount(t_midiseq* x)
{
    return x->nblocks > 1 ? (x->nblocks - 1) * k_seq_block + x->count : x->count;
}

t_seqevent* midiseq_event(t_midiseq* x, t_atom_long n)
{
    // Positions run from 0 to the count less one, and anything else gives null. A sequence of one
    // block is read directly because its index may have failed to allocate; otherwise quotient and
    // remainder by the block size pick the block and the slot.
    if (n < 0 || n >= midiseq_eventcount(x))
        return nullptr;
    if (x->nblocks <= 1)
        return &x->first.ev[n];
    return &x->blocks[n / k_seq_block]->ev[n % k_seq_block];
}

void midiseq_stop(t_midiseq* x)
{
    // Both closings come before the flags are reset because they depend on them. An open recorded
    // message gets its F7 in the store, and an open played one gets it on the output, so the
    // receiver is not left inside a message.
    if (x->insysex && x->recording) {
        object_post(&x->ob, "incomplete sysex");
        sysex_byte(x, 0xF7, now_of(x));
    }
    if (x->sysexout && x->playing) {
        object_post(&x->ob, "incomplete sysex");
        emit(x, 0xF7);
    }
    x->insysex = 0;
    x->sysexout = 0;
    x->playing = 0;
    x->recording = 0;
    x->following = 0;
    // A clock already set would otherwise still fire; midiseq_tickclock also ignores a call that
    // finds playing at 0.
    if (x->clock)
        clock_unset(x->clock);
}

void midiseq_record(t_midiseq* x)
{
    // Stopping comes before clearing because it may still add a closing byte to the old sequence,
    // which the clearing then removes with the rest.
    midiseq_stop(x);
    midiseq_clear(x);
    x->recording = 1;
    // The first event's delay is therefore the time between "record" and its arrival.
    x->lasttime = now_of(x);
    x->byteindex = 0;
    x->expected = 0;
    x->insysex = 0;
}

void midiseq_append(t_midiseq* x)
{
    // Like midiseq_record without the clearing. The delay of the first new event counts from this
    // call, so the time since the old sequence ended is not part of it.
    midiseq_stop(x);
    x->cur = last_block(x);
    x->curidx = static_cast<long>(x->count);
    x->full = 0;
    x->recording = 1;
    x->lasttime = now_of(x);
    x->byteindex = 0;
    x->expected = 0;
    x->insysex = 0;
}

QOR_END_C

namespace {

// --- playback ---------------------------------------------------------------------

t_seqevent* current(t_midiseq* x)
{
    // curend is 0 after midiseq_clear, so there is no current event until midiseq_start has set
    // the cursor.
    if (!x->cur || x->curidx >= x->curend)
        return nullptr;
    return &x->cur->ev[x->curidx];
}

// Moves to the next event; false at the end of the sequence.
bool advance(t_midiseq* x)
{
    ++x->curidx;
    if (x->curidx < x->curend)
        return true;
    if (!x->cur->next)
        return false;
    x->cur = x->cur->next;
    x->curidx = 0;
    // A block with a successor is full, and the last one holds count events. The limit is worked
    // out once on entering a block.
    x->curend = x->cur->next ? k_seq_block : static_cast<long>(x->count);
    return x->curend > 0;
}

void output_event(t_midiseq* x, const t_seqevent* e)
{
    const t_uint8 s = e->b[0];
    // Fillers only pass time, which the scheduling has already done, so they send nothing.
    if (s == k_seq_filler)
        return;
    // A system-exclusive message spans several events, and those after the first begin with plain
    // data bytes. sysexout carries the open message from one call to the next, and the loop ends
    // at F7 so that the unused bytes behind it are not sent.
    if (x->sysexout || s == 0xF0) {
        x->sysexout = 1;
        for (int i = 0; i < 4; ++i) {
            emit(x, e->b[i]);
            if (e->b[i] == 0xF7) {
                x->sysexout = 0;
                break;
            }
        }
        return;
    }
    if (s < 0xF0) {
        // The status goes out with every channel message, also where running status was used in
        // recording. Program change and channel pressure have no second data byte, so the third
        // stored byte is left out.
        emit(x, s);
        emit(x, e->b[1]);
        if ((s & 0xF0) != 0xC0 && (s & 0xF0) != 0xD0)
            emit(x, e->b[2]);
        return;
    }
    emit(x, s);
    if (s == 0xF1 || s == 0xF2 || s == 0xF3 || s == 0xF5)
        emit(x, e->b[1]);
    if (s == 0xF2)
        emit(x, e->b[2]);
}

// speed is a time factor in units of 1/1024, so 1024 keeps a delay as it is and 512 halves it:
// (512 * 1000) >> 10 = 500.
double interval_of(t_midiseq* x, t_atom_long delay)
{
    return static_cast<double>((x->speed * delay) >> 10);
}

// Schedules the current event (its delay already counted in the score position).
void schedule_current(t_midiseq* x)
{
    t_seqevent* e = current(x);
    if (!e)
        return;
    const double interval = interval_of(x, e->delay);
    // A deadline of 0 means the clock alone drives playback. A positive one was set by the last
    // tick: an event beyond it is left for a later tick to schedule. With -1 no tick has set a
    // time yet, so nothing is scheduled.
    if (x->deadline == 0) {
        clock_fdelay(x->clock, interval);
        return;
    }
    if (x->deadline > 0 && now_of(x) + interval < x->deadline)
        clock_fdelay(x->clock, interval);
}

}  // namespace

QOR_BEGIN_C

void midiseq_start(t_midiseq* x, t_atom_long rate)
{
    midiseq_stop(x);
    if (is_empty(x))
        return;
    x->cur = &x->first;
    x->curidx = 0;
    x->curend = x->first.next ? k_seq_block : static_cast<long>(x->count);
    x->playing = 1;
    // rate is a speed and speed a duration factor, hence the reciprocal: 2048 gives 1048576 / 2048
    // = 512, half of each delay. A rate of 0 or less gives 1024, and one above 1048576 would
    // divide to 0 and play everything at once, so it is raised to 1.
    x->speed = rate > 0 ? 1048576 / rate : 1024;
    if (x->speed <= 0)
        x->speed = 1;
    // A negative rate hands the timing to midiseq_tick. The clock is then not started here; the
    // cursor waits on the first event until ticks arrive.
    x->deadline = rate < 0 ? -1 : 0;
    // The score position is the time of the current event from the beginning, in recorded
    // milliseconds; midiseq_tick compares it with the time the ticks have reached.
    x->scorepos = x->first.ev[0].delay;
    x->tickcount = 0;
    if (x->deadline == 0)
        clock_fdelay(x->clock, interval_of(x, x->first.ev[0].delay));
}

void midiseq_tickclock(t_midiseq* x)
{
    if (!x->playing)
        return;
    // Events with a delay of 0 belong to the same moment, so the loop sends them in one call and
    // leaves only when the next event has to wait.
    for (;;) {
        t_seqevent* e = current(x);
        if (!e)
            break;
        output_event(x, e);
        if (!x->playing)
            return;   // stopped from the output
        if (!advance(x)) {
            // The state is reset before the bang, so a receiver that starts the sequence again
            // from it does not have its new playback switched off here.
            x->playing = 0;
            x->sysexout = 0;
            if (x->doneout)
                outlet_bang(x->doneout);
            return;
        }
        t_seqevent* n = current(x);
        if (!n)
            break;
        x->scorepos += n->delay;
        if (n->delay != 0) {
            schedule_current(x);
            return;
        }
    }
}

void midiseq_tick(t_midiseq* x)
{
    const double now = now_of(x);
    // Ticks are only noted while nothing plays or while the clock alone drives playback, so they
    // cannot disturb a normal "start".
    if (!x->playing || x->deadline == 0) {
        x->lasttick = now;
        return;
    }
    // One tick gives no interval yet, so the first one after "start" only sets the reference.
    if (x->tickcount == 0) {
        x->tickcount = 1;
        x->lasttick = now;
        return;
    }
    double interval = now - x->lasttick;
    x->lasttick = now;
    // The bounds keep two ticks in the same instant or a long pause between ticks from giving an
    // extreme speed.
    if (interval < 2)
        interval = 2;
    else if (interval > 1200)
        interval = 1200;
    // 48 ticks a second (20.833 ms apart) play at recorded speed; slower ticks slower
    x->speed = static_cast<t_atom_long>(interval * 1024.0 / (1000.0 / 48.0) + 0.5);
    // Recorded time reached by the ticks so far. Whole seconds are counted apart, so the rounding
    // of 21333 / 1024 = 20.833 does not add up: tick 48 gives exactly 1000, and tick 23 gives (23
    // * 21333) >> 10 = 479.
    const t_atom_long n = x->tickcount++;
    const double expected = static_cast<double>((n / 48) * 1000 + (((n % 48) * 21333) >> 10));
    // Only events due within 40 milliseconds get the clock now; later ones wait for a tick that
    // knows the tempo better. At tick 23 and recorded speed, an event at 500 is due in 500 - 479 =
    // 21 and is scheduled.
    x->deadline = now + 40;
    if (x->clock && !current(x))
        return;
    const double due = ((x->scorepos - expected) * static_cast<double>(x->speed)) / 1024.0;
    // An event the ticks have already passed has a negative wait and goes out without delay.
    if (now + due < x->deadline)
        clock_fdelay(x->clock, due < 0 ? 0 : due);
}

void midiseq_delay(t_midiseq* x, t_atom_long d)
{
    if (is_empty(x)) {
        object_warn(&x->ob, "empty");
        return;
    }
    if (d >= 65535 || d < 0) {
        object_error(&x->ob, "delay limited to 65535");
        return;
    }
    // Delays are relative, so changing the first one moves the whole sequence and leaves the
    // distances between events alone.
    x->first.ev[0].delay = static_cast<uint16_t>(d);
}

void midiseq_hook(t_midiseq* x, double f)
{
    for (t_seqblock* b = &x->first; b; b = b->next) {
        const long n = b->next ? k_seq_block : static_cast<long>(x->count);
        for (long i = 0; i < n; ++i) {
            // Scales each stored delay, fillers included, and drops the fraction: 101 times 0.5
            // gives 50. The result is held between 0 and 65535 before the cast to 16 bits, and the
            // negated test turns a value that is not a number into 0.
            double d = b->ev[i].delay * f;
            if (!(d > 0))
                d = 0;
            b->ev[i].delay = static_cast<uint16_t>(d >= 65535 ? 65535 : d);
        }
    }
}

void midiseq_print(t_midiseq* x)
{
    if (is_empty(x)) {
        object_post(&x->ob, "no sequence");
        return;
    }
    object_post(&x->ob, "midiseq:");
    // Only the first block is listed; the dots at the end tell that more follow.
    const long n = x->first.next ? k_seq_block : static_cast<long>(x->count);
    bool sysex = false;
    for (long i = 0; i < n; ++i) {
        const t_seqevent& e = x->first.ev[i];
        char line[128];
        const long d = e.delay;
        if (e.b[0] == k_seq_filler) {
            std::snprintf(line, sizeof line, "(%ld)-> ", d);
        } else if (sysex || e.b[0] == 0xF0) {
            // Parts of one system-exclusive message are marked with an arrow after the first, and
            // the flag lives outside the loop because the message may run over several events.
            int k = std::snprintf(line, sizeof line, sysex ? "(%ld)-> " : "(%ld) ", d);
            sysex = true;
            for (int j = 0; j < 4; ++j) {
                k += std::snprintf(line + k, sizeof line - static_cast<size_t>(k), "%d ", e.b[j]);
                if (e.b[j] == 0xF7) {
                    sysex = false;
                    break;
                }
            }
        } else if ((e.b[0] & 0xF0) == 0xC0 || (e.b[0] & 0xF0) == 0xD0) {
            std::snprintf(line, sizeof line, "(%ld) %d %d", d, e.b[0], e.b[1]);
        } else {
            std::snprintf(line, sizeof line, "(%ld) %d %d %d", d, e.b[0], e.b[1], e.b[2]);
        }
        object_post(&x->ob, "%s", line);
    }
    if (x->first.next)
        object_post(&x->ob, "...");
}

QOR_END_C

namespace {

// --- MIDI files ----------------------------------------------------------------------

struct Reader {
    // A cursor over bytes it does not own, valid only while the data lives. Reading at the end
    // gives -1, which no byte can equal, so a caller can tell it from data.
    const t_uint8* p;
    const t_uint8* end;
    bool more() const { return p < end; }
    int byte() { return p < end ? *p++ : -1; }
    // A variable-length quantity of at most 4 bytes; -1 at the end or when longer.
    t_atom_long vlq()
    {
        // Each byte adds seven bits, and a clear top bit ends the number: 0x81 0x48 gives (1 << 7)
        // | 0x48 = 200.
        t_atom_long v = 0;
        for (int i = 0; i < 4; ++i) {
            const int b = byte();
            if (b < 0)
                return -1;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        return -1;
    }
};

// Stores one system-exclusive byte while reading a file.
void file_sysex_byte(t_midiseq* x, t_uint8 b, t_atom_long* pending)
{
    // Packs four bytes to an event as sysex_byte does, but takes the delay from the file's pending
    // time. That is set to 0 only when an event was created; a byte joining an open event leaves
    // it for the next one.
    if (b == 0xF0 || x->byteindex >= 4 || x->byteindex <= 0) {
        t_seqevent* e = add_event(x, *pending);
        if (!e)
            return;
        *pending = 0;
        e->b[0] = b;
        x->byteindex = 1;
    } else {
        if (t_seqevent* e = last_event(x))
            e->b[static_cast<int>(x->byteindex)] = b;
        ++x->byteindex;
    }
    if (b == 0xF7) {
        x->insysex = 0;
        x->byteindex = 0;
    }
}

// The bytes of an escape packet outside a system-exclusive message, taken as
// they would come from an input: system and real-time messages, a message
// begun with F0; data bytes without a status are skipped. The first event
// stored gets the pending delay.
void file_escape(t_midiseq* x, const t_uint8* p, t_atom_long n, t_atom_long* pending)
{
    // record_core works with clock times, so the pending delay is expressed as one: the last event
    // is placed at minus pending and the bytes arrive at 0. A pending delay of 250 gives 0 -
    // (-250) = 250.
    x->byteindex = 0;
    x->expected = 0;
    x->lasttime = -static_cast<double>(*pending);
    for (t_atom_long i = 0; i < n && !x->full; ++i)
        record_core(x, p[i], 0.0);
    // A stored event moved the reference time to 0, which shows that the pending delay has been
    // used.
    if (x->lasttime == 0.0)
        *pending = 0;
    // An unfinished channel or system message is dropped here, while an open system-exclusive one
    // keeps its counter so that a continuation packet can go on filling its event.
    if (!x->insysex)
        x->byteindex = 0;
}

enum class ReadResult { ok, cantopen, toolarge };

// The whole file, when it is no larger than a read takes.
ReadResult read_whole(const char* fullpath, std::vector<t_uint8>* out)
{
    FILE* f = std::fopen(fullpath, "rb");
    if (!f)
        return ReadResult::cantopen;
    out->clear();
    struct stat st {};
    // A large regular file is refused before any of it is read. The loop counts again, since the
    // size may be unavailable, or not match what can be read, as with a pipe or a growing file.
    if (fstat(fileno(f), &st) == 0 && st.st_size > k_seq_maxfilebytes) {
        std::fclose(f);
        return ReadResult::toolarge;
    }
    t_uint8 buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > static_cast<size_t>(k_seq_maxfilebytes)) {
            std::fclose(f);
            out->clear();
            return ReadResult::toolarge;
        }
        out->insert(out->end(), buf, buf + n);
    }
    // The error state is taken before the file is closed, because the stream is gone afterwards. A
    // failed read counts as a file that cannot be opened.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? ReadResult::cantopen : ReadResult::ok;
}

// The file's bytes for a read, or false with the error posted.
bool read_file(t_midiseq* x, const char* name, const char* fullpath, std::vector<t_uint8>* out)
{
    switch (read_whole(fullpath, out)) {
    case ReadResult::ok:
        return true;
    case ReadResult::toolarge:
        object_error(&x->ob, "%s: too large to read (more than %lld bytes)", name,
                     static_cast<long long>(k_seq_maxfilebytes));
        return false;
    case ReadResult::cantopen:
        break;
    }
    object_error(&x->ob, "%s: can't open", name);
    return false;
}

// Writes the bytes to a temporary file beside the target, then puts it in place.
bool write_whole(const char* fullpath, const std::string& bytes)
{
    // The temporary file lies in the target's directory because rename cannot cross file systems.
    // The process number keeps two programs writing the same target apart.
    std::string tmp = std::string(fullpath) + ".tmp-" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    // The bytes are forced to the disk before the rename, so the target's name is not given to a
    // file whose contents are still on their way.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 &&
                    fsync(fileno(f)) == 0;
    // fclose stands first in the condition so that the file is closed on every path; any failure
    // removes the temporary file and leaves the target as it was.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), fullpath) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

void put_vlq(std::string& s, t_atom_long v)
{
    t_uint8 tmp[5];
    int n = 0;
    // The groups of seven bits come out lowest first and are pushed in reverse. 200 gives 0x48 and
    // then 0x81, written as 0x81 0x48; every byte but the last has its top bit set.
    tmp[n++] = static_cast<t_uint8>(v & 0x7F);
    while ((v >>= 7) && n < 5)
        tmp[n++] = static_cast<t_uint8>(0x80 | (v & 0x7F));
    while (n > 0)
        s.push_back(static_cast<char>(tmp[--n]));
}

// An absolute name is taken as it is, and any other is joined to the default path. The output has
// to hold MAX_PATH_CHARS, and an empty or null name is refused.
bool full_path(const char* name, char* out)
{
    if (!name || !*name)
        return false;
    if (name[0] == '/') {
        std::snprintf(out, MAX_PATH_CHARS, "%s", name);
        return true;
    }
    return path_toabsolutesystempath(path_getdefault(), name, out) == 0;
}

const char* base_name(const char* name)
{
    const char* s = std::strrchr(name, '/');
    return s ? s + 1 : name;
}

// Only these four spellings count, so ".Txt" is not a text file. The length test comes first
// because a name shorter than the suffix would make the offset wrap.
bool has_text_suffix(const char* name)
{
    const size_t n = std::strlen(name);
    for (const char* s : {".txt", ".text", ".TXT", ".TEXT"}) {
        const size_t k = std::strlen(s);
        if (n >= k && std::strcmp(name + n - k, s) == 0)
            return true;
    }
    return false;
}

// The text form's tokens: numbers, and ";" ending a message; blanks, tabs,
// line ends and commas separate them.
struct TextScan {
    enum Kind { end, number, semicolon, bad };
    const t_uint8* p;
    const t_uint8* stop;
    long line = 1;
    long tokenline = 1;      // the line of the last token
    t_atom_long value = 0;   // the last number
    std::string tok;

    static bool separator(t_uint8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

    Kind next()
    {
        while (p < stop && separator(*p)) {
            if (*p == '\n')
                ++line;
            ++p;
        }
        if (p >= stop)
            return end;
        // The line is noted after the separators are skipped, so an error names the line the token
        // stands on.
        tokenline = line;
        if (*p == ';') {
            ++p;
            return semicolon;
        }
        tok.clear();
        while (p < stop && *p != ';' && !separator(*p))
            tok.push_back(static_cast<char>(*p++));
        // strtoll would stop at a zero byte and take the digits before it as the whole token, so
        // such a token is refused beforehand.
        if (tok.find('\0') != std::string::npos)
            return bad;
        char* e = nullptr;
        errno = 0;
        const long long v = std::strtoll(tok.c_str(), &e, 10);
        // The token counts as an integer only when it was consumed to its end; otherwise it is
        // tried as a floating-point number, so "1.5" gives 1 and "1e3" gives 1000.
        if (e && !*e) {
            value = v;   // out of range: the nearest value
            return number;
        }
        const double f = std::strtod(tok.c_str(), &e);
        if (!e || *e)
            return bad;
        // The range is limited before the cast, since a double outside it has no defined
        // conversion; a value that is not a number becomes 0.
        value = !(f == f) ? 0 : f >= 9.0e18 ? static_cast<t_atom_long>(9.0e18)
                : f <= -9.0e18             ? static_cast<t_atom_long>(-9.0e18)
                                           : static_cast<t_atom_long>(f);
        return number;
    }
};

}  // namespace

QOR_BEGIN_C

long midiseq_parsebytes(t_midiseq* x, const t_uint8* data, size_t size, bool headerless, const char* name)
{
    // The caller stops the sequence first. Headerless data is event data from its first byte at 96
    // ticks a quarter, while a standard file has to pass the header checks before the old sequence
    // is cleared.
    Reader r{data, data + size};
    long division = 96;
    if (!headerless) {
        if (size < 14 || std::memcmp(data, "MThd", 4) != 0) {
            object_error(&x->ob, "%s: bad midi file", name);
            return -1;
        }
        const t_uint8* h = data + 4;
        const long len = (h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        if (len != 6 || size < 22) {
            ouchstring("%s: bad midi file", name);
            return -1;
        }
        const long format = (h[4] << 8) | h[5];
        division = static_cast<int16_t>((h[8] << 8) | h[9]);
        if (format != 0) {
            ouchstring("%s: sorry, I take single-track files only", name);
            return -1;
        }
        if (division == 0) {
            ouchstring("%s: bad midi file", name);
            return -1;
        }
        // The file header takes 14 bytes and the track's chunk header 8. The track's own length is
        // not consulted: reading goes on to the end-of-track event or the end of the data.
        r.p = data + 22;
    }
    double tps = 0;
    if (division < 0) {
        // A negative division holds frames a second in its high byte and ticks a frame in its low
        // one. 0xE728 gives 25 frames of 40 ticks, 1000 ticks a second, so one tick is a
        // millisecond.
        const long frames = -static_cast<int8_t>((division >> 8) & 0xFF);
        tps = static_cast<double>((division & 0xFF) * frames);
        if (tps <= 0) {
            ouchstring("%s: bad midi file", name);
            return -1;
        }
    } else {
        // Until a tempo event arrives, 120 beats a minute hold: a division of 96 gives 192 ticks a
        // second, about 5.208 milliseconds a tick.
        tps = division * 120.0 / 60.0;
    }
    midiseq_clear(x);
    object_post(&x->ob, "reading: %s", name);
    x->insysex = 0;
    x->byteindex = 0;
    const bool smpte = division < 0;
    // Absolute times: milliseconds = a base + ticks since the base x a factor
    // that changes with the tempo; each event's delay is the change of the whole
    // milliseconds, so no fraction is lost and no division is made per event.
    double factor = 1000.0 / tps, basems = 0;
    // pending is the time not yet given to a stored event. It gathers the deltas of whatever
    // stored nothing and is set to 0 by the event that takes it.
    t_atom_long ticks = 0, baseticks = 0, lastwhole = 0;
    t_atom_long pending = 0;
    int running = 0;
    const t_uint8* at = r.p;   // where the event being read begins
    auto refused = [&]() {
        // the sequence holds all it may: the events before this one stay
        object_error(&x->ob, "%s: offset %lld: reading stopped: a sequence holds at most %lld events", name,
                     static_cast<long long>(at - data), static_cast<long long>(s_maxevents));
        x->insysex = 0;
        x->byteindex = 0;
        x->full = 0;
        return -1L;
    };
    while (r.more()) {
        at = r.p;
        const t_atom_long delta = r.vlq();
        // Data that ends early is not an error: the loop is left and the events read so far stay,
        // with 0 as the answer.
        if (delta < 0)
            break;
        if (delta) {
            ticks += delta;
            // At 96 ticks a quarter and the starting tempo, five events one tick apart fall at
            // 5.2, 10.4, 15.6, 20.8 and 26.04, so their delays are 5, 5, 5, 5 and 6. The small
            // addend keeps a product just below a whole millisecond from losing that millisecond.
            double ms = basems + static_cast<double>(ticks - baseticks) * factor + 1e-6;
            if (ms > 4.0e18)
                ms = 4.0e18;   // far past what a sequence may hold: refused below
            const t_atom_long whole = static_cast<t_atom_long>(ms);
            pending += whole - lastwhole;
            lastwhole = whole;
        }
        int b = r.byte();
        if (b < 0)
            break;
        // Only an F7 packet can continue an open message, so any other event closes it first,
        // before its own bytes are stored.
        if (x->insysex && b != 0xF7) {
            file_sysex_byte(x, 0xF7, &pending);
            if (x->full)
                return refused();
        }
        if (b == 0xF7 && !x->insysex) {
            // an escape: bytes as they would come from an input
            const t_atom_long n = r.vlq();
            // The length is compared with what is left before the pointer is used or moved, so a
            // false length cannot lead past the data.
            if (n < 0 || static_cast<size_t>(r.end - r.p) < static_cast<size_t>(n))
                break;
            file_escape(x, r.p, n, &pending);
            r.p += n;
            if (x->full)
                return refused();
            running = 0;
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            const t_atom_long n = r.vlq();
            if (n < 0)
                break;
            // A packet beginning with F0 starts a new message, and its F0 is stored although the
            // file's length does not count it. An F7 packet adds its bytes to the open message
            // without touching the counter.
            if (b == 0xF0) {
                x->insysex = 1;
                x->byteindex = 0;
                file_sysex_byte(x, 0xF0, &pending);
            }
            bool stop = false;
            for (t_atom_long i = 0; i < n && !x->full; ++i) {
                const int c = r.byte();
                // F7 is accepted only as the packet's last byte. Any other byte with its top bit
                // set, or the end of the data, closes the message, and reading ends there with the
                // events kept.
                if (c < 0 || ((c & 0x80) && !(c == 0xF7 && i == n - 1))) {
                    file_sysex_byte(x, 0xF7, &pending);
                    stop = true;
                    break;
                }
                file_sysex_byte(x, static_cast<t_uint8>(c), &pending);
            }
            if (x->full)
                return refused();
            if (stop)
                return 0;
            running = 0;
            continue;
        }
        if (b >= 0xF1) {
            // Only FF is followed by a type byte. The rest of F1 to FE is skipped by its length in
            // the same way.
            const int type = b == 0xFF ? r.byte() : 0;
            const t_atom_long n = r.vlq();
            if (type < 0 || n < 0 || static_cast<size_t>(r.end - r.p) < static_cast<size_t>(n))
                break;
            // Tempo matters only when the division counts ticks a quarter; with frame timing a
            // tick has a fixed length.
            if (b == 0xFF && type == 0x51 && n >= 3 && !smpte) {
                const long us = (r.p[0] << 16) | (r.p[1] << 8) | r.p[2];
                // 0 microseconds, or a tempo under one beat a minute, is ignored
                if (us > 0 && us <= 60000000) {
                    // The time up to here is added to the base at the old factor before the factor
                    // changes, so earlier ticks keep their length. 500000 microseconds at 96 ticks
                    // give 500000 / 96000, about 5.208 milliseconds a tick.
                    basems += static_cast<double>(ticks - baseticks) * factor;
                    baseticks = ticks;
                    factor = us / (division * 1000.0);
                }
            }
            r.p += n;
            // each meta event is a filler holding its delay
            t_seqevent* f = add_event(x, pending);
            if (!f)
                return refused();
            f->b[0] = k_seq_filler;
            pending = 0;
            // End of track leaves the loop only after its filler is stored, so silence before the
            // end is kept and the closing bang of playback comes after it.
            if (b == 0xFF && type == 0x2F)
                break;
            continue;
        }
        int d1;
        if (b & 0x80) {
            // A status byte is remembered and its first data byte read; under running status, the
            // byte already in hand is that data byte.
            running = b;
            d1 = r.byte();
        } else {
            d1 = b;
            if (!running)
                continue;   // a data byte with no status: skipped
        }
        if (d1 < 0)
            break;
        int d2 = 0;
        if ((running & 0xF0) != 0xC0 && (running & 0xF0) != 0xD0) {
            d2 = r.byte();
            if (d2 < 0)
                break;
        }
        t_seqevent* e = add_event(x, pending);
        if (!e)
            return refused();
        pending = 0;
        e->b[0] = static_cast<t_uint8>(running);
        e->b[1] = static_cast<t_uint8>(d1 & 0x7F);
        e->b[2] = static_cast<t_uint8>(d2 & 0x7F);
    }
    return 0;
}

long midiseq_readfrom(t_midiseq* x, const char* name, const char* fullpath, t_fourcc type)
{
    if (type != k_midi && type != k_9n8n) {
        object_error(&x->ob, "%s: not a MIDI file", name);
        return -1;
    }
    std::vector<t_uint8> bytes;
    if (!read_file(x, name, fullpath, &bytes))
        return -1;
    // The sequence is stopped only once the type is accepted and the file is read, so a failure
    // before that leaves playback or recording going.
    midiseq_stop(x);
    return midiseq_parsebytes(x, bytes.data(), bytes.size(), type == k_9n8n, name);
}

long midiseq_writeto(t_midiseq* x, const char* name, const char* fullpath)
{
    // The length is given because the text holds zero bytes, at which a plain conversion would
    // stop. It is a header of format 0 with one track and 96 ticks a quarter, then a track header
    // whose length, at offsets 18 to 21, is filled in at the end.
    std::string s("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\0", 22);
    object_post(&x->ob, "writing: %s", name);
    t_atom_long pendingticks = 0, rest = 0, leftout = 0;
    // A delta time holds 28 bits: a longer pause goes in several, each ended
    // by an empty text event.
    constexpr t_atom_long k_maxdelta = 0x0FFFFFFF;
    // Every event written to the track is preceded by this, which spends all pending ticks, so a
    // pause is written once.
    auto put_delta = [&]() {
        while (pendingticks > k_maxdelta) {
            put_vlq(s, k_maxdelta);
            s += std::string("\xFF\x01\x00", 3);
            pendingticks -= k_maxdelta;
        }
        put_vlq(s, pendingticks);
        pendingticks = 0;
    };
    bool sysex = false;
    // A system-exclusive message goes out as one packet while its parts follow
    // each other at once; a part after a pause goes in a continuation packet.
    bool packet = false;
    t_uint8 packettype = 0xF0;
    std::string body;
    // Writes the collected packet with its length, which is known only when all its bytes are. The
    // body leaves out the F0 because the packet's type byte already stands for it.
    auto flush = [&]() {
        if (!packet)
            return;
        s.push_back(static_cast<char>(packettype));
        put_vlq(s, static_cast<t_atom_long>(body.size()));
        s += body;
        body.clear();
        packet = false;
    };
    for (t_seqblock* b = &x->first; b; b = b->next) {
        const long n = b->next ? k_seq_block : static_cast<long>(x->count);
        for (long i = 0; i < n; ++i) {
            const t_seqevent& e = b->ev[i];
            // 96 ticks a quarter at 120 beats a minute: 0.192 ticks a millisecond,
            // counted in 1/128000 ticks so that no fraction is lost across events
            const t_atom_long num = static_cast<t_atom_long>(e.delay) * 24576 + rest;
            // The remainder goes on to the next event: delays of 1 millisecond give 0 ticks five
            // times, and the sixth reaches 147456 / 128000 = 1 with 19456 left. 1000 milliseconds
            // give 192.
            pendingticks += num / 128000;
            rest = num % 128000;
            // Its ticks stay pending and are written before the next event.
            if (e.b[0] == k_seq_filler)
                continue;
            if (sysex || e.b[0] == 0xF0) {
                // F0 begins a message, also while one is open (which then ends as it stands)
                const bool begins = e.b[0] == 0xF0;
                if (begins && sysex)
                    body.push_back(static_cast<char>(0xF7));
                sysex = true;
                // Parts that follow without a pause share one packet. A pause forces the old
                // packet out first, because the delta time has to stand between the two.
                if (begins || pendingticks > 0 || !packet) {
                    flush();
                    put_delta();
                    packet = true;
                    packettype = begins ? 0xF0 : 0xF7;
                }
                for (int j = begins ? 1 : 0; j < 4; ++j) {
                    // only data bytes go in a message; any other byte ends it
                    const t_uint8 c = e.b[j] & 0x80 ? 0xF7 : e.b[j];
                    body.push_back(static_cast<char>(c));
                    if (c == 0xF7) {
                        sysex = false;
                        break;
                    }
                }
                if (!sysex)
                    flush();
                continue;
            }
            if (e.b[0] < 0x80 || e.b[0] >= 0xF0) {
                // system and real-time messages (and events without a status):
                // a file has no place for them; their time goes to the next event
                ++leftout;
                continue;
            }
            put_delta();
            s.push_back(static_cast<char>(e.b[0]));
            s.push_back(static_cast<char>(e.b[1] & 0x7F));
            if ((e.b[0] & 0xF0) != 0xC0 && (e.b[0] & 0xF0) != 0xD0)
                s.push_back(static_cast<char>(e.b[2] & 0x7F));
        }
    }
    if (sysex)
        body.push_back(static_cast<char>(0xF7));   // a file does not end inside a message
    flush();
    // Ticks from fillers or left-out events behind the last message are written here, so the end
    // of track falls where the sequence ends.
    put_delta();
    s += std::string("\xFF\x2F\x00", 3);
    // Everything behind the two headers counts, the end-of-track event included, so the length can
    // be set only now; it is stored with the highest byte first.
    const size_t len = s.size() - 22;
    s[18] = static_cast<char>((len >> 24) & 0xFF);
    s[19] = static_cast<char>((len >> 16) & 0xFF);
    s[20] = static_cast<char>((len >> 8) & 0xFF);
    s[21] = static_cast<char>(len & 0xFF);
    if (leftout)
        object_warn(&x->ob, "%s: %lld events left out: a MIDI file has no place for system messages", name,
                    static_cast<long long>(leftout));
    if (!write_whole(fullpath, s)) {
        object_error(&x->ob, "%s: can't create", name);
        return -1;
    }
    return 0;
}

long midiseq_writeascii(t_midiseq* x, const char* name, const char* fullpath)
{
    std::string s;
    t_atom_long time = 0;
    bool sysex = false;
    char line[96];
    for (t_seqblock* b = &x->first; b; b = b->next) {
        const long n = b->next ? k_seq_block : static_cast<long>(x->count);
        for (long i = 0; i < n; ++i) {
            const t_seqevent& e = b->ev[i];
            // The text holds times from the beginning, not delays, so a filler needs no line of
            // its own: its time shows in the next event. A note 500 milliseconds in reads "500 144
            // 60 100;".
            time += e.delay;
            if (e.b[0] == k_seq_filler)
                continue;
            if (sysex || e.b[0] == 0xF0) {
                // Each event of a long system-exclusive message gets its own line with its time
                // and up to four bytes; midiseq_parsetext keeps the message open across the lines
                // in the same way.
                sysex = true;
                int k = std::snprintf(line, sizeof line, "%lld", static_cast<long long>(time));
                for (int j = 0; j < 4; ++j) {
                    k += std::snprintf(line + k, sizeof line - static_cast<size_t>(k), " %d", e.b[j]);
                    if (e.b[j] == 0xF7) {
                        sysex = false;
                        break;
                    }
                }
                s += line;
            } else if ((e.b[0] & 0xF0) == 0xC0 || (e.b[0] & 0xF0) == 0xD0) {
                std::snprintf(line, sizeof line, "%lld %d %d", static_cast<long long>(time), e.b[0], e.b[1]);
                s += line;
            } else {
                std::snprintf(line, sizeof line, "%lld %d %d %d", static_cast<long long>(time), e.b[0], e.b[1],
                              e.b[2]);
                s += line;
            }
            s += ";\n";
        }
    }
    object_post(&x->ob, "writing: %s", name);
    if (!write_whole(fullpath, s)) {
        object_error(&x->ob, "%s: can't create", name);
        return -1;
    }
    return 0;
}

long midiseq_readascii(t_midiseq* x, const char* name, const char* fullpath)
{
    std::vector<t_uint8> bytes;
    switch (read_whole(fullpath, &bytes)) {
    case ReadResult::ok:
        return midiseq_parsetext(x, bytes.data(), bytes.size(), name);
    case ReadResult::toolarge:
        object_error(&x->ob, "%s: too large to read (more than %lld bytes)", name,
                     static_cast<long long>(k_seq_maxfilebytes));
        return -1;
    case ReadResult::cantopen:
        break;
    }
    object_error(&x->ob, "%s: read failed", name);
    return -1;
}

long midiseq_parsetext(t_midiseq* x, const t_uint8* data, size_t size, const char* name)
{
    // first the whole text must be numbers and ";": nothing changes otherwise
    TextScan scan{data, data + size};
    // This pass only looks at the tokens. The second, from a fresh scanner, stores the messages
    // and can still end halfway with the earlier events kept.
    for (;;) {
        const TextScan::Kind k = scan.next();
        if (k == TextScan::end)
            break;
        if (k == TextScan::bad) {
            object_error(&x->ob, "%s: read failed", name);
            return -1;
        }
    }
    midiseq_stop(x);
    midiseq_clear(x);
    object_post(&x->ob, "reading %s", name);
    x->insysex = 0;
    x->byteindex = 0;
    scan = TextScan{data, data + size};
    t_atom_long previous = 0;
    // one message: its first values (a line holds at most four bytes), how
    // many it has, the line it begins on and whether ";" ended it
    t_atom_long v[6] = {};
    size_t nv = 0;
    long line = 0;
    bool ended = true;
    auto refused = [&]() {
        // the sequence holds all it may: the events before this line stay
        object_error(&x->ob, "%s: line %ld: reading stopped: a sequence holds at most %lld events", name, line,
                     static_cast<long long>(s_maxevents));
        x->insysex = 0;
        x->full = 0;
        return -1L;
    };
    // 0: go on; -1: reading ends with an error
    auto message = [&]() -> long {
        // An empty message, as two semicolons in a row make, is passed over.
        if (nv == 0)
            return 0;
        if (nv < 2) {
            ouchstring("bad MIDI file (truncated)");
            return -1;
        }
        const t_atom_long t = v[0];
        const t_atom_long h = v[1];
        t_atom_long delay = 0;
        // The difference of two values read from text may not fit; the result is then the largest
        // delay or 0. A time earlier than the previous one gives a negative delay, which add_event
        // takes as 0.
        if (__builtin_sub_overflow(t, previous, &delay))
            delay = t > previous ? INT64_MAX : 0;
        previous = t;
        if (h == 0xFE) {
            object_error(&x->ob, "%s: bad event", name);
            return 0;
        }
        if (h == 0xF0 || x->insysex) {
            if (x->insysex && (h & 0x80) && h != 0xF7 && h != 0xF0) {
                ouchstring("bad MIDI file (truncated)");
                return -1;
            }
            t_seqevent* e = add_event(x, delay);
            if (!e)
                return refused();
            // Each line of an open message fills one event: "120 240 1 2 3;" and "120 4 247;" give
            // F0 1 2 3 and 4 F7. Any byte with its top bit set ends the message and is stored as
            // F7, except an F0 standing first.
            x->insysex = 1;
            int k = 0;
            for (size_t j = 1; j < nv && k < 4; ++j, ++k) {
                const t_atom_long b = v[j];
                const bool close = (b & 0x80) && !(j == 1 && b == 0xF0);
                e->b[k] = static_cast<t_uint8>(close ? 0xF7 : b);
                if (close) {
                    x->insysex = 0;
                    break;
                }
            }
            return 0;
        }
        // System messages also need two data values here, which fits midiseq_writeascii: it writes
        // a clock byte as "500 248 0 0;".
        const size_t need = ((h & 0xF0) == 0xC0 || (h & 0xF0) == 0xD0) ? 1 : 2;
        if (nv - 2 < need) {
            ouchstring("bad MIDI file (truncated)");
            return -1;
        }
        t_seqevent* e = add_event(x, delay);
        if (!e)
            return refused();
        e->b[0] = static_cast<t_uint8>(h);
        e->b[1] = static_cast<t_uint8>(v[2]);
        if (need == 2)
            e->b[2] = static_cast<t_uint8>(v[3]);
        return 0;
    };
    for (;;) {
        const TextScan::Kind k = scan.next();
        if (k == TextScan::end)
            break;
        if (k == TextScan::number) {
            if (nv == 0)
                line = scan.tokenline;
            // Values past the sixth are counted but not kept; the count is cut to six before the
            // message is handled, so no read goes beyond the array.
            if (nv < 6)
                v[nv] = scan.value;
            ++nv;
            ended = false;
            continue;
        }
        // ";" ends the message
        nv = nv < 6 ? nv : 6;
        if (message() != 0)
            return -1;
        nv = 0;
        ended = true;
    }
    if (!ended) {
        // the last message lacks its ";"
        nv = nv < 6 ? nv : 6;
        if (message() != 0)
            return -1;
        // The unfinished message has been stored by now, but the answer is still an error because
        // the text may have been cut off.
        ouchstring("bad MIDI file (truncated)");
        return -1;
    }
    return 0;
}

long midiseq_locate(const char* name, char* fullpath, t_fourcc* type)
{
    if (!name || !*name)
        return -1;
    if (name[0] == '/') {
        struct stat st {};
        if (stat(name, &st) != 0)
            return -1;
        std::snprintf(fullpath, MAX_PATH_CHARS, "%s", name);
        std::vector<t_uint8> head;
        std::ifstream f(name, std::ios::binary);
        char magic[4] = {};
        f.read(magic, 4);
        // For an absolute path the content decides before the name: a file starting with "MThd" is
        // a MIDI file even with a text suffix. Without either sign, the registered file type is
        // asked, and an unknown type counts as text.
        if (f.gcount() == 4 && std::memcmp(magic, "MThd", 4) == 0)
            *type = k_midi;
        else if (has_text_suffix(name))
            *type = k_text;
        else {
            t_fourcc t = 0;
            fileformat_type(name, &t);
            *type = t == k_9n8n ? k_9n8n : t == k_midi ? k_midi : k_text;
        }
        return 0;
    }
    char n[MAX_PATH_CHARS];
    std::snprintf(n, sizeof n, "%s", name);
    t_fourcc types[3] = {k_9n8n, k_midi, k_text};
    short path = 0;
    t_fourcc t = 0;
    // Any other name is looked up by the file locator among the three types. The type and path are
    // used only when it succeeded and gave one of them.
    if (locatefile_extended(n, &path, &t, types, 3) != 0)
        return -1;
    if (t != k_9n8n && t != k_midi && t != k_text)
        return -1;
    if (path_toabsolutesystempath(path, n, fullpath) != 0)
        return -1;
    *type = t;
    return 0;
}

QOR_END_C

namespace {

// --- messages --------------------------------------------------------------------------

void read_named(t_midiseq* x, const char* name)
{
    // Used while an object is being created: a missing file is an error here and opens no dialog,
    // unlike in seq_doread.
    char full[MAX_PATH_CHARS];
    t_fourcc type = 0;
    if (midiseq_locate(name, full, &type) != 0) {
        object_error(&x->ob, "%s: can't open", name);
        return;
    }
    if (type == k_text)
        midiseq_readascii(x, base_name(name), full);
    else
        midiseq_readfrom(x, base_name(name), full, type);
}

void seq_doread(t_midiseq* x, t_symbol*, short ac, t_atom* av)
{
    char name[MAX_FILENAME_CHARS] = "";
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        const char* wanted = atom_getsym(av)->s_name;
        char full[MAX_PATH_CHARS];
        t_fourcc type = 0;
        if (midiseq_locate(wanted, full, &type) == 0) {
            if (type == k_text)
                midiseq_readascii(x, base_name(wanted), full);
            else
                midiseq_readfrom(x, base_name(wanted), full, type);
            return;
        }
        // not found: the open dialog offers one instead, the name proposed
        std::snprintf(name, sizeof name, "%s", base_name(wanted));
    }
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[3] = {k_9n8n, k_midi, k_text};
    // A nonzero answer ends the read before the sequence is touched.
    if (open_dialog(name, &path, &type, types, 3) != 0)
        return;
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0)
        return;
    if (type == k_9n8n || type == k_midi)
        midiseq_readfrom(x, name, full, type);
    else
        midiseq_readascii(x, name, full);
}

void seq_dowrite(t_midiseq* x, t_symbol*, short ac, t_atom* av)
{
    char full[MAX_PATH_CHARS];
    if (ac > 0 && atom_gettype(av) == A_SYM) {
        const char* name = atom_getsym(av)->s_name;
        if (!full_path(name, full)) {
            object_error(&x->ob, "%s: can't create", name);
            return;
        }
        // With a name given, the suffix picks text or MIDI. Without one, the type chosen in the
        // dialog decides, whatever the name looks like.
        if (has_text_suffix(name))
            midiseq_writeascii(x, base_name(name), full);
        else
            midiseq_writeto(x, base_name(name), full);
        return;
    }
    char name[MAX_FILENAME_CHARS];
    std::snprintf(name, sizeof name, "%s", x->filename ? x->filename->s_name : "Untitled.mid");
    short path = 0;
    t_fourcc type = k_midi;
    t_fourcc types[2] = {k_midi, k_text};
    if (saveasdialog_extended(name, &path, &type, types, 2) != 0)
        return;
    if (path_toabsolutesystempath(path, name, full) != 0)
        return;
    if (type == k_text)
        midiseq_writeascii(x, name, full);
    else
        midiseq_writeto(x, name, full);
}

void seq_dodump(t_midiseq* x, t_symbol*, short, t_atom*)
{
    char name[MAX_FILENAME_CHARS];
    std::snprintf(name, sizeof name, "%s", x->filename ? x->filename->s_name : "");
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[2] = {k_9n8n, k_midi};
    if (open_dialog(name, &path, &type, types, 2) != 0)
        return;
    char full[MAX_PATH_CHARS];
    std::vector<t_uint8> bytes;
    if (path_toabsolutesystempath(path, name, full) != 0) {
        object_error(&x->ob, "%s: can't open", name);
        return;
    }
    if (!read_file(x, name, full, &bytes))
        return;
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += std::to_string(bytes[i]);
        text += ' ';
        // Eight numbers to a line: index 7 ends the first line and index 15 the second.
        if (i % 8 == 7)
            text += '\n';
    }
    // Dump shows the bytes of a file and leaves the stored sequence alone. Without an editor
    // object the text is posted instead.
    t_object* ed = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jed"), x, 0));
    if (ed)
        object_method(ed, gensym("inserttext"), gensym("utf-8"), const_cast<char*>(text.c_str()));
    else
        object_post(&x->ob, "%s", text.c_str());
}

void seq_read(t_midiseq* x, t_symbol* s, long ac, t_atom* av)
{
    defer(x, qor::fn_cast<method>(seq_doread), s, static_cast<short>(ac), av);
}

void seq_write(t_midiseq* x, t_symbol* s, long ac, t_atom* av)
{
    defer(x, qor::fn_cast<method>(seq_dowrite), s, static_cast<short>(ac), av);
}

void seq_dump(t_midiseq* x)
{
    defer(x, qor::fn_cast<method>(seq_dodump), nullptr, 0, nullptr);
}

// Bytes are taken only between "record" or "append" and the next stop, and are timed by the
// scheduler at arrival.
void seq_int(t_midiseq* x, t_atom_long b)
{
    if (x->recording)
        midiseq_record_byte(x, b, now_of(x));
}

void seq_float(t_midiseq* x, double f)
{
    seq_int(x, static_cast<t_atom_long>(f));
}

void seq_start(t_midiseq* x, t_atom_long rate)
{
    midiseq_start(x, rate);
}

// 1024 is the rate for recorded speed, the same result that "start" gives with 0.
void seq_bang(t_midiseq* x)
{
    midiseq_start(x, 1024);
}

void seq_assist(t_midiseq*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, " MIDI Data In, Many Other Messages");
    else
        std::snprintf(s, 512, "%s", a == 0 ? " MIDI Data Out When Playing" : " bang When Sequence Done");
}

void* seq_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_midiseq*>(object_alloc(s_seq_class));
    if (!x)
        return nullptr;
    // The bang outlet is made first and the data outlet last, which makes the data outlet number
    // 0, as the assist texts have it.
    x->doneout = bangout(x);
    x->dataout = intout(x);
    // The store has to be set up before a named file is read, because reading appends events to
    // it.
    midiseq_setup(x, qor::fn_cast<method>(midiseq_tickclock));
    if (ac > 0 && av && atom_gettype(av) == A_SYM) {
        x->filename = atom_getsym(av);
        read_named(x, x->filename->s_name);
    }
    return x;
}

}  // namespace

QOR_BEGIN_C

void midiseq_setup(t_midiseq* x, method tick)
{
    // These fields are set before midiseq_clear because it adds to the spare list and pushes the
    // first block on the index. It also follows the first block's link, so the object's memory has
    // to be zeroed beforehand.
    x->spare = nullptr;
    x->blocks = nullptr;
    x->nblocks = 0;
    x->capblocks = 0;
    midiseq_clear(x);
    x->speed = 1024;
    // The clock calls the function the caller passes, so an object sharing this store can bring
    // its own playback step.
    x->clock = clock_new(x, tick);
}

void midiseq_free(t_midiseq* x)
{
    // Stopping unsets the clock and may still send a closing byte. Clearing then moves all chained
    // blocks to the spare list, so releasing that one list releases them all; the first block goes
    // with the object.
    midiseq_stop(x);
    midiseq_clear(x);
    while (t_seqblock* b = x->spare) {
        x->spare = b->next;
        sysmem_freeptr(b);
    }
    // The index came from realloc and goes back with free, while the blocks go back through the
    // allocator that made them.
    std::free(x->blocks);
    x->blocks = nullptr;
    x->nblocks = 0;
    x->capblocks = 0;
    if (x->clock)
        object_free(x->clock);
    x->clock = nullptr;
}

void midiseq_addmethods(t_class* c, long forfollow)
{
    // These four messages are added only when forfollow is 0; the ones below are common to both.
    if (!forfollow) {
        class_addmethod(c, as_method(seq_int), "int", A_LONG, 0);
        class_addmethod(c, as_method(seq_float), "float", A_FLOAT, 0);
        class_addmethod(c, as_method(midiseq_tick), "tick", 0);
        class_addmethod(c, as_method(midiseq_hook), "hook", A_FLOAT, 0);
    }
    // Without an argument the rate is 0, which midiseq_start takes as recorded speed.
    class_addmethod(c, as_method(seq_start), "start", A_DEFLONG, 0);
    class_addmethod(c, as_method(seq_bang), "bang", 0);
    class_addmethod(c, as_method(midiseq_stop), "stop", 0);
    class_addmethod(c, as_method(midiseq_record), "record", 0);
    class_addmethod(c, as_method(midiseq_append), "append", 0);
    class_addmethod(c, as_method(midiseq_delay), "delay", A_LONG, 0);
    class_addmethod(c, as_method(midiseq_print), "print", 0);
    class_addmethod(c, as_method(seq_read), "read", A_GIMME, 0);
    class_addmethod(c, as_method(seq_write), "write", A_GIMME, 0);
    class_addmethod(c, as_method(seq_dump), "dump", 0);
}

void midiseq_fileformats(void)
{
    // MIDI files by their suffix (no file kind says so otherwise)
    if (fileformat_suffixtotype(gensym(".mid")) == 0) {
        fileformat_add(gensym(".mid"), gensym("Midi"), 0, gensym("MIDI file"), gensym("midifile"));
        fileformat_add(gensym(".midi"), gensym("Midi"), 0, gensym("MIDI file"), gensym("midifile"));
        fileformat_add(gensym(".9n8n"), gensym("9n8n"), 0, gensym("MIDI sequence"), gensym("midifile"));
    }
}

void midiseq_initclass(void)
{
    // The check makes a second call harmless to the registered class, and the pointer is stored at
    // the end because seq_new allocates from it.
    if (s_seq_class)
        return;
    midiseq_fileformats();
    t_class* c = class_new("seq", as_method(seq_new), as_method(midiseq_free), sizeof(t_midiseq), nullptr, A_GIMME, 0);
    midiseq_addmethods(c, 0);
    class_addmethod(c, as_method(seq_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_seq_class = c;
}

QOR_END_C
