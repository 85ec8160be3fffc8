// Fuzz target for the JSON files of the preferences folder read at start-up:
// the preferences file (into the qor object), the defaults file (into the
// defaults object), the simple preferences and the user history. Any bytes
// must read without faults; what cannot be read is refused.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <cstdio>
#include <string>

#include "core/app/defaults_internal.h"
#include "core/app/preferences.h"
#include "core/app/qorobject.h"
#include "core/app/userhistory.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

short folder()
{
    static short path = [] {
        char tmpl[] = "/tmp/qor_prefs_fuzz_XXXXXX";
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
        defaults_initclass();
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
    if (prefs_writefile(path, "fuzz.qorpref", reinterpret_cast<const char*>(data), size) != 0)
        return 0;
    t_dictionary *whole = nullptr, *sub = nullptr;
    if (preferences_restore(static_cast<t_object*>(gensym("qor")->s_thing), "fuzz.qorpref", gensym("preferences"),
                            path, &whole, &sub) == 0 && whole)
        object_free(whole);
    if (preferences_restore(defaults_getinstance(), "fuzz.qorpref", gensym("defaults"), path, nullptr, nullptr) == 0)
        preferences_savefile(defaults_getinstance(), gensym("defaults"), "fuzz.out", path, 3);
    t_dictionary* d = nullptr;
    if (preferences_fromjsonfile("fuzz.qorpref", path, &d) == QOR_ERR_NONE && d) {
        userhistory_restoredictionary(d);
        object_free(d);
    }
    return 0;
}
