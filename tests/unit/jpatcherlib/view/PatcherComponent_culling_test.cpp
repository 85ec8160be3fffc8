// Boxes far outside the visible area wait outside their layer and come back,
// in the patcher's order, when scrolling or zooming brings them near; what
// changed while they waited (their order, the zoom, their text) shows. Boxes
// far away when the view opens (or when they are made) wait without a
// component until they come near or something asks for theirs.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "boxtext_test_support.h"
#include "view_test_support.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "image_compare.h"

using namespace vtest;

namespace {

const t_jrgba kCullRed {1, 0, 0, 1}, kCullGreen {0, 1, 0, 1}, kCullBlue {0, 0, 1, 1};
const juce::Colour cullRed(255, 0, 0), cullGreen(0, 255, 0), cullBlue(0, 0, 255);

class Culling : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    BoxComponent* comp(t_object* v, PaintBox* b)
    {
        return patcherview_get_component(v)->boxComponentFromBox(&b->ui.b.b_ob);
    }
    void scrollTo(t_object* v, double x, double y)
    {
        t_pt to {x, y};
        object_method(v, gensym("scrollto"), &to, (void*)0);
        runMainQueue();
    }
    t_jpatcher* p = nullptr;
};

TEST_F(Culling, FarBoxesWaitOutsideTheirLayerAndComeBackInOrder)
{
    PaintBox* near1 = newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    // three overlapping boxes far away
    PaintBox* b1 = newPaintBox(p, {3000, 3000, 60, 30}, kCullRed);
    PaintBox* b2 = newPaintBox(p, {3020, 3010, 60, 30}, kCullGreen);
    PaintBox* b3 = newPaintBox(p, {3040, 3020, 60, 30}, kCullBlue);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    juce::Component* layer = c->getLayer(1);
    EXPECT_EQ(comp(v, near1)->getParentComponent(), layer);
    for (PaintBox* b : {b1, b2, b3}) {
        EXPECT_EQ(comp(v, b)->getParentComponent(), nullptr);
        EXPECT_FALSE(comp(v, b)->isVisible());
    }
    EXPECT_EQ(layer->getNumChildComponents(), 1) << "the layer holds only what is near";

    // the middle one goes to the front while it waits
    jbox_bringtofront(&b2->ui.b);
    scrollTo(v, 2990, 2990);
    EXPECT_EQ(comp(v, near1)->getParentComponent(), nullptr);
    ASSERT_EQ(layer->getNumChildComponents(), 3);
    // the layer holds them in the patcher's list order, back to front
    std::vector<juce::Component*> expected;
    for (void* b : jpatcher_list_items(p->p_boxes))
        if (b != &near1->ui.b)
            expected.push_back(c->boxComponentFromBox(static_cast<t_object*>(b)));
    ASSERT_EQ(expected.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layer->getChildComponent(i), expected[(size_t)i]) << i;
    EXPECT_EQ(expected.back(), comp(v, b2)) << "brought to the front while it waited";
    juce::Image img = c->renderToImage();
    savePng(img, "qor_view_culling_back.png");
    EXPECT_TRUE(near(canvasPixel(v, img, 3010, 3005), cullRed));
    EXPECT_TRUE(near(canvasPixel(v, img, 3050, 3035), cullGreen)) << "the cullGreen box is in front now";
    EXPECT_TRUE(near(canvasPixel(v, img, 3090, 3045), cullBlue));

    // back to the start: the near box takes its place again
    scrollTo(v, 0, 0);
    EXPECT_EQ(comp(v, near1)->getParentComponent(), layer);
    EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 40, 30), cullRed));
}

// Showing a patcher applies the loaded text geometry of the boxes in its
// first visible area before the view is on screen; a box beside that area
// (near enough to be in its layer) waits for its first paint, like one far away.
TEST_F(Culling, OnlyBoxesInTheFirstVisibleAreaAreLaidOutBeforeShowing)
{
    p->p_defrect = {0, 0, 300, 200};   // the view has no size yet when it takes the boxes
    PaintBox* inside = newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    PaintBox* edge = newPaintBox(p, {280, 180, 40, 20}, kCullGreen);   // starts inside, reaches out
    PaintBox* beside = newPaintBox(p, {420, 20, 40, 20}, kCullBlue);
    auto waiting = [](PaintBox* b) { return (b->ui.b.b_readystate & JBOX_READYSTATE_FIRSTPAINT) != 0; };
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    EXPECT_FALSE(waiting(inside));
    EXPECT_FALSE(waiting(edge));
    EXPECT_TRUE(waiting(beside)) << "outside the first visible area: laid out when first painted";
    EXPECT_EQ(comp(v, beside)->getParentComponent(), c->getLayer(1)) << "yet near enough to be in the layer";
    scrollTo(v, 400, 0);
    juce::Image img = c->renderToImage();
    EXPECT_FALSE(waiting(beside));
    EXPECT_TRUE(near(canvasPixel(v, img, 440, 30), blue));
}

