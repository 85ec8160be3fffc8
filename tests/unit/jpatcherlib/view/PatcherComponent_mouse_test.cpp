// Input in locked views, through the toolkit's real dispatch on a peer of our
// own (no display): presses, drags, releases, double clicks and wheel turns
// reaching the box under the pointer with points in the box's frame and the
// system's modifiers; hover over cords told to the surface's listeners; keys
// reaching a focused box, then the key objects; files dropped on the view.
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <vector>

#include "box_support.h"
#include "input_test_support.h"
#include "core/object/msgstack.h"
#include "internals/key.h"
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "jpatcherlib/view/AssistancePatcherComponentListener.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/PatchlineHandleComponent.h"
#include "jpatcherlib/view/SignalProbePatcherComponentListener.h"
#include "jpatcherlib/view/SizingPatcherComponentListener.h"

using namespace itest;

namespace {

using M = juce::ModifierKeys;

class Input : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        itest::setupInput();
        recs().clear();
        keysHeld().clear();
        // the keys held are shared by every window: a press another test sent
        // without its release would be released here too
        PatcherComponent::currentKeysDown().clear();
        BoxComponent::currentBoxKeysDown().clear();
        keptKeyIsDown = PatcherComponent::s_keyIsDown;
        PatcherComponent::s_keyIsDown = keyHeld;
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        window.reset();
        if (p)
            object_free(p);
        vtest::runMainQueue();
        PatcherComponent::currentKeysDown().clear();
        BoxComponent::currentBoxKeysDown().clear();
        PatcherComponent::s_keyIsDown = keptKeyIsDown;
    }
    t_object* open(int w = 400, int h = 300)
    {
        view = vtest::newView(p, w, h);
        vtest::runMainQueue();
        window = std::make_unique<Window>(view, w, h);
        return view;
    }
    juce::Point<int> at(double cx, double cy) { return vtest::surfacePoint(view, cx, cy); }
    char unlockedInteraction() { return object_attr_getchar(view, gensym("unlockedinteraction")); }

    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    std::unique_ptr<Window> window;
    bool (*keptKeyIsDown)(int) = nullptr;
};

// What a listener of the surface heard, in order.
struct HoverLog final : PatcherComponentListener {
    std::vector<std::string> heard;
    void mouseEnterLineLocked(PatcherComponent*) override { heard.push_back("enterLineLocked"); }
    void mouseExitLineLocked(PatcherComponent*) override { heard.push_back("exitLineLocked"); }
    void mouseEnterLine(PatcherComponent*) override { heard.push_back("enterLine"); }
    void mouseEnterBox(PatcherComponent*) override { heard.push_back("enterBox"); }
    void mouseExitBox(PatcherComponent*) override { heard.push_back("exitBox"); }
    void freeingLine(PatcherComponent*, juce::Component*) override { heard.push_back("freeingLine"); }
    void freeingPatcherComponent(PatcherComponent*) override { heard.push_back("freeingPatcherComponent"); }
};

TEST_F(Input, APressItsDragAndReleaseReachTheBoxInItsFrame)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    open();
    window->move(at(50, 45));
    window->down(at(50, 45));
    EXPECT_EQ(unlockedInteraction(), 1) << "between press and release";
    window->drag(at(70, 60));
    window->up(at(70, 60));
    EXPECT_EQ(unlockedInteraction(), 0);
    const std::vector<std::string> expected {"mouseenter", "mousemove", "mousedown", "mousedrag", "mouseup"};
    EXPECT_EQ(selectors(&b->b.b_ob), expected);
    ASSERT_EQ(recs().size(), expected.size());
    const Rec& press = recs()[2];
    EXPECT_DOUBLE_EQ(press.x, 10);
    EXPECT_DOUBLE_EQ(press.y, 15);
    EXPECT_EQ(press.mods, 16) << "left button";
    EXPECT_DOUBLE_EQ(recs()[3].x, 30);
    EXPECT_DOUBLE_EQ(recs()[3].y, 30);
    EXPECT_EQ(recs()[4].mods, 16) << "a release names the button released";
}

