// XML property lists read with expat into an immutable tree. The input comes
// from bundles on disk, so everything is checked: size, depth, element names,
// key/value pairing, numbers and base64. Entity declarations are refused (no
// entity expansion at all). Any thread; no shared state.
#include "system/files/plist.h"

#include <expat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Turns an XML property list into a tree of nodes and answers typed queries on it. plist_readfile
// gathers the bytes and passes them to plist_parse, which drives expat; the expat callbacks share
// one Reader. on_start checks the nesting and pushes a frame, on_text collects characters, and
// on_end pops the frame, finishes the value and gives it to attach, which puts it in the parent.
// The first failure stops the parser and supplies the message. The caller owns the finished tree
// until plist_free, and the pointers that the query functions return point into it.
struct _plist {
    e_plist_type type;
    std::string text;   // string, date; decoded bytes for data
    t_int64 integer = 0;
    double real = 0;
    bool boolean = false;
    std::vector<std::string> keys;             // dict
    std::vector<std::unique_ptr<_plist>> items; // array, dict (parallel to keys)
};

namespace {

enum class Elem { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data };

// One open element. The node pointer is raw but owning: on_end takes it over when the element
// closes, and plist_parse deletes those left after an error.
struct Frame {
    Elem elem;
    t_plist* node;        // container or value being built (null for <plist> and <key>)
    std::string pending;  // dict: the key waiting for its value; key: its text
    bool have_key = false;
};

// State of one parse, living on the stack of plist_parse. One text buffer is enough because a leaf
// may not contain other elements.
struct Reader {
    XML_Parser parser = nullptr;
    std::vector<Frame> stack;
    std::unique_ptr<t_plist> root;
    std::string text;     // character data of the current leaf
    std::string error;
    bool seen_plist = false;
};

void fail(Reader* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void fail(Reader* r, const char* fmt, ...)
{
    // The first error is kept, since later ones may only be its consequences.
    if (!r->error.empty())
        return;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    char line[320];
    snprintf(line, sizeof line, "line %lu: %s", static_cast<unsigned long>(XML_GetCurrentLineNumber(r->parser)), buf);
    r->error = line;
    // XML_FALSE makes the stop final, so XML_Parse returns an error. Expat may still deliver a few
    // callbacks after it, which is why the handlers test the error first.
    XML_StopParser(r->parser, XML_FALSE);
}

bool elem_of(const char* name, Elem* out)
{
    static const struct {
        const char* name;
        Elem elem;
    } table[] = {{"plist", Elem::Plist}, {"dict", Elem::Dict},     {"array", Elem::Array}, {"key", Elem::Key},
                 {"string", Elem::String}, {"integer", Elem::Integer}, {"real", Elem::Real}, {"true", Elem::True},
                 {"false", Elem::False}, {"date", Elem::Date},     {"data", Elem::Data}};
    for (const auto& t : table)
        if (std::strcmp(name, t.name) == 0) {
            *out = t.elem;
            return true;
        }
    return false;
}

bool is_leaf(Elem e)
{
    // A key counts as a leaf too: it collects text and may not hold elements.
    return e != Elem::Plist && e != Elem::Dict && e != Elem::Array;
}

// Places a finished value in its container (or as the root).
void attach(Reader* r, std::unique_ptr<t_plist> v)
{
    // on_end has already popped the value's own frame, so the top of the stack is its parent.
    Frame& top = r->stack.back();
    if (top.elem == Elem::Plist) {
        if (r->root) {
            fail(r, "more than one top-level value");
            return;
        }
        r->root = std::move(v);
    } else if (top.elem == Elem::Array) {
        top.node->items.push_back(std::move(v));
    } else if (top.elem == Elem::Dict) {
        if (!top.have_key) {
            fail(r, "dictionary value without a key");
            return;
        }
        // Keys and items grow together, so that index i names the same entry in both.
        top.node->keys.push_back(std::move(top.pending));
        top.node->items.push_back(std::move(v));
        top.pending.clear();
        top.have_key = false;
    }
}

bool decode_base64(const std::string& in, std::string* out)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Only the low nbits of bits are still pending; older bits shift out unused. "TWFu" has the
    // values 19, 22, 5, 46: the second character brings nbits to 12 and emits "M", the third
    // brings it to 10 and emits "a", the fourth to 8 and emits "n".
    unsigned bits = 0;
    int nbits = 0;
    int pad = 0;
    for (char c : in) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad)
            return false;   // data after padding
        int v = value(c);
        if (v < 0)
            return false;
        bits = (bits << 6) | unsigned(v);
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            out->push_back(static_cast<char>((bits >> nbits) & 0xff));
        }
    }
    // Bits left over at the end are dropped: "TQ==" emits "M" and leaves 4 bits unused.
    return pad <= 2;
}

