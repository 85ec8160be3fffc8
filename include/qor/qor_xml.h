// XML documents: a node tree (documents, elements, attributes, text, comments
// and CDATA sections) with DOM-style edits, node values held as atoms or as
// text, character-data edits, searches by tag name and a console print; and
// reading XML text into a tree (expat) and writing a tree back as indented
// XML text in a plain or a reference-page layout.
//
// Child-list edits run inside the global critical region; everything else
// takes no lock: a tree is used by one thread at a time.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sysfile.h"

QOR_BEGIN_C

// Value modes of a node.
enum {
    XMLTREE_VALUE_NONE = 0,
    XMLTREE_VALUE_ATOMS = 1,
    XMLTREE_VALUE_TEXT = 2,
};

// Fixed bounds: atoms of a value parsed from text and of the array setters;
// bytes of a value's atoms turned into text; bytes of a written start tag and
// of a written attribute value.
#define XMLTREE_MAX_VALUE_ATOMS 2048
#define XMLTREE_VALUE_TEXT_BYTES 8192
#define XMLTREE_TAG_BYTES 8096

// The header every node starts with.
typedef struct _xmltree_node {
    t_object n_ob;
    t_symbol* nodename;                   // tag or attribute name; the kind word for character nodes
    t_atom* nodevalue;                    // value atoms (mode 1)
    t_atom_long nodevaluecount;           // their count
    char* nodevaluetext;                  // value text (mode 2), owned
    t_symbol* nodetype;                   // "document", "element", "attribute", "text", "comment", "cdata"
    struct _xmltree_node* parentnode;
    t_linklist* childnodes;               // owns the children; null until the first insertion
    struct _xmltree_node* firstchild;
    struct _xmltree_node* lastchild;
    struct _xmltree_node* previoussibling;
    struct _xmltree_node* nextsibling;
    t_linklist* attributes;               // owns the attribute nodes; null until the first one
    struct _xmltree_node* ownerdocument;
    char nodevaluemode;                   // XMLTREE_VALUE_*
} t_xmltree_node;

typedef t_xmltree_node t_xmltree_element;

typedef struct _xmltree_attribute {
    t_xmltree_node a_node;
    t_atom_long specified;                // 1 when read by the parser
} t_xmltree_attribute;

// Text, comment and CDATA nodes.
typedef struct _xmltree_charnode {
    t_xmltree_node c_node;
    t_atom_long length;                   // bytes of data, the terminating zero not counted
    char* data;                           // always zero-terminated, owned
} t_xmltree_charnode;

typedef t_xmltree_charnode t_xmltree_text;
typedef t_xmltree_charnode t_xmltree_comment;
typedef t_xmltree_charnode t_xmltree_cdata;

typedef struct _xmltree_document {
    t_xmltree_node d_node;
    t_symbol* filename;                   // last read or written
    t_int16 path;                         // folder of that file
    t_xmltree_node* parsecursor;          // while parsing: where new content goes
    t_atom_long parsedepth;
    char header;                          // 1: write a declaration line
    t_symbol* encoding;                   // "utf-8" at first
    char pi;                              // 1: one processing instruction is set
    t_symbol* pitarget;
    t_symbol* pidata;
    t_object* converter;                  // charset converter during one write
} t_xmltree_document;

// The accumulator of xml_textslurp: the buffer needs capacity + 1 bytes.
typedef struct _xmltree_textslurp {
    char* text;
    t_atom_long capacity;
    t_atom_long length;
} t_xmltree_textslurp;

typedef long (*t_xmltree_cmpfn)(void*, void*);

// Free functions of the classes.
QOR_API void xmltree_document_free(t_xmltree_document* x);
QOR_API void xmltree_element_free(t_xmltree_element* x);
QOR_API void xmltree_attribute_free(t_xmltree_attribute* x);
QOR_API void xmltree_text_free(t_xmltree_text* x);
QOR_API void xmltree_comment_free(t_xmltree_comment* x);
QOR_API void xmltree_cdata_free(t_xmltree_cdata* x);

// Class setup helpers: the attributes and methods every node class has, and
// those of the character classes.
QOR_API void xmltree_node_addinterface(t_class* c);
QOR_API void xmltree_charnode_addinterface(t_class* c);

// ---------------------------------------------------------------------------
// Every node

