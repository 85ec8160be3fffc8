// The load-time bang queue: patchers get "loadbang" in the order their
// building ended; a patcher freed while it waits (or while the queue is being
// sent) never gets it; patchers queued while the queue is sent wait for the
// next send, and emptying the queue meanwhile is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internals/loadbang.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

struct Bang {
    t_object ob;
    t_atom_long tag;
};

t_class* s_bang = nullptr;
std::vector<t_atom_long> s_fired;
t_object* s_victim = nullptr;      // freed by the loadbang of tag 1
t_object* s_latecomer = nullptr;   // made by the loadbang of tag 3

t_object* patcher_with(t_atom_long tag);

void* bang_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Bang*>(object_alloc(s_bang));
    x->tag = argc > 0 ? atom_getlong(argv) : 0;
    return x;
}

void bang_loadbang(Bang* x)
{
    s_fired.push_back(x->tag);
    if (x->tag == 1 && s_victim) {
        object_free(s_victim);
        s_victim = nullptr;
    }
    if (x->tag == 3 && !s_latecomer) {
        s_latecomer = patcher_with(4);
        loadbang_clearqueue();   // refused while sending
    }
}

t_object* patcher_with(t_atom_long tag)
{
    const std::string json = "{\"patcher\":{\"boxes\":[{\"box\":{\"qorclass\":\"newobj\",\"text\":\"lq_bang " +
                             std::to_string(tag) + "\",\"patching_rect\":[1.0,1.0,50.0,20.0]}}]}}";
    t_dictionary* d = dictionary_fromjson(json.c_str());
    t_atom a;
    atom_setobj(&a, d);
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    return p;
}

class LoadbangQueue : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_bang) {
            t_class* c = class_new("lq_bang", as_method(bang_new), nullptr, sizeof(Bang), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(bang_loadbang), "loadbang", A_CANT, 0);
            class_register(gensym("box"), c);
            s_bang = c;
        }
        loadbang_clearqueue();
        s_fired.clear();
        s_victim = s_latecomer = nullptr;
    }
    void TearDown() override
    {
        for (t_object* p : keep)
            object_free(p);
        if (s_victim)
            object_free(s_victim);
        if (s_latecomer)
            object_free(s_latecomer);
        loadbang_clearqueue();
    }
    std::vector<t_object*> keep;
};

TEST_F(LoadbangQueue, PatchersGetLoadbangInTheOrderTheirBuildingEnded)
{
    keep = {patcher_with(1), patcher_with(2), patcher_with(3)};
    s_latecomer = keep.back();   // no latecomer in this test
    loadbang_dequeue();
    EXPECT_EQ(s_fired, (std::vector<t_atom_long>{1, 2, 3}));
    loadbang_dequeue();   // the queue was taken: nothing twice
    EXPECT_EQ(s_fired.size(), 3u);
    keep.pop_back();
}

TEST_F(LoadbangQueue, FreedPatchersNeverGetLoadbang)
{
    t_object* gone = patcher_with(7);
    keep = {patcher_with(8)};
    object_free(gone);
    loadbang_dequeue();
    EXPECT_EQ(s_fired, (std::vector<t_atom_long>{8}));
}

TEST_F(LoadbangQueue, APatcherFreedWhileTheQueueIsSentIsSkipped)
{
    keep = {patcher_with(1)};
    s_victim = patcher_with(5);
    keep.push_back(patcher_with(6));
    loadbang_dequeue();
    EXPECT_EQ(s_fired, (std::vector<t_atom_long>{1, 6}));
    EXPECT_EQ(s_victim, nullptr);
}

TEST_F(LoadbangQueue, PatchersQueuedWhileSendingWaitForTheNextSend)
{
    keep = {patcher_with(3)};
    loadbang_dequeue();
    EXPECT_EQ(s_fired, (std::vector<t_atom_long>{3}));
    ASSERT_TRUE(s_latecomer);
    loadbang_dequeue();
    EXPECT_EQ(s_fired, (std::vector<t_atom_long>{3, 4}));
}

TEST_F(LoadbangQueue, EmptiedQueueSendsNothing)
{
    keep = {patcher_with(9)};
    loadbang_clearqueue();
    loadbang_dequeue();
    EXPECT_TRUE(s_fired.empty());
}

}  // namespace
