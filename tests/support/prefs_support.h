// Test support for the preferences stores: the kernel started once, the qor
// object made (which declares the preferences), and HOME and XDG_CONFIG_HOME
// pointed at a temporary folder for the whole program.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/app/preferences.h"
#include "core/app/qorobject.h"
#include "kernel_boot.h"
#include "qor/qor_preferences.h"

namespace prefstest {

namespace fs = std::filesystem;

// Kept apart from configRoot's own static, which is destroyed before the exit handler runs.
inline std::string* g_root_text = nullptr;

inline void removeRoot()
{
    std::error_code ignored;
    if (g_root_text)
        fs::remove_all(*g_root_text, ignored);
}

inline const fs::path& configRoot()
{
    static fs::path root = [] {
        char tmpl[] = "/tmp/qor_prefs_unit_XXXXXX";
        fs::path r = mkdtemp(tmpl);
        fs::create_directories(r / "home");
        fs::create_directories(r / "config");
        setenv("HOME", (r / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
        g_root_text = new std::string(r.string());
        std::atexit(removeRoot);
        return r;
    }();
    return root;
}


inline void boot()
{
    configRoot();
    qortest::bootKernel();
    m_obj_init();
}

inline short prefsPath()
{
    short p = 0;
    preferences_path(nullptr, 1, &p);
    return p;
}

// The preferences folder of the test run, made when missing.
inline fs::path prefsFolder()
{
    prefsPath();
    return configRoot() / "config/Yutbek";
}

inline std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace prefstest
