// Class properties of plug-in bundles: read once per file, null without the
// key, and the version check of plug-ins shipped with the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console_capture.h"
#include "core/files/classproperty.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace fs = std::filesystem;

namespace {

// Gives the tests a directory for their bundles, named by process id so that test programs running
// side by side don't share one. The path is the same for all tests of one process, and a file once
// read is answered from memory, so a new test needs bundle names of its own.
class ClassProperties : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qortest::bootKernel(); }
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qor-classprop-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // This overload reports through the error code instead of throwing, so a failed removal
        // doesn't fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A bundle with a version and properties (empty: no properties key).
    t_symbol* bundle(const std::string& name, const std::string& version, const std::string& props)
    {
        const fs::path b = dir_ / (name + ".qzo");
        fs::create_directories(b / "Contents");
        // version and props go into the XML unescaped, so props has to be made of whole key and
        // value elements.
        std::string entries = "<key>CFBundleVersion</key><string>" + version + "</string>";
        if (!props.empty())
            entries += "<key>YBKObjectProperties</key><dict>" + props + "</dict>";
        // The stream is a temporary that closes at the end of this statement, so the plist is
        // complete on disk before the path is handed out.
        std::ofstream(b / "Contents/Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" << entries
                                                 << "</dict></plist>";
        return gensym(b.c_str());
    }
    fs::path dir_;
};

TEST_F(ClassProperties, ReadOnceAndAnsweredFromTheCache)
{
    t_symbol* b = bundle("cp_props", "1.0",
                         "<key>ybkexcludefromcollectives</key><string>yes</string>"
                         "<key>long</key><string>" + std::string(600, 'v') + "</string>");
    // The counter runs on from test to test, so only its growth is compared: three lookups, one of
    // them for an absent key, may add just 1.
    const long before = classfilename_readcount();
    EXPECT_EQ(classfilename_getproperty(b, gensym("ybkexcludefromcollectives")), gensym("yes"));
    EXPECT_EQ(classfilename_getproperty(b, gensym("long")), nullptr);   // longer than 511 bytes: not converted
    EXPECT_EQ(classfilename_getproperty(b, gensym("absent")), nullptr);
    EXPECT_EQ(classfilename_readcount(), before + 1);
}

TEST_F(ClassProperties, BundleWithoutTheKeyIsOpenedOnce)
{
    t_symbol* b = bundle("cp_none", "1.0", "");
    const long before = classfilename_readcount();
    // The lack of the key has to be remembered as well: all five lookups give null, yet only one
    // read is counted.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(classfilename_getproperty(b, gensym("ybkfactoryexternal")), nullptr);
    EXPECT_EQ(classfilename_readcount(), before + 1);
    // a file that cannot be read is never tried again either
    t_symbol* missing = gensym((dir_ / "cp_missing.qzo").c_str());
    EXPECT_EQ(classfilename_getproperty(missing, gensym("x")), nullptr);
    EXPECT_EQ(classfilename_getproperty(missing, gensym("x")), nullptr);
}

TEST_F(ClassProperties, VersionOfShippedPlugins)
{
    // The answer is the sign of the comparison with 6.1.9. 6.2.0 gives 1 because its second number
    // decides before the third, and 6.0.9 gives -1 although it also ends in 9. cp_notfactory
    // carries the newer version but says no to ybkfactoryexternal, so it gives 0 and posts
    // nothing.
    struct Case {
        const char* name;
        const char* version;
        const char* factory;
        long answer;
        const char* line;   // first bug line, or null
    } cases[] = {
        {"cp_same", "6.1.9", "yes", 0, nullptr},
        {"cp_newer", "6.2.0", "yes", 1, "You are using a newer version of 'cp_newer' (6.2.0) than was shipped with Qor 6.1.9."},
        {"cp_older", "6.0.9", "yes", -1, "You are using an older version of 'cp_older' (6.0.9) than was shipped with Qor 6.1.9."},
        {"cp_notfactory", "6.2.0", "no", 0, nullptr},
    };
    for (const Case& c : cases) {
        t_symbol* b = bundle(c.name, c.version,
                             std::string("<key>ybkfactoryexternal</key><string>") + c.factory + "</string>");
        // A new capture for each plug-in keeps the lines of one case out of the checks of the
        // next.
        qortest::ConsoleCapture capture;
        // the file name is a text, as the plug-in loader has it (not a symbol)
        const std::string text = b->s_name;
        EXPECT_EQ(classfilename_verify_version(text.c_str(), 0, c.name, 1), c.answer) << c.name;
        if (c.line) {
            EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, c.line)) << ::testing::PrintToString(capture.texts());
            EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "Please verify your installation and your search paths."));
        } else {
            EXPECT_EQ(capture.size(), 0u) << c.name;
        }
        // without report: the same answer, nothing posted
        capture.clear();
        EXPECT_EQ(classfilename_verify_version(text.c_str(), 0, c.name, 0), c.answer) << c.name;
        EXPECT_EQ(capture.size(), 0u);
    }
}

}  // namespace
