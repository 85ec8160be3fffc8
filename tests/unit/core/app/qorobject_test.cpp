// The qor object: its attributes with their defaults and who may set them,
// the "undocumented" flag of its messages, getters replying to named
// receivers, conditional and forwarding messages, and the scheduler controls
// (bounds, overdrive and its locks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/app/qorobject.h"
#include "core/files/loader_patcher.h"
#include "core/sched/sched_internal.h"
#include "qor/qor.h"
#include "method_cast.h"
#include "qor_support.h"

using namespace qortest;

namespace {

// Fixture shared by the tests below. Each test gets a fresh fixture, but the qor object, its
// attributes and the scheduler settings live for the whole process, so a test that changes one has
// to put it back for the others to pass in whatever order they run.
class QorObject : public ::testing::Test {
protected:
    // Runs before each test, so one process calls m_obj_init many times; the tests rely on
    // repeated calls leaving a usable object bound to the symbol.
    void SetUp() override { m_obj_init(); }
    // Reads the symbol's binding anew at each call instead of caching the pointer. The cast checks
    // nothing, and an unbound symbol would give null.
    t_object* qor() { return static_cast<t_object*>(gensym("qor")->s_thing); }
};

TEST_F(QorObject, IsTheOneInstanceBoundToQor)
{
    // Has to stop the test on null, because the pointer is handed to object_classname two lines
    // further down.
    ASSERT_NE(qor(), nullptr);
    EXPECT_EQ(qor(), qor_object());
    EXPECT_EQ(object_classname(qor()), gensym("qor"));
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("qor")), nullptr);
    // Checked before the comparison below, since two unbound symbols would both hold null and
    // compare equal.
    EXPECT_NE(gensym("zobrin")->s_thing, nullptr);
    EXPECT_EQ(gensym("zobrin")->s_thing, gensym("zob")->s_thing);
}

// Each attribute is read through sendattr, which sends its name and value to the receiver named in
// the second argument; mixerlatency therefore arrives as the message "mixerlatency 30". The rows
// hold only while other tests restore what they change, for example eventinterval to 2.
TEST_F(QorObject, AttributesStartAtTheirInitialValues)
{
    struct Case {
        const char* attr;
        const char* line;
    };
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
        // Drops the reply of the row before, so that a row without an answer is not judged on an
        // old line.
        r.clear();
        to_qor("sendattr", {S(c.attr), S("qt_attr_r")});
        EXPECT_EQ(r.last(), c.line) << c.attr;
    }
}

// Sends each attribute's name as a message with the value 1 and compares the stored value before
// and after. A settable attribute must then read 1, a refused one must keep what it had. The
// closing calls set quitting through object_attr_setlong, which shows that the refusal applies to
// messages and not to the C interface.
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
        // Read for each row because the starting values differ: scrollbarmode begins at 2,
        // mixerparallel at 0. The value serves twice, as the expectation for a refused message and
        // as the value to restore.
        const t_atom_long before = object_attr_getlong(qor(), gensym(c.attr));
        to_qor(c.attr, {L(1)});
        const t_atom_long after = object_attr_getlong(qor(), gensym(c.attr));
        if (c.patch_may_set)
            EXPECT_EQ(after, 1) << c.attr;
        else
            EXPECT_EQ(after, before) << c.attr;
        // Goes through the C call, which works for the refused attributes too. It takes
        // scrollbarmode from 1 back to 2, the value AttributesStartAtTheirInitialValues expects.
        object_attr_setlong(qor(), gensym(c.attr), before);
    }
    // the program's own calls may set them
    object_attr_setlong(qor(), gensym("quitting"), 1);
    EXPECT_EQ(object_attr_getlong(qor(), gensym("quitting")), 1);
    // Leaving 1 here would fail the "quitting 0" row of the initial values when the tests are
    // shuffled or repeated.
    object_attr_setlong(qor(), gensym("quitting"), 0);
}

