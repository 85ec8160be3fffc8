// The console's post queue: early lines, line ends, the queue limit and its
// overflow notice, freed posters and the mirror switch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/console.h"
#include "core/sched/sched_internal.h"
#include "timing/systimer.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

using qortest::ConsoleCapture;

struct Poster {
    t_object ob;
};

void* poster_new() { return nullptr; }

t_class* poster_class()
{
    static t_class* c = [] {
        t_class* k = class_new("consoletest_poster", as_method(poster_new), nullptr, sizeof(Poster), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

std::vector<t_console_line> drain()
{
    std::vector<t_console_line> out;
    t_console_line line;
    while (console_dequeue(&line) == 0)
        out.push_back(line);
    return out;
}

std::vector<std::string> drain_texts()
{
    std::vector<std::string> texts;
    for (t_console_line& l : drain()) {
        texts.emplace_back(l.text);
        console_line_release(&l);
    }
    return texts;
}

// Each test starts with an open, empty console and leaves it closed.
class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_open();
        drain_texts();
    }
    void TearDown() override { console_close(); }
};

TEST_F(Console, TrailingLineEndIsDroppedOnce)
{
    const struct {
        const char* posted;
        const char* queued;
    } cases[] = {
        {"one line\n", "one line"},
        {"two ends\n\n", "two ends\n"},
        {"inner\nline", "inner\nline"},
        {"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_LINE, c.posted);
        EXPECT_EQ(drain_texts(), std::vector<std::string>{c.queued}) << c.posted;
    }
}

TEST_F(Console, EarlyLinesAreReplayedInOrderWhenTheConsoleOpens)
{
    console_close();
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    post("early one");
    object_warn(&x->ob, "early two");
    EXPECT_EQ(console_dequeue(nullptr), -1);   // nothing is taken while the console does not exist
    console_open();
    post("after open");
    auto lines = drain();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_STREQ(lines[0].text, "early one");
    EXPECT_STREQ(lines[1].text, "early two");
    EXPECT_EQ(lines[1].object, &x->ob);
    EXPECT_EQ(lines[1].level, POSTLEVEL_WARN);
    EXPECT_EQ(lines[1].name, gensym("consoletest_poster"));
    EXPECT_STREQ(lines[2].text, "after open");
    for (auto& l : lines)
        console_line_release(&l);
    object_free(x);
}

TEST_F(Console, FloodKeepsTheFirstLinesThenOneNotice)
{
    for (int i = 0; i < CONSOLE_QUEUE_SIZE + 1; ++i)
        post("line %d", i);
    EXPECT_EQ(console_queuecount(), CONSOLE_QUEUE_SIZE);
    post("still dropped");   // dropped until the queue has been drained empty

    ConsoleCapture capture;
    auto texts = drain_texts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(CONSOLE_QUEUE_SIZE) + 1);
    EXPECT_EQ(texts.front(), "line 0");
    EXPECT_EQ(texts[CONSOLE_QUEUE_SIZE - 1], "line 9999");
    const std::string notice =
        "Too many lines (more than 10000) were posted to the Qor Window at once; output truncated.";
    EXPECT_EQ(texts.back(), notice);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, notice));

    post("accepted again");
    EXPECT_EQ(drain_texts(), std::vector<std::string>{"accepted again"});
}

TEST_F(Console, EarlyFloodKeepsTheFirstLinesThenOneNotice)
{
    console_close();
    for (int i = 0; i < CONSOLE_QUEUE_SIZE + 50; ++i)
        post("early %d", i);
    console_open();
    auto texts = drain_texts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(CONSOLE_QUEUE_SIZE) + 1);
    EXPECT_EQ(texts.front(), "early 0");
    EXPECT_EQ(texts[CONSOLE_QUEUE_SIZE - 1], "early 9999");
    EXPECT_NE(texts.back().find("Too many lines"), std::string::npos);
}

