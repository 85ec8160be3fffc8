// follow: a score follower on the store of seq. It plays a stored score like
// seq (its note-on pitches come out on the right), and in following mode
// compares played pitches with the score's note-ons, reporting on the left the
// index of the note the performer has reached; skipped notes (remembered for
// a while) and late ones are tolerated within a look-ahead of notes and time.
// Runs on the object's scheduler; files on the main thread, as seq.
#include <cstdio>
#include <cstring>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "internals/midiseq.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

// This size is shared by the object's list and by the two local lists in follow_int, which copies
// a whole merged list over the stored one, so all three must keep the same length.
constexpr int kSkipped = 16;

struct t_skipped {
    t_atom_long time;   // score time
    short pitch;        // 0 = empty
};

// The embedded seq must stay the first member, because follow_emit casts its t_midiseq pointer
// straight to t_follow. noteindex, pos and scoretime describe one position and move together in
// fwd, so code that saves or restores one must handle all three.
struct t_follow {
    t_midiseq seq;
    void* indexout;
    void* pitchout;
    short lookahead;      // notes
    short window;         // milliseconds
    // Counts note-ons from 0, while pos counts all stored events; -1 means before the first note.
    t_atom_long noteindex;
    t_atom_long pos;      // event index of the current note (count: the end)
    double scoretime;     // of the current note
    double matchscore;    // score time at the last match
    double matchtime;     // scheduler time of the last match
    t_skipped skipped[kSkipped];
    char octave;
    // 0 ignores data bytes, 1 waits for a pitch, 2 holds a pitch and waits for the velocity byte.
    char instate;
    t_atom_long inpitch;
};

t_class* s_follow_class = nullptr;

double now_of(t_follow* x)
{
    double t = 0;
    scheduler_gettime(scheduler_fromobject(&x->seq.ob), &t);
    return t;
}

// The mask drops the channel, so note-ons on every channel count. Velocity 0 is excluded because
// MIDI treats it as a note-off, and a null event gives false.
bool is_noteon(const t_seqevent* e)
{
    return e && (e->b[0] & 0xF0) == 0x90 && e->b[2] != 0;
}

t_atom_long total(t_follow* x)
{
    return midiseq_eventcount(&x->seq);
}

// Moves from the current note to the next note-on; false at the end.
bool fwd(t_follow* x)
{
    const t_atom_long n = total(x);
    if (x->pos >= n) {
        object_post(&x->seq.ob, "still end of score");
        return false;
    }
    // The index goes up before the search, so running off the end still counts one step: in a
    // score of three notes, moving on from index 2 leaves index 3 and pos at the event count. A
    // further call returns above without changing anything.
    ++x->noteindex;
    for (t_atom_long j = x->pos + 1; j < n; ++j) {
        const t_seqevent* e = midiseq_event(&x->seq, j);
        // Delays of events that are not note-ons are added too, since each delay is relative to
        // the event before it; otherwise the score time would fall behind.
        x->scoretime += e->delay;
        if (is_noteon(e)) {
            x->pos = j;
            return true;
        }
    }
    x->pos = n;
    return false;
}

// With octave set, a score note of 60 accepts 48, 60 and 72, but not 84.
bool pitch_matches(t_follow* x, t_atom_long note, t_atom_long p)
{
    return note == p || (x->octave && (note == p + 12 || note == p - 12));
}

void clear_skipped(t_follow* x)
{
    std::memset(x->skipped, 0, sizeof x->skipped);
}

// Starts following at note n, counted from 0. The first fwd goes from before the score to note 0
// and the loop makes n more steps, stopping early at the end of a short score.
void follow_follow(t_follow* x, t_atom_long n)
{
    midiseq_stop(&x->seq);
    clear_skipped(x);
    x->seq.following = 1;
    x->noteindex = -1;
    x->pos = -1;
    x->scoretime = 0;
    x->matchscore = 0;
    fwd(x);
    x->matchtime = now_of(x);
    for (t_atom_long i = 0; i < n; ++i)
        if (!fwd(x))
            break;
    outlet_int(x->indexout, x->noteindex);
}

