// The file database's harvests: the searchable text of reference pages,
// tutorials and vignettes (XML) and of patchers, help files and code-generator
// files (JSON) goes into docs rows; their digests, tags and metadata lists
// into metadata rows; patchers get tags from the boxes they hold (inlet boxes
// make an "abstraction", fftin~ a "pfft" ...). Runs on the update and
// add-folder threads.
#include "core/files/pathcache_db_internal.h"

#include "core/files/path_internal.h"
#include "qor/qor.h"
#include "qor/qor_xml.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace pathcache_detail {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends a text with runs of white space as one blank and double quotes as
// single quotes, then one blank, while the buffer has room.
void collect(std::string& buf, size_t cap, const char* text)
{
    // A null text adds nothing, not even the separator, so boxes without text leave no gaps.
    if (!text)
        return;
    // Each pass tests the size and then adds at most one byte, so the buffer cannot pass cap. "a
    // \t b" comes out as "a b ", the last blank being the separator from the next text.
    bool run = false;
    for (const char* p = text; *p && buf.size() < cap; ++p) {
        if (blank(*p)) {
            if (!run)
                buf += ' ';
            run = true;
            continue;
        }
        run = false;
        buf += *p == '"' ? '\'' : *p;
    }
    if (buf.size() < cap)
        buf += ' ';
}

// Leading and trailing blanks, tabs and line feeds removed, double quotes as
// single quotes, at most `max` bytes.
std::string stripped(const char* text, size_t max)
{
    std::string s = text ? text : "";
    // The cut comes before the trimming, so white space at the front uses up part of max. Callers
    // that want the whole text pass npos.
    if (s.size() > max)
        s.resize(max);
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    s = s.substr(a, b - a);
    for (char& c : s)
        if (c == '"')
            c = '\'';
    return s;
}

// Gives null for a missing dictionary, a missing entry or one that cannot be read as a string.
// Callers do not free the text; harvest_json is done with it before it frees the top dictionary.
const char* dict_text(t_dictionary* d, const char* key)
{
    const char* s = nullptr;
    if (d && dictionary_hasentry(d, gensym(key)) && dictionary_getstring(d, gensym(key), &s) == 0)
        return s;
    return nullptr;
}

t_dictionary* dict_dict(t_dictionary* d, const char* key)
{
    t_object* o = nullptr;
    if (d && dictionary_entryisdictionary(d, gensym(key)) && dictionary_getdictionary(d, gensym(key), &o) == 0)
        return reinterpret_cast<t_dictionary*>(o);
    return nullptr;
}

// What walk_boxes finds in a file. io, pfft and poly come from the top patcher's own boxes alone;
// the other three also count boxes in nested patchers. harvest_json turns the flags into tags.
struct Flags {
    bool io = false, pfft = false, poly = false, signal = false, video = false, midi = false;
};

bool starts(const char* t, const char* p) { return std::strncmp(t, p, std::strlen(p)) == 0; }

// Matches in two ways: "midi" or "note" anywhere in the text, arguments included, or the whole
// text being equal to a listed name.
bool midi_text(const char* t)
{
    static const char* const exact[] = {"bendout", "bendin", "pgmout", "pgmin",    "polyin",   "polyout",  "rtin",
                                        "sysexin", "touchout", "touchin", "xbendin", "xbendout", "sxformat"};
    if (std::strstr(t, "midi") || std::strstr(t, "note"))
        return true;
    for (const char* e : exact)
        if (std::strcmp(t, e) == 0)
            return true;
    return false;
}

