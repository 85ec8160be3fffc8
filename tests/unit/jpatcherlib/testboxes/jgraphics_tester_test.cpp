// The drawing test box inside a patcher view: its test pictures at their
// places, the background pattern and its gradient stops, the user matrix with
// autoscale, the picture choice and the box's default size.
#include <gtest/gtest.h>

#include <cmath>

#include "../view/view_test_support.h"
#include "jpatcherlib/testboxes/jgraphics_tester.h"

using namespace vtest;

namespace {

const juce::Colour white (255, 255, 255);

class TesterBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jgraphics_tester_initclass();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        box = ptest::newBox(p, "jgraphics_tester", {20, 20, 128, 128, 0, 0});
        ASSERT_NE(box, nullptr);
        v = newView(p, 300, 300);
        patcherview_cast(v)->visible = 1;   // redraws reach only visible views
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    void send(const char* msg, std::initializer_list<double> numbers)
    {
        std::vector<t_atom> av;
        for (double n : numbers) {
            av.emplace_back();
            if (n == std::floor(n) && std::string(msg) == "int")
                atom_setlong(&av.back(), (t_atom_long)n);
            else
                atom_setfloat(&av.back(), n);
        }
        object_method_typed(box, gensym(msg), (long)av.size(), av.data(), nullptr);
    }
    void sendAtoms(const char* msg, std::vector<t_atom> av)
    {
        object_method_typed(box, gensym(msg), (long)av.size(), av.data(), nullptr);
    }
    juce::Image render()
    {
        runMainQueue();
        jpatcher_redrawpendingnow(p);   // the redraws the box asked for, without waiting for the refresh
        runMainQueue();
        return patcherview_get_component(v)->renderToImage();
    }
    // The pixel at a point of the box (box coordinates).
    juce::Colour at(const juce::Image& img, double x, double y) { return canvasPixel(v, img, 20 + x, 20 + y); }

    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* v = nullptr;
};

TEST_F(TesterBox, PicturesLieWhereTheirNumbersPutThem)
{
    const juce::Colour blueFill (26, 26, 255), green (51, 204, 0);
    struct Probe {
        double x, y;
        juce::Colour colour;
        int tolerance;
    };
    struct Case {
        long snippet;
        const char* name;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // the square -0.5 .. 0.5 scaled to the box: only its quarter at the top-left shows
        {0, "rectangle", {{64, 30, juce::Colours::black, 60}, {30, 64, juce::Colours::black, 60}, {30, 30, white, 8},
                          {100, 100, white, 8}}},
        // the arc's centre dot in translucent red, the arc at its start angle (pi/4)
        {1, "arc", {{64, 60, juce::Colour(255, 133, 133), 12}, {64, 64 + 51.2, juce::Colours::black, 60},
                    {64, 64 - 51.2, white, 8}, {10, 10, white, 8}}},
        // white at the top of the vertical gradient, dark at the bottom
        {7, "gradient", {{4, 2, white, 30}, {4, 126, juce::Colours::black, 40}}},
        // two 100-unit squares with the even-odd rule: their overlap stays empty
        {20, "doughnut", {{10, 10, green, 10}, {118, 118, green, 10}, {64, 64, white, 8}}},
        // a blue image drawn over the whole box
        {23, "image surface", {{2, 2, blueFill, 10}, {64, 64, blueFill, 10}, {125, 125, blueFill, 10}}},
        // a 50-unit black frame inset by 50: its stroke covers the box's middle band
        {27, "stroked rounded rectangle", {{50, 64, juce::Colours::black, 20}, {10, 10, white, 8}}},
    };
    for (const Case& k : cases) {
        send("int", {(double)k.snippet});
        juce::Image img = render();
        if (k.snippet == 1)
            savePng(img, "qor_tester_arc.png");
        for (const Probe& q : k.probes)
            EXPECT_TRUE(near(at(img, q.x, q.y), q.colour, q.tolerance))
                << k.name << " at " << q.x << "," << q.y << ": " << at(img, q.x, q.y).toDisplayString(true);
    }
}

