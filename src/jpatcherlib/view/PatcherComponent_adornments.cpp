// jpatcherlib/view/PatcherComponent_adornments.cpp: the surface's short-lived
// marks: tinges over regions, the pulsing target, drop badges following the
// zoom, and the screen over a disabled view. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/DragoverFeedbackBadgeComponent.h"
#include "jpatcherlib/view/PaletteTargetComponent.h"
#include "jpatcherlib/view/PatcherComponentDisableScreen.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/TingeComponent.h"

// Creates, replaces and removes the marks laid over the patcher. A new target or disable screen
// replaces the one before it, and so does a tinge that is not sticky; sticky tinges can coexist.
// Tinges, target and badges work out their own bounds when updateAdornmentBounds asks them to,
// while the disable screen follows the surface by itself.
TingeComponent* PatcherComponent::tinge (const t_rect& r, bool scrollIntoView, bool animate, bool sticky)
{
    QOR_ASSERT_MAIN_THREAD();
    if (scrollIntoView && hscrollEnabled && vscrollEnabled)
        scrollViewportToShow (r, animate);
    if (! sticky)
        delete currentTinge;   // its destructor clears currentTinge
    auto* t = new TingeComponent ({ r.x, r.y, r.width, r.height }, *this);
    t->show (sticky);
    // A sticky tinge is not recorded here, so later calls leave it in place; the returned pointer
    // is what fadeTinge takes to end it.
    if (! sticky)
        currentTinge = t;
    return t;
}

void PatcherComponent::fadeTinge (TingeComponent* t)
{
    if (t != nullptr)
        t->fade();
}

void PatcherComponent::showTarget (int canvasX, int canvasY)
{
    QOR_ASSERT_MAIN_THREAD();
    hideTarget();
    target = new PaletteTargetComponent (*this, canvasX, canvasY);
    getAdornmentLayer().addAndMakeVisible (target);   // the front of the layer
    target->updateComponentBounds();
}

void PatcherComponent::hideTarget()
{
    // Deleting a component also takes it out of its parent layer, and with no target showing this
    // does nothing.
    delete target;
    target = nullptr;
}

void PatcherComponent::setPatcherDisabled (bool disabled)
{
    QOR_ASSERT_MAIN_THREAD();
    // Dropping the old screen first means disabling twice still leaves one screen, and enabling is
    // just this step.
    disableScreen.reset();
    if (! disabled)
        return;
    disableScreen = std::make_unique<PatcherComponentDisableScreen> (*this);
    addAndMakeVisible (disableScreen.get());   // above the viewport; it stays on top
}

void PatcherComponent::updateAdornmentBounds()
{
    for (auto* c : getAdornmentLayer().getChildren())
    {
        if (auto* t = dynamic_cast<TingeComponent*> (c))
            t->updateComponentBounds();
        else if (auto* m = dynamic_cast<PaletteTargetComponent*> (c))
            m->updateComponentBounds();
    }
    // Badges are children of the overlay, not of the adornment layer, so they need their own pass.
    if (auto* overlay = getPatchingOverlay())
        for (auto* c : overlay->getChildren())
            if (auto* b = dynamic_cast<DragoverFeedbackBadgeComponent*> (c))
                b->updateComponentBounds();
}
