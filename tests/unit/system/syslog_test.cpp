// The system log: one record per call, the capture file named by
// QOR_SYSLOG_CAPTURE, standard error when asked for, and the in-process hooks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/symbol.h"
#include "qor/qor.h"
#include "system/syslog.h"

namespace {

// Sends records through the logging calls and checks each place they can arrive: the capture file,
// standard error and the hooks. CaptureFile and StderrRedirect change process-wide state, an
// environment variable and a file descriptor, and undo it when they go out of scope. They must
// therefore be created before the first record a test wants to see. Hooks are registered and
// removed explicitly, except where ConsoleCapture does the collecting.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Points QOR_SYSLOG_CAPTURE at a fresh temporary file while alive.
class CaptureFile {
public:
    CaptureFile()
    {
        // mkstemp replaces the X characters in place, so the name must be a writable array and not
        // a string constant.
        char name[] = "/tmp/qor_syslog_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path_ = name;
        setenv("QOR_SYSLOG_CAPTURE", path_.c_str(), 1);
    }
    ~CaptureFile()
    {
        unsetenv("QOR_SYSLOG_CAPTURE");
        unlink(path_.c_str());
    }
    std::string contents() const { return read_file(path_); }

private:
    std::string path_;
};

// Sends standard error to a temporary file while alive.
class StderrRedirect {
public:
    StderrRedirect()
    {
        char name[] = "/tmp/qor_stderr_XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        // Keeps a second descriptor for the real standard error, because dup2 on the next line
        // closes the original.
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrRedirect()
    {
        restore();
        unlink(path_.c_str());
    }
    // Ends the redirection before reading, so output written after this call goes to the real
    // standard error and is not collected.
    std::string contents()
    {
        restore();
        return read_file(path_);
    }

private:
    // Can run twice, from contents() and again from the destructor. Setting saved_ to -1 makes the
    // second run do nothing, instead of closing a descriptor number that may have been reused.
    void restore()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    int saved_ = -1;
};

TEST(Syslog, CaptureFileReceivesEachRecordExactly)
{
    CaptureFile file;
    cocoa_utils_outputdebugstring("startup call: mess_init\n");
    cpost("dictionary_read error in %s:\n", "a.json");
    cpost("%s", "no line end");
    // The last record has no line end and none is added, so the file holds the bytes exactly as
    // sent.
    EXPECT_EQ(file.contents(), "startup call: mess_init\ndictionary_read error in a.json:\nno line end");
}

// The system log is not the terminal: records reach standard error only when
// asked for, one line each; debug output always goes there.
TEST(Syslog, StandardErrorGetsOneLinePerRecordOnlyWhenAsked)
{
    struct Case {
        long on;
        const char* expected;
    };
    const long before = syslog_getstderr();
    // With the copy on, "first" gains a line end while "second\n" does not get another. With it
    // off, only the hate() text remains.
    for (const Case& c : {Case{0, "debug text\n"}, Case{1, "first\nsecond\ndebug text\n"}}) {
        syslog_setstderr(c.on);
        StderrRedirect redirect;
        cocoa_utils_outputdebugstring("first");
        cocoa_utils_outputdebugstring("second\n");
        hate("debug text");
        EXPECT_EQ(redirect.contents(), c.expected) << "copy to standard error " << c.on;
    }
    // The setting is process-wide, so the earlier value is put back for the tests that follow.
    syslog_setstderr(before);
}

TEST(Syslog, HooksSeeRecordsUntilRemoved)
{
    struct Seen {
        std::vector<std::pair<int, std::string>> records;
    } seen;
    // A lambda without captures converts to a plain function pointer, so the list to fill has to
    // travel through ctx.
    auto hook = [](void* ctx, t_syslog_kind kind, const char* text) {
        static_cast<Seen*>(ctx)->records.emplace_back(kind, text);
    };
    syslog_addhook(hook, &seen);
    cocoa_utils_outputdebugstring("record");
    sysdebug_output("debug");
    // Removal takes the same function and context as registration. It also has to happen before
    // seen goes out of scope, as the log holds a pointer to it.
    syslog_removehook(hook, &seen);
    cocoa_utils_outputdebugstring("unseen");
    ASSERT_EQ(seen.records.size(), 2u);
    EXPECT_EQ(seen.records[0], std::make_pair(static_cast<int>(SYSLOG_RECORD), std::string("record")));
    EXPECT_EQ(seen.records[1], std::make_pair(static_cast<int>(SYSLOG_DEBUG), std::string("debug")));
}

TEST(Syslog, RecordsFromManyThreadsNeverInterleave)
{
    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    // A long tail gives each record over 300 characters, which makes a record written in several
    // pieces more likely to be split by another thread.
    const std::string filler(300, 'x');
    CaptureFile file;
    StderrRedirect quiet;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &filler] {
            for (int i = 0; i < kRecords; ++i)
                cpost("thread %d record %d %s\n", t, i, filler.c_str());
        });
    // All writers must finish before the file is read, or records could still be on their way.
    for (auto& th : threads)
        th.join();

    std::istringstream lines(file.contents());
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char rest[400] = {};
        // The width 399 leaves room for the terminating zero in rest[400]. A line that was cut or
        // mixed with another fails here or in the filler comparison.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d record %d %399s", &t, &i, rest), 3) << line;
        EXPECT_EQ(std::string(rest), filler);
        seen.insert(line);
    }
    // Every thread and record number pair makes a distinct line, so 8 * 200 = 1600 are expected
    // and a lost record leaves the set smaller.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
}

TEST(Syslog, CaptureHelperSeesRecordsAndDebugOutput)
{
    qortest::ConsoleCapture capture;
    cpost("one %d", 1);
    debug_printf("two %d", 2);
    // Records and debug output are kept in separate lists, so neither text may appear in the
    // other.
    EXPECT_EQ(capture.syslog(), std::vector<std::string>{"one 1"});
    EXPECT_EQ(capture.debugOutput(), std::vector<std::string>{"two 2"});
}

}  // namespace
