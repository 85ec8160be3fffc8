// XML document tree: the six node classes, tree edits, node values (atoms or
// text), character-data edits, searches by tag name and the console print.
//
// Child-list edits (append, insert, replace, remove, remove all, sort) run
// inside the global critical region and keep firstchild, lastchild and the
// sibling links in step with the list. Everything else takes no lock: a tree
// is used by one thread at a time. A node owns its children, its attribute
// nodes, its value (object atoms included) and its character data.
#include "core/object/class_methods.h"
#include "qor/qor_xml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sched/critical_region.h"
#include "core/object/kernel_hooks.h"
#include "core/values/xmltree_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"

namespace {

using qor::xml::Symbols;
using qor::xml::syms;

using qor::as_method;

// Filled once by syms() under the flag below. Read it through syms(), since a direct read before
// the first call would find null symbols.
Symbols s_syms{};
std::once_flag s_syms_once;

// All six stay null until xmltree_init has made and registered every class. alloc_node turns a
// null class into a null node, so a constructor called too early fails instead of crashing.
struct Classes {
    t_class* document = nullptr;
    t_class* element = nullptr;
    t_class* attribute = nullptr;
    t_class* text = nullptr;
    t_class* comment = nullptr;
    t_class* cdata = nullptr;
};
Classes s_classes;

t_symbol* name_or_empty(t_symbol* s)
{
    return s ? s : syms().empty;
}

// ---------------------------------------------------------------------------
// Node records

void node_init(t_xmltree_node* x, t_symbol* type, t_symbol* name)
{
    x->nodename = name;
    x->nodevalue = nullptr;
    x->nodevaluecount = 0;
    x->nodevaluetext = nullptr;
    x->nodetype = type;
    x->parentnode = nullptr;
    x->childnodes = nullptr;
    x->firstchild = x->lastchild = nullptr;
    x->previoussibling = x->nextsibling = nullptr;
    x->attributes = nullptr;
    x->ownerdocument = nullptr;
    // The mode tells which of nodevalue and nodevaluetext is in use. Every change of value sets
    // the mode together with the pointer and the count, because value_clear and the readers go by
    // the mode.
    x->nodevaluemode = XMLTREE_VALUE_NONE;
}

// Drops the value. Object atoms are freed unless they also appear in `keep`
// (a new value that hands the same objects back).
void value_clear(t_xmltree_node* x, long keepc = 0, const t_atom* keepv = nullptr)
{
    // Objects are looked for in atom values alone; a text value has no atoms to scan.
    if (x->nodevaluemode == XMLTREE_VALUE_ATOMS && x->nodevalue) {
        for (t_atom_long i = 0; i < x->nodevaluecount; ++i) {
            const t_atom& a = x->nodevalue[i];
            if (a.a_type != A_OBJ || !a.a_w.w_obj)
                continue;
            bool kept = false;
            // Compares by object pointer against each new atom. If the old value holds objects A
            // and B and the new one holds B, A is freed and B lives on in the new value. The cost
            // is the old count times the new count.
            for (long k = 0; k < keepc && !kept; ++k)
                kept = keepv[k].a_type == A_OBJ && keepv[k].a_w.w_obj == a.a_w.w_obj;
            // An object atom may carry a pointer that is not a live object (atoms_to_text prints
            // such a one as "pointer"), so it is tested before it is freed.
            if (!kept && qor::is_object(a.a_w.w_obj))
                object_free(a.a_w.w_obj);
        }
    }
    if (x->nodevalue)
        sysmem_freeptr(x->nodevalue);
    if (x->nodevaluemode == XMLTREE_VALUE_TEXT && x->nodevaluetext)
        sysmem_freeptr(x->nodevaluetext);
    // Back to the state node_init leaves, so clearing twice does no harm and no reader meets a
    // freed pointer.
    x->nodevalue = nullptr;
    x->nodevaluecount = 0;
    x->nodevaluetext = nullptr;
    x->nodevaluemode = XMLTREE_VALUE_NONE;
}

// Frees what the node holds, not the node record itself: it runs from the classes' free functions.
// Freeing the child list frees the children, whose own free functions come back here, so a whole
// subtree goes by recursion as deep as the tree.
void node_free(t_xmltree_node* x)
{
    if (!x)
        return;
    if (x->childnodes) {
        t_linklist* l = x->childnodes;
        // The field is cleared before the list is freed, so code that runs while the children go
        // finds no half-freed list here. The attribute list below is handled in the same way.
        x->childnodes = nullptr;
        object_free(l);
    }
    if (x->attributes) {
        t_linklist* l = x->attributes;
        x->attributes = nullptr;
        object_free(l);
    }
    // With no atoms to keep, the object atoms of the value are freed along with it.
    value_clear(x);
    x->firstchild = x->lastchild = nullptr;
    x->previoussibling = x->nextsibling = nullptr;
    x->parentnode = nullptr;
    x->ownerdocument = nullptr;
}

// Copies len bytes into a new sysmem block and adds a terminator; len does not count it. An empty
// text still gets a block of one byte, so null means that memory ran out. The block belongs to the
// caller.
char* copy_bytes(const char* text, size_t len)
{
    char* p = sysmem_newptr(static_cast<t_ptr_int>(len + 1));
    if (!p)
        return nullptr;
    if (len)
        std::memcpy(p, text, len);
    p[len] = 0;
    return p;
}

// Takes over data and frees the old block. Callers must have copied all they need out of x->data
// first, and must not free data afterwards. len leaves out the terminator, which the caller has
// already written.
void charnode_setdata(t_xmltree_charnode* x, char* data, size_t len)
{
    if (x->data)
        sysmem_freeptr(x->data);
    x->data = data;
    x->length = static_cast<t_atom_long>(len);
}

// Returns a node with no parent, no owner document and no value. The cast relies on the node
// record standing first in the record of every node class.
t_xmltree_node* alloc_node(t_class* c, t_symbol* type, t_symbol* name)
{
    if (!c)
        return nullptr;
    auto* x = static_cast<t_xmltree_node*>(object_alloc(c));
    if (x)
        node_init(x, type, name);
    return x;
}

// A character node has its kind as its name too, which is what a tag search and the console print
// see.
t_xmltree_charnode* alloc_charnode(t_class* c, t_symbol* kind)
{
    auto* x = reinterpret_cast<t_xmltree_charnode*>(alloc_node(c, kind, kind));
    if (!x)
        return nullptr;
    x->length = 0;
    // Starts with an empty block. Should that allocation fail, data is null, which the edit
    // functions below take as a length of zero.
    x->data = copy_bytes("", 0);
    return x;
}

// ---------------------------------------------------------------------------
// Child-list links (callers hold the region)

t_xmltree_node* item_of(t_llelem* e)
{
    return e ? static_cast<t_xmltree_node*>(e->thing) : nullptr;
}

// Reads both ends from the list, so an empty or absent list gives null for both. Each edit calls
// this after its last change to the list.
void update_ends(t_xmltree_node* x)
{
    t_linklist* l = x->childnodes;
    x->firstchild = (l && l->l_head) ? item_of(l->l_head) : nullptr;
    x->lastchild = (l && l->l_tail) ? item_of(l->l_tail) : nullptr;
}

// Links a child with its neighbours in the list, both ways.
void link_in_place(t_xmltree_node* x, t_xmltree_node* child)
{
    // The child must already be in x's list: its neighbours are taken from its list element,
    // whatever its old links said. A child that is not found gets null links and touches no other
    // node.
    t_llelem* e = linklist_objptr2nodeptr(x->childnodes, child);
    t_xmltree_node* prev = e ? item_of(e->prev) : nullptr;
    t_xmltree_node* next = e ? item_of(e->next) : nullptr;
    child->previoussibling = prev;
    child->nextsibling = next;
    if (prev)
        prev->nextsibling = child;
    if (next)
        next->previoussibling = child;
}

// Points a node, its attributes and everything below it at a document.
void set_owner(t_xmltree_node* n, t_xmltree_node* doc)
{
    // Goes down by recursion over firstchild and nextsibling, not over the child lists, so those
    // links must be right before it is called. Attributes are one level deep and need no
    // recursion.
    n->ownerdocument = doc;
    if (n->attributes)
        for (t_llelem* e = n->attributes->l_head; e; e = e->next)
            if (t_xmltree_node* a = item_of(e))
                a->ownerdocument = doc;
    for (t_xmltree_node* c = n->firstchild; c; c = c->nextsibling)
        set_owner(c, doc);
}

// A node moved in from another tree takes its new document down to its
// leaves, so nothing below it points at a document freed later.
void adopt(t_xmltree_node* x, t_xmltree_node* child)
{
    // Called once the child is in x's list.
    child->parentnode = x;
    // A document has no owner document of its own, so a node without one stands as the document
    // for what is put under it.
    t_xmltree_node* doc = x->ownerdocument ? x->ownerdocument : x;
    // The descent is skipped when the child already has the right document. This counts on a
    // subtree agreeing with its root about the document, which holds as long as nodes are joined
    // through adopt.
    if (child->ownerdocument != doc)
        set_owner(child, doc);
}

// Rebuilds every sibling link from the order of the list, in one pass. Needed after a sort, which
// moves list elements and knows nothing of the links kept in the nodes.
void relink_all(t_xmltree_node* x)
{
    t_xmltree_node* prev = nullptr;
    for (t_llelem* e = x->childnodes ? x->childnodes->l_head : nullptr; e; e = e->next) {
        t_xmltree_node* c = item_of(e);
        if (!c)
            continue;
        c->previoussibling = prev;
        // Set to null first and filled in when the following child is reached, so the last child
        // ends the chain.
        c->nextsibling = nullptr;
        if (prev)
            prev->nextsibling = c;
        prev = c;
    }
    update_ends(x);
}

// Takes a child that sits in another node's list out of it without freeing
// it, so that no node ends up in two lists.
void detach(t_xmltree_node* child)
{
    // The parent link alone tells where the child sits; a node without one is taken to be in no
    // child list.
    t_xmltree_node* parent = child->parentnode;
    if (!parent)
        return;
    // A negative result means the parent's list did not hold the child. Its sibling links then say
    // nothing about that list, and the neighbours are left alone.
    if (parent->childnodes && linklist_chuckobject(parent->childnodes, child) >= 0) {
        // The child's own links still name its old neighbours here, so they are joined to each
        // other before the links are cleared below.
        if (child->previoussibling)
            child->previoussibling->nextsibling = child->nextsibling;
        if (child->nextsibling)
            child->nextsibling->previoussibling = child->previoussibling;
        update_ends(parent);
    }
    child->parentnode = nullptr;
    child->previoussibling = child->nextsibling = nullptr;
}

// True when `node` is `x` or one of its ancestors: inserting it under x would
// make a cycle.
bool would_cycle(t_xmltree_node* x, t_xmltree_node* node)
{
    // Climbs the parent links, so the cost is the depth of x, not the size of the tree.
    for (t_xmltree_node* n = x; n; n = n->parentnode)
        if (n == node)
            return true;
    return false;
}

// The list is made on the first insert, so leaves carry none. Null means there was no memory for
// it.
t_linklist* ensure_children(t_xmltree_node* x)
{
    if (!x->childnodes)
        x->childnodes = linklist_new();
    return x->childnodes;
}

// ---------------------------------------------------------------------------
// Values

// Appends to a fixed buffer; what does not fit is cut.
struct Cut {
    // Invariant: once something is added, buf[len] is the terminator and len stays below cap. The
    // caller writes the first terminator, since an empty run of adds writes nothing.
    char* buf;
    size_t cap;   // bytes, terminator included
    size_t len = 0;

