// The generator of reference files: a box of each class made in a scratch
// patcher (retried with arguments, refused when it stays an error box), the
// class record written as an edit file, a hand-edited file merged in, and
// the folder and list entry points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/nametab_internal.h"
#include "jpatcherlib/patcher/refpage.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"
#include "qor/qor_xml.h"

namespace {

// Instance layout shared by all five test classes. The object header comes first, so a Probe
// pointer also serves as an object pointer, and size is the field that the "size" attribute
// reaches by its offset.
struct Probe {
    t_object ob;
    void* inlet;
    void* outlet;
    t_atom_long size;
};

// Common constructor body. The class is a parameter because each class has to allocate from its
// own record. A null result tells the caller that no object could be made.
void* probe_new_in(t_class* c)
{
    auto* x = static_cast<Probe*>(object_alloc(c));
    if (!x)
        return nullptr;
    // The proxy adds a second inlet beside the leftmost one that the object has anyway, which is
    // why the tests expect two inlets. No location is given for storing the inlet number, as no
    // method here asks for it.
    x->inlet = proxy_new(x, 1, nullptr);
    x->outlet = outlet_new(x, nullptr);
    return x;
}

// Filled in by SetUpTestSuite before a constructor can run. s_probe also serves as the flag that
// the classes are already registered.
t_class* s_probe = nullptr;
t_class* s_needsarg = nullptr;
t_class* s_never = nullptr;
t_class* s_undoc = nullptr;
t_class* s_infolder = nullptr;

void* probe_new(t_symbol*, long, t_atom*) { return probe_new_in(s_probe); }
// Made only when given an argument: the generator's retry finds it.
void* needsarg_new(t_symbol*, long argc, t_atom*) { return argc > 0 ? probe_new_in(s_needsarg) : nullptr; }
// Gives null with or without arguments, so the retry that rescues refgen_needsarg cannot help this
// class.
void* never_new(t_symbol*, long, t_atom*) { return nullptr; }
void* undoc_new(t_symbol*, long, t_atom*) { return probe_new_in(s_undoc); }
void* infolder_new(t_symbol*, long, t_atom*) { return probe_new_in(s_infolder); }
// Releases the proxy that probe_new_in stored in the instance. One function serves all five
// classes because they share the Probe layout.
void probe_free(Probe* x) { object_free(x->inlet); }
void probe_any(Probe*) {}
// Answers the inlet and outlet hints. The generator takes an inlet's type from the leading "(int)"
// or "(float)". The outlet text has no such prefix, so its type stays at the OUTLET_TYPE marker.
void probe_assist(Probe*, void*, long m, long a, char* s)
{
    // m is 1 for an inlet, and another value is treated as an outlet. a counts from 0, so 0 is the
    // leftmost inlet and 1 the proxy's.
    if (m == 1)
        std::snprintf(s, 512, "%s", a == 0 ? "(int) Count to set" : "(float) Step");
    else
        std::snprintf(s, 512, "%s", "Count out");
}
// Bound only to refgen_undoc. With this method on the class the generator makes no page and
// reports 0.
t_atom_long undoc_undocumented(Probe*) { return 1; }

// Registers a class with the same messages and attribute each time, so that the test classes
// differ just in their name and constructor, apart from the extra method that refgen_undoc gets
// later.
t_class* probeClass(const char* name, void* (*make)(t_symbol*, long, t_atom*))
{
    // A_GIMME hands the constructor its raw argument count and list, which needsarg_new needs in
    // order to tell a bare box from one with an argument.
    t_class* c = class_new(name, as_method(make), as_method(probe_free), sizeof(Probe), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(probe_any), "int", A_LONG, 0);
    class_addmethod(c, as_method(probe_any), "bang", 0);
    // A_FLOAT is a required argument and A_DEFSYM an optional one with a default, so the page
    // should show args/0 with optional 0 and args/1 with optional 1.
    class_addmethod(c, as_method(probe_any), "set", A_FLOAT, A_DEFSYM, 0);
    // A_CANT makes a method private: it can be called from code but not sent as a message, so
    // neither this one nor "assist" may appear on the page.
    class_addmethod(c, as_method(probe_any), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(probe_assist), "assist", A_CANT, 0);
    // No accessor functions are given, so the value is read and written directly at the field's
    // offset in Probe.
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Probe, size)));
    // The inner quotes keep "How big" together as one symbol when the text is parsed. The enumvals
    // text below has none, so it splits into two values, small and large.
    class_attr_addattr_parse(c, "size", "label", gensym("symbol"), 0, "\"How big\"");
    class_attr_addattr_parse(c, "size", "enumvals", gensym("symbol"), 0, "small large");
    // The "box" name space is the one searched when a box is made by name in a patcher, so the
    // generator could not make these classes without it.
    class_register(gensym("box"), c);
    return c;
}

