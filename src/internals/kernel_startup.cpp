// The start-up order (see kernel_startup.h). Every step reports its own
// problems and start-up goes on; no kernel tick runs during start-up.
#include "internals/kernel_startup.h"

#include "core/app/appsteps.h"
#include "core/values/charset_internal.h"
#include "core/app/defaults_internal.h"
#include "core/sched/eventcontext_internal.h"
#include "core/app/eventreporter_internal.h"
#include "core/object/globalsymbol_internal.h"
#include "core/object/symbol.h"
#include "core/sched/systhread.h"
#include "core/object/proxy_internal.h"
#include "itmlib/itm.h"
#include "core/object/legacy_internal.h"
#include "core/files/loader.h"
#include "core/app/main.h"
#include "core/object/msgstack.h"
#include "core/object/obex_init.h"
#include "core/object/objectlayer.h"
#include "core/app/onecopy.h"
#include "core/files/pathcache.h"
#include "core/object/prelude.h"
#include "core/app/qorobject.h"
#include "core/sched/sched_internal.h"
#include "core/app/startup.h"
#include "core/app/startup_standins.h"
#include "core/object/sysmem_internal.h"
#include "internals/builtins.h"
#include "internals/dict.h"
#include "internals/runtime_connect.h"
#include "qor/qor.h"
#include "timing/systimer.h"

namespace {

// Runs one step, first naming it in the system log when asked.
class Steps {
public:
    explicit Steps(bool log) : log_(log) {}
    // A template, so plain functions of any return type and lambdas can both be passed.
    template <typename F>
    void operator()(const char* name, F fn) const
    {
        // The name is logged before the call, so if a step hangs or crashes, the last such line
        // names it.
        if (log_)
            cpost("startup call: %s\n", name);
        // Any return value is dropped, so a step cannot stop the start-up through its result.
        fn();
    }

private:
    bool log_;
};

// Loads the folder of this name first and the packages' folders of the same name after it.
void startup_folders(const char* name)
{
    startup_load(name);
    startup_load_from_packages(name);
}

}  // namespace

QOR_BEGIN_C

long kernel_startup(const t_kernel_startup_choices* choices)
{
    // Stands in for a null choices. All fields are zero: no log, real time, kernel steps only, no
    // clue window and no hooks. It must live as long as c, which may refer to it.
    const t_kernel_startup_choices none = {};
    const t_kernel_startup_choices& c = choices ? *choices : none;
    const bool app = c.application != 0;
    const Steps step(c.log != 0);

    runtime_connect();   // the layers above the kernel register their hooks first
    // Set ahead of sched_init and sched_start, so the scheduler comes up with the choice already
    // made.
    if (c.virtualtime)
        systimer_usevirtualtime(1);
    if (app)
        step("path_getappfileref", path_getappfileref);
    if (c.api_handover)
        step("machoglue_init", c.api_handover);
    if (app)
        step("sysinfo_acquire", sysinfo_acquire);
    step("systhread_init", systhread_init);
    step("mess_init", mess_init);
    step("utils_init", utils_init);
    step("defer_init", defer_init);
    step("obex_init", obex_init);   // also the container, attribute, registry, scheduler and dictionary classes
    // Called directly and not through step, so it leaves no line in the log.
    if (app)
        external_init();   // classes not yet defined load from plug-in bundles from here on
    step("charset_init", charset_init);
    if (app)
        step("filepreferences_initclass", filepreferences_initclass);
    step("jsonreader_initclass", jsonreader_initclass);
    step("jsonwriter_initclass", jsonwriter_initclass);
    if (app) {
        step("msg_stack_init", msg_stack_init);
        step("obj2_init", obj2_init);
        step("sysinfo_getappname", sysinfo_getappname);
    }
    step("fileformat_init", fileformat_init);   // the file-kind registry
    if (app) {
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
    }
    step("qorpcre_init", qorpcre_init);
    step("eventcontext_startup", eventcontext_startup);
    // Opens the class start-up context that eventcontext_end closes near the end. A return added
    // between the two would leave it open.
    step("eventcontext_begin", [] { eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, nullptr, nullptr); });
    step("sched_init", sched_init);
    if (app) {
        step("fileutils_init", fileutils_init);
        step("boxcolor_init", boxcolor_init);
        step("jpatcher_api_init", jpatcher_api_init);
        step("preferences_startup", preferences_startup);
        step("onecopy_init", onecopy_init);
        // These two are defined ahead of the other built-in boxes. Asking through the table marks
        // them done, so internals_initclass does not define them a second time.
        step("key_initclass", [] { internals_initclass_named("key_initclass"); });
        step("keyup_initclass", [] { internals_initclass_named("keyup_initclass"); });
    }
    step("itm_initclass", itm_initclass);   // transports, tempo-based events and time values
    if (app) {
        // Runs before the search-path cache is built and before the extensions folders are loaded.
        step("startup_load(init)", [] { startup_folders("init"); });
        step("sched_midiinit", sched_midiinit);
        step("ad_load", ad_load);
        step("path_buildcache", path_buildcache);
        step("startup_load(extensions)", [] {
            startup_folders("extensions");
            // The symbol's s_thing is used as a function pointer, so whatever sets it must store a
            // function taking one long. It is looked up after the extensions have loaded, which
            // gives them the chance to set it; when null, the call is skipped.
            if (void* hook = gensym("##setplugpath##")->s_thing)
                reinterpret_cast<void (*)(long)>(hook)(0);
        });
        step("defaults_startup", defaults_startup);
    } else {
        step("defaults_initclass", defaults_initclass);   // no definitions read from disk
    }
    // Comes after the init and extensions folders in the application, so their contents load
    // before the scheduler is started.
    step("sched_start", sched_start);
    if (app) {
        step("sysmenu_init", sysmenu_init);
        step("interface_init", interface_init);
        step("prototype_init5", prototype_init5);
    }
    step("post_init", post_init);
    if (c.display)
        step("bitwrap_init", c.display);
    // The application runs the whole built-in table, whose first row is the proxy class. Other
    // programs define that class alone, so both branches provide it before globalsymbol_initclass.
    if (app)
        step("internals_initclass", internals_initclass);
    else
        step("proxy_initclass", proxy_initclass);   // the one built-in class the kernel needs
    step("globalsymbol_initclass", globalsymbol_initclass);
    if (app) {
        // Placed after internals_initclass, so the built-in classes exist by the time this step
        // runs.
        if (g_qor_singleplay)
            step("single_open", single_open);
        step("path_setdefault", [] { path_setdefault(0, 0); });
        step("kernel_init", kernel_init);
    }
    // The callback is called even without the application steps, and the log names the step only
    // when it answers non-zero. By now preferences_startup has run in the application.
    if (c.showclue != nullptr && c.showclue() != 0)
        step("showclue", [] {
            // With no object bound to the symbol, the request is dropped silently.
            if (void* qor = QOR_CSYM(qor)->s_thing)
                // typed, so the message's own name reaches the command it stands for
                object_method_typed(qor, gensym("showclue"), 0, nullptr, nullptr);
        });
    if (app) {
        step("pathcache_new", pathcache_new);
        // An empty step: its only effect is its line in the log, at this place in the order.
        step("qorupdatechecker_init", [] {});
        step("translation_getpreferredlanguage", translation_getpreferredlanguage);
        step("eventreporter_init", eventreporter_init);
    }
    // Outside the application test, because eventcontext_begin runs for every program and needs
    // its matching end.
    step("eventcontext_end", eventcontext_end);
    // No step's result is collected, so the answer is 0 whatever happened above.
    return 0;
}

QOR_END_C
