// The console window at start-up and quit (see consolewindow.h).
#include "qorapp/consolewindow.h"

#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/console/tapviewer.h"
#include "jpatcherlib/windows/PopupComponent.h"
#include "qor/qor.h"

QOR_BEGIN_C

void qorapp_console_startup(long display)
{
    tapcontroller_initclass();   // the Watchpoints window, shown through "tapcontroller_show"
    if (!display)
        return;
    jqorwindow_initclass();
    jqorwindow_listen();   // requests to show the console open its window
    popup_initclass();   // print's popup bubbles beside their boxes
    // With "Qor Window at Startup" off the console is made when first shown;
    // until then the lines wait for it.
    void* q = gensym("qor")->s_thing;
    if (!q || object_attr_getlong(q, gensym("qoratstartup"))) {
        jqorwindow_getinstance();   // the lines posted so far become its rows
        jqorwindow_show();
    }
}

void qorapp_console_shutdown(void)
{
    popup_shutdown();
    jqorwindow_shutdown();
}

QOR_END_C