    void add(const char* s, size_t n)
    {
        // Written as a sum so that a cap of 0 cannot wrap round. With cap 8 and len 5, two more
        // bytes fit (8 - 1 - 5); at len 7 nothing more is taken.
        if (len + 1 >= cap)
            return;
        n = std::min(n, cap - 1 - len);
        std::memcpy(buf + len, s, n);
        len += n;
        buf[len] = 0;
    }
    void add(const char* s) { add(s, std::strlen(s)); }
};

// Six decimals with the trailing zeros taken off, the point staying: 1.5 gives "1.500000" and then
// "1.5", while 2 gives "2.". Text without a point, such as "inf", is left as it is.
void float_text(double f, char* out, size_t cap)
{
    std::snprintf(out, cap, "%f", f);
    if (std::strchr(out, '.')) {
        size_t n = std::strlen(out);
        // Stops at the point at the latest, as that is not a zero, so zeros of the whole part are
        // not eaten.
        while (n > 0 && out[n - 1] == '0')
            out[--n] = 0;
    }
}

// The atoms as text in a buffer of XMLTREE_VALUE_TEXT_BYTES bytes.
void atoms_to_text(const t_atom* av, t_atom_long ac, char* out)
{
    // Numbers, symbols and objects each write a space after themselves, and the last one is cut at
    // the end. For the atoms 1, comma, foo the buffer goes "1 ", then "1, ", then "1, foo ", and
    // ends as "1, foo".
    Cut t{out, XMLTREE_VALUE_TEXT_BYTES};
    out[0] = 0;
    // Large enough for the longest double that "%f" prints: 309 digits, a sign, the point and six
    // decimals, plus the space added after it.
    char num[512];
    for (t_atom_long i = 0; i < ac; ++i) {
        const t_atom& a = av[i];
        switch (a.a_type) {
        case A_LONG:
            std::snprintf(num, sizeof num, "%lld ", static_cast<long long>(a.a_w.w_long));
            t.add(num);
            break;
        case A_FLOAT:
            // One byte is held back for the space that strcat adds on the next line.
            float_text(a.a_w.w_float, num, sizeof num - 1);
            std::strcat(num, " ");
            t.add(num);
            break;
        case A_SYM:
            if (a.a_w.w_sym && a.a_w.w_sym->s_name)
                t.add(a.a_w.w_sym->s_name);
            t.add(" ");
            break;
        case A_OBJ:
            if (qor::is_object(a.a_w.w_obj)) {
                t_symbol* c = object_classname(a.a_w.w_obj);
                t.add(c ? c->s_name : "");
                t.add(" ");
            } else {
                t.add("pointer ");
            }
            break;
        case A_COMMA:
            // Takes back the space left by the atom before, so that the comma follows it directly.
            if (t.len > 0)
                out[--t.len] = 0;
            t.add(", ");
            break;
        case A_DOLLAR:
            std::snprintf(num, sizeof num, "$%lld ", static_cast<long long>(a.a_w.w_long));
            t.add(num);
            break;
        case A_DOLLSYM:
            t.add("$");
            if (a.a_w.w_sym && a.a_w.w_sym->s_name)
                t.add(a.a_w.w_sym->s_name);
            break;
        default:
            break;
        }
    }
    if (t.len > 0 && out[t.len - 1] == ' ')
        out[--t.len] = 0;
}

// The value as atoms: the stored atoms, or those read from the text (at most
// XMLTREE_MAX_VALUE_ATOMS; the rest is cut).
std::vector<t_atom> value_atoms(const t_xmltree_node* x)
{
    // Returns a copy, so the caller may change the node's value while it holds the result. The
    // copy is shallow: objects named by the atoms still belong to the node.
    std::vector<t_atom> out;
    if (!x)
        return out;
    if (x->nodevaluemode == XMLTREE_VALUE_ATOMS && x->nodevalue) {
        out.assign(x->nodevalue, x->nodevalue + x->nodevaluecount);
    } else if (x->nodevaluemode == XMLTREE_VALUE_TEXT && x->nodevaluetext) {
        std::unique_ptr<char[]> token(new char[LEX_TOKEN_MAX]);
        // A local copy of the pointer, because readatom is given its address: whatever it does
        // with it, the node keeps the start of its text.
        char* text = x->nodevaluetext;
        const t_int64 length = static_cast<t_int64>(std::strlen(text));
        t_int64 n = 0;
        t_atom a{};
        // The size is tested first, so no atom is read only to be thrown away once the limit is
        // reached.
        while (out.size() < XMLTREE_MAX_VALUE_ATOMS && readatom(token.get(), &text, &n, length, &a))
            out.push_back(a);
    }
    return out;
}

// Fills at most n values but returns how many atoms the value has. With five atoms and n = 3,
// three are written and 5 comes back, so a caller must not read beyond the smaller of the two. An
// n of zero or less writes nothing and still returns the count.
template <typename T, typename Conv>
long get_array(t_xmltree_node* x, long n, T* values, Conv conv)
{
    if (!x || !values)
        return 0;
    const std::vector<t_atom> atoms = value_atoms(x);
    const long count = static_cast<long>(atoms.size());
    for (long i = 0; i < std::min(n, count); ++i)
        values[i] = conv(&atoms[i]);
    return count;
}

// Builds atoms from n typed values (at most XMLTREE_MAX_VALUE_ATOMS).
template <typename T, typename Set>
std::vector<t_atom> make_atoms(long n, const T* values, Set set)
{
    // A negative n becomes 0. The empty vector that results makes the setters clear the value
    // instead of storing one.
    n = std::clamp(n, 0L, static_cast<long>(XMLTREE_MAX_VALUE_ATOMS));
    std::vector<t_atom> atoms(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        set(&atoms[i], values[i]);
    return atoms;
}

// Passes through a temporary vector, which may go at the end of the call because
// xmltree_node_nodevalue makes its own copy of the atoms.
template <typename T, typename Set>
t_errorcode set_array(t_xmltree_node* x, long n, const T* values, Set set)
{
    if (!x || !values)
        return QOR_ERR_GENERIC;
    std::vector<t_atom> atoms = make_atoms(n, values, set);
    return xmltree_node_nodevalue(x, nullptr, static_cast<long>(atoms.size()), atoms.data());
}

// ---------------------------------------------------------------------------
// Search and print

// Pre-order walk of the subtree rooted at x over the sibling links.
template <typename Visit>
void walk(t_xmltree_node* root, Visit visit)
{
    // Uses the links in place of a stack, so depth costs no memory. For a root r with children a
    // (holding b) and c the order is r, a, b, c. The visitor must not change the links of the
    // nodes it is given.
    t_xmltree_node* n = root;
    while (n) {
        visit(n);
        if (n->firstchild) {
            n = n->firstchild;
            continue;
        }
        // From a leaf, climbs until a node has a next sibling. The test against root comes before
        // the sibling test, so a walk started inside a larger tree does not run on into the root's
        // own siblings.
        while (n && n != root && !n->nextsibling)
            n = n->parentnode;
        if (!n || n == root)
            break;
        n = n->nextsibling;
    }
}

// Searches x itself as well as everything below it, in document order. The result is null when
// nothing matches. A list that is returned is a new one for the caller to free, while its nodes
// stay in the tree.
t_linklist* find_by_tag(t_xmltree_node* x, t_symbol* tag)
{
    if (!x || !tag)
        return nullptr;
    t_linklist* out = nullptr;
    walk(x, [&](t_xmltree_node* n) {
        // Symbols are interned, so comparing pointers compares names. Character nodes are named by
        // their kind, and a tag that is the same symbol finds them too.
        if (n->nodename != tag)
            return;
        if (!out) {
            out = linklist_new();
            if (!out)
                return;
            // Marks the list as holding references, so that freeing the result does not free nodes
            // that the tree still owns.
            linklist_flags(out, OBJ_FLAG_REF);
        }
        linklist_append(out, n);
    });
    return out;
}

// ---------------------------------------------------------------------------
// Constructors and free functions of the classes

void* xmlelement_new()
{
    // The class system and xmltree_document_createelement both use this constructor. The name
    // stays empty until the latter sets it.
    return alloc_node(s_classes.element, syms().element, syms().empty);
}
void* xmlattribute_new()
{
    auto* x = reinterpret_cast<t_xmltree_attribute*>(alloc_node(s_classes.attribute, syms().attribute, syms().empty));
    if (x)
        x->specified = 0;
    return x;
}
void* xmltext_new()
{
    return alloc_charnode(s_classes.text, syms().text);
}
void* xmlcomment_new()
{
    return alloc_charnode(s_classes.comment, syms().comment);
}
void* xmlcdata_new()
{
    return alloc_charnode(s_classes.cdata, syms().cdata);
}

// Frees the node part first and then the character data, which node_free knows nothing about.
void charnode_free(t_xmltree_charnode* x)
{
    if (!x)
        return;
    node_free(&x->c_node);
    if (x->data)
        sysmem_freeptr(x->data);
    x->data = nullptr;
    x->length = 0;
}

// "read" and "write": files are the files layer's, reached through its hooks;
// without it there is no file to read or write.
t_errorcode document_read(t_xmltree_document* x, t_symbol* s, long argc, t_atom* argv)
{
    // The hook is looked up at each call, so a files layer that arrives later is found. Without
    // one a read reports an error, while document_write below returns with none.
    const auto read = qor::kernelhooks::files().xml_read;
    if (!read)
        return QOR_ERR_GENERIC;
    return read(x, s, argc, argv);
}

t_errorcode document_write(t_xmltree_document* x, t_symbol* s, long argc, t_atom* argv)
{
    const auto write = qor::kernelhooks::files().xml_write;
    if (!write)
        return QOR_ERR_NONE;
    return write(x, s, argc, argv);
}

// For methods that take C arguments, entered with A_CANT. The document's read, write and print go
// through qor::add_messages with their argument types instead.
void add_methods(t_class* c, std::initializer_list<std::pair<const char*, method>> list)
{
    for (const auto& [name, fn] : list)
        class_addmethod(c, fn, name, A_CANT, 0);
}

// Writes to the kind, the links and the data length would break the tree's
// invariants (or let the writer read past the data): refused.
t_errorcode refuse_set(t_object*, t_object*, long, t_atom*)
{
    return QOR_ERR_GENERIC;
}

// The value can be read straight from its offset. Writing is barred twice, by the opaque flags and
// by a setter that returns an error.
t_object* readonly_attr(const char* name, t_symbol* type, long offset)
{
    return attr_offset_new(name, type, ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr, as_method(refuse_set),
                           offset);
}

// Helpers over the C entry points.

t_xmltree_charnode* create_charnode(t_xmltree_document* x, void* (*make)(), const char* text)
{
    // The class constructor is passed in, so text, comment and cdata nodes share one path. The new
    // node is in no tree yet: the caller must insert it or free it.
    auto* c = static_cast<t_xmltree_charnode*>(make());
    if (!c)
        return nullptr;
    c->c_node.ownerdocument = reinterpret_cast<t_xmltree_node*>(x);
    // Empties the data and then inserts at 0. A null text counts as zero bytes in insertdata, so
    // it gives an empty node.
    xmltree_charnode_deletedata(c, 0, c->length);
    xmltree_charnode_insertdata(c, 0, text);
    return c;
}

// The attribute list's test, with the list's own types.
long attr_named(void* attr, void* name)
{
    return xmltree_attr_symcompare(static_cast<t_xmltree_attribute*>(attr), static_cast<t_symbol*>(name));
}

// A linear search that returns the first match. setattributenode keeps one attribute to a name, so
// the first is the one there is. The result still belongs to the element.
t_xmltree_attribute* find_attribute(t_xmltree_element* x, t_symbol* name)
{
    if (!x || !x->attributes || !name)
        return nullptr;
    void* found = nullptr;
    linklist_findfirst(x->attributes, &found, attr_named, name);
    return static_cast<t_xmltree_attribute*>(found);
}

// Shared by the typed attribute setters. An n of zero or less reaches setattribute with no atoms,
// which clears the value of an existing attribute or makes a new one without a value.
template <typename T, typename Set>
t_errorcode set_attribute_values(t_xmltree_element* x, t_symbol* name, long n, const T* values, Set set)
{
    if (!x || !name || !values)
        return QOR_ERR_GENERIC;
    std::vector<t_atom> atoms = make_atoms(n, values, set);
    return xmltree_element_setattribute(x, name, static_cast<long>(atoms.size()), atoms.data());
}

void set_long(t_atom* a, t_atom_long v)
{
    atom_setlong(a, v);
}
void set_float(t_atom* a, float v)
{
    atom_setfloat(a, v);
}
void set_sym(t_atom* a, t_symbol* v)
{
    atom_setsym(a, name_or_empty(v));
}

}  // namespace

namespace qor::xml {

// Several threads may make the first call at once: call_once lets one fill the table and the
// others wait for it. Later calls return the same table.
const Symbols& syms()
{
    std::call_once(s_syms_once, [] {
        s_syms.empty = QOR_CSYM(empty);
        s_syms.document = QOR_CSYM(document);
        s_syms.element = gensym("element");
        s_syms.attribute = QOR_CSYM(attribute);
        s_syms.text = QOR_CSYM(text);
        s_syms.comment = QOR_CSYM(comment);
        s_syms.cdata = gensym("cdata");
        s_syms.nodevalue = gensym("nodevalue");
        s_syms.utf8 = QOR_CSYM(utf_8);
        s_syms.utf16 = QOR_CSYM(utf_16);
        s_syms.iso88591 = QOR_CSYM(iso_8859_1);
        s_syms.usascii = QOR_CSYM(us_ascii);
    });
    return s_syms;
}

}  // namespace qor::xml

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Classes

void xmltree_node_addinterface(t_class* c)
{
    // Called for each of the six classes. The offsets are those of the plain node record and hold
    // for all of them because that record comes first in each.
    if (!c)
        return;
    t_symbol* const t_obj = QOR_CSYM(object);
    t_symbol* const t_sym = QOR_CSYM(symbol);
    // Has its own getter and setter because the offsets alone are not enough: a value held as text
    // must first be read into atoms, and a write must free the old value and set the mode.
    class_addattr(c, attr_offset_array_new("nodevalue", QOR_CSYM(atom), XMLTREE_MAX_VALUE_ATOMS, 0,
                                           as_method(xmltree_node_getnodevalue), as_method(xmltree_node_nodevalue),
                                           offsetof(t_xmltree_node, nodevaluecount),
                                           offsetof(t_xmltree_node, nodevalue)));
    // Open to writing, since no link depends on the name; searches compare it as it stands at the
    // time.
    class_addattr(c, attr_offset_new("nodename", t_sym, 0, nullptr, nullptr, offsetof(t_xmltree_node, nodename)));
    // kind and links are kept by the tree itself: read-only through attributes
    class_addattr(c, readonly_attr("nodetype", t_sym, offsetof(t_xmltree_node, nodetype)));
    const std::pair<const char*, long> links[] = {
        {"parentnode", offsetof(t_xmltree_node, parentnode)},
        {"childnodes", offsetof(t_xmltree_node, childnodes)},
        {"firstchild", offsetof(t_xmltree_node, firstchild)},
        {"lastchild", offsetof(t_xmltree_node, lastchild)},
        {"previoussibling", offsetof(t_xmltree_node, previoussibling)},
        {"nextsibling", offsetof(t_xmltree_node, nextsibling)},
        {"attributes", offsetof(t_xmltree_node, attributes)},
        {"ownerdocument", offsetof(t_xmltree_node, ownerdocument)},
    };
    for (const auto& [name, offset] : links)
        class_addattr(c, readonly_attr(name, t_obj, offset));
    add_methods(c, {
                       {"appendchild", as_method(xmltree_node_appendchild)},
                       {"insertbefore", as_method(xmltree_node_insertbefore)},
                       {"replacechild", as_method(xmltree_node_replacechild)},
                       {"removechild", as_method(xmltree_node_removechild)},
                       {"haschildnodes", as_method(xmltree_node_haschildnodes)},
                       {"clonenode", as_method(xmltree_node_clonenode)},
                       {"removeallchildren", as_method(xmltree_node_removeallchildren)},
                       {"setnodevalueasstring", as_method(xmltree_node_setnodevalasstring)},
                       {"getnodevalueasstring", as_method(xmltree_node_getnodevalasstring)},
                       {"setnodevalueasatoms", as_method(xmltree_node_nodevalue)},
                       {"getnodevalueasatoms", as_method(xmltree_node_getnodevalue)},
                       {"sortchildnodes", as_method(xmltree_node_sortchildlist)},
                   });
}

void xmltree_charnode_addinterface(t_class* c)
{
    // Added on top of the node interface, for the text, comment and cdata classes.
    if (!c)
        return;
    // the data's length follows the data: read-only through attributes
    class_addattr(c, readonly_attr("length", QOR_CSYM(long), offsetof(t_xmltree_charnode, length)));
    add_methods(c, {
                       {"substringdata", as_method(xmltree_charnode_substringdata)},
                       {"appenddata", as_method(xmltree_charnode_appenddata)},
                       {"insertdata", as_method(xmltree_charnode_insertdata)},
                       {"deletedata", as_method(xmltree_charnode_deletedata)},
                       {"replacedata", as_method(xmltree_charnode_replacedata)},
                   });
}

void xmltree_init(void)
{
    // The table is filled by the last statement below, so this test is true only after a complete
    // run. A call that failed leaves it empty, and the next call tries again.
    if (s_classes.document)
        return;
    syms();
    t_symbol* const nobox = QOR_CSYM(nobox);
    t_symbol* const t_sym = QOR_CSYM(symbol);

    // The document's constructor takes a symbol and atoms, hence A_GIMME; the constructors of the
    // other five take no arguments.
    t_class* doc = class_new("xmltree_document", as_method(xmltree_document_new), as_method(xmltree_document_free),
                             sizeof(t_xmltree_document), nullptr, A_GIMME, 0);
    t_class* el = class_new("xmltree_element", as_method(xmlelement_new), as_method(xmltree_element_free),
                            sizeof(t_xmltree_element), nullptr, 0);
    t_class* at = class_new("xmltree_attribute", as_method(xmlattribute_new), as_method(xmltree_attribute_free),
                            sizeof(t_xmltree_attribute), nullptr, 0);
    t_class* tx = class_new("xmltree_text", as_method(xmltext_new), as_method(xmltree_text_free),
                            sizeof(t_xmltree_text), nullptr, 0);
    t_class* cm = class_new("xmltree_comment", as_method(xmlcomment_new), as_method(xmltree_comment_free),
                            sizeof(t_xmltree_comment), nullptr, 0);
    t_class* cd = class_new("xmltree_cdata", as_method(xmlcdata_new), as_method(xmltree_cdata_free),
                            sizeof(t_xmltree_cdata), nullptr, 0);
    // All or nothing: unless every class was made, none is registered or stored, and the
    // constructors go on returning null.
    if (!doc || !el || !at || !tx || !cm || !cd) {
        qor_error("xmltree: could not make the node classes");
        return;
    }
    for (t_class* c : {doc, el, at, tx, cm, cd})
        xmltree_node_addinterface(c);
    for (t_class* c : {tx, cm, cd})
        xmltree_charnode_addinterface(c);

    // The setter is needed so that a write without arguments stores the empty symbol and the field
    // does not become null.
    class_addattr(doc, attr_offset_new("filename", t_sym, 0, nullptr, as_method(xmltree_document_filename),
                                       offsetof(t_xmltree_document, filename)));
    qor::add_messages(doc, {
        {"read", as_method(document_read), {A_GIMME}},
        {"write", as_method(document_write), {A_GIMME}},
        {"print", as_method(xmltree_document_print), {}},
    });
    add_methods(doc, {
                         {"readbuffer", as_method(xmltree_document_read_frombuffer)},
                         {"createelement", as_method(xmltree_document_createelement)},
                         {"createtextnode", as_method(xmltree_document_createtextnode)},
                         {"createcomment", as_method(xmltree_document_createcomment)},
                         {"createcdatasection", as_method(xmltree_document_createcdatasection)},
                         {"createattribute", as_method(xmltree_document_createattribute)},
                         {"createheader", as_method(xmltree_document_createheader)},
                         {"createprocessinginstruction", as_method(xmltree_document_createprocessinginstruction)},
                         {"getelementsbytagname", as_method(xmltree_document_getelementsbytagname)},
                     });

    // A second name for the same field: setting tagname changes nodename, and the other way round.
    // The attribute class does this with its "name".
    class_addattr(el, attr_offset_new("tagname", t_sym, 0, nullptr, nullptr, offsetof(t_xmltree_node, nodename)));
    add_methods(el, {
                        {"getattribute", as_method(xmltree_element_getattribute)},
                        {"setattribute", as_method(xmltree_element_setattribute)},
                        {"removeattribute", as_method(xmltree_element_removeattribute)},
                        {"getattributenode", as_method(xmltree_element_getattributenode)},
                        {"setattributenode", as_method(xmltree_element_setattributenode)},
                        {"removeattributenode", as_method(xmltree_element_removeattributenode)},
                        {"getelementsbytagname", as_method(xmltree_element_getelementsbytagname)},
                    });

    class_addattr(at, attr_offset_new("name", t_sym, 0, nullptr, nullptr, offsetof(t_xmltree_node, nodename)));
    class_addattr(at, attr_offset_new("specified", QOR_CSYM(long), 0, nullptr, nullptr,
                                      offsetof(t_xmltree_attribute, specified)));

    class_addmethod(tx, as_method(xmltree_text_splittext), "splittext", A_CANT, 0);
    class_addmethod(cd, as_method(xmltree_cdata_splittext), "splittext", A_CANT, 0);

    // Registered once all attributes and methods are in place, so no one finds a half-built class
    // by name.
    for (t_class* c : {doc, el, at, tx, cm, cd})
        class_register(nobox, c);
    s_classes = {doc, el, at, tx, cm, cd};
}

void xmltree_document_free(t_xmltree_document* x)
{
    if (!x)
        return;
    // The tree goes first, then the converter, which the document owns. The parse cursor is
    // cleared and not freed.
    node_free(&x->d_node);
    if (x->converter) {
        object_free(x->converter);
        x->converter = nullptr;
    }
    x->parsecursor = nullptr;
}

void xmltree_element_free(t_xmltree_element* x)
{
    // An element is a plain node record with nothing more to free, which is why no cast is needed.
    // Null is dealt with in node_free.
    node_free(x);
}

void xmltree_attribute_free(t_xmltree_attribute* x)
{
    if (x)
        node_free(&x->a_node);
}

void xmltree_text_free(t_xmltree_text* x)
{
    charnode_free(x);
}

void xmltree_comment_free(t_xmltree_comment* x)
{
    charnode_free(x);
}

void xmltree_cdata_free(t_xmltree_cdata* x)
{
    charnode_free(x);
}

// ---------------------------------------------------------------------------
// Tree edits

t_errorcode xmltree_node_appendchild(t_xmltree_node* x, t_xmltree_node* child)
{
    // The cycle test refuses x itself and any of its ancestors. Without it the climbs over
    // parentnode would not end. On success the child belongs to x, wherever it was before.
    if (!x || !child || would_cycle(x, child))
        return QOR_ERR_GENERIC;
    qor::GlobalRegion region;
    // Must come before the tail is read. With children a and b, appending b again first leaves a
    // alone, so prev is a; read earlier, the tail would be b itself and b would be linked to
    // itself.
    detach(child);
    t_linklist* l = ensure_children(x);
    if (!l)
        return QOR_ERR_GENERIC;
    t_xmltree_node* prev = l->l_tail ? item_of(l->l_tail) : nullptr;
    // When this fails the child has already left its old parent and is in no list, so it is the
    // caller's to place or free.
    if (linklist_append(l, child) < 0)
        return QOR_ERR_GENERIC;
    child->previoussibling = prev;
    child->nextsibling = nullptr;
    if (prev)
        prev->nextsibling = child;
    // Comes after the list append, so a failed append leaves the child without a parent link to a
    // list that does not hold it.
    adopt(x, child);
    update_ends(x);
    return QOR_ERR_NONE;
}

t_errorcode xmltree_node_insertbefore(t_xmltree_node* x, t_xmltree_node* newchild, t_xmltree_node* refchild)
{
    if (!x || !newchild || would_cycle(x, newchild))
        return QOR_ERR_GENERIC;
    // Tested before detach, which would take the reference child itself out of the list and lose
    // its place.
    if (newchild == refchild)
        return QOR_ERR_NONE;   // already there
    qor::GlobalRegion region;
    detach(newchild);
    t_linklist* l = ensure_children(x);
    if (!l)
        return QOR_ERR_GENERIC;
    // Looked up after detach, which may have moved the reference. Putting a before c in a, b, c
    // leaves b, c; c is then at 1 and the result is b, a, c. With no refchild, or one that is not
    // in the list, the new child goes to the front.
    t_atom_long index = refchild ? linklist_objptr2index(l, refchild) : 0;
    if (index < 0)
        index = 0;
    if (linklist_insertindex(l, newchild, index) < 0)
        return QOR_ERR_GENERIC;
    // The list now has the new child in place, so its neighbours can be read from there.
    link_in_place(x, newchild);
    adopt(x, newchild);
    update_ends(x);
    return QOR_ERR_NONE;
}

t_errorcode xmltree_node_replacechild(t_xmltree_node* x, t_xmltree_node* newchild, t_xmltree_node* oldchild)
{
    if (!x || !x->childnodes || !oldchild || !newchild)
        return QOR_ERR_GENERIC;
    if (newchild == oldchild)
        return QOR_ERR_NONE;
    if (would_cycle(x, newchild))
        return QOR_ERR_GENERIC;
    qor::GlobalRegion region;
    t_linklist* l = x->childnodes;
    // Asked before newchild is taken from its old parent, so a call with a wrong oldchild leaves
    // both trees as they were.
    if (linklist_objptr2index(l, oldchild) < 0)
        return QOR_ERR_NONE;   // not a child: nothing changes
    // Also keeps alive a newchild that lies inside oldchild's subtree: it is out of there before
    // that subtree is freed.
    detach(newchild);
    // Asked again, since detach may have shifted the place. Replacing c by a in a, b, c finds c at
    // 2 at first and at 1 once a is out.
    const t_atom_long index = linklist_objptr2index(l, oldchild);
    // The new child goes in just before the old one, so when the old one is deleted the new one
    // has its place.
    if (index < 0 || linklist_insertindex(l, newchild, index) < 0)
        return QOR_ERR_GENERIC;
    linklist_deleteobject(l, oldchild);   // frees the old child and its subtree
    // Done after the delete, so that the neighbours come from a list without the old child, and
    // their links to it are overwritten.
    link_in_place(x, newchild);
    adopt(x, newchild);
    update_ends(x);
    return QOR_ERR_NONE;
}

t_errorcode xmltree_node_removechild(t_xmltree_node* x, t_xmltree_node* child)
{
    if (!x || !x->childnodes || !child)
        return QOR_ERR_GENERIC;
    qor::GlobalRegion region;
    t_llelem* e = linklist_objptr2nodeptr(x->childnodes, child);
    if (!e)
        return QOR_ERR_NONE;   // not a child: nothing changes
    // Both neighbours are noted before the delete, which ends the life of the list element and of
    // the child.
    t_xmltree_node* prev = item_of(e->prev);
    t_xmltree_node* next = item_of(e->next);
    linklist_deleteobject(x->childnodes, child);   // frees the child and its subtree
    if (prev)
        prev->nextsibling = next;
    if (next)
        next->previoussibling = prev;
    update_ends(x);
    return QOR_ERR_NONE;
}

long xmltree_node_haschildnodes(t_xmltree_node* x)
{
    // A list can outlast its last child, so its size is asked and not just whether it exists.
    return (x && x->childnodes && linklist_getsize(x->childnodes) > 0) ? 1 : 0;
}

t_xmltree_node* xmltree_node_clonenode(t_xmltree_node*, long)
{
    return nullptr;
}

// Frees the list with all the children; the node's value and attributes stay. There is nothing to
// hand back, so the result is null in every case. The next insert makes a new list.
void* xmltree_node_removeallchildren(t_xmltree_node* x)
{
    if (!x)
        return nullptr;
    qor::GlobalRegion region;
    if (t_linklist* l = x->childnodes) {
        // Cleared first, as in node_free, so that the node does not point at a list being freed.
        x->childnodes = nullptr;
        object_free(l);
    }
    x->firstchild = x->lastchild = nullptr;
    return nullptr;
}

t_errorcode xmltree_node_sortchildlist(t_xmltree_node* x, t_xmltree_cmpfn cmp)
{
    if (!x || !x->childnodes)
        return QOR_ERR_GENERIC;
    qor::GlobalRegion region;
    linklist_sort(x->childnodes, reinterpret_cast<t_cmpfn>(cmp));
    // Until this has run, the sibling links and both ends still show the order before the sort.
    relink_all(x);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Values

t_errorcode xmltree_node_setnodevalasstring(t_xmltree_node* x, const char* text)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Copied before the old value is cleared. If memory runs out the old value stays, and text may
    // point into the value being replaced. A null text is stored as an empty one, which is still a
    // text value and not the absence of one.
    char* copy = copy_bytes(text ? text : "", text ? std::strlen(text) : 0);
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    value_clear(x);
    x->nodevaluetext = copy;
    x->nodevaluemode = XMLTREE_VALUE_TEXT;
    return QOR_ERR_NONE;
}

// Works in two ways. With *text set and *size above zero it fills the caller's buffer and cuts
// what does not fit; otherwise it allocates a block that the caller must free. Both variables are
// read, so they must be set before the call. On success *size counts the terminator.
t_errorcode xmltree_node_getnodevalasstring(t_xmltree_node* x, long* size, char** text)
{
    if (!x || !size || !text)
        return QOR_ERR_GENERIC;
    std::unique_ptr<char[]> staging;
    const char* src = "";
    if (x->nodevaluemode == XMLTREE_VALUE_ATOMS) {
        // Atoms are first written out to a buffer of fixed size, so a very long atom value is cut
        // here, even when the result is then allocated. A text value is used directly and has no
        // such limit.
        staging.reset(new char[XMLTREE_VALUE_TEXT_BYTES]);
        atoms_to_text(x->nodevalue, x->nodevalue ? x->nodevaluecount : 0, staging.get());
        src = staging.get();
    } else if (x->nodevaluemode == XMLTREE_VALUE_TEXT && x->nodevaluetext) {
        src = x->nodevaluetext;
    }
    const size_t len = std::strlen(src);
    if (*text && *size > 0) {
        // One byte is kept for the terminator: "hello" into a buffer of 4 gives "hel", and *size
        // stays 4.
        const size_t n = std::min(len, static_cast<size_t>(*size - 1));
        std::memcpy(*text, src, n);
        (*text)[n] = 0;
        *size = static_cast<long>(n + 1);
        return QOR_ERR_NONE;
    }
    char* out = copy_bytes(src, len);
    if (!out)
        return QOR_ERR_OUT_OF_MEM;
    *text = out;
    *size = static_cast<long>(len + 1);
    return QOR_ERR_NONE;
}

t_errorcode xmltree_node_nodevalue(t_xmltree_node* x, void*, long argc, t_atom* argv)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // An empty value is stored as no value at all, and object atoms of the old one are freed.
    if (argc <= 0 || !argv) {
        value_clear(x);
        return QOR_ERR_NONE;
    }
    // Guards the multiplication below: a count whose size in bytes passed PTRDIFF_MAX would ask
    // for too small a block.
    if (static_cast<unsigned long>(argc) > static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(t_atom))
        return QOR_ERR_OUT_OF_MEM;
    // The copy is complete before the old value goes. A failure changes nothing, and argv may be
    // the node's own array.
    auto* copy = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(argc * sizeof(t_atom))));
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    for (long i = 0; i < argc; ++i) {
        copy[i].a_type = argv[i].a_type;
        copy[i].a_w = argv[i].a_w;
    }
    // The new atoms are passed along so that an object found in both values is not freed. From
    // here on the node owns the objects in its value.
    value_clear(x, argc, argv);
    x->nodevalue = copy;
    x->nodevaluecount = argc;
    x->nodevaluemode = XMLTREE_VALUE_ATOMS;
    return QOR_ERR_NONE;
}

