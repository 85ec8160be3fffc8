// Undo stacks: order of execution, serial numbers through undo and redo, the
// redo stack emptied by a new step, and the dictionary form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jundo.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// A target that keeps the messages it receives; its "push" records an inverse
// when asked, the way the controller does.
struct Target {
    // Stays the first member, since the tests pass &target->ob wherever a plain object is wanted
    // and object_alloc's result is cast straight to Target.
    t_object ob;
    std::vector<std::string>* log;
    // Null means a message is only logged. The serial number test sets it so that each run also
    // records an inverse.
    t_jundo* undo;
};

// Made by the first SetUp and reused by later tests, so the class is registered once per process.
t_class* s_target = nullptr;

void target_note(Target* x, t_symbol* s, long argc, t_atom* argv)
{
    std::string line = s->s_name;
    for (long i = 0; i < argc; ++i)
        line += " " + std::to_string(atom_getlong(argv + i));
    x->log->push_back(line);
    // each run records its inverse as a step of its own, as an edit would
    if (x->undo) {
        t_jundo_commandgroup* g = jundo_commandgroup_new("again");
        // The inverse is the same message with the same arguments, so undo and redo can alternate
        // for ever and only order, numbers and names are under test.
        t_jundo_command* c = jundo_command_new(nullptr, s, argc, argv);
        jundo_commandgroup_push(g, &c->c_ob);
        // The stack is asked which context is running, so an inverse recorded during an undo lands
        // on the redo stack and one recorded during a redo lands back on the undo stack. A fixed 0
        // would leave redo empty.
        jundo_pushcommand(x->undo, static_cast<long>(jundo_getcurrentcontext(x->undo)), g);
    }
}

class Undo : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_target) {
            s_target = class_new("jundo_test_target", nullptr, nullptr, sizeof(Target), nullptr, 0, 0);
            class_addmethod(s_target, as_method(target_note), "note", A_GIMME, 0);
            class_register(gensym("nobox"), s_target);
        }
        target = static_cast<Target*>(object_alloc(s_target));
        target->log = &log;
        target->undo = nullptr;
        // Commands here are made with a null object, and their notes reach this target because the
        // stacks were made for it.
        u = jundo_new(&target->ob);
    }
    void TearDown() override
    {
        object_free(u);
        object_free(target);
    }

    // Builds a group with one "note" command for each value, pushed in the order given. The caller
    // owns the group until jundo_pushcommand accepts it.
    t_jundo_commandgroup* step(const char* name, std::initializer_list<long> values)
    {
        t_jundo_commandgroup* g = jundo_commandgroup_new(name);
        for (long v : values) {
            t_atom a;
            atom_setlong(&a, v);
            jundo_commandgroup_push(g, &jundo_command_new(nullptr, gensym("note"), 1, &a)->c_ob);
        }
        return g;
    }

    std::vector<std::string> log;
    Target* target = nullptr;
    t_jundo* u = nullptr;
};

TEST_F(Undo, StepsRunNewestFirstAndQueuesInTheirOrder)
{
    jundo_pushcommand(u, 0, step("one", {1, 2, 3}));
    ASSERT_EQ(jundo_undo(u), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"note 3", "note 2", "note 1"}));
    log.clear();
    t_jundo_commandgroup* queue = jundo_commandgroup_new(nullptr);
    for (long v : {1, 2}) {
        t_atom a;
        atom_setlong(&a, v);
        jundo_commandgroup_append(queue, &jundo_command_new(nullptr, gensym("note"), 1, &a)->c_ob);
    }
    jundo_commandgroup_execute(queue, &target->ob);
    EXPECT_EQ(log, (std::vector<std::string>{"note 1", "note 2"}));
    object_free(queue);
    // No inverse was recorded because target->undo is null, so the one step is used up and a
    // further undo returns something other than 0.
    EXPECT_EQ(jundo_undo(u) == 0 ? 1 : 0, 0) << "empty stack";
}

TEST_F(Undo, AStepKeepsItsNumberAndANewEditEmptiesRedo)
{
    target->undo = u;
    jundo_pushcommand(u, 0, step("a", {1}));
    jundo_pushcommand(u, 0, step("b", {2}));
    const t_atom_long b = jundo_topserialnumber(u, 0);
    EXPECT_EQ(b, 2);
    // Step a has number 1 and b has 2. Undoing b leaves 1 on top of context 0 and puts 2 on top of
    // context 1, and redo reverses that. The top name stays "b", not the "again" given to the
    // inverse group.
    for (int round = 0; round < 3; ++round) {
        jundo_undo(u);
        EXPECT_EQ(jundo_topserialnumber(u, 0), 1);
        EXPECT_EQ(jundo_topserialnumber(u, 1), b);
        EXPECT_EQ(std::string(jundo_topname(u, 1)), "b");
        jundo_redo(u);
        EXPECT_EQ(jundo_topserialnumber(u, 0), b);
        EXPECT_EQ(jundo_canredo(u), 0);
    }
    jundo_undo(u);
    ASSERT_EQ(jundo_canredo(u), 1);
    jundo_pushcommand(u, 0, step("c", {3}));
    EXPECT_EQ(jundo_canredo(u), 0);
    // The rounds above used up no numbers, so c follows b with 3 even though b is gone.
    EXPECT_EQ(jundo_topserialnumber(u, 0), 3);
    // Context 2 is refused with -1 and the group stays with the caller, which has to free it.
    t_jundo_commandgroup* refused = step("x", {});
    EXPECT_EQ(jundo_pushcommand(u, 2, refused), -1);
    object_free(refused);
}

TEST_F(Undo, DictionaryFormOfTheStacks)
{
    t_dictionary* d = dictionary_new();
    jundo_appendtodictionary(u, d);
    t_dictionary* copy = dictionary_new();
    jundo_pushcommand(u, 0, step("one", {7}));
    jundo_appendtodictionary(u, copy);
    // Drops whitespace so the searches below don't depend on the writer's layout. The searched
    // strings hold no spaces themselves.
    const auto text = [](t_dictionary* x) {
        t_jsonwriter* w = jsonwriter_new();
        jsonwriter_writedictionary(w, x);
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        std::string s = h && *h ? *h : "";
        object_free(w);
        std::string flat;
        for (char ch : s)
            if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r')
                flat += ch;
        return flat;
    };
    EXPECT_NE(text(d).find(R"("undostack":{"commandgroup":{"name":"undostack"},"commands":[]})"), std::string::npos)
        << text(d);
    EXPECT_NE(text(copy).find(R"({"command":{"name":"","message":"note","argv":[7]}})"), std::string::npos)
        << text(copy);
    object_free(d);
    object_free(copy);
}

}  // namespace
