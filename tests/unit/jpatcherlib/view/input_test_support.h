// Helpers for input tests without a display: a desktop peer of our own that
// the toolkit's real dispatch runs through (hit tests, enter and exit, click
// counts, listeners, keyboard focus), a host window holding a patcher view's
// surface, and a box class that records every message the view sends it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_test_support.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "jpatcherlib/view/keymap.h"

namespace itest {

// A peer with no native window: events handed to it go through the toolkit.
class FakePeer final : public juce::ComponentPeer {
public:
    FakePeer(juce::Component& c, int flags) : juce::ComponentPeer(c, flags) {}
    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    // Keeps the rectangle the toolkit hands over; getBounds, the two coordinate conversions and
    // contains all read it, so it has to be stored although no native window moves. Until the
    // first call it is empty and contains refuses any point.
    void setBounds(const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // Exact inverse of globalToLocal: one adds the peer's position, the other takes it off. With
    // the host at (0, 0) both leave a point as it is, which is why events can be given in surface
    // pixels.
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    // The point is relative to the peer, so the rectangle is moved to the origin before the test.
    // In a 400 x 300 window (399, 299) is inside, while (400, 0) and (-10, -10) are outside.
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return true; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    // The toolkit gives a component keyboard focus once its peer reports that it is focused. As
    // grabFocus does nothing here, answering false would keep focus from being gained by anything
    // in the window.
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"software"}; }

private:
    juce::Rectangle<int> bounds;
};

class Host final : public juce::Component {
public:
    // addToDesktop asks this virtual for the peer and the component then owns it until
    // removeFromDesktop. Answering with a FakePeer is what keeps a native window from being made.
    juce::ComponentPeer* createNewPeer(int flags, void*) override { return new FakePeer(*this, flags); }
};

// A view's surface inside a host window at (0, 0); events in surface pixels.
class Window {
public:
    // The surface is borrowed from the view: the view has to outlive the Window, whose destructor
    // still uses the pointer.
    Window(t_object* view, int w, int h) : surface(patcherview_get_component(view))
    {
        host.setBounds(0, 0, w, h);
        host.addAndMakeVisible(surface);
        surface->setBounds(0, 0, w, h);
        // Makes the peer; before this peer() is null and no event could be sent.
        host.addToDesktop(0);
        host.setVisible(true);
    }
    // Runs while the peer still exists, since up() and move() send events through it. Those events
    // go through the normal dispatch, so records they cause land in the log after the test's own.
    ~Window()
    {
        up({-10, -10});   // no button left down in the shared mouse source
        // Outside the bounds, so the shared mouse is not left hovering over a surface that is
        // about to go.
        move({-50, -50});
        // Detached and not deleted: the surface belongs to the view.
        host.removeChildComponent(surface);
        host.removeFromDesktop();
    }
    juce::ComponentPeer* peer() { return host.getPeer(); }
    // Takes the window off the screen and back (its peer stays).
    void hide() { host.setVisible(false); }
    void unhide() { host.setVisible(true); }

    // The toolkit tells press, drag, release and move apart by comparing the button flags in mods
    // with those of the event before. A flag that appears is a press, one that stays is a drag,
    // one that goes is a release.
    void event(juce::Point<int> p, juce::ModifierKeys mods)
    {
        // Milliseconds for the toolkit's click counting. Two click() calls in a row press at, say,
        // 1000020 and 1000060, 40 apart and so near enough for a double click; pause() puts 2000
        // more between them.
        time += 20;
        // keyboard modifiers come from the toolkit's current state, buttons from the event
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
        peer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, time);
    }
    // Sends the same event as up(), one without buttons, so after a down() it acts as the release.
    void move(juce::Point<int> p, juce::ModifierKeys mods = {}) { event(p, mods.withoutMouseButtons()); }
    void down(juce::Point<int> p, juce::ModifierKeys mods = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        // Button flags in mods are dropped first, so the button argument alone decides which one
        // is pressed.
        event(p, mods.withoutMouseButtons().withFlags(button));
    }
    // The same event as down(): it counts as a drag because the button is already held. Without an
    // earlier down() it would be the press.
    void drag(juce::Point<int> p, juce::ModifierKeys mods = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        event(p, mods.withoutMouseButtons().withFlags(button));
    }
    void up(juce::Point<int> p, juce::ModifierKeys mods = {}) { event(p, mods.withoutMouseButtons()); }
    void click(juce::Point<int> p, juce::ModifierKeys mods = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        down(p, mods, button);
        up(p, mods);
    }
    // The deltas are in the toolkit's own units, and the three flags say not reversed, not smooth
    // and not inertial. Modifier keys are not set here, so those of the last event() still hold.
    void wheel(juce::Point<int> p, float dx, float dy)
    {
        time += 20;
        juce::MouseWheelDetails d {dx, dy, false, false, false};
        peer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), time, d);
    }
    // Answers whether something in the window used the key.
    bool key(const juce::KeyPress& k) { return peer()->handleKeyPress(k); }
    // Names no key, just that some key went down or up; which ones are held is kept apart in
    // keysHeld().
    void keyState(bool down) { peer()->handleKeyUpOrDown(down); }
    // Double clicks need presses further apart than the toolkit's double-click time.
    void pause() { time += 2000; }

    Host host;
    PatcherComponent* surface;
    juce::int64 time = 1000000;
};

