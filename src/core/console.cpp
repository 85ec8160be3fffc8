// The console's post queue and its early lines.
//
// Any thread posts (object_poststring); the console window takes lines on the
// main thread (console_dequeue). One plain mutex guards the queue, its overflow
// flag and the list of early lines; it is held only while one line is copied
// in or out, never while posting, so the overflow notice is posted after it is
// released. Listeners have their own mutex and run on the posting thread.
#include "core/console.h"
#include "core/prelude.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <mutex>

#include "core/internal_linkage.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "system/syslog.h"
#include "core/debug_check.h"
#include "core/plugin_call.h"

namespace {

// A line waiting before the console exists.
struct EarlyLine {
    EarlyLine* next;
    t_object* object;
    t_symbol* name;   // set when the console opens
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

void poster_add(const t_object* x)
{
    if (!x)
        return;
    if (!g_posters)
        g_posters = new std::unordered_map<const t_object*, long>();
    ++(*g_posters)[x];
}

void poster_remove(const t_object* x)
{
    if (!x || !g_posters)
        return;
    auto it = g_posters->find(x);
    if (it != g_posters->end() && --it->second <= 0)
        g_posters->erase(it);
}

std::atomic<long> g_mirror{0};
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
    char* copy = static_cast<char*>(std::calloc(len + 1, 1));
    if (copy && len)
        std::memcpy(copy, text, len);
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

void notify_listeners(const t_console_line* line)
{
    each_listener([line](const t_console_listener& l) {
        if (l.line)
            l.line(l.ctx, line);
    });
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

    {
        std::lock_guard lock(g_queue_mutex);
        if (g_open) {
            enqueue_locked(x, name, level, flags, copy, false);
            copy = nullptr;
        } else if (g_early_count >= CONSOLE_QUEUE_SIZE || !copy) {
            g_early_overflow = true;
        } else {
            auto* node = static_cast<EarlyLine*>(std::malloc(sizeof(EarlyLine)));
            if (node) {
                *node = {nullptr, x, nullptr, level, flags, copy};
                copy = nullptr;
                if (g_early_tail)
                    g_early_tail->next = node;
                else
                    g_early_head = node;
                g_early_tail = node;
                ++g_early_count;
                poster_add(x);
            } else {
                g_early_overflow = true;
            }
        }
    }
    std::free(copy);

    // the mirror shows the line as the console does: the poster's name first
    if (g_mirror.load(std::memory_order_relaxed)) {
        if (name && name->s_name && name->s_name[0])
            cpost("%s: %s\n", name->s_name, text);
        else
            cpost("%s\n", text);
    }
}

QOR_INTERNAL void console_open(void)
{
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
                break;
            }
            batch = g_early_head;
            g_early_head = g_early_tail = nullptr;
            g_early_count = 0;
        }
        for (EarlyLine* e = batch; e; e = e->next)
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
}

QOR_INTERNAL long console_isopen(void)
{
    std::lock_guard lock(g_queue_mutex);
    return g_open ? 1 : 0;
}

QOR_INTERNAL long console_dequeue(t_console_line* out)
{
    if (!out)
        return -1;
    t_object* notice_object = nullptr;
    bool notice = false;
    {
        std::lock_guard lock(g_queue_mutex);
        if (!g_open || g_count == 0)
            return -1;
        *out = g_ring[g_read];
        g_ring[g_read] = {};
        poster_remove(out->object);
        if (!qor::is_object(out->object))
            out->object = nullptr;
        g_read = (g_read + 1) % CONSOLE_QUEUE_SIZE;
        --g_count;
        if (g_count == 0 && g_overflow) {
            g_overflow = false;
            notice = true;
            notice_object = out->object;
        }
    }
    if (notice)
        object_error_obtrusive(notice_object, kOverflowNotice, static_cast<long>(CONSOLE_QUEUE_SIZE));
    return 0;
}

QOR_INTERNAL void console_forgetobject(t_object* x)
{
    if (!x)
        return;
    std::lock_guard lock(g_queue_mutex);
    if (!g_posters || g_posters->erase(x) == 0)
        return;   // no queued line names it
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
