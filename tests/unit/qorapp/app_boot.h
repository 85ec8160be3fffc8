// Starts the kernel of a test program through the application's own start-up
// order (virtual time, no display, HOME and XDG_CONFIG_HOME in a temporary
// folder), and keeps every system-log record written from the very first step on.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <string>
#include <vector>

#include "core/object/console.h"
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
        // preferences and other per-user files go to a temporary folder, never the user's own
        char tmpl[] = "/tmp/qor_appboot_XXXXXX";
        if (const char* root = mkdtemp(tmpl)) {
            static std::string s_root = root;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(s_root, ignored);
            });
            std::filesystem::create_directories(std::string(root) + "/home");
            setenv("HOME", (std::string(root) + "/home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", root, 1);
        }
        qor_startup();
    });
    return true;
}();

}  // namespace appboot