TEST_F(TesterBox, EveryPictureDrawsInsideTheBoxOnly)
{
    juce::Image sheet(juce::Image::ARGB, 6 * 132, 5 * 132, true);   // every picture, to look at
    for (long i = 0; i < kJgraphicsTesterSnippets; ++i) {
        if (i == 8 || i == 9)   // the image file pictures: nothing without "prototypes1.png"
            continue;
        send("int", {(double)i});
        juce::Image img = render();
        {
            juce::Graphics g(sheet);
            const auto origin = surfacePoint(v, 20, 20);
            g.drawImage(img, (int)(i % 6) * 132, (int)(i / 6) * 132, 130, 130, origin.x - 1, origin.y - 1, 130, 130);
        }
        int drawn = 0;
        for (int y = 0; y < 128; y += 4)
            for (int x = 0; x < 128; x += 4)
                drawn += !near(at(img, x, y), white, 4);
        EXPECT_GT(drawn, 0) << "picture " << i;
        // outside the box only the background
        for (auto pt : {juce::Point<double>(-6, -6), {140, 64}, {64, 140}, {200, 200}})
            EXPECT_TRUE(near(at(img, pt.x, pt.y), white, 4)) << "picture " << i << " at " << pt.x << "," << pt.y;
    }
    savePng(sheet, "qor_tester_pictures.png");
}

TEST_F(TesterBox, OutOfRangeNumbersKeepThePicture)
{
    send("int", {23});
    for (double n : {30.0, -1.0}) {
        send("int", {n});
        EXPECT_TRUE(near(at(render(), 64, 64), juce::Colour(26, 26, 255), 10)) << n;
    }
    sendAtoms("paintmeth", {[] { t_atom a; atom_setsym(&a, gensym("nothing")); return a; }()});
    EXPECT_TRUE(near(at(render(), 64, 64), white, 4)) << "any other word clears the picture";
}

TEST_F(TesterBox, BackgroundPatternAndGradientStops)
{
    sendAtoms("paintmeth", {[] { t_atom a; atom_setsym(&a, gensym("none")); return a; }()});
    send("setpattern", {0.0, 0.0, 1.0});   // a solid blue: the first atom a float
    EXPECT_TRUE(near(at(render(), 64, 64), juce::Colour(0, 0, 255)));

    // a linear gradient without stops removes the background
    auto sym = [](const char* s) { t_atom a; atom_setsym(&a, gensym(s)); return a; };
    auto num = [](double d) { t_atom a; atom_setfloat(&a, d); return a; };
    sendAtoms("setpattern", {sym("linear"), num(0), num(0), num(0), num(128)});
    EXPECT_TRUE(near(at(render(), 64, 64), white, 4));
    send("addcolorstop", {0, 1, 0, 0, 1});
    EXPECT_TRUE(near(at(render(), 64, 64), white, 4)) << "one stop is no gradient yet";
    send("addcolorstop", {1, 0, 0, 1, 1});
    juce::Image img = render();
    const juce::Colour top = at(img, 64, 2), bottom = at(img, 64, 125);
    EXPECT_GT(top.getRed(), 230);
    EXPECT_LT(top.getBlue(), 25);
    EXPECT_GT(bottom.getBlue(), 230);
    EXPECT_LT(bottom.getRed(), 25);
    send("clearcolorstops", {});
    EXPECT_TRUE(near(at(render(), 64, 64), white, 4)) << "clearing the stops removes the gradient";
}

TEST_F(TesterBox, AutoscaleRotatesAboutTheBoxCentre)
{
    send("int", {7});   // the unit square filled with a gradient
    send("autoscale", {1});
    auto num = [](double d) { t_atom a; atom_setfloat(&a, d); return a; };
    sendAtoms("rotate", {num(45), num(0.5), num(0.5)});
    juce::Image img = render();
    savePng(img, "qor_tester_rotated.png");
    EXPECT_FALSE(near(at(img, 64, 64), white, 8)) << "the centre stays covered";
    EXPECT_FALSE(near(at(img, 64, 6), white, 8)) << "a corner of the turned square points up";
    EXPECT_FALSE(near(at(img, 6, 64), white, 8)) << "and one left";
    for (auto pt : {juce::Point<double>(4, 4), {123, 4}, {4, 123}, {123, 123}})
        EXPECT_TRUE(near(at(img, pt.x, pt.y), white, 8)) << "the box's corners are uncovered " << pt.x << "," << pt.y;
    send("identity", {});
    EXPECT_FALSE(near(at(render(), 4, 123), white, 8)) << "unturned, the square covers the corner";
}

TEST_F(TesterBox, NewBoxIs128Square)
{
    t_atom av[1];
    atom_setobj(av, p);   // no box dictionary: the class's prototype
    auto* b = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym("jgraphics_tester"), 1, av));
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 128);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.height, 128);
}

}  // namespace