TEST_F(Input, PointsStayInCanvasUnitsWhenZoomed)
{
    // zooming keeps the centre of the visible area where it is: the box sits there
    RecBox* b = newRec(p, {180, 130, 60, 40});
    open();
    ASSERT_EQ(patcherview_set_zoomfactor(view, 2.0), QOR_ERR_NONE);
    vtest::runMainQueue();
    window->down(at(190, 145));
    window->drag(at(215, 150));
    window->up(at(215, 150));
    std::vector<Rec> got;
    for (const Rec& r : recs())
        if (r.box == &b->b.b_ob && (r.selector == "mousedown" || r.selector == "mousedrag"))
            got.push_back(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].x, 10, 0.5);
    EXPECT_NEAR(got[0].y, 15, 0.5);
    EXPECT_NEAR(got[1].x, 35, 0.5);
    EXPECT_NEAR(got[1].y, 20, 0.5);
}

TEST_F(Input, ModifiersArriveInTheSystemsEncoding)
{
    struct Case { const char* name; int keys; int button; long expected; };
    const Case cases[] {
        {"plain", 0, M::leftButtonModifier, 16},
        {"shift", M::shiftModifier, M::leftButtonModifier, 2 | 16},
        {"ctrl is the command key", M::ctrlModifier, M::leftButtonModifier, 1 | 16},
        {"alt is option", M::altModifier, M::leftButtonModifier, 8 | 16},
        {"right button is a popup click", 0, M::rightButtonModifier, 32 | 128},
        {"middle button", 0, M::middleButtonModifier, 64},
    };
    RecBox* b = newRec(p, {40, 30, 60, 40});
    open();
    for (const Case& c : cases) {
        recs().clear();
        window->pause();
        window->down(at(50, 45), M(c.keys), c.button);
        window->up(at(50, 45), M(c.keys));
        long mods = -1;
        for (const Rec& r : recs())
            if (r.selector == "mousedown" && r.box == &b->b.b_ob)
                mods = r.mods;
        EXPECT_EQ(mods, c.expected) << c.name;
    }
}

TEST_F(Input, ASecondQuickClickIsADoubleClick)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    open();
    window->move(at(50, 45));
    recs().clear();
    window->click(at(50, 45));
    window->click(at(50, 45));
    window->pause();
    window->click(at(50, 45));
    // the toolkit tells the double click after the second release
    const std::vector<std::string> expected {"mousedown", "mouseup",          "mousedown", "mouseup",
                                             "mousedoubleclick", "mousedown", "mouseup"};
    EXPECT_EQ(selectors(&b->b.b_ob), expected);
}

TEST_F(Input, AContextMenuThatAnswersTakesThePressAndItsRelease)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    b->menuAnswer = 1;
    open();
    window->move(at(50, 45));
    recs().clear();
    window->click(at(50, 45), {}, M::rightButtonModifier);
    EXPECT_EQ(selectors(&b->b.b_ob), (std::vector<std::string> {"boxcontextmenu"}));
    b->menuAnswer = 0;
    recs().clear();
    window->pause();
    window->click(at(50, 45), {}, M::rightButtonModifier);
    EXPECT_EQ(selectors(&b->b.b_ob), (std::vector<std::string> {"boxcontextmenu", "mousedown", "mouseup"}));
}

TEST_F(Input, PressesGoOnlyWhereTheBoxsOwnHitTestAccepts)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    b->transparentLeft = 1;
    open();
    window->click(at(50, 45));   // left half: refused, the surface gets it
    EXPECT_TRUE(selectors(&b->b.b_ob).empty() || selectors(&b->b.b_ob) == std::vector<std::string> {"mouseleave"});
    recs().clear();
    window->pause();
    window->click(at(90, 45));
    const auto got = selectors(&b->b.b_ob);
    EXPECT_NE(std::find(got.begin(), got.end(), "mousedown"), got.end());
    EXPECT_EQ(unlockedInteraction(), 0);
}