// Works in two ways, like the string getter: it fills the caller's array when *argv is set and
// *argc is above zero, and otherwise allocates one for the caller to free. Objects in the result
// remain the node's.
t_errorcode xmltree_node_getnodevalue(t_xmltree_node* x, void*, long* argc, t_atom** argv)
{
    if (!x || !argc || !argv)
        return QOR_ERR_GENERIC;
    // A node without a value succeeds and leaves *argc and *argv as they were, so callers should
    // set both beforehand.
    if (x->nodevaluemode != XMLTREE_VALUE_ATOMS && x->nodevaluemode != XMLTREE_VALUE_TEXT)
        return QOR_ERR_NONE;
    const std::vector<t_atom> atoms = value_atoms(x);
    const long count = static_cast<long>(atoms.size());
    if (*argv && *argc > 0) {
        // What does not fit is dropped, and *argc comes back as the number written, not the number
        // there are.
        const long n = std::min(*argc, count);
        std::copy_n(atoms.data(), n, *argv);
        *argc = n;
        return QOR_ERR_NONE;
    }
    *argc = count;
    *argv = nullptr;
    // A text value can hold no atoms at all; the result is then a count of 0 and a null array,
    // with nothing to free.
    if (count > 0) {
        auto* out = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(count * sizeof(t_atom))));
        if (!out) {
            *argc = 0;
            return QOR_ERR_OUT_OF_MEM;
        }
        std::copy_n(atoms.data(), count, out);
        *argv = out;
    }
    return QOR_ERR_NONE;
}