TEST_F(Console, FreedPosterComesBackWithoutItsObject)
{
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    object_post(&x->ob, "from a poster about to go");
    object_free(x);   // teardown forgets the poster
    auto lines = drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].object, nullptr);
    EXPECT_EQ(lines[0].name, gensym("consoletest_poster"));   // the name from posting time stays
    console_line_release(&lines[0]);
}

TEST_F(Console, PosterIsForgottenInEveryPlaceALineWaits)
{
    // a line already taken does not hide a later one; an early line is forgotten
    // before the console opens; a poster with several lines loses all of them
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    object_post(&x->ob, "taken");
    auto first = drain();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].object, &x->ob);
    console_line_release(&first[0]);
    object_post(&x->ob, "waiting 1");
    console_close();
    object_post(&x->ob, "early");
    object_free(x);
    console_open();
    auto lines = drain();
    ASSERT_EQ(lines.size(), 1u);   // closing dropped "waiting 1"
    EXPECT_EQ(lines[0].object, nullptr);
    console_line_release(&lines[0]);

    Poster* y = static_cast<Poster*>(object_alloc(poster_class()));
    object_post(&y->ob, "one");
    object_post(&y->ob, "two");
    object_free(y);
    for (auto& line : drain()) {
        EXPECT_EQ(line.object, nullptr);
        console_line_release(&line);
    }
}

TEST_F(Console, MirrorWritesEachLineToTheSystemLogOnce)
{
    ConsoleCapture capture;
    console_setmirror(1);
    object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_LINE, "mirrored %d");
    console_setmirror(0);
    object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_LINE, "quiet");
    EXPECT_EQ(capture.syslog(), std::vector<std::string>{"mirrored %d\n"});
    EXPECT_EQ(drain_texts(), (std::vector<std::string>{"mirrored %d", "quiet"}));
}

TEST_F(Console, ClosingSendsLaterLinesToTheEarlyList)
{
    post("queued then dropped");
    console_close();
    post("kept for later");
    console_open();
    EXPECT_EQ(drain_texts(), std::vector<std::string>{"kept for later"});
}

// Listeners run with no console lock held: one may post (its line is queued but
// reaches no listener again), remove itself, or remove a listener after it.
struct EchoListener {
    t_console_listener l;
    int calls = 0;
    bool remove_self = false;
    const t_console_listener* remove_other = nullptr;
    static void line(void* ctx, const t_console_line* line)
    {
        auto* self = static_cast<EchoListener*>(ctx);
        ++self->calls;
        post("echo of %s", line->text);
        if (self->remove_self)
            console_removelistener(&self->l);
        if (self->remove_other)
            console_removelistener(self->remove_other);
    }
    static void show(void* ctx)
    {
        ++static_cast<EchoListener*>(ctx)->calls;
        console_requestshow();   // asking again from inside reaches no listener
    }
    EchoListener() : l{&EchoListener::line, &EchoListener::show, this} {}
};

TEST_F(Console, ListenersMayPostAndRemoveListeners)
{
    ConsoleCapture capture;
    EchoListener echo;
    console_addlistener(&echo.l);
    post("first");
    EXPECT_EQ(echo.calls, 1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "first"), 1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "echo of"), 0u) << "a listener's own line notifies nobody";
    // listeners hear a line before it is queued, so the echo is queued first
    EXPECT_EQ(drain_texts(), (std::vector<std::string>{"echo of first", "first"}));

    console_requestshow();
    EXPECT_EQ(echo.calls, 2);
    EXPECT_EQ(capture.showRequests(), 1);

    echo.remove_self = true;
    post("second");
    post("third");
    EXPECT_EQ(echo.calls, 3) << "called for the line during which it removed itself, then never";
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "third"), 1u);

    // a listener removing one added after it: that one misses the line
    EchoListener first;
    EchoListener later;
    first.remove_other = &later.l;
    console_addlistener(&first.l);
    console_addlistener(&later.l);
    post("fourth");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(later.calls, 0);
    console_removelistener(&first.l);
    drain_texts();
}

