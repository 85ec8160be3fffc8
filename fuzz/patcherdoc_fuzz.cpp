// Patcher documents from arbitrary bytes: each input is read as a patcher
// document (boxes, cords, nested patchers, attributes of any type), the
// patcher is written back to a dictionary and to JSON text, that text is read
// again, and both patchers are freed. Nothing may crash, loop or read outside
// the input.
#include <cstdint>
#include <string>

#include "core/files/loader_patcher.h"
#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

void write_and_free(t_object* p)
{
    t_dictionary* d = dictionary_new();
    object_method(p, gensym("appendtodictionary"), d);
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string text = h && *h ? *h : "";
    object_free(w);
    object_free(d);
    object_free(p);
    if (t_object* again = lowload_jpatcher_frombuffer(text.c_str(), static_cast<t_ptr_int>(text.size())))
        object_free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    jpatcher_api_init();
    fuzzsupport::warmPatchers();
    // the documents that matter are small; longer inputs only repeat the same paths
    std::string text(reinterpret_cast<const char*>(data), size < 65536 ? size : 65536);
    if (text.empty())
        return 0;
    if (t_object* p = lowload_jpatcher_frombuffer(text.c_str(), static_cast<t_ptr_int>(text.size())))
        write_and_free(p);
    return 0;
}
