// Helpers for the message-text tests: atom makers, a readable form of atom
// lists, a receiver object that records the messages it gets, temporary
// files and exact-size text buffers (so that a read past the end is caught by
// the address sanitizer).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "atom_makers.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace msgtext {

using qortest::F;
using qortest::L;
using qortest::S;

inline t_atom Semi()
{
    t_atom a;
    a.a_type = A_SEMI;
    a.a_w.w_long = 0;
    return a;
}
inline t_atom Comma()
{
    t_atom a;
    a.a_type = A_COMMA;
    a.a_w.w_long = 0;
    return a;
}
inline t_atom Dollar(t_atom_long n)
{
    t_atom a;
    a.a_type = A_DOLLAR;
    a.a_w.w_long = n;
    return a;
}
inline t_atom DollSym(const char* s)
{
    t_atom a;
    a.a_type = A_DOLLSYM;
    a.a_w.w_sym = gensym(s);
    return a;
}

// "long:12", "float:2.5", "sym:foo", "semi", "comma", "dollar:1", "dollsym:1-foo".
inline std::string describe(const t_atom& a)
{
    char buf[64];
    switch (a.a_type) {
    case A_LONG:
        std::snprintf(buf, sizeof buf, "long:%lld", static_cast<long long>(a.a_w.w_long));
        return buf;
    case A_FLOAT:
        std::snprintf(buf, sizeof buf, "float:%.17g", a.a_w.w_float);
        return buf;
    case A_SYM:
        return std::string("sym:") + (a.a_w.w_sym ? a.a_w.w_sym->s_name : "(null)");
    case A_SEMI:
        return "semi";
    case A_COMMA:
        return "comma";
    case A_DOLLAR:
        std::snprintf(buf, sizeof buf, "dollar:%lld", static_cast<long long>(a.a_w.w_long));
        return buf;
    case A_DOLLSYM:
        return std::string("dollsym:") + (a.a_w.w_sym ? a.a_w.w_sym->s_name : "(null)");
    case A_OBJ:
        return "obj";
    case A_NOTHING:
        return "nothing";
    default:
        std::snprintf(buf, sizeof buf, "type%d", a.a_type);
        return buf;
    }
}

inline std::vector<std::string> describe(const t_atom* atoms, long n)
{
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i)
        out.push_back(describe(atoms[i]));
    return out;
}

inline std::vector<std::string> describe(const std::vector<t_atom>& atoms)
{
    return describe(atoms.data(), static_cast<long>(atoms.size()));
}

// Every atom of a buffer, in order.
inline std::vector<t_atom> atoms_of(void* b)
{
    std::vector<t_atom> out;
    long p1 = 0, p2 = 0;
    t_atom a;
    while (binbuf_getatom(b, &p1, &p2, &a) == 0)
        out.push_back(a);
    return out;
}

// The text form of a buffer as a string.
inline std::string text_of(void* b)
{
    t_handle h = sysmem_newhandle(0);
    t_ptr_int size = 0;
    std::string out;
    if (binbuf_totext(b, h, &size) == 0)
        out.assign(*h ? *h : "", static_cast<size_t>(size));
    sysmem_freehandle(h);
    return out;
}

// A buffer holding the atoms read from the text.
inline t_binbuf* from_text(const std::string& text)
{
    t_binbuf* b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(text.size()));
    if (!text.empty())
        std::copy(text.begin(), text.end(), *h);
    binbuf_text(b, h, static_cast<t_ptr_int>(text.size()));
    sysmem_freehandle(h);
    return b;
}

// One message received by a recorder.
struct Received {
    std::string selector;
    std::vector<std::string> atoms;
};

struct t_recorder {
    t_object ob;
    std::vector<Received>* log;
};

inline void* recorder_any(t_recorder* x, t_symbol* s, long ac, t_atom* av)
{
    x->log->push_back({s ? s->s_name : "", describe(av, ac)});
    return x;
}

inline void recorder_free(t_recorder* x)
{
    delete x->log;
}

inline t_class* recorder_class()
{
    static t_class* c = [] {
        t_class* k = class_new("message_text_recorder", nullptr, as_method(recorder_free), sizeof(t_recorder),
                               nullptr, 0);
        for (const char* sel : {"int", "float", "list", "anything", "bar", "set"})
            class_addmethod(k, as_method(recorder_any), sel, A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_recorder* make_recorder()
{
    auto* x = static_cast<t_recorder*>(object_alloc(recorder_class()));
    x->log = new std::vector<Received>;
    return x;
}

// A unique name per call, for symbols bound in tests and for files.
inline std::string unique(const char* stem)
{
    static std::atomic<int> n{0};
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

// A temporary folder removed with its files at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() : path(std::filesystem::temp_directory_path() / unique("qor_msgtext"))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const char* name) const { return (path / name).string(); }
};

inline std::vector<unsigned char> read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The text's bytes in a heap block of exactly that size (no terminator).
struct ExactText {
    std::vector<char> bytes;
    explicit ExactText(const std::string& s) : bytes(s.begin(), s.end()) { bytes.shrink_to_fit(); }
    char* data() { return bytes.empty() ? nullptr : bytes.data(); }
    t_int64 size() const { return static_cast<t_int64>(bytes.size()); }
};

}  // namespace msgtext
