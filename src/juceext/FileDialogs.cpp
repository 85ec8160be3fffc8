// juceext/FileDialogs.cpp: see the header. The chosen file goes back to the
// kernel as a folder path id and a file name (the file need not exist yet).
#include "juceext/FileDialogs.h"

#include <cstdio>
#include <string>

#include "core/app/filedialog.h"
#include "juceext/ModalLoops.h"
#include "juceext/PlatformHelpers.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"

namespace qor::dialogs {

namespace {

Responder& responder()
{
    static Responder r;
    return r;
}

// The absolute folder of a path id; the user's home for 0 or an unknown id.
juce::File folderOf (short path)
{
    char text[MAX_PATH_CHARS] = { 0 };
    if (path != 0 && path_toabsolutesystempath (path, "", text) == 0 && text[0] != 0)
    {
        const juce::File f (juce::String::fromUTF8 (text));
        if (f.isDirectory())
            return f;
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The suffixes registered for the types, as a wildcard list ("*.qorpat;*.txt").
juce::String patternsFor (const t_fourcc* types, short ntypes)
{
    juce::StringArray patterns;
    for (short i = 0; types != nullptr && i < ntypes; ++i)
    {
        t_symbol* suffixes[FILEFORMAT_MAXSUFFIXES] = {};
        long n = 0;
        fileformat_typetosuffix (types[i], suffixes, &n);
        for (long k = 0; k < n && k < FILEFORMAT_MAXSUFFIXES; ++k)
            if (suffixes[k] != nullptr && suffixes[k]->s_name[0] == '.')
                patterns.addIfNotAlreadyThere ("*" + juce::String::fromUTF8 (suffixes[k]->s_name));
    }
    return patterns.joinIntoString (";");
}

// The open dialog's filter: names matching a type pattern, ignoring case;
// every folder; a link that leads nowhere is hidden.
class TypeFilter final : public juce::FileFilter
{
public:
    explicit TypeFilter (const char* p) : juce::FileFilter ("Documents"), patterns (p) {}
    bool isFileSuitable (const juce::File& f) const override
    {
        return f.exists() && cocoa_utils_namematches (patterns.c_str(), f.getFileName().toRawUTF8()) != 0;
    }
    bool isDirectorySuitable (const juce::File&) const override { return true; }

private:
    std::string patterns;
};

// The name with its suffix replaced by another: a suffix of any offered
// format is taken off first, any other text is kept.
juce::String withSuffix (const juce::String& current, const juce::String& suffix, const std::vector<SaveFormat>& all)
{
    juce::String base = current;
    for (const SaveFormat& f : all)
        if (f.suffix.isNotEmpty() && base.endsWithIgnoreCase (f.suffix) && base.length() > f.suffix.length())
        {
            base = base.dropLastCharacters (f.suffix.length());
            break;
        }
    return base + suffix;
}

// Runs the dialog modally; the responder, when there is one, gets it once it is modal.
bool runDialog (juce::FileChooserDialogBox& box)
{
    offer (box);
    return qor::modal::run ([&] { return box.show (520, 420); });
}

// The chosen file as folder and name; false when its folder has no path id.
bool toPath (const juce::File& f, char* name, short* path)
{
    char full[MAX_PATH_CHARS] = { 0 };
    std::snprintf (full, sizeof full, "%s", f.getFullPathName().toRawUTF8());
    char last[MAX_PATH_CHARS] = { 0 };
    short folder = 0;
    if (path_frompotentialpathname (full, &folder, last) != 0 || last[0] == 0)
        return false;
    std::snprintf (name, MAX_FILENAME_CHARS, "%s", last);
    *path = folder;
    return true;
}

// The save dialog's browser with a format menu below the name field: one
// entry per offered format; choosing one gives the name its suffix.
class SaveBrowser final : public juce::FileBrowserComponent
{
public:
    SaveBrowser (const juce::File& initial, const juce::FileFilter* filter, std::vector<SaveFormat> f)
        : juce::FileBrowserComponent (saveMode | canSelectFiles, initial, filter, nullptr), formats (std::move (f))
    {
        if (formats.empty())
            return;
        for (size_t i = 0; i < formats.size(); ++i)
            menu.addItem (formats[i].name + (formats[i].suffix.isNotEmpty() ? " (" + formats[i].suffix + ")" : ""),
                          (int) i + 1);
        menu.setSelectedId (1, juce::dontSendNotification);
        menu.setName (formatMenuName);
        menu.onChange = [this] { formatChosen(); };
        label.setText ("Format:", juce::dontSendNotification);
        label.attachToComponent (&menu, true);
        addAndMakeVisible (menu);
    }

    void resized() override
    {
        juce::FileBrowserComponent::resized();
        if (formats.empty())
            return;
        // the menu takes a row at the bottom: the list and the name field move up
        constexpr int row = 28;
        for (auto* c : getChildren())
        {
            if (c == &menu || c == &label)
                continue;
            if (dynamic_cast<juce::DirectoryContentsDisplayComponent*> (c) != nullptr)
                c->setSize (c->getWidth(), juce::jmax (0, c->getHeight() - row));
            else if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
                c->setTopLeftPosition (c->getX(), c->getY() - row);
        }
        menu.setBounds (58, getHeight() - row + 2, juce::jmin (300, juce::jmax (0, getWidth() - 66)), 22);
    }

    // The chosen format; none when no menu is offered.
    const SaveFormat* chosen() const
    {
        const int i = menu.getSelectedId() - 1;
        return i >= 0 && i < (int) formats.size() ? &formats[(size_t) i] : nullptr;
    }

private:
    void formatChosen()
    {
        const SaveFormat* f = chosen();
        if (f == nullptr || f->suffix.isEmpty())
            return;
        const juce::String current = getSelectedFile (0).getFileName();
        if (current.isEmpty())
            return;
        setFileName (withSuffix (current, f->suffix, formats));
    }

    std::vector<SaveFormat> formats;
    juce::ComboBox menu;
    juce::Label label;
};

short saveDialog (char* name, short* path, t_fourcc* type, const t_fourcc* types, short ntypes, short folder,
                  const char* defname, char autoext)
{
    const juce::File start = folderOf (folder);
    const juce::String suggested = juce::String::fromUTF8 (defname != nullptr ? defname : "");
    const juce::String patterns = patternsFor (types, ntypes);
    std::unique_ptr<juce::WildcardFileFilter> filter;
    if (patterns.isNotEmpty())
        filter = std::make_unique<juce::WildcardFileFilter> (patterns, "*", "Documents");
    SaveBrowser browser (suggested.isNotEmpty() ? start.getChildFile (suggested) : start, filter.get(),
                         saveFormats (types, ntypes, suggested));
    const char* prompt = nullptr;
    const char* message = nullptr;
    filedialog_gettexts (nullptr, nullptr, &prompt, &message);
    // the caller's prompt is the box's title, its message the text under it
    juce::FileChooserDialogBox box (prompt && *prompt ? juce::String::fromUTF8 (prompt) : juce::String ("Save As"),
                                    message ? juce::String::fromUTF8 (message) : juce::String(), browser, false,
                                    juce::Colours::lightgrey);
    if (! runDialog (box))
        return -1;
    juce::File file = browser.getSelectedFile (0);
    const SaveFormat* format = browser.chosen();
    // a name without the chosen format's suffix gets it when the switch says so
    if (format != nullptr && autoext && format->suffix.isNotEmpty()
        && ! file.getFileName().endsWithIgnoreCase (format->suffix))
        file = file.getSiblingFile (file.getFileName() + format->suffix);
    if (! toPath (file, name, path))
        return -1;
    if (type != nullptr)
    {
        if (format != nullptr)
            *type = format->type;
        else if (ntypes > 0 && types != nullptr)
            *type = types[0];
    }
    return 0;
}

short openDialog (char* name, short* path, t_fourcc* type, const t_fourcc* types, short ntypes, short folder,
                  char choosefolder)
{
    const juce::File start = folderOf (folder);
    char patterns[1024] = { 0 };
    cocoa_utils_typepatterns (types, ntypes, patterns, sizeof patterns);
    std::unique_ptr<TypeFilter> filter;
    if (patterns[0] != 0 && ! choosefolder)
        filter = std::make_unique<TypeFilter> (patterns);
    const int flags = juce::FileBrowserComponent::openMode
                      | (choosefolder ? juce::FileBrowserComponent::canSelectDirectories
                                      : juce::FileBrowserComponent::canSelectFiles);
    juce::FileBrowserComponent browser (flags, start, filter.get(), nullptr);
    const char* prompt = nullptr;
    const char* message = nullptr;
    if (! choosefolder)
        filedialog_gettexts (&prompt, &message, nullptr, nullptr);
    juce::FileChooserDialogBox box (prompt && *prompt ? juce::String::fromUTF8 (prompt)
                                                      : juce::String (choosefolder ? "Choose Folder" : "Open"),
                                    message ? juce::String::fromUTF8 (message) : juce::String(), browser, false,
                                    juce::Colours::lightgrey);
    if (! runDialog (box))
    {
        char ignored[MAX_PATH_CHARS];
        toPath (browser.getRoot().getChildFile ("x"), ignored, path);
        return 1;
    }
    const juce::File chosen = browser.getSelectedFile (0);
    if (choosefolder)
    {
        char full[MAX_PATH_CHARS] = { 0 };
        char last[MAX_PATH_CHARS] = { 0 };
        std::snprintf (full, sizeof full, "%s", chosen.getFullPathName().toRawUTF8());
        return path_frompathname (full, path, last) == 0 ? 0 : 1;
    }
    if (! toPath (chosen, name, path))
        return 1;
    if (type != nullptr)
        fileformat_type (name, type);
    return 0;
}

}  // namespace

std::vector<SaveFormat> saveFormats (const t_fourcc* types, short ntypes, const juce::String& defname)
{
    std::vector<SaveFormat> out;
    // no menu for no types, for plain text alone, or when the list starts with no type
    if (types == nullptr || ntypes <= 0 || types[0] == 0 || (ntypes == 1 && types[0] == 0x54455854u /* TEXT */))
        return out;
    constexpr size_t perType = 24, inAll = 64;
    for (short i = 0; i < ntypes && out.size() < inAll; ++i)
    {
        t_symbol* suffixes[FILEFORMAT_MAXSUFFIXES] = {};
        t_symbol* descriptions[FILEFORMAT_MAXSUFFIXES] = {};
        long n = 0;
        fileformat_typetosuffix_description (types[i], suffixes, descriptions, &n);
        size_t added = 0;
        // one entry per description the type's suffixes carry, with the first suffix that has it
        for (long k = 0; k < n && k < FILEFORMAT_MAXSUFFIXES && added < perType && out.size() < inAll; ++k)
        {
            const juce::String desc = descriptions[k] != nullptr ? juce::String::fromUTF8 (descriptions[k]->s_name) : "";
            if (desc.isEmpty())
                continue;
            bool seen = false;
            for (const SaveFormat& f : out)
                seen = seen || (f.type == types[i] && f.name == desc);
            if (seen)
                continue;
            const juce::String suffix = suffixes[k] != nullptr && suffixes[k]->s_name[0] == '.'
                                            ? juce::String::fromUTF8 (suffixes[k]->s_name) : "";
            out.push_back ({ desc, suffix, types[i] });
            ++added;
        }
        if (added == 0)
        {
            // a type no description names is offered under its own four letters
            char text[8] = { 0 };
            fileformat_typetostring (types[i], text);
            t_symbol* first = nullptr;
            fileformat_typetofirstsuffix (types[i], &first);
            const juce::String suffix = first != nullptr && first->s_name[0] == '.' ? juce::String::fromUTF8 (first->s_name) : "";
            out.push_back ({ juce::String (text).trimEnd(), suffix, types[i] });
        }
    }
    // a suggested name's suffix picks the entry shown first
    const int dot = defname.lastIndexOfChar ('.');
    if (out.size() >= 2 && dot >= 0)
    {
        const juce::String ext = defname.substring (dot);
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i].suffix.equalsIgnoreCase (ext))
            {
                std::swap (out[0], out[i]);
                break;
            }
    }
    return out;
}

juce::ComboBox* formatMenuOf (juce::Component& dialog)
{
    for (auto* c : dialog.getChildren())
    {
        if (auto* b = dynamic_cast<juce::ComboBox*> (c); b != nullptr && b->getName() == formatMenuName)
            return b;
        if (auto* b = formatMenuOf (*c))
            return b;
    }
    return nullptr;
}

void install()
{
    filedialog_setplatform (saveDialog, openDialog);
}

void setResponder (Responder r)
{
    responder() = std::move (r);
}

void offer (juce::Component& dialog)
{
    if (! responder())
        return;
    juce::Component::SafePointer<juce::Component> safe (&dialog);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr && responder())
            responder() (*safe);
    });
}

int runModal (juce::Component& dialog)
{
    offer (dialog);
    return qor::modal::run ([&] { return dialog.runModalLoop(); });
}

juce::FileBrowserComponent* browserOf (juce::Component& dialog)
{
    for (auto* c : dialog.getChildren())
    {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (c))
            return b;
        if (auto* b = browserOf (*c))
            return b;
    }
    return nullptr;
}

juce::Button* buttonOf (juce::Component& dialog, const juce::String& text)
{
    for (auto* c : dialog.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* b = buttonOf (*c, text))
            return b;
    }
    return nullptr;
}

}  // namespace qor::dialogs
