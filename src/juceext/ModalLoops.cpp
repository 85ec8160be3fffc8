// juceext/ModalLoops.cpp: see the header.
#include "juceext/ModalLoops.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace qor::modal {

namespace {

int s_loops = 0;                                  // loops waiting for their choice, nested
std::vector<std::function<void()>> s_afterloops;  // work held back until none waits

// Hands the held-back work to the message queue: it runs after the code that
// ran the outermost loop has taken its choice and returned to the event loop.
void releaseHeldWork()
{
    std::vector<std::function<void()>> work;
    work.swap (s_afterloops);
    for (auto& fn : work)
        juce::MessageManager::callAsync (std::move (fn));
}

}  // namespace

LoopScope::LoopScope()
{
    ++s_loops;
}

LoopScope::~LoopScope()
{
    if (--s_loops == 0 && ! s_afterloops.empty())
        releaseHeldWork();
}

bool loopRunning()
{
    return s_loops > 0;
}

void afterLoops (std::function<void()> fn)
{
    if (s_loops == 0)
        fn();
    else
        s_afterloops.push_back (std::move (fn));
}

}  // namespace qor::modal
