// The qor object: its attributes with their defaults and who may set them,
// the "undocumented" flag of its messages, getters replying to named
// receivers, conditional and forwarding messages, and the scheduler controls
// (bounds, overdrive and its locks).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/qorobject.h"
#include "core/loader_patcher.h"
#include "core/sched_internal.h"
#include "qor/qor.h"
#include "qor_support.h"

using namespace qortest;

namespace {

// Drives the one qor object mainly by messages, as a patch would, and reads the effect from
// replies sent to a named receiver, from the console or from the program's own getters. That
// object lives on from test to test, so whatever a test changes is visible to the later ones. The
// tests that expect initial values rely on this, and each test that alters a setting puts it back
// before it ends. Setup makes sure the object system is up, after which the object is found
// through the symbol "qor".
class QorObject : public ::testing::Test {
protected:
    void SetUp() override { m_obj_init(); }
    t_object* qor() { return static_cast<t_object*>(gensym("qor")->s_thing); }
};

}  // namespace

TEST_F(QorObject, IsTheOneInstanceBoundToQor)
{
    ASSERT_NE(qor(), nullptr);
    EXPECT_EQ(qor(), qor_object());
    EXPECT_EQ(object_classname(qor()), gensym("qor"));
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("qor")), nullptr);
    EXPECT_NE(gensym("zobrin")->s_thing, nullptr);
    // Both names are bound to the same object, not to two of a kind.
    EXPECT_EQ(gensym("zobrin")->s_thing, gensym("zob")->s_thing);
}

TEST_F(QorObject, AttributesStartAtTheirInitialValues)
{
    struct Case {
        const char* attr;
        const char* line;
    };
    // A reply consists of the attribute's name followed by its values, so the colour answers with
    // four numbers.
    const Case cases[] = {
        {"eventinterval", "eventinterval 2"}, {"mixerlatency", "mixerlatency 30"},
        {"mixerramptime", "mixerramptime 10"}, {"usedynamicdocs", "usedynamicdocs 1"},
        {"openqorzip", "openqorzip 1"},       {"scrollbarmode", "scrollbarmode 2"},
        {"quitting", "quitting 0"},           {"resolvealias", "resolvealias 0"},
        {"isruntime", "isruntime 1"},         {"mixerparallel", "mixerparallel 0"},
        {"fontpanelfontcolor", "fontpanelfontcolor 0 0 0 0"},
    };
    BoundReceiver r("qt_attr_r");
    for (const Case& c : cases) {
        // Without this, a message that got no reply would be judged by the answer to the previous
        // case.
        r.clear();
        to_qor("sendattr", {S(c.attr), S("qt_attr_r")});
        EXPECT_EQ(r.last(), c.line) << c.attr;
    }
}

TEST_F(QorObject, ProgramOnlyAttributesRefuseMessagesFromPatches)
{
    struct Case {
        const char* attr;
        bool patch_may_set;
    };
    const Case cases[] = {
        {"quitting", false}, {"fontpanelfontface", false}, {"activewindow", false},
        {"scrollbarmode", true}, {"mixerparallel", true}, {"resolvealias", true},
    };
    for (const Case& c : cases) {
        const t_atom_long before = object_attr_getlong(qor(), gensym(c.attr));
        // Goes in as a message, the way a patch would do it. The values before are not 1 for the
        // settable rows (scrollbarmode starts at 2), so a change to 1 is visible.
        to_qor(c.attr, {L(1)});
        const t_atom_long after = object_attr_getlong(qor(), gensym(c.attr));
        if (c.patch_may_set)
            EXPECT_EQ(after, 1) << c.attr;
        else
            EXPECT_EQ(after, before) << c.attr;
        // Restores through the direct call, which is not subject to the refusal tested here.
        object_attr_setlong(qor(), gensym(c.attr), before);
    }
    // the program's own calls may set them
    object_attr_setlong(qor(), gensym("quitting"), 1);
    EXPECT_EQ(object_attr_getlong(qor(), gensym("quitting")), 1);
    // Other tests expect "quitting" to be 0.
    object_attr_setlong(qor(), gensym("quitting"), 0);
}

