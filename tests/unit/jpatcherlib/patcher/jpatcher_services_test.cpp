// Patcher services: the signal chain a patcher reports (its own, its holder's,
// none while a poly~ is built), the chain's references, the mixer-owner
// request coalesced into one, the prototype file, and the named subpatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "console_capture.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher_services.h"
#include "patcher_test_support.h"
#include "readonly_folder.h"

using namespace ptest;

namespace {

// Plays the signal chain. The count goes up and down with the messages that patchers send when
// they take or drop the chain, so a test can see who still holds it.
struct Chain {
    t_object ob;
    long refs;
};
t_class* s_chain = nullptr;
// Static and therefore carried from test to test; a test that reads it sets it to zero first.
long s_owners = 0;

void* chain_new()
{
    auto* x = static_cast<Chain*>(object_alloc(s_chain));
    x->refs = 0;
    return x;
}
void chain_ref(Chain* x, void*) { ++x->refs; }
void chain_deref(Chain* x, void*) { --x->refs; }
// the chain's answer for a patcher's load: the two arguments added
void* chain_cpu(Chain*, void*, void* a, void* b)
{
    // Adding the two words shows that both arguments arrive whole and that the result comes back:
    // 2 and 3 must give 5.
    return reinterpret_cast<void*>(reinterpret_cast<t_ptr_int>(a) + reinterpret_cast<t_ptr_int>(b));
}

struct Owner {
    t_object ob;
};
t_class* s_owner = nullptr;
void* owner_new(t_symbol*, long, t_atom*)
{
    // Counted on creation, so a second owner is noticed even though the tests never hold a pointer
    // to one.
    ++s_owners;
    return object_alloc(s_owner);
}

// Registers the two helper classes once and gives each test its own patcher. TearDown frees
// whatever p points to, so a test that frees p itself must put a new patcher there.
class Services : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_chain) {
            s_chain = class_new("svc_chain", as_method(chain_new), nullptr, sizeof(Chain), nullptr, 0);
            // A_CANT lets these handlers take raw pointers instead of atoms; it also means that
            // the argument types are not checked when the message is sent.
            class_addmethod(s_chain, as_method(chain_ref), "refpatcher", A_CANT, 0);
            class_addmethod(s_chain, as_method(chain_deref), "derefpatcher", A_CANT, 0);
            class_addmethod(s_chain, as_method(chain_cpu), "getcpuusage_forpatcher", A_CANT, 0);
            class_register(gensym("nobox"), s_chain);
            s_owner = class_new("mixerpatcherowner", as_method(owner_new), nullptr, sizeof(Owner), nullptr, A_GIMME, 0);
            class_register(gensym("nobox"), s_owner);
        }
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    t_jpatcher* p = nullptr;
};

TEST_F(Services, ASubpatcherReportsTheChainOfItsOutermostPatcher)
{
    // The box text "p inner" makes a subpatcher, and the object inside the box is that patcher.
    auto* sub = reinterpret_cast<t_jpatcher*>(jbox_getobject(
        reinterpret_cast<t_jbox*>(newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"p inner\" @patching_rect 0 0 50 20"))));
    ASSERT_TRUE(sub && jpatcher_is_patcher(sub));
    EXPECT_EQ(jpatcher_getdspchain(sub), nullptr);

    auto* chain = static_cast<Chain*>(object_new(gensym("nobox"), gensym("svc_chain")));
    jpatcher_setdspchain(p, &chain->ob);
    EXPECT_EQ(chain->refs, 1);
    jpatcher_setdspchain(p, &chain->ob);
    EXPECT_EQ(chain->refs, 1) << "setting the same chain again changes nothing";
    EXPECT_EQ(jpatcher_getdspchain(sub), &chain->ob);
    // the message writes the chain where the caller points, as a plug-in asks
    t_object* out = reinterpret_cast<t_object*>(0x1);
    object_method(sub, gensym("getdspchain"), &out);
    EXPECT_EQ(out, &chain->ob);
    t_jpatcher* other = newPatcher();
    // The expected answer is null, so the variable starts as something else; otherwise a message
    // that wrote nothing would pass.
    out = reinterpret_cast<t_object*>(0x1);
    object_method(other, gensym("getdspchain"), &out);
    EXPECT_EQ(out, nullptr) << "none is written as none";
    object_free(other);

    // a top-level patcher made while a poly~ instance is built reports none
    t_jpatcher* lone = newPatcher();
    // This patcher sits in no box, so the link set here is its one connection to p and to the
    // chain.
    lone->p_creationpatcher = &p->p_ob;
    EXPECT_EQ(jpatcher_getdspchain(lone), &chain->ob) << "through its creation parent";
    // The binding on this symbol marks that a poly~ is being built. It is global, so it is cleared
    // again before anything else asks for a chain.
    gensym("__poly~__")->s_thing = &chain->ob;
    EXPECT_EQ(jpatcher_getdspchain(lone), nullptr);
    gensym("__poly~__")->s_thing = nullptr;
    object_free(lone);

    // The patcher goes before the chain, because letting go sends a message to the chain. A new
    // patcher takes its place at once so that TearDown has a valid one to free.
    object_free(p);
    p = newPatcher();
    EXPECT_EQ(chain->refs, 0) << "a freed patcher lets go of its chain";
    object_free(chain);
}

