// The controller's edits of declared dependencies by position: removing and
// setting the declaration at an index are one undo step each; undo puts the
// old declaration back at its index, redo repeats the edit; bad indexes and
// renames onto another declaration change nothing and add no step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/dependencies.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

constexpr t_fourcc kText = 0x54455854;   // 'TEXT'
constexpr t_fourcc kFold = 0x666f6c64;   // 'fold'

// The declarations as "name/TYPE" texts, in order.
std::vector<std::string> declarations(t_jpatcher* p)
{
    // The type is written as a decimal number, so the first declaration reads "a.txt/1413830740"
    // (0x54455854). decl() builds its text the same way, and the two must stay in step for the
    // comparisons to hold.
    std::vector<std::string> out;
    for (long i = 0; i < jpatcher_getnumdependencies(p); ++i) {
        // Preset so that a lookup that fills in nothing shows up as "?/0" instead of reading unset
        // values.
        t_symbol* name = nullptr;
        t_fourcc type = 0;
        jpatcher_getdependencyat(p, i, &name, &type);
        out.push_back(std::string(name ? name->s_name : "?") + "/" + std::to_string(type));
    }
    return out;
}

std::string decl(const char* name, t_fourcc type)
{
    return std::string(name) + "/" + std::to_string(type);
}

class ControllerDependencies : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        ASSERT_TRUE(p);
        c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
        ASSERT_TRUE(c);
        // The declarations are added on the patcher itself, not through the controller, and the
        // tests rely on this leaving nothing to undo. Only the first entry needs to be spelled as
        // a pair: it fixes the list's element type, and the others convert to it.
        for (auto [name, type] : {std::pair{"a.txt", kText}, {"media", kFold}, {"c.txt", kText}})
            ASSERT_EQ(jpatcher_adddependency(p, gensym(name), type), 0);
        // The starting state that every undo is measured against: a.txt, media, c.txt.
        before = declarations(p);
    }
    void TearDown() override { object_free(p); }
    t_jpatcher* p = nullptr;
    t_jpatchercontroller* c = nullptr;
    std::vector<std::string> before;
};

TEST_F(ControllerDependencies, RemovalAtEachIndexUndoesIntoItsPlaceAndRedoes)
{
    // Each pass must end with the list back at its starting state, since the next one removes from
    // it again. Index 1 shows why the position matters: removal leaves a.txt, c.txt, and an undo
    // that merely appended would give a.txt, c.txt, media and fail the comparison.
    for (long index = 0; index < 3; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        ASSERT_EQ(jpatchercontroller_removedependencyat(c, index), 0);
        std::vector<std::string> removed = before;
        removed.erase(removed.begin() + index);
        EXPECT_EQ(declarations(p), removed);
        EXPECT_TRUE(jpatchercontroller_canundo(c));
        EXPECT_STREQ(jpatchercontroller_topundoname(c), "removedependency");

        jpatchercontroller_undo(c);
        EXPECT_EQ(declarations(p), before) << "the declaration comes back at its own index";
        ASSERT_TRUE(jpatchercontroller_canredo(c));
        jpatchercontroller_redo(c);
        EXPECT_EQ(declarations(p), removed);
        jpatchercontroller_undo(c);
        EXPECT_EQ(declarations(p), before);
    }
}

TEST_F(ControllerDependencies, SettingAtAnIndexUndoesToTheOldNameAndType)
{
    // The first edit changes only the name at index 1, the second both name and type. Undo
    // therefore walks that slot from notes.txt back to samples and then to media, and two redos
    // lead forward to notes.txt again.
    ASSERT_EQ(jpatchercontroller_setdependencyat(c, 1, gensym("samples"), kFold), 0);
    EXPECT_EQ(declarations(p), (std::vector<std::string>{decl("a.txt", kText), decl("samples", kFold),
                                                         decl("c.txt", kText)}));
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "setdependency");
    ASSERT_EQ(jpatchercontroller_setdependencyat(c, 1, gensym("notes.txt"), kText), 0);

    jpatchercontroller_undo(c);
    EXPECT_EQ(declarations(p)[1], decl("samples", kFold));
    jpatchercontroller_undo(c);
    EXPECT_EQ(declarations(p), before);
    jpatchercontroller_redo(c);
    jpatchercontroller_redo(c);
    EXPECT_EQ(declarations(p)[1], decl("notes.txt", kText));
}

TEST_F(ControllerDependencies, RefusedEditsChangeNothingAndAddNoStep)
{
    struct Case { const char* what; long index; const char* name; t_fourcc type; };
    // With three declarations, 3 is the first index out of range. The name "c.txt" is already
    // taken at index 2, so giving it to index 0 would declare it twice.
    for (const Case& k : std::initializer_list<Case>{
             {"index past the end", 3, "x.txt", kText},
             {"negative index", -1, "x.txt", kText},
             {"rename onto another declaration", 0, "c.txt", kText},
             {"empty name", 0, "", kText},
         }) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(jpatchercontroller_setdependencyat(c, k.index, gensym(k.name), k.type), -1);
        EXPECT_EQ(declarations(p), before);
        EXPECT_FALSE(jpatchercontroller_canundo(c));
    }
    EXPECT_EQ(jpatchercontroller_removedependencyat(c, 3), -1);
    EXPECT_EQ(jpatchercontroller_removedependencyat(c, -1), -1);
    EXPECT_EQ(jpatchercontroller_setdependencyat(nullptr, 0, gensym("x"), 0), -1);
    // Writing the same name and type over index 0 counts as success, 0 rather than -1, yet it
    // records nothing.
    EXPECT_EQ(jpatchercontroller_setdependencyat(c, 0, gensym("a.txt"), kText), 0) << "unchanged: no step";
    EXPECT_FALSE(jpatchercontroller_canundo(c));
    EXPECT_EQ(declarations(p), before);
}

// The typed messages take the same values as atoms: an index for the removal; an index, a name and
// a type for the setting.
TEST_F(ControllerDependencies, MessagesReachTheSameEdits)
{
    t_atom av[3];
    atom_setlong(av, 0);
    object_method_typed(c, gensym("removedependencyat"), 1, av, nullptr);
    EXPECT_EQ(declarations(p).front(), decl("media", kFold));
    // Index 0 now means "media", because a.txt has just been removed. The first undo below turns
    // "loops" back into "media", and the second puts a.txt in front of it again.
    atom_setlong(av, 0);
    atom_setsym(av + 1, gensym("loops"));
    atom_setlong(av + 2, kFold);
    object_method_typed(c, gensym("setdependencyat"), 3, av, nullptr);
    EXPECT_EQ(declarations(p).front(), decl("loops", kFold));
    jpatchercontroller_undo(c);
    jpatchercontroller_undo(c);
    EXPECT_EQ(declarations(p), before);
}

}  // namespace