std::string trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char**)
{
    auto* r = static_cast<Reader*>(ud);
    if (!r->error.empty())
        return;
    Elem e;
    if (!elem_of(name, &e)) {
        fail(r, "unknown element <%s>", name);
        return;
    }
    if (r->stack.empty()) {
        // seen_plist stays set after the root element closes, so a second root is refused as well.
        if (e != Elem::Plist || r->seen_plist) {
            fail(r, "the document must be one <plist> element");
            return;
        }
        r->seen_plist = true;
        r->stack.push_back({Elem::Plist, nullptr, {}});
        return;
    }
    Frame& top = r->stack.back();
    if (is_leaf(top.elem)) {
        fail(r, "<%s> inside a value", name);
        return;
    }
    if (e == Elem::Plist) {
        fail(r, "nested <plist>");
        return;
    }
    if (e == Elem::Key) {
        // have_key means that a key has been read and its value is still to come.
        if (top.elem != Elem::Dict || top.have_key) {
            fail(r, top.elem != Elem::Dict ? "<key> outside a dictionary" : "two keys in a row");
            return;
        }
    } else if (top.elem == Elem::Dict && !top.have_key) {
        fail(r, "dictionary value without a key");
        return;
    }
    // The <plist> frame counts towards the size. The limit also bounds the recursion when a tree
    // is deleted, since each node destroys its children.
    if (r->stack.size() > PLIST_MAX_DEPTH) {
        fail(r, "nested deeper than %d levels", PLIST_MAX_DEPTH);
        return;
    }
    // The text of a preceding key is still in the buffer here and would otherwise run into the
    // value.
    r->text.clear();
    // Containers get their node now, because children are attached while they are open. Leaves are
    // built in on_end, once their text is complete.
    t_plist* node = nullptr;
    if (e == Elem::Dict || e == Elem::Array) {
        node = new t_plist{};
        node->type = e == Elem::Dict ? PLIST_DICT : PLIST_ARRAY;
    }
    r->stack.push_back({e, node, {}});
}

void XMLCALL on_end(void* ud, const XML_Char*)
{
    auto* r = static_cast<Reader*>(ud);
    if (!r->error.empty() || r->stack.empty())
        return;
    Frame f = std::move(r->stack.back());
    r->stack.pop_back();
    // From here on an early return frees the container with everything attached to it.
    std::unique_ptr<t_plist> v(f.node);
    switch (f.elem) {
    case Elem::Plist:
        if (!r->root)
            fail(r, "empty <plist>");
        return;
    case Elem::Dict:
        // A key still waiting when the dictionary closes has no value.
        if (v->keys.size() != v->items.size() || f.have_key) {
            fail(r, "key without a value");
            return;
        }
        break;
    case Elem::Array:
        break;
    case Elem::Key: {
        // on_start admits a key only directly inside a dictionary, so the frame now on top is that
        // dictionary's.
        Frame& dict = r->stack.back();
        for (const std::string& k : dict.node->keys)
            if (k == r->text) {
                fail(r, "duplicate key \"%.100s\"", r->text.c_str());
                return;
            }
        dict.pending = r->text;
        // The flag is separate from the pending text because an empty key is accepted and could
        // not be told from no key.
        dict.have_key = true;
        return;
    }
    default: {
        v.reset(new t_plist{});
        switch (f.elem) {
        case Elem::String:
            v->type = PLIST_STRING;
            v->text = r->text;
            break;
        case Elem::Date:
            v->type = PLIST_DATE;
            v->text = trimmed(r->text);
            break;
        case Elem::True:
        case Elem::False:
            // White space is tolerated, so <true> </true> is still a boolean.
            if (!trimmed(r->text).empty()) {
                fail(r, "text inside <%s/>", f.elem == Elem::True ? "true" : "false");
                return;
            }
            v->type = PLIST_BOOLEAN;
            v->boolean = f.elem == Elem::True;
            break;
        case Elem::Integer: {
            std::string t = trimmed(r->text);
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE
            // would look like a failure.
            errno = 0;
            long long n = std::strtoll(t.c_str(), &end, 0);
            // *end is non-zero when characters remain after the number, as in "12px".
            if (t.empty() || *end || errno == ERANGE) {
                fail(r, "bad integer \"%.60s\"", t.c_str());
                return;
            }
            v->type = PLIST_INTEGER;
            v->integer = n;
            break;
        }
        case Elem::Real: {
            std::string t = trimmed(r->text);
            char* end = nullptr;
            double d = std::strtod(t.c_str(), &end);
            if (t.empty() || *end) {
                fail(r, "bad real \"%.60s\"", t.c_str());
                return;
            }
            v->type = PLIST_REAL;
            v->real = d;
            break;
        }
        case Elem::Data:
            v->type = PLIST_DATA;
            // The text goes in untrimmed, since the decoder skips white space itself, including
            // line breaks within the data.
            if (!decode_base64(r->text, &v->text)) {
                fail(r, "bad base64 data");
                return;
            }
            break;
        default:
            return;
        }
        r->text.clear();
        break;
    }
    }
    // attach takes ownership; when it refuses the value, the value is freed on return.
    attach(r, std::move(v));
}

