// Console posting: levels, objects, formatting limits, the error path (error
// listeners and the error count), the shorthand calls, cpost and the console
// show requests.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/console.h"
#include "core/object/error_dispatch.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

using qortest::ConsoleCapture;

// A poster class with a "postname" answer, and an error listener class that
// records the atoms of every "error" it receives.
struct PostTestObject {
    // The header comes first, so the pointer object_alloc returns and &x->ob are the same address,
    // and either can stand for the object.
    t_object ob;
    // May be null or the empty symbol; in both cases a posted line carries the class name instead.
    t_symbol* postname;
    // Borrowed, not owned: it points at a vector local to the test, which has to outlive the
    // listener's subscription. Null makes the listener ignore what it receives.
    std::vector<std::vector<t_atom>>* errors;
};

void* posttest_new() { return nullptr; }

void posttest_postname(PostTestObject* x, t_symbol** name) { *name = x->postname; }

// The atoms are copied into a new vector, so a test can examine them after the call that delivered
// them has returned.
void posttest_error(PostTestObject* x, t_symbol*, long ac, t_atom* av)
{
    if (x->errors)
        x->errors->emplace_back(av, av + ac);
}

t_class* posttest_class()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the class is built and registered a single time and later calls return the same pointer.
    static t_class* c = [] {
        t_class* k = class_new("posttest_poster", as_method(posttest_new), nullptr, sizeof(PostTestObject), nullptr, 0);
        // The flags follow the handlers' signatures: A_CANT for the one that answers through a raw
        // pointer, A_GIMME for the one that takes a selector, a count and an atom array.
        class_addmethod(k, as_method(posttest_postname), "postname", A_CANT, 0);
        class_addmethod(k, as_method(posttest_error), "error", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Allocates the object directly and sets both fields by hand. The caller releases it with
// object_free.
PostTestObject* make_poster(const char* postname)
{
    auto* x = static_cast<PostTestObject*>(object_alloc(posttest_class()));
    // Null and "" stay distinct here: null leaves no symbol at all, while "" gives a valid symbol
    // with no characters. The fallback test needs both.
    x->postname = postname ? gensym(postname) : nullptr;
    x->errors = nullptr;
    return x;
}

// Numbers get a type letter so that an atom parsed as a number can't pass for a symbol with the
// same digits: long 12 gives "L12", symbol 12 gives "12". Floats come out with six decimals, so
// 2.5 gives "F2.500000".
std::string atom_text_of(const t_atom& a)
{
    if (a.a_type == A_SYM)
        return a.a_w.w_sym->s_name;
    if (a.a_type == A_LONG)
        return "L" + std::to_string(a.a_w.w_long);
    if (a.a_type == A_FLOAT)
        return "F" + std::to_string(a.a_w.w_float);
    return "?";
}

TEST(Post, EachLevelWithAndWithoutObject)
{
    PostTestObject* x = make_poster("poster-one");
    struct Case {
        const char* name;
        void (*plain)(const char*, ...);
        void (*with_object)(t_object*, const char*, ...);
        long level;
    };
    const Case cases[] = {
        {"post", &post, &object_post, POSTLEVEL_POST},
        {"error", &qor_error, &object_error, POSTLEVEL_ERROR},
        {"warn", &warn, &object_warn, POSTLEVEL_WARN},
        {"bug", &bug, &object_bug, POSTLEVEL_BUG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each level, so the three lines expected below are those of this round
        // alone.
        ConsoleCapture capture;
        c.plain("plain %d %s", 7, "x");
        c.with_object(&x->ob, "with %s", "object");
        c.with_object(nullptr, "null %s", "object");
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, "plain 7 x");
        EXPECT_EQ(lines[0].object, nullptr);
        // A line posted without an object carries the empty-name symbol ps_, not a null name.
        EXPECT_EQ(lines[0].name, ps_);
        EXPECT_EQ(lines[1].text, "with object");
        EXPECT_EQ(lines[1].object, &x->ob);
        EXPECT_EQ(lines[1].name, gensym("poster-one"));
        EXPECT_EQ(lines[2].object, nullptr);
        for (const auto& l : lines) {
            EXPECT_EQ(l.level, c.level);
            EXPECT_EQ(l.flags, 7);
        }
    }
    object_free(x);
}

TEST(Post, PosterNameFallsBackToClassName)
{
    PostTestObject* unnamed = make_poster(nullptr);
    PostTestObject* empty = make_poster("");
    ConsoleCapture capture;
    object_post(&unnamed->ob, "a");
    object_post(&empty->ob, "b");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, gensym("posttest_poster"));
    EXPECT_EQ(lines[1].name, gensym("posttest_poster"));
    object_free(unnamed);
    object_free(empty);
}

TEST(Post, LongTextIsCutTo2047Bytes)
{
    // 3000 bytes is 953 over the limit, so each of the three calls below has to cut its text.
    std::string long_text(3000, 'q');
    ConsoleCapture capture;
    post("%s", long_text.c_str());
    object_error(nullptr, "%s", long_text.c_str());
    cpost("%s", long_text.c_str());
    auto texts = capture.texts();
    // Two console lines from three calls: the cpost text goes to the system log alone, where it is
    // cut at the same length.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], long_text.substr(0, 2047));
    EXPECT_EQ(texts[1], long_text.substr(0, 2047));
    ASSERT_EQ(capture.syslog().size(), 1u);
    EXPECT_EQ(capture.syslog()[0], long_text.substr(0, 2047));
}

TEST(Post, FinishedTextIsNeverFormattedAgain)
{
    ConsoleCapture capture;
    // While mirroring is on, each console line is also written to the system log with a newline
    // added, which gives a second path on which the percent signs must survive.
    console_setmirror(1);
    post("%s", "100%d done %s");
    qor_error("%s", "file%s");
    // Turned off before the third post, so the log holds two entries for three console lines.
    // Leaving it on would also upset tests that count log entries.
    console_setmirror(0);
    post("%s", "not mirrored");
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "100%d done %s"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "file%s"));
    EXPECT_EQ(capture.syslogCount("100%d done %s\n"), 1u);
    EXPECT_EQ(capture.syslogCount("file%s\n"), 1u);
    EXPECT_EQ(capture.syslog().size(), 2u);
}

