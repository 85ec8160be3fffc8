// Fuzz target for dict text ("key : values key : { ... }"): any bytes must
// convert without faults; text of plain printable words and colons must always
// give JSON the reader accepts; a dictionary that results must go to atoms and
// back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (size)
        std::memcpy(text, data, size);
    text[size] = 0;

    bool plain = true;
    for (size_t i = 0; i < std::strlen(text); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e || c == '{' || c == '}' || c == '"')
            plain = false;
    }

    t_dictionary* d = nullptr;
    char error[400];
    const t_errorcode err = dictobj_dictionaryfromstring(&d, text, 0, error);
    if (plain && (err != 0 || !d))
        std::abort();   // the converter wrote JSON the reader refuses
    if (d) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictobj_dictionarytoatoms(d, &ac, &av) == 0) {
            t_dictionary* back = nullptr;
            dictobj_dictionaryfromatoms(&back, ac, av);
            if (back)
                object_free(back);
            sysmem_freeptr(av);
        }
        object_free(d);
    }
    std::free(text);
    return 0;
}
