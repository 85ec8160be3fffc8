// Document, file and path messages of the qor object against temporary
// folders: named documents, front documents and their table, highlighting,
// image export errors, host-sequencer device files, legacy options and
// switches, and URLs opened without a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/app/main.h"
#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "qor_support.h"

using namespace qortest;

namespace {

// Sends messages to the qor object with to_qor and checks what can be seen from outside: symbol
// bindings, console text, written files, replies to a bound receiver and calls to the command
// hook. The QorFiles fixture gives each test a fresh temporary folder, that folder's path id and
// an empty hook record. Tests that look files up by bare name add the folder to the search path
// through OnSearchPath. Options, the launcher and bound documents belong to the process rather
// than the fixture, so what a test leaves set can reach the tests after it.
struct HookCall {
    std::string selector;
    long ac;
};
// Held at file level because the hook is a plain function with no pointer back to the fixture;
// SetUp empties it before every test.
std::vector<HookCall> s_hooked;

// Copies the selector text and the argument count only, so a test can tell which command reached
// the hook and how often, but not with what values.
void record_hook(t_object*, t_symbol* s, long ac, t_atom*, t_atom*)
{
    s_hooked.push_back({s->s_name, ac});
}

class QorFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_obj_init();
        jpatcher_api_init();   // the patcher class
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qorfiles-XXXXXX";
        // A failure here leaves SetUp at once and gtest skips the test body, so no test runs
        // without its folder.
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        // the folder's path id, from a file inside it
        write(".probe", "");
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname((dir_ + "/.probe").c_str(), &path_, name), 0);
        // Emptied before the hook goes in, so sizes checked in a test count from zero.
        s_hooked.clear();
        qor_setcommandhook(record_hook);
    }
    void TearDown() override
    {
        qor_setcommandhook(nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }
    // The unnamed stream is destroyed at the end of its statement, so the text is flushed and the
    // file closed before the caller sends a message that reads it. An existing file of that name
    // is replaced.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // A file that can't be opened gives an empty string, not an error, so callers check the size
    // before they index into the result.
    std::string read(const std::string& name)
    {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name)
    {
        struct stat st;
        return stat((dir_ + "/" + name).c_str(), &st) == 0;
    }
    // Puts the folder on the search path for the length of one test.
    struct OnSearchPath {
        // (without the fast cache, lookup walks the search path only when asked to)
        explicit OnSearchPath(short p) : path(p)
        {
            path_addpath(p, 0, 0);
            to_qor("useslowbutcompletesearching", {L(1)});
        }
        // Runs when the test body ends, before TearDown deletes the folder, so the search list
        // doesn't keep a folder that is gone. The switch goes to 0 whatever it was before, so two
        // of these must not overlap: the inner one would turn complete searching off for the
        // outer.
        ~OnSearchPath()
        {
            to_qor("useslowbutcompletesearching", {L(0)});
            path_removefromlist(&g_path_pathlist_search, path);
        }
        short path;
    };
    std::string dir_;
    short path_ = 0;
};

const char* const kPatcher = "{\"patcher\":{}}";

TEST_F(QorFiles, OpenfileBindsTheNameOnceAndClosefileFreesIt)
{
    write("doc.qorpat", kPatcher);
    // gensym gives one symbol per name, so this is the same symbol the qor object binds, and its
    // s_thing shows the binding directly.
    t_symbol* name = gensym("qf_doc");
    ConsoleCapture capture;
    to_qor("openfile", {S("qf_doc"), S("doc.qorpat"), L(path_)});
    ASSERT_NE(name->s_thing, nullptr);
    EXPECT_EQ(object_classname(name->s_thing), gensym("jpatcher"));
    // Kept to show that the refused second open leaves the first document bound instead of
    // replacing it.
    void* first = name->s_thing;

    to_qor("openfile", {S("qf_doc"), S("doc.qorpat"), L(path_)});
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "openfile: qf_doc: symbol in use"));
    EXPECT_EQ(name->s_thing, first);

    to_qor("closefile", {S("qf_doc")});
    EXPECT_EQ(name->s_thing, nullptr);
    to_qor("closefile", {S("qf_doc")});
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "closefile: no patcher associated with qf_doc"));

    to_qor("openfile", {S("qf_doc"), S("doc.qorpat"), L(path_)});
    EXPECT_NE(name->s_thing, nullptr) << "after closefile the name can be used again";
    to_qor("closefile", {S("qf_doc")});
}