TEST_F(QorObject, AttributesAreInvisibleAndDeclareTheirDefaults)
{
    t_class* c = qor_class();
    ASSERT_NE(c, nullptr);
    for (const char* name : {"eventinterval", "quitting", "fontpanelfontcolor", "isruntime"}) {
        // An attribute is an object with attributes of its own, so "invisible", "default" and
        // "paint" are read from it in the same way as from any object.
        t_object* a = class_attr_get(c, gensym(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(object_attr_getlong(a, gensym("invisible")), 1) << name;
    }
    EXPECT_EQ(object_attr_getsym(class_attr_get(c, gensym("fontpanelfontname")), gensym("default")), gensym("Arial"));
    EXPECT_EQ(object_attr_getlong(class_attr_get(c, gensym("fontpanelfontcolor")), gensym("paint")), 1);
}

TEST_F(QorObject, ListedMessagesAreDocumentedAndTheRestAreNot)
{
    t_class* c = qor_class();
    struct Case {
        const char* msg;
        long undocumented;
    };
    const Case cases[] = {
        {"getversion", 0}, {"preempt", 0}, {"quit", 0}, {"openfile", 0}, {"size", 0}, {"fixwidthratio", 0},
        {"takedump", 1},   {"quitnow", 1}, {"openfilefront", 1}, {"makeaqzd", 1}, {"setoption", 1},
        {"flange", 1},     {"traceenable", 1}, {"lockoverdrive", 1}, {"db.enable", 1},
    };
    for (const Case& k : cases) {
        t_object* mo = class_getmethod_object(c, gensym(k.msg));
        // Even an undocumented message must have a method object; the flag only marks it and does
        // not remove it.
        ASSERT_NE(mo, nullptr) << k.msg;
        EXPECT_EQ(object_attr_getlong(mo, gensym("undocumented")), k.undocumented) << k.msg;
    }
}

TEST_F(QorObject, OldMessagesAndLaterCommandsAreAcceptedSilently)
{
    ConsoleCapture capture;
    to_qor("v2");
    to_qor("flange");
    to_qor("granularity", {L(3)});
    to_qor("setqorwindowsize", {L(1), L(2), L(3), L(4)});
    to_qor("cascade");
    to_qor("traceenable");
    to_qor("newpatcher");
    to_qor("buildcollective", {S("a")});
    // Has to come before "newtable", the one message here that does post something.
    EXPECT_EQ(capture.size(), 0u);
    to_qor("newtable");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "qor_newtable: no longer supported"));
}

TEST_F(QorObject, ResultMessagesFillZero)
{
    for (const char* msg : {"window", "extra", "loadbangsuspend", "loadbangresume"}) {
        t_atom rv;
        // 99 makes a message that leaves the result untouched fail, since the expected answer is
        // 0.
        atom_setlong(&rv, 99);
        object_method_typed(qor(), gensym(msg), 0, nullptr, &rv);
        EXPECT_EQ(atom_getlong(&rv), 0) << msg;
    }
}

TEST_F(QorObject, GettersReplyToTheBoundReceiver)
{
    struct Case {
        const char* msg;
        const char* line;
    };
    // Each line starts with the type of the reply, so a number sent as a float where an int is due
    // would fail. The values are the defaults that the scheduler test further down restores.
    const Case cases[] = {
        {"getsystem", "macintosh"},   {"getarch", "x64"},           {"getruntime", "int 1"},
        {"geteventinterval", "int 2"}, {"getdefaultpatcherwidth", "int 600"},
        {"getdefaultpatcherheight", "int 400"}, {"getfixwidthratio", "float 1"},
        {"getimportfontscale", "float 1"}, {"getenablepathcache", "int 1"}, {"getslop", "float 25"},
        {"getpollthrottle", "int 20"}, {"getqueuethrottle", "int 10"}, {"getsysqelemthrottle", "int 1000"},
        {"getenablerefresh", "int 1"},
    };
    BoundReceiver r("qt_get_r");
    for (const Case& c : cases) {
        r.clear();
        to_qor(c.msg, {S("qt_get_r")});
        // Exactly one reply for each request; last() alone would hide a doubled one.
        ASSERT_EQ(r.got().size(), 1u) << c.msg;
        EXPECT_EQ(r.last(), c.line) << c.msg;
    }
    r.clear();
    to_qor("getversion", {S("qt_get_r")});
    // Compared with the running program's version and not with a fixed number, so it holds across
    // versions.
    EXPECT_EQ(r.last(), "int " + std::to_string(qorversion()));
}

