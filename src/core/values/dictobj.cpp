// Named dictionaries and dict text. Registry helpers run inside the registry's
// own locking; the conversions are pure functions of their input and may run on
// any thread. The key parser's silent switch is a plain global set by the dict
// object on the main thread.
#include "core/object/count16.h"
#include "core/values/dictobj_internal.h"
#include "qor/qor_dictobj.h"
#include "core/object/prelude.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qor/qor.h"

namespace {

// Converts dictionaries to flat atom lists and dict text to JSON and on to dictionaries, and also
// names, finds, outputs, walks and validates them. Writing collects atoms recursively into a
// vector before copying them to the caller's block. Reading goes from atoms to text, from text to
// tokens, from tokens to JSON, and through the JSON reader to a dictionary. Both directions share
// one form, "key : value" with nested dictionaries in braces. Output replaces object atoms with
// symbols, so a lone dictionary leaves as its registered name. The flag below mutes only the
// message of a failed key lookup, not its error code.
long s_keyparse_silent = 0;

// Nested dictionaries deeper than this are not followed (a dictionary that
// holds itself would otherwise recurse forever).
constexpr int kMaxDepth = 256;

// The one registry namespace used to register and to look up, so both must go through here. The
// same symbol is also the first atom of an output dictionary.
t_symbol* dictionary_ns()
{
    return QOR_CSYM(dictionary);
}

// Null gives false, so callers can test a lookup result or atom object directly before casting it.
bool is_dictionary(void* o)
{
    return o && object_classname_compare(o, QOR_CSYM(dictionary));
}

// A null or empty selector sends the atoms bare. The count is clamped to 16 bits first, because
// the outlet calls get it as a short.
void send(void* outlet, t_symbol* sel, long argc, t_atom* argv)
{
    if (!outlet)
        return;
    const short ac = qor::clamp_count16(argc);
    if (sel && sel != QOR_CSYM(empty))
        outlet_anything(outlet, sel, ac, argv);
    else
        outlet_atoms(outlet, ac, argv);
}

// ---- dictionary to atoms ------------------------------------------------

bool append_dictionary(t_dictionary* d, std::vector<t_atom>& out, int depth)
{
    // The depth test is what ends the recursion for a dictionary that contains itself. The nested
    // call's answer is ignored, so the outer levels still come out.
    if (!d || depth > kMaxDepth)
        return false;
    long nkeys = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(d, &nkeys, &keys) != QOR_ERR_NONE)
        return false;
    t_atom a;
    for (long k = 0; k < nkeys; ++k) {
        long ac = 0;
        t_atom* av = nullptr;
        // An unreadable or empty value is skipped before its key is pushed, so the list gets no
        // key for it.
        if (dictionary_getatoms_ext(d, keys[k], 1, &ac, &av) != QOR_ERR_NONE || ac < 1 || !av)
            continue;
        atom_setsym(&a, keys[k]);
        out.push_back(a);
        atom_setsym(&a, gensym(":"));
        out.push_back(a);
        if (atomisdictionary(&av[0])) {
            std::vector<t_atom> inner;
            // The nested atoms go to a separate vector so that braces are written only around
            // something. An empty nested dictionary leaves just "a :", which convert later reads
            // as a key without a value and writes as "*".
            append_dictionary(static_cast<t_dictionary*>(atom_getobj(&av[0])), inner, depth + 1);
            if (!inner.empty()) {
                atom_setsym(&a, gensym("{"));
                out.push_back(a);
                out.insert(out.end(), inner.begin(), inner.end());
                atom_setsym(&a, gensym("}"));
                out.push_back(a);
            }
        } else {
            out.insert(out.end(), av, av + ac);
        }
    }
    // The key array came from dictionary_getkeys_ordered and must be given back whatever was
    // appended.
    if (keys)
        dictionary_freekeys(d, nkeys, keys);
    return true;
}

// ---- dict text to JSON --------------------------------------------------