TEST_F(QorFiles, OpenfileLooksTheFileUpOnTheSearchPath)
{
    write("found.qorpat", kPatcher);
    ConsoleCapture capture;
    // With no path id after the file name, the file has to be looked up; the folder joins the
    // search path only further down.
    to_qor("openfile", {S("qf_missing"), S("qf-no-such-file.qorpat")});
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "openfile: qf-no-such-file.qorpat: file not found"));
    EXPECT_EQ(gensym("qf_missing")->s_thing, nullptr);

    OnSearchPath on(path_);
    to_qor("openfile", {S("qf_found"), S("found.qorpat")});
    ASSERT_NE(gensym("qf_found")->s_thing, nullptr);
    to_qor("closefile", {S("qf_found")});
    // a full path name needs no search path
    const std::string full = dir_ + "/found.qorpat";
    to_qor("openfile", {S("qf_full"), S(full.c_str())});
    ASSERT_NE(gensym("qf_full")->s_thing, nullptr);
    to_qor("closefile", {S("qf_full")});
}

TEST_F(QorFiles, OpenfileRefusesOverlongNames)
{
    ConsoleCapture capture;
    const std::string longname(3000, 'a');
    to_qor("openfile", {S("qf_long"), S(longname.c_str()), L(path_)});
    // Only the start of the name is matched, and the count of one shows that a single refusal
    // posts a single error.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "openfile: aaaa"), 1u) << "(the console cuts long lines)";
    EXPECT_EQ(gensym("qf_long")->s_thing, nullptr);
}

TEST_F(QorFiles, OpenfilefrontKeepsOneDocumentPerNameUntilItIsFreed)
{
    write("front.qorpat", kPatcher);
    t_symbol* name = gensym("qf_front");
    to_qor("openfilefront", {S("qf_front"), S("front.qorpat"), L(path_)});
    EXPECT_EQ(name->s_thing, nullptr) << "only the table holds the document";
    t_object* p = qor_frontdocument(name);
    ASSERT_NE(p, nullptr);
    // The patcher carries the name it was opened under as an attribute, matching its key in the
    // table.
    EXPECT_EQ(object_attr_getsym(p, gensym("openfrontname")), name);

    to_qor("openfilefront", {S("qf_front"), S("front.qorpat"), L(path_)});
    EXPECT_EQ(qor_frontdocument(name), p) << "the second open brings the same patcher forward";

    // "tinge" with names of which none exist does nothing
    to_qor("tinge", {S("qf_front"), S("nobox1"), S("nobox2")});
    to_qor("showtinge", {S("qf_unknown"), S("nobox1")});
    // Covers everything sent so far: neither the two opens nor the two tinge messages may have
    // reached the command hook.
    EXPECT_TRUE(s_hooked.empty());

    // freeing the patcher removes its entry: the next open loads it again
    object_free(p);
    EXPECT_EQ(qor_frontdocument(name), nullptr);
    to_qor("openfilefront", {S("qf_front"), S("front.qorpat"), L(path_)});
    t_object* again = qor_frontdocument(name);
    ASSERT_NE(again, nullptr);
    // The table doesn't bind the symbol, so closefile is not used here; freeing the patcher is
    // what clears the entry.
    object_free(again);
    EXPECT_EQ(qor_frontdocument(name), nullptr);
}

