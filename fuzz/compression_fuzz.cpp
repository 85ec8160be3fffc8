// Fuzz target for reading compressed patcher text: any bytes, framed or
// headless, must decode without reading or writing out of bounds, and always
// leave a terminated handle. A framed text of the result must read back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

// Decodes and checks the handle's shape; answers the decoded text (or "" when refused).
std::string decode(const char* text, t_int32 length, bool framed, bool* ok)
{
    t_handle h = sysmem_newhandle(0);
    const t_errorcode err = framed ? compression_decompressjson(text, length, h)
                                   : compression_decompressjson_headless(text, length, h);
    std::string out;
    *ok = err == 0;
    if (err == 0) {
        const t_ptr_int size = sysmem_handlesize(h);
        if (size < 1 || (*h)[size - 1] != 0)
            std::abort();   // the result is always terminated
        out.assign(*h, static_cast<size_t>(size - 1));
    } else if (sysmem_handlesize(h) != 0) {
        std::abort();   // a refusal leaves the handle alone
    }
    sysmem_freehandle(h);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    if (size > (1u << 20))
        return 0;
    // exact-size copy: a read past the end is caught by the sanitizer
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(text, data, size);
    const auto length = static_cast<t_int32>(size);

    bool ok = false;
    const std::string framed = decode(text, length, true, &ok);
    if (ok != (compression_istextcompressedjson(text, length) == 1))
        std::abort();   // the marker test and the reader agree
    decode(text, length, false, &ok);

    // What was read, written again, reads back the same (texts without zero bytes).
    if (ok && framed.size() < 4096 && framed.find('\0') == std::string::npos) {
        t_handle h = sysmem_newhandle(0);
        compression_compressjson(framed.data(), static_cast<t_int32>(framed.size()), h);
        bool again_ok = false;
        const std::string again = decode(*h, static_cast<t_int32>(std::strlen(*h)), true, &again_ok);
        if (!again_ok || again != framed)
            std::abort();
        sysmem_freehandle(h);
    }
    std::free(text);
    return 0;
}
