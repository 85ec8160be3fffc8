// juceext/FileDialogs.h: the program's open, save and choose-folder dialogs
// on the toolkit's own file browser (never a helper program), and the
// responder through which tests answer a dialog that is on screen.
// Main thread only; the dialogs are modal.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "qor/qor_fileformat.h"

namespace qor::dialogs {

// Hands the dialogs to the kernel's dialog calls (open_dialog,
// saveasdialog_extended, getfolder). Call once a display exists.
void install();

// Called with each modal dialog (a FileChooserDialogBox) once it is on
// screen and modal, on the main thread; it may fill in the dialog and press
// its buttons. Empty: the user answers.
using Responder = std::function<void (juce::Component& dialog)>;
void setResponder (Responder r);

// Hands a modal dialog that is about to run its loop to the responder (on the
// main thread, once the dialog is modal); nothing without a responder. Every
// modal dialog of the program goes through here.
void offer (juce::Component& dialog);

// Offers the dialog, then runs its modal loop as one of the program's waiting
// loops (juceext/ModalLoops.h): a window asked to close meanwhile closes after
// the caller has taken the dialog's answer. Answers the loop's result.
int runModal (juce::Component& dialog);

// One entry of the save dialog's format menu: its name, the suffix it gives
// the file (may be empty) and its four-char type.
struct SaveFormat
{
    juce::String name, suffix;
    t_fourcc type = 0;
};
inline const char* const formatMenuName = "format";

// The formats the save dialog offers for a type list: none for no types,
// for plain text alone, or when the first type is 0; otherwise one per
// description the registered suffixes of each type carry (a type with none
// under its four letters), at most 24 a type and 64 in all. The entry whose
// suffix is the suggested name's comes first.
std::vector<SaveFormat> saveFormats (const t_fourcc* types, short ntypes, const juce::String& defname);

// For responders: the dialog's file browser, and its button with that text.
juce::FileBrowserComponent* browserOf (juce::Component& dialog);
juce::Button* buttonOf (juce::Component& dialog, const juce::String& text);
// The save dialog's format menu; none when it offers none.
juce::ComboBox* formatMenuOf (juce::Component& dialog);

}  // namespace qor::dialogs