void XMLCALL on_text(void* ud, const XML_Char* s, int len)
{
    auto* r = static_cast<Reader*>(ud);
    if (!r->error.empty() || r->stack.empty() || len <= 0)
        return;
    if (is_leaf(r->stack.back().elem)) {
        // Expat may deliver the text of one element in several pieces, so it is appended.
        r->text.append(s, static_cast<size_t>(len));
        return;
    }
    // Between elements only the white space of indentation is accepted.
    for (int i = 0; i < len; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r') {
            fail(r, "text outside a value");
            return;
        }
}

void XMLCALL on_entity_decl(void* ud, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                            const XML_Char*, const XML_Char*, const XML_Char*)
{
    // Failing at the declaration stops the parse before the entity can be used. Predefined ones
    // such as &amp; need no declaration and still work.
    fail(static_cast<Reader*>(ud), "entity declarations are not allowed (%.60s)", name);
}

void set_error(char* err, size_t errsize, const std::string& text)
{
    // snprintf cuts a long message to fit and still ends it with a zero.
    if (err && errsize)
        snprintf(err, errsize, "%s", text.c_str());
}

}  // namespace

QOR_BEGIN_C

t_plist* plist_parse(const char* bytes, size_t size, char* err, size_t errsize)
{
    set_error(err, errsize, "");
    if (!bytes && size) {
        set_error(err, errsize, "no data");
        return nullptr;
    }
    // This limit also keeps the size within the int that XML_Parse takes.
    if (size > size_t(PLIST_MAX_BYTES)) {
        set_error(err, errsize, "property list too large");
        return nullptr;
    }
    Reader r;
    r.parser = XML_ParserCreate(nullptr);
    if (!r.parser) {
        set_error(err, errsize, "out of memory");
        return nullptr;
    }
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, on_start, on_end);
    XML_SetCharacterDataHandler(r.parser, on_text);
    XML_SetEntityDeclHandler(r.parser, on_entity_decl);
    XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_TRUE marks the input as complete, so an element left open at the end is an error.
    const XML_Status st = XML_Parse(r.parser, bytes ? bytes : "", static_cast<int>(size), XML_TRUE);
    // A stop requested by fail also ends in an error status; its own message is more precise and
    // is kept.
    if (st != XML_STATUS_OK && r.error.empty()) {
        char line[320];
        snprintf(line, sizeof line, "line %lu: %s", static_cast<unsigned long>(XML_GetCurrentLineNumber(r.parser)),
                 XML_ErrorString(XML_GetErrorCode(r.parser)));
        r.error = line;
    }
    if (r.error.empty() && !r.root)
        r.error = "no <plist> value";
    // frames still open after an error own their containers
    for (Frame& f : r.stack)
        delete f.node;
    r.stack.clear();
    // The line number above is read from the parser, so the parser is freed after the message is
    // built.
    XML_ParserFree(r.parser);
    if (!r.error.empty()) {
        set_error(err, errsize, r.error);
        return nullptr;
    }
    // Ownership passes to the caller. On the error return above, a partly built root is freed
    // along with the Reader.
    return r.root.release();
}

