// Fuzz target for collective files: any bytes, opened as a collective in memory,
// must either be refused (nothing left open) or give entries whose bytes all
// lie inside the data, readable through entry handles and found by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/xpcoll.h"
#include "fuzz_input.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    const long before = xpcoll_opencount();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(size));
    if (!h)
        return 0;
    if (size)
        std::memcpy(*h, data, size);
    t_filehandle fh = nullptr;
    if (sysfile_openhandle(h, 0, &fh) != 0) {
        sysmem_freehandle(h);
        return 0;
    }
    // each input is opened and freed: ids may be handed out again here
    xpcoll_setvolcount(10);
    t_xpcoll* x = xpcoll_opensysfile("fuzz.qzf", 0x717a4063 /* qz@c */, fh, 0, 0, nullptr);
    if (!x) {
        if (xpcoll_opencount() != before)
            std::abort();   // a refused file must leave nothing open
        sysfile_close(fh);
        sysmem_freehandle(h);
        return 0;
    }
    xpcoll_reference(x);   // kept while its entries open and close
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i) {
        t_xpcentry* e = xpcoll_entryat(x, i);
        if (static_cast<uint64_t>(e->e_offset) + e->e_size > size)
            std::abort();   // an entry outside the data was accepted
        t_filehandle in = nullptr;
        if (xpcoll_openentry(x, e, &in) == 0) {
            char buf[256];
            t_ptr_uint count = sizeof buf;
            while (sysfile_read(in, &count, buf) == 0 && count == sizeof buf)
                count = sizeof buf;
            sysfile_close(in);
        }
        if (e->e_name && !xpcoll_entryname_isvalid(e->e_name->s_name))
            std::abort();   // a name that would leave its folder was accepted
        if (e->e_name) {
            short path = 0;
            t_fourcc type = 0;
            char low = 0;
            xpcoll_filesearch(e->e_name->s_name, xpcoll_getvol(x), &path, &type, nullptr, 0, &low);
        }
    }
    xpcoll_getnamedentry(x, nullptr);
    xpcoll_dereference(x);   // the last reference: frees it, the handle and its memory with it
    if (xpcoll_opencount() != before)
        std::abort();
    return 0;
}