TEST_F(QorObject, GettersNamingNothingSendNothing)
{
    ConsoleCapture capture;
    // The name is bound to nothing, and the getters drop their reply without a report.
    for (const char* msg : {"getversion", "getsystem", "getslop", "checkpreempt", "getrefreshrate"})
        to_qor(msg, {S("qt_nobody_here")});
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(QorObject, SystemAndRuntimeRunTheRestOnlyWhenTheirConditionHolds)
{
    BoundReceiver r("qt_cond_r");
    struct Case {
        const char* msg;
        std::vector<t_atom> args;
        size_t replies;
    };
    // The first argument is the condition and the rest is a message to the qor object itself:
    // "system macintosh getruntime qt_cond_r" runs "getruntime qt_cond_r", which replies "int 1".
    // A rest that is missing, or that starts with a number, names no message and does nothing even
    // when the condition holds.
    const std::vector<Case> cases = {
        {"system", {S("macintosh"), S("getruntime"), S("qt_cond_r")}, 1},
        {"system", {S("windows"), S("getruntime"), S("qt_cond_r")}, 0},
        {"system", {S("macintosh"), L(3)}, 0},
        {"runtime", {L(1), S("getruntime"), S("qt_cond_r")}, 1},
        {"runtime", {L(0), S("getruntime"), S("qt_cond_r")}, 0},
        {"runtime", {L(1)}, 0},
    };
    for (const Case& c : cases) {
        r.clear();
        to_qor(c.msg, c.args);
        EXPECT_EQ(r.got().size(), c.replies) << c.msg << " " << atom_text(c.args[0]);
        if (c.replies)
            EXPECT_EQ(r.last(), "int 1");
    }
}

TEST_F(QorObject, SendtonamedAndSendattrForward)
{
    BoundReceiver r("qt_fwd_r");
    // A target with no message after it sends nothing.
    to_qor("sendtonamed", {S("qt_fwd_r")});
    EXPECT_TRUE(r.got().empty());
    to_qor("sendtonamed", {S("qt_fwd_r"), S("hello"), L(1), L(2)});
    EXPECT_EQ(r.last(), "hello 1 2");
    to_qor("sendattr", {S("eventinterval"), S("qt_fwd_r")});
    EXPECT_EQ(r.last(), "eventinterval 2");

    ConsoleCapture capture;
    // Unlike the getters, this one does report an unbound receiver. The loop counts equal lines so
    // that a repeated report would fail too.
    to_qor("sendattr", {S("eventinterval"), S("qt_fwd_nobody")});
    size_t reports = 0;
    for (const std::string& t : capture.texts())
        reports += t == "typedmess: eventinterval: corrupt object";
    EXPECT_EQ(reports, 1u);
}

TEST_F(QorObject, CheckpatcherversionWarnsOnlyForNewerMajors)
{
    // The major version is the low four bits of the second byte: 0x0812 would give 8.
    const long major = (qorversion() >> 8) & 0xF;
    ConsoleCapture capture;
    // The number travels in a pointer-sized argument, as untyped method calls pass it. The same
    // major version must stay silent.
    object_method(qor(), gensym("checkpatcherversion"), reinterpret_cast<void*>(major));
    EXPECT_EQ(capture.size(), 0u);
    object_method(qor(), gensym("checkpatcherversion"), reinterpret_cast<void*>(major + 1));
    const auto texts = capture.texts();
    // The warning is posted as five separate lines. Stopping here on another count keeps the
    // indexing below within range.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "You are opening a patcher or device created with Qor " + std::to_string(major + 1) +
                            " in an older");
    EXPECT_EQ(texts[3], "may not be backward-compatible. The newest version of the software");
    EXPECT_EQ(texts[4].rfind("is available from ", 0), 0u);
}

