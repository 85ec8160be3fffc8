// Dictionaries as JSON files: writing and reading back by full path name, and
// the failures (missing file, parse error in the system log, wrong top value).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console_capture.h"
#include "json_test_support.h"
#include "qor/qor.h"

namespace {

// Each test works in its own folder below the system's temporary folder. SetUp creates it before
// the test body and TearDown deletes it with its contents, so a test starts with no files and can
// count what is in there.
class DictionaryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id is in the name so that two test processes running at once do not delete
        // each other's files.
        dir = std::filesystem::temp_directory_path() / ("qor_dictfile_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    // Writes the text byte for byte, since binary mode keeps the line ends as given. The stream is
    // a temporary that closes at the end of the statement, so the file is complete before a test
    // reads it.
    void put(const char* name, const std::string& text) const
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::filesystem::path dir;
};

TEST_F(DictionaryFile, WriteThenReadGivesAnEqualDictionary)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("n"), 3);
    dictionary_appendstring(d, gensym("s"), "text with \"quotes\"");
    t_atom items[2];
    atom_setfloat(&items[0], 1.5);
    atom_setsym(&items[1], gensym("x"));
    dictionary_appendatoms(d, gensym("list"), 2, items);
    const std::string file = path("out.json");
    ASSERT_EQ(dictionary_write(d, file.c_str(), 0), 0);

    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must hold the same bytes as the text made in memory, so extra or missing white
    // space fails too.
    EXPECT_EQ(written, jsontest::writeDict(d));

    t_dictionary* back = nullptr;
    ASSERT_EQ(dictionary_read(file.c_str(), 0, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(jsontest::dictsEqual(d, back));
    object_free(back);
    object_free(d);
}

TEST_F(DictionaryFile, WritingReplacesTheWholeFileAtOnce)
{
    t_dictionary* big = dictionary_new();
    // The first text is far longer than the second, so bytes left over from it would show up in
    // the final comparison.
    dictionary_appendstring(big, gensym("long"), std::string(4000, 'x').c_str());
    const std::string file = path("replaced.json");
    ASSERT_EQ(dictionary_write(big, file.c_str(), 0), 0);

    // a reader of the old file keeps reading it whole while a new one is written
    std::ifstream old(file, std::ios::binary);
    t_dictionary* small = dictionary_new();
    dictionary_appendlong(small, gensym("n"), 1);
    ASSERT_EQ(dictionary_write(small, file.c_str(), 0), 0);
    // The stream was opened before the second write but is read only now. It yields the first text
    // only if the write put a new file under the name and did not change the open one.
    std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(before, jsontest::writeDict(big));

    // the new file holds the shorter text only, and no temporary file is left
    std::ifstream in(file, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, jsontest::writeDict(small));
    size_t entries = 0;
    // Searching backwards from position 0 can match only at the start of the name, so this counts
    // names that begin with the prefix.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        entries += e.path().filename().string().rfind(".replaced.json.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entries, 0u);
    object_free(small);
    object_free(big);
}

TEST_F(DictionaryFile, Failures)
{
    // A non-null dummy that is never dereferenced: finding null afterwards proves that the failed
    // read reset it.
    t_dictionary* d = reinterpret_cast<t_dictionary*>(0x1);
    EXPECT_NE(dictionary_read(path("missing.json").c_str(), 0, &d), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(dictionary_read(path("missing.json").c_str(), 0, nullptr), -1);

    put("bad.json", "{\n\t\"a\" : [1}\n}\n");
    {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(dictionary_read(path("bad.json").c_str(), 0, &d), -1);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(capture.syslogCount("dictionary_read error in " + path("bad.json") + ":\n"), 1u);
        EXPECT_EQ(capture.syslogCount("'}' character unexpected: line=2, char=11, text='...{ \"a\" : [1}'\n"), 1u);
    }

    put("array.json", "[1, 2]");
    // An array is valid JSON but no dictionary: the result is 0 with a null pointer, so a caller
    // has to check the pointer as well as the error.
    EXPECT_EQ(dictionary_read(path("array.json").c_str(), 0, &d), 0);
    EXPECT_EQ(d, nullptr);

    t_dictionary* x = dictionary_new();
    qortest::ConsoleCapture capture;
    const std::string nodir = path("no/such/folder/x.json");
    // SetUp made only the test's own folder, so the folders named in this path do not exist and
    // the write has to fail.
    t_errorcode err = dictionary_write(x, nodir.c_str(), 0);
    EXPECT_NE(err, 0);
    // The returned code is built into the expected text, so the test ties message and result
    // together without fixing the number.
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "error " + std::to_string(err) + " writing " + nodir +
                                                      ": No such file or directory (the file is left as it was)"))
        << ::testing::PrintToString(capture.texts());
    object_free(x);
}

}  // namespace
