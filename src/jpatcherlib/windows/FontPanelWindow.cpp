// jpatcherlib/windows/FontPanelWindow.cpp: the font panel's window. Main
// thread only.
#include "jpatcherlib/windows/FontPanelWindow.h"

#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

namespace {

std::unique_ptr<FontPanelWindow> s_window;

} // namespace

class FontPanelWindow::Content final : public juce::Component,
                                       private juce::ListBoxModel
{
public:
    explicit Content (FontPanelWindow& w) : owner (w)
    {
        list.setModel (this);
        addAndMakeVisible (list);
        size.setInputRestrictions (6, "0123456789.");
        size.onReturnKey = [this] { owner.chooseSize (size.getText().getDoubleValue()); };
        addAndMakeVisible (size);
        mixed.setText ("", juce::dontSendNotification);
        addAndMakeVisible (mixed);
        setSize (260, 320);
    }

    void resized() override
    {
        auto r = getLocalBounds().reduced (6);
        auto bottom = r.removeFromBottom (24);
        size.setBounds (bottom.removeFromLeft (60));
        mixed.setBounds (bottom.withTrimmedLeft (8));
        r.removeFromBottom (6);
        list.setBounds (r);
    }

    int getNumRows() override { return owner.families.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        if (selected)
            g.fillAll (juce::Colours::lightblue);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font ((float) h * 0.7f));
        g.drawText (owner.families[row], 4, 0, w - 8, h, juce::Justification::centredLeft, true);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override { owner.chooseFamily (row); }

    FontPanelWindow& owner;
    juce::ListBox list;
    juce::TextEditor size;
    juce::Label mixed;
};

FontPanelWindow::FontPanelWindow()
    : juce::DocumentWindow ("Fonts", juce::Colours::white, juce::DocumentWindow::closeButton)
{
    families = juce::Font::findAllTypefaceNames();
    content = std::make_unique<Content> (*this);
    setContentNonOwned (content.get(), true);
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth(), getHeight());
}

FontPanelWindow::~FontPanelWindow()
{
    clearContentComponent();
}

void FontPanelWindow::closeButtonPressed()
{
    setVisible (false);
}

int FontPanelWindow::getSelectedRow() const
{
    return content->list.getSelectedRow();
}

void FontPanelWindow::setSelection (const juce::String& name, double size, bool fixed, bool mixed)
{
    fixedOnly = fixed;
    content->list.selectRow (families.indexOf (name, true), false, true);
    content->size.setText (juce::String (size), false);
    content->mixed.setText (mixed ? "mixed" : "", juce::dontSendNotification);
}

void FontPanelWindow::chooseFamily (int row)
{
    if (row < 0 || row >= families.size())
        return;
    const juce::String name = families[row];
    if (fixedOnly && ! jfont_isfixedwidth (name.toRawUTF8()))
    {
        // refused: the targets take fixed-width fonts only; show theirs again
        fontpanel_refresh();
        return;
    }
    if (t_object* qor = qor_object())
        object_attr_setsym (qor, gensym ("fontpanelfontname"), gensym (name.toRawUTF8()));
}

void FontPanelWindow::chooseSize (double size)
{
    if (size <= 0)
        return;
    if (t_object* qor = qor_object())
        object_attr_setfloat (qor, gensym ("fontpanelfontsize"), size);
}

FontPanelWindow* fontpanelwindow_get()
{
    return s_window.get();
}

void fontpanelwindow_close()
{
    s_window.reset();
}

const t_fontpanel_native& fontpanelwindow_native()
{
    static const t_fontpanel_native ops = {
        [] {
            if (s_window == nullptr)
                s_window = std::make_unique<FontPanelWindow>();
            s_window->setVisible (true);
            s_window->toFront (false);
        },
        [] {
            if (s_window != nullptr)
                s_window->setVisible (false);
        },
        []() -> long { return s_window != nullptr && s_window->isVisible() ? 1 : 0; },
        [] (t_symbol* name, const double*, long fixedonly, long mixed, double size) {
            if (s_window != nullptr && name != nullptr)
                s_window->setSelection (juce::String::fromUTF8 (name->s_name), size, fixedonly != 0, mixed != 0);
        },
    };
    return ops;
}
