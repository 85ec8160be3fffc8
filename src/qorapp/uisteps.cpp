// Least steps of the drawing and window layers (see uisteps.h). No window
// exists yet, so there are no menus to build, no temporaries but popup menus
// to close and no window to tell of focus changes.
#include "qorapp/uisteps.h"

#include <juce_gui_basics/juce_gui_basics.h>

QOR_BEGIN_C

void sketch_init(void) {}
void jmenu_startup(void) {}
void swatches_shutdown(void) {}
void fontpanel_shutdown(void) {}

void jwind_close_temporaries(void)
{
    // Only a running message loop can have shown a popup menu.
    if (juce::MessageManager::getInstanceWithoutCreating())
        juce::PopupMenu::dismissAllActiveMenus();
}

void jwind_notifyprocessactive(long) {}
void qor_cancelwelcome(void) {}

QOR_END_C
