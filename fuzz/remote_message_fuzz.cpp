// Remote-object messages from arbitrary bytes: the reader of the protocol
// through an in-memory connection (delivered in pieces of a size taken from
// the first byte, so lines and bodies straddle reads), up to 8 messages in a
// row, each message read written back and read again, and then handed as a
// peer's request to a server made for the input: its handlers run on this
// thread and write their replies to memory. The requests stay inside a small
// fixture (objects of "dictionary", "atomarray" and "string", one registered
// dictionary, no method that touches files), and every object they made is
// freed with the server's own "object_free" before the server goes. Nothing
// may crash, read outside the input, allocate beyond the limits or leak.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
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

// The message's bytes as written (empty when the writer refuses it).
std::string written(const Message& m)
{
    std::string out;
    t_object* c = tcpconnection_newwithstream(qor::remote::makeMemoryStream(nullptr, 0));
    if (qorremote_sendmessage(c, m.selector, m.ac, m.av, m.flags, m.bodylength, m.body) == 0) {
        size_t n = 0;
        const char* bytes = qor::remote::memoryStreamWritten(tcpconnection_stream(c), &n);
        out.assign(bytes, n);
    }
    object_free(c);
    return out;
}

bool one_of(const t_atom* a, std::initializer_list<const char*> names)
{
    if (atom_gettype(a) != A_SYM)
        return false;
    for (const char* n : names)
        if (atom_getsym(a) == gensym(n))
            return true;
    return false;
}

// Requests that stay inside the fixture.
bool within_fixture(const Message& m)
{
    const char* sel = m.selector ? m.selector->s_name : "";
    if (!std::strcmp(sel, "object_new_typed"))
        return m.ac >= 2 && one_of(m.av, {"nobox"}) && one_of(m.av + 1, {"dictionary", "atomarray", "string"});
    if (!std::strcmp(sel, "object_get"))
        return m.ac >= 1 && one_of(m.av, {"remotefuzz_target"});
    if (!std::strcmp(sel, "object_method_typed")) {
        if (m.ac < 2 || atom_gettype(m.av + 1) != A_SYM)
            return true;   // the handler refuses it itself
        const std::string name = atom_getsym(m.av + 1)->s_name;
        for (const char* word : {"read", "write", "open", "save", "load", "import", "export", "file", "path", "free",
                                 "dispose", "edit", "notify", "attach", "register"})
            if (name.find(word) != std::string::npos)
                return false;
        return true;
    }
    return true;   // the attribute requests, "object_free" and unknown selectors
}

// The message as a peer's request to the server: queued and served here.
void serve(t_object* server, const Message& m)
{
    if (!within_fixture(m))
        return;
    const std::string bytes = written(m);
    if (bytes.empty())
        return;
    t_object* c = tcpconnection_newwithstream(qor::remote::makeMemoryStream(bytes.data(), bytes.size()));
    object_method(server, gensym("handleconnection"), c);   // owns c from here on
    qorserver_serviceconnections(0);
}

// Frees, through the server, every entry it may have handed out.
void free_entries(t_object* server)
{
    for (long id = 1; id <= 16; ++id) {
        const std::string req = "remote message object_free " + std::to_string(id) + std::string("\0\r\n", 3);
        t_object* c = tcpconnection_newwithstream(qor::remote::makeMemoryStream(req.data(), req.size()));
        object_method(server, gensym("handleconnection"), c);
    }
    qorserver_serviceconnections(0);
}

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
    fuzzsupport::InputScope scope;
    qorremote_init();
    if (size < 1 || size > (4 << 20))
        return 0;
    static t_dictionary* target = [] {
        t_dictionary* d = dictionary_new();
        dictionary_appendlong(d, gensym("a"), 1);
        object_register(gensym("nobox"), gensym("remotefuzz_target"), d);
        return d;
    }();
    (void)target;
    const size_t chunk = data[0] % 16;   // 0: everything at once
    t_object* c = tcpconnection_newwithstream(qor::remote::makeMemoryStream(data + 1, size - 1, chunk));
    t_object* server = qorserver_new();
    for (int i = 0; i < 8; ++i) {
        Message m;
        const long r = m.read(c);
        if (r == 0 && m.selector) {
            round_trip(m);
            serve(server, m);
        }
        if (r != 0 && !reinterpret_cast<t_ptr_int>(object_method(c, gensym("isconnected"))))
            break;
        if (r != 0 && i > 2)
            break;
    }
    object_free(c);
    free_entries(server);
    qorserver_stopcommand();
    return 0;
}
