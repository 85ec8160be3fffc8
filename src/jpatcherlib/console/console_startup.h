// The console folder's start-up table: its functions at their steps of the
// patcher library's start-up (jpatcher_startup.h), by step name, so a program
// that runs that start-up without the application object has the console and
// the Watchpoints window's classes all the same. Handed in by the application
// (qorapp/viewclasses.cpp). Main thread, once.
#pragma once

#include "jpatcherlib/patcher/jpatcher_startup.h"

const t_jpatcher_startuptable* console_startuptable(void);
