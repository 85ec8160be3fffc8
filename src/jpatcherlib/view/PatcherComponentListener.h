// jpatcherlib/view/PatcherComponentListener.h: what a patcher surface tells
// its companion objects about the mouse over its boxes and cords, moves and
// sizes of boxes, freed cords and its own end. Every event has an empty
// default body; a listener overrides those it cares about and reads the rest
// (hovered component, index) from the surface. Main thread only.
#pragma once

namespace juce { class Component; }
class PatcherComponent;

class PatcherComponentListener
{
public:
    virtual void freeingPatcherComponent (PatcherComponent*) {}
    virtual void mouseEnterOutletArea (PatcherComponent*) {}
    virtual void mouseExitOutletArea (PatcherComponent*) {}
    virtual void mouseEnterInletArea (PatcherComponent*) {}
    virtual void mouseExitInletArea (PatcherComponent*) {}
    virtual void mouseConnectBegin (PatcherComponent*) {}
    virtual void mouseConnectEnd (PatcherComponent*) {}
    virtual void mouseEnterBox (PatcherComponent*) {}
    virtual void mouseExitBox (PatcherComponent*) {}
    virtual void mouseMoveOverBox (PatcherComponent*) {}
    virtual void mouseDownOverBox (PatcherComponent*) {}
    virtual void mouseDragOnBox (PatcherComponent*) {}
    virtual void mouseUpOverBox (PatcherComponent*) {}
    virtual void mouseEnterLine (PatcherComponent*) {}
    virtual void mouseMoveOverLine (PatcherComponent*) {}
    virtual void mouseDownOverLine (PatcherComponent*) {}
    virtual void mouseUpOverLine (PatcherComponent*) {}
    virtual void mouseExitLine (PatcherComponent*) {}
    virtual void mouseEnterLineLocked (PatcherComponent*) {}
    virtual void mouseExitLineLocked (PatcherComponent*) {}
    virtual void moveBoxBegin (PatcherComponent*, bool /*mouseDriven*/) {}
    virtual void movedBox (PatcherComponent*) {}
    virtual void moveBoxEnd (PatcherComponent*) {}
    virtual void sizeBoxBegin (PatcherComponent*, bool /*mouseDriven*/) {}
    virtual void sizedBox (PatcherComponent*) {}
    virtual void sizeBoxEnd (PatcherComponent*) {}
    virtual void freeingLine (PatcherComponent*, juce::Component* /*cord*/) {}
    virtual ~PatcherComponentListener() = default;
};

// Hit results of the surface's interaction (the first four are those of the
// box hit test).
enum _HitTestResult : int
{
    HitNothing = 0,
    HitBox = 1,
    HitInlet = 2,
    HitOutlet = 3,
    HitSizingHandle = 4,
    HitLine = 5,
    HitLineLocked = 6
};
