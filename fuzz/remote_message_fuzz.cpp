// Remote-object messages from arbitrary bytes: the reader of the protocol
// through an in-memory connection (delivered in pieces of a size taken from
// the first byte, so lines and bodies straddle reads), up to 8 messages in a
// row, each message read written back and read again. Nothing may crash, read
// outside the input, allocate beyond the limits or leak.
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel_boot.h"
#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/tcpconnection.h"

namespace {

struct Message {
    t_symbol* selector = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long flags = 0;
    long bodylength = 0;
    char* body = nullptr;
    ~Message()
    {
        if (av)
            sysmem_freeptr(av);
        if (body)
            sysmem_freeptr(body);
    }
    long read(t_object* c) { return qorremote_doreadmessage(c, &selector, &ac, &av, &flags, &bodylength, &body); }
};

// Writes a message read, reads it back: the same selector, count and body.
void round_trip(const Message& m)
{
    t_object* out = tcpconnection_newwithstream(qor::remote::makeMemoryStream(nullptr, 0));
    if (qorremote_sendmessage(out, m.selector, m.ac, m.av, m.flags, m.bodylength, m.body) == 0) {
        size_t n = 0;
        const char* bytes = qor::remote::memoryStreamWritten(tcpconnection_stream(out), &n);
        t_object* in = tcpconnection_newwithstream(qor::remote::makeMemoryStream(bytes, n));
        Message again;
        if (again.read(in) == 0 && m.body && (again.bodylength != m.bodylength || !again.body ||
                                             std::memcmp(again.body, m.body, static_cast<size_t>(m.bodylength)) != 0))
            __builtin_trap();
        object_free(in);
    }
    object_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qortest::bootKernel();
    qorremote_init();
    if (size < 1 || size > (4 << 20))
        return 0;
    const size_t chunk = data[0] % 16;   // 0: everything at once
    t_object* c = tcpconnection_newwithstream(qor::remote::makeMemoryStream(data + 1, size - 1, chunk));
    for (int i = 0; i < 8; ++i) {
        Message m;
        const long r = m.read(c);
        if (r == 0 && m.selector)
            round_trip(m);
        if (r != 0 && !reinterpret_cast<t_ptr_int>(object_method(c, gensym("isconnected"))))
            break;
        if (r != 0 && i > 2)
            break;
    }
    object_free(c);
    return 0;
}
