// Key boxes fed the way the application's key entry calls its hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_support.h"
#include "internals/expr.h"
#include "internals/key.h"

using namespace boxtest;
using Log = std::vector<std::string>;

namespace {

// Through the application's key entry, which calls the hook.
long press(const char* hook, long character, long rawcode, long modifiers, long keycode)
{
    // The hook name just picks the entry: "##keyuplistener##" goes to the release function, and
    // another name is treated as a press. The entry's own result is handed back so the tests can
    // check it.
    return std::string(hook) == "##keyuplistener##" ? qor_unicodekeyup(character, rawcode, modifiers, keycode)
                                                    : qor_unicodekeydown(character, rawcode, modifiers, keycode);
}

}  // namespace

TEST(KeyBoxes, EveryObjectHearsEveryPressRightToLeft)
{
    init();
    // Held by pointer so that it can be freed in mid-test while `b` lives on.
    auto a = std::make_unique<Box>("key", "");
    Box b("key", "");
    ASSERT_TRUE(*a && b);
    EXPECT_EQ(outlet_count(b.ob), 4);
    EXPECT_EQ(inlet_count(b.ob), 0);
    EXPECT_EQ(press("##keylistener##", 'A', 38, 2, 65), 1);
    // Modifier 2 comes out as 2 * 256 = 512, and the key code leaves first because outlets fire
    // from right to left.
    const Log expected{"3: int 65", "2: int 512", "1: int 38", "0: int 65"};
    EXPECT_EQ(a->all, expected);
    EXPECT_EQ(b.all, expected);
    // Freeing one box must take it off the list of listeners and leave the other one hearing.
    a.reset();
    b.clear();
    EXPECT_EQ(press("##keylistener##", 'b', 56, 0, 66), 1);
    EXPECT_EQ(b.all, (Log{"3: int 66", "2: int 0", "1: int 56", "0: int 98"}));
}

TEST(KeyBoxes, ModifierWordAndMissingParts)
{
    Box k("key", "");
    ASSERT_TRUE(k);
    struct Case {
        long character, rawcode, modifiers, keycode;
        Log out;
    };
    // A character of 0 or a raw code of -1 silences its outlet. The modifier word is the low bits
    // times 256: 4 + 8 + 16 = 28 gives 7168, while 128 and 256 add nothing. With 512 set no outlet
    // fires, yet the entry still returns 1.
    for (const Case& c : std::vector<Case>{
             {0, -1, 0, 63234, {"3: int 63234", "2: int 0"}},
             {'x', 7, 1 | 2, 88, {"3: int 88", "2: int 768", "1: int 7", "0: int 120"}},
             {'x', -1, 4 | 8 | 256 | 16 | 128, 88, {"3: int 88", "2: int 7168", "0: int 120"}},
             {'x', 7, 512 | 1, 88, {}},
         }) {
        k.clear();
        EXPECT_EQ(press("##keylistener##", c.character, c.rawcode, c.modifiers, c.keycode), 1);
        EXPECT_EQ(k.all, c.out) << c.modifiers;
    }
}

long s_plugin_heard = 0;
long plugin_listener(long, long, long, long)
{
    ++s_plugin_heard;
    return 0;
}

TEST(KeyBoxes, AListenerBoundToTheHookDoesNotSilenceThem)
{
    Box k("key", "");
    ASSERT_TRUE(k);
    t_symbol* hook = gensym("##keylistener##");
    // The symbol is shared by the whole process, so its old binding is kept and put back below;
    // otherwise later tests would still call the plugin.
    void* before = hook->s_thing;
    hook->s_thing = reinterpret_cast<void*>(plugin_listener);
    EXPECT_EQ(qor_unicodekeydown('a', 38, 0, 65), 1);
    EXPECT_EQ(s_plugin_heard, 1);
    EXPECT_EQ(k.all, (Log{"3: int 65", "2: int 0", "1: int 38", "0: int 97"}));
    hook->s_thing = before;
    key_initclass();   // the class is defined once: a second start-up changes nothing
    k.clear();
    EXPECT_EQ(qor_unicodekeydown('a', 38, 0, 65), 1);
    // Four lines, one per outlet; a box registered twice would give eight.
    EXPECT_EQ(k.all.size(), 4u);
}

TEST(KeyBoxes, ReleasesReachOnlyKeyup)
{
    Box down("key", "");
    Box up("keyup", "");
    ASSERT_TRUE(down && up);
    EXPECT_EQ(press("##keyuplistener##", 'q', 12, 0, 81), 1);
    EXPECT_TRUE(down.all.empty());
    EXPECT_EQ(up.all, (Log{"3: int 81", "2: int 0", "1: int 12", "0: int 113"}));
    char s[512];
    // The first number, 2, asks about an outlet and the second is the outlet's index, both passed
    // as pointer-sized values.
    object_method(up.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(2), s);
    EXPECT_STREQ(s, "Modifier Keys of Key Released");
    object_method(down.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(0), s);
    EXPECT_STREQ(s, "ASCII Code of Key Pressed");
    t_outlet* four[4];
    key_sharedoutlets(1, four);
    for (t_outlet* o : four)
        EXPECT_NE(o, nullptr);
}
