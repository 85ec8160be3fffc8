// The patcher library's start-up: jpatcher_api_init defines the library's
// classes in one fixed order of named steps, writing "startup call: NAME" to
// the system log before each, so the last line tells which step a failing
// start-up reached. The patcher model's own steps are here; the drawing, view
// and window layers above hand their functions in by step name before
// start-up (jpatcher_setstartupsteps), and each runs right after the model's
// function of the same step. Steps no layer of this build defines are not
// logged. Without a table from above, the view classes start at the end
// through the older single hook.
//
// Main thread, once: the guard is set first, so a step that asks for the
// library again (a class needing another) returns at once.
#include "jpatcherlib/patcher/jpatcher_startup.h"

#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jnewobj.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/patcher/jpreset.h"
#include "jpatcherlib/patcher/jundo.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "core/object/prelude.h"
#include "qor/qor.h"

namespace {

bool s_started = false;
std::vector<t_jpatcher_startupstep>* s_upper = nullptr;   // from the layers above
std::vector<std::string>* s_ran = nullptr;

void patcher_classes()
{
    jpatcher_initclass();
    jpatcher_classfactory_initclass();
}

void newobj_classes()
{
    jnewobj_initclass();
    jpatcher_legacy_init();   // the older format's creators make object boxes
}

struct Step {
    const char* name;
    void (*fn)(void);   // the model's part, or null
};

// The fixed order; the model's part of each step, where it has one.
const Step k_steps[] = {
    {"jpatcher_syms_init", jpatcher_syms_init},
    {"jgraphics_init", nullptr},
    {"mgraphics_initclass", nullptr},
    {"jpatcher_initclass", patcher_classes},
    {"patcherview_initclass", nullptr},
    {"jwind_initclass", nullptr},
    {"jpatchline_initclass", jpatchline_initclass},
    {"jpatchercontroller_initclass", jpatchercontroller_initclass},
    {"jundo_initclass", jundo_initclass},
    {"jsoundfile_initclass", nullptr},
    {"localize_init", nullptr},
    {"jnewobj_initclass", newobj_classes},
    {"textfield_initclass", nullptr},
    {"jinlet_initclass", jinlet_initclass},
    {"joutlet_initclass", joutlet_initclass},
    {"clipboard_initclass", clipboard_initclass},
    {"jqorwindow_initclass", nullptr},
    {"jweb_initclass", nullptr},
    {"jglbox_initclass", nullptr},
    {"qd_initclass", nullptr},
    {"jbpatcher_initclass", jbpatcher_initclass},
    {"jpatcherholder_initclass", nullptr},
    {"jpopupholder_initclass", nullptr},
    {"jgraphics_tester_initclass", nullptr},
    {"jdatatest_initclass", nullptr},
    {"indexmap_initclass", nullptr},
    {"jdataview_initclass", nullptr},
    {"jdatatree_initclass", nullptr},
    {"jinspector_initclass", nullptr},
    {"jdrag_initclass", jdrag_initclass},
    {"wiretap_initclass", wiretap_initclass},
    {"jbogus_initclass", jbogus_initclass},
    {"jclue_initclass", nullptr},
    {"docwindow_initclass", nullptr},
    {"refbarwindow_initclass", nullptr},
    {"jed_initclass", nullptr},
    {"drawercontroller_initclass", nullptr},
    {"jpreset_initclass", jpreset_initclass},
    {"boxlayer_initclass", nullptr},
    {"livewind_initclass", nullptr},
    {"dependencylist_initclass", dependencies_initclasses},
    {"dependency_initclass", nullptr},
    {"objectpalette_definepreferences", nullptr},
    {"objdata_init", nullptr},
    {"explorer_initclass", nullptr},
    {"details_initclass", nullptr},
    {"obc_initclass", nullptr},
    {"iconpalette_initclass", nullptr},
    {"querykind_initclass", nullptr},
    {"querylist_initclass", nullptr},
    {"refbar_initclass", nullptr},
    {"rolodex_initclass", nullptr},
    {"projectview_initclass", nullptr},
    {"jpluginwrapper_initclass", nullptr},
    {"jaudiowrapper_initclass", nullptr},
    {"colorpanel_initclass", nullptr},
    {"markup_initclass", nullptr},
    {"dictionaryview_initclass", nullptr},
    {"helpover_initclass", nullptr},
    {"jpatcher_registerfileformats", jpatcher_registerfileformats},
};
static_assert(sizeof k_steps / sizeof k_steps[0] == 60);

void run_step(const Step& s)
{
    std::vector<void (*)(void)> fns;
    if (s.fn)
        fns.push_back(s.fn);
    if (s_upper)
        for (const t_jpatcher_startupstep& u : *s_upper)
            if (u.fn && u.name && std::strcmp(u.name, s.name) == 0)
                fns.push_back(u.fn);
    if (fns.empty())
        return;
    cpost("startup call: %s\n", s.name);
    if (!s_ran)
        s_ran = new std::vector<std::string>;
    s_ran->push_back(s.name);
    for (auto fn : fns)
        fn();
}

void send_fileformat(void*, t_symbol*, long, t_atom*)
{
    t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    if (!qor)
        return;
    t_atom av[2];
    atom_setsym(av, gensym(".json"));
    atom_setsym(av + 1, gensym("JSON"));
    object_method_typed(qor, gensym("fileformat"), 2, av, nullptr);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_setstartupsteps(const t_jpatcher_startupstep* steps, long count)
{
    if (!s_upper)
        s_upper = new std::vector<t_jpatcher_startupstep>;
    if (steps && count > 0)
        s_upper->assign(steps, steps + count);
    else
        s_upper->clear();
}

void jpatcher_api_init(void)
{
    if (s_started)
        return;
    s_started = true;
    for (const Step& s : k_steps)
        run_step(s);
    // the older hook: the view classes at the end, when no table came from above
    if (!s_upper || s_upper->empty())
        jpatcher_runviewclassinit();
    else
        jpatcher_markviewclassesready();
}

void jpatcher_registerfileformats(void)
{
    send_fileformat(nullptr, nullptr, 0, nullptr);
}

long jpatcher_startup_stepcount(void)
{
    return static_cast<long>(sizeof k_steps / sizeof k_steps[0]);
}

const char* jpatcher_startup_stepname(long index)
{
    return index >= 0 && index < jpatcher_startup_stepcount() ? k_steps[index].name : nullptr;
}

long jpatcher_startup_ran(const char*** names)
{
    static std::vector<const char*> view;
    view.clear();
    if (s_ran)
        for (const std::string& s : *s_ran)
            view.push_back(s.c_str());
    if (names)
        *names = view.data();
    return static_cast<long>(view.size());
}

QOR_END_C
