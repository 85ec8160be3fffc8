// File handles on memory blocks and sub-files: positions, growth, the line
// breaks of text reading and writing, and copies that stop at the first error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/path_internal.h"
#include "core/files/sysfile_internal.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

t_handle handle_of(const std::string& bytes)
{
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

std::string text_of(t_handle h)
{
    return std::string(*h, static_cast<size_t>(sysmem_handlesize(h)));
}

TEST(MemoryHandle, ReadsStopAtTheEnd)
{
    t_handle h = handle_of("0123456789");
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    char buf[32];
    t_ptr_uint n = 20;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 10u);
    n = 20;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 0u);
    t_ptr_uint w = 1;
    EXPECT_EQ(sysfile_write(fh, &w, "x"), -1);   // not writable without 0x80
    sysfile_close(fh);
    EXPECT_EQ(text_of(h), "0123456789");   // the caller's handle stays
    sysmem_freehandle(h);
}

struct PosCase {
    long mode;
    t_ptr_int offset;
    t_ptr_uint from;
    t_ptr_uint want;
};

TEST(MemoryHandle, PositionsClampToTheData)
{
    t_handle h = handle_of("0123456789");
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNHANDLE, &fh), 0);
    for (const auto& c : std::vector<PosCase>{{SYSFILE_FROMSTART, -5, 3, 0},
                                              {SYSFILE_FROMSTART, 50, 3, 10},
                                              {SYSFILE_FROMLEOF, 5, 3, 10},
                                              {SYSFILE_FROMLEOF, -3, 0, 7},
                                              {SYSFILE_FROMMARK, -4, 10, 6},
                                              {SYSFILE_FROMMARK, 40, 2, 10},
                                              {SYSFILE_ATMARK, 4, 2, 2}}) {
        sysfile_setpos(fh, SYSFILE_FROMSTART, static_cast<t_ptr_int>(c.from));
        EXPECT_EQ(sysfile_setpos(fh, c.mode, c.offset), 0);
        t_ptr_uint pos = 99;
        sysfile_getpos(fh, &pos);
        EXPECT_EQ(pos, c.want) << "mode " << c.mode << " offset " << c.offset;
    }
    sysfile_close(fh);   // frees the owned handle
}

TEST(MemoryHandle, WritesCutOrGrow)
{
    t_handle h = handle_of("0123456789");
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITE, &fh), 0);
    sysfile_setpos(fh, SYSFILE_FROMSTART, 6);
    t_ptr_uint n = 8;
    EXPECT_EQ(sysfile_write(fh, &n, "abcdefgh"), 0);
    EXPECT_EQ(n, 4u);
    t_ptr_uint eof = 0;
    sysfile_geteof(fh, &eof);
    EXPECT_EQ(eof, 10u);
    sysfile_close(fh);
    EXPECT_EQ(text_of(h), "012345abcd");

    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITE | SYSFILE_GROW, &fh), 0);
    sysfile_setpos(fh, SYSFILE_FROMSTART, 6);
    n = 8;
    EXPECT_EQ(sysfile_write(fh, &n, "ABCDEFGH"), 0);
    EXPECT_EQ(n, 8u);
    sysfile_geteof(fh, &eof);
    EXPECT_EQ(eof, 14u);
    EXPECT_EQ(sysmem_handlesize(h), 28);
    EXPECT_EQ(sysfile_seteof(fh, 40), -1);   // past the memory behind the handle
    sysfile_close(fh);   // cut back to the length
    EXPECT_EQ(text_of(h), "012345ABCDEFGH");
    sysmem_freehandle(h);
}

TEST(MemoryHandle, PointerBlocksNeverGrow)
{
    char block[4] = {'a', 'b', 'c', 'd'};
    t_filehandle fh = nullptr;
    EXPECT_EQ(sysfile_openptrsize(block, 4, SYSFILE_WRITE | SYSFILE_GROW, &fh), -1);
    EXPECT_EQ(fh, nullptr);
    ASSERT_EQ(sysfile_openptrsize(block, 4, SYSFILE_WRITE, &fh), 0);
    t_ptr_uint n = 6;
    EXPECT_EQ(sysfile_write(fh, &n, "XYZXYZ"), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(std::string(block, 4), "XYZX");
}

TEST(SubFile, ReadsEndAtTheWindow)
{
    Tree& tree = boot();
    write(tree.root.parent_path() / "sub.bin", "HEADERpayloadTAIL");
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("sub.bin", idOf(tree.root.parent_path()), &fh, READ_PERM), 0);
    ASSERT_EQ(sysfile_subfile(fh, 6, 7), 0);
    char buf[32] = {};
    t_ptr_uint n = 32;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(std::string(buf, n), "payload");
    n = 4;
    EXPECT_EQ(sysfile_read(fh, &n, buf), QOR_FERR_EOF);
    EXPECT_EQ(n, 0u);
    t_ptr_uint eof = 0;
    sysfile_geteof(fh, &eof);
    EXPECT_EQ(eof, 7u);
    sysfile_setpos(fh, SYSFILE_FROMLEOF, -4);
    t_ptr_uint pos = 0;
    sysfile_getpos(fh, &pos);
    EXPECT_EQ(pos, 3u);
    n = 1;
    EXPECT_EQ(sysfile_write(fh, &n, "x"), -1);   // a file sub-file cannot be written
    sysfile_close(fh);
}

