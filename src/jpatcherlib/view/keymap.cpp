// jpatcherlib/view/keymap.cpp: see the header. Pure functions.
#include "jpatcherlib/view/keymap.h"

namespace {

// The special keys in the order they are compared: code -2 first, -54 last.
const int* specialKeys()
{
    using K = juce::KeyPress;
    // A key's place in this list is its code: index i stands for -2 - i, so space is -2, escape -3
    // and rewind, at index 52, -54. A key inserted in the middle would shift the codes of those
    // after it.
    static const int keys[] = {
        K::spaceKey, K::escapeKey, K::returnKey, K::tabKey, K::deleteKey, K::backspaceKey, K::insertKey,
        K::upKey, K::downKey, K::leftKey, K::rightKey, K::pageUpKey, K::pageDownKey, K::homeKey, K::endKey,
        K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key, K::F6Key, K::F7Key, K::F8Key, K::F9Key, K::F10Key,
        K::F11Key, K::F12Key, K::F13Key, K::F14Key, K::F15Key, K::F16Key,
        K::numberPad0, K::numberPad1, K::numberPad2, K::numberPad3, K::numberPad4, K::numberPad5,
        K::numberPad6, K::numberPad7, K::numberPad8, K::numberPad9,
        K::numberPadAdd, K::numberPadSubtract, K::numberPadMultiply, K::numberPadDivide, K::numberPadSeparator,
        K::numberPadDecimalPoint, K::numberPadEquals, K::numberPadDelete,
        K::playKey, K::stopKey, K::fastForwardKey, K::rewindKey,
    };
    // Holds the list to the same count as kSpecialCount and to the lower bound of -54 in
    // juce_keycode_from_qor_keycode, which indexes the list without a further check.
    static_assert (sizeof (keys) / sizeof (keys[0]) == 53);
    return keys;
}

constexpr int kSpecialCount = 53;

}  // namespace

long qor_keycode_from_juce_keycode (int k)
{
    if (k >= 'A' && k <= 'Z')
        return k - 'A' + 'a';
    const int* keys = specialKeys();
    for (int i = 0; i < kSpecialCount; ++i)
        if (keys[i] == k)
            return -2 - i;
    return k;
}

int juce_keycode_from_qor_keycode (long code)
{
    // Undoes the table step of the function above: -5 gives index 3, the tab key. Letters are not
    // raised again, so 'a' comes back as 'a'.
    if (code <= -2 && code >= -54)
        return specialKeys()[-2 - code];
    return (int) code;
}

long qor_character_from_juce_keypress (const juce::KeyPress& k)
{
    using K = juce::KeyPress;
    const int code = k.getKeyCode();
    struct Special { int key; long character; };
    const Special specials[] = {
        { K::leftKey, 28 }, { K::rightKey, 29 }, { K::upKey, 30 }, { K::downKey, 31 }, { K::pageUpKey, 11 },
        { K::pageDownKey, 12 }, { K::homeKey, 1 }, { K::endKey, 4 }, { K::deleteKey, 127 },
    };
    // These keys are matched before the modifiers are looked at, so Ctrl with the left arrow still
    // gives 28.
    for (const auto& s : specials)
        if (s.key == code)
            return s.character;
    // The range test takes F1 to F12 as consecutive toolkit codes and gives them one shared
    // character. F13 and later go on to the rules below.
    if (code >= K::F1Key && code <= K::F12Key)
        return 16;
    const auto mods = k.getModifiers();
    if (mods.isCtrlDown() && ! mods.isAltDown())
    {
        // Ctrl+C arrives as 'c' (99), is raised to 'C' (67) and gives 3. Ctrl+1 gives 49 - 64 =
        // -15, which is out of range, so the key's text character is used.
        const long c = (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;
        if (c - 64 >= 0 && c - 64 <= 31)
            return c - 64;
    }
    return (long) k.getTextCharacter();
}

juce::juce_wchar juce_textcharacter_from_qor_character (long c)
{
    switch (c)
    {
        // These are the characters that the function above gives for the special keys. Other
        // control characters, such as 3 for Ctrl+C, pass through unchanged.
        case 1: case 4: case 11: case 12: case 16: case 28: case 29: case 30: case 31: case 127:
            return 0;
        default:
            return (juce::juce_wchar) c;
    }
}

long qor_modifiers_from_juce_modifier_keys (juce::ModifierKeys mods, long repeat)
{
    using M = juce::ModifierKeys;
    long word = 0;
    if (mods.isCommandDown())                 word |= qormods::command;   // Ctrl on Linux
    if (mods.isShiftDown())                   word |= qormods::shift;
    if (mods.isAltDown())                     word |= qormods::option;
    if (mods.testFlags (M::leftButtonModifier))   word |= qormods::leftButton;
    if (mods.testFlags (M::rightButtonModifier))  word |= qormods::rightButton;
    if (mods.testFlags (M::middleButtonModifier)) word |= qormods::middleButton;
    if (word & (qormods::control | qormods::rightButton))
        word |= qormods::popup;
    if (repeat != 0)
        word |= qormods::repeat;
    return word;
}

juce::ModifierKeys juce_modifiers_from_qor_modifiers (long m)
{
    using M = juce::ModifierKeys;
    int flags = 0;
    if (m & qormods::command)      flags |= M::commandModifier;
    if (m & qormods::shift)        flags |= M::shiftModifier;
    if (m & qormods::control)      flags |= M::ctrlModifier;   // the toolkit's control flag (2)
    if (m & qormods::option)       flags |= M::altModifier;
    if (m & qormods::leftButton)   flags |= M::leftButtonModifier;
    if (m & qormods::rightButton)  flags |= M::rightButtonModifier;
    if (m & qormods::middleButton) flags |= M::middleButtonModifier;
    if (m & qormods::popup)        flags |= M::popupMenuClickModifier;   // the right button here
    return M (flags);
}

juce::MouseCursor::StandardCursorType jmouse_cursortype_to_juce_cursortype (long type)
{
    // the system numbers from "no cursor" (0); the toolkit has its parent
    // cursor before that
    if (type < 0 || type > 18)
        type = 1;
    // The types are counted from the toolkit's NoCursor, so the fallback of 1 lands one past it,
    // on the normal arrow.
    return (juce::MouseCursor::StandardCursorType) (juce::MouseCursor::NoCursor + (int) type);
}
