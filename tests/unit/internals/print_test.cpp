// print posts against itself with its name; error outputs posted errors;
// the listener list stays sound when listeners come and go on other threads.
#include "builtins_support.h"

#include <atomic>
#include <thread>

#include "console_capture.h"
#include "core/object/error_dispatch.h"

using namespace bt;

namespace {
// These tests follow text on its way to the console and to error listeners. ConsoleCapture
// collects posted lines with their poster and name, while Outs and take() show what an error box
// sends out when it hears an error. The listener list is shared by the whole process, so a test
// that adds a listener takes it off again by freeing or unsubscribing it. The threaded test
// expects a count of zero at its end, which a leftover from an earlier test would spoil.
class Console : public Builtins {};

TEST_F(Console, PrintLines)
{
    // The first argument names the poster, with the class name as the default, and @popup is taken
    // as an attribute rather than part of the name. A lone float prints with six decimals (1.5
    // gives 1.500000), but inside a list it is shortened to 2.5. A word without arguments keeps a
    // trailing space.
    struct Case {
        const char* args;
        const char* in;
        const char* name;   // as the console shows the poster
        const char* text;
    } cases[] = {
        {"foo", "1 2.5 bar", "foo", "1 2.5 bar"},
        {"", "3", "print", "3"},
        {"print", "bang", "print", "bang"},
        {"7", "1.5", "7", "1.500000"},
        {"x", "hello", "x", "hello "},
        {"x", "hello \"a b\" 2", "x", "hello a b 2"},   // symbols unquoted
        {"x @popup 1", "4", "x", "4"},
    };
    for (const Case& c : cases) {
        t_object* p = make("print", c.args);
        ASSERT_NE(p, nullptr) << c.args;
        // A fresh capture for each row, so the count of one line belongs to this message alone.
        qortest::ConsoleCapture capture;
        feed(p, 0, c.in);
        auto lines = capture.lines(POSTLEVEL_POST);
        ASSERT_EQ(lines.size(), 1u) << c.args;
        EXPECT_EQ(lines[0].object, p);
        EXPECT_STREQ(lines[0].name->s_name, c.name) << c.args;
        EXPECT_EQ(lines[0].text, c.text) << c.args;
        object_free(p);
    }
}

TEST_F(Console, PrintPopupAndLongSelector)
{
    t_object* p = make("print", "pp");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_attr_getlong(p, gensym("popup")), 0);
    object_attr_setlong(p, gensym("popup"), 1);
    EXPECT_EQ(object_attr_getlong(p, gensym("popup")), 1);
    object_attr_setlong(p, gensym("popup"), 0);
    EXPECT_EQ(object_attr_getlong(p, gensym("popup")), 0);
    std::string longsel(3000, 'a');
    qortest::ConsoleCapture capture;
    typedmess(p, gensym(longsel.c_str()), 0, nullptr);
    auto lines = capture.lines(POSTLEVEL_POST);
    ASSERT_EQ(lines.size(), 1u);
    // Of the 3000 characters the first 2047 survive, and the cut also removes the space that
    // normally follows a lone word.
    EXPECT_EQ(lines[0].text, longsel.substr(0, 2047));
    object_free(p);
}

TEST_F(Console, ErrorOutputsPostedErrors)
{
    t_object* e = make("error", "1");
    t_object* poster = make("print", "poster");
    ASSERT_TRUE(e && poster);
    {
        Outs out(e);
        qortest::ConsoleCapture capture;
        object_error(poster, "bad value %d", 3);
        // An error posted by an object is prefixed with that object's name; qor_error has no
        // object, so its text comes out bare.
        EXPECT_EQ(take(), (Lines{"o0 error poster: bad value 3"}));
        feed(e, 0, "1");   // on twice: still once
        qor_error("plain");
        EXPECT_EQ(take(), (Lines{"o0 error plain"}));
        feed(e, 0, "0");
        qor_error("unheard");
        EXPECT_TRUE(take().empty());
        // Any nonzero number switches listening on; 2.5 counts as on after the 0 above.
        feed(e, 0, "2.5");
        qor_error("heard");
        EXPECT_EQ(take(), (Lines{"o0 error heard"}));
    }
    object_free(e);
    object_free(poster);
    qor_error("after free");   // a freed error box is no longer a listener
    EXPECT_TRUE(take().empty());
}

TEST_F(Console, LongErrorTextKeepsEveryWord)
{
    t_object* e = make("error", "1");
    {
        Outs out(e);
        std::string text;
        // Words w0 to w299 with their spaces take 10*3 + 90*4 + 200*5 = 1390 characters.
        for (int i = 0; i < 300; ++i)   // more than 256 atoms, within one console line
            text += "w" + std::to_string(i) + " ";
        qortest::ConsoleCapture capture;
        qor_error("%s", text.c_str());
        auto lines = take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("w299"), std::string::npos) << "no fixed atom buffer cuts the text";
    }
    object_free(e);
}

TEST_F(Console, ListenersComeAndGoWhileErrorsArePosted)
{
    std::atomic<bool> stop{false};
    // Posts without pause, so listeners are added and removed while the list may be in the middle
    // of a walk.
    std::thread poster([&] {
        while (!stop.load())
            qor_error("background");
    });
    qortest::ConsoleCapture capture;
    for (int i = 0; i < 200; ++i) {
        t_object* e = make("error", "1");
        ASSERT_NE(e, nullptr);
        object_free(e);   // unsubscribes before the memory goes
    }
    stop = true;
    // The thread uses stop by reference and must be joined before both go out of scope.
    poster.join();
    take();
    EXPECT_EQ(error_subscribercount(), 0);
}

// A listener that unsubscribes itself from inside its own call.
struct t_selfish {
    t_object ob;
    long calls;
};
void selfish_error(t_selfish* x, t_symbol*, long, t_atom*)
{
    ++x->calls;
    // Changes the listener list while the dispatcher is still delivering from it.
    error_unsubscribe(&x->ob);
}

TEST_F(Console, ListenerLeavingFromItsOwnCall)
{
    static t_class* c = [] {
        t_class* k = class_new("bt_selfish", nullptr, nullptr, sizeof(t_selfish), nullptr, 0);
        class_addmethod(k, as_method(selfish_error), "error", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = static_cast<t_selfish*>(object_alloc(c));
    error_subscribe(&x->ob);
    qortest::ConsoleCapture capture;
    qor_error("one");
    qor_error("two");
    // The first error is delivered and the second finds no listener. calls is not set in this
    // test, so the count relies on object_alloc returning zeroed memory.
    EXPECT_EQ(x->calls, 1);
    object_free(x);
}

}  // namespace
