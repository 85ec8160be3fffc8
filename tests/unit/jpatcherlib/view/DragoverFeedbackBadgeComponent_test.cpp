// Drop badges: the top-right corner of the box they decorate, their name,
// and no picture (and nothing drawn) while the object names no drawing.
#include <gtest/gtest.h>

#include "adornment_test_support.h"
#include "jpatcherlib/view/DragoverFeedbackBadgeComponent.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

struct Asked {
    t_object ob;
    int asks;
};
void asked_feedback(Asked* x, t_symbol** name)
{
    ++x->asks;
    *name = nullptr;   // names no drawing
}

TEST(DropBadge, SitsInTheBoxCornerAndAsksUntilItHasAPicture)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("dbtest_object", nullptr, nullptr, sizeof(Asked), nullptr, 0);
        class_addmethod(c, qor::as_method(asked_feedback), "drawdragoverfeedback", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* o = static_cast<Asked*>(object_alloc(c));
    FakeAdornmentHost host;
    host.zoom = 2;
    DragoverFeedbackBadgeComponent badge(host, [] { return juce::Rectangle<double>(97, 47, 56, 26); }, &o->ob, &o->ob,
                                         16);
    badge.updateComponentBounds();
    EXPECT_EQ(badge.getBoundsCanvasRelative(), juce::Rectangle<double>(137, 47, 16, 16));
    EXPECT_EQ(badge.getBounds(), juce::Rectangle<int>(32768 + 274, 32768 + 94, 32, 32));
    EXPECT_TRUE(badge.getComponentID().endsWith("_dofbadge"));
    EXPECT_EQ(badge.getComponentID(),
              juce::String::formatted("%lx_dofbadge", (unsigned long)(juce::pointer_sized_uint)&o->ob));
    juce::Image img = snapshot(badge);
    snapshot(badge);
    EXPECT_EQ(o->asks, 2);   // asked again at every paint
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            ASSERT_EQ(img.getPixelAt(x, y).getAlpha(), 0);
    object_free(o);
}

}  // namespace
