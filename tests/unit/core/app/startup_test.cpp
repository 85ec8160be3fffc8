// Standalone mode's collective name, the version word and its text in the
// bundle's property list, and the object layer's exercise classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console_capture.h"
#include "core/app/appsteps.h"
#include "core/object/console.h"
#include "core/app/qorobject.h"
#include "core/app/startup.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"

// The word packs the version as hex digits: major times 0x100, minor times 0x10, then the bug-fix
// number, so "6.1.9" gives 0x600 + 0x10 + 9 = 0x619. The standalone flag adds 0x4000, which makes
// the same text 0x4619. A minor number above 15 spills into the major digit: 17 times 0x10 is
// 0x110, so "6.17.0" reads as 0x710.
TEST(VersionWord, FromVersionTexts)
{
    struct Case {
        const char* text;
        short standalone;
        short word;
    };
    // Missing parts count as 0 and blanks around numbers and dots are passed over. A text without
    // a leading number gives 0, while a null text gives the fixed word 0x460, so null and empty
    // are different inputs.
    for (Case k : std::initializer_list<Case>{{"6.1.9", 0, 0x619},
                                              {"6.1.9", 1, 0x4619},
                                              {"7.0.12", 0, 0x700},   // a bug-fix above 9 counts as 0
                                              {"6.1", 0, 0x610},
                                              {"6", 0, 0x600},
                                              {"6.0.3b7", 0, 0x603},   // the beta number is not used
                                              {" 6 . 2 . 1", 0, 0x621},
                                              {"", 0, 0},
                                              {"beta", 0, 0},
                                              {"6.17.0", 0, 0x710},   // the minor number is not masked
                                              {nullptr, 0, 0x460}})
        EXPECT_EQ(qorversion_fromtext(k.text, k.standalone), k.word) << (k.text ? k.text : "null");
}

TEST(VersionWord, BundleVersionFromThePropertyList)
{
    struct Case {
        const char* plist;
        short found;
        const char* version;
    };
    // The key must match in full and be followed by a closed string element; white space between
    // the two is allowed. Another key, another value type or a missing end tag counts as not
    // found.
    for (Case k : std::initializer_list<Case>{
             {"<dict><key>CFBundleVersion</key>\n\t<string>6.1.9</string></dict>", 1, "6.1.9"},
             {"<dict><key>CFBundleShortVersionString</key><string>6.1</string></dict>", 0, ""},
             {"<key>CFBundleVersion</key><integer>6</integer>", 0, ""},
             {"<key>CFBundleVersion</key><string>6.1.9", 0, ""},   // unterminated
             {"<key>CFBundleVersion</key>", 0, ""},
             {"", 0, ""}}) {
        // The buffer is deliberately left unset: comparing it with "" in the failing rows proves
        // that the function ends the text even when it finds nothing.
        char out[256];
        EXPECT_EQ(plist_bundleversion(k.plist, std::strlen(k.plist), out), k.found) << k.plist;
        EXPECT_STREQ(out, k.version) << k.plist;
    }
    // a version text longer than 255 bytes is cut, never overflows
    std::string longplist = "<key>CFBundleVersion</key><string>" + std::string(1000, '7') + "</string>";
    // 255 characters and the ending zero fill these 256 bytes exactly; the cut still counts as
    // found.
    char out[256];
    EXPECT_EQ(plist_bundleversion(longplist.data(), longplist.size(), out), 1);
    EXPECT_EQ(std::strlen(out), 255u);
    // the text need not end with a zero: nothing past `size` is read
    const char cut[] = "<key>CFBundleVersion</key><string>6.1.9</string>";
    // sizeof counts the ending zero, and the end tag has 9 characters, so taking off 10 makes the
    // size stop right after "6.1.9". The end tag still lies in memory just beyond, and a reader
    // that ignored the size would find it and answer 1.
    EXPECT_EQ(plist_bundleversion(cut, sizeof cut - 10, out), 0);
}

TEST(Standalone, CollectiveNameFromTheApplicationFileName)
{
    // The name is a process-wide array that later tests may read, so its full contents are kept
    // here and copied back at the end. The checks in between are EXPECTs, which do not leave the
    // function, so the copy back is reached.
    char saved[sizeof g_qor_appfilename];
    std::memcpy(saved, g_qor_appfilename, sizeof saved);
    struct Case {
        const char* appname;
        const char* collective;
    };
    for (Case k : std::initializer_list<Case>{{"MyPatch.app", "MyPatch.qzf"}, {"MyPatch", "MyPatch.qzf"}}) {
        std::strcpy(g_qor_appfilename, k.appname);
        char name[512];
        // The argument is output only; the input is the global set above. An ".app" ending is
        // replaced by ".qzf", and a name without one gets ".qzf" appended.
        single_filename(name);
        EXPECT_STREQ(name, k.collective) << k.appname;
    }
    std::memcpy(g_qor_appfilename, saved, sizeof saved);
}