TEST(Post, ErrorReachesListenersAndCountsOnce)
{
    std::vector<std::vector<t_atom>> received;
    PostTestObject* listener = make_poster("listener");
    listener->errors = &received;
    PostTestObject* poster = make_poster("the-poster");
    error_subscribe(&listener->ob);

    // The count carries over from earlier errors, so the checks compare against this starting
    // value instead of fixed numbers.
    t_int64 before = errorcount_get();
    ConsoleCapture capture;
    qor_error("x");
    EXPECT_EQ(errorcount_get(), before + 1);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].size(), 1u);
    EXPECT_EQ(received[0][0].a_type, A_SYM);
    // An error without an object arrives as its bare text, with no poster name in front.
    EXPECT_EQ(received[0][0].a_w.w_sym, gensym("x"));

    object_error(&poster->ob, "bad value %d in %s", 12, "box");
    EXPECT_EQ(errorcount_get(), before + 2);
    ASSERT_EQ(received.size(), 2u);
    std::vector<std::string> words;
    for (const t_atom& a : received[1])
        words.push_back(atom_text_of(a));
    // The poster's name and a colon lead the message as one symbol. The text "bad value 12 in box"
    // is then split at spaces, and 12 arrives as a long although it was formatted into text first.
    EXPECT_EQ(words, (std::vector<std::string>{"the-poster:", "bad", "value", "L12", "in", "box"}));

    // Only errors count and reach the listeners.
    post("p");
    warn("w");
    bug("b");
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(errorcount_get(), before + 2);

    // Unsubscribing stops delivery only: the next error still raises the count to before + 3 while
    // the listener stays at two messages.
    error_unsubscribe(&listener->ob);
    qor_error("after");
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(errorcount_get(), before + 3);

    errorcount_set(0);
    EXPECT_EQ(errorcount_get(), 0);
    // Puts the earlier count back, so setting it to zero leaves no trace for later tests.
    errorcount_set(before);
    object_free(listener);
    object_free(poster);
}

