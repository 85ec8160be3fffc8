// loadbang, closebang, freebang and active: the patcher's event messages and
// their own triggers become output on their one outlet.
#include "builtins_support.h"

using namespace bt;

namespace {

class PatcherEvents : public Builtins {};

struct Case {
    const char* cls;
    const char* in;   // a message sent to the box
    Lines out;
};

}  // namespace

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
