// The archive class "qorzlib": a bundle folder zipped and unzipped keeps its
// files and their permission bits (the archive is checked by Python's zipfile
// too); archives whose entries would leave the destination are refused with
// nothing written; a zipped project gives its project file back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "console_capture.h"
#include "kernel_boot.h"
#include "qorzlib.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

// Parent folders are created first because an ofstream does not create them. An existing file is
// replaced, and the temporary stream closes at the end of its statement, so the bytes can be read
// back as soon as this returns.
void write(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that is missing or cannot be opened reads as an empty string, so comparing the result
// with non-empty text also proves that the file exists.
std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns what the command printed to standard output. The exit status is dropped and a failed
// popen gives an empty string, so a caller notices trouble only through the text or the files the
// command should have left.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

struct Archives : ::testing::Test {
    fs::path dir;
    t_object* z = nullptr;

    void SetUp() override
    {
        qortest::bootKernel();
        // The class has to be registered before object_new below can find it by name.
        qorzlib_class_init();
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qorzlib-XXXXXX";
        dir = ::mkdtemp(tmpl);
        z = static_cast<t_object*>(object_new(gensym("nobox"), gensym("qorzlib")));
        ASSERT_NE(z, nullptr);
    }
    void TearDown() override
    {
        object_free(z);
        fs::remove_all(dir);
    }
    // Sends a message that takes two paths as symbols. object_method hands its result back
    // pointer-sized, so it is cast to an integer; the tests take 0 as success and anything else as
    // failure.
    long call(const char* message, const fs::path& a, const fs::path& b)
    {
        return static_cast<long>(reinterpret_cast<t_atom_long>(
            object_method(z, gensym(message), gensym(a.c_str()), gensym(b.c_str()))));
    }
    // An archive made by Python's zipfile with the given entry names (and a
    // symbolic link entry when link is set).
    fs::path pythonArchive(const std::string& file, const std::vector<std::string>& names, bool link = false)
    {
        std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
        // Names go into raw Python literals, which keeps the backslash in "..\evil.txt" as it is.
        // A name holding a single quote or ending in a backslash would break the script.
        for (const std::string& n : names)
            script += "z.writestr(" + std::string("r'") + n + "', 'payload')\n";
        // The upper 16 bits of external_attr hold the Unix mode: 0o120777 is the symbolic link
        // type with mode 0777. The entry's data, "/etc", is the link's target.
        if (link)
            script += "i=zipfile.ZipInfo('link')\ni.create_system=3\ni.external_attr=(0o120777<<16)\n"
                      "z.writestr(i,'/etc')\n";
        script += "z.close()\n";
        write(dir / "make.py", script);
        const fs::path archive = dir / file;
        // Waits for Python to finish, so the archive is complete on return. The paths are not
        // quoted, so file must not contain spaces.
        run("python3 " + (dir / "make.py").string() + " " + archive.string());
        return archive;
    }
};

TEST_F(Archives, ABundleRoundTripKeepsFilesAndPermissionBits)
{
    const fs::path bundle = dir / "src/thing.qzo";
    write(bundle / "Contents/Info.plist", "<plist/>");
    write(bundle / "Contents/Linux-x86_64/thing.so", std::string(100000, 'c'));
    // No file implies this folder, so it survives the round trip only if the archive has an entry
    // of its own for it, listed below with a trailing slash.
    fs::create_directories(bundle / "Contents/Resources/empty");
    ::chmod((bundle / "Contents/Linux-x86_64/thing.so").c_str(), 0755);
    ::chmod((bundle / "Contents/Info.plist").c_str(), 0640);
    for (const char* message : {"zip", "qorzip"}) {
        SCOPED_TRACE(message);
        // Archive and output folder are named after the message (zip.zip and out_zip, then
        // qorzip.zip and out_qorzip), so the second pass cannot succeed on files left by the
        // first.
        const fs::path archive = dir / (std::string(message) + ".zip");
        ASSERT_EQ(call(message, bundle, archive), 0);
        EXPECT_FALSE(fs::exists(archive.string() + ".part"));
        // an independent reader finds every entry under the bundle's own folder, undamaged
        const std::string listing = run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                        "print(z.testzip()); print(sorted(z.namelist()))\" " + archive.string());
        // testzip returns None when each entry's checksum matches, and otherwise the name of the
        // first bad entry.
        EXPECT_NE(listing.find("None"), std::string::npos) << listing;
        EXPECT_NE(listing.find("'thing.qzo/Contents/Linux-x86_64/thing.so'"), std::string::npos) << listing;
        EXPECT_NE(listing.find("'thing.qzo/Contents/Resources/empty/'"), std::string::npos) << listing;
        const fs::path out = dir / ("out_" + std::string(message));
        ASSERT_EQ(call("unzip", archive, out), 0);
        EXPECT_EQ(read(out / "thing.qzo/Contents/Linux-x86_64/thing.so"), std::string(100000, 'c'));
        EXPECT_EQ(read(out / "thing.qzo/Contents/Info.plist"), "<plist/>");
        EXPECT_TRUE(fs::is_directory(out / "thing.qzo/Contents/Resources/empty"));
        struct stat st;
        ASSERT_EQ(::stat((out / "thing.qzo/Contents/Linux-x86_64/thing.so").c_str(), &st), 0);
        // The mask drops the file type bits. 0755 has execute bits that plain file creation does
        // not normally give, and 0640 differs from the common default 0644, so both modes must
        // really be restored.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        ASSERT_EQ(::stat((out / "thing.qzo/Contents/Info.plist").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

TEST_F(Archives, EntriesLeavingTheDestinationRefuseTheWholeArchive)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool link;
    };
    // The good entry is listed first, so an unpacker that checked names while writing would leave
    // good.txt behind. In "a/../../evil.txt" the first ".." only undoes "a" and the second one
    // leaves the destination.
    const Case cases[] = {
        {"a parent part", {"good.txt", "../evil.txt"}, false},
        {"a parent part further in", {"good.txt", "a/../../evil.txt"}, false},
        {"an absolute name", {"good.txt", "/tmp/qorzlib_evil_absolute.txt"}, false},
        {"a backslash name", {"good.txt", "..\\evil.txt"}, false},
        {"a symbolic link", {"good.txt"}, true},
        {"a parent part past 4,096 bytes", {"good.txt", std::string(4100, 'a') + "/../../evil.txt"}, false},
        {"a NUL inside the name", {"good.txt", "evil\x01/../../evil.txt"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path archive = pythonArchive("bad" + std::to_string(n) + ".zip", c.names, c.link);
        {
            // Python cannot store a NUL in a name: a marker byte is turned into one
            std::string bytes = read(archive);
            // A zip stores each name twice, in the entry's header and in the central directory, so
            // the loop patches every match. The marker is the fifth byte, hence at + 4; swapping
            // one byte for another keeps all lengths and offsets valid.
            for (size_t at = 0; (at = bytes.find("evil\x01", at)) != std::string::npos; at += 5)
                bytes[at + 4] = '\0';
            write(archive, bytes);
        }
        // The extra "inner" level keeps a file that climbs one or two folders inside dir, where
        // the checks below look for it and TearDown removes it. The increment comes here, after n
        // has named the archive, so bad0.zip pairs with dest0.
        const fs::path dest = dir / ("dest" + std::to_string(n++)) / "inner";
        qortest::ConsoleCapture capture;
        EXPECT_NE(call("unzip", archive, dest), 0);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "archive refused"), 1u) << ::testing::PrintToString(capture.texts());
        EXPECT_FALSE(fs::exists(dest / "good.txt")) << "nothing is written";
        EXPECT_FALSE(fs::exists(dest.parent_path() / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        // This path lies outside dir and TearDown does not remove it, so a file left there by
        // anything else fails every case.
        EXPECT_FALSE(fs::exists("/tmp/qorzlib_evil_absolute.txt"));
    }
    // the same names without the bad one unpack
    const fs::path fine = pythonArchive("fine.zip", {"good.txt", "sub/./ok.txt"});
    ASSERT_EQ(call("unzip", fine, dir / "fine"), 0);
    EXPECT_EQ(read(dir / "fine/good.txt"), "payload");
    // A "." part is accepted and dropped, so "sub/./ok.txt" lands at sub/ok.txt.
    EXPECT_EQ(read(dir / "fine/sub/ok.txt"), "payload");
}

TEST_F(Archives, MissingFoldersAndDamagedArchivesFailCleanly)
{
    qortest::ConsoleCapture capture;
    EXPECT_NE(call("zip", dir / "no_such_folder", dir / "x.zip"), 0);
    EXPECT_FALSE(fs::exists(dir / "x.zip"));
    EXPECT_FALSE(fs::exists(dir / "x.zip.part"));
    // The text begins with the letters PK, as real zip files do, so looking at those two alone
    // would not reject it.
    write(dir / "garbage.zip", "PK not really a zip archive");
    EXPECT_NE(call("unzip", dir / "garbage.zip", dir / "g"), 0);
    EXPECT_GE(capture.lines(POSTLEVEL_ERROR).size(), 2u);
    // an archive whose data was damaged after writing fails its check
    write(dir / "src/big.txt", std::string(50000, 'q'));
    ASSERT_EQ(call("zip", dir / "src", dir / "damaged.zip"), 0);
    std::string bytes = read(dir / "damaged.zip");
    // The first match is the name in the entry's own header, ahead of its data. The name is 7
    // bytes long, so the changes from at + 40 start 33 bytes after its end. XOR with a non-zero
    // value alters each byte touched, and the size check matters because such repetitive content
    // can pack very small.
    const size_t at = bytes.find("big.txt");
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at + 40; i < at + 80 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    write(dir / "damaged.zip", bytes);
    EXPECT_NE(call("unzip", dir / "damaged.zip", dir / "d"), 0);
}

TEST_F(Archives, AZippedProjectGivesItsProjectFileBack)
{
    write(dir / "projects/Song/Song.qorproj", "{}");
    write(dir / "projects/Song/patchers/main.qorpat", "{}");
    ASSERT_EQ(call("qorzip", dir / "projects/Song", dir / "Song.zip"), 0);
    // The starting text shows that a successful call really overwrites the buffer.
    char name[MAX_PATH_CHARS] = "stale";
    short folder = 0;
    const fs::path dest = dir / "unpacked";
    // Uses object_method directly because this message also takes two output pointers, which
    // call() has no room for: the project file's name and the id of its folder.
    ASSERT_EQ(reinterpret_cast<t_atom_long>(object_method(z, gensym("unqorzip"), gensym((dir / "Song.zip").c_str()),
                                                          gensym(dest.c_str()), name, &folder)),
              0);
    EXPECT_STREQ(name, "Song.qorproj");
    char text[MAX_PATH_CHARS];
    // Turns the folder id back into a path; it must be the Song folder inside the destination,
    // since the zipped folder's own name is kept.
    ASSERT_EQ(path_toabsolutesystempath(folder, nullptr, text), 0);
    EXPECT_EQ(fs::path(text), dest / "Song");
    EXPECT_EQ(read(dest / "Song/patchers/main.qorpat"), "{}");
    // an archive with no project file
    write(dir / "plain/a.txt", "a");
    ASSERT_EQ(call("zip", dir / "plain", dir / "plain.zip"), 0);
    EXPECT_NE(reinterpret_cast<t_atom_long>(object_method(z, gensym("unqorzip"), gensym((dir / "plain.zip").c_str()),
                                                          gensym((dir / "p2").c_str()), name, &folder)),
              0);
    // The buffer still held "Song.qorproj" from the first call, so a failed call has to clear it.
    EXPECT_STREQ(name, "");
}

}  // namespace