// An attribute is itself an object: class_attr_get returns it, and properties such as invisible,
// default and paint are read from it with the same getters that read the qor object's own
// attributes.
TEST_F(QorObject, AttributesAreInvisibleAndDeclareTheirDefaults)
{
    t_class* c = qor_class();
    ASSERT_NE(c, nullptr);
    for (const char* name : {"eventinterval", "quitting", "fontpanelfontcolor", "isruntime"}) {
        t_object* a = class_attr_get(c, gensym(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(object_attr_getlong(a, gensym("invisible")), 1) << name;
    }
    // This is the default declared in the class, not the present value in the qor object, so
    // setting the font name on the object does not enter into it.
    EXPECT_EQ(object_attr_getsym(class_attr_get(c, gensym("fontpanelfontname")), gensym("default")), gensym("Arial"));
    EXPECT_EQ(object_attr_getlong(class_attr_get(c, gensym("fontpanelfontcolor")), gensym("paint")), 1);
}

// A method also has an object of its own, found by message name, and its undocumented attribute
// holds the flag: 0 for a listed message, 1 for the rest. These rows are a readable sample; the
// next test goes through the long table.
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
        // A name missing from the class ends the test here, before the flag is read from a null
        // object, so the rows after it go unreported in that run.
        ASSERT_NE(mo, nullptr) << k.msg;
        EXPECT_EQ(object_attr_getlong(mo, gensym("undocumented")), k.undocumented) << k.msg;
    }
}

