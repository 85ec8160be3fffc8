// XML reading and writing: what the parser builds (attributes as text, merged
// character data, declarations, processing instructions), its error lines and
// limits; the plain and reference-page layouts byte for byte; entities;
// encodings on output; files read and written by name.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"

namespace {

// The static is filled by the first call, so every test in this process shares one folder. File
// names are therefore a shared resource: a test that reuses a name gets the earlier file, which is
// harmless only because each write replaces the whole content. When mkdtemp fails the tests fall
// back to plain /tmp.
std::string temp_dir()
{
    static std::string dir = [] {
        // A writable array, not a pointer to a literal, because mkdtemp puts the chosen name over
        // the X characters in place.
        char tmpl[] = "/tmp/qor_xmlio_XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

std::string slurp(const std::string& path)
{
    // Binary mode keeps the bytes as they are, which the byte-for-byte comparisons rely on. A file
    // that cannot be opened gives an empty string, so it shows up as a mismatch and not as a
    // separate error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& text)
{
    // The stream is flushed and closed when the function returns, so the parser finds the complete
    // file right afterwards.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Owns one document for the length of a test. Use it as a local and do not copy it: two holders
// would each free the same document. Nodes attached to the document go with it.
struct Doc {
    t_xmltree_document* d = xmltree_document_new(nullptr, 0, nullptr);
    ~Doc() { object_free(d); }
    t_xmltree_node* node() { return &d->d_node; }
    // The length is passed separately from the bytes. Parsing adds to whatever the document
    // already holds, so tests that need a clean start make a new Doc.
    t_errorcode parse(const std::string& text)
    {
        return xmltree_document_read_frombuffer(d, text.data(), static_cast<t_atom_long>(text.size()));
    }
    // Writes to a file of that name in the temporary folder and answers the bytes.
    std::string write(const char* name, bool refpage = false)
    {
        const std::string path = temp_dir() + "/" + name;
        t_atom a;
        atom_setsym(&a, gensym(path.c_str()));
        // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. After a failed write the read below still runs.
        EXPECT_EQ(refpage ? xmltree_document_write_refpage(d, nullptr, 1, &a)
                          : xmltree_document_write(d, nullptr, 1, &a),
                  0);
        return slurp(path);
    }
};

// The cast works only because a character node begins with its plain node part. Use it on text,
// cdata and comment nodes alone; an element has no data or length to read through it.
t_xmltree_charnode* C(t_xmltree_node* x)
{
    return reinterpret_cast<t_xmltree_charnode*>(x);
}

// ---------------------------------------------------------------------------
// Reading

TEST(XmlRead, ElementAttributeAndText)
{
    Doc doc;
    ASSERT_EQ(doc.parse("<a x=\"1 2 3\">hi</a>"), 0);
    // The document has a node of its own, and the parsed root element is that node's child.
    t_xmltree_node* a = doc.node()->firstchild;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nodename, gensym("a"));
    EXPECT_EQ(doc.node()->lastchild, a);
    ASSERT_EQ(linklist_getsize(a->attributes), 1);
    auto* x = static_cast<t_xmltree_attribute*>(linklist_getindex(a->attributes, 0));
    // The parser keeps the value as text. It is turned into numbers only when a typed getter asks,
    // as the array call below does.
    EXPECT_EQ(x->a_node.nodevaluemode, XMLTREE_VALUE_TEXT);
    EXPECT_STREQ(x->a_node.nodevaluetext, "1 2 3");
    EXPECT_EQ(x->specified, 1);
    ASSERT_NE(a->firstchild, nullptr);
    EXPECT_EQ(a->firstchild->nodetype, gensym("text"));
    EXPECT_STREQ(C(a->firstchild)->data, "hi");
    EXPECT_EQ(a->firstchild->nodevaluemode, XMLTREE_VALUE_NONE);
    t_atom_long v[2] = {};
    // The answer is the number of values present, 3, even though the caller's array takes only 2.
    // A caller must limit its own loop to the array size.
    EXPECT_EQ(xmltree_element_getattribute_long_array(a, gensym("x"), 2, v), 3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    // The cursor used while building has to be cleared once the parse ends, or it would go on
    // pointing into a tree that later edits can change.
    EXPECT_EQ(doc.d->parsecursor, nullptr);
}

// Plain text, the resolved reference, the line break and the long run must all end in a single
// text node, while the CDATA section and the comment start nodes of their own. The 20000
// characters are there to show that no fixed buffer shortens the run.
TEST(XmlRead, CharacterDataMergesAndIsNeverCut)
{
    Doc doc;
    const std::string longrun(20000, 'q');
    ASSERT_EQ(doc.parse("<r>one &amp; two\nthree" + longrun + "<![CDATA[<raw> & ]]><!--note--></r>"), 0);
    t_xmltree_node* r = doc.node()->firstchild;
    ASSERT_NE(r, nullptr);
    std::vector<t_symbol*> kinds;
    for (t_xmltree_node* c = r->firstchild; c; c = c->nextsibling)
        kinds.push_back(c->nodetype);
    ASSERT_EQ(kinds, (std::vector<t_symbol*>{gensym("text"), gensym("cdata"), gensym("comment")}));
    EXPECT_EQ(std::string(C(r->firstchild)->data), "one & two\nthree" + longrun);
    // "one & two" is 9 bytes, the line break 1 and "three" 5, which makes 15; with the run the
    // length is 20015. The reference counts as the one character it stands for.
    EXPECT_EQ(C(r->firstchild)->length, static_cast<t_atom_long>(15 + longrun.size()));
    EXPECT_STREQ(C(r->firstchild->nextsibling)->data, "<raw> & ");
    EXPECT_STREQ(C(r->lastchild)->data, "note");
}

// The header flag later decides whether the writer puts out a declaration. The comparison is
// case-sensitive: "UTF-8" leaves the flag at 0 and the encoding at its default, just as if there
// were no declaration, while a declaration without an encoding still sets the flag.
TEST(XmlRead, DeclarationSetsTheHeaderOnlyForExactLowerCaseNames)
{
    struct Case {
        const char* decl;
        char header;
        const char* encoding;
    };
    for (auto [decl, header, encoding] : std::initializer_list<Case>{
             {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", 1, "utf-8"},
             {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0, "utf-8"},
             {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 1, "iso-8859-1"},
             {"<?xml version=\"1.0\" encoding=\"us-ascii\"?>", 1, "us-ascii"},
             {"<?xml version=\"1.0\"?>", 1, "utf-8"},
             {"", 0, "utf-8"},
         }) {
        // A new document for each case, since header and encoding set by one case would otherwise
        // still be there in the next.
        Doc doc;
        // The element is needed because a declaration alone, or the empty string of the last case,
        // is not a well-formed document.
        ASSERT_EQ(doc.parse(std::string(decl) + "<a/>"), 0) << decl;
        EXPECT_EQ(doc.d->header, header) << decl;
        EXPECT_EQ(doc.d->encoding, gensym(encoding)) << decl;
    }
}

// The document has room for one processing instruction. Here the second one, although it stands
// inside the element, replaces the data of the first, so "two" is what remains.
TEST(XmlRead, ProcessingInstructionDoctypeAndDeclaredEntities)
{
    Doc doc;
    ASSERT_EQ(doc.parse("<?style one?><!DOCTYPE r [<!ENTITY e \"expanded\">]><r>a&e;b<?style two?></r>"), 0);
    EXPECT_EQ(doc.d->pi, 1);
    EXPECT_EQ(doc.d->pitarget, gensym("style"));
    EXPECT_EQ(doc.d->pidata, gensym("two"));
    // Neither the instruction nor the DOCTYPE becomes a node, so the first child is already the
    // element.
    t_xmltree_node* r = doc.node()->firstchild;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nodename, gensym("r"));
    EXPECT_STREQ(C(r->firstchild)->data, "ab");   // declared entities vanish
}

// Two ways of reading with opposite effects: a buffer is appended after the existing top-level
// nodes, a file takes their place. Code that reloads from a buffer has to clear the document
// itself.
TEST(XmlRead, BufferAddsAndFileReplaces)
{
    Doc doc;
    ASSERT_EQ(doc.parse("<first/>"), 0);
    ASSERT_EQ(doc.parse("<second/>"), 0);
    EXPECT_EQ(doc.node()->firstchild->nodename, gensym("first"));
    EXPECT_EQ(doc.node()->lastchild->nodename, gensym("second"));

    const std::string path = temp_dir() + "/replace.xml";
    spit(path, "<third>\r\n</third>");
    t_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    ASSERT_EQ(xmltree_document_read(doc.d, nullptr, 1, &a), 0);
    EXPECT_EQ(doc.node()->firstchild->nodename, gensym("third"));
    // First and last child being the same node shows that both elements from the buffers are gone.
    EXPECT_EQ(doc.node()->firstchild, doc.node()->lastchild);
    EXPECT_STREQ(C(doc.node()->firstchild->firstchild)->data, "\n");   // line breaks read as LF
    EXPECT_EQ(doc.d->filename, gensym("replace.xml"));   // the name as the lookup found it, in its folder
    // through the class's message
    EXPECT_EQ(object_method_typed(doc.d, gensym("read"), 1, &a, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(doc.node()->firstchild, doc.node()->lastchild);
}

// A file that cannot be found must be noticed before the old content is cleared, so the element
// parsed first survives all three calls. These failures are told by the return value only, with
// nothing on the console.
TEST(XmlRead, MissingFilesAndNoNameFailQuietly)
{
    Doc doc;
    doc.parse("<kept/>");
    qortest::ConsoleCapture capture;
    t_atom a;
    atom_setsym(&a, gensym((temp_dir() + "/no_such_file.xml").c_str()));
    EXPECT_EQ(xmltree_document_read(doc.d, nullptr, 1, &a), -1);
    EXPECT_EQ(xmltree_document_read(doc.d, nullptr, 0, nullptr), -1);
    // Longer than the 4096 bytes Linux allows for a path, so it checks that an oversized name is
    // refused and not copied into a fixed buffer.
    const std::string huge(5000, 'n');
    atom_setsym(&a, gensym(huge.c_str()));
    EXPECT_EQ(xmltree_document_read(doc.d, nullptr, 1, &a), -1);
    EXPECT_EQ(capture.size(), 0u);
    EXPECT_EQ(doc.node()->firstchild->nodename, gensym("kept"));
}

TEST(XmlRead, ParseErrorPostsTheOffsetAndTheLine)
{
    Doc doc;
    qortest::ConsoleCapture capture;
    const std::string text = "<r>\n<a/>\n<b></c> tail\nnext";
    EXPECT_EQ(doc.parse(text), -1);
    const auto errors = capture.texts(POSTLEVEL_ERROR);
    // ASSERT, because the lines below index into this vector.
    ASSERT_EQ(errors.size(), 2u);
    // The first two lines take 4 and 5 bytes, so the third starts at offset 9. "</c>" follows the
    // three bytes of "<b>" at 12, and its name is at 14.
    const size_t at = text.find("</c>") + 2;   // the parser points at the name
    EXPECT_EQ(errors[0], "xmltree_document: error reading buffer at byte offset " + std::to_string(at) +
                             " / mismatched tag");
    // The quoted piece runs from the error offset to the end of that line, which is why it starts
    // at "c>" and leaves out "next".
    EXPECT_EQ(errors[1], "line (3): c> tail");
    // what was built before the error stays
    ASSERT_NE(doc.node()->firstchild, nullptr);
    EXPECT_EQ(doc.node()->firstchild->nodename, gensym("r"));
}

TEST(XmlRead, FileErrorsNameTheFile)
{
    const std::string path = temp_dir() + "/broken.xml";
    spit(path, "<a>");
    Doc doc;
    qortest::ConsoleCapture capture;
    t_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    EXPECT_EQ(xmltree_document_read(doc.d, nullptr, 1, &a), -1);
    // The three bytes of "<a>" are fine in themselves; the error comes at offset 3, where the
    // input ends with the element still open. Only the start of the message is compared, so the
    // parser's own wording is left free.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "xmltree_document: error reading file Linux:" + path +
                                                           " at byte offset 3 / "),
              1u);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "line (1): "));
}

// The parser must stop at a depth limit of its own. Without one, code that walks or frees the tree
// by recursion could run out of stack on such input.
TEST(XmlRead, DeepNestingIsRefusedWithoutCrashing)
{
    Doc doc;
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<d>";
    qortest::ConsoleCapture capture;
    EXPECT_EQ(doc.parse(text), -1);
    // One report for the whole parse, not one for each of the tags that follow the refused one.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "elements nested too deeply"), 1u);
    // What was built before the refusal stays in the document, so the chain of first children
    // measures the depth reached. The two bounds below leave the exact limit open.
    long depth = 0;
    for (t_xmltree_node* n = doc.node()->firstchild; n; n = n->firstchild)
        ++depth;
    EXPECT_LE(depth, 1024);
    EXPECT_GT(depth, 100);
}

// ---------------------------------------------------------------------------
// Writing, plain layout

TEST(XmlWrite, PlainLayoutCases)
{
    // Every element, comment, CDATA section and line of text gets its own line, with one tab per
    // level. Text lines are trimmed and blank ones dropped. An element holding only white space
    // still has a child, so it is written as an opening and a closing tag, while one without
    // children becomes "<empty />". In attribute values double quotes are escaped and apostrophes
    // are not.
    struct Case {
        const char* input;
        const char* output;
    };
    for (auto [input, output] : std::initializer_list<Case>{
             {"<a x=\"1 2 3\">hi</a>", "<a x=\"1 2 3\">\n\thi\n</a>\n"},
             {"<empty/>", "<empty />\n"},
             {"<a>   \n\t </a>", "<a>\n</a>\n"},
             {"<a><b>\n   first line  \n\n     second\t\n  third\n</b></a>",
              "<a>\n\t<b>\n\t\tfirst line\n\t\tsecond\n\t\tthird\n\t</b>\n</a>\n"},
             {"<a q='say \"x\" &amp; it&apos;s'>1 &lt; 2</a>",
              "<a q=\"say &quot;x&quot; &amp; it's\">\n\t1 &lt; 2\n</a>\n"},
             {"<a><![CDATA[x < y]]><!-- c --></a>", "<a>\n\t<![CDATA[x < y]]>\n\t<!-- c -->\n</a>\n"},
         }) {
        Doc doc;
        ASSERT_EQ(doc.parse(input), 0) << input;
        EXPECT_EQ(doc.write("plain.xml"), output) << input;
    }
}

TEST(XmlWrite, DeclarationAndProcessingInstructionComeFirst)
{
    // The upper-case name leaves the header flag at 0, so no declaration is written back although
    // the input had one.
    Doc upper;
    ASSERT_EQ(upper.parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"), 0);
    EXPECT_EQ(upper.write("upper.xml"), "<a />\n");
    Doc lower;
    ASSERT_EQ(lower.parse("<?xml version=\"1.0\" encoding=\"utf-8\"?><?app go now?><a/>"), 0);
    // The writer adds standalone="yes" by itself and puts an empty line after the declaration and
    // after the instruction.
    EXPECT_EQ(lower.write("lower.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n<?app go now?>\n\n<a />\n");
}

TEST(XmlWrite, OtherEncodingsAreConvertedAndUnrepresentableCharactersKept)
{
    Doc doc;
    t_xmltree_node* el = xmltree_document_createelement(doc.d, gensym("p"));
    // These two bytes are the UTF-8 form of U+00E9. Text in the tree is held as UTF-8 whatever
    // encoding the document is written in.
    xmltree_element_setattribute_sym(el, gensym("v"), gensym("caf\xC3\xA9"));
    xmltree_node_appendchild(el, &xmltree_document_createtextnode(doc.d, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC")->c_node);
    xmltree_node_appendchild(doc.node(), el);
    xmltree_document_createheader(doc.d, gensym("iso-8859-1"));
    const std::string out = doc.write("latin1.xml");
    // U+00E9 exists in Latin-1 and becomes the single byte E9. The euro sign U+20AC does not, so
    // it is written as a decimal reference: hexadecimal 20AC is 8364.
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n"
                   "<p v=\"caf\xE9\">\n\t\xE9t\xE9 &#8364;\n</p>\n");
    // The converter belongs to one write and must be gone afterwards.
    EXPECT_EQ(doc.d->converter, nullptr);
    // reads back to the same UTF-8 text
    Doc back;
    t_atom a;
    atom_setsym(&a, gensym((temp_dir() + "/latin1.xml").c_str()));
    ASSERT_EQ(xmltree_document_read(back.d, nullptr, 1, &a), 0);
    EXPECT_EQ(back.d->encoding, gensym("iso-8859-1"));
    t_xmltree_node* p = back.node()->firstchild;
    // The line breaks and the tab come from the writer's layout and are read back as part of the
    // text. A round trip keeps the characters but not the exact white space.
    EXPECT_STREQ(C(p->firstchild)->data, "\n\t\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n");
    EXPECT_EQ(xmltree_element_getattribute_sym(p, gensym("v")), gensym("caf\xC3\xA9"));
    // reading it again into the same document keeps the text intact
    ASSERT_EQ(xmltree_document_read(back.d, nullptr, 1, &a), 0);
    // By now the document already carries iso-8859-1 from the first read. Converting text a second
    // time would turn the two bytes of the accented letter into two separate characters.
    EXPECT_EQ(xmltree_element_getattribute_sym(back.node()->firstchild, gensym("v")), gensym("caf\xC3\xA9"));
}

// An attribute that does not fit is left out whole, never cut, and the writer goes on with the
// next one.
TEST(XmlWrite, StartTagsLongerThanTheBufferLeaveAttributesOut)
{
    Doc doc;
    t_xmltree_node* el = xmltree_document_createelement(doc.d, gensym("big"));
    const std::string huge(9000, 'v');
    const std::string fill(5000, 'w');
    xmltree_element_setattribute_sym(el, gensym("a"), gensym("small"));
    xmltree_element_setattribute_sym(el, gensym("h"), gensym(huge.c_str()));
    xmltree_element_setattribute_sym(el, gensym("b"), gensym(fill.c_str()));
    xmltree_element_setattribute_sym(el, gensym("c"), gensym(fill.c_str()));
    xmltree_node_appendchild(doc.node(), el);
    qortest::ConsoleCapture capture;
    const std::string out = doc.write("bigtag.xml");
    // h is too long on its own. b still fits after a, but adding the 5000 bytes of c would bring
    // the tag above 10000, so c goes as well; hence the two errors counted below.
    EXPECT_EQ(out, "<big a=\"small\" b=\"" + fill + "\" />\n");
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "start tag longer than 8095 bytes"), 2u);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                 "xmltree_document_write: attribute h of big left out: start tag longer than 8095 bytes"));
    Doc back;
    EXPECT_EQ(back.parse(out), 0);
}

// A section cannot contain "]]>", so the writer ends it after the two brackets and opens another
// that starts with the ">". The marker is then never whole inside either section.
TEST(XmlWrite, CDataHoldingItsClosingMarkerIsSplit)
{
    Doc doc;
    t_xmltree_node* el = xmltree_document_createelement(doc.d, gensym("a"));
    xmltree_node_appendchild(el, &xmltree_document_createcdatasection(doc.d, "x]]>y")->c_node);
    xmltree_node_appendchild(doc.node(), el);
    const std::string out = doc.write("cdata.xml");
    EXPECT_EQ(out, "<a>\n\t<![CDATA[x]]]]><![CDATA[>y]]>\n</a>\n");
    Doc back;
    ASSERT_EQ(back.parse(out), 0);
    std::string data;
    // Joining all cdata nodes makes the check independent of how many sections are read back, and
    // skips the text nodes that come from the layout.
    for (t_xmltree_node* c = back.node()->firstchild->firstchild; c; c = c->nextsibling)
        if (c->nodetype == gensym("cdata"))
            data += C(c)->data;
    EXPECT_EQ(data, "x]]>y");
}

// Inside CDATA and comments a character reference is not recognised, so the usual replacement
// would read back as literal text. For CDATA the writer closes the section, writes the reference
// and opens a new section. A comment has no such way out, and there the character is dropped.
TEST(XmlWrite, UnencodableCharactersInCDataAndCommentsNeverBecomeLiteralReferences)
{
    Doc doc;
    t_xmltree_node* el = xmltree_document_createelement(doc.d, gensym("a"));
    xmltree_node_appendchild(el, &xmltree_document_createcdatasection(doc.d, "x<\xE2\x82\xAC>\xC3\xA9")->c_node);
    xmltree_node_appendchild(el, &xmltree_document_createcomment(doc.d, "c\xE2\x82\xAC\xC3\xA9")->c_node);
    xmltree_node_appendchild(doc.node(), el);
    xmltree_document_createheader(doc.d, gensym("iso-8859-1"));
    std::string out;
    {
        qortest::ConsoleCapture capture;   // the converter reports each refused piece
        out = doc.write("cdata_latin1.xml");
    }
    EXPECT_NE(out.find("<![CDATA[x<]]>&#8364;<![CDATA[>\xE9]]>"), std::string::npos) << out;
    EXPECT_NE(out.find("<!--c\xE9-->"), std::string::npos) << out;

    // Read back, the CDATA pieces and the reference between them give the same characters.
    Doc back;
    t_atom a;
    atom_setsym(&a, gensym((temp_dir() + "/cdata_latin1.xml").c_str()));
    ASSERT_EQ(xmltree_document_read(back.d, nullptr, 1, &a), 0);
    std::string data, comment;
    for (t_xmltree_node* c = back.node()->firstchild->firstchild; c; c = c->nextsibling) {
        // The reference comes back as text between two cdata nodes, so both kinds are joined in
        // order and only the comment is kept apart.
        if (c->nodetype == gensym("comment"))
            comment += C(c)->data;
        else if (C(c)->data)
            data += C(c)->data;
    }
    EXPECT_NE(data.find("x<\xE2\x82\xAC>\xC3\xA9"), std::string::npos) << data;
    // A reference written inside a section would be found here as the literal characters "&#".
    EXPECT_EQ(data.find("&#"), std::string::npos) << data;
    EXPECT_EQ(comment, "c\xC3\xA9");
}

TEST(XmlWrite, UnwritableFilePostsAnError)
{
    Doc doc;
    doc.parse("<a/>");
    qortest::ConsoleCapture capture;
    const std::string path = temp_dir() + "/missing_folder/x.xml";
    t_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    EXPECT_EQ(xmltree_document_write(doc.d, nullptr, 1, &a), QOR_ERR_GENERIC) << "the failure is answered";
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                 "xmltree_document_write: could not open file " + path + ": No such file or directory"))
        << ::testing::PrintToString(capture.texts());
    // A failed write must not give the document the name of a file that was not written.
    EXPECT_EQ(doc.d->filename, gensym(""));
    EXPECT_EQ(xmltree_document_write(doc.d, nullptr, 0, nullptr), 0);   // no name: nothing done
}

