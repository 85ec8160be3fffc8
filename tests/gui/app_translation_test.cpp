// The real executable on a tree with a "fr" language folder: when
// "translation.qorpref" chooses it, the interface shows the table's texts
// (here the Preferences window's title); without the choice, English.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

class Translation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }
    xprobe::Server server;
};

TEST_F(Translation, AChosenLanguageShowsItsTextsAndEnglishIsTheDefault)
{
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "fr chosen" : "no choice");
        AppRun app;
        const fs::path fr = app.root / "tree/Yutbek/translations/fr";
        fs::create_directories(fr);
        std::ofstream(fr / "fr.csv") << "Preferences,Reglages\nFile,Fichier\n";
        std::ofstream(fr / "versioninfo.json") << "{ \"version\" : 3 }\n";
        app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
        if (chosen)
            std::ofstream(app.root / "config/Yutbek/translation.qorpref") << "{ \"current_translation\" : \"fr\" }\n";
        std::ofstream(app.root / "tree/Yutbek/init/zz-prefs.txt") << "; qor preferences;\n";
        app.start({});
        const Window prefs = server.waitForWindow(chosen ? "Reglages" : "Preferences");
        EXPECT_NE(prefs, 0u) << app.output();
        EXPECT_TRUE(server.windowsTitled(chosen ? "Preferences" : "Reglages").empty());
    }
}

}  // namespace
