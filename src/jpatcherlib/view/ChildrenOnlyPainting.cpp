// jpatcherlib/view/ChildrenOnlyPainting.cpp: see the header. Main thread only.
//
// The toolkit's painting of a component with children, which this follows:
// the component's own paint in a saved state, after the walk that cuts opaque
// descendants out of its clip; each visible child in order, a transformed one
// under its transform, an unclipped one as it stands, any other clipped to its
// bounds less those of the opaque siblings after it; then the painting over
// the children. Moved and resized notices are never pending at a paint (a
// change of bounds sends them at once), so none are sent here.
#include "jpatcherlib/view/ChildrenOnlyPainting.h"

namespace {

// A child painted where its parent's context stands, as the toolkit does.
void paintChild (juce::Component& child, juce::Graphics& g)
{
    g.setOrigin (child.getPosition());
    if (auto* cached = child.getCachedComponentImage())
        cached->paint (g);
    else
        child.paintEntireComponent (g, false);
}

void paintChildren (juce::Component& owner, juce::Graphics& g, juce::Rectangle<int> clipBounds)
{
    const int n = owner.getNumChildComponents();
    for (int i = 0; i < n; ++i)
    {
        juce::Component& child = *owner.getChildComponent (i);
        if (! child.isVisible())
            continue;
        if (child.isTransformed())
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (child.getTransform());
            if ((child.isPaintingUnclipped() && ! g.isClipEmpty()) || g.reduceClipRegion (child.getBounds()))
                paintChild (child, g);
        }
        else if (clipBounds.intersects (child.getBounds()))
        {
            juce::Graphics::ScopedSaveState saved (g);
            if (child.isPaintingUnclipped())
            {
                paintChild (child, g);
            }
            else if (g.reduceClipRegion (child.getBounds()))
            {
                // later opaque siblings cover the child where they lie
                bool nothingClipped = true;
                for (int j = i + 1; j < n; ++j)
                {
                    const juce::Component& sibling = *owner.getChildComponent (j);
                    if (sibling.isOpaque() && sibling.isVisible() && ! sibling.isTransformed())
                    {
                        nothingClipped = false;
                        g.excludeClipRegion (sibling.getBounds());
                    }
                }
                if (nothingClipped || ! g.isClipEmpty())
                    paintChild (child, g);
            }
        }
    }
    juce::Graphics::ScopedSaveState saved (g);
    owner.paintOverChildren (g);
}

bool anyOpaqueDescendant (const juce::Component& c)
{
    for (int i = c.getNumChildComponents(); --i >= 0;)
    {
        const juce::Component& child = *c.getChildComponent (i);
        if (child.isOpaque() || anyOpaqueDescendant (child))
            return true;
    }
    return false;
}

}  // namespace

void ChildrenOnlyPainting::paint (juce::Graphics& g)
{
    // drawing of its own, an effect or a see-through level: the toolkit's
    // own painting
    if ((drawsNothing && ! drawsNothing()) || owner.getComponentEffect() != nullptr || owner.getAlpha() < 1.0f)
    {
        owner.paintEntireComponent (g, false);
        return;
    }
    paintChildren (owner, g, g.getClipBounds());
}

bool ChildrenOnlyPainting::paintWithoutCuts (juce::Component& c, juce::Graphics& g)
{
    if (c.getComponentEffect() != nullptr || anyOpaqueDescendant (c))
        return false;
    const auto clipBounds = g.getClipBounds();
    if (c.isPaintingUnclipped() && c.getNumChildComponents() == 0)
    {
        c.paint (g);
    }
    else
    {
        juce::Graphics::ScopedSaveState saved (g);
        c.paint (g);
    }
    paintChildren (c, g, clipBounds);
    return true;
}
