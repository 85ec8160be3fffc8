// The public and typed messages of the patcher and its view, sent the way a
// patch sends them (typed dispatch, as "thispatcher" does, and through the
// patcher's "view" forwarding): every one is understood and none reports bad
// or missing arguments; ending the text editing from a patch ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

struct Arg {
    enum Kind { Long, Sym } kind;
    long n;
    const char* s;
};
Arg L(long n) { return {Arg::Long, n, nullptr}; }
Arg S(const char* s) { return {Arg::Sym, 0, s}; }

std::vector<t_atom> atomsOf(const std::vector<Arg>& args)
{
    std::vector<t_atom> out(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].kind == Arg::Long)
            atom_setlong(&out[i], args[i].n);
        else
            atom_setsym(&out[i], gensym(args[i].s));
    }
    return out;
}

std::string caseName(const char* to, const char* selector, const std::vector<Arg>& args)
{
    std::string out = std::string(to) + " " + selector;
    for (const Arg& a : args)
        out += " " + (a.kind == Arg::Long ? std::to_string(a.n) : std::string(a.s));
    return out;
}

class TypedMessages : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        ASSERT_TRUE(newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"p inner\" @patching_rect 10 10 60 20 "
                                                "@varname first"));
        v = newView(p, 300, 200);
    }
    void TearDown() override
    {
        object_free(v);
        object_free(p);
        runMainQueue();
    }
    BoxComponent* editing() const { return patcherview_get_component(v)->getCurrentEditBox(); }
    t_jpatcher* p = nullptr;
    t_object* v = nullptr;
};

// Each public message of the patcher and each typed message of the view, with
// the arguments a patch gives it.
TEST_F(TypedMessages, NoneReportsBadOrMissingArguments)
{
    struct MessageCase {
        const char* to;   // "patcher", "view", or "view via patcher" (the "view" forwarding)
        const char* selector;
        std::vector<Arg> args;
    };
    const MessageCase cases[] = {
        {"patcher", "front", {}},
        {"patcher", "frontnocheck", {}},
        {"patcher", "select", {}},
        {"patcher", "selectbox", {S("first")}},
        {"patcher", "grabfocus", {S("first")}},
        {"patcher", "grabfocus", {}},
        {"patcher", "noclick", {}},
        {"patcher", "dumpboxes", {}},
        {"patcher", "window", {S("flags"), S("grow")}},
        {"patcher", "topmost", {L(0)}},
        {"patcher", "fullscreen", {L(0)}},
        {"patcher", "view", {S("endeditbox")}},
        {"view", "begineditbox", {S("first")}},
        {"view", "seteditboxcaretposition", {L(1)}},
        {"view", "seteditboxhighlightedregion", {L(0), L(-1)}},
        {"view", "endeditbox", {}},
        {"view", "command", {}},
        {"view", "nosuchcommand", {}},
        {"view via patcher", "begineditbox", {S("first")}},
        {"view via patcher", "endeditbox", {}},
    };
    qortest::ConsoleCapture console;
    for (const MessageCase& c : cases) {
        console.clear();
        std::vector<t_atom> av = atomsOf(c.args);
        const std::string name = caseName(c.to, c.selector, c.args);
        if (std::string(c.to) == "view via patcher") {
            av.insert(av.begin(), t_atom {});
            atom_setsym(&av[0], gensym(c.selector));
            typedmess(&p->p_ob, gensym("view"), static_cast<short>(av.size()), av.data());
        } else {
            t_object* to = std::string(c.to) == "view" ? v : &p->p_ob;
            typedmess(to, gensym(c.selector), static_cast<short>(av.size()), av.data());
        }
        runMainQueue();
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "arguments for message"), 0u) << name;
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "doesn't understand"), 0u) << name;
    }
}

// A patch ends the typing it began, sent to the view or through the patcher's
// "view" forwarding.
TEST_F(TypedMessages, APatchEndsTheTextEditingItBegan)
{
    for (bool forwarded : {false, true}) {
        t_atom box[2];
        atom_setsym(box, gensym("begineditbox"));
        atom_setsym(box + 1, gensym("first"));
        t_atom end;
        atom_setsym(&end, gensym("endeditbox"));
        if (forwarded) {
            typedmess(&p->p_ob, gensym("view"), 2, box);
            ASSERT_NE(editing(), nullptr) << "forwarded: the typing began";
            typedmess(&p->p_ob, gensym("view"), 1, &end);
        } else {
            typedmess(v, gensym("begineditbox"), 1, box + 1);
            ASSERT_NE(editing(), nullptr) << "the typing began";
            typedmess(v, gensym("endeditbox"), 0, nullptr);
        }
        EXPECT_EQ(editing(), nullptr) << (forwarded ? "forwarded" : "sent to the view");
    }
}

}  // namespace
