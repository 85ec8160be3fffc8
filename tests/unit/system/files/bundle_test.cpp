// Bundles: executables named by the property list or by the folder, code
// loading with the loader's text on failure, functions only from the bundle's
// own file, versions, and the application's own bundle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/files/bundle.h"
#include "test_plugin_paths.h"

namespace fs = std::filesystem;

namespace {

// Exercises bundles on throwaway folder trees and on the staged framework and test plug-in. A test
// lays out folders and property lists under a TempDir, opens them with bundle_create, and compares
// the path, load result, functions or version it gets back. Bundles from bundle_create are
// released by the test, while the one from bundle_getmain is not. The main path and the
// QOR_APP_BUNDLE variable are process-wide state, so the last test clears both before it ends.
class TempDir {
public:
    TempDir()
    {
        // The process id keeps parallel test programs apart, and the counter separates several
        // folders made within one process.
        path_ = fs::temp_directory_path() / ("qor-bundle-" + std::to_string(getpid()) + "-" + std::to_string(++n_));
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters because an exception leaving a destructor ends the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    static inline int n_ = 0;
};

void write(const fs::path& p, const std::string& text)
{
    // An ofstream does not create missing folders, so the parents are made first. This also lets
    // one write() build a whole bundle tree.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string plist(const std::string& entries)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
}

// Turns a failed lookup into an empty string, so that a bundle with no nameable executable can sit
// in the same table as the others.
std::string exePath(t_bundle* b)
{
    char out[4096];
    return bundle_getexecutablepath(b, out, sizeof out) == 0 ? out : "";
}

}  // namespace

TEST(Bundle, ExecutableIsNamedByThePropertyListOrTheFolder)
{
    TempDir d;
    write(d.path() / "a.qzo/Contents/Info.plist", plist("<key>CFBundleExecutable</key><string>other.so</string>"));
    fs::create_directories(d.path() / "b.qzo/Contents");
    write(d.path() / "c.qzo/Contents/Info.plist", plist("<key>CFBundleExecutable</key><string>../../escape.so</string>"));
    fs::create_directories(d.path() / "Lib.framework");
    write(d.path() / "d.qzo/Contents/Info.plist", "<plist><dict><key>broken</key></plist>");

    // With no usable name in a property list, the folder's own name decides: b.qzo gives b.so
    // under Contents/Linux-x86_64, while Lib.framework gives libLib.so.1 directly in the framework
    // folder.
    struct Case {
        const char* folder;
        std::string exe;   // empty: none can be named
    } cases[] = {
        {"a.qzo", (d.path() / "a.qzo/Contents/Linux-x86_64/other.so").string()},
        {"b.qzo", (d.path() / "b.qzo/Contents/Linux-x86_64/b.so").string()},
        {"c.qzo", ""},   // a name with a path in it is refused
        {"Lib.framework", (d.path() / "Lib.framework/libLib.so.1").string()},
        {"d.qzo", (d.path() / "d.qzo/Contents/Linux-x86_64/d.so").string()},   // unreadable plist: no dictionary
    };
    for (const Case& c : cases) {
        t_bundle* b = bundle_create((d.path() / c.folder).c_str());
        ASSERT_NE(b, nullptr) << c.folder;
        EXPECT_EQ(exePath(b), c.exe) << c.folder;
        bundle_release(b);
    }
    // A malformed property list does not stop the bundle from being created; it only leaves it
    // without an info dictionary.
    t_bundle* broken = bundle_create((d.path() / "d.qzo").c_str());
    EXPECT_EQ(bundle_getinfodictionary(broken), nullptr);
    bundle_release(broken);
    // not a folder: no bundle
    write(d.path() / "file.qzo", "x");
    EXPECT_EQ(bundle_create((d.path() / "file.qzo").c_str()), nullptr);
    EXPECT_EQ(bundle_create((d.path() / "missing.qzo").c_str()), nullptr);
    EXPECT_EQ(bundle_create(nullptr), nullptr);
}

TEST(Bundle, LoadingReportsTheLoadersText)
{
    TempDir d;
    fs::create_directories(d.path() / "none.qzo/Contents");
    write(d.path() / "junk.qzo/Contents/Linux-x86_64/junk.so", "junk");
    // Two ways to fail: none.qzo has no executable file at all, and junk.qzo has one that is not a
    // shared library. Both must name the file in the error text and leave the bundle unloaded.
    for (const char* name : {"none.qzo", "junk.qzo"}) {
        t_bundle* b = bundle_create((d.path() / name).c_str());
        ASSERT_NE(b, nullptr);
        char err[512];
        EXPECT_EQ(bundle_loadexecutable(b, err, sizeof err), -1) << name;
        EXPECT_NE(std::string(err).find(name == std::string("none.qzo") ? "none.so" : "junk.so"), std::string::npos)
            << err;
        EXPECT_FALSE(bundle_isloaded(b));
        // Asking an unloaded bundle for a function gives null rather than loading it on demand.
        EXPECT_EQ(bundle_getfunction(b, "ext_main"), nullptr);
        bundle_release(b);
    }
}

TEST(Bundle, FunctionsComeOnlyFromTheBundlesOwnFile)
{
    // the test plug-in needs QorAPI loaded; load the staged copy by its path
    const std::string api = std::string(QOR_TEST_STAGE_APP) + "/Contents/Frameworks/QorAPI.framework";
    t_bundle* fw = bundle_create(api.c_str());
    ASSERT_NE(fw, nullptr);
    // The error buffer is optional: null with size 0 is accepted.
    ASSERT_EQ(bundle_loadexecutable(fw, nullptr, 0), 0);
    EXPECT_NE(bundle_getfunction(fw, "abi_set"), nullptr);

    t_bundle* b = bundle_create((std::string(QOR_TEST_PLUGIN_DIR) + "/qtestplug.qzo").c_str());
    ASSERT_NE(b, nullptr);
    char err[512];
    ASSERT_EQ(bundle_loadexecutable(b, err, sizeof err), 0) << err;
    EXPECT_NE(bundle_getfunction(b, "ext_main"), nullptr);
    // The test program defines main itself, so a lookup that reached the whole process could find
    // it here.
    EXPECT_EQ(bundle_getfunction(b, "main"), nullptr);
    // names of its dependencies (QorAPI, the C library) are not the bundle's
    EXPECT_EQ(bundle_getfunction(b, "gensym"), nullptr);
    EXPECT_EQ(bundle_getfunction(b, "malloc"), nullptr);
    // Released in reverse order of loading, since the plug-in depends on the framework.
    bundle_release(b);
    bundle_release(fw);
}

TEST(Bundle, VersionNumbers)
{
    // The value packs the major number in the top byte, then minor and patch in four bits each,
    // then a stage byte (d 0x20, a 0x40, b 0x60, final or fc 0x80) and a build number. So 2.3.4d7
    // becomes 02, 3, 4, 20, 07. 6.16.0 gives 0 because 16 does not fit four bits, and 256.0
    // because it does not fit a byte.
    struct Case {
        const char* text;
        t_uint32 value;
    } cases[] = {
        {"6.1.9", 0x06198000u}, {"6.2.0", 0x06208000u}, {"6.0.9", 0x06098000u}, {"1", 0x01008000u},
        {"1.0b2", 0x01006002u}, {"2.3.4d7", 0x02342007u}, {"3.0a1", 0x03004001u}, {"3.0fc5", 0x03008005u},
        {"6.16.0", 0}, {"256.0", 0}, {"x", 0}, {"", 0}, {"1.2.3.4", 0}, {"1.0b", 0}, {"1.0f2", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundle_parseversion(c.text), c.value) << c.text;
    EXPECT_EQ(bundle_parseversion(nullptr), 0u);
}

TEST(Bundle, ApplicationBundleFromTheSettingOrTheVariable)
{
    TempDir d;
    fs::create_directories(d.path() / "Qor.app/Contents");
    bundle_setmainpath((d.path() / "Qor.app").c_str());
    t_bundle* app = bundle_getmain();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(fs::path(bundle_getpath(app)), d.path() / "Qor.app");
    char fw[4096];
    ASSERT_EQ(bundle_getprivateframeworkspath(app, fw, sizeof fw), 0);
    EXPECT_EQ(fs::path(fw), d.path() / "Qor.app/Contents/Frameworks");

    fs::create_directories(d.path() / "Other.app/Contents");
    setenv("QOR_APP_BUNDLE", (d.path() / "Other.app").c_str(), 1);
    // Clearing the explicit path is what lets the variable take effect.
    bundle_setmainpath(nullptr);
    ASSERT_NE(bundle_getmain(), nullptr);
    EXPECT_EQ(fs::path(bundle_getpath(bundle_getmain())), d.path() / "Other.app");
    // the application tree's folder names its Qor.app
    bundle_setmainpath(d.path().c_str());
    // The variable still names Other.app here, so this also shows that an explicit path wins over
    // it.
    ASSERT_NE(bundle_getmain(), nullptr);
    EXPECT_EQ(fs::path(bundle_getpath(bundle_getmain())), d.path() / "Qor.app");
    // Both sources have to be cleared before the final check, or one of them would still name an
    // application.
    unsetenv("QOR_APP_BUNDLE");
    bundle_setmainpath(nullptr);
    // a test program does not run from an application bundle
    EXPECT_EQ(bundle_getmain(), nullptr);
}
