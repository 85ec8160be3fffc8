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

class PatcherToolbarItemComponent final : public juce::ToolbarItemComponent
{
public:
    PatcherToolbarItemComponent (int itemId, struct _jtoolbaritem* item, t_object* view);
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& min, int& max) override;
    void paintButtonArea (juce::Graphics&, int w, int h, bool over, bool down) override;
    void contentAreaChanged (const juce::Rectangle<int>&) override {}
    void clicked (const juce::ModifierKeys&) override;
    void setItemState (t_atom_long state);
    struct _jtoolbaritem* getItem() const noexcept { return item; }
    juce::String getCaption() const;

private:
    struct _jtoolbaritem* item;
    t_object* view;
    juce::String text;
    int width = 0;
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
