// Loading by class name: a plug-in bundle on the search path, a bundle with no
// entry point, a patcher file loaded as an instance of its file, and names
// that make nothing, which the loader reports once against the box being made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "console_capture.h"
#include "core/files/loader.h"
#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "kernel_boot.h"
#include "system/files/bundle.h"
#include "system/macho/machoglue.h"
#include "test_plugin_paths.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// The application's start-up order for plug-ins, and a temporary folder of
// documents; both folders are on the search path for the length of a test.
class Newload : public ::testing::Test {
protected:
    // The set-up changes state of the whole process and is not undone, so the static flag keeps a
    // repeated run of the suite from doing it twice. The main path is set before the glue and the
    // loader start.
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        static bool once = false;
        if (once)
            return;
        once = true;
        bundle_setmainpath(QOR_TEST_STAGE_APP);
        machoglue_init();
        external_init();
        jpatcher_api_init();
    }
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/newload-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        // A folder id is obtained through a file inside the folder, so an empty probe file is
        // written first. For the plug-in folder the bundle itself serves as that file.
        docs = folder_of(write(".probe", ""));
        plugins = folder_of(std::string(QOR_TEST_PLUGIN_DIR) + "/qtestplug.qzo");
        ASSERT_TRUE(docs && plugins);
        path_addpath(docs, 0, 0);
        path_addpath(plugins, 0, 0);
        path_setslowsearching(1);   // without the fast cache, lookups walk the search path
    }
    // Undoes SetUp: normal searching returns, both folders leave the search list, the kept objects
    // are freed, and only then is the temporary folder deleted from disk.
    void TearDown() override
    {
        path_setslowsearching(0);
        path_removefromlist(&g_path_pathlist_search, docs);
        path_removefromlist(&g_path_pathlist_search, plugins);
        for (void* x : made)
            object_free(x);
        std::system(("rm -rf " + dir).c_str());
    }

    // Splits a full path into folder id and name and gives back the id alone. 0 stands for a path
    // that could not be resolved, which SetUp treats as a failure.
    static short folder_of(const std::string& file)
    {
        short path = 0;
        char name[MAX_FILENAME_CHARS];
        return path_frompathname(file.c_str(), &path, name) == 0 ? path : 0;
    }
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before a test asks the loader for the file.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string p = dir + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    // Hands an object to the fixture, which frees it in TearDown even when an assertion ends the
    // test early. Null passes through unrecorded, so a load that may fail can be wrapped directly.
    void* keep(void* x)
    {
        if (x)
            made.push_back(x);
        return x;
    }

    std::string dir;
    short docs = 0, plugins = 0;
    // Owned by the fixture and freed in the order of creation. A test must not free an object that
    // it has put here.
    std::vector<void*> made;
};

TEST_F(Newload, ClassOfABundleOnTheSearchPathIsMade)
{
    qortest::ConsoleCapture console;
    auto* x = static_cast<t_object*>(keep(newload(gensym("qtestplug"), 0, nullptr)));
    ASSERT_TRUE(x) << ::testing::PrintToString(console.texts());
    EXPECT_EQ(object_classname(x), gensym("qtestplug"));
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "No such object"), 0u);
}

TEST_F(Newload, BundleWithoutEntryPointIsReportedOnceAndIsNoMissingObject)
{
    sched_dequeue();   // a fresh pass of the queue: the bundle is tried once a pass
    qortest::ConsoleCapture console;
    EXPECT_EQ(newload(gensym("qtestnoentry"), 0, nullptr), nullptr);
    EXPECT_EQ(newload(gensym("qtestnoentry"), 0, nullptr), nullptr);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR,
                                      "qtestnoentry: unable to load extern, object has no 'main' or 'ext_main' "
                                      "function"),
              1u)
        << ::testing::PrintToString(console.texts());
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "No such object"), 0u);
    // Ends the pass in which the bundle failed, so a later test that tries it is not silenced by
    // this failure.
    sched_dequeue();
}

TEST_F(Newload, PatcherFileByNameBecomesAnInstanceOfItsFile)
{
    write("nl_abs.qorpat", "{\"patcher\":{\"boxes\":[]}}");
    t_atom args[2];
    atom_setlong(args, 3);
    atom_setsym(args + 1, gensym("x"));
    auto* p = static_cast<t_object*>(keep(newload(gensym("nl_abs"), 2, args)));
    // Checked before the cast below, because reading p_abstraction makes sense only in a patcher
    // record.
    ASSERT_TRUE(p && jpatcher_is_patcher(p));
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(p)->p_abstraction, 1) << "sent \"setclass\"";
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(p, gensym("arguments"), &ac, &av), QOR_ERR_NONE);
    // Ten arguments come back although two were given. The given ones begin at index 1: 3 is at av
    // + 1 and "x" at av + 2.
    EXPECT_EQ(ac, 10);
    ASSERT_GE(ac, 3);
    EXPECT_EQ(atom_getlong(av + 1), 3);
    EXPECT_EQ(atom_getsym(av + 2), gensym("x"));
    // The attribute call was given a null array and made one itself, which is the caller's to
    // free.
    sysmem_freeptr(av);
}

