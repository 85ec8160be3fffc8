// The magnifier following a view with no display: views without a toolbar,
// or whose owner does not allow it, are never magnified; an allowed one gets
// a floating view of its patcher centred on the point at twice the size;
// presentation and selection travel both ways; hiding or freeing the window's
// view empties the lens.
#include <gtest/gtest.h>

#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/PatcherMagnifierComponent.h"
#include "jpatcherlib/windows/magnifier.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

// The object header comes first, so a pointer to the whole struct and a pointer to ob are the same
// address; newOwner hands out the latter and TearDown frees through it.
struct ViewOwner {
    t_object ob;
    long answer;
};
// These class pointers outlive a single test: SetUp fills them once, and each later test in the
// same process reuses them.
t_class* s_allowing = nullptr;
t_class* s_silent = nullptr;

// A box that paints its whole rectangle red.
t_class* s_red = nullptr;
// Only the width and height of the fetched rectangle are used. Drawing starts at (0, 0) because
// the coordinates here are relative to the box's own corner, not to the canvas.
void red_paint(ptest::UiBox* x, t_object* v)
{
    t_jgraphics* g = patcherview_get_jgraphics(v);
    t_rect r {};
    jbox_get_rect_for_view(&x->b.b_ob, v, &r);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
}
void* red_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<ptest::UiBox*>(object_alloc(s_red));
    if (x && jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box names itself as its object, and this is set before jbox_ready is called.
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}
void red_free(ptest::UiBox* x)
{
    jbox_free(&x->b);
}

// The answer travels through the pointer, not a return value. A class without this method, such as
// s_silent, leaves the question unanswered, which is a separate case from answering 0.
void owner_allow(ViewOwner* x, long* allowed)
{
    *allowed = x->answer;
}

class Magnifier : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        patcherview_initclass();
        // A test of s_allowing alone guards all three classes, since they are made together. A
        // class added to this block shares that guard and is registered once per process.
        if (!s_allowing) {
            s_allowing = class_new("magtest_owner", nullptr, nullptr, sizeof(ViewOwner), nullptr, 0);
            class_addmethod(s_allowing, qor::as_method(owner_allow), "allowmagnifier", A_CANT, 0);
            class_register(gensym("nobox"), s_allowing);
            s_silent = class_new("magtest_silent", nullptr, nullptr, sizeof(ViewOwner), nullptr, 0);
            class_register(gensym("nobox"), s_silent);
            s_red = class_new("magtest_red", qor::as_method(red_new), qor::as_method(red_free), sizeof(ptest::UiBox),
                              nullptr, A_GIMME, 0);
            jbox_initclass(s_red, 0);
            class_addmethod(s_red, qor::as_method(red_paint), "paint", A_CANT, 0);
            class_register(gensym("box"), s_red);
        }
        magnifier = magnifier_new();
        // The lens is borrowed from the magnifier, so TearDown frees only the magnifier.
        lens = magnifier_getlens(magnifier);
        p = ptest::newPatcher();
        // The box spans (20, 20) to (60, 40), which puts its middle at (40, 30); the pixel checks
        // on the lens depend on these numbers.
        a = ptest::newBox(p, "magtest_red", {20, 20, 40, 20});
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(""));
        view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        surface = patcherview_get_component(view);
        surface->setBounds(0, 0, 400, 300);
        // With a toolbar set and no owner, the view starts out as one that may be magnified, so
        // the other tests need no further preparation.
        object_attr_setsym(view, gensym("toolbarid"), gensym("patcherwindow"));
    }
    // The magnifier goes before the patcher that its floating view shows. Owners go last, because
    // a view may refer to one through its "owner" attribute until then.
    void TearDown() override
    {
        magnifier_free(magnifier);
        object_free(p);
        for (t_object* o : owners)
            object_free(o);
    }
    // Each owner is kept until TearDown, so replacing the view's owner within a test never leaves
    // the view with a freed one.
    t_object* newOwner(t_class* c, long answer)
    {
        auto* o = static_cast<ViewOwner*>(object_alloc(c));
        o->answer = answer;
        owners.push_back(&o->ob);
        return &o->ob;
    }
    t_object* magnifier = nullptr;
    PatcherMagnifierComponent* lens = nullptr;
    t_jpatcher* p = nullptr;
    t_jbox* a = nullptr;
    t_object* view = nullptr;
    PatcherComponent* surface = nullptr;
    std::vector<t_object*> owners;
};

TEST_F(Magnifier, MagnifiesOnlyViewsWithAToolbarWhoseOwnerAllowsIt)
{
    struct Case { const char* name; t_symbol* toolbar; t_class* owner; long answer; bool magnified; };
    const Case cases[] = {
        {"no toolbar", gensym(""), nullptr, 0, false},
        {"owner without allowmagnifier", gensym("patcherwindow"), s_silent, 0, false},
        {"owner answers 0", gensym("patcherwindow"), s_allowing, 0, false},
        {"owner answers 1", gensym("patcherwindow"), s_allowing, 1, true},
        {"no owner", gensym("patcherwindow"), nullptr, 0, true},
    };
    for (const Case& c : cases) {
        // Emptying the lens first keeps the cases independent. The last two both expect a
        // magnified view, so without this the fifth could pass on what the fourth left behind.
        lens->release();
        object_attr_setsym(view, gensym("toolbarid"), c.toolbar);
        object_attr_setobj(view, gensym("owner"), c.owner ? newOwner(c.owner, c.answer) : nullptr);
        lens->updateWithSurface(surface, {100, 80});
        EXPECT_EQ(lens->getFloatingView() != nullptr, c.magnified) << c.name;
        EXPECT_EQ(lens->getTargetView(), c.magnified ? view : nullptr) << c.name;
        EXPECT_EQ(object_attr_getobj(magnifier, gensym("patcherview")), c.magnified ? view : nullptr) << c.name;
    }
}