TEST(XmlWrite, ShorterContentReplacesTheWholeOlderFile)
{
    Doc doc;
    doc.parse("<a>some much longer content than the next one</a>");
    doc.write("shrink.xml");
    Doc small;
    small.parse("<b/>");
    // If the old file were not truncated, the end of the longer text would still follow the new
    // element.
    EXPECT_EQ(small.write("shrink.xml"), "<b />\n");
}

// ---------------------------------------------------------------------------
// Writing, reference-page layout

TEST(XmlWrite, ReferencePageLayoutKeepsInlineRunsOnOneLine)
{
    // Text and inline elements such as b and i form a run on one line; another element, here q,
    // ends the run and takes a line of its own. White space inside text folds to one space. A
    // space is added between a word and a directly following inline element, as in "it's <b>", but
    // not after an opening parenthesis and not between two inline elements.
    struct Case {
        const char* input;
        const char* output;
    };
    for (auto [input, output] : std::initializer_list<Case>{
             {"<p>See <b>this</b>, then <i>that</i>.</p>", "<p>\n\tSee <b>this</b>, then <i>that</i>.\n</p>\n"},
             {"<p>x</p>", "<p>\n\tx\n</p>\n"},
             {"<p><b>bold</b><q/>tail (<i>x</i>)</p>",
              "<p>\n\t<b>bold</b>\n\t<q />\n\ttail (<i>x</i>)\n</p>\n"},
             {"<p>it's<b>x</b><i>y</i></p>", "<p>\n\tit's <b>x</b><i>y</i>\n</p>\n"},
             {"<p>a\n  b</p>", "<p>\n\ta b\n</p>\n"},
         }) {
        Doc doc;
        ASSERT_EQ(doc.parse(input), 0) << input;
        EXPECT_EQ(doc.write("refpage.xml", true), output) << input;
    }
}