QOR_API t_errorcode xmltree_node_appendchild(t_xmltree_node* x, t_xmltree_node* child);
QOR_API t_errorcode xmltree_node_insertbefore(t_xmltree_node* x, t_xmltree_node* newchild, t_xmltree_node* refchild);
QOR_API t_errorcode xmltree_node_replacechild(t_xmltree_node* x, t_xmltree_node* newchild, t_xmltree_node* oldchild);
QOR_API t_errorcode xmltree_node_removechild(t_xmltree_node* x, t_xmltree_node* child);
QOR_API long xmltree_node_haschildnodes(t_xmltree_node* x);
QOR_API t_xmltree_node* xmltree_node_clonenode(t_xmltree_node* x, long deep);
QOR_API void* xmltree_node_removeallchildren(t_xmltree_node* x);
QOR_API t_errorcode xmltree_node_sortchildlist(t_xmltree_node* x, t_xmltree_cmpfn cmp);

// Values. Getters hand out new blocks unless the caller gives an array (or a
// buffer) and its size.
QOR_API t_errorcode xmltree_node_setnodevalasstring(t_xmltree_node* x, const char* text);
QOR_API t_errorcode xmltree_node_getnodevalasstring(t_xmltree_node* x, long* size, char** text);
QOR_API t_errorcode xmltree_node_nodevalue(t_xmltree_node* x, void* attr, long argc, t_atom* argv);
QOR_API t_errorcode xmltree_node_getnodevalue(t_xmltree_node* x, void* attr, long* argc, t_atom** argv);

QOR_API t_atom_long xmltree_node_getnodevalue_long(t_xmltree_node* x);
QOR_API float xmltree_node_getnodevalue_float(t_xmltree_node* x);
QOR_API t_symbol* xmltree_node_getnodevalue_sym(t_xmltree_node* x);
QOR_API long xmltree_node_getnodevalue_long_array(t_xmltree_node* x, long n, t_atom_long* values);
QOR_API long xmltree_node_getnodevalue_float_array(t_xmltree_node* x, long n, float* values);
QOR_API long xmltree_node_getnodevalue_sym_array(t_xmltree_node* x, long n, t_symbol** values);
QOR_API t_errorcode xmltree_node_nodevalue_long(t_xmltree_node* x, t_atom_long value);
QOR_API t_errorcode xmltree_node_nodevalue_float(t_xmltree_node* x, float value);
QOR_API t_errorcode xmltree_node_nodevalue_sym(t_xmltree_node* x, t_symbol* value);
QOR_API t_errorcode xmltree_node_nodevalue_long_array(t_xmltree_node* x, long n, t_atom_long* values);
QOR_API t_errorcode xmltree_node_nodevalue_float_array(t_xmltree_node* x, long n, float* values);
QOR_API t_errorcode xmltree_node_nodevalue_sym_array(t_xmltree_node* x, long n, t_symbol** values);

// ---------------------------------------------------------------------------
// Character nodes (byte offsets and counts)

QOR_API char* xmltree_charnode_substringdata(t_xmltree_charnode* x, t_atom_long offset, t_atom_long count);
QOR_API t_errorcode xmltree_charnode_appenddata(t_xmltree_charnode* x, const char* text);
QOR_API t_errorcode xmltree_charnode_insertdata(t_xmltree_charnode* x, t_atom_long offset, const char* text);
QOR_API t_errorcode xmltree_charnode_deletedata(t_xmltree_charnode* x, t_atom_long offset, t_atom_long count);
QOR_API t_errorcode xmltree_charnode_replacedata(t_xmltree_charnode* x, t_atom_long offset, t_atom_long count,
                                                 const char* text);
QOR_API t_xmltree_text* xmltree_text_splittext(t_xmltree_text* x, t_atom_long offset);
QOR_API t_xmltree_cdata* xmltree_cdata_splittext(t_xmltree_cdata* x, t_atom_long offset);

// ---------------------------------------------------------------------------
// Documents

