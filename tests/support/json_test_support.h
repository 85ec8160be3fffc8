// Helpers for the JSON tests: parse and write through the kernel's reader and
// writer, and compare containers (a symbol and a string with the same text
// count as equal, since the writer writes both as JSON strings).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor/qor.h"

namespace jsontest {

// Keeps the outcome of a JSON parse, renders dictionaries and atoms back to text, and compares
// atoms and the containers inside them. parseInto fills a ParseResult whose destructor frees the
// parsed object, so pointers taken through object(), dict() or array() are borrowed and end with
// the result. dictsEqual and atomsEqual call each other to descend into nested containers, where
// order counts.
struct Parsed {
    // Starts as a failure, so a result that was never parsed frees nothing.
    t_errorcode err = -1;
    t_atom atom{};
    std::string error;   // errorstring text
    t_object* object() const { return atom.a_type == A_OBJ ? atom.a_w.w_obj : nullptr; }
    t_dictionary* dict() const { return atomisdictionary(const_cast<t_atom*>(&atom)) ? reinterpret_cast<t_dictionary*>(atom.a_w.w_obj) : nullptr; }
    t_atomarray* array() const { return atomisatomarray(const_cast<t_atom*>(&atom)) ? reinterpret_cast<t_atomarray*>(atom.a_w.w_obj) : nullptr; }
};

// Owns what a parse returned.
struct ParseResult : Parsed {
    ParseResult() = default;
    // A copy would hold the same object and free it a second time.
    ParseResult(const ParseResult&) = delete;
    ~ParseResult()
    {
        if (err == 0 && object())
            object_free(object());
    }
};

// Expects a fresh result: a second parse into the same one overwrites the atom without freeing the
// object it held.
inline void parseInto(ParseResult& r, const std::string& text)
{
    t_jsonreader* reader = jsonreader_new();
    r.err = jsonreader_parse_len(reader, text.data(), static_cast<t_atom_long>(text.size()), &r.atom);
    char buf[512] = {};
    // The reader is asked for its message, so this has to come before it is freed.
    jsonreader_errorstring(reader, text.c_str(), buf);
    r.error = buf;
    object_free(reader);
}

inline std::string writeDict(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // Copied while the writer still exists; a null handle gives an empty string.
    std::string out = h ? std::string(*h) : std::string();
    object_free(w);
    return out;
}

inline std::string writeAtom(t_atom* a)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writeatom(w, a);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string out = h ? std::string(*h) : std::string();
    object_free(w);
    return out;
}

inline const char* textOf(const t_atom* a)
{
    if (a->a_type == A_SYM)
        return a->a_w.w_sym->s_name;
    if (atomisstring(const_cast<t_atom*>(a)))
        return string_getptr(reinterpret_cast<t_string*>(a->a_w.w_obj));
    return nullptr;
}

// Equal values; exact also tells a symbol from a string of the same text and
// compares floats bit for bit.
bool atomsEqual(const t_atom* a, const t_atom* b, bool exact = false);

inline bool dictsEqual(t_dictionary* a, t_dictionary* b, bool exact = false)
{
    if (dictionary_getentrycount(a) != dictionary_getentrycount(b))
        return false;
    t_llelem* x = a->d_linklist->l_head;
    t_llelem* y = b->d_linklist->l_head;
    // Pairs entries by position, so {a:1, b:2} and {b:2, a:1} already differ at the first pair.
    for (; x && y; x = x->next, y = y->next) {
        auto* ea = static_cast<t_dictionary_entry*>(x->thing);
        auto* eb = static_cast<t_dictionary_entry*>(y->thing);
        if (ea->de_key != eb->de_key || !atomsEqual(&ea->de_value, &eb->de_value, exact))
            return false;
    }
    return !x && !y;
}

inline bool atomsEqual(const t_atom* a, const t_atom* b, bool exact)
{
    if (exact && a->a_type != b->a_type)
        return false;
    const char* ta = textOf(a);
    const char* tb = textOf(b);
    // Once one side is text the other must be too: the symbol "1" never equals the long 1.
    if (ta || tb)
        return ta && tb && std::strcmp(ta, tb) == 0;
    if (a->a_type != b->a_type)
        return false;
    switch (a->a_type) {
    case A_LONG:
    case A_DOLLAR: return a->a_w.w_long == b->a_w.w_long;
    case A_FLOAT:
        // Bit comparison separates 0.0 from -0.0 and accepts two NaNs with the same bits; == does
        // the opposite in both cases.
        return exact ? std::memcmp(&a->a_w.w_float, &b->a_w.w_float, sizeof a->a_w.w_float) == 0
                     : a->a_w.w_float == b->a_w.w_float;
    case A_DOLLSYM: return a->a_w.w_sym == b->a_w.w_sym;
    case A_OBJ: {
        t_atom* ma = const_cast<t_atom*>(a);
        t_atom* mb = const_cast<t_atom*>(b);
        if (atomisdictionary(ma) && atomisdictionary(mb))
            return dictsEqual(reinterpret_cast<t_dictionary*>(a->a_w.w_obj), reinterpret_cast<t_dictionary*>(b->a_w.w_obj),
                              exact);
        if (atomisatomarray(ma) && atomisatomarray(mb)) {
            auto* xa = reinterpret_cast<t_atomarray*>(a->a_w.w_obj);
            auto* xb = reinterpret_cast<t_atomarray*>(b->a_w.w_obj);
            if (xa->ac != xb->ac)
                return false;
            for (t_atom_long i = 0; i < xa->ac; ++i)
                if (!atomsEqual(&xa->av[i], &xb->av[i], exact))
                    return false;
            return true;
        }
        // Other kinds of object are equal only when they are the same object.
        return a->a_w.w_obj == b->a_w.w_obj;
    }
    default: return !exact || a->a_w.w_long == b->a_w.w_long;
    }
}

}  // namespace jsontest