TEST(Standalone, OffInAPlainProcessAndTheCheckForFilesIsNotQueued)
{
    // This relies on running before the standalone start-up test, which makes the flag 1.
    EXPECT_EQ(g_qor_singleplay, 0);
    EXPECT_EQ(single_check(), 0) << "a test program sits in no application bundle";
}

namespace {

// The creation dictionary, freed with the test.
struct CreationDictionary {
    // Passed to constructors as an object atom. The tests free the object they built first, and
    // this goes at the end of the scope, also when an ASSERT leaves the test early.
    t_dictionary* d = dictionary_new();
    ~CreationDictionary() { object_free(d); }
};

}  // namespace

TEST(ObexTester, ConstructorNeedsADictionaryAndSecondInitChangesNothing)
{
    EXPECT_EQ(obex_init(), 0);
    t_class* c = class_findbyname(gensym("nobox"), gensym("obex_tester"));
    ASSERT_NE(c, nullptr);
    // Zero arguments mean no dictionary, so the constructor refuses and the caller gets null
    // instead of a half-built object.
    EXPECT_EQ(object_new(gensym("nobox"), gensym("obex_tester"), gensym("obex_tester"), 0L, nullptr), nullptr);
    CreationDictionary dict;
    t_atom a;
    atom_setobj(&a, dict.d);
    void* x = object_new_typed(gensym("nobox"), gensym("obex_tester"), 1, &a);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("attrint")), 0);
    // Starting from zeros shows that the 10 and 30 checked below come from the getter. The 4
    // passed in is the room available, and the 4 returned is the number of values written.
    t_atom_long arr[4] = {};
    EXPECT_EQ(object_attr_getlong_array(x, gensym("attrintarray"), 4, arr), 4);
    EXPECT_EQ(arr[1], 10);
    EXPECT_EQ(arr[3], 30);
    object_free(x);
}

TEST(ObexTester, MethodObjectsCarryTheirFlags)
{
    t_class* c = class_findbyname(gensym("nobox"), gensym("obex_tester"));
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* selector;
        const char* flag;
        long value;
    };
    // One method can carry several flags, as "myhiddenmess" does. The rows expecting 0 show that a
    // flag stays with its own method and does not reach others of the class.
    const Case cases[] = {
        {"cant", "documentable", 1}, {"myhiddenmess", "undocumented", 1}, {"myhiddenmess", "obsolete", 1},
        {"anything", "undocumented", 0}, {"gimme", "documentable", 0},
    };
    for (const Case& k : cases) {
        t_object* mo = class_getmethod_object(c, gensym(k.selector));
        ASSERT_NE(mo, nullptr) << k.selector;
        EXPECT_EQ(object_attr_getlong(mo, gensym(k.flag)), k.value) << k.selector << " " << k.flag;
    }
}

TEST(ObexTester, SubclassIntCallsSuperAndThisMethods)
{
    CreationDictionary dict;
    t_atom a;
    atom_setobj(&a, dict.d);
    void* x = object_new_typed(gensym("nobox"), gensym("obex_tester_subclass"), 1, &a);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("anotherattrint")), 93);
    // Capturing starts after the object exists, because the whole list of posts is compared and
    // anything posted while building it would break the match.
    qortest::ConsoleCapture capture;
    // The untyped call passes its arguments as pointers, so the integer 3 travels in a
    // pointer-sized value.
    object_method(x, gensym("int"), reinterpret_cast<void*>(3));
    // The order traces the calls: the subclass posts its own line, hands the 3 to the superclass
    // method, which posts "obex tester int 3", and then calls fakebang, which ends in the
    // superclass's bang post.
    std::vector<std::string> want{"SUBCLASS int 3", "SUBCLASS calling super int", "obex tester int 3",
                                  "SUBCLASS calling fakebang", "obex tester bang"};
    EXPECT_EQ(capture.texts(POSTLEVEL_POST), want);
    EXPECT_EQ(capture.syslogCount("obex tester int 3\n"), 1u);
    object_free(x);
}

