// The audio folder's start-up table: its functions at their steps of the
// patcher library's start-up (jpatcher_startup.h), by step name. Handed in
// by the application (qorapp/viewclasses.cpp). Main thread, once.
#pragma once

#include "jpatcherlib/patcher/jpatcher_startup.h"

const t_jpatcher_startuptable* audio_startuptable(void);
