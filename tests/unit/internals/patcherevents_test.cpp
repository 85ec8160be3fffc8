// loadbang, closebang, freebang and active: the patcher's event messages and
// their own triggers become output on their one outlet.
#include "builtins_support.h"
#include "core/app/keystate.h"

using namespace bt;

namespace {

class PatcherEvents : public Builtins {};

struct Case {
    const char* cls;
    const char* in;   // a message sent to the box
    Lines out;
};

TEST_F(PatcherEvents, EventsAndRetriggersBang)
{
    patcherevents_initclass();
    const Case cases[] = {
        {"loadbang", "loadbang", {"o0 bang"}},
        {"loadbang", "bang", {"o0 bang"}},
        {"closebang", "closebang", {"o0 bang"}},
        {"closebang", "bang", {"o0 bang"}},
        {"active", "1", {"o0 int 1"}},
        {"active", "-7", {"o0 int 1"}},
        {"active", "0", {"o0 int 0"}},
    };
    for (const Case& c : cases) {
        t_object* x = make(c.cls, "");
        ASSERT_NE(x, nullptr) << c.cls;
        {
            Outs outs(x);
            take();
            feed(x, 0, c.in);
            EXPECT_EQ(take(), c.out) << c.cls << " <- " << c.in;
        }
        object_free(x);
    }
}

TEST_F(PatcherEvents, PatcherOnlyMessagesAreNotCallableAndAssistanceTexts)
{
    patcherevents_initclass();
    t_object* x = make("freebang", "");
    ASSERT_NE(x, nullptr);
    {
        Outs outs(x);
        take();
        object_method(x, gensym("freebang"));   // what the patcher sends
        EXPECT_EQ(take(), (Lines{"o0 bang"}));
        feed(x, 0, "freebang");   // not callable by a message from outside
        EXPECT_EQ(take(), Lines{});
    }
    char text[512] = {};
    object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, " Sends bang When Patcher Is Freed");
    object_free(x);
}

long s_test_modifiers = 0;
long test_modifiers()
{
    return s_test_modifiers;
}

// The patcher's loadbang is held back while Command and Shift are both held,
// unless the keep-loadbang switch is on; a bang into the box always fires.
TEST_F(PatcherEvents, LoadbangHeldBackByCommandAndShift)
{
    patcherevents_initclass();
    struct KeyCase {
        long modifiers;
        int keep;
        const char* in;
        Lines out;
    };
    const KeyCase cases[] = {
        {0, 0, "loadbang", {"o0 bang"}},
        {1, 0, "loadbang", {"o0 bang"}},    // Command alone
        {2, 0, "loadbang", {"o0 bang"}},    // Shift alone
        {3, 0, "loadbang", {}},             // both
        {15, 0, "loadbang", {}},            // both, with control and option
        {3, 1, "loadbang", {"o0 bang"}},    // both, keep-loadbang on
        {3, 0, "bang", {"o0 bang"}},        // a bang is no load
    };
    keystate_setquery(test_modifiers);
    for (const KeyCase& c : cases) {
        s_test_modifiers = c.modifiers;
        noloadbangdisable_set(c.keep);
        t_object* x = make("loadbang", "");
        ASSERT_NE(x, nullptr);
        {
            Outs outs(x);
            take();
            if (std::string(c.in) == "loadbang")
                object_method(x, gensym("loadbang"));   // what the patcher sends
            else
                feed(x, 0, c.in);
            EXPECT_EQ(take(), c.out) << c.modifiers << " keep " << c.keep << " <- " << c.in;
        }
        object_free(x);
    }
    EXPECT_EQ(*noloadbangdisable_set(7), 7);
    EXPECT_EQ(noloadbangdisable_get(), 7);
    noloadbangdisable_set(0);
    s_test_modifiers = 3;
    EXPECT_EQ(CmdKeyDown(), 1);
    EXPECT_EQ(ShiftKeyDown(), 1);
    EXPECT_EQ(CtrlKeyDown(), 0);
    EXPECT_EQ(OptionKeyDown(), 0);
    keystate_setquery(nullptr);   // no keyboard: nothing is held
    EXPECT_EQ(jkeyboard_getcurrentmodifiers(), 0);
    EXPECT_EQ(CmdKeyDown(), 0);
}

}  // namespace