// --- the drain: queued lines into rows --------------------------------------

// A receiver that keeps its rows, as a console window's viewer would.
struct Rows {
    struct Row {
        t_object* object;
        std::string name;
        std::string text;
        long level;
    };
    std::vector<Row> rows;
    long forced_flushes = 0;

    t_console_receiver receiver()
    {
        return {[](void* ctx, t_object* x, t_symbol* name, const char* text, long level) -> void* {
                    auto* self = static_cast<Rows*>(ctx);
                    self->rows.push_back({x, name->s_name, text, level});
                    return reinterpret_cast<void*>(self->rows.size());   // handle: index + 1
                },
                [](void* ctx, void* row, const char* text) {
                    auto& r = static_cast<Rows*>(ctx)->rows.at(reinterpret_cast<size_t>(row) - 1);
                    r.text += " ";
                    r.text += text;
                },
                [](void* ctx, long force) { static_cast<Rows*>(ctx)->forced_flushes += force ? 1 : 0; }, this};
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Row& r : rows)
            out.push_back(r.text);
        return out;
    }
};

// Each test starts with the console closed and no receiver; it registers its
// own, and leaves the console closed with standard output as the receiver.
class ConsoleDrain : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_open();
        drain_texts();
        console_close();
    }
    void TearDown() override
    {
        console_finish();
        console_setreceiver(nullptr);
        console_close();
    }
    Rows rows;
};

TEST_F(ConsoleDrain, EarlyLinesReplayIntoTheReceiverWhenItRegisters)
{
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    post("before one");
    object_error(&x->ob, "before two");
    EXPECT_TRUE(rows.rows.empty());
    t_console_receiver r = rows.receiver();
    console_setreceiver(&r);
    post("after");
    console_drain();
    ASSERT_EQ(rows.texts(), (std::vector<std::string>{"before one", "before two", "after"}));
    EXPECT_EQ(rows.rows[1].object, &x->ob);
    EXPECT_EQ(rows.rows[1].name, "consoletest_poster");
    EXPECT_EQ(rows.rows[1].level, POSTLEVEL_ERROR);
    EXPECT_GE(rows.forced_flushes, 1);
    object_free(x);
}

// How display flags assemble rows: each post a row, text joined to the pending
// row, a new row for another poster, no row for empty text, cut long text.
TEST_F(ConsoleDrain, FlagsAssembleRows)
{
    Poster* a = static_cast<Poster*>(object_alloc(poster_class()));
    Poster* b = static_cast<Poster*>(object_alloc(poster_class()));
    struct Post {
        t_object* x;
        long flags;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Post> posts;
        std::vector<std::string> rows;
    };
    const std::string long_text(3000, 'z');
    const std::vector<Case> cases = {
        {"each line a row", {{nullptr, 7, "one"}, {nullptr, 7, "two"}}, {"one", "two"}},
        {"text then end joins", {{nullptr, 2, "half"}, {nullptr, 6, "whole"}}, {"half whole"}},
        {"text without the text flag is not shown", {{nullptr, 7, "shown"}, {nullptr, 5, "hidden"}}, {"shown"}},
        {"continuation appends to the row", {{&a->ob, 7, "row"}, {&a->ob, 6, "more"}}, {"row more"}},
        {"another poster starts a row", {{&a->ob, 7, "a"}, {&b->ob, 14, "b"}}, {"a", "b"}},
        {"the same poster continues", {{&a->ob, 7, "a"}, {&a->ob, 14, "again"}}, {"a again"}},
        {"empty text adds no row", {{nullptr, 7, ""}, {nullptr, 7, "\n"}}, {}},
        {"the line buffer holds 2049 characters", {{nullptr, 7, long_text}}, {std::string(2049, 'z')}},
    };
    t_console_receiver r = rows.receiver();
    console_setreceiver(&r);
    for (const Case& c : cases) {
        rows.rows.clear();
        for (const Post& p : c.posts)
            object_poststring(p.x, POSTLEVEL_POST, p.flags, p.text.c_str());
        console_drain();
        object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_NEWROW, "");   // ends any pending row
        console_drain();
        EXPECT_EQ(rows.texts(), c.rows) << c.name;
    }
    object_free(a);
    object_free(b);
}

