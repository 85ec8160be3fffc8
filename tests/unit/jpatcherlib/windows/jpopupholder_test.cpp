// The popup holder with no display: the first show under the toolbar button,
// the content rectangle inside the border, the attributes kept in the popup,
// following the owner window, and where the screen check moves a popup.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/JPopupHolderComponent.h"
#include "jpatcherlib/windows/jpopupholder.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "window_owner_double.h"
#include "method_cast.h"

using namespace windowtest;

namespace {

// A stand-in for the popup's own view and for the document view it hangs from.
struct View {
    // The header has to stay the first field, because the object calls take a View pointer as the
    // object itself.
    t_object header;
    double rect[4];
    t_rect button;
    juce::Component* surface;
    juce::Component* window;
    long visible;
};

// Registered by the first makeView call and shared by the tests after it.
t_class* s_view = nullptr;

// Answers through the out pointer, as the two methods below do; the returned null carries nothing.
void* view_patchercomponent(View* x, juce::Component** out)
{
    *out = x->surface;
    return nullptr;
}

// The command symbol is ignored, so whatever "toolbarcmd" names gets the same button rectangle.
void* view_toolbarbounds(View* x, t_symbol*, t_rect* r)
{
    *r = x->button;
    return nullptr;
}

void* view_getcomponent(View* x, juce::Component** out)
{
    *out = x->window;
    return nullptr;
}

// Builds a view whose content is w by h. The class has no free method, so object_free leaves the
// surface alone and each test deletes it itself, after the popup that held it is gone.
View* makeView(double w, double h)
{
    startToolkit();
    jpopupholder_initclass();
    if (!s_view) {
        // The lambda captures nothing and so converts to a plain function pointer; it reads s_view
        // when an object is made, by which time the class is assigned.
        s_view = class_new("testpopupview", as_method(+[]() -> void* { return object_alloc(s_view); }),
                           nullptr, sizeof(View), nullptr, 0, 0);
        // With no accessors given, both attributes work straight on the struct's fields, which
        // lets a test read v->visible after the popup has changed it.
        class_addattr(s_view, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(View, rect)));
        class_addattr(s_view, attr_offset_new("visible", gensym("long"), 0, nullptr, nullptr, offsetof(View, visible)));
        // A_CANT methods are called with raw C arguments that are not type-checked, so these
        // signatures must match their callers by hand.
        class_addmethod(s_view, reinterpret_cast<method>(view_patchercomponent), "patchercomponent", A_CANT, 0);
        class_addmethod(s_view, reinterpret_cast<method>(view_toolbarbounds), "gettoolbaritemscreenbounds", A_CANT, 0);
        class_addmethod(s_view, reinterpret_cast<method>(view_getcomponent), "getcomponent", A_CANT, 0);
        class_register(gensym("nobox"), s_view);
    }
    auto* v = static_cast<View*>(object_new(gensym("nobox"), gensym("testpopupview")));
    v->rect[0] = 0, v->rect[1] = 0, v->rect[2] = w, v->rect[3] = h;
    v->surface = new juce::Component();
    v->window = nullptr;
    v->visible = 1;
    return v;
}

// Passes the view as the single creation argument. The view stays the caller's to free, and it
// must outlive the popup.
t_jpopupholder* makePopup(View* v)
{
    t_atom a;
    atom_setobj(&a, v);
    return static_cast<t_jpopupholder*>(object_new_typed(gensym("nobox"), gensym("jpopupholder"), 1, &a));
}