// The loop goes from the table to the class. A message that is removed, renamed or given another
// flag fails here, while a message newly added to the class is not noticed until its row is added
// by hand.
TEST_F(QorObject, EveryMessageOfTheTableIsRegisteredWithItsFlag)
{
    struct Entry {
        const char* msg;
        long undocumented;
    };
    const Entry table[] = {
        {"set", 1}, {"preempt", 0}, {"lockoverdrive", 1}, {"unlockoverdrive", 1}, {"checkpreempt", 0},
        {"interval", 0}, {"sendinterval", 0}, {"takedump", 1}, {"refresh", 0}, {"seteventinterval", 0},
        {"geteventinterval", 0}, {"setslop", 0}, {"getslop", 0}, {"setpollthrottle", 0}, {"getpollthrottle", 0},
        {"setqueuethrottle", 0}, {"getqueuethrottle", 0}, {"setsysqelemthrottle", 0}, {"getsysqelemthrottle", 0},
        {"printthreads", 1}, {"printqueue", 1}, {"refreshrate", 0}, {"getrefreshrate", 0}, {"enablerefresh", 0},
        {"getenablerefresh", 0}, {"resume", 1}, {"loadbangsuspend", 1}, {"loadbangresume", 1}, {"quitnow", 1},
        {"quit", 0}, {"clean", 0}, {"pupdate", 0}, {"hidemenubar", 0}, {"showmenubar", 0}, {"qorinwmenu", 0},
        {"setqorwindowsize", 1}, {"setfinderwindowsize", 1}, {"setcollwindowsize", 1}, {"hidecursor", 0},
        {"showcursor", 0}, {"movecursor", 1}, {"tinge", 1}, {"showtinge", 1}, {"notify", 1},
        {"setfloatqorwindow", 1}, {"getfloatqorwindow", 1}, {"hidesubs", 1}, {"qorwindow", 1}, {"magnifier", 1},
        {"window", 1}, {"subwindow", 1}, {"closeall", 1}, {"cascade", 1}, {"tilehorizontally", 1},
        {"tilevertically", 1}, {"minimizeall", 1}, {"restoreall", 1}, {"bringalltofront", 1}, {"paths", 0},
        {"externs", 0}, {"dumppathcache", 0}, {"pathtest", 1}, {"sendapppath", 0}, {"objectfile", 0},
        {"fileformat", 0}, {"setsearchpath", 1}, {"setsearchpath_nonrecursive", 1}, {"sethelppath", 1},
        {"setactionpath", 1}, {"definesniffer", 1}, {"oblist", 1}, {"findertest", 1}, {"notypeinfo", 0},
        {"launchbrowser", 0}, {"htmlref", 0}, {"launch_browser", 1}, {"html_ref", 1}, {"openfile", 0},
        {"openfilefront", 1}, {"openhelp", 1}, {"exportimage", 1}, {"closefile", 0}, {"buildcollective", 0},
        {"lowprioritycollectives", 1}, {"useslowbutcompletesearching", 1}, {"sortpatcherdictonsave", 1},
        {"setdlgtofilepath", 1}, {"getsetdlgtofilepath", 1}, {"setdialogpath", 1}, {"enablepathcache", 0},
        {"getenablepathcache", 0}, {"recentfile", 1}, {"recentproject", 1}, {"updatepath", 1}, {"dumpxpcolls", 1},
        {"formats", 1}, {"open", 1}, {"openastext", 1}, {"jopen", 1}, {"openrecent", 1}, {"recentbyname", 1},
        {"sendrecentlist", 1}, {"openrecentproject", 1}, {"recentprojectbyname", 1}, {"sendrecentprojectlist", 1},
        {"listrecent", 1}, {"listrecentprojects", 1}, {"showdoc", 1}, {"opendoc", 1}, {"openweb", 1},
        {"reportnonfactoryexternals", 1}, {"docintro", 1}, {"docnew", 1}, {"doctesting", 1}, {"doclive", 1},
        {"shortcuts", 1}, {"keycommands", 1}, {"qorindex", 1}, {"kuxindex", 1}, {"zobindex", 1},
        {"showwelcomescreen", 1}, {"definekind", 1}, {"dumpkinds", 1}, {"makeaqzd", 1}, {"refgen", 1},
        {"ref_generate", 1}, {"openrefbar", 1}, {"addobjecttocategory", 1}, {"setbadgeforcategory", 1},
        {"db.filter", 1}, {"db.flushorphans", 1}, {"db.reset", 1}, {"db.object_addinternal", 1},
        {"db.addvirtual", 1}, {"db.object_typed", 1}, {"db.addobjectmetadata", 1}, {"db.addmetadata", 1},
        {"db.updatemetadata", 1}, {"db.exportmetadata", 1}, {"db.importmetadata", 1}, {"db.enable", 1},
        {"db.log", 1}, {"db.dump", 1}, {"db.search", 1}, {"db.simpledocsearch", 1}, {"boxcolor", 1},
        {"getboxcolor", 1}, {"setoption", 1}, {"fontmap", 1}, {"genericfontmap", 1}, {"savefontmap", 1},
        {"genericsavefontmap", 1}, {"fontinfo", 1}, {"fontinfomake", 1}, {"fontinfomakecode", 1},
        {"setdefaultpatcherwidth", 0}, {"getdefaultpatcherwidth", 0}, {"setdefaultpatcherheight", 0},
        {"getdefaultpatcherheight", 0}, {"portenforce", 1}, {"setmirrortoconsole", 1}, {"getmirrortoconsole", 1},
        {"autoboxedit", 1}, {"autoboxedit_patching", 1}, {"autoboxedit_presentation", 1},
        {"selecttextonclick_patching", 1}, {"selecttextonclick_presentation", 1}, {"getautoboxedit", 1},
        {"getautoboxedit_patching", 1}, {"getautoboxedit_presentation", 1}, {"getselecttextonclick_patching", 1},
        {"getselecttextonclick_presentation", 1}, {"fixwidthratio", 0}, {"getfixwidthratio", 0},
        {"importfontscale", 1}, {"getimportfontscale", 1}, {"userprefcfminstall", 1}, {"disablecfmobjects", 1},
        {"setdefaultscrollbarwidth", 1}, {"snaptogrid", 1}, {"favoritefont", 1}, {"debugipc", 1},
        {"setscrollmultiplier", 1}, {"settranslation", 1}, {"shortcut", 1}, {"newpatcher", 1}, {"newjpatcher", 1},
        {"newproj", 1}, {"newtable", 1}, {"newtimeline", 1}, {"template", 1}, {"templatebyname", 1},
        {"runtime_newtext", 1}, {"newtext", 1}, {"about", 1}, {"newfromclipboard", 1}, {"midisetup", 1},
        {"install", 1}, {"optionsdirty", 1}, {"editor", 1}, {"traceenable", 1}, {"tracedisable", 1},
        {"tracestep", 1}, {"tracecontinue", 1}, {"traceabort", 1}, {"tracepause", 1}, {"traceautostep", 1},
        {"extra", 1}, {"extrabyname", 1}, {"listtemplates", 1}, {"listcolors", 1}, {"listfonts", 1},
        {"listeditors", 1}, {"listwindows", 1}, {"listextras", 1}, {"listclippings", 1}, {"updatecommand", 1},
        {"updatemenu", 1}, {"refreshmenu", 1}, {"preferences", 1}, {"debugpanel", 1}, {"filepreferences", 1},
        {"defaults", 1}, {"listskinfiles", 1}, {"newfilebrowser", 1}, {"showdebugger", 1}, {"showmatrixprobe", 1},
        {"showclue", 1}, {"showwiretaps", 1}, {"showwatchpoints", 1}, {"definecommand", 1}, {"lookupcommand", 1},
        {"definecommandinstructions", 1}, {"lookupcommandinstructions", 1}, {"editmenustatus", 1},
        {"getversion", 0}, {"setcontext", 1}, {"usecontext", 1}, {"midilist", 1}, {"midi", 0}, {"system", 0},
        {"getsystem", 0}, {"getarch", 0}, {"runtime", 0}, {"getruntime", 0}, {"within_freeobject", 1},
        {"jargon", 1}, {"definejargon", 1}, {"killjargon", 1}, {"dictionarytosignedtext", 1},
        {"signedtexttodictionary", 1}, {"startqorserver", 1}, {"stopqorserver", 1}, {"handleremotesend", 1},
        {"getpattr_separator", 1}, {"testdialog", 1}, {"checkpatcherversion", 1}, {"sendattr", 1},
        {"nameandpassword", 1}, {"dspstatus", 1}, {"sendtonamed", 1}, {"copysupportinfotoclipboard", 1},
        {"testing_dialogsuppress", 1}, {"debug", 0}, {"counter", 1}, {"goto", 1}, {"reset", 1}, {"size", 0},
        {"printsymvalue", 1}, {"printproperty", 1}, {"crash", 1}, {"debugbreak", 1}, {"test2floats", 1},
        {"test3floats", 1}, {"test4floats", 1}, {"test5floats", 1}, {"mempagealign", 1}, {"mempagetest", 1},
        {"membench", 1}, {"v2", 1}, {"qor", 1}, {"zob", 1}, {"dsp", 1}, {"int", 1}, {"stop", 1}, {"write", 1},
        {"start", 1}, {"granularity", 1}, {"modifiers", 1}, {"enabledspstatus", 1}, {"flange", 1},
    };
    // Stops the build when a row is lost or added by accident while editing. Change the number
    // together with the table.
    static_assert(sizeof(table) / sizeof(table[0]) == 291);
    t_class* c = qor_class();
    for (const Entry& e : table) {
        t_object* mo = class_getmethod_object(c, gensym(e.msg));
        ASSERT_NE(mo, nullptr) << e.msg;
        EXPECT_EQ(object_attr_getlong(mo, gensym("undocumented")), e.undocumented) << e.msg;
    }
}

