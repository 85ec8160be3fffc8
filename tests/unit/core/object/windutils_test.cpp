// Alerts and prompts: button texts and answers, prompts without a message,
// warnings from other threads (one waits, the rest are dropped), the console
// line of a failed read, and the quit path asking the windows first.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/alerts.h"
#include "core/app/main.h"
#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// Replaces the platform's alert function with a fake that records each prompt and gives a chosen
// answer, so that the texts, buttons and answers of the alert calls can be checked without a
// window. Warnings raised on worker threads reach the fake only when the main thread ticks. For
// the quit path, a window class and an application object stand in for the real ones and write
// what they were asked into file-level variables. Those variables are shared by the tests, which
// therefore reset them before use.
struct Shown {
    std::string message, explanation, b1, b2, b3;
    bool window;
};
std::vector<Shown> s_shown;
// What the fake answers to the next prompts. It is never 0 in these tests, so an answer of 0 means
// the fake was not asked.
long s_answer = 1;

// Copies the texts at once, so the records do not depend on the caller's buffers. A missing button
// becomes "<null>" and stays distinct from an empty one, while a missing message or explanation
// becomes "".
long fake_advise(t_object* window, const char* message, const char* explanation, const char* b1, const char* b2,
                 const char* b3)
{
    s_shown.push_back({message ? message : "", explanation ? explanation : "", b1 ? b1 : "<null>",
                       b2 ? b2 : "<null>", b3 ? b3 : "<null>", window != nullptr});
    return s_answer;
}

// Installs the fake for one scope. The destructor removes it even when a failed ASSERT leaves the
// test early.
struct PlatformAlerts {
    PlatformAlerts()
    {
        s_shown.clear();
        alerts_setplatform(fake_advise);
    }
    ~PlatformAlerts() { alerts_setplatform(nullptr); }
};

// A window class whose "closeall" answers what the test says, and an
// application object that counts its "quit" messages.
long s_refuse = 0;
long s_closeall_calls = 0;
// -1 means that no "quit" has arrived, since the flag itself may be 0 or 1.
long s_quit_flag = -1;
long s_quitting_seen = -1;

// Reads "quitting" at the moment the windows are asked, because a refused quit has already reset
// it by the time wind_quit returns. A nonzero answer refuses the quit.
long jwind_closeall(long)
{
    ++s_closeall_calls;
    s_quitting_seen = static_cast<long>(object_attr_getlong(gensym("qor")->s_thing, gensym("quitting")));
    return s_refuse;
}

long app_quit(t_object*, long flag)
{
    s_quit_flag = flag;
    return 0;
}

// the application double lives as long as the process; bound at each setup,
// since other tests may bind the name to something else
t_object* s_quit_app_double = nullptr;

void setup_quit_doubles()
{
    // Later calls only bind the name again; making the classes a second time would register the
    // same names twice.
    if (s_quit_app_double) {
        gensym("qorapplication")->s_thing = s_quit_app_double;
        return;
    }
    // The object system has to be up before a class can be made.
    m_obj_init();
    t_class* w = class_new("jwind", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
    class_addmethod(w, as_method(jwind_closeall), "closeall", A_CANT, 0);
    class_register(gensym("nobox"), w);
    t_class* a = class_new("qorapplication_double", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
    class_addmethod(a, as_method(app_quit), "quit", A_CANT, 0);
    class_register(gensym("nobox"), a);
    s_quit_app_double = static_cast<t_object*>(object_alloc(a));
    gensym("qorapplication")->s_thing = s_quit_app_double;
}

}  // namespace

TEST(Alerts, ButtonsAndAnswers)
{
    PlatformAlerts alerts;
    s_answer = 3;
    EXPECT_EQ(advise("Save %s?", "it"), 3);
    ASSERT_EQ(s_shown.size(), 1u);
    // The text is formatted before it reaches the platform, and the buttons not given get default
    // labels.
    EXPECT_EQ(s_shown[0].message, "Save it?");
    EXPECT_EQ(s_shown[0].b1 + "|" + s_shown[0].b2 + "|" + s_shown[0].b3, "Yes|No|Cancel");

    t_object dummy{};
    s_answer = 2;
    EXPECT_EQ(wind_advise(&dummy, "Close %d", 1), 2);
    // The window variant has its own defaults, with "Cancel" in second place, so an answer of 2
    // means something else here than in advise.
    EXPECT_EQ(s_shown[1].b1 + "|" + s_shown[1].b2 + "|" + s_shown[1].b3, "Save|Cancel|Don't Save");
    EXPECT_TRUE(s_shown[1].window);

    s_answer = 1;
    EXPECT_EQ(advise_explain("Only one", nullptr, "Go", nullptr, nullptr), 1);
    EXPECT_EQ(s_shown[2].explanation, "");
    EXPECT_EQ(s_shown[2].b2 + s_shown[2].b3, "<null><null>") << "buttons not given are left out";
}

TEST(Alerts, PromptWithoutMessageShowsNothing)
{
    PlatformAlerts alerts;
    // The 0 cannot come from the fake, and the empty record confirms that it was not called.
    EXPECT_EQ(advise_explain(nullptr, "why", "OK", nullptr, nullptr), 0);
    EXPECT_EQ(wind_advise_explain(nullptr, nullptr, "why", "OK", nullptr, nullptr), 0);
    EXPECT_TRUE(s_shown.empty());
}

TEST(Alerts, LongTextsAreCut)
{
    PlatformAlerts alerts;
    std::string long_text(5000, 'x');
    advise("%s", long_text.c_str());
    t_object dummy{};
    wind_advise(&dummy, "%s", long_text.c_str());
    ASSERT_EQ(s_shown.size(), 2u);
    // The two calls have different limits: of 5000 characters advise keeps 255 and wind_advise
    // 2047.
    EXPECT_EQ(s_shown[0].message.size(), 255u);
    EXPECT_EQ(s_shown[1].message.size(), 2047u);
}

TEST(Alerts, WithoutPlatformTheTextGoesToTheConsoleAndAnswersZero)
{
    qortest::ConsoleCapture capture;
    // No fake is installed here, so the prompt has nobody to answer it: the formatted text is
    // posted and the answer is 0.
    EXPECT_EQ(advise("Really %s?", "quit"), 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "Really quit?"));
    readerror("patch.qorpat");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "patch.qorpat: read failed"));
}