TEST_F(QorObject, ZobrinLoaderDropsMessagesWithoutTheExtension)
{
    ConsoleCapture capture;
    // The message is accepted and dropped, with no error about an unknown message.
    typedmess(gensym("zobrin")->s_thing, gensym("foo"), 0, nullptr);
    EXPECT_EQ(capture.size(), 0u);
}

// --- scheduler controls ------------------------------------------------------------

TEST_F(QorObject, SchedulerSettersIgnoreValuesOutsideTheirBounds)
{
    BoundReceiver r("qt_sched_r");
    struct Case {
        const char* set;
        t_atom value;
        const char* get;
        const char* expect;
    };
    // Kept both to put the interval back at the end and as the expected value of the rows that
    // have no fixed text.
    const double interval = systimer_getinterval();
    // The rows depend on their order, because each setting carries over to the next row. A value
    // outside the bounds comes first and must leave the default (slop 0.5 leaves 25); then a valid
    // one is taken (slop 3). For "interval", 0.5 and 25 are both refused and 20 is accepted.
    const Case cases[] = {
        {"interval", F(0.5), "sendinterval", nullptr},
        {"interval", F(25), "sendinterval", nullptr},
        {"interval", F(20), "sendinterval", "float 20"},
        {"setslop", F(0.5), "getslop", "float 25"},
        {"setslop", F(3), "getslop", "float 3"},
        {"setpollthrottle", L(0), "getpollthrottle", "int 20"},
        {"setpollthrottle", L(7), "getpollthrottle", "int 7"},
        {"setqueuethrottle", L(-1), "getqueuethrottle", "int 10"},
        {"setqueuethrottle", L(4), "getqueuethrottle", "int 4"},
        {"setsysqelemthrottle", L(0), "getsysqelemthrottle", "int 1000"},
        {"setsysqelemthrottle", L(50), "getsysqelemthrottle", "int 50"},
        {"seteventinterval", L(0), "geteventinterval", "int 2"},
        {"seteventinterval", L(5), "geteventinterval", "int 5"},
        {"enablerefresh", L(7), "getenablerefresh", "int 1"},
        {"enablerefresh", L(0), "getenablerefresh", "int 0"},
    };
    for (const Case& c : cases) {
        to_qor(c.set, {c.value});
        r.clear();
        to_qor(c.get, {S("qt_sched_r")});
        char before[64];
        // %g drops trailing zeros, so the text has the same form as the replies, such as "float
        // 20".
        std::snprintf(before, sizeof before, "float %g", interval);
        EXPECT_EQ(r.last(), c.expect ? c.expect : before) << c.set << " " << atom_text(c.value);
    }
    // back to the defaults
    systimer_setinterval(interval);
    // The getter test expects exactly these values and would fail if this test ran before it
    // without restoring them.
    to_qor("setslop", {F(25)});
    to_qor("setpollthrottle", {L(20)});
    to_qor("setqueuethrottle", {L(10)});
    to_qor("setsysqelemthrottle", {L(1000)});
    to_qor("seteventinterval", {L(2)});
    to_qor("enablerefresh", {L(1)});
}

TEST_F(QorObject, RefreshRateIsGivenInHertz)
{
    BoundReceiver r("qt_refresh_r");
    const double saved = g_qor_flushrate;
    to_qor("refreshrate", {F(60)});
    // The rate is stored as the time between refreshes in milliseconds: 1000 / 60 = 16.6667. The
    // getter turns it back into 60.
    EXPECT_NEAR(g_qor_flushrate, 16.6667, 0.001);
    to_qor("getrefreshrate", {S("qt_refresh_r")});
    EXPECT_EQ(r.last(), "float 60");
    to_qor("refreshrate", {F(0)});
    EXPECT_NEAR(g_qor_flushrate, 16.6667, 0.001) << "0 is ignored";
    // Set directly, because the message refuses 0. The getter has to answer 0 here and not divide
    // by it.
    g_qor_flushrate = 0;   // as a preference may set it
    to_qor("getrefreshrate", {S("qt_refresh_r")});
    EXPECT_EQ(r.last(), "float 0");
    g_qor_flushrate = saved;
}