TEST_F(QorFiles, ExportimageReportsMissingArguments)
{
    struct Case {
        std::vector<t_atom> args;
        const char* error;
    };
    write("view.qorpat", kPatcher);
    // Bound but without a view, so the last case gets past the patcher check and fails on the next
    // one.
    to_qor("openfile", {S("qf_view"), S("view.qorpat"), L(path_)});
    // Each row stops at a different point: no arguments, a name with nothing bound, a number where
    // a name belongs (printed as "(null)"), and a patcher without a view.
    const std::vector<Case> cases = {
        {{}, "exportimage: missing arguments"},
        {{S("qf_nopatcher")}, "exportimage: no patcher associated with qf_nopatcher"},
        {{L(3)}, "exportimage: no patcher associated with (null)"},
        {{S("qf_view"), S("out.png")}, "exportimage: no patcherview for patcher"},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so an error posted by an earlier row can't satisfy a later one.
        ConsoleCapture capture;
        to_qor("exportimage", c.args);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.error)) << c.error;
    }
    to_qor("closefile", {S("qf_view")});
}

TEST_F(QorFiles, MakeaqzdWrapsThePatcherFile)
{
    const std::string text = "{\"patcher\":{\"boxes\":[]}}";
    write("dev.qorpat", text);
    OnSearchPath on(path_);
    struct Case {
        std::vector<t_atom> args;
        const char* type;
    };
    const std::vector<Case> cases = {
        {{S("midi"), S("dev.qorpat")}, "mmmm"},
        {{S("i"), S("dev.qorpat")}, "iiii"},
        {{S("audio"), S("dev.qorpat")}, "aaaa"},
        {{S(""), S("dev.qorpat")}, "aaaa"},
        {{S("dev.qorpat"), S("ignored")}, "aaaa"},
    };
    for (const Case& c : cases) {
        to_qor("makeaqzd", c.args);
        const std::string out = read("dev.aqzd");
        // The header takes 20 bytes, so the 24-byte source gives a 44-byte file. Stopping here on
        // a wrong size also keeps the byte accesses below within the string.
        ASSERT_EQ(out.size(), text.size() + 20) << c.type;
        EXPECT_EQ(out.substr(0, 4), "ampf");
        // The explicit length of 4 is needed because the literal holds zero bytes; without it the
        // string would end after the first byte.
        EXPECT_EQ(out.substr(4, 4), std::string("\x04\0\0\0", 4));
        EXPECT_EQ(out.substr(8, 4), c.type);
        EXPECT_EQ(out.substr(12, 4), "ptch");
        // Joins the two low bytes of a little-endian length: 24 is stored as 24, 0. The casts keep
        // a byte of 128 or more from turning negative, and two bytes are enough for sources under
        // 65536 bytes.
        const auto len = static_cast<unsigned char>(out[16]) | static_cast<unsigned char>(out[17]) << 8;
        EXPECT_EQ(static_cast<size_t>(len), text.size());
        EXPECT_EQ(out.substr(20), text);
    }
    // a shorter source truncates the old device file
    write("dev.qorpat", "{}");
    to_qor("makeaqzd", {S("m"), S("dev.qorpat")});
    // 20 header bytes plus the 2 bytes of "{}"; anything left from the longer file would make it
    // bigger.
    EXPECT_EQ(read("dev.aqzd").size(), 22u);
}

TEST_F(QorFiles, MakeaqzdWithoutAFileNameAsksTheDialog)
{
    to_qor("makeaqzd", {S("dev.qorpat")});
    // Stops the test before s_hooked[0] is read if the hook was not called.
    ASSERT_EQ(s_hooked.size(), 1u);
    EXPECT_EQ(s_hooked[0].selector, "makeaqzd");
    EXPECT_FALSE(exists("dev.aqzd"));
}

