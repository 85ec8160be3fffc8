// Legacy text patchers from arbitrary bytes: each input is read as "qor v2;"
// message text (the header is added when the input lacks it), the patcher it
// builds is written to a dictionary and freed. Nothing may crash, loop or read
// outside the input.
#include <cstdint>
#include <string>

#include "jpatcherlib/patcher/legacypatcher.h"
#include "fuzz_input.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    jpatcher_api_init();
    fuzzsupport::warmPatchers();
    std::string text(reinterpret_cast<const char*>(data), size < 65536 ? size : 65536);
    if (text.compare(0, 3, "qor") != 0)
        text = "qor v2;\n" + text;
    t_object* p = jpatcher_fromlegacytext("fuzz", text.c_str(), static_cast<long>(text.size()), 0, nullptr);
    if (p) {
        t_dictionary* d = dictionary_new();
        object_method(p, gensym("appendtodictionary"), d);
        object_free(d);
        object_free(p);
    }
    return 0;
}