TEST_F(QorObject, OldMessagesAndLaterCommandsAreAcceptedSilently)
{
    // Opened before the first message, because the silence of the whole series is what gets
    // measured.
    ConsoleCapture capture;
    to_qor("v2");
    to_qor("flange");
    to_qor("granularity", {L(3)});
    to_qor("setqorwindowsize", {L(1), L(2), L(3), L(4)});
    to_qor("cascade");
    to_qor("traceenable");
    to_qor("newpatcher");
    to_qor("buildcollective", {S("a")});
    // Must stay ahead of newtable, the one message here that is expected to post and would spoil
    // the count of zero.
    EXPECT_EQ(capture.size(), 0u);
    to_qor("newtable");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "qor_newtable: no longer supported"));
}

TEST_F(QorObject, ResultMessagesFillZero)
{
    // Suspend comes before resume, so the pair cancels out and the loadbang count that
    // LoadbangSuspensionIsCounted relies on is unchanged afterwards.
    for (const char* msg : {"window", "extra", "loadbangsuspend", "loadbangresume"}) {
        t_atom rv;
        // Starts at 99 so that a handler which never writes its result fails; starting at 0 would
        // let it pass.
        atom_setlong(&rv, 99);
        object_method_typed(qor(), gensym(msg), 0, nullptr, &rv);
        EXPECT_EQ(atom_getlong(&rv), 0) << msg;
    }
}

