// The icon palette box ("iconpalette"): object classes as a grid of icons with
// captions under disclosable category headers, filled from a filter of the
// object category data. Each patcher view gets one ContainedComponent holding
// a tree view: a ContainerItem header per category and under it one
// PaletteItem that paints and hit-tests all icons of that category.
// Main thread only. The drawing parameters and the disclosure memory
// (category name -> open) are shared by every icon palette for the program's
// life.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void iconpalette_initclass(void);

QOR_END_C

namespace iconpalette {

// One icon: what it shows and what it stands for.
struct PaletteIcon {
    juce::String caption, action, digest;
    juce::Drawable* icon = nullptr;    // owned by the SVG cache
    juce::Drawable* badge = nullptr;   // owned by the SVG cache
    juce::Image fallback;              // drawn when there is no icon drawable
    juce::Font font;
};

struct Category {
    juce::String name;
    std::vector<std::unique_ptr<PaletteIcon>> icons;
};

// Cell geometry from the shared drawing parameters.
struct IconGeometry {
    juce::Rectangle<float> icon, caption;
};
IconGeometry iconGeometry(const PaletteIcon& icon, float x, float y, float w, float h, bool selected);

class ContainerItem;

// All icons of one category, painted and hit-tested as one tree item.
class PaletteItem final : public juce::TreeViewItem
{
public:
    PaletteItem(std::unique_ptr<Category> category, t_object* box);
    ~PaletteItem() override;

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return category->name + category->name; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override;
    void paintItem(juce::Graphics&, int width, int height) override;
    void itemClicked(const juce::MouseEvent&) override;
    void itemDoubleClicked(const juce::MouseEvent&) override;
    juce::var getDragSourceDescription() override;
    std::unique_ptr<juce::Component> createItemComponent() override { return nullptr; }

    int columns() const;
    int rows() const;
    int numIcons() const { return (int) category->icons.size(); }
    const Category& getCategory() const { return *category; }
    int getSelectedIndex() const { return selected; }
    // Selects icon index (-1: none): clears every other item's selection,
    // sets the box's "selectedname" and repaints only the cells that changed.
    void select(int index);
    // Drops the selection without touching "selectedname".
    void clearSelection();
    // The arrow keys on this item; false when the key goes on to the tree.
    bool arrowKey(const juce::KeyPress&);
    // The cell of icon index in item coordinates.
    juce::Rectangle<int> cellArea(int index) const;
    // The icon under a point in item coordinates (its icon or caption), or -1.
    int iconAt(juce::Point<float>) const;
    // The icon drawn unselected in a cell-sized image.
    juce::Image dragImage() const;
    int iconsPaintedLastTime() const { return painted; }   // icons the last paint drew (clipped ones skipped)
    // The areas (item coordinates) asked to repaint since the last paint.
    const std::vector<juce::Rectangle<int>>& dirtyAreas() const { return dirty; }
    // A cell with, when selected, its highlight and a caption wider than the cell.
    juce::Rectangle<int> selectionArea(int index) const;

private:
    void repaintCell(int index);
    void paintIcon(juce::Graphics&, const PaletteIcon&, juce::Rectangle<float> cell, bool selected) const;
    int cellWidth() const;
    int cellHeight() const;
    int width() const;

    std::unique_ptr<Category> category;
    t_object* box;
    int lastWidth = 0;
    int selected = -1;
    int painted = 0;
    t_object* drag = nullptr;
    std::vector<juce::Rectangle<int>> dirty;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PaletteItem)
};

// A category header (and the hidden root).
class ContainerItem final : public juce::TreeViewItem
{
public:
    ContainerItem(const juce::String& name, t_object* box, bool isRoot, juce::TreeView* tree);

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return name; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 22; }
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics&, int width, int height) override;
    void paintOpenCloseButton(juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour, bool) override;
    void itemSelectionChanged(bool isNowSelected) override;
    const juce::String& getName() const { return name; }
    PaletteItem* palette() const;

private:
    juce::String name;
    t_object* box;
    bool root;
    juce::TreeView* tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ContainerItem)
};

// The component a patcher view shows for the box.
class ContainedComponent final : public juce::Component
{
public:
    explicit ContainedComponent(t_object* box);
    ~ContainedComponent() override;

    void paint(juce::Graphics&) override {}
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    juce::TreeView& getTree() { return tree; }
    ContainerItem* getRoot() { return root.get(); }
    // Rebuilds the headers and icons from the box's categories.
    void rebuild();
    // Writes every header's open state into the disclosure memory.
    void saveDisclosure();
    // Lays the tree out now instead of on the next message-loop turn.
    void flushLayout();
    bool isFresh() const { return fresh; }
    ContainerItem* header(const juce::String& name);

private:
    t_object* box;
    juce::TreeView tree;
    std::unique_ptr<ContainerItem> root;
    bool fresh = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ContainedComponent)
};

}  // namespace iconpalette

// The component the box made for its newest view, or null.
iconpalette::ContainedComponent* iconpalette_getcomponent(t_object* box);
