// The device window ("livewind") without a display: its component sized from
// the view's "windowrect", the device rectangles laid out on "vis" and on each
// change, refused rectangles, the messages passed to the view, "iterate" over
// all device windows, painting, and freeing (the view's component survives).
#include <gtest/gtest.h>

#include "device_view_double.h"
#include "jpatcherlib/windows/LiveDeviceComponent.h"
#include "qor/qor_geometry.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_sysmem.h"
#include "window_owner_double.h"

using namespace devicetest;

namespace {

void* const kTrue = reinterpret_cast<void*>(t_ptr_int(-1));

class Livewind : public ::testing::Test {
protected:
    void SetUp() override { windowtest::startToolkit(); }
    void TearDown() override
    {
        for (t_livewind* w : winds)
            object_free(w);
        for (DeviceView* v : views)
            object_free(v);
    }
    t_livewind* make(double x, double y, double w, double h)
    {
        views.push_back(makeDeviceView(x, y, w, h));
        winds.push_back(makeLivewind(views.back()));
        return winds.back();
    }
    std::vector<DeviceView*> views;
    std::vector<t_livewind*> winds;
};

TEST_F(Livewind, ComponentComesFromTheViewsWindowRect)
{
    struct Case {
        double x, y, w, h;
        juce::Rectangle<int> bounds;
    } cases[] = {
        {0, 0, 300.4, 200.5, {0, 0, 300, 201}},      // at (0, 0): only the size, halves upward
        {10.5, 20.4, 99.5, 50.49, {11, 20, 100, 50}},  // elsewhere: all four rounded
        {-2.5, 0, 40, 30, {-2, 0, 40, 30}},
    };
    for (const Case& c : cases) {
        t_livewind* w = make(c.x, c.y, c.w, c.h);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->component->getBounds(), c.bounds) << c.x << " " << c.y << " " << c.w << " " << c.h;
        t_rect r{};
        EXPECT_EQ(object_method(w, gensym("getrect"), &r), kTrue);
        EXPECT_EQ(juce::Rectangle<int>(int(r.x), int(r.y), int(r.width), int(r.height)), c.bounds);
        EXPECT_EQ(object_method(w, gensym("getsyswind")), nullptr);   // not on screen before "vis"
        juce::ComponentPeer* peer = reinterpret_cast<juce::ComponentPeer*>(1);
        object_method(w, gensym("getcomponentpeer"), &peer);
        EXPECT_EQ(peer, nullptr);
    }
    t_livewind* w = winds.front();
    EXPECT_EQ(object_method(w, gensym("getwind")), w);
    EXPECT_EQ(object_method(w, gensym("getassoc")), views.front());
    EXPECT_EQ(object_attr_getobj(w, gensym("assoc")), &views.front()->header);
    EXPECT_EQ(object_method(w, gensym("getrect"), nullptr), nullptr);

    // "assoc" is read-only; "setrect" rounds halves upward.
    object_attr_setobj(w, gensym("assoc"), &views.back()->header);
    EXPECT_EQ(w->assoc, &views.front()->header);
    t_rect r{4.5, -0.5, 10.49, 20.5};
    EXPECT_EQ(object_method(w, gensym("setrect"), &r), kTrue);
    EXPECT_EQ(w->component->getBounds(), juce::Rectangle<int>(5, 0, 10, 21));

    // Made only for a view.
    t_atom a;
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("livewind"), 1, &a), nullptr);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("livewind"), 0, nullptr), nullptr);
}