// Uses the first atom and gives 0 when there is none. A text value is read again at each call, and
// in full up to the atom limit, so a loop over one node does better to keep the result.
t_atom_long xmltree_node_getnodevalue_long(t_xmltree_node* x)
{
    const std::vector<t_atom> atoms = value_atoms(x);
    return atoms.empty() ? 0 : atom_getlong(&atoms[0]);
}

float xmltree_node_getnodevalue_float(t_xmltree_node* x)
{
    const std::vector<t_atom> atoms = value_atoms(x);
    return atoms.empty() ? 0.0f : static_cast<float>(atom_getfloat(&atoms[0]));
}

// Gives the empty symbol both for a missing value and for a null symbol, so the result can be used
// without a test.
t_symbol* xmltree_node_getnodevalue_sym(t_xmltree_node* x)
{
    const std::vector<t_atom> atoms = value_atoms(x);
    return atoms.empty() ? syms().empty : name_or_empty(atom_getsym(&atoms[0]));
}

long xmltree_node_getnodevalue_long_array(t_xmltree_node* x, long n, t_atom_long* values)
{
    return get_array(x, n, values, [](const t_atom* a) { return atom_getlong(a); });
}

long xmltree_node_getnodevalue_float_array(t_xmltree_node* x, long n, float* values)
{
    return get_array(x, n, values, [](const t_atom* a) { return static_cast<float>(atom_getfloat(a)); });
}

