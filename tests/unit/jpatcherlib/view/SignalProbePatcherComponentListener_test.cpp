// The signal probe: hovering a cord with probing on asks the source for its
// value; signal cords get a bubble with the value and a meter, other cords
// only the start and end of the probe.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input_test_support.h"
#include "jpatcherlib/view/SignalProbePatcherComponentListener.h"

using namespace itest;

namespace {

// The box must stay the first member: build() turns the t_jbox pointer it gets back straight into
// a Source pointer.
struct Source {
    t_jbox b;
    double value;
    long answers;   // how many values it gives (0: none)
};

// Index 0 is the signal class and index 1 the list class; src_new and the tables in defineSources
// must keep that order.
t_class* s_source[2] = {nullptr, nullptr};
// One log for every source, in call order, so a test can compare the whole exchange; SetUp empties
// it.
std::vector<std::string> s_heard;

void src_start(Source*) { s_heard.push_back("start"); }
void src_end(Source*) { s_heard.push_back("end"); }
// Reports `answers` as the count but writes two atoms at most, so tests must keep `answers`
// between 0 and 2.
void src_value(Source* x, long, long, long* status, long* count, t_atom* atoms)
{
    s_heard.push_back("value");
    *status = 0;
    *count = x->answers;
    if (x->answers > 0)
        atom_setfloat(atoms, x->value);
    if (x->answers > 1)
        atom_setfloat(atoms + 1, x->value);
}

// Serves both classes: the name it was created under picks the class to allocate and the outlet
// type, which makes the attached cord a signal or a list cord.
void* src_new(t_symbol* s, long argc, t_atom* argv)
{
    const bool signal = s == gensym("itest_sigsource");
    auto* x = static_cast<Source*>(object_alloc(s_source[signal ? 0 : 1]));
    jbox_new(&x->b, 0, argc, argv);
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, signal ? "signal" : "list");
    x->value = 0.5;
    x->answers = 2;
    jbox_ready(&x->b);
    return x;
}

void src_free(Source* x) { jbox_free(&x->b); }

// The probe methods are named after the outlet type, so the signal class answers
// "signal_startprobe" and the list class "list_startprobe". Registration lasts for the whole
// process, hence the early return from the second test on.
void defineSources()
{
    if (s_source[0])
        return;
    const char* names[2] = {"itest_sigsource", "itest_listsource"};
    const char* types[2] = {"signal", "list"};
    for (int i = 0; i < 2; ++i) {
        t_class* c = class_new(names[i], as_method(src_new), as_method(src_free), sizeof(Source), nullptr, A_GIMME, 0);
        jbox_initclass(c, 0);
        const std::string t = types[i];
        class_addmethod(c, as_method(src_start), (t + "_startprobe").c_str(), A_CANT, 0);
        class_addmethod(c, as_method(src_end), (t + "_endprobe").c_str(), A_CANT, 0);
        class_addmethod(c, as_method(src_value), (t + "_probevalue").c_str(), A_CANT, 0);
        class_register(gensym("box"), c);
        s_source[i] = c;
    }
}

class Probe : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        itest::setupInput();
        defineSources();
        s_heard.clear();
        p = ptest::newPatcher();
        probe_enable(1);
    }
    void TearDown() override
    {
        // Probing is a global switch, so it is turned off here to keep it from reaching the next
        // test.
        probe_enable(0);
        // The window was built on a view of p, so it goes before the patcher does.
        window.reset();
        if (p)
            object_free(p);
        vtest::runMainQueue();
    }
    // A source above a receiver, joined by one cord; answers the cord's middle.
    juce::Point<int> build(const char* sourceClass)
    {
        source = reinterpret_cast<Source*>(ptest::newBox(p, sourceClass, {20, 20, 60, 20}));
        RecBox* to = newRec(p, {20, 220, 60, 20});
        ptest::connect(p, &source->b, 0, &to->b, 0);
        view = vtest::newView(p, 400, 300);
        vtest::runMainQueue();
        window = std::make_unique<Window>(view, 400, 300);
        // The first line is the right one only because this patcher holds a single cord.
        t_object* cord = reinterpret_cast<t_object*>(jpatcher_get_firstline(&p->p_ob));
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        jpatchline_get_startpoint(cord, &x1, &y1);
        jpatchline_get_endpoint(cord, &x2, &y2);
        return vtest::surfacePoint(view, (x1 + x2) / 2, (y1 + y2) / 2);
    }
    // Searches the surface's listeners by type; null when no probe listener is attached.
    SignalProbePatcherComponentListener* probe()
    {
        for (auto* l : window->surface->getPatcherComponentListeners())
            if (auto* s = dynamic_cast<SignalProbePatcherComponentListener*>(l))
                return s;
        return nullptr;
    }
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    Source* source = nullptr;
    std::unique_ptr<Window> window;
};

