// The console's post queue and its early lines.
//
// Any thread posts (object_poststring); the console window takes lines on the
// main thread (console_dequeue). One plain mutex guards the queue, its overflow
// flag and the list of early lines; it is held only while one line is copied
// in or out, never while posting, so the overflow notice is posted after it is
// released. Listeners have their own mutex and run on the posting thread.
//
// Drain requests: a post asks for a drain (a queue element run on the main
// thread) at most once per 200 ms of scheduler time, else starts the throttle
// clock once for the rest of the interval. While message tracing is on, a post
// sets the drain's system queue element instead: the main tick keeps running
// the system queue while the debugger waits in its trace loop, when the main
// queue and the clocks stand still, so the console is not frozen then. The next drain time and the
// clock-pending mark live under the queue mutex, and the drain clears the mark
// in the same locked step that finds the queue empty, so a post either sees
// the mark set by a clock that has yet to run or requests a drain itself: no
// line is left waiting for a later post. The drain and the receiver of its
// rows are main-thread only.
#include "core/object/console.h"
#include "core/object/prelude.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <mutex>

#include "core/object/internal_linkage.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "system/syslog.h"
#include "core/object/debug_check.h"
#include "core/object/msgstack.h"
#include "core/object/plugin_call.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_sched.h"
#include "qor/qor_systhread.h"

#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <string>

