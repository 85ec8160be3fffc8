// opened: the files handed to it (opened_load, or a drop of a file no other
// part opens) leave its outlets on the main thread when their type is the one
// it waits for ("----" or none: any); a document it cannot find is reported
// and the file's data still leaves.
#include <filesystem>
#include <fstream>

#include "console_capture.h"
#include "core/files/loader_patcher.h"
#include "patcher_control_support.h"

namespace {

// Packs four characters into one code, first character highest: "TEXT" becomes 0x54455854. The
// casts to unsigned char stop a negative char from spreading its sign into the higher bytes.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(static_cast<unsigned char>(s[0])) << 24) | (t_fourcc(static_cast<unsigned char>(s[1])) << 16) |
           (t_fourcc(static_cast<unsigned char>(s[2])) << 8) | t_fourcc(static_cast<unsigned char>(s[3]));
}

// Gives each test a temporary folder holding notes.txt. The tests name a file by its plain name
// plus vol, the folder's path number filled in by SetUp.
class Opened : public pc::PatcherControl {
protected:
    void SetUp() override
    {
        PatcherControl::SetUp();
        opened_initclass();
        dir = std::filesystem::temp_directory_path() / "qor_opened_test";
        std::filesystem::create_directories(dir);
        // The unnamed stream closes at the end of the statement, so the text is written before the
        // path lookup below.
        std::ofstream(dir / "notes.txt") << "hello";
        char name[MAX_PATH_CHARS];
        ASSERT_EQ(path_frompathname((dir / "notes.txt").c_str(), &vol, name), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    short vol = 0;
};

TEST_F(Opened, FilesOfTheWantedTypeLeaveItsOutletsLater)
{
    struct Case {
        const char* args;
        t_fourcc type;
        bool takes;
    };
    // The same file is offered each time; the type code passed with it decides the match, not the
    // file's name or content.
    for (const Case& c : {Case{"", fourcc("TEXT"), true}, Case{"----", fourcc("JSON"), true},
                          Case{"TEXT", fourcc("TEXT"), true}, Case{"TEXT", fourcc("JSON"), false}}) {
        t_object* x = bt::make("opened", c.args);
        ASSERT_NE(x, nullptr) << c.args;
        {
            // The inner block ends the outlet capture before the object it watches is freed.
            bt::Outs outs(x);
            EXPECT_EQ(opened_load("notes.txt", vol, c.type), c.takes ? 1 : 0) << c.args;
            // Loading only queues the output; sched_dequeue below delivers it.
            EXPECT_TRUE(bt::take().empty()) << "nothing before the queue runs";
            sched_dequeue();
            const bt::Lines got = bt::take();
            if (!c.takes) {
                EXPECT_TRUE(got.empty()) << c.args;
            } else {
                char full[MAX_PATH_CHARS];
                path_topathname(vol, "notes.txt", full);
                // Reverses fourcc, highest byte first, with a closing zero to make a C string.
                char type[5] = {char(c.type >> 24), char(c.type >> 16), char(c.type >> 8), char(c.type), 0};
                // Outlets fire from right to left: type, file name, then full path.
                EXPECT_EQ(got, (bt::Lines{std::string("o2 ") + type, "o1 notes.txt", std::string("o0 ") + full}))
                    << c.args;
                bt::feed(x, 0, "bang");
                EXPECT_EQ(bt::take().size(), 3u) << "bang repeats the last file";
            }
        }
        object_free(x);
    }
    // Each pass freed its object, so none is left to take the file and the count is 0.
    EXPECT_EQ(opened_load("notes.txt", vol, fourcc("TEXT")), 0) << "no opened objects left";
}

TEST_F(Opened, ADocumentThatCannotBeFoundIsReportedAndTheFileStillLeaves)
{
    // The second argument names the document to open, here one that does not exist.
    t_object* x = bt::make("opened", "TEXT qor_no_such_document_here");
    ASSERT_NE(x, nullptr);
    {
        bt::Outs outs(x);
        qortest::ConsoleCapture capture;
        EXPECT_EQ(opened_load("notes.txt", vol, fourcc("TEXT")), 1);
        // The error is posted during the load itself, before the queue runs, while the three
        // outputs still wait for it.
        EXPECT_TRUE(capture.contains("can't open qor_no_such_document_here"));
        sched_dequeue();
        EXPECT_EQ(bt::take().size(), 3u);
    }
    object_free(x);
}

TEST_F(Opened, ADroppedFileNoOtherPartOpensGoesToTheOpenedObjects)
{
    std::ofstream(dir / "data.bin") << "\x01\x02";
    struct Case {
        const char* file;
        long answer;   // 1: a text the loader tried (and failed) to open as a patcher
    };
    t_object* x = bt::make("opened");
    ASSERT_NE(x, nullptr);
    {
        bt::Outs outs(x);
        for (const Case& c : {Case{"notes.txt", 1}, Case{"data.bin", 0}}) {
            // The answer differs, 1 for the text and 0 for the two raw bytes, yet both files must
            // reach the object's outlets.
            EXPECT_EQ(dropload(c.file, vol), c.answer) << c.file;
            sched_dequeue();
            const bt::Lines got = bt::take();
            ASSERT_EQ(got.size(), 3u) << c.file;
            // The name is the middle of the three lines, since outlet 2 fires first and outlet 0
            // last.
            EXPECT_EQ(got[1], std::string("o1 ") + c.file);
        }
    }
    object_free(x);
}

TEST_F(Opened, AssistanceTexts)
{
    t_object* x = bt::make("opened");
    char s[512];
    struct Case {
        long io, index;
        const char* text;
    };
    for (const Case& c : {Case{1, 0, " bang Reports Opened Filename and Type"}, Case{2, 0, " Pathname"},
                          Case{2, 1, " Filename"}, Case{2, 2, " Four-character Type Code"}}) {
        // Cleared for each case so a text left by the previous one cannot satisfy the comparison.
        s[0] = 0;
        // The integers are cast to pointer size because object_method passes its arguments on as
        // untyped pointers.
        object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(c.io), reinterpret_cast<void*>(c.index), s);
        EXPECT_STREQ(s, c.text) << c.io << " " << c.index;
    }
    object_free(x);
}

}  // namespace