// A getter takes the name of a receiver and sends its answer to the object bound to that name,
// once per request. The expected text begins with the message type, so the rows also fix that
// getslop answers with a float and getpollthrottle with an int. The numbers are defaults, which
// the scheduler tests restore when they finish.
TEST_F(QorObject, GettersReplyToTheBoundReceiver)
{
    struct Case {
        const char* msg;
        const char* line;
    };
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
        ASSERT_EQ(r.got().size(), 1u) << c.msg;
        EXPECT_EQ(r.last(), c.line) << c.msg;
    }
    r.clear();
    // Kept out of the table because its expected value is computed at run time from qorversion().
    to_qor("getversion", {S("qt_get_r")});
    EXPECT_EQ(r.last(), "int " + std::to_string(qorversion()));
}

// A lookup has two effects, a list of three integers to the receiver and one console line, so each
// row counts both. An index out of range has to give a normal reply and not silence.
TEST_F(QorObject, GetboxcolorRepliesTheEntryInEightBitsAndPostsTheLookupLine)
{
    struct Case {
        long index;
        const char* line;
    };
    const Case cases[] = {
        {0, "list 170 170 170"},   // the grey of entry 0
        {5, "list 255 227 23"},
        {15, "list 255 138 215"},
        {16, "list 170 170 170"},   // outside 0 to 15: entry 0
        {-1, "list 170 170 170"},
    };
    BoundReceiver r("qt_boxcolor_r");
    for (const Case& c : cases) {
        r.clear();
        // Opened inside the loop so that each count starts from zero. A single capture for the
        // whole loop would already hold two lines at index 5, and the check for one would fail.
        ConsoleCapture capture;
        to_qor("getboxcolor", {L(c.index), S("qt_boxcolor_r")});
        ASSERT_EQ(r.got().size(), 1u) << c.index;
        EXPECT_EQ(r.last(), c.line) << c.index;
        EXPECT_EQ(capture.size(), 1u) << c.index;
        EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "box_getcolor: we need a simple way to do this.")) << c.index;
    }
}

// A getter whose receiver name is bound to nothing has to return quietly. This differs from
// sendattr, which reports an error in the same situation. The name must stay unbound throughout
// the test program.
TEST_F(QorObject, GettersNamingNothingSendNothing)
{
    ConsoleCapture capture;
    for (const char* msg : {"getversion", "getsystem", "getslop", "checkpreempt", "getrefreshrate"})
        to_qor(msg, {S("qt_nobody_here")});
    EXPECT_EQ(capture.size(), 0u);
}

// The first argument is the condition and the remainder is a message the qor object runs on
// itself. With "system macintosh getruntime qt_cond_r" the platform matches, getruntime runs with
// qt_cond_r as its receiver, and one "int 1" arrives; with windows nothing does.
TEST_F(QorObject, SystemAndRuntimeRunTheRestOnlyWhenTheirConditionHolds)
{
    BoundReceiver r("qt_cond_r");
    struct Case {
        const char* msg;
        std::vector<t_atom> args;
        size_t replies;
    };
    // Two rows have a condition that holds but nothing to run: in one the remainder starts with
    // the number 3 instead of a message name, in the other it is empty. Both must do nothing.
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
        // The receiver was cleared for this row, so there is a last line to compare only when a
        // reply is due.
        if (c.replies) {
            EXPECT_EQ(r.last(), "int 1");
        }
    }
}

// The first argument of sendtonamed is the receiver, the second the message name, and what follows
// becomes its arguments. With the receiver alone there is no message to send, so nothing may
// arrive.
TEST_F(QorObject, SendtonamedAndSendattrForward)
{
    BoundReceiver r("qt_fwd_r");
    to_qor("sendtonamed", {S("qt_fwd_r")});
    EXPECT_TRUE(r.got().empty());
    to_qor("sendtonamed", {S("qt_fwd_r"), S("hello"), L(1), L(2)});
    EXPECT_EQ(r.last(), "hello 1 2");
    // The order is the reverse of sendtonamed: the attribute comes first, then the receiver.
    to_qor("sendattr", {S("eventinterval"), S("qt_fwd_r")});
    EXPECT_EQ(r.last(), "eventinterval 2");

    ConsoleCapture capture;
    to_qor("sendattr", {S("eventinterval"), S("qt_fwd_nobody")});
    // Counts only lines with exactly this text, each comparison adding 0 or 1, so other console
    // output would not disturb the result while a doubled report would.
    size_t reports = 0;
    for (const std::string& t : capture.texts())
        reports += t == "typedmess: eventinterval: corrupt object";
    EXPECT_EQ(reports, 1u);
}

