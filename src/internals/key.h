// The key boxes "key" and "keyup": every object of a class hangs on four
// shared outlets (character, platform code, modifiers, platform-independent
// code) that the application's key path feeds. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"
#include "qor/qor_inletoutlet.h"

QOR_BEGIN_C

// The feeders of the application's key entry (press and release): feed the
// class's shared outlets with one key event. Answer 1 when the outlets exist,
// else 0.
QOR_INTERNAL long key_listener(long character, long rawcode, long modifiers, long keycode);
QOR_INTERNAL long keyup_listener(long character, long rawcode, long modifiers, long keycode);

// Fills four with the class's shared outlets (up: "keyup"), null until the
// first object of the class exists.
QOR_INTERNAL void key_sharedoutlets(long up, t_outlet** four);

// Outputs one key event on four outlets, right to left: nothing when the
// modifiers carry bit 512; then the key code, the classic modifier word, the
// raw code (unless -1) and the character (unless 0).
QOR_INTERNAL void qor_dounicodekey(t_outlet** four, long character, long rawcode, long modifiers, long keycode);

QOR_END_C
