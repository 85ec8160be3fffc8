// Fuzz target for sound-file headers: any bytes, read from memory by each of
// the three readers, must give a description or a refusal; a description's
// samples lie where the readers say, and the instrument and marker copies
// hold only whole markers within their blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "navserv/sndfile_internal.h"
#include "qor/qor.h"

namespace {

void check_marks(const char* marks)
{
    if (!marks)
        return;
    t_ptr_uint held = sysmem_ptrsize(const_cast<char*>(marks));
    uint16_t count;
    std::memcpy(&count, marks + 8, 2);
    t_ptr_uint at = 10;
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 7 > held)
            std::abort();   // a counted marker lies outside the copy
        t_ptr_uint next = at + 7 + static_cast<unsigned char>(marks[at + 6]);
        next += (next - at) & 1;
        at = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    for (int reader = 0; reader < 3; ++reader) {
        t_filehandle fh = nullptr;
        if (sysfile_openptrsize(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), size, 0, &fh) != 0)
            return 0;
        t_sf_parse p;
        t_errorcode err = reader == 0 ? aiff_parse(fh, &p, 1) : reader == 1 ? au_parse(fh, &p) : wave_parse(fh, &p);
        // the samples a description promises lie within the bytes given
        if (err == 0 && p.datasize && (p.dataoffset > size || p.datasize > size - p.dataoffset))
            std::abort();
        check_marks(p.marks);
        if (p.inst && sysmem_ptrsize(p.inst) < 28)
            std::abort();
        if (p.inst)
            sysmem_freeptr(p.inst);
        if (p.marks)
            sysmem_freeptr(p.marks);
        sysfile_close(fh);
    }
    return 0;
}