std::vector<std::string> tokenize(const char* text)
{
    // Splits on spaces, with ':', '{' and '}' as tokens of their own even when unspaced: "a:{b:1}"
    // gives a, :, {, b, :, 1, }. Inside quotes these characters and spaces are plain text.
    std::vector<std::string> tokens;
    std::string cur;
    bool quoted = false;
    bool started = false;   // a quoted token may be empty
    auto flush = [&] {
        // Runs of spaces give no tokens, but "" does give one empty token, because the opening
        // quote set started.
        if (started || !cur.empty())
            tokens.push_back(cur);
        cur.clear();
        started = false;
    };
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (quoted) {
            // The closing quote ends the token at once, so "a"b gives two tokens. A backslash does
            // not escape a quote here; it is kept as text.
            if (c == '"') {
                quoted = false;
                flush();
            } else {
                cur += c;
            }
        } else if (c == ':' || c == '{' || c == '}') {
            flush();
            tokens.emplace_back(1, c);
        } else if (c == ' ') {   // only a space separates: other white space stays in the token
            // A quote opens a quoted token only at a token's start, so ab"c keeps its quote as an
            // ordinary character.
            flush();
        } else if (c == '"' && cur.empty()) {
            quoted = true;
            started = true;
        } else {
            cur += c;
        }
    }
    // Stores the last token, including a quoted one whose closing quote never came.
    flush();
    return tokens;
}