TEST_F(QorObject, CheckpatcherversionWarnsOnlyForNewerMajors)
{
    // The major version sits in bits 8 to 11 of the version number: 0x812 shifted right by 8 is 8,
    // and the mask drops whatever lies above those four bits.
    const long major = (qorversion() >> 8) & 0xF;
    ConsoleCapture capture;
    // This message is called untyped, without atoms. The cast carries the number itself in a
    // pointer-sized argument; it is not an address.
    object_method(qor(), gensym("checkpatcherversion"), reinterpret_cast<void*>(major));
    EXPECT_EQ(capture.size(), 0u);
    object_method(qor(), gensym("checkpatcherversion"), reinterpret_cast<void*>(major + 1));
    const auto texts = capture.texts();
    // Has to stop the test on a shorter list, because lines up to index 4 are read below.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "You are opening a patcher or device created with Qor " + std::to_string(major + 1) +
                            " in an older");
    EXPECT_EQ(texts[3], "may not be backward-compatible. The newest version of the software");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and the rest of the line is left open.
    EXPECT_EQ(texts[4].rfind("is available from ", 0), 0u);
}

TEST_F(QorObject, ZobrinLoaderDropsMessagesWithoutTheExtension)
{
    ConsoleCapture capture;
    // Sends a message with no arguments straight to the object bound to zobrin, bypassing the qor
    // object. It must be swallowed without a console line.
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
        // Null stands for the interval found at the start of the test, which is known only at run
        // time.
        const char* expect;
    };
    const double interval = systimer_getinterval();
    // The order of the rows matters, since each builds on the state left by the one before. A
    // refused value comes first and must leave the default, then an accepted one must show:
    // setslop 0.5 still reads 25, then 3 reads 3. Swapped, the refused row would read 3 and fail.
    // For interval, 0.5 and 25 are refused and 20 is taken.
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
        // %g drops trailing zeros, so an interval of 10.0 becomes "float 10", the same form the
        // receiver uses for its lines.
        std::snprintf(before, sizeof before, "float %g", interval);
        EXPECT_EQ(r.last(), c.expect ? c.expect : before) << c.set << " " << atom_text(c.value);
    }
    // back to the defaults
    systimer_setinterval(interval);
    // These literals are the defaults that GettersReplyToTheBoundReceiver expects, so the two
    // tests have to be changed together.
    to_qor("setslop", {F(25)});
    to_qor("setpollthrottle", {L(20)});
    to_qor("setqueuethrottle", {L(10)});
    to_qor("setsysqelemthrottle", {L(1000)});
    to_qor("seteventinterval", {L(2)});
    to_qor("enablerefresh", {L(1)});
}

// The global holds a period in milliseconds while the messages speak in hertz, so both directions
// divide 1000: 60 is stored as 1000 / 60 = 16.6667 and comes back as 60.
TEST_F(QorObject, RefreshRateIsGivenInHertz)
{
    BoundReceiver r("qt_refresh_r");
    const double saved = g_qor_flushrate;
    to_qor("refreshrate", {F(60)});
    EXPECT_NEAR(g_qor_flushrate, 16.6667, 0.001);
    to_qor("getrefreshrate", {S("qt_refresh_r")});
    EXPECT_EQ(r.last(), "float 60");
    to_qor("refreshrate", {F(0)});
    EXPECT_NEAR(g_qor_flushrate, 16.6667, 0.001) << "0 is ignored";
    g_qor_flushrate = 0;   // as a preference may set it
    // A stored period of 0 has no rate, and 1000 / 0 in floating point would be infinite. The
    // getter must answer 0 instead.
    to_qor("getrefreshrate", {S("qt_refresh_r")});
    EXPECT_EQ(r.last(), "float 0");
    g_qor_flushrate = saved;
}