// Whichever way a box comes into its layer (handed over with the others when
// the view opens, made later, moved in the stacking order, coming back from
// far away), the layer holds its boxes in the patcher's list order.
TEST_F(Culling, LayerKeepsListOrderWhateverWayBoxesCome)
{
    std::vector<PaintBox*> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(newPaintBox(p, {20.0 + 30 * i, 20.0 + 10 * i, 40, 20}, kCullRed));
    t_object* v = newView(p, 400, 300);
    PatcherComponent* c = patcherview_get_component(v);
    juce::Component* layer = c->getLayer(1);
    auto check = [&](const char* step) {
        std::vector<juce::Component*> expected;
        for (void* b : jpatcher_list_items(p->p_boxes))
            if (BoxComponent* bc = c->boxComponentFromBox(static_cast<t_object*>(b)); bc && bc->getParentComponent() == layer)
                expected.push_back(bc);
        ASSERT_EQ((size_t)layer->getNumChildComponents(), expected.size()) << step;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(layer->getChildComponent((int)i), expected[i]) << step << " at " << i;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"opened", [] {}},
        {"one sent to the back", [&] { jbox_sendtoback(&boxes[3]->ui.b); }},
        {"the backmost brought to the front", [&] { jbox_bringtofront(&boxes[3]->ui.b); }},
        {"one moved back by one", [&] { jbox_sendbackward(&boxes[5]->ui.b); }},
        {"a box made later", [&] { boxes.push_back(newPaintBox(p, {50, 200, 40, 20}, kCullGreen)); }},
        {"the new box sent to the back", [&] { jbox_sendtoback(&boxes.back()->ui.b); }},
        {"one far away, then brought to the front", [&] {
             t_rect far {3000, 3000, 40, 20};
             jbox_set_patching_rect(&boxes[1]->ui.b.b_ob, &far);
             runMainQueue();
             jbox_bringtofront(&boxes[1]->ui.b);
             t_rect back {60, 60, 40, 20};
             jbox_set_patching_rect(&boxes[1]->ui.b.b_ob, &back);
         }},
    };
    for (const Step& s : steps) {
        s.act();
        runMainQueue();
        check(s.name);
    }
    EXPECT_EQ(layer->getNumChildComponents(), 7);
}

TEST_F(Culling, AZoomReachesTheBoxesThatWait)
{
    newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    PaintBox* far = newPaintBox(p, {900, 600, 40, 20}, kCullBlue);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    EXPECT_EQ(comp(v, far)->getParentComponent(), nullptr);
    // at a quarter of the size the whole patcher fits: the far box comes back where it lies now
    EXPECT_EQ(object_attr_setfloat(v, gensym("zoomfactor"), 0.25), QOR_ERR_NONE);
    runMainQueue();
    EXPECT_EQ(comp(v, far)->getParentComponent(), c->getLayer(1));
    juce::Image img = c->renderToImage();
    savePng(img, "qor_view_culling_zoom.png");
    EXPECT_TRUE(near(canvasPixel(v, img, 920, 610), cullBlue));
}