void follow_int(t_follow* x, t_atom_long p)
{
    // While recording, the pitch is stored as a complete three-byte note-on with a fixed velocity
    // of 60, and no matching takes place.
    if (x->seq.recording) {
        midiseq_record_byte(&x->seq, 0x90, now_of(x));
        midiseq_record_byte(&x->seq, p & 0x7F, now_of(x));
        midiseq_record_byte(&x->seq, 60, now_of(x));
        return;
    }
    if (!x->seq.following)
        return;
    // 1. notes skipped earlier: forgotten once the window has passed, consumed when played
    for (t_skipped& s : x->skipped) {
        if (!s.pitch)
            continue;
        // Age is measured in score time against the last match, not by the clock. With a window of
        // 150, a note skipped at 1000 is kept while the last match is at 1149 and dropped once it
        // is at 1150.
        if (s.time <= x->matchscore - x->window) {
            s.pitch = 0;
            continue;
        }
        // A late note uses up its slot and ends here: the position stays put and nothing is sent
        // out.
        if (pitch_matches(x, s.pitch, p)) {
            s.pitch = 0;
            return;
        }
    }
    // 2. search from the current note
    const t_atom_long n = total(x);
    // The search moves the object's real position through fwd, so the starting values are saved
    // for a pitch that matches nothing.
    const t_atom_long savedpos = x->pos, savedindex = x->noteindex;
    const double savedtime = x->scoretime;
    const double startscore = x->scoretime;
    t_skipped passed[kSkipped];
    int npassed = 0;
    long passedcount = 0;
    while (x->pos < n) {
        const t_seqevent* e = midiseq_event(&x->seq, x->pos);
        if (!is_noteon(e)) {
            object_error(&x->seq.ob, "follow_check");
            break;
        }
        // Both limits must be exceeded to stop. With a look-ahead of 2, the current note and the
        // next two are compared however far apart they lie; later ones only while they start
        // within the window after the current note.
        if (passedcount > x->lookahead && x->scoretime - startscore > x->window)
            break;
        if (pitch_matches(x, e->b[1], p)) {
            x->matchscore = x->scoretime;
            t_skipped merged[kSkipped] = {};
            int k = 0;
            // Newly passed notes go in first, latest first, followed by the older survivors, so
            // when the list is full the oldest are lost. The zeroed remainder reads as empty
            // slots.
            for (int i = npassed - 1; i >= 0 && k < kSkipped; --i)
                merged[k++] = passed[i];
            for (const t_skipped& s : x->skipped)
                if (s.pitch && k < kSkipped)
                    merged[k++] = s;
            std::memcpy(x->skipped, merged, sizeof merged);
            const t_atom_long old = savedindex;
            if (!fwd(x))
                x->noteindex = x->noteindex;   // past the last note
            x->matchtime = now_of(x);
            // Every index up to the new current note is sent, skipped ones included. If note 4 was
            // current and the pitch matched note 6, fwd moves to 7 and 5, 6 and 7 come out.
            for (t_atom_long i = old + 1; i <= x->noteindex; ++i)
                outlet_int(x->indexout, i);
            return;
        }
        // 3. passed over: remembered (the last 16)
        if (npassed == kSkipped) {
            // The list is full, so the oldest entry is shifted out to make room at the end.
            std::memmove(passed, passed + 1, sizeof(t_skipped) * (kSkipped - 1));
            --npassed;
        }
        passed[npassed].time = static_cast<t_atom_long>(x->scoretime);
        passed[npassed].pitch = e->b[1];
        ++npassed;
        ++passedcount;
        const t_atom_long before = x->noteindex;
        const bool more = fwd(x);
        if (!more && x->noteindex == before)
            break;
        if (!more)
            break;
    }
    // 4. no match: back where we were
    x->pos = savedpos;
    x->noteindex = savedindex;
    x->scoretime = savedtime;
}

void follow_float(t_follow* x, double f)
{
    follow_int(x, static_cast<t_atom_long>(f));
}

// Playback path: the note-on pitches of what is played come out on the right.
void follow_in1(t_follow* x, t_atom_long b)
{
    // A status byte restarts the state: note-on on any channel arms it, any other status makes the
    // following data bytes ignored.
    if (b & 0x80) {
        x->instate = (b & 0xF0) == 0x90 ? 1 : 0;
        return;
    }
    if (x->instate == 1) {
        x->inpitch = b;
        x->instate = 2;
    } else if (x->instate == 2) {
        outlet_int(x->pitchout, x->inpitch & 0x7F);
        // Going back to 1 rather than 0 supports running status, where more pitch and velocity
        // pairs follow without a new status byte.
        x->instate = 1;
    }
}

void follow_emit(t_midiseq* s, t_atom_long b)
{
    follow_in1(reinterpret_cast<t_follow*>(s), b);
}

