// The file-kind registry (suffixes, types, sniffers) and the file kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

// The suite boots the tree once before its first test, and each test then takes a reference to
// what boot returns. The fixture itself takes back no registration, so a test that adds entries
// has to pick ones that do not upset the others.
struct FileKinds : ::testing::Test {
    static void SetUpTestSuite() { boot(); }
    Tree& tree = boot();
    // Path id of the folder that holds the tree's root. The tests write their files there and pass
    // this id along with the bare file name.
    short folder() { return idOf(tree.root.parent_path()); }
};

TEST_F(FileKinds, SuffixTypesAndSniffedContents)
{
    // The suffix is in capitals to show that case does not matter, and the contents are text
    // although the suffix stands first for qorb.
    write(tree.root.parent_path() / "Patch.PAT", "max v2;\n#N vpatcher;");
    t_fourcc t = 0;
    EXPECT_EQ(fileformat_type("Patch.PAT", &t), 1);
    EXPECT_EQ(t, fourcc("qorb"));
    // The same name gives another type here: the call looks into the file, finds text and answers
    // TEXT, where the name alone gave qorb.
    EXPECT_EQ(fileformat_filetype("Patch.PAT", folder(), &t, nullptr, 0, 1), 1);
    EXPECT_EQ(t, fourcc("TEXT"));
    // A value other than 0 beforehand shows that a name without a suffix resets the type and does
    // not just leave it alone.
    t = 7;
    EXPECT_EQ(fileformat_type("nodot", &t), 0);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(fileformat_suffixtotype(gensym(".QORPAT")), fourcc("JSON"));
    // These two answers agree with the listing test below, where .help has nosub 1 and .pat has
    // nosub 0.
    EXPECT_FALSE(fileformat_subok(gensym(".help")));
    EXPECT_TRUE(fileformat_subok(gensym(".pat")));
}

TEST_F(FileKinds, RegisteringAnEntryAgainChangesOnlyItsDescription)
{
    // The caller supplies the arrays, which must have room for FILEFORMAT_MAXSUFFIXES entries; the
    // count comes back separately.
    t_symbol* before[FILEFORMAT_MAXSUFFIXES];
    long n = 0;
    fileformat_typetosuffix(fourcc("qorb"), before, &n);
    fileformat_add(gensym(".pat"), gensym("qorb"), 0, gensym("old patcher"), gensym("patcher"));
    t_symbol* after[FILEFORMAT_MAXSUFFIXES];
    t_symbol* desc[FILEFORMAT_MAXSUFFIXES];
    long m = 0;
    fileformat_typetosuffix_description(fourcc("qorb"), after, desc, &m);
    // An equal count shows that no second entry was made for the pair of .pat and qorb. The new
    // description turns up at index 0, so the entry also kept its place.
    EXPECT_EQ(m, n);
    EXPECT_STREQ(desc[0]->s_name, "old patcher");
    EXPECT_STREQ(fileformat_suffixtodesc(gensym(".qorpat"))->s_name, "Qor 5 patcher");
}

TEST_F(FileKinds, StrippingKeepsHelpSuffixes)
{
    const t_fourcc types[] = {fourcc("qorb"), fourcc("TEXT")};
    char name[64] = "foo.help";
    // The plain call leaves .help on the name although TEXT is among the types. The variant below,
    // with 1 as its last argument, takes it off.
    fileformat_stripsuffix(name, types, 2);
    EXPECT_STREQ(name, "foo.help");
    fileformat_stripsuffixnosub(name, types, 2, 1);
    EXPECT_STREQ(name, "foo");
    // The calls shorten the name in place, so the buffer has to be filled again for the next case.
    std::strcpy(name, "bar.PAT");
    fileformat_stripsuffix(name, types, 2);
    EXPECT_STREQ(name, "bar");
    // compound suffixes: a.b.xml is not stripped when .b.xml is not registered
    fileformat_add(gensym(".xml"), gensym("TEXT"), 0, nullptr, gensym(""));
    char suffix[MAX_FILENAME_CHARS];
    // No match gives an empty string, so the buffer can be read whatever the outcome.
    fileformat_typesuffix("a.b.xml", suffix, types, 2);
    EXPECT_STREQ(suffix, "");
    fileformat_typesuffix("a.xml", suffix, types, 2);
    EXPECT_STREQ(suffix, ".xml");
}

TEST_F(FileKinds, FourCharTypesAndSymbols)
{
    t_fourcc t = 0;
    // Names shorter than four characters are filled up with spaces, and the way back drops them:
    // JS becomes 'JS  ' and then JS again.
    fileformat_symtofiletype(gensym("JS"), &t);
    EXPECT_EQ(t, QOR_FOURCC('J', 'S', ' ', ' '));
    t_symbol* s = nullptr;
    fileformat_filetypetosym(t, &s);
    EXPECT_STREQ(s->s_name, "JS");
    fileformat_symtofiletype(gensym(""), &t);
    EXPECT_EQ(t, QOR_FOURCC(' ', ' ', ' ', ' '));
    // Characters after the fourth are cut off, so different long names can end up as the same
    // type.
    fileformat_symtofiletype(gensym("TOOLONG"), &t);
    EXPECT_EQ(t, fourcc("TOOL"));
}

