// pack, unpack and bag: element kinds, conversions, outlet order, the send
// and preset messages, bag modes and duplicates.
#include "builtins_support.h"

#include "console_capture.h"

using namespace bt;

namespace {

// Most checks are table rows run through run(): an object is made from its class and argument
// text, messages go into its inlets in order, and the recorded outlet lines are compared with the
// expected ones. Checks that need a named receiver, a preset buffer, assistance text or a long
// argument list drive the object by hand. Receivers and buffers are found through a symbol's
// s_thing, which outlives the test, so each binding is cleared before the thing it points to is
// freed.
class Lists : public Builtins {};

struct PackCase {
    const char* cls;
    const char* args;
    // Pairs of inlet index, counted from 0 at the left, and message text. There must be at least
    // one, because run() reads the last for its failure text.
    std::vector<std::pair<long, const char*>> feeds;
    Lines out;   // everything output by all feeds
};

// A failed ASSERT_NE returns from this function only, so the calling loop still goes on to the
// next row.
void run(const PackCase& c)
{
    t_object* x = make(c.cls, c.args);
    ASSERT_NE(x, nullptr) << c.cls << " " << c.args;
    {
        Outs outs(x);
        // Drops whatever was recorded before the feeds. From here on output piles up over all
        // feeds, so a row can also show that an earlier message was silent.
        take();
        for (auto& f : c.feeds)
            feed(x, f.first, f.second);
        EXPECT_EQ(take(), c.out) << c.cls << " " << c.args << " <- " << c.feeds.back().second;
    }
    // The inner block has ended by now, so Outs is destroyed while the object it watches still
    // exists.
    object_free(x);
}

TEST_F(Lists, Pack)
{
    // Elements keep the type of their argument: 2.7 into an i becomes 2, and foo into an int
    // becomes 0. A list spreads to the right from the inlet it enters, so "7 8" into inlet 1 of "1
    // 2 3" gives 1 7 8 at the next bang. If the first element is a symbol it becomes the message
    // name in place of "list", and an s argument starts out holding the symbol s. nth counts from
    // 1, so nth 0 and nth 4 of three elements give nothing.
    const PackCase cases[] = {
        {"pack", "0 s", {{1, "symbol foo"}, {0, "bang"}}, {"o0 list 0 foo"}},
        {"pack", "foo 1", {{1, "5"}, {0, "bang"}}, {"o0 foo 5"}},
        {"pack", "1 2 3", {{1, "7 8"}}, {}},
        {"pack", "1 2 3", {{1, "7 8"}, {0, "bang"}}, {"o0 list 1 7 8"}},
        {"pack", "i f", {{0, "2.7"}}, {"o0 list 2 0f"}},
        {"pack", "", {{0, "3"}}, {"o0 list 3 0"}},
        {"list", "", {{1, "4"}, {0, "3"}}, {"o0 list 3 4"}},
        {"pack", "0 0", {{1, "bang"}}, {}},
        {"pack", "0 0", {{1, "foo"}, {0, "bang"}}, {"o0 list 0 0"}},
        {"pack", "s 0", {{1, "foo"}, {0, "bang"}}, {"o0 s 0"}},
        {"pack", "0 s", {{1, "3"}, {0, "1"}}, {"o0 list 1 "}},   // the empty symbol
        {"pack", "a 0 0", {{0, "b 1 2.5"}}, {"o0 b 1 2"}},
        {"pack", "0 0 0", {{0, "foo 1"}}, {"o0 list 0 1 0"}},
        {"pack", "0 0", {{0, "list 4 5 6"}}, {"o0 list 4 5"}},
        {"pack", "0 0", {{1, "set 9"}, {0, "set 8"}, {0, "bang"}}, {"o0 list 8 9"}},
        {"pack", "1 2.5 foo", {{0, "nth 2"}, {0, "nth 3"}, {0, "nth 0"}, {0, "nth 4"}}, {"o0 float 2.5f", "o0 foo"}},
    };
    for (const PackCase& c : cases)
        run(c);
}

TEST_F(Lists, PackSendAndPreset)
{
    t_object* x = make("pack", "1 2");
    t_sink* target = sink("target");
    // send looks up its receiver by name through this pointer, so it must be set before the first
    // feed.
    gensym("bt_packdest")->s_thing = target;
    qortest::ConsoleCapture capture;
    {
        Outs outs(x);
        feed(x, 0, "send bt_packdest");
        feed(x, 1, "send bt_packdest");   // through a right inlet: nothing
        feed(x, 0, "send bt_nowhere");
        feed(x, 0, "send 3");
        feed(x, 0, "send");
        EXPECT_EQ(take(), (Lines{"target list 1 2"}));
    }
    // The number and the missing name each count as a bad argument. A well-formed name with
    // nothing bound to it, and a send into the right inlet, add no error.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "missing or incorrect arguments to send"), 2u);
    gensym("bt_packdest")->s_thing = nullptr;

    t_binbuf* pre = binbuf_new();
    // The preset message takes no arguments. The object finds the buffer to write to through this
    // symbol, so the binding has to surround the call.
    gensym("_preset")->s_thing = pre;
    typedmess(x, gensym("preset"), 0, nullptr);
    gensym("_preset")->s_thing = nullptr;
    long tp = 0, vo = 0;
    t_atom a;
    std::vector<t_atom> got;
    // The loop ends when binbuf_getatom returns nonzero. tp and vo carry the read position from
    // one call to the next, so they must start at 0.
    while (binbuf_getatom(pre, &tp, &vo, &a) == 0)
        got.push_back(a);
    // The object, its class name, the word list and two elements make five atoms; the sixth is
    // counted but not examined.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].a_w.w_obj, x);
    EXPECT_EQ(got[1].a_w.w_sym, gensym("pack"));
    EXPECT_EQ(got[2].a_w.w_sym, gensym("list"));
    EXPECT_EQ(got[3].a_w.w_long, 1);
    EXPECT_EQ(got[4].a_w.w_long, 2);
    freeobject(reinterpret_cast<t_object*>(pre));

    char s[512];
    // The first number picks the side, 1 for inlets, and the second is the inlet index from 0,
    // while the text numbers elements from 1.
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), s);
    EXPECT_STREQ(s, "int to be Element 2 In List");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(0), s);
    EXPECT_STREQ(s, "int to be Element 1 In List, Causes Output");
    object_free(x);
    object_free(target);
}

