// The reader of reference files ("<help name>.qorref.xml"): turns the file's
// "ybkobject" element into a class-info dictionary. Nothing in the program
// reads class information from files (every class-info lookup answers null);
// the reader is kept for tools and tests that check a reference file. The
// matrix extension's group documents are not read: their methods and
// attributes keep what the class's own file says.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/refpage.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_path.h"
#include "qor/qor_xml.h"

namespace {

t_symbol* sym(const char* s)
{
    return gensym(s);
}

using Node = t_xmltree_node;

bool is(const Node* n, const char* type)
{
    // Node types are symbols, so pointer comparison is enough. A null node answers false, which
    // lets callers test the result of a lookup directly.
    return n && n->nodetype == sym(type);
}

bool named(const Node* n, const char* name)
{
    return is(n, "element") && n->nodename == sym(name);
}

// The element's first child element of that name (null when none).
Node* child(Node* parent, const char* name)
{
    // Only direct children are searched. The "digest" of a method deeper in the tree is thus not
    // taken for the digest of the class.
    for (Node* c = parent ? parent->firstchild : nullptr; c; c = c->nextsibling)
        if (named(c, name))
            return c;
    return nullptr;
}

// An attribute's value as text ("" when missing).
std::string attribute(Node* element, const char* name)
{
    t_xmltree_attribute* a = element ? xmltree_element_getattributenode(element, sym(name)) : nullptr;
    // A missing attribute, an unreadable one and an empty one all come back as empty text. Where
    // presence itself matters, has_attribute tells them apart.
    if (!a)
        return {};
    long size = 0;
    char* text = nullptr;
    if (xmltree_node_getnodevalasstring(&a->a_node, &size, &text) != QOR_ERR_NONE || !text)
        return {};
    std::string out(text);
    // The value text was allocated for this call, so it is released once copied into the string,
    // and callers hold nothing that belongs to the document.
    sysmem_freeptr(text);
    return out;
}

bool has_attribute(Node* element, const char* name)
{
    return element && xmltree_element_getattributenode(element, sym(name)) != nullptr;
}

const char* chardata(Node* n)
{
    // The cast holds only for character nodes. Both callers check for "text" or "cdata" first, and
    // a new caller must do the same.
    const char* d = reinterpret_cast<t_xmltree_charnode*>(n)->data;
    return d ? d : "";
}

// Plain text: character data with every run of blanks, tabs and line ends
// shown as one space, "br" as a line break, "p" as a blank line.
void plain(Node* n, std::string& out, bool& blank)
{
    for (Node* c = n->firstchild; c; c = c->nextsibling) {
        if (is(c, "text") || is(c, "cdata")) {
            for (const char* s = chardata(c); *s; ++s) {
                // blank is passed by reference through the recursion, so a run of spaces that
                // crosses an element's edge still gives one space. "one", a line end, two blanks,
                // "two", then "br", a blank and "three" become "one two", a line break and
                // "three".
                const bool space = *s == ' ' || *s == '\t' || *s == '\n' || *s == '\r';
                if (space) {
                    if (!blank)
                        out += ' ';
                    blank = true;
                } else {
                    out += *s;
                    blank = false;
                }
            }
        } else if (named(c, "br")) {
            out += '\n';
            // A line break counts as blank, so the indentation that follows it in the file does
            // not show up at the start of the new line.
            blank = true;
        } else if (named(c, "p")) {
            out += "\n\n";
            blank = true;
            plain(c, out, blank);
        } else if (is(c, "element")) {
            // The tags of other elements are dropped but their text is kept, so words inside an
            // emphasis element still appear in the description.
            plain(c, out, blank);
        }
    }
}

std::string plain_text(Node* n)
{
    std::string out;
    bool blank = false;
    if (n)
        plain(n, out, blank);
    // Only spaces are trimmed at the two ends; line breaks made by "br" or "p" stay. Text of
    // nothing but spaces becomes empty, which put_string then leaves out.
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

void escape(const char* s, std::string& out)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *s; break;
        }
    }
}

