// Files by full path name: text reading with line-break and encoding
// conversion, text writing with chosen line breaks, copying over a file, and
// the path ids this layer does not know.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_text_support.h"

namespace {

using namespace msgtext;

std::string read_text(const std::string& name, long flags, t_ptr_uint maxlen = 0)
{
    t_filehandle fh = nullptr;
    EXPECT_EQ(path_opensysfile(name.c_str(), 0, &fh, READ_PERM), 0);
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(sysfile_readtextfile(fh, h, maxlen, flags), 0);
    std::string out(*h ? *h : "", static_cast<size_t>(sysmem_handlesize(h)));
    sysmem_freehandle(h);
    sysfile_close(fh);
    return out;
}

TEST(TextFile, ReadingConvertsLineBreaksAndEncodings)
{
    TempDir dir;
    const std::string name = dir.file("t.txt");
    struct Case {
        std::string bytes;
        long flags;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a\rb\nc\r\nd", TEXT_LB_NATIVE, "a\nb\nc\nd"},
        {"a\rb\nc\r\nd", TEXT_LB_MAC, "a\rb\rc\rd"},
        {"a\rb\nc\r\nd", TEXT_LB_PC, "a\r\nb\r\nc\r\nd"},
        {"a\rb\nc\r\nd", TEXT_LB_UNIX, "a\nb\nc\nd"},
        {"a\rb", 0, "a\rb"},
        {"\xEF\xBB\xBF" "bom", 0, "bom"},
        {"caf\x8E", 0, "caf\xC3\xA9"},
        {"caf\x8E", TEXT_ENCODING_USE_FILE, "caf\x8E"},
        {std::string("\xFE\xFF\0h\0i\0\r", 8), TEXT_LB_UNIX, "hi\n"},
        {"", TEXT_LB_NATIVE, ""},
    };
    for (const auto& c : cases) {
        write_file(name, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(read_text(name, c.flags), c.text) << "flags " << c.flags << " bytes " << c.bytes;
    }
    write_file(name, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(read_text(name, 0, 2), "ab");
}

TEST(TextFile, WritingChoosesLineBreaks)
{
    TempDir dir;
    const std::string name = dir.file("w.txt");
    struct Case {
        long flags;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {TEXT_LB_NATIVE, "x;\ny\nz\n"},
        {TEXT_LB_MAC, "x;\ry\rz\r"},
        {TEXT_LB_PC, "x;\r\ny\r\nz\r\n"},
    };
    for (const auto& c : cases) {
        t_filehandle fh = nullptr;
        ASSERT_EQ(path_createsysfile(name.c_str(), 0, 0x54455854, &fh), 0);
        const char text[] = "x;\ry\r\nz\n";   // the trailing zero is not written
        t_handle h = sysmem_newhandle(sizeof text);
        std::memcpy(*h, text, sizeof text);
        EXPECT_EQ(sysfile_writetextfile(fh, h, c.flags), 0);
        sysfile_close(fh);
        sysmem_freehandle(h);
        const auto bytes = read_file(name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.flags;
    }
}

TEST(SysfilePaths, FullPathsOnly)
{
    TempDir dir;
    const std::string src = dir.file("src.bin");
    const std::string dst = dir.file("dst.bin");
    write_file(src, {1, 2, 3});
    write_file(dst, {9, 9, 9, 9, 9});
    EXPECT_EQ(path_overwritefile(src.c_str(), 0, dst.c_str(), 0), 0);
    EXPECT_EQ(read_file(dst), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(path_deletefile(src.c_str(), 0), 0);
    EXPECT_EQ(path_deletefile(src.c_str(), 0), -1);

    t_filehandle fh = nullptr;
    // positive ids are collective volumes; one not open falls back to the disk
    // by name, where the deleted file is found nowhere
    EXPECT_NE(path_opensysfile(src.c_str(), 5, &fh, READ_PERM), 0);
    EXPECT_EQ(fh, nullptr);
    EXPECT_EQ(path_createsysfile("x", 5, 0, &fh), -1);
    EXPECT_NE(path_opensysfile(dir.path.string().c_str(), 0, &fh, READ_PERM), 0);   // a folder is no file

    short kind = -1;
    EXPECT_EQ(path_namehasseparators("plain", &kind), 0);
    EXPECT_EQ(path_namehasseparators("/abs/name", &kind), 1);
    EXPECT_EQ(kind, 1);
    char full[MAX_PATH_CHARS];
    EXPECT_EQ(path_topathname(0, dst.c_str(), full), 0);
    EXPECT_EQ(std::string(full), "Linux:" + dst);   // path texts come back in the volume form

    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", dst.c_str());
    short path = -1;
    t_fourcc type = 1;
    EXPECT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_LT(path, 0);                    // the folder's path id
    EXPECT_STREQ(name, "dst.bin");         // and the name inside it
    std::snprintf(name, sizeof name, "%s", dir.file("nothing").c_str());
    EXPECT_NE(locatefile_extended(name, &path, &type, nullptr, 0), 0);
}

TEST(SysfilePaths, ByteReadsAndPositions)
{
    TempDir dir;
    const std::string name = dir.file("b.bin");
    write_file(name, {10, 11, 12, 13, 14});
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile(name.c_str(), 0, &fh, RW_PERM), 0);
    t_ptr_uint eof = 0;
    EXPECT_EQ(sysfile_geteof(fh, &eof), 0);
    EXPECT_EQ(eof, 5u);
    unsigned char buf[8];
    t_ptr_uint n = 8;
    EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 1), 0);
    t_ptr_uint pos = 0;
    EXPECT_EQ(sysfile_getpos(fh, &pos), 0);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(sysfile_seteof(fh, 2), 0);
    t_handle h = nullptr;
    EXPECT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 0), 0);   // the handle gets the rest from the position
    EXPECT_EQ(sysfile_readtohandle(fh, &h), 0);
    EXPECT_EQ(sysmem_handlesize(h), 2);
    EXPECT_EQ(static_cast<unsigned char>((*h)[1]), 11);
    sysmem_freehandle(h);
    sysfile_close(fh);
}

}  // namespace
