// XML reading and writing: XML text into the document tree with expat, and the
// tree back into tab-indented XML text in the plain layout (every node a block)
// or the reference-page layout (runs of text and inline mark-up on one line).
//
// A document is read or written by one thread at a time; parsed nodes go into
// the tree through its edits, which hold the global critical region. Expat
// reports every name and string in UTF-8, which is what the tree holds, so
// reading converts nothing; writing converts to the document's encoding.
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/values/xmltree_internal.h"
#include "qor/qor_charset.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

using namespace qor::xml;

// Size of the stack buffer that characterdata copies through. One byte goes to the terminator, so
// a slice holds at most 4095 bytes: a run of 5000 bytes goes in as 4095 and then 905.
constexpr size_t k_chardata_staging = 4096;
constexpr size_t k_error_excerpt = 255;

t_xmltree_document* doc_of(void* x)
{
    return static_cast<t_xmltree_document*>(x);
}

// ---------------------------------------------------------------------------
// Parsing

// State of the parse running on this thread, for the handlers: the parser (to
// stop it), how many refused start tags still wait for their end, and whether
// the nesting limit stopped the parse.
struct ParseRun {
    XML_Parser parser = nullptr;
    long skipped = 0;
    bool too_deep = false;
};
// The handlers receive the document as their user data, not the parser, so this pointer is how
// they reach the running parse. It is null outside xmltree_document_parse, which is why its users
// test it first.
thread_local ParseRun* t_run = nullptr;

// Gives the node that new nodes are appended to. Without a cursor it falls back to the document's
// own node, so content outside the root element, such as a leading comment, becomes a child of the
// document.
t_xmltree_node* cursor_of(t_xmltree_document* d)
{
    if (!d->parsecursor)
        d->parsecursor = &d->d_node;
    return d->parsecursor;
}

// Moves the cursor one level up after an element or CDATA section ends.
void leave(t_xmltree_document* d)
{
    if (d->parsedepth > 0)
        --d->parsedepth;
    // The cursor is the node being closed, so its parent is the next place to append. The document
    // node stands in when there is no parent, which keeps an unmatched end from leaving the cursor
    // null.
    t_xmltree_node* c = cursor_of(d);
    d->parsecursor = c->parentnode ? c->parentnode : &d->d_node;
}

// True when another level may be opened; otherwise stops the parse.
bool may_descend(t_xmltree_document* d)
{
    // The depth counts the levels already open, so 1024 nested levels are accepted and the start
    // of the 1025th is refused.
    if (d->parsedepth < k_max_parse_depth)
        return true;
    if (t_run) {
        t_run->too_deep = true;
        if (t_run->parser)
            XML_StopParser(t_run->parser, XML_FALSE);
        // Expat can still deliver the end of the tag whose start handler stopped it, as with an
        // empty element. Counting the refused start lets skip_end swallow that end.
        ++t_run->skipped;
    }
    return false;
}

// Answers true when an end event belongs to a refused start, and uses up one such start. The
// cursor did not move for that start, so calling leave for its end would close the parent too
// early.
bool skip_end()
{
    if (t_run && t_run->skipped > 0) {
        --t_run->skipped;
        return true;
    }
    return false;
}

// Posts two errors: where the parse failed with the reason, then the line number with the text
// found there. A null path means that the text came from a buffer.
void post_parse_error(const char* text, t_atom_long length, const char* fullpath, long index, const char* what)
{
    if (fullpath)
        qor_error("xmltree_document: error reading file %s at byte offset %d / %s", fullpath, static_cast<int>(index),
                  what);
    else
        qor_error("xmltree_document: error reading buffer at byte offset %d / %s", static_cast<int>(index), what);
    // Expat answers -1 when it has no position. The clamp turns that into 0 and also keeps the
    // line count below within the text; a null text counts as empty.
    const t_atom_long at = std::clamp<t_atom_long>(index, 0, text ? length : 0);
    int line = 1;
    for (t_atom_long i = 0; i < at; ++i)
        if (text[i] == '\n')
            ++line;
    char excerpt[k_error_excerpt + 1];
    size_t n = 0;
    // The excerpt starts at the failing byte, not at the start of its line, and ends at a line
    // break, a zero byte or 255 bytes, leaving room for the terminator.
    for (t_atom_long i = at; text && i < length && n < k_error_excerpt; ++i) {
        const char c = text[i];
        if (c == 0 || c == '\n' || c == '\r')
            break;
        excerpt[n++] = c;
    }
    excerpt[n] = 0;
    qor_error("line (%d): %s", line, excerpt);
}

