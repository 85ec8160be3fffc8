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

    // The box this component shows and the patcher view it lies in (menus pop
    // up at the view's screen position; drags name the box as their source).
    void setOwner (t_object* box, t_object* patcherview);
    t_object* getOwner() const { return owner; }
    t_object* getPatcherview() const { return patcherview; }

    // A row's (or with header set, a category header's) contextual menu from
    // the model, shown at the point in this component; the choice goes back
    // to the model. False when no menu was shown (no view, no entries).
    bool popupMenu (void* category, long index, bool header, juce::Point<int> where);
    // Shows a menu and answers the entry chosen, -1 when dismissed; tests
    // replace it to choose without a display.
    using MenuChooser = long (*) (long count, t_symbol** entries, t_object* view, long x, long y);
    static void setMenuChooser (MenuChooser chooser);

    // What a row hands the toolkit when it is dragged out: the text of a drag
    // whose source is the box (named and given the role by the model); empty
    // when the row cannot be dragged.
    juce::var dragDescription (void* category, long index);
    // An internal drag over a row: whether the model takes it; dropped: the
    // model moves or adds the item and the tree is rebuilt.
    bool acceptsDrag (const juce::var& description, void* category, long index);
    bool dropDrag (const juce::var& description, void* category, long index);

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
    t_object* owner = nullptr;             // the projectview box, not owned
    t_object* patcherview = nullptr;       // not owned
    std::unique_ptr<juce::TreeView> tree;
    std::unique_ptr<juce::TreeViewItem> root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectViewComponent)
};
