// jpatcherlib/frame/PatcherToolbarComponent.h: the row of buttons along the
// bottom of a patcher window, built from the toolbar definition the view names
// in "toolbarid": one item per command or menu, separators and spacers in
// place. Items follow their commands' enabled and check states while the
// window is active or the mouse is over the toolbar (a 333 ms refresh that
// runs only then). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

struct _jtoolbaritem;
class PatcherToolbarComponent;

class ToolbarCaptionComponent;

// One item: a button, or a dial (a command with flag 128) whose state goes up
// and down by dragging, or a dial look that acts as a button (flag 256).
class PatcherToolbarItemComponent final : public juce::ToolbarItemComponent
{
public:
    enum Kind { button = 1, dial = 2, dialLook = 3 };
    PatcherToolbarItemComponent (int itemId, struct _jtoolbaritem* item, t_object* view);
    ~PatcherToolbarItemComponent() override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& min, int& max) override;
    void paintButtonArea (juce::Graphics&, int w, int h, bool over, bool down) override;
    void contentAreaChanged (const juce::Rectangle<int>&) override {}
    void clicked (const juce::ModifierKeys&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void setItemState (t_atom_long state);
    struct _jtoolbaritem* getItem() const noexcept { return item; }
    juce::String getCaption() const;
    Kind getKind() const noexcept { return kind; }
    // What a button without an image shows.
    const juce::String& getText() const noexcept { return text; }
    t_atom_long getState() const noexcept { return state; }
    ToolbarCaptionComponent* getCaptionComponent() const noexcept { return caption.get(); }
    // A dial's state after a drag of dy pixels (down is positive), within 0 and the maximum.
    static t_atom_long dialStep (t_atom_long state, int dy, t_atom_long maximum = 127);
    // The image of an icon name found on the search path (an SVG or a
    // bitmap); none when there is no name, no such file, or it does not load
    // as an image with something in it.
    static std::unique_ptr<juce::Drawable> loadIcon (t_symbol* name);
    bool hasIcon() const noexcept { return normalIcon != nullptr; }
    bool hasDownIcon() const noexcept { return downIcon != nullptr; }

private:
    void dialValueChanged();
    t_object* target() const;

    struct _jtoolbaritem* item;
    t_object* view;
    juce::String text;
    int width = 0;
    bool hideCaptionOnClick = false;
    Kind kind = button;
    t_atom_long state = 0, maximum = 127;
    juce::Point<int> screenAtMouseDown, lastDrag;
    std::unique_ptr<ToolbarCaptionComponent> caption;
    std::unique_ptr<juce::Drawable> normalIcon, downIcon;
};

class PatcherToolbarComponent final : public juce::Toolbar, private juce::Timer
{
public:
    // A null id takes the view's "toolbarid".
    PatcherToolbarComponent (t_object* view, t_symbol* toolbarId);
    ~PatcherToolbarComponent() override;

    void toolbarChanged();
    void updateToolbar();
    void updateTimer();
    void setIsMouseInside (bool);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isWindowActive();
    // The view the items' commands go to: the current tab's view when the frame shows tabs.
    t_object* getTarget();
    // Which window counts as active (tests replace it).
    static std::function<bool (juce::Component*)> windowIsActive;

private:
    class Factory;
    void init();
    void timerCallback() override;
    // Reports the mouse entering and leaving the toolbar or anything in it.
    struct MouseWatcher final : juce::MouseListener
    {
        explicit MouseWatcher (PatcherToolbarComponent& t) : toolbar (t) {}
        void mouseEnter (const juce::MouseEvent&) override { toolbar.setIsMouseInside (true); }
        void mouseExit (const juce::MouseEvent&) override { toolbar.setIsMouseInside (false); }
        PatcherToolbarComponent& toolbar;
    };

    t_object* view;
    t_symbol* toolbarId;
    std::unique_ptr<Factory> factory;
    MouseWatcher mouseWatcher { *this };
    bool mouseInside = false, windowActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherToolbarComponent)
};
