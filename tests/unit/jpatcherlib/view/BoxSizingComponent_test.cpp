// Box sizing handles: which of the eight are enabled by the box's grow flags,
// that they come with the selection in presentation and go with it (and with
// a switch out of presentation), their size at small zooms, how they paint,
// and real drags through the toolkit's dispatch: an enabled edge handle sizes
// the box as one undo step, a disabled corner handle outside the box's own
// hit area moves it, and on the box's hit area it does nothing.
#include <gtest/gtest.h>

#include "input_test_support.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/BoxSizingComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"

using namespace itest;

namespace {

std::vector<BoxSizingComponent*> handlesOf(PatcherComponent* c)
{
    std::vector<BoxSizingComponent*> out;
    auto& layer = c->getAdornmentLayer();
    for (int i = 0; i < layer.getNumChildComponents(); ++i)
        if (auto* h = dynamic_cast<BoxSizingComponent*>(layer.getChildComponent(i)))
            out.push_back(h);
    return out;
}

TEST(SizingHandles, EnabledByTheBoxsGrowFlags)
{
    struct Case {
        const char* name;
        char growy, growboth, nogrow;
        unsigned enabled;   // bit per mode 0..7
    };
    // modes: 0 tl, 1 t, 2 tr, 3 r, 4 br, 5 b, 6 bl, 7 l
    for (Case k : {Case{"plain", 0, 0, 0, (1u << 3) | (1u << 7)}, Case{"growboth", 0, 1, 0, 0xffu},
                   Case{"growy", 1, 0, 0, (1u << 0) | (1u << 2) | (1u << 4) | (1u << 6)},
                   Case{"nogrow", 0, 0, 1, 0u}}) {
        t_jbox b {};
        b.b_growy = k.growy;
        b.b_growboth = k.growboth;
        b.b_nogrow = k.nogrow;
        for (int mode = 0; mode < 8; ++mode)
            EXPECT_EQ(BoxSizingComponent::isEnabledFor(&b, mode), ((k.enabled >> mode) & 1) != 0) << k.name << " " << mode;
    }
}

class Handles : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        itest::setupInput();
        recs().clear();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        box = newRec(p, {100, 100, 80, 40});
        box->transparentLeft = 1;
        t_atom r[4];
        for (int i = 0; i < 4; ++i)
            atom_setfloat(r + i, std::vector<double>{100, 100, 80, 40}[i]);
        object_attr_setvalueof(box, gensym("presentation_rect"), 4, r);
        object_attr_setchar(box, gensym("presentation"), 1);
        view = vtest::newView(p, 400, 300);
        object_attr_setchar(view, gensym("presentation"), 1);
        object_attr_setchar(view, gensym("gridsnap"), 0);   // the assistance would snap the drags
        object_attr_setchar(view, gensym("snaptoobjects"), 0);
        vtest::runMainQueue();
        c = patcherview_get_component(view);
    }
    void TearDown() override
    {
        window.reset();
        object_free(p);
        vtest::runMainQueue();
    }
    void select()
    {
        t_atom a;
        atom_setobj(&a, box);
        c->setSelectedBoxes(1, &a);
    }
    t_rect rect()
    {
        t_rect r {};
        jbox_get_rect_for_view(&box->b.b_ob, view, &r);
        return r;
    }
    BoxSizingComponent* handle(int mode)
    {
        for (auto* h : handlesOf(c))
            if (h->getMode() == mode)
                return h;
        return nullptr;
    }
    // The centre of a handle in surface pixels.
    juce::Point<int> centreOf(BoxSizingComponent* h)
    {
        return c->getLocalPoint(h, h->getLocalBounds().getCentre());
    }

    t_jpatcher* p = nullptr;
    RecBox* box = nullptr;
    t_object* view = nullptr;
    PatcherComponent* c = nullptr;
    std::unique_ptr<Window> window;
};

TEST_F(Handles, ComeAndGoWithTheSelectionInPresentation)
{
    EXPECT_TRUE(handlesOf(c).empty());
    select();
    auto hs = handlesOf(c);
    ASSERT_EQ(hs.size(), 8u);
    int enabled = 0;
    for (auto* h : hs)
        enabled += h->isEnabledHandle();
    EXPECT_EQ(enabled, 2) << "a plain box sizes only from its left and right edges";
    // corners lie above edges: the last children are the corners
    auto& layer = c->getAdornmentLayer();
    EXPECT_EQ(dynamic_cast<BoxSizingComponent*>(layer.getChildComponent(layer.getNumChildComponents() - 1))->getMode(), 6);
    c->deselectAll();
    EXPECT_TRUE(handlesOf(c).empty());
    select();
    object_attr_setchar(view, gensym("presentation"), 0);
    vtest::runMainQueue();
    EXPECT_TRUE(handlesOf(c).empty()) << "leaving presentation empties the selection";
}