long xmltree_node_getnodevalue_sym_array(t_xmltree_node* x, long n, t_symbol** values)
{
    return get_array(x, n, values, [](const t_atom* a) { return name_or_empty(atom_getsym(a)); });
}

// The typed setters all end in xmltree_node_nodevalue, so whatever the node held before, text or
// atoms, is freed and replaced by atoms.
t_errorcode xmltree_node_nodevalue_long(t_xmltree_node* x, t_atom_long value)
{
    return set_array(x, 1, &value, [](t_atom* a, t_atom_long v) { atom_setlong(a, v); });
}

t_errorcode xmltree_node_nodevalue_float(t_xmltree_node* x, float value)
{
    return set_array(x, 1, &value, [](t_atom* a, float v) { atom_setfloat(a, v); });
}

t_errorcode xmltree_node_nodevalue_sym(t_xmltree_node* x, t_symbol* value)
{
    return set_array(x, 1, &value, [](t_atom* a, t_symbol* v) { atom_setsym(a, name_or_empty(v)); });
}

t_errorcode xmltree_node_nodevalue_long_array(t_xmltree_node* x, long n, t_atom_long* values)
{
    return set_array(x, n, values, [](t_atom* a, t_atom_long v) { atom_setlong(a, v); });
}

t_errorcode xmltree_node_nodevalue_float_array(t_xmltree_node* x, long n, float* values)
{
    return set_array(x, n, values, [](t_atom* a, float v) { atom_setfloat(a, v); });
}

