// Object prototypes: the class folders of the "object-prototypes" folder are
// gathered into a table; a class's prototypes are listed with its folder; a
// class folder is made on demand, and a prototype saved into it is found
// after the class is looked through again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/app/prototype.h"
#include "core/files/path_internal.h"
#include "kernel_boot.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

class Prototypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        qortest::bootKernel();
        root = fs::temp_directory_path() / ("qor_protos_" + std::to_string(::getpid()));
        const fs::path protos = root / "object-prototypes";
        fs::create_directories(protos / "t_pdial");
        fs::create_directories(protos / "t_pouter" / "t_pinner");
        std::ofstream(protos / "t_pdial" / "Red.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(protos / "t_pdial" / "Red.qorproto") << "{ \"box\" : { \"bgcolor\" : [ 1, 0, 0, 1 ] } }";
        std::ofstream(protos / "t_pdial" / "Blue.qorproto") << "{ \"box\" : {} }";
        std::ofstream(protos / "t_pdial" / "picture.png") << "not a prototype";
        std::ofstream(protos / "t_pouter" / "t_pinner" / "Small.qorproto") << "{ }";
        t_atom av[2];
        atom_setlong(av, 7);
        atom_setsym(av + 1, gensym(root.c_str()));
        path_setsearchpath(nullptr, gensym("setsearchpath"), 2, av);
        prototype_rescan();
    }
    void TearDown() override
    {
        short id = 0;
        if (path_frompathname(root.c_str(), &id, nullptr) == 0)
            path_removepath(id);
        fs::remove_all(root);
        prototype_rescan();   // no prototype folder: no table
    }
    static std::string names(t_symbol* cls, short* path = nullptr)
    {
        long n = 0;
        t_atom* av = nullptr;
        short p = 0;
        if (prototype_getlist(cls, &p, &n, &av) != 0)
            return "-1";
        std::string out;
        for (long i = 0; i < n; ++i)
            out += (i ? " " : "") + std::string(atom_getsym(av + i)->s_name);
        sysmem_freeptr(av);
        if (path)
            *path = p;
        return out;
    }
    static std::string folderOf(short path)
    {
        char full[MAX_PATH_CHARS] = "";
        path_toabsolutesystempath(path, "", full);
        return fs::path(full).lexically_normal().string();
    }

    fs::path root;
};

// The list: one prototype per name (the ".qorproto" file wins), other files
// left out; a folder holding only subfolders gives classes of their own names
// and is itself dropped; an unknown class answers -1.
TEST_F(Prototypes, ClassesListTheirPrototypesAndFolder)
{
    struct Case {
        const char* cls;
        std::string want;
        long count;
    } cases[] = {
        {"t_pdial", "Blue Red", 2},
        {"t_pinner", "Small", 1},
        {"t_pouter", "-1", 0},
        {"t_pnosuchclass", "-1", 0},
    };
    for (const Case& c : cases) {
        std::string got = names(gensym(c.cls));
        if (c.count == 2 && got == "Red Blue")
            got = "Blue Red";   // folder listing order is not fixed
        EXPECT_EQ(got, c.want) << c.cls;
        EXPECT_EQ(prototype_count(gensym(c.cls)), c.count) << c.cls;
    }
    short path = 0;
    names(gensym("t_pdial"), &path);
    EXPECT_EQ(fs::path(folderOf(path)), (root / "object-prototypes" / "t_pdial").lexically_normal());
    EXPECT_EQ(prototype_getpath(gensym("t_pdial"), 0), path);

    // the winning file is the dictionary one
    t_dictionary* d = nullptr;
    EXPECT_EQ(prototype_getdictionary(gensym("t_pdial"), gensym("Red"), &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(dictionary_hasentry(d, gensym("box")));
    object_free(d);
}

// A class without a folder gets one only when asked to create it; a
// prototype saved there is listed after the class is looked through again.
TEST_F(Prototypes, APrototypeSavedIntoANewClassFolderIsListed)
{
    t_symbol* cls = gensym("t_pslider");
    EXPECT_EQ(prototype_getpath(cls, 0), 0);
    const short made = prototype_getpath(cls, 1);
    ASSERT_NE(made, 0);
    EXPECT_TRUE(fs::is_directory(root / "object-prototypes" / "t_pslider"));
    EXPECT_EQ(names(cls), "-1") << "an empty folder holds no prototypes";

    std::ofstream(root / "object-prototypes" / "t_pslider" / "Wide.qorproto") << "{ \"box\" : {} }";
    prototype_updatelist(cls);
    short path = 0;
    EXPECT_EQ(names(cls, &path), "Wide");
    EXPECT_EQ(folderOf(path), folderOf(made));
    EXPECT_EQ(prototype_contains(cls, gensym("Wide")), 1);

    // a second save into a known class adds to its list
    std::ofstream(root / "object-prototypes" / "t_pdial" / "Green.qorproto") << "{ }";
    prototype_updatelist(gensym("t_pdial"));
    EXPECT_EQ(prototype_count(gensym("t_pdial")), 3);
    EXPECT_EQ(prototype_getpath(gensym(""), 1), 0);
}

}  // namespace