std::string handles_read_text(const std::string& bytes, long flags)
{
    t_handle src = handle_of(bytes);
    t_filehandle fh = nullptr;
    sysfile_openhandle(src, SYSFILE_OWNHANDLE, &fh);
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(sysfile_readtextfile(fh, h, 0, flags), 0);
    std::string out = text_of(h);
    sysmem_freehandle(h);
    sysfile_close(fh);
    return out;
}

TEST(TextHandle, LineBreaksAndTerminator)
{
    const std::string in = "a\r\nb\rc\n";
    EXPECT_EQ(handles_read_text(in, TEXT_LB_UNIX), "a\nb\nc\n");
    EXPECT_EQ(handles_read_text(in, TEXT_LB_PC | TEXT_NULL_TERMINATE), std::string("a\r\nb\r\nc\r\n\0", 10));
    EXPECT_EQ(handles_read_text("\xEF\xBB\xBFutf", 0), "utf");
    EXPECT_EQ(handles_read_text("\xEF\xBB\xBFutf", TEXT_ENCODING_USE_FILE), "\xEF\xBB\xBFutf");
    EXPECT_EQ(handles_read_text("", TEXT_NULL_TERMINATE), std::string("\0", 1));
}

TEST(TextHandle, WritingCutsTheOldTail)
{
    Tree& tree = boot();
    write(tree.root.parent_path() / "cut.txt", "a much longer old content");
    short base = idOf(tree.root.parent_path());
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile("cut.txt", base, 0, &fh), 0);
    t_handle h = handle_of(std::string("x\ny\0", 4));
    EXPECT_EQ(sysfile_writetextfile(fh, h, 0), 0);
    sysfile_close(fh);
    sysmem_freehandle(h);
    EXPECT_EQ(read(tree.root.parent_path() / "cut.txt"), "x\ny");
}

TEST(SpoolCopy, StopsAtTheFirstError)
{
    t_handle src = handle_of("some bytes to copy");
    t_handle dst = handle_of("");
    t_filehandle in = nullptr;
    t_filehandle out = nullptr;
    sysfile_openhandle(src, SYSFILE_OWNHANDLE, &in);
    sysfile_openhandle(dst, SYSFILE_OWNHANDLE, &out);   // not writable
    EXPECT_EQ(sysfile_spoolcopy(in, out, 0), -1);
    sysfile_close(out);
    sysfile_setpos(in, SYSFILE_FROMSTART, 0);
    t_handle grow = sysmem_newhandle(0);
    sysfile_openhandle(grow, SYSFILE_WRITE | SYSFILE_GROW, &out);
    EXPECT_EQ(sysfile_spoolcopy(in, out, 4), 0);
    sysfile_close(out);
    EXPECT_EQ(text_of(grow), "some");
    sysmem_freehandle(grow);
    sysfile_close(in);
}

TEST(FileHandle, ErrorsAreThePlatformCodes)
{
    Tree& tree = boot();
    fs::path locked = tree.root.parent_path() / "locked";
    write(locked / "ro.txt", "r");
    fs::permissions(locked / "ro.txt", fs::perms::owner_read);
    short id = idOf(locked);
    t_filehandle fh = nullptr;
    if (::geteuid() != 0) {
        EXPECT_EQ(path_opensysfile("ro.txt", id, &fh, WRITE_PERM), -1);
        EXPECT_EQ(path_getlasterror(), QOR_FERR_READONLY);
        EXPECT_EQ(fh, nullptr);
    }
    EXPECT_EQ(path_opensysfile("absent", id, &fh, READ_PERM), -1);
    EXPECT_EQ(path_getlasterror(), QOR_FERR_NOTFOUND);
    char name[MAX_FILENAME_CHARS];
    short parent = 0;
    ASSERT_EQ(path_opensysfile("ro.txt", id, &fh, READ_PERM), 0);
    EXPECT_EQ(path_infoforopensysfile(fh, name, &parent), 0);
    EXPECT_STREQ(name, "ro.txt");
    EXPECT_EQ(parent, id);
    t_uint64 n = 1;
    char c = 0;
    EXPECT_EQ(sysfile_readnocache(fh, &n, &c), 0);
    EXPECT_EQ(c, 'r');
    sysfile_close(fh);
}

}  // namespace