TEST(PopupHolder, FirstShowHangsUnderTheToolbarButton)
{
    View* v = makeView(194, 94);   // 200 x 100 with the border of 3
    View* owner = makeView(10, 10);
    owner->button = {400, 30, 24, 24};
    t_jpopupholder* x = makePopup(v);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->popup->getBounds().getWidth(), 200);
    EXPECT_EQ(x->popup->getParentComponent(), nullptr);
    // Creation alone puts the surface inside the popup; only the position waits for the first
    // show.
    EXPECT_EQ(v->surface->getParentComponent(), x->popup);
    EXPECT_EQ(v->surface->getBounds(), juce::Rectangle<int>(3, 3, 194, 94));
    object_attr_setobj(x, gensym("ownerview"), &owner->header);
    object_attr_setsym(x, gensym("toolbarcmd"), gensym("help"));
    object_method(x, gensym("vis"));
    // Centred under the button: its middle is 400 + 12 = 412, less half the popup's width gives
    // 312, and its bottom edge is 30 + 24 = 54.
    EXPECT_EQ(x->popup->getPosition(), juce::Point<int>(312, 54));
    EXPECT_TRUE(x->popup->isVisible());

    // Later shows leave it where it is.
    x->popup->setTopLeftPosition(10, 10);
    object_method(x, gensym("vis"));
    EXPECT_EQ(x->popup->getPosition(), juce::Point<int>(10, 10));

    // Hiding also writes 0 to the view's "visible" attribute, which makeView set to 1.
    object_method(x, gensym("invis"));
    EXPECT_FALSE(x->popup->isVisible());
    EXPECT_EQ(v->visible, 0);
    // The popup goes first, so that it lets go of the surface before the surface is deleted.
    object_free(x);
    EXPECT_EQ(v->surface->getParentComponent(), nullptr);   // the view's surface is not deleted
    delete v->surface;
    object_free(v);
    delete owner->surface;
    object_free(owner);
}

TEST(PopupHolder, BorderAttributesAndContentRectangle)
{
    View* v = makeView(100, 50);
    t_jpopupholder* x = makePopup(v);
    t_rect r{};
    // "getrect" fills the rectangle and returns -1 as its yes, cast to a pointer like any untyped
    // method result. The width is the content's 100, not the 106 that includes both borders.
    EXPECT_EQ(object_method(x, gensym("getrect"), &r), reinterpret_cast<void*>(t_ptr_int(-1)));
    EXPECT_EQ(r.width, 100);
    // With no border the content and the popup have the same rectangle, which the next check
    // compares in full.
    object_attr_setfloat(x, gensym("borderthickness"), 0);
    object_method(x, gensym("getrect"), &r);
    EXPECT_EQ(juce::Rectangle<double>(r.x, r.y, r.width, r.height), x->popup->getBounds().toDouble());
    // A set without a value is refused with an error.
    EXPECT_EQ(object_attr_setvalueof(x, gensym("borderthickness"), 0, nullptr), QOR_ERR_GENERIC);

    double colour[4] = {};
    t_atom c[4];
    // Gives 0.2, 0.4, 0.6 and an alpha of 1, so channels that were swapped would show.
    for (int i = 0; i < 4; ++i)
        atom_setfloat(c + i, i == 3 ? 1.0 : 0.2 * (i + 1));
    object_attr_setvalueof(x, gensym("bordercolor"), 4, c);
    EXPECT_EQ(object_attr_getdouble_array(x, gensym("bordercolor"), 4, colour), 4);
    EXPECT_NEAR(colour[1], 0.4, 0.01);

    // Blocking clicks makes the click screen; clearing the flag keeps it but lets clicks through.
    EXPECT_EQ(x->popup->getClickScreen(), nullptr);
    object_attr_setlong(x, gensym("clickscreenshouldblockmouse"), 1);
    ASSERT_NE(x->popup->getClickScreen(), nullptr);
    object_attr_setlong(x, gensym("clickscreenshouldblockmouse"), 0);
    EXPECT_NE(x->popup->getClickScreen(), nullptr);
    object_free(x);
    delete v->surface;
    object_free(v);
}