QOR_API t_xmltree_document* xmltree_document_new(t_symbol* s, long argc, t_atom* argv);
QOR_API t_errorcode xmltree_document_filename(t_xmltree_document* x, void* attr, long argc, t_atom* argv);
QOR_API t_xmltree_element* xmltree_document_createelement(t_xmltree_document* x, t_symbol* tag);
QOR_API t_xmltree_text* xmltree_document_createtextnode(t_xmltree_document* x, const char* text);
QOR_API t_xmltree_comment* xmltree_document_createcomment(t_xmltree_document* x, const char* text);
QOR_API t_xmltree_cdata* xmltree_document_createcdatasection(t_xmltree_document* x, const char* text);
QOR_API t_xmltree_attribute* xmltree_document_createattribute(t_xmltree_document* x, t_symbol* name);
QOR_API void xmltree_document_createheader(t_xmltree_document* x, t_symbol* encoding);
QOR_API void xmltree_document_createprocessinginstruction(t_xmltree_document* x, t_symbol* target, t_symbol* data);
QOR_API t_linklist* xmltree_document_getelementsbytagname(t_xmltree_document* x, t_symbol* tag);
QOR_API void xmltree_document_print(t_xmltree_document* x);
QOR_API void xmltree_node_print(t_xmltree_node* x, long depth);

// Reading: 0, -1 on failure, -4 when no parser could be made. "read" replaces
// the content; reading a buffer adds to it.
QOR_API t_errorcode xmltree_document_read(t_xmltree_document* x, t_symbol* s, long argc, t_atom* argv);
QOR_API t_errorcode xmltree_document_read_frombuffer(t_xmltree_document* x, const char* text, t_atom_long length);
QOR_API t_errorcode xmltree_document_parse(t_xmltree_document* x, const char* text, t_atom_long length,
                                           const char* fullpath);
// Writing: always 0; failures are posted.
QOR_API t_errorcode xmltree_document_write(t_xmltree_document* x, t_symbol* s, long argc, t_atom* argv);
QOR_API t_errorcode xmltree_document_write_refpage(t_xmltree_document* x, t_symbol* s, long argc, t_atom* argv);
QOR_API void xmltree_node_write(t_xmltree_node* x, t_filehandle fh, long depth);
QOR_API void xmltree_node_write_refpage(t_xmltree_node* x, t_filehandle fh, long depth);
// A new text with " & < > replaced by entities (or back); null when nothing
// changes or the length is 0 or less. The caller frees with sysmem_freeptr.
QOR_API char* xmltree_convert_entities(const char* text, long* length);
QOR_API char* xmltree_unconvert_entities(const char* text, long* length);

// The parser's handlers (user data: the document).
QOR_API void xmltree_document_xmlparse_element_start(void* x, const char* name, const char** atts);
QOR_API void xmltree_document_xmlparse_element_end(void* x, const char* name);
QOR_API void xmltree_document_xmlparse_characterdata(void* x, const char* s, int len);
QOR_API void xmltree_document_xmlparse_comment(void* x, const char* data);
QOR_API void xmltree_document_xmlparse_cdata_start(void* x);
QOR_API void xmltree_document_xmlparse_cdata_end(void* x);
QOR_API void xmltree_document_xmlparse_processinginstruction(void* x, const char* target, const char* data);
QOR_API void xmltree_document_xmlparse_xmldecl(void* x, const char* version, const char* encoding, int standalone);
QOR_API void xmltree_document_xmlparse_doctype_start(void* x, const char* name, const char* sysid,
                                                     const char* pubid, int has_internal_subset);
QOR_API void xmltree_document_xmlparse_doctype_end(void* x);
QOR_API void xmltree_document_xmlparse_default(void* x, const char* s, int len);

// ---------------------------------------------------------------------------
// Elements

QOR_API t_errorcode xmltree_element_getattribute(t_xmltree_element* x, t_symbol* name, long* argc, t_atom** argv);
QOR_API t_errorcode xmltree_element_setattribute(t_xmltree_element* x, t_symbol* name, long argc, t_atom* argv);
QOR_API t_errorcode xmltree_element_removeattribute(t_xmltree_element* x, t_symbol* name);
QOR_API t_xmltree_attribute* xmltree_element_getattributenode(t_xmltree_element* x, t_symbol* name);
QOR_API t_errorcode xmltree_element_setattributenode(t_xmltree_element* x, t_xmltree_attribute* attr);
QOR_API t_errorcode xmltree_element_removeattributenode(t_xmltree_element* x, t_xmltree_attribute* attr);
QOR_API t_linklist* xmltree_element_getelementsbytagname(t_xmltree_element* x, t_symbol* tag);
QOR_API t_linklist* xmltree_element_getchildrenbytagname(t_xmltree_element* x, t_symbol* tag);