// The inner markup written out again: attributes in double quotes, the three
// markup characters escaped, an element without children closed at once.
void raw(Node* n, std::string& out)
{
    for (Node* c = n->firstchild; c; c = c->nextsibling) {
        // Character data sections come out as ordinary escaped text, without their section marks.
        // Node types other than text, cdata and element are not written.
        if (is(c, "text") || is(c, "cdata")) {
            escape(chardata(c), out);
        } else if (is(c, "element")) {
            out += '<';
            out += c->nodename->s_name;
            if (c->attributes)
                for (long i = 0, n_attr = static_cast<long>(linklist_getsize(c->attributes)); i < n_attr; ++i) {
                    auto* a = static_cast<Node*>(linklist_getindex(c->attributes, i));
                    if (!a || !a->nodename)
                        continue;
                    out += ' ';
                    out += a->nodename->s_name;
                    out += "=\"";
                    escape(attribute(c, a->nodename->s_name).c_str(), out);
                    out += '"';
                }
            // An element with no children is closed here, and the continue keeps the end tag below
            // from being written a second time.
            if (!c->firstchild) {
                out += " />";
                continue;
            }
            out += '>';
            raw(c, out);
            out += "</";
            out += c->nodename->s_name;
            out += '>';
        }
    }
}

void put_dict(t_dictionary* d, t_symbol* key, t_dictionary* value)
{
    // The sub-dictionary is handed over with this call: no caller in the reader frees or changes
    // value afterwards.
    dictionary_appenddictionary(d, key, reinterpret_cast<t_object*>(value));
}

bool kept(const std::string& text)
{
    // The marker is searched for anywhere in the text, so a half-written description that still
    // contains it is left out as a whole.
    return !text.empty() && text.find("TEXT_HERE") == std::string::npos;
}

void put_string(t_dictionary* d, const char* key, const std::string& text)
{
    if (kept(text))
        dictionary_appendstring(d, sym(key), text.c_str());
}

// "digest", "description" and "description_xml" of an element.
void put_texts(t_dictionary* d, Node* element)
{
    put_string(d, "digest", plain_text(child(element, "digest")));
    Node* description = child(element, "description");
    put_string(d, "description", plain_text(description));
    // The markup version is tried only when the element has children or attributes of its own. It
    // is checked for the marker separately from the plain text, since the marker may sit in an
    // attribute value that plain text does not show.
    if (description && (description->firstchild || description->attributes)) {
        std::string markup;
        raw(description, markup);
        put_string(d, "description_xml", markup);
    }
}

t_symbol* type_of(const std::string& type)
{
    // Placeholder types such as "INT_TYPE" are recognised by the "_TYPE" in them and become
    // "unknown", as do a missing type and TEXT_HERE. A written type such as "int" is kept as it
    // is.
    if (type.empty() || type.find("_TYPE") != std::string::npos || type == "TEXT_HERE")
        return sym("unknown");
    return gensym(type.c_str());
}

long as_long(const std::string& text)
{
    // Reading stops at the first character that is no digit, so "12 px" gives 12 and "yes" gives
    // 0.
    return text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10);
}

// The atoms of an attribute's text (null count when none).
void put_atoms(t_dictionary* d, const char* key, const std::string& text)
{
    long ac = 0;
    t_atom* av = nullptr;
    // The text is split into typed atoms: "1 2.5 abc" gives a long, a float and a symbol. When
    // nothing usable comes out the key is not added at all, which methods_of relies on for its
    // default inlet.
    if (text.empty() || atom_setparse(&ac, &av, text.c_str()) != QOR_ERR_NONE || ac <= 0) {
        if (av)
            sysmem_freeptr(av);
        return;
    }
    dictionary_appendatoms(d, sym(key), ac, av);
    sysmem_freeptr(av);
}

void add_args(t_dictionary* args, Node* list, long& number)
{
    for (Node* c = list ? list->firstchild : nullptr; c; c = c->nextsibling) {
        if (named(c, "arggroup")) {
            // Groups are flattened. The counter is shared by reference, so numbering runs on
            // through them: an argument, a group of two and another argument get the keys "0" to
            // "3".
            add_args(args, c, number);
        } else if (named(c, "arg")) {
            t_dictionary* arg = dictionary_new();
            dictionary_appendsym(arg, sym("name"), gensym(attribute(c, "name").c_str()));
            dictionary_appendsym(arg, sym("type"), gensym(attribute(c, "type").c_str()));
            // Any nonzero number is stored as 1 here, while the object arguments in dictionary_of
            // keep the number as read.
            dictionary_appendlong(arg, sym("optional"), as_long(attribute(c, "optional")) != 0 ? 1 : 0);
            char key[32];
            std::snprintf(key, sizeof key, "%ld", number++);
            put_dict(args, sym(key), arg);
        }
    }
}