t_errorcode xmltree_node_nodevalue_sym_array(t_xmltree_node* x, long n, t_symbol** values)
{
    return set_array(x, n, values, [](t_atom* a, t_symbol* v) { atom_setsym(a, name_or_empty(v)); });
}

// ---------------------------------------------------------------------------
// Character data

char* xmltree_charnode_substringdata(t_xmltree_charnode* x, t_atom_long offset, t_atom_long count)
{
    // A node without data gives null, while a range that covers nothing in a node with data gives
    // an empty string. Either way the caller frees a result that is not null.
    if (!x || !x->data || x->length <= 0)
        return nullptr;
    offset = std::clamp<t_atom_long>(offset, 0, x->length);
    // Clamped against what is left after the offset: "hello" with offset 3 and count 10 gives a
    // count of 2 and the text "lo".
    count = std::clamp<t_atom_long>(count, 0, x->length - offset);
    return copy_bytes(x->data + offset, static_cast<size_t>(count));
}

t_errorcode xmltree_charnode_insertdata(t_xmltree_charnode* x, t_atom_long offset, const char* text)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Without a data block the length counts as zero, whatever the field says.
    const size_t len = x->data ? static_cast<size_t>(x->length) : 0;
    const size_t add = text ? std::strlen(text) : 0;
    // Clamped while still signed, because a negative offset turned into size_t would become a huge
    // one.
    const size_t at = static_cast<size_t>(std::clamp<t_atom_long>(offset, 0, static_cast<t_atom_long>(len)));
    // Always a new block, so a failure leaves the node unchanged, and text may point into the
    // node's own data: the old block lives until charnode_setdata.
    char* fresh = sysmem_newptr(static_cast<t_ptr_int>(len + add + 1));
    if (!fresh)
        return QOR_ERR_OUT_OF_MEM;
    if (at)
        std::memcpy(fresh, x->data, at);
    if (add)
        std::memcpy(fresh + at, text, add);
    // The tail behind the insertion point. Inserting "b" at 1 into "ac" copies "a", then "b", then
    // "c".
    if (len > at)
        std::memcpy(fresh + at + add, x->data + at, len - at);
    fresh[len + add] = 0;
    charnode_setdata(x, fresh, len + add);
    return QOR_ERR_NONE;
}

t_errorcode xmltree_charnode_deletedata(t_xmltree_charnode* x, t_atom_long offset, t_atom_long count)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // After the clamps, offset + count is at most len, so the lengths below cannot go negative. In
    // "abcdef", offset 2 and count 3 keep "ab" and "f", three bytes. A count that is too large
    // deletes to the end.
    const t_atom_long len = x->data ? x->length : 0;
    offset = std::clamp<t_atom_long>(offset, 0, len);
    count = std::clamp<t_atom_long>(count, 0, len - offset);
    const size_t keep = static_cast<size_t>(len - count);
    char* fresh = sysmem_newptr(static_cast<t_ptr_int>(keep + 1));
    if (!fresh)
        return QOR_ERR_OUT_OF_MEM;
    if (offset)
        std::memcpy(fresh, x->data, static_cast<size_t>(offset));
    if (len > offset + count)
        std::memcpy(fresh + offset, x->data + offset + count, static_cast<size_t>(len - offset - count));
    fresh[keep] = 0;
    charnode_setdata(x, fresh, keep);
    return QOR_ERR_NONE;
}

