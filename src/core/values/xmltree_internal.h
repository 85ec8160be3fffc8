// Shared between the XML tree and its reader and writer: the kind symbols,
// node tests and the small helpers both sides use.
#pragma once

#include <cstddef>

#include "core/object/internal_linkage.h"
#include "qor/qor_xml.h"

namespace qor::xml {

struct Symbols {
    t_symbol* empty;
    t_symbol* document;
    t_symbol* element;
    t_symbol* attribute;
    t_symbol* text;
    t_symbol* comment;
    t_symbol* cdata;
    t_symbol* nodevalue;
    t_symbol* utf8;
    t_symbol* utf16;
    t_symbol* iso88591;
    t_symbol* usascii;
};

// Made by xmltree_init (also on first use).
const Symbols& syms();

inline bool is_kind(const t_xmltree_node* x, t_symbol* kind)
{
    return x && x->nodetype == kind;
}
inline bool is_text(const t_xmltree_node* x)
{
    return is_kind(x, syms().text);
}
inline bool is_charnode(const t_xmltree_node* x)
{
    const Symbols& s = syms();
    return x && (x->nodetype == s.text || x->nodetype == s.comment || x->nodetype == s.cdata);
}
inline bool is_document(const t_xmltree_node* x)
{
    return is_kind(x, syms().document);
}

// First item of a list, null when the list is absent or empty.
inline t_xmltree_node* list_first(t_linklist* l)
{
    return (l && l->l_head) ? static_cast<t_xmltree_node*>(l->l_head->thing) : nullptr;
}

// Cuts a text to at most max bytes without splitting a UTF-8 sequence.
inline size_t utf8_cut(const char* s, size_t len, size_t max)
{
    if (len <= max)
        return len;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Where the writer's text goes (a file, through the files layer).
struct Sink {
    void (*write)(void* context, const char* text, size_t n);
    void* context;
};
// The document's declaration, processing instruction and children, converted
// to its encoding.
void write_document_body(t_xmltree_document* x, const Sink& sink, bool refpage);
// One node and what is below it, at the given tab depth.
void write_node_to(t_xmltree_node* x, const Sink& sink, long depth, bool refpage);

// Most nesting the parser builds: deeper input is refused, so that the
// recursive walks (free, write, print) stay within any thread's stack.
constexpr long k_max_parse_depth = 1024;

}  // namespace qor::xml

QOR_BEGIN_C
// Start-up (object layer): defines and registers the six classes in "nobox".
QOR_INTERNAL void xmltree_init(void);
QOR_END_C
