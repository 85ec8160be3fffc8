// A project shown as a tree: one header per category that holds items, the
// items below it. The component holds no project data: every row asks the
// model object (normally a project) through messages when it is painted, and
// the user's actions go back to the model the same way. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "qor/qor_types.h"

class ProjectViewComponent final : public juce::Component
{
public:
    explicit ProjectViewComponent (t_object* model);
    ~ProjectViewComponent() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void showTreeView();
    void hideTreeView();
    // Rebuilds every row from the model (rows hold only their category and index).
    void regenerateTree();
    // The selected item's category reference and index; false when no item is selected.
    bool getSelection (void*& category, long& index) const;
    void restoreSelection (void* category, long index);
    void deselectSelection();
    // Offers files dropped on a category's header (index -1: the root) to the model;
    // true when the model took them (the tree is then rebuilt).
    bool dropFiles (const juce::StringArray& paths, void* category, long index);

    juce::TreeViewItem* getRoot() const { return root.get(); }
    juce::TreeView* getTree() const { return tree.get(); }
    t_object* getModel() const { return model; }
    // A new model: the tree is rebuilt from it.
    void setModel (t_object* newModel);

    // Row height of items, shared by every project view (22 at first).
    static void setRowHeight (double height);
    static double getRowHeight();

private:
    t_object* model;                       // not owned
    std::unique_ptr<juce::TreeView> tree;
    std::unique_ptr<juce::TreeViewItem> root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectViewComponent)
};
