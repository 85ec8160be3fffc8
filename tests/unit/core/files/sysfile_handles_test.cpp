// File handles on memory blocks, sub-files and windows: positions, growth, the line
// breaks of text reading and writing, and copies that stop at the first error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/files/path_internal.h"
#include "core/files/sysfile_internal.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

// The handle is exactly as long as the bytes, with no terminator added. The caller must free it,
// unless it is opened with SYSFILE_OWNHANDLE, in which case closing the file does so. For an empty
// string nothing is copied.
t_handle handle_of(const std::string& bytes)
{
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// The length comes from the handle's size and not from a terminator, so null bytes inside the data
// show up in comparisons.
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
    // At the end of a memory handle a read still succeeds and reports 0 bytes. Sub-files and
    // windows answer QOR_FERR_EOF in the same place, so a loop over a memory handle has to stop on
    // the count.
    n = 20;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 0u);
    t_ptr_uint w = 1;
    EXPECT_EQ(sysfile_write(fh, &w, "x"), -1);   // not writable without 0x80
    sysfile_close(fh);
    EXPECT_EQ(text_of(h), "0123456789");   // the caller's handle stays
    sysmem_freehandle(h);
}

// One move: the mark is first set to from, then moved by offset under mode, and must end at want.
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
        // Each row first puts the mark at its own starting point, so no row depends on the one
        // before. From the end, -3 gives 10 - 3 = 7. From the mark, 2 + 40 is cut to 10, and
        // SYSFILE_ATMARK ignores its offset of 4 and stays at 2.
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
    // Eight bytes at position 6 would end at 14, but the handle holds 10. Without SYSFILE_GROW the
    // write is cut to 4 bytes and still returns 0, so a short write shows only in the count.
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
    // The write needs 6 + 8 = 14 bytes and the block grows to twice that, 28. Until the file is
    // closed, the handle's size is thus larger than the end of file, and the text may be read from
    // the handle only after the close.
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
    // Plain memory cannot be reallocated through a handle, so asking for growth is refused at
    // opening and the file handle stays null.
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
    // "HEADER" takes up 6 bytes and "payload" 7. From here on, positions and the end of file count
    // from the start of the window, so 4 back from the end is 7 - 4 = 3.
    ASSERT_EQ(sysfile_subfile(fh, 6, 7), 0);
    char buf[32] = {};
    t_ptr_uint n = 32;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(std::string(buf, n), "payload");
    n = 4;
    // The first read got 7 of the 32 bytes it asked for and counted as a success. The end-of-file
    // code comes only when there is nothing left to read.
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

struct WindowCase {
    const char* what;
    long mode;            // a sysfile_setpos origin, or -1: sysfile_setrawpos to offset
    t_ptr_int offset;
    t_ptr_uint wantpos;   // the window's position afterwards
    std::string wantread; // what a read of up to 16 bytes then answers
};

