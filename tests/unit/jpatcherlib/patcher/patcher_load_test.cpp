// Loading patcher documents from files: the loadbangs of the whole tree once
// the outermost load ends (inner patchers first, held back while suspended),
// abstractions with their argument lists, self-loading, parse errors, and
// the queue that never keeps a freed patcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "console_capture.h"
#include "core/files/loader.h"
#include "core/app/main.h"
#include "core/files/loader_patcher.h"
#include "internals/loadbang.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

struct LoadBang {
    t_object ob;
    t_atom_long tag;
};

t_class* s_load_bang = nullptr;
std::vector<t_atom_long> s_load_fired;

void* load_bang_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<LoadBang*>(object_alloc(s_load_bang));
    x->tag = argc > 0 ? atom_getlong(argv) : 0;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

// Made inside an abstraction: rewrites the abstraction's file, which a
// second instance in the same load must not see.
std::string s_rewrite;

void* rewriter_new(t_symbol*, long, t_atom*)
{
    static t_class* c = nullptr;
    if (!s_rewrite.empty())
        std::ofstream(s_rewrite) << "{\"patcher\":{}}";
    return object_alloc(c ? c : (c = class_findbyname(gensym("box"), gensym("pload_rewriter"))));
}

void load_bang_loadbang(LoadBang* x)
{
    s_load_fired.push_back(x->tag);
}

std::string box(const std::string& text, const std::string& id, const std::string& extra = "")
{
    return R"({"box":{"qorclass":"newobj","text":")" + text + R"(","patching_rect":[10.0,10.0,60.0,22.0],"id":")" +
           id + "\"" + extra + "}}";
}

class PatcherLoad : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_load_bang) {
            t_class* c = class_new("pload_bang", as_method(load_bang_new), nullptr, sizeof(LoadBang), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(load_bang_loadbang), "loadbang", A_CANT, 0);
            class_register(gensym("box"), c);
            s_load_bang = c;
            c = class_new("pload_rewriter", as_method(rewriter_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
            class_register(gensym("box"), c);
        }
        s_load_fired.clear();
        char tmpl[] = "/tmp/pload-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override
    {
        for (t_object* p : made)
            object_free(p);
        std::system(("rm -rf " + dir).c_str());
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    t_object* open(const std::string& path)
    {
        auto* p = static_cast<t_object*>(fileload(path.c_str(), 0));
        if (p)
            made.push_back(p);
        return p;
    }

    std::string dir;
    std::vector<t_object*> made;
};

TEST_F(PatcherLoad, LoadbangsRunOnceAfterTheWholeTreeExistsInnerFirst)
{
    const std::string path = write("tree.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 1", "obj-1") + "," +
                                                      box("p sub", "obj-2",
                                                          ",\"patcher\":{\"boxes\":[" +
                                                              box("pload_bang 2", "obj-1") + "]}") +
                                                      "]}}");
    t_object* p = open(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 1}));
    EXPECT_EQ(g_loader_inlowload, 0);
    // the same tick: a second pass does nothing
    object_method(p, gensym("loadbang"));
    EXPECT_EQ(s_load_fired.size(), 2u);
}

// "loadbang" sent to a patcher in a later tick runs that patcher's own pass:
// its subpatchers had theirs and are not entered again.
TEST_F(PatcherLoad, LoadbangSentLaterDoesNotEnterSubpatchers)
{
    const std::string path = write("later.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 1", "obj-1") + "," +
                                                       box("p sub", "obj-2",
                                                           ",\"patcher\":{\"boxes\":[" +
                                                               box("pload_bang 2", "obj-1") + "]}") +
                                                       "]}}");
    t_object* p = open(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 1}));
    qor_tick();
    object_method(p, gensym("loadbang"));
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 1, 1}));
}

TEST_F(PatcherLoad, SuspendedLoadbangsWaitForTheLastResume)
{
    const std::string a = write("a.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 1", "obj-1") + "]}}");
    const std::string b = write("b.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 2", "obj-1") + "]}}");
    loadbang_suspend();
    loadbang_suspend();
    ASSERT_TRUE(open(a));
    ASSERT_TRUE(open(b));
    EXPECT_TRUE(s_load_fired.empty());
    loadbang_resume();
    EXPECT_TRUE(s_load_fired.empty());
    loadbang_resume();
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{1, 2}));
}

