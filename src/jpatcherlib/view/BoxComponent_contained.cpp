// jpatcherlib/view/BoxComponent_contained.cpp: a component shown inside a box
// (a data view, for instance). The box object makes it and hands it to each of
// its patcher views with "setcontainedcomponent"; the box component owns it
// from then on and lays it over the box's rectangle, inside the margin kept
// for selection handles. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"

#include "core/object/debug_check.h"

void BoxComponent::setContainedComponent (juce::Component* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (contained.get() == c)
        return;
    contained.reset (c);
    if (contained != nullptr)
    {
        addAndMakeVisible (contained.get());
        layoutContained();
    }
}

void BoxComponent::layoutContained()
{
    if (contained == nullptr)
        return;
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    const int margin = (int) (getMargin() * zoom);
    contained->setBounds (getLocalBounds().reduced (margin));
}

void patcherview_setcontainedcomponent (t_patcherview* x, t_object* box, void* component)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* c = static_cast<juce::Component*> (component);
    BoxComponent* bc = x != nullptr && x->component != nullptr ? x->component->boxComponentFromBox (box) : nullptr;
    // A box always has its box component before it hears "newpatcherview";
    // without one the caller keeps the component (it may still hold it).
    jassert (bc != nullptr || c == nullptr);
    if (bc != nullptr)
        bc->setContainedComponent (c);
}
