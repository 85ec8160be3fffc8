// The application object's kernel side: the command line's rules, the event
// timer following "eventinterval", and "quit" at nesting level 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "app_boot.h"
#include "juceext/PlatformHelpers.h"
#include "qorapp/qorcommands.h"
#include "console_capture.h"
#include "qor/qor.h"
#include "qorapp/qorapplication.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder with two patcher documents, one with a blank in its name.
struct Documents {
    fs::path dir;
    // Makes the folder and its files at construction, so a test only has to declare a Documents
    // before it builds its argument list. The files have to exist, because a path that does not
    // resolve takes the "unable to open" route and never reaches the patcher loader.
    Documents()
    {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place and returns the same buffer. The assignment to dir copies the text before tmpl
        // goes out of scope.
        char tmpl[] = "/tmp/qor_cmdline_XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* name : {"a.qorpat", "b.qorpat", "my file.qorpat", "xov_", "xov_abc"})
            std::fclose(std::fopen((dir / name).c_str(), "w"));
    }
    ~Documents() { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
};

// The documents are empty files: opening one reaches the patcher loader,
// which reports that it could not read it.
std::string opened(const char* name)
{
    // Only the file's name appears here, without its folder. The tests look for this text inside
    // the console lines with countContaining, so whatever a line holds before or after it does not
    // matter.
    return std::string("error parsing patcher file ") + name;
}

// Hands the list to the application as a count and an array. No program name goes in front: the
// first element is already handled as an argument, as the test that starts with "xov_" shows.
void process(const std::vector<std::string>& args)
{
    // Holds borrowed pointers into args, valid because args outlives the call below. No null
    // pointer closes the array, so the count is what marks its end.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    qorapplication_processcommandline(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

// Each stop word stands between two real documents, followed by a number. With "/sms" the list is
// a.qorpat, /sms, 7400, b.qorpat: the first opens once, and nothing from the stop word onwards is
// tried. "xov_12" does the same because digits follow its prefix.
TEST(CommandLine, RemoteServerArgumentsEndTheList)
{
    Documents docs;
    struct Case {
        const char* stop;
        bool b_opens;
    };
    for (Case k : std::initializer_list<Case>{{"/sms", false}, {"/nopaw", false}, {"xov_12", false}}) {
        // Made inside the loop so that each stop word is counted by itself; the expected count of
        // one for a.qorpat would not hold over three passes.
        qortest::ConsoleCapture capture;
        process({docs.path("a.qorpat"), k.stop, "7400", docs.path("b.qorpat")});
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, opened("a.qorpat")), 1u) << k.stop;
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, opened("b.qorpat")), 0u) << k.stop;
        // Had the list gone on, 7400 would have been taken for a path and logged as one that
        // cannot be opened.
        EXPECT_EQ(capture.syslogCount("Qor: unable to open 7400\n"), 0u) << k.stop;
    }
}

// The counterpart of "xov_12": with nothing or with letters after the prefix, the argument is an
// ordinary path. Both names are passed without a folder, so the files of the same names inside
// docs are not found and each gives a log line.
TEST(CommandLine, XovWithoutNumberIsADocumentPath)
{
    Documents docs;
    qortest::ConsoleCapture capture;
    process({"xov_", "xov_abc", docs.path("b.qorpat")});
    EXPECT_EQ(capture.syslogCount("Qor: unable to open xov_\n"), 1u);
    EXPECT_EQ(capture.syslogCount("Qor: unable to open xov_abc\n"), 1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, opened("b.qorpat")), 1u) << "processing went on";
}

// A leading dash is enough to make an option, even a dash alone. The document comes last to show
// that skipping, unlike a stop word, leaves the rest of the list in force.
TEST(CommandLine, OptionsAreSkippedSilently)
{
    Documents docs;
    qortest::ConsoleCapture capture;
    process({"-psn_0_12345", "-NSDocumentRevisionsDebugMode", "-", docs.path("a.qorpat")});
    EXPECT_TRUE(capture.syslog().empty());
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, opened("a.qorpat")), 1u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "psn"), 0u) << "options are not documents";
}

TEST(CommandLine, QuotedPathWithBlanksOpensThatFile)
{
    Documents docs;
    qortest::ConsoleCapture capture;
    // The argument arrives as two blanks, a quote, the path, a quote and a blank. The outer blanks
    // and the quotes are dropped, while the blank inside "my file.qorpat" is kept and does not
    // split the path.
    process({"  \"" + docs.path("my file.qorpat") + "\" "});
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, opened("my file.qorpat")), 1u);
    EXPECT_TRUE(capture.syslog().empty());
}

// The system log has a line for each; the console an error naming the file
// and why, except for an empty argument, which names no file.
TEST(CommandLine, UnresolvablePathGoesToTheSystemLogAndTheConsole)
{
    qortest::ConsoleCapture capture;
    // The third argument is nothing but blanks and is trimmed away entirely, so its log line has
    // no name between "open " and the line's end.
    process({"/no/such/folder/x.qorpat", "relative-missing.qorpat", "  "});
    EXPECT_EQ(capture.syslogCount("Qor: unable to open /no/such/folder/x.qorpat\n"), 1u);
    EXPECT_EQ(capture.syslogCount("Qor: unable to open relative-missing.qorpat\n"), 1u);
    EXPECT_EQ(capture.syslogCount("Qor: unable to open \n"), 1u) << "an empty argument names no file";
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "Qor: unable to open /no/such/folder/x.qorpat: No such file or directory"));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "Qor: unable to open relative-missing.qorpat: No such file or directory"));
    EXPECT_EQ(capture.size(), 2u);
}