TEST_F(Input, ABoxThatIgnoresClicksGetsNone)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    object_attr_setchar(&b->b.b_ob, gensym("ignoreclick"), 1);
    open();
    vtest::runMainQueue();
    window->click(at(50, 45));
    const auto got = selectors(&b->b.b_ob);
    EXPECT_EQ(std::find(got.begin(), got.end(), "mousedown"), got.end());
    EXPECT_EQ(unlockedInteraction(), 0);
}

TEST_F(Input, AWheelTurnOverABoxReachesItElsewhereItScrolls)
{
    RecBox* wheel = newRec(p, {40, 30, 60, 40});
    RecBox* plain = newRec(p, {140, 30, 60, 40}, "itest_rec_nowheel");
    newRec(p, {1500, 1500, 20, 20});   // makes the content larger than the view
    open();
    PatcherViewport* vp = window->surface->getViewport();
    struct Case { const char* name; double cx, cy; bool reachesBox; };
    const Case cases[] {
        {"over a box with a wheel method", 50, 45, true},
        {"over a box without one", 150, 45, false},
        {"on empty canvas", 300, 200, false},
    };
    for (const Case& c : cases) {
        recs().clear();
        vp->setViewPosition(0, 0, 0);
        window->move(at(c.cx, c.cy));
        window->wheel(at(c.cx, c.cy), 0.0f, -0.5f);
        bool reached = false;
        for (const Rec& r : recs())
            if (r.selector == "mousewheel") {
                reached = true;
                EXPECT_EQ(r.box, &wheel->b.b_ob) << c.name;
                EXPECT_DOUBLE_EQ(r.x, 10) << c.name;
                EXPECT_DOUBLE_EQ(r.dy, -0.5) << c.name;
            }
        EXPECT_EQ(reached, c.reachesBox) << c.name;
        const bool scrolled = vp->getViewPositionY() > 0;
        EXPECT_EQ(scrolled, ! c.reachesBox) << c.name;
    }
    (void) plain;
}

TEST_F(Input, HoverOverACordIsToldOnceToTheListenersAndBoxesTellNothing)
{
    RecBox* a = newRec(p, {20, 20, 60, 20});
    RecBox* c = newRec(p, {20, 220, 60, 20});
    ptest::connect(p, &a->b, 0, &c->b, 0);
    open();
    HoverLog log;
    window->surface->addPatcherComponentListener(&log);
    window->surface->addPatcherComponentListener(&log);   // once only
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    t_object* cord = reinterpret_cast<t_object*>(jpatcher_get_firstline(&p->p_ob));
    jpatchline_get_startpoint(cord, &x1, &y1);
    jpatchline_get_endpoint(cord, &x2, &y2);
    const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    window->move(at(300, 150));
    window->move(at(mx, my));
    window->move(at(mx, my + 1));
    window->move(at(300, 150));
    window->move(at(50, 30));   // onto a box
    window->move(at(300, 150));
    EXPECT_EQ(log.heard, (std::vector<std::string> {"enterLineLocked", "exitLineLocked"}));
    // a hovered cord that goes tells its exit before it is freed
    log.heard.clear();
    window->move(at(mx, my));
    object_free(cord);
    vtest::runMainQueue();
    EXPECT_EQ(log.heard, (std::vector<std::string> {"enterLineLocked", "exitLineLocked", "freeingLine"}));
    window->surface->removePatcherComponentListener(&log);
}

