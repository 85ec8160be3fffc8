// juceext/FileDialogs.cpp: see the header. The chosen file goes back to the
// kernel as a folder path id and a file name (the file need not exist yet).
#include "juceext/FileDialogs.h"

#include <cstdio>
#include <string>

#include "core/app/filedialog.h"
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

// Runs the dialog modally; the responder, when there is one, gets it once it is modal.
bool runDialog (juce::FileChooserDialogBox& box)
{
    offer (box);
    return box.show (520, 420);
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

short saveDialog (char* name, short* path, t_fourcc* type, const t_fourcc* types, short ntypes, short folder,
                  const char* defname, char)
{
    const juce::File start = folderOf (folder);
    const juce::String suggested = juce::String::fromUTF8 (defname != nullptr ? defname : "");
    const juce::String patterns = patternsFor (types, ntypes);
    std::unique_ptr<juce::WildcardFileFilter> filter;
    if (patterns.isNotEmpty())
        filter = std::make_unique<juce::WildcardFileFilter> (patterns, "*", "Documents");
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                        suggested.isNotEmpty() ? start.getChildFile (suggested) : start, filter.get(),
                                        nullptr);
    juce::FileChooserDialogBox box ("Save As", {}, browser, false, juce::Colours::lightgrey);
    if (! runDialog (box))
        return -1;
    if (! toPath (browser.getSelectedFile (0), name, path))
        return -1;
    if (type != nullptr && *type == 0 && ntypes > 0 && types != nullptr)
        *type = types[0];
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
    juce::FileChooserDialogBox box (choosefolder ? "Choose Folder" : "Open", {}, browser, false,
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