TEST(Alerts, WarningsFromOtherThreadsOneWaitsTheRestAreDropped)
{
    PlatformAlerts alerts;
    std::thread worker([] {
        // The first text takes the only waiting place, and the second finds it taken and is lost.
        ouchstring("first %d", 1);
        ouchstring("second %d", 2);
    });
    worker.join();
    EXPECT_TRUE(s_shown.empty()) << "nothing is shown off the main thread";
    // Several ticks and still one alert: the waiting text is shown once and then forgotten.
    for (int i = 0; i < 3; ++i)
        qor_tick();
    ASSERT_EQ(s_shown.size(), 1u);
    EXPECT_EQ(s_shown[0].message, "first 1");
    EXPECT_EQ(s_shown[0].b1, "OK");

    // once shown, the next warning may wait again
    std::thread again([] { ouchstring("third"); });
    again.join();
    qor_tick();
    ASSERT_EQ(s_shown.size(), 2u);
    EXPECT_EQ(s_shown[1].message, "third");
}

TEST(Alerts, ManyThreadsRacingForThePendingWarningShowOneWholeText)
{
    PlatformAlerts alerts;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Each thread writes 200 copies of its own letter, 'a' to 'h'. Which thread wins is
            // open, so the result is compared with its own first letter, and a mixture of two
            // texts would fail.
            std::string text(200, static_cast<char>('a' + t));
            ouchstring("%s", text.c_str());
        });
    for (std::thread& t : threads)
        t.join();
    qor_tick();
    ASSERT_EQ(s_shown.size(), 1u);
    const std::string& m = s_shown[0].message;
    ASSERT_EQ(m.size(), 200u);
    EXPECT_EQ(m, std::string(200, m[0])) << "the text is never torn between two warnings";
}

// The quit path leaves the process quitting: each test starts from counters at
// zero and puts the quitting state and the application object back.
class QuitPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be read before the doubles are bound, or TearDown would put the double back
        // instead of the earlier object.
        m_quitpath_app_before = gensym("qorapplication")->s_thing;
        setup_quit_doubles();
        s_closeall_calls = 0;
        s_quitting_seen = -1;
        s_quit_flag = -1;
    }
    void TearDown() override
    {
        // The flag and the attribute are reset separately, since a completed quit leaves the
        // process marked as quitting.
        g_qor_quitting = 0;
        object_attr_setlong(gensym("qor")->s_thing, gensym("quitting"), 0);
        gensym("qorapplication")->s_thing = m_quitpath_app_before;
    }
    void* m_quitpath_app_before = nullptr;
};

TEST_F(QuitPath, OneRefusalCancelsTheQuit)
{
    s_refuse = 1;
    s_quit_flag = -1;
    wind_quit();
    // One refusal ends the asking.
    EXPECT_EQ(s_closeall_calls, 1);
    EXPECT_EQ(s_quitting_seen, 1) << "quitting is set while the windows are asked";
    EXPECT_EQ(object_attr_getlong(gensym("qor")->s_thing, gensym("quitting")), 0);
    EXPECT_EQ(s_quit_flag, -1) << "the application is not told to quit";
}

TEST_F(QuitPath, AllWindowsClosedQuitsTheApplication)
{
    s_refuse = 0;
    s_quit_flag = -1;
    wind_quit();
    // Nobody refused, so the application gets "quit" with flag 1, and this time the quitting state
    // stays set.
    EXPECT_EQ(s_quit_flag, 1);
    EXPECT_EQ(g_qor_quitting, 1);
}

TEST_F(QuitPath, QuitMessageOfTheQorObjectIsDeferred)
{
    s_refuse = 0;
    s_quit_flag = -1;
    // The message only queues the work. The quit itself runs in a later tick on the main thread.
    object_method(gensym("qor")->s_thing, gensym("quit"));
    EXPECT_EQ(s_quit_flag, -1) << "nothing happens before the main thread's queue runs";
    for (int i = 0; i < 3; ++i)
        qor_tick();
    EXPECT_EQ(s_quit_flag, 1);
}
