// Fuzz target for the typed-usage file of the preferences folder (how often
// each object name was typed, read once and ranked by completion): any bytes
// read into counts or are refused; a count read is never below one; typing a
// name again and saving writes a file that reads back with it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app/preferences.h"
#include "core/app/typedusage.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor/qor_charset.h"
#include "qor/qor_preferences.h"
#include "scratch_folder.h"

namespace {

short prefsFolder()
{
    static short path = [] {
        static fuzzsupport::ScratchFolder home("typedusage");
        setenv("XDG_CONFIG_HOME", home.root().c_str(), 1);
        qortest::bootKernel();
        short p = 0;
        preferences_path(nullptr, 1, &p);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const short path = prefsFolder();
    fuzzsupport::InputScope scope;
    if (!path || prefs_writefile(path, "typedusage.qorpref", reinterpret_cast<const char*>(data), size) != 0)
        return 0;
    typedusage_reset(1);   // the next question reads the file again
    // the first key of the text, when it is one, is looked up as written
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    t_symbol* first = close == std::string::npos ? gensym("metro") : gensym(text.substr(open + 1, close - open - 1).c_str());
    // names that are not UTF-8 text are never counted (the file must stay readable)
    const bool countable = first->s_name[0] && charset_isvalidutf8(first->s_name, -1, nullptr);
    const long before = typedusage_count(first);
    if (before < 0)
        __builtin_trap();
    pathcache_object_typed(nullptr, first);
    if (countable && typedusage_count(first) < before)
        __builtin_trap();   // typing a name lowered its count
    typedusage_save();
    typedusage_reset(1);
    if (countable && typedusage_count(first) < 1)
        __builtin_trap();   // the saved count did not read back
    return 0;
}
