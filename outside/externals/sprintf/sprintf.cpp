// The "sprintf" box. The format is parsed once at creation into literal
// pieces and conversions; each conversion is formatted on its own with a
// conversion text rebuilt from the parsed parts and an argument of the type it
// takes, so the user's text never reaches the C library as a format.
#include "sprintf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qor/qor.h"

namespace {

enum class Kind { Text, Integer, Unsigned, Char, Float, Symbol };

struct Piece {
    Kind kind;
    std::string text;   // the literal, or the rebuilt conversion
};

struct t_sprintf_box {
    t_object ob;
    std::vector<Piece>* pieces;
    t_symbol* format;
    char refused;
};

t_class* s_sprintf_class = nullptr;

// Parses `fmt`; false (with a reason) for a format it refuses.
bool parseFormat(const char* fmt, std::vector<Piece>& out, std::string& why)
{
    std::string literal;
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            literal += *p++;
            continue;
        }
        if (p[1] == '%') {
            literal += '%';
            p += 2;
            continue;
        }
        if (!literal.empty()) {
            out.push_back({Kind::Text, literal});
            literal.clear();
        }
        std::string spec = "%";
        ++p;
        while (*p && std::strchr("-+ #0", *p))
            spec += *p++;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 3) {
            spec += *p++;
            ++digits;
        }
        if (*p >= '0' && *p <= '9') {
            why = "width too large";
            return false;
        }
        if (*p == '.') {
            spec += *p++;
            digits = 0;
            while (*p >= '0' && *p <= '9' && digits < 2) {
                spec += *p++;
                ++digits;
            }
            if (*p >= '0' && *p <= '9') {
                why = "precision too large";
                return false;
            }
        }
        if (*p == '*') {
            why = "'*' takes no argument here";
            return false;
        }
        while (*p && std::strchr("hlLqjzt", *p))   // length modifiers: the box picks its own
            ++p;
        char c = *p;
        if (!c) {
            why = "format ends inside a conversion";
            return false;
        }
        ++p;
        switch (c) {
        case 'd': case 'i': out.push_back({Kind::Integer, spec + "lld"}); break;
        case 'u': case 'o': case 'x': case 'X': out.push_back({Kind::Unsigned, spec + "ll" + c}); break;
        case 'c': out.push_back({Kind::Char, spec + "c"}); break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            out.push_back({Kind::Float, spec + c});
            break;
        case 's': out.push_back({Kind::Symbol, spec + "s"}); break;
        case 'n': why = "%n is refused"; return false;
        default: why = std::string("unknown conversion %") + c; return false;
        }
    }
    if (!literal.empty())
        out.push_back({Kind::Text, literal});
    return true;
}

void* sprintf_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_sprintf_box*>(object_alloc(s_sprintf_class));
    if (!x)
        return nullptr;
    x->pieces = new std::vector<Piece>;
    x->format = (argc > 0 && argv[0].a_type == A_SYM) ? argv[0].a_w.w_sym : gensym("");
    x->refused = 0;
    std::string why;
    if (!parseFormat(x->format->s_name, *x->pieces, why)) {
        object_error(&x->ob, "format \"%s\" refused: %s", x->format->s_name, why.c_str());
        x->pieces->clear();
        x->refused = 1;
    }
    return x;
}

void sprintf_free(t_sprintf_box* x)
{
    delete x->pieces;
    x->pieces = nullptr;
}

// "getargs": one atom per conversion, typed by what it takes; the list is the
// caller's (freed with sysmem_freeptr). A refused format reports none.
void sprintf_getargs(t_sprintf_box* x, long* count, t_atom** atoms)
{
    if (!count || !atoms)
        return;
    *count = 0;
    *atoms = nullptr;
    long n = 0;
    for (const Piece& p : *x->pieces)
        n += p.kind != Kind::Text;
    if (!n)
        return;
    *atoms = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<long>(sizeof(t_atom)) * n));
    if (!*atoms)
        return;
    long i = 0;
    for (const Piece& p : *x->pieces) {
        switch (p.kind) {
        case Kind::Text: continue;
        case Kind::Float: atom_setfloat(&(*atoms)[i], 0); break;
        case Kind::Symbol: atom_setsym(&(*atoms)[i], gensym("")); break;
        default: atom_setlong(&(*atoms)[i], 0); break;
        }
        ++i;
    }
    *count = n;
}

// "eval": formats into `buf` (4096 bytes) with the atoms in order; a missing
// atom formats as zero or the empty text, any atom is read as the type its
// conversion takes.
void sprintf_eval(t_sprintf_box* x, char* buf, long count, t_atom* atoms)
{
    if (!buf)
        return;
    const size_t size = 4096;
    size_t used = 0;
    buf[0] = 0;
    long next = 0;
    char piece[512];
    for (const Piece& p : *x->pieces) {
        const t_atom* a = (p.kind != Kind::Text && atoms && next < count) ? &atoms[next] : nullptr;
        if (p.kind != Kind::Text)
            ++next;
        switch (p.kind) {
        case Kind::Text: std::snprintf(piece, sizeof piece, "%s", p.text.c_str()); break;
        case Kind::Integer:
            std::snprintf(piece, sizeof piece, p.text.c_str(), static_cast<long long>(a ? atom_getlong(a) : 0));
            break;
        case Kind::Unsigned:
            std::snprintf(piece, sizeof piece, p.text.c_str(),
                          static_cast<unsigned long long>(a ? atom_getlong(a) : 0));
            break;
        case Kind::Char: std::snprintf(piece, sizeof piece, p.text.c_str(), static_cast<int>(a ? atom_getlong(a) : 0)); break;
        case Kind::Float: std::snprintf(piece, sizeof piece, p.text.c_str(), a ? atom_getfloat(a) : 0.0); break;
        case Kind::Symbol: {
            t_symbol* s = a ? atom_getsym(a) : nullptr;
            std::snprintf(piece, sizeof piece, p.text.c_str(), s ? s->s_name : "");
            break;
        }
        }
        size_t n = std::strlen(piece);
        if (used + n >= size)
            n = size - 1 - used;
        std::memcpy(buf + used, piece, n);
        used += n;
        buf[used] = 0;
        if (used >= size - 1)
            break;
    }
}

// A function as the generic method type; the cast goes through a plain
// function pointer so that the compiler takes the change of prototype as meant.
template <typename F>
method as_method(F* f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

}   // namespace

QOR_BEGIN_C

void sprintf_class_init(void)
{
    if (s_sprintf_class)
        return;
    t_class* c = class_new("sprintf", as_method(sprintf_new), as_method(sprintf_free),
                           static_cast<long>(sizeof(t_sprintf_box)), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(sprintf_getargs), "getargs", A_CANT, 0);
    class_addmethod(c, as_method(sprintf_eval), "eval", A_CANT, 0);
    class_register(gensym("box"), c);
    s_sprintf_class = c;
}

QOR_END_C