TEST_F(PatcherLoad, AbstractionsGetTheirOwnArguments)
{
    const std::string abs = write("abs.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang #2", "obj-1") + "]}}");
    const std::string outer =
        write("outer.qorpat", "{\"patcher\":{\"boxes\":[" + box(abs + " 1 2", "obj-1") + "," +
                                  box(abs + " 5 6 7 8 9 10 11 12 13 14 15 16", "obj-2") + "]}}");
    t_object* p = open(outer);
    ASSERT_TRUE(p);
    auto* tp = reinterpret_cast<t_jpatcher*>(p);
    ASSERT_EQ(jpatcher_getcount(tp), 2);
    std::vector<std::vector<t_atom_long>> args;
    for (long i = 0; i < 2; ++i) {
        auto* b = static_cast<t_jbox*>(linklist_getindex(tp->p_boxes, i));
        t_object* inner = jbox_getobject(b);
        ASSERT_TRUE(inner && jpatcher_is_patcher(inner)) << "box " << i;
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(inner, gensym("arguments"), &ac, &av), QOR_ERR_NONE);
        std::vector<t_atom_long> v;
        for (long k = 0; k < ac; ++k)
            v.push_back(atom_getlong(av + k));
        sysmem_freeptr(av);
        args.push_back(v);
    }
    // the boxes list holds the boxes in file order
    ASSERT_EQ(args[0].size(), 10u);
    ASSERT_EQ(args[1].size(), 10u);
    EXPECT_EQ(args[1][0], args[0][0] + 1);
    EXPECT_EQ(std::vector<t_atom_long>(args[0].begin() + 1, args[0].end()),
              (std::vector<t_atom_long>{1, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<t_atom_long>(args[1].begin() + 1, args[1].end()),
              (std::vector<t_atom_long>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // "#2" in the abstraction's box text took each instance's second argument
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{2, 6}));   // boxes list order: file order
}

TEST_F(PatcherLoad, AnAbstractionFileIsReadOncePerOutermostLoad)
{
    const std::string abs = write("once.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 5", "obj-1") + "," +
                                                     box("pload_rewriter", "obj-2") + "]}}");
    const std::string outer =
        write("twice.qorpat", "{\"patcher\":{\"boxes\":[" + box(abs, "obj-1") + "," + box(abs, "obj-2") + "]}}");
    s_rewrite = abs;
    t_object* p = open(outer);
    s_rewrite.clear();
    ASSERT_TRUE(p);
    // both instances come from the first reading, though the file changed after it
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{5, 5}));
    // the next load reads the file again
    s_load_fired.clear();
    ASSERT_TRUE(open(outer));
    EXPECT_TRUE(s_load_fired.empty());
}

TEST_F(PatcherLoad, APatcherContainingItselfIsRefusedAndTheOuterOneLoads)
{
    const std::string self = dir + "/self.qorpat";
    write("self.qorpat", "{\"patcher\":{\"boxes\":[" + box(self, "obj-1") + "," + box("pload_bang 4", "obj-2") + "]}}");
    qortest::ConsoleCapture console;
    t_object* p = open(self);
    ASSERT_TRUE(p);
    EXPECT_TRUE(console.contains(1, "patcher attempting to load itself: self.qorpat")) << ::testing::PrintToString(console.texts());
    EXPECT_TRUE(console.contains(1, "perhaps you have mistakenly named a patcher file the same name as an object it "
                                    "contains. this is not permitted."));
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{4}));
    EXPECT_EQ(g_loader_inlowload, 0);
}

TEST_F(PatcherLoad, FailedLoadsPostTheirErrorsAndCloseTheBracket)
{
    qortest::ConsoleCapture console;
    const std::string bad = write("bad.qorpat", "{\"patcher\":{\"boxes\":[ }");
    EXPECT_FALSE(open(bad));
    EXPECT_TRUE(console.contains(1, "error parsing patcher file " + bad));
    const std::string nokey = write("nokey.qorpat", "{\"other\":{}}");
    EXPECT_FALSE(open(nokey));
    EXPECT_TRUE(console.contains(1, "patcher file " + nokey + " missing patcher!"));
    EXPECT_FALSE(open(dir + "/missing.qorpat"));
    EXPECT_EQ(console.countContaining(1, "can't load patcher: error"), 1u);
    EXPECT_EQ(g_loader_inlowload, 0);
    // a failed load leaves no stale entry: the same file loads once it is mended
    write("bad.qorpat", "{\"patcher\":{}}");
    EXPECT_TRUE(open(bad));
    EXPECT_FALSE(console.contains(1, "patcher attempting to load itself: " + bad));
}

TEST_F(PatcherLoad, EmptyTextGivesAnEmptyPatcher)
{
    t_object* p = jpatcher_load_frombuffer(nullptr, 0, "", 0, 0, nullptr);
    ASSERT_TRUE(p);
    made.push_back(p);
    EXPECT_EQ(jpatcher_getcount(reinterpret_cast<t_jpatcher*>(p)), 0);
}

TEST_F(PatcherLoad, APatcherFreedWhileQueuedNeverGetsItsLoadbang)
{
    const std::string a = write("q.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 7", "obj-1") + "]}}");
    loadbang_suspend();
    t_object* first = open(a);
    t_object* second = open(a);
    ASSERT_TRUE(first && second);
    object_free(first);
    made.erase(made.begin());
    loadbang_resume();
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{7}));
}

TEST_F(PatcherLoad, CommandLineOpenHandlesPatcherFilesOnly)
{
    const std::string a = write("cmd.qorpat", "{\"patcher\":{\"boxes\":[" + box("pload_bang 8", "obj-1") + "]}}");
    EXPECT_EQ(dropload(a.c_str(), 0), 1);
    EXPECT_EQ(s_load_fired, (std::vector<t_atom_long>{8}));
    EXPECT_EQ(dropload((dir + "/notes.bin").c_str(), 0), 0);
}

}  // namespace
