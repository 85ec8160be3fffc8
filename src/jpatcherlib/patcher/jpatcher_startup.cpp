// The patcher library's start-up: jpatcher_api_init defines the library's
// classes in one fixed order of named steps, writing "startup call: NAME" to
// the system log before each, so the last line tells which step a failing
// start-up reached. The patcher model's own steps are here; each folder of
// the interface library above hands in one start-up table before start-up
// (jpatcher_setstartuptables): its hooks for the floors below, run first, and
// its functions by step name, each run right after the model's function of
// the same step. A row naming no step is an error posted at start-up. Steps
// no layer of this build defines are not logged. Without a table from above,
// the view classes start at the end through the older single hook.
//
// Main thread, once: the guard is set first, so a step that asks for the
// library again (a class needing another) returns at once.
#include "jpatcherlib/patcher/jpatcher_startup.h"
#include "core/app/localize.h"

#include <cstring>
#include <map>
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
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "core/object/prelude.h"
#include "qor/qor.h"

namespace {

bool s_started = false;
std::vector<t_jpatcher_startupstep>* s_upper = nullptr;   // the older single list from above
std::vector<const t_jpatcher_startuptable*>* s_tables = nullptr;   // the interface folders' tables
std::map<const t_jpatcher_startupstep*, long>* s_rowruns = nullptr;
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
    {"localize_init", localize_init},
    {"jnewobj_initclass", newobj_classes},
    {"textfield_initclass", textfield_model_initclass},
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

bool has_upper()
{
    return (s_upper && !s_upper->empty()) || (s_tables && !s_tables->empty());
}

void run_step(const Step& s)
{
    std::vector<void (*)(void)> fns;
    std::vector<const t_jpatcher_startupstep*> rows;
    if (s.fn)
        fns.push_back(s.fn);
    if (s_tables)
        for (const t_jpatcher_startuptable* t : *s_tables)
            for (long i = 0; i < t->count; ++i)
                if (t->steps[i].fn && t->steps[i].name && std::strcmp(t->steps[i].name, s.name) == 0) {
                    fns.push_back(t->steps[i].fn);
                    rows.push_back(&t->steps[i]);
                }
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
    if (!rows.empty() && !s_rowruns)
        s_rowruns = new std::map<const t_jpatcher_startupstep*, long>;
    for (const t_jpatcher_startupstep* row : rows)
        ++(*s_rowruns)[row];
    for (auto fn : fns)
        fn();
}

// The tables' hooks, and an error for every row that names no step (it would
// never run).
void connect_tables()
{
    if (!s_tables)
        return;
    jpatcher_startup_checktables(s_tables->data(), static_cast<long>(s_tables->size()));
    for (const t_jpatcher_startuptable* t : *s_tables)
        if (t->connect)
            t->connect();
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

void jpatcher_setstartuptables(const t_jpatcher_startuptable* const* tables, long count)
{
    if (!s_tables)
        s_tables = new std::vector<const t_jpatcher_startuptable*>;
    s_tables->clear();
    for (long i = 0; tables && i < count; ++i)
        if (tables[i])
            s_tables->push_back(tables[i]);
}

long jpatcher_startup_checktables(const t_jpatcher_startuptable* const* tables, long count)
{
    long bad = 0;
    for (long k = 0; tables && k < count; ++k) {
        const t_jpatcher_startuptable* t = tables[k];
        for (long i = 0; t && i < t->count; ++i)
            if (jpatcher_startup_stepindex(t->steps[i].name) < 0) {
                qor_error("startup: the %s table names no start-up step \"%s\"", t->folder ? t->folder : "?",
                          t->steps[i].name ? t->steps[i].name : "");
                ++bad;
            }
    }
    return bad;
}

long jpatcher_startup_stepindex(const char* name)
{
    if (!name)
        return -1;
    for (long i = 0; i < jpatcher_startup_stepcount(); ++i)
        if (std::strcmp(k_steps[i].name, name) == 0)
            return i;
    return -1;
}

long jpatcher_startup_rowruns(const t_jpatcher_startupstep* row)
{
    if (!s_rowruns || !row)
        return 0;
    auto at = s_rowruns->find(row);
    return at == s_rowruns->end() ? 0 : at->second;
}

void jpatcher_api_init(void)
{
    if (s_started)
        return;
    s_started = true;
    connect_tables();
    for (const Step& s : k_steps)
        run_step(s);
    // the older hook: the view classes at the end, when no table came from above
    if (!has_upper())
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
