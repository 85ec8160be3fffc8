// Commands addressed to a patcher view: the owner is asked first, the view's
// own six commands second, anything else answers 0; the find messages of a
// locked view answer without searching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/prelude.h"
#include "qor/qor_class.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

// An owner that implements "undo" (answering 7) and answers "updatecommand"
// for "undo" only, recording the view it was called for.
struct CommandOwner {
    t_object header;
    t_object* activeview;
};
std::vector<std::string>& ownerLog()
{
    static std::vector<std::string> v;
    return v;
}
t_atom_long owner_updatecommand(CommandOwner* x, t_symbol* s, t_atom_long* handled)
{
    if (s != gensym("undo"))
        return 0;
    *handled = 1;
    ownerLog().push_back(x->activeview ? "update with view" : "update without view");
    return 1;
}
t_errorcode owner_undo(CommandOwner* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    ownerLog().push_back(x->activeview ? "undo with view" : "undo without view");
    atom_setlong(rv, 7);
    return QOR_ERR_NONE;
}
t_class* ownerClass()
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("viewcommandowner", nullptr, nullptr, sizeof(CommandOwner), nullptr, A_CANT, 0);
        class_addmethod(c, qor::as_method(owner_updatecommand), "updatecommand", A_CANT, 0);
        class_addmethod(c, qor::as_method(owner_undo), "undo", A_GIMMEBACK, 0);
        class_addattr(c, attr_offset_new("activeview", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(CommandOwner, activeview)));
        class_register(gensym("nobox"), c);
    }
    return c;
}

class ViewCommands : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        v = newView(p, 200, 100);
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    t_atom_long update(const char* name)
    {
        t_atom_long handled = 0;
        return reinterpret_cast<t_atom_long>(object_method(v, gensym("updatecommand"), gensym(name), &handled));
    }
    // The class's own commands answer through a result atom; every other
    // command name reaches the typed "anything", sent as a patch sends it.
    t_atom_long run(const char* name)
    {
        t_messlist* m = class_mess(object_class(v), gensym(name));
        if (m && m->m_type[0] == A_GIMMEBACK) {
            t_atom rv;
            atom_setlong(&rv, -1);
            object_method_typed(v, gensym(name), 0, nullptr, &rv);
            return atom_getlong(&rv);
        }
        return reinterpret_cast<t_atom_long>(typedmess(v, gensym(name), 0, nullptr));
    }
    t_jpatcher* p = nullptr;
    t_object* v = nullptr;
};

TEST_F(ViewCommands, TheViewsOwnCommandsNeedAFocusedBox)
{
    ASSERT_NE(v, nullptr);
    for (const char* name : {"copy", "cut", "paste", "clr", "dup", "copycompressed", "undo", "selectall"})
        EXPECT_EQ(update(name), 0) << name;
    for (const char* name : {"copy", "undo", "nosuchcommand"})
        EXPECT_EQ(run(name), 0) << name;
}

TEST_F(ViewCommands, TheOwnerIsAskedFirstWithTheViewActive)
{
    auto* owner = static_cast<CommandOwner*>(object_alloc(ownerClass()));
    auto* pv = reinterpret_cast<t_patcherview*>(v);
    t_object* before = pv->owner;
    pv->owner = &owner->header;
    ownerLog().clear();
    EXPECT_NE(update("undo"), 0);
    EXPECT_EQ(update("copy"), 0);   // the owner did not handle it: the view's own enabler answers
    EXPECT_EQ(run("undo"), 7);
    EXPECT_EQ(owner->activeview, nullptr);   // set only for the call
    EXPECT_EQ(ownerLog(), (std::vector<std::string>{"update with view", "undo with view"}));
    pv->owner = before;
    object_free(owner);
}

TEST_F(ViewCommands, FindInALockedViewSearchesNothing)
{
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(v, gensym("find_enableselectall"))), 1);
    char* text = reinterpret_cast<char*>(0x1);
    object_method(v, gensym("getfindtext"), &text);
    EXPECT_EQ(text, reinterpret_cast<char*>(0x1));   // no find bar: the out pointer is left alone
    for (const char* s : {"findnextclicked", "findprevclicked", "findselectallclicked"})
        object_method(v, gensym(s));
}

}  // namespace
