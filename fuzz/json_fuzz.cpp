// Fuzz target for the JSON reader: any bytes must parse or fail cleanly; what
// parses must write and read back to an equal text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

std::string write_atom(t_atom* a)
{
    t_jsonwriter* w = jsonwriter_new();
    if (atomisdictionary(a))
        jsonwriter_writedictionary(w, reinterpret_cast<t_dictionary*>(a->a_w.w_obj));
    else
        jsonwriter_writeatomarray(w, reinterpret_cast<t_atomarray*>(a->a_w.w_obj));
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string out = (h && *h) ? std::string(*h) : std::string();
    object_free(w);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    // exact-size copy: a read past the end is caught by the sanitizer
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(text, data, size);
    t_jsonreader* r = jsonreader_new();
    t_atom out{};
    if (jsonreader_parse_len(r, text, static_cast<t_atom_long>(size), &out) == 0) {
        const std::string first = write_atom(&out);
        object_free(out.a_w.w_obj);
        t_atom again{};
        if (jsonreader_parse_len(r, first.data(), static_cast<t_atom_long>(first.size()), &again) != 0)
            std::abort();   // the writer wrote something the reader refuses
        const std::string second = write_atom(&again);
        object_free(again.a_w.w_obj);
        if (first != second)
            std::abort();
    } else {
        char msg[512];
        jsonreader_errorstring(r, text, msg);
    }
    object_free(r);
    std::free(text);
    return 0;
}
