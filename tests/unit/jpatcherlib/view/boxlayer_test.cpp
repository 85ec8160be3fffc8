// Box drawing layers: redrawn only when invalid or when their pixel size
// changes (the drawing zoom stops at 4), reached through the views that show
// the box, and refused where there is nothing to draw into.
#include <gtest/gtest.h>

#include "view_test_support.h"
#include "jpatcherlib/view/boxlayer.h"

using namespace vtest;

namespace {

class BoxLayer : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        box = &newPaintBox(p, {20, 20, 100, 20}, {1, 0, 0, 1})->ui.b.b_ob;
    }
    void TearDown() override { object_free(p); }
    // true when the layer asked to be redrawn (and closes the redraw)
    bool redraws(t_object* v)
    {
        t_jgraphics* g = jbox_start_layer(box, v, gensym("mine"), 0, 0);
        if (g) {
            EXPECT_EQ(jbox_end_layer(box, v, gensym("mine")), QOR_ERR_NONE);
        }
        return g != nullptr;
    }
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
};

TEST_F(BoxLayer, RedrawsOnlyWhenInvalidOrResized)
{
    t_object* v = newView(p, 300, 200);
    // newLook: the window's look changes (a new default font, say)
    struct Step { double zoom; bool invalidate; bool redraw; const char* what; bool newLook = false; };
    const Step steps[] = {
        {1, false, true, "a new layer"},
        {1, false, false, "cached"},
        {1, true, true, "invalidated"},
        {2, false, true, "twice the pixels"},
        {6, false, true, "zoom 6 draws at 4"},
        {7, false, true, "a zoom change invalidates every layer"},
        {7, false, false, "cached at zoom 7"},
        {7, false, true, "a new look invalidates every layer", true},
        {7, false, false, "cached in the new look"},
    };
    for (const Step& s : steps) {
        patcherview_set_zoomfactor(v, s.zoom);
        if (s.invalidate) {
            EXPECT_EQ(jbox_invalidate_layer(box, nullptr, gensym("mine")), QOR_ERR_NONE) << s.what;
        }
        if (s.newLook)
            patcherview_get_component(v)->sendLookAndFeelChange();
        EXPECT_EQ(redraws(v), s.redraw) << s.what;
    }
}

// A box with several layers keeps each one's picture by its name: one layer
// invalidated or removed leaves the others cached, a name never made is
// refused, and a zoom change reaches every layer.
TEST_F(BoxLayer, SeveralLayersOfOneBoxKeepTheirOwnState)
{
    t_object* v = newView(p, 300, 200);
    const char* const names[] = {"one", "two", "three", "four"};
    auto redrawsLayer = [&](const char* name) {
        t_jgraphics* g = jbox_start_layer(box, v, gensym(name), 0, 0);
        if (g) {
            EXPECT_EQ(jbox_end_layer(box, v, gensym(name)), QOR_ERR_NONE) << name;
        }
        return g != nullptr;
    };
    struct Step {
        const char* invalidate;
        const char* remove;
        double zoom;
        bool redraw[4];
        const char* what;
    };
    const Step steps[] = {
        {nullptr, nullptr, 1, {true, true, true, true}, "new layers"},
        {nullptr, nullptr, 1, {false, false, false, false}, "all cached"},
        {"three", nullptr, 1, {false, false, true, false}, "one invalidated"},
        {nullptr, "two", 1, {false, true, false, false}, "one removed comes back new"},
        {"one", "four", 1, {true, false, false, true}, "one invalidated, another removed"},
        {nullptr, nullptr, 2, {true, true, true, true}, "a zoom change reaches every layer"},
        {nullptr, nullptr, 2, {false, false, false, false}, "all cached again"},
    };
    for (const Step& s : steps) {
        patcherview_set_zoomfactor(v, s.zoom);
        if (s.invalidate) {
            EXPECT_EQ(jbox_invalidate_layer(box, v, gensym(s.invalidate)), QOR_ERR_NONE) << s.what;
        }
        if (s.remove) {
            EXPECT_EQ(jbox_remove_layer(box, v, gensym(s.remove)), QOR_ERR_NONE) << s.what;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(redrawsLayer(names[i]), s.redraw[i]) << s.what << ": " << names[i];
        EXPECT_EQ(jbox_invalidate_layer(box, v, gensym("five")), QOR_ERR_GENERIC) << s.what;
    }
}

TEST_F(BoxLayer, RefusesWhatItCannotReach)
{
    EXPECT_EQ(jbox_invalidate_layer(box, nullptr, gensym("mine")), QOR_ERR_NONE) << "a patcher without views";
    t_object* v = newView(p, 300, 200);
    EXPECT_EQ(jbox_end_layer(box, v, gensym("mine")), QOR_ERR_GENERIC) << "no redraw open";
    EXPECT_EQ(jbox_invalidate_layer(box, v, gensym("unknown")), QOR_ERR_GENERIC);
    EXPECT_EQ(jbox_paint_layer(box, v, gensym("mine"), 0, 0), QOR_ERR_GENERIC) << "no image yet, not painting";
    EXPECT_EQ(jbox_start_layer(box, v, gensym("mine"), 0.2, 20), nullptr) << "below one pixel wide";
    EXPECT_EQ(jbox_paint_layer(box, v, gensym("mine"), 0, 0), QOR_ERR_GENERIC);
    EXPECT_EQ(jbox_remove_layer(box, v, gensym("mine")), QOR_ERR_NONE);
    EXPECT_EQ(jbox_remove_layer(box, v, gensym("mine")), QOR_ERR_GENERIC);
}

// Boxes drawn from the same inputs (size, frame, fill, inlets and outlets)
// share one image of their background and frame; a box whose inputs change
// gets an image of its own and leaves the shared one as it was.
TEST_F(BoxLayer, LookalikeBoxesShareTheirBackgroundImage)
{
    t_object* same = &newPaintBox(p, {20, 80, 100, 20}, {0, 0, 1, 1})->ui.b.b_ob;
    t_object* wider = &newPaintBox(p, {20, 140, 140, 20}, {1, 0, 0, 1})->ui.b.b_ob;
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    c->renderToImage();
    t_symbol* bg = gensym("#bglayer");
    t_jsurface* shared = jbox_layer_image(box, v, bg);
    ASSERT_NE(shared, nullptr) << "framed boxes draw their background into a layer";
    EXPECT_EQ(jbox_layer_image(same, v, bg), shared);
    EXPECT_NE(jbox_layer_image(wider, v, bg), nullptr);
    EXPECT_NE(jbox_layer_image(wider, v, bg), shared) << "another size, another image";

    // the second box widens: drawn anew into its own image, the first keeps its
    t_rect r = reinterpret_cast<t_jbox*>(same)->b_patching_rect;
    r.width = 180;
    jbox_set_rect_for_sym(same, gensym("patching_rect"), &r);
    runMainQueue();
    juce::Image img = c->renderToImage();
    EXPECT_EQ(jbox_layer_image(box, v, bg), shared);
    t_jsurface* own = jbox_layer_image(same, v, bg);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(jgraphics_image_surface_get_width(shared), jgraphics_image_surface_get_width(jbox_layer_image(box, v, bg)));
    EXPECT_GT(jgraphics_image_surface_get_width(own), jgraphics_image_surface_get_width(shared) + 70);
    // nothing was drawn into the shared image: it is the size it was made
    EXPECT_EQ(jgraphics_image_surface_get_height(own), jgraphics_image_surface_get_height(shared));
    EXPECT_FALSE(img.isNull());
}

}  // namespace