// Gives each test its own scratch folder with out, edits and plugins inside, while the registered
// classes are shared by the whole run.
class RefGen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ptest::setupClasses();
        // Class registration outlives the suite. The guard keeps a repeated run in the same
        // process from registering the same names twice.
        if (s_probe)
            return;
        s_probe = probeClass("refgen_probe", probe_new);
        s_needsarg = probeClass("refgen_needsarg", needsarg_new);
        s_never = probeClass("refgen_never", never_new);
        s_undoc = probeClass("refgen_undoc", undoc_new);
        s_infolder = probeClass("refgen_infolder", infolder_new);
        class_addmethod(s_undoc, as_method(undoc_undocumented), "undocumented", A_CANT, 0);
    }
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/refgen-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        // The folders must exist before folder() asks for their path ids below.
        for (const char* sub : {"/out", "/edits", "/plugins"})
            ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
        out = folder("out");
        edits = folder("edits");
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Turns a subfolder of the scratch folder into the path id that the generator takes. EXPECT is
    // used because ASSERT cannot return from a function with a result. The id starts at 0, the
    // value the tests pass for "no edit folder".
    short folder(const char* sub)
    {
        short path = 0;
        char leaf[MAX_FILENAME_CHARS] = "";
        EXPECT_EQ(path_frompathname((dir + "/" + sub).c_str(), &path, leaf), 0);
        return path;
    }
    // A file that is missing reads as an empty string, so a later search for text fails as an
    // ordinary expectation.
    std::string read(const std::string& name)
    {
        std::ifstream in(dir + "/out/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) { return access((dir + "/out/" + name).c_str(), F_OK) == 0; }

    std::string dir;
    short out = 0, edits = 0;
};

// Looks up a value by keys separated with '/', such as "methods/set/args/0/type", and gives it as
// text. A string entry is tried first, then the same path is walked again for atoms. "(none)"
// means that a step or the entry is missing, "(empty)" that the entry yields no text.
std::string text_of(t_dictionary* d, const char* path)
{
    std::string p0 = path;
    if (const size_t slash = p0.rfind('/'); slash != std::string::npos) {
        // a string value is read as a string
        t_dictionary* at = d;
        // The trailing slash is kept so that each round of the loop takes off one dictionary name.
        // For "attributes/size/digest" rest is "attributes/size/", then "size/", then empty, and
        // the key is "digest".
        std::string rest = p0.substr(0, slash + 1);
        size_t s2;
        while (at && (s2 = rest.find('/')) != std::string::npos) {
            t_object* o = nullptr;
            at = dictionary_getdictionary(at, gensym(rest.substr(0, s2).c_str()), &o) == QOR_ERR_NONE
                     ? reinterpret_cast<t_dictionary*>(o)
                     : nullptr;
            rest = rest.substr(s2 + 1);
        }
        const char* str = nullptr;
        t_symbol* key = gensym(p0.substr(slash + 1).c_str());
        // An entry of another type, such as a symbol or a number, fails this test and falls
        // through to the atom lookup below.
        if (at && dictionary_entryisstring(at, key) && dictionary_getstring(at, key, &str) == QOR_ERR_NONE && str)
            return str;
    } else {
        const char* str = nullptr;
        if (d && dictionary_entryisstring(d, gensym(path)) && dictionary_getstring(d, gensym(path), &str) == QOR_ERR_NONE &&
            str)
            return str;
    }
    // The second walk can start at d again because the first one moved only its own pointer, at.
    std::string p = path;
    size_t slash;
    while (d && (slash = p.find('/')) != std::string::npos) {
        t_object* o = nullptr;
        d = dictionary_getdictionary(d, gensym(p.substr(0, slash).c_str()), &o) == QOR_ERR_NONE
                ? reinterpret_cast<t_dictionary*>(o)
                : nullptr;
        p = p.substr(slash + 1);
    }
    // A failed step leaves d null and ends the loop, so a missing dictionary and a missing key
    // give the same answer.
    if (!d || !dictionary_hasentry(d, gensym(p.c_str())))
        return "(none)";
    // A zero size and a null pointer ask atom_gettext to allocate the text itself, which is why it
    // is copied and then freed here. The atoms in av stay with the dictionary.
    long size = 0;
    char* text = nullptr;
    t_atom* av = nullptr;
    long ac = 0;
    dictionary_getatoms(d, gensym(p.c_str()), &ac, &av);
    if (ac <= 0 || atom_gettext(ac, av, &size, &text, 0) != QOR_ERR_NONE || !text)
        return "(empty)";
    std::string s = text;
    sysmem_freeptr(text);
    return s;
}

// The "type" and digest text of each inlet or outlet element, in order.
std::string ios(t_xmltree_document* doc, const char* tag)
{
    std::string s;
    t_linklist* l = xmltree_document_getelementsbytagname(doc, gensym(tag));
    // The list can be null, in which case n is 0 and the loop is skipped.
    for (long i = 0, n = l ? long(linklist_getsize(l)) : 0; i < n; ++i) {
        auto* e = static_cast<t_xmltree_element*>(linklist_getindex(l, i));
        t_symbol* type = xmltree_element_getattribute_sym(e, gensym("type"));
        std::string digest;
        // Symbols are unique for each name, so comparing pointers is enough. The text is taken
        // from the first child of the digest element, which is read as a character node.
        for (t_xmltree_node* c = e->firstchild; c; c = c->nextsibling)
            if (c->nodename == gensym("digest") && c->firstchild) {
                digest = reinterpret_cast<t_xmltree_charnode*>(c->firstchild)->data;
                const size_t first = digest.find_first_not_of(" \t\r\n");
                const size_t last = digest.find_last_not_of(" \t\r\n");
                // Text made only of blanks has no first character to find, so it becomes empty and
                // substr is not called with npos.
                digest = first == std::string::npos ? "" : digest.substr(first, last - first + 1);
            }
        s += std::string(type ? type->s_name : "?") + ":" + digest + ";";
    }
    // linklist_chuck drops the list but not its elements, which still belong to the document.
    if (l)
        linklist_chuck(l);
    return s;
}

// Without an edit folder the class record becomes a fresh edit file: texts
// marked to fill in, inlets typed from their assist texts, the messages a
// user sends (private ones left out) with their argument types, attributes
// with their label and enumerated values.
TEST_F(RefGen, WritesAFreshEditFileFromTheClassRecord)
{
    // 0 as the edit folder selects the fresh edit file, named with _ref.xml. The result 1 says
    // that a page was written.
    ASSERT_EQ(object_refpage_fromname(gensym("refgen_probe"), 0, out), 1);
    ASSERT_TRUE(exists("refgen_probe_ref.xml"));
    EXPECT_FALSE(exists("refgen_probe.qorref.xml"));
    const std::string text = read("refgen_probe_ref.xml");
    EXPECT_NE(text.find("need to be filled in"), std::string::npos);
    EXPECT_NE(text.find("xml-stylesheet"), std::string::npos);

    t_xmltree_document* doc = xmltree_document_new(nullptr, 0, nullptr);
    // Parsing the text into a tree lets the inlet checks ignore indentation and line breaks in the
    // file.
    ASSERT_EQ(xmltree_document_read_frombuffer(doc, text.c_str(), t_atom_long(text.size())), QOR_ERR_NONE);
    EXPECT_EQ(ios(doc, "inlet"), "int:(int) Count to set;float:(float) Step;");
    EXPECT_EQ(ios(doc, "outlet"), "OUTLET_TYPE:Count out;");
    object_free(doc);

    // Reading the file back through the page reader checks writer and reader together. The
    // dictionary belongs to the test and is freed at its end.
    t_dictionary* d = object_refpage_getdictionary_args((dir + "/out/refgen_probe_ref.xml").c_str(), 0);
    ASSERT_NE(d, nullptr);
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"ybkobject", "refgen_probe"},
        {"digest", "(none)"},   // still to be written
        {"methods/int/args/0/type", "int"},
        {"methods/set/args/0/type", "float"},
        {"methods/set/args/0/optional", "0"},
        {"methods/set/args/1/type", "symbol"},
        {"methods/set/args/1/optional", "1"},
        {"methods/mousedown", "(none)"},   // private
        {"methods/assist", "(none)"},
        {"attributes/size/digest", "How big"},
        {"attributes/size/type", "long"},
        {"attributes/size/get", "1"},
        {"attributes/size/enums/large/digest", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(d, c.path), c.expected) << c.path;
    // A path lookup answers "(none)" both for a missing enum entry and for one without a digest,
    // so the enums dictionary is opened here to show that "small" itself is present.
    t_object* o = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("attributes"), &o), QOR_ERR_NONE);
    // o is both the source and the destination. This works because the argument is evaluated
    // before the call stores the next dictionary in it.
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary*>(o), gensym("size"), &o), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary*>(o), gensym("enums"), &o), QOR_ERR_NONE);
    EXPECT_TRUE(dictionary_hasentry(reinterpret_cast<t_dictionary*>(o), gensym("small")));
    object_free(d);
}

