// The built-in objects in a real patcher: boxes made from box text, joined by
// patch cords, messages sent into their inlets, and the console lines their
// print boxes post read back. One table per family of objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins_support.h"
#include "console_capture.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "qor/qor.h"

namespace {

struct Cord {
    int from, outlet, to, inlet;
};

struct Input {
    int box;
    long inlet;
    const char* message;   // message text: numbers alone are int, float or list
};

// A patcher of boxes. With `prints` set, box 0 is the object under test and
// every outlet k of it is joined to a box "print oK" made here.
struct Case {
    std::vector<const char*> boxes;
    std::vector<Cord> cords;
    std::vector<Input> inputs;
    std::vector<std::string> lines;   // "name: text" of every console line, in order
    bool prints = true;
};

class PatcherBuiltins : public bt::Builtins {
protected:
    static void SetUpTestSuite()
    {
        bt::Builtins::SetUpTestSuite();
        jpatcher_api_init();
    }

    // Builds the patcher, sends the inputs and answers the console lines
    // posted meanwhile (boxes that fail to build are reported as "no box").
    static std::vector<std::string> run(const Case& c)
    {
        std::vector<std::string> out;
        auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        if (!p)
            return {"no patcher"};
        qortest::ConsoleCapture capture;
        std::vector<t_object*> boxes;
        for (const char* text : c.boxes) {
            t_object* b = newobject_fromboxtext(p, text);
            boxes.push_back(b);
            if (!b || !jbox_get_object(b))
                out.push_back(std::string("no box: ") + text);
        }
        if (c.prints && !boxes.empty() && boxes[0] && jbox_get_object(boxes[0])) {
            const long n = outlet_count(jbox_get_object(boxes[0]));
            for (long k = 0; k < n; ++k) {
                const std::string text = "print o" + std::to_string(k);
                t_object* b = newobject_fromboxtext(p, text.c_str());
                if (b)
                    jpatcher_connectobj(reinterpret_cast<t_jpatcher*>(p), boxes[0], k, b, 0, 0, 0, 0);
            }
        }
        for (const Cord& k : c.cords) {
            if (k.from < static_cast<int>(boxes.size()) && k.to < static_cast<int>(boxes.size()) &&
                jpatcher_connectobj(reinterpret_cast<t_jpatcher*>(p), boxes[k.from], k.outlet, boxes[k.to], k.inlet,
                                    0, 0, 0) != 0)
                out.push_back("no cord");
        }
        for (const Input& in : c.inputs) {
            t_object* b = in.box < static_cast<int>(boxes.size()) ? boxes[in.box] : nullptr;
            if (b && jbox_get_object(b))
                bt::feed(jbox_get_object(b), in.inlet, in.message);
        }
        for (const qortest::CapturedLine& l : capture.lines())
            out.push_back(std::string(l.name ? l.name->s_name : "") + ": " + l.text);
        object_free(p);
        return out;
    }

    static void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            std::string what;
            for (const char* b : c.boxes)
                what += std::string("[") + b + "] ";
            for (const Input& in : c.inputs)
                what += std::string("<- ") + in.message + " ";
            EXPECT_EQ(run(c), c.lines) << what;
        }
    }
};

TEST_F(PatcherBuiltins, OrderingSwappingAndCapturing)
{
    check({
        {{"t"}, {}, {{0, 0, "5"}}, {"o1: 5", "o0: 5"}},
        {{"t b i"}, {}, {{0, 0, "5"}}, {"o1: 5", "o0: bang"}},
        {{"t i l"}, {}, {{0, 0, "3 4"}}, {"o1: 3 4", "o0: 3"}},
        {{"t 7 2.5 foo f s"},
         {},
         {{0, 0, "bar 1"}},
         {"o4: bar 1", "o3: 0.000000", "o2: foo ", "o1: 2.500000", "o0: 7"}},
        {{"t #1 l"}, {}, {{0, 0, "2.5"}}, {"o1: 2.500000", "o0: 2.500000"}},
        {{"b 0"}, {}, {{0, 0, "hello"}}, {"o1: bang", "o0: bang"}},
        {{"b 3"}, {}, {{0, 0, "1"}}, {"o2: bang", "o1: bang", "o0: bang"}},
        {{"swap 7"}, {}, {{0, 0, "2"}}, {"o1: 2", "o0: 7"}},
        {{"swap 7"}, {}, {{0, 1, "9"}, {0, 0, "2.8"}, {0, 0, "bang"}}, {"o1: 2", "o0: 9", "o1: 2", "o0: 9"}},
        {{"fswap 7"}, {}, {{0, 0, "2"}}, {"o1: 2.000000", "o0: 7"}},
        {{"swap 1 2"}, {}, {{0, 0, "4"}}, {"newobj: swap: too many arguments", "o1: 4", "o0: 1"}},
        // grab: the value the target emits comes out of grab, not out of the target's own
        // cord; every object on the connect outlet gets the message (print o1 too)
        {{"grab", "+ 1", "print own"}, {{0, 1, 1, 0}, {1, 0, 2, 0}}, {{0, 0, "4"}}, {"o0: 5", "o1: 4"}},
    });
}

