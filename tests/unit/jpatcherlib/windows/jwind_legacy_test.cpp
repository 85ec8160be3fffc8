// The legacy "window" messages with no display: words and a rectangle queued
// until "exec", the size limits applied at once, the answers to queries and
// the window lines written back for an old-format patcher.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"
#include "window_owner_double.h"
#include "method_cast.h"

using namespace windowtest;

namespace {

// Sends one legacy sub-message: "window" with the words and numbers given.
void window(t_object* w, std::initializer_list<t_atom> atoms)
{
    std::vector<t_atom> av(atoms);
    object_method(w, gensym("window"), gensym("window"), reinterpret_cast<void*>(static_cast<t_ptr_int>(av.size())),
                  av.data());
}

t_atom s(const char* text)
{
    t_atom a;
    atom_setsym(&a, gensym(text));
    return a;
}

t_atom n(long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

// The answers that reach the forwarding object's outlet, as text.
struct Answers {
    t_object header;
};
std::vector<std::string> s_answers;

void answers_window(Answers*, t_symbol*, long ac, t_atom* av)
{
    std::string line = "window";
    for (long i = 0; i < ac; ++i)
        line += " " + (atom_gettype(av + i) == A_SYM ? std::string(atom_getsym(av + i)->s_name)
                                                     : std::to_string(atom_getlong(av + i)));
    s_answers.push_back(line);
}

class LegacyWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startToolkit();
        jwind_allowwithoutdisplay(1);
        jwind_initclass();
        t_class* c = class_new("testwindowanswers", as_method(+[]() -> void* {
                                   return object_alloc(class_findbyname(gensym("nobox"), gensym("testwindowanswers")));
                               }),
                               nullptr, sizeof(Answers), nullptr, 0, 0);
        class_addmethod(c, as_method(answers_window), "window", A_GIMME, 0);
        class_register(gensym("nobox"), c);
    }
    // later tests of this program draw their windows' views headless again
    static void TearDownTestSuite() { jwind_allowwithoutdisplay(0); }
    void SetUp() override
    {
        owner = openWindow("legacy");
        w = reinterpret_cast<t_jwind*>(owner->wind);
        s_answers.clear();
    }
    void TearDown() override
    {
        gensym("g_thispatcher_out")->s_thing = saved;
        jwind_close(w);
    }
    // Puts an outlet joined to a receiver of the answers in the forwarding
    // object's slot (the symbol holds the slot's address, as thispatcher binds it).
    void listen()
    {
        saved = gensym("g_thispatcher_out")->s_thing;
        sender = static_cast<t_object*>(object_new(gensym("nobox"), gensym("testwindowanswers")));
        receiver = static_cast<t_object*>(object_new(gensym("nobox"), gensym("testwindowanswers")));
        void* out = outlet_new(sender, nullptr);
        ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), receiver), 0);
        slot = out;
        gensym("g_thispatcher_out")->s_thing = &slot;
    }
    void* slot = nullptr;
    void* saved = nullptr;
    Owner* owner = nullptr;
    t_jwind* w = nullptr;
    t_object* sender = nullptr;
    t_object* receiver = nullptr;
};

TEST_F(LegacyWindow, WordsWaitForExec)
{
    window(&w->header, {s("zoom")});
    window(&w->header, {s("zoom"), n(1)});
    ASSERT_EQ(w->npendingflags, 2);
    EXPECT_STREQ(w->pendingflags[0]->s_name, "restore");
    EXPECT_STREQ(w->pendingflags[1]->s_name, "maximize");

    window(&w->header, {s("flags"), s("nogrow"), s("notitle"), s("float"), n(3), s("nozoom")});
    EXPECT_EQ(w->npendingflags, 5);   // the list stops at the number
    EXPECT_EQ(object_attr_getlong(w, gensym("hastitlebar")), 1);   // nothing applied yet
    window(&w->header, {s("exec")});
    EXPECT_EQ(w->npendingflags, 0);
    EXPECT_EQ(object_attr_getlong(w, gensym("hastitlebar")), 0);
    EXPECT_EQ(object_attr_getlong(w, gensym("floating")), 1);
    EXPECT_EQ(owner->hashorizscroll, 0);
    EXPECT_EQ(owner->hasvertscroll, 0);
    EXPECT_EQ(w->window->batching, 0);
}

