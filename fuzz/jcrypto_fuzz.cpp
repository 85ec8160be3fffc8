// Fuzz target for reading signed dictionary text: any bytes must verify or be
// refused cleanly with a fixed public key; nothing is handed out unless the
// result is a dictionary. Inputs that are not framed are also tried as the
// payload of a framed text, so the fuzzer reaches the signature and JSON steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

const char* kPublic = "10001,f0000000000000000000000000000000000000000000000000000000006c16220000000000000000000000000"
                      "00000000000000000000000000000000007131489c429";

void verify(const char* text, t_int32 length)
{
    t_dictionary* d = reinterpret_cast<t_dictionary*>(0x10);
    jcrypto_signedtexttodictionary(kPublic, text, length, &d);
    if (d) {
        t_atom a;
        atom_setobj(&a, d);
        if (!atomisdictionary(&a))
            std::abort();
        object_free(d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    if (size > (1u << 16))
        return 0;
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(text, data, size);
    verify(text, static_cast<t_int32>(size));
    if (!compression_istextcompressedjson(text, static_cast<t_int32>(size))) {
        t_handle h = sysmem_newhandle(0);
        compression_compressjson(text, static_cast<t_int32>(size), h);
        verify(*h, static_cast<t_int32>(std::strlen(*h)));
        sysmem_freehandle(h);
    }
    std::free(text);
    return 0;
}
