// Regular expressions: the nobox class "qorpcre" on PCRE 8. One object holds a
// compiled pattern (UTF-8 mode, character tables of the current C locale) and
// an optional substitution text in which "%1".."%9" stand for capture groups.
// "execute" finds every match from left to right (empty matches advance by one
// character), turns each match and group into an atom as the message lexer
// reads it, and can build the substituted text.
// No lock: one object serves one thread at a time.
#include "core/object/class_methods.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "core/object/prelude.h"
#include "qor/qor_regex.h"
#include "qor/qor_symbol.h"

#include <pcre.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


namespace {

t_class* s_qorpcre_class = nullptr;

// Longest piece of text copied for an atom or into the output.
constexpr size_t k_piece_max = 32767;
// Output vector: three integers per string, whole match plus 255 groups.
constexpr int k_ovector_size = 768;
constexpr int k_ovector_strings = k_ovector_size / 3;
// Finds "%d" not preceded by another percent sign.
constexpr const char* k_reference_pattern = "(?<!%)(%\\d)";

using qor::as_method;

// A compiled pattern with its study data and the tables it points into.
struct Compiled {
    pcre* re = nullptr;
    pcre_extra* extra = nullptr;
    unsigned char* tables = nullptr;
};

void release(Compiled& c)
{
    if (c.extra)
        pcre_free_study(c.extra);
    if (c.re)
        pcre_free(c.re);
    if (c.tables)
        pcre_free(c.tables);
    c = Compiled{};
}

// Compiles and studies a pattern; errors are posted for x. On success `out`
// holds the new pattern (the caller frees what it held before).
bool compile(t_qorpcre* x, const char* pattern, Compiled& out)
{
    Compiled c;
    c.tables = const_cast<unsigned char*>(pcre_maketables());
    const char* message = nullptr;
    int offset = 0;
    c.re = pcre_compile(pattern, PCRE_UTF8, &message, &offset, c.tables);
    if (!c.re) {
        object_error(reinterpret_cast<t_object*>(x), "PCRE compile error %s", message ? message : "");
        release(c);
        return false;
    }
    message = nullptr;
    c.extra = pcre_study(c.re, 0, &message);
    if (message) {
        object_error(reinterpret_cast<t_object*>(x), "PCRE study error %s", message);
        release(c);
        return false;
    }
    out = c;
    return true;
}

Compiled current(const t_qorpcre* x)
{
    return {static_cast<pcre*>(x->q_re), static_cast<pcre_extra*>(x->q_extra),
            static_cast<unsigned char*>(x->q_tables)};
}

Compiled reference_finder(const t_qorpcre* x)
{
    return {static_cast<pcre*>(x->q_ref_re), static_cast<pcre_extra*>(x->q_ref_extra),
            static_cast<unsigned char*>(x->q_ref_tables)};
}

void keep(t_qorpcre* x, const Compiled& c)
{
    x->q_re = c.re;
    x->q_extra = c.extra;
    x->q_tables = c.tables;
}

void keep_reference_finder(t_qorpcre* x, const Compiled& c)
{
    x->q_ref_re = c.re;
    x->q_ref_extra = c.extra;
    x->q_ref_tables = c.tables;
}

// A piece of the text as one atom: what the lexer reads when that one atom
// takes the whole piece, else the whole piece as a symbol.
void text_to_atom(const char* text, size_t len, char* token, t_atom* out)
{
    if (len > k_piece_max)
        len = k_piece_max;
    std::string piece(text, len);
    if (len) {
        char* cursor = piece.data();
        t_int64 n = 0;
        t_atom a{};
        if (readatom(token, &cursor, &n, static_cast<t_int64>(len), &a) && n == static_cast<t_int64>(len)) {
            *out = a;
            return;
        }
    }
    atom_setsym(out, gensym(piece.c_str()));
}

struct Search {
    t_qorpcre* owner;
    const char* text;
    int length;
    std::vector<int> positions;      // start and end byte offsets of each match
    t_atomarray* matches = nullptr;  // flag 1: frees the group arrays it holds
    std::unique_ptr<char[]> token;   // lexer scratch
};

void add_match(Search& s, const int* ov, int count)
{
    if (ov[0] == ov[1] && ov[0] == s.length)
        return;   // an empty match at the very end is not reported
    t_atom whole;
    text_to_atom(s.text + ov[0], static_cast<size_t>(ov[1] - ov[0]), s.token.get(), &whole);
    atomarray_appendatom(s.matches, &whole);
    s.positions.push_back(ov[0]);
    s.positions.push_back(ov[1]);
    if (count <= 1)
        return;
    t_atomarray* groups = atomarray_new(0, nullptr);
    if (!groups)
        return;
    atomarray_flags(groups, ATOMARRAY_FLAG_FREECHILDREN);
    for (int i = 1; i < count; ++i) {
        t_atom g;
        if (ov[2 * i] < 0)
            atom_setsym(&g, QOR_CSYM(empty));   // the group took no part in the match
        else
            text_to_atom(s.text + ov[2 * i], static_cast<size_t>(ov[2 * i + 1] - ov[2 * i]), s.token.get(), &g);
        atomarray_appendatom(groups, &g);
    }
    t_atom a;
    atom_setobj(&a, groups);
    atomarray_appendatom(s.matches, &a);
}

// Whether CR LF counts as one newline for the pattern.
bool crlf_is_newline(const pcre* re, const pcre_extra* extra)
{
    unsigned long options = 0;
    pcre_fullinfo(re, extra, PCRE_INFO_OPTIONS, &options);
    unsigned long bits = options & (PCRE_NEWLINE_CR | PCRE_NEWLINE_LF | PCRE_NEWLINE_ANY | PCRE_NEWLINE_ANYCRLF);
    if (bits == 0) {
        int d = 0;
        pcre_config(PCRE_CONFIG_NEWLINE, &d);
        bits = d == 13 ? PCRE_NEWLINE_CR
             : d == 10 ? PCRE_NEWLINE_LF
             : d == (13 << 8 | 10) ? PCRE_NEWLINE_CRLF
             : d == -2 ? PCRE_NEWLINE_ANYCRLF
             : d == -1 ? PCRE_NEWLINE_ANY
                       : PCRE_NEWLINE_LF;
    }
    return bits == PCRE_NEWLINE_CRLF || bits == PCRE_NEWLINE_ANY || bits == PCRE_NEWLINE_ANYCRLF;
}

bool is_utf8(const pcre* re, const pcre_extra* extra)
{
    unsigned long options = 0;
    pcre_fullinfo(re, extra, PCRE_INFO_OPTIONS, &options);
    return (options & PCRE_UTF8) != 0;
}

int report_count(t_qorpcre* x, int rc)
{
    if (rc == 0) {
        object_error(reinterpret_cast<t_object*>(x), "too many substrings, max: %d\n", QORPCRE_MAX_GROUPS);
        return k_ovector_strings;
    }
    return rc;
}

// Every match of the pattern in s.text. 0 with s.matches filled (the caller's),
// else PCRE's negative code (-1 when nothing matches) and no match list.
int find_all(const Compiled& c, Search& s)
{
    if (!c.re)
        return PCRE_ERROR_NOMATCH;
    int ov[k_ovector_size];
    int rc = pcre_exec(c.re, c.extra, s.text, s.length, 0, 0, ov, k_ovector_size);
    if (rc < 0)
        return rc;
    rc = report_count(s.owner, rc);
    s.matches = atomarray_new(0, nullptr);
    if (!s.matches)
        return PCRE_ERROR_NOMEMORY;
    atomarray_flags(s.matches, ATOMARRAY_FLAG_FREECHILDREN);
    if (!s.token)
        s.token.reset(new char[LEX_TOKEN_MAX]);
    add_match(s, ov, rc);

    const bool crlf = crlf_is_newline(c.re, c.extra);
    const bool utf8 = is_utf8(c.re, c.extra);
    for (;;) {
        int options = 0;
        int start = ov[1];
        if (ov[0] == ov[1]) {
            if (ov[0] == s.length)
                break;
            options = PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED;
        }
        rc = pcre_exec(c.re, c.extra, s.text, s.length, start, options, ov, k_ovector_size);
        if (rc == PCRE_ERROR_NOMATCH) {
            if (options == 0)
                break;
            // After an empty match: move on by one character and search again.
            ov[1] = start + 1;
            if (crlf && start < s.length - 1 && s.text[start] == '\r' && s.text[start + 1] == '\n')
                ov[1] += 1;
            else if (utf8)
                while (ov[1] < s.length && (static_cast<unsigned char>(s.text[ov[1]]) & 0xC0) == 0x80)
                    ++ov[1];
            continue;
        }
        if (rc < 0) {
            object_free(s.matches);
            s.matches = nullptr;
            s.positions.clear();
            return rc;
        }
        add_match(s, ov, report_count(s.owner, rc));
    }
    return 0;
}

// Output pieces are copied whole: the substituted text is a string object
// with no length limit, so a cut would silently lose text. Only atoms are cut
// (a symbol holds at most 32767 bytes).
void append_piece(std::string& out, const char* text, size_t len)
{
    out.append(text, len);
}

void append_atom_text(std::string& out, const t_atom& a)
{
    char buf[64];
    switch (a.a_type) {
    case A_SYM:
        append_piece(out, a.a_w.w_sym->s_name, std::strlen(a.a_w.w_sym->s_name));
        return;
    case A_LONG:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long));
        break;
    case A_FLOAT:
        std::snprintf(buf, sizeof buf, "%f", a.a_w.w_float);
        break;
    // The lexer's other atoms: their own text, not their value word read as a float.
    case A_SEMI:
        out += ';';
        return;
    case A_COMMA:
        out += ',';
        return;
    case A_DOLLAR:
        std::snprintf(buf, sizeof buf, "$%lld", static_cast<long long>(a.a_w.w_long));
        break;
    case A_DOLLSYM:
        out += '$';
        append_piece(out, a.a_w.w_sym->s_name, std::strlen(a.a_w.w_sym->s_name));
        return;
    default:
        return;
    }
    out += buf;
}