t_dictionary* methods_of(Node* list)
{
    // The dictionary is made even without a list, so "methods" is present and empty for a class
    // that documents none.
    t_dictionary* methods = dictionary_new();
    for (Node* m = list ? list->firstchild : nullptr; m; m = m->nextsibling) {
        if (!named(m, "method"))
            continue;
        t_dictionary* entry = dictionary_new();
        put_texts(entry, m);
        if (has_attribute(m, "inlet"))
            put_atoms(entry, "inlet", attribute(m, "inlet"));
        // An inlet attribute that is absent, empty or holds no atoms has left no entry, and inlet
        // 0 is filled in. Readers of a method entry can count on the key.
        if (!dictionary_hasentry(entry, sym("inlet")))
            dictionary_appendlong(entry, sym("inlet"), 0);
        t_dictionary* args = dictionary_new();
        long number = 0;
        add_args(args, child(m, "arglist"), number);
        put_dict(entry, sym("args"), args);
        put_dict(methods, gensym(attribute(m, "name").c_str()), entry);
    }
    return methods;
}

// An attribute's nested settings ("attributelist" of "attribute" elements
// with "name" and "value"): the value of the one named, or null.
Node* setting(Node* attr, const char* name)
{
    Node* list = child(attr, "attributelist");
    // The result is the setting element, not its text; callers that need the text read its "value"
    // attribute themselves.
    for (Node* s = list ? list->firstchild : nullptr; s; s = s->nextsibling)
        if (named(s, "attribute") && attribute(s, "name") == name)
            return s;
    return nullptr;
}

t_dictionary* attributes_of(Node* list, bool jbox)
{
    t_dictionary* attributes = dictionary_new();
    for (Node* a = list ? list->firstchild : nullptr; a; a = a->nextsibling) {
        if (!named(a, "attribute"))
            continue;
        // The mere presence of these settings decides, their value is not read. Attributes common
        // to all boxes carry "jboxattr" and are listed only for the class "jbox", so other classes
        // do not repeat them.
        if (setting(a, "alias") || setting(a, "invisible") || (!jbox && setting(a, "jboxattr")))
            continue;
        t_dictionary* entry = dictionary_new();
        put_texts(entry, a);
        dictionary_appendsym(entry, sym("type"), gensym(attribute(a, "type").c_str()));
        dictionary_appendlong(entry, sym("size"), as_long(attribute(a, "size")));
        dictionary_appendlong(entry, sym("get"), as_long(attribute(a, "get")));
        dictionary_appendlong(entry, sym("set"), as_long(attribute(a, "set")));
        // A "default" setting wins, and "defaultname" is used only when there is none. With
        // neither the entry has no "default" key.
        Node* def = setting(a, "default");
        if (!def)
            def = setting(a, "defaultname");
        if (def)
            put_atoms(entry, "default", attribute(def, "value"));
        if (Node* style = setting(a, "style")) {
            const std::string value = attribute(style, "value");
            if (!value.empty())
                dictionary_appendsym(entry, sym("style"), gensym(value.c_str()));
        }
        // Unlike "args" of a method, "enums" is added only when the element exists, so readers
        // must test for the key.
        if (Node* enumlist = child(a, "enumlist")) {
            t_dictionary* enums = dictionary_new();
            for (Node* e = enumlist->firstchild; e; e = e->nextsibling) {
                if (!named(e, "enum"))
                    continue;
                t_dictionary* one = dictionary_new();
                put_texts(one, e);
                put_dict(enums, gensym(attribute(e, "name").c_str()), one);
            }
            put_dict(entry, sym("enums"), enums);
        }
        put_dict(attributes, gensym(attribute(a, "name").c_str()), entry);
    }
    return attributes;
}

