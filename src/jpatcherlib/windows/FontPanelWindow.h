// jpatcherlib/windows/FontPanelWindow.h: the panel window of the font panel:
// a list of the installed font families and a size field. Choosing one sets
// the "qor" object's "fontpanelfontname" or "fontpanelfontsize", which the
// font panel object hears. With fixed-width fonts only asked for, other
// families are refused. Main thread only; made on first show.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/windows/fontpanel.h"

class FontPanelWindow final : public juce::DocumentWindow
{
public:
    FontPanelWindow();
    ~FontPanelWindow() override;
    void closeButtonPressed() override;

    // What the font panel shows as selected.
    void setSelection (const juce::String& name, double size, bool fixedOnly, bool mixed);
    // The user picks a family (by row) or types a size.
    void chooseFamily (int row);
    void chooseSize (double size);
    const juce::StringArray& getFamilies() const { return families; }
    int getSelectedRow() const;

private:
    class Content;
    juce::StringArray families;
    bool fixedOnly = false;
    std::unique_ptr<Content> content;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontPanelWindow)
};

// The operations the font panel uses, over the one FontPanelWindow.
const t_fontpanel_native& fontpanelwindow_native();
// The window, when it was made.
FontPanelWindow* fontpanelwindow_get();
// Closes and deletes the window (at shutdown).
void fontpanelwindow_close();