TEST(Post, ListenersReceiveTheTextReadAsMessageText)
{
    std::vector<std::vector<t_atom>> received;
    PostTestObject* listener = make_poster("parsing-listener");
    listener->errors = &received;
    error_subscribe(&listener->ob);
    ConsoleCapture capture;
    qor_error("%s", "can't open \"My File.txt\" at 2.5 -3");
    // Done before the assertion below, which leaves the function on failure; the listener would
    // otherwise stay subscribed with a pointer to a vector that is gone.
    error_unsubscribe(&listener->ob);
    ASSERT_EQ(received.size(), 1u);
    std::vector<std::string> words;
    for (const t_atom& a : received[0])
        words.push_back(atom_text_of(a));
    // The apostrophe inside a word stays literal, the quoted file name becomes one symbol without
    // its quotes, 2.5 becomes a float and -3 a long.
    EXPECT_EQ(words, (std::vector<std::string>{"can't", "open", "My File.txt", "at", "F2.500000", "L-3"}));
    object_free(listener);
}

TEST(Post, ErrorCountIsExactUnderConcurrentErrors)
{
    constexpr int kThreads = 8;
    constexpr int kErrors = 500;
    t_int64 before = errorcount_get();
    ConsoleCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kErrors; ++i)
                object_error(nullptr, "thread %d error %d", t, i);
        });
    // All threads are joined before the count is read, so the total is final: 8 threads times 500
    // errors makes 4000, in the count and in the captured lines alike.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(errorcount_get(), before + kThreads * kErrors);
    EXPECT_EQ(capture.lines(POSTLEVEL_ERROR).size(), static_cast<size_t>(kThreads * kErrors));
}

TEST(Post, ShorthandCalls)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing. The table
        // covers text holding percent signs, which must come out unchanged, a long beyond 32 bits,
        // and calls that post two lines.
        void (*call)();
        std::vector<std::string> texts;
        long level;
    };
    const Case cases[] = {
        {"poststring", [] { poststring("50% of %s"); }, {"50% of %s"}, POSTLEVEL_POST},
        {"postlong", [] { postlong(-9000000000LL); }, {"-9000000000"}, POSTLEVEL_POST},
        {"postfloat", [] { postfloat(0.25); }, {"0.250000"}, POSTLEVEL_POST},
        {"xsetpost", [] { xsetpost(); }, {""}, POSTLEVEL_POST},
        {"post_displayrecent", [] { post_displayrecent(); },
         {"post_displayrecent: deprecated and no longer supported"}, POSTLEVEL_BUG},
        {"exterror", [] { exterror("code %d", 5); }, {"- external object error:", "code 5"}, POSTLEVEL_POST},
        {"c_notyet", [] { c_notyet(); }, {"- external object error:", "function not yet implemented"},
         POSTLEVEL_POST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture capture;
        c.call();
        EXPECT_EQ(capture.texts(), c.texts);
        // Filtering by level must give as many lines as the unfiltered check above, so no line was
        // posted at another level.
        EXPECT_EQ(capture.texts(c.level).size(), c.texts.size());
    }
}