t_dictionary* dictionary_of(Node* root)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    const std::string name = attribute(root, "name");
    dictionary_appendsym(d, sym("ybkobject"), gensym(name.c_str()));
    dictionary_appendsym(d, sym("category"), gensym(attribute(root, "category").c_str()));
    // "module": split at commas, the blanks after each comma dropped
    std::string modules = attribute(root, "module");
    std::vector<t_atom> parts;
    // The bound includes the size itself so that the last part is handled; start then becomes size
    // + 1 and the loop ends. "a, b,,c" gives a, b and c: the blank after the first comma is
    // skipped and the empty part between the double comma is dropped.
    for (size_t start = 0; start <= modules.size();) {
        size_t comma = modules.find(',', start);
        if (comma == std::string::npos)
            comma = modules.size();
        const std::string part = modules.substr(start, comma - start);
        if (!part.empty()) {
            t_atom a;
            atom_setsym(&a, gensym(part.c_str()));
            parts.push_back(a);
        }
        start = comma + 1;
        while (start < modules.size() && (modules[start] == ' ' || modules[start] == '\t'))
            ++start;
    }
    // Without a single part the key is left out, so a class with no module has no "module" entry.
    if (!parts.empty())
        dictionary_appendatoms(d, sym("module"), static_cast<long>(parts.size()), parts.data());
    put_texts(d, root);

    t_dictionary* objargs = dictionary_new();
    Node* objarglist = child(root, "objarglist");
    for (Node* a = objarglist ? objarglist->firstchild : nullptr; a; a = a->nextsibling) {
        if (!named(a, "objarg"))
            continue;
        t_dictionary* entry = dictionary_new();
        const std::string full = attribute(a, "name");
        dictionary_appendstring(entry, sym("fullname"), full.c_str());
        dictionary_appendsym(entry, sym("type"), type_of(attribute(a, "type")));
        dictionary_appendlong(entry, sym("optional"), as_long(attribute(a, "optional")));
        put_texts(entry, a);
        put_dict(objargs, gensym(full.c_str()), entry);
    }
    // These four sub-dictionaries are added whether or not the file has the matching list element,
    // so a reader finds them present, if empty.
    put_dict(d, sym("objargs"), objargs);
    put_dict(d, sym("methods"), methods_of(child(root, "methodlist")));
    put_dict(d, sym("attributes"), attributes_of(child(root, "attributelist"), name == "jbox"));

    t_dictionary* seealsos = dictionary_new();
    Node* seealsolist = child(root, "seealsolist");
    for (Node* s = seealsolist ? seealsolist->firstchild : nullptr; s; s = s->nextsibling)
        if (named(s, "seealso"))
            dictionary_appendlong(seealsos, gensym(attribute(s, "name").c_str()), 0);
    put_dict(d, sym("seealsos"), seealsos);
    return d;
}

}  // namespace

QOR_BEGIN_C

t_xmltree_document* object_refpage_readdocument(const char* filename, short path)
{
    if (!filename || !filename[0])
        return nullptr;
    char full[MAX_PATH_CHARS];
    if (path != 0) {
        // A nonzero path is a folder id that is joined with the file name. With path 0 filename is
        // used as it stands and must fit the buffer.
        if (path_topathname(path, filename, full) != 0)
            return nullptr;
    } else if (std::snprintf(full, sizeof full, "%s", filename) >= static_cast<int>(sizeof full)) {
        // snprintf returns the length it wanted to write, so a result at or above the buffer size
        // means the name was cut. It is refused, as a shortened path could name another file.
        return nullptr;
    }
    t_xmltree_document* doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc)
        return nullptr;
    t_atom a;
    atom_setsym(&a, gensym(full));
    if (xmltree_document_read(doc, nullptr, 1, &a) != QOR_ERR_NONE) {
        // The document belongs to this function until it is returned, so a failed read has to
        // release it here. On success the duty passes to the caller.
        object_free(doc);
        return nullptr;
    }
    return doc;
}

t_dictionary* object_refpage_getdictionary_args(const char* filename, short path)
{
    t_xmltree_document* doc = object_refpage_readdocument(filename, path);
    if (!doc)
        return nullptr;
    t_dictionary* d = nullptr;
    // Only the top level is searched, and the first "ybkobject" ends the loop. A file that parses
    // but has none gives null.
    for (Node* c = doc->d_node.firstchild; c && !d; c = c->nextsibling)
        if (named(c, "ybkobject"))
            d = dictionary_of(c);
    // The dictionary is complete by now and holds symbols, numbers, texts and atoms but no
    // document nodes, so the document can go before it is returned.
    object_free(doc);
    return d;
}

t_dictionary* object_refpage_getdictionary(t_symbol* classname)
{
    // Files are named after the help name, not the class name: for "jpatcher", without a name
    // table entry, the file looked for is "patcher.qorref.xml".
    t_symbol* help = object_refpage_objname2objname(classname);
    if (!help || !help->s_name[0])
        return nullptr;
    char name[MAX_PATH_CHARS];
    if (std::snprintf(name, sizeof name, "%s.qorref.xml", help->s_name) >= static_cast<int>(sizeof name))
        return nullptr;
    short path = 0;
    t_fourcc type = 0;
    // A result other than 0 means the file was not found. Otherwise path holds its folder, and
    // name and path go on together to the reader.
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return nullptr;
    return object_refpage_getdictionary_args(name, path);
}

QOR_END_C
