// Buffered byte streams: the end of data stays until a seek, big-endian
// values count only whole values, a writer into a handle leaves exactly what
// was written, and the class refuses to be made from box text.
#include "builtins_support.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "console_capture.h"
#include "core/files/toolfile.h"

namespace {

class Toolfile : public bt::Builtins {
protected:
    void SetUp() override
    {
        bt::Builtins::SetUp();
        char tmpl[] = "/tmp/toolfile-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    std::string dir;
    short folder = 0;
};

TEST_F(Toolfile, EmptyFileEndsAtOnceUntilASeek)
{
    write("empty", "");
    t_toolfile* t = toolfile_new("empty", folder, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(toolfile_getc(t), -1);
    EXPECT_EQ(toolfile_getc(t), -1);
    object_free(t);

    write("abc", "abc");
    t = toolfile_new("abc", folder, 0);
    ASSERT_TRUE(t);
    for (int c : {int('a'), int('b'), int('c'), -1, -1})
        EXPECT_EQ(toolfile_getc(t), c);
    toolfile_seek(t, 1);
    EXPECT_EQ(toolfile_getc(t), 'b') << "reading starts again at the new position";
    object_free(t);
}

TEST_F(Toolfile, BigEndianValuesCountOnlyWholeOnes)
{
    write("be", std::string("\x01\x02\x03\x04\x05", 5));
    t_toolfile* t = toolfile_new("be", folder, 0);
    ASSERT_TRUE(t);
    t_uint16 v[3] = {0, 0, 0};
    EXPECT_EQ(toolfile_shortfrombigendian(t, v, 3), 2);
    EXPECT_EQ(v[0], 0x0102);
    EXPECT_EQ(v[1], 0x0304);
    toolfile_seek(t, 0);
    t_uint32 l[2] = {0, 0};
    EXPECT_EQ(toolfile_longfrombigendian(t, l, 2), 1);
    EXPECT_EQ(l[0], 0x01020304u);
    object_free(t);
}

TEST_F(Toolfile, WriterIntoAHandleKeepsExactlyWhatWasWritten)
{
    t_handle h = sysmem_newhandle(10);
    t_toolfile* t = toolfile_tohandle(h);
    ASSERT_TRUE(t);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(toolfile_putc(t, i & 0xff), 0);
    object_free(t);
    EXPECT_EQ(sysmem_handlesize(h), 1000);
    EXPECT_EQ(static_cast<unsigned char>((*h)[999]), 999 & 0xff);
    sysmem_freehandle(h);
}

TEST_F(Toolfile, BoxTextCannotMakeOne)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("toolfile"), 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "toolfile: can't be made from box text"));
}

}  // namespace