TEST_F(FileKinds, DefinedSniffersMatchPatterns)
{
    // The message holds the type first and then one atom for each byte of the pattern: 1, 2, any
    // byte, 4.
    t_atom av[5];
    atom_setsym(av, gensym("ABCD"));
    atom_setlong(av + 1, 1);
    atom_setlong(av + 2, 2);
    atom_setsym(av + 3, gensym("*"));
    atom_setlong(av + 4, 4);
    fileformat_definesniffer(nullptr, nullptr, 5, av);
    const t_fourcc want[] = {fourcc("ABCD")};
    t_fourcc t = 0;
    // In the first array 99 falls on the star and the fifth byte lies beyond the pattern, so it
    // matches. The second differs at the fourth byte, 5 in place of 4.
    const unsigned char hit[] = {1, 2, 99, 4, 0};
    const unsigned char miss[] = {1, 2, 99, 5};
    EXPECT_EQ(fileformat_sniffdata(hit, 5, &t, want, 1), 1);
    EXPECT_EQ(t, fourcc("ABCD"));
    t = 0;
    EXPECT_EQ(fileformat_sniffdata(miss, 4, &t, want, 1), 0);
    EXPECT_EQ(t, 0u);
    // a second definition for the same type changes nothing
    atom_setlong(av + 1, 9);
    fileformat_definesniffer(nullptr, nullptr, 5, av);
    // The changed pattern would begin with 9 and could not match this data, so a match proves that
    // the first pattern is still in force.
    EXPECT_EQ(fileformat_sniffdata(hit, 5, &t, want, 1), 1);
    // a message whose first atom is no symbol is ignored
    atom_setlong(av, 3);
    fileformat_definesniffer(nullptr, nullptr, 5, av);

    // short data is compared on the bytes present
    write(tree.root.parent_path() / "fo.bin", "FO");
    const t_fourcc aiff[] = {fourcc("AIFF")};
    t = 0;
    // Both bytes agree with the start of FORM, with which an AIFF file begins, and that is enough
    // for a match.
    EXPECT_EQ(fileformat_sniff("fo.bin", folder(), &t, aiff, 1), 1);
    EXPECT_EQ(t, fourcc("AIFF"));
    // but an empty file is of no pattern's type
    write(tree.root.parent_path() / "empty.bin", "");
    t = 0;
    EXPECT_EQ(fileformat_sniff("empty.bin", folder(), &t, aiff, 1), 0);
    EXPECT_EQ(t, 0u);
    const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
    // A null list with a count of 0 sets no limit on the types that may be found.
    EXPECT_EQ(fileformat_sniffdata(jpeg, sizeof jpeg, &t, nullptr, 0), 1);
    EXPECT_EQ(t, fourcc("JPEG"));
    const unsigned char qorb[] = {2, 0, 5, 0xC8};
    EXPECT_EQ(fileformat_sniffdata(qorb, sizeof qorb, &t, nullptr, 0), 1);
    EXPECT_EQ(t, fourcc("qorb"));
    EXPECT_EQ(fileformat_sniff("missing.bin", folder(), &t, nullptr, 0), 0);
}

TEST_F(FileKinds, KindsOfFilesAndTypesOfKinds)
{
    write(tree.root.parent_path() / "a.txt", "text");
    t_symbol* kind = nullptr;
    EXPECT_EQ(filekind_getname("a.txt", folder(), &kind), 0);
    EXPECT_STREQ(kind->s_name, "textfile");
    fs::create_directories(tree.root.parent_path() / "plainfolder");
    // The result is -1 for a folder, yet the name is still set to "folder". A caller must not take
    // the error to mean that the name is unset.
    EXPECT_EQ(filekind_getname("plainfolder", folder(), &kind), -1);
    EXPECT_STREQ(kind->s_name, "folder");

    long count = 0;
    t_fourcc* types = nullptr;
    char flag = 0;
    // This has to stop the test on failure, because the lines below read the returned array.
    ASSERT_EQ(filekind_getfiletypes(gensym("patcher"), &count, &types, &flag), 0);
    ASSERT_EQ(count, 4);
    // The same type may occur more than once in the array: qorb is there twice and both count
    // towards the 4.
    EXPECT_EQ(std::vector<t_fourcc>(types, types + count),
              (std::vector<t_fourcc>{fourcc("qorb"), fourcc("qorb"), fourcc("TEXT"), fourcc("JSON")}));
    sysmem_freeptr(types);
    EXPECT_EQ(filekind_getfiletypes(gensym("nokind"), &count, &types, &flag), -1);

    // the first kind of a pair stays
    fileformat_add(gensym(".pat"), gensym("TEXT"), 0, nullptr, gensym("otherkind"));
    // The lookup goes by suffix and type together. The pair of .pat and TEXT already belongs to
    // patcher, so otherkind does not take it over.
    EXPECT_EQ(filekind_suffixtokindname(gensym(".pat"), gensym("TEXT"), &kind), 0);
    EXPECT_STREQ(kind->s_name, "patcher");
}