TEST_F(Services, TheMixerOwnerIsMadeOnceHoweverOftenAsked)
{
    // An object of the chain class is enough to act as the engine bound to the symbol.
    t_object* engine = static_cast<t_object*>(object_new(gensym("nobox"), gensym("svc_chain")));
    gensym("##mixerengineinstance##")->s_thing = engine;
    s_owners = 0;
    // Three requests before the queue runs must leave one owner. The later request, made when the
    // owner exists, must add none.
    for (int i = 0; i < 3; ++i)
        object_method(p, gensym("makemixerpatcherowner"));
    EXPECT_EQ(s_owners, 0) << "the request waits for the main thread's queue";
    sched_dequeue();
    EXPECT_EQ(s_owners, 1);
    object_method(p, gensym("makemixerpatcherowner"));
    sched_dequeue();
    EXPECT_EQ(s_owners, 1) << "the outermost patcher has its owner";
    // Unbound before the engine is freed, so the global symbol never points to a dead object.
    gensym("##mixerengineinstance##")->s_thing = nullptr;
    object_free(engine);
}

// The services under their own names, called as a plug-in calls them.
TEST_F(Services, ServicesByNameAnswerAsTheirMessages)
{
    auto* chain = static_cast<Chain*>(object_new(gensym("nobox"), gensym("svc_chain")));
    // Packs a small integer into the pointer-sized argument that these calls take.
    auto word = [](t_ptr_int n) { return reinterpret_cast<void*>(n); };
    EXPECT_EQ(jpatcher_signal_getcpuusage(p, word(2), word(3)), nullptr) << "no chain";
    jpatcher_setdspchain(p, &chain->ob);
    EXPECT_EQ(jpatcher_signal_getcpuusage(p, word(2), word(3)), word(5));
    EXPECT_EQ(jpatcher_signal_getcpuusage(nullptr, word(2), word(3)), nullptr);
    // The chain is freed at the end of this test while p lives on until TearDown, so p has to drop
    // it here.
    jpatcher_setdspchain(p, nullptr);

    EXPECT_EQ(jpatcher_gethub(p, 0), object_method(p, gensym("gethub"), word(0)));
    ptest::newBox(p, "ptest_ui", {10, 10, 40, 20});
    // These four calls have no result to compare; they show that the functions return, with a null
    // patcher or preview too.
    jpatcher_dumpboxes(p);
    jpatcher_dumpboxes(nullptr);
    jpatcher_notifypreview(p, nullptr);
    jpatcher_notifypreview(nullptr, nullptr);

    // the mixer owner, made at once by the step the request queues
    t_object* engine = static_cast<t_object*>(object_new(gensym("nobox"), gensym("svc_chain")));
    gensym("##mixerengineinstance##")->s_thing = engine;
    s_owners = 0;
    // Called directly, without the queue, the step must itself notice an existing owner: the
    // second call adds none, nor does the null patcher, and the count stays 1.
    jpatcher_domakemixerpatcherowner(p);
    jpatcher_domakemixerpatcherowner(p);
    jpatcher_domakemixerpatcherowner(nullptr);
    EXPECT_EQ(s_owners, 1);
    gensym("##mixerengineinstance##")->s_thing = nullptr;
    object_free(engine);
    object_free(chain);
}