// ---------------------------------------------------------------------------
// Writing

// Output of one write: where the text goes and the converter of the node's
// document.
struct Out {
    Sink sink;
    t_charset_converter* conv;
};

// Finds the document through the node's owner, or takes the node itself when it is one; x must not
// be null. A null result makes put send the tree's UTF-8 unchanged.
t_charset_converter* converter_for(t_xmltree_node* x)
{
    t_xmltree_node* d = is_document(x) ? x : x->ownerdocument;
    if (!d || !is_document(d))
        return nullptr;
    return reinterpret_cast<t_charset_converter*>(reinterpret_cast<t_xmltree_document*>(d)->converter);
}

void put_raw(const Sink& sink, const char* s, size_t n)
{
    if (!sink.write || !n)
        return;
    sink.write(sink.context, s, n);
}

// Decodes one UTF-8 character at s (n bytes left); 0 bytes used when invalid.
size_t utf8_decode(const unsigned char* s, size_t n, unsigned long* cp)
{
    const unsigned char c = s[0];
    // The leading bits of the first byte give the length: 0xE2 shifted right by 4 is 14, so three
    // bytes. A continuation byte in first place matches no pattern and gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || len > n)
        return 0;
    unsigned long v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC, the euro sign.
        v = (v << 6) | (s[i] & 0x3F);
    }
    *cp = v;
    return len;
}

// How a character the target encoding cannot hold is written.
enum class Unencodable {
    reference,   // text and attributes: a character reference
    cdata,       // inside a CDATA section: the section is closed around a reference
    skip,        // inside a comment, where references do not exist: left out
};