// A window onto "payload" of "HEADERpayloadTAIL" keeps its position inside its
// bytes whatever it is asked, and never moves the offset of the descriptor it
// was made from, which other code goes on reading through.
TEST(Window, KeepsItsOwnPositionInsideItsBytes)
{
    Tree& tree = boot();
    const auto file = tree.root.parent_path() / "window.bin";
    write(file, "HEADERpayloadTAIL");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor is moved off 0 first, so that a window which changed or reset the shared
    // offset would be caught by the checks at the end.
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    t_filehandle fh = nullptr;
    ASSERT_EQ(sysfile_openwindow(fd, 6, 7, &fh), 0);
    // Raw positions count from the start of the file: 8 is 8 - 6 = 2 in the window, 0 lies before
    // it and becomes 0, and 15 would be 9 and is cut to 7. The rows share one window, but each
    // sets an absolute position, so the read that ends a row does not disturb the next.
    for (const auto& c : std::vector<WindowCase>{
             {"from the start", SYSFILE_FROMSTART, 2, 2, "yload"},
             {"before the start", SYSFILE_FROMSTART, -4, 0, "payload"},
             {"back from the end", SYSFILE_FROMLEOF, -3, 4, "oad"},
             {"past the end", SYSFILE_FROMSTART, 40, 7, ""},
             {"raw, inside", -1, 8, 2, "yload"},
             {"raw, before the window", -1, 0, 0, "payload"},
             {"raw, after the window", -1, 15, 7, ""}}) {
        if (c.mode < 0)
            EXPECT_EQ(sysfile_setrawpos(fh, static_cast<t_uint64>(c.offset)), 0) << c.what;
        else
            EXPECT_EQ(sysfile_setpos(fh, c.mode, c.offset), 0) << c.what;
        t_ptr_uint pos = 99;
        EXPECT_EQ(sysfile_getpos(fh, &pos), 0);
        EXPECT_EQ(pos, c.wantpos) << c.what;
        t_uint64 raw = 0;
        EXPECT_EQ(sysfile_getrawpos(fh, &raw), 0);
        // The raw position is the window's start in the file plus the position inside it, also
        // after clamping: past the end it is 6 + 7 = 13.
        EXPECT_EQ(raw, 6 + c.wantpos) << c.what;
        char buf[16] = {};
        t_ptr_uint n = sizeof buf;
        const t_errorcode err = sysfile_read(fh, &n, buf);
        EXPECT_EQ(std::string(buf, n), c.wantread) << c.what;
        EXPECT_EQ(err, c.wantread.empty() ? QOR_FERR_EOF : 0) << c.what;
    }
    t_ptr_uint eof = 0;
    EXPECT_EQ(sysfile_geteof(fh, &eof), 0);
    EXPECT_EQ(eof, 7u);
    t_ptr_uint n = 1;
    EXPECT_NE(sysfile_write(fh, &n, "x"), 0) << "a window is read-only";
    EXPECT_NE(sysfile_seteof(fh, 0), 0) << "and never cuts the file";
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2) << "the descriptor's own offset is left where it was";
    sysfile_close(fh);
    char first[3] = {};
    EXPECT_EQ(::read(fd, first, 2), 2) << "the descriptor stays open after the window closes";
    // Reading goes on at offset 2 of "HEADERpayloadTAIL", so the next two bytes are "AD". Anything
    // else would mean that the window had moved the descriptor.
    EXPECT_EQ(std::string(first, 2), "AD");
    ::close(fd);
    EXPECT_EQ(std::filesystem::file_size(file), 17u);
}

// Reads the bytes as a text file and returns what arrives. The source handle passes to the file
// and goes with its close, while the target handle starts empty, is filled by the read and is
// freed here after its text has been copied.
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
    // The input has one break of each kind: CR LF, a lone CR and a lone LF. With PC breaks every
    // line becomes 3 bytes, so the result is 9 bytes plus the terminator, 10 in all, which the
    // expected string has to state because it ends in a null.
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
    // The text is 4 bytes long with its closing null, but only the 3 before it may reach the file.
    // The old content is longer, so any of it left after "x\ny" would show that the file had not
    // been cut.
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
    // The failed copy may already have read from the source, so it is rewound before the second
    // copy, which must begin at "some".
    sysfile_setpos(in, SYSFILE_FROMSTART, 0);
    t_handle grow = sysmem_newhandle(0);
    sysfile_openhandle(grow, SYSFILE_WRITE | SYSFILE_GROW, &out);
    EXPECT_EQ(sysfile_spoolcopy(in, out, 4), 0);
    sysfile_close(out);
    // The growing handle is not owned by the file, so it outlives the close, and only after the
    // close does its size match the 4 bytes copied.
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
    // Permission bits do not stop the superuser, so the read-only check makes sense only for an
    // ordinary user. The open itself answers just -1; the reason has to be fetched with
    // path_getlasterror.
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