TEST_F(PatcherBuiltins, MatchingAndGating)
{
    check({
        {{"route 1 1"}, {}, {{0, 0, "1"}}, {"o0: bang", "o1: bang"}},
        {{"route 1"}, {}, {{0, 0, "1."}}, {"o1: 1.000000"}},
        {{"route 1"}, {}, {{0, 0, "1. 2"}}, {"o0: 2"}},
        {{"route 1"}, {}, {{0, 0, "list"}}, {}},
        {{"route foo int"}, {}, {{0, 0, "foo bar 3"}, {0, 0, "7"}}, {"o0: bar 3", "o1: 7"}},
        {{"route foo"}, {}, {{0, 1, "baz"}, {0, 0, "baz 1 2"}}, {"o0: 1 2"}},
        {{"route 1 2"}, {}, {{0, 2, "symbol foo"}, {0, 0, "foo 3"}}, {"o1: 3"}},
        {{"routepass foo"}, {}, {{0, 0, "foo 1 2"}}, {"o0: foo 1 2"}},
        {{"messfilt int foo"}, {}, {{0, 0, "foo 5"}, {0, 0, "3"}, {0, 0, "bar"}}, {"o1: 5", "o0: 3", "o2: bar "}},
        {{"sel 1"}, {}, {{0, 0, "1.7"}}, {"o0: bang"}},
        {{"sel 1.5"}, {}, {{0, 0, "1"}}, {"o1: 1"}},
        {{"sel 1.5 2"}, {}, {{0, 2, "2"}, {0, 0, "1"}}, {"o0: bang"}},
        {{"sel"}, {}, {{0, 0, "3 4"}}, {"o1: 3"}},
        {{"sel a b"}, {}, {{0, 0, "b"}, {0, 0, "symbol c"}, {0, 0, "bang"}}, {"o1: bang", "o2: symbol c", "o2: symbol bang"}},
        {{"gate 3"}, {}, {{0, 0, "-2"}, {0, 1, "9"}, {0, 0, "bang"}}, {"o0: 9", "o0: 1"}},
        {{"gate 3 2"}, {}, {{0, 1, "hi there"}, {0, 0, "0"}, {0, 1, "lost"}}, {"o1: hi there"}},
        {{"gate 500"}, {}, {{0, 0, "1000"}, {0, 0, "bang"}}, {"o0: 100"}},
        {{"switch 3"}, {}, {{0, 0, "-2"}, {0, 2, "5"}, {0, 1, "6"}, {0, 0, "bang"}}, {"o0: 5", "o0: 2"}},
        {{"switch 2 1"}, {}, {{0, 1, "foo"}, {0, 0, "0"}, {0, 1, "bar"}}, {"o0: foo "}},
    });
}

