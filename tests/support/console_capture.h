// Records what the kernel posts while the capture is alive: every console line
// (level, object, poster name, display flags, text without its trailing line
// end), every system-log record, every line of debug output and every request
// to bring the console forward. Thread-safe; several captures may be alive at
// once, each sees everything posted during its life.
//
//   qortest::ConsoleCapture capture;
//   object_error(x, "bad %s", "thing");
//   EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bad thing"));
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/object/console.h"
#include "qor/qor_types.h"
#include "system/syslog.h"

namespace qortest {

struct CapturedLine {
    t_object* object;   // the poster, or null
    t_symbol* name;     // the poster's name as the console shows it
    long level;         // t_postlevel
    long flags;
    std::string text;
};

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    std::vector<CapturedLine> lines(long level) const;
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(long level) const;
    // Exact text of a line at that level.
    bool contains(long level, const std::string& text) const;
    // Exact text of a line at any level.
    bool contains(const std::string& text) const;
    // Lines at that level whose text includes the fragment.
    std::size_t countContaining(long level, const std::string& fragment) const;
    std::size_t size() const;

    // System-log records and debug-output lines, as written.
    std::vector<std::string> syslog() const;
    std::vector<std::string> debugOutput() const;
    // Number of system-log records exactly equal to the text.
    std::size_t syslogCount(const std::string& text) const;

    // Requests to bring the console forward.
    int showRequests() const;

    void clear();

private:
    static void onLine(void* ctx, const t_console_line* line);
    static void onShow(void* ctx);
    static void onSyslog(void* ctx, t_syslog_kind kind, const char* text);

    mutable std::mutex mutex_;
    std::vector<CapturedLine> lines_;
    std::vector<std::string> syslog_;
    std::vector<std::string> debug_;
    int shows_ = 0;
    t_console_listener listener_;
};

}  // namespace qortest