// The boxes of one patcher: flags set and texts collected; nested patchers
// only give their texts and the MIDI, video and signal flags.
void walk_boxes(t_dictionary* patcher, Flags& f, std::string& buf, size_t cap, bool nested, int depth)
{
    t_object* arr = nullptr;
    // A null patcher ends here, so harvest_json may pass one for a file without a "patcher" entry.
    // The top patcher has depth 0, so the limit lets at most 65 levels be read.
    if (!patcher || depth > 64 || !dictionary_entryisatomarray(patcher, gensym("boxes")) ||
        dictionary_getatomarray(patcher, gensym("boxes"), &arr) != 0 || !arr)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(arr), &ac, &av);
    for (long i = 0; i < ac; ++i) {
        if (atom_gettype(av + i) != A_OBJ)
            continue;
        auto* elem = reinterpret_cast<t_dictionary*>(atom_getobj(av + i));
        if (!elem || !object_classname_compare(elem, gensym("dictionary")))
            continue;
        t_dictionary* box = dict_dict(elem, "box");
        if (!box)
            continue;
        const char* text = dict_text(box, "text");
        // the box's class: "qorclass" in this system's files, "maxclass" in older ones
        const char* cls = dict_text(box, "qorclass");
        if (!cls)
            cls = dict_text(box, "maxclass");
        const std::string c = cls ? cls : "";
        const char* t = text ? text : "";
        if (c == "inlet" || c == "outlet") {
            if (!nested)
                f.io = true;
            collect(buf, cap, text);
        } else if (c == "message" || c == "comment") {
            collect(buf, cap, text);
        } else if (c == "newobj") {
            // This is a chain: a top-level fftin~ or in~ box is not tested for MIDI, but in a
            // nested patcher it falls through to midi_text. The video and signal tests stand
            // apart, so "fftin~ 1" at the top sets both pfft and signal.
            if (!nested && (starts(t, "fftin~") || starts(t, "fftout~")))
                f.pfft = true;
            else if (!nested && (starts(t, "in~") || starts(t, "out~")))
                f.poly = true;
            else if (midi_text(t))
                f.midi = true;
            if (starts(t, "zob."))
                f.video = true;
            if (std::strchr(t, '~'))
                f.signal = true;
            collect(buf, cap, text);
        } else {
            // A class name goes in whole or not at all: with cap 100 and 95 bytes used, a name of
            // 4 fits with its blank, a name of 5 does not.
            if (!c.empty() && buf.size() + c.size() + 1 <= cap)
                buf += c + ' ';
            collect(buf, cap, text);
        }
        // The nested call shares flags and buffer, so a box's own text stands just before the
        // texts of the patcher inside it.
        if (t_dictionary* sub = dict_dict(box, "patcher"))
            walk_boxes(sub, f, buf, cap, true, depth + 1);
    }
}

// Deletes and inserts one unlinked metadata row (linked at the update's end).
void replace_row(const std::string& cls, const std::string& data, const std::string& name, long role)
{
    // The delete matches class, data, name and role together: harvesting the same value again does
    // not add a second row, and other values of the class, such as further tags, stay.
    const std::string r = std::to_string(role);
    sql(nullptr, "DELETE FROM metadata WHERE class = " + lit(cls) + " AND data = " + lit(data) +
                     " AND object_name = " + lit(name) + " AND object_role_id_ext = " + r);
    sql(nullptr, "INSERT INTO metadata ('object_id_ext', 'object_name', 'object_role_id_ext', 'class', 'data') "
                 "VALUES \t\t\t\t\t\t\t  ( 0, " +
                     lit(name) + ", " + r + ", " + lit(cls) + ", " + lit(data) + " )");
}

// Unlike replace_row, the delete ignores the data, so a changed description takes the place of the
// old one for that name and role.
void replace_description(const std::string& name, long role, const std::string& data)
{
    sql(nullptr, "DELETE FROM metadata WHERE object_name = " + lit(name) + " AND object_role_id_ext = " +
                     std::to_string(role) + " AND class = 'description'");
    sql(nullptr, "INSERT INTO metadata ('object_id_ext', 'object_name', 'object_role_id_ext', 'class', 'data') "
                 "VALUES \t\t\t\t\t\t  ( 0, " +
                     lit(name) + ", " + std::to_string(role) + ", 'description', " + lit(data) + " )");
}

// Depth-first search in document order below n, which is not tested itself: a match inside an
// earlier sibling wins over a later sibling. A null n gives null, so calls can be chained on a
// failed lookup.
t_xmltree_node* first_element(t_xmltree_node* n, const char* tag)
{
    for (t_xmltree_node* c = n ? n->firstchild : nullptr; c; c = c->nextsibling) {
        if (c->nodetype == gensym("element")) {
            if (c->nodename && std::strcmp(c->nodename->s_name, tag) == 0)
                return c;
            if (t_xmltree_node* d = first_element(c, tag))
                return d;
        }
    }
    return nullptr;
}

// A missing element or attribute gives an empty string. The value arrives in a block of its own,
// which is copied and then freed here.
std::string attr_text(t_xmltree_node* e, const char* name)
{
    if (!e || !xmltree_element_getattributenode(e, gensym(name)))
        return "";
    t_xmltree_node* a = reinterpret_cast<t_xmltree_node*>(xmltree_element_getattributenode(e, gensym(name)));
    long size = 0;
    char* text = nullptr;
    std::string out;
    if (xmltree_node_getnodevalasstring(a, &size, &text) == 0 && text) {
        out = text;
        sysmem_freeptr(text);
    }
    return out;
}

// The element's first child when it is a text node, stripped; else null.
const char* first_text(t_xmltree_node* e)
{
    // The pointer leads to the raw text inside the tree; callers strip and copy it before the
    // document is freed. An element that begins with a child element gives null even if text
    // follows.
    t_xmltree_node* c = e ? e->firstchild : nullptr;
    if (c && c->nodetype == gensym("text"))
        return reinterpret_cast<t_xmltree_charnode*>(c)->data;
    return nullptr;
}

