// pcontrol: "open", "close" and "enable" reach the subpatchers joined to its
// outlet, later on the main thread, and nothing else; "load" without a name
// does nothing.
#include "patcher_control_support.h"
#include "console_capture.h"

using namespace pc;

namespace {

// The fixture builds a patcher holding a pcontrol box and a subpatcher, with one enableable box
// inside the subpatcher and another one level deeper. send() feeds pcontrol, whose work waits in
// the deferred queue until sched_dequeue() runs, so checks come before and after that call.
// Delivery needs join() first, which wires pcontrol to the subpatcher. Effects are read from this
// list, shared by both enableable boxes and cleared before each use, or from a Watch on the
// subpatcher.
std::vector<std::string> g_enabled;

struct Enableable {
    t_object ob;
};

t_class* enableClass()
{
    static t_class* c = [] {
        t_class* k = class_new("pc_enableable", as_method(+[]() -> void* {
                                   // This runs when a box is made, after the static has been set,
                                   // so the nested enableClass() simply returns the class. Calling
                                   // it while the static is still being initialised would re-enter
                                   // that initialisation.
                                   return object_alloc(enableClass());
                               }),
                               nullptr, sizeof(Enableable), nullptr, 0);
        class_addmethod(k, as_method(+[](Enableable*, void* on) {
                            // An A_CANT method gets its argument as a raw pointer-sized value, so
                            // the on/off number is cast back from the pointer.
                            g_enabled.push_back(std::to_string(reinterpret_cast<t_ptr_int>(on)));
                        }),
                        "enable", A_CANT, 0);
        // Registered under "box" so that newobject_fromboxtext can make it from its name.
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

class PControl : public PatcherControl {
protected:
    void SetUp() override
    {
        PatcherControl::SetUp();
        enableClass();
        g_enabled.clear();
        p = newPatcher();
        pcontrolBox = newobject_fromboxtext(&p->p_ob, "pcontrol");
        subBox = newobject_fromboxtext(&p->p_ob, "p inner");
        ASSERT_NE(objectOf(pcontrolBox), nullptr);
        ASSERT_NE(objectOf(subBox), nullptr);
        sub = reinterpret_cast<t_jpatcher*>(objectOf(subBox));
        ASSERT_TRUE(jpatcher_is_patcher(sub));
        // This gives the subpatcher the inlet 0 that join() connects to.
        newobject_fromboxtext(&sub->p_ob, "inlet");
        newobject_fromboxtext(&sub->p_ob, "pc_enableable");
        t_jpatcher* deeper = reinterpret_cast<t_jpatcher*>(objectOf(newobject_fromboxtext(&sub->p_ob, "p deeper")));
        ASSERT_NE(deeper, nullptr);
        // One level further down, to tell "enable 0" from "enable 0 1".
        newobject_fromboxtext(&deeper->p_ob, "pc_enableable");
    }
    void TearDown() override { object_free(p); }

    void join() { ASSERT_EQ(jpatcher_connectobj(p, pcontrolBox, 0, subBox, 0, 0, 0, 0), 0); }
    void send(const char* text) { bt::feed(objectOf(pcontrolBox), 0, text); }

    t_jpatcher* p = nullptr;
    t_jpatcher* sub = nullptr;
    t_object* pcontrolBox = nullptr;
    t_object* subBox = nullptr;
};

TEST_F(PControl, OpenAndCloseReachTheJoinedSubpatcherLater)
{
    join();
    // As a local it is destroyed at the end of the test body, before TearDown frees the patcher it
    // must detach from.
    Watch w(sub);
    send("open");
    send("close");
    EXPECT_TRUE(w.seen.empty()) << "nothing runs before the queue";
    sched_dequeue();
    ASSERT_FALSE(w.seen.empty());
    // close was sent last, so its notice being last shows that the queue keeps the order of
    // sending.
    EXPECT_EQ(w.seen.back(), "wclose");
    EXPECT_NE(std::find(w.seen.begin(), w.seen.end(), "notify vis"), w.seen.end()) << "open shows the subpatcher";
}

TEST_F(PControl, EnableReachesTheSubpatcherAndOnRequestItsSubpatchers)
{
    join();
    struct Case {
        const char* message;
        std::vector<std::string> enabled;
    };
    // The second argument asks for nested subpatchers too: "enable 0" records one 0, while "enable
    // 0 1" records two.
    for (const Case& c : {Case{"enable 0", {"0"}}, Case{"enable 1", {"1"}}, Case{"enable 0 1", {"0", "0"}}}) {
        g_enabled.clear();
        send(c.message);
        EXPECT_TRUE(g_enabled.empty()) << c.message;
        sched_dequeue();
        EXPECT_EQ(g_enabled, c.enabled) << c.message;
    }
}

TEST_F(PControl, NothingJoinedOrNoSubpatcherJoinedOrNoNameDoNothing)
{
    Watch w(sub);
    send("open");
    send("enable 0");
    sched_dequeue();
    EXPECT_TRUE(w.seen.empty()) << "nothing joined";
    EXPECT_TRUE(g_enabled.empty());

    t_object* printBox = newobject_fromboxtext(&p->p_ob, "print joined");
    ASSERT_EQ(jpatcher_connectobj(p, pcontrolBox, 0, printBox, 0, 0, 0, 0), 0);
    // Started after the wiring, so that a message reaching the print box would show up as a
    // console line.
    qortest::ConsoleCapture capture;
    send("close");
    send("load");
    send("load 5");
    sched_dequeue();
    EXPECT_EQ(capture.size(), 0u) << "a box that is no subpatcher hears nothing; load without a name does nothing";
}

TEST_F(PControl, AssistanceTexts)
{
    char s[512] = {};
    t_object* x = objectOf(pcontrolBox);
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(1), nullptr, s);
    EXPECT_STREQ(s, " Control Message to Send to Patcher Window");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), nullptr, s);
    EXPECT_STREQ(s, " Connect to Inlet of Patcher to be Controlled");
}

}  // namespace
