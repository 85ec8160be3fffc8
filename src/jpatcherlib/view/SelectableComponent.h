// jpatcherlib/view/SelectableComponent.h: a zoomable component that shows one
// box or patch cord and can join the view's selection. Its selected state is
// the component property "selected". Main thread only.
#pragma once

#include "jpatcherlib/view/ZoomableComponent.h"
#include "qor/qor_types.h"

class PatcherComponent;

class SelectableComponent : public ZoomableComponent
{
public:
    explicit SelectableComponent (PatcherComponent* surface);

    virtual t_object* getObject() = 0;
    virtual t_symbol* getType() = 0;
    virtual bool canSelect()                      { return true; }
    virtual void selectionStatusChanged (bool)    {}

    bool isSelected() const;
    PatcherComponent* getSurface() const noexcept { return surface; }

    static const juce::Identifier PROP_SELECTED;

protected:
    PatcherComponent* surface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectableComponent)
};
