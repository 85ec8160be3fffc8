// jpatcherlib/opengl/GLBoxComponent.cpp: the hosting component of a "jglbox"
// view and its native view. Main thread only.
#include "jpatcherlib/opengl/GLBoxComponent.h"

#include <algorithm>

#include "core/object/debug_check.h"
#include "jpatcherlib/opengl/sketch_native_image.h"
#include "qor/qor.h"

// Shows a sketch's pixels in a JUCE component and hosts that component inside a box of a patcher
// view. The native view keeps an image copy of the pixels, which sketchChanged marks stale and the
// next paint rebuilds. The host enters itself in the record's host list, reports screen moves of
// the watched view component to the box, and hands mouse events on to the box component. Record
// and host can go in either order: detach takes the host off the list and nulls both record
// pointers, after which painting gives plain black.
QorGLView::QorGLView (t_jglbox* owner) : jglbox (owner)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);   // the hosting component takes the mouse
}

void QorGLView::sketchChanged()
{
    stale = true;
    repaint();
}

void QorGLView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (stale)
    {
        stale = false;
        // The old image is dropped before the sketch is asked, so a missing or empty sketch leaves
        // black rather than the last picture.
        cache = {};
        auto* n = jglbox != nullptr && jglbox->sketch != nullptr
                      ? static_cast<t_sketch_native_image*> (object_method (jglbox->sketch, gensym ("getnative")))
                      : nullptr;
        if (n != nullptr && n->data != nullptr && n->width > 0 && n->height > 0)
        {
            // the sketch's bytes are blue, green, red, alpha, not premultiplied
            cache = juce::Image (juce::Image::ARGB, n->width, n->height, false);
            juce::Image::BitmapData out (cache, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < n->height; ++y)
            {
                // Rows are found through rowbytes, not width * 4, so padding at a row's end does
                // no harm: with rowbytes 256, row 2 starts at byte 512.
                const unsigned char* s = n->data + (size_t) y * (size_t) n->rowbytes;
                for (int x = 0; x < n->width; ++x, s += 4)
                    out.setPixelColour (x, y, juce::Colour (s[2], s[1], s[0], s[3]));
            }
        }
    }
    if (cache.isValid())
        g.drawImage (cache, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

GLBoxComponent::GLBoxComponent (t_jglbox* x, t_object* view, juce::Component* viewComponent, juce::Component* box)
    : juce::ComponentMovementWatcher (viewComponent), jglbox (x), patcherview (view), boxComponent (box), nativeView (x)
{
    setOpaque (true);
    addAndMakeVisible (nativeView);
    nativeView.setBounds (0, 0, 100, 100);
    setVisible (false);
    jglbox->hosts->push_back (this);
    // Seeding the bounds here keeps a first callback without a real move from being reported.
    if (viewComponent != nullptr)
        lastScreenBounds = viewComponent->getScreenBounds();
}

GLBoxComponent::~GLBoxComponent()
{
    // the box component owns this; the record must not keep a pointer to it
    detach();
}

void GLBoxComponent::detach()
{
    // Both jglbox_free and the destructor come here; the null record makes the second call do
    // nothing.
    if (jglbox == nullptr)
        return;
    auto& hosts = *jglbox->hosts;
    hosts.erase (std::remove (hosts.begin(), hosts.end(), this), hosts.end());
    // A newer view's component may be the current one by now, and that one has to stay.
    if (jglbox->component == this)
        jglbox->component = nullptr;
    jglbox = nullptr;
    nativeView.detach();
}

void GLBoxComponent::resized()
{
    nativeView.setBounds (getLocalBounds());
}

void GLBoxComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void GLBoxComponent::componentMovedOrResized (bool, bool) {}

void GLBoxComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    juce::Component* watched = getComponent();
    if (watched == nullptr || jglbox == nullptr)
        return;
    const auto now = watched->getScreenBounds();
    if (now == lastScreenBounds)
        return;
    // Stored before the box is told, so a callback that arrives during that call finds no change
    // and stops.
    lastScreenBounds = now;
    jglbox_notifymoveresize (jglbox, patcherview);
}

template <typename Handler>
void GLBoxComponent::forward (const juce::MouseEvent& e, Handler handler)
{
    // The safe pointer turns null when the box component is deleted. Positions are converted to
    // the box component's coordinates before its handler runs.
    if (boxComponent == nullptr || e.originalComponent == boxComponent.getComponent())
        return;
    (boxComponent->*handler) (e.getEventRelativeTo (boxComponent.getComponent()));
}

void GLBoxComponent::mouseEnter (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseEnter); }
void GLBoxComponent::mouseExit (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseExit); }
void GLBoxComponent::mouseDown (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseDown); }
void GLBoxComponent::mouseUp (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseUp); }
void GLBoxComponent::mouseDrag (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseDrag); }
void GLBoxComponent::mouseMove (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseMove); }
void GLBoxComponent::mouseDoubleClick (const juce::MouseEvent& e) { forward (e, &juce::Component::mouseDoubleClick); }