TEST_F(FileKinds, ChildKindsTiedToFolderNames)
{
    // The message starts with the kind's name, followed by pairs of an @ word and its value.
    t_atom av[5];
    atom_setsym(av, gensym("mykind"));
    atom_setsym(av + 1, gensym("@parent"));
    atom_setsym(av + 2, gensym("patcher"));
    atom_setsym(av + 3, gensym("@folder"));
    atom_setsym(av + 4, gensym("templates"));
    filekind_define(nullptr, nullptr, 5, av);
    write(tree.root.parent_path() / "templates/deep/t.qorpat", "{}");
    write(tree.root.parent_path() / "elsewhere/t.qorpat", "{}");
    t_symbol* kind = nullptr;
    // The file lies in deep, one folder below templates, so the folder name is looked for further
    // up as well. The same name in elsewhere gives the parent kind.
    EXPECT_EQ(filekind_getname("t.qorpat", idOf(tree.root.parent_path() / "templates/deep"), &kind), 0);
    EXPECT_STREQ(kind->s_name, "mykind");
    EXPECT_EQ(filekind_getname("t.qorpat", idOf(tree.root.parent_path() / "elsewhere"), &kind), 0);
    EXPECT_STREQ(kind->s_name, "patcher");
    // defining it again under another parent moves it
    atom_setsym(av + 2, gensym("helpfile"));
    // Only the first three atoms are passed, so this message has no @folder pair.
    filekind_define(nullptr, nullptr, 3, av);
    EXPECT_STREQ(filekind_getparentname(gensym("mykind"))->s_name, "helpfile");
    EXPECT_EQ(filekind_getname("t.qorpat", idOf(tree.root.parent_path() / "templates/deep"), &kind), 0);
    // Under helpfile the kind no longer answers for a .qorpat file, so the same file in the same
    // folder is a plain patcher again.
    EXPECT_STREQ(kind->s_name, "patcher");
}

TEST_F(FileKinds, ListingTheEntries)
{
    // The capture must exist before the list is printed, or the lines would not be caught.
    qortest::ConsoleCapture capture;
    fileformat_printlist();
    EXPECT_TRUE(capture.contains(".pat -> qorb, nosub 0, ambiguous 1"));
    EXPECT_TRUE(capture.contains(".help -> TEXT, nosub 1, ambiguous 1"));
    EXPECT_TRUE(capture.contains(".qorpat -> JSON, nosub 0, ambiguous 0"));
}

// Accepts whatever data it is given. Were it tried before the built-in sniffers, the plain text
// below would come out as ZZZ1.
long claims_everything(void*, const unsigned char*, long, long, t_uint64, void*)
{
    return 1;
}

// Registration calls made while the registry does not exist (before start-up,
// here after a shutdown) make it first: the suffix table answers at once and
// the built-in sniffers come before the new one.
TEST_F(FileKinds, RegisteringBeforeTheRegistryExistsMakesItFirst)
{
    // The lambdas capture nothing, which lets them convert to the plain function pointer held
    // here.
    struct Case {
        const char* what;
        void (*registration)();
    };
    for (Case c : std::initializer_list<Case>{
             {"installsniffer", [] { fileformat_installsniffer(fourcc("ZZZ1"), claims_everything, 4, nullptr); }},
             {"definesniffer",
              [] {
                  t_atom av[2];
                  atom_setsym(av, gensym("ZZZ2"));
                  // The pattern is a single star, which fits any first byte, so this type too
                  // would claim the text if it came first.
                  atom_setsym(av + 1, gensym("*"));
                  fileformat_definesniffer(nullptr, nullptr, 2, av);
              }}}) {
        // Shutting down inside the loop makes each registration the first call on a registry that
        // does not exist. Done once before the loop, it would test only the first case.
        fileformat_shutdown();
        c.registration();
        t_fourcc t = 0;
        EXPECT_EQ(fileformat_type("notes.txt", &t), 1) << c.what;
        EXPECT_EQ(t, fourcc("TEXT")) << c.what;
        const char text[] = "plain text";
        // The terminating zero is left out of the length, so the sniffers see just the characters.
        EXPECT_EQ(fileformat_sniffdata(text, sizeof text - 1, &t, nullptr, 0), 1) << c.what;
        EXPECT_EQ(t, fourcc("TEXT")) << c.what << ": the built-in sniffers are tried first";
    }
}

}  // namespace
