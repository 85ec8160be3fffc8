// juceext/ModalLoops.h: the program's loops that wait for a choice (a menu's,
// a dialog's, an alert's, a file chooser's). Such a loop runs the event loop
// inside the event that showed it and goes on handling events a moment after
// the choice, before its caller takes the choice: work that must not come in
// between (closing the window whose menu or dialog it is, which would free
// what the caller is about to use) is held back until every such loop has
// returned. Every waiting loop of the program runs through run(). Main thread
// only.
#pragma once

#include <functional>
#include <utility>

namespace qor::modal {

// Counts one waiting loop while it lives (nested loops count each).
class LoopScope
{
public:
    LoopScope();
    ~LoopScope();
    LoopScope (const LoopScope&) = delete;
    LoopScope& operator= (const LoopScope&) = delete;
};

// Runs the loop (a callable that waits for a choice) as a waiting loop and
// answers what it answered.
template <typename Loop>
decltype (auto) run (Loop&& loop)
{
    LoopScope scope;
    return std::forward<Loop> (loop)();
}

// Whether a loop run through run() is waiting now.
bool loopRunning();

// Runs fn at once when no loop waits; else from the message queue once the
// outermost waiting loop has returned its choice to its caller.
void afterLoops (std::function<void()> fn);

}  // namespace qor::modal
