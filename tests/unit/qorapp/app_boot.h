// Starts the kernel of a test program through the application's own start-up
// order (virtual time, no display), and keeps every system-log record written
// from the very first step on.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "kernel_boot.h"
#include "qorapp/qorstartup.h"
#include "system/syslog.h"
#include "timing/systimer.h"

namespace appboot {

inline std::mutex g_mutex;
inline std::vector<std::string> g_records;

inline void record(void*, t_syslog_kind kind, const char* text)
{
    if (kind != SYSLOG_RECORD)
        return;
    std::lock_guard lock(g_mutex);
    g_records.emplace_back(text);
}

inline std::vector<std::string> g_lines;

inline void line(void*, const t_console_line* l)
{
    std::lock_guard lock(g_mutex);
    g_lines.emplace_back(l->text ? l->text : "");
}

// Console lines posted since the first step.
inline std::vector<std::string> lines()
{
    std::lock_guard lock(g_mutex);
    return g_lines;
}

inline std::vector<std::string> records()
{
    std::lock_guard lock(g_mutex);
    return g_records;
}

inline const bool g_installed = [] {
    qortest::setBootOverride([] {
        syslog_addhook(record, nullptr);
        static const t_console_listener listener = {line, nullptr, nullptr};
        console_addlistener(&listener);
        systimer_usevirtualtime(1);
        qor_startup();
    });
    return true;
}();

}  // namespace appboot