// --- the recording box ------------------------------------------------------------

struct Rec {
    // The rec_ functions fill this struct by position, so a field added or moved here means
    // changing each of their initialisers.
    std::string selector;
    t_object* box;
    double x, y;
    long mods;
    double dx, dy;
    // The two file drop messages put their file count in code.
    long code, character;
};

// One log for all recording boxes, in order of arrival. Nothing in these helpers empties it, so a
// test that compares the whole log has to clear it first.
inline std::vector<Rec>& recs()
{
    static std::vector<Rec> r;
    return r;
}

// A null box means the records of all boxes.
inline std::vector<std::string> selectors(t_object* box = nullptr)
{
    std::vector<std::string> out;
    for (const Rec& r : recs())
        if (!box || r.box == box)
            out.push_back(r.selector);
    return out;
}

// The t_jbox has to stay the first member: object_alloc's result, the t_jbox pointer and the
// RecBox pointer are cast into one another.
struct RecBox {
    t_jbox b;
    long keyAnswer;        // what "key" answers
    long menuAnswer;       // what "boxcontextmenu" answers
    char transparentLeft;  // its own hit test refuses the left half
};

// Null until setupInput stores the class; handed out by reference so that it can be assigned.
inline t_class*& recClass()
{
    static t_class* c = nullptr;
    return c;
}

inline t_class*& recNoWheelClass()
{
    static t_class* c = nullptr;
    return c;
}

// One body for eight messages: each selector gives its own function, which knows the name it
// records. The argument has to be an array with static storage, such as kEnter below; a string
// literal is not allowed there.
template <const char* Name>
t_atom_long rec_mouse(RecBox* x, t_object*, t_pt pt, long mods)
{
    recs().push_back({Name, &x->b.b_ob, pt.x, pt.y, mods, 0, 0, 0, 0});
    // Compared as a std::string, because == on two character pointers would compare addresses and
    // not text.
    return Name == std::string("boxcontextmenu") ? x->menuAnswer : 0;
}

inline t_atom_long rec_wheel(RecBox* x, t_object*, t_pt pt, long mods, double dx, double dy)
{
    recs().push_back({"mousewheel", &x->b.b_ob, pt.x, pt.y, mods, dx, dy, 0, 0});
    return 0;
}

// The message passes mods between code and character, while Rec keeps mods ahead of both; mind the
// order when editing either.
inline t_atom_long rec_key(RecBox* x, t_object*, long code, long mods, long character)
{
    recs().push_back({"key", &x->b.b_ob, 0, 0, mods, 0, 0, code, character});
    return x->keyAnswer;
}

inline t_atom_long rec_keyup(RecBox* x, t_object*, long code, long mods, long character)
{
    recs().push_back({"keyup", &x->b.b_ob, 0, 0, mods, 0, 0, code, character});
    return 0;
}

inline void rec_focusgained(RecBox* x, t_object*)
{
    recs().push_back({"focusgained", &x->b.b_ob, 0, 0, 0, 0, 0, 0, 0});
}

inline void rec_focuslost(RecBox* x, t_object*)
{
    recs().push_back({"focuslost", &x->b.b_ob, 0, 0, 0, 0, 0, 0, 0});
}

