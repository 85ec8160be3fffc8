// DataTreeComponent and DataTreeItemComponent: the toolkit tree that shows a
// "jdatatree" and its rows. Rows ask the tree's callbacks for text, style,
// colour and children. Deleting a row frees its item. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/dataview/jdatatree.h"

class DataTreeComponent final : public juce::TreeView
{
public:
    explicit DataTreeComponent (t_jdatatree* tree);
    // Clears the root and deletes the root row (which frees its items).
    ~DataTreeComponent() override;

    t_jdatatree* getTree() const noexcept { return tree; }
    // The tree lets go of this component: no callback reaches it from now on.
    void forgetTree();
    void setPatcherView (t_object* pv) noexcept { patcherView = pv; }
    t_object* getPatcherView() const noexcept { return patcherView; }

    // Shows a row as the root; a different root row before it is deleted.
    void setRootRow (DataTreeItemComponent* row);
    DataTreeItemComponent* getRootRow() const noexcept { return rootRow; }
    // The item whose client data is that pointer, depth first from the root.
    t_jdatatreeitem* getitemownerforassoc (void* clientdata);

    // Lays the rows out now, where the toolkit would on its next pass.
    void layOutRows();

    t_jdatatree_callbacks callbacks {};

private:
    t_jdatatree* tree;
    t_object* patcherView = nullptr;
    DataTreeItemComponent* rootRow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataTreeComponent)
};

class DataTreeItemComponent final : public juce::TreeViewItem
{
public:
    explicit DataTreeItemComponent (t_jdatatreeitem* item);
    // Sends the item "free_cb", which frees it.
    ~DataTreeItemComponent() override;

    t_jdatatreeitem* getItem() const noexcept { return item; }
    // The item goes first (it is being freed by someone else): the row frees nothing.
    void forgetItem() noexcept { item = nullptr; }

    bool mightContainSubItems() override;
    void itemOpennessChanged (bool isNowOpen) override;
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemDoubleClicked (const juce::MouseEvent&) override;
    void itemSelectionChanged (bool isNowSelected) override;
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 20; }
    bool canBeSelected() const override { return true; }
    bool drawLinesInside() const noexcept { return true; }

private:
    DataTreeComponent* owner() const;
    t_object* treeObject() const;

    t_jdatatreeitem* item;
    t_symbol* name;
    void* clientdata;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataTreeItemComponent)
};