void append_escaped(std::string& out, const std::string& s)
{
    // The unsigned type matters: bytes of 0x80 and above would be negative in a signed char and
    // fall under the 0x20 test. As it is, UTF-8 bytes pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

bool all_digits(std::string_view s)
{
    // Empty counts as no number. is_array_number relies on this to reject an exponent without
    // digits, as in "1.5e".
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Writes a number in a form JSON accepts: no leading zeros, digits on both
// sides of the point ("5." -> 5.0, "-.5" -> -0.5).
std::string json_number(std::string_view t)
{
    // Expects text already accepted by one of the number tests; it rearranges and does not
    // validate. "-007.50e-3" becomes sign "-", whole part "7", fraction "50" and tail "e-3", so
    // -7.50e-3.
    std::string out;
    if (!t.empty() && t[0] == '-') {
        out += '-';
        t.remove_prefix(1);
    }
    size_t dot = t.find('.');
    size_t mant_end = t.find_first_of("eE");
    if (mant_end == std::string_view::npos)
        mant_end = t.size();
    // Without a point, dot is npos, the largest size_t, so min picks the end of the mantissa.
    std::string_view ip = t.substr(0, std::min(dot, mant_end));
    // Stops at one character so that "000" becomes "0" and not nothing.
    while (ip.size() > 1 && ip[0] == '0')
        ip.remove_prefix(1);
    out += ip.empty() ? "0" : std::string(ip);
    if (dot != std::string_view::npos && dot < mant_end) {
        std::string_view fp = t.substr(dot + 1, mant_end - dot - 1);
        out += '.';
        out += fp.empty() ? "0" : std::string(fp);
    }
    out += t.substr(mant_end);
    return out;
}

// A single value: digits with at most one point, '-' only leading.
bool is_single_number(std::string_view t)
{
    // A lone "-" keeps its sign and so fails the loop below. No exponent or plus sign is accepted:
    // "1e5" and "+5" stay text as single values.
    if (t.size() >= 2 && t[0] == '-')
        t.remove_prefix(1);
    int dots = 0, digits = 0;
    for (char c : t) {
        if (c == '.')
            ++dots;
        else if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else
            return false;
    }
    return digits > 0 && dots <= 1;
}

// An array element: digits only, or a complete decimal number with a point
// (optional sign and exponent). Anything else stays text.
bool is_array_number(std::string_view t)
{
    // Without a point only bare digits pass, so "-5" is text as an array element although
    // is_single_number takes it.
    if (all_digits(t))
        return true;
    if (t.find('.') == std::string_view::npos)
        return false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    int digits = 0, dots = 0;
    for (; i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.'); ++i)
        (t[i] == '.' ? dots : digits)++;
    if (!digits || dots != 1)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        if (!all_digits(t.substr(i)))
            return false;
        i = t.size();
    }
    // The whole token must have been used up: "1.5x" stops at index 3 of 4 and stays text.
    return i == t.size();
}

std::string array_number(std::string_view t)
{
    // JSON allows no leading plus, and json_number handles only the minus.
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    return json_number(t);
}

// Converts tokens [begin, end) into a JSON object text; empty when they hold
// no key-and-colon pair.
std::string convert(const std::vector<std::string>& tok, size_t begin, size_t end, int depth)
{
    // Two tokens are the least that can hold a key and its colon. An empty answer is the signal
    // for "no dictionary here", which the callers replace with text of their own.
    if (depth > kMaxDepth || end - begin < 2)
        return {};
    // Every ':' at depth 0 marks a pair whose key is the token before it, so in
    // "a : : b" the first colon is the key of the second pair.
    std::vector<size_t> keys;   // index of each pair's key token
    long level = 0;
    // Starts one past begin because a colon there would have no key before it. It also steps over
    // the opening brace of a nested range, so the pairs inside that brace are at level 0.
    for (size_t i = begin + 1; i < end; ++i) {
        const std::string& t = tok[i];
        if (t == "{")
            ++level;
        else if (t == "}")
            --level;
        else if (t == ":" && level == 0)
            keys.push_back(i - 1);
    }
    if (keys.empty())
        return {};

    std::string out = "{\n";
    out.reserve(2048);
    for (size_t p = 0; p < keys.size(); ++p) {
        // The value starts after the key and its colon and runs to the next key. For "a : 1 b : x
        // y" the keys are tokens 0 and 3, so the values are [2, 3) and [5, 7).
        const size_t vbegin = keys[p] + 2;
        const size_t vend = p + 1 < keys.size() ? keys[p + 1] : end;
        out += "\t\"";
        append_escaped(out, tok[keys[p]]);
        out += "\" : ";
        // In "a : : b" the first pair has vbegin 2 and vend 1, so the comparison keeps the
        // unsigned subtraction from wrapping. A missing value is written as "*", which
        // dictobj_validate accepts as a match for anything.
        const size_t n = vend > vbegin ? vend - vbegin : 0;
        if (n == 0) {
            out += "\"*\",\n";
            continue;
        }
        if (n == 1) {
            const std::string& t = tok[vbegin];
            if (is_single_number(t)) {
                out += json_number(t);
            } else {
                out += '"';
                append_escaped(out, t);
                out += '"';
            }
            out += ",\n";
            continue;
        }
        // Counts the brace groups at the value's top level. Only one group reaching from the first
        // token to the last is a nested dictionary; two groups side by side are written as array
        // elements.
        int opens = 0;
        long d = 0;
        for (size_t i = vbegin; i < vend; ++i) {
            if (tok[i] == "{") {
                if (d == 0)
                    ++opens;
                ++d;
            } else if (tok[i] == "}") {
                --d;
            }
        }
        if (opens == 1 && tok[vbegin] == "{" && tok[vend - 1] == "}") {
            // The range keeps its braces, and may end with the closing braces of outer levels too.
            // The recursive call skips the first and drops the others.
            std::string inner = convert(tok, vbegin, vend, depth + 1);
            if (inner.empty())
                out += " \"(dictionary)\",\n";
            else
                out += inner + ", ";
            continue;
        }
        // Closing braces at the end belong to the enclosing dictionary. In "{ a : 1 }" the value
        // range is "1" and "}", which must come out as the single value 1.
        size_t last = vend;
        while (last > vbegin && tok[last - 1] == "}")
            --last;
        const size_t count = last - vbegin;
        if (count == 0) {
            out += "\"*\",\n";
            continue;
        }
        // Counted after the braces were dropped, so a single value at the end of a nested
        // dictionary gets no brackets.
        if (count >= 2)
            out += "[ ";
        for (size_t i = vbegin; i < last; ++i) {
            if (is_array_number(tok[i])) {
                out += "\t" + array_number(tok[i]) + ", ";
            } else {
                out += "\t\"";
                append_escaped(out, tok[i]);
                out += "\", ";
            }
        }
        // Removes the ", " after the last element; count is at least 1 here, so there is one.
        out.resize(out.size() - 2);
        out += count >= 2 ? " ],\n" : " ,\n";
    }
    // Cuts the last pair's separator, since JSON allows no trailing comma. Each branch above must
    // therefore end in exactly two separator characters, ",\n" or ", ".
    out.resize(out.size() - 2);
    out += "\n}\n";
    return out;
}

}  // namespace

QOR_BEGIN_C

// ---- registry helpers ---------------------------------------------------

t_dictionary* dictobj_register(t_dictionary* d, t_symbol** name)
{
    if (!d || !name)
        return nullptr;
    // A null or empty name gets a unique one, written back through the pointer so that the caller
    // learns it.
    if (!*name || *name == QOR_CSYM(empty))
        *name = symbol_unique();
    return static_cast<t_dictionary*>(object_register(dictionary_ns(), *name, d));
}

t_errorcode dictobj_unregister(t_dictionary* d)
{
    if (!d)
        return QOR_ERR_GENERIC;
    return object_unregister(d);
}

t_dictionary* dictobj_findregistered_retain(t_symbol* name)
{
    if (!name)
        return nullptr;
    // The caller gets a reference of its own and must balance it with dictobj_release.
    void* d = object_findregistered(dictionary_ns(), name);
    if (!d)
        return nullptr;
    object_retain(d);
    return static_cast<t_dictionary*>(d);
}

t_dictionary* dictobj_findregistered_clone(t_symbol* name)
{
    // The reference keeps the original alive while it is copied and is dropped afterwards. The
    // caller owns the copy, which is not registered here.
    t_dictionary* d = dictobj_findregistered_retain(name);
    if (!d)
        return nullptr;
    auto* copy = static_cast<t_dictionary*>(object_clone(d));
    object_release(d);
    return copy;
}

t_errorcode dictobj_release(t_dictionary* d)
{
    object_release(d);
    return QOR_ERR_NONE;
}

t_symbol* dictobj_namefromptr(t_dictionary* d)
{
    if (!d)
        return nullptr;
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    // An unregistered dictionary gives null. Callers use that to tell a named dictionary from an
    // unnamed one.
    if (object_findregisteredbyptr(&ns, &name, d) != QOR_ERR_NONE)
        return nullptr;
    return name;
}

// ---- sending atoms ------------------------------------------------------

long dictobj_atom_safety(t_atom* a)
{
    // Rewrites an object atom in place as a symbol and returns 1; other atoms stay as they are and
    // return 0. A registered dictionary named foo becomes "(dictionary:foo)".
    if (!a || atom_gettype(a) != A_OBJ)
        return 0;
    void* o = atom_getobj(a);
    t_symbol* s = nullptr;
    if (!o) {
        s = gensym("<other-object>");
    } else if (is_dictionary(o)) {
        if (t_symbol* name = dictobj_namefromptr(static_cast<t_dictionary*>(o))) {
            char buf[256];
            std::snprintf(buf, sizeof buf, "(dictionary:%s)", name->s_name);
            s = gensym(buf);
        } else {
            s = gensym("<dictionary-object>");
        }
    } else if (object_classname_compare(o, QOR_CSYM(atomarray))) {
        s = gensym("<atomarray-object>");
    } else if (object_classname_compare(o, QOR_CSYM(string))) {
        s = gensym("<string-object>");
    } else {
        s = gensym("<other-object>");
    }
    atom_setsym(a, s);
    return 1;
}

void dictobj_outlet_anything(void* outlet, t_symbol* sel, long argc, t_atom* argv)
{
    if (argc < 0 || (argc > 0 && !argv))
        return;
    if (argc == 1 && atomisdictionary(argv)) {
        auto* d = static_cast<t_dictionary*>(atom_getobj(argv));
        // Held across the send, because whatever receives the message may drop the other
        // references before the call returns.
        object_retain(d);
        t_symbol* name = dictobj_namefromptr(d);
        // A dictionary without a name gets a unique one here, since only the name is sent. It
        // stays registered after the send.
        if (!name)
            dictobj_register(d, &name);
        t_atom out[2];
        atom_setsym(&out[0], dictionary_ns());
        atom_setsym(&out[1], name);
        send(outlet, sel, 2, out);
        object_release(d);
        return;
    }
    // Lists without objects, the empty list included, go out directly and need no copy.
    bool any_object = false;
    for (long i = 0; i < argc && !any_object; ++i)
        any_object = atom_gettype(&argv[i]) == A_OBJ;
    if (!any_object) {
        send(outlet, sel, argc, argv);
        return;
    }
    // The replacement works on a copy so that the caller's atoms keep their objects.
    std::vector<t_atom> copy(argv, argv + argc);
    for (t_atom& a : copy)
        dictobj_atom_safety(&a);
    send(outlet, sel, argc, copy.data());
}

void dictobj_outlet_atoms(void* outlet, long argc, t_atom* argv)
{
    dictobj_outlet_anything(outlet, nullptr, argc, argv);
}

// ---- key paths ----------------------------------------------------------

void dictobj_key_parse_setsilent(long silent)
{
    s_keyparse_silent = silent;
}

t_errorcode dictobj_key_parse(t_object* x, t_dictionary* d, t_atom* akey, long create, t_dictionary** targetdict,
                              t_symbol** targetkey, long* index)
{
    // Walks all parts but the last as nested dictionaries. "a::b::c[2]" gives the dictionary at a,
    // then b, with key "c" and index 2. The outputs are written only on success. The index pointer
    // is optional; without it a bracket stays part of the key.
    if (!d || !akey || !targetdict || !targetkey)
        return QOR_ERR_GENERIC;
    std::string key;
    // An integer names the entry with its decimal text, so 12 and the symbol "12" reach the same
    // key. Other atom types are refused.
    if (atom_gettype(akey) == A_SYM && atom_getsym(akey)) {
        key = atom_getsym(akey)->s_name;
    } else if (atom_gettype(akey) == A_LONG) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(atom_getlong(akey)));
        key = buf;
    } else {
        return QOR_ERR_GENERIC;
    }

    // Neither the integer text nor the key path is cut to a fixed length:
    // a cut would make different keys name the same entry.
    std::vector<std::string> parts;
    // A key without "::" gives one part, and the walk below then does nothing. The part after the
    // last separator is always pushed, even when empty, so parts.back() is valid.
    for (size_t from = 0;;) {
        const size_t at = key.find("::", from);
        if (at == std::string::npos) {
            parts.push_back(key.substr(from));
            break;
        }
        parts.push_back(key.substr(from, at - from));
        from = at + 2;
    }

    t_dictionary* cur = d;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        t_symbol* part = gensym(parts[i].c_str());
        t_object* sub = nullptr;
        // The class is checked as well as the error code, because the pointer is about to be cast
        // and walked into.
        if (dictionary_getdictionary(cur, part, &sub) == QOR_ERR_NONE && is_dictionary(sub)) {
            cur = reinterpret_cast<t_dictionary*>(sub);
            continue;
        }
        if (!create) {
            if (!s_keyparse_silent)
                object_error(x, "no dictionary named %s, cannot access values", part->s_name);
            return QOR_ERR_GENERIC;
        }
        t_dictionary* made = dictionary_new();
        if (!made)
            return QOR_ERR_GENERIC;
        // Whatever is stored under this part and is not a dictionary is removed to make way for
        // the new level. Levels created before a later failure stay in place.
        dictionary_deleteentry(cur, part);
        if (dictionary_appenddictionary(cur, part, reinterpret_cast<t_object*>(made)) != QOR_ERR_NONE) {
            // The append failed, so the new dictionary is still ours to free.
            object_free(made);
            return QOR_ERR_GENERIC;
        }
        cur = made;
    }

    std::string last = parts.back();
    if (index && last.size() >= 2 && last.back() == ']') {
        // The search starts before the final ']' and takes the last '[' in the part.
        const size_t open = last.rfind('[', last.size() - 2);
        if (open != std::string::npos) {
            const char* digits = last.c_str() + open + 1;
            char* stop = nullptr;
            const long v = std::strtol(digits, &stop, 0);   // as "%i": octal and hex prefixes too
            // With no number, as in "c[]" or "c[x]", the index keeps what the caller put there, so
            // it should be set beforehand. The bracket is cut from the key either way.
            if (stop != digits)
                *index = v;
            last.resize(open);
        }
    }
    *targetdict = cur;
    *targetkey = gensym(last.c_str());
    return QOR_ERR_NONE;
}

