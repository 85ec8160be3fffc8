// The OpenGL view box with a stand-in patcher view and no display: the
// hosting component goes into the box's component, starts hidden, is shown
// and placed on request (its rectangle truncated), hands out its native
// view, shows the sketch it was given, tells the box once per move of the
// view, passes drags on to the box component, and a second component for
// the same object is reported. Neither side dangles when the other goes.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "atom_makers.h"
#include "console_capture.h"
#include "core/object/prelude.h"
#include "jpatcherlib/opengl/GLBoxComponent.h"
#include "jpatcherlib/opengl/jglbox.h"
#include "jpatcherlib/opengl/sketch.h"
#include "qor/qor.h"

namespace {

void startToolkit()
{
    static const bool started = (juce::initialiseJuce_GUI(), true);
    (void)started;
}

// A box component that counts the drags it gets and owns what it holds.
struct BoxSide : juce::Component {
    void mouseDrag(const juce::MouseEvent& e) override { drags.push_back(e.getPosition()); }
    std::vector<juce::Point<int>> drags;
    std::unique_ptr<juce::Component> contained;
};

// The patcher view: its component, and the box's component in it.
struct View {
    t_object ob;
    juce::Component* component;
    BoxSide* box;
};
t_class* s_view = nullptr;

void view_getcomponent(View* x, void** out) { *out = x->component; }
void view_boxcomponent(View* x, t_object*, void** out) { *out = x->box; }
void view_setcontained(View* x, t_object*, void* c)
{
    x->box->contained.reset(static_cast<juce::Component*>(c));
    x->box->addAndMakeVisible(x->box->contained.get());
}

// The plug-in's box: counts the moves it hears.
struct Box {
    t_object ob;
    long moves;
};
t_class* s_box = nullptr;
void box_moved(Box* x, t_object*) { x->moves++; }

void defineClasses()
{
    sketch_init();
    jglbox_initclass();
    if (s_view)
        return;
    t_class* c = class_new("jglbox_test_view", nullptr, nullptr, sizeof(View), nullptr, 0);
    class_addmethod(c, qor::as_method(view_getcomponent), "getcomponent", A_CANT, 0);
    class_addmethod(c, qor::as_method(view_boxcomponent), "boxcomponent", A_CANT, 0);
    class_addmethod(c, qor::as_method(view_setcontained), "setcontainedcomponent", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_view = c;
    c = class_new("jglbox_test_box", nullptr, nullptr, sizeof(Box), nullptr, 0);
    class_addmethod(c, qor::as_method(box_moved), "boxscreenrectchanged", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_box = c;
}

juce::MouseEvent dragAt(juce::Component& c, juce::Point<float> p, juce::Component& origin)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &origin, now, p, now, 1, false);
}

class GLViewBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        startToolkit();
        defineClasses();
        top.setBounds(0, 0, 300, 200);
        viewComponent.setBounds(0, 0, 300, 200);
        top.addAndMakeVisible(viewComponent);
        boxSide = std::make_unique<BoxSide>();
        boxSide->setBounds(20, 30, 160, 80);
        viewComponent.addAndMakeVisible(*boxSide);
        box = static_cast<Box*>(object_alloc(s_box));
        view = static_cast<View*>(object_alloc(s_view));
        view->component = &viewComponent;
        view->box = boxSide.get();
        gl = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jglbox"), box));
        ASSERT_NE(gl, nullptr);
    }
    void TearDown() override
    {
        if (gl)
            object_free(gl);
        boxSide.reset();
        object_free(view);
        object_free(box);
    }
    GLBoxComponent* hosted() { return dynamic_cast<GLBoxComponent*>(boxSide->contained.get()); }

    juce::Component top, viewComponent;
    std::unique_ptr<BoxSide> boxSide;
    Box* box = nullptr;
    View* view = nullptr;
    t_object* gl = nullptr;
};