TEST(PopupHolder, ClippedToAnEllipseOnceShown)
{
    View* v = makeView(94, 94);   // 100 x 100 with the border
    t_jpopupholder* x = makePopup(v);
    object_attr_setlong(x, gensym("cliptopath"), 1);
    // The same kind of corner point that is refused below still hits here, since the clipper is
    // only made by the first show.
    EXPECT_TRUE(x->popup->hitTest(3, 3));   // not clipping before the first show
    object_method(x, gensym("vis"));
    ASSERT_NE(x->popup->clipper, nullptr);
    // The surface now sits in the clipper, so freeing the popup has to detach it from there too,
    // as checked at the end.
    EXPECT_EQ(x->popup->clipper->getContentComponent(), v->surface);
    EXPECT_TRUE(x->popup->hitTest(50, 50));
    // The point is about 65 pixels from the centre at (50, 50), beyond a radius of 50.
    EXPECT_FALSE(x->popup->hitTest(4, 4));   // outside the ellipse
    object_free(x);
    EXPECT_EQ(v->surface->getParentComponent(), nullptr);
    delete v->surface;
    object_free(v);
}

TEST(PopupHolder, FollowsTheLeftAndBottomEdgesOfItsWindow)
{
    juce::Component popup, window;
    window.setBounds(100, 100, 400, 300);
    popup.setBounds(150, 350, 50, 40);
    // Declared last, the follower is destroyed before the two components it was given.
    WindowFollower follower(popup, window, 9);
    // The top edge moves up by 10 here, so a popup following the top would end at y 340 instead of
    // 390.
    window.setBounds(120, 90, 400, 350);   // left +20, bottom +40
    EXPECT_EQ(popup.getPosition(), juce::Point<int>(170, 390));
    window.setVisible(false);
    EXPECT_FALSE(popup.isVisible());
}

// An empty button rectangle stands for a popup that has no button to keep clear of.
struct ScreenCase {
    const char* name;
    juce::Rectangle<int> popup, button;
    juce::Rectangle<int> expected;
};

TEST(PopupHolder, ScreenCheckMovesOnlyPopupsWhoseInsideLeftTheDisplay)
{
    const juce::Rectangle<int> screen(0, 0, 1000, 800);
    // A popup moved back is set flush with the edge it left: 1000 - 200 = 800 on the right, 800 -
    // 100 = 700 at the bottom. If it then covers its button it goes 5 pixels to the right of it,
    // 100 + 24 + 5 = 129. In the last case that would be 879, and 879 + 200 passes 1000, so it
    // goes to the left: 850 - 5 - 200 = 645.
    const ScreenCase cases[] = {
        {"inside", {100, 100, 200, 100}, {}, {100, 100, 200, 100}},
        {"partly off, inside still touching", {900, 100, 200, 100}, {}, {900, 100, 200, 100}},
        {"off the right", {990, 100, 200, 100}, {}, {800, 100, 200, 100}},
        {"off the bottom", {100, 790, 200, 100}, {}, {100, 700, 200, 100}},
        {"too narrow to have an inside", {100, 100, 40, 100}, {}, {100, 100, 40, 100}},
        {"narrow and off the left", {-50, 100, 40, 100}, {}, {0, 100, 40, 100}},
        {"moved onto its button, room on the right", {-250, 100, 200, 100}, {100, 80, 24, 24}, {129, 100, 200, 100}},
        {"moved onto its button, no room on the right", {990, 100, 200, 100}, {850, 80, 24, 24}, {645, 100, 200, 100}},
    };
    // The check is a static function of three rectangles, so no popup or display is needed.
    for (const ScreenCase& c : cases)
        EXPECT_EQ(JPopupHolderComponent::keepOnScreen(c.popup, c.button, screen), c.expected) << c.name;
}

TEST(PopupHolder, CreationNeedsAView)
{
    startToolkit();
    jpopupholder_initclass();
    t_atom a;
    // An integer atom is not an object, and the second call passes no atoms; both must give null
    // rather than a popup without a view.
    atom_setlong(&a, 1);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpopupholder"), 1, &a), nullptr);
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpopupholder"), 0, nullptr), nullptr);
}

}  // namespace
