// Message text and binary message data from arbitrary bytes: the lexer under
// both readers and every flag, text into buffers and atom blocks and back to
// text, evaluation against a receiver that takes every message, the binary
// reader from a memory block, and the encoding checks and Mac Roman
// conversion. Nothing may crash or read outside the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

struct t_sink {
    t_object ob;
    long count;
};

void* sink_any(void* x, t_symbol*, long, t_atom*)
{
    ++static_cast<t_sink*>(x)->count;
    return nullptr;
}

template <typename F>
method as_method(F* fn)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

t_sink* sink()
{
    static t_sink* s = [] {
        t_class* c = class_new("message_text_fuzz_sink", nullptr, nullptr, sizeof(t_sink), nullptr, 0);
        for (const char* sel : {"int", "float", "list", "anything"})
            class_addmethod(c, as_method(sink_any), sel, A_GIMME, 0);
        class_register(gensym("nobox"), c);
        return static_cast<t_sink*>(object_alloc(c));
    }();
    return s;
}

void lex_all(const std::vector<char>& text, long flags, bool old)
{
    static std::vector<char> token(LEX_TOKEN_MAX);
    char* p = text.empty() ? nullptr : const_cast<char*>(text.data());
    t_int64 pos = 0;
    t_atom a;
    for (int guard = 0; guard < 100000; ++guard) {
        short r = old ? readatom_old(token.data(), &p, &pos, static_cast<t_int64>(text.size()), &a)
                      : readatom_new_flags(token.data(), &p, &pos, static_cast<t_int64>(text.size()), &a, flags);
        if (!r)
            break;
    }
}

// Evaluation sends every message to the sink; a semicolon would make the next
// atom name a receiver by symbol, which may be bound to anything in the
// process, so such input is not evaluated.
bool has_semicolon(void* b)
{
    long p1 = 0, p2 = 0;
    t_atom a;
    while (binbuf_getatom(b, &p1, &p2, &a) == 0)
        if (a.a_type == A_SEMI)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    if (size > (1 << 20))
        return 0;
    // An exact-size copy: reading one byte too far is caught by the sanitizer.
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    text.shrink_to_fit();

    for (long flags = 0; flags < 4; ++flags)
        lex_all(text, flags, false);
    lex_all(text, 0, true);

    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(size));
    if (!h)
        return 0;
    if (size)
        std::memcpy(*h, data, size);

    t_binbuf* b = binbuf_new();
    binbuf_text(b, h, static_cast<t_ptr_int>(size));
    t_handle out = sysmem_newhandle(0);
    t_ptr_int outsize = 0;
    if (binbuf_totext(b, out, &outsize) == 0) {
        t_binbuf* again = binbuf_new();
        binbuf_text(again, out, outsize);
        object_free(again);
    }
    t_atom args[3];
    atom_setlong(&args[0], 1);
    atom_setsym(&args[1], gensym("arg"));
    atom_setfloat(&args[2], 0.5);
    if (!has_semicolon(b))
        binbuf_eval(b, 3, args, sink());
    binbuf_addtext(b, h, static_cast<t_ptr_int>(size));

    t_atombuf* block = nullptr;
    atombuf_text_flags(&block, text.empty() ? "" : text.data(), static_cast<t_ptr_int>(text.size()), 3);
    atombuf_totext(block, out, &outsize);
    atombuf_eval(block, 3, args, sink());   // read with flags 3: no separators
    atombuf_free(block);

    // Binary data read into a buffer, written as text and evaluated.
    binbuf_newread(b, "fuzz", h, static_cast<long>(size));
    binbuf_totext(b, out, &outsize);
    if (!has_semicolon(b))
        binbuf_make(b, 3, args, sink());

    char ascii = 0;
    charset_isvalidutf8(text.empty() ? "" : text.data(), static_cast<long>(text.size()), &ascii);
    charset_whichencoding(text.empty() ? "" : text.data(), static_cast<long>(text.size()), &ascii);
    long convlen = 0;
    if (char* conv = charset_macromantoutf8(text.data(), static_cast<long>(text.size()), &convlen))
        sysmem_freeptr(conv);

    object_free(b);
    sysmem_freehandle(out);
    sysmem_freehandle(h);
    return 0;
}
