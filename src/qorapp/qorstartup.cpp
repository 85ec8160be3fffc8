// The application's start-up (the order is kernel_startup's; the application
// runs all of it and adds its display and plug-in API steps), its shutdown order
// (see qorstartup.h), and the plug-in host entry points. Main thread. Every step reports its own problems
// and start-up goes on; no kernel tick runs during start-up.
#include "qorapp/qorstartup.h"

#include <cstring>

#include "qorapp/viewclasses.h"
#include "jpatcherlib/colour/ColourSupport.h"   // swatches_shutdown
#include "core/object/prelude.h"

#include "core/app/appsteps.h"
#include "core/values/charset_internal.h"
#include "core/sched/eventcontext_internal.h"
#include "core/app/eventreporter_internal.h"
#include "core/object/globalsymbol_internal.h"
#include "core/app/main.h"
#include "core/object/msgstack.h"
#include "core/object/obex_init.h"
#include "core/app/qorobject.h"
#include "core/app/recentfiles.h"
#include "core/object/symbol.h"
#include "core/sched/systhread.h"
#include "core/app/typedusage.h"
#include "core/app/userhistory.h"
#include "internals/kernel_startup.h"
#include "core/app/startup.h"
#include "core/app/startup_standins.h"
#include "internals/builtins.h"
#include "internals/dict.h"
#include "core/files/loader.h"
#include "core/app/onecopy.h"
#include "core/files/pathcache.h"
#include "core/app/preferences.h"
#include "qor/qor_preferences.h"
#include "qor/qor_jgraphics.h"
#include "itmlib/itm.h"
#include "qorapp/qorapplication.h"
#include "qorremote/qorremote_internal.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_regex.h"
#include "system/macho/machoglue.h"
#include "qorapp/uisteps.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/jsystemclip.h"
#include "jpatcherlib/windows/jdragui.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/legacy_internal.h"
#include "core/object/sysmem_internal.h"
#include "qorapp/qorcommands.h"

namespace {

long s_plug_audio = 0;
long s_plug_midi = 0;
void* s_plug_extra = nullptr;
// The clue window opens at start-up when it was open at the last quit (its
// preference, read back from the saved preferences by then).
long clue_at_startup()
{
    return preferences_getchar("cluewindow_startup") != 0 ? 1 : 0;
}

// The plug-in API hand-over, at its place in the start-up order.
void api_handover()
{
    g_qor_resfile = 0;   // no application registration or resource files here
    machoglue_init();
    plug_setoptions(1, 1, nullptr);
}

// The preferences that set the drawing layer's fonts and text rendering reach
// it through these calls.
void preferences_connectdrawing()
{
    t_preferences_drawinghooks hooks = {};
    hooks.set_default_fontname = jfont_set_juce_default_fontname;
    hooks.set_nativetextrendering = jgraphics_setnativetextrendering;
    hooks.get_nativetextrendering = jgraphics_getnativetextrendering;
    hooks.set_maxcharheight = jgraphics_setmaxcharheightforsubpixelantialiasing;
    hooks.get_maxcharheight = jgraphics_getmaxcharheightforsubpixelantialiasing;
    hooks.refresh_windows = qor_refreshall;
    preferences_setdrawinghooks(&hooks);
}

}  // namespace

QOR_BEGIN_C

short g_qor_resfile = 0;

long qor_startup(void)
{
    obex_setsketchinit(sketch_init);
    preferences_connectdrawing();
    qor_setfirsttickhook(jmenu_startup);   // the first tick builds the menu bar
    interface_setloader(jmenu_interface_startup);   // the menus read the interface definition
    qorapp_startupsteps_install();   // the view layers' classes at their steps of the patcher library's start-up
    jsystemclip_install();   // the clipboard object reaches the system clipboard
    jdragui_install();       // drops ask the toolkit for the Option key and the action menu
    qorapp_commands_install();   // the qor object's messages above the kernel (dialogs, clue window, cursor)
    qorserver_setcommandlinesource(qorapplication_getcommandline);   // "/sms PORT" starts the remote server
    t_kernel_startup_choices choices = {};
    choices.log = 1;
    choices.application = 1;
    choices.showclue = clue_at_startup;
    choices.api_handover = api_handover;
    choices.display = qorapp_display_init;
    const long r = kernel_startup(&choices);
    // "/sms PORT": the process was started by a peer that reaches it on that
    // port, so the server listens from start-up on
    const char* line = qorapplication_getcommandline();
    if (r == 0 && line && std::strstr(line, "/sms "))
        qorserver_getremoteurl();
    return r;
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
    typedusage_save();
    sched_close();
    jwind_close_temporaries();
    jm_shutdown();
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