// A patcher's view passes its "window" messages on as typed calls: they are
// taken as the untyped ones are, and "nomenu" drops the bar of the window
// already built at "exec".
TEST_F(LegacyWindow, TypedMessagesAreTakenAndNoMenuDropsTheBar)
{
    auto typed = [&](std::initializer_list<t_atom> atoms) {
        std::vector<t_atom> av(atoms);
        t_atom rv;
        return object_method_typed(&w->header, gensym("window"), static_cast<long>(av.size()), av.data(), &rv);
    };
    EXPECT_EQ(typed({s("flags"), s("nomenu"), s("nozoom")}), QOR_ERR_NONE);
    EXPECT_EQ(w->npendingflags, 2);
    EXPECT_EQ(typed({s("exec")}), QOR_ERR_NONE);
    EXPECT_EQ(w->npendingflags, 0);
    EXPECT_EQ(object_attr_getlong(w, gensym("hasmenu")), 0);
    EXPECT_EQ(object_attr_getlong(w, gensym("haszoom")), 0);
    EXPECT_EQ(w->window->getMenuBarComponent(), nullptr) << "the built window kept its menu bar";
}

TEST_F(LegacyWindow, TheTwentyFirstWordIsDropped)
{
    for (int i = 0; i < 21; ++i)
        window(&w->header, {s("title")});
    EXPECT_EQ(w->npendingflags, 20);
}

TEST_F(LegacyWindow, SizeAndWindowRectGoToTheOwnerAtExec)
{
    struct Case { const char* sub; double rect[4]; double windowrect[4]; };
    for (const Case& c : {Case{"size", {10, 20, 100, 200}, {0, 0, 0, 0}},
                          Case{"windowrect", {0, 0, 0, 0}, {10, 20, 100, 200}}}) {
        for (int i = 0; i < 4; ++i)
            owner->rect[i] = owner->windowrect[i] = 0;
        window(&w->header, {s(c.sub), n(10), n(20), n(110), n(220)});
        window(&w->header, {s(c.sub), n(1), n(2)});   // not four numbers: ignored
        window(&w->header, {s("exec")});
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(owner->rect[i], c.rect[i]) << c.sub << " " << i;
            EXPECT_EQ(owner->windowrect[i], c.windowrect[i]) << c.sub << " " << i;
        }
        EXPECT_EQ(w->pendingrectmode, 0);
    }
}

TEST_F(LegacyWindow, ConstrainRaisesMinimumsAndMaximums)
{
    window(&w->header, {s("constrain"), n(10), n(10), n(20000), n(20)});
    const auto& c = w->window->constrainer;
    EXPECT_EQ(c.getMinimumWidth(), 50);
    EXPECT_EQ(c.getMinimumHeight(), 50);
    EXPECT_EQ(c.getMaximumWidth(), 20000);
    EXPECT_EQ(c.getMaximumHeight(), 50);
    window(&w->header, {s("constraincontent"), n(100), n(80), n(400), n(300)});
    EXPECT_EQ(w->contentlimits[2], 400);
    EXPECT_EQ(c.getMaximumWidth(), 400);   // no peer: no frame to add
}

TEST_F(LegacyWindow, QueriesAnswerThroughTheForwardingOutlet)
{
    window(&w->header, {s("getflags")});   // no outlet yet: nothing, no crash
    listen();
    owner->rect[0] = 10.7, owner->rect[1] = 20, owner->rect[2] = 100.9, owner->rect[3] = 200;
    window(&w->header, {s("getflags")});
    window(&w->header, {s("gettitle")});
    window(&w->header, {s("getsize")});
    EXPECT_EQ(s_answers, (std::vector<std::string>{"window flags grow close zoom nofloat minimize", "window title",
                                                   "window size 10 20 110 220"}));
    object_free(sender);
    object_free(receiver);
}

TEST_F(LegacyWindow, BadArgumentsAndUnknownSubMessages)
{
    qortest::ConsoleCapture capture;
    window(&w->header, {n(4)});
    object_method(&w->header, gensym("window"), gensym("window"), nullptr, nullptr);
    window(&w->header, {s("nosuchthing")});
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "patcher: window: bad arguments"), 2u);
}

TEST_F(LegacyWindow, SavedLinesDescribeTheWindow)
{
    owner->rect[0] = 10, owner->rect[1] = 20, owner->rect[2] = 100, owner->rect[3] = 200;
    t_binbuf* b = binbuf_new();
    object_method(&w->header, gensym("savewindow"), b, gensym("#Q"));
    t_handle h = sysmem_newhandle(0);
    t_ptr_int size = 0;
    ASSERT_EQ(binbuf_totext(b, h, &size), 0);
    EXPECT_EQ(std::string(*h, size),
              "#Q window flags grow close zoom nofloat menu minimize;\r#Q window constrain 50 50 32768 32768;\r"
              "#Q window size 10 20 110 220;\r#Q window title;\r#Q window exec;\r");
    sysmem_freehandle(h);
    object_free(b);
}

}  // namespace