// Appends in place while the block has room and grows it by half again when
// not, so that text arriving in many pieces is copied a bounded number of times.
t_errorcode xmltree_charnode_appenddata(t_xmltree_charnode* x, const char* text)
{
    if (!x)
        return QOR_ERR_GENERIC;
    const size_t add = text ? std::strlen(text) : 0;
    const size_t len = x->data ? static_cast<size_t>(x->length) : 0;
    const size_t need = len + add + 1;
    // The size of the block itself serves as the capacity, so no field keeps it. Insert and delete
    // ask for just the bytes they need, which gives up any room that earlier appends had gained.
    if (x->data && sysmem_ptrsize(x->data) >= need) {
        std::memcpy(x->data + len, text, add);
        x->data[len + add] = 0;
        x->length = static_cast<t_atom_long>(len + add);
        return QOR_ERR_NONE;
    }
    // With 100 bytes held and 10 to add, need is 111 and room is 151. The text is then 110 bytes
    // long, and at least 40 more fit without another copy.
    const size_t room = std::max(need, len + len / 2 + 1);
    char* fresh = sysmem_newptr(static_cast<t_ptr_int>(room));
    if (!fresh)
        return QOR_ERR_OUT_OF_MEM;
    if (len)
        std::memcpy(fresh, x->data, len);
    if (add)
        std::memcpy(fresh + len, text, add);
    fresh[len + add] = 0;
    charnode_setdata(x, fresh, len + add);
    return QOR_ERR_NONE;
}

t_errorcode xmltree_charnode_replacedata(t_xmltree_charnode* x, t_atom_long offset, t_atom_long count,
                                         const char* text)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Both calls clamp the offset in the same way: the deletion leaves at least offset bytes in
    // front of the gap, or the whole text when offset lies past the end, so the new text lands
    // where the old was.
    t_errorcode err = xmltree_charnode_deletedata(x, offset, count);
    return err ? err : xmltree_charnode_insertdata(x, offset, text);
}

t_xmltree_text* xmltree_text_splittext(t_xmltree_text*, t_atom_long)
{
    return nullptr;
}

t_xmltree_cdata* xmltree_cdata_splittext(t_xmltree_cdata*, t_atom_long)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Documents

t_xmltree_document* xmltree_document_new(t_symbol*, long, t_atom*)
{
    // Making a document sets up the classes when needed. The other constructors do not, so a
    // program that starts with a document needs no init call of its own.
    if (!s_classes.document)
        xmltree_init();
    const Symbols& s = syms();
    // The owner document stays null, which is how adopt knows that this node is the document
    // itself.
    auto* x = reinterpret_cast<t_xmltree_document*>(alloc_node(s_classes.document, s.document, s.empty));
    if (!x)
        return nullptr;
    x->filename = s.empty;
    x->path = 0;
    x->parsecursor = nullptr;
    x->parsedepth = 0;
    x->header = 0;
    x->encoding = s.utf8;
    x->pi = 0;
    x->pitarget = s.empty;
    x->pidata = s.empty;
    x->converter = nullptr;
    return x;
}

t_errorcode xmltree_document_filename(t_xmltree_document* x, void*, long argc, t_atom* argv)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Takes the first atom and ignores the rest. The name is only stored; nothing is opened here.
    x->filename = (argc > 0 && argv) ? name_or_empty(atom_getsym(argv)) : syms().empty;
    return QOR_ERR_NONE;
}

// The element points at the document but is not in its tree, so freeing the document does not free
// it until it has been inserted. A null x gives an element without an owner.
t_xmltree_element* xmltree_document_createelement(t_xmltree_document* x, t_symbol* tag)
{
    auto* e = static_cast<t_xmltree_element*>(xmlelement_new());
    if (!e)
        return nullptr;
    e->nodename = name_or_empty(tag);
    e->ownerdocument = reinterpret_cast<t_xmltree_node*>(x);
    return e;
}

t_xmltree_text* xmltree_document_createtextnode(t_xmltree_document* x, const char* text)
{
    return create_charnode(x, xmltext_new, text);
}

t_xmltree_comment* xmltree_document_createcomment(t_xmltree_document* x, const char* text)
{
    return create_charnode(x, xmlcomment_new, text);
}

t_xmltree_cdata* xmltree_document_createcdatasection(t_xmltree_document* x, const char* text)
{
    return create_charnode(x, xmlcdata_new, text);
}

t_xmltree_attribute* xmltree_document_createattribute(t_xmltree_document* x, t_symbol* name)
{
    auto* a = static_cast<t_xmltree_attribute*>(xmlattribute_new());
    if (!a)
        return nullptr;
    a->a_node.nodename = name_or_empty(name);
    a->a_node.ownerdocument = reinterpret_cast<t_xmltree_node*>(x);
    return a;
}

void xmltree_document_createheader(t_xmltree_document* x, t_symbol* encoding)
{
    if (!x)
        return;
    const Symbols& s = syms();
    // Compared by symbol, so the spelling must match one of the four exactly. Anything else, null
    // included, turns the header off and puts the encoding back to UTF-8.
    if (encoding && (encoding == s.utf8 || encoding == s.utf16 || encoding == s.iso88591 || encoding == s.usascii)) {
        x->header = 1;
        x->encoding = encoding;
    } else {
        x->header = 0;
        x->encoding = s.utf8;
    }
}

// A document has room for one processing instruction: a second call replaces the first.
void xmltree_document_createprocessinginstruction(t_xmltree_document* x, t_symbol* target, t_symbol* data)
{
    if (!x)
        return;
    x->pi = 1;
    x->pitarget = name_or_empty(target);
    x->pidata = name_or_empty(data);
}

t_linklist* xmltree_document_getelementsbytagname(t_xmltree_document* x, t_symbol* tag)
{
    return find_by_tag(reinterpret_cast<t_xmltree_node*>(x), tag);
}

void xmltree_document_print(t_xmltree_document* x)
{
    if (!x)
        return;
    // Starts with the children, so the document itself gets no line and its top nodes print
    // without indent.
    for (t_xmltree_node* c = x->d_node.firstchild; c; c = c->nextsibling)
        xmltree_node_print(c, 0);
}

// Prints names and attributes, one post per line, and calls itself for the children. Node values
// and character data are left out, so a text node shows as its name alone.
void xmltree_node_print(t_xmltree_node* x, long depth)
{
    if (!x)
        return;
    // Four spaces for each level, so depth 2 indents by eight; a negative depth counts as 0.
    const std::string indent(static_cast<size_t>(std::max(0L, depth)) * 4, ' ');
    const char* name = x->nodename ? x->nodename->s_name : "";
    std::string line = indent + "<" + name;
    if (x->attributes) {
        for (t_llelem* e = x->attributes->l_head; e; e = e->next) {
            auto* a = item_of(e);
            if (!a)
                continue;
            char value[1024];
            char* p = value;
            // A buffer and a size above zero choose the mode that fills the caller's buffer, so
            // there is nothing to free for each attribute.
            long size = sizeof value;
            xmltree_node_getnodevalasstring(a, &size, &p);
            // A long value is cut at 1023 bytes, which may fall inside a character of several
            // bytes, so the string is ended where utf8_cut says.
            value[qor::xml::utf8_cut(value, std::strlen(value), 1023)] = 0;
            line += " ";
            line += a->nodename ? a->nodename->s_name : "";
            line += "=\"";
            line += value;
            line += "\"";
        }
    }
    if (xmltree_node_haschildnodes(x)) {
        line += ">";
        post("%s", line.c_str());
        for (t_xmltree_node* c = x->firstchild; c; c = c->nextsibling)
            xmltree_node_print(c, depth + 1);
        post("%s</%s>", indent.c_str(), name);
    } else {
        line += " />";
        post("%s", line.c_str());
    }
}

// ---------------------------------------------------------------------------
// Elements

t_errorcode xmltree_element_getattribute(t_xmltree_element* x, t_symbol* name, long* argc, t_atom** argv)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    if (!a)
        return QOR_ERR_GENERIC;
    // Goes through the "nodevalue" attribute, whose getter is xmltree_node_getnodevalue, so the
    // same rules hold for a given or an allocated array.
    return object_attr_getvalueof(a, syms().nodevalue, argc, argv);
}