TEST_F(Services, APrototypeFileHoldsTheBoxAndNoPreviewWithoutAnImage)
{
    // mkdtemp writes the final name into this buffer, so it has to be a writable array.
    char tmpl[] = "/tmp/proto-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    short folder = 0;
    char name[MAX_FILENAME_CHARS];
    // The writer takes a folder number, not a path, so the path is converted first.
    ASSERT_EQ(path_frompathname(tmpl, &folder, name), 0);
    t_jbox* b = newBox(p, "ptest_ui", {10, 10, 40, 20});
    ASSERT_EQ(jpatcher_writeprototype(p, b, nullptr, "mine", folder), 0);
    std::ifstream in(std::string(tmpl) + "/mine.qorproto");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"boxes\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("ptest_ui"), std::string::npos);
    EXPECT_EQ(text.str().find("preview_image"), std::string::npos);

    // written over a longer prototype it leaves exactly its text; one that
    // cannot be written leaves the old file and says why
    const std::string file = std::string(tmpl) + "/mine.qorproto";
    // Far longer than the prototype, so an overwrite that failed to shorten the file would leave #
    // characters behind and break the comparison with the first text.
    const std::string old(100000, '#');
    // The temporary stream closes at the end of the statement, so the old text is in the file
    // before the next call.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
    ASSERT_EQ(jpatcher_writeprototype(p, b, nullptr, "mine", folder), 0);
    std::ifstream again(file, std::ios::binary);
    std::stringstream retext;
    retext << again.rdbuf();
    EXPECT_EQ(retext.str(), text.str());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
    // Kept outside the block because the check after it needs the answer. If the folder still
    // accepts writes, the failing call is not tried at all.
    bool refused = false;
    {
        qortest::ReadOnlyFolder lock(tmpl);
        refused = lock.refuses();
        if (refused) {
            qortest::ConsoleCapture capture;
            EXPECT_NE(jpatcher_writeprototype(p, b, nullptr, "mine", folder), 0);
            EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "mine.qorproto: could not write the prototype: " + lock.cause()),
                      1u)
                << ::testing::PrintToString(capture.texts());
        }
    }
    std::ifstream kept(file, std::ios::binary);
    std::stringstream keptText;
    keptText << kept.rdbuf();
    if (refused) {
        EXPECT_EQ(keptText.str(), old) << "the old file stays when the folder refuses";
    }
    std::system((std::string("rm -rf ") + tmpl).c_str());
}

// "gethub": the parameter collection of the patcher, made only when asked
// to and then the same one every time.
TEST_F(Services, TheParameterCollectionIsMadeOnlyWhenAskedTo)
{
    // The argument says whether a missing collection may be made: 0 just looks, 1 creates it if
    // needed.
    EXPECT_EQ(object_method(p, gensym("gethub"), (void*)0), nullptr) << "none yet, none made";
    auto* hub = static_cast<t_object*>(object_method(p, gensym("gethub"), (void*)1));
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(object_classname(hub), gensym("param_hub"));
    EXPECT_EQ(object_method(p, gensym("gethub"), (void*)0), hub);
    EXPECT_EQ(object_method(p, gensym("gethub"), (void*)1), hub) << "not a second one";
}

// The list tests that lookups hand to linklist_findfirst: by patcher name and
// by class name, with the exact function type of a list test.
TEST_F(Services, ListTestsFindPatchersByNameAndObjectsByClass)
{
    // Assigning to this type makes the compiler reject a function whose signature does not fit a
    // list test.
    const t_cmpfn byName = jpatcher_findnamedpatcher;
    const t_cmpfn byClass = jpatcher_findnamedextern;
    t_jpatcher* a = newPatcher();
    t_jpatcher* b = newPatcher();
    t_symbol* const oldName = b->p_name;
    b->p_name = gensym("mixer");
    t_jbox* box = newBox(a, "ptest_ui", {0, 0, 20, 20});
    t_linklist* list = linklist_new();
    // The list merely refers to its items; freeing it must not free the patchers and the box,
    // which are released through their own owners below.
    linklist_flags(list, OBJ_FLAG_REF);
    // The order matters for the class test: both patchers match "jpatcher", and a is expected
    // because it comes first.
    for (void* o : {static_cast<void*>(a), static_cast<void*>(box), static_cast<void*>(b)})
        linklist_append(list, o);
    struct Case {
        t_cmpfn test;
        const char* name;
        void* want;
    } const cases[] = {
        {byName, "mixer", b},
        {byName, "nothing", nullptr},
        {byName, "ptest_ui", nullptr},      // a box is not a patcher, whatever its class
        {byClass, "ptest_ui", box},
        {byClass, "jpatcher", a},           // the first in the list
        {byClass, "mixer", nullptr},
    };
    for (const Case& k : cases) {
        // Reset for each case, so a lookup without a match reads as null and not as the previous
        // hit.
        void* found = nullptr;
        linklist_findfirst(list, &found, k.test, gensym(k.name));
        EXPECT_EQ(found, k.want) << k.name;
    }
    EXPECT_EQ(jpatcher_findnamedpatcher(nullptr, gensym("mixer")), 0);
    EXPECT_EQ(jpatcher_findnamedextern(b, nullptr), 0);
    object_free(list);
    // The name was written straight into the field, so the original symbol is put back before the
    // patcher is freed.
    b->p_name = oldName;
    object_free(b);
    object_free(a);
}

}  // namespace