// Any value other than 0 counts as on, so 5 is stored and reported as 1. The overdrive option of
// setoption changes the same state as preempt, and the test ends with overdrive off.
TEST_F(QorObject, PreemptAndCheckpreempt)
{
    BoundReceiver r("qt_pre_r");
    to_qor("preempt", {L(5)});
    EXPECT_EQ(qor_overdrive_state(), 1);
    to_qor("checkpreempt", {S("qt_pre_r")});
    EXPECT_EQ(r.last(), "int 1");
    to_qor("preempt", {L(0)});
    EXPECT_EQ(qor_overdrive_state(), 0);
    to_qor("checkpreempt", {S("qt_pre_r")});
    EXPECT_EQ(r.last(), "int 0");
    to_qor("setoption", {S("overdrive"), L(1)});
    EXPECT_EQ(qor_overdrive_state(), 1);
    to_qor("preempt", {L(0)});
}

// Locks are counted. The first one remembers the state it found, and the release that brings the
// count to zero restores that state whatever its argument: a final release with 0 ends at 1 when
// the case began at 1, and at 0 when it began at 0. Releases in between act on their argument
// instead.
TEST_F(QorObject, OverdriveLocksFollowTheirRules)
{
    // each step: lock (+) or release (-) with a state; overdrive afterwards
    struct Step {
        // Only '+' is compared below; any other character is treated as a release.
        char op;
        long state;
        long overdrive;
    };
    struct Case {
        const char* what;
        long start;
        std::vector<Step> steps;
    };
    // In the case with two locks the count runs 1, 2, 1, 2, 1, 0. The fourth step is therefore a
    // nested lock and does not replace the remembered state, and only the sixth restores the
    // starting 1.
    const std::vector<Case> cases = {
        {"a first lock with 0 turns overdrive off; its release turns it back on", 1, {{'+', 0, 0}, {'-', 0, 1}}},
        {"a lock with 1 then a lock with 0 keeps overdrive on", 0, {{'+', 1, 1}, {'+', 0, 1}, {'-', 0, 1}, {'-', 0, 0}}},
        {"with two locks: release 0 turns on, release 1 while on turns off, the last restores", 1,
         {{'+', 0, 0}, {'+', 0, 0}, {'-', 0, 1}, {'+', 1, 1}, {'-', 1, 0}, {'-', 0, 1}}},
        {"a lock and its release restore the state before", 0, {{'+', 1, 1}, {'-', 1, 0}}},
        {"a release without a lock changes nothing", 1, {{'-', 0, 1}}},
    };
    for (const Case& c : cases) {
        qor_setoverdrive(c.start);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            object_method(qor_object(), gensym(s.op == '+' ? "lockoverdrive" : "unlockoverdrive"),
                          reinterpret_cast<void*>(s.state));
            EXPECT_EQ(qor_overdrive_state(), s.overdrive) << c.what << " (step " << i << ")";
        }
        // Each case must hand over a count of zero, otherwise the first lock of the next would be
        // nested and remember nothing. For the release without a lock this also shows that the
        // count does not drop to -1.
        EXPECT_EQ(qor_overdrive_lockcount(), 0) << c.what;
    }
    qor_setoverdrive(0);
}