TEST_F(Newload, NamesThatMakeNothingPostNoSuchObjectForTheBoxBeingMade)
{
    // a text file of kind "reffile" is documentation, never an abstraction
    fileformat_add(gensym(".nlref"), gensym("TEXT"), 0, gensym("reference"), gensym("reffile"));
    write("nl_doc.nlref", "nl_doc;\n");
    // First shows that a search for text files finds the document by its bare name. The failure
    // further down therefore comes from the file's kind and not from a missing file.
    char found[MAX_PATH_CHARS] = "nl_doc";
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc text = 0x54455854;   // 'TEXT'
    ASSERT_EQ(locatefile_extended(found, &path, &type, &text, 1), 0) << "the file is there to be found";
    // Class registration lasts as long as the process, so the class is made once and used again if
    // the test is repeated.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("nl_box", as_method(object_alloc), nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), c);
    }
    auto* box = static_cast<t_object*>(object_alloc(c));
    ASSERT_TRUE(box);
    keep(box);
    // "#B" is a process-wide slot naming the box being made. Its old value is put back after the
    // loop, since the box set here is freed in TearDown.
    void* saved = gensym("#B")->s_thing;
    gensym("#B")->s_thing = box;
    for (const char* name : {"nl_nothing_anywhere", "nl_doc"}) {
        // A new capture for each name, so the count of one line applies to that name alone.
        qortest::ConsoleCapture console;
        EXPECT_EQ(newload(gensym(name), 0, nullptr), nullptr) << name;
        const std::vector<qortest::CapturedLine> lines = console.lines(POSTLEVEL_ERROR);
        ASSERT_EQ(lines.size(), 1u) << name << ::testing::PrintToString(console.texts());
        EXPECT_EQ(lines[0].text, std::string(name) + ": No such object");
        EXPECT_EQ(lines[0].object, box) << name;
    }
    gensym("#B")->s_thing = saved;
}

TEST_F(Newload, AnObjectBoxNamingNothingPostsOneLine)
{
    qortest::ConsoleCapture console;
    // The box text holds a class name and an argument. The message is expected to name only
    // "nl_missing", without the "1".
    const std::string text = "{\"patcher\":{\"boxes\":[{\"box\":{\"qorclass\":\"newobj\",\"text\":\"nl_missing 1\","
                             "\"patching_rect\":[10.0,10.0,60.0,22.0],\"id\":\"obj-1\"}}]}}";
    auto* p = static_cast<t_object*>(
        keep(jpatcher_load_frombuffer(nullptr, 0, text.c_str(), static_cast<t_ptr_int>(text.size()), 0, nullptr)));
    // A box that names nothing does not stop the load: the patcher around it is still made.
    ASSERT_TRUE(p);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "nl_missing: No such object"), 1u)
        << ::testing::PrintToString(console.texts());
}

}  // namespace

