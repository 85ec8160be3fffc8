// Fuzz target for the text-preference files read at start-up
// ("qorboxcolors.txt", "recentitems.txt"): message text whose lines go to
// the qor object's methods. Any bytes must load without faults.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/app/boxcolors.h"
#include "core/app/preferences.h"
#include "core/app/qorobject.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

short folder()
{
    static short path = [] {
        char tmpl[] = "/tmp/qor_textprefs_fuzz_XXXXXX";
        const char* root = mkdtemp(tmpl);
        static std::string s_root = root ? root : "";
        std::atexit([] {
            std::error_code ignored;
            if (!s_root.empty())
                std::filesystem::remove_all(s_root, ignored);
        });
        setenv("XDG_CONFIG_HOME", root, 1);
        qortest::bootKernel();
        m_obj_init();
        short p = 0;
        preferences_path(nullptr, 1, &p);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const short path = folder();
    fuzzsupport::InputScope scope;
    if (prefs_writefile(path, "qorboxcolors.txt", reinterpret_cast<const char*>(data), size) != 0)
        return 0;
    boxcolor_init();
    RGBColor rgb = {0, 0, 0};
    for (short i = 0; i < 16; ++i)
        box_getcolor(nullptr, i, &rgb);
    return 0;
}
