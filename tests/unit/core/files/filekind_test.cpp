// File-kind objects: their attributes read by name, kinds tied to a folder
// name found for files up to four folders deep below it, a kind moved to
// another parent, lookups by suffix and type, and icons loaded from the
// icon folder once per kind (a name that is no kind loads each time).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/files/filekind.h"
#include "kernel_boot.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

// File name and path id of each call to the loader, in order. It is shared by the whole process,
// so a test must clear it before counting.
std::vector<std::pair<std::string, short>> g_loads;

// Returns the number of loads so far, 1 for the first, in the shape of a pointer. It is never null
// and differs with each load, so a kept icon can be told from a new one. It must not be
// dereferenced.
void* recordingLoader(const char* file, short path)
{
    g_loads.emplace_back(file, path);
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(g_loads.size()));   // a distinct surface each time
}

// Turns the first atom of an attribute into text, so that symbols and numbers compare alike: a
// long 0 becomes "0". An error gives "(none)" and an attribute without atoms an empty string.
std::string property(const char* kind, const char* attr)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (filekind_getproperty(gensym(kind), gensym(attr), &ac, &av) != 0)
        return "(none)";
    std::string out;
    if (ac > 0)
        out = atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : std::to_string(atom_getlong(av));
    // The atoms were allocated for the caller. The text has been copied by now, so they can be
    // freed.
    sysmem_freeptr(av);
    return out;
}

// Sends the words as one message, each as a symbol, with the kind's name first. The atoms live in
// the vector and are gone when this returns.
void define(std::vector<const char*> words)
{
    std::vector<t_atom> av(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        atom_setsym(&av[i], gensym(words[i]));
    filekind_define(nullptr, nullptr, static_cast<long>(av.size()), av.data());
}

TEST(FileKindObjects, KindsOfAFolderNameAttributesAndParents)
{
    qortest::bootKernel();
    Tree& tree = boot();
    define({"stencilkind", "@parent", "patcher", "@folder", "stencils"});
    t_filekind* k = nullptr;
    ASSERT_EQ(filekind_namelookup(gensym("stencilkind"), &k), 0);
    EXPECT_EQ(object_classname(k), gensym("filekind"));
    EXPECT_EQ(property("stencilkind", "name"), "stencilkind");
    EXPECT_EQ(property("stencilkind", "parent"), "patcher");
    EXPECT_EQ(property("stencilkind", "definedfoldername"), "stencils");
    EXPECT_EQ(property("stencilkind", "showextension"), "0");
    EXPECT_EQ(property("nosuchkind", "name"), "(none)");

    struct Case {
        const char* folder;
        const char* kind;
    };
    // The search counts the file's own folder as the first. From stencils/a/b/c it looks at c, b,
    // a and stencils; from stencils/a/b/c/d it stops at a and falls back to the parent kind.
    const Case cases[] = {
        {"stencils", "stencilkind"},
        {"stencils/a/b/c", "stencilkind"},   // the fourth folder up is the last one looked at
        {"stencils/a/b/c/d", "patcher"},
        {"elsewhere", "patcher"},
    };
    for (const Case& c : cases) {
        const fs::path folder = tree.root / "kinds" / c.folder;
        write(folder / "t.qorpat", "{}");
        t_filekind* found = nullptr;
        ASSERT_EQ(filekind_getobj("t.qorpat", idOf(folder), &found), 0) << c.folder;
        EXPECT_STREQ(found->name->s_name, c.kind) << c.folder;
    }
    // Set to a known object beforehand, to show that a failed lookup leaves the caller's pointer
    // alone and does not set it to null.
    t_filekind* untouched = k;
    EXPECT_EQ(filekind_getobj("plain", idOf(tree.root / "kinds"), &untouched), -1) << "a folder has no kind object";
    EXPECT_EQ(untouched, k);

    // defined again under another parent: moved there
    define({"stencilkind", "@parent", "helpfile"});
    EXPECT_EQ(property("stencilkind", "parent"), "helpfile");
    t_filekind* again = nullptr;
    // The folder is the one that gave stencilkind above. As a child of helpfile the kind no longer
    // applies to a .qorpat file.
    ASSERT_EQ(filekind_getobj("t.qorpat", idOf(tree.root / "kinds/stencils"), &again), 0);
    EXPECT_STREQ(again->name->s_name, "patcher");

    t_symbol* type = nullptr;
    t_symbol* suffix = nullptr;
    filekind_gettypeandsuffix("T.QORPAT", idOf(tree.root / "kinds/elsewhere"), &type, &suffix);
    // The suffix comes back in its registered lower-case form and not as written in the file name.
    EXPECT_STREQ(suffix->s_name, ".qorpat");
    t_filekind* bysuffix = nullptr;
    ASSERT_EQ(filekind_suffixlookup(gensym(".qorpat"), gensym("JSON"), &bysuffix), 0);
    EXPECT_STREQ(bysuffix->name->s_name, "patcher");
    t_symbol* name = nullptr;
    EXPECT_EQ(filekind_getname_fromfilename("x.qorhelp", 0, &name), 0);
    EXPECT_STREQ(name->s_name, "helpfile");
    // A name without a suffix is decided by the type; with a type of 0 as well there is nothing to
    // go by, and the result is -1.
    EXPECT_EQ(filekind_getname_fromfilename("noext", QOR_FOURCC('T', 'E', 'X', 'T'), &name), 0);
    EXPECT_STREQ(name->s_name, "textfile");
    EXPECT_EQ(filekind_getname_fromfilename("noext", 0, &name), -1);
}

TEST(FileKindObjects, TheKindOfANameComesFromItsSuffixInAnyCase)
{
    qortest::bootKernel();
    boot();
    // Each row gives a name and a type, with the error and kind expected for them. The row with
    // error -1 still expects the name "file". The first name comes again at the end, to show that
    // the lookups in between did not change its answer.
    struct Case {
        const char* name;
        t_fourcc type;
        long err;
        const char* kind;
    } cases[] = {
        {"x.qorhelp", 0, 0, "helpfile"},   {"X.QORHELP", 0, 0, "helpfile"}, {"Mixed.QorHelp", 0, 0, "helpfile"},
        {"a.qorpat", 0, 0, "patcher"},     {"A.QORPAT", 0, 0, "patcher"},   {"notes.txt", 0, 0, "textfile"},
        {"NOTES.TXT", 0, 0, "textfile"},   {"noext", QOR_FOURCC('T', 'E', 'X', 'T'), 0, "textfile"},
        {"noext", 0, -1, "file"},          {"x.qorhelp", 0, 0, "helpfile"},
    };
    for (const Case& c : cases) {
        // A fresh null for each row, so that a name left from the row before cannot pass for an
        // answer.
        t_symbol* name = nullptr;
        EXPECT_EQ(filekind_getname_fromfilename(c.name, c.type, &name), c.err) << c.name;
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name->s_name, c.kind) << c.name;
    }
}