// A receiver that takes texts over gets each whole queued line's own text
// (it frees it); text assembled from pieces still comes through addrow, and
// continuations still join the row taken.
TEST_F(ConsoleDrain, WholeLinesHandTheirTextToAReceiverThatTakesIt)
{
    struct Taking {
        Rows rows;
        std::vector<bool> taken;
    } taking;
    t_console_receiver r = taking.rows.receiver();
    r.ctx = &taking;
    r.addrow = [](void* ctx, t_object* x, t_symbol* name, const char* text, long level) -> void* {
        auto* self = static_cast<Taking*>(ctx);
        self->rows.rows.push_back({x, name->s_name, text, level});
        self->taken.push_back(false);
        return reinterpret_cast<void*>(self->rows.rows.size());
    };
    r.appendtorow = [](void* ctx, void* row, const char* text) {
        auto& row_ = static_cast<Taking*>(ctx)->rows.rows.at(reinterpret_cast<size_t>(row) - 1);
        row_.text += " ";
        row_.text += text;
    };
    r.flushrows = [](void*, long) {};
    r.takerow = [](void* ctx, t_object* x, t_symbol* name, char* text, long level) -> void* {
        auto* self = static_cast<Taking*>(ctx);
        self->rows.rows.push_back({x, name->s_name, text, level});
        self->taken.push_back(true);
        std::free(text);   // ours now
        return reinterpret_cast<void*>(self->rows.rows.size());
    };
    console_setreceiver(&r);
    post("whole");
    object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_NEWROW | POSTFLAG_TEXT, "in");
    object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_TEXT | POSTFLAG_ENDROW, "pieces");
    object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_LINE, "taken");
    object_poststring(nullptr, POSTLEVEL_POST, POSTFLAG_TEXT | POSTFLAG_ENDROW, "and more");
    console_drain();
    EXPECT_EQ(taking.rows.texts(), (std::vector<std::string>{"whole", "in pieces", "taken and more"}));
    EXPECT_EQ(taking.taken, (std::vector<bool>{true, false, true}));
}

