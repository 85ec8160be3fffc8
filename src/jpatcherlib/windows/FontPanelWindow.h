// jpatcherlib/windows/FontPanelWindow.h: the panel window of the font panel:
// a list of the installed font families and a size field. Choosing one sets
// the "qor" object's "fontpanelfontname" or "fontpanelfontsize", which the
// font panel object hears. With fixed-width fonts only asked for, other
// families are refused. Main thread only; made on first show.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/windows/fontpanel.h"
#include "qor/qor_jgraphics.h"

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

// The selection the panel shows: made by cocoa_utils_fontpanel_setselection,
// kept while the window is not made yet and given to it when it is.
struct FontPanelSelection
{
    juce::String name;
    double size = 12.0;
    double colour[4] { 0.0, 0.0, 0.0, 1.0 };
    bool fixedOnly = false;
    bool mixed = false;
};
const FontPanelSelection& fontpanelwindow_selection();

QOR_BEGIN_C
// The desktop's font panel, as the font panel object uses it: set up once;
// shown (made on first show, with the selection set before) or hidden;
// whether it is on screen (asking makes nothing); its selection. A font name
// the desktop does not have falls back on the "default_fontname" preference,
// then on the desktop's default sans-serif family.
QOR_INTERNAL void cocoa_utils_fontpanel_init(void);
QOR_INTERNAL void cocoa_utils_fontpanel_show(long show);
QOR_INTERNAL long cocoa_utils_fontpanel_isvisible(void);
QOR_INTERNAL void cocoa_utils_fontpanel_setselection(const char* name, const t_jrgba* colour, char fixedonly,
                                                     char multiple, double size);
QOR_END_C

// The operations the font panel uses, over the one FontPanelWindow.
const t_fontpanel_native& fontpanelwindow_native();
// The window, when it was made.
FontPanelWindow* fontpanelwindow_get();
// Closes and deletes the window (at shutdown).
void fontpanelwindow_close();