// A box made while the view shows lies, from the start, where laying it out
// again puts it and where its rectangle lies in the world (each layer lies
// over the world at its origin): in either layer, zoomed, and made as the
// view opens.
TEST_F(Culling, ABoxIsLaidOutWhereItsLayerShowsItFromTheStart)
{
    struct Case {
        const char* what;
        double zoom;
        bool background, madeBeforeTheView;
    };
    const Case cases[] = {
        {"box", 1.0, false, false},
        {"background box", 1.0, true, false},
        {"zoomed", 2.0, false, false},
        {"zoomed background", 1.5, true, false},
        {"there as the view opens", 1.5, false, true},
        {"background there as the view opens", 2.0, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        t_jpatcher* q = ptest::newPatcher();
        t_object* v = nullptr;
        auto openView = [&] {
            v = newView(q, 300, 200);
            object_attr_setfloat(v, gensym("zoomfactor"), k.zoom);
            runMainQueue();
        };
        if (!k.madeBeforeTheView)
            openView();
        const t_rect rect {31.5, 17.25, 40, 21};
        PaintBox* b = newPaintBox(q, {rect.x, rect.y, rect.width, rect.height}, kCullRed);
        t_object* box = &b->ui.b.b_ob;
        object_attr_setlong(box, gensym("background"), k.background ? 1 : 0);
        if (k.madeBeforeTheView)
            openView();
        runMainQueue();
        PatcherComponent* c = patcherview_get_component(v);
        BoxComponent* bc = c->boxComponentFromBox(box);
        ASSERT_NE(bc, nullptr);
        ASSERT_EQ(bc->getParentComponent(), c->getLayer(k.background ? 0 : 1));
        const juce::Rectangle<int> first = bc->getBounds();
        bc->updateComponentBounds();
        EXPECT_EQ(bc->getBounds(), first);
        // the box's rectangle with its 3-point margin, zoomed, in the world
        int left = 0, top = 0, right = 0, bottom = 0;
        c->getZoomController().canvasToComponentPosition(nullptr, rect.x - 3, rect.y - 3, left, top);
        c->getZoomController().canvasToComponentPosition(nullptr, rect.x + rect.width + 3, rect.y + rect.height + 3,
                                                         right, bottom);
        EXPECT_EQ(first, juce::Rectangle<int>(left, top, right - left, bottom - top));
        EXPECT_GE(first.getWidth(), (int)((rect.width + 6) * k.zoom));
        object_free(q);
        runMainQueue();
    }
}

// The scrollable content reaches the boxes the view shows and only those: a
// hidden box (views are locked) or, in presentation, a box outside the
// presentation does not stretch it.
TEST_F(Culling, ContentReachesOnlyTheBoxesTheViewShows)
{
    struct Case {
        const char* what;
        bool hidden, inPresentation, viewPresentation, reaches;
    };
    const Case cases[] = {
        {"shown box", false, false, false, true},
        {"hidden box", true, false, false, false},
        {"box outside the presentation", false, false, true, false},
        {"box in the presentation", false, true, true, true},
        {"hidden box in the presentation", true, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        t_jpatcher* q = ptest::newPatcher();
        newPaintBox(q, {20, 20, 40, 20}, kCullRed);
        PaintBox* far = newPaintBox(q, {2000, 1500, 60, 30}, kCullGreen);
        t_object* fb = &far->ui.b.b_ob;
        t_atom r[4];
        atom_setfloat(r, 2000);
        atom_setfloat(r + 1, 1500);
        atom_setfloat(r + 2, 60);
        atom_setfloat(r + 3, 30);
        object_attr_setvalueof(fb, gensym("presentation_rect"), 4, r);
        object_attr_setlong(fb, gensym("presentation"), k.inPresentation ? 1 : 0);
        object_attr_setlong(fb, gensym("hidden"), k.hidden ? 1 : 0);
        t_object* v = newView(q, 300, 200);
        object_attr_setlong(v, gensym("presentation"), k.viewPresentation ? 1 : 0);
        runMainQueue();
        PatcherComponent* c = patcherview_get_component(v);
        c->doUpdateBounds();
        const auto* content = c->getContentComponent();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->getWidth() >= 2060 && content->getHeight() >= 1530, k.reaches)
            << content->getWidth() << " x " << content->getHeight();
        // the surface reads the box's hiding from the view's fields as the box answers it
        const bool hidden = jbox_hiddenforview(&far->ui.b, v) != 0;
        EXPECT_EQ(hidden, !k.reaches);
        EXPECT_EQ(c->isBoxHiddenInView(fb), hidden);
        BoxComponent* bc = c->boxComponentFromBox(fb);
        ASSERT_NE(bc, nullptr);
        EXPECT_EQ(bc->isShown(), !hidden);
        object_free(q);
        runMainQueue();
    }
}

// A box made by the patcher's API far from what shows waits without a
// component; what happens to it then (table): notices that only repaint leave
// it waiting, a rectangle that brings it into view or a scroll to it makes its
// component, which paints; a lookup through the view makes it at once; freed
// while waiting it leaves nothing behind.
TEST_F(Culling, ABoxMadeFarAwayWaitsForItsComponentUntilItComesIntoView)
{
    newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    struct Case {
        const char* what;
        std::function<void(t_object* box)> act;
        bool made;           // the component exists after the step
        double cx, cy;       // a canvas point of the box that shows its colour once made (0: none)
    };
    const Case cases[] = {
        {"a repaint asked", [](t_object* box) { jbox_redraw(reinterpret_cast<t_jbox*>(box)); }, false, 0, 0},
        {"moved, still far away", [](t_object* box) {
             t_rect r {5000, 4000, 40, 20};
             jbox_set_patching_rect(box, &r);
         }, false, 0, 0},
        {"moved into view", [](t_object* box) {
             t_rect r {100, 100, 40, 20};
             jbox_set_patching_rect(box, &r);
         }, true, 120, 110},
        {"scrolled to", [&](t_object*) { scrollTo(v, 2990, 2990); }, true, 3020, 3010},
        {"asked for by the view's lookup", [&](t_object* box) {
             void* out = nullptr;
             object_method(v, gensym("boxcomponent"), box, &out);
             EXPECT_NE(out, nullptr);
         }, true, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        scrollTo(v, 0, 0);
        const size_t made = (size_t)c->getNumBoxComponents();
        PaintBox* far = newPaintBox(p, {3000, 3000, 60, 30}, kCullBlue);
        t_object* box = &far->ui.b.b_ob;
        runMainQueue();
        EXPECT_TRUE(c->isBoxComponentPending(box));
        EXPECT_EQ(c->findBoxComponent(box), nullptr);
        EXPECT_EQ((size_t)c->getNumBoxComponents(), made);
        k.act(box);
        runMainQueue();
        EXPECT_EQ(c->findBoxComponent(box) != nullptr, k.made);
        EXPECT_EQ(c->isBoxComponentPending(box), !k.made);
        if (k.cx > 0) {
            juce::Image img = c->renderToImage();
            EXPECT_TRUE(near(canvasPixel(v, img, k.cx, k.cy), cullBlue)) << "the box made late paints";
        }
        object_free(box);
        runMainQueue();
        EXPECT_FALSE(c->isBoxComponentPending(box));
        EXPECT_EQ((size_t)c->getNumBoxComponents(), made);
    }
    // what the patcher spans still reaches a box that waits
    newPaintBox(p, {2000, 1500, 60, 30}, kCullGreen);
    runMainQueue();
    c->doUpdateBounds();
    EXPECT_GE(c->getContentComponent()->getWidth(), 2060);
    EXPECT_GE(c->getContentComponent()->getHeight(), 1530);
}

// While a view opens or shows, the surface is sized and scrolled several
// times: inside a culling batch nothing is culled or made, and when the
// outermost batch ends the surface culls from the area it ends with.
TEST_F(Culling, ABatchCullsOnceFromTheAreaItEndsWith)
{
    PaintBox* nearBox = newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    PaintBox* right = newPaintBox(p, {900, 20, 40, 20}, kCullGreen);   // beyond the first area and its margin
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    juce::Component* layer = c->getLayer(1);
    ASSERT_TRUE(c->isBoxComponentPending(&right->ui.b.b_ob));
    {
        PatcherComponent::CullingBatch outer(*c);
        {
            PatcherComponent::CullingBatch inner(*c);
            c->setBounds(0, 0, 1000, 200);   // the view grows over the box
            c->doUpdateBounds();
        }
        EXPECT_TRUE(c->isBoxComponentPending(&right->ui.b.b_ob)) << "held until the outermost batch ends";
        c->setBounds(0, 0, 1200, 200);
    }
    EXPECT_FALSE(c->isBoxComponentPending(&right->ui.b.b_ob));
    EXPECT_EQ(c->findBoxComponent(&right->ui.b.b_ob)->getParentComponent(), layer);
    EXPECT_EQ(c->findBoxComponent(&nearBox->ui.b.b_ob)->getParentComponent(), layer);

    // back to the small view in a batch ended early: culled at the flush
    PatcherComponent::CullingBatch batch(*c);
    c->setBounds(0, 0, 300, 200);
    EXPECT_EQ(c->findBoxComponent(&right->ui.b.b_ob)->getParentComponent(), layer) << "not yet";
    batch.flush();
    EXPECT_EQ(c->findBoxComponent(&right->ui.b.b_ob)->getParentComponent(), nullptr);
    batch.flush();   // a second flush (and the end of scope) does nothing more
    EXPECT_EQ(c->findBoxComponent(&nearBox->ui.b.b_ob)->getParentComponent(), layer);
    juce::Image img = c->renderToImage();
    EXPECT_TRUE(near(canvasPixel(v, img, 40, 30), cullRed));
}

// A snapshot taken inside a culling batch still shows every box, the ones
// waiting for their components too.
TEST_F(Culling, ASnapshotInsideABatchShowsEveryBox)
{
    newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    PaintBox* far = newPaintBox(p, {900, 300, 40, 20}, kCullBlue);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    ASSERT_TRUE(c->isBoxComponentPending(&far->ui.b.b_ob));
    juce::Image img;
    {
        PatcherComponent::CullingBatch batch(*c);
        img = c->createPatcherSnapshot(nullptr);
    }
    int x = 0, y = 0;
    c->canvasToContent(920, 310, x, y);
    ASSERT_TRUE(img.isValid());
    ASSERT_TRUE(img.getBounds().contains(x, y));
    EXPECT_TRUE(near(img.getPixelAt(x, y), cullBlue));
    EXPECT_EQ(c->findBoxComponent(&far->ui.b.b_ob)->getParentComponent(), nullptr) << "culled again after";
}

// A box class that counts what the views tell it of themselves.
struct ViewCounts {
    int made = 0, freed = 0;
};
std::map<t_object*, ViewCounts>& viewCounts()
{
    static std::map<t_object*, ViewCounts> m;
    return m;
}
bool s_askOnNewView = false;   // the box asks the view for its component as it hears of it
void viewcount_new(PaintBox* x, t_object* view)
{
    ++viewCounts()[&x->ui.b.b_ob].made;
    if (s_askOnNewView) {
        void* out = nullptr;
        object_method(view, gensym("boxcomponent"), &x->ui.b.b_ob, &out);
        EXPECT_NE(out, nullptr);
    }
}
void viewcount_free(PaintBox* x, t_object*) { ++viewCounts()[&x->ui.b.b_ob].freed; }

PaintBox* newViewCountBox(t_jpatcher* p, ptest::BoxSpec s)
{
    static t_class* c = [] {
        t_class* k = class_new("vtest_viewcount", as_method(paintbox_new), as_method(ptest::ui_free), sizeof(PaintBox),
                               nullptr, A_GIMME, 0);
        jbox_initclass(k, 0);
        class_addmethod(k, as_method(paintbox_paint), "paint", A_CANT, 0);
        class_addmethod(k, as_method(viewcount_new), "newpatcherview", A_CANT, 0);
        class_addmethod(k, as_method(viewcount_free), "freepatcherview", A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    // paintbox_new allocates from the paint class: made here from this one
    t_class* was = paintClass();
    paintClass() = c;
    auto* b = reinterpret_cast<PaintBox*>(ptest::newBox(p, "vtest_viewcount", s));
    paintClass() = was;
    return b;
}

// A box's object hears of each view as it opens and goes, whether or not its
// component was ever made.
TEST_F(Culling, BoxesThatWaitHearOfTheViewAsMadeOnesDo)
{
    viewCounts().clear();
    t_object* nearBox = &newViewCountBox(p, {20, 20, 40, 20})->ui.b.b_ob;
    t_object* farBox = &newViewCountBox(p, {4000, 4000, 40, 20})->ui.b.b_ob;
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    ASSERT_TRUE(c->isBoxComponentPending(farBox));
    EXPECT_EQ(viewCounts()[nearBox].made, 1);
    EXPECT_EQ(viewCounts()[farBox].made, 1);
    t_object* later = &newViewCountBox(p, {5000, 4000, 40, 20})->ui.b.b_ob;
    runMainQueue();
    ASSERT_TRUE(c->isBoxComponentPending(later));
    EXPECT_EQ(viewCounts()[later].made, 1);
    object_free(farBox);
    runMainQueue();
    EXPECT_EQ(viewCounts()[farBox].freed, 1) << "freed while waiting";
    object_free(v);
    runMainQueue();
    EXPECT_EQ(viewCounts()[nearBox].freed, 1);
    EXPECT_EQ(viewCounts()[later].freed, 1) << "the view went while the box waited";
    viewCounts().clear();
}

// Boxes far away that ask for their components while the view opens (as a
// box showing a component of its own does) keep their places in the
// patcher's order among the boxes made later.
TEST_F(Culling, BoxesAskingForTheirComponentsAsTheViewOpensKeepTheirPlaces)
{
    newPaintBox(p, {20, 20, 40, 20}, kCullRed);
    s_askOnNewView = true;
    PaintBox* a1 = newViewCountBox(p, {3000, 3000, 60, 30});
    PaintBox* a2 = newViewCountBox(p, {3020, 3010, 60, 30});
    s_askOnNewView = false;
    a1->colour = kCullRed;
    a2->colour = kCullGreen;
    PaintBox* later = newPaintBox(p, {3040, 3020, 60, 30}, kCullBlue);   // in front of both
    s_askOnNewView = true;
    t_object* v = newView(p, 300, 200);
    s_askOnNewView = false;
    PatcherComponent* c = patcherview_get_component(v);
    EXPECT_FALSE(c->isBoxComponentPending(&a1->ui.b.b_ob));
    EXPECT_TRUE(c->isBoxComponentPending(&later->ui.b.b_ob));
    scrollTo(v, 2990, 2990);
    juce::Component* layer = c->getLayer(1);
    ASSERT_EQ(layer->getNumChildComponents(), 3);
    const PaintBox* order[] = {a1, a2, later};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layer->getChildComponent(i), c->findBoxComponent(const_cast<t_object*>(&order[i]->ui.b.b_ob))) << i;
    juce::Image img = c->renderToImage();
    EXPECT_TRUE(near(canvasPixel(v, img, 3050, 3035), cullBlue)) << "the box made last in front";
    viewCounts().clear();
}

// Boxes freed ahead of the waiting ones do not change where those come in:
// one made early (asked for) and one made when scrolled to stay in list order.
TEST_F(Culling, BoxesFreedAheadLeaveTheWaitingOnesInOrder)
{
    std::vector<PaintBox*> ahead;
    for (int i = 0; i < 3; ++i)
        ahead.push_back(newPaintBox(p, {20.0 + 50 * i, 20, 40, 20}, kCullRed));
    PaintBox* first = newPaintBox(p, {3000, 3000, 60, 30}, kCullGreen);
    PaintBox* second = newPaintBox(p, {3020, 3010, 60, 30}, kCullBlue);   // in front
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    ASSERT_TRUE(c->isBoxComponentPending(&first->ui.b.b_ob));
    ASSERT_NE(c->boxComponentFromBox(&first->ui.b.b_ob), nullptr);
    for (PaintBox* b : ahead)
        object_free(b);
    runMainQueue();
    scrollTo(v, 2990, 2990);
    juce::Component* layer = c->getLayer(1);
    ASSERT_EQ(layer->getNumChildComponents(), 2);
    EXPECT_EQ(layer->getChildComponent(0), c->findBoxComponent(&first->ui.b.b_ob));
    EXPECT_EQ(layer->getChildComponent(1), c->findBoxComponent(&second->ui.b.b_ob));
    EXPECT_TRUE(near(canvasPixel(v, c->renderToImage(), 3050, 3025), cullBlue));
}

// Boxes never shown still take part in what works on every box: the
// selection of all of them and the hit test under the pointer once scrolled to.
TEST_F(Culling, SelectionAndHitTestsReachBoxesNeverShown)
{
    std::vector<PaintBox*> boxes;
    for (int i = 0; i < 40; ++i)
        boxes.push_back(newPaintBox(p, {20.0 + (i % 8) * 400, 20.0 + (i / 8) * 400, 60, 30}, kCullRed));
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    EXPECT_GT(c->getNumPendingBoxComponents(), 30) << "far boxes wait";

    // select all through the view, as a client does
    std::vector<t_atom> all(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        atom_setobj(&all[i], &boxes[i]->ui.b.b_ob);
    c->setSelectedBoxes((long)all.size(), all.data());
    long n = 0;
    t_atom* got = nullptr;
    c->getSelectedBoxes(&n, &got);
    EXPECT_EQ(n, (long)boxes.size());
    sysmem_freeptr(got);
    EXPECT_EQ(c->getNumPendingBoxComponents(), 0) << "a selected box has its component";
    for (PaintBox* b : boxes)
        EXPECT_TRUE(c->findBoxComponent(&b->ui.b.b_ob)->isSelected());
    c->deselectAll();

    // a second view of the same patcher: the pointer over a box never shown finds it
    t_object* w = newView(p, 300, 200);
    PatcherComponent* d = patcherview_get_component(w);
    PaintBox* target = boxes[8 * 3 + 5];   // at (2020, 1220)
    ASSERT_TRUE(d->isBoxComponentPending(&target->ui.b.b_ob));
    scrollTo(w, 1900, 1100);
    d->setVisible(true);   // a view without a window: hit tests need it visible
    auto* hit = dynamic_cast<BoxComponent*>(d->getComponentAt(surfacePoint(w, 2050, 1235)));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->getObject(), &target->ui.b.b_ob);
    object_free(w);
}

// Scrolling over a large patcher of text boxes: the boxes coming into view get
// their components, and every picture is the one a view whose components were
// all made at once paints (two patchers of the same boxes, so each lays out its
// text at its own first paint).
class LateBoxes : public btest::TextFixture {
protected:
    void fill(t_jpatcher* q)
    {
        std::swap(p, q);
        for (int i = 0; i < 240; ++i) {
            const t_rect r {10.0 + (i % 12) * 95, 10.0 + (i / 12) * 40, 80, 22};
            char text[32];
            std::snprintf(text, sizeof text, "vtest_thing %d", i);
            if (i % 3 == 0)
                box("vtest_text", (std::string("note ") + std::to_string(i)).c_str(), r);
            else
                box("newobj", text, r);
        }
        std::swap(p, q);
    }
};

TEST_F(LateBoxes, ScrolledIntoViewTheyPaintAsIfMadeAtOnce)
{
    t_jpatcher* eager = ptest::newPatcher();
    eager->p_bgcolor = {1, 1, 1, 1};
    fill(p);
    fill(eager);
    t_object* lazyView = vtest::newView(p, 400, 300);
    t_object* eagerView = vtest::newView(eager, 400, 300);
    PatcherComponent* lazy = patcherview_get_component(lazyView);
    PatcherComponent* all = patcherview_get_component(eagerView);
    all->makeAllBoxComponents();
    EXPECT_EQ(all->getNumPendingBoxComponents(), 0);
    EXPECT_EQ(all->getNumBoxComponents(), 240);
    EXPECT_GT(lazy->getNumPendingBoxComponents(), 150) << "only what shows is made";
    const t_pt stops[] = {{0, 0}, {150, 90}, {500, 0}, {300, 600}, {700, 3000}, {0, 0}};
    int step = 0;
    for (const t_pt& at : stops) {
        SCOPED_TRACE(step++);
        // both scroll before the queue runs: it serves both views' deferred work
        for (t_object* v : {lazyView, eagerView}) {
            t_pt to = at;
            object_method(v, gensym("scrollto"), &to, (void*)0);
        }
        vtest::runMainQueue();
        t_rect shown {};
        lazy->getVisibleCanvasRect(shown);
        for (void* b : jpatcher_list_items(p->p_boxes)) {
            const t_rect r = static_cast<t_jbox*>(b)->b_patching_rect;
            const bool inView = r.x < shown.x + shown.width && r.x + r.width > shown.x && r.y < shown.y + shown.height
                                && r.y + r.height > shown.y;
            if (inView) {
                EXPECT_NE(lazy->findBoxComponent(static_cast<t_object*>(b)), nullptr) << r.x << ", " << r.y;
            }
        }
        const juce::Image a = lazy->renderToImage(), e = all->renderToImage();
        ASSERT_EQ(a.getBounds(), e.getBounds());
        const long differ = qortest::differingPixels(a, e);
        EXPECT_EQ(differ, 0);
        if (differ != 0) {
            vtest::savePng(a, "qor_view_latebox_lazy.png");
            vtest::savePng(e, "qor_view_latebox_all.png");
        }
    }
    EXPECT_LT(lazy->getNumBoxComponents(), 240) << "boxes never near the view were never made";
    object_free(eager);
    vtest::runMainQueue();
}


// Boxes fitted to their text as the view opens (a loaded text box is widened
// to hold its one line): those in the first visible area end the opening at
// their fitted rectangle with their components and text fields laid out there,
// and a view whose boxes were all fitted first paints the same picture;
// others keep their loaded rectangle until first painted.
using FittedAtOpen = LateBoxes;

TEST_F(FittedAtOpen, BoxesInTheFirstAreaAreMadeAtTheirFittedRectangles)
{
    struct Case {
        t_rect r;
        bool fitted;   // widened before the view shows
    };
    const Case cases[] = {
        {{20, 20, 30, 22}, true},
        {{150, 120, 30, 22}, true},
        {{280, 180, 30, 22}, true},     // starts inside, reaches out
        {{420, 20, 30, 22}, false},     // beside the area, yet near enough for its layer
        {{3000, 3000, 30, 22}, false},  // far away: waits for its component
    };
    t_jpatcher* fittedFirst = ptest::newPatcher();
    fittedFirst->p_bgcolor = {1, 1, 1, 1};
    std::vector<t_jbox*> boxes, others;
    for (const Case& k : cases) {
        boxes.push_back(box("newobj", "vtest_thing a long one", k.r));
        std::swap(p, fittedFirst);
        others.push_back(box("newobj", "vtest_thing a long one", k.r));
        std::swap(p, fittedFirst);
    }
    // the same boxes, those the first area shows fitted before their view opens
    // (the others as loaded: what the patcher spans, and so the scroll bars, agree)
    for (size_t i = 0; i < others.size(); ++i)
        if (cases[i].fitted)
            jbox_firstpaint(others[i]);
    p->p_defrect = fittedFirst->p_defrect = {0, 0, 300, 200};
    t_object* v = vtest::newView(p, 300, 200);
    t_object* w = vtest::newView(fittedFirst, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        t_jbox* b = boxes[i];
        EXPECT_EQ((b->b_readystate & JBOX_READYSTATE_FIRSTPAINT) == 0, cases[i].fitted);
        if (!cases[i].fitted) {
            EXPECT_EQ(b->b_patching_rect.width, cases[i].r.width);
            continue;
        }
        EXPECT_GT(b->b_patching_rect.width, cases[i].r.width) << "the text needs more than the loaded width";
        EXPECT_EQ(b->b_patching_rect.width, others[i]->b_patching_rect.width);
        BoxComponent* bc = c->findBoxComponent(&b->b_ob);
        ASSERT_NE(bc, nullptr);
        ASSERT_NE(bc->getTextfieldComponent(), nullptr);
        // laid out again from the fitted rectangle, nothing moves
        const juce::Rectangle<int> at = bc->getBounds(), textAt = bc->getTextfieldComponent()->getBounds();
        bc->updateComponentBounds();
        EXPECT_EQ(bc->getBounds(), at);
        EXPECT_EQ(bc->getTextfieldComponent()->getBounds(), textAt);
    }
    EXPECT_TRUE(c->isBoxComponentPending(&boxes.back()->b_ob));
    vtest::runMainQueue();
    const juce::Image a = c->renderToImage(), e = patcherview_get_component(w)->renderToImage();
    ASSERT_EQ(a.getBounds(), e.getBounds());
    const long differ = qortest::differingPixels(a, e);
    EXPECT_EQ(differ, 0);
    // scrolled to the far box: it is made, fitted at its first paint
    t_pt to {2990, 2990};
    object_method(v, gensym("scrollto"), &to, (void*)0);
    vtest::runMainQueue();
    c->renderToImage();
    jbox_firstpaint(others.back());
    EXPECT_EQ(boxes.back()->b_patching_rect.width, others.back()->b_patching_rect.width);
    EXPECT_NE(c->findBoxComponent(&boxes.back()->b_ob), nullptr);
    object_free(w);
    object_free(fittedFirst);
    vtest::runMainQueue();
}

// A box made while the view looked elsewhere waits; scrolled back to the first
// area it is made and fitted there, and what the patcher spans takes in its
// fitted width.
TEST_F(FittedAtOpen, AWaitingBoxFittedAsItComesIntoTheFirstAreaWidensTheSpan)
{
    box("newobj", "vtest_thing", {2000, 2000, 80, 22});   // somewhere to look at
    t_object* v = vtest::newView(p, 100, 60);
    PatcherComponent* c = patcherview_get_component(v);
    t_pt away {1990, 1990};
    object_method(v, gensym("scrollto"), &away, (void*)0);
    vtest::runMainQueue();
    t_jbox* b = box("newobj", "vtest_thing a long one", {20, 20, 30, 22});
    ASSERT_TRUE(c->isBoxComponentPending(&b->b_ob));
    t_pt home {0, 0};
    object_method(v, gensym("scrollto"), &home, (void*)0);
    vtest::runMainQueue();
    ASSERT_NE(c->findBoxComponent(&b->b_ob), nullptr);
    EXPECT_EQ(b->b_readystate & JBOX_READYSTATE_FIRSTPAINT, 0) << "fitted as it came into the first area";
    EXPECT_GT(b->b_patching_rect.x + b->b_patching_rect.width, 100) << "wider than the view once fitted";
    t_rect span {};
    c->getViewSpan(span);
    EXPECT_GE(span.x + span.width, b->b_patching_rect.x + b->b_patching_rect.width);
}

}  // namespace
