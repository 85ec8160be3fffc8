// See the header. Main thread, once.
#include "jpatcherlib/console/console_startup.h"

#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/console/param_hub_window.h"
#include "jpatcherlib/console/tapviewer.h"

const t_jpatcher_startuptable* console_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jqorwindow_initclass", jqorwindow_initclass},   // "postrow", "qorviewerbox", "qorviewer", "jqorwindow"
        {"wiretap_initclass", tapcontroller_initclass},   // the Watchpoints window's classes
        {"jdataview_initclass", param_hub_window_initclass},   // the parameters window, the hubs' opener
    };
    static const t_jpatcher_startuptable table = {"console", nullptr, steps,
                                                  static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
