// Where the console window opens when no place for it is stored: at the
// right of the screen's work area, below its top, so that document windows
// (which open from the top left) stay uncovered; cut to the area when the
// screen is small. Main thread only.
#include "jpatcherlib/console/jqorwindow_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

#include "juceext/XDisplay.h"

void jqorwindow_placeinarea(double* r, double areaX, double areaY, double areaWidth, double areaHeight)
{
    if (!r || areaWidth <= 0 || areaHeight <= 0)
        return;
    constexpr double margin = 20, top = 60;   // room for a desktop's top panel and title bar
    r[2] = std::max(100.0, std::min(r[2], areaWidth - 2 * margin));
    r[3] = std::max(100.0, std::min(r[3], areaHeight - top - margin));
    r[0] = std::max(areaX + margin, areaX + areaWidth - r[2] - margin);
    r[1] = areaY + std::min(top, std::max(0.0, areaHeight - r[3]));
}

void jqorwindow_placedefault(double* r)
{
    if (!qor::xdisplay::available())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (!display)
        return;
    const auto area = display->userArea;
    jqorwindow_placeinarea(r, area.getX(), area.getY(), area.getWidth(), area.getHeight());
}
