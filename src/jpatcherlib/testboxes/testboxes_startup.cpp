// See the header. Main thread, once.
#include "jpatcherlib/testboxes/testboxes_startup.h"

#include "jpatcherlib/testboxes/jdatatest.h"
#include "jpatcherlib/testboxes/jgraphics_tester.h"

// Returns a table that pairs each test box's initialiser name with its function. Both arrays are
// static, so the pointer outlives the call.
const t_jpatcher_startuptable* testboxes_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jgraphics_tester_initclass", jgraphics_tester_initclass},
        {"jdatatest_initclass", jdatatest_initclass},
    };
    // The step count follows the array's length.
    static const t_jpatcher_startuptable table = {"testboxes", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