// The replacement for one match: the substitution text with its references
// replaced by the match's groups.
std::string prepare_substitution(t_qorpcre* x, const char* subst, long ngroups, const t_atom* groups)
{
    if (!x->q_ref_re) {
        Compiled finder;
        if (compile(x, k_reference_pattern, finder))
            keep_reference_finder(x, finder);
    }
    Search refs{x, subst, static_cast<int>(std::strlen(subst)), {}, nullptr, nullptr};
    if (find_all(reference_finder(x), refs) != 0 || refs.positions.empty()) {
        if (refs.matches)
            object_free(refs.matches);
        return subst;
    }
    object_free(refs.matches);

    std::string out;
    size_t read = 0;
    for (size_t i = 0; i + 1 < refs.positions.size(); i += 2) {
        const size_t start = static_cast<size_t>(refs.positions[i]);
        const size_t end = static_cast<size_t>(refs.positions[i + 1]);
        append_piece(out, subst + read, start - read);
        const long d = subst[start + 1] - '0';
        if (d > ngroups) {
            qor_error("only %ld backreferences in result\n", ngroups);
            return out;
        }
        if (d > 0)
            append_atom_text(out, groups[d - 1]);
        read = end;
    }
    out += subst + read;
    return out;
}

// The text with every match replaced; 0, or -1 when the positions are malformed.
t_errorcode substitute(t_qorpcre* x, const Search& s, std::string& out)
{
    if (s.positions.size() % 2) {
        object_error(reinterpret_cast<t_object*>(x), "substring result array malformed\n");
        return QOR_ERR_GENERIC;
    }
    const char* subst = x->q_subst && x->q_subst->s_text ? x->q_subst->s_text : "";
    long count = 0;
    t_atom* atoms = nullptr;
    atomarray_getatoms(s.matches, &count, &atoms);
    long index = 0;
    size_t read = 0;
    for (size_t i = 0; i + 1 < s.positions.size(); i += 2) {
        long ngroups = 0;
        t_atom* groups = nullptr;
        if (index + 1 < count && atoms[index + 1].a_type == A_OBJ) {
            atomarray_getatoms(reinterpret_cast<t_atomarray*>(atoms[index + 1].a_w.w_obj), &ngroups, &groups);
            index += 2;
        } else {
            index += 1;
        }
        const std::string replacement = prepare_substitution(x, subst, ngroups, groups);
        const size_t start = static_cast<size_t>(s.positions[i]);
        append_piece(out, s.text + read, start - read);
        out += replacement;
        read = static_cast<size_t>(s.positions[i + 1]);
    }
    append_piece(out, s.text + read, static_cast<size_t>(s.length) - read);
    return 0;
}

}  // namespace