TEST(FileKindObjects, ASuffixRegisteredLaterGivesItsKindAtOnce)
{
    qortest::bootKernel();
    boot();
    // asked before and after the registration, twice each: no answer outlives the tables it came from
    t_symbol* name = nullptr;
    EXPECT_EQ(filekind_getname_fromfilename("a.zzqk", 0, &name), -1);
    // Another name with the same unknown suffix: a miss remembered by suffix or by full name would
    // show after the registration, when a.zzqk is asked again.
    EXPECT_EQ(filekind_getname_fromfilename("b.zzqk", 0, &name), -1);
    EXPECT_STREQ(name->s_name, "file");
    // The last argument names a kind that the lookups above did not know. This call alone is
    // enough for them to find it.
    fileformat_add(gensym(".zzqk"), gensym("ZZQK"), 0, nullptr, gensym("zzqkind"));
    EXPECT_EQ(filekind_getname_fromfilename("a.zzqk", 0, &name), 0);
    EXPECT_STREQ(name->s_name, "zzqkind");
    EXPECT_EQ(filekind_getname_fromfilename("c.ZZQK", 0, &name), 0);
    EXPECT_STREQ(name->s_name, "zzqkind");
    // the same suffix with a type given still answers by the suffix first
    EXPECT_EQ(filekind_getname_fromfilename("d.zzqk", QOR_FOURCC('T', 'E', 'X', 'T'), &name), 0);
    // The type given here is TEXT, which by itself leads to textfile, so zzqkind shows that the
    // suffix goes first.
    EXPECT_STREQ(name->s_name, "zzqkind");
    // a type alone answers through its first suffix, a name without one does not
    EXPECT_EQ(filekind_getname_fromfilename("noext", QOR_FOURCC('Z', 'Z', 'Q', 'K'), &name), 0);
    EXPECT_STREQ(name->s_name, "zzqkind");
    EXPECT_EQ(filekind_getname_fromfilename("noext", 0, &name), -1);
}

TEST(FileKindObjects, IconsComeFromTheIconFolderOnce)
{
    qortest::bootKernel();
    Tree& tree = boot();
    g_loads.clear();
    // This null is not remembered: once a loader is set, the same kind gets its icon.
    EXPECT_EQ(filekind_nametoicon(gensym("patcher")), nullptr) << "no loader: no icon";
    filekind_seticonloader(recordingLoader);
    void* icon = filekind_nametoicon(gensym("patcher"));
    ASSERT_NE(icon, nullptr);
    // A second load would have returned another number, so the same pointer means that the loader
    // was not called.
    EXPECT_EQ(filekind_nametoicon(gensym("patcher")), icon) << "kept";
    filekind_nametoicon(gensym("notakind"));
    filekind_nametoicon(gensym("notakind"));
    // A null name is accepted and leads to a load of bogus_icon.png.
    filekind_nametoicon(nullptr);
    // Takes the recording loader out again so that later tests in this process do not call it.
    filekind_seticonloader(nullptr);
    const short icons = idOf(tree.root / "Yutbek/interfaces/fileicons");
    ASSERT_NE(icons, 0);
    // Four loads in all. The call made before the loader was set is not among them, and patcher
    // appears once although it was asked for again. The name that is no kind appears twice.
    EXPECT_EQ(g_loads, (std::vector<std::pair<std::string, short>>{{"patcher_icon.png", icons},
                                                                   {"notakind_icon.png", icons},
                                                                   {"notakind_icon.png", icons},
                                                                   {"bogus_icon.png", icons}}));
}

}  // namespace
