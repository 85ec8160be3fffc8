// The start-up order as the system log shows it, the one audio-engine message
// of a process without the framework, the plug-in options, and the shutdown.
#include <gtest/gtest.h>

#include "fresh_process.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app_boot.h"
#include "console_capture.h"
#include "core/values/charset_internal.h"
#include "core/app/preferences.h"
#include "core/sched/eventcontext_internal.h"
#include "core/app/eventreporter_internal.h"
#include "core/object/globalsymbol_internal.h"
#include "core/object/symbol.h"
#include "core/sched/systhread.h"
#include "itmlib/itm.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/sysmem_internal.h"
#include "method_cast.h"

namespace {

// The expected steps, each written as the log names it after "startup call: ". The whole list is
// compared for equality, so a step added, dropped or moved in the start-up has to be changed here
// at the same position. Steps that run more than once with different arguments carry the argument,
// as in "startup_load(init)" and "startup_load(extensions)".
const std::vector<std::string> k_order = {
    "path_getappfileref", "machoglue_init", "sysinfo_acquire", "systhread_init", "mess_init", "utils_init",
    "defer_init", "obex_init", "charset_init", "filepreferences_initclass", "jsonreader_initclass",
    "jsonwriter_initclass", "msg_stack_init", "obj2_init", "sysinfo_getappname", "fileformat_init", "path_init", "path_getplugpaths", "path_getapppaths",
    "translation_init", "m_obj_init", "preferences_preload", "path_initprefs", "translation_initpaths",
    "simpleprefs_init", "get_qorversion", "xpcoll_init", "fontinfo_init", "fontmap_init", "qorpcre_init",
    "eventcontext_startup", "eventcontext_begin", "sched_init", "fileutils_init", "boxcolor_init",
    "jpatcher_api_init",
    // the patcher library's own steps, in its fixed order (those this build defines)
    "jpatcher_syms_init", "jgraphics_init", "jpatcher_initclass", "patcherview_initclass", "jwind_initclass",
    "jpatchline_initclass",
    "jpatchercontroller_initclass", "jundo_initclass", "jsoundfile_initclass", "localize_init", "jnewobj_initclass", "textfield_initclass", "jinlet_initclass",
    "joutlet_initclass", "clipboard_initclass", "jqorwindow_initclass", "jweb_initclass", "jglbox_initclass", "qd_initclass", "jbpatcher_initclass", "jpatcherholder_initclass", "jpopupholder_initclass", "jgraphics_tester_initclass",
    "jdatatest_initclass", "jdataview_initclass", "jdatatree_initclass", "jinspector_initclass", "jdrag_initclass", "wiretap_initclass",
    "jbogus_initclass", "jclue_initclass", "docwindow_initclass", "refbarwindow_initclass", "jed_initclass",
    "drawercontroller_initclass", "jpreset_initclass", "boxlayer_initclass", "livewind_initclass",
    "dependencylist_initclass", "objectpalette_definepreferences",
    "objdata_init", "explorer_initclass", "details_initclass", "obc_initclass", "iconpalette_initclass",
    "querykind_initclass", "querylist_initclass", "refbar_initclass", "rolodex_initclass", "projectview_initclass",
    "jpluginwrapper_initclass", "jaudiowrapper_initclass", "colorpanel_initclass",
    "markup_initclass", "dictionaryview_initclass", "helpover_initclass", "jpatcher_registerfileformats",
    "preferences_startup", "onecopy_init", "key_initclass", "keyup_initclass",
    "itm_initclass", "startup_load(init)", "sched_midiinit", "ad_load", "path_buildcache",
    "startup_load(extensions)", "defaults_startup", "sched_start", "sysmenu_init", "interface_init",
    "prototype_init5", "post_init", "bitwrap_init", "internals_initclass", "globalsymbol_initclass",
    // standalone mode is off: no "single_open"
    "path_setdefault", "kernel_init",
    // the clue window does not show at start-up: no "showclue"
    "pathcache_new", "qorupdatechecker_init", "translation_getpreferredlanguage", "eventreporter_init",
    "eventcontext_end"};

// Picks the step names out of the records kept since start-up, in their logged order; it starts
// nothing itself. Records without the prefix or without a closing newline are passed over, so
// other log lines may stand between two steps.
std::vector<std::string> startup_steps()
{
    std::vector<std::string> steps;
    const std::string prefix = "startup call: ";
    // The prefix has to be at position 0. For "startup call: path_init\n" the record is 24
    // characters and the prefix 14, so 24 - 14 - 1 = 9 characters are taken, "path_init". The size
    // check keeps that unsigned length from wrapping below zero.
    for (const std::string& r : appboot::records())
        if (r.rfind(prefix, 0) == 0 && r.size() > prefix.size() && r.back() == '\n')
            steps.push_back(r.substr(prefix.size(), r.size() - prefix.size() - 1));
    return steps;
}

// A count and not a flag, so that a task run twice is told apart from one run once.
long s_quittask_runs = 0;
void quit_task(void*)
{
    ++s_quittask_runs;
}

}  // namespace

// Compares the complete sequence first, then looks at the raw records, because the language line
// lacks the prefix and startup_steps leaves it out.
TEST(StartupOrder, SystemLogShowsEveryStepInOrder)
{
    EXPECT_EQ(startup_steps(), k_order);
    // the preferred language is logged by its own step, right after it
    std::vector<std::string> r = appboot::records();
    // Matches the entire record, newline included. The two assertions that follow guard the
    // iterator: the first makes at + 1 valid, the second makes it valid to read.
    auto at = std::find(r.begin(), r.end(), "startup call: translation_getpreferredlanguage\n");
    ASSERT_NE(at, r.end());
    ASSERT_NE(at + 1, r.end());
    EXPECT_EQ((at + 1)->rfind("code: ", 0), 0u) << *(at + 1);
}