QOR_BEGIN_C

t_errorcode qorpcre_init(void)
{
    if (s_qorpcre_class)
        return QOR_ERR_NONE;
    t_class* c = class_new("qorpcre", as_method(qorpcre_new), as_method(qorpcre_free), sizeof(t_qorpcre), nullptr,
                           A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    qor::add_messages(c, {
        {"set", as_method(qorpcre_set_regex), {A_CANT}},
        {"set_substitution_string", as_method(qorpcre_set_substitution_string), {A_CANT}},
        {"execute", as_method(qorpcre_execute), {A_CANT}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_qorpcre_class = c;
    return QOR_ERR_NONE;
}

t_qorpcre* qorpcre_new(const char* pattern, const char* substitution)
{
    if (!s_qorpcre_class)
        qorpcre_init();
    auto* x = static_cast<t_qorpcre*>(object_alloc(s_qorpcre_class));
    if (!x)
        return nullptr;
    x->q_re = x->q_extra = x->q_ref_re = x->q_ref_extra = x->q_tables = x->q_ref_tables = nullptr;
    x->q_subst = nullptr;
    if (pattern) {
        qorpcre_set_regex(x, pattern);
        if (substitution)
            qorpcre_set_substitution_string(x, substitution);
    }
    return x;
}

void qorpcre_free(t_qorpcre* x)
{
    if (!x)
        return;
    Compiled c = current(x);
    release(c);
    keep(x, c);
    Compiled f = reference_finder(x);
    release(f);
    keep_reference_finder(x, f);
    if (x->q_subst) {
        object_free(x->q_subst);
        x->q_subst = nullptr;
    }
}

t_errorcode qorpcre_set_regex(t_qorpcre* x, const char* pattern)
{
    if (!x || !pattern)
        return QOR_ERR_GENERIC;
    Compiled fresh;
    if (!compile(x, pattern, fresh))
        return QOR_ERR_GENERIC;
    Compiled old = current(x);
    release(old);
    keep(x, fresh);
    return QOR_ERR_NONE;
}

t_string* qorpcre_set_substitution_string(t_qorpcre* x, const char* text)
{
    if (!x)
        return nullptr;
    if (x->q_subst)
        object_free(x->q_subst);
    x->q_subst = text ? string_new(text) : nullptr;
    return x->q_subst;
}

t_errorcode qorpcre_execute(t_qorpcre* x, const char* text, t_atomarray** matches, t_string** substituted)
{
    if (matches)
        *matches = nullptr;
    if (substituted)
        *substituted = nullptr;
    if (!x || !x->q_re || !text || !matches)
        return PCRE_ERROR_NOMATCH;
    const size_t len = std::strlen(text);
    if (len > static_cast<size_t>(INT_MAX))
        return PCRE_ERROR_BADLENGTH;
    Search s{x, text, static_cast<int>(len), {}, nullptr, nullptr};
    int rc = find_all(current(x), s);
    if (rc != 0)
        return rc;
    if (x->q_subst && substituted) {
        std::string out;
        if (substitute(x, s, out) == 0)
            *substituted = string_new(out.c_str());
    }
    *matches = s.matches;
    return QOR_ERR_NONE;
}

QOR_END_C