// ---- validation ---------------------------------------------------------

long dictobj_validate(t_object* templ, t_object* d)
{
    // The template decides: each of its keys must be in d, while further keys in d are ignored. A
    // template without keys therefore matches any dictionary.
    if (!is_dictionary(templ) || !is_dictionary(d))
        return 0;
    auto* t = reinterpret_cast<t_dictionary*>(templ);
    auto* v = reinterpret_cast<t_dictionary*>(d);
    long nkeys = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(t, &nkeys, &keys) != QOR_ERR_NONE)
        return 0;
    long ok = 1;
    for (long k = 0; k < nkeys && ok; ++k) {
        long vc = 0, tc = 0;
        t_atom* vv = nullptr;
        t_atom* tv = nullptr;
        if (dictionary_getatoms_ext(v, keys[k], 1, &vc, &vv) != QOR_ERR_NONE || vc < 1 || !vv) {
            ok = 0;
            // Leaves the loop instead of returning, so that the key array below is still freed.
            break;
        }
        if (dictionary_getatoms_ext(t, keys[k], 1, &tc, &tv) != QOR_ERR_NONE || tc < 1 || !tv)
            continue;
        // Symbols are unique per text, so comparing pointers is enough. "*" only asks that the key
        // exists with some value.
        if (atom_gettype(&tv[0]) == A_SYM && atom_getsym(&tv[0]) == gensym("*"))
            continue;
        // Further atoms after the template's are allowed: template "1 2" accepts "1 2 3" but not
        // "1".
        if (vc < tc) {
            ok = 0;
            break;
        }
        for (long i = 0; i < tc && ok; ++i) {
            const auto type = atom_gettype(&tv[i]);
            // Types must agree before values are compared, so integer 1 does not match float 1.0.
            // Objects match only by identity, so two nested dictionaries with equal contents
            // differ.
            if (atom_gettype(&vv[i]) != type) {
                ok = 0;
            } else if (type == A_LONG) {
                ok = atom_getlong(&tv[i]) == atom_getlong(&vv[i]);
            } else if (type == A_FLOAT) {
                ok = atom_getfloat(&tv[i]) == atom_getfloat(&vv[i]);
            } else if (type == A_SYM) {
                ok = atom_getsym(&tv[i]) == atom_getsym(&vv[i]);
            } else if (type == A_OBJ) {
                ok = atom_getobj(&tv[i]) == atom_getobj(&vv[i]);
            }
        }
    }
    if (keys)
        dictionary_freekeys(t, nkeys, keys);
    return ok;
}

