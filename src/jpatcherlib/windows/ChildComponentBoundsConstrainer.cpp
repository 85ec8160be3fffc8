// ChildComponentBoundsConstrainer (see the header). The child's current
// bounds within its parent and the change the window proposes give the
// child's new size; that size is clamped to the limits and the window moves
// or resizes by the correction. The bottom edge clamps the window itself.
#include "jpatcherlib/windows/ChildComponentBoundsConstrainer.h"

ChildComponentBoundsConstrainer::~ChildComponentBoundsConstrainer()
{
    child = nullptr;
}

void ChildComponentBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                   const juce::Rectangle<int>&, bool isStretchingTop,
                                                   bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    auto* c = child.getComponent();
    if (c == nullptr)
        return;
    const auto cb = c->getBounds();
    const int minW = getMinimumWidth(), maxW = getMaximumWidth();
    const int minH = getMinimumHeight(), maxH = getMaximumHeight();

    if (isStretchingLeft)
    {
        const int right = cb.getRight();
        const int left = cb.getX() + (bounds.getX() - previous.getX());
        int clamped = left;
        if (left < right - maxW)
            clamped = right - maxW;
        else if (left > right - minW)
            clamped = right - minW;
        bounds.setX (bounds.getX() + (clamped - left));
    }
    if (isStretchingRight)
    {
        const int width = cb.getWidth() + (bounds.getWidth() - previous.getWidth());
        int clamped = width;
        if (width < minW)
            clamped = minW;
        else if (width > maxW)
            clamped = maxW;
        bounds.setWidth (bounds.getWidth() + (clamped - width));
    }
    if (isStretchingTop)
    {
        const int bottom = cb.getBottom();
        const int top = cb.getY() + (bounds.getY() - previous.getY());
        int clamped = top;
        if (top < bottom - maxH)
            clamped = bottom - maxH;
        else if (top > bottom - minH)
            clamped = bottom - minH;
        bounds.setY (bounds.getY() + (clamped - top));
    }
    if (isStretchingBottom)
    {
        int h = bounds.getHeight();
        if (h < minH)
            h = minH;
        else if (h > maxH)
            h = maxH;
        bounds.setHeight (h);
    }
}