TEST_F(Input, TheSurfaceMakesItsOwnFourListenersAndEndsEveryListenerLast)
{
    RecBox* a = newRec(p, {20, 20, 60, 20});
    RecBox* c = newRec(p, {20, 220, 60, 20});
    ptest::connect(p, &a->b, 0, &c->b, 0);
    open();
    // made in this order, so told in the reverse: cord tools, probe, sizing, assistance
    const auto& own = window->surface->getPatcherComponentListeners();
    ASSERT_EQ(own.size(), 4);
    EXPECT_NE(dynamic_cast<AssistancePatcherComponentListener*>(own[0]), nullptr);
    EXPECT_NE(dynamic_cast<SizingPatcherComponentListener*>(own[1]), nullptr);
    EXPECT_NE(dynamic_cast<SignalProbePatcherComponentListener*>(own[2]), nullptr);
    EXPECT_NE(dynamic_cast<PatchlinePatcherComponentListener*>(own[3]), nullptr);
    HoverLog log;
    window->surface->addPatcherComponentListener(&log);
    window->surface->addPatcherComponentListener(&log);
    ASSERT_EQ(own.size(), 5);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    t_object* cord = reinterpret_cast<t_object*>(jpatcher_get_firstline(&p->p_ob));
    jpatchline_get_startpoint(cord, &x1, &y1);
    jpatchline_get_endpoint(cord, &x2, &y2);
    window->move(at((x1 + x2) / 2, (y1 + y2) / 2));
    ASSERT_EQ(log.heard, (std::vector<std::string> {"enterLineLocked"}));
    // the view goes with the cord still hovered: whatever else it tells, the
    // surface's end comes once and last (the surface's own four delete themselves)
    window.reset();
    object_free(p);
    p = nullptr;
    vtest::runMainQueue();
    ASSERT_FALSE(log.heard.empty());
    EXPECT_EQ(log.heard.back(), "freeingPatcherComponent");
    EXPECT_EQ(std::count(log.heard.begin(), log.heard.end(), "freeingPatcherComponent"), 1);
}

TEST_F(Input, KeysReachTheFocusedBoxThenTheKeyObjects)
{
    boxtest::Box down("key", "");
    boxtest::Box up("keyup", "");
    ASSERT_TRUE(down.ob && up.ob);
    RecBox* b = newRec(p, {40, 30, 60, 40});
    b->b.b_canhilite = 1;
    open();
    vtest::runMainQueue();
    window->surface->boxnotify_canhilite(&b->b.b_ob);
    window->click(at(50, 45));
    ASSERT_TRUE(window->surface->boxComponentFromBox(&b->b.b_ob)->hasKeyboardFocus(true));
    EXPECT_NE(std::find(selectors().begin(), selectors().end(), "focusgained"), selectors().end());

    recs().clear();
    keysHeld() = {'A'};
    window->key(juce::KeyPress('A', M::shiftModifier, 'A'));
    ASSERT_EQ(recs().size(), 1u);
    EXPECT_EQ(recs()[0].selector, "key");
    EXPECT_EQ(recs()[0].code, 'a') << "letters lowered";
    EXPECT_EQ(recs()[0].character, 'A');
    EXPECT_EQ(recs()[0].mods, 2);
    // the box did not use it: the key objects see it
    EXPECT_EQ(down.all, (std::vector<std::string> {"3: int 97", "2: int 512", "1: int 65", "0: int 65"}));

    // a repeat of the held key: the box hears it with the repeat bit, the key objects do not
    recs().clear();
    down.all.clear();
    window->key(juce::KeyPress('A', M::shiftModifier, 'A'));
    ASSERT_EQ(recs().size(), 1u);
    EXPECT_EQ(recs()[0].mods, 2 | 512);
    EXPECT_TRUE(down.all.empty());

    // the release is reported once, to the box and to keyup
    recs().clear();
    keysHeld().clear();
    window->keyState(false);
    EXPECT_EQ(selectors(), (std::vector<std::string> {"keyup"}));
    EXPECT_EQ(up.all.size(), 4u) << ::testing::PrintToString(up.all);

    // a key the box uses goes no further
    b->keyAnswer = 1;
    down.all.clear();
    window->key(juce::KeyPress('b', 0, 'b'));
    EXPECT_TRUE(down.all.empty());
}

