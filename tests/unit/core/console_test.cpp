// The console's post queue: early lines, line ends, the queue limit and its
// overflow notice, freed posters and the mirror switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/console.h"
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

}  // namespace