// A post asks for a drain at most once per 200 ms of scheduler time; between
// requests the throttle clock drains once for the rest of the interval, and a
// post after a drain emptied the queue is never left waiting for another post.
TEST_F(ConsoleDrain, DrainIsRequestedAtMostOncePer200ms)
{
    const double base = systimer_currenttime() + 200000;
    scheduler_settime(nullptr, base);
    t_console_receiver r = rows.receiver();
    console_setreceiver(&r);
    sched_dequeue();
    rows.rows.clear();
    post("first");
    sched_dequeue();
    EXPECT_EQ(rows.texts(), std::vector<std::string>{"first"}) << "the first post drains at once";
    post("second");
    post("third");
    sched_dequeue();
    EXPECT_EQ(rows.rows.size(), 1u) << "within the interval the posts wait for the clock";
    sched_takepoll(1, base + 200);
    sched_dequeue();
    EXPECT_EQ(rows.texts(), (std::vector<std::string>{"first", "second", "third"}));
    post("fourth");   // within the next interval, after the drain emptied the queue
    sched_dequeue();
    EXPECT_EQ(rows.rows.size(), 3u);
    sched_takepoll(1, base + 400);
    sched_dequeue();
    EXPECT_EQ(rows.texts(), (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// Standard output as the receiver: "name: text", levels other than post marked.
TEST_F(ConsoleDrain, StandardOutputShowsOneLinePerRow)
{
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    std::fflush(stdout);
    char path[] = "/tmp/qor_stdout_XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    console_setreceiver(nullptr);
    post("plain");
    object_post(&x->ob, "posted");
    object_error(&x->ob, "failed");
    object_warn(nullptr, "careful");
    object_bug(&x->ob, "odd");
    object_poststring(&x->ob, POSTLEVEL_POST, POSTFLAG_LINE, "joined");
    object_poststring(&x->ob, POSTLEVEL_POST, POSTFLAG_TEXT | POSTFLAG_ENDROW, "later");
    console_drain();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    EXPECT_EQ(text.str(), "plain\n"
                          "consoletest_poster: posted\n"
                          "consoletest_poster: error: failed\n"
                          "warning: careful\n"
                          "consoletest_poster: bug: odd\n"
                          "consoletest_poster: joined later\n");
    object_free(x);
}

// Eight threads post at once while the main thread drains, shuts the console
// down and registers again: every line arrives once, in each thread's order.
TEST_F(ConsoleDrain, PostsFromEightThreadsArriveOnceInOrderAcrossAShutdown)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;   // all of them fit in the queue and in the early list
    t_console_receiver r = rows.receiver();
    console_setreceiver(&r);
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &started, &done] {
            started.fetch_add(1);
            for (int i = 0; i < kLines; ++i)
                post("%d %d", t, i);
            done.fetch_add(1);
        });
    while (started.load() < kThreads)
        std::this_thread::yield();
    bool shut = false;
    while (done.load() < kThreads) {
        console_drain();
        if (!shut && rows.rows.size() > kThreads * kLines / 4) {
            console_finish();             // quit: drains and closes while threads post
            console_setreceiver(&r);      // and comes back: the early lines replay
            shut = true;
        }
    }
    for (auto& th : threads)
        th.join();
    console_finish();
    std::vector<int> next(kThreads, 0);
    for (const Rows::Row& row : rows.rows) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(row.text.c_str(), "%d %d", &t, &i), 2) << row.text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << row.text;
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    EXPECT_EQ(rows.rows.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(console_queuecount(), 0);
}

}  // namespace

namespace {

// The queue's ends under the console's names, as another file calls them: a
// line keeps its poster, name, kind and flags and loses one trailing line end;
// the text comes back as the caller's block.
TEST_F(Console, QueueEndsUnderTheConsoleNames)
{
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    const struct {
        t_object* object;
        t_symbol* name;
        long kind;
        long flags;
        const char* text;
        t_symbol* name_back;
        const char* text_back;
    } cases[] = {
        {&x->ob, gensym("given"), POSTLEVEL_WARN, POSTFLAG_LINE, "with end\n", gensym("given"), "with end"},
        {nullptr, nullptr, POSTLEVEL_ERROR, POSTFLAG_TEXT, "two ends\n\n", gensym(""), "two ends\n"},
        {nullptr, gensym("n"), POSTLEVEL_POST, POSTFLAG_ENDROW | POSTFLAG_NEWPOSTER, "", gensym("n"), ""},
    };
    for (const auto& c : cases)
        jqorwindow_enqueue(nullptr, c.object, c.name, c.kind, c.flags, c.text);
    for (const auto& c : cases) {
        t_object* object = reinterpret_cast<t_object*>(1);
        t_symbol* name = nullptr;
        long kind = -1, flags = -1;
        char* text = nullptr;
        ASSERT_EQ(jqorwindow_dequeue(nullptr, &object, &name, &kind, &flags, &text), 0) << c.text;
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(name, c.name_back);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(flags, c.flags);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text_back);
        sysmem_freeptr(text);
    }
    EXPECT_EQ(jqorwindow_dequeue(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    object_free(x);
}

// Early lines under their own names: queued before the console exists they
// replay when it opens; added while it is open they wait for prepost_empty,
// which names their poster then and keeps their order.
TEST_F(Console, EarlyListUnderItsOwnNames)
{
    Poster* x = static_cast<Poster*>(object_alloc(poster_class()));
    console_close();
    prepost_new(&x->ob, POSTLEVEL_ERROR, POSTFLAG_LINE, "before one\n");
    jqorwindow_enqueue(nullptr, nullptr, gensym("named"), POSTLEVEL_POST, POSTFLAG_LINE, "before two");
    prepost_empty();   // no console: nothing to replay into, nothing lost
    EXPECT_EQ(console_queuecount(), 2);
    console_open();
    auto lines = drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0].text, "before one");
    EXPECT_EQ(lines[0].object, &x->ob);
    EXPECT_EQ(lines[0].name, gensym("consoletest_poster"));
    EXPECT_EQ(lines[0].level, POSTLEVEL_ERROR);
    EXPECT_STREQ(lines[1].text, "before two");
    EXPECT_EQ(lines[1].name, gensym("named"));
    for (auto& l : lines)
        console_line_release(&l);

