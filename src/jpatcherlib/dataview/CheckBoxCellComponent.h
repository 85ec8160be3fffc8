// CheckBoxCellComponent: the check-box editor of one visible cell. Its state
// is read from the client's cell value; a click sends the column's value
// message with the new state. Only visible rows have one. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/dataview/jdataview_internal.h"

class CheckBoxCellComponent final : public juce::ToggleButton
{
public:
    CheckBoxCellComponent (t_object* dataview, t_symbol* column);
    ~CheckBoxCellComponent() override;

    // Points the editor at a row and reads its state from the client.
    void setRow (void* row);
    void* getRow() const noexcept { return row; }
    static int numAlive() noexcept;
    // What a click does: takes the state and sends it to the client.
    void setStateFromUser (bool on);

    // A small box centred in the cell, ticked when on; the cell's colour shows around it.
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void clicked() override;

    t_object* dv;
    t_symbol* column;
    void* row = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckBoxCellComponent)
};