QOR_API t_atom_long xmltree_element_getattribute_long(t_xmltree_element* x, t_symbol* name);
QOR_API float xmltree_element_getattribute_float(t_xmltree_element* x, t_symbol* name);
QOR_API t_symbol* xmltree_element_getattribute_sym(t_xmltree_element* x, t_symbol* name);
QOR_API long xmltree_element_getattribute_long_array(t_xmltree_element* x, t_symbol* name, long n,
                                                     t_atom_long* values);
QOR_API long xmltree_element_getattribute_float_array(t_xmltree_element* x, t_symbol* name, long n, float* values);
QOR_API long xmltree_element_getattribute_sym_array(t_xmltree_element* x, t_symbol* name, long n,
                                                    t_symbol** values);
QOR_API t_errorcode xmltree_element_setattribute_long(t_xmltree_element* x, t_symbol* name, t_atom_long value);
QOR_API t_errorcode xmltree_element_setattribute_float(t_xmltree_element* x, t_symbol* name, float value);
QOR_API t_errorcode xmltree_element_setattribute_sym(t_xmltree_element* x, t_symbol* name, t_symbol* value);
QOR_API t_errorcode xmltree_element_setattribute_long_array(t_xmltree_element* x, t_symbol* name, long n,
                                                            t_atom_long* values);
QOR_API t_errorcode xmltree_element_setattribute_float_array(t_xmltree_element* x, t_symbol* name, long n,
                                                             float* values);
QOR_API t_errorcode xmltree_element_setattribute_sym_array(t_xmltree_element* x, t_symbol* name, long n,
                                                           t_symbol** values);

// Tests for linklist_findfirst: 1 when the node's name is the symbol.
QOR_API long xmltree_element_symcompare(t_xmltree_element* x, t_symbol* tag);
QOR_API long xmltree_attr_symcompare(t_xmltree_attribute* x, t_symbol* name);
// For linklist_funall over nodes: collects the text of text nodes.
QOR_API void xml_textslurp(t_xmltree_node* x, t_xmltree_textslurp* acc);

QOR_END_C

#ifdef __cplusplus
static_assert(offsetof(t_xmltree_node, nodename) == 32 && offsetof(t_xmltree_node, nodevalue) == 40 &&
              offsetof(t_xmltree_node, nodevaluecount) == 48 && offsetof(t_xmltree_node, nodevaluetext) == 56 &&
              offsetof(t_xmltree_node, nodetype) == 64 && offsetof(t_xmltree_node, parentnode) == 72 &&
              offsetof(t_xmltree_node, childnodes) == 80 && offsetof(t_xmltree_node, firstchild) == 88 &&
              offsetof(t_xmltree_node, lastchild) == 96 && offsetof(t_xmltree_node, previoussibling) == 104 &&
              offsetof(t_xmltree_node, nextsibling) == 112 && offsetof(t_xmltree_node, attributes) == 120 &&
              offsetof(t_xmltree_node, ownerdocument) == 128 && offsetof(t_xmltree_node, nodevaluemode) == 136 &&
              sizeof(t_xmltree_node) == 144);
static_assert(offsetof(t_xmltree_attribute, specified) == 144 && sizeof(t_xmltree_attribute) == 152);
static_assert(offsetof(t_xmltree_charnode, length) == 144 && offsetof(t_xmltree_charnode, data) == 152 &&
              sizeof(t_xmltree_charnode) == 160);
static_assert(offsetof(t_xmltree_document, filename) == 144 && offsetof(t_xmltree_document, path) == 152 &&
              offsetof(t_xmltree_document, parsecursor) == 160 && offsetof(t_xmltree_document, parsedepth) == 168 &&
              offsetof(t_xmltree_document, header) == 176 && offsetof(t_xmltree_document, encoding) == 184 &&
              offsetof(t_xmltree_document, pi) == 192 && offsetof(t_xmltree_document, pitarget) == 200 &&
              offsetof(t_xmltree_document, pidata) == 208 && offsetof(t_xmltree_document, converter) == 216 &&
              sizeof(t_xmltree_document) == 224);
#endif
