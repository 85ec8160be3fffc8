// The kernel tick and key entry: the serial number, nested ticks, the
// first-tick hook, the key hooks and the shared key outlets with the
// classic modifier word.
#include <gtest/gtest.h>

#include <vector>

#include "core/app/main.h"
#include "wires_support.h"
#include "fresh_process.h"
#include "method_cast.h"

using namespace wires;

namespace {

// Drives the kernel tick and the key entry points directly and records what their callbacks see.
// The callbacks are plain functions without a context argument for the test, so their results go
// into variables at file level. Ticks, hooks and feeders are process-wide state: each test clears
// the records it counts and takes its hooks out again, and the first-tick test runs in a process
// of its own.
long s_nested_serial_before = 0;
long s_nested_serial_after = 0;
int s_firsttick_calls = 0;

void tick_inside(t_object*, t_symbol*, short, t_atom*)
{
    s_nested_serial_before = serialno();
    qor_tick();   // a nested event loop reaching the timer
    s_nested_serial_after = serialno();
}

void count_firsttick()
{
    ++s_firsttick_calls;
}

struct KeyCall {
    long character, rawcode, modifiers, keycode;
};
std::vector<KeyCall> s_key_calls;

// Answers 1 for 'z' and 0 for other characters, so a test can choose the hook's answer by the key
// it sends and show that the result does not follow it.
long key_listener(long character, long rawcode, long modifiers, long keycode)
{
    s_key_calls.push_back({character, rawcode, modifiers, keycode});
    return character == 'z' ? 1 : 0;
}

}  // namespace

TEST(KernelTick, SerialGrowsByOnePerTickAndNestedTicksDoNothing)
{
    long before = serialno();
    qor_tick();
    EXPECT_EQ(serialno(), before + 1);
    EXPECT_EQ(qor_intick(), 0);

    // The callback is only queued here and runs inside one of the ticks below. Three ticks leave
    // room for it to be reached.
    defer_low(nullptr, as_method(tick_inside), nullptr, 0, nullptr);
    for (int i = 0; i < 3; ++i)
        qor_tick();
    // The variable starts at 0, and the serial is at least 1, so a non-zero value proves the
    // callback ran. Without this check the next comparison could pass as 0 == 0.
    EXPECT_NE(s_nested_serial_before, 0);
    EXPECT_EQ(s_nested_serial_after, s_nested_serial_before) << "a tick inside a tick must not run";
    EXPECT_EQ(qor_intick(), 0);
}

// The first tick of a process: in a process of its own.
TEST(KernelTick, SerialStartsAtOneAndFirstTickRunsItsHookOnce)
{
    // Must come first: earlier tests in the same process would already have raised the serial and
    // used up the first tick.
    QORTEST_IN_FRESH_PROCESS();
    EXPECT_EQ(serialno(), 1) << "no tick has run in this process yet";
    qor_setfirsttickhook(count_firsttick);
    qor_tick();
    qor_tick();
    EXPECT_EQ(s_firsttick_calls, 1);
    qor_setfirsttickhook(nullptr);
}

TEST(KeyEntry, ModifierWordTable)
{
    struct Case {
        long modifiers, word;
    };
    // Bits add up on their own: 1 | 2 gives 256 + 512 = 768. The bits 16 to 128 contribute
    // nothing, and the last row sets the five mapped bits together.
    for (Case k : std::initializer_list<Case>{{0, 0},
                                              {1, 256},
                                              {2, 512},
                                              {1 | 2, 768},
                                              {256, 1024},
                                              {8, 2048},
                                              {4, 4096},
                                              {16 | 32 | 64 | 128, 0},
                                              {1 | 2 | 4 | 8 | 256, 256 | 512 | 1024 | 2048 | 4096}})
        EXPECT_EQ(qor_classicmodifiers(k.modifiers), k.word) << k.modifiers;
}

TEST(KeyEntry, WithoutKeyObjectsOnlyTheHookHearsTheKey)
{
    // The hook is found through the symbol's s_thing, as a bare function address. It is reset to
    // null at the end so later key events do not reach this listener.
    gensym("##keylistener##")->s_thing = reinterpret_cast<void*>(key_listener);
    s_key_calls.clear();
    EXPECT_EQ(qor_unicodekeydown('a', 38, 1, 65), 0);
    ASSERT_EQ(s_key_calls.size(), 1u);
    EXPECT_EQ(s_key_calls[0].character, 'a');
    EXPECT_EQ(s_key_calls[0].rawcode, 38);
    EXPECT_EQ(s_key_calls[0].modifiers, 1);
    EXPECT_EQ(s_key_calls[0].keycode, 65);
    EXPECT_EQ(qor_unicodekeyup('a', 38, 1, 65), 0);
    EXPECT_EQ(s_key_calls.size(), 1u) << "key up has its own hook";
    gensym("##keylistener##")->s_thing = nullptr;
}

long s_fed[2] = {0, 0};
long s_feeder_answer = 1;

TEST(KeyEntry, TheHooksAnswerIsIgnoredAndTheKeyBoxesFeederAnswers)
{
    EXPECT_EQ(qor_unicodekeydown('z', 1, 0, 90), 0) << "nothing bound, no feeder";
    gensym("##keylistener##")->s_thing = reinterpret_cast<void*>(key_listener);
    s_key_calls.clear();
    EXPECT_EQ(qor_unicodekeydown('z', 1, 0, 90), 0) << "the hook answering 1 makes no key outlets";
    // Slot 0 is for presses and slot 1 for releases. A lambda without captures converts to a plain
    // function pointer, so the counters have to live outside the test.
    qor_setkeyfeeder(0, [](long, long, long, long) { ++s_fed[0]; return s_feeder_answer; });
    qor_setkeyfeeder(1, [](long, long, long, long) { ++s_fed[1]; return 0L; });
    EXPECT_EQ(qor_unicodekeydown('y', 1, 512, 89), 1) << "the hook answering 0 silences nothing";
    s_feeder_answer = 0;
    EXPECT_EQ(qor_unicodekeydown('z', 1, 0, 90), 0) << "no key box: 0 whatever the hook says";
    EXPECT_EQ(qor_unicodekeyup('z', 1, 0, 90), 0);
    // Counted since the clear: 'z', 'y' and 'z' again make three presses. The press feeder saw
    // only two of them, as the first came before it was installed.
    EXPECT_EQ(s_key_calls.size(), 3u) << "every press reaches the hook, ignored events too";
    EXPECT_EQ(s_fed[0], 2);
    EXPECT_EQ(s_fed[1], 1) << "releases go to the release feeder";
    qor_setkeyfeeder(0, nullptr);
    qor_setkeyfeeder(1, nullptr);
    gensym("##keylistener##")->s_thing = nullptr;
}