// The text is kept whole, with "/sms 7400" still in it, whereas processing a command line stops
// there. The getter can answer null, so a caller has to check before reading the text.
TEST(CommandLine, KeptForTheRemoteServer)
{
    qorapplication_setcommandline("a.qorpat /sms 7400");
    EXPECT_STREQ(qorapplication_getcommandline(), "a.qorpat /sms 7400");
    qorapplication_setcommandline("");
    EXPECT_EQ(qorapplication_getcommandline(), nullptr);
}

// Follows the interval through 2, 5 and 0. The value is read straight after each attribute change,
// with no message loop run in between, so the change has to take effect inside the attribute's
// setter.
TEST(ApplicationObject, EventTimerFollowsEventInterval)
{
    t_object* app = qorapplication_init(nullptr);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(gensym("qorapplication")->s_thing, app);
    EXPECT_EQ(qorapplication_timerinterval(), 2);
    object_attr_setlong(gensym("qor")->s_thing, gensym("eventinterval"), 5);
    EXPECT_EQ(qorapplication_timerinterval(), 5) << "a change restarts the timer at once";
    object_attr_setlong(gensym("qor")->s_thing, gensym("eventinterval"), 0);
    EXPECT_EQ(qorapplication_timerinterval(), 1) << "never shorter than 1 ms";
    // Puts back the 2 this test began with. The qor object is shared by the whole process, and the
    // first check above would fail on a second run without it.
    object_attr_setlong(gensym("qor")->s_thing, gensym("eventinterval"), 2);
}

TEST(ApplicationObject, QuitWithFlagZeroAtLevelZeroDoesNothing)
{
    t_object* app = qorapplication_init(nullptr);
    ASSERT_NE(app, nullptr);
    // The flag is passed as a pointer-sized value because object_method hands its arguments on
    // untyped. With no run loop active the level has to stay at 0 and not drop below it.
    object_method(app, gensym("quit"), reinterpret_cast<void*>(0));
    EXPECT_EQ(qorapplication_nestinglevel(), 0);
}

namespace {

std::vector<std::string> s_run_log;

}  // namespace

// The outer "run" raises the level to 1 and delivers the first callback, which logs "inner start
// 1" and starts a second loop. The first "quit" ends that loop alone, giving "inner end 1"; the
// second ends the outer loop, giving "outer end 0".
TEST(ApplicationObject, QuitEndsOnlyTheInnermostRunLoop)
{
    t_object* app = qorapplication_init(nullptr);
    ASSERT_NE(app, nullptr);
    juce::MessageManager::getInstance();   // this thread runs the message loop
    juce::MessageManager::callAsync([app] {
        s_run_log.push_back("inner start " + std::to_string(qorapplication_nestinglevel()));
        // Queued before "run", since "run" does not return until its loop has ended; a quit posted
        // after it would never be reached.
        juce::MessageManager::callAsync([app] { object_method(app, gensym("quit"), reinterpret_cast<void*>(1)); });
        object_method(app, gensym("run"));
        s_run_log.push_back("inner end " + std::to_string(qorapplication_nestinglevel()));
        // Posted only once the inner loop is over, so that the outer loop is the one to receive
        // it.
        juce::MessageManager::callAsync([app] { object_method(app, gensym("quit"), reinterpret_cast<void*>(1)); });
    });
    object_method(app, gensym("run"));
    s_run_log.push_back("outer end " + std::to_string(qorapplication_nestinglevel()));
    EXPECT_EQ(s_run_log, (std::vector<std::string>{"inner start 1", "inner end 1", "outer end 0"}));
}

// The class is defined once, with its three private messages, in "nobox".
TEST(ApplicationObject, ClassIsDefinedOnceWithItsPrivateMessages)
{
    t_class* c = qorapplication_initclass();
    ASSERT_NE(c, nullptr);
    // A repeated call answers the class already made, so callers need not track whether it was
    // defined before.
    EXPECT_EQ(qorapplication_initclass(), c);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("qorapplication")), c);
    for (const char* m : {"run", "quit", "notify"})
        EXPECT_NE(class_getmethod_object(c, gensym(m)), nullptr) << m;
}

// "hidemenubar" and "showmenubar" sent to the qor object reach the menu bars.
TEST(ApplicationObject, MenuBarMessagesHideAndShowTheBars)
{
    ASSERT_NE(qorapplication_init(nullptr), nullptr);
    qorapp_commands_install();
    t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    ASSERT_NE(qor, nullptr);
    // The starting state is asserted first, as a bar already hidden would make the first check
    // after "hidemenubar" pass without the message doing anything.
    ASSERT_EQ(cocoa_utils_menubarshown(), 1);
    object_method(qor, gensym("hidemenubar"));
    EXPECT_EQ(cocoa_utils_menubarshown(), 0);
    // Hiding twice shows that the state is a switch and not a count: it goes 1, 0, 0, and a single
    // "showmenubar" brings it back to 1. That also leaves the bars shown for later tests.
    object_method(qor, gensym("hidemenubar"));
    EXPECT_EQ(cocoa_utils_menubarshown(), 0);
    object_method(qor, gensym("showmenubar"));
    EXPECT_EQ(cocoa_utils_menubarshown(), 1);
}