TEST_F(GLViewBox, HostsAHiddenViewInTheBoxThatIsShownAndPlacedOnRequest)
{
    void* native = reinterpret_cast<void*>(0x1);
    object_method(gl, gensym("nativewindow"), &native);
    EXPECT_EQ(native, reinterpret_cast<void*>(0x1)) << "no component: the answer is untouched";
    t_rect r {10.7, 20.2, 100.9, 50.5};
    object_method(gl, gensym("setrect"), &r);            // nothing to place: no crash

    object_method(gl, gensym("newpatcherview"), view);
    GLBoxComponent* c = hosted();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isVisible());
    object_method(gl, gensym("setvisible"), (void*)1);
    EXPECT_TRUE(c->isVisible());
    object_method(gl, gensym("setrect"), &r);
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(10, 20, 100, 50));
    object_method(gl, gensym("nativewindow"), &native);
    EXPECT_EQ(native, c->getNativeView());
    object_method(gl, gensym("setvisible"), (void*)0);
    EXPECT_FALSE(c->isVisible());
}

TEST_F(GLViewBox, ShowsTheSketchItIsGiven)
{
    object_method(gl, gensym("newpatcherview"), view);
    GLBoxComponent* c = hosted();
    ASSERT_NE(c, nullptr);
    object_method(gl, gensym("setvisible"), (void*)1);
    t_rect r {0, 0, 80, 40};
    object_method(gl, gensym("setrect"), &r);
    t_atom size[2] = {qortest::L(16), qortest::L(8)};
    auto* sk = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, size));
    ASSERT_NE(sk, nullptr);
    // left half green, right half blue, by pixels (no GL needed)
    for (long y = 0; y < 8; y++)
        for (long x = 0; x < 16; x++) {
            t_atom px[6] = {qortest::L(x), qortest::L(y), qortest::F(0), qortest::F(x < 8 ? 1 : 0),
                            qortest::F(x < 8 ? 0 : 1), qortest::F(1)};
            object_method_typed(sk, gensym("setpixel"), 6, px, nullptr);
        }
    object_method(gl, gensym("setsketch"), sk);
    juce::Image shot = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(15, 20).getARGB(), 0xff00ff00u);
    EXPECT_EQ(shot.getPixelAt(65, 20).getARGB(), 0xff0000ffu);

    // a new picture shows after "redraw"
    t_atom px[6] = {qortest::L(15), qortest::L(7), qortest::F(1), qortest::F(0), qortest::F(0), qortest::F(1)};
    object_method_typed(sk, gensym("setpixel"), 6, px, nullptr);
    object_method(gl, gensym("redraw"));
    shot = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(78, 38).getARGB(), 0xffff0000u);
    object_method(gl, gensym("setsketch"), nullptr);
    object_free(sk);
}

TEST_F(GLViewBox, TellsTheBoxOncePerMoveAndPassesDragsOn)
{
    object_method(gl, gensym("newpatcherview"), view);
    GLBoxComponent* c = hosted();
    ASSERT_NE(c, nullptr);
    const long before = box->moves;
    top.setTopLeftPosition(50, 40);                        // the window moves
    EXPECT_EQ(box->moves, before + 1);
    viewComponent.setBounds(0, 0, 320, 220);               // the view is resized
    EXPECT_EQ(box->moves, before + 2);

    c->mouseDrag(dragAt(*c, {5, 6}, *c));
    ASSERT_EQ(boxSide->drags.size(), 1u);
    c->mouseDrag(dragAt(*c, {5, 6}, *boxSide));            // one that started at the box itself is its own
    EXPECT_EQ(boxSide->drags.size(), 1u);
}

TEST_F(GLViewBox, ASecondComponentIsReportedAndNeitherSideDangles)
{
    object_method(gl, gensym("newpatcherview"), view);
    qortest::ConsoleCapture capture;
    object_method(gl, gensym("newpatcherview"), view);     // the box component drops the first
    EXPECT_TRUE(capture.contains("ERROR GLBoxComponent should be NULL"));
    ASSERT_NE(hosted(), nullptr);
    object_method(gl, gensym("setvisible"), (void*)1);
    EXPECT_TRUE(hosted()->isVisible());

    // the box component goes: later requests find nothing to act on
    boxSide->contained.reset();
    object_method(gl, gensym("setvisible"), (void*)1);
    void* native = nullptr;
    object_method(gl, gensym("nativewindow"), &native);
    EXPECT_EQ(native, nullptr);

    // the object goes first: its component stays in the box and calls nothing
    object_method(gl, gensym("newpatcherview"), view);
    object_free(gl);
    gl = nullptr;
    top.setTopLeftPosition(70, 70);
    ASSERT_NE(hosted(), nullptr);
    (void)hosted()->createComponentSnapshot(hosted()->getLocalBounds());
}

}  // namespace