// Steps by hand: the current note goes through follow_in1 as its three bytes, so its pitch leaves
// on the right before the new index leaves on the left. At the end of the score the index is still
// sent.
void follow_next(t_follow* x)
{
    clear_skipped(x);
    if (!x->seq.following) {
        object_error(&x->seq.ob, "next: need to turn on follow");
        return;
    }
    const t_atom_long n = total(x);
    if (x->pos >= 0 && x->pos < n) {
        const t_seqevent* e = midiseq_event(&x->seq, x->pos);
        follow_in1(x, e->b[0]);
        follow_in1(x, e->b[1]);
        follow_in1(x, e->b[2]);
        fwd(x);
    } else {
        object_post(&x->seq.ob, "end of score");
    }
    x->matchtime = now_of(x);
    x->matchscore = 0;
    outlet_int(x->indexout, x->noteindex);
}

void follow_assist(t_follow*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, " MIDI Pitch Input, Many Other Messages");
    else
        std::snprintf(s, 512, "%s", a == 0 ? " Number of Note In Score" : " MIDI Pitch Output");
}

// Arguments are read by position: an optional -o, then file name, look-ahead and window. One of
// the wrong type is reported and passed over, so the rest keep their places, and the object is
// created even if the file can't be read.
void* follow_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_follow*>(object_alloc(s_follow_class));
    if (!x)
        return nullptr;
    x->pitchout = intout(x);
    x->indexout = intout(x);
    x->seq.doneout = nullptr;
    x->seq.dataout = nullptr;
    midiseq_setup(&x->seq, qor::fn_cast<method>(midiseq_tickclock));
    x->seq.emit = follow_emit;
    x->lookahead = 2;
    x->window = 150;
    x->pos = -1;
    x->noteindex = -1;
    long i = 0;
    if (i < ac && atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == gensym("-o")) {
        x->octave = 1;
        ++i;
    }
    if (i < ac) {
        if (atom_gettype(av + i) != A_SYM) {
            object_error(&x->seq.ob, "bad filename");
        } else {
            x->seq.filename = atom_getsym(av + i);
            char full[MAX_PATH_CHARS];
            t_fourcc type = 0;
            long err = midiseq_locate(x->seq.filename->s_name, full, &type);
            // The type found by midiseq_locate chooses the reader; a failed lookup skips reading
            // and reaches the same error message.
            if (!err)
                err = type == 0x54455854 ? midiseq_readascii(&x->seq, x->seq.filename->s_name, full)
                                         : midiseq_readfrom(&x->seq, x->seq.filename->s_name, full, type);
            if (err)
                object_error(&x->seq.ob, "couldn't read %s", x->seq.filename->s_name);
        }
        ++i;
    }
    if (i < ac) {
        if (atom_gettype(av + i) == A_LONG) {
            const t_atom_long n = atom_getlong(av + i);
            // Clamped before narrowing because the field is a short: 40000 becomes 32767 and -5
            // becomes 0.
            x->lookahead = static_cast<short>(n < 0 ? 0 : n > 32767 ? 32767 : n);
        } else {
            object_error(&x->seq.ob, "third arg needs an integer");
        }
        ++i;
    }
    if (i < ac) {
        if (atom_gettype(av + i) == A_LONG) {
            const t_atom_long n = atom_getlong(av + i);
            x->window = static_cast<short>(n < 0 ? 0 : n > 32767 ? 32767 : n);
        } else {
            object_error(&x->seq.ob, "fourth arg needs an integer");
        }
    }
    return x;
}

void follow_free(t_follow* x)
{
    midiseq_free(&x->seq);
}

}  // namespace

QOR_BEGIN_C

void follow_initclass(void)
{
    midiseq_fileformats();
    t_class* c =
        class_new("follow", as_method(follow_new), as_method(follow_free), sizeof(t_follow), nullptr, A_GIMME, 0);
    midiseq_addmethods(c, 1);
    class_addmethod(c, as_method(follow_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(follow_float), "float", A_FLOAT, 0);
    // A_DEFLONG supplies 0 when the argument is missing, so a bare "follow" starts at the first
    // note.
    class_addmethod(c, as_method(follow_follow), "follow", A_DEFLONG, 0);
    class_addmethod(c, as_method(follow_next), "next", 0);
    class_addmethod(c, as_method(follow_in1), "in1", A_LONG, 0);
    class_addmethod(c, as_method(follow_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_follow_class = c;
}

QOR_END_C