// Compares px with half the box's width, so it is an offset from the left edge: in a box 60 wide
// with transparentLeft set, 29 is refused and 30 accepted. Leaves no record, so hit tests do not
// show up in the log.
inline t_atom_long rec_hittest(RecBox* x, t_object*, double px, double)
{
    return !x->transparentLeft || px >= x->b.b_patching_rect.width / 2;
}

inline t_atom_long rec_candropfiles(RecBox* x, t_object*, long n, t_atom*)
{
    recs().push_back({"candropfiles", &x->b.b_ob, 0, 0, 0, 0, 0, n, 0});
    return 1;
}

inline t_atom_long rec_dropfiles(RecBox* x, t_object*, long n, t_atom* av, t_pt pt)
{
    // The first file's name becomes part of the selector, as in "dropfiles a.txt", and has to be
    // matched whole. With no files the selector is "dropfiles " with its trailing space.
    recs().push_back({std::string("dropfiles ") + (n > 0 ? atom_getsym(av)->s_name : ""), &x->b.b_ob, pt.x, pt.y, 0,
                      0, 0, n, 0});
    return 0;
}

inline void* rec_new(t_symbol* s, long argc, t_atom* argv)
{
    // Both classes share this constructor, and the name the box was made under picks between them.
    // The class pointers must already be stored, so setupInput comes before the first box.
    t_class* c = s == gensym("itest_rec_nowheel") ? recNoWheelClass() : recClass();
    auto* x = static_cast<RecBox*>(object_alloc(c));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    x->keyAnswer = 0;
    x->menuAnswer = 0;
    x->transparentLeft = 0;
    jbox_ready(&x->b);
    return x;
}

inline void rec_free(RecBox* x)
{
    jbox_free(&x->b);
}

inline constexpr char kEnter[] = "mouseenter", kMove[] = "mousemove", kLeave[] = "mouseleave",
                      kDown[] = "mousedown", kDrag[] = "mousedrag", kUp[] = "mouseup",
                      kDouble[] = "mousedoubleclick", kMenu[] = "boxcontextmenu";

// With wheel false the class has no "mousewheel" method at all, which lets a test see what the
// view does over a box that does not take the wheel.
inline t_class* defineRec(const char* name, bool wheel)
{
    t_class* c = class_new(name, as_method(rec_new), as_method(rec_free), sizeof(RecBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(rec_mouse<kEnter>), kEnter, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kMove>), kMove, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kLeave>), kLeave, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kDown>), kDown, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kDrag>), kDrag, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kUp>), kUp, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kDouble>), kDouble, A_CANT, 0);
    class_addmethod(c, as_method(rec_mouse<kMenu>), kMenu, A_CANT, 0);
    if (wheel)
        class_addmethod(c, as_method(rec_wheel), "mousewheel", A_CANT, 0);
    class_addmethod(c, as_method(rec_key), "key", A_CANT, 0);
    class_addmethod(c, as_method(rec_keyup), "keyup", A_CANT, 0);
    class_addmethod(c, as_method(rec_focusgained), "focusgained", A_CANT, 0);
    class_addmethod(c, as_method(rec_focuslost), "focuslost", A_CANT, 0);
    class_addmethod(c, as_method(rec_hittest), "hittest", A_CANT, 0);
    class_addmethod(c, as_method(rec_candropfiles), "candropfiles", A_CANT, 0);
    class_addmethod(c, as_method(rec_dropfiles), "dropfiles", A_CANT, 0);
    class_register(gensym("box"), c);
    return c;
}

inline void setupInput()
{
    vtest::setup();
    // Both classes are stored together below, so one check covers them; without it each later call
    // would define the same names again.
    if (recClass())
        return;
    recClass() = defineRec("itest_rec", true);
    recNoWheelClass() = defineRec("itest_rec_nowheel", false);
}

// cls has to name a class whose instances are RecBox, as the result is cast without a check.
inline RecBox* newRec(t_jpatcher* p, ptest::BoxSpec s, const char* cls = "itest_rec")
{
    return reinterpret_cast<RecBox*>(ptest::newBox(p, cls, s));
}

// Keys are never held down without a keyboard: tests say which are.
inline std::vector<int>& keysHeld()
{
    static std::vector<int> k;
    return k;
}

// Takes the same codes that tests put in keysHeld(). That list is static, so a key left in it is
// still held in the next test.
inline bool keyHeld(int code)
{
    for (int k : keysHeld())
        if (k == code)
            return true;
    return false;
}

}  // namespace itest
