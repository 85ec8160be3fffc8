// Modifier key state and the keep-loadbang switch (see keystate.h and
// qor/qor_application.h).
#include "core/app/keystate.h"

#include <atomic>

#include "qor/qor_application.h"

namespace {

std::atomic<t_modifiers_query> s_query{nullptr};
int s_noloadbangdisable = 0;   // main thread

short held(long bit)
{
    return (jkeyboard_getcurrentmodifiers() & bit) ? 1 : 0;
}

}  // namespace

QOR_BEGIN_C

void keystate_setquery(t_modifiers_query query)
{
    s_query.store(query, std::memory_order_release);
}

long jkeyboard_getcurrentmodifiers(void)
{
    // The pointer is loaded once into a local, so another thread that installs null between the
    // test and the call cannot turn this into a call through null. The mask keeps bits 1, 2, 4 and
    // 8: an answer of 18 becomes 2, shift alone.
    if (t_modifiers_query q = s_query.load(std::memory_order_acquire))
        return q() & 15;
    return 0;
}

short CmdKeyDown(void)
{
    return held(1);
}

short ShiftKeyDown(void)
{
    return held(2);
}

short CtrlKeyDown(void)
{
    return held(4);
}

short OptionKeyDown(void)
{
    return held(8);
}

int* noloadbangdisable_set(int flag)
{
    s_noloadbangdisable = flag;
    // A caller that keeps this address can change what noloadbangdisable_get answers without
    // calling again.
    return &s_noloadbangdisable;
}

int noloadbangdisable_get(void)
{
    return s_noloadbangdisable;
}

QOR_END_C