// While the message debugger is paused in its trace loop a key press reaches
// no key object (the focused box still hears it); once it goes on, they do.
TEST_F(Input, KeyObjectsHearNothingWhileTheDebuggerIsPaused)
{
    boxtest::Box down("key", "");
    ASSERT_TRUE(down.ob);
    RecBox* b = newRec(p, {40, 30, 60, 40});
    b->b.b_canhilite = 1;
    open();
    vtest::runMainQueue();
    window->surface->boxnotify_canhilite(&b->b.b_ob);
    window->click(at(50, 45));
    recs().clear();
    keysHeld() = {'k'};
    g_msg_debug_intraceloop = 1;
    window->key(juce::KeyPress('k', 0, 'k'));
    g_msg_debug_intraceloop = 0;
    EXPECT_EQ(recs().size(), 1u) << "the focused box hears it";
    EXPECT_TRUE(down.all.empty()) << "the key objects do not";
    keysHeld().clear();
    window->keyState(false);
    keysHeld() = {'k'};
    window->key(juce::KeyPress('k', 0, 'k'));
    EXPECT_EQ(down.all.size(), 4u) << "after the pause they do";
    keysHeld().clear();
    window->keyState(false);
}

// A press that a box lets through (its own hit test refuses the point) onto a
// cord, handed to the surface by the box's gate: dragging a segment between
// two midpoints moves it in one transaction; command-clicking a segment after
// the first removes the midpoint before it.
TEST_F(Input, ACordSegmentUnderAPressDragsAndItsMidpointGoesOnCommandClick)
{
    RecBox* a = newRec(p, {20, 20, 40, 20});
    RecBox* b = newRec(p, {20, 300, 40, 20});
    RecBox* over = newRec(p, {180, 120, 120, 60});
    over->transparentLeft = 1;   // lets presses on its left half (to x 240) through to what lies below
    t_jpatchline* cord = ptest::connect(p, &a->b, 0, &b->b, 0);
    ASSERT_TRUE(cord);
    const auto midpoints = [&] {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(cord, gensym("midpoints"), &ac, &av);
        std::vector<double> out;
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return out;
    };
    t_atom mp[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(mp + i, std::vector<double>{200, 60, 200, 250}[i]);
    ASSERT_EQ(object_attr_setvalueof(cord, gensym("midpoints"), 4, mp), QOR_ERR_NONE);
    open();
    vtest::runMainQueue();
    ASSERT_EQ(midpoints(), (std::vector<double>{200, 60, 200, 250}));
    PatcherComponent* s = window->surface;
    BoxComponent* bc = s->boxComponentFromBox(&over->b.b_ob);
    ASSERT_NE(bc, nullptr);
    // the event as the box component gets it
    const auto event = [&](double cx, double cy, juce::ModifierKeys mods) {
        int x = 0, y = 0;
        s->canvasToContent(cx, cy, x, y);
        const juce::Point<float> local =
            bc->getLocalPoint(s->getContentComponent(), juce::Point<int>(x, y)).toFloat();
        const juce::Time now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, mods, 1.0f, 0, 0, 0, 0,
                                bc, bc, now, local, now, 1, false);
    };
    const juce::ModifierKeys left(M::leftButtonModifier);
    EXPECT_FALSE(s->mouseDown(event(200, 150, left), bc, HitNothing, 0, true)) << "the surface takes it";
    s->mouseDrag(event(215, 150, left), bc);
    s->mouseDrag(event(230, 150, left), bc);
    s->mouseUp(event(230, 150, {}), bc);
    vtest::runMainQueue();
    const std::vector<double> moved = midpoints();
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], 230) << "the segment followed the drag";
    EXPECT_EQ(moved[2], 230);
    EXPECT_EQ(moved[1], 60);
    EXPECT_EQ(moved[3], 250);

    const juce::ModifierKeys command(M::leftButtonModifier | M::commandModifier);
    s->mouseDown(event(230, 150, command), bc, HitNothing, 0, true);
    s->mouseUp(event(230, 150, M(M::commandModifier)), bc);
    vtest::runMainQueue();
    EXPECT_EQ(midpoints().size(), 2u) << "one midpoint removed";
}