    prepost_new(&x->ob, POSTLEVEL_POST, POSTFLAG_LINE, "while open one");
    prepost_new(nullptr, POSTLEVEL_POST, POSTFLAG_LINE, "while open two");
    EXPECT_EQ(console_dequeue(nullptr), -1);
    prepost_empty();
    lines = drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0].text, "while open one");
    EXPECT_EQ(lines[0].name, gensym("consoletest_poster"));
    EXPECT_STREQ(lines[1].text, "while open two");
    for (auto& l : lines)
        console_line_release(&l);
    object_free(x);
}

// Early lines added while the console is open past what the early list holds:
// the replay keeps the first ones and the queue's notice tells of the rest.
TEST_F(Console, EarlyListFloodReplayedWithItsNotice)
{
    for (int i = 0; i < CONSOLE_QUEUE_SIZE + 5; ++i)
        prepost_new(nullptr, POSTLEVEL_POST, POSTFLAG_LINE, ("kept " + std::to_string(i)).c_str());
    prepost_empty();
    auto texts = drain_texts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(CONSOLE_QUEUE_SIZE) + 1);
    EXPECT_EQ(texts.front(), "kept 0");
    EXPECT_EQ(texts[CONSOLE_QUEUE_SIZE - 1], "kept 9999");
    EXPECT_NE(texts.back().find("Too many lines"), std::string::npos);
    prepost_empty();   // the notice is given once
    EXPECT_TRUE(drain_texts().empty());
}

// The drain and the throttle clock's routine under the console's names: the
// drain turns queued lines into rows at once, and the clock's routine asks
// for a drain that runs from the queue.
TEST_F(ConsoleDrain, DrainAndClockUnderTheConsoleNames)
{
    const double base = systimer_currenttime() + 400000;
    scheduler_settime(nullptr, base);
    t_console_receiver r = rows.receiver();
    console_setreceiver(&r);
    sched_dequeue();
    rows.rows.clear();
    jqorwindow_enqueue(nullptr, nullptr, gensym("a"), POSTLEVEL_POST, POSTFLAG_LINE, "first");
    sched_dequeue();
    EXPECT_EQ(rows.texts(), std::vector<std::string>{"first"}) << "a queued line asks for a drain";
    jqorwindow_enqueue(nullptr, nullptr, gensym("a"), POSTLEVEL_POST, POSTFLAG_LINE, "second");
    sched_dequeue();
    EXPECT_EQ(rows.rows.size(), 1u) << "within the interval the line waits for the clock";
    jqorwindow_tick(nullptr);
    sched_dequeue();
    EXPECT_EQ(rows.texts(), (std::vector<std::string>{"first", "second"}));
    jqorwindow_enqueue(nullptr, nullptr, gensym("a"), POSTLEVEL_POST, POSTFLAG_LINE, "third");
    jqorwindow_qfn(nullptr);
    EXPECT_EQ(rows.texts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(console_queuecount(), 0);
}

}  // namespace