// A piece the converter refused: written character by character in the
// target encoding, with characters it cannot hold written as `how` says, so
// that the file stays well-formed and reads back to the same data.
// Other encodings skip the piece.
void put_fallback(const Out& o, const char* s, size_t n, Unencodable how)
{
    const char* to = o.conv->c_to ? o.conv->c_to : "";
    const bool utf16 = std::strncmp(to, "UTF-16", 6) == 0;
    const bool little = std::strcmp(to, "UTF-16LE") == 0;
    const bool ascii = std::strcmp(to, "US-ASCII") == 0;
    if (!utf16 && !ascii && std::strcmp(to, "ISO-8859-1") != 0)
        return;
    // Highest code point that fits one byte of the target. It has no bearing on UTF-16, which
    // takes the other branch below.
    const unsigned long max = ascii ? 0x7F : 0xFF;
    std::string out;
    // Appends one 16-bit unit in the byte order of the target; a plain "UTF-16" name gets the high
    // byte first.
    auto unit16 = [&](unsigned long u) {
        const char hi = static_cast<char>((u >> 8) & 0xFF), lo = static_cast<char>(u & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    for (size_t i = 0; i < n;) {
        unsigned long cp = '?';
        size_t used = utf8_decode(reinterpret_cast<const unsigned char*>(s + i), n - i, &cp);
        if (!used) {
            // An invalid or cut-off sequence costs one byte and becomes a question mark. Advancing
            // by one keeps the loop moving and lets decoding pick up again at the next valid lead
            // byte.
            used = 1;
            cp = '?';
        }
        i += used;
        if (utf16) {
            if (cp >= 0x10000) {
                // Code points above 0xFFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600,
                // whose upper bits give 0xD83D and whose lower ten bits give 0xDE00.
                unit16(0xD800 + ((cp - 0x10000) >> 10));
                unit16(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit16(cp);
            }
        } else if (cp <= max) {
            out += static_cast<char>(cp);
        } else if (how == Unencodable::reference) {
            // The reference is decimal: U+20AC bound for ISO-8859-1 becomes &#8364;.
            out += "&#" + std::to_string(cp) + ";";
        } else if (how == Unencodable::cdata) {
            // References are not recognised inside CDATA, so the section is closed, the reference
            // stands as ordinary text, and a new section opens for what follows.
            out += "]]>&#" + std::to_string(cp) + ";<![CDATA[";
        }
    }
    put_raw(o.sink, out.data(), out.size());
}

// All converted output passes here. The whole piece is offered to the converter first; only when
// that reports an error is it redone character by character. The `how` argument matters in that
// second case alone, so callers pass it according to the markup they are in.
void put(const Out& o, const char* s, size_t n, Unencodable how = Unencodable::reference)
{
    if (!n)
        return;
    if (!o.conv) {
        put_raw(o.sink, s, n);
        return;
    }
    char* conv = nullptr;
    long convlen = 0;
    if (charset_converter_convert(o.conv, s, static_cast<long>(n), &conv, &convlen) == QOR_ERR_NONE) {
        put_raw(o.sink, conv, static_cast<size_t>(convlen));
        // The converter hands over a newly allocated buffer, which is released here once the sink
        // has taken the bytes.
        sysmem_freeptr(conv);
        return;
    }
    put_fallback(o, s, n, how);
}

void put(const Out& o, const std::string& s, Unencodable how = Unencodable::reference)
{
    put(o, s.data(), s.size(), how);
}

void put_tabs(const Out& o, long depth)
{
    if (depth > 0)
        put(o, std::string(static_cast<size_t>(depth), '\t'));
}

// Writes a text with entities replaced.
void put_escaped(const Out& o, const char* s, size_t n)
{
    long len = static_cast<long>(n);
    // A null result means that there is nothing to use in place of the input, so the original
    // bytes go out. On success len has been changed to the longer, escaped length.
    char* conv = xmltree_convert_entities(s, &len);
    if (conv) {
        put(o, conv, static_cast<size_t>(len));
        sysmem_freeptr(conv);
    } else {
        put(o, s, n);
    }
}

bool is_ws(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The data of a character node up to its length or a zero byte.
size_t data_length(const t_xmltree_charnode* c)
{
    if (!c->data || c->length <= 0)
        return 0;
    // The stored length is an upper bound: with a length of 10 and a zero byte at offset 4, four
    // bytes count as data.
    const void* z = std::memchr(c->data, 0, static_cast<size_t>(c->length));
    return z ? static_cast<size_t>(static_cast<const char*>(z) - c->data) : static_cast<size_t>(c->length);
}

// First and last characters that are not white space; false when none.
bool text_ends(const t_xmltree_node* x, char* first, char* last)
{
    auto* c = reinterpret_cast<const t_xmltree_charnode*>(x);
    const size_t n = data_length(c);
    size_t i = 0, j = n;
    while (i < n && is_ws(c->data[i]))
        ++i;
    if (i == n)
        return false;
    while (j > i && is_ws(c->data[j - 1]))
        --j;
    *first = c->data[i];
    *last = c->data[j - 1];
    return true;
}

bool text_empty(const t_xmltree_node* x)
{
    char f, l;
    return !text_ends(x, &f, &l);
}

// Reflows a text line by line, dropping indentation and blank lines. The data "  one \n\n  two" at
// depth 1 gives two tabbed lines, "one" and "two", in the plain layout, and "one two" with no line
// end in the reference-page layout.
void write_text(const Out& o, t_xmltree_charnode* c, long depth, bool refpage)
{
    const size_t n = data_length(c);
    const char* d = c->data;
    size_t i = 0;
    while (i < n && is_ws(d[i]))
        ++i;
    bool first = true;
    while (i < n) {
        const size_t start = i;
        while (i < n && d[i] != '\n' && d[i] != '\r')
            ++i;
        size_t end = i;
        // Trims the end of the line but keeps at least one character. The cast matters because
        // UTF-8 bytes above 0x7F may be negative as char, which isspace does not accept.
        while (end > start + 1 && std::isspace(static_cast<unsigned char>(d[end - 1])))
            --end;
        if (refpage && !first)
            put(o, " ", 1);
        if (!refpage)
            put_tabs(o, depth);
        put_escaped(o, d + start, end - start);
        if (!refpage)
            put(o, "\n", 1);
        first = false;
        // Line breaks count as white space here, so this step passes the break, any blank lines
        // and the next line's indentation together.
        while (i < n && is_ws(d[i]))
            ++i;
    }
}

// CDATA data holding the closing marker is split over two sections, so that
// the file reads back to the same data.
void write_cdata(const Out& o, t_xmltree_charnode* c, long depth)
{
    put_tabs(o, depth);
    std::string text = "<![CDATA[";
    const char* d = c->data ? c->data : "";
    const size_t n = c->data && c->length > 0 ? static_cast<size_t>(c->length) : 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 2 < n && d[i] == ']' && d[i + 1] == ']' && d[i + 2] == '>') {
            // The data a]]>b becomes <![CDATA[a]]]]><![CDATA[>b]]>: the first section ends after
            // the two brackets and the second begins with the angle bracket. The extra step of 2
            // passes the rest of the marker.
            text += "]]]]><![CDATA[>";
            i += 2;
        } else {
            text += d[i];
        }
    }
    text += "]]>\n";
    put(o, text, Unencodable::cdata);
}

void write_comment(const Out& o, t_xmltree_charnode* c, long depth)
{
    put_tabs(o, depth);
    std::string text = "<!--";
    if (c->data && c->length > 0)
        text.append(c->data, static_cast<size_t>(c->length));
    text += "-->\n";
    put(o, text, Unencodable::skip);
}

// Goes by the node's name, compared exactly and with case, and not by its kind. In the plain
// layout nothing is inline, so every element gets its own lines there.
bool is_inline(const t_xmltree_node* x, bool refpage)
{
    if (!refpage || !x)
        return false;
    static const char* const names[] = {"b", "i", "u", "text", "o", "m", "at", "ar", "link"};
    const char* n = x->nodename ? x->nodename->s_name : "";
    for (const char* name : names)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// Composes "<name" and the attributes in a start-tag buffer of
// XMLTREE_TAG_BYTES bytes, leaving room for the closing " />". An element
// whose name does not fit is refused (false); attributes that do not fit are
// left out with an error.
bool compose_start_tag(t_xmltree_node* x, std::string* tag)
{
    // One byte is kept for a terminator and three for the longest ending, " />". The opening angle
    // bracket counts towards the room, so the longest accepted name is XMLTREE_TAG_BYTES - 5
    // bytes.
    constexpr size_t room = XMLTREE_TAG_BYTES - 1 - 3;
    const char* name = x->nodename ? x->nodename->s_name : "";
    *tag = "<";
    *tag += name;
    if (tag->size() > room) {
        qor_error("xmltree_document_write: element name longer than %d bytes left out", XMLTREE_TAG_BYTES - 5);
        return false;
    }
    if (!x->attributes)
        return true;
    for (t_llelem* e = x->attributes->l_head; e; e = e->next) {
        auto* a = static_cast<t_xmltree_node*>(e->thing);
        if (!a)
            continue;
        char value[XMLTREE_TAG_BYTES];
        char* p = value;
        long size = sizeof value;
        xmltree_node_getnodevalasstring(a, &size, &p);
        size_t vlen = utf8_cut(value, std::strlen(value), sizeof value - 1);
        long elen = static_cast<long>(vlen);
        char* escaped = xmltree_convert_entities(value, &elen);
        std::string piece = " ";
        piece += a->nodename ? a->nodename->s_name : "";
        piece += "=\"";
        piece.append(escaped ? escaped : value, escaped ? static_cast<size_t>(elen) : vlen);
        piece += "\"";
        if (escaped)
            sysmem_freeptr(escaped);
        // The size tested is that of the escaped UTF-8 text, before conversion to the document's
        // encoding. An attribute that is too long does not end the loop, so a shorter one after it
        // can still be written.
        if (tag->size() + piece.size() > room) {
            qor_error("xmltree_document_write: attribute %s of %s left out: start tag longer than %d bytes",
                      a->nodename ? a->nodename->s_name : "", name, XMLTREE_TAG_BYTES - 1);
            continue;
        }
        *tag += piece;
    }
    return true;
}

void write_node(const Out& o, t_xmltree_node* x, long depth, bool refpage);

// Children of an element in the reference-page layout, with the separators
// that keep text and inline mark-up on one line. Answers the last child written.
t_xmltree_node* write_children_refpage(const Out& o, t_xmltree_node* x, long depth, bool parent_inline)
{
    // Last child actually written. White-space text that is passed over does not change it, so the
    // next child is spaced as if that text were absent.
    t_xmltree_node* prev = nullptr;
    for (t_xmltree_node* c = x->firstchild; c; c = c->nextsibling) {
        const bool text = is_text(c);
        const bool in = is_inline(c, true);
        if (text) {
            char first = 0, last = 0;
            const bool empty = !text_ends(c, &first, &last);
            if (!prev) {
                if (!parent_inline) {
                    // White space before the first content of a block element is layout, and is
                    // dropped. Inside an inline parent it is not skipped, and no tabs are added,
                    // because the line is already open.
                    if (empty)
                        continue;
                    put_tabs(o, depth + 1);
                }
            } else if (is_inline(prev, true)) {
                // Punctuation stays attached to the inline element before it, so a comma after a
                // closing </b> gets no space. An opening parenthesis is the exception and is set
                // off by a space, as is a word.
                if (empty || !(std::ispunct(static_cast<unsigned char>(first)) && first != '('))
                    put(o, " ", 1);
            } else {
                if (empty)
                    continue;
                put_tabs(o, depth + 1);
            }
        } else if (!in) {
            // A block child starts with its own tabs, so the line left open by inline content has
            // to be ended first.
            if (prev && is_inline(prev, true) && !(is_text(prev) && text_empty(prev)))
                put(o, "\n", 1);
        } else {
            if (!prev) {
                if (!parent_inline)
                    put_tabs(o, depth + 1);
            } else if (is_text(prev)) {
                char first = 0, last = 0;
                const bool empty = !text_ends(prev, &first, &last);
                // The mirror of the rule for text after an element: an inline element directly
                // follows a text that ends in an apostrophe or an opening parenthesis, and is
                // otherwise set off by a space.
                if (empty || !(last == '\'' || last == '('))
                    put(o, " ", 1);
            } else if (!is_inline(prev, true)) {
                put_tabs(o, depth + 1);
            }
        }
        write_node(o, c, depth + 1, true);
        prev = c;
    }
    return prev;
}

// Writes start tag, children and end tag, going back through write_node for each child, so the
// recursion is as deep as the tree. Inline elements add neither tabs nor line ends and leave
// spacing to the parent's loop.
void write_element(const Out& o, t_xmltree_node* x, long depth, bool refpage)
{
    std::string tag;
    // The tag is composed before anything is sent, so a refused element leaves no stray tabs
    // behind. Its children are left out with it.
    if (!compose_start_tag(x, &tag))
        return;
    const bool in = is_inline(x, refpage);
    if (!in)
        put_tabs(o, depth);
    if (!xmltree_node_haschildnodes(x)) {
        tag += " />";
        if (!in)
            tag += "\n";
        put(o, tag);
        return;
    }
    tag += ">";
    if (!in)
        tag += "\n";
    put(o, tag);
    t_xmltree_node* last = nullptr;
    if (refpage) {
        last = write_children_refpage(o, x, depth, in);
    } else {
        for (t_xmltree_node* c = x->firstchild; c; c = c->nextsibling)
            write_node(o, c, depth + 1, false);
    }
    const char* name = x->nodename ? x->nodename->s_name : "";
    if (in) {
        put(o, std::string("</") + name + ">");
        return;
    }
    // An inline last child leaves its line open, so the line is ended before the closing tag is
    // indented. In the plain layout last stays null and this does nothing.
    if (last && is_inline(last, refpage))
        put(o, "\n", 1);
    put_tabs(o, depth);
    put(o, std::string("</") + name + ">\n");
}

// Dispatches on the node's kind. Anything that is not text, CDATA or a comment is written as an
// element.
void write_node(const Out& o, t_xmltree_node* x, long depth, bool refpage)
{
    if (!x)
        return;
    const Symbols& s = syms();
    if (x->nodetype == s.text)
        write_text(o, reinterpret_cast<t_xmltree_charnode*>(x), depth, refpage);
    else if (x->nodetype == s.cdata)
        write_cdata(o, reinterpret_cast<t_xmltree_charnode*>(x), depth);
    else if (x->nodetype == s.comment)
        write_comment(o, reinterpret_cast<t_xmltree_charnode*>(x), depth);
    else
        write_element(o, x, depth, refpage);
}

}  // namespace

namespace qor::xml {

void write_document_body(t_xmltree_document* x, const Sink& sink, bool refpage)
{
    const Symbols& s = syms();
    // A converter still held by the document may belong to an earlier encoding, so it is released
    // and a new one is made from the present setting. UTF-8, or no encoding at all, needs none
    // because the tree already holds UTF-8.
    if (x->converter) {
        object_free(x->converter);
        x->converter = nullptr;
    }
    if (x->encoding && x->encoding != s.utf8)
        x->converter = reinterpret_cast<t_object*>(charset_converter_new(s.utf8, x->encoding));
    const Out o{sink, reinterpret_cast<t_charset_converter*>(x->converter)};
    if (x->header) {
        put(o, std::string("<?xml version=\"1.0\" encoding=\"") + (x->encoding ? x->encoding->s_name : "utf-8") +
                   "\" standalone=\"yes\"?>\n\n");
    }
    // The document holds a single processing instruction, and it is written ahead of all children.
    if (x->pi) {
        put(o, std::string("<?") + (x->pitarget ? x->pitarget->s_name : "") + " " +
                   (x->pidata ? x->pidata->s_name : "") + "?>\n\n");
    }
    for (t_xmltree_node* c = x->d_node.firstchild; c; c = c->nextsibling)
        write_node(o, c, 0, refpage);
    // The converter lasts for this one write. Clearing the pointer matters as much as freeing,
    // because converter_for reads it.
    if (x->converter) {
        object_free(x->converter);
        x->converter = nullptr;
    }
}

void write_node_to(t_xmltree_node* x, const Sink& sink, long depth, bool refpage)
{
    if (x)
        write_node(Out{sink, converter_for(x)}, x, depth, refpage);
}

}  // namespace qor::xml

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Parser handlers

void xmltree_document_xmlparse_element_start(void* x, const char* name, const char** atts)
{
    t_xmltree_document* d = doc_of(x);
    if (!d || !may_descend(d))
        return;
    t_xmltree_element* el = xmltree_document_createelement(d, gensym(name ? name : ""));
    if (!el)
        return;
    // The element is attached while the cursor still points at its parent; moving the cursor first
    // would make it its own parent. Until the append succeeds the element belongs to this
    // function, which therefore frees it on failure.
    if (xmltree_node_appendchild(cursor_of(d), el) != QOR_ERR_NONE) {
        object_free(el);
        return;
    }
    d->parsecursor = el;
    ++d->parsedepth;
    // Expat passes names and values alternately in one array that ends with a null, hence the step
    // of 2.
    for (size_t i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
        t_xmltree_attribute* a = xmltree_document_createattribute(d, gensym(atts[i]));
        if (!a)
            continue;
        // The value is set before the attribute is attached to the element. An attribute that the
        // element does not accept is still owned here and is freed.
        xmltree_node_setnodevalasstring(&a->a_node, atts[i + 1]);
        a->specified = 1;
        if (xmltree_element_setattributenode(el, a) != QOR_ERR_NONE)
            object_free(a);
    }
}

void xmltree_document_xmlparse_element_end(void* x, const char*)
{
    if (!x || skip_end())
        return;
    leave(doc_of(x));
}

// The data comes in pieces (split at line breaks, references and buffer
// bounds); each goes through a staging buffer of k_chardata_staging bytes in
// as many slices as it needs, and adjacent pieces merge into one node.
void xmltree_document_xmlparse_characterdata(void* x, const char* s, int len)
{
    t_xmltree_document* d = doc_of(x);
    if (!d || !s || len <= 0)
        return;
    char staging[k_chardata_staging];
    for (int at = 0; at < len;) {
        // A slice may end in the middle of a UTF-8 sequence; the following slice is appended to
        // the same node and completes it.
        const int n = std::min(len - at, static_cast<int>(sizeof staging - 1));
        std::memcpy(staging, s + at, static_cast<size_t>(n));
        staging[n] = 0;
        at += n;
        t_xmltree_node* cursor = cursor_of(d);
        // An open CDATA section is itself the cursor and takes the data directly. Otherwise the
        // data extends a text that is the cursor's last child, so a comment or element in between
        // starts a new text node.
        if (is_kind(cursor, syms().cdata)) {
            xmltree_charnode_appenddata(reinterpret_cast<t_xmltree_charnode*>(cursor), staging);
        } else if (is_text(cursor->lastchild)) {
            xmltree_charnode_appenddata(reinterpret_cast<t_xmltree_charnode*>(cursor->lastchild), staging);
        } else if (t_xmltree_text* t = xmltree_document_createtextnode(d, staging)) {
            if (xmltree_node_appendchild(cursor, &t->c_node) != QOR_ERR_NONE)
                object_free(t);
        }
    }
}

void xmltree_document_xmlparse_comment(void* x, const char* data)
{
    t_xmltree_document* d = doc_of(x);
    if (!d)
        return;
    // A comment holds no children, so it is appended without moving the cursor or changing the
    // depth.
    if (t_xmltree_comment* c = xmltree_document_createcomment(d, data))
        if (xmltree_node_appendchild(cursor_of(d), &c->c_node) != QOR_ERR_NONE)
            object_free(c);
}

// Opens an empty section and makes it the cursor, so that the character data that follows lands in
// it until cdata_end moves back up. A section counts as one level towards the nesting limit, like
// an element.
void xmltree_document_xmlparse_cdata_start(void* x)
{
    t_xmltree_document* d = doc_of(x);
    if (!d || !may_descend(d))
        return;
    t_xmltree_cdata* c = xmltree_document_createcdatasection(d, nullptr);
    if (!c)
        return;
    if (xmltree_node_appendchild(cursor_of(d), &c->c_node) != QOR_ERR_NONE) {
        object_free(c);
        return;
    }
    d->parsecursor = &c->c_node;
    ++d->parsedepth;
}

void xmltree_document_xmlparse_cdata_end(void* x)
{
    if (!x || skip_end())
        return;
    leave(doc_of(x));
}

void xmltree_document_xmlparse_processinginstruction(void* x, const char* target, const char* data)
{
    if (x)
        xmltree_document_createprocessinginstruction(doc_of(x), gensym(target ? target : ""),
                                                     gensym(data ? data : ""));
}

// A declaration without an encoding names UTF-8, the encoding XML then has.
void xmltree_document_xmlparse_xmldecl(void* x, const char*, const char* encoding, int)
{
    if (x)
        xmltree_document_createheader(doc_of(x), encoding ? gensym(encoding) : syms().utf8);
}

// The DOCTYPE handlers are empty, so a document type declaration leaves nothing in the tree and is
// absent when the document is written.
void xmltree_document_xmlparse_doctype_start(void*, const char*, const char*, const char*, int) {}

void xmltree_document_xmlparse_doctype_end(void*) {}

void xmltree_document_xmlparse_default(void*, const char*, int) {}

// ---------------------------------------------------------------------------
// Reading

t_errorcode xmltree_document_parse(t_xmltree_document* x, const char* text, t_atom_long length, const char* fullpath)
{
    if (!x)
        return QOR_ERR_GENERIC;
    if (!text || length < 0)
        length = 0;
    // Reading starts at the document node with no level open, whatever state the fields were in.
    x->parsecursor = &x->d_node;
    x->parsedepth = 0;
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) {
        qor_error("xmltree_document: could not allocate memory for parser");
        return QOR_ERR_OUT_OF_MEM;
    }
    XML_SetUserData(p, x);
    XML_SetXmlDeclHandler(p, xmltree_document_xmlparse_xmldecl);
    XML_SetElementHandler(p, xmltree_document_xmlparse_element_start, xmltree_document_xmlparse_element_end);
    XML_SetCharacterDataHandler(p, xmltree_document_xmlparse_characterdata);
    XML_SetCommentHandler(p, xmltree_document_xmlparse_comment);
    XML_SetCdataSectionHandler(p, xmltree_document_xmlparse_cdata_start, xmltree_document_xmlparse_cdata_end);
    XML_SetProcessingInstructionHandler(p, xmltree_document_xmlparse_processinginstruction);
    XML_SetDoctypeDeclHandler(p, xmltree_document_xmlparse_doctype_start, xmltree_document_xmlparse_doctype_end);
    // Setting this handler also stops expat from expanding entities declared in the document's own
    // DTD. References to them go to the handler, which discards them; the predefined ones such as
    // &amp; still arrive as character data.
    XML_SetDefaultHandler(p, xmltree_document_xmlparse_default);

    ParseRun run;
    run.parser = p;
    // The previous run is kept and put back after the loop, so a parse started while another is
    // running on this thread does not lose the outer one's state.
    ParseRun* const outer = t_run;
    t_run = &run;
    // Expat takes an int count: longer texts go in several pieces.
    constexpr t_atom_long k_piece = INT_MAX / 2;
    XML_Status status = XML_STATUS_OK;
    t_atom_long at = 0;
    // The body runs at least once, so an empty text still reaches expat with the final flag set
    // and is reported as an error. A text of 1500000000 bytes goes in as 1073741823 and then
    // 426258177 bytes, the second marked final.
    do {
        const t_atom_long n = std::min(length - at, k_piece);
        status = XML_Parse(p, text ? text + at : "", static_cast<int>(n), at + n >= length ? XML_TRUE : XML_FALSE);
        at += n;
    } while (status == XML_STATUS_OK && at < length);
    t_run = outer;

    t_errorcode result = QOR_ERR_NONE;
    if (status != XML_STATUS_OK) {
        // Position and error code live in the parser, so both are read before it is freed. After a
        // stop at the nesting limit expat would merely report an aborted parse, hence the separate
        // wording.
        const long index = static_cast<long>(XML_GetCurrentByteIndex(p));
        const char* what = run.too_deep ? "elements nested too deeply" : XML_ErrorString(XML_GetErrorCode(p));
        post_parse_error(text, length, fullpath, index, what ? what : "");
        result = QOR_ERR_GENERIC;
    }
    XML_ParserFree(p);
    // Without a cursor, a handler called outside a parse falls back to the document node instead
    // of a position left over from this one.
    x->parsecursor = nullptr;
    x->parsedepth = 0;
    return result;
}

t_errorcode xmltree_document_read_frombuffer(t_xmltree_document* x, const char* text, t_atom_long length)
{
    return xmltree_document_parse(x, text, length, nullptr);
}

// Counts the growth first and then fills one buffer of exactly the right size, which the caller
// releases with sysmem_freeptr. Text with nothing to replace gives null and leaves the length
// unchanged, so callers go on using their input. Apostrophes are kept, which suits the writer's
// double-quoted attributes.
char* xmltree_convert_entities(const char* text, long* length)
{
    if (!text || !length || *length <= 0)
        return nullptr;
    const size_t n = static_cast<size_t>(*length);
    size_t extra = 0;
    for (size_t i = 0; i < n; ++i) {
        switch (text[i]) {
        // The added size is the entity's length less the character it replaces: &quot; has six
        // bytes, so 5 more. For a<b the total is 3 + 3 bytes plus the terminator.
        case '"': extra += 5; break;
        case '&': extra += 4; break;
        case '<':
        case '>': extra += 3; break;
        default: break;
        }
    }
    if (!extra)
        return nullptr;
    // The buffer comes zero-filled, and the last byte is not written below, so it serves as the
    // terminator.
    char* out = sysmem_newptrclear(static_cast<t_ptr_int>(n + extra + 1));
    if (!out)
        return nullptr;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
        case '"': rep = "&quot;"; break;
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        default: break;
        }
        if (rep) {
            const size_t r = std::strlen(rep);
            std::memcpy(out + k, rep, r);
            k += r;
        } else {
            out[k++] = text[i];
        }
    }
    *length = static_cast<long>(k);
    return out;
}