TEST_F(Input, EscapeThatNothingUsesMovesTheFocusToTheSurface)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    b->b.b_canhilite = 1;
    open();
    window->surface->boxnotify_canhilite(&b->b.b_ob);
    window->click(at(50, 45));
    keysHeld() = {'x', juce::KeyPress::escapeKey};
    window->key(juce::KeyPress('x', 0, 'x'));
    recs().clear();
    window->key(juce::KeyPress(juce::KeyPress::escapeKey));
    // Escape, then the held x released as the focus goes, then the focus lost
    EXPECT_EQ(selectors(), (std::vector<std::string> {"key", "keyup", "keyup", "focuslost"}));
    EXPECT_FALSE(window->surface->boxComponentFromBox(&b->b.b_ob)->hasKeyboardFocus(true));
}

TEST_F(Input, FilesDroppedOnABoxReachItInItsOwnPixels)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    open();
    BoxComponent* bc = window->surface->boxComponentFromBox(&b->b.b_ob);
    const juce::StringArray files {"/tmp/a.wav", "/tmp/b.wav"};
    EXPECT_TRUE(bc->isInterestedInFileDrag(files));
    EXPECT_FALSE(bc->isInterestedInFileDrag({}));
    bc->fileDragEnter(files, 3, 3);
    EXPECT_TRUE(bc->isFileDragHover());
    bc->filesDropped(files, 3, 3);
    EXPECT_FALSE(bc->isFileDragHover());
    ASSERT_EQ(recs().size(), 2u);
    EXPECT_EQ(recs()[1].selector, "dropfiles /tmp/a.wav");
    EXPECT_EQ(recs()[1].code, 2);
    EXPECT_DOUBLE_EQ(recs()[1].x, 3);
}

struct Delegate {
    t_object ob;
    std::vector<std::string>* heard;
    long answer;
};

t_atom_long delegate_key(Delegate* d, t_object*, long code, long mods, long)
{
    d->heard->push_back("key " + std::to_string(code) + " " + std::to_string(mods));
    return d->answer;
}

t_atom_long delegate_keyup(Delegate* d, t_object*, long code, long, long)
{
    d->heard->push_back("keyup " + std::to_string(code));
    return 0;
}

struct FindBar {
    t_object ob;
};

TEST_F(Input, KeysOnEmptyCanvasGoToTheKeyDelegate)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("itest_delegate", nullptr, nullptr, sizeof(Delegate), nullptr, 0);
        class_addmethod(c, as_method(delegate_key), "key", A_CANT, 0);
        class_addmethod(c, as_method(delegate_keyup), "keyup", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    boxtest::Box down("key", "");
    std::vector<std::string> heard;
    auto* d = static_cast<Delegate*>(object_alloc(c));
    d->heard = &heard;
    d->answer = 0;
    open();
    object_attr_setobj(view, gensym("keydelegate"), &d->ob);
    window->click(at(300, 200));   // empty canvas takes the focus
    keysHeld() = {juce::KeyPress::leftKey};
    window->key(juce::KeyPress(juce::KeyPress::leftKey));
    window->key(juce::KeyPress(juce::KeyPress::leftKey));   // held: a repeat
    keysHeld().clear();
    window->keyState(false);
    EXPECT_EQ(heard, (std::vector<std::string> {"key -11 0", "key -11 512", "keyup -11"}));
    EXPECT_EQ(down.all.size(), 4u) << "the key objects hear the press once";
    object_attr_setobj(view, gensym("keydelegate"), nullptr);
    object_free(d);
}

