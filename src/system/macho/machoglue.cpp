// The API hand-over to QorAPI. One framework record, touched only here, on the
// main thread: set by machoglue_init (also when the code then fails to load),
// unloaded and released by machoglue_close. Nothing is posted on any outcome.
#include "system/macho/machoglue.h"

#include <cstring>
#include <string>

namespace {

// Finds the QorAPI framework, loads it and passes it the application's functions by name.
// machoglue_init stores the bundle first, because the link groups it then runs reach the setters
// through machoglue_handover, which does nothing without a bundle. machoglue_close undoes this,
// after which machoglue_init could search again. A different system folder has to be set before
// the search to have an effect.
t_bundle* s_machoglue_bundle = nullptr;
std::string s_system_folder;

const char* system_folder()
{
    return s_system_folder.empty() ? "/usr/local/lib/qor/Frameworks" : s_system_folder.c_str();
}

t_bundle* bundle_in(const char* folder, const char* name)
{
    std::string p(folder);
    p += '/';
    p += name;
    return bundle_create(p.c_str());
}

}  // namespace

QOR_BEGIN_C

t_bundle* machoglue_get(const char* name)
{
    if (!name || !*name)
        return nullptr;
    t_bundle* found = nullptr;
    char folder[4096];
    // The private folder comes first, so a copy shipped with the application wins over the system
    // one.
    if (bundle_getprivateframeworkspath(bundle_getmain(), folder, sizeof folder) == 0)
        found = bundle_in(folder, name);
    if (!found)
        found = bundle_in(system_folder(), name);
    return found;
}

void machoglue_init(void)
{
    s_machoglue_bundle = machoglue_get("QorAPI.framework");
    if (!s_machoglue_bundle)
        return;
    // The bundle is kept when loading fails, so machoglue_close still has it to release.
    if (bundle_loadexecutable(s_machoglue_bundle, nullptr, 0) != 0)
        return;
    // A framework without abi_set is still filled; the call is just skipped.
    if (auto abi_set = reinterpret_cast<void (*)(int)>(bundle_getfunction(s_machoglue_bundle, "abi_set")))
        abi_set(1);
    machoglue_link1_basic();
    machoglue_link2_scheduler();
    machoglue_link3_binbuf();
    machoglue_link4_loading();
    machoglue_link5_patcher();
    machoglue_link6_windows();
    machoglue_link7_path();
    machoglue_link8_timeqtimage();
    machoglue_link9_systhread();
    machoglue_link10_linklist();
    machoglue_link11_sysmenu();
    machoglue_link12_obex();
    machoglue_link13_attribute();
    machoglue_link14_systhread();
    machoglue_link15_bitwrap();
    machoglue_link16_timeline();
    machoglue_link17_plugins();
    machoglue_link18_menus();
    machoglue_link19_obex_utils();
    machoglue_link20_xmltree();
    machoglue_link21_miscdict();
    machoglue_link22_jpatcherlib1();
    machoglue_link23_jpatcherlib2();
    machoglue_link24_jgraphics();
    machoglue_link25_jpatcherlib_misc1();
    machoglue_link26_jdataview();
    machoglue_link27_itm();
    machoglue_link28_parameter();
    machoglue_link29_usergesture();
    machoglue_link30_obsolete();
    machoglue_link31_addmissing();
    machoglue_link32_eventcontext();
}

void machoglue_handover(const char* name, void (*fn)(void))
{
    char setter[256];
    const size_t n = std::strlen(name);
    // The 6 is five characters of "fset_" plus the closing zero, so a name may have up to 250
    // characters. A longer one is skipped.
    if (!s_machoglue_bundle || n + 6 > sizeof setter)
        return;
    std::memcpy(setter, "fset_", 5);
    // n + 1 copies the closing zero of the name as well.
    std::memcpy(setter + 5, name, n + 1);
    // A name for which the framework has no setter is passed over silently.
    if (auto set = reinterpret_cast<void (*)(void*)>(bundle_getfunction(s_machoglue_bundle, setter)))
        set(reinterpret_cast<void*>(fn));
}

void machoglue_close(void)
{
    if (!s_machoglue_bundle)
        return;
    // Unloading needs the bundle, so it comes before the release.
    bundle_unloadexecutable(s_machoglue_bundle);
    bundle_release(s_machoglue_bundle);
    // cleared as well, so that a second call cannot release it twice
    s_machoglue_bundle = nullptr;
}

t_bundle* machoglue_bundle(void)
{
    return s_machoglue_bundle;
}

void machoglue_setsystemfolder(const char* path)
{
    // The text is copied, so the caller's string need not last.
    s_system_folder = path ? path : "";
}

QOR_END_C