t_errorcode xmltree_element_setattribute(t_xmltree_element* x, t_symbol* name, long argc, t_atom* argv)
{
    if (!x || !name)
        return QOR_ERR_GENERIC;
    // An attribute that exists keeps its node and changes its value, so pointers to the node stay
    // good.
    if (t_xmltree_attribute* a = find_attribute(x, name))
        return xmltree_node_nodevalue(&a->a_node, nullptr, argc, argv);
    t_xmltree_attribute* a =
        xmltree_document_createattribute(reinterpret_cast<t_xmltree_document*>(x->ownerdocument), name);
    if (!a)
        return QOR_ERR_OUT_OF_MEM;
    const t_errorcode err = xmltree_node_nodevalue(&a->a_node, nullptr, argc, argv);
    // The attribute is not yet in any list when this fails, so it has to be freed here.
    if (xmltree_element_setattributenode(x, a) != QOR_ERR_NONE) {
        object_free(a);
        return QOR_ERR_OUT_OF_MEM;
    }
    return err;
}

t_errorcode xmltree_element_removeattribute(t_xmltree_element* x, t_symbol* name)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    if (!a)
        return QOR_ERR_GENERIC;
    // Frees the attribute as well as taking it out, so a pointer got from getattributenode is dead
    // after this.
    linklist_deleteobject(x->attributes, a);
    return QOR_ERR_NONE;
}

t_xmltree_attribute* xmltree_element_getattributenode(t_xmltree_element* x, t_symbol* name)
{
    return find_attribute(x, name);
}

// The element owns attr once this succeeds. After an error it is still the caller's, which is why
// setattribute frees it in that case.
t_errorcode xmltree_element_setattributenode(t_xmltree_element* x, t_xmltree_attribute* attr)
{
    if (!x || !attr)
        return QOR_ERR_GENERIC;
    if (!x->attributes && !(x->attributes = linklist_new()))
        return QOR_ERR_GENERIC;
    // Must come before the search by name: for an attribute already in the list that search could
    // return attr itself, which would then be freed and appended again.
    if (linklist_objptr2index(x->attributes, attr) >= 0)
        return QOR_ERR_NONE;   // already this element's
    // The old attribute of that name is freed, which keeps names unique within the element. The
    // new one goes to the end of the list and does not take the old one's place.
    if (t_xmltree_attribute* old = find_attribute(x, attr->a_node.nodename))
        linklist_deleteobject(x->attributes, old);
    return linklist_append(x->attributes, attr) < 0 ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

t_errorcode xmltree_element_removeattributenode(t_xmltree_element* x, t_xmltree_attribute* attr)
{
    if (!x || !attr)
        return QOR_ERR_NONE;
    if (t_xmltree_attribute* a = find_attribute(x, attr->a_node.nodename))
        linklist_deleteobject(x->attributes, a);
    return QOR_ERR_NONE;
}

t_linklist* xmltree_element_getelementsbytagname(t_xmltree_element* x, t_symbol* tag)
{
    return find_by_tag(x, tag);
}

// Looks at the direct children alone and not at x, unlike find_by_tag. Null means that none
// matched or that no list could be made. The list is the caller's to free, the nodes are not.
t_linklist* xmltree_element_getchildrenbytagname(t_xmltree_element* x, t_symbol* tag)
{
    if (!x || !tag)
        return nullptr;
    t_linklist* out = nullptr;
    for (t_xmltree_node* c = x->firstchild; c; c = c->nextsibling) {
        if (c->nodename != tag)
            continue;
        if (!out) {
            if (!(out = linklist_new()))
                return nullptr;
            linklist_flags(out, OBJ_FLAG_REF);
        }
        linklist_append(out, c);
    }
    return out;
}

// A missing attribute and a value of zero look alike here; getattributenode tells them apart.
t_atom_long xmltree_element_getattribute_long(t_xmltree_element* x, t_symbol* name)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    return a ? xmltree_node_getnodevalue_long(&a->a_node) : 0;
}

float xmltree_element_getattribute_float(t_xmltree_element* x, t_symbol* name)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    return a ? xmltree_node_getnodevalue_float(&a->a_node) : 0.0f;
}

t_symbol* xmltree_element_getattribute_sym(t_xmltree_element* x, t_symbol* name)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    return a ? xmltree_node_getnodevalue_sym(&a->a_node) : syms().empty;
}

// Returns the number of atoms the attribute has, which may be more than the n that were written; a
// missing attribute gives 0 and leaves values untouched.
long xmltree_element_getattribute_long_array(t_xmltree_element* x, t_symbol* name, long n, t_atom_long* values)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    return a ? xmltree_node_getnodevalue_long_array(&a->a_node, n, values) : 0;
}

long xmltree_element_getattribute_float_array(t_xmltree_element* x, t_symbol* name, long n, float* values)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    return a ? xmltree_node_getnodevalue_float_array(&a->a_node, n, values) : 0;
}

long xmltree_element_getattribute_sym_array(t_xmltree_element* x, t_symbol* name, long n, t_symbol** values)
{
    t_xmltree_attribute* a = find_attribute(x, name);
    return a ? xmltree_node_getnodevalue_sym_array(&a->a_node, n, values) : 0;
}

// Makes the attribute when the element has none of that name.
t_errorcode xmltree_element_setattribute_long(t_xmltree_element* x, t_symbol* name, t_atom_long value)
{
    return set_attribute_values(x, name, 1, &value, set_long);
}

t_errorcode xmltree_element_setattribute_float(t_xmltree_element* x, t_symbol* name, float value)
{
    return set_attribute_values(x, name, 1, &value, set_float);
}

t_errorcode xmltree_element_setattribute_sym(t_xmltree_element* x, t_symbol* name, t_symbol* value)
{
    return set_attribute_values(x, name, 1, &value, set_sym);
}

t_errorcode xmltree_element_setattribute_long_array(t_xmltree_element* x, t_symbol* name, long n,
                                                    t_atom_long* values)
{
    return set_attribute_values(x, name, n, values, set_long);
}

t_errorcode xmltree_element_setattribute_float_array(t_xmltree_element* x, t_symbol* name, long n, float* values)
{
    return set_attribute_values(x, name, n, values, set_float);
}

// Null entries in values are stored as the empty symbol. More than XMLTREE_MAX_VALUE_ATOMS values
// are cut to that number.
t_errorcode xmltree_element_setattribute_sym_array(t_xmltree_element* x, t_symbol* name, long n, t_symbol** values)
{
    return set_attribute_values(x, name, n, values, set_sym);
}

long xmltree_element_symcompare(t_xmltree_element* x, t_symbol* tag)
{
    return (x && tag && x->nodename == tag) ? 1 : 0;
}

// Gives 1 for a match, as the list search behind find_attribute expects, and not 0 as strcmp does.
long xmltree_attr_symcompare(t_xmltree_attribute* x, t_symbol* name)
{
    return (x && name && x->a_node.nodename == name) ? 1 : 0;
}

// Adds the text of one character node to a buffer that is carried from call to call. With "a"
// already there, the data b, space, newline, "c" in double quotes gives a b 'c'. Other kinds of
// node are passed over, so it may be called on any node.
void xml_textslurp(t_xmltree_node* x, t_xmltree_textslurp* acc)
{
    if (!x || !acc || !acc->text || !qor::xml::is_text(x))
        return;
    auto* c = reinterpret_cast<t_xmltree_charnode*>(x);
    if (!c->data)
        return;
    // The length is brought into the range 0 to capacity before it is used as an index.
    if (acc->length < 0)
        acc->length = 0;
    if (acc->length > acc->capacity)
        acc->length = acc->capacity;
    // One space keeps the texts of two nodes apart; the first text gets none in front.
    if (acc->length > 0 && acc->length < acc->capacity)
        acc->text[acc->length++] = ' ';
    bool in_space = false;
    // Ends at the data's length, at a zero byte or when the buffer is full, whichever comes first;
    // text that does not fit is dropped without a sign.
    for (t_atom_long i = 0; i < c->length && c->data[i] && acc->length < acc->capacity; ++i) {
        char ch = c->data[i];
        if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') {
            // Within a run of blanks the first is written as a space and the others are skipped.
            if (in_space)
                continue;
            in_space = true;
            ch = ' ';
        } else {
            in_space = false;
            if (ch == '"')
                ch = '\'';
        }
        acc->text[acc->length++] = ch;
    }
    // The length can equal capacity here, so acc->text must have capacity + 1 bytes: capacity does
    // not count the terminator.
    acc->text[acc->length] = 0;
}

QOR_END_C