TEST_F(PatcherBuiltins, ListsAndStorage)
{
    check({
        {{"pack 0 s"}, {}, {{0, 1, "symbol foo"}, {0, 0, "bang"}}, {"o0: 0 foo"}},
        {{"pack foo 1"}, {}, {{0, 1, "5"}, {0, 0, "bang"}}, {"o0: foo 5"}},
        {{"pack 1 2 3"}, {}, {{0, 1, "7 8"}, {0, 0, "bang"}}, {"o0: 1 7 8"}},
        {{"pack i f"}, {}, {{0, 0, "2.7"}}, {"o0: 2 0."}},
        {{"pack"}, {}, {{0, 0, "3"}, {0, 0, "nth 2"}, {0, 0, "nth 3"}}, {"o0: 3 0", "o0: 0"}},
        {{"pack 1 2"}, {}, {{0, 0, "send"}}, {"pack: missing or incorrect arguments to send"}},
        {{"list 4 5"}, {}, {{0, 0, "set 6"}, {0, 0, "bang"}}, {"o0: 6 5"}},
        {{"unpack 0 0"}, {}, {{0, 0, "1 2 3"}}, {"o1: 2", "o0: 1"}},
        {{"unpack i s"}, {}, {{0, 0, "5 foo"}, {0, 0, "5 6"}}, {"o1: foo ", "o0: 5", "o1: 6", "o0: 5"}},
        {{"unpack 0 0."}, {}, {{0, 0, "1.5 2"}, {0, 0, "bang"}}, {"o1: 2.000000", "o0: 1", "o1: 2.000000", "o0: 1"}},
        {{"bag"},
         {},
         {{0, 1, "1"}, {0, 0, "3"}, {0, 0, "3"}, {0, 0, "5"}, {0, 0, "bang"}, {0, 0, "cut"}, {0, 0, "length"}},
         {"o0: 5", "o0: 3", "o0: 3", "o0: 1"}},
        {{"bag x"}, {}, {{0, 1, "1"}, {0, 0, "3"}, {0, 0, "3"}, {0, 0, "length"}}, {"o0: 2"}},
        {{"bag"}, {}, {{0, 0, "4"}, {0, 0, "length"}}, {"o0: 0"}},
        {{"bag"}, {}, {{0, 0, "send 5"}}, {"bag: missing or incorrect arguments to send"}},
    });
}

TEST_F(PatcherBuiltins, NamedBusesAndValues)
{
    Case two;
    two.prints = false;
    two.boxes = {"s pb_two", "r pb_two", "print first", "r pb_two", "print second"};
    two.cords = {{1, 0, 2, 0}, {3, 0, 4, 0}};
    two.inputs = {{0, 0, "hello 1"}};
    two.lines = {"second: hello 1", "first: hello 1"};   // the receive made later hears first

    Case values;
    values.prints = false;
    values.boxes = {"v pb_val 1 2", "v pb_val", "print val"};
    values.cords = {{1, 0, 2, 0}};
    values.inputs = {{1, 0, "bang"}, {0, 0, "symbol foo"}, {1, 0, "bang"}};
    values.lines = {"val: 1 2", "val: symbol foo"};

    Case unnamed;
    unnamed.prints = false;
    unnamed.boxes = {"s pb_set", "r", "print got"};
    unnamed.cords = {{1, 0, 2, 0}};
    unnamed.inputs = {{0, 0, "1"}, {1, 0, "set pb_set"}, {0, 0, "2"}, {1, 0, "set"}, {0, 0, "3"}};
    unnamed.lines = {"got: 2"};

    Case taken;
    taken.prints = false;
    taken.boxes = {"r pb_taken"};
    taken.lines = {": pb_taken: already exists", "newobj: r: No such object"};

    Case bad;
    bad.prints = false;
    bad.boxes = {"v 3"};
    bad.lines = {"newobj: value: new: missing or bad arguments", "newobj: v: No such object"};

    Case nobody;
    nobody.prints = false;
    nobody.boxes = {"s pb_nobody"};
    nobody.inputs = {{0, 0, "1"}};

    // a name bound to something else than a bus
    static t_object* s_other = nullptr;
    if (!s_other) {
        s_other = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("pack"), 0, nullptr));
        gensym("pb_taken")->s_thing = s_other;
    }
    // "set" of a receive runs on the main thread through defer: the test thread is the main thread here
    check({two, values, taken, bad, nobody});
    std::vector<std::string> got = run(unnamed);
    EXPECT_EQ(got, unnamed.lines);
}

TEST_F(PatcherBuiltins, PrintLines)
{
    check({
        {{"print"}, {}, {{0, 0, "3"}}, {"print: 3"}},
        {{"print foo"}, {}, {{0, 0, "1 2.5 bar"}}, {"foo: 1 2.5 bar"}},
        {{"print 12"}, {}, {{0, 0, "bang"}, {0, 0, "2.5"}, {0, 0, "sel"}}, {"12: bang", "12: 2.500000", "12: sel "}},
    });
}