// ---- dict text ----------------------------------------------------------

t_errorcode dictobj_dictionarytoatoms(t_dictionary* d, long* argc, t_atom** argv)
{
    if (!d || !argc || !argv)
        return QOR_ERR_GENERIC;
    std::vector<t_atom> out;
    append_dictionary(d, out, 0);
    // A dictionary that yields no atoms is reported as an error, and the caller's count and
    // pointer stay untouched.
    if (out.empty())
        return QOR_ERR_GENERIC;
    const size_t bytes = out.size() * sizeof(t_atom);
    t_atom* dest = nullptr;
    // A non-zero count with a pointer means the caller offers a block to reuse. It must come from
    // sysmem, since its real size, not the count, decides whether it is grown. Otherwise a new
    // block is made, which the caller must free.
    if (*argc && *argv) {
        dest = *argv;
        if (sysmem_ptrsize(dest) < bytes) {
            dest = reinterpret_cast<t_atom*>(sysmem_resizeptr(dest, static_cast<t_ptr_int>(bytes)));
            if (!dest)
                return QOR_ERR_GENERIC;
        }
    } else {
        dest = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(bytes)));
        if (!dest)
            return QOR_ERR_GENERIC;
    }
    // Atoms are copied as they are; objects inside them get no extra reference here.
    std::memcpy(dest, out.data(), bytes);
    *argc = static_cast<long>(out.size());
    *argv = dest;
    return QOR_ERR_NONE;
}

