// Packages: the "packages" class's "getsubpaths", a root's change notice
// bringing a new package onto the search path, and the package file records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_tree_support.h"

namespace {

using namespace pathtree;

// Checks package lookup, the reaction to a change in a package root, and the order of package file
// records. The first two tests work on the folder tree that boot returns; the second takes its new
// package off the search path and the disk again when done. textsOf copies the texts out of an
// array answer and leaves the array to its caller.
std::vector<std::string> textsOf(const t_atom* rv)
{
    std::vector<std::string> out;
    if (atom_gettype(rv) != A_OBJ)
        return out;
    auto* arr = reinterpret_cast<t_atomarray*>(atom_getobj(rv));
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    for (long i = 0; i < ac; ++i)
        out.emplace_back(atom_getsym(av + i)->s_name);
    return out;
}

TEST(Packages, GetsubpathsAnswersTheFoldersVolumeFormTexts)
{
    Tree& tree = boot();
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("packages")), nullptr) << "defined with the roots";
    struct Case {
        const char* what;
        std::vector<t_atom> args;
        t_atom_long result;
        std::vector<std::string> texts;
    };
    t_atom help, none, extra, number;
    atom_setsym(&help, gensym("help"));
    atom_setsym(&none, gensym("no_such_subfolder"));
    atom_setlong(&number, 3);
    // The extra folder is handed over as its path id in a long atom, after the symbol that names
    // the subfolder.
    const short patchers = idOf(tree.root / "patchers");
    atom_setlong(&extra, patchers);
    const std::vector<Case> cases = {
        {"every package's help folder", {help}, 0, {"Linux:" + (tree.root / "packages/pkgA/help").string()}},
        {"an extra folder first", {help, extra}, 0,
         {"Linux:" + (tree.root / "patchers").string(), "Linux:" + (tree.root / "packages/pkgA/help").string()}},
        {"no folder: no atom", {none}, 0, {}},
        {"no symbol first", {number}, -1, {}},
        {"no arguments", {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_atom rv;
        // The preset long makes an untouched result visible: cases without texts must still find
        // A_LONG here.
        atom_setlong(&rv, 77);
        std::vector<t_atom> args = c.args;
        EXPECT_EQ(packages_getsubpaths(nullptr, gensym("getsubpaths"), long(args.size()), args.data(), &rv),
                  c.result);
        if (c.texts.empty()) {
            EXPECT_EQ(atom_gettype(&rv), A_LONG) << "left as it was";
        } else {
            EXPECT_EQ(textsOf(&rv), c.texts);
            // An array answer belongs to the caller, and textsOf has not freed it.
            object_free(atom_getobj(&rv));
        }
    }
}

TEST(Packages, ARootsChangeNoticeBringsANewPackageOntoTheSearchPath)
{
    Tree& tree = boot();
    write(tree.root / "packages/pkgNew/patchers/fresh.qorpat", "{}");
    // Having a path id does not put a folder on the search path, which the next check confirms
    // before the notice is sent.
    const short before = idOf(tree.root / "packages/pkgNew/patchers");
    EXPECT_FALSE(listed(g_path_pathlist_search, before));
    // The notice names the packages root and not the new package, so the handler has to find
    // pkgNew by itself.
    packagewatcher_filechanged(nullptr, "", idOf(tree.root / "packages"));
    EXPECT_TRUE(listed(g_path_pathlist_search, idOf(tree.root / "packages/pkgNew/patchers")));
    t_dictionary* info = packages_cloneinfo();
    EXPECT_TRUE(dictionary_hasentry(info, gensym("pkgNew")));
    // The dictionary is a clone owned by the caller.
    object_free(info);
    packages_initsupportfolder();   // does nothing
    // The search path entry goes first, while the folder still exists and idOf can be asked for
    // it.
    path_removepath(idOf(tree.root / "packages/pkgNew/patchers"));
    fs::remove_all(tree.root / "packages/pkgNew");
}

TEST(Packages, FileRecordsOrderByTheirFirstLetterOnly)
{
    struct Case {
        const char* a;
        const char* b;
        long order;
    };
    // Case is ignored: 'a' comes before 'B' although its character code is higher, and "Bongo"
    // equals "banana" because only the b's are compared. An empty name sorts first.
    for (const Case& c : {Case{"apple.txt", "Banana.txt", -1}, Case{"Bongo.txt", "banana.txt", 0},
                          Case{"zeta", "Alpha", 1}, Case{"", "a", -1}}) {
        t_package_file* a = package_file_new(c.a, "base", -3);
        t_package_file* b = package_file_new(c.b, "base", -4);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(package_file_alphabetical_cmpfn(a, b), c.order) << c.a << " " << c.b;
        EXPECT_EQ(a->path, -3);
        EXPECT_EQ(a->basename, gensym("base"));
        package_file_free(a);
        package_file_free(b);
    }
}

}  // namespace
