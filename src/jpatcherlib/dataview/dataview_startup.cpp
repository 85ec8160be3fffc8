// See the header. Main thread, once.
#include "jpatcherlib/dataview/dataview_startup.h"

#include "jpatcherlib/dataview/dictview.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_internal.h"

// Lists the three class definitions as named steps in running order, dictionary view last, and
// derives the step count from the array. Both tables are static, so the returned pointer stays
// valid after the call.
const t_jpatcher_startuptable* dataview_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jdataview_initclass", jdataview_initclass},
        {"jdatatree_initclass", jdatatree_initclass},
        {"dictionaryview_initclass", dictionaryview_initclass},
    };
    static const t_jpatcher_startuptable table = {"dataview", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