namespace {

// A line waiting before the console exists.
struct EarlyLine {
    EarlyLine* next;
    t_object* object;
    t_symbol* name;   // the poster's name when it posted: kept when the poster is freed first
    long level;
    long flags;
    char* text;
};

qor::TrackedMutex<std::mutex> g_queue_mutex;
bool g_open = false;
t_console_line* g_ring = nullptr;   // CONSOLE_QUEUE_SIZE slots while open
long g_read = 0;
long g_write = 0;
long g_count = 0;
bool g_overflow = false;
// Early lines: kept in order; past CONSOLE_QUEUE_SIZE they could never all
// reach the queue, so later ones are only counted as an overflow.
EarlyLine* g_early_head = nullptr;
EarlyLine* g_early_tail = nullptr;
long g_early_count = 0;
bool g_early_overflow = false;

// Queued lines (early, being replayed or in the ring) per posting object, so
// that forgetting a freed object walks the queue only when it has lines there.
std::unordered_map<const t_object*, long>* g_posters = nullptr;
// How many objects g_posters holds, read without the lock: freeing an object
// while no queued line names any object (the usual case) takes no lock.
std::atomic<size_t> g_poster_count{0};

void poster_add(const t_object* x)
{
    if (!x)
        return;
    if (!g_posters)
        g_posters = new std::unordered_map<const t_object*, long>();
    ++(*g_posters)[x];
    g_poster_count.store(g_posters->size(), std::memory_order_release);
}

void poster_remove(const t_object* x)
{
    if (!x || !g_posters)
        return;
    auto it = g_posters->find(x);
    if (it != g_posters->end() && --it->second <= 0)
        g_posters->erase(it);
    g_poster_count.store(g_posters->size(), std::memory_order_release);
}

// Drain requests (under g_queue_mutex, except the two handles, made once on
// the main thread before the console first opens).
constexpr double kDrainInterval = 200.0;
double g_next_drain = 0;
bool g_clock_pending = false;
t_qelem* g_drain_qelem = nullptr;
t_object* g_drain_sysqelem = nullptr;   // "sysqelem" running the drain while tracing is on
t_clock* g_throttle_clock = nullptr;

enum class DrainRequest { none, now, clock, system };

std::atomic<long> g_mirror{0};
// Early echo (under g_queue_mutex): while no console exists, each post is also
// written to standard output at once; the early lines are kept for the
// console's first show all the same, and dropped at quit if it never came.
bool g_early_echo = false;
std::atomic<long> g_show_at_startup{0};

// Listeners sit in fixed slots, notified in the order they were added. Calls
// run on copies taken under the lock and made after it is released, so a
// listener may post or remove listeners; `busy` counts calls in flight, so a
// removal returns only once other threads' calls of that listener have ended.
constexpr int kMaxListeners = 32;
struct ListenerSlot {
    t_console_listener listener;
    bool used;
    std::atomic<int> busy;
    std::atomic<unsigned> removals;   // a copy taken before a removal is not called
};
std::mutex g_listeners_mutex;
ListenerSlot g_slots[kMaxListeners];
int g_order[kMaxListeners];   // slot numbers in adding order
std::atomic<int> g_listener_count{0};
// Per thread: inside a listener call (its own posts are queued but notify no
// listener again), and how many calls of each slot this thread holds (taken
// or running).
thread_local bool tl_in_listener = false;
thread_local int tl_inside[kMaxListeners];

const char* const kOverflowNotice =
    "Too many lines (more than %ld) were posted to the Qor Window at once; output truncated.";

// A zero-terminated copy of the text without one trailing line end.
char* copy_line_text(const char* text)
{
    size_t len = text ? std::strlen(text) : 0;
    if (len > 0 && text[len - 1] == '\n')
        --len;
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// Puts one line into the queue; the caller holds the queue mutex and the
// console is open. Takes ownership of the text. A line already counted for its
// poster (an early line) is uncounted when it is dropped.
void enqueue_locked(t_object* x, t_symbol* name, long level, long flags, char* text, bool counted)
{
    QOR_DEBUG_ASSERT(g_queue_mutex.held_by_this_thread() && g_open);
    if (g_overflow || g_count >= CONSOLE_QUEUE_SIZE || !text) {
        g_overflow = true;
        std::free(text);
        if (counted)
            poster_remove(x);
        return;
    }
    if (!counted)
        poster_add(x);
    g_ring[g_write] = {x, name, level, flags, text};
    g_write = (g_write + 1) % CONSOLE_QUEUE_SIZE;
    ++g_count;
}

// Calls call(listener) for every listener, on copies, with no lock held.
template <typename Call>
void each_listener(Call&& call)
{
    if (g_listener_count.load(std::memory_order_acquire) == 0 || tl_in_listener)
        return;
    int slots[kMaxListeners];
    t_console_listener copies[kMaxListeners];
    unsigned removals[kMaxListeners];
    int n;
    {
        std::lock_guard<std::mutex> lock(g_listeners_mutex);
        n = g_listener_count.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i) {
            slots[i] = g_order[i];
            ListenerSlot& slot = g_slots[slots[i]];
            copies[i] = slot.listener;
            removals[i] = slot.removals.load(std::memory_order_relaxed);
            slot.busy.fetch_add(1, std::memory_order_relaxed);
            ++tl_inside[slots[i]];
        }
    }
    tl_in_listener = true;
    for (int i = 0; i < n; ++i) {
        ListenerSlot& slot = g_slots[slots[i]];
        // removed meanwhile (by an earlier listener on this thread, or by a
        // thread now waiting for our hold on it): not called any more
        if (slot.removals.load(std::memory_order_acquire) == removals[i])
            call(copies[i]);
        --tl_inside[slots[i]];
        if (slot.busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
            slot.busy.notify_all();
    }
    tl_in_listener = false;
}

// One post as standard output shows it when no console window exists:
// "name: " and the kind's mark before the text.
void echo_line(t_symbol* name, long level, const char* text)
{
    std::string line;
    if (name && name->s_name && name->s_name[0])
        line.append(std::strcmp(name->s_name, "jpatcher") == 0 ? "patcher" : name->s_name).append(": ");
    switch (level) {
    case 1: line.append("error: "); break;
    case 2: line.append("warning: "); break;
    case 3: line.append("bug: "); break;
    default: break;
    }
    line.append(text ? text : "").append("\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void notify_listeners(const t_console_line* line)
{
    each_listener([line](const t_console_listener& l) {
        if (l.line)
            l.line(l.ctx, line);
    });
}

// Which drain request a line just queued makes (the caller holds the queue
// mutex and the console is open): the system queue element while tracing is
// on, else a direct request at most once per interval, else the throttle clock
// once for the rest of the interval.
DrainRequest drain_request_locked(double now, double& delay)
{
    if (g_drain_sysqelem && trace_isenabled())
        return DrainRequest::system;
    if (now >= g_next_drain) {
        g_next_drain = now + kDrainInterval;
        return DrainRequest::now;
    }
    if (!g_clock_pending) {
        g_clock_pending = true;
        delay = g_next_drain - now;
        return DrainRequest::clock;
    }
    return DrainRequest::none;
}

// Made with no queue lock held (setting a clock or queue element may post).
void send_drain_request(DrainRequest request, double delay)
{
    if (request == DrainRequest::now)
        qelem_set(g_drain_qelem);
    else if (request == DrainRequest::clock)
        clock_fdelay(g_throttle_clock, delay);
    else if (request == DrainRequest::system)
        sysqelem_set(g_drain_sysqelem);
}

// Appends a line to the early list (the caller holds the queue mutex); takes
// the text over and sets it to null when kept. A name of null is asked of the
// poster when the line is replayed.
void early_add_locked(t_object* x, t_symbol* name, long level, long flags, char*& text)
{
    if (g_early_count >= CONSOLE_QUEUE_SIZE || !text) {
        g_early_overflow = true;
        return;
    }
    auto* node = static_cast<EarlyLine*>(std::malloc(sizeof(EarlyLine)));
    if (!node) {
        g_early_overflow = true;
        return;
    }
    *node = {nullptr, x, name, level, flags, text};
    text = nullptr;
    if (g_early_tail)
        g_early_tail->next = node;
    else
        g_early_head = node;
    g_early_tail = node;
    ++g_early_count;
    poster_add(x);
}

// Queues a line while the console is open, asking for a drain (queued but never
// asked for, a line would wait for the next post); else keeps it in the early
// list, after writing it to standard output when `echo` is set and early lines
// are echoed. Takes the text over. The drain throttle reads the scheduler's
// time only while the console is open: before start-up (and in programs that
// never start the kernel) a post must not make the scheduler.
void queue_line(t_object* x, t_symbol* name, long level, long flags, char* text, bool echo)
{
    bool open = false;
    {
        std::lock_guard lock(g_queue_mutex);
        open = g_open;
    }
    const double now = open ? qor_clock_gettime() : 0;
    DrainRequest request = DrainRequest::none;
    double delay = 0;
    {
        std::lock_guard lock(g_queue_mutex);
        if (g_open) {
            enqueue_locked(x, name, level, flags, text, false);
            text = nullptr;
            request = drain_request_locked(now, delay);
        } else {
            if (echo && g_early_echo)
                echo_line(name, level, text);
            early_add_locked(x, name, level, flags, text);
        }
    }
    std::free(text);
    send_drain_request(request, delay);
}

}  // namespace

QOR_INTERNAL QOR_CALLS_PLUGIN t_symbol* console_postername(t_object* x)
{
    if (!qor::is_object(x))
        return ps_;
    static t_symbol* const s_postname = QOR_CSYM(postname);
    t_symbol* name = nullptr;
    if (method m = zgetfn(x, s_postname))
        m(x, &name);
    if (name && name->s_name && name->s_name[0])
        return name;
    return object_classname(x);
}

QOR_API void object_poststring(t_object* x, long level, long flags, const char* text)
{
    if (!text)
        text = "";
    t_symbol* name = console_postername(x);

    t_console_line seen = {x, name, level, flags, nullptr};
    char* copy = copy_line_text(text);
    seen.text = copy ? copy : const_cast<char*>("");
    notify_listeners(&seen);

    queue_line(x, name, level, flags, copy, true);

    // the mirror shows the line as the console does: the poster's name first
    if (g_mirror.load(std::memory_order_relaxed)) {
        if (name && name->s_name && name->s_name[0])
            cpost("%s: %s\n", name->s_name, text);
        else
            cpost("%s\n", text);
    }
}

namespace {

void console_qfn(void*)
{
    console_drain();
}

// The throttle clock: the interval is over, drain now.
void console_tick(void*)
{
    jqorwindow_tick(nullptr);
}

}  // namespace

QOR_INTERNAL void console_open(void)
{
    if (!g_drain_qelem)
        g_drain_qelem = qelem_new(nullptr, qor::fn_cast<method>(console_qfn));
    if (!g_throttle_clock)
        g_throttle_clock = clock_new(nullptr, qor::fn_cast<method>(console_tick));
    if (!g_drain_sysqelem)
        g_drain_sysqelem = sysqelem_new(nullptr, qor::fn_cast<method>(console_qfn));
    auto* ring = static_cast<t_console_line*>(std::calloc(CONSOLE_QUEUE_SIZE, sizeof(t_console_line)));
    if (!ring)
        return;
    // Take the early lines in batches and name their posters outside the lock
    // (asking an object may post); open only once no early line is left, so
    // the replay keeps the order of posting.
    EarlyLine* taken_head = nullptr;
    EarlyLine* taken_tail = nullptr;
    bool overflow = false;
    for (;;) {
        EarlyLine* batch = nullptr;
        {
            std::lock_guard lock(g_queue_mutex);
            if (g_open) {
                std::free(ring);
                ring = nullptr;
                break;
            }
            overflow = overflow || g_early_overflow;
            g_early_overflow = false;
            if (!g_early_head) {
                g_ring = ring;
                g_read = g_write = g_count = 0;
                g_overflow = false;
                g_open = true;
                for (EarlyLine* e = taken_head; e;) {
                    EarlyLine* next = e->next;
                    enqueue_locked(e->object, e->name, e->level, e->flags, e->text, true);
                    std::free(e);
                    e = next;
                }
                taken_head = taken_tail = nullptr;
                if (overflow)
                    g_overflow = true;
                g_next_drain = 0;
                g_clock_pending = false;
                if (g_count > 0 || g_overflow)
                    qelem_set(g_drain_qelem);
                break;
            }
            batch = g_early_head;
            g_early_head = g_early_tail = nullptr;
            g_early_count = 0;
        }
        for (EarlyLine* e = batch; e; e = e->next)
            if (!e->name)
                e->name = console_postername(e->object);
        if (taken_tail)
            taken_tail->next = batch;
        else
            taken_head = batch;
        for (taken_tail = batch; taken_tail->next; taken_tail = taken_tail->next) {
        }
    }
    // Only when the console was opened concurrently: drop what was taken.
    if (taken_head) {
        std::lock_guard lock(g_queue_mutex);
        for (EarlyLine* e = taken_head; e; e = e->next)
            poster_remove(e->object);
    }
    while (taken_head) {
        EarlyLine* next = taken_head->next;
        std::free(taken_head->text);
        std::free(taken_head);
        taken_head = next;
    }
}

QOR_INTERNAL void console_close(void)
{
    std::lock_guard lock(g_queue_mutex);
    if (!g_open)
        return;
    for (long i = 0; i < g_count; ++i) {
        t_console_line& line = g_ring[(g_read + i) % CONSOLE_QUEUE_SIZE];
        poster_remove(line.object);
        std::free(line.text);
    }
    std::free(g_ring);
    g_ring = nullptr;
    g_read = g_write = g_count = 0;
    g_overflow = false;
    g_open = false;
    g_next_drain = 0;
    g_clock_pending = false;
    qelem_unset(g_drain_qelem);
    sysqelem_unset(g_drain_sysqelem);
    qor::sched::clock_unset_live(g_throttle_clock);
}

QOR_INTERNAL long console_isopen(void)
{
    std::lock_guard lock(g_queue_mutex);
    return g_open ? 1 : 0;
}

namespace {

// Takes up to `max` of the oldest queued lines, in order, in one locked step;
// returns how many. With `end_of_run`, finding the queue empty also clears the
// clock-pending mark in that same step. The overflow notice follows the line
// that emptied the queue, posted once the mutex is released.
long take_lines(t_console_line* out, long max, bool end_of_run)
{
    if (!out || max <= 0)
        return 0;
    t_object* notice_object = nullptr;
    bool notice = false;
    long taken = 0;
    {
        std::lock_guard lock(g_queue_mutex);
        if (!g_open || g_count == 0) {
            if (end_of_run)
                g_clock_pending = false;
            return 0;
        }
        while (taken < max && g_count > 0) {
            t_console_line& line = out[taken++];
            line = g_ring[g_read];
            g_ring[g_read] = {};
            poster_remove(line.object);
            if (!qor::is_object(line.object))
                line.object = nullptr;
            g_read = (g_read + 1) % CONSOLE_QUEUE_SIZE;
            --g_count;
        }
        if (g_count == 0 && g_overflow) {
            g_overflow = false;
            notice = true;
            notice_object = out[taken - 1].object;
        }
    }
    if (notice)
        object_error_obtrusive(notice_object, kOverflowNotice, static_cast<long>(CONSOLE_QUEUE_SIZE));
    return taken;
}

}  // namespace

QOR_INTERNAL long console_dequeue(t_console_line* out)
{
    return take_lines(out, 1, false) == 1 ? 0 : -1;
}

QOR_INTERNAL void console_forgetobject(t_object* x)
{
    if (!x || g_poster_count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard lock(g_queue_mutex);
    if (!g_posters || g_posters->erase(x) == 0)
        return;   // no queued line names it
    g_poster_count.store(g_posters->size(), std::memory_order_release);
    if (g_open) {
        for (long i = 0; i < g_count; ++i) {
            t_console_line& line = g_ring[(g_read + i) % CONSOLE_QUEUE_SIZE];
            if (line.object == x)
                line.object = nullptr;
        }
    }
    for (EarlyLine* e = g_early_head; e; e = e->next)
        if (e->object == x)
            e->object = nullptr;
}

QOR_INTERNAL void console_line_release(t_console_line* line)
{
    if (!line)
        return;
    std::free(line->text);
    line->text = nullptr;
}

QOR_INTERNAL long console_queuecount(void)
{
    std::lock_guard lock(g_queue_mutex);
    return g_open ? g_count : g_early_count;
}

QOR_INTERNAL void console_addlistener(const t_console_listener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::mutex> lock(g_listeners_mutex);
    int n = g_listener_count.load(std::memory_order_relaxed);
    for (int i = 0; i < kMaxListeners; ++i) {
        ListenerSlot& slot = g_slots[i];
        // a slot whose last calls are still running is not reused yet
        if (slot.used || slot.busy.load(std::memory_order_acquire) != 0)
            continue;
        slot.listener = *listener;
        slot.used = true;
        g_order[n] = i;
        g_listener_count.store(n + 1, std::memory_order_release);
        return;
    }
}

QOR_INTERNAL void console_removelistener(const t_console_listener* listener)
{
    if (!listener)
        return;
    int found = -1;
    {
        std::lock_guard<std::mutex> lock(g_listeners_mutex);
        int n = g_listener_count.load(std::memory_order_relaxed);
        for (int i = 0; i < n && found < 0; ++i) {
            const t_console_listener& l = g_slots[g_order[i]].listener;
            if (l.line == listener->line && l.show == listener->show && l.ctx == listener->ctx) {
                found = g_order[i];
                g_slots[found].used = false;
                g_slots[found].removals.fetch_add(1, std::memory_order_release);
                for (int j = i; j + 1 < n; ++j)
                    g_order[j] = g_order[j + 1];
                g_listener_count.store(n - 1, std::memory_order_release);
            }
        }
    }
    if (found < 0)
        return;
    // Wait for calls of it on other threads; calls this thread is inside (a
    // listener removing itself) end after we return.
    std::atomic<int>& busy = g_slots[found].busy;
    for (int v = busy.load(std::memory_order_acquire); v > tl_inside[found]; v = busy.load(std::memory_order_acquire))
        busy.wait(v, std::memory_order_acquire);
}

QOR_INTERNAL void console_requestshow(void)
{
    each_listener([](const t_console_listener& l) {
        if (l.show)
            l.show(l.ctx);
    });
}

QOR_INTERNAL void console_setmirror(long on) { g_mirror.store(on ? 1 : 0); }
QOR_INTERNAL long console_getmirror(void) { return g_mirror.load(); }
QOR_INTERNAL void console_setshowatstartup(long on) { g_show_at_startup.store(on ? 1 : 0); }
QOR_INTERNAL long console_getshowatstartup(void) { return g_show_at_startup.load(); }

// --- the drain: queued lines into rows ---------------------------------------

namespace {

// Standard output as a receiver: one line per row. The newest row is held
// until the next row starts or the run ends, so text appended to it joins its
// line; text appended to a row already written goes out as a line of its own
// under the same name.
struct StdoutRows {
    std::string held;          // the newest row's line, not yet written
    std::string last_prefix;   // "name: " and level mark of the newest row
    uintptr_t newest = 0;      // its handle (handles count up from 1)
    bool holding = false;
};
StdoutRows g_stdout_rows;

const char* level_mark(long level)
{
    switch (level) {
    case 1: return "error: ";
    case 2: return "warning: ";
    case 3: return "bug: ";
    default: return "";
    }
}

void stdout_write(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void* stdout_addrow(void* ctx, t_object*, t_symbol* name, const char* text, long level)
{
    auto* rows = static_cast<StdoutRows*>(ctx);
    if (rows->holding)
        stdout_write(rows->held);
    rows->last_prefix.clear();
    if (name && name->s_name && name->s_name[0])
        rows->last_prefix.append(name->s_name).append(": ");
    rows->last_prefix.append(level_mark(level));
    rows->held = rows->last_prefix + text;
    rows->holding = true;
    return reinterpret_cast<void*>(++rows->newest);
}

void stdout_appendtorow(void* ctx, void* row, const char* text)
{
    auto* rows = static_cast<StdoutRows*>(ctx);
    if (reinterpret_cast<uintptr_t>(row) != rows->newest) {
        stdout_write(text);
    } else if (rows->holding) {
        rows->held.append(" ").append(text);
    } else {
        stdout_write(rows->last_prefix + text);
    }
}

void stdout_flushrows(void* ctx, long force)
{
    auto* rows = static_cast<StdoutRows*>(ctx);
    if (!force)
        return;
    if (rows->holding)
        stdout_write(rows->held);
    rows->holding = false;
    rows->held.clear();
    std::fflush(stdout);
}

const t_console_receiver k_stdout_receiver = {stdout_addrow, stdout_appendtorow, stdout_flushrows, &g_stdout_rows,
                                              nullptr};

// The drain's line being assembled and the receiver it goes to (main thread).
constexpr size_t kLineBufferSize = 2050;   // at most 2049 characters of text
struct DrainState {
    t_console_receiver receiver = k_stdout_receiver;
    char buffer[kLineBufferSize] = {};
    size_t length = 0;
    void* pending_row = nullptr;   // the row that continuation text joins
    t_object* poster = nullptr;    // who wrote the text in the buffer
    t_symbol* name = nullptr;
    long level = 0;
};
DrainState g_drain;

void buffer_append(const char* text)
{
    size_t room = kLineBufferSize - 1 - g_drain.length;
    size_t n = std::min(std::strlen(text), room);
    std::memcpy(g_drain.buffer + g_drain.length, text, n);
    g_drain.length += n;
    g_drain.buffer[g_drain.length] = '\0';
}

t_symbol* row_name(t_symbol* name)
{
    static t_symbol* const s_jpatcher = QOR_CSYM(jpatcher);
    static t_symbol* const s_patcher = QOR_CSYM(patcher);
    if (!name)
        return ps_;
    return name == s_jpatcher ? s_patcher : name;
}

void* add_row(t_object* x, t_symbol* name, const char* text, long level)
{
    return g_drain.receiver.addrow(g_drain.receiver.ctx, x, row_name(name), text, level);
}

// A whole line becomes a row; a receiver that takes texts over gets the
// line's own (owned: from the queue, else a buffer of the caller's).
void* add_line_row(t_console_line& line, bool owned)
{
    if (!owned || !g_drain.receiver.takerow)
        return add_row(line.object, line.name, line.text, line.level);
    char* text = line.text;
    line.text = nullptr;
    return g_drain.receiver.takerow(g_drain.receiver.ctx, line.object, row_name(line.name), text, line.level);
}

void forget_poster()
{
    g_drain.poster = nullptr;
    g_drain.name = ps_;
    g_drain.level = 0;
}

// A new row starts: the buffered text goes out first.
void put_out_buffer()
{
    if (g_drain.length > 0) {
        if (g_drain.pending_row)
            g_drain.receiver.appendtorow(g_drain.receiver.ctx, g_drain.pending_row, g_drain.buffer);
        else
            add_row(g_drain.poster, g_drain.name, g_drain.buffer, g_drain.level);
        g_drain.length = 0;
        g_drain.buffer[0] = '\0';
    }
    g_drain.pending_row = nullptr;
    forget_poster();
}

// Takes one queued line into rows; with owned, its text is the queue's copy,
// which a row may take over (the line's text is then null).
void drain_line(t_console_line& line, bool owned)
{
    const long f = line.flags;
    // A whole line (what every posting call sends) that fits the line buffer
    // becomes its row directly, without passing through the buffer.
    if ((f & POSTFLAG_LINE) == POSTFLAG_LINE && line.text) {
        put_out_buffer();
        g_drain.poster = line.object;
        g_drain.name = line.name;
        g_drain.level = line.level;
        size_t length = std::strlen(line.text);
        if (length == 0)
            return;
        if (length < kLineBufferSize) {
            g_drain.pending_row = add_line_row(line, owned);
            return;
        }
    }
    if ((f & POSTFLAG_NEWROW) || ((f & POSTFLAG_NEWPOSTER) && line.object != g_drain.poster))
        put_out_buffer();
    if (f & POSTFLAG_TEXT) {
        if (g_drain.length > 0)
            buffer_append(" ");
        buffer_append(line.text ? line.text : "");
        g_drain.poster = line.object;
        g_drain.level = line.level;
        g_drain.name = line.name;
    }
    if ((f & POSTFLAG_ENDROW) && g_drain.length > 0) {
        if (g_drain.pending_row)
            g_drain.receiver.appendtorow(g_drain.receiver.ctx, g_drain.pending_row, g_drain.buffer);
        else
            g_drain.pending_row = add_row(g_drain.poster, g_drain.name, g_drain.buffer, g_drain.level);
        g_drain.length = 0;
        g_drain.buffer[0] = '\0';
    }
}

}  // namespace

QOR_INTERNAL long console_drain(void)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    constexpr long kBatch = 64;   // lines taken per locked step
    t_console_line lines[kBatch];
    long taken = 0;
    for (;;) {
        if (taken >= CONSOLE_QUEUE_SIZE) {   // yield to the main loop; the rest waits for the next run
            g_drain.receiver.flushrows(g_drain.receiver.ctx, 1);
            qelem_set(g_drain_qelem);
            return taken;
        }
        long n = take_lines(lines, std::min(kBatch, CONSOLE_QUEUE_SIZE - taken), true);
        if (n == 0)
            break;
        taken += n;
        for (long i = 0; i < n; ++i) {
            drain_line(lines[i], true);
            console_line_release(&lines[i]);
        }
    }
    g_drain.receiver.flushrows(g_drain.receiver.ctx, 1);
    return taken;
}

QOR_INTERNAL void console_setreceiver(const t_console_receiver* receiver)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    // what the old receiver holds goes out there; its rows are not ours to append to
    g_drain.receiver.flushrows(g_drain.receiver.ctx, 1);
    g_drain.pending_row = nullptr;
    g_drain.receiver = (receiver && receiver->addrow && receiver->appendtorow && receiver->flushrows)
                           ? *receiver
                           : k_stdout_receiver;
    if (!console_isopen())
        console_open();
}

QOR_INTERNAL void console_setearlyecho(long on)
{
    std::lock_guard lock(g_queue_mutex);
    if (on && !g_early_echo && !g_open)
        for (EarlyLine* e = g_early_head; e; e = e->next)   // the lines posted so far, once
            echo_line(e->name, e->level, e->text);
    g_early_echo = on != 0;
}

QOR_INTERNAL void console_finish(void)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    {
        // early lines already on standard output are not written again
        std::lock_guard lock(g_queue_mutex);
        if (g_early_echo && !g_open) {
            while (EarlyLine* e = g_early_head) {
                g_early_head = e->next;
                poster_remove(e->object);
                std::free(e->text);
                std::free(e);
            }
            g_early_tail = nullptr;
            g_early_count = 0;
            g_early_overflow = false;
        }
        g_early_echo = false;
    }
    if (!console_isopen())
        console_open();   // replays the early lines
    while (console_drain() > 0) {
    }
    // Close, taking what other threads queued since the last run with the
    // ring, so no line is dropped; later posts wait in the early list.
    t_console_line* ring = nullptr;
    long read = 0, count = 0;
    bool overflow = false;
    {
        std::lock_guard lock(g_queue_mutex);
        if (g_open) {
            ring = g_ring;
            read = g_read;
            count = g_count;
            overflow = g_overflow;
            for (long i = 0; i < count; ++i) {
                t_console_line& line = ring[(read + i) % CONSOLE_QUEUE_SIZE];
                poster_remove(line.object);
                if (!qor::is_object(line.object))
                    line.object = nullptr;
            }
            g_ring = nullptr;
            g_read = g_write = g_count = 0;
            g_overflow = false;
            g_open = false;
            g_next_drain = 0;
            g_clock_pending = false;
        }
    }
    qelem_unset(g_drain_qelem);
    sysqelem_unset(g_drain_sysqelem);
    qor::sched::clock_unset_live(g_throttle_clock);
    for (long i = 0; i < count; ++i) {
        t_console_line& line = ring[(read + i) % CONSOLE_QUEUE_SIZE];
        drain_line(line, true);
        console_line_release(&line);
    }
    std::free(ring);
    if (overflow) {
        char notice[256];
        std::snprintf(notice, sizeof notice, kOverflowNotice, static_cast<long>(CONSOLE_QUEUE_SIZE));
        t_console_line line = {nullptr, ps_, 1, POSTFLAG_LINE, notice};
        drain_line(line, false);
    }
    put_out_buffer();   // text that never saw its end of line
    g_drain.receiver.flushrows(g_drain.receiver.ctx, 1);
}

// --- the queue under the console's own names ---------------------------------
// There is one console, so the console argument names nothing more: these are
// the queue's two ends, its drain and throttle clock, and the early list.

QOR_INTERNAL void jqorwindow_enqueue(t_object*, t_object* x, t_symbol* name, long kind, long flags, const char* text)
{
    char* copy = copy_line_text(text ? text : "");
    if (!name)
        name = ps_;
    queue_line(x, name, kind, flags, copy, false);
}

QOR_INTERNAL long jqorwindow_dequeue(t_object*, t_object** object, t_symbol** name, long* kind, long* flags,
                                     char** text)
{
    t_console_line line;
    if (console_dequeue(&line) != 0)
        return -1;
    char* copy = nullptr;
    if (text) {
        const size_t size = std::strlen(line.text) + 1;
        copy = sysmem_newptr(static_cast<t_ptr_int>(size));
        if (copy)
            std::memcpy(copy, line.text, size);
    }
    console_line_release(&line);
    if (object)
        *object = line.object;
    if (name)
        *name = line.name;
    if (kind)
        *kind = line.level;
    if (flags)
        *flags = line.flags;
    if (text)
        *text = copy;
    return 0;
}

QOR_INTERNAL void jqorwindow_qfn(t_object*)
{
    console_drain();
}

QOR_INTERNAL void jqorwindow_tick(t_object*)
{
    const double now = qor_clock_gettime();
    {
        std::lock_guard lock(g_queue_mutex);
        g_next_drain = now + kDrainInterval;
    }
    qelem_set(g_drain_qelem);
}

QOR_INTERNAL void prepost_new(t_object* x, long kind, long flags, const char* text)
{
    char* copy = copy_line_text(text ? text : "");
    {
        std::lock_guard lock(g_queue_mutex);
        early_add_locked(x, nullptr, kind, flags, copy);
    }
    std::free(copy);
}

QOR_INTERNAL void prepost_empty(void)
{
    if (!console_isopen())
        return;   // opening the console replays them
    EarlyLine* batch = nullptr;
    bool overflow = false;
    {
        std::lock_guard lock(g_queue_mutex);
        batch = g_early_head;
        g_early_head = g_early_tail = nullptr;
        g_early_count = 0;
        overflow = g_early_overflow;
        g_early_overflow = false;
    }
    if (!batch && !overflow)
        return;
    // names are asked outside the lock: asking an object may post
    for (EarlyLine* e = batch; e; e = e->next)
        if (!e->name)
            e->name = console_postername(e->object);
    {
        std::lock_guard lock(g_queue_mutex);
        for (EarlyLine* e = batch; e;) {
            EarlyLine* next = e->next;
            if (g_open) {
                enqueue_locked(e->object, e->name, e->level, e->flags, e->text, true);
            } else {
                poster_remove(e->object);
                std::free(e->text);
            }
            std::free(e);
            e = next;
        }
        // lines the early list had no room for: the queue's notice tells of them
        if (overflow && g_open)
            g_overflow = true;
    }
    qelem_set(g_drain_qelem);
}
