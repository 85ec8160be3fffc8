// The console's post queue: lines posted from any thread wait here until the
// console window (main thread) takes them.
//
// Before the console exists, lines wait in a list of early lines; opening the
// console replays them into the queue. At most CONSOLE_QUEUE_SIZE lines wait;
// a post that finds the queue full is dropped, and so is every later post until
// the queue has been drained empty, when one overflow notice follows.
// Listeners see every post on the posting thread, and the requests to bring
// the console forward.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

enum { CONSOLE_QUEUE_SIZE = 10000 };

// Display flags of a line: start a new row, add the text, end the row, start a
// new row only for another poster. The posting calls always pass all of 1|2|4.
enum {
    POSTFLAG_NEWROW = 1,
    POSTFLAG_TEXT = 2,
    POSTFLAG_ENDROW = 4,
    POSTFLAG_NEWPOSTER = 8,
    POSTFLAG_LINE = 7,
};

// One console line.
typedef struct _console_line {
    t_object* object;   // the poster, or null
    t_symbol* name;     // the poster's name when the line was queued (the empty symbol without one)
    long level;         // t_postlevel
    long flags;         // display flags
    char* text;         // the text without its trailing line end
} t_console_line;

// A listener: `line` runs for every post (whether or not the queue keeps it),
// `show` for every request to bring the console forward. Both run on the
// calling thread with no console lock held: they may post (such a line is
// queued, but reaches no listener, this one included), and add or remove
// listeners, themselves too. Removing a listener returns once calls of it on
// other threads have ended. Either function may be null.
typedef struct _console_listener {
    void (*line)(void* ctx, const t_console_line* line);
    void (*show)(void* ctx);
    void* ctx;
} t_console_listener;

QOR_INTERNAL void console_addlistener(const t_console_listener* listener);
QOR_INTERNAL void console_removelistener(const t_console_listener* listener);

// The console comes into being: makes the queue and replays the early lines
// into it. Closing it sends later lines to the early list again (queued lines
// are dropped). Main thread.
QOR_INTERNAL void console_open(void);
QOR_INTERNAL void console_close(void);
QOR_INTERNAL long console_isopen(void);

// Takes the oldest queued line: 0 with *out filled (its text is the caller's,
// released with console_line_release), -1 when the queue is empty. The object
// is null when it no longer carries the object check word. Main thread.
QOR_INTERNAL long console_dequeue(t_console_line* out);
QOR_INTERNAL void console_line_release(t_console_line* line);

// Forgets an object that is being freed: its queued and early lines keep their
// text and name but lose the object, so nothing reads the freed header later.
// Object teardown calls it; any thread.
QOR_INTERNAL void console_forgetobject(t_object* x);
QOR_INTERNAL long console_queuecount(void);

// The name shown beside a poster's lines: the empty symbol for null or a
// pointer without the check word, else its "postname" answer when that is a
// non-empty symbol, else its class name.
QOR_INTERNAL t_symbol* console_postername(t_object* x);

// The mirror switch: while on, every posted line also goes to the system log.
QOR_INTERNAL void console_setmirror(long on);
QOR_INTERNAL long console_getmirror(void);

// The console-at-start-up flag (read by post_mayshow).
QOR_INTERNAL void console_setshowatstartup(long on);
QOR_INTERNAL long console_getshowatstartup(void);

// Asks the listeners to bring the console forward.
QOR_INTERNAL void console_requestshow(void);

// Where drained lines go: the rows of a console window, or standard output.
// The drain assembles queued lines into rows by their display flags and hands
// each row over once; a row handle from addrow may later get more text through
// appendtorow. flushrows(ctx, 1) ends a drain run (a viewer hands its batch on).
// All of them run on the main thread. takerow, when given, is used instead of
// addrow for a whole queued line: it takes the line's text over (memory from
// malloc, freed with free), so the row keeps the queue's copy; it answers null
// (and frees the text) when it cannot make the row.
typedef struct _console_receiver {
    void* (*addrow)(void* ctx, t_object* x, t_symbol* name, const char* text, long level);
    void (*appendtorow)(void* ctx, void* row, const char* text);
    void (*flushrows)(void* ctx, long force);
    void* ctx;
    void* (*takerow)(void* ctx, t_object* x, t_symbol* name, char* text, long level);
} t_console_receiver;

// Registers the receiver of drained rows (null: standard output, one line per
// row, "name: text", other levels marked "error: ", "warning: ", "bug: ").
// Opens the console when it is not open, so the early lines replay into the
// receiver. Main thread; the scheduler must be running (the drain is a queue
// element, throttled to one request per 200 ms).
QOR_INTERNAL void console_setreceiver(const t_console_receiver* receiver);

// One drain run: takes up to CONSOLE_QUEUE_SIZE queued lines into rows, then
// asks for another run when lines are left. Returns the number taken. Main thread.
QOR_INTERNAL long console_drain(void);

// While no console exists, also write each post to standard output at once
// (the lines posted so far too), keeping the early lines for the console's
// first show; console_finish then drops them instead of writing them again.
// Any thread.
QOR_INTERNAL void console_setearlyecho(long on);

// At quit: drains every queued line and every early line into the receiver,
// then closes the console. Main thread.
QOR_INTERNAL void console_finish(void);

// The queue under the console's names. The console argument may be null: there
// is one console.
// Queues a line as posted by x under the given name (null: the empty symbol);
// one trailing line end is dropped. Before the console exists the line joins
// the early list. Asks for a drain as a post does. Any thread.
QOR_INTERNAL void jqorwindow_enqueue(t_object* console, t_object* x, t_symbol* name, long kind, long flags,
                                     const char* text);
// Takes the oldest queued line: 0 with the out-parameters filled (any may be
// null; the text is the caller's, freed with sysmem_freeptr), -1 when the
// queue is empty. Main thread.
QOR_INTERNAL long jqorwindow_dequeue(t_object* console, t_object** object, t_symbol** name, long* kind,
                                     long* flags, char** text);
// The drain run (console_drain) and the throttle clock's routine: the next
// drain time becomes now + 200 ms and a drain is requested.
QOR_INTERNAL void jqorwindow_qfn(t_object* console);
QOR_INTERNAL void jqorwindow_tick(t_object* console);
// Appends a line to the early list; its poster is named when it is replayed.
// Any thread.
QOR_INTERNAL void prepost_new(t_object* x, long kind, long flags, const char* text);
// Replays the early list into the open console's queue and asks for a drain;
// with no console open it does nothing (opening it replays them). Main thread.
QOR_INTERNAL void prepost_empty(void);

QOR_END_C
