// The system's numbering of keys, characters, modifiers and cursors against
// the toolkit's, both ways.
#include <gtest/gtest.h>

#include "jpatcherlib/view/keymap.h"

namespace {

using K = juce::KeyPress;
using M = juce::ModifierKeys;

}  // namespace

TEST(KeyMap, KeyCodesBothWays)
{
    struct Case { int juceKey; long code; };
    // Letters come out in lower case, and special keys get negative codes from -2 down to -54.
    // Runs are checked at their ends: F1 is -17 and F16 is -32, fifteen steps for fifteen keys,
    // and the number pad's digits go from -33 to -42.
    const Case cases[] {
        {'Q', 'q'}, {'a', 'a'}, {'7', '7'}, {K::spaceKey, -2}, {K::escapeKey, -3}, {K::returnKey, -4},
        {K::tabKey, -5}, {K::deleteKey, -6}, {K::backspaceKey, -7}, {K::insertKey, -8}, {K::upKey, -9},
        {K::downKey, -10}, {K::leftKey, -11}, {K::rightKey, -12}, {K::pageUpKey, -13}, {K::pageDownKey, -14},
        {K::homeKey, -15}, {K::endKey, -16}, {K::F1Key, -17}, {K::F16Key, -32}, {K::numberPad0, -33},
        {K::numberPad9, -42}, {K::numberPadAdd, -43}, {K::numberPadEquals, -49}, {K::rewindKey, -54},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qor_keycode_from_juce_keycode(c.juceKey), c.code) << c.juceKey;
        // Letters are not checked backwards, since the case is lost on the way: 'Q' gives 'q',
        // which cannot lead back to 'Q'.
        if (c.code < 0) {
            EXPECT_EQ(juce_keycode_from_qor_keycode(c.code), c.juceKey) << c.code;
        }
    }
    // letters and codes outside the special range pass unchanged
    EXPECT_EQ(juce_keycode_from_qor_keycode('Q'), 'Q');
    // -55 is one past the last special code and -1 one before the first, so both edges of the
    // range are covered.
    EXPECT_EQ(juce_keycode_from_qor_keycode(-55), -55);
    EXPECT_EQ(juce_keycode_from_qor_keycode(-1), -1);
}

TEST(KeyMap, CharactersOfKeyPresses)
{
    struct Case { const char* name; K key; long character; };
    // The keys made from a key code alone carry no text character, so their result has to come
    // from the code. Ctrl-a gives 1, the letter's place in the alphabet, which is also what home
    // gives; the character alone cannot tell the two apart. With alt held as well, the letter
    // stays as typed.
    const Case cases[] {
        {"plain letter", K('a', 0, 'a'), 'a'},
        {"left arrow", K(K::leftKey), 28},
        {"right arrow", K(K::rightKey), 29},
        {"up arrow", K(K::upKey), 30},
        {"down arrow", K(K::downKey), 31},
        {"page up", K(K::pageUpKey), 11},
        {"page down", K(K::pageDownKey), 12},
        {"home", K(K::homeKey), 1},
        {"end", K(K::endKey), 4},
        {"delete", K(K::deleteKey), 127},
        {"F5", K(K::F5Key), 16},
        {"ctrl-a is a control character", K('a', M::ctrlModifier, 'a'), 1},
        {"ctrl-alt-a is the plain character", K('a', M::ctrlModifier | M::altModifier, 'a'), 'a'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qor_character_from_juce_keypress(c.key), c.character) << c.name;
    // The way back yields 0, no text, for the characters that stand for special keys, while a
    // printable one passes through.
    for (long special : {1L, 4L, 11L, 12L, 16L, 28L, 29L, 30L, 31L, 127L})
        EXPECT_EQ(juce_textcharacter_from_qor_character(special), 0u) << special;
    EXPECT_EQ(juce_textcharacter_from_qor_character('x'), (juce::juce_wchar) 'x');
}

TEST(KeyMap, ModifierWordsBothWays)
{
    struct Case { const char* name; int flags; long repeat; long word; };
    // Each expected word is a sum of bits: the right button sets two, 32 and 128, which makes 160,
    // and a repeating shift is 2 + 512 = 514.
    const Case cases[] {
        {"none", 0, 0, 0},
        {"ctrl is the command key", M::ctrlModifier, 0, 1},
        {"shift", M::shiftModifier, 0, 2},
        {"alt is option", M::altModifier, 0, 8},
        {"left button", M::leftButtonModifier, 0, 16},
        {"right button is a popup click", M::rightButtonModifier, 0, 32 | 128},
        {"middle button", M::middleButtonModifier, 0, 64},
        {"a repeating key", M::shiftModifier, 1, 2 | 512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qor_modifiers_from_juce_modifier_keys(M(c.flags), c.repeat), c.word) << c.name;
    EXPECT_EQ(juce_modifiers_from_qor_modifiers(1 | 2 | 8 | 16).getRawFlags(),
              M::ctrlModifier | M::shiftModifier | M::altModifier | M::leftButtonModifier);
    EXPECT_TRUE(juce_modifiers_from_qor_modifiers(128).isPopupMenu());
    // Bits 1 and 4 both become the toolkit's control flag, whose raw value is 2, and that flag
    // turns back into 1. Bit 4 therefore does not survive a round trip.
    EXPECT_EQ(juce_modifiers_from_qor_modifiers(4).getRawFlags(), 2) << "control gives the toolkit's control flag";
    EXPECT_EQ(juce_modifiers_from_qor_modifiers(256 | 512).getRawFlags(), 0) << "caps lock and repeat are dropped";
}

TEST(KeyMap, CursorTypesOutsideTheListShowTheArrow)
{
    using C = juce::MouseCursor;
    // Valid types run from 0 to 18. The values on either side, -1 and 19, give the same arrow as
    // type 1, not the hidden cursor of type 0.
    EXPECT_EQ(jmouse_cursortype_to_juce_cursortype(0), C::NoCursor);
    EXPECT_EQ(jmouse_cursortype_to_juce_cursortype(1), C::NormalCursor);
    EXPECT_EQ(jmouse_cursortype_to_juce_cursortype(3), C::IBeamCursor);
    EXPECT_EQ(jmouse_cursortype_to_juce_cursortype(18), C::BottomRightCornerResizeCursor);
    EXPECT_EQ(jmouse_cursortype_to_juce_cursortype(19), C::NormalCursor);
    EXPECT_EQ(jmouse_cursortype_to_juce_cursortype(-1), C::NormalCursor);
}
