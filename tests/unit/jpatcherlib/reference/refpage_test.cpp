// Reference pages: which messages of a class are listed to a user and in
// which order, the method tests, help names, and the lookups that answer
// nothing in this runtime.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "core/files/nametab_internal.h"
#include "method_cast.h"
#include "qor/qor.h"
#include "jpatcherlib/patcher/refpage.h"

namespace {

// Needs no fields of its own: what these tests examine is held by the class's methods and the
// attributes attached to them.
struct t_doc {
    t_object ob;
};

void doc_any(t_doc*) {}
// The reply of the "nsiginlets" method, kept in a variable so that a test can change the number of
// signal inlets between two listings.
long s_siginlets = 0;
long doc_nsiginlets(t_doc*) { return s_siginlets; }
// Writes the object's help name into the caller's buffer. "dochelp" is the name that the
// undocumentedfor lists below are matched against.
void doc_helpname(t_doc*, char* s) { std::strcpy(s, "dochelp"); }

// A class with public and private messages of every kind the filter knows.
t_class* docClass()
{
    // The static is initialised by the lambda on the first call only, so the class is registered
    // and its methods are flagged once, however many tests ask for it.
    static t_class* c = [] {
        // No constructor or destructor is given, as the tests make their instances directly with
        // object_alloc.
        t_class* k = class_new("refpagetest_doc", nullptr, nullptr, sizeof(t_doc), nullptr, 0);
        for (const char* s : {"assist", "signal", "int", "help", "reference", "set", "bang", "anything", "clear",
                              "hidden", "old", "notforme", "forme", "getstate", "rebuild_geometry"})
            class_addmethod(k, as_method(doc_any), s, A_GIMME, 0);
        // These are private methods. "nsiginlets" and "helpname" need real bodies because they are
        // queries with an answer, while the others only have to exist under their names.
        for (const char* s : {"mousedown", "mouseup", "internal", "shown", "nsiginlets", "helpname"})
            class_addmethod(k, s == std::string("nsiginlets") ? as_method(doc_nsiginlets)
                                : s == std::string("helpname")  ? as_method(doc_helpname)
                                                                : as_method(doc_any),
                            s, A_CANT, 0);
        class_register(gensym("nobox"), k);
        // Attaches an attribute to the method object of a message, not to the class. The first
        // character of the value picks the type: "1" is parsed as a long, a word as a symbol.
        auto flag = [k](const char* sel, const char* name, const char* value) {
            object_addattr_parse(class_getmethod_object(k, gensym(sel)), name, gensym(value[0] >= '0' && value[0] <= '9' ? "long" : "symbol"), 0, value);
        };
        flag("hidden", "undocumented", "1");
        flag("old", "obsolete", "1");
        flag("shown", "documentable", "1");
        flag("mouseup", "undocumented", "1");
        std::string many, late;
        // Builds name0 to name39, so that "dochelp" lands behind 40 other names, past the 32 that
        // are read. "notforme" therefore stays listed.
        for (int i = 0; i < 40; ++i)
            many += "name" + std::to_string(i) + " ";
        object_addattr_parse(class_getmethod_object(k, gensym("notforme")), "undocumentedfor", gensym("symbol"), 0,
                             (many + "dochelp").c_str());   // the 41st name: not read
        // Here "dochelp" is the second name, well within the limit, so "forme" is hidden for an
        // object with that help name.
        object_addattr_parse(class_getmethod_object(k, gensym("forme")), "undocumentedfor", gensym("symbol"), 0,
                             "other dochelp");
        object_addattr_parse(class_getmethod_object(k, gensym("rebuild_geometry")), "groupreference", gensym("long"), 0,
                             "1");
        return k;
    }();
    return c;
}

// Runs the filter over the class's own message table and returns the names left. x may be null to
// ask without an object. sort applies the reference page order before the names are copied.
std::vector<std::string> listOf(t_object* x, long flags, bool sort = false)
{
    t_class* c = docClass();
    t_linklist* list = nullptr;
    // The filter makes the list itself, so list starts as null. If it is still null afterwards,
    // the result is an empty vector.
    EXPECT_EQ(object_refpage_messlist(c, x, c->c_messlist, (long) c->c_messcount, &list, flags), 0);
    std::vector<std::string> out;
    if (!list)
        return out;
    if (sort)
        linklist_sort(list, object_refpage_messlist_sort);
    for (t_atom_long i = 0; i < linklist_getsize(list); ++i)
        out.push_back(static_cast<t_messlist*>(linklist_getindex(list, i))->m_sym->s_name);
    object_free(list);   // the entries are the class's
    return out;
}

bool has(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(RefPages, MessagesWorthListing)
{
    // The object is allocated without a constructor, which is enough because it only has to answer
    // "helpname" and "nsiginlets".
    t_object* x = static_cast<t_object*>(object_alloc(docClass()));
    const auto plain = listOf(x, 0);
    for (const char* s : {"int", "help", "reference", "set", "bang", "anything", "clear", "notforme"})
        EXPECT_TRUE(has(plain, s)) << s;
    for (const char* s : {"assist", "signal", "hidden", "old", "mousedown", "internal", "shown", "classname"})
        EXPECT_FALSE(has(plain, s)) << s;   // filtered, undocumented, obsolete or private
    EXPECT_FALSE(has(plain, "forme")) << "the object's help name is listed in its undocumentedfor";

    // "signal" stays off the list with one signal inlet just as with none. The count is put back
    // to 0 so that the later listings are not affected.
    s_siginlets = 1;
    EXPECT_FALSE(has(listOf(x, 0), "signal"));
    s_siginlets = 0;
    // Flag 1 takes out "help" and "reference", which the plain listing keeps, and leaves ordinary
    // messages such as "set" alone.
    const auto level1 = listOf(x, 1);
    EXPECT_FALSE(has(level1, "help"));
    EXPECT_FALSE(has(level1, "reference"));
    EXPECT_TRUE(has(level1, "set"));

    // Flag 4 brings in interface events and private methods marked documentable. An undocumented
    // mark still wins, so "mouseup" stays out, and "internal" has no mark to let it in.
    const auto events = listOf(x, 4);
    EXPECT_TRUE(has(events, "mousedown"));
    EXPECT_FALSE(has(events, "mouseup")) << "an undocumented interface event";
    EXPECT_TRUE(has(events, "shown")) << "a private method marked documentable";
    EXPECT_FALSE(has(events, "internal"));
    EXPECT_TRUE(listOf(nullptr, 0).empty()) << "no object: no public entry";
    // Comparing the whole vector also checks the order: unsorted entries come in the order in
    // which docClass added them.
    EXPECT_EQ(listOf(nullptr, 4), (std::vector<std::string>{"mousedown", "shown"}));

    // the extension's rules
    EXPECT_FALSE(has(listOf(x, 2), "getstate"));
    // Flag 8 lets "getstate" through, which flag 2 alone leaves out.
    EXPECT_TRUE(has(listOf(x, 2 | 8), "getstate"));
    EXPECT_FALSE(has(listOf(x, 2 | 0x20), "clear"));
    // 0x20 removes "clear" and 0x80 brings it back. In the same way 0x10 removes methods marked
    // groupreference, such as "rebuild_geometry", and 0x40 brings them back.
    EXPECT_TRUE(has(listOf(x, 2 | 0x20 | 0x80), "clear"));
    EXPECT_FALSE(has(listOf(x, 2 | 0x10), "rebuild_geometry"));
    EXPECT_TRUE(has(listOf(x, 2 | 0x10 | 0x40), "rebuild_geometry"));
    EXPECT_EQ(listOf(x, 2 | 8 | 0x100), (std::vector<std::string>{"getstate"})) << "only the special ones";

    // the order: bang, int, float, list, anything, then by name
    const auto sorted = listOf(x, 0, true);
    // This has to be an ASSERT: the next check forms begin() + 4, which is not valid for a shorter
    // vector.
    ASSERT_GE(sorted.size(), 4u);
    // The class has no "float" or "list" message, so "anything" follows "int" directly and the
    // part sorted by name starts at index 3 with "clear".
    EXPECT_EQ(std::vector<std::string>(sorted.begin(), sorted.begin() + 4),
              (std::vector<std::string>{"bang", "int", "anything", "clear"}));
    EXPECT_TRUE(std::is_sorted(sorted.begin() + 3, sorted.end()));

    t_linklist* list = nullptr;
    // A null table, a count of 0 and a null result pointer are each refused with -1. The list
    // pointer must be left as it was, which the check after these calls confirms.
    EXPECT_EQ(object_refpage_messlist(docClass(), x, nullptr, 5, &list, 0), -1);
    EXPECT_EQ(object_refpage_messlist(docClass(), x, docClass()->c_messlist, 0, &list, 0), -1);
    EXPECT_EQ(object_refpage_messlist(docClass(), x, docClass()->c_messlist, 5, nullptr, 0), -1);
    EXPECT_EQ(list, nullptr);
    object_free(x);
}

TEST(RefPages, MethodTestsHelpNamesAndEmptyLookups)
{
    t_object* x = static_cast<t_object*>(object_alloc(docClass()));
    t_class* c = docClass();
    // The three ways to be undocumented: the undocumented mark, the obsolete mark, which needs no
    // object, and an undocumentedfor list that holds the object's help name.
    EXPECT_TRUE(object_refpage_method_is_undocumented(x, class_getmethod_object(c, gensym("hidden"))));
    EXPECT_TRUE(object_refpage_method_is_undocumented(nullptr, class_getmethod_object(c, gensym("old"))));
    EXPECT_TRUE(object_refpage_method_is_undocumented(x, class_getmethod_object(c, gensym("forme"))));
    EXPECT_FALSE(object_refpage_method_is_undocumented(x, class_getmethod_object(c, gensym("notforme"))))
        << "the help name is the 41st listed: only 32 are read";
    // Without an object there is no help name to compare, so the same method that was hidden for x
    // above now counts as documented.
    EXPECT_FALSE(object_refpage_method_is_undocumented(nullptr, class_getmethod_object(c, gensym("forme"))));
    EXPECT_FALSE(object_refpage_method_is_undocumented(x, class_getmethod_object(c, gensym("set"))));
    EXPECT_FALSE(object_refpage_method_is_undocumented(x, nullptr));
    // The mark is read from the method object, so a null object makes no difference here.
    EXPECT_TRUE(object_refpage_method_is_groupreference(nullptr, class_getmethod_object(c, gensym("rebuild_geometry"))));
    EXPECT_FALSE(object_refpage_method_is_groupreference(x, class_getmethod_object(c, gensym("set"))));

    // "jpatcher" is translated without an entry added by this test, while a name that is not known
    // comes back unchanged.
    EXPECT_EQ(object_refpage_objname2objname(gensym("jpatcher")), gensym("patcher"));
    EXPECT_EQ(object_refpage_objname2objname(gensym("refpagetest_unknown")), gensym("refpagetest_unknown"));
    nametab_add(gensym("refpagetest_alias"), gensym("refpagetest_file"), gensym("refpagetest_help"));
    // The result is the third name given to nametab_add, not the file name in the middle.
    EXPECT_EQ(object_refpage_objname2objname(gensym("refpagetest_alias")), gensym("refpagetest_help"));

    EXPECT_EQ(object_refpage_get_class_info(c), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(gensym("metro")), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname_ex(gensym("box"), gensym("metro")), nullptr);
    EXPECT_EQ(object_refpage_get_fallback_dictionary_item(x, gensym("a"), gensym("b")), nullptr);
    // The buffer starts with a marker text, so the comparison after the call shows that nothing
    // was written into it.
    char name[16] = "kept";
    object_gethelpfilename(x, name);
    EXPECT_STREQ(name, "kept");
    object_free(x);
}

}  // namespace

namespace {

// What the object bound to "qor" was asked for.
struct t_qorstandin {
    t_object ob;
};
// One text for each request received. It lives outside the test because the method below has no
// other way to hand its record over.
std::vector<std::string> s_asked;

// Joins the message name and its arguments with '|', so that a whole request can be compared as
// one string. An argument that is not a symbol shows up as "?" and makes the comparison fail.
void qorstandin_newfilebrowser(t_qorstandin*, t_symbol* s, long ac, t_atom* av)
{
    std::string text = s->s_name;
    for (long i = 0; i < ac; ++i)
        text += std::string("|") + (atom_gettype(av + i) == A_SYM ? atom_getsym(av + i)->s_name : "?");
    s_asked.push_back(text);
}

TEST(RefPages, AClassQueryAsksTheQorObjectForAFileBrowserAndLookupsOpenNothing)
{
    t_class* c = class_new("refpagetest_qor", nullptr, nullptr, sizeof(t_qorstandin), nullptr, 0);
    class_addmethod(c, as_method(qorstandin_newfilebrowser), "newfilebrowser", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    auto* standin = static_cast<t_object*>(object_alloc(c));
    t_symbol* qor = gensym("qor");
    // The symbol's binding is shared by the whole process, so the earlier one is kept to be put
    // back later.
    void* before = qor->s_thing;
    qor->s_thing = reinterpret_cast<t_object*>(standin);
    // Starts from an empty record, so that the count checked below covers only the calls made
    // here.
    s_asked.clear();
    classname_openquery(const_cast<char*>("metro"));
    classname_openquery(const_cast<char*>(""));   // no name: nothing asked
    classname_openhelp(const_cast<char*>("metro"));
    classname_openrefpage(const_cast<char*>("no.such.class"));
    qor->s_thing = static_cast<t_object*>(before);
    // Of the four calls only the query with a name may be recorded. ASSERT protects the access to
    // s_asked[0] on the next line.
    ASSERT_EQ(s_asked.size(), 1u);
    EXPECT_EQ(s_asked[0], "newfilebrowser|@default_query|ezquery text contains metro");

    char name[MAX_FILENAME_CHARS] = "kept";
    object_getrefpagefilename(standin, name);
    EXPECT_STREQ(name, "kept") << "no help file is recorded";
    // Neither call gives a result to check. The test only shows that they return for an object
    // with no help file recorded.
    object_openhelp(standin);
    object_openrefpage(standin);
    object_free(standin);
}

}  // namespace

namespace {

// A reference file as the generator writes it and its hand edits fill it in.
const char* const kRefFile = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<?xml-stylesheet href="./_ybk_ref.xsl" type="text/xsl"?>
<ybkobject name="refdoc" module="qor, kux,  zob" category="Math">
  <digest>Adds   two
     numbers</digest>
  <description>First line<br/>then <b>bold</b> &amp; more</description>
  <objarglist>
    <objarg name="start value" optional="1" type="int">
      <digest>Where it starts</digest>
      <description>TEXT_HERE</description>
    </objarg>
    <objarg name="OBJARG_NAME" optional="0" type="OBJARG_TYPE"/>
  </objarglist>
  <methodlist>
    <method name="set">
      <arglist>
        <arg name="value" type="float" optional="0"/>
        <arggroup><arg name="more" type="list" optional="1"/></arggroup>
      </arglist>
      <digest>Sets it</digest>
    </method>
    <method name="bang" inlet="1 2"/>
  </methodlist>
  <attributelist>
    <attribute name="size" type="long" size="1" get="1" set="1">
      <digest>How big</digest>
      <attributelist>
        <attribute name="default" get="1" set="1" type="int" value="7"/>
        <attribute name="style" get="1" set="1" type="symbol" value="enumindex"/>
      </attributelist>
      <enumlist><enum name="small"><digest>Small one</digest></enum></enumlist>
    </attribute>
    <attribute name="hidden" type="long" size="1" get="1" set="1">
      <attributelist><attribute name="invisible" get="1" set="1" type="int" value="1"/></attributelist>
    </attribute>
  </attributelist>
  <seealsolist><seealso name="other"/><seealso name="third"/></seealsolist>
</ybkobject>
)";

// Reads one string entry of one dictionary. Null is accepted and answers "(none)", so the result
// of a failed sub() can be passed straight in.
std::string text_of(t_dictionary* d, const char* key)
{
    const char* s = nullptr;
    return d && dictionary_getstring(d, gensym(key), &s) == QOR_ERR_NONE && s ? s : "(none)";
}

// Opens a nested dictionary, or gives null when d is null or the key is missing, which lets calls
// be chained without checks between them. The result stays owned by its parent and must not be
// freed.
t_dictionary* sub(t_dictionary* d, const char* key)
{
    t_object* o = nullptr;
    return d && dictionary_getdictionary(d, gensym(key), &o) == QOR_ERR_NONE ? reinterpret_cast<t_dictionary*>(o)
                                                                             : nullptr;
}

// Gives the atoms of an entry joined by single blanks, so a module list of three symbols reads
// "qor kux zob". Atoms that are not symbols are written as whole numbers, so it does not suit
// entries with fractions.
std::string atoms_of(t_dictionary* d, const char* key)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (!d || dictionary_getatoms(d, gensym(key), &ac, &av) != QOR_ERR_NONE)
        return "(none)";
    std::string out;
    for (long i = 0; i < ac; ++i) {
        if (i)
            out += ' ';
        out += av[i].a_type == A_SYM ? atom_getsym(av + i)->s_name : std::to_string(atom_getlong(av + i));
    }
    return out;
}

// The reader turns a reference file into the class-info dictionary: texts
// with blanks joined and fill-in markers left out, arguments numbered through
// groups, hidden attributes left out, and no dictionary for a missing file or
// one without the root element.
TEST(RefPages, ReaderBuildsTheClassInfoOfAReferenceFile)
{
    char tmpl[] = "/tmp/refpage-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    std::ofstream(dir + "/refdoc.qorref.xml") << kRefFile;
    // Valid XML with the wrong root element, to separate this refusal from that of a missing file.
    std::ofstream(dir + "/other.qorref.xml") << "<?xml version=\"1.0\"?><notref name=\"x\"/>";

    t_dictionary* d = object_refpage_getdictionary_args((dir + "/refdoc.qorref.xml").c_str(), 0);
    ASSERT_NE(d, nullptr);
    t_symbol* s = nullptr;
    ASSERT_EQ(dictionary_getsym(d, gensym("ybkobject"), &s), QOR_ERR_NONE);
    // The root's name is stored as a symbol, so comparing the pointers is enough.
    EXPECT_EQ(s, gensym("refdoc"));
    const struct {
        const char* path;   // dictionaries down to the key, separated by '/'
        const char* expected;
        // True for entries kept as symbols, numbers or lists, which atoms_of reads. False for
        // texts, which text_of reads as strings.
        bool atoms;
    } cases[] = {
        {"module", "qor kux zob", true},
        {"digest", "Adds two numbers", false},
        {"description", "First line\nthen bold & more", false},
        {"description_xml", "First line<br />then <b>bold</b> &amp; more", false},
        {"objargs/start value/fullname", "start value", false},
        {"objargs/start value/digest", "Where it starts", false},
        {"objargs/start value/description", "(none)", false},   // still to be written
        {"objargs/start value/optional", "1", true},
        {"methods/set/digest", "Sets it", false},
        {"methods/set/inlet", "0", true},
        {"methods/set/args/0/name", "value", true},
        {"methods/set/args/1/name", "more", true},
        {"methods/set/args/1/optional", "1", true},
        {"methods/bang/inlet", "1 2", true},
        {"attributes/size/digest", "How big", false},
        {"attributes/size/default", "7", true},
        {"attributes/size/style", "enumindex", true},
        {"attributes/size/enums/small/digest", "Small one", false},
        {"attributes/hidden/digest", "(none)", false},
        {"seealsos/other", "0", true},
        {"seealsos/third", "0", true},
    };
    // Walks one dictionary for each slash. "methods/set/args/1/name" goes through methods, set,
    // args and 1 and then reads "name"; 1 is the argument inside the group, as numbering carries
    // on from the one before it. A missing step leaves at null and the lookup answers "(none)".
    for (const auto& c : cases) {
        std::string path = c.path;
        t_dictionary* at = d;
        size_t slash;
        while ((slash = path.find('/')) != std::string::npos) {
            at = sub(at, path.substr(0, slash).c_str());
            path = path.substr(slash + 1);
        }
        EXPECT_EQ(c.atoms ? atoms_of(at, path.c_str()) : text_of(at, path.c_str()), c.expected) << c.path;
    }
    // The marker used as the argument's name is kept as its key, while the marker used as its type
    // is replaced.
    t_dictionary* objtype = sub(sub(d, "objargs"), "OBJARG_NAME");
    ASSERT_NE(objtype, nullptr);
    ASSERT_EQ(dictionary_getsym(objtype, gensym("type"), &s), QOR_ERR_NONE);
    EXPECT_EQ(s, gensym("unknown")) << "a fill-in type is unknown";
    // The "(none)" for its digest in the table would also fit an entry without a digest, so the
    // key itself is checked here.
    EXPECT_FALSE(dictionary_hasentry(sub(d, "attributes"), gensym("hidden"))) << "an invisible attribute";
    object_free(d);

    // A wrong root, a missing file, a null path and a class without a page all give null, so a
    // caller has to test the result before using it.
    EXPECT_EQ(object_refpage_getdictionary_args((dir + "/other.qorref.xml").c_str(), 0), nullptr);
    EXPECT_EQ(object_refpage_getdictionary_args((dir + "/missing.qorref.xml").c_str(), 0), nullptr);
    EXPECT_EQ(object_refpage_getdictionary_args(nullptr, 0), nullptr);
    EXPECT_EQ(object_refpage_getdictionary(gensym("refpagetest_nosuchclass")), nullptr);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
