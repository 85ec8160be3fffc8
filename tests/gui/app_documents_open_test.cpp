// The real executable on the display opening documents: a collective named
// on the command line shows its own patcher window; a patcher document in the
// binary message format is refused with an error naming it, while a text
// patcher beside it opens with its comment box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app_run.h"
#include "collective_bytes.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

// The marker goes into the JSON string unescaped, so it must hold no quote or backslash. With
// "top" the text ends in "description" : "top", after empty box and cord lists.
std::string patcherText(const char* marker)
{
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60, 80, 360, 220 ], \"boxes\" : [ ],\n"
                       "  \"lines\" : [ ], \"description\" : \"") +
           marker + "\" } }\n";
}

TEST(DocumentsOpen, ACollectiveShowsItsOwnPatcherWindow)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    AppRun app;
    // Written before the start so that no console window opens: the run ends only with its last
    // window, and closing the patcher alone has to end it here.
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    const fs::path doc = app.root / "docs" / "colwindow.qzf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole file is on disk before the program starts.
    std::ofstream(doc, std::ios::binary) << collective_bytes::collective({{"colwindow.qorpat", patcherText("top"), 0x1}});
    app.start({doc.string()});
    const Window w = server.waitForWindow("colwindow");
    ASSERT_NE(w, 0u) << "the collective's patcher window\n" << app.output();
    EXPECT_TRUE(server.windowsTitled("colwindow Conflicts").empty()) << "nothing differs from the disk";
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

TEST(DocumentsOpen, ABinaryPatcherIsRefusedWithAnErrorAndATextOneOpens)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    // a binary message file: version 2, then no messages
    const fs::path binary = app.root / "docs" / "oldbinary.pat";
    // The length 4 is needed: built from the pointer alone, the string would stop at the first
    // zero byte and the file would hold just one byte.
    std::ofstream(binary, std::ios::binary) << std::string("\x02\x00\x00\x00", 4);
    const fs::path text = app.write("besideit.qorpat",
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60, 80, 360, 220 ], \"boxes\" : [\n"
        "{ \"box\" : { \"qorclass\" : \"comment\", \"text\" : \"a comment\", \"patching_rect\" : [ 10, 40, 80, 22 ], \"id\" : \"obj-2\" } }\n"
        " ], \"lines\" : [ ] } }\n");
    // The refused file comes first, so the window of the second also shows that a refusal does not
    // stop the remaining arguments from opening.
    app.start({binary.string(), text.string()});
    const Window w = server.waitForWindow("besideit");
    ASSERT_NE(w, 0u) << app.output();
    EXPECT_TRUE(server.windowsTitled("oldbinary").empty());
    const std::string refused = "error: oldbinary.pat: not a ";
    // Reads the output afresh up to 100 times, 100 ms apart, so about 10 seconds at most; the
    // check after the loop decides.
    for (int i = 0; i < 100 && app.output().find(refused) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(app.output().find(refused), std::string::npos) << app.output();
    // Matches the word anywhere in the output, so neither document's file name may contain it.
    EXPECT_EQ(app.output().find("comment"), std::string::npos) << "the comment box is made\n" << app.output();
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
