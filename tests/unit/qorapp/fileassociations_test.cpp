// The desktop's knowledge of Qor's documents: the desktop entry and the
// document types written into the user's data folder, the desktop's caches
// brought up to date by its own tools, and the files checked by the
// desktop's validators where they are installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qorapp/fileassociations.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable for the test and puts it back afterwards.
struct Env {
    std::string name;
    bool had;
    std::string old;
    Env(const char* n, const std::string& value) : name(n)
    {
        const char* v = std::getenv(n);
        had = v != nullptr;
        old = v ? v : "";
        ::setenv(n, value.c_str(), 1);
    }
    ~Env()
    {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

class FileAssociations : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qor_assoc_XXXXXX";
        root = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root); }
    // A stand-in tool on a PATH of its own: records its argument.
    void fakeTool(const fs::path& bin, const char* name)
    {
        fs::create_directories(bin);
        const fs::path tool = bin / name;
        std::ofstream(tool) << "#!/bin/sh\necho \"$1\" >> \"" << (root / "ran").string() << "\"\n";
        ::chmod(tool.c_str(), 0755);
    }
    fs::path root;
};

// Both files land under $XDG_DATA_HOME; the entry runs the program with the
// documents, naming every type; the types carry their globs; both caches
// are brought up to date with their folders.
TEST_F(FileAssociations, DesktopEntryAndTypesAreWrittenAndTheCachesUpdated)
{
    Env data("XDG_DATA_HOME", (root / "data").string());
    fakeTool(root / "bin", "update-mime-database");
    fakeTool(root / "bin", "update-desktop-database");
    Env path("PATH", (root / "bin").string());

    char why[256] = "unset";
    ASSERT_EQ(registerFileAssociations("/opt/my qor/bin/qor", why, sizeof why), 0) << why;
    EXPECT_STREQ(why, "");
    EXPECT_EQ(fs::path(fileassociations_datahome()), root / "data");

    const std::string entry = slurp(root / "data" / "applications" / "com.yutbek.qor.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/my qor/bin/qor\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/x-qorpat;application/x-qorhelp;application/x-qorproto;\n"),
              std::string::npos)
        << entry;

    const std::string types = slurp(root / "data" / "mime" / "packages" / "com.yutbek.qor.xml");
    for (const char* glob : {"*.qorpat", "*.qorhelp", "*.qorproto"})
        EXPECT_NE(types.find(std::string("<glob pattern=\"") + glob + "\"/>"), std::string::npos) << glob;
    EXPECT_FALSE(fs::exists(root / "data" / "applications" / "com.yutbek.qor.desktop.tmp"));

    EXPECT_EQ(slurp(root / "ran"),
              (root / "data" / "mime").string() + "\n" + (root / "data" / "applications").string() + "\n");
}

// Without the desktop's tools the files are still written; a second run
// replaces them; a relative XDG_DATA_HOME is ignored for ~/.local/share.
TEST_F(FileAssociations, MissingToolsAndRelativeDataHome)
{
    {
        Env data("XDG_DATA_HOME", (root / "data").string());
        Env path("PATH", (root / "nothing-here").string());
        ASSERT_EQ(registerFileAssociations("/usr/bin/qor", nullptr, 0), 0);
        ASSERT_EQ(registerFileAssociations("/usr/local/bin/qor", nullptr, 0), 0);
        const std::string entry = slurp(root / "data" / "applications" / "com.yutbek.qor.desktop");
        EXPECT_NE(entry.find("Exec=\"/usr/local/bin/qor\" %F\n"), std::string::npos);
        EXPECT_EQ(entry.find("/usr/bin/qor"), std::string::npos);
        EXPECT_FALSE(fs::exists(root / "ran"));
    }
    Env home("HOME", (root / "home").string());
    Env data("XDG_DATA_HOME", "relative/data");
    Env path("PATH", (root / "nothing-here").string());
    ASSERT_EQ(registerFileAssociations("/usr/bin/qor", nullptr, 0), 0);
    EXPECT_TRUE(fs::exists(root / "home" / ".local" / "share" / "applications" / "com.yutbek.qor.desktop"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

// A program path with the characters a desktop entry reserves is escaped;
// a data folder that cannot be made is reported, not taken for success; a
// type without a proper name is refused.
TEST_F(FileAssociations, ReservedCharactersAndFailuresAreReported)
{
    Env data("XDG_DATA_HOME", (root / "data").string());
    Env path("PATH", (root / "nothing-here").string());
    ASSERT_EQ(registerFileAssociations("/opt/q$\"100%\"/qor", nullptr, 0), 0);
    const std::string entry = slurp(root / "data" / "applications" / "com.yutbek.qor.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/q\\\\$\\\\\"100%%\\\\\"/qor\" %F\n"), std::string::npos) << entry;

    std::ofstream(root / "blocked") << "a file where a folder should be";
    Env blocked("XDG_DATA_HOME", (root / "blocked").string());
    char why[256] = "";
    EXPECT_EQ(registerFileAssociations("/usr/bin/qor", why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("cannot make"), std::string::npos) << why;
    EXPECT_EQ(registerFileAssociations("", why, sizeof why), -1);
    EXPECT_STREQ(why, "no program to run");

    struct Case {
        const char* glob;
        const char* type;
        long want;
    } cases[] = {{"*.qorpat", "application/x-qorpat", 0}, {"*.x", "nothing", -1}, {"*.x", "/x", -1},
                 {"*.x", "application/", -1},          {"", "a/b", -1},          {"*.x", nullptr, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(registerFileAssociation(c.glob, c.type, "t"), c.want) << c.glob << " " << (c.type ? c.type : "null");
}

// The written files pass the desktop's own validators, and the real
// update-mime-database takes the types (skipped where they are absent).
TEST_F(FileAssociations, TheDesktopsValidatorsAcceptTheFiles)
{
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0 || ::access("/usr/bin/update-mime-database", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate or update-mime-database is not installed";
    Env data("XDG_DATA_HOME", (root / "data").string());
    ASSERT_EQ(registerFileAssociations("/usr/bin/qor", nullptr, 0), 0);
    const std::string entry = (root / "data" / "applications" / "com.yutbek.qor.desktop").string();
    const std::string out = (root / "validate.txt").string();
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "' > '" + out + "' 2>&1").c_str()), 0) << slurp(out);
    // the real database tool compiled the types: the glob file names them
    const std::string globs = slurp(root / "data" / "mime" / "globs2");
    EXPECT_NE(globs.find("application/x-qorpat:*.qorpat"), std::string::npos) << globs;
}

}  // namespace
