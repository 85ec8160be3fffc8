// The interface folders' start-up tables: every row names a step of the
// patcher library's fixed order and ran exactly once in the application's
// start-up, a misspelt row is reported, and the kernel's file preferences step
// defines the file preferences window.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app_boot.h"
#include "jpatcherlib/patcher/jpatcher_startup.h"
#include "qor/qor.h"
#include "qorapp/viewclasses.h"

namespace {

// The application's start-up has to have run once in this process before this test, since the test
// only reads what start-up left behind: the tables, a run count for each row and the console
// lines. It runs no step itself.
TEST(StartupTables, EveryRowNamesAStepAndRanOnce)
{
    long count = 0;
    const t_jpatcher_startuptable* const* tables = qorapp_startuptables(&count);
    // Without this floor an empty table list would pass, because the loops below would have
    // nothing to check.
    ASSERT_GT(count, 10);
    std::set<std::string> folders;
    long rows = 0;
    for (long k = 0; k < count; ++k) {
        const t_jpatcher_startuptable* t = tables[k];
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->folder, nullptr);
        // `insert` gives false in `second` when the folder is already in the set, so a folder
        // split over two tables fails here.
        EXPECT_TRUE(folders.insert(t->folder).second) << t->folder << " has two tables";
        // A table may have no steps only if it has `connect` set.
        EXPECT_TRUE(t->count > 0 || t->connect) << t->folder << ": a table with nothing in it";
        for (long i = 0; i < t->count; ++i, ++rows) {
            const t_jpatcher_startupstep& row = t->steps[i];
            ASSERT_NE(row.fn, nullptr) << t->folder << " " << row.name;
            EXPECT_GE(jpatcher_startup_stepindex(row.name), 0) << t->folder << ": no step named " << row.name;
            // The count is asked for by the row's address, so `row` must stay a reference into the
            // table; a copy would be a different row.
            EXPECT_EQ(jpatcher_startup_rowruns(&row), 1) << t->folder << ": " << row.name << " did not run once";
        }
    }
    EXPECT_EQ(jpatcher_startup_checktables(tables, count), 0);
    EXPECT_GT(rows, 30);
    // (the misspelt-row test below reports its own fixture table on purpose)
    for (const std::string& line : appboot::lines()) {
        // Both tests share the process's log, so skipping the fixture's lines keeps this check
        // independent of the order the tests run in.
        if (line.find("the fixture table") == std::string::npos) {
            EXPECT_EQ(line.find("names no start-up step"), std::string::npos) << line;
        }
    }
}

TEST(StartupTables, AMisspeltRowIsReportedAndNeverRuns)
{
    // Static storage lets the captureless lambdas below reach the counter and still convert to
    // plain function pointers.
    static long runs = 0;
    static const t_jpatcher_startupstep steps[] = {
        {"jclue_initclass", [] { ++runs; }},
        {"jclue_initclas", [] { ++runs; }},
        {"patcherview_initclas", [] { ++runs; }},
    };
    static const t_jpatcher_startuptable table = {"fixture", nullptr, steps, 3};
    const t_jpatcher_startuptable* const tables[] = {&table};
    const size_t before = appboot::lines().size();
    // The result counts the rows with unknown names: two of the three here, as the first row is
    // spelt correctly.
    EXPECT_EQ(jpatcher_startup_checktables(tables, 1), 2);
    std::vector<std::string> lines = appboot::lines();
    // Cuts off what was logged before the check, so only lines it caused are searched. `before`
    // must therefore be taken ahead of the call.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    EXPECT_NE(all.find("the fixture table names no start-up step \"jclue_initclas\""), std::string::npos) << all;
    EXPECT_NE(all.find("the fixture table names no start-up step \"patcherview_initclas\""), std::string::npos) << all;
    EXPECT_EQ(all.find("\"jclue_initclass\""), std::string::npos) << all;
    EXPECT_EQ(jpatcher_startup_stepindex("jclue_initclas"), -1);
    EXPECT_EQ(jpatcher_startup_stepindex(nullptr), -1);
    EXPECT_EQ(jpatcher_startup_rowruns(&steps[1]), 0);
    // Even the correctly spelt row stays at zero: checking a table looks up names and calls no
    // row's function.
    EXPECT_EQ(runs, 0);
}

TEST(StartupTables, TheKernelsFilePreferencesStepDefinesTheWindow)
{
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("filepreferences")), nullptr);
}

}  // namespace
