// The file layer's writers that replace a whole file: over a longer file each
// leaves exactly what it writes to a new one (no old tail); the document
// writers replace a file at once, so a save that cannot be made (a read-only
// folder, a folder that is gone) leaves the old file and reports the cause.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "console_capture.h"
#include "file_size_limit.h"
#include "core/files/appbuilder.h"
#include "core/files/path_internal.h"
#include "core/files/toolfile.h"
#include "path_tree_support.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_xml.h"
#include "readonly_folder.h"


namespace {

using namespace pathtree;

struct Writer {
    const char* what;
    // writes its content as the file of that name in the folder; true when it says it did
    std::function<bool(short folder, const fs::path& dir, const char* name)> write;
    bool document;   // a whole document, replaced at once
    bool posts;      // reports a failure on the console itself
};

bool write_binbuf(short folder, const fs::path&, const char* name)
{
    t_binbuf* b = binbuf_new();
    binbuf_vinsert(b, "ssl", gensym("short"), gensym("text"), 1L);
    const short err = binbuf_write(b, name, folder, 0);
    object_free(b);
    return err == 0;
}

bool write_xml(short, const fs::path& dir, const char* name)
{
    t_xmltree_document* doc = xmltree_document_new(nullptr, 0, nullptr);
    xmltree_node_appendchild(reinterpret_cast<t_xmltree_node*>(doc),
                             reinterpret_cast<t_xmltree_node*>(xmltree_document_createelement(doc, gensym("short"))));
    t_atom where;
    atom_setsym(&where, gensym((dir / name).c_str()));
    const std::string before = fs::is_regular_file(dir / name) ? read(dir / name) : std::string("(none)");
    const t_errorcode err = xmltree_document_write(doc, nullptr, 1, &where);
    object_free(doc);
    // it says it saved exactly when the file holds the new document
    const bool written = fs::is_regular_file(dir / name) && read(dir / name) != before;
    EXPECT_EQ(err == QOR_ERR_NONE, written) << "answered " << err;
    return err == QOR_ERR_NONE;
}

bool write_dictionary(short folder, const fs::path&, const char* name)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("short"), 1);
    const t_errorcode err = dictionary_write(d, name, folder);
    object_free(d);
    return err == QOR_ERR_NONE;
}

bool write_toolfile(short folder, const fs::path&, const char* name)
{
    t_toolfile* f = toolfile_new(name, folder, QOR_FOURCC('T', 'E', 'X', 'T'));
    if (!f)
        return false;
    const bool ok = toolfile_fwrite(f, "short", 5) == 5 && toolfile_flush(f) == 0;
    object_free(f);
    return ok;
}

bool write_over(short folder, const fs::path& dir, const char* name)
{
    // the source stays in a writable folder beside the tree's; its bytes go over the named file
    write(dir / "source.tmp", "short source");
    const bool ok = path_overwritefile("source.tmp", folder, name, QOR_FOURCC('T', 'E', 'X', 'T')) == 0;
    fs::remove(dir / "source.tmp");
    return ok;
}

bool write_atomic(short folder, const fs::path&, const char* name)
{
    return path_writefileatomic(folder, name, "short", 5) == 0;
}

bool write_database_line(short folder, const fs::path& dir, const char* name)
{
    // the application builder's init file: always "database.txt" in "init"
    (void)name;
    fs::create_directories(dir / "init");
    return appbuilder_enabledatabase(folder) == 0;
}

const Writer k_writers[] = {
    {"message buffer as text", write_binbuf, true, true},
    {"XML document", write_xml, true, true},
    {"dictionary as JSON", write_dictionary, true, true},
    {"byte stream", write_toolfile, false, false},
    {"copy over a file", write_over, false, true},
    {"atomic write", write_atomic, true, false},
};

struct Writers : ::testing::Test {
    Tree& tree = boot();
    fs::path dir;
    short folder = 0;
    void SetUp() override
    {
        dir = tree.root.parent_path() /
              ("writers_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        folder = idOf(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Writers, AShortContentOverALongFileLeavesExactlyTheShortContent)
{
    for (const Writer& w : k_writers) {
        SCOPED_TRACE(w.what);
        ASSERT_TRUE(w.write(folder, dir, "fresh.txt"));
        const std::string expected = read(dir / "fresh.txt");
        ASSERT_FALSE(expected.empty());
        ASSERT_LT(expected.size(), 4096u);
        write(dir / "over.txt", std::string(4096, '#'));
        ASSERT_TRUE(w.write(folder, dir, "over.txt"));
        EXPECT_EQ(read(dir / "over.txt"), expected);
        fs::remove(dir / "fresh.txt");
        fs::remove(dir / "over.txt");
    }
    // the application builder's init file
    const fs::path app = dir / "app";
    fs::create_directories(app / "init");
    write(app / "init/database.txt", std::string(4096, '#'));
    ASSERT_TRUE(write_database_line(idOf(app), app, nullptr));
    EXPECT_EQ(read(app / "init/database.txt"), "qor db.enable 1;\n");
}

TEST_F(Writers, ADocumentThatCannotBeSavedLeavesTheOldFileAndSaysWhy)
{
    for (const Writer& w : k_writers) {
        if (!w.document)
            continue;
        SCOPED_TRACE(w.what);
        const std::string old = "the old file, longer than what replaces it\n";
        write(dir / "kept.txt", old);
        std::string cause;
        {
            qortest::ReadOnlyFolder lock(dir.string());
            if (!lock.refuses())
                GTEST_SKIP() << "this file system lets every user write into any folder";
            cause = lock.cause();
            qortest::ConsoleCapture capture;
            EXPECT_FALSE(w.write(folder, dir, "kept.txt"));
            if (w.posts)
                EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, cause), 1u) << ::testing::PrintToString(capture.texts());
            else
                EXPECT_EQ(path_lasterrortext(), cause);
        }
        EXPECT_EQ(read(dir / "kept.txt"), old);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << "no temporary file stays";
        fs::remove(dir / "kept.txt");
    }
}

TEST_F(Writers, ASaveIntoAFolderThatIsGoneSaysSo)
{
    const fs::path gone = dir / "gone";
    fs::create_directories(gone);
    const short goneid = idOf(gone);
    fs::remove_all(gone);
    const std::string cause = std::strerror(ENOENT);
    for (const Writer& w : k_writers) {
        if (!w.document)
            continue;
        SCOPED_TRACE(w.what);
        qortest::ConsoleCapture capture;
        EXPECT_FALSE(w.write(goneid, gone, "lost.txt") && fs::exists(gone / "lost.txt"));
        if (w.posts)
            EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, cause), 1u) << ::testing::PrintToString(capture.texts());
        else
            EXPECT_EQ(path_lasterrortext(), cause);
        EXPECT_FALSE(fs::exists(gone));
    }
}