// The four texts belong to successive stages of loading the audio library. Without a frameworks
// folder the first stage fails, and the later ones must not add messages of their own.
TEST(StartupOrder, MissingAudioEngineGivesExactlyOneMessage)
{
    // The test program sits in no application bundle: no frameworks folder.
    const char* texts[] = {"unable to get frameworks URL to load audio lib!", "unable to get URL for audio lib bundle!",
                           "unable to create bundle for audio lib!", "unable to get init function from audio lib!"};
    size_t total = 0, first = 0;
    for (const std::string& l : appboot::lines())
        for (const char* t : texts)
            if (l == t) {
                // total counts a match with any of the texts, first only those with texts[0].
                // Comparing the pointers is enough for the latter, since t is copied from that
                // same array; the line itself is compared by content. Both totals being 1 means
                // the single message is the first one.
                ++total;
                first += t == texts[0];
            }
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(first, 1u);
}

TEST(StartupOrder, PluginOptionsAfterStartup)
{
    // The starting values differ from the expected ones, 0 against 1 and a non-null pointer
    // against null, so the checks pass only if plug_getoptions writes all three.
    long audio = 0, midi = 0;
    void* extra = reinterpret_cast<void*>(1);
    plug_getoptions(&audio, &midi, &extra);
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(midi, 1);
    EXPECT_EQ(extra, nullptr);
}

TEST(StartupOrder, KernelIsUsableAfterStartup)
{
    EXPECT_NE(gensym("qor")->s_thing, nullptr);
    EXPECT_EQ(object_attr_getlong(gensym("qor")->s_thing, gensym("eventinterval")), 2);
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("obex_tester")), nullptr);
    EXPECT_EQ(qorversion(), 0x460) << "no bundle, no version";
    // Here s_thing holds a symbol, the application's name, and not an object as it does for "qor";
    // code that reads it must not send it messages.
    EXPECT_EQ(gensym("__#appname#__")->s_thing, gensym("Qor"));
}

// Six classes are expected, though k_order has steps named after only three of them: jdatatest,
// jdataview and jdatatree. The others have no step of their own name, so this test is what notices
// when one is lost. The namespace counts too, with the two test classes in "box" and the rest in
// "nobox".
TEST(StartupOrder, DataViewClassesExistWithoutFirstUse)
{
    struct Case { const char* space; const char* name; };
    for (const Case& k : {Case{"box", "jdatatest"}, Case{"box", "jdatatreetest"}, Case{"nobox", "jdataview"},
                          Case{"nobox", "jcolumn"}, Case{"nobox", "jdatatree"}, Case{"nobox", "jdatatreeitem"}})
        EXPECT_NE(class_getifloaded(gensym(k.space), gensym(k.name)), nullptr) << k.space << " " << k.name;
}

// The library's start-up makes the window, console and Watchpoints window
// classes at their steps, with no application object: the console and the
// watchpoints' table box ("tapviewer", a box class) exist without one.
TEST(StartupOrder, ConsoleClassesExistWithoutTheApplicationObject)
{
    // Of these names only jwind and jqorwindow have a step of their own in k_order. The order test
    // would therefore still pass if one of the others were no longer registered.
    struct Case { const char* space; const char* name; };
    for (const Case& k : {Case{"nobox", "jwind"}, Case{"nobox", "postrow"}, Case{"box", "qorviewerbox"},
                          Case{"nobox", "qorviewer"}, Case{"nobox", "jqorwindow"}, Case{"box", "tapviewer"},
                          Case{"nobox", "tapdisplay"}, Case{"nobox", "tapcontroller"}})
        EXPECT_NE(class_getifloaded(gensym(k.space), gensym(k.name)), nullptr) << k.space << " " << k.name;
}

// Checks the link between preferences and drawing in both directions, with no redraw or restart
// between setting a value and reading it.
TEST(StartupOrder, FontAndTextRenderingPreferencesReachTheDrawingLayer)
{
    // Both 1 and 0 are set, so the result does not depend on which of them was the value
    // beforehand.
    preferences_setlong("nativetextrendering", 1);
    EXPECT_EQ(jgraphics_getnativetextrendering(), 1);
    preferences_setlong("nativetextrendering", 0);
    EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
    preferences_setfloat("maxcharheightforsubpixelantialiasing", 21.f);
    EXPECT_DOUBLE_EQ(jgraphics_getmaxcharheightforsubpixelantialiasing(), 21.0);
    // The reverse direction: 9 is set in the drawing layer and read through the preferences. An
    // answer of 21 would mean that the preferences keep a copy of their own.
    jgraphics_setmaxcharheightforsubpixelantialiasing(9.0);
    EXPECT_DOUBLE_EQ(preferences_getfloat("maxcharheightforsubpixelantialiasing"), 9.0) << "read back from there";
}

TEST(Shutdown, RunsTheQuitTasks)
{
    QORTEST_IN_FRESH_PROCESS();   // nothing runs after a shutdown as it would before it
    // Installed before the shutdown, which goes through the tasks it finds registered. as_method
    // turns the function into the general method type that the installer takes.
    quittask_install(as_method(quit_task), nullptr);
    qor_shutdown();
    // Read as soon as qor_shutdown returns, so the task has to run within that call and not be
    // left to a queue that nothing would serve any more.
    EXPECT_EQ(s_quittask_runs, 1);
}
