// jpatcherlib/view/TextfieldComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/TextfieldComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

t_textfield* fieldOf (t_object* o)
{
    return reinterpret_cast<t_textfield*> (o);
}

}  // namespace

TextfieldComponent::TextfieldComponent (BoxComponent* o, t_object* tf, bool throughController)
    : ZoomableComponent (o->getZoomController()), owner (o), textfield (tf), entryThroughController (throughController)
{
    QOR_ASSERT_MAIN_THREAD();
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    updateMouseInterception();
}

TextfieldComponent::~TextfieldComponent()
{
    QOR_ASSERT_MAIN_THREAD();
}

void TextfieldComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    x = y = w = h = 0;
    if (owner->getParentComponent() == nullptr)
        return;
    double bx = 0, by = 0, bw = 0, bh = 0;
    owner->getBoundsCanvasRelative (bx, by, bw, bh);
    const t_textfield* tf = fieldOf (textfield);
    const double left = tf->textmargins[0], top = tf->textmargins[1], right = tf->textmargins[2],
                 bottom = tf->textmargins[3];
    x = bx + 3 + left;
    y = by + 3 + top;
    w = juce::jmax (0.0, bw - left - right - 6);
    h = juce::jmax (0.0, bh - top - bottom - 6);
}

void TextfieldComponent::updateTextBounds()
{
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelative (x, y, w, h);
    if (zoomController == nullptr || owner->getParentComponent() == nullptr)
    {
        setBounds ({});
        return;
    }
    // measured from the box component's own top-left on the world's pixel grid,
    // so the text sits where the box's painting puts it even while the box's
    // bounds are animated
    double bx = 0, by = 0, bw = 0, bh = 0;
    owner->getBoundsCanvasRelative (bx, by, bw, bh);
    int ox = 0, oy = 0, left = 0, top = 0, right = 0, bottom = 0;
    zoomController->canvasToWorld (bx, by, ox, oy);
    zoomController->canvasToWorld (x, y, left, top);
    zoomController->canvasToWorld (x + w, y + h, right, bottom);
    setBounds (left - ox, top - oy, juce::jmax (0, right - left), juce::jmax (0, bottom - top));
}

void TextfieldComponent::resized()
{
}

void TextfieldComponent::updateMouseInterception()
{
    const PatcherComponent* s = owner->getSurface();
    const bool locked = s == nullptr || s->getLocked();
    const bool takes = isEditing() || (locked && fieldOf (textfield)->editonclick);
    setInterceptsMouseClicks (takes, takes);
}

void TextfieldComponent::paint (juce::Graphics& g, const juce::AffineTransform& transform)
{
    QOR_ASSERT_MAIN_THREAD();
    if (isEditing() || ! fieldOf (textfield)->visible)
        return;
    PatcherComponent* s = owner->getSurface();
    t_object* view = s != nullptr ? s->getView() : nullptr;
    if (view == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // nominal size: the component's pixels back in canvas units
    const auto size = juce::Point<float> ((float) getWidth(), (float) getHeight()).transformedBy (transform.inverted());
    t_jgraphics* ctx = jgraphics_create_internal (g, transform, size.x, size.y);
    if (ctx == nullptr)
        return;
    patcherview_set_jgraphics (view, ctx);
    object_method (textfield, gensym ("paint"), view);
    patcherview_set_jgraphics (view, nullptr);
    jgraphics_destroy (ctx);
}
