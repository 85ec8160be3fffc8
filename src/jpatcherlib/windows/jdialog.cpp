// jpatcherlib/windows/jdialog.cpp: see the header. The text prompt and the
// file dialogs are the platform helpers' (juceext/PlatformHelpers.h); the
// name-and-password dialog and the box editor are our own windows, offered
// to the dialog responder before their modal loops run. Main thread only.
#include "jpatcherlib/windows/jdialog.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/app/filedialog.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "jpatcherlib/windows/NameAndPasswordContentComponent.h"
#include "juceext/FileDialogs.h"
#include "juceext/PlatformHelpers.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"

namespace {

// Runs the standard dialogs and brings their answers back to C callers. The prompt and file
// dialogs return at once under suppression, and otherwise pass their arguments to a platform
// helper and return its result. The two windows built here also need a display; they run through
// qor::dialogs::runModal, and only the result 1 counts as confirmed. Their texts go back after the
// loop, either cut to fit the caller's buffers or as a newly allocated copy.
bool suppressed()
{
    return filedialog_suppressed() != 0;
}

// Copies the text as UTF-8 into memory the caller then owns, or returns null if the allocation
// fails. The byte count leaves out the final zero, hence n + 1: "abc" takes 4 bytes.
char* newText (const juce::String& s)
{
    const size_t n = s.getNumBytesAsUTF8();
    auto* out = static_cast<char*> (sysmem_newptr (static_cast<t_ptr_int> (n + 1)));
    if (out != nullptr)
        std::memcpy (out, s.toRawUTF8(), n + 1);
    return out;
}

// Writes at most size - 1 bytes and a final zero: with size 4, "hello" becomes "hel". A null
// buffer or a size of zero or less is left alone, so a caller may ask for just one of the texts.
void copyOut (char* buffer, long size, const juce::String& s)
{
    if (buffer != nullptr && size > 0)
        std::snprintf (buffer, static_cast<size_t> (size), "%s", s.toRawUTF8());
}

}  // namespace

QOR_BEGIN_C

long jdialog_showtext (const char* prompt, const char* deftext, long flags, char** text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (suppressed())
        return 0;
    return cocoa_utils_textdialog (prompt, deftext, flags, text);
}

long jdialog_getnameandpassword (char* name, char* password, long size)
{
    QOR_ASSERT_MAIN_THREAD();
    if (! qor::xdisplay::available())
    {
        cpost ("name and password dialog: no display to show it on, answered as cancelled\n");
        return 0;
    }
    // Declared before the content and the window, so both strings outlive them; they are read
    // again once the dialog is confirmed.
    juce::String n = juce::String::fromUTF8 (name != nullptr ? name : "");
    juce::String p = juce::String::fromUTF8 (password != nullptr ? password : "");
    bool remember = true;
    auto content = std::make_unique<NameAndPasswordContentComponent> ("enter name and password", "Name:", "Password:",
                                                                      n, p, remember, "Remember Me", "Cancel", "Connect");
    juce::DialogWindow::LaunchOptions options;
    // The unique_ptr keeps ownership of the content, so the window must not delete it.
    options.content.setNonOwned (content.get());
    options.dialogTitle = {};
    options.dialogBackgroundColour = juce::Colours::white;
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    std::unique_ptr<juce::DialogWindow> window (options.create());
    const int result = qor::dialogs::runModal (*window);
    // The window goes while its content still exists, and before the result is looked at.
    window.reset();
    if (result != 1)
        return 0;
    copyOut (name, size, n);
    copyOut (password, size, p);
    return 1;
}

short jdialog_savefile (char* filename, short* path, t_fourcc* type, t_fourcc* types, short ntypes,
                        t_object* parentview, short folder, const char* defname)
{
    QOR_ASSERT_MAIN_THREAD();
    if (suppressed())
        return -1;
    return cocoa_utils_savedialog (parentview, filename, path, type, types, ntypes, folder, defname);
}

short jdialog_getfile (char* filename, short* path, t_fourcc* type, t_fourcc* types, short ntypes, short option,
                       void*, const char* prompt)
{
    QOR_ASSERT_MAIN_THREAD();
    if (suppressed())
        return -1;
    return cocoa_utils_openfiledialog (prompt, option, filename, path, type, types, ntypes, 0);
}

short jdialog_choosefolder (short* path, short option)
{
    QOR_ASSERT_MAIN_THREAD();
    if (suppressed())
        return -1;
    // The helper also takes a name buffer and a type. These locals fill those places and are
    // dropped, so only path carries the choice back.
    char scratch[2048] = { 0 };
    t_fourcc type = 0;
    return cocoa_utils_openfiledialog ("", option, scratch, path, &type, nullptr, 0, 1);
}

long jdialog_boxeditorwindow (t_object* box, t_object* view, const char* title, const char* deftext, long flags,
                              char** text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (suppressed() || box == nullptr)
        return -1;
    if (view == nullptr)
        if (t_object* patcher = jbox_get_patcher (box))
            view = jpatcher_get_firstview (patcher);
    if (view == nullptr)
        return -1;
    void* surface = nullptr;
    // The view answers through the out pointer. If surface stays null, or the box has no component
    // there, the result is -1 before any window is made.
    object_method (view, gensym ("patchercomponent"), &surface);
    auto* pc = static_cast<PatcherComponent*> (surface);
    juce::Component* over = pc != nullptr ? static_cast<juce::Component*> (pc->boxComponentFromBox (box)) : nullptr;
    if (over == nullptr)
        return -1;
    if (! qor::xdisplay::available())
    {
        cpost ("box editor: no display to show it on, answered as cancelled\n");
        return -1;
    }
    // Only bit 0 of flags counts here: 1 and 3 pass true, 2 passes false.
    ModalEditorWindow window (*over, juce::String::fromUTF8 (deftext != nullptr ? deftext : ""),
                              juce::String::fromUTF8 (title != nullptr ? title : ""), (flags & 1) != 0);
    window.setVisible (true);
    if (qor::dialogs::runModal (window) != 1)
        return -1;
    // The text is read while the window still exists. On a cancel *text is not written.
    if (text != nullptr)
    {
        juce::String edited;
        window.getEditorText (edited);
        *text = newText (edited);
    }
    return 0;
}

QOR_END_C