TEST_F(QorObject, PreemptAndCheckpreempt)
{
    BoundReceiver r("qt_pre_r");
    to_qor("preempt", {L(5)});
    // The state is a plain on or off, so 5 becomes 1.
    EXPECT_EQ(qor_overdrive_state(), 1);
    to_qor("checkpreempt", {S("qt_pre_r")});
    EXPECT_EQ(r.last(), "int 1");
    to_qor("preempt", {L(0)});
    EXPECT_EQ(qor_overdrive_state(), 0);
    to_qor("checkpreempt", {S("qt_pre_r")});
    EXPECT_EQ(r.last(), "int 0");
    // A second way to the same switch, which is why "preempt 0" below turns it off again.
    to_qor("setoption", {S("overdrive"), L(1)});
    EXPECT_EQ(qor_overdrive_state(), 1);
    to_qor("preempt", {L(0)});
}

TEST_F(QorObject, OverdriveLocksFollowTheirRules)
{
    // each step: lock (+) or release (-) with a state; overdrive afterwards
    struct Step {
        // '+' sends "lockoverdrive" and '-' sends "unlockoverdrive", both with the given state;
        // overdrive is what must hold right after the step.
        char op;
        long state;
        long overdrive;
    };
    struct Case {
        const char* what;
        long start;
        std::vector<Step> steps;
    };
    // The first lock remembers the overdrive state and the last release brings it back, whatever
    // state it names. In the third case, starting at 1, the two locks with 0 turn it off, release
    // 0 turns it on, the lock with 1 keeps it on, release 1 turns it off, and the final release
    // returns to the starting 1.
    const std::vector<Case> cases = {
        {"a first lock with 0 turns overdrive off; its release turns it back on", 1, {{'+', 0, 0}, {'-', 0, 1}}},
        {"a lock with 1 then a lock with 0 keeps overdrive on", 0, {{'+', 1, 1}, {'+', 0, 1}, {'-', 0, 1}, {'-', 0, 0}}},
        {"with two locks: release 0 turns on, release 1 while on turns off, the last restores", 1,
         {{'+', 0, 0}, {'+', 0, 0}, {'-', 0, 1}, {'+', 1, 1}, {'-', 1, 0}, {'-', 0, 1}}},
        {"a lock and its release restore the state before", 0, {{'+', 1, 1}, {'-', 1, 0}}},
        {"a release without a lock changes nothing", 1, {{'-', 0, 1}}},
    };
    for (const Case& c : cases) {
        // Set while no lock is held, so this is the state that the first lock of the case
        // remembers.
        qor_setoverdrive(c.start);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            object_method(qor_object(), gensym(s.op == '+' ? "lockoverdrive" : "unlockoverdrive"),
                          reinterpret_cast<void*>(s.state));
            EXPECT_EQ(qor_overdrive_state(), s.overdrive) << c.what << " (step " << i << ")";
        }
        // Each case has to end without locks, or the next one would start inside the last. The
        // release without a lock must also leave 0 and not -1.
        EXPECT_EQ(qor_overdrive_lockcount(), 0) << c.what;
    }
    qor_setoverdrive(0);
}

TEST_F(QorObject, LoadbangSuspensionIsCounted)
{
    t_atom rv;
    object_method_typed(qor(), gensym("loadbangsuspend"), 0, nullptr, &rv);
    object_method_typed(qor(), gensym("loadbangsuspend"), 0, nullptr, &rv);
    // Two suspensions were made, so one resume leaves one. The second resume goes in as a message,
    // which shows that both ways share the same count and leaves no suspension for later tests.
    EXPECT_EQ(loadbang_resume(), 1);
    object_method_typed(qor(), gensym("loadbangresume"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
}

TEST_F(QorObject, TakedumpPostsTheSchedulerTime)
{
    ConsoleCapture capture;
    to_qor("takedump");
    // Stops the test if nothing was posted, since the next line reads the first text. Only its
    // beginning is compared, because the time itself varies.
    ASSERT_GE(capture.size(), 1u);
    EXPECT_EQ(capture.texts()[0].rfind("time ", 0), 0u);
}
