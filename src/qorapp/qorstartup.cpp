// Start-up and shutdown order of the application (see qorstartup.h), and the
// plug-in host entry points. Main thread. Every step reports its own problems
// and start-up goes on; no kernel tick runs during start-up.
#include "qorapp/qorstartup.h"

#include "core/appsteps.h"
#include "core/charset_internal.h"
#include "core/eventcontext_internal.h"
#include "core/eventreporter_internal.h"
#include "core/globalsymbol_internal.h"
#include "core/main.h"
#include "core/msgstack.h"
#include "core/obex_init.h"
#include "core/qorobject.h"
#include "core/recentfiles.h"
#include "core/symbol.h"
#include "core/systhread.h"
#include "core/userhistory.h"
#include "internals/runtime_connect.h"
#include "core/startup.h"
#include "core/startup_standins.h"
#include "internals/builtins.h"
#include "internals/dict.h"
#include "core/loader.h"
#include "core/onecopy.h"
#include "core/pathcache.h"
#include "itmlib/itm.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_regex.h"
#include "system/macho/machoglue.h"
#include "qorapp/uisteps.h"
#include "core/sched_internal.h"
#include "core/objectlayer.h"
#include "core/legacy_internal.h"
#include "core/sysmem_internal.h"

namespace {

long s_plug_audio = 0;
long s_plug_midi = 0;
void* s_plug_extra = nullptr;
bool s_clue_at_startup = false;   // the clue window is not built: never shown at start-up

void logged(const char* name)
{
    cpost("startup call: %s\n", name);
}

template <typename F>
void step(const char* name, F fn)
{
    logged(name);
    fn();
}

void startup_folders(const char* name)
{
    startup_load(name);
    startup_load_from_packages(name);
}

}  // namespace

QOR_BEGIN_C

short g_qor_resfile = 0;

long qor_startup(void)
{
    runtime_connect();   // the layers above the kernel register their hooks first
    obex_setsketchinit(sketch_init);
    qor_setfirsttickhook(jmenu_startup);   // the first tick builds the menu bar
    step("path_getappfileref", path_getappfileref);
    g_qor_resfile = 0;   // no application registration or resource files here
    step("machoglue_init", machoglue_init);
    plug_setoptions(1, 1, nullptr);
    step("sysinfo_acquire", sysinfo_acquire);
    step("systhread_init", systhread_init);
    step("mess_init", mess_init);
    step("utils_init", utils_init);
    step("defer_init", defer_init);
    step("obex_init", obex_init);
    external_init();   // classes not yet defined load from plug-in bundles from here on
    step("charset_init", charset_init);
    step("filepreferences_initclass", filepreferences_initclass);
    step("jsonreader_initclass", jsonreader_initclass);
    step("jsonwriter_initclass", jsonwriter_initclass);
    step("msg_stack_init", msg_stack_init);
    step("obj2_init", obj2_init);
    step("sysinfo_getappname", sysinfo_getappname);
    step("fileformat_init", fileformat_init);
    step("path_init", path_init);
    step("translation_init", translation_init);
    step("m_obj_init", m_obj_init);
    step("preferences_preload", preferences_preload);
    step("path_initprefs", path_initprefs);
    step("translation_initpaths", translation_initpaths);
    step("simpleprefs_init", simpleprefs_init);
    step("get_qorversion", get_qorversion);
    step("xpcoll_init", xpcoll_init);
    step("fontinfo_init", fontinfo_init);
    step("fontmap_init", fontmap_init);
    step("qorpcre_init", qorpcre_init);
    step("eventcontext_startup", eventcontext_startup);
    step("eventcontext_begin", [] { eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, nullptr, nullptr); });
    step("sched_init", sched_init);
    step("fileutils_init", fileutils_init);
    step("boxcolor_init", boxcolor_init);
    step("jpatcher_api_init", jpatcher_api_init);
    step("preferences_startup", preferences_startup);
    step("onecopy_init", onecopy_init);
    step("key_initclass", key_initclass);
    step("keyup_initclass", keyup_initclass);
    step("itm_initclass", itm_initclass);
    step("startup_load(init)", [] { startup_folders("init"); });
    step("sched_midiinit", sched_midiinit);
    step("ad_load", ad_load);
    step("path_buildcache", path_buildcache);
    step("startup_load(extensions)", [] {
        startup_folders("extensions");
        if (void* hook = gensym("##setplugpath##")->s_thing)
            reinterpret_cast<void (*)(long)>(hook)(0);
    });
    step("defaults_startup", defaults_startup);
    step("sched_start", sched_start);
    step("sysmenu_init", sysmenu_init);
    step("interface_init", interface_init);
    step("prototype_init5", prototype_init5);
    step("post_init", post_init);
    step("bitwrap_init", bitwrap_init);
    step("internals_initclass", internals_initclass);
    step("globalsymbol_initclass", globalsymbol_initclass);
    if (g_qor_singleplay)
        step("single_open", single_open);
    step("path_setdefault", [] { path_setdefault(0, 0); });
    step("kernel_init", kernel_init);
    if (s_clue_at_startup)
        step("showclue", [] {
            if (void* qor = gensym("qor")->s_thing)
                object_method(qor, gensym("showclue"));
        });
    step("pathcache_new", pathcache_new);
    step("qorupdatechecker_init", [] {});
    step("translation_getpreferredlanguage", translation_getpreferredlanguage);
    step("eventreporter_init", eventreporter_init);
    step("eventcontext_end", eventcontext_end);
    return 0;
}

void qor_shutdown(void)
{
    obex_shutdown();
    preferences_shutdown();
    defaults_shutdown();
    swatches_shutdown();
    fontpanel_shutdown();
    fileutils_saveprefs();
    path_saveprefpaths();
    recent_save();
    userhistory_save();
    sched_close();
    jwind_close_temporaries();
    path_deletetempfiles();
    quittask_exec();
    xpcoll_close();
    bitwrap_quit();
    fileformat_shutdown();
    ad_unload();
    machoglue_close();
}

void plug_setoptions(long audio, long midi, void* extra)
{
    s_plug_audio = audio;
    s_plug_midi = midi;
    s_plug_extra = extra;
}

void plug_getoptions(long* audio, long* midi, void** extra)
{
    if (audio)
        *audio = s_plug_audio;
    if (midi)
        *midi = s_plug_midi;
    if (extra)
        *extra = s_plug_extra;
}

void plug_init(void) {}
void plug_free(void) {}
void truk_init(void) {}

void truk_idle(void)
{
    qor_tick();
}

QOR_END_C