TEST_F(Handles, NeverSmallerThanTwoPixels)
{
    struct Case {
        double zoom;
        double side;
    };
    select();
    for (Case k : {Case{1.0, 8.0}, Case{0.2, 10.0}}) {
        ASSERT_TRUE(c->ZoomTo(k.zoom));
        double x, y, w, h;
        handle(3)->getBoundsCanvasRelative(x, y, w, h);
        EXPECT_NEAR(w, k.side, 1e-9) << k.zoom;
        EXPECT_NEAR(w * k.zoom, k.zoom == 1.0 ? 8.0 : 2.0, 1e-9) << k.zoom;
    }
}

TEST_F(Handles, PaintBlackWhenEnabledAndGreyWhenNot)
{
    select();
    juce::Image img = c->renderToImage();
    vtest::savePng(img, "qor_sizing_handles.png");
    auto* right = handle(3);
    auto* corner = handle(0);
    const auto r = c->getLocalArea(right, right->getLocalBounds());
    const auto k = c->getLocalArea(corner, corner->getLocalBounds());
    // the stroke's top-left pixel (the square starts half a unit in)
    EXPECT_TRUE(vtest::near(img.getPixelAt(r.getX(), r.getY() + 3), juce::Colours::black, 60))
        << img.getPixelAt(r.getX(), r.getY() + 3).toString();
    EXPECT_TRUE(vtest::near(img.getPixelAt(k.getX(), k.getY() + 3), juce::Colours::lightgrey, 30))
        << img.getPixelAt(k.getX(), k.getY() + 3).toString();
}

TEST_F(Handles, DragsSizeFromEnabledHandlesAndMoveFromDisabledOnes)
{
    window = std::make_unique<Window>(view, 400, 300);
    select();
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));

    // the right edge sizes: 30 wider, one undo step
    juce::Point<int> at = centreOf(handle(3));
    window->move(at);
    window->down(at);
    for (int step = 1; step <= 3; ++step)
        window->drag(at + juce::Point<int>(10 * step, 7));
    window->up(at + juce::Point<int>(30, 7));
    EXPECT_EQ(rect().width, 110.0);
    EXPECT_EQ(rect().height, 40.0) << "a plain box keeps its height";
    EXPECT_EQ(rect().x, 100.0);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(rect().width, 80.0) << "the whole drag is one undo step";

    // a disabled corner, outside the box's own hit area: the drag moves the box
    at = centreOf(handle(0));
    window->move(at);
    window->down(at);
    window->drag(at + juce::Point<int>(5, 5));
    window->drag(at + juce::Point<int>(20, 15));
    window->up(at + juce::Point<int>(20, 15));
    EXPECT_EQ(rect().x, 120.0);
    EXPECT_EQ(rect().y, 115.0);
    EXPECT_EQ(rect().width, 80.0);

    // a disabled corner over the box's own hit area: nothing
    box->transparentLeft = 0;
    at = centreOf(handle(4));
    const t_rect before = rect();
    window->move(at);
    window->down(at);
    window->drag(at + juce::Point<int>(20, 20));
    window->up(at + juce::Point<int>(20, 20));
    EXPECT_EQ(rect().x, before.x);
    EXPECT_EQ(rect().width, before.width);
}

TEST_F(Handles, AHandleDragIsSnappedByTheAssistance)
{
    RecBox* other = newRec(p, {60, 200, 157, 20});
    t_atom r[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(r + i, std::vector<double>{60, 200, 157, 20}[i]);
    object_attr_setvalueof(other, gensym("presentation_rect"), 4, r);
    object_attr_setchar(other, gensym("presentation"), 1);
    object_attr_setchar(view, gensym("snaptoobjects"), 1);
    vtest::runMainQueue();
    window = std::make_unique<Window>(view, 400, 300);
    select();
    const juce::Point<int> at = centreOf(handle(3));
    window->move(at);
    window->down(at);
    window->drag(at + juce::Point<int>(20, 0));
    window->drag(at + juce::Point<int>(33, 0));   // the right edge at 213, the other box's at 217
    EXPECT_EQ(rect().x + rect().width, 217.0) << "snapped to the other box's right edge";
    window->up(at + juce::Point<int>(33, 0));
    EXPECT_EQ(rect().width, 117.0);
}

}  // namespace