TEST_F(Lists, PackHoldsManyElements)
{
    std::string args;
    for (int i = 0; i < 300; ++i)
        args += std::to_string(i) + " ";
    t_object* x = make("pack", args.c_str());
    ASSERT_NE(x, nullptr);
    t_binbuf* pre = binbuf_new();
    gensym("_preset")->s_thing = pre;
    typedmess(x, gensym("preset"), 0, nullptr);
    gensym("_preset")->s_thing = nullptr;
    // Four atoms surround the elements, as in the two-element case where 2 + 4 = 6, so 300
    // elements give 304.
    EXPECT_EQ(binbuf_countatoms(pre), 304) << "every element, not a fixed buffer's worth";
    freeobject(reinterpret_cast<t_object*>(pre));
    object_free(x);
}

TEST_F(Lists, Unpack)
{
    // Outlets fire from right to left. Extra items are dropped, and a short list fires just the
    // outlets it reaches, so "7" into three elements gives o0 alone. Values are converted to the
    // element's type and kept, which is why a bang repeats 5 and 4.
    const PackCase cases[] = {
        {"unpack", "0 0", {{0, "1 2 3"}}, {"o1 int 2", "o0 int 1"}},
        {"unpack", "i s", {{0, "5 foo"}}, {"o1 foo", "o0 int 5"}},
        {"unpack", "i s", {{0, "5 6"}}, {"o1 int 6", "o0 int 5"}},
        {"unpack", "", {{0, "1.5 2.5"}}, {"o1 int 2", "o0 int 1"}},
        {"unpack", "f f", {{0, "1 foo"}}, {"o1 float 0f", "o0 float 1f"}},
        {"unpack", "0 0 0", {{0, "7"}}, {"o0 int 7"}},
        {"unpack", "s 0 0", {{0, "foo 1 2 3"}}, {"o2 int 2", "o1 int 1", "o0 foo"}},
        {"unpack", "0 0", {{0, "4 5"}, {0, "bang"}}, {"o1 int 5", "o0 int 4", "o1 int 5", "o0 int 4"}},
        {"unpack", "s 0", {{0, "bang"}}, {"o1 int 0", "o0 s"}},
    };
    for (const PackCase& c : cases)
        run(c);
    t_object* x = make("unpack", "1 2.5 foo");
    char s[512];
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(2), s);
    EXPECT_STREQ(s, "Element 3 of List");
    object_free(x);
}

TEST_F(Lists, Bag)
{
    // The right inlet picks adding (nonzero) or removing (zero), and starts at removing, so a lone
    // 4 leaves length 0. Without dups a repeated 3 is stored once: in the first row bang gives 5
    // then 3, newest first, and cut then gives the oldest, 3. A two-item list brings its own flag,
    // as "6 1" adds and "6 0" removes.
    const PackCase cases[] = {
        {"bag", "", {{1, "1"}, {0, "3"}, {0, "3"}, {0, "5"}, {0, "bang"}, {0, "cut"}}, {"o0 int 5", "o0 int 3", "o0 int 3"}},
        {"bag", "", {{0, "4"}, {0, "length"}}, {"o0 int 0"}},
        {"bag", "dups", {{1, "1"}, {0, "3"}, {0, "3"}, {0, "length"}}, {"o0 int 2"}},
        {"bag", "", {{1, "1"}, {0, "3"}, {0, "4"}, {1, "0"}, {0, "3"}, {0, "bang"}}, {"o0 int 4"}},
        {"bag", "", {{1, "1"}, {0, "3.9"}, {0, "clear"}, {0, "bang"}, {0, "cut"}}, {}},
        {"bag", "", {{0, "6 1"}, {0, "7 1"}, {0, "6 0"}, {0, "bang"}}, {"o0 int 7"}},
    };
    for (const PackCase& c : cases)
        run(c);

    t_object* x = make("bag");
    t_sink* target = sink("target");
    gensym("bt_bagdest")->s_thing = target;
    qortest::ConsoleCapture capture;
    feed(x, 1, "1");
    feed(x, 0, "1");
    feed(x, 0, "2");
    feed(x, 0, "send bt_bagdest");
    feed(x, 0, "send bt_bagdest length");
    feed(x, 0, "send bt_nowhere");
    feed(x, 0, "send 4");
    // The first two lines are the contents, newest first; the last 2 is the answer to length, sent
    // to the target as well.
    EXPECT_EQ(take(), (Lines{"target int 2", "target int 1", "target int 2"}));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "missing or incorrect arguments to send"), 1u);
    gensym("bt_bagdest")->s_thing = nullptr;
    object_free(x);
    object_free(target);
}

}  // namespace