TEST_F(Livewind, DeviceRectsLayOutTheVisiblePart)
{
    t_livewind* w = make(0, 0, 300, 200);
    DeviceView* v = views.back();
    setDeviceRects(w, {10, 20, 300, 200, 5, 0, 100, 200});
    object_method(w, gensym("vis"));   // no host window here: laid out, not on screen
    EXPECT_EQ(v->content->getParentComponent(), w->component);
    EXPECT_TRUE(v->content->isVisible());
    EXPECT_EQ(w->component->getBounds(), juce::Rectangle<int>(15, 20, 100, 200));
    EXPECT_EQ(v->content->getBounds(), juce::Rectangle<int>(-5, 0, 300, 200));
    EXPECT_EQ(v->log->back(), "seteventcontextparam");

    // Each change while shown lays out again; a value that is not exactly 8
    // numbers is refused and leaves the layout and the attribute as they were.
    setDeviceRects(w, {0, 0, 400, 300, 50, 40, 120, 90});
    EXPECT_EQ(w->component->getBounds(), juce::Rectangle<int>(50, 40, 120, 90));
    EXPECT_EQ(v->content->getBounds(), juce::Rectangle<int>(-50, -40, 400, 300));
    for (std::initializer_list<long> bad : {std::initializer_list<long>{1, 2, 3, 4, 5, 6, 7},
                                            std::initializer_list<long>{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                            std::initializer_list<long>{}}) {
        setDeviceRects(w, bad);
        EXPECT_EQ(w->component->getBounds(), juce::Rectangle<int>(50, 40, 120, 90)) << bad.size();
    }
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(w, gensym("devicerects"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 8);
    EXPECT_EQ(atom_getlong(av + 4), 50);
    sysmem_freeptr(av);

    // "invis" takes the view's component out; it stays alive.
    object_method(w, gensym("invis"));
    EXPECT_EQ(v->content->getParentComponent(), nullptr);
    EXPECT_EQ(w->component->child, nullptr);
    EXPECT_FALSE(w->component->isVisible());
}

TEST_F(Livewind, WithoutDeviceRectsOrComponentNothingMoves)
{
    t_livewind* w = make(0, 0, 300, 200);
    DeviceView* v = views.back();
    object_method(w, gensym("vis"));   // "devicerects" never set
    EXPECT_EQ(w->component->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    EXPECT_EQ(v->content->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    object_method(w, gensym("invis"));

    // A view without a component: the device area is laid out and only painted.
    juce::Component* content = v->content;
    v->content = nullptr;
    setDeviceRects(w, {10, 20, 300, 200, 5, 0, 100, 200});
    object_method(w, gensym("vis"));
    EXPECT_EQ(w->component->getNumChildComponents(), 0);
    EXPECT_EQ(w->component->getBounds(), juce::Rectangle<int>(15, 20, 100, 200));
    EXPECT_EQ(content->getParentComponent(), nullptr);
    v->content = content;
}

TEST_F(Livewind, PaintsTheViewsBackgroundOpaque)
{
    t_livewind* w = make(0, 0, 20, 10);
    DeviceView* v = views.back();
    v->bgcolor[0] = 0.0, v->bgcolor[1] = 0.0, v->bgcolor[2] = 1.0, v->bgcolor[3] = 0.25;
    const juce::Image img = w->component->createComponentSnapshot(w->component->getLocalBounds());
    EXPECT_EQ(img.getPixelAt(5, 5).getARGB(), juce::Colour(0, 0, 255).getARGB());   // alpha set to 1
    EXPECT_TRUE(w->component->isOpaque());
}

TEST_F(Livewind, MessagesReachTheView)
{
    t_livewind* w = make(0, 0, 100, 100);
    DeviceView* v = views.back();
    object_method(w, gensym("scrollto"), reinterpret_cast<void*>(t_ptr_int(7)), reinterpret_cast<void*>(t_ptr_int(9)));
    EXPECT_EQ(v->log->back(), "scrollto 7 9");
    EXPECT_EQ(object_method(w, gensym("close")), nullptr);
    EXPECT_EQ(v->log->back(), "close");

    // Points: the component's own coordinates against the screen's.
    w->component->setTopLeftPosition(30, 40);
    double cx = 2.5, cy = 3.4;
    long sx = 0, sy = 0;
    object_method(w, gensym("canvastoscreen"), &cx, &cy, &sx, &sy);
    EXPECT_EQ(sx, 33);
    EXPECT_EQ(sy, 43);
    double bx = 0, by = 0;
    object_method(w, gensym("screentocanvas"), reinterpret_cast<void*>(t_ptr_int(35)),
                  reinterpret_cast<void*>(t_ptr_int(41)), &bx, &by);
    EXPECT_EQ(bx, 5);
    EXPECT_EQ(by, 1);

    // Without the keyboard focus "unselectdevice" changes nothing.
    const size_t before = v->log->size();
    object_method(w, gensym("unselectdevice"));
    EXPECT_EQ(v->log->size(), before);
}

struct IterateCall {
    std::vector<t_object*> views;
    t_object* stopat;
};

t_ptr_int visit(t_object* view, void* arg, t_object* wind)
{
    auto* call = static_cast<IterateCall*>(arg);
    call->views.push_back(view);
    EXPECT_EQ(object_method(wind, gensym("getassoc")), view);
    return view == call->stopat ? 42 : 0;
}

TEST_F(Livewind, IterateVisitsEveryDeviceWindowInOrder)
{
    const long before = livewind_count();
    for (int i = 0; i < 3; ++i)
        make(0, 0, 10, 10);
    EXPECT_EQ(livewind_count(), before + 3);
    IterateCall call{{}, &views[1]->header};
    // only this test's device windows exist here
    ASSERT_EQ(before, 0);
    EXPECT_EQ(object_method(winds[2], gensym("iterate"), reinterpret_cast<void*>(visit), &call),
              reinterpret_cast<void*>(t_ptr_int(42)));
    EXPECT_EQ(call.views, (std::vector<t_object*>{&views[0]->header, &views[1]->header}));

    call = {{}, nullptr};
    EXPECT_EQ(object_method(winds[0], gensym("iterate"), reinterpret_cast<void*>(visit), &call), nullptr);
    EXPECT_EQ(call.views.size(), 3u);

    // Freed device windows leave the list.
    object_free(winds[1]);
    winds.erase(winds.begin() + 1);
    call = {{}, nullptr};
    object_method(winds[0], gensym("iterate"), reinterpret_cast<void*>(visit), &call);
    EXPECT_EQ(call.views, (std::vector<t_object*>{&views[0]->header, &views[2]->header}));
}

TEST_F(Livewind, FreeingAShownDeviceWindowKeepsTheViewsComponent)
{
    t_livewind* w = make(0, 0, 300, 200);
    DeviceView* v = views.back();
    setDeviceRects(w, {10, 20, 300, 200, 5, 0, 100, 200});
    object_method(w, gensym("vis"));
    ASSERT_EQ(v->content->getParentComponent(), w->component);
    object_free(w);
    winds.pop_back();
    EXPECT_EQ(v->content->getParentComponent(), nullptr);
    EXPECT_EQ(livewind_count(), 0);
}

}  // namespace
