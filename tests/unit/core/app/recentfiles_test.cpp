// Recent files and projects: the operations answer, and nothing is recorded.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/app/recentfiles.h"
#include "prefs_support.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"

namespace {

using namespace prefstest;

// Runs the operations over a preferences file that already holds two entries, so the empty answers
// show that neither added items nor stored lines reach the lists.
TEST(RecentFiles, NothingIsRecorded)
{
    boot();
    spit(prefsFolder() / "recentitems.txt",
         "qor recentfile JSON \"Linux:/tmp/a patcher.qorpat\" 3712345678;\nqor recentfile TEXT /no/such/file 1;\n");
    qortest::ConsoleCapture capture;
    EXPECT_EQ(recent_add("a.qorpat", -1, 0x4a534f4e, 0), 0);
    EXPECT_EQ(recent_add(nullptr, 0, 0, 12345), 0);
    for (long which : {0L, 1L}) {
        recent_enumerate_list(which);
        // Both outputs start with wrong values, 5 and a pointer that is never followed, so a call
        // that leaves them untouched fails.
        long count = 5;
        t_atom* list = reinterpret_cast<t_atom*>(1);
        recent_getlist_which(which, &count, &list);
        EXPECT_EQ(count, 0) << which;
        EXPECT_EQ(list, nullptr) << which;
    }
    EXPECT_EQ(recent_fromcmd(1), nullptr);
    // Asks for the very path stored in the file, which must still not be found.
    EXPECT_EQ(recent_project_fromname(gensym("/tmp/a patcher.qorpat")), nullptr);
    EXPECT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 0u) << "the file's lines are read without error";
    recent_save();
    EXPECT_EQ(slurp(prefsFolder() / "recentitems.txt").find("3712345678") != std::string::npos, true)
        << "nothing writes the file";
}

}  // namespace