// Collects the text nodes in document order. Nodes of nothing but white space, such as
// indentation, are skipped, and collect ends each text with a blank, which keeps the words of
// neighbouring elements apart.
void slurp(t_xmltree_node* n, std::string& buf, size_t cap)
{
    for (t_xmltree_node* c = n ? n->firstchild : nullptr; c; c = c->nextsibling) {
        if (c->nodetype == gensym("text")) {
            const char* d = reinterpret_cast<t_xmltree_charnode*>(c)->data;
            bool any = false;
            for (const char* p = d; p && *p; ++p)
                any = any || !blank(*p);
            if (any)
                collect(buf, cap, stripped(d, std::string::npos).c_str());
        } else if (c->nodetype == gensym("element")) {
            slurp(c, buf, cap);
        }
    }
}

}  // namespace

// Title, kind and object id together identify a docs row. An existing row gets the new content and
// keeps its doc_id, so repeated harvests do not pile up rows. A failed lookup counts as no row.
void addcontent(const std::string& title, const std::string& kind, long object, const std::string& content)
{
    const std::string id = std::to_string(object);
    t_db_result* r = nullptr;
    const bool has = sql(&r, "SELECT DISTINCT doc_id FROM docs WHERE doc_title = " + lit(title) +
                                 " AND doc_type =" + lit(kind) + " AND object_id_ext = " + id) == 0 &&
                     db_result_numrecords(r) > 0;
    if (r)
        object_free(r);
    if (has)
        sql(nullptr, "UPDATE docs SET doc_content = " + lit(content) + " WHERE doc_title = " + lit(title) +
                         " AND doc_type = " + lit(kind) + " AND object_id_ext = " + id);
    else
        sql(nullptr, "INSERT INTO docs (doc_title, doc_type, doc_content, object_id_ext) VALUES (" + lit(title) + ", " +
                         lit(kind) + ", " + lit(content) + ", " + id + ") ");
}

// A file that cannot be read gets no docs row, but a code-generator kind still gets its tags, as
// those rest on the kind alone.
void harvest_json(const char* file, short path, long object, const std::string& objname, const std::string& kind)
{
    if (!live())
        return;
    t_uint64 cr = 0, mod = 0, acc = 0, size = 0;
    t_dictionary* top = nullptr;
    if (path_getfiledatesandsize(file, path, &cr, &mod, &acc, &size) == 0)
        dictionary_read(file, path, &top);
    Flags f;
    if (top) {
        const size_t cap = static_cast<size_t>(size);
        std::string buf;
        buf.reserve(cap);
        t_dictionary* patcher = dict_dict(top, "patcher");
        const long prole = roleid("patcher");
        // Without a role id the digest and tag rows are skipped, while the docs row below is still
        // written.
        if (patcher && prole) {
            if (const char* digest = dict_text(patcher, "digest"))
                replace_row("description", digest, objname, prole);
            if (const char* tags = dict_text(patcher, "tags")) {
                long ac = 0;
                t_atom* av = nullptr;
                if (atom_setparse(&ac, &av, tags) == 0) {
                    for (long i = 0; i < ac; ++i) {
                        // A tag may be a number, which atom_gettext turns into text. The buffer
                        // starts empty for such atoms, so if no text comes back the tag is empty
                        // and is skipped.
                        char text[1024];
                        std::snprintf(text, sizeof text, "%s",
                                      atom_gettype(av + i) == A_SYM ? atom_getsym(av + i)->s_name : "");
                        if (atom_gettype(av + i) != A_SYM) {
                            char* t = nullptr;
                            long tl = 0;
                            atom_gettext(1, av + i, &tl, &t, 0);
                            if (t) {
                                std::snprintf(text, sizeof text, "%s", t);
                                sysmem_freeptr(t);
                            }
                        }
                        std::string tag = text;
                        // In a list written as "bass, drum" the comma may stay on the first word;
                        // it is cut to give the tag "bass".
                        while (!tag.empty() && tag.back() == ',')
                            tag.pop_back();
                        if (!tag.empty())
                            replace_row("tag", tag, objname, prole);
                    }
                }
                if (av)
                    sysmem_freeptr(av);
            }
        }
        walk_boxes(patcher, f, buf, cap, false, 0);
        addcontent(objname.empty() ? file : objname, kind, object, buf);
        object_free(top);
    }
    auto tag = [&](const char* t) { pushmetadata(objname, kind, "tag", t); };
    // At most one of pfft, poly and abstraction is given, in that order: fftin~ beside an inlet
    // gives "pfft" alone. "kux" is held back for the first two but can stand beside "abstraction".
    if (kind == "patcher") {
        if (f.pfft)
            tag("pfft");
        else if (f.poly)
            tag("poly");
        else if (f.io)
            tag("abstraction");
        if (f.midi)
            tag("midi");
        if (f.video)
            tag("zobrin");
        if (f.signal && !f.pfft && !f.poly)
            tag("kux");
    } else if (kind == "fyxdsp" || kind == "fyxzob") {
        tag("fyx");
        tag(kind == "fyxdsp" ? "dsp" : "zobrin");
    }
}