// With an edit folder the hand-written texts, lists and root settings win
// over the generated ones, texts still marked to fill in do not, messages
// the class has keep their generated entries, and the reference file gets
// the generated-file comment. Without an edit file the generated page alone
// is written.
TEST_F(RefGen, MergesTheHandEditedFileIntoTheReferenceFile)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the generator reads it. "bang" is left out on purpose, and "gone" is no message of the
    // class.
    std::ofstream(dir + "/edits/refgen_probe_ref.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<ybkobject name="refgen_probe" module="qor, extras" category="Math">
  <digest>Counts things</digest>
  <description>TEXT_HERE</description>
  <inletlist><inlet id="1" type="float"><digest>How far each count goes</digest></inlet></inletlist>
  <methodlist>
    <method name="int"><arglist><arg name="count" type="int" optional="0"/></arglist><digest>Sets the count</digest></method>
    <method name="gone"><digest>No longer there</digest></method>
  </methodlist>
  <seealsolist><seealso name="counter"/></seealsolist>
</ybkobject>
)";
    // With an edit folder the result takes the .qorref.xml name and no new edit file is put beside
    // it.
    ASSERT_EQ(object_refpage_fromname(gensym("refgen_probe"), edits, out), 1);
    ASSERT_TRUE(exists("refgen_probe.qorref.xml"));
    EXPECT_FALSE(exists("refgen_probe_ref.xml"));
    const std::string text = read("refgen_probe.qorref.xml");
    EXPECT_NE(text.find("automatically generated"), std::string::npos);
    EXPECT_EQ(text.find("need to be filled in"), std::string::npos);
    // The inlet text is searched for in the raw file, as the table below has no case for inlets.
    EXPECT_NE(text.find("How far each count goes"), std::string::npos);

    t_dictionary* d = object_refpage_getdictionary_args((dir + "/out/refgen_probe.qorref.xml").c_str(), 0);
    ASSERT_NE(d, nullptr);
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"digest", "Counts things"},
        {"description", "(none)"},
        {"category", "Math"},
        {"module", "qor extras"},
        {"methods/int/digest", "Sets the count"},
        {"methods/int/args/0/name", "count"},
        {"methods/bang/inlet", "0"},   // generated, kept
        {"methods/gone", "(none)"},    // not a message of the class
        {"seealsos/counter", "0"},
        {"attributes/size/digest", "How big"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(d, c.path), c.expected) << c.path;
    object_free(d);

    // The edits folder holds a file for refgen_probe only, so this class has nothing to merge.
    ASSERT_EQ(object_refpage_fromname(gensym("refgen_needsarg"), edits, out), 1);
    EXPECT_TRUE(exists("refgen_needsarg.qorref.xml")) << "no edit file: the generated page alone";
}