// Suspends twice by message, then resumes once by function and once by message, so both routes
// must share one counter. The 1 returned by loadbang_resume is the suspension still open; the
// final message closes it and fills in the usual 0.
TEST_F(QorObject, LoadbangSuspensionIsCounted)
{
    t_atom rv;
    object_method_typed(qor(), gensym("loadbangsuspend"), 0, nullptr, &rv);
    object_method_typed(qor(), gensym("loadbangsuspend"), 0, nullptr, &rv);
    EXPECT_EQ(loadbang_resume(), 1);
    object_method_typed(qor(), gensym("loadbangresume"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
}

TEST_F(QorObject, TakedumpPostsTheSchedulerTime)
{
    ConsoleCapture capture;
    to_qor("takedump");
    // Further lines may follow, but the first must exist before it is indexed. Only its beginning
    // is compared because the time differs from run to run.
    ASSERT_GE(capture.size(), 1u);
    EXPECT_EQ(capture.texts()[0].rfind("time ", 0), 0u);
}

// A clipboard that keeps a copy of the last dictionary it was given.
t_dictionary* s_clipped = nullptr;
// Set at most once per process, as the registered class outlives the test. It stays null when
// another clipboard class was registered earlier.
t_class* s_fakeclip = nullptr;
// The fake has no fields of its own, which is why the class is created with the size of a plain
// t_object.
void* fakeclip_new()
{
    return object_alloc(s_fakeclip);
}
// Stores a clone, so the test can read the content whatever the caller does with d afterwards. The
// previous clone is freed first, which leaves only the result of the second copy for inspection.
t_errorcode fakeclip_fromdictionary(t_object*, t_dictionary* d)
{
    if (s_clipped)
        object_free(s_clipped);
    s_clipped = dictionary_new();
    dictionary_clone_to_existing(d, s_clipped);
    return QOR_ERR_NONE;
}

// The support information describes the installation; a copy adds the
// present settings and the packages, and a second copy leaves one value per key.
TEST_F(QorObject, SupportInformationIsCopiedWithOneValuePerKey)
{
    auto* info = static_cast<t_dictionary*>(gensym("#qor:supportinfo")->s_thing);
    ASSERT_NE(info, nullptr);
    const char* os = nullptr;
    dictionary_getstring(info, gensym("osversion"), &os);
    // Building a std::string from a null pointer is undefined, so a missing entry must end the
    // test here.
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(std::string(os).rfind("Linux Version ", 0), 0u) << os;

    // without a clipboard class nothing happens
    if (!class_findbyname(gensym("nobox"), gensym("clipboard"))) {
        // Has to be sent before the fake is registered, while there is still no clipboard class.
        // The absent overdrive entry shows that the settings were not added either.
        to_qor("copysupportinfotoclipboard");
        EXPECT_FALSE(dictionary_hasentry(info, gensym("overdrive")));
        s_fakeclip = class_new("clipboard", as_method(fakeclip_new), nullptr, sizeof(t_object), nullptr, 0, 0);
        // The handler takes a raw dictionary pointer rather than atoms, hence A_CANT.
        class_addmethod(s_fakeclip, as_method(fakeclip_fromdictionary), "fromdictionary", A_CANT, 0);
        class_register(gensym("nobox"), s_fakeclip);
    }
    to_qor("copysupportinfotoclipboard");
    to_qor("copysupportinfotoclipboard");
    // Still null here means that the fake never received the copy because a real clipboard class
    // is in place.
    if (!s_clipped) {
        // the patcher library's clipboard (made by tests that ran before): read it back
        auto* clip = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("clipboard"), 0, nullptr));
        ASSERT_NE(clip, nullptr);
        // Passes the address of s_clipped so the clipboard can fill it in. The test then frees
        // that dictionary at the end, just as it does the fake's clone.
        object_method(clip, gensym("todictionary"), &s_clipped);
        object_free(clip);
    }
    ASSERT_NE(s_clipped, nullptr);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(s_clipped, &n, &keys);
    // The names are copied out before the key array is released below.
    std::vector<std::string> names;
    for (long i = 0; i < n; ++i)
        names.push_back(keys[i]->s_name);
    dictionary_freekeys(s_clipped, n, keys);
    // Sorting removes the dictionary's own order from the comparison. The match is exact, so a
    // missing, additional or repeated key fails.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"arch", "eventinterval", "mixercrossfade", "mixerlatency",
                                               "mixerparallel", "mixerramptime", "osversion", "overdrive",
                                               "packages", "platform", "version"}));
    t_symbol* overdrive = nullptr;
    dictionary_getsym(s_clipped, gensym("overdrive"), &overdrive);
    // Accepts either state, since only the form of the value matters here. Comparing pointers
    // works because gensym returns the same symbol for the same name.
    EXPECT_TRUE(overdrive == gensym("on") || overdrive == gensym("off"));
    object_free(s_clipped);
    // A stale pointer would be freed a second time by fakeclip_fromdictionary if the test is
    // repeated, and would also defeat the null check that chooses how the copy is read back.
    s_clipped = nullptr;
}

}  // namespace