t_errorcode dictobj_jsonfromstring(long* jsonsize, char** json, const char* str)
{
    if (!jsonsize || !json)
        return QOR_ERR_GENERIC;
    // Null text is treated as empty and gives the empty dictionary "{\n}\n", with a reported size
    // of 4.
    const std::vector<std::string> tokens = tokenize(str ? str : "");
    std::string text = convert(tokens, 0, tokens.size(), 0);
    if (text.empty())
        text = "{\n}\n";   // no key-and-colon pair: an empty dictionary
    // One byte more than the reported size, for the terminator. The caller owns the block, and an
    // earlier value of *json is overwritten without being freed.
    char* out = sysmem_newptr(static_cast<t_ptr_int>(text.size() + 1));
    if (!out)
        return QOR_ERR_OUT_OF_MEM;
    std::memcpy(out, text.c_str(), text.size() + 1);
    *json = out;
    *jsonsize = static_cast<long>(text.size());
    return QOR_ERR_NONE;
}

t_errorcode dictobj_dictionaryfromstring(t_dictionary** d, const char* str, long str_is_already_json,
                                         char* errorstring)
{
    if (!d)
        return QOR_ERR_INVALID_PTR;
    // The pointer must be null or a dictionary on entry. The old one is freed before parsing, so
    // it is gone even when the parse fails.
    if (*d) {
        object_free(*d);
        *d = nullptr;
    }
    const char* json = str ? str : "";
    char* converted = nullptr;
    if (!str_is_already_json) {
        long size = 0;
        if (dictobj_jsonfromstring(&size, &converted, json) != QOR_ERR_NONE)
            return QOR_ERR_GENERIC;
        json = converted;
    }
    auto* reader = static_cast<t_jsonreader*>(object_new(QOR_CSYM(nobox), QOR_CSYM(jsonreader)));
    if (!reader)
        reader = jsonreader_new();
    if (!reader) {
        if (converted)
            sysmem_freeptr(converted);
        return QOR_ERR_GENERIC;
    }
    t_atom result = {};
    const t_errorcode err = jsonreader_parse(reader, json, &result);
    // The reader is still needed to describe the failure, so it is freed only afterwards. The
    // converted text goes last because json may point into it.
    if (err) {
        if (errorstring)
            jsonreader_errorstring(reader, json, errorstring);
        else
            cpost("dict_dictionaryfromstring(): json parsing failed to produce dictionary \n");
    } else if (void* o = atom_getobj(&result)) {
        // A parse can succeed without producing a dictionary. The result is then freed and *d
        // stays null while no error is returned, so callers must test *d too.
        if (is_dictionary(o))
            *d = static_cast<t_dictionary*>(o);
        else
            object_free(o);
    }
    object_free(reader);
    if (converted)
        sysmem_freeptr(converted);
    return err;
}

t_errorcode dictobj_dictionaryfromatoms(t_dictionary** d, long argc, t_atom* argv)
{
    long size = 0;
    char* text = nullptr;
    // If the text cannot be made, *d is left alone; the old dictionary is freed only by the
    // conversion below.
    const t_errorcode err = atom_gettext(argc, argv, &size, &text, 0);
    if (err != QOR_ERR_NONE || !text)
        return err ? err : static_cast<t_errorcode>(QOR_ERR_GENERIC);
    const t_errorcode result = dictobj_dictionaryfromstring(d, text, 0, nullptr);
    // The text belongs to this function and is freed whether or not the conversion worked.
    sysmem_freeptr(text);
    return result;
}

QOR_END_C
