// The query kinds on the application's own file database: the database built
// from a search folder of patchers (tagged by the boxes they hold), the ten
// kinds listed once it is open, each kind's results, and the Explorer's list
// after its "Abstractions" query is picked. Runs in a process of its own (the
// Explorer keeps its kinds for the process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "core/files/pathcache_db.h"
#include "fresh_process.h"
#include "jpatcherlib/browser/explorer.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/querykind.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/windows/jclue_comment.h"
#include "kernel_boot.h"
#include "path_tree_support.h"

extern "C" int qor_sqlite_main(void);

namespace {

using namespace pathtree;

std::string patcher(const std::vector<std::pair<const char*, const char*>>& boxes)
{
    std::string out = "{ \"patcher\" : { \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); ++i)
        out += std::string(i ? ", " : "") + "{ \"box\" : { \"qorclass\" : \"" + boxes[i].first + "\", \"text\" : \"" +
               boxes[i].second + "\" } }";
    return out + " ] } }";
}

std::vector<std::string> execute(t_object* kind)
{
    long n = 0;
    t_symbol** names = nullptr;
    t_symbol** roles = nullptr;
    object_method(kind, gensym("execute"), &n, &names, &roles);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i)
        out.push_back(std::string(names[i]->s_name) + "/" + roles[i]->s_name);
    sysmem_freeptr(names);
    sysmem_freeptr(roles);
    return out;
}

class FileDatabaseQueries : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        jdrag_initclass();
        jclue_comment_initclass();
        obc_initclass();
        explorer_initclass();
    }
};

TEST_F(FileDatabaseQueries, TheExplorerListsTheAbstractionsTheHarvestTagged)
{
    QORTEST_IN_FRESH_PROCESS();
    qortest::bootKernel();
    Tree& tree = boot();
    qor_sqlite_main();
    // Without a database the kinds are not offered.
    t_linklist* none = nullptr;
    querykind_init(&none);
    EXPECT_EQ(linklist_getsize(none), 0);
    object_free(none);

    const fs::path folder = tree.root / "library";
    write(folder / "adder.qorpat", patcher({{"inlet", ""}, {"newobj", "+ 1"}, {"outlet", ""}}));
    write(folder / "keys.qorpat", patcher({{"inlet", ""}, {"newobj", "notein"}}));
    write(folder / "listener.qorpat", patcher({{"newobj", "notein"}}));
    write(folder / "song.qorpat", patcher({{"newobj", "cycle~ 440"}}));
    write(folder / "notes.txt", "not a patcher");
    const short id = idOf(folder);
    ASSERT_NE(id, 0);
    path_addsearchpath(id, 0);
    const fs::path prefs = tree.home / "querykindprefs";
    fs::create_directories(prefs);
    pathcache_role_define(gensym("patcher"), 0);
    pathcache_setpacing(0);
    pathcache_db_setenable(1, idOf(prefs));
    pathcache_db_new();
    ASSERT_NE(pathcache_db(), nullptr);
    for (int i = 0; i < 20000 && (pathcache_updating() || !gensym("###QOR_DB_READY###")->s_thing); ++i)
        systhread_sleep(-500);
    ASSERT_NE(gensym("###QOR_DB_READY###")->s_thing, nullptr);

    t_linklist* kinds = nullptr;
    querykind_init(&kinds);
    ASSERT_EQ(linklist_getsize(kinds), 10);
    struct Case {
        long index;
        const char* name;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        // with the tree's own patchers; names come once, sorted
        {0, "patcher", {"adder/patcher", "keys/patcher", "listener/patcher", "pkgpatch/patcher", "song/patcher"}},
        {2, "abstractions", {"adder/patcher", "keys/patcher"}},
        {5, "midi_abstractions", {"keys/patcher"}},   // "listener" is MIDI but no abstraction
        {6, "kux_abstractions", {}},                  // "song" sounds but is no abstraction
        {1, "bpatchers", {}},
    };
    for (const Case& c : cases) {
        auto* k = static_cast<t_querykind*>(linklist_getindex(kinds, c.index));
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(std::string(k->q_name->s_name), c.name);
        EXPECT_EQ(execute(&k->q_ob), c.results) << c.name;
    }
    object_free(kinds);

    // The Explorer, shown in a sidebar view, lists the abstractions once its
    // query menu's "Abstractions" is picked.
    btest::Catalogue catalogue{btest::sampleCatalogue()};
    auto* explorer = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("explorer"), 0, nullptr));
    ASSERT_NE(explorer, nullptr);
    int sidebar = 1;
    auto* view = static_cast<t_object*>(object_method(explorer, gensym("show"), &sidebar));
    ASSERT_NE(view, nullptr);
    patcherview_get_component(view)->setBounds(0, 0, 450, 450);
    explorer_layout(explorer);
    explorer_choosequery(explorer, 2);
    vtest::runMainQueue();
    t_object* label = explorer_getbox(explorer, "count");
    auto* tf = reinterpret_cast<t_textfield*>(jbox_get_textfield(label));
    EXPECT_EQ(std::string(tf && textfield_getptr(tf) ? textfield_getptr(tf) : ""), "2 Items");
    t_symbol* tag = object_attr_getsym(explorer_getbox(explorer, "tag", 5), gensym("text"));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(std::string(tag->s_name), "Abstractions \xE2\x96\xBC");

    auto* p = reinterpret_cast<t_object*>(patcherview_get_patcher(view));
    object_free(view);
    object_free(p);
    object_free(explorer);
    pathcache_free();
    pathcache_db_setenable(0, 0);
}

}  // namespace
