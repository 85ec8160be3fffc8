// The base of the data view's cell editors. Main thread only.
#include "jpatcherlib/dataview/DataTableComponent.h"

#include "jpatcherlib/commands/popupmenus.h"

namespace {
int s_alive = 0;        // main thread only: how many cell editors of this kind exist
}

std::function<int (juce::PopupMenu&, juce::Rectangle<int>)> DataTableComponent::runMenu =
    [] (juce::PopupMenu& menu, juce::Rectangle<int> area) {
        return qor::menus::showMenuModal (menu, juce::PopupMenu::Options().withTargetScreenArea (area));
    };

DataTableComponent::DataTableComponent (DataViewComponent& o, long opts)
    : owner (&o), options (opts)
{
    ++s_alive;
    // The true flag also delivers events from nested child components. The listener forwards just
    // those, since the component's own overrides already handle its own events, so the owner is
    // not told twice.
    addMouseListener (&mouseListener, true);
}

DataTableComponent::~DataTableComponent()
{
    // The listener is a member and dies before the Component base that still points to it, so it
    // is taken off first.
    removeMouseListener (&mouseListener);
    --s_alive;
}

int DataTableComponent::numAlive() noexcept
{
    return s_alive;
}

void DataTableComponent::setSectionRowAndColumn (void* section, int row, int columnId)
{
    cell.section = section;
    cell.row = row;
    cell.columnId = columnId;
    // Comes last, so that the subclass reads its value with the new section, row and column in
    // place. The row reference is not touched here.
    setState();
}

void DataTableComponent::notifyClicked()
{
    if (auto* o = getOwner())
        o->notifySectionCellClicked (cell);
}

void DataTableComponent::notifyContextualClicked()
{
    if (auto* o = getOwner())
        o->notifySectionCellContextualClicked (cell);
}

void DataTableComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* o = getOwner())
        o->mouseEnteredSectionCell (cell.section, cell.row, cell.columnId, e);
}

void DataTableComponent::mouseExit (const juce::MouseEvent& e)
{
    if (auto* o = getOwner())
        o->mouseExitedSectionCell (cell.section, cell.row, cell.columnId, e);
}

void DataTableComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());
    if (auto* o = getOwner(); o && o->shouldDrawBottomLine())
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void DataTableComponent::drawArrows (juce::Graphics& g, int x)
{
    g.setColour (juce::Colour (100, 100, 100).withAlpha (isEnabled() ? 1.0f : 0.5f));
    // The division is whole: a height of 17 gives a centre of 8, the upper triangle running from 7
    // to its tip at 4, the lower from 9 to 12.
    const float c = static_cast<float> (getHeight() / 2), fx = static_cast<float> (x);
    juce::Path p;
    p.addTriangle (fx, c - 1, fx + 6, c - 1, fx + 3, c - 4);
    p.addTriangle (fx, c + 1, fx + 6, c + 1, fx + 3, c + 4);
    g.fillPath (p);
}

void DataTableComponent::calculateScreenRect (juce::Rectangle<int>& rect, int itemIndex, int xOffset)
{
    // With no current item there is nothing to line up, so the area stays as given.
    if (itemIndex == -1)
        return;
    int w = 0, h = 0;
    juce::LookAndFeel::getDefaultLookAndFeel().getIdealPopupMenuItemSize ("Foo", false, -1, w, h);
    rect.setX (rect.getX() + xOffset);
    // For item 3 and an item height of 20, the area moves up by 62 pixels.
    rect.setY (rect.getY() - (itemIndex * h + 2));
    rect.setHeight (1);
}

void DataTableComponent::labelWentAway()
{
    labelGoneTime = juce::Time::getApproximateMillisecondCounter();
}

bool DataTableComponent::labelJustWentAway() const
{
    // Zero means that no label has gone yet. The unsigned subtraction stays right when the
    // millisecond counter wraps.
    return labelGoneTime != 0 && juce::Time::getApproximateMillisecondCounter() - labelGoneTime < 50;
}
