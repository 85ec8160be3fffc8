// jpatcherlib/windows/FontPanelWindow.cpp: the font panel's window. Main
// thread only.
#include "jpatcherlib/windows/FontPanelWindow.h"

#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

namespace {

// Shows one shared font window and turns the user's choices into attributes of the "qor" object.
// Two paths meet in the statics here. A selection from outside is resolved to an installed family,
// stored in s_selection and handed to the window if there is one; a click or a typed size goes
// from Content to chooseFamily() or chooseSize(), which set an attribute and leave s_selection
// alone. The selection outlives the window, so a window made later can start from it.
std::unique_ptr<FontPanelWindow> s_window;
FontPanelSelection s_selection;
bool s_initialised = false;

const juce::StringArray& installedFamilies()
{
    // The desktop's fonts are scanned on the first call and the list is kept for later lookups.
    static const juce::StringArray families = juce::Font::findAllTypefaceNames();
    return families;
}

// The family of that name the desktop has, with its own spelling, or "".
juce::String installedFamily (const juce::String& name)
{
    // The comparison ignores case, so "arial" finds "Arial"; returning the list's entry gives
    // callers the installed spelling.
    const int i = name.isEmpty() ? -1 : installedFamilies().indexOf (name, true);
    return i >= 0 ? installedFamilies()[i] : juce::String();
}

juce::String resolveFontName (const char* name)
{
    // A null name is looked up as an empty one, which matches nothing and so starts the fallbacks.
    juce::String found = installedFamily (juce::String::fromUTF8 (name != nullptr ? name : ""));
    if (found.isEmpty())
        if (t_symbol* pref = preferences_getsym ("default_fontname"))
            found = installedFamily (juce::String::fromUTF8 (pref->s_name));
    if (found.isEmpty())
    {
        // The last fallback takes the name of the typeface actually loaded, since the default
        // sans-serif name may be a placeholder and not a real family. Without a typeface the
        // result is empty.
        juce::Font sans (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
        found = sans.getTypefacePtr() != nullptr ? sans.getTypefacePtr()->getName() : juce::String();
    }
    return found;
}

void giveSelection()
{
    if (s_window != nullptr)
        s_window->setSelection (s_selection.name, s_selection.size, s_selection.fixedOnly, s_selection.mixed);
}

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
        // With the initial 260 by 320 the margin leaves 248 by 308. The bottom row takes 24 and
        // the gap 6, so the list gets 248 by 278, the size field 60 and the label 180 in width.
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

    // Clicks are what reach the owner; a row selected by setSelection() does not come back through
    // here, so showing a selection sets no attribute.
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
    // The window takes its size from the content, which has set its own in its constructor; the
    // centring below relies on that size.
    setContentNonOwned (content.get(), true);
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth(), getHeight());
}

FontPanelWindow::~FontPanelWindow()
{
    // The window does not own the content, so it has to let go of it before the unique_ptr member
    // deletes it.
    clearContentComponent();
}

void FontPanelWindow::closeButtonPressed()
{
    // Closing just hides the window, so the next show reuses it; fontpanelwindow_close() is what
    // deletes it.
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
    // The text is set without a change notification, since it comes from the selection and not
    // from the user.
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
    // Text that does not parse, or an empty field, reads as 0 and changes nothing.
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

const FontPanelSelection& fontpanelwindow_selection()
{
    return s_selection;
}

QOR_BEGIN_C

void cocoa_utils_fontpanel_init (void)
{
    // the window itself is made on first show
    s_initialised = true;
}

void cocoa_utils_fontpanel_show (long show)
{
    cocoa_utils_fontpanel_init();
    if (show == 0)
    {
        if (s_window != nullptr)
            s_window->setVisible (false);
        return;
    }
    if (s_window == nullptr)
    {
        s_window = std::make_unique<FontPanelWindow>();
        // The name is empty until a selection has been resolved; until then the new window keeps
        // its own initial state.
        if (s_selection.name.isNotEmpty())
            giveSelection();
    }
    s_window->setVisible (true);
    // The window is raised without taking the keyboard focus from the window in use.
    s_window->toFront (false);
}

long cocoa_utils_fontpanel_isvisible (void)
{
    return s_window != nullptr && s_window->isVisible() ? 1 : 0;
}

void cocoa_utils_fontpanel_setselection (const char* name, const t_jrgba* colour, char fixedonly, char multiple,
                                         double size)
{
    cocoa_utils_fontpanel_init();
    s_selection.name = resolveFontName (name);
    s_selection.size = size;
    // Without a colour the previous one stays. The window is not given the colour; it is there for
    // readers of fontpanelwindow_selection().
    if (colour != nullptr)
    {
        s_selection.colour[0] = colour->red;
        s_selection.colour[1] = colour->green;
        s_selection.colour[2] = colour->blue;
        s_selection.colour[3] = colour->alpha;
    }
    s_selection.fixedOnly = fixedonly != 0;
    s_selection.mixed = multiple != 0;
    giveSelection();
}

QOR_END_C

const t_fontpanel_native& fontpanelwindow_native()
{
    static const t_fontpanel_native ops = {
        [] { cocoa_utils_fontpanel_show (1); },
        [] { cocoa_utils_fontpanel_show (0); },
        []() -> long { return cocoa_utils_fontpanel_isvisible(); },
        [] (t_symbol* name, const double* colour, long fixedonly, long mixed, double size) {
            // A null name through this table changes nothing, whereas a null passed straight to
            // the function below starts the font fallbacks.
            if (name == nullptr)
                return;
            t_jrgba c { 0.0, 0.0, 0.0, 1.0 };
            if (colour != nullptr)
                c = { colour[0], colour[1], colour[2], colour[3] };
            cocoa_utils_fontpanel_setselection (name->s_name, colour != nullptr ? &c : nullptr, (char) (fixedonly != 0),
                                                (char) (mixed != 0), size);
        },
    };
    return ops;
}