// Replaces the four named entities in a single pass; numeric references stay as they are. Replaced
// characters are not looked at again, so &amp;lt; becomes &lt; and not an angle bracket. Null
// means no new text, and the length is then left alone.
char* xmltree_unconvert_entities(const char* text, long* length)
{
    if (!text)
        return nullptr;
    static const struct {
        const char* entity;
        char c;
    } k_entities[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    const size_t n = std::strlen(text);
    char* out = nullptr;
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        size_t used = 0;
        char c = 0;
        if (text[i] == '&') {
            for (const auto& e : k_entities) {
                const size_t el = std::strlen(e.entity);
                if (std::strncmp(text + i, e.entity, el) == 0) {
                    used = el;
                    c = e.c;
                    break;
                }
            }
        }
        // The buffer is made at the first entity found, and the text before it is copied in one
        // go. Since an entity is longer than its character, the input's length plus a terminator
        // is enough.
        if (used && !out) {
            out = sysmem_newptrclear(static_cast<t_ptr_int>(n + 1));
            if (!out)
                return nullptr;
            std::memcpy(out, text, i);
            k = i;
        }
        if (used) {
            out[k++] = c;
            i += used;
        } else {
            if (out)
                out[k++] = text[i];
            ++i;
        }
    }
    if (out && length)
        *length = static_cast<long>(k);
    return out;
}

QOR_END_C