// A disk that fills while the document is written (a file-size limit in a
// child process stands for it): the save says it failed and the old file is
// left whole, with no temporary file beside it.
TEST_F(Writers, ADocumentThatRunsOutOfRoomLeavesTheOldFileAndSaysSo)
{
    const std::string old = "the old file\n";
    for (const Writer& w : k_writers) {
        if (!w.document)
            continue;
        SCOPED_TRACE(w.what);
        write(dir / "kept.txt", old);
        // 0: refused and the old file whole; 1: said it saved; 2: the old file changed
        const int status = qortest::runWithFileSizeLimit(4, [&] {
            qortest::ConsoleCapture capture;
            const bool said = w.write(folder, dir, "kept.txt");
            if (said)
                return 1;
            return read(dir / "kept.txt") == old ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read(dir / "kept.txt"), old);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << "no temporary file stays";
        fs::remove(dir / "kept.txt");
    }
}

// A name that is a pipe or a device is written into and stays what it is,
// never replaced by a plain file: a pipe without a reader and the device
// that is always full refuse, and the save says so.
TEST_F(Writers, ADocumentSavedOverAPipeOrADeviceLeavesItInPlace)
{
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    for (const Writer& w : k_writers) {
        if (!w.document)
            continue;
        SCOPED_TRACE(w.what);
        qortest::ConsoleCapture capture;
        EXPECT_FALSE(w.write(folder, dir, "pipe"));
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    }
    // the always-full device, as a node of its own made in the test's folder
    // (the system's node is never written)
    struct stat st;
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode) ||
        ::mknod((dir / "full").c_str(), S_IFCHR | 0666, st.st_rdev) != 0)
        GTEST_SKIP() << "no full device can be made here";
    const int probe = ::open((dir / "full").c_str(), O_WRONLY);
    if (probe < 0)
        GTEST_SKIP() << "devices cannot be opened in this folder's file system";
    ::close(probe);
    for (const Writer& w : k_writers) {
        if (!w.document)
            continue;
        SCOPED_TRACE(w.what);
        qortest::ConsoleCapture capture;
        EXPECT_FALSE(w.write(folder, dir, "full"));
        if (w.posts)
            EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, std::strerror(ENOSPC)), 1u)
                << ::testing::PrintToString(capture.texts());
        else
            EXPECT_EQ(path_lasterrortext(), std::string(std::strerror(ENOSPC)));
        EXPECT_TRUE(fs::is_character_file(dir / "full")) << "the device stays";
    }
}

TEST_F(Writers, TheAtomicWriteTakesNamesAsLongAsTheFolderAllows)
{
    // the temporary name is longer than the file's: it must still fit the folder's limit
    for (const size_t length : {10u, 200u, 248u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        write(dir / name, std::string(4096, '#'));
        ASSERT_EQ(path_writefileatomic(folder, name.c_str(), "short", 5), 0) << path_lasterrortext();
        EXPECT_EQ(read(dir / name), "short");
        fs::remove(dir / name);
    }
}

TEST_F(Writers, TheAtomicWriteKeepsTheOldFilesPermissions)
{
    write(dir / "private.txt", std::string(100, '#'));
    fs::permissions(dir / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(path_writefileatomic(folder, "private.txt", "short", 5), 0);
    EXPECT_EQ(fs::status(dir / "private.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    if (::geteuid() == 0) {
        // a file of another user stays that user's
        ASSERT_EQ(::chown((dir / "private.txt").c_str(), 65534, 65534), 0);
        ASSERT_EQ(path_writefileatomic(folder, "private.txt", "shorter", 7), 0);
        struct stat st;
        ASSERT_EQ(::stat((dir / "private.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    ASSERT_EQ(path_writefileatomic(folder, "new.txt", "short", 5), 0);
    EXPECT_EQ(fs::status(dir / "new.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(Writers, TheAtomicWriteReplacesTheFileALinkPointsTo)
{
    fs::create_directories(dir / "real");
    write(dir / "real/target.txt", std::string(100, '#'));
    fs::create_symlink("real/target.txt", dir / "link.txt");
    ASSERT_EQ(path_writefileatomic(folder, "link.txt", "short", 5), 0) << path_lasterrortext();
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt")) << "the link stays";
    EXPECT_EQ(read(dir / "real/target.txt"), "short");
}

}  // namespace
