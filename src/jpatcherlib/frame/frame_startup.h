// The frame folder's start-up table: its hooks for the floors below
// (frame_connect: the frame of a patcher view's window for the views, and the
// clue window as the status bars' source of clue texts); it has no steps of
// its own. Handed in by the application (qorapp/viewclasses.cpp). Main
// thread, once.
#pragma once

#include "jpatcherlib/patcher/jpatcher_startup.h"

const t_jpatcher_startuptable* frame_startuptable(void);
// Hands the frame folder's services to the floors below; again is harmless.
void frame_connect(void);
