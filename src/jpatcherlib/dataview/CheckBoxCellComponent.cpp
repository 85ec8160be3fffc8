// The check-box editor of a data view cell. Main thread only.
#include "jpatcherlib/dataview/CheckBoxCellComponent.h"

#include "qor/qor_atom.h"

namespace {
int s_alive = 0;        // main thread only: how many cell editors exist
}

CheckBoxCellComponent::CheckBoxCellComponent (t_object* dataview, t_symbol* col)
    : dv (dataview), column (col)
{
    ++s_alive;
}

CheckBoxCellComponent::~CheckBoxCellComponent()
{
    --s_alive;
}

int CheckBoxCellComponent::numAlive() noexcept
{
    return s_alive;
}

// Also fits an editor that is handed another row: the state and the enabled flag are both read
// afresh. No notification is sent, so showing the client's value does not go back to it as a
// click.
void CheckBoxCellComponent::setRow (void* newRow)
{
    row = newRow;
    t_atom a;
    // Preset to 0, so a call that leaves the atom alone shows an unticked box.
    atom_setlong (&a, 0);
    long n = 1;
    jdataview_getcellvalue (dv, column, row, &n, &a);
    setToggleState (n > 0 && atom_getlong (&a) != 0, juce::dontSendNotification);
    // Stays 0 for a column without a row component message, leaving editability alone to decide.
    // Bit 0x1000 disables the box even when the cell is editable.
    long options = 0;
    if (jcolumn_getrowcomponentmsg (jdataview_getnamedcolumn (dv, column)))
        jdataview_getcellcomponent (dv, column, row, &options);
    setEnabled ((options & 0x1000) == 0 && jdataview_getcelleditable (dv, column, row) != 0);
}

void CheckBoxCellComponent::clicked()
{
    setStateFromUser (getToggleState());
}

void CheckBoxCellComponent::setStateFromUser (bool on)
{
    // Without a notification, since one would run clicked() and send the value a second time.
    setToggleState (on, juce::dontSendNotification);
    t_atom a;
    atom_setlong (&a, on ? 1 : 0);
    jdataview_setcellvalue (dv, column, row, 1, &a);
}

void CheckBoxCellComponent::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Leaves 2 pixels above and below in a low cell: a height of 14 gives a box of 10, a height of
    // 20 the full 12.
    const float size = juce::jmin (12.0f, static_cast<float> (getHeight()) - 4.0f);
    auto box = juce::Rectangle<float> (size, size).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (juce::Colours::white);
    g.fillRect (box);
    g.setColour (isEnabled() ? (highlighted ? juce::Colours::black : juce::Colour (0xff606060)) : juce::Colour (0xffb0b0b0));
    g.drawRect (box, 1.0f);
    if (getToggleState()) {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + size * 0.2f, box.getCentreY());
        tick.lineTo (box.getX() + size * 0.42f, box.getBottom() - size * 0.22f);
        tick.lineTo (box.getRight() - size * 0.18f, box.getY() + size * 0.2f);
        g.strokePath (tick, juce::PathStrokeType (1.8f));
    }
}
