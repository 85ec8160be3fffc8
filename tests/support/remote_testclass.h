// A nobox class the remote-object tests drive from a peer: "remotetest_obj"
// with a long attribute "value" and methods that answer a new dictionary
// ("makedict"), a new object of its own class ("makeobj"), the object itself ("self"), the length of the request's body
// ("bodylen") and their first argument ("echo"); a count of live instances.
#pragma once

#include <atomic>

#include "qor/qor.h"
#include "method_cast.h"

namespace qortest {

struct t_remotetest_obj {
    t_object ob;
    t_atom_long value;
};

// A function-local static, so all files that include this header share one count. remotetest_new
// raises it and remotetest_free lowers it.
inline std::atomic<long>& remotetestLive()
{
    static std::atomic<long> n{0};
    return n;
}

// Declared early because remotetest_makeobj and remotetestClass use it, while its body needs
// remotetestClass.
inline void* remotetest_new(t_symbol*, long, t_atom*);
inline void remotetest_free(t_remotetest_obj*)
{
    --remotetestLive();
}
// The answer goes out through rv, as in all these methods; the return value is only the error
// code. The dictionary is new at each call, and this class keeps no reference to it.
inline t_errorcode remotetest_makedict(t_remotetest_obj* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("answer"), 42);
    dictionary_appendsym(d, gensym("text"), gensym("hi there"));
    dictionary_appendlong(d, gensym("value"), x->value);
    atom_setobj(rv, d);
    return 0;
}
inline t_errorcode remotetest_self(t_remotetest_obj* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    atom_setobj(rv, x);
    return 0;
}
inline t_errorcode remotetest_bodylen(t_remotetest_obj*, t_symbol*, long, t_atom*, t_atom* rv)
{
    // For a body of "abc", n is 3 and body[3] must be the terminating zero; a missing terminator
    // counts as an error, like a failed qorserver_getcontent. A null body passes and answers the
    // length reported.
    long n = 0;
    char* body = nullptr;
    if (qorserver_getcontent(&n, &body) != 0 || (body && body[n] != 0))
        return -1;
    atom_setlong(rv, n);
    return 0;
}
inline t_errorcode remotetest_echo(t_remotetest_obj*, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    // Only the first argument comes back. Without arguments rv is left as the caller set it.
    if (ac > 0)
        *rv = *av;
    return 0;
}
inline t_errorcode remotetest_makeobj(t_remotetest_obj*, t_symbol*, long, t_atom*, t_atom* rv)
{
    // Called without arguments, so the new object has value 0 and adds one to the live count.
    // Nothing here frees it.
    atom_setobj(rv, remotetest_new(nullptr, 0, nullptr));
    return 0;
}
inline t_errorcode remotetest_live(t_remotetest_obj*, t_symbol*, long, t_atom*, t_atom* rv)
{
    atom_setlong(rv, remotetestLive().load());
    return 0;
}

inline t_class* remotetestClass()
{
    static t_class* c = [] {
        auto m = [](auto f) { return as_method(f); };
        t_class* k = class_new("remotetest_obj", m(remotetest_new), m(remotetest_free), sizeof(t_remotetest_obj),
                               nullptr, A_GIMME, 0);
        // A_GIMMEBACK is what gives these methods the extra rv argument; their signatures must
        // keep to it.
        class_addmethod(k, m(remotetest_makedict), "makedict", A_GIMMEBACK, 0);
        class_addmethod(k, m(remotetest_self), "self", A_GIMMEBACK, 0);
        class_addmethod(k, m(remotetest_bodylen), "bodylen", A_GIMMEBACK, 0);
        class_addmethod(k, m(remotetest_echo), "echo", A_GIMMEBACK, 0);
        class_addmethod(k, m(remotetest_live), "live", A_GIMMEBACK, 0);
        class_addmethod(k, m(remotetest_makeobj), "makeobj", A_GIMMEBACK, 0);
        // Reads and writes the field in place by its offset, so the type "long" must fit
        // t_atom_long.
        class_addattr(k, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(t_remotetest_obj, value))));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline void* remotetest_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_remotetest_obj*>(object_alloc(remotetestClass()));
    // A failed allocation is not counted, which keeps the count in step with remotetest_free.
    if (!x)
        return nullptr;
    x->value = ac > 0 ? atom_getlong(av) : 0;
    ++remotetestLive();
    return x;
}

}  // namespace qortest