t_plist* plist_readfile(const char* path, char* err, size_t errsize)
{
    set_error(err, errsize, "");
    if (!path) {
        set_error(err, errsize, "no file");
        return nullptr;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        set_error(err, errsize, std::string("cannot open: ") + std::strerror(errno));
        return nullptr;
    }
    std::string data;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
        // Checking inside the loop bounds the memory used: at most one 16384-byte block is held
        // beyond the limit.
        if (data.size() > size_t(PLIST_MAX_BYTES)) {
            std::fclose(f);
            set_error(err, errsize, "property list too large");
            return nullptr;
        }
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the file is closed.
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        set_error(err, errsize, "read error");
        return nullptr;
    }
    return plist_parse(data.data(), data.size(), err, errsize);
}

void plist_free(t_plist* p)
{
    delete p;
}

e_plist_type plist_type(const t_plist* p)
{
    // 0 is not a kind, as the enumeration starts at 1.
    return p ? p->type : e_plist_type(0);
}

const char* plist_string(const t_plist* p)
{
    return (p && (p->type == PLIST_STRING || p->type == PLIST_DATE)) ? p->text.c_str() : nullptr;
}

t_int64 plist_integer(const t_plist* p)
{
    if (!p)
        return 0;
    if (p->type == PLIST_INTEGER)
        return p->integer;
    // A boolean reads as 1 or 0 here, whereas plist_real gives 0 for it.
    if (p->type == PLIST_BOOLEAN)
        return p->boolean ? 1 : 0;
    return 0;
}

double plist_real(const t_plist* p)
{
    if (!p)
        return 0;
    if (p->type == PLIST_REAL)
        return p->real;
    // Integers beyond 2^53 may be rounded in the conversion.
    if (p->type == PLIST_INTEGER)
        return double(p->integer);
    return 0;
}

long plist_boolean(const t_plist* p)
{
    return (p && p->type == PLIST_BOOLEAN && p->boolean) ? 1 : 0;
}

const unsigned char* plist_data(const t_plist* p, size_t* size)
{
    if (size)
        *size = 0;
    if (!p || p->type != PLIST_DATA)
        return nullptr;
    if (size)
        *size = p->text.size();
    // The bytes may contain zeros, so the length must come from size. Empty data gives a non-null
    // pointer with size 0, unlike a value of another kind.
    return reinterpret_cast<const unsigned char*>(p->text.data());
}

long plist_count(const t_plist* p)
{
    return (p && (p->type == PLIST_ARRAY || p->type == PLIST_DICT)) ? long(p->items.size()) : 0;
}

const t_plist* plist_item(const t_plist* p, long index)
{
    // plist_count is 0 for null and for leaves, so any index into them is refused here.
    if (index < 0 || index >= plist_count(p))
        return nullptr;
    return p->items[size_t(index)].get();
}

const char* plist_key(const t_plist* dict, long index)
{
    if (!dict || dict->type != PLIST_DICT || index < 0 || index >= long(dict->keys.size()))
        return nullptr;
    return dict->keys[size_t(index)].c_str();
}

const t_plist* plist_get(const t_plist* dict, const char* key)
{
    if (!dict || dict->type != PLIST_DICT || !key)
        return nullptr;
    // The parser refuses duplicate keys, so the first match is the only one.
    for (size_t i = 0; i < dict->keys.size(); ++i)
        if (dict->keys[i] == key)
            return dict->items[i].get();
    return nullptr;
}

const char* plist_getstring(const t_plist* dict, const char* key)
{
    const t_plist* v = plist_get(dict, key);
    // A date gives null here, although plist_string would return its text.
    return (v && v->type == PLIST_STRING) ? v->text.c_str() : nullptr;
}

QOR_END_C