// Writes the page's text as a docs row, then its metadata entries, then its description, which
// comes last because the metadata list can change the name it is filed under. Each exit after the
// document is made must free it.
void harvest_xml(const char* file, short path, long object, const std::string& objname, const std::string& kind)
{
    if (!live())
        return;
    t_xmltree_document* doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc) {
        object_error(nullptr, "pathcache: could not create xmltree doc");
        return;
    }
    char full[MAX_PATH_CHARS * 2] = {0};
    std::string text;
    bool opened = false;
    if (path_toabsolutesystempath(path, file, full) == 0) {
        std::ifstream in(full, std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            text = ss.str();
            opened = true;
        }
    }
    if (!opened) {
        object_error(nullptr, "pathcache: could not open file %s", file);
        object_free(doc);
        return;
    }
    // The breaks are changed before parsing: "a\r\nb\rc" becomes "a\nb\nc". The result is no
    // longer than the input, so the reserve is enough.
    std::string nl;   // Unix line breaks
    nl.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            nl += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            nl += text[i];
        }
    }
    if (xmltree_document_read_frombuffer(doc, nl.c_str(), static_cast<t_atom_long>(nl.size())) != 0) {
        object_error(nullptr, "pathcache: could not parse xml document %s", file);
        object_free(doc);
        return;
    }
    t_xmltree_node* root = &doc->d_node;
    const char* rootname = kind == "reffile" ? "ybkobject" : kind == "tutorial" ? "chapter" : "vignette";
    t_xmltree_node* top = first_element(root, rootname);
    // A private page is left before any row is written. A missing attribute reads as an empty
    // string, which atol turns into 0, so unmarked pages go on.
    if (top && std::atol(attr_text(top, "private").c_str()) != 0) {
        object_free(doc);
        return;
    }
    const std::string name = attr_text(top, "name");
    std::string title = name.empty() ? std::string(file) : kind == "reffile" ? name + " Reference" : name;
    if (title.size() > 255)
        title.resize(255);
    const char* descname = kind == "reffile" ? "digest" : kind == "tutorial" ? "header" : "header1";
    const std::string description = stripped(first_text(first_element(root, descname)), 511);

    std::string buf;
    slurp(root, buf, nl.size());
    // Removes the separator left by the last collect. A page without text has an empty buffer and
    // gets no docs row, unlike a file in harvest_json.
    while (!buf.empty() && buf.back() == ' ')
        buf.pop_back();
    if (!buf.empty())
        addcontent(title, kind, object, buf);

    std::string described = objname;
    t_xmltree_node* yo = first_element(root, "ybkobject");
    std::string kindattr = attr_text(yo, "kind");
    const long metarole = roleid(kindattr.empty() ? "object" : kindattr);
    if (t_xmltree_node* list = first_element(yo, "metadatalist")) {
        for (t_xmltree_node* m = list->firstchild; m; m = m->nextsibling) {
            if (m->nodetype != gensym("element") || std::strcmp(m->nodename->s_name, "metadata") != 0)
                continue;
            std::string on = attr_text(m, "object");
            if (on.empty())
                on = attr_text(yo, "name");
            std::string cls = attr_text(m, "name");
            if (cls.empty())
                cls = "bogus";
            const char* t = first_text(m);
            const std::string data = t ? stripped(t, std::string::npos) : std::string("no value");
            // Set before the role test, so the last entry names the object of the description even
            // when its own row is skipped. Without entries objname stays.
            described = on;
            if (!metarole)
                continue;   // a kind that names no role: nothing to link the row to
            replace_row(cls, data, on, metarole);
        }
    }
    if (!description.empty()) {
        // A reference page for "abc" can give two rows: the digest under the object's role, and
        // "abc reference" for the file under the reffile role. Other kinds give one, under the
        // role of their kind.
        if (kind == "reffile") {
            if (metarole)
                replace_description(described, metarole, description);
            if (const long rr = roleid("reffile"))
                replace_description(file, rr, described + " reference");
        } else if (const long kr = roleid(kind)) {
            replace_description(described, kr, description);
        }
    }
    object_free(doc);
}

}  // namespace pathcache_detail