TEST(ObexTester, StickyCategoriesAndAttributeDefaults)
{
    CreationDictionary dict;
    t_atom a;
    atom_setobj(&a, dict.d);
    void* x = object_new_typed(gensym("nobox"), gensym("obex_tester"), 1, &a);
    ASSERT_NE(x, nullptr);
    t_class* c = class_findbyname(gensym("nobox"), gensym("obex_tester"));
    // An attribute is itself an object with attributes, so its category is read with the same
    // getter as a value. No category answers null, shown here as an empty text.
    auto category = [&](const char* attr) -> std::string {
        t_symbol* s = object_attr_getsym(class_attr_get(c, gensym(attr)), gensym("category"));
        return s ? s->s_name : "";
    };
    // A sticky category covers a run of attributes until it is changed or ended: two fall in
    // group1, two in group2, and the array attributes have none.
    EXPECT_EQ(category("attrchar"), "group1");
    EXPECT_EQ(category("attrint"), "group1");
    EXPECT_EQ(category("attrfloat"), "group2");
    EXPECT_EQ(category("attrsym"), "group2");
    EXPECT_EQ(category("attrintarray"), "");
    EXPECT_EQ(category("attratomarray"), "");
    // the attribute of an attribute built from a format: a count, four doubles,
    // a symbol and parsed text
    long ac = 0;
    // A zero count with a null pointer asks the getter to allocate the atoms, which the test then
    // owns and frees. The text from atom_gettext below follows the same pattern.
    t_atom* av = nullptr;
    object_attr_getvalueof(class_attr_get(c, gensym("attratomarray")), gensym("squigglestuff"), &ac, &av);
    char* text = nullptr;
    long size = 0;
    atom_gettext(ac, av, &size, &text, 0);
    EXPECT_STREQ(text ? text : "", "4 1. 2. 3. 4. five 6 seven 8.");
    if (text)
        sysmem_freeptr(text);
    if (av)
        sysmem_freeptr(av);
    // the char attribute answers through its own getter as one long
    object_attr_setlong(x, gensym("attrchar"), 7);
    EXPECT_EQ(object_attr_getlong(x, gensym("attrchar")), 7);
    object_free(x);
}

namespace {

// A temporary application tree named by QOR_APP_BUNDLE (read on first use, so
// each test program process sets it once).
struct FixtureTree {
    std::string root;
    explicit FixtureTree(bool standalone = false)
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/qor_startup_XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/Qor.app/Contents");
        std::filesystem::create_directories(root + "/Yutbek/init/a-subfolder");
        // A folder with a plug-in's ending but nothing inside: loading it has to fail with an
        // error naming it, without stopping the other entries.
        std::filesystem::create_directories(root + "/Yutbek/init/broken.qzo");
        // The unnamed stream is destroyed at the end of the statement, which closes the file, so
        // its text is on disk before anything loads it.
        std::ofstream(root + "/Yutbek/init/mirror.txt") << "; qor setmirrortoconsole 1;\n";
        std::ofstream(root + "/Qor.app/Contents/Info.plist")
            << "<plist><dict><key>CFBundleVersion</key><string>6.1.9</string></dict></plist>\n";
        // A collective named after the application inside Contents is what makes the start-up code
        // choose standalone mode.
        if (standalone)
            std::ofstream(root + "/Qor.app/Contents/Qor.qzf") << "qz@c";
        setenv("QOR_APP_BUNDLE", (root + "/Qor.app").c_str(), 1);
    }
    ~FixtureTree() { std::filesystem::remove_all(root); }
};

}  // namespace

TEST(StartupFolders, InitFilesLoadAndOtherEntriesAreSkipped)
{
    FixtureTree tree;
    path_getappfileref();   // the file layer learns the tree, as start-up does
    path_init();
    m_obj_init();
    // Cleared first, so that a 1 after loading can only come from the message in mirror.txt.
    console_setmirror(0);
    qortest::ConsoleCapture capture;
    startup_load("init");
    startup_load("extensions");   // no such folder: nothing happens
    EXPECT_EQ(console_getmirror(), 1) << "the message file's messages were evaluated";
    // the bundle without code is tried as a plug-in and reports why it failed
    for (const qortest::CapturedLine& line : capture.lines(POSTLEVEL_ERROR))
        EXPECT_NE(line.text.find("broken"), std::string::npos) << line.text;
    console_setmirror(0);

    // Reads the fixture's Info.plist; without standalone mode "6.1.9" becomes the plain 0x619.
    get_qorversion();
    EXPECT_EQ(qorversion(), 0x619);
}

// Kept last: it turns standalone mode on for the rest of the program.
TEST(StandaloneStartup, ABundleCarryingItsCollectiveStartsInStandaloneMode)
{
    FixtureTree tree(true);
    path_getappfileref();
    path_init();
    EXPECT_EQ(g_qor_singleplay, 1);
    EXPECT_EQ(single_check(), 1);
    EXPECT_EQ(path_getsupportpath(), 0) << "no support folder in standalone mode";
    // the bundle's Contents folder is searched with its subfolders
    bool contents_listed = false;
    // Walks the linked search list; the |= keeps a match found at any position.
    for (const t_pathlink* l = g_path_pathlist_search; l; l = l->l_next)
        contents_listed |= l->l_path == path_contentspath();
    EXPECT_TRUE(contents_listed);
    get_qorversion();
    // The same "6.1.9" as in the plain tree, now with 0x4000 added for standalone mode.
    EXPECT_EQ(qorversion(), 0x4619);
    g_qor_singleplay = 0;
}
