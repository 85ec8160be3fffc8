// jpatcherlib/view/PatcherComponent_fades.cpp: the fades of the surface's box
// and cord components: a freed box or cord, or one that presentation mode
// hides, leaves a picture of itself fading out over the fade time; one that
// presentation mode shows fades in. Only a shown view fades (a hidden one
// changes at once), and only what lies in or near the visible area: removing
// many boxes costs a picture per box on screen, not per box. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/ComponentFader.h"
#include "jpatcherlib/view/patcherview.h"

ComponentFader& PatcherComponent::getFader()
{
    if (fader == nullptr)
        fader = std::make_unique<ComponentFader>();
    return *fader;
}

int PatcherComponent::getFadeTime (bool animate) const
{
    if (! animate || patcher == nullptr)
        return (int) juce::jlimit<juce::int64> (0, 60000, s_boxfadetime);
    const juce::int64 t = (juce::int64) patcher->p_boxanimatetime
                          * (juce::ModifierKeys::currentModifiers.isShiftDown() ? 7 : 1);
    return (int) juce::jlimit<juce::int64> (0, 60000, t);
}

bool PatcherComponent::wantsFade (juce::Component* c, int ms) const
{
    if (ms <= 0 || c == nullptr || ! c->isVisible() || c->getParentComponent() == nullptr || c->getBounds().isEmpty())
        return false;
    const auto* v = patcherview_cast (view);
    return v != nullptr && v->visible != 0;
}

void PatcherComponent::fadeOutBox (BoxComponent* bc, int ms, bool objectDrawing)
{
    if (! wantsFade (bc, ms))
        return;
    if (fader != nullptr)
        fader->stop (*bc);
    getFader().fadeOutPicture (*bc->getParentComponent(), bc->getBounds(), bc->createFadePicture (objectDrawing), bc, ms);
}

void PatcherComponent::fadeOutCord (SelectableComponent* cc, int ms)
{
    if (! wantsFade (cc, ms))
        return;
    if (fader != nullptr)
        fader->stop (*cc);
    getFader().fadeOutPicture (*cc->getParentComponent(), cc->getBounds(),
                               cc->createComponentSnapshot (cc->getLocalBounds(), true, 1.0f), cc, ms);
}

void PatcherComponent::fadeInComponent (juce::Component* c, int ms)
{
    if (wantsFade (c, ms))
        getFader().fadeIn (*c, ms);
}

void PatcherComponent::stopFade (juce::Component* c)
{
    if (fader != nullptr && c != nullptr)
        fader->stop (*c);
}