// The box is retried with an argument when it comes out as an error box and
// refused when it stays one; an undocumented class writes nothing; no class
// or no patcher gives nothing.
TEST_F(RefGen, PreparesABoxOrRefusesTheClass)
{
    // The patcher class is looked up in the "nobox" name space, unlike the probe classes, which
    // are registered under "box".
    t_object* patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(patcher, nullptr);
    const struct {
        const char* name;
        t_class* made;   // null: refused
    } cases[] = {
        {"refgen_probe", s_probe},
        {"refgen_needsarg", s_needsarg},
        {"refgen_never", nullptr},
        {"refgen_nosuchclass", nullptr},
    };
    for (const auto& c : cases) {
        t_object* box = object_refpage_genprep(patcher, gensym(c.name));
        if (!c.made) {
            EXPECT_EQ(box, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(box, nullptr) << c.name;
        // Comparing the class of the object inside the box shows that the real class was made and
        // not an error box, which matters most for refgen_needsarg.
        EXPECT_EQ(object_class(jbox_get_object(box)), c.made) << c.name;
        // Accepted boxes are removed here, so that a box found in the patcher after the loop could
        // only come from a refused class.
        object_method(patcher, gensym("deleteobj"), box);
    }
    EXPECT_EQ(jpatcher_get_firstobject(patcher), nullptr) << "refused boxes are not left behind";
    EXPECT_EQ(object_refpage_genprep(nullptr, gensym("refgen_probe")), nullptr);
    EXPECT_EQ(object_refpage_genprep(patcher, nullptr), nullptr);
    object_free(patcher);

    // 0 and -1 are different answers: 0 means that the class asked not to be documented, -1 that
    // no usable box could be made.
    EXPECT_EQ(object_refpage_fromname(gensym("refgen_undoc"), 0, out), 0);
    EXPECT_FALSE(exists("refgen_undoc_ref.xml"));
    EXPECT_EQ(object_refpage_fromname(gensym("refgen_never"), 0, out), -1);
    EXPECT_EQ(object_refpage_generate(nullptr, gensym("refgen_probe")), nullptr);
    EXPECT_EQ(object_refpage_merge(nullptr, nullptr), QOR_ERR_GENERIC);
}

// A list writes each class it can; a folder gives the object names the name
// table maps its files to.
TEST_F(RefGen, WritesAListOrTheClassesOfAFolder)
{
    t_atom names[3];
    atom_setsym(names + 0, gensym("refgen_probe"));
    atom_setsym(names + 1, gensym("refgen_nosuchclass"));
    atom_setsym(names + 2, gensym("refgen_needsarg"));
    // The unknown name in the middle does not stop the run. The result counts the pages written,
    // here 2 of 3 names.
    EXPECT_EQ(object_refpage_fromlist(3, names, 0, out), 2);
    EXPECT_TRUE(exists("refgen_probe_ref.xml"));
    EXPECT_TRUE(exists("refgen_needsarg_ref.xml"));
    // A null list is an error only when the count says that there are names in it. With a count of
    // 0 it is an empty list and gives 0.
    EXPECT_EQ(object_refpage_fromlist(2, nullptr, 0, out), -1);
    EXPECT_EQ(object_refpage_fromlist(0, nullptr, 0, out), 0);

    // names of this test's own, so that the help names other tests see stay
    nametab_add(gensym("refgen_undoc"), gensym("refgenfile"), gensym("refgen_undoc"));
    // Both names point to the one file refgenfile. Only refgen_infolder yields a page, since
    // refgen_undoc is undocumented, so the folder's result is 1.
    nametab_add(gensym("refgen_infolder"), gensym("refgenfile"), gensym("refgen_infolder"));
    std::ofstream(dir + "/plugins/refgenfile") << "plug-in";
    // No entry in the name table maps to this file, so it adds nothing to the count.
    std::ofstream(dir + "/plugins/unlisted") << "plug-in";
    EXPECT_EQ(object_refpage_fromfolder(folder("plugins"), 0, out), 1);
    EXPECT_TRUE(exists("refgen_infolder_ref.xml"));
    EXPECT_FALSE(exists("refgen_undoc_ref.xml"));
    EXPECT_FALSE(exists("unlisted_ref.xml"));
    EXPECT_EQ(object_refpage_fromfolder(30000, 0, out), -1) << "no such folder";
}

}  // namespace