namespace {

// Documents by name and by file, and patchers from memory.
TEST_F(Newload, DocumentsByNameOpenAndACollectiveTypeOpensNoPatcher)
{
    write("named_doc.qorpat", "{\"patcher\":{\"boxes\":[]}}");
    struct Case {
        const char* name;
        bool made;
    };
    // The same document is asked for without and with its extension; both must open it.
    for (const Case& c : {Case{"named_doc", true}, Case{"named_doc.qorpat", true}, Case{"no_such_doc", false}}) {
        void* p = keep(nameload_unique(c.name, 0, nullptr, 0, 0));
        EXPECT_EQ(p != nullptr, c.made) << c.name;
        if (p) {
            EXPECT_TRUE(jpatcher_is_patcher(static_cast<t_object*>(p))) << c.name;
        }
    }
    EXPECT_EQ(nameload_unique(nullptr, 0, nullptr, 0, 0), nullptr);
    // Ten characters beyond the path limit. Such a name gives null, as the null name above does.
    const std::string toolong(MAX_PATH_CHARS + 10, 'x');
    EXPECT_EQ(nameload_unique(toolong.c_str(), 0, nullptr, 0, 0), nullptr);
    // a type the loader does not open as a patcher: nothing
    EXPECT_EQ(nameload_unique_internal("named_doc.qorpat", docs, QOR_FOURCC('W', 'A', 'V', 'E'), 0, nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(nameload_unique_internal(nullptr, docs, QOR_FOURCC('J', 'S', 'O', 'N'), 0, nullptr, 0, 0), nullptr);
}

TEST_F(Newload, PrimloadGivesTheTenPlaceholdersAndSetsTheDefaultFolder)
{
    write("prim_doc.qorpat", "{\"patcher\":{\"boxes\":[]}}");
    // The loads below may move the process-wide default folder, so its value is kept and put back
    // after them.
    const short saved = path_getdefault();
    auto* p = static_cast<t_object*>(keep(primload_type("prim_doc.qorpat", docs, QOR_FOURCC('J', 'S', 'O', 'N'))));
    ASSERT_TRUE(p);
    EXPECT_EQ(path_getdefault(), docs);
    path_setdefault(saved, 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(p, gensym("arguments"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 10);
    // Without arguments of its own, the patcher holds its placeholders as symbols: index 0 gives
    // "#0", index 9 gives "#9".
    for (long i = 0; i < 10; ++i)
        EXPECT_EQ(atom_getsym(av + i), gensym(("#" + std::to_string(i)).c_str())) << i;
    sysmem_freeptr(av);
    EXPECT_TRUE(keep(primload("prim_doc.qorpat", docs)));
    EXPECT_EQ(primload("missing.qorpat", docs), nullptr);
    path_setdefault(saved, 0);
    EXPECT_TRUE(keep(lowload("prim_doc.qorpat", docs, 0, nullptr, 0))) << "type from the file kinds";
    EXPECT_EQ(lowload("missing.qorpat", docs, 0, nullptr, 0), nullptr);
    path_setdefault(saved, 0);   // the default folder as before: later tests start from it
}

TEST_F(Newload, APatcherFromMemoryTakesThePrototypeTableAndMarksTheLoad)
{
    const char text[] = "{\"patcher\":{\"boxes\":[]}}";
    t_hashtab* proto = hashtab_new(0);
    // The table only refers to its entries and does not own them, which is why the marker is freed
    // separately at the end.
    hashtab_flags(proto, OBJ_FLAG_REF);
    t_object* marker = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("dictionary"), 0, nullptr));
    hashtab_store(proto, gensym("protokey"), marker);
    // The length passed leaves out the literal's terminating zero.
    auto* p = static_cast<t_object*>(
        keep(lowload_jpatcher_frombuffer_withobexprototype(text, static_cast<t_ptr_int>(sizeof text - 1), proto)));
    ASSERT_TRUE(p);
    t_object* found = nullptr;
    EXPECT_EQ(object_obex_lookup(p, gensym("protokey"), &found), QOR_ERR_NONE);
    EXPECT_EQ(found, marker);
    EXPECT_EQ(gensym("##nextobexprototype##")->s_thing, nullptr) << "taken by that patcher only";
    // A second load without a table must not find the key, which shows that the first table does
    // not carry over.
    auto* q = static_cast<t_object*>(keep(lowload_jpatcher_frombuffer(text, static_cast<t_ptr_int>(sizeof text - 1))));
    ASSERT_TRUE(q);
    found = nullptr;
    EXPECT_NE(object_obex_lookup(q, gensym("protokey"), &found), QOR_ERR_NONE);
    EXPECT_EQ(g_qor_no_unlock, 0) << "cleared when the load ends";
    // Each call answers the nesting level before it, and lowload_postload gets these answers back
    // in reverse: 1 for the inner load, then 0 for the outer. The argument 3 sets the mark and -2
    // clears it.
    EXPECT_EQ(lowload_preload(3), 0) << "outermost";
    EXPECT_EQ(g_qor_no_unlock, 1) << "a collective's load";
    EXPECT_EQ(lowload_preload(-2), 1) << "nested";
    EXPECT_EQ(g_qor_no_unlock, 0);
    lowload_postload(nullptr, 1);
    lowload_postload(nullptr, 0);
    object_free(proto);
    object_free(marker);
}

TEST_F(Newload, OldAtomReaderSwitchAnswersThePreviousValue)
{
    EXPECT_EQ(loader_setdisablesetoldreadatom(1), 0);
    EXPECT_EQ(loader_setdisablesetoldreadatom(0), 1);
    // Setting 0 again answers 0, which shows that the call before it stored its value. The switch
    // ends as it began.
    EXPECT_EQ(loader_setdisablesetoldreadatom(0), 0);
}

TEST_F(Newload, MemoryDataOfUnknownTypesOrEmptyGivesNothing)
{
    t_handle h = sysmem_newhandle(4);
    // Four bytes are the three letters and the terminating zero. The last load passes a size of 3
    // and so offers the letters alone.
    std::memcpy(*h, "abc", 4);
    EXPECT_EQ(memload_type(h, 4, "x", QOR_FOURCC('W', 'A', 'V', 'E'), 0, nullptr), nullptr);
    EXPECT_EQ(memload_type(h, 0, "x", QOR_FOURCC('T', 'E', 'X', 'T'), 0, nullptr), nullptr);
    EXPECT_EQ(memload_type(nullptr, 4, "x", QOR_FOURCC('T', 'E', 'X', 'T'), 0, nullptr), nullptr);
    EXPECT_EQ(memload(nullptr, 4, 0, nullptr), nullptr);
    // text that begins no patcher is parsed and refused
    EXPECT_EQ(memload_type(h, 3, "x", QOR_FOURCC('T', 'E', 'X', 'T'), 0, nullptr), nullptr);
    // The refused loads leave the handle with the caller, so it is freed here once.
    sysmem_freehandle(h);
}

}  // namespace