TEST(Post, PostAtomForms)
{
    t_atom a;
    struct Case {
        t_atom atom;
        const char* text;   // null: no line
    };
    t_atom l, f, s, semi, comma, nothing, dollar, dollsym;
    atom_setlong(&l, 42);
    atom_setfloat(&f, 0.5);
    atom_setsym(&s, gensym("foo%d"));
    semi.a_type = A_SEMI;
    comma.a_type = A_COMMA;
    nothing.a_type = A_NOTHING;
    dollar.a_type = A_DOLLAR;
    dollar.a_w.w_long = 2;
    dollsym.a_type = A_DOLLSYM;
    // The symbol holds the text after the dollar sign: "1-bar" is posted as "$1-bar ". A_DOLLAR
    // keeps a number instead, so 2 is posted as "$2 ".
    dollsym.a_w.w_sym = gensym("1-bar");
    const Case cases[] = {
        {l, "42 "}, {f, "0.500000 "}, {s, "foo%d "}, {dollar, "$2 "}, {dollsym, "$1-bar "},
        {semi, nullptr}, {comma, nullptr}, {nothing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        ConsoleCapture capture;
        // The cases are const, so each atom is copied into a writable one before its address is
        // passed on.
        a = c.atom;
        postatom(&a);
        if (c.text)
            EXPECT_EQ(capture.texts(), std::vector<std::string>{c.text});
        else
            EXPECT_EQ(capture.size(), 0u);
    }

    t_atom list[3];
    atom_setlong(list, 1);
    atom_setsym(list + 1, gensym("two"));
    atom_setfloat(list + 2, 3.0);
    ConsoleCapture capture;
    postatoms(3, list);
    // One line per atom, not one joined line, and each keeps its trailing space.
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"1 ", "two ", "3.000000 "}));
    capture.clear();
    postatoms(0, list);
    // A negative count is treated like zero: nothing is posted.
    postatoms(-1, list);
    EXPECT_EQ(capture.size(), 0u);

    // A symbol longer than a line posts its first 2047 bytes.
    std::string long_name(5000, 'z');
    atom_setsym(&a, gensym(long_name.c_str()));
    postatom(&a);
    // The cut also removes the trailing space, since 5000 letters come before it.
    EXPECT_EQ(capture.texts(), std::vector<std::string>{long_name.substr(0, 2047)});
}

TEST(Post, CpostWritesOnlyToTheSystemLog)
{
    ConsoleCapture capture;
    cpost("startup call: %s\n", "post_init");
    EXPECT_EQ(capture.size(), 0u);
    // The newline comes from the format string and is kept as given; cpost adds none itself.
    EXPECT_EQ(capture.syslog(), std::vector<std::string>{"startup call: post_init\n"});
}

TEST(Post, ObtrusiveErrorOutsideAPatcherIsAnOrdinaryError)
{
    PostTestObject* x = make_poster("loose");
    t_int64 before = errorcount_get();
    ConsoleCapture capture;
    object_error_obtrusive(&x->ob, "cannot %s", "comply");
    object_error_obtrusive(nullptr, "no %s", "object");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, POSTLEVEL_ERROR);
    EXPECT_EQ(lines[0].object, &x->ob);
    EXPECT_EQ(lines[0].text, "cannot comply");
    EXPECT_EQ(lines[1].object, nullptr);
    EXPECT_EQ(lines[1].text, "no object");
    // Both calls count as errors, the one with a null object included.
    EXPECT_EQ(errorcount_get(), before + 2);
    object_free(x);
}

TEST(Post, PositionIsAlwaysZeroAndTakesMissingResults)
{
    // Starting from values other than zero shows that the call really writes its results; either
    // pointer, or both, may be null.
    short row = 7, col = -3;
    post_getpos(&row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    row = 5;
    post_getpos(&row, nullptr);
    EXPECT_EQ(row, 0);
    col = 9;
    post_getpos(nullptr, &col);
    EXPECT_EQ(col, 0);
    post_getpos(nullptr, nullptr);
}

TEST(Post, ShowRequests)
{
    ConsoleCapture capture;
    console_setshowatstartup(0);
    post_mayshow();
    EXPECT_EQ(capture.showRequests(), 0);
    console_setshowatstartup(1);
    post_mayshow();
    // The counter adds up over the test. post_mayshow asks only while the startup setting is on,
    // giving 0 and then 1.
    EXPECT_EQ(capture.showRequests(), 1);
    console_setshowatstartup(0);
    // With the setting off again, these two still ask, one request each, which takes the total
    // from 1 to 3.
    post_shownew();
    post_show();
    EXPECT_EQ(capture.showRequests(), 3);
    EXPECT_EQ(capture.size(), 0u);
}

TEST(Post, HateWritesDebugOutputOnly)
{
    ConsoleCapture capture;
    hate("something is off");
    post_init();
    cpost_init();
    SIOUXclrscr();
    EXPECT_EQ(capture.size(), 0u);
    EXPECT_TRUE(capture.syslog().empty());
    // An exact match, so besides hate's own text the three calls after it must leave no debug
    // output.
    EXPECT_EQ(capture.debugOutput(), std::vector<std::string>{"something is off"});
}

}  // namespace
