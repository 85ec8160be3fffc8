// jpatcherlib/view/keymap.h: the system's own numbering of keys, characters
// and modifier keys, and the maps between it and the toolkit's. Components
// translate every key press and mouse event with these before handing it to
// objects. Pure functions; any thread (they read no toolkit state except
// where a name says "current").
//
// On Linux the toolkit's Ctrl flag is the command key (bit 1); the system's
// "control" (bit 4) is the Meta key, which the toolkit does not report, so
// bit 4 never comes from toolkit modifiers and a popup click (bit 128) is a
// right-button click. Caps lock (bit 256) is not reported by the toolkit.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qormods
{
enum : long
{
    command = 1,
    shift = 2,
    control = 4,
    option = 8,
    leftButton = 16,
    rightButton = 32,
    middleButton = 64,
    popup = 128,
    capsLock = 256,
    repeat = 512
};
}

// Toolkit key code -> key code: letters lowered, special keys negative
// (-2 space ... -54 rewind), anything else unchanged.
long qor_keycode_from_juce_keycode (int juceKeyCode);
// Key code -> toolkit key code: -54 ... -2 give the toolkit's constants,
// anything else is unchanged.
int juce_keycode_from_qor_keycode (long keycode);
// The character of a key press: its text character, special characters for
// arrows, paging, home, end, delete and F1 to F12, control characters when
// Ctrl is held without Alt.
long qor_character_from_juce_keypress (const juce::KeyPress& k);
// The toolkit text character of a character: 0 for the special ones.
juce::juce_wchar juce_textcharacter_from_qor_character (long character);
// Modifier word of toolkit modifiers; bit 512 when repeat is non-zero.
long qor_modifiers_from_juce_modifier_keys (juce::ModifierKeys mods, long repeat);
// Toolkit modifiers of a modifier word (bits 256 and 512 dropped).
juce::ModifierKeys juce_modifiers_from_qor_modifiers (long modifiers);
// The toolkit's standard cursor type of a cursor type; anything out of
// 0 ... 18 is the normal arrow.
juce::MouseCursor::StandardCursorType jmouse_cursortype_to_juce_cursortype (long type);
