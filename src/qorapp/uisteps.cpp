// Steps of the drawing and window layers (see uisteps.h).
#include "qorapp/uisteps.h"
#include "jpatcherlib/windows/jpopupholder.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/windows/jpatcherholder.h"
#include "jpatcherlib/windows/fontpanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

QOR_BEGIN_C

void jmenu_startup(void)
{
    jmenu_startup_ui();   // every document window shows the menu bar
}

void qorapp_display_init(void)
{
    bitwrap_init();
    jwind_initclass();
    // the patcher holders' classes are made by their own logged start-up steps
    fontpanel_getinstance();   // follows the active window from now on
}
void qor_cancelwelcome(void) {}

QOR_END_C