TEST_F(QorFiles, MakeaqzdOfAnEmptyOrMissingFileWritesNothing)
{
    write("empty.json", "");
    OnSearchPath on(path_);
    ConsoleCapture capture;
    to_qor("makeaqzd", {S("m"), S("empty.json")});
    to_qor("makeaqzd", {S("m"), S("qf-none.json")});
    EXPECT_FALSE(exists("empty.aqzd"));
    // Both the empty and the missing source are passed over without a console message.
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(QorFiles, SwitchesKeepTheirBounds)
{
    BoundReceiver r("qf_sw");
    struct Case {
        const char* set;
        t_atom value;
        const char* get;
        const char* expect;
    };
    // Rows run in order against the same settings, so the width of 100, answered with 600, comes
    // before 101 changes the width. On/off switches sent 5, 3 or 2 answer 1, and enablepathcache
    // still answers 1 after being sent 0.
    const Case cases[] = {
        {"setdefaultpatcherwidth", L(100), "getdefaultpatcherwidth", "int 600"},
        {"setdefaultpatcherwidth", L(101), "getdefaultpatcherwidth", "int 101"},
        {"setdefaultpatcherheight", L(50), "getdefaultpatcherheight", "int 400"},
        {"setdefaultpatcherheight", L(700), "getdefaultpatcherheight", "int 700"},
        {"setdlgtofilepath", L(5), "getsetdlgtofilepath", "int 1"},
        {"autoboxedit", L(3), "getautoboxedit_patching", "int 1"},
        {"autoboxedit_presentation", L(1), "getautoboxedit_presentation", "int 1"},
        {"selecttextonclick_patching", L(2), "getselecttextonclick_patching", "int 1"},
        {"fixwidthratio", F(1.5), "getfixwidthratio", "float 1.5"},
        {"enablepathcache", L(0), "getenablepathcache", "int 1"},
    };
    for (const Case& c : cases) {
        to_qor(c.set, {c.value});
        // Without this, a getter that sent nothing would be judged by the previous row's reply.
        r.clear();
        to_qor(c.get, {S("qf_sw")});
        EXPECT_EQ(r.last(), c.expect) << c.set;
    }
    // The sizes and the ratio outlive the fixture, so they are set back to 600, 400 and 1.
    to_qor("setdefaultpatcherwidth", {L(600)});
    to_qor("setdefaultpatcherheight", {L(400)});
    to_qor("fixwidthratio", {F(1)});
}

TEST_F(QorFiles, SetoptionSetsTheLegacyOptions)
{
    to_qor("setoption", {S("noloadbangdisable"), L(1)});
    EXPECT_EQ(noloadbangdisable_get(), 1);
    to_qor("setoption", {S("noloadbangdisable"), L(0)});
    EXPECT_EQ(noloadbangdisable_get(), 0);
    // The option and the getter run in opposite senses: 0 for the option reads back as 1, and 1 as
    // 0.
    to_qor("setoption", {S("searchformissingfiles"), L(0)});
    EXPECT_EQ(qor_getsearchincollective(), 1);
    to_qor("setoption", {S("searchformissingfiles"), L(1)});
    EXPECT_EQ(qor_getsearchincollective(), 0);
    to_qor("setoption", {S("cantclosetoplevelpatchers"), L(1)});
    EXPECT_EQ(qor_getcantclosetoplevelpatchers(), 1);
    to_qor("setoption", {S("cantclosetoplevelpatchers"), L(0)});
    ConsoleCapture capture;
    to_qor("setoption", {S("nosuchoption"), L(1)});
    to_qor("setoption", {S("overdrive")});
    // An unknown option and an option without a value are both ignored in silence.
    EXPECT_EQ(capture.size(), 0u);
    int* sw = noloadbangdisable_set(1);
    EXPECT_EQ(*sw, 1);
    noloadbangdisable_set(0);
}

TEST_F(QorFiles, SearchformissingfilesZeroKeepsLookupInsideCollectives)
{
    write("qf-outside.qorpat", kPatcher);
    OnSearchPath on(path_);
    // The name buffer and outputs are built again on every call, so one lookup can't influence the
    // next.
    auto found = [] {
        char name[MAX_FILENAME_CHARS] = "qf-outside.qorpat";
        short path = 0;
        t_fourcc type = 0;
        return locatefile_extended(name, &path, &type, nullptr, 0) == 0;
    };
    // Shows first that the file can be found, so the later failure comes from the option and not
    // from the setup.
    ASSERT_TRUE(found());
    to_qor("setoption", {S("searchformissingfiles"), L(0)});
    EXPECT_FALSE(found()) << "only collectives and the support folders are asked";
    to_qor("setoption", {S("searchformissingfiles"), L(1)});
    EXPECT_TRUE(found());
}

TEST_F(QorFiles, UrlsAreOpenedWithoutAShell)
{
    const std::string marker = dir_ + "/injected";
    qor_setlauncher("touch");
    // a shell would run the second command; touch gets one odd file name
    const std::string url = dir_ + "/page;touch " + marker;
    // As a single argument the text names a file below a folder called "page;touch ", which
    // doesn't exist, so touch fails and its non-zero status comes back.
    EXPECT_NE(qor_launchurl(url.c_str()), 0);
    EXPECT_FALSE(exists("injected"));
    qor_setlauncher("true");
    EXPECT_EQ(qor_launchurl("https://example.org/a b?c=$(id)"), 0);
    qor_setlauncher("false");
    // The launcher's own exit status is returned: "false" exits with 1.
    EXPECT_EQ(qor_launchurl("https://example.org/"), 1);
    qor_setlauncher("qf-no-such-program-anywhere");
    EXPECT_NE(qor_launchurl("https://example.org/"), 0);
    qor_setlauncher(nullptr);
}

TEST_F(QorFiles, CursorHidesOnce)
{
    to_qor("showcursor");
    EXPECT_TRUE(s_hooked.empty()) << "not hidden: nothing to show";
    to_qor("hidecursor");
    to_qor("hidecursor");
    to_qor("showcursor");
    to_qor("showcursor");
    // Only changes of state reach the hook: the five messages of this test leave two records, one
    // hide and one show.
    ASSERT_EQ(s_hooked.size(), 2u);
    EXPECT_EQ(s_hooked[0].selector, "hidecursor");
    EXPECT_EQ(s_hooked[1].selector, "showcursor");
}

TEST_F(QorFiles, PathsPostsEveryList)
{
    ConsoleCapture capture;
    to_qor("paths");
    for (const char* head : {"-- startup paths:", "-- search paths:", "-- help paths:", "-- action paths:",
                             "-- current default paths:"})
        EXPECT_TRUE(capture.contains(head)) << head;
}

TEST_F(QorFiles, WebPageMessagesReportTheirFailures)
{
    ConsoleCapture capture;
    // "false" exits with 1, which is the number expected after "err =" in the message.
    qor_setlauncher("false");
    to_qor("launchbrowser", {S("https://example.org/")});
    for (int i = 0; i < 3; ++i)
        qor_tick();   // the work runs on the main thread's queue
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "Qor could not launch URL. err = 1"));

    capture.clear();
    to_qor("htmlref", {S("qf-no-such-reference")});
    for (int i = 0; i < 3; ++i)
        qor_tick();
    const std::vector<std::string> expected = {"Qor could not locate qf-no-such-reference.html",
                                               "Please make sure that the html object ",
                                               "reference is in the Qor search path."};
    // Compares the whole list of errors in order, so the capture had to be cleared of the launch
    // error first.
    EXPECT_EQ(capture.texts(POSTLEVEL_ERROR), expected);

    capture.clear();
    write("page.html", "<html></html>");
    // Made after the capture starts, so the messages its constructor sends must also leave the
    // console empty.
    OnSearchPath on(path_);
    qor_setlauncher("true");
    to_qor("html_ref", {S("page")});
    for (int i = 0; i < 3; ++i)
        qor_tick();
    EXPECT_EQ(capture.size(), 0u);
    qor_setlauncher(nullptr);
}

}  // namespace