TEST_F(Magnifier, TheFloatingViewShowsHalfTheLensOfCanvasAroundThePoint)
{
    PatcherComponent* target = surface;
    int sx = 0, sy = 0;
    target->canvasToScreen(40, 30, sx, sy);   // the box's middle
    lens->updateWithSurface(surface, {sx, sy});
    t_object* floating = lens->getFloatingView();
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(patcherview_get_patcher(floating), p) << "a second view of the same patcher";
    EXPECT_EQ(object_attr_getobj(magnifier, gensym("floatingpatcherview")), floating);
    double cx = 0, cy = 0;
    // The screen point is whole pixels, so it is converted back to canvas units instead of
    // assuming exactly (40, 30). The expected rectangle is built around that result, with one unit
    // of tolerance.
    object_method(view, gensym("screentocanvas"), reinterpret_cast<void*>(t_ptr_int(sx)),
                  reinterpret_cast<void*>(t_ptr_int(sy)), &cx, &cy);
    long n = 0;
    t_atom* r = nullptr;
    ASSERT_EQ(object_attr_getvalueof(floating, gensym("visiblecanvasrect"), &n, &r), QOR_ERR_NONE);
    ASSERT_EQ(n, 4);
    // A lens 200 pixels wide at twice the size shows 100 units, 50 on each side of the centre.
    // Around (40, 30) that gives a rectangle starting near (-10, -20).
    EXPECT_NEAR(atom_getfloat(r), cx - 50, 1.0);
    EXPECT_NEAR(atom_getfloat(r + 1), cy - 50, 1.0);
    EXPECT_NEAR(atom_getfloat(r + 2), 100, 1.0);
    EXPECT_NEAR(atom_getfloat(r + 3), 100, 1.0);
    // The attribute call allocated the atoms, since it was given a count of 0 and a null pointer,
    // so the caller frees them.
    sysmem_freeptr(r);
    EXPECT_EQ(lens->getLensBody().getContentComponent(), patcherview_get_component(floating));
    EXPECT_NEAR(patcherview_get_zoomfactor(floating), 2.0, 1e-6) << "the lens magnifies two times";
    juce::Image img(juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g(img);
        lens->paintEntireComponent(g, true);
    }
    // the box, 40 by 20 units, covers 80 by 40 pixels around the lens's middle
    EXPECT_EQ(img.getPixelAt(100, 100), juce::Colour(255, 0, 0));
    // The box covers x 60 to 140 and y 80 to 120 in the image. This point lies 5 pixels inside its
    // top left corner, and the next two lie 5 pixels outside its lower and left edges.
    EXPECT_EQ(img.getPixelAt(65, 85), juce::Colour(255, 0, 0));
    EXPECT_NE(img.getPixelAt(100, 125), juce::Colour(255, 0, 0)) << "below the box";
    EXPECT_NE(img.getPixelAt(55, 100), juce::Colour(255, 0, 0)) << "left of the box";
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_magnifier_lens.png");
    // A JUCE file stream appends to an existing file, so an image from an earlier run has to go
    // first. The picture is only for viewing; no check reads it.
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);

    // the same surface again only recentres: the floating view stays
    lens->updateWithSurface(surface, {150, 90});
    // Comparing pointers shows that the view was kept, not replaced by an equal one.
    EXPECT_EQ(lens->getFloatingView(), floating);
}

TEST_F(Magnifier, PresentationAndSelectionTravelBothWays)
{
    lens->updateWithSurface(surface, {100, 80});
    t_object* floating = lens->getFloatingView();
    ASSERT_NE(floating, nullptr);
    object_attr_setchar(view, gensym("presentation"), 1);
    EXPECT_EQ(patcherview_get_presentation(floating), 1) << "window to lens";
    // The value goes back to 0 from the lens's side, so the window's view must really change for
    // the next check to pass.
    object_attr_setchar(floating, gensym("presentation"), 0);
    EXPECT_EQ(patcherview_get_presentation(view), 0) << "lens to window";

    t_atom box;
    atom_setobj(&box, a);
    object_attr_setvalueof(floating, gensym("selectedboxes"), 1, &box);
    long n = 0;
    t_atom* sel = nullptr;
    // The selection is read from the window's surface, although it was set on the floating view.
    // The returned array is the caller's to free, and may be null.
    surface->getSelectedBoxes(&n, &sel);
    EXPECT_EQ(n, 1) << "selected in the lens, selected in the window";
    if (sel)
        sysmem_freeptr(sel);
}

TEST_F(Magnifier, HidingOrFreeingTheWindowsViewEmptiesTheLens)
{
    lens->updateWithSurface(surface, {100, 80});
    ASSERT_NE(lens->getFloatingView(), nullptr);
    // Showing the view first makes the following 0 a real change, whatever state the view started
    // in.
    object_attr_setchar(view, gensym("visible"), 1);
    object_attr_setchar(view, gensym("visible"), 0);
    EXPECT_EQ(lens->getFloatingView(), nullptr) << "hidden";
    EXPECT_EQ(lens->getTargetSurface(), nullptr);

    // The view is still hidden here, yet the lens takes it up again: hiding empties the lens once
    // and does not bar the view afterwards.
    lens->updateWithSurface(surface, {100, 80});
    ASSERT_NE(lens->getFloatingView(), nullptr);
    // TearDown does not free the view itself, so freeing it here is not repeated. Neither view nor
    // surface may be used after this line.
    object_free(view);   // the view goes first
    EXPECT_EQ(lens->getFloatingView(), nullptr) << "freed";
    EXPECT_EQ(object_attr_getobj(magnifier, gensym("patcherview")), nullptr);
}

}  // namespace
