// The windows folder's start-up table: its hooks for the floors below
// (windows_connect: the clue window, the window list and the box editor
// dialog for the commands; message bubbles for the views; the font panel for
// the data views), then its functions at their steps of the patcher library's
// start-up (jpatcher_startup.h). Handed in by the application
// (qorapp/viewclasses.cpp). Main thread, once.
#pragma once

#include "jpatcherlib/patcher/jpatcher_startup.h"

const t_jpatcher_startuptable* windows_startuptable(void);
// Hands the windows folder's services to the floors below; again is harmless.
void windows_connect(void);
