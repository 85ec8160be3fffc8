// jpatcherlib/view/TextfieldComponent.h: the text of one box in one view, a
// child of the box's component covering the box less the text field's
// margins. While the text is not edited it paints the text field (its
// "paint", laid out and clipped to this component); while editing, a text
// editor lies over it, reports every change to the box and ends by retyping
// the box. Main thread only.
#pragma once

#include "jpatcherlib/view/ZoomableComponent.h"
#include "qor/qor_types.h"

class BoxComponent;

class TextfieldComponent final : public ZoomableComponent
{
public:
    TextfieldComponent (BoxComponent* owner, t_object* textfield, bool entryThroughController);
    ~TextfieldComponent() override;

    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    void resized() override;

    // Bounds from the box's rectangle less the margins, on the box's pixel grid.
    void updateTextBounds();
    void updateMouseInterception();

    bool isEditing() const noexcept { return false; }
    t_object* getTextfield() const noexcept { return textfield; }

private:
    BoxComponent* owner;
    t_object* textfield;
    bool textChanged = false;
    bool entryThroughController = false;
    bool beganByClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextfieldComponent)
};
