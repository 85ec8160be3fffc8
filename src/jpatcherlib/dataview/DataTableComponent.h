// DataTableComponent: the base of a data view cell's editor. It knows its data
// view component and its cell (section, row, column, and the row reference it
// was made for), reads the cell's value (setState) and writes edits back
// through the data view component. Only visible rows have one. Main thread only.
#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/dataview/DataViewComponent.h"

class DataTableComponent : public juce::Component
{
public:
    DataTableComponent (DataViewComponent& owner, long options);
    ~DataTableComponent() override;

    static int numAlive() noexcept;

    virtual void initialize() {}
    virtual void setState() = 0;
    virtual void notifyClicked();
    virtual void notifyDrag() {}
    virtual void notifyContextualClicked();
    virtual bool returnKeyPressed() { return false; }
    virtual void setRowRef (void* r) { cell.rowRef = r; }
    virtual void* getRowRef() const { return cell.rowRef; }
    virtual void edit() {}
    virtual bool isEditing() { return false; }
    virtual bool shouldNotPaint() { return false; }

    void setSectionRowAndColumn (void* section, int row, int columnId);
    const DataViewCell& getCell() const noexcept { return cell; }
    long getOptions() const noexcept { return options; }
    // The editor option its client sets to keep an editor disabled.
    static constexpr long disabledOption = 0x1000;
    // The data view component, or null once it is gone.
    DataViewComponent* getOwner() const noexcept { return owner.getComponent(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    // Two small grey triangles, up and down, at x.
    void drawArrows (juce::Graphics&, int x);
    // Moves a popup's target so that the item at itemIndex opens over the cell.
    static void calculateScreenRect (juce::Rectangle<int>& rect, int itemIndex, int xOffset);
    void labelWentAway();
    bool labelJustWentAway() const;

    // Shows a popup menu at a screen area and answers the chosen result (0:
    // none). Replaceable, so that a program with no display can choose.
    static std::function<int (juce::PopupMenu&, juce::Rectangle<int>)> runMenu;

protected:
    juce::Component::SafePointer<DataViewComponent> owner;
    DataViewCell cell;
    long options;

private:
    struct DataTableMouseListener final : public juce::MouseListener
    {
        explicit DataTableMouseListener (DataTableComponent& c) : comp (c) {}
        void mouseEnter (const juce::MouseEvent& e) override
        {
            if (e.eventComponent != &comp)
                comp.mouseEnter (e);
        }
        void mouseExit (const juce::MouseEvent& e) override
        {
            if (e.eventComponent != &comp)
                comp.mouseExit (e);
        }
        DataTableComponent& comp;
    };
    DataTableMouseListener mouseListener { *this };
    juce::uint32 labelGoneTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataTableComponent)
};