TEST_F(Probe, ASignalCordShowsItsValueUntilThePointerLeaves)
{
    const auto mid = build("itest_sigsource");
    ASSERT_NE(probe(), nullptr);
    window->move(mid);
    ASSERT_NE(probe()->getBubble(), nullptr);
    EXPECT_EQ(probe()->getBubble()->getText(), "0.5000");
    EXPECT_DOUBLE_EQ(probe()->getBubble()->getLevel(), 0.5);
    // Near the lower right corner of the 400 x 300 window, well away from the cord on the left.
    window->move({390, 290});
    EXPECT_EQ(probe()->getBubble(), nullptr);
    // A signal cord's source is asked twice in one hover, a list cord's only once.
    EXPECT_EQ(s_heard, (std::vector<std::string> {"start", "value", "value", "end"}));
}

TEST_F(Probe, OtherCordsOnlyStartAndEnd)
{
    const auto mid = build("itest_listsource");
    window->move(mid);
    EXPECT_EQ(probe()->getBubble(), nullptr);
    window->move({390, 290});
    EXPECT_EQ(s_heard, (std::vector<std::string> {"start", "value", "end"}));
}

// The log is not cleared between the two halves, so the last comparison also proves that the first
// half added nothing.
TEST_F(Probe, NothingIsAskedWhenOffAndNoEndWithoutValues)
{
    auto mid = build("itest_sigsource");
    probe_enable(0);
    window->move(mid);
    window->move({390, 290});
    EXPECT_TRUE(s_heard.empty());
    probe_enable(1);
    // Has to follow build(), which creates the source with two answers.
    source->answers = 0;
    window->move(mid);
    window->move({390, 290});
    EXPECT_EQ(s_heard, (std::vector<std::string> {"start", "value"})) << "no values: no bubble and no end";
}

// The pointer never moves off: freeing the cord and running the queue must be enough to drop the
// bubble and send "end" to the source, which is still alive.
TEST_F(Probe, AProbedCordThatGoesEndsItsProbe)
{
    const auto mid = build("itest_sigsource");
    window->move(mid);
    ASSERT_NE(probe()->getBubble(), nullptr);
    object_free(jpatcher_get_firstline(&p->p_ob));
    vtest::runMainQueue();
    EXPECT_EQ(probe()->getBubble(), nullptr);
    EXPECT_EQ(s_heard.back(), "end");
}

TEST(ProbeValues, TextAndMeter)
{
    t_atom a[2];
    atom_setfloat(a, 0.5);
    EXPECT_EQ(SignalProbePatcherComponentListener::probeText(1, a), "0.5000");
    atom_setlong(a, 3);
    EXPECT_EQ(SignalProbePatcherComponentListener::probeText(1, a), "3.0000");
    // Written out with four decimals this would take over 300 characters; the text must stay
    // within 63.
    atom_setfloat(a, 1e300);   // bounded, never past the text
    EXPECT_LE(SignalProbePatcherComponentListener::probeText(1, a).length(), 63);
    atom_setsym(a, gensym("off"));
    EXPECT_EQ(SignalProbePatcherComponentListener::probeText(1, a), "off");
    EXPECT_EQ(SignalProbePatcherComponentListener::probeText(0, a), "");

    struct Case { double level; int lit; };
    const double inf = std::numeric_limits<double>::infinity();
    // The meter is not linear: 0.5 lights 10 of 12 segments, where a linear one would light 6.
    // Levels above 1 and infinity fill it, while NaN and negative infinity leave it dark.
    const Case cases[] {{1.0, 12}, {0.5, 10}, {0.0, 0}, {2.0, 12}, {std::nan(""), 0}, {inf, 12}, {-inf, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SignalBubbleMessageComponent::litSegments(c.level, 12), c.lit) << c.level;
}

}  // namespace