TEST_F(Input, DragsThatTheSurfaceOwnsScrollPastTheEdges)
{
    newRec(p, {3000, 3000, 20, 20});   // content far larger than the view
    open(400, 300);
    PatcherComponent* s = window->surface;
    PatcherViewport* vp = s->getViewport();
    const int w = vp->getMaximumVisibleWidth();
    struct Case { const char* name; int startX; int pointerX; int expectedX; };
    const Case cases[] {
        {"inside: no scroll", 500, 200, 500},
        {"200 past the right edge", 500, w + 200, 540},
        {"600 past the right edge is capped", 500, w + 600, 600},
        {"600 past the left edge is not", 500, -600, 380},
        {"never beyond the content", 0, -600, 0},
    };
    for (const Case& c : cases) {
        vp->setViewPosition(c.startX, 0, 0);
        const int y0 = vp->getViewPositionY();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> pos((float) c.pointerX, 100.0f);
        const juce::MouseEvent e(source, pos, M(M::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, vp, vp,
                                 juce::Time(), pos, juce::Time(), 1, true);
        s->handleDragAutoScroll(e);
        EXPECT_EQ(vp->getViewPositionX(), c.expectedX) << c.name;
        EXPECT_EQ(vp->getViewPositionY(), y0) << c.name;
    }
    juce::Component::beginDragAutoRepeat(0);
}

// The cord search under the pointer looks only at the cords listed near the
// pointer; at every pixel it finds a cord exactly where testing every cord
// would, and one of those, after boxes move (the cords' paths with them), a
// cord is hidden and the view zooms.
TEST_F(Input, TheCordUnderThePointerIsWhereTestingEveryCordFindsOne)
{
    std::vector<RecBox*> boxes;
    const double places[][2] = {{20, 20}, {200, 30}, {60, 140}, {260, 150}, {130, 240}, {1400, 1300}};
    for (const auto& xy : places)
        boxes.push_back(newRec(p, {xy[0], xy[1], 50, 20}));
    std::vector<t_jpatchline*> lines;
    // from outlet 0 to inlet 0; the last cord is very long
    const int ends[][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {0, 3}, {2, 1}, {4, 0}, {0, 5}};
    for (const auto& e : ends) {
        lines.push_back(ptest::connect(p, &boxes[(size_t)e[0]]->b, 0, &boxes[(size_t)e[1]]->b, 0));
        ASSERT_NE(lines.back(), nullptr);
    }
    open(400, 300);
    PatcherComponent* s = window->surface;
    ASSERT_EQ(s->getNumCordComponents(), (int)lines.size());

    // every visible cord whose bounds meet the hit square and whose path passes through it
    auto everyCordAt = [&](juce::Point<int> w) {
        const double zoom = s->getZoomFactor();
        const int side = std::max(1, (int)std::lround(3.0 * zoom));
        const juce::Rectangle<int> square(w.x - side / 2, w.y - side / 2, side, side);
        double cx = 0, cy = 0;
        s->getZoomController().worldToCanvas(square.getX(), square.getY(), cx, cy);
        std::vector<SelectableComponent*> hits;
        for (t_jpatchline* l : lines) {
            SelectableComponent* cc = s->cordComponentFromCord(&l->l_ob);
            if (!cc->isVisible() || !cc->getBounds().intersects(square))
                continue;
            t_atom av[4], rv {};
            atom_setfloat(av, cx);
            atom_setfloat(av + 1, cy);
            atom_setfloat(av + 2, side / zoom);
            atom_setfloat(av + 3, side / zoom);
            if (object_method_typed(&l->l_ob, gensym("hittest"), 4, av, &rv) == QOR_ERR_NONE && atom_getlong(&rv) >= 0)
                hits.push_back(cc);
        }
        return hits;
    };
    auto checkEveryPixel = [&](const char* phase) {
        int onCords = 0;
        for (int cy = 0; cy < 300; cy += 2)
            for (int cx = 0; cx < 330; ++cx) {
                int wx = 0, wy = 0;
                s->getZoomController().canvasToWorld(cx, cy, wx, wy);
                int segment = -1;
                SelectableComponent* found = s->getPatchLineAtWorld({wx, wy}, &segment);
                const auto hits = everyCordAt({wx, wy});
                ASSERT_EQ(found != nullptr, !hits.empty()) << phase << " at " << cx << ", " << cy;
                if (found != nullptr) {
                    ASSERT_NE(std::find(hits.begin(), hits.end(), found), hits.end()) << phase << " at " << cx << ", " << cy;
                    ++onCords;
                }
            }
        EXPECT_GT(onCords, 500) << phase << ": the cords were under the pointer";
    };
    checkEveryPixel("as made");
    t_rect r {150, 100, 50, 20};
    jbox_set_patching_rect(&boxes[2]->b.b_ob, &r);
    r = {20, 200, 50, 20};
    jbox_set_patching_rect(&boxes[0]->b.b_ob, &r);
    vtest::runMainQueue();
    checkEveryPixel("after two boxes moved");
    jpatchline_set_hidden(&lines[3]->l_ob, 1);
    vtest::runMainQueue();
    checkEveryPixel("with a cord hidden");
    ASSERT_TRUE(s->ZoomTo(1.7));
    vtest::runMainQueue();
    checkEveryPixel("zoomed");
}

// The box under the pointer follows presentation mode: a box shown there is
// found at its presentation place and not at its patching place, a box left
// out is found nowhere, and both come back when the view leaves presentation.
// Where boxes overlap the one in front takes the pointer, also after the order
// changed.
TEST_F(Input, TheBoxUnderThePointerFollowsPresentationModeAndTheStackingOrder)
{
    RecBox* shown = newRec(p, {20, 20, 60, 30});
    RecBox* left = newRec(p, {200, 150, 60, 30});   // where the other shows in presentation
    t_atom r[4];
    const double place[4] = {210, 160, 60, 30};
    for (int i = 0; i < 4; ++i)
        atom_setfloat(r + i, place[i]);
    object_attr_setchar(&shown->b.b_ob, gensym("presentation"), 1);   // first: it takes the patching place
    object_attr_setvalueof(&shown->b.b_ob, gensym("presentation_rect"), 4, r);
    object_attr_setlong(&p->p_ob, gensym("boxanimatetime"), 0);   // boxes go to their places at once
    open();
    PatcherComponent* s = window->surface;
    auto boxAt = [&](double cx, double cy) -> t_object* {
        auto* bc = dynamic_cast<BoxComponent*>(s->getComponentAt(at(cx, cy)));
        return bc != nullptr ? bc->getObject() : nullptr;
    };
    t_object *a = &shown->b.b_ob, *b = &left->b.b_ob;
    struct Case {
        double x, y;
        t_object* patching;
        t_object* presenting;
    };
    const Case cases[] = {{30, 30, a, nullptr}, {215, 165, b, a}, {205, 155, b, nullptr}, {265, 185, nullptr, a}, {100, 100, nullptr, nullptr}};
    for (const Case& k : cases)
        EXPECT_EQ(boxAt(k.x, k.y), k.patching) << "patching, at " << k.x << ", " << k.y;
    object_attr_setchar(view, gensym("presentation"), 1);
    vtest::runMainQueue();
    for (const Case& k : cases)
        EXPECT_EQ(boxAt(k.x, k.y), k.presenting) << "presenting, at " << k.x << ", " << k.y;
    object_attr_setchar(view, gensym("presentation"), 0);
    vtest::runMainQueue();
    for (const Case& k : cases)
        EXPECT_EQ(boxAt(k.x, k.y), k.patching) << "patching again, at " << k.x << ", " << k.y;

    // overlapping: the later box is in front until the earlier comes to the front
    t_rect over {40, 30, 60, 30};
    jbox_set_patching_rect(b, &over);
    vtest::runMainQueue();
    EXPECT_EQ(boxAt(50, 40), b);
    EXPECT_EQ(boxAt(25, 25), a);
    jbox_bringtofront(&shown->b);
    vtest::runMainQueue();
    EXPECT_EQ(boxAt(50, 40), a);
    EXPECT_EQ(boxAt(95, 55), b);
}

}  // namespace
