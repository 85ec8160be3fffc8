// Fuzz target for path texts (search-path slots, preference files, messages):
// every style and type of conversion, splitting and the separator questions
// must stay inside their 2048-byte buffers and never fault; a conversion that
// fails leaves an empty text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/path_internal.h"
#include "fuzz_input.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // up to the first zero byte, as a C text
    char out[MAX_PATH_CHARS];
    for (long style = 0; style <= 4; ++style) {
        for (long type = 0; type <= 8; ++type) {
            short r = path_nameconform(text.c_str(), out, style, type);
            if (std::strlen(out) >= MAX_PATH_CHARS || (r != 0 && out[0]))
                std::abort();
        }
    }
    char folder[MAX_PATH_CHARS];
    char name[MAX_PATH_CHARS];
    path_splitnames(text.c_str(), folder, name);
    path_lastname(text.c_str(), name);
    path_namefrompathname(text.c_str(), name);
    short flag = 0;
    path_namehasseparators(text.c_str(), &flag);
    path_getstyle(text.c_str());
    path_getseparator(text.c_str());
    short form = 0;
    path_nameisrelative(text.c_str(), &form);
    if (text.size() < MAX_PATH_CHARS / 3) {
        add_percent_escapes(text.c_str(), out);
        char suffix[MAX_FILENAME_CHARS];
        char base[MAX_FILENAME_CHARS];
        fileformat_suffix(text.c_str(), suffix);
        fileformat_suffix2(text.c_str(), suffix);
        fileformat_divide(text.c_str(), suffix, base);
    }
    return 0;
}