TEST_F(PatcherBuiltins, ErrorObjectPassesObjectErrorsOn)
{
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_TRUE(p);
    t_object* e = newobject_fromboxtext(p, "error");
    t_object* pr = newobject_fromboxtext(p, "print err");
    t_object* poster = newobject_fromboxtext(p, "pack 1 2");
    ASSERT_TRUE(e && pr && poster);
    ASSERT_EQ(jpatcher_connectobj(reinterpret_cast<t_jpatcher*>(p), e, 0, pr, 0, 0, 0, 0), 0);
    bt::feed(jbox_get_object(e), 0, "1");
    bt::feed(jbox_get_object(e), 0, "1");   // on twice: subscribed once
    qortest::ConsoleCapture capture;
    object_error(jbox_get_object(poster), "bad thing %d", 3);
    bt::feed(jbox_get_object(e), 0, "0");
    object_error(jbox_get_object(poster), "unheard");
    std::vector<std::string> lines;
    for (const qortest::CapturedLine& l : capture.lines())
        lines.push_back(std::string(l.name ? l.name->s_name : "") + ": " + l.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"pack: bad thing 3", "err: error pack: bad thing 3", "pack: unheard"}));
    object_free(p);
}

}  // namespace

namespace {

// A pvar made before the box it names connects at "loadbang"; messages into
// it reach the named object and what that object emits leaves the pvar too.
TEST_F(PatcherBuiltins, PvarReachesTheNamedBoxOfItsPatcher)
{
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_TRUE(p);
    qortest::ConsoleCapture capture;
    t_object* pv = newobject_fromboxtext(p, "pvar pb_adder");
    t_object* add = newobject_sprintf(p, "@qorclass newobj @text \"+ 10\" @varname pb_adder @patching_rect 0 0 50 20");
    t_object* pr = newobject_fromboxtext(p, "print through");
    t_object* none = newobject_fromboxtext(p, "pvar pb_nothing 0");
    ASSERT_TRUE(pv && add && pr && none);
    ASSERT_EQ(jbox_get_varname(add), gensym("pb_adder"));
    ASSERT_EQ(jpatcher_connectobj(reinterpret_cast<t_jpatcher*>(p), pv, 0, pr, 0, 0, 0, 0), 0);
    EXPECT_EQ(outlet_count(jbox_get_object(none)), 0);
    EXPECT_EQ(object_method(p, gensym("getnamedbox"), gensym("pb_adder")), add);
    object_method(jbox_get_object(pv), gensym("loadbang"));   // what the patcher sends once loaded
    bt::feed(jbox_get_object(pv), 0, "5");
    bt::feed(jbox_get_object(none), 0, "5");   // no such box: dropped without a word
    std::vector<std::string> lines;
    for (const qortest::CapturedLine& l : capture.lines())
        lines.push_back(std::string(l.name ? l.name->s_name : "") + ": " + l.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"through: 15"}));
    object_free(p);
}

// A pvar made before its box follows the box's name without a loadbang: it
// connects once the named box is complete and lets go when the name goes.
TEST_F(PatcherBuiltins, PvarFollowsTheNameOfABoxMadeAfterIt)
{
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    ASSERT_TRUE(p);
    sched_dequeue();
    t_object* pv = newobject_fromboxtext(p, "pvar pb_late");
    t_object* add = newobject_sprintf(p, "@qorclass newobj @text \"+ 10\" @varname pb_late @patching_rect 0 0 50 20");
    t_object* pr = newobject_fromboxtext(p, "print late");
    ASSERT_TRUE(pv && add && pr);
    ASSERT_EQ(jpatcher_connectobj(reinterpret_cast<t_jpatcher*>(p), pv, 0, pr, 0, 0, 0, 0), 0);
    qortest::ConsoleCapture capture;
    auto lines = [&capture] {
        std::vector<std::string> out;
        for (const qortest::CapturedLine& l : capture.lines())
            out.push_back(std::string(l.name ? l.name->s_name : "") + ": " + l.text);
        capture.clear();
        return out;
    };
    sched_dequeue();   // the patcher's deferred step after the name was given
    bt::feed(jbox_get_object(pv), 0, "5");
    EXPECT_EQ(lines(), (std::vector<std::string>{"late: 15"}));
    // the box loses the name: the pvar no longer passes on what the object emits
    object_attr_setsym(add, gensym("varname"), gensym("pb_other"));
    sched_dequeue();
    bt::feed(jbox_get_object(add), 0, "1");
    EXPECT_EQ(lines(), std::vector<std::string>{});
    object_free(p);
}

}  // namespace
