// jpatcherlib/windows/PatcherMagnifierComponent.h: the magnifier's lens: a
// round window floating above all others that shows, twice as large, a live
// second view (the floating view) of the patcher under the pointer or under
// the lens itself, clipped to the lens. Its settings button chooses the mode.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "juceext/ClippedToPathComponent.h"
#include "qor/qor_types.h"

class PatcherComponent;

class SettingsButtonComponentListener
{
public:
    virtual ~SettingsButtonComponentListener() = default;
    virtual void settingsButtonClicked() = 0;
};

// The small button in the lens's corner: a rounded box with a triangle.
class SettingsButtonComponent final : public juce::Component
{
public:
    explicit SettingsButtonComponent (SettingsButtonComponentListener& l) : listener (l) {}
    void mouseDown (const juce::MouseEvent&) override { listener.settingsButtonClicked(); }
    void paint (juce::Graphics&) override;

private:
    SettingsButtonComponentListener& listener;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsButtonComponent)
};

class PatcherMagnifierComponent final : public juce::Component,
                                        public SettingsButtonComponentListener
{
public:
    enum Mode { underCursor = 1, underCursorWithOption = 2, underLens = 3 };

    // owner: the magnifier object whose "patcherview" and "floatingpatcherview" follow the lens.
    explicit PatcherMagnifierComponent (t_object* owner);
    ~PatcherMagnifierComponent() override;

    void toggle();
    bool isOn() const { return isOnDesktop(); }

    // Where the lens's top-left goes for a pointer at p (mode 3: centred on
    // it; otherwise to the right, or three widths left of the work area's
    // right edge when it would start more than 25 pixels beyond it).
    static juce::Point<int> lensPosition (int mode, juce::Point<int> pointer, juce::Point<int> size, int workAreaRight);

    // The view whose surface is under the screen point follows the lens
    // (steps of the update that need no desktop search; tests call it).
    void updateWithSurface (PatcherComponent* surface, juce::Point<int> screenPoint);
    void updateWithScreenPosition (juce::Point<int> screenPoint);
    void centerMagnifierOnPosition (juce::Point<int> screenPoint);
    // Copies the attribute from the target view to the floating view (toFloating) or back.
    void synchronizeAttr (t_symbol* name, bool toFloating);
    void freePatcherview();
    // Frees the floating view and forgets the target (back to an empty lens).
    void release();

    int getMode() const noexcept { return mode; }
    void setMode (int m);
    PatcherComponent* getTargetSurface() const noexcept;
    t_object* getTargetView() const noexcept { return targetView; }
    t_object* getFloatingView() const noexcept { return floatingView; }
    const juce::Path& getLensPath() const noexcept { return lensPath; }
    const juce::Path& getTabPath() const noexcept { return tabPath; }
    SettingsButtonComponent& getSettingsButton() noexcept { return settingsButton; }
    ClippedToPathComponent& getLensBody() noexcept { return lensBody; }
    bool isSynchronised (t_symbol* name) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    bool hitTest (int, int) override { return true; }
    void paint (juce::Graphics&) override;
    void resized() override;
    void settingsButtonClicked() override;

private:
    void positionMagnifier();
    void updateFromCurrentPosition();
    void createPatcherview();
    juce::Component* findComponentAt (juce::Point<int> screenPoint);

    juce::Array<t_symbol*> synchronised;
    t_object* owner;
    int mode = underCursor;
    SettingsButtonComponent settingsButton;
    ClippedToPathComponent lensBody;
    float outlineWidth = 5.0f;
    juce::Path tabPath, lensPath;
    juce::Point<int> dragStart;
    juce::Component::SafePointer<PatcherComponent> targetSurface;
    t_object* targetView = nullptr;
    t_object* floatingView = nullptr;
    bool ignoreDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherMagnifierComponent)
};