TEST(XmlWrite, NodeWritersUseTheOpenFileAndDepth)
{
    Doc doc;
    doc.parse("<a><b>t</b></a>");
    const std::string path = temp_dir() + "/node.xml";
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile(path.c_str(), 0, 0x54455854, &fh), 0);
    // The depth is the number of leading tabs: 2 for the tags and 3 for the text inside.
    xmltree_node_write(doc.node()->firstchild->firstchild, fh, 2);
    xmltree_node_write_refpage(doc.node()->firstchild->firstchild, fh, 1);   // inline here
    // The inline element before it wrote neither tab nor line break, so this tag's single tab
    // directly follows "</b>" in the expected bytes.
    xmltree_node_write_refpage(doc.node()->firstchild, fh, 1);
    // Closed before reading back, so that everything written has reached the file.
    sysfile_close(fh);
    EXPECT_EQ(slurp(path), "\t\t<b>\n\t\t\tt\n\t\t</b>\n<b>t</b>\t<a>\n\t\t<b>t</b>\n\t</a>\n");
}

// ---------------------------------------------------------------------------
// Entities

TEST(XmlEntities, ConvertAndUnconvert)
{
    struct Case {
        const char* plain;
        const char* escaped;   // null: nothing to replace
    };
    for (auto [plain, escaped] : std::initializer_list<Case>{
             {"a \"b\" & <c> 'd'", "a &quot;b&quot; &amp; &lt;c&gt; 'd'"},
             {"nothing here", nullptr},
             {"&", "&amp;"},
         }) {
        // The length goes both ways: on entry the number of bytes to look at, on return the length
        // of the new string without its terminator. The second call can therefore use it as it was
        // left by the first.
        long len = static_cast<long>(std::strlen(plain));
        char* out = xmltree_convert_entities(plain, &len);
        if (!escaped) {
            // Null means that nothing had to be replaced, not that the call failed. The caller
            // then keeps using its own string and has nothing to free.
            EXPECT_EQ(out, nullptr) << plain;
            EXPECT_EQ(xmltree_unconvert_entities(plain, &len), nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr) << plain;
        EXPECT_STREQ(out, escaped);
        EXPECT_EQ(len, static_cast<long>(std::strlen(escaped)));
        char* back = xmltree_unconvert_entities(out, &len);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back, plain);
        EXPECT_EQ(len, static_cast<long>(std::strlen(plain)));
        // A non-null result is a new block that belongs to the caller.
        sysmem_freeptr(out);
        sysmem_freeptr(back);
    }
    long zero = 0;
    // The length decides, not the terminator: with 0 bytes to look at, even "<" gives nothing to
    // replace.
    EXPECT_EQ(xmltree_convert_entities("<", &zero), nullptr);
    long partial = 3;
    char* cut = xmltree_convert_entities("ab<cd>", &partial);   // only the first 3 bytes
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut, "ab&lt;");
    sysmem_freeptr(cut);
}

}  // namespace
